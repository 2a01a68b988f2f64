#include "platform/ruby_flat.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/log.h"

namespace qm::ruby {
namespace {

std::atomic<const FlatApi*> g_api{nullptr};

const FlatApi* Resolve() {
  const char* file = RubyLibraryName();
  void* lib = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    const char* why = dlerror();
    DebugPrintf("Ruby disabled: %s could not be loaded (%s)\n", file, why ? why : "unknown error");
    return nullptr;
  }
  static FlatApi api;
  const char* missing = nullptr;
#define RUBY_FN(ret, name, args)                                              \
  api.name = reinterpret_cast<ret(*) args>(dlsym(lib, #name));              \
  if (!api.name && !missing) missing = #name;
#include "platform/data/ruby_functions.def"
#undef RUBY_FN
  api.rb_cObject = static_cast<VALUE*>(dlsym(lib, "rb_cObject"));
  api.rb_eTypeError = static_cast<VALUE*>(dlsym(lib, "rb_eTypeError"));
  api.ruby_current_vm_ptr = static_cast<void**>(dlsym(lib, "ruby_current_vm_ptr"));
  if (!missing && !api.rb_cObject) missing = "rb_cObject";
  if (!missing && !api.rb_eTypeError) missing = "rb_eTypeError";
  if (!missing && !api.ruby_current_vm_ptr) missing = "ruby_current_vm_ptr";
  if (missing) {
    // The library stays open: unloading an interpreter is never safe.
    DebugPrintf("Ruby disabled: %s lacks %s\n", file, missing);
    return nullptr;
  }
  return &api;
}

}  // namespace

const char* RubyLibraryName() {
  const char* file = std::getenv("QM_RUBY_LIBRARY");
  return file && *file ? file : kRubySoname;
}

const FlatApi* LoadRubyLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { g_api.store(Resolve(), std::memory_order_release); });
  return g_api.load(std::memory_order_acquire);
}

const FlatApi* GetRubyApi() { return g_api.load(std::memory_order_acquire); }

}  // namespace qm::ruby
