/*
 * Resolves text numbers through one replaceable function pointer, held atomically; without a
 * source they give the empty text.
 */
#include "catalogue/TypeTexts.h"

#include <atomic>

namespace {
std::atomic<TypeTextSource> g_source{nullptr};
}  // namespace

CString LoadTypeText(int id) {
  if (id == 0) return CString();
  TypeTextSource source = g_source.load();
  return source ? source(id) : CString();
}

void SetTypeTextSource(TypeTextSource source) { g_source.store(source); }
