#include "ruby/component/RubyRoots.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "ruby/runtime/RubyApi.h"

using qm::ruby::Rb;

namespace {

std::mutex g_rootsMutex;
std::vector<SRubyRoots*> g_roots;  // guarded by g_rootsMutex
VALUE g_marker = 0;                // the registered marking object

void MarkRoots(void*) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  for (const SRubyRoots* roots : g_roots)
    for (VALUE value : {roots->self, roots->in, roots->ins, roots->outs, roots->kept})
      if (value && !qm::ruby::IsSpecialConst(value)) Rb().rb_gc_mark(value);
}

}  // namespace

void AddRubyRoots(SRubyRoots* roots) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  if (std::find(g_roots.begin(), g_roots.end(), roots) == g_roots.end()) g_roots.push_back(roots);
}

void RemoveRubyRoots(SRubyRoots* roots) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  std::erase(g_roots, roots);
}

void RegisterRubyRootMarker() {
  if (g_marker) return;
  // The collector calls a wrapped object's mark routine only when its record is set,
  // so the marker wraps the list itself (the routine reaches it by its global).
  g_marker = Rb().rb_data_object_wrap(0, &g_roots, &MarkRoots, nullptr);
  Rb().rb_gc_register_address(&g_marker);
}
