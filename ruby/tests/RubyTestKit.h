// Running test code on the interpreter thread: a callable as a request, Ruby text
// evaluated there, and a body run under the interpreter's protection.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "engine/EngineHooks.h"

#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/runtime/RubyApi.h"

namespace qm::test {

// Records switch-offs and passes event deletion on to the interpreter's host.
class RecordingHost : public IScriptHost {
 public:
  RecordingHost() : m_previous(GetScriptHost()) { SetScriptHost(this); }
  ~RecordingHost() override { SetScriptHost(m_previous); }
  void SetInterpreterOff(CInst* component, bool off, bool withMessage) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (off && withMessage) m_switchedOff.push_back(component);
  }
  void PostSetOutValue(CInst*, VALUE, int, int) override {}
  void ReleaseKeptValue(CInst*, int) override {}
  bool PostDeleteEvent(CTimedEventBase* event) override { return m_previous->PostDeleteEvent(event); }
  std::vector<CInst*> SwitchedOff() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switchedOff;
  }

 private:
  IScriptHost* m_previous;
  std::mutex m_mutex;
  std::vector<CInst*> m_switchedOff;
};


// Runs fn on the interpreter thread; false when the request did not run.
inline bool OnInterpreter(std::function<void()> fn) {
  return CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "Test", std::move(fn), false));
}

// On the interpreter thread: the value of Ruby text (which must not raise).
inline VALUE Eval(const char* code) {
  int state = 0;
  VALUE value = qm::ruby::Rb().rb_eval_string_protect(code, &state);
  EXPECT_EQ(state, 0) << code;
  if (state) qm::ruby::Rb().rb_set_errinfo(kQnil);
  return value;
}

// On the interpreter thread: runs body under protection and answers the state; the
// exception's class name goes to errorClass. The body must hold no object with a
// destructor across a call that may raise.
inline int Protect(const std::function<void()>& body, std::string* errorClass = nullptr) {
  int state = 0;
  qm::ruby::Rb().rb_protect(
      [](VALUE fn) -> VALUE {
        (*reinterpret_cast<const std::function<void()>*>(fn))();
        return kQnil;
      },
      reinterpret_cast<VALUE>(&body), &state);
  if (state) {
    if (errorClass) *errorClass = qm::ruby::Rb().rb_obj_classname(qm::ruby::Rb().rb_errinfo());
    qm::ruby::Rb().rb_set_errinfo(kQnil);
  }
  return state;
}

}  // namespace qm::test
