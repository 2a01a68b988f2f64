// Tables of native methods for the script classes: a routine of any of the
// interpreter's calling forms as the one pointer type the definition functions take.
#pragma once
#include "ruby/runtime/RubyApi.h"

namespace qm::ruby {

template <class... Args>
RubyMethodFn NativeMethod(VALUE (*fn)(Args...)) {
  return reinterpret_cast<RubyMethodFn>(fn);
}

struct SNativeMethod {
  const char* name;
  RubyMethodFn fn;
  int arity;  // -1: any number of arguments
};

// Instance methods of the class, in table order; with global, each also as a global
// function under the same name.
template <size_t N>
void DefineNativeMethods(VALUE klass, const SNativeMethod (&methods)[N], bool global = false) {
  for (const SNativeMethod& m : methods) {
    Rb().rb_define_method(klass, m.name, m.fn, m.arity);
    if (global) Rb().rb_define_global_function(m.name, m.fn, m.arity);
  }
}

}  // namespace qm::ruby
