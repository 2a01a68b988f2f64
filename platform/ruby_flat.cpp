#include "platform/ruby_flat.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/log.h"

#if defined(__SANITIZE_ADDRESS__)
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace qm::ruby {
namespace {

std::atomic<const FlatApi*> g_api{nullptr};

#if defined(__SANITIZE_ADDRESS__)
// The interpreter raises with __builtin_longjmp, which the address checker cannot see:
// the frames a raise skips (our native methods and protected bodies among them) keep
// their poisoned red zones, and a later frame at the same addresses is reported as an
// overflow. After a protected call ends in a raise, everything below the caller's frame
// is dead stack: clear its marks, as an intercepted longjmp would. A call that ends
// normally may have skipped frames too (a script's rescue caught a raise of a native
// method): the stack just below the caller is cleared then, as deep as a script's
// nesting plausibly reaches, which keeps the checked build's calls cheap.
VALUE (*g_interpreterProtect)(VALUE (*)(VALUE), VALUE, int*) = nullptr;
constexpr size_t kRescuedStackBytes = 1 << 20;

void ClearDeadStackMarks(size_t limit = SIZE_MAX) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  char* const frame = static_cast<char*>(__builtin_frame_address(0));
  if (!low || frame <= static_cast<char*>(low)) return;
  const size_t dead = std::min<size_t>(limit, (size_t)(frame - static_cast<char*>(low)));
  __asan_unpoison_memory_region(frame - dead, dead);
}

VALUE ProtectClearingDeadStack(VALUE (*body)(VALUE), VALUE data, int* state) {
  int raised = 0;
  const VALUE result = g_interpreterProtect(body, data, &raised);
  ClearDeadStackMarks(raised ? SIZE_MAX : kRescuedStackBytes);
  if (state) *state = raised;
  return result;
}

// Evaluated text reaches our native methods too, and a raise there skips their frames.
VALUE (*g_interpreterEval)(const char*, int*) = nullptr;

VALUE EvalClearingDeadStack(const char* code, int* state) {
  int raised = 0;
  const VALUE result = g_interpreterEval(code, &raised);
  if (raised) ClearDeadStackMarks();
  if (state) *state = raised;
  return result;
}

// A record wrapped in a Ruby object belongs to the interpreter from then on: it frees
// the record when it collects the object, and the object lives in pages the leak
// checker does not read, so the record (and what it holds) would look lost until then.
VALUE (*g_interpreterWrap)(VALUE, void*, void (*)(void*), void (*)(void*)) = nullptr;

VALUE WrapOwnedByInterpreter(VALUE klass, void* data, void (*mark)(void*), void (*free)(void*)) {
  if (data) __lsan_ignore_object(data);
  return g_interpreterWrap(klass, data, mark, free);
}
#endif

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
#if defined(__SANITIZE_ADDRESS__)
  if (api.rb_protect) {
    g_interpreterProtect = api.rb_protect;
    api.rb_protect = &ProtectClearingDeadStack;
  }
  if (api.rb_eval_string_protect) {
    g_interpreterEval = api.rb_eval_string_protect;
    api.rb_eval_string_protect = &EvalClearingDeadStack;
  }
  if (api.rb_data_object_wrap) {
    g_interpreterWrap = api.rb_data_object_wrap;
    api.rb_data_object_wrap = &WrapOwnedByInterpreter;
  }
#endif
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

const FlatApi* SwapRubyApi(const FlatApi* api) { return g_api.exchange(api, std::memory_order_acq_rel); }

}  // namespace qm::ruby
