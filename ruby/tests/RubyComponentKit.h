// Ruby components in an engine of their own for a test: made with the real type
// descriptor, their pins added the way pin editing adds them, their script's state
// read back on the interpreter thread.
#pragma once
#include <gtest/gtest.h>

#include "base/ConnectorCodes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/tests/EngineTestKit.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/tests/RubyTestKit.h"

namespace qm::test {

inline void PrepareRubyComponents() {
  static const bool once = [] {
    InstallTypeDefRows();
    InstallRubyScriptHost();
    return true;
  }();
  (void)once;
  CRubyThread::Instance().Start();
}

// A new pin the way the schematic's pin editing makes one: the component hears of
// the index first, then the pin joins the list.
inline CConnectorIn* AddRubyInput(CInstRubyEdit* ruby, int type, const char* label = "") {
  const int index = ruby->GetInputCount();
  ruby->InsertInput(index);
  auto* pin = new CConnectorIn(ruby, index, 0, 2 * index + 1);
  pin->SetType(type);
  pin->SetLabel(label);
  ruby->m_inputs.push_back(pin);
  return pin;
}

inline CConnectorOut* AddRubyOutput(CInstRubyEdit* ruby, int type, const char* label = "") {
  const int index = ruby->GetOutputCount();
  ruby->InsertOutput(index);
  auto* pin = new CConnectorOut(ruby, index, (int)ruby->GetWidth() + 2, 2 * index + 1);
  pin->SetType(type);
  pin->SetLabel(label);
  ruby->m_outputs.push_back(pin);
  return pin;
}

// Takes away the pins a new component comes with, so that a test's pins count from 0.
inline void RemoveRubyPins(CInstRubyEdit* ruby) {
  while (ruby->GetInputCount() > 0) {
    delete ruby->m_inputs.back();
    ruby->m_inputs.pop_back();
    ruby->RemoveInput(ruby->GetInputCount());
  }
  while (ruby->GetOutputCount() > 0) {
    delete ruby->m_outputs.back();
    ruby->m_outputs.pop_back();
    ruby->RemoveOutput(ruby->GetOutputCount());
  }
}

// The text of a Ruby expression evaluated in the component's script object.
inline CString ScriptText(CInstRubyEdit* ruby, const char* expression) {
  CString text = "<not run>";
  OnInterpreter([&] {
    int state = 0;
    VALUE value = qm::ruby::RubyInstanceEval(ruby->GetScriptObject(), expression, &state);
    if (state) {
      qm::ruby::Rb().rb_set_errinfo(kQnil);
      text = "<raised>";
      return;
    }
    int inspected = 0;
    VALUE shown = qm::ruby::ProtectedCall(value, "inspect", 0, nullptr, &inspected);
    text = inspected ? CString("<raised>") : qm::ruby::RubyValueToString(shown);
    if (inspected) qm::ruby::Rb().rb_set_errinfo(kQnil);
  });
  return text;
}

// A Ruby component in an engine's root module (or in a module without engine).
struct RubyBench : Bench {
  explicit RubyBench(bool withEngine = true) : Bench((PrepareRubyComponents(), withEngine)) {}
  CInstRubyEdit* AddRuby(float x = 0, float y = 0) { return Add<CInstRubyEdit>(1110, x, y); }
};

inline qm::ruby::CScriptValue FloatValue(float f) {
  qm::ruby::CScriptValue v;
  v.SetFloat(f);
  return v;
}

}  // namespace qm::test
