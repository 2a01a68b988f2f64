// The Ruby component's calls into its script: the request gate, calls by name with
// their arguments fitted to the method's parameters, and the instance variables
// through which the script sees its pins.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/TextHelpers.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/component/RubyEditLifetime.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/ScriptClasses.h"

using namespace qm::ruby;
using qm::kQnil;
using qm::kQtrue;
using qm::kQfalse;

namespace {

// Pins whose names would hide the component's own variables.
bool IsReservedName(const CString& name) { return name == "in" || name == "ins" || name == "outs"; }

// Sets "@" + name on the object; a name the interpreter cannot take as a variable
// name is left out.
void SetNamedVariable(VALUE object, const CString& name, VALUE value) {
  // A pin named "Gain" becomes @Gain; the text is brought to UTF-8 before it is interned as a
  // symbol.
  const CString utf8 = AnsiToUtf8IfNeeded(("@" + name).str().c_str());
  RunGuarded([&] { Rb().rb_ivar_set(object, Intern(utf8), value); });
}

}  // namespace

// First half of the error bookkeeping around a request; the text returned goes to
// EndRequestErrors. If "RunMethod-event" left the standing error, another "RunMethod-event" clears
// it and starts from an empty text, while a request of another name leaves it standing.
CString CInstRubyEdit::BeginRequestErrors(const CString& name) {
  CString before = m_out.GetError();
  bool sameKind = false;
  {
    // The lock covers just the comparison with m_lastRequestName; SetError runs after it has been
    // released.
    std::lock_guard<std::mutex> lock(m_mutex);
    sameKind = name == m_lastRequestName;
  }
  // The kind of request that produced the standing error starts clean.
  if (sameKind) {
    SetError(CString(), -1);
    before.Empty();
  }
  return before;
}

// Notes the request's name if the error text is new, then returns whether the parent's mark
// disagrees with the component: an error without a mark, or a mark without an error. A true result
// tells the caller to run UpdateParentErrorMark.
bool CInstRubyEdit::EndRequestErrors(const CString& name, const CString& before) {
  const CString after = GetErrorText();
  // An unchanged text is the older error still standing, so it stays charged to the request that
  // caused it.
  if (!after.IsEmpty() && !(after == before)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastRequestName = name;
  }
  if (!m_engine || m_engine->IsClosing() || !m_parent) return false;
  return after.IsEmpty() == m_parent->HasError();
}

void CInstRubyEdit::UpdateParentErrorMark() {
  if (!m_engine || m_engine->IsClosing() || !m_parent) return;
  const bool error = !GetErrorText().IsEmpty();
  if (error && !m_parent->HasError())
    m_parent->MarkError();
  else if (!error && m_parent->HasError())
    m_parent->UpdateErrorState(true);
}

// Takes ownership of the request on all paths: a refused one is deleted here, an accepted one is
// released to the thread. True means it ran to its end during this call; a request that was queued
// or left waiting gives false, and posted tells which.
bool CInstRubyEdit::PostRequest(CRubyThreadEvent* request, bool mayQueue, CRubyThread::EPosted* posted) {
  std::unique_ptr<CRubyThreadEvent> owned(request);
  // Set first, so the early returns below report a refusal.
  if (posted) *posted = CRubyThread::EPosted::Refused;
  if (!owned) return false;
  if (IsRemoved(true) || IsRetired() || (IsInterpreterOff() && !owned->RunsWhenInterpreterOff())) return false;
  // Copied out now, because the request belongs to the thread once it is released below and may be
  // gone by the time the name is used again.
  const CString name = owned->GetName();
  const CString before = BeginRequestErrors(name);
  CRubyThread& thread = CRubyThread::Instance();
  const CRubyThread::EPosted result = mayQueue ? thread.PostOrQueue(owned.release()) : thread.PostRequest(owned.release());
  if (posted) *posted = result;
  const bool ran = result == CRubyThread::EPosted::Done;
  if (EndRequestErrors(name, before)) UpdateParentErrorMark();
  return ran;
}

// Runs the method on the Ruby thread and waits for its answer. The arguments are copied into the
// shared block, and the name carries the method, so errors are tracked for each method separately.
CScriptValue CInstRubyEdit::CallMethod(const CString& method, int argc, const CScriptValue* argv) {
  // Shared with the request: a poster that gives up waiting leaves the request to run
  // later, after this frame has gone.
  struct SCall {
    std::vector<CScriptValue> args;
    CScriptValue result;
  };
  auto call = std::make_shared<SCall>();
  if (argc > 0 && argv) call->args.assign(argv, argv + argc);
  const CString name = "RunMethod-" + method;
  const bool ran = PostRequest(new CRubyThreadEventCustom(
      this, name,
      [this, call, method] {
        RunGuarded([&] {
          VALUE result = CallScriptMethod(method, (int)call->args.size(), call->args.data());
          ScriptValueFromRubyResult(call->result, result);
        });
      },
      RequestRunsWhenOff(name)));
  // A request that has not finished may still write the shared result later, so it is not read
  // then and the caller gets an empty value.
  return ran ? call->result : CScriptValue();
}

