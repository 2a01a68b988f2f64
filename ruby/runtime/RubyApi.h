// The interpreter's functions as the Ruby layer calls them: the table the platform
// resolved, and the value tests that the interpreter's headers would give as macros,
// written from the 64-bit value layout (small integers, flonums, static symbols and
// the special constants are immediates; every other value points at an object whose
// first word holds its type in the low five bits).
#pragma once
#include <cstdint>

#include "engine/ScriptValue.h"
#include "platform/ruby_flat.h"

namespace qm::ruby {

// The loaded table; only valid on the interpreter thread (which exists only once the
// library has loaded).
inline const FlatApi& Rb() { return *GetRubyApi(); }

enum ERubyType : int {
  RT_NONE = 0x00, RT_OBJECT = 0x01, RT_CLASS = 0x02, RT_FLOAT = 0x04, RT_STRING = 0x05,
  RT_ARRAY = 0x07, RT_HASH = 0x08, RT_BIGNUM = 0x0a, RT_DATA = 0x0c, RT_SYMBOL = 0x14,
  RT_TRUE = 0x12, RT_FALSE = 0x13, RT_FIXNUM = 0x15, RT_NIL = 0x11, RT_UNDEF = 0x16,
};

inline bool IsFixnum(VALUE v) { return (v & 1) != 0; }
inline bool IsFlonum(VALUE v) { return (v & 3) == 2; }
inline bool IsStaticSymbol(VALUE v) { return (v & 0xff) == 0x0c; }
inline bool IsSpecialConst(VALUE v) { return (v & 7) != 0 || v == kQfalse; }

inline int RubyType(VALUE v) {
  if (IsFixnum(v)) return RT_FIXNUM;
  if (IsFlonum(v)) return RT_FLOAT;
  if (IsStaticSymbol(v)) return RT_SYMBOL;
  if (v == kQnil) return RT_NIL;
  if (v == kQtrue) return RT_TRUE;
  if (v == kQfalse) return RT_FALSE;
  if (IsSpecialConst(v)) return RT_UNDEF;
  return (int)(*reinterpret_cast<const VALUE*>(v) & 0x1f);
}

inline long FixnumValue(VALUE v) { return (long)v >> 1; }
inline VALUE FixnumFrom(long n) { return ((VALUE)n << 1) | 1; }
inline bool IsInteger(VALUE v) { int t = RubyType(v); return t == RT_FIXNUM || t == RT_BIGNUM; }

inline ID Intern(const char* name) { return Rb().rb_intern(name); }
// A call without protection: only inside a protected body.
inline VALUE Call(VALUE receiver, const char* method, int argc = 0, const VALUE* argv = nullptr) {
  return Rb().rb_funcallv(receiver, Intern(method), argc, argv);
}
// Length of an Array (by its own method: the length lives in the object's layout).
inline long ArrayLength(VALUE array) { return FixnumValue(Call(array, "length")); }

}  // namespace qm::ruby
