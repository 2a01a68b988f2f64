/*
 * Converts between Ruby values and the engine's numbers, text, colours and points. The scalar
 * conversions switch on RubyType first, so a type without a case of its own gets a neutral result
 * instead of reaching an interpreter routine that raises. The Array conversions run the scalar
 * ones over the elements through ArrayToVector, and text leaves Ruby through RubyStringBytes. The
 * wrapped-object routines read fixed word positions, so they hold only for the interpreter's
 * present object layout.
 */
#include "ruby/runtime/RubyValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/TextHelpers.h"
#include "drawing/GraphicsKeywords.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"

namespace qm::ruby {
namespace {

constexpr DWORD kOpaqueBlack = 0xFF000000u;
constexpr float kPointLimit = 1e8f;

// Looked up on the first call and kept, so the interpreter must be running by then.
rb_encoding* Windows1252() {
  static rb_encoding* encoding = Rb().rb_enc_find("windows-1252");
  return encoding;
}

rb_encoding* Utf8() {
  static rb_encoding* encoding = Rb().rb_utf8_encoding();
  return encoding;
}

// A body for rb_protect, because a script's own to_s may raise.
VALUE CallToS(VALUE value) { return Call(value, "to_s"); }

// The channel of a colour Array element: small Integers directly, others by the
// interpreter's conversion (a Float is cut, anything else raises TypeError).
DWORD Channel(VALUE element) {
  long v = IsFixnum(element) ? FixnumValue(element) : Rb().rb_num2long(element);
  // Only the low eight bits count: 300 becomes 44 and -1 becomes 255.
  return (DWORD)v & 0xFFu;
}

// Appends behind whatever out already holds. The count is read once; should an element's to_s
// shorten the Array meanwhile, rb_ary_entry answers nil for the missing indexes and nil is
// converted instead.
template <class T, class Convert>
bool ArrayToVector(VALUE value, std::vector<T>& out, Convert convert) {
  if (RubyType(value) != RT_ARRAY) return false;
  const long count = ArrayLength(value);
  if (count <= 0) return false;
  out.reserve(out.size() + (size_t)count);
  for (long i = 0; i < count; ++i) out.push_back(convert(Rb().rb_ary_entry(value, i)));
  return true;
}

// Only the first element is tested; RubyArrayToPointVector deals with later ones that are not
// points.
bool IsPointArray(VALUE value) {
  if (RubyType(value) != RT_ARRAY || ArrayLength(value) <= 0) return false;
  VALUE first = Rb().rb_ary_entry(value, 0);
  return RubyType(first) == RT_ARRAY && ArrayLength(first) >= 2;
}

}  // namespace

// The value must be a String. The volatile copy gives rb_string_value_ptr an address and keeps the
// String visible to the collector while its bytes are in use. The size comes from bytesize because
// length counts characters: a UTF-8 "é" has length 1 but 2 bytes.
std::string RubyStringBytes(VALUE string) {
  volatile VALUE keep = string;
  const char* bytes = Rb().rb_string_value_ptr(&keep);
  const long length = FixnumValue(Call(string, "bytesize"));
  return std::string(bytes, (size_t)std::max(0L, length));
}

// Does not test the type, so the caller must already know that the object is a wrapped one.
void* RubyDataPointer(VALUE object) {
  // A wrapped object: the header (flags, class), then mark and free routines (or
  // the type and its flag), then the record.
  return reinterpret_cast<void* const*>(object)[4];
}

const void* RubyDataFreeRoutine(VALUE object) { return reinterpret_cast<void* const*>(object)[3]; }

// Values of other types are left alone, since word 4 means something else in them.
void SetRubyDataPointer(VALUE object, void* record) {
  if (RubyType(object) == RT_DATA) reinterpret_cast<void**>(object)[4] = record;
}

float RubyValueToFloat(VALUE value) {
  switch (RubyType(value)) {
    case RT_FLOAT: return (float)Rb().rb_num2dbl(value);
    // Reads the number at the start of the text: "12mm" gives 12, and text without one gives 0.
    case RT_STRING: return std::strtof(RubyStringBytes(value).c_str(), nullptr);
    case RT_FIXNUM: return (float)FixnumValue(value);
    case RT_BIGNUM: return (float)Rb().rb_num2dbl(value);
    case RT_TRUE: return 1.0f;
    default: return 0.0f;
  }
}

double RubyValueToDouble(VALUE value) {
  switch (RubyType(value)) {
    case RT_FLOAT: return Rb().rb_num2dbl(value);
    case RT_STRING: return std::strtod(RubyStringBytes(value).c_str(), nullptr);
    case RT_FIXNUM: return (double)FixnumValue(value);
    case RT_BIGNUM: return Rb().rb_num2dbl(value);
    case RT_TRUE: return 1.0;
    default: return 0.0;
  }
}

int32_t RubyValueToInt(VALUE value) {
  switch (RubyType(value)) {
    case RT_FLOAT: {
      // Fractions just outside the 32-bit limits are admitted because the cut brings them back in:
      // 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. The test is negated so
      // that NaN, which fails both comparisons, also goes to the interpreter; casting it would be
      // undefined.
      const double d = Rb().rb_num2dbl(value);
      // Out of range (or not a number) the interpreter raises, as for Integers.
      if (!(d > -2147483649.0 && d < 2147483648.0)) return (int32_t)Rb().rb_num2int(value);
      return (int32_t)d;
    }
    // Base ten only: "12px" gives 12 and "0x10" gives 0.
    case RT_STRING: return (int32_t)std::strtol(RubyStringBytes(value).c_str(), nullptr, 10);
    case RT_FIXNUM:
    case RT_BIGNUM: return (int32_t)Rb().rb_num2int(value);
    case RT_TRUE: return 1;
    default: return 0;
  }
}

// Differs from Ruby's own truth, where 0 and every String count as true: here 0, 0.0 and Strings,
// even "true", are false.
bool RubyValueToBool(VALUE value) {
  switch (RubyType(value)) {
    case RT_TRUE: return true;
    case RT_FLOAT: return Rb().rb_num2dbl(value) != 0.0;
    case RT_FIXNUM: return FixnumValue(value) != 0;
    case RT_BIGNUM: return true;  // never 0
    default: return false;
  }
}

// nil and false become empty text. Numbers and other objects go through to_s under protection, so
// one that raises, or answers something other than a String, also gives empty text.
CString RubyValueToString(VALUE value) {
  VALUE string;
  switch (RubyType(value)) {
    case RT_NIL:
    case RT_FALSE: return CString();
    case RT_TRUE: return CString("True");
    case RT_SYMBOL: string = Rb().rb_sym2str(value); break;
    case RT_STRING: string = value; break;
    default: {
      int state = 0;
      string = Rb().rb_protect(&CallToS, value, &state);
      if (state) {
        Rb().rb_set_errinfo(kQnil);
        return CString();
      }
      if (RubyType(string) != RT_STRING) return CString();
    }
  }
  // rb_str_conv_enc hands back its input instead of raising when a conversion fails, so this step
  // runs without protection.
  VALUE converted = Rb().rb_str_conv_enc(string, Rb().rb_enc_get(string), Windows1252());
  std::string bytes = RubyStringBytes(converted);
  bytes.resize(std::strlen(bytes.c_str()));  // up to the first zero byte
  return CString(bytes);
}

// Zero bytes are kept, unlike in RubyValueToString, which stops at the first.
std::vector<BYTE> RubyStringToBytes(VALUE value) {
  if (RubyType(value) != RT_STRING) return {};
  std::string bytes = RubyStringBytes(value);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

DWORD RubyValueToColor(VALUE value) {
  switch (RubyType(value)) {
    case RT_DATA:
      // A Color object's record begins with its ARGB.
      if (IsRubyObjectOfClass(value, "Color")) {
        // The record may be null, as after SetRubyDataPointer with null; the colour is then black.
        const void* record = RubyDataPointer(value);
        return record ? *static_cast<const DWORD*>(record) : kOpaqueBlack;
      }
      return kOpaqueBlack;
    case RT_ARRAY: {
      const long count = ArrayLength(value);
      auto at = [&](long i) { return Channel(Rb().rb_ary_entry(value, i)); };
      switch (count) {
        case 0: return kOpaqueBlack;
        case 1: {
          // One channel is an opaque grey: [128] gives 0xFF808080.
          const DWORD v = at(0);
          return 0xFF000000u | v << 16 | v << 8 | v;
        }
        case 2: {
          // Two channels are alpha and grey: [128, 64] gives 0x80404040.
          const DWORD a = at(0), v = at(1);
          return a << 24 | v << 16 | v << 8 | v;
        }
        // Red, green and blue, opaque: [255, 128, 0] gives 0xFFFF8000.
        case 3: return 0xFF000000u | at(0) << 16 | at(1) << 8 | at(2);
        // Four or more: alpha comes first, and elements after the fourth are ignored.
        default: return at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3);
      }
    }
    case RT_FIXNUM:
    case RT_BIGNUM:
    case RT_FLOAT: {
      const DWORD v = IsFixnum(value) ? (DWORD)FixnumValue(value) : (DWORD)Rb().rb_num2ulong(value);
      // Below 256 the number is a grey level, so 128 gives 0xFF808080. From 256 on it is taken as
      // complete ARGB with its own alpha: 0x80FF0000 is a half-transparent red, and 0xFF00 has
      // alpha 0.
      return v < 256 ? 0xFF000000u | v << 16 | v << 8 | v : v;
    }
    case RT_STRING:
    case RT_SYMBOL: {
      CString name = RubyValueToString(value);
      name.Trim();
      DWORD argb = kOpaqueBlack;
      return FindNamedColour(name, argb) ? argb : kOpaqueBlack;
    }
    default: return kOpaqueBlack;
  }
}

VALUE StringToRubyValue(const CString& text) {
  const CString utf8 = AnsiToUtf8IfNeeded(text.str().c_str());
  return Rb().rb_enc_str_new(utf8.str().c_str(), (long)utf8.str().size(), Utf8());
}

// The String is tagged as binary, so Ruby treats it as bytes and not as characters.
VALUE NewRubyString(const void* bytes, size_t length) {
  return Rb().rb_str_new(static_cast<const char*>(bytes), (long)length);
}

bool RubyArrayToFloatVector(VALUE value, std::vector<float>& out) { return ArrayToVector(value, out, RubyValueToFloat); }
bool RubyArrayToIntVector(VALUE value, std::vector<int>& out) { return ArrayToVector(value, out, RubyValueToInt); }
bool RubyArrayToStringVector(VALUE value, std::vector<CString>& out) {
  return ArrayToVector(value, out, RubyValueToString);
}

// The scale is applied before the clamp: 2e8 at scale 0.25 gives 5e7, at scale 1 it is held at
// 1e8.
bool RubyValueToPoint(CPointF& point, VALUE value, float scale) {
  if (RubyType(value) != RT_ARRAY || ArrayLength(value) < 2) return false;
  auto coordinate = [&](long i) {
    return std::clamp(RubyValueToFloat(Rb().rb_ary_entry(value, i)) * scale, -kPointLimit, kPointLimit);
  };
  point.x = coordinate(0);
  point.y = coordinate(1);
  return true;
}

// Unlike a point's coordinates, these values are not clamped.
bool RubyValueToRect(CRectF& rect, VALUE value, float scale) {
  if (RubyType(value) != RT_ARRAY || ArrayLength(value) < 4) return false;
  auto at = [&](long i) { return RubyValueToFloat(Rb().rb_ary_entry(value, i)) * scale; };
  rect = CRectF{at(0), at(1), at(2), at(3)};
  return true;
}

// The result comes from new[], so the caller must release it with delete[]. IsPointArray has ruled
// out an empty Array, so a non-null result holds at least one point.
size_t RubyArrayToPoints(CPointF*& points, VALUE value, float scale) {
  points = nullptr;
  if (!IsPointArray(value)) return 0;
  std::vector<CPointF> list;
  RubyArrayToPointVector(value, list, scale);
  points = new CPointF[list.size()];
  std::copy(list.begin(), list.end(), points);
  return list.size();
}

// A bad element still yields a point, so positions match the Array's: [[1, 2], 5, [3, 4]] at scale
// 2 gives (2, 4), (0, 0), (6, 8).
bool RubyArrayToPointVector(VALUE value, std::vector<CPointF>& out, float scale) {
  if (!IsPointArray(value)) return false;
  return ArrayToVector(value, out, [&](VALUE element) {
    CPointF point;
    if (!RubyValueToPoint(point, element, scale)) point = CPointF{};
    return point;
  });
}

bool IsRubyObjectOfClass(VALUE value, const char* className) {
  return std::strcmp(Rb().rb_obj_classname(value), className) == 0;
}

// Until the RubyEdit class is registered, each value leads to the running request's component. The
// result can be null when the object wraps nothing.
CInst* GetScriptComponent(VALUE value) {
  const VALUE rubyEdit = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDIT);
  if (!rubyEdit || Rb().rb_obj_is_kind_of(value, rubyEdit) != kQtrue) return CRubyThread::Instance().GetCurrent();
  // RubyDataPointer reads a fixed word of the object, so anything but a data object must stop
  // here. rb_raise does not return; it jumps to the enclosing protection.
  if (RubyType(value) != RT_DATA) Rb().rb_raise(*Rb().rb_eTypeError, "wrong argument type (expected RubyEdit)");
  return static_cast<CInst*>(RubyDataPointer(value));
}

}  // namespace qm::ruby
