// An engine value tagged with its connector type code, in which an input's value goes
// into a script call and a script's result comes back: 0 for no value, 1999 for a
// connector reference (the pin's name in the text). The value word is pointer-sized:
// a float, an int, a bool in its low byte, or a pointer. A Midi value owns its
// message and a Point its point; other pointers are borrowed for the one call,
// except arrays read from a pin, whose handle the value keeps.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/EngineTypes.h"
#include "engine/ScriptValue.h"
#include "platform/CString.h"

class CConnectorIn;
class CMidiMessage;

namespace qm::ruby {

constexpr int32_t kScriptConnectorReference = 1999;

// Makes the script object that stands for one wrapped kind of engine value (MIDI,
// colour, paint tool, bitmap, font, string format): each script class installs its
// own when it is registered.
using ScriptObjectWrapper = VALUE (*)(const class CScriptValue& value);
void SetScriptObjectWrapper(int32_t kind, ScriptObjectWrapper wrapper);

// The engine value that a script object of one wrapped kind (font, string format,
// bitmap, paint tool) stands for, as a copy the engine owns, or null when the object
// is not one of the class's own: each script class installs its reader with its
// wrapper. Interpreter thread.
using ScriptObjectReader = std::shared_ptr<const void> (*)(VALUE value);
void SetScriptObjectReader(int32_t kind, ScriptObjectReader reader);
ScriptObjectReader GetScriptObjectReader(int32_t kind);

class CScriptValue {
 public:
  CScriptValue() = default;
  CScriptValue(const CScriptValue& other) { CopyFrom(other); }
  CScriptValue& operator=(const CScriptValue& other);
  ~CScriptValue() { Clear(); }

  // Frees an owned message or point; then no value.
  void Clear();
  void SetFloat(float value);
  void SetInt(int32_t value);
  void SetBool(bool value);
  void SetString(const CString& text);
  void SetMidi(const CMidiMessage& message);  // a copy, owned
  void SetPoint(const CPointF& point);        // a copy, owned
  void SetPointer(int32_t kind, void* pointer, std::shared_ptr<const void> keep = nullptr);
  // A pin named in a script call: its index and its name.
  void SetConnector(int32_t index, const CString& name);
  // A script's own value (kind Value); the caller keeps it alive for the call.
  void SetRubyValue(VALUE value);

  int32_t Kind() const { return m_kind; }
  float Float() const { return m_value.f; }
  int32_t Int() const { return m_value.i; }
  bool Bool() const { return m_value.b; }
  void* Pointer() const { return m_value.p; }
  const CMidiMessage* Midi() const;
  const CPointF* Point() const;
  const CString& Text() const { return m_text; }

  // The value as the script receives it (interpreter thread): numbers, text, arrays,
  // areas and points as Ruby values, a connector reference as a RubyEditConnector,
  // a Value as itself, the wrapped kinds through their class's wrapper; nil for
  // anything else, and for a wrapped kind whose class is not registered.
  VALUE ToRubyValue() const;

 private:
  void CopyFrom(const CScriptValue& other);
  union UValue {
    float f;
    int32_t i;
    bool b;
    void* p;
    uintptr_t bits;
  };
  int32_t m_kind = 0;
  UValue m_value{.bits = 0};
  CString m_text;
  std::shared_ptr<const void> m_keep;
};

// An input's value as the script receives it, read through the pin by its type;
// Trigger carries no value, types without a script form give no value.
CScriptValue ScriptValueFromInput(CConnectorIn* input, int stamp);
// A script's result: booleans, Floats, Strings and small Integers; nil and other
// values leave the target as it was (interpreter thread).
void ScriptValueFromRubyResult(CScriptValue& target, VALUE result);

}  // namespace qm::ruby
