// The RubyEdit methods through which a script takes part in the data flow: input,
// output, scheduleMethod, time, clearEvents, setTimeout, timeout and watch. Each is
// an instance method and a global function: called from another object it acts for
// the component whose request is running. They touch the engine only through the
// interpreter thread's deferred event lists, which the poster hands to the engine
// once the request has ended, and through the component's keep-alive hash.
#include "ruby/script/ScriptClasses.h"

#include <cmath>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "ruby/CRubyThread.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/RubyScriptEvents.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/script/NativeMethods.h"

namespace qm::ruby {
namespace {

// A component's time-out of its own that was never set (or was set negative).
constexpr int kTimeoutNotSet = -1000;

// The arguments of input and output: (v), (ref, v) or (ref, v, t); t is now when
// not given. The time goes through the interpreter's numeric conversion, which
// raises TypeError for anything but a number.
struct SValueCall {
  VALUE reference = FixnumFrom(0);
  VALUE value = kQnil;
  bool timed = false;
  double time = 0;
};

bool ReadValueCall(int argc, const VALUE* argv, SValueCall& call) {
  if (argc < 1) return false;
  if (argc == 1) {
    call.value = argv[0];
    return true;
  }
  call.reference = argv[0];
  call.value = argv[1];
  if (argc >= 3) {
    call.timed = true;
    call.time = Rb().rb_num2dbl(argv[2]);
  }
  return true;
}

// The console class, once a script or the start-up has defined it.
VALUE ConsoleClass() {
  static VALUE console = 0;
  if (!console) {
    int state = 0;
    VALUE found = RubyEvalString("defined?(ConsoleOut) && ConsoleOut.is_a?(Class) ? ConsoleOut : nil", &state);
    if (state) Rb().rb_set_errinfo(kQnil);
    else if (found != kQnil) console = found;
  }
  return console;
}

VALUE InputMethod(int argc, VALUE* argv, VALUE self) {
  SValueCall call;
  if (!ReadValueCall(argc, argv, call)) return kQnil;
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  if (!engine) return kQnil;
  const int index = component->FindInputIndex(call.reference);
  if (index < 0) return kQnil;
  const int key = component->NextStamp();
  auto* event = new CTimedEventValue(component);
  event->m_tag = (uint16_t)index;
  event->m_dueTime = call.timed ? call.time : engine->GetSchedulerTime();
  event->m_value = call.value;
  event->m_keptValueId = key;
  event->m_scriptFlag = 1;
  component->KeepValue(key, call.value);
  CRubyThread::Instance().AddDeferredTimedEvent(event);
  return kQnil;
}

VALUE OutputMethod(int argc, VALUE* argv, VALUE self) {
  SValueCall call;
  if (!ReadValueCall(argc, argv, call)) return kQnil;
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return kQnil;
  const int index = component->FindOutputIndex(call.reference);
  if (index < 0 || index >= component->GetOutputCount()) return kQnil;
  CSynth* engine = component->GetEngine();
  if (!engine) return kQnil;
  CConnectorOut* out = component->GetOutput(index);
  const int type = out->GetType();
  const double now = engine->GetSchedulerTime();
  const double t = call.timed ? call.time : now;
  VALUE v = call.value;
  CRubyThread& thread = CRubyThread::Instance();

  // Writing the console to an output sends its text.
  if (type != CT_VALUE)
    if (VALUE console = ConsoleClass(); console && Rb().rb_obj_is_kind_of(v, console) == kQtrue) {
      int state = 0;
      v = ProtectedCall(v, "to_s", 0, nullptr, &state);
      if (state) {
        Rb().rb_set_errinfo(kQnil);
        v = kQnil;
      }
    }

  if (type == CT_MIDI && IsRubyObjectOfClass(v, "Midi")) {
    if (const CMidiMessage* message = RubyMidiMessage(v)) {
      auto* event = new CTimedEventMIDI(nullptr);
      event->m_message = *message;
      event->m_dueTime = t;
      event->m_targetConnector = out;
      event->m_scriptFlag = 1;
      thread.AddDeferredTimedEvent(event);
    }
    return kQnil;
  }

  const bool later = t > now;  // a NaN time is not later
  if (type != CT_VALUE && !later) {
    if (component->IsInInputEvent()) {
      component->SetOutputValue(index, v);
      const int key = component->NextStamp();
      component->KeepValue(key, v);
      component->AddPendingOutput(index, key);
      return kQnil;
    }
    auto* event = new CTimedEventTrigger();
    event->m_dueTime = t;
    event->m_targetConnector = out;
    event->m_scriptFlag = 1;
    component->SetOutputValue(index, v);
    const int key = component->NextStamp();
    component->KeepValue(key, v);
    event->m_value = v;
    event->m_keptValueId = key;
    thread.AddDeferredGuiEvent(event);
    component->SetOutputValue(index, v);
    return kQnil;
  }

  const int key = component->NextStamp();
  component->KeepValue(key, v);
  if (t == now) component->SetOutputValue(index, v);
  auto* event = new CTimedEventValue(nullptr);
  event->m_outIndex = index;
  event->m_value = v;
  event->m_keptValueId = key;
  event->m_dueTime = t;
  event->m_targetConnector = out;
  event->m_scriptFlag = 1;
  thread.AddDeferredTimedEvent(event);
  return kQnil;
}

VALUE ScheduleMethodMethod(int argc, VALUE* argv, VALUE self) {
  if (argc < 2) return kQnil;
  const CString name = RubyValueToString(argv[0]);
  if (name.IsEmpty()) return kQnil;
  const double t = RubyValueToDouble(argv[argc - 1]);
  VALUE args = Rb().rb_ary_new();
  for (int i = 1; i < argc - 1; ++i) Rb().rb_ary_push(args, argv[i]);
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return kQnil;
  const int key = component->NextStamp();
  component->KeepValue(key, args);
  auto* event = new CTimedEventScheduleMethod(component);
  event->m_method = name;
  event->m_args = args;
  event->m_key = key;
  event->m_dueTime = t;
  CRubyThread::Instance().AddDeferredTimedEvent(event);
  return kQnil;
}

VALUE TimeMethod(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  CSynth* engine = component ? component->GetEngine() : nullptr;
  return engine ? Rb().rb_float_new(engine->GetSchedulerTime()) : kQnil;
}

VALUE ClearEventsMethod(int, VALUE*, VALUE self) {
  if (CInstRubyEdit* component = ScriptComponentOf(self)) component->ClearEvents(false);
  return kQnil;
}

int EffectiveTimeout(int ms) { return ms < 0 ? GetAppSettings().m_rubyTimeout : ms; }

VALUE SetTimeoutMethod(VALUE self, VALUE ms) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return FixnumFrom(0);
  int n = RubyValueToInt(ms);
  if (n < 0 || RubyType(ms) == RT_STRING) n = kTimeoutNotSet;
  component->SetScriptTimeout(n);
  return Rb().rb_int2inum(EffectiveTimeout(n));
}

VALUE TimeoutMethod(VALUE self) {
  CInstRubyEdit* component = ScriptComponentOf(self);
  return component ? Rb().rb_int2inum(EffectiveTimeout(component->GetScriptTimeout())) : FixnumFrom(0);
}

VALUE WatchMethod(int argc, VALUE* argv, VALUE self) {
  VALUE label = kQnil, value = kQnil;
  if (argc == 1) value = argv[0];
  if (argc >= 2) {
    label = argv[0];
    value = argv[1];
  }
  CInstRubyEdit* component = ScriptComponentOf(self);
  if (!component) return kQnil;
  const CString name = argc >= 2 ? RubyValueToString(label) : CString();
  const CString text = value == kQnil     ? CString("nil")
                       : value == kQfalse ? CString("false")
                                          : RubyValueToString(value);
  component->SetWatch(name, text);
  component->InvalidateOutputPane();
  return kQnil;
}

}  // namespace

void DefineRubyEditFlowMethods(VALUE klass) {
  const SNativeMethod methods[] = {
      {"input", NativeMethod(&InputMethod), -1},         {"watch", NativeMethod(&WatchMethod), -1},
      {"time", NativeMethod(&TimeMethod), 0},            {"clearEvents", NativeMethod(&ClearEventsMethod), -1},
      {"scheduleMethod", NativeMethod(&ScheduleMethodMethod), -1},
      {"setTimeout", NativeMethod(&SetTimeoutMethod), 1}, {"timeout", NativeMethod(&TimeoutMethod), 0},
      {"output", NativeMethod(&OutputMethod), -1},
  };
  DefineNativeMethods(klass, methods, true);
}

}  // namespace qm::ruby
