/*
 * Script text and script methods are entered here under rb_protect. A protected body takes a
 * single VALUE, so its arguments travel either as the address of a RubyCallRecord that the caller
 * keeps alive or as a small Ruby Array. A timed call goes from CallRubyMethodWithTimeout through
 * tovrRunMethodTimeout onto a new Ruby thread, and from there through tovrRunMethod back to
 * CallRubyMethod; a number in TimedCalls joins the two ends. DefineTimedCallMethods must have run
 * on the receiver's class before such a call.
 */
#include "ruby/runtime/RubyCalls.h"

#include <algorithm>
#include <map>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "base/TextHelpers.h"
#include "engine/EngineHooks.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyValue.h"

namespace qm::ruby {
namespace {

constexpr const char* kEncodingLine = "#encoding:utf-8\n";
// A component that never set its own time-out.
constexpr int kNoComponentTimeout = -1000;

// Starts the call on a thread of its own, waits the time-out for it, and answers a
// one-element Array with the method's result, or nil after killing the thread.
constexpr const char* kTimedCallPrelude = R"RUBY(
def tovrRunMethodTimeout(data, timeout)
  worker = Thread.new do
    Thread.current.report_on_exception = false
    [tovrRunMethod(data)]
  end
  worker.priority = 100
  if worker.join(timeout)
    worker.value
  else
    worker.kill
    nil
  end
end
private :tovrRunMethodTimeout
)RUBY";

// The calls under way with a time-out, by the number handed to the script thread.
// Only numbers of calls still under way find a record, so no other Integer makes
// tovrRunMethod call anything. Touched only with the interpreter's lock held.
std::map<long, const RubyCallRecord*>& TimedCalls() {
  // Never deleted, so no destructor runs on the map while the process exits.
  static auto* calls = new std::map<long, const RubyCallRecord*>;
  return *calls;
}
// Counts up without reuse, so a late thread of an earlier call cannot find a later call's record.
long g_nextTimedCall = 1;

// Runs on the worker thread. An exception from the method ends that thread, and join raises it
// again in the thread that waits.
VALUE RunTimedCall(VALUE /*self*/, VALUE data) {
  auto& calls = TimedCalls();
  auto hit = IsFixnum(data) ? calls.find(FixnumValue(data)) : calls.end();
  if (hit == calls.end()) return kQnil;
  return CallRubyMethod(reinterpret_cast<VALUE>(hit->second));
}

// Entry 0 is the receiver and entry 1 the code, in the order RubyInstanceEval pushes them.
VALUE CallInstanceEval(VALUE argsArray) {
  VALUE receiver = Rb().rb_ary_entry(argsArray, 0);
  VALUE code = Rb().rb_ary_entry(argsArray, 1);
  return Call(receiver, "instance_eval", 1, &code);
}

VALUE CallSingletonMethods(VALUE object) { return Call(object, "singleton_methods"); }

VALUE EvalInClass(VALUE argsArray) {
  VALUE klass = Rb().rb_ary_entry(argsArray, 0);
  VALUE code = Rb().rb_ary_entry(argsArray, 1);
  return Call(klass, "class_eval", 1, &code);
}

// The code passes on as a C string, so it ends at its first zero byte.
CString WithEncodingLine(const CString& code) { return AnsiToUtf8IfNeeded((CString(kEncodingLine) + code).str().c_str()); }

void SwitchOff(CInst* component) {
  if (!component) return;
  if (IScriptHost* host = GetScriptHost()) host->SetInterpreterOff(component, true, true);
}

}  // namespace

VALUE CallRubyMethod(VALUE recordAddress) {
  const auto* record = reinterpret_cast<const RubyCallRecord*>(recordAddress);
  // Keeps the count within argv: a record with argc 14 passes 11 arguments, one with -1 passes
  // none.
  const int argc = std::clamp(record->argc, 0, RubyCallRecord::kMaxArgs);
  return Rb().rb_funcallv(record->receiver, record->method, argc, argc ? record->argv : nullptr);
}

VALUE CallRubyMethodWithTimeout(VALUE recordAddress) {
  const auto* record = reinterpret_cast<const RubyCallRecord*>(recordAddress);
  CInst* component = GetScriptComponent(record->receiver);
  IRubyComponentCalls* calls = GetRubyComponentCalls();
  // Announced before the time-out is decided, so calls that run directly are announced as well.
  if (calls && component) calls->BeginScriptCall(component);
  if (GetRunMode() != RUNMODE_AUTHORING) return CallRubyMethod(recordAddress);
  int timeout = calls && component ? calls->GetScriptTimeout(component) : kNoComponentTimeout;
  // Only a negative value falls back to the setting. A component's own 0 stays 0 and means no
  // time-out, so the call then runs directly on this thread.
  if (timeout < 0) timeout = GetAppSettings().m_rubyTimeout;
  if (timeout <= 0) return CallRubyMethod(recordAddress);

  const long id = g_nextTimedCall++;
  // The map borrows the caller's record, so the entry must be gone before this function returns or
  // raises.
  TimedCalls()[id] = record;
  // The time-out is in milliseconds and Thread#join takes seconds: 2500 becomes 2.5.
  VALUE args[2] = {FixnumFrom(id), Rb().rb_float_new(timeout * 0.001)};
  int state = 0;
  struct SCall {
    VALUE receiver;
    VALUE* args;
  } call{record->receiver, args};
  // Protected here although the caller protects too: an exception that jumped straight to the
  // caller would skip the erase and leave a pointer to a dead record in the map.
  VALUE answer = Rb().rb_protect(
      [](VALUE c) -> VALUE {
        auto* call = reinterpret_cast<SCall*>(c);
        return Call(call->receiver, "tovrRunMethodTimeout", 2, call->args);
      },
      reinterpret_cast<VALUE>(&call), &state);
  // A killed thread that has not begun finds nothing to call.
  TimedCalls().erase(id);
  if (state) {
    // The method's own exception goes on to the caller's protection.
    VALUE error = Rb().rb_errinfo();
    Rb().rb_set_errinfo(kQnil);
    Rb().rb_exc_raise(error);  // does not return
  }
  // The Array tells a finished call from an overrun: a method that returns nil arrives as [nil]
  // and counts as finished, while a bare nil means the time-out passed.
  if (RubyType(answer) == RT_ARRAY) return Rb().rb_ary_entry(answer, 0);
  SwitchOff(component);
  return answer;
}

