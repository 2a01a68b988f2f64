/*
 * Carries values between engine pins and Ruby: a pin is read into a tagged value, the value is
 * turned into a Ruby object for the call, and a script's answer is stored back into such a value.
 * The kind code decides which union member may be read and whether the pointer in it is owned, so
 * the setters clear the old content before they write a new kind and payload. Two tables indexed
 * by kind hold functions that are installed at run time, and conversion falls back on the wrapper
 * table for kinds it doesn't build itself.
 */
#include "ruby/runtime/CScriptValue.h"

#include <array>
#include <atomic>

#include "base/ConnectorCodes.h"
#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorIn.h"
#include "ruby/CRubyThread.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {

// The self check is needed because CopyFrom clears the target first, which would free the very
// message or point it is about to copy.
CScriptValue& CScriptValue::operator=(const CScriptValue& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// The old kind picks the type to delete through, so both deletes must come before the kind is
// reset. Any other pointer is just forgotten, and dropping m_keep gives up this value's share of
// an array.
void CScriptValue::Clear() {
  if (m_kind == CT_MIDI) delete static_cast<CMidiMessage*>(m_value.p);
  if (m_kind == CT_POINT) delete static_cast<CPointF*>(m_value.p);
  m_kind = 0;
  m_value.bits = 0;
  m_text.Empty();
  m_keep.reset();
}

void CScriptValue::CopyFrom(const CScriptValue& other) {
  Clear();
  m_kind = other.m_kind;
  switch (other.m_kind) {
    case CT_MIDI:
      // A deep copy, because each value deletes its own message in Clear; sharing the pointer
      // would free it twice.
      m_value.p = other.m_value.p ? new CMidiMessage(*static_cast<const CMidiMessage*>(other.m_value.p)) : nullptr;
      break;
    case CT_POINT:
      m_value.p = other.m_value.p ? new CPointF(*static_cast<const CPointF*>(other.m_value.p)) : nullptr;
      break;
    case CT_BOOLEAN: m_value.b = other.m_value.b; break;
    case CT_STRING: m_text = other.m_text; break;
    case kScriptConnectorReference:
      m_value = other.m_value;
      m_text = other.m_text;
      break;
    case CT_FLOAT: case CT_INT: case CT_AREA: case CT_COLOUR: case CT_PAINTTOOL: case CT_BITMAP: case CT_FONT:
    case CT_STRINGFORMAT: case CT_FLOATARRAY: case CT_INTARRAY: case CT_POINTARRAY: case CT_STRINGARRAY:
    case CT_VALUE:
      // The pointer itself is shared. For arrays the copied handle keeps the vector alive; where
      // m_keep is empty, the copy is valid only as long as the borrowed original.
      m_value = other.m_value;
      m_keep = other.m_keep;
      break;
    default: break;  // the kind alone
  }
}

void CScriptValue::SetFloat(float value) {
  Clear();
  m_kind = CT_FLOAT;
  m_value.f = value;
}

void CScriptValue::SetInt(int32_t value) {
  Clear();
  m_kind = CT_INT;
  m_value.i = value;
}

void CScriptValue::SetBool(bool value) {
  Clear();
  m_kind = CT_BOOLEAN;
  m_value.b = value;
}

// The text must not be this value's own Text(), since Clear empties that before the assignment.
void CScriptValue::SetString(const CString& text) {
  Clear();
  m_kind = CT_STRING;
  m_text = text;
}

void CScriptValue::SetMidi(const CMidiMessage& message) {
  Clear();
  m_kind = CT_MIDI;
  m_value.p = new CMidiMessage(message);
}

void CScriptValue::SetPoint(const CPointF& point) {
  Clear();
  m_kind = CT_POINT;
  m_value.p = new CPointF(point);
}

// Kinds MIDI and Point would make Clear delete the pointer, so use SetMidi and SetPoint for those.
// The handle is taken by value, so it survives the Clear even if it came from this value.
void CScriptValue::SetPointer(int32_t kind, void* pointer, std::shared_ptr<const void> keep) {
  Clear();
  m_kind = kind;
  m_value.p = pointer;
  m_keep = std::move(keep);
}

void CScriptValue::SetConnector(int32_t index, const CString& name) {
  Clear();
  m_kind = kScriptConnectorReference;
  m_value.i = index;
  m_text = name;
}

void CScriptValue::SetRubyValue(VALUE value) {
  Clear();
  m_kind = CT_VALUE;
  m_value.bits = value;
}

// The kind is checked first because the same word may hold a number or another type's pointer.
const CMidiMessage* CScriptValue::Midi() const {
  return m_kind == CT_MIDI ? static_cast<const CMidiMessage*>(m_value.p) : nullptr;
}

const CPointF* CScriptValue::Point() const {
  return m_kind == CT_POINT ? static_cast<const CPointF*>(m_value.p) : nullptr;
}

namespace {

// By connector type code; the wrapped kinds are below 32.
std::array<std::atomic<ScriptObjectWrapper>, 32> g_wrappers{};

// A null vector gives an empty Ruby array, not nil.
VALUE NewFloatArray(const std::vector<float>* values) {
  VALUE array = Rb().rb_ary_new();
  if (values)
    for (float v : *values) Rb().rb_ary_push(array, Rb().rb_float_new(v));
  return array;
}

VALUE NewPoint(const CPointF& point) {
  VALUE pair = Rb().rb_ary_new();
  Rb().rb_ary_push(pair, Rb().rb_float_new(point.x));
  Rb().rb_ary_push(pair, Rb().rb_float_new(point.y));
  return pair;
}

}  // namespace

std::array<std::atomic<ScriptObjectReader>, 32> g_readers{};

// A kind outside 0 to 31 is ignored, so the connector reference code 1999 can never index the
// table.
void SetScriptObjectReader(int32_t kind, ScriptObjectReader reader) {
  if (kind >= 0 && kind < (int32_t)g_readers.size()) g_readers[(size_t)kind].store(reader);
}

// Null for a kind out of range or without an installed reader, so callers must test the result
// before calling it.
ScriptObjectReader GetScriptObjectReader(int32_t kind) {
  return kind >= 0 && kind < (int32_t)g_readers.size() ? g_readers[(size_t)kind].load() : nullptr;
}

void SetScriptObjectWrapper(int32_t kind, ScriptObjectWrapper wrapper) {
  if (kind >= 0 && kind < (int32_t)g_wrappers.size()) g_wrappers[(size_t)kind].store(wrapper);
}

VALUE CScriptValue::ToRubyValue() const {
  switch (m_kind) {
    case CT_STRING: return StringToRubyValue(m_text);
    case CT_FLOAT: return Rb().rb_float_new(m_value.f);
    case CT_INT: return Rb().rb_int2inum(m_value.i);
    case CT_BOOLEAN: return m_value.b ? kQtrue : kQfalse;
    // Four floats in the order x, y, w, h; a null area gives an empty array.
    case CT_AREA: {
      VALUE array = Rb().rb_ary_new();
      if (const auto* area = static_cast<const CRectF*>(m_value.p))
        for (float v : {area->x, area->y, area->w, area->h}) Rb().rb_ary_push(array, Rb().rb_float_new(v));
      return array;
    }
    case CT_FLOATARRAY: return NewFloatArray(static_cast<const std::vector<float>*>(m_value.p));
    case CT_INTARRAY: {
      VALUE array = Rb().rb_ary_new();
      if (const auto* values = static_cast<const std::vector<int>*>(m_value.p))
        for (int v : *values) Rb().rb_ary_push(array, Rb().rb_int2inum(v));
      return array;
    }
    case CT_POINTARRAY: {
      VALUE array = Rb().rb_ary_new();
      if (const auto* points = static_cast<const std::vector<CPointF>*>(m_value.p))
        for (const CPointF& p : *points) Rb().rb_ary_push(array, NewPoint(p));
      return array;
    }
    case CT_STRINGARRAY: {
      VALUE array = Rb().rb_ary_new();
      if (const auto* texts = static_cast<const std::vector<CString>*>(m_value.p))
        for (const CString& text : *texts) Rb().rb_ary_push(array, StringToRubyValue(text));
      return array;
    }
    case CT_VALUE: return (VALUE)m_value.bits;
    case CT_POINT: return NewPoint(Point() ? *Point() : CPointF{});
    // Built by calling the class's own "new" with the index and the name; nil while the class is
    // not there.
    case kScriptConnectorReference: {
      const VALUE klass = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDITCONNECTOR);
      if (!klass) return kQnil;
      VALUE args[2] = {Rb().rb_int2inum(m_value.i), StringToRubyValue(m_text)};
      return Call(klass, "new", 2, args);
    }
    default:
      // Kind 0 stops at this test and becomes nil. The entry is loaded once, so the pointer tested
      // is the one called.
      if (m_kind > 0 && m_kind < (int32_t)g_wrappers.size())
        if (ScriptObjectWrapper wrap = g_wrappers[(size_t)m_kind].load()) return wrap(*this);
      return kQnil;
  }
}

