// For the address sanitizer build: the interpreter's own memory is left out of the leak
// report, a block our code loses inside a script call is not. Runs a script that keeps
// a few thousand strings (their buffers look lost to the leak checker while the
// interpreter lives) and calls a native function that loses one 77-byte block. The
// report must name that block alone.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "SanitizerDefaults.h"

extern "C" {
using VALUE = uintptr_t;
void ruby_init(void);
void ruby_init_loadpath(void);
VALUE rb_eval_string_protect(const char* code, int* state);
void rb_define_global_function(const char* name, VALUE (*function)(VALUE), int arity);
}

namespace {

__attribute__((noinline)) void LostInsideAScriptCall() {
  char* volatile block = new char[77];
  std::memset(block, 1, 77);
  block = nullptr;
}

VALUE Lose(VALUE) {
  LostInsideAScriptCall();
  return 8;  // nil
}

}  // namespace

int main() {
  ruby_init();
  ruby_init_loadpath();
  rb_define_global_function("lose", Lose, 0);
  int state = 0;
  rb_eval_string_protect("$kept = (1..2000).map { |i| 'x' * (i % 300) + i.to_s }; lose", &state);
  std::fprintf(stderr, "script state %d\n", state);
  return state;
}
