// What the storage tests share: the bytes a store archive leaves behind, for tests that
// save a record and read it back or break it on purpose.
#pragma once
#include <vector>

#include "platform/archive.h"

namespace qm::test {

template <class Write>
std::vector<BYTE> Stored(Write write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  write(ar);
  return file.Data();
}

}  // namespace qm::test
