// What the drawing classes for scripts share: the record a wrapped object holds,
// native method casts, the strict number conversion, the view argument of hit tests
// and the Marshal text pieces. All run on the interpreter thread.
#pragma once
#include <cstdint>

#include "platform/CString.h"
#include "platform/gdiplus.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby::graphics {

// The record of an object that this layer wrapped; null for any other value (an
// object a script allocated itself holds none).
inline void* RecordOf(VALUE object) { return RubyType(object) == RT_DATA ? RubyDataPointer(object) : nullptr; }
// The record when the value is a wrapped object of the class or a subclass of it;
// null otherwise.
void* RecordOfKind(VALUE value, VALUE klass);

template <class T>
T* Record(VALUE object) { return static_cast<T*>(RecordOf(object)); }

// A native method of any fixed argument count, or of the (argc, argv, self) form.
template <class... Args>
RubyMethodFn Native(VALUE (*fn)(Args...)) { return reinterpret_cast<RubyMethodFn>(fn); }

template <class Fn>
void Method(VALUE klass, const char* name, Fn fn, int arity) { Rb().rb_define_method(klass, name, Native(fn), arity); }
template <class Fn>
void ClassMethod(VALUE klass, const char* name, Fn fn, int arity) {
  Rb().rb_define_singleton_method(klass, name, Native(fn), arity);
}

// A new class under Object, its handle kept by the interpreter thread when it has a slot.
VALUE DefineClass(const char* name, int slot = -1);
VALUE ClassHandle(ERubyClass which);

// Numbers read strictly: a String or nil raises the interpreter's TypeError.
inline double StrictDouble(VALUE v) { return Rb().rb_num2dbl(v); }
// An Integer, or a Float cut to one; anything else raises.
inline long StrictLong(VALUE v) { return IsFixnum(v) ? FixnumValue(v) : Rb().rb_num2long(v); }

inline VALUE Float(double v) { return Rb().rb_float_new(v); }
inline VALUE Int(long v) { return Rb().rb_int2inum(v); }
inline VALUE Bool(bool v) { return v ? kQtrue : kQfalse; }

// The scale (pixels per grid unit) and graphics of a view given to a hit test or a
// widening: 8 and none without a view. A wrapped object of any other class than View
// counts as no view; a value that is no wrapped object raises TypeError.
struct ViewArgument {
  float scale = 8.0f;
  GpGraphics* graphics = nullptr;
};
ViewArgument ReadViewArgument(VALUE view);
// The View class installs how its objects give their scale and graphics.
using ViewReader = bool (*)(VALUE view, ViewArgument& out);
void SetViewReader(ViewReader reader);

// A curve's offset form (GdipAddPathCurve3): whether the segments from the offset lie
// inside the points. The drawing library refuses an offset past the end but reads
// before the points for a negative one, so a script's numbers are checked first; a
// curve outside its points adds and draws nothing, as Windows refuses it.
inline bool CurveSegmentsFit(int count, int offset, int segments) {
  return count >= 2 && offset >= 0 && segments >= 1 && offset <= count - 1 - segments;
}

// Marshal texts: decimal numbers written and read the same whatever the process's
// locale says.
CString FormatFloat6(float value);
float ReadFloat(const CString& text);
long ReadLong(const CString& text);

}  // namespace qm::ruby::graphics
