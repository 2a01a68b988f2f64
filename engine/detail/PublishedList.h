// A list of pointers that pushes and pulls read on one thread while another
// thread re-matches it: a change builds a new list and publishes it whole, and a
// reader walks the list it took, which stays valid for as long as the reader
// holds it (the last holder frees it). Writers take turns on a mutex; a reader
// only takes a reference to the current list, under a spin lock held for that
// copy alone, so the audio thread never sleeps on it.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/detail/SpinGuard.h"

namespace qm::detail {

template <class T>
class CPublishedList {
 public:
  using List = std::vector<T*>;
  using Snapshot = std::shared_ptr<const List>;

  CPublishedList() : m_list(std::make_shared<const List>()) {}
  CPublishedList(const CPublishedList&) = delete;
  CPublishedList& operator=(const CPublishedList&) = delete;

  Snapshot Get() const {
    SpinGuard guard(m_spin);
    return m_list;
  }
  size_t Size() const { return Get()->size(); }
  bool Empty() const { return Get()->empty(); }

  // Calls f(list) on a copy and publishes the copy.
  template <class F>
  void Update(F&& f) {
    std::lock_guard<std::mutex> lock(m_writer);
    auto next = std::make_shared<List>(*Get());
    f(*next);
    Publish(std::move(next));
  }
  void Set(List items) {
    std::lock_guard<std::mutex> lock(m_writer);
    Publish(std::make_shared<const List>(std::move(items)));
  }
  // Empties the list; answers it as it was.
  Snapshot Take() {
    std::lock_guard<std::mutex> lock(m_writer);
    return Publish(std::make_shared<const List>());
  }

 private:
  // The old list is answered, so that it is freed (by its last holder) outside
  // the spin lock.
  Snapshot Publish(Snapshot next) {
    SpinGuard guard(m_spin);
    m_list.swap(next);
    return next;
  }

  std::mutex m_writer;
  mutable std::atomic_flag m_spin = ATOMIC_FLAG_INIT;
  Snapshot m_list;
};

}  // namespace qm::detail