namespace {

// Passes the array's handle along as the keeper, so the vector outlives this call. The const_cast
// only fits the untyped pointer field; the conversions above read the vector as const.
template <class T>
void SetArray(CScriptValue& value, int32_t kind, const ArrayRef<T>& array) {
  value.SetPointer(kind, const_cast<std::vector<T>*>(array.get()), array);
}

}  // namespace

// A null input gives kind 0, which reaches the script as nil.
CScriptValue ScriptValueFromInput(CConnectorIn* input, int stamp) {
  CScriptValue value;
  if (!input) return value;
  const int type = input->GetType();
  switch (type) {
    case CT_STRING: value.SetString(input->R2L_GetString(stamp)); break;
    case CT_FLOAT: value.SetFloat(input->R2L_GetFloat(stamp)); break;
    case CT_INT: value.SetInt(input->R2L_GetInt(stamp)); break;
    case CT_BOOLEAN: value.SetBool(input->R2L_GetBoolean(stamp)); break;
    // No keeper is passed here or for the other single objects below, so the value must not be
    // used after the pin's object changes or goes.
    case CT_AREA: value.SetPointer(type, input->R2L_GetArea(stamp)); break;
    case CT_COLOUR: value.SetPointer(type, input->R2L_GetColor(stamp)); break;
    case CT_PAINTTOOL: value.SetPointer(type, input->R2L_GetPaintTool(stamp)); break;
    case CT_BITMAP: value.SetPointer(type, input->R2L_GetBitmap(stamp)); break;
    case CT_FONT: value.SetPointer(type, input->R2L_GetFont(stamp, 1.0f)); break;
    case CT_STRINGFORMAT: value.SetPointer(type, input->R2L_GetStringFormat(stamp)); break;
    case CT_FLOATARRAY: SetArray(value, type, input->R2L_GetFloatArray(stamp)); break;
    case CT_INTARRAY: SetArray(value, type, input->R2L_GetIntArray(stamp)); break;
    case CT_POINTARRAY: SetArray(value, type, input->R2L_GetPointArray(stamp)); break;
    case CT_STRINGARRAY: SetArray(value, type, input->R2L_GetStringArray(stamp)); break;
    case CT_POINT: value.SetPoint(input->R2L_GetPoint(stamp)); break;
    case CT_TRIGGER: value.SetPointer(CT_TRIGGER, nullptr); break;
    // Other types, MIDI among them, stay at kind 0.
    default: break;
  }
  return value;
}

// The result's type sets the target's kind: a target holding a float becomes an int when the
// script returns 3, so callers should look at Kind() afterwards. 2147483647 is stored, while
// 2147483648 leaves the earlier value in place.
void ScriptValueFromRubyResult(CScriptValue& target, VALUE result) {
  switch (RubyType(result)) {
    case RT_FALSE: target.SetBool(false); break;
    case RT_TRUE: target.SetBool(true); break;
    case RT_FLOAT: target.SetFloat(RubyValueToFloat(result)); break;
    case RT_STRING: target.SetString(RubyValueToString(result)); break;
    case RT_FIXNUM:
      // Outside a protected call the interpreter's RangeError would have no one to
      // end at: a number beyond 32 bits leaves the value as a big Integer does.
      if (FixnumValue(result) >= INT32_MIN && FixnumValue(result) <= INT32_MAX) target.SetInt((int32_t)FixnumValue(result));
      break;
    default: break;  // nil, big Integers, Arrays and objects
  }
}

}  // namespace qm::ruby
