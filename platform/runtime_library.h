// Libraries that serve one feature and that a host may lack are opened at run time by
// their Debian sonames; an environment variable may name another file instead.
#pragma once
#include <mutex>

#include "platform/log.h"

// The handle of the library (never closed), or null after one logged line that says
// which feature is off: "<feature> off: <name> could not be loaded".
void* LoadFeatureLibrary(const char* soname, const char* overrideVariable, const char* feature);

// The function of that name in lib, or null.
void* FindLibraryFunction(void* lib, const char* name);

// Looks a function up into fn; ok becomes false when it is missing.
template <class Fn>
void ResolveLibraryFunction(void* lib, Fn& fn, const char* name, bool& ok) {
  fn = reinterpret_cast<Fn>(FindLibraryFunction(lib, name));
  ok = ok && fn;
}

// Looks functions up in one library and remembers whether any was missing.
class CLibraryResolver {
 public:
  explicit CLibraryResolver(void* lib) : m_lib(lib) {}
  template <class Fn>
  void operator()(Fn& fn, const char* name) { ResolveLibraryFunction(m_lib, fn, name, m_ok); }
  bool Ok() const { return m_ok; }

 private:
  void* m_lib;
  bool m_ok = true;
};

// The function table of a feature library, resolved on first use, all or nothing: the
// library by LoadFeatureLibrary, then fill(api, resolver) asks for every function and
// answers whether the library could start. Null (after one logged line) while anything is
// missing; tried again on the next call. One table per call site.
template <class Api, class Fill>
const Api* ResolveFeatureApi(const char* soname, const char* overrideVariable, const char* feature, Fill fill) {
  static std::mutex mutex;
  static Api api;
  static bool resolved = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (resolved) return &api;
  void* lib = LoadFeatureLibrary(soname, overrideVariable, feature);
  if (!lib) return nullptr;
  Api table;
  CLibraryResolver get(lib);
  const bool started = fill(table, get);
  if (!get.Ok()) {
    DebugPrintf("%s off: the library lacks an expected function\n", feature);
    return nullptr;
  }
  if (!started) {
    DebugPrintf("%s off: the library could not be initialised\n", feature);
    return nullptr;
  }
  api = table;
  resolved = true;
  return &api;
}
