// Evaluation of script text and calls into script methods. Each body runs under the
// interpreter's protection (rb_protect), so that an exception a script raises ends in
// its caller with a non-zero state and never unwinds through the engine. All run on
// the interpreter thread.
#pragma once
#include <functional>
#include <vector>

#include "engine/ScriptValue.h"
#include "platform/CString.h"
#include "platform/ruby_flat.h"

namespace qm::ruby {

// What a protected call body receives (its address as the body's argument).
struct RubyCallRecord {
  static constexpr int kMaxArgs = 11;
  VALUE receiver = kQnil;
  ID method = 0;
  int argc = 0;
  VALUE argv[kMaxArgs] = {};
};

// Bodies for rb_protect, with a RubyCallRecord's address as their argument.
// Calls the method with the recorded arguments.
VALUE CallRubyMethod(VALUE record);
// The same, on a RubyEdit object; in the authoring run mode with a positive time-out
// (the component's own, else "Ruby timeout") the call runs on a Ruby thread of its
// own that is given up after the time-out, and the component is switched off.
VALUE CallRubyMethodWithTimeout(VALUE record);
// Runs a body under protection; the state is non-zero when an exception ended it
// (the exception is then cleared).
VALUE RunProtected(VALUE (*body)(VALUE), const RubyCallRecord& record, int* state);

// Runs C++ work that calls into the interpreter under its protection: an exception
// the work raises ends it there (and is cleared) instead of unwinding through the
// caller. The work's own objects must not need destruction across such a raise.
void RunGuarded(const std::function<void()>& body);
// Calls a method under protection, leaving a raised exception for the caller to
// read (rb_errinfo) and clear; the state is non-zero when one was raised.
VALUE ProtectedCall(VALUE receiver, const char* method, int argc, const VALUE* argv, int* state);

// Evaluates text at top level, as UTF-8.
VALUE RubyEvalString(const CString& code, int* state);
// Evaluates text in an object's context (instance_eval), as UTF-8.
VALUE RubyInstanceEval(VALUE object, const CString& code, int* state);

// The names of the object's singleton methods, in the interpreter's order.
void GetRubyMethodNames(VALUE object, std::vector<CString>& names);
// Undefines the object's singleton methods except those named in keep; always true.
bool RemoveRubyMethods(VALUE object, const std::vector<CString>& keep);

// Gives a class the two methods behind timed calls: the private Ruby method
// tovrRunMethodTimeout(data, timeout) and the private native tovrRunMethod(data),
// which performs the call that data identifies while that call lasts.
void DefineTimedCallMethods(VALUE klass);

}  // namespace qm::ruby