// Runs on the Ruby thread, inside a request. The pins' variables are set before the call so that
// the method sees the present values. A method the script does not define gives nil without an
// error.
VALUE CInstRubyEdit::CallScriptMethod(const CString& method, int argc, const CScriptValue* argv) {
  SetupInputVariables();
  const VALUE self = m_roots->self;
  if (!self) return kQnil;
  const long count = ScriptMethodArity(method);
  if (count == CInstRubyEdit::kNoSuchMethod) return kQnil;

  // The connector reference is what a shorter parameter list leaves out, except for
  // event and the key methods, which take their arguments from the front.
  int first = 0, taken = argc;
  // A negative count (optional parameters) or one that covers argc passes everything. With three
  // arguments, an ordinary method of two parameters gets the second and third, whereas event with
  // two parameters gets the first and second.
  if (count == 0) {
    taken = 0;
  } else if (count > 0 && count < argc) {
    const bool fromFront = method == "event" || method.Left(3) == "key";
    first = fromFront ? 0 : 1;
    taken = fromFront ? (int)count : argc - 1;
  }
  RubyCallRecord record;
  record.receiver = self;
  record.method = Intern(method);
  // The record has a fixed array, so the count is capped before it is filled.
  record.argc = std::min(taken, RubyCallRecord::kMaxArgs);
  for (int i = 0; i < record.argc; ++i) record.argv[i] = argv[first + i].ToRubyValue();
  return InvokeScript(record, method);
}

// Common path for calls into the script. An exception is caught at rb_protect and becomes an error
// text and nil, so it never unwinds through the C++ frames.
VALUE CInstRubyEdit::InvokeScript(RubyCallRecord& record, const CString& context) {
  // Any method may write @outs directly (also one that raises): the pulls' copies
  // follow it after every call, and cached objects are made again.
  SRefreshOutputs refreshOutputs{this};
  int state = 0;
  VALUE result = Rb().rb_protect(&CallRubyMethodWithTimeout, reinterpret_cast<VALUE>(&record), &state);
  // The interpreter may have been switched off while the method ran; its result is dropped then
  // and an exception is cleared without being reported.
  if (IsInterpreterOff()) {
    if (state) Rb().rb_set_errinfo(kQnil);
    return kQnil;
  }
  if (state) {
    // Only the first error stands until it is cleared.
    if (GetErrorText().IsEmpty()) {
      ReportException(context);
      InvalidateOutputPane();
    }
    // Cleared last, since the interpreter keeps the exception in its error info until then, and
    // also when an older error kept this one from being reported.
    Rb().rb_set_errinfo(kQnil);
    return kQnil;
  }
  return result;
}

// Asks the script object itself. A failed question or an answer that is no small integer counts as
// 0, so the method is then called without arguments; kNoSuchMethod passes through for the callers
// to test.
long CInstRubyEdit::ScriptMethodArity(const CString& method) {
  int state = 0;
  VALUE name = StringToRubyValue(method);
  VALUE arity = ProtectedCall(m_roots->self, "methodArgCount", 1, &name, &state);
  if (state) Rb().rb_set_errinfo(kQnil);
  return !state && IsFixnum(arity) ? FixnumValue(arity) : 0;
}

// Variant for arguments that are already Ruby values. They are taken from the front with no
// connector reference left out: an array of three for a method of two parameters passes the first
// two. A negative arity or a value that is no array passes none.
void CInstRubyEdit::CallScriptMethodWithArray(const CString& method, VALUE args) {
  SetupInputVariables();
  const VALUE self = m_roots->self;
  if (!self) return;
  const long count = ScriptMethodArity(method);
  if (count == CInstRubyEdit::kNoSuchMethod) return;
  const long length = RubyType(args) == RT_ARRAY ? ArrayLength(args) : 0;
  RubyCallRecord record;
  record.receiver = self;
  record.method = Intern(method);
  record.argc = count < 0 ? 0 : (int)std::min<long>({count, length, RubyCallRecord::kMaxArgs});
  for (int i = 0; i < record.argc; ++i) record.argv[i] = Rb().rb_ary_entry(args, i);
  InvokeScript(record, method);
}

// Makes the object on first need and keeps it. False means that the lifetime rules refuse it now
// or that making it failed, and nothing may be called on self then.
bool CInstRubyEdit::EnsureScriptObject() {
  if (m_roots->self) return true;
  if (!CRubyEditLifetime::MayMakeScriptObject(this)) return false;
  m_roots->self = NewRubyEditObject(this);
  return m_roots->self != 0;
}

