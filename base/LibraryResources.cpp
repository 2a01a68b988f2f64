/*
 * Looks resources up by a linear search, first in the rows a test may have set and then in the
 * compiled-in table, so an extra row hides a built-in one of the same id and type.
 */
#include "base/LibraryResources.h"

#include <strings.h>

namespace qm::detail {
// Generated from base/data/resources at configure time (LibraryResourcesData.cpp).
extern const CLibraryResource kLibraryResources[];
extern const size_t kLibraryResourceCount;
}  // namespace qm::detail

namespace {
const CLibraryResource* g_extraRows = nullptr;
size_t g_extraCount = 0;

const CLibraryResource* FindIn(const CLibraryResource* rows, size_t count, int id, const char* type) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].id == id && strcasecmp(rows[i].type, type) == 0) return &rows[i];
  return nullptr;
}
}  // namespace

const CLibraryResource* FindLibraryResource(int id, const char* type) {
  if (!type) return nullptr;
  if (const CLibraryResource* extra = FindIn(g_extraRows, g_extraCount, id, type)) return extra;
  return FindIn(qm::detail::kLibraryResources, qm::detail::kLibraryResourceCount, id, type);
}

// Only the pointer is kept: the rows must outlive their use here. A null pointer forces the count
// to 0, so FindIn does not read through it.
void SetExtraLibraryResources(const CLibraryResource* rows, size_t count) {
  g_extraRows = rows;
  g_extraCount = rows ? count : 0;
}