// The state must not be null, since it is read back here. It stays non-zero after the exception is
// cleared, so the caller can still tell a failure from a nil result.
VALUE RunProtected(VALUE (*body)(VALUE), const RubyCallRecord& record, int* state) {
  VALUE result = Rb().rb_protect(body, reinterpret_cast<VALUE>(&record), state);
  if (*state) Rb().rb_set_errinfo(kQnil);
  return result;
}

// rb_protect takes a plain function pointer, so the lambda captures nothing and receives the
// work's address as its argument.
void RunGuarded(const std::function<void()>& body) {
  int state = 0;
  Rb().rb_protect(
      [](VALUE work) -> VALUE {
        (*reinterpret_cast<const std::function<void()>*>(work))();
        return kQnil;
      },
      reinterpret_cast<VALUE>(&body), &state);
  if (state) Rb().rb_set_errinfo(kQnil);
}

// Arguments beyond kMaxArgs are dropped. With argc 0, argv is not read and may be null.
VALUE ProtectedCall(VALUE receiver, const char* method, int argc, const VALUE* argv, int* state) {
  RubyCallRecord record;
  record.receiver = receiver;
  record.method = Intern(method);
  record.argc = std::clamp(argc, 0, RubyCallRecord::kMaxArgs);
  for (int i = 0; i < record.argc; ++i) record.argv[i] = argv[i];
  return Rb().rb_protect(&CallRubyMethod, reinterpret_cast<VALUE>(&record), state);
}

// After a failure the exception stays in rb_errinfo for the caller to read and clear.
VALUE RubyEvalString(const CString& code, int* state) {
  return Rb().rb_eval_string_protect(WithEncodingLine(code).str().c_str(), state);
}

// The code String is tagged as UTF-8 when it is made. As with RubyEvalString, a raised exception
// is left for the caller to clear.
VALUE RubyInstanceEval(VALUE object, const CString& code, int* state) {
  VALUE args = Rb().rb_ary_new();
  Rb().rb_ary_push(args, object);
  const CString utf8 = WithEncodingLine(code);
  Rb().rb_ary_push(args, Rb().rb_enc_str_new(utf8.str().data(), (long)utf8.str().size(), Rb().rb_utf8_encoding()));
  return Rb().rb_protect(&CallInstanceEval, args, state);
}

// Appends to names without clearing it. Methods from modules the object extends are listed too,
// private ones are not; if the query raises, nothing is added.
void GetRubyMethodNames(VALUE object, std::vector<CString>& names) {
  if (!object) return;
  int state = 0;
  VALUE list = Rb().rb_protect(&CallSingletonMethods, object, &state);
  if (state) {
    Rb().rb_set_errinfo(kQnil);
    return;
  }
  // A script can redefine singleton_methods, so the answer may be something other than an Array.
  if (RubyType(list) != RT_ARRAY) return;
  const long count = ArrayLength(list);
  for (long i = 0; i < count; ++i) names.push_back(RubyValueToString(Rb().rb_ary_entry(list, i)));
}

// Undefining, unlike removing, also blocks a method of the same name further up the lookup. With
// methods a, b and c and b in keep, calls to a and c raise NoMethodError afterwards.
bool RemoveRubyMethods(VALUE object, const std::vector<CString>& keep) {
  std::vector<CString> names;
  GetRubyMethodNames(object, names);
  // Leaves before rb_singleton_class, which would create a singleton class for an object that has
  // none.
  if (names.empty()) return true;
  VALUE singleton = Rb().rb_singleton_class(object);
  for (const CString& name : names)
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) Rb().rb_undef_method(singleton, name.str().c_str());
  return true;
}

// Both methods are private, which rb_funcallv ignores, so the native side can still call them. An
// error while the Ruby text is evaluated is cleared and not reported.
void DefineTimedCallMethods(VALUE klass) {
  Rb().rb_define_private_method(klass, "tovrRunMethod", reinterpret_cast<RubyMethodFn>(&RunTimedCall), 1);
  VALUE args = Rb().rb_ary_new();
  Rb().rb_ary_push(args, klass);
  Rb().rb_ary_push(args, Rb().rb_str_new(kTimedCallPrelude, (long)std::char_traits<char>::length(kTimedCallPrelude)));
  int state = 0;
  Rb().rb_protect(&EvalInClass, args, &state);
  if (state) Rb().rb_set_errinfo(kQnil);
}

}  // namespace qm::ruby
