// Where a Ruby value meets an engine value: the conversions every script class and
// the Ruby component use. All run on the interpreter thread. Ill-typed values give
// each routine's neutral result; only the interpreter's own conversions raise (a big
// Integer beyond 32 bits, a non-numeric colour element), into the calling method.
// The engine's text is 8-bit Windows-1252; strings made here are UTF-8.
#pragma once
#include <cstdint>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "engine/EngineTypes.h"
#include "engine/ScriptValue.h"
#include "platform/CString.h"

class CInst;

namespace qm::ruby {

float RubyValueToFloat(VALUE value);
double RubyValueToDouble(VALUE value);
// A Float is cut toward zero; beyond 32 bits the interpreter raises RangeError.
int32_t RubyValueToInt(VALUE value);
bool RubyValueToBool(VALUE value);
// Windows-1252 text; text without such a form keeps its UTF-8 bytes.
CString RubyValueToString(VALUE value);
// A String's bytes exactly; anything else none.
std::vector<BYTE> RubyStringToBytes(VALUE value);
// Colour objects, Arrays of channels, numbers and colour names as 32-bit ARGB.
DWORD RubyValueToColor(VALUE value);

// Engine text as a UTF-8 Ruby String; bytes as a String without conversion.
VALUE StringToRubyValue(const CString& text);
VALUE NewRubyString(const void* bytes, size_t length);

// Arrays: append one converted element per element of a non-empty Array (true);
// false and nothing appended otherwise.
bool RubyArrayToFloatVector(VALUE value, std::vector<float>& out);
bool RubyArrayToIntVector(VALUE value, std::vector<int>& out);
bool RubyArrayToStringVector(VALUE value, std::vector<CString>& out);
// [x, y, ...] times scale, each clamped to +-1e8; false leaves the point alone.
bool RubyValueToPoint(CPointF& point, VALUE value, float scale);
// [x, y, w, h, ...] times scale.
bool RubyValueToRect(CRectF& rect, VALUE value, float scale);
// An Array of points (its first element an Array of two or more): one point per
// element, (0, 0) for those that are not points. The caller owns the array; null
// and 0 when the value is no such Array.
size_t RubyArrayToPoints(CPointF*& points, VALUE value, float scale);
bool RubyArrayToPointVector(VALUE value, std::vector<CPointF>& out, float scale);

// The value's class is exactly the named one (no inheritance).
bool IsRubyObjectOfClass(VALUE value, const char* className);
// The component a RubyEdit object wraps, else the component of the running request.
CInst* GetScriptComponent(VALUE value);

// The bytes of a String (no conversion).
std::string RubyStringBytes(VALUE string);
// The record a wrapped data object holds.
void* RubyDataPointer(VALUE object);
// The free routine a wrapped data object was made with (null for none; for an object
// of a described type, not a routine at all): the wrapping library's own code.
const void* RubyDataFreeRoutine(VALUE object);
// Replaces a wrapped object's record (null: the object wraps nothing from now on).
void SetRubyDataPointer(VALUE object, void* record);

}  // namespace qm::ruby