// Runs once for a component; m_created turns later calls away. Each input starts with a value of
// its pin's type, so a float, a string and a boolean pin give [0.0, "", false], and other types
// start as nil. The outputs' array starts empty.
void CInstRubyEdit::CreateInsOuts() {
  if (m_created) return;
  m_roots->outs = Rb().rb_ary_new();
  m_roots->ins = Rb().rb_ary_new();
  m_roots->kept = Rb().rb_hash_new();
  for (CConnectorIn* in : m_inputs) {
    VALUE initial = kQnil;
    switch (in->GetType()) {
      case CT_STRING: initial = StringToRubyValue(CString()); break;
      case CT_FLOAT: initial = Rb().rb_float_new(0.0); break;
      case CT_INT: initial = FixnumFrom(0); break;
      case CT_BOOLEAN: initial = kQfalse; break;
      case CT_FLOATARRAY: case CT_INTARRAY: case CT_STRINGARRAY: initial = Rb().rb_ary_new(); break;
      default: break;
    }
    Rb().rb_ary_push(m_roots->ins, initial);
  }
  m_roots->in = Rb().rb_ary_entry(m_roots->ins, 0);
  m_created = true;
  // Stored last and with release order, so a thread that reads the flags with acquire order also
  // sees the finished arrays.
  m_insMade.store(true, std::memory_order_release);
  m_outsMade.store(true, std::memory_order_release);
}

void CInstRubyEdit::SetupInputVariables() {
  const VALUE self = m_roots->self, ins = m_roots->ins, outs = m_roots->outs;
  if (GetInputCount() == 0 || !ins || !self) return;
  Rb().rb_ivar_set(self, Intern("@ins"), ins);
  Rb().rb_ivar_set(self, Intern("@outs"), outs);
  Rb().rb_ivar_set(self, Intern("@this"), self);
  // The script can change the length of @ins, so the loop stops at the shorter of the pins and the
  // array.
  const long inCount = std::min<long>(GetInputCount(), ArrayLength(ins));
  for (long i = 0; i < inCount; ++i) {
    const CString name = m_inputs[(size_t)i]->GetDisplayName();
    if (!name.IsEmpty() && !IsReservedName(name)) SetNamedVariable(self, name, Rb().rb_ary_entry(ins, i));
  }
  m_roots->in = Rb().rb_ary_entry(ins, 0);
  Rb().rb_ivar_set(self, Intern("@in"), m_roots->in);
  const long outCount = std::min<long>(GetOutputCount(), ArrayLength(outs));
  // Outputs come second, so if an input and an output share a name, the variable ends up with the
  // output's value.
  for (long i = 0; i < outCount; ++i) {
    const CString name = m_outputs[(size_t)i]->GetDisplayName();
    if (!name.IsEmpty() && !IsReservedName(name)) SetNamedVariable(self, name, Rb().rb_ary_entry(outs, i));
  }
}

namespace {

// A connector reference as an index: a RubyEditConnector's index, an Integer as it
// is (callers check the range), else the first pin whose name equals the text; -1.
template <class Pins>
int FindPinIndex(VALUE reference, const Pins& pins) {
  const VALUE connector = CRubyThread::Instance().GetClass(RUBY_CLASS_RUBYEDITCONNECTOR);
  // The connector is replaced by its index and then goes through the integer test like a plain
  // number.
  if (connector && Rb().rb_obj_is_kind_of(reference, connector) == kQtrue) reference = Call(reference, "index");
  if (IsInteger(reference)) return RubyValueToInt(reference);
  const CString name = RubyValueToString(reference);
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i]->GetDisplayName() == name) return (int)i;
  return -1;
}

}  // namespace

int CInstRubyEdit::FindInputIndex(VALUE reference) { return FindPinIndex(reference, m_inputs); }
int CInstRubyEdit::FindOutputIndex(VALUE reference) { return FindPinIndex(reference, m_outputs); }

namespace {

// The script has used the key if it returned true or exactly 1; nil, 0 and other numbers leave it
// to others.
bool Handled(const CScriptValue& result) {
  return (result.Kind() == CT_INT && result.Int() == 1) || (result.Kind() == CT_BOOLEAN && result.Bool());
}

}  // namespace

// The callback test comes first, so a script without the method costs no request to the Ruby
// thread. False tells the caller that the key was not used.
bool CInstRubyEdit::OnKeyDown(int character, int virtualKey, int repeat, int flags) {
  if (!HasCallback(RUBY_CALLBACK_KEY_DOWN)) return false;
  CScriptValue args[4];
  // The character is passed as text, not as a number: code 65 arrives as "A".
  args[0].SetString(CString((char)character));
  args[1].SetInt(virtualKey);
  args[2].SetInt(repeat);
  args[3].SetInt(flags);
  return Handled(CallMethod("keyDown", 4, args));
}

bool CInstRubyEdit::OnKeyUp(int character, int virtualKey, int repeat, int flags) {
  if (!HasCallback(RUBY_CALLBACK_KEY_UP)) return false;
  CScriptValue args[4];
  args[0].SetString(CString((char)character));
  args[1].SetInt(virtualKey);
  args[2].SetInt(repeat);
  args[3].SetInt(flags);
  return Handled(CallMethod("keyUp", 4, args));
}
