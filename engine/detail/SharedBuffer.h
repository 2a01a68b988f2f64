// A buffer handed to readers through shared pointers and refilled only while no
// reader holds it any more.
#pragma once
#include <memory>
#include <vector>

namespace qm::detail {

// Empties the buffer for a new value when no reader holds it, else puts a new one
// in its place and leaves the old one to its readers.
template <class T>
std::vector<T>& ReuseUnlessShared(std::shared_ptr<std::vector<T>>& buffer) {
  if (!buffer || buffer.use_count() > 1) {
    buffer = std::make_shared<std::vector<T>>();
    return *buffer;
  }
  // The count was read without ordering. Taking and dropping a reference is an
  // acquiring update of the count, after the last reader's releasing one, so the
  // reader's use of the old contents comes before they are overwritten.
  { std::shared_ptr<std::vector<T>> order = buffer; }
  buffer->clear();
  return *buffer;
}

}  // namespace qm::detail
