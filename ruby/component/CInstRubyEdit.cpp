#include "ruby/component/CInstRubyEdit.h"
#include "platform/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "base/StoredValues.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/timers.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/RubyEditLifetime.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyFrame.h"

using qm::ruby::RunGuarded;

namespace {

constexpr int kPinTypes[] = {
#define PIN_TYPE(code) code,
#include "ruby/data/pin_types.def"
#undef PIN_TYPE
};

// The body a new component takes in an engine: 40 by 25 inside its frame.
constexpr CPointF kNewSizeWithEngine{44, 27};

}  // namespace

CInst* CInstRubyEdit::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstRubyEdit(typeId, parent, position);
}

CInstRubyEdit::CInstRubyEdit(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position),
      IKeyboardListener(parent ? parent->GetEngine() : nullptr),
      m_roots(new SRubyRoots),
      m_code(this, m_mutex),
      m_ref(std::make_shared<SRubyEditRef>()) {
  m_ref->component.store(this, std::memory_order_release);
  CRubyEditLifetime::Born(this);
  CRubyThread& thread = CRubyThread::Instance();
  if (!thread.IsRunning()) thread.Start();
  // Start took the interpreter up if the process can have one; if not, the reason
  // went to the log once, and the component says what it cannot do where it shows.
  m_interpreterMissing = !thread.IsRunning();
  if (m_interpreterMissing) m_out.SetError(kInterpreterMissingMessage, -1);
  AddRubyRoots(m_roots.get());
  if (m_engine) {
    Resize(kNewSizeWithEngine);
  } else if (m_typeDef) {
    m_width = m_typeDef->body.w - 4;
    m_height = m_typeDef->body.h - 2;
  }
  for (auto& flag : m_callbacks) flag.store(false);
  if (m_engine) IKeyboardListener::Register();
  RegisterWithParent();
  AddToInitAfterLoad();
  PostInitCode(true, true);
}

CInstRubyEdit::~CInstRubyEdit() {
  m_ref->component.store(nullptr);
  WaitForAudioCalls();
  CloseEditBox();
  CRubyEditLifetime::Died(this);
  RemoveRubyRoots(m_roots.get());
}

CString CInstRubyEdit::GetName() { return "Ruby"; }

CString CInstRubyEdit::GetDescription() {
  return "Allows you to run Ruby code within a schematic. You can process input data and send out results.";
}

std::vector<int> CInstRubyEdit::GetInputTypeChoices(int) { return {std::begin(kPinTypes), std::end(kPinTypes)}; }
std::vector<int> CInstRubyEdit::GetOutputTypeChoices(int) { return {std::begin(kPinTypes), std::end(kPinTypes)}; }

CRectF CInstRubyEdit::GetRect(float zoom) {
  return CRectF{((float)GetX() - 1) * zoom, ((float)GetY() - 1) * zoom, (m_width + 4) * zoom, (m_height + 2) * zoom};
}

CRectF CInstRubyEdit::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, std::trunc(m_width + 4), 2};
}

bool CInstRubyEdit::Resize(const CPointF& size) {
  const int pins = std::max(GetInputCount(), GetOutputCount());
  const float width = std::nearbyint(qm::BodyExtent(size.x - 4));
  const float height = std::nearbyint(qm::BodyExtent(size.y - 2, (float)(2 * pins)));
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(width + 2);
  const bool changed = width != m_width || height != m_height;
  m_width = width;
  m_height = height;
  return changed;
}

float CInstRubyEdit::GetOutputPaneHeight() const {
  const float pinArea = (float)std::max(2, 2 * std::max(GetInputCount(), GetOutputCount()));
  return std::clamp(m_height - pinArea, 0.0f, std::max(0.0f, m_outputPaneHeight));
}

bool CInstRubyEdit::IsViewPassthrough(int out) const { return m_traffic.IsPassthrough(out); }

void CInstRubyEdit::Initialise() {
  if (GetRunMode() == RUNMODE_AUTHORING && m_code.TakeDefaultCode()) PostInitCode(true);
  // While the code still waits its turn, the last of its runs calls ready (exactly one
  // of the two makes the call).
  if (m_lateRuns.load(std::memory_order_acquire) > 0) {
    m_readyPending.store(true);
    if (m_lateRuns.load(std::memory_order_acquire) > 0 || !m_readyPending.exchange(false)) return;
  }
  if (HasCallback(RUBY_CALLBACK_READY)) CallMethod("ready", 0, nullptr);
}

void CInstRubyEdit::SetCode(const CString& code) {
  m_code.SetText(code);
  Restart();
}

void CInstRubyEdit::PostInitCode(bool first, bool mayQueue) {
  const bool system = m_engine && m_parent && m_parent->GetLabel() == "___SYSTEM___";
  // A run that waited in the queue while the code arrived (a new component whose
  // schematic record follows) leaves that code to the run asked for with it.
  const bool withoutCode = m_code.GetText().IsEmpty();
  if (mayQueue) m_lateRuns.fetch_add(1, std::memory_order_acq_rel);
  CRubyThread::EPosted posted = CRubyThread::EPosted::Refused;
  PostRequest(new CRubyThreadEventCustom(
                  this, "InitCode",
                  [this, first, system, withoutCode, mayQueue] {
                    RunGuarded([&] {
                      if (withoutCode && !m_code.GetText().IsEmpty()) {
                        if (EnsureScriptObject()) CreateInsOuts();
                      } else {
                        RunCode(first, system);
                      }
                    });
                    // The last late run makes the ready call that the load could not.
                    if (mayQueue && m_lateRuns.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
                        m_readyPending.exchange(false) && HasCallback(RUBY_CALLBACK_READY))
                      RunGuarded([&] { CallScriptMethod("ready", 0, nullptr); });
                  },
                  RequestRunsWhenOff("InitCode")),
              mayQueue, &posted);
  // Deleted unrun: it counts no more.
  if (mayQueue && (posted == CRubyThread::EPosted::Refused || posted == CRubyThread::EPosted::Busy))
    m_lateRuns.fetch_sub(1, std::memory_order_acq_rel);
}

CString CInstRubyEdit::ConnectorName(CInst* inst, int index, bool input) {
  if (input) {
    CConnectorIn* pin = inst->GetInput(index);
    return pin ? pin->GetDisplayName() : CString();
  }
  CConnectorOut* pin = inst->GetOutput(index);
  return pin ? pin->GetDisplayName() : CString();
}

void CInstRubyEdit::RunEventBody(int16_t index, const qm::ruby::CScriptValue& value, double time, bool eventMethod,
                                 int64_t stamp) {
  using qm::ruby::CScriptValue;
  RunGuarded([&] {
    // The value becomes element `index` of @ins; a recorder's frame brings the
    // samples of the event's own frame, and nothing runs for a frame that the
    // recorder dropped.
    if (value.Kind() != 0 && index >= 0) {
      CreateInsOuts();
      if (value.Kind() == CT_VALUE && !qm::ruby::RefreshFrame(value.ToRubyValue(), stamp)) return;
      qm::ruby::Rb().rb_ary_store(m_roots->ins, index, value.ToRubyValue());
    }
    if (!eventMethod) {
      RunCode(false, false);
      return;
    }
    CScriptValue args[3];
    args[0].SetConnector(index, ConnectorName(this, index, true));
    args[1] = value;
    args[2].SetFloat((float)time);
    CallScriptMethod("event", 3, args);
  });
}

void CInstRubyEdit::CallEvent(int16_t index, const qm::ruby::CScriptValue& value, double time, int64_t stamp) {
  if (qm::engine::IsInAudioThreadScope()) {
    PostEventFromAudio(index, &value, nullptr, time, stamp);
    return;
  }
  auto stored = std::make_shared<qm::ruby::CScriptValue>(value);
  const bool eventMethod = HasCallback(RUBY_CALLBACK_EVENT);
  const char* name = eventMethod ? "Event" : "InitCode";
  PostRequest(new CRubyThreadEventCustom(
      this, name,
      [this, index, stored, time, eventMethod, stamp] { RunEventBody(index, *stored, time, eventMethod, stamp); },
      RequestRunsWhenOff(name)));
  if (!eventMethod) InvalidateOutputPane();
}

void CInstRubyEdit::PostEventFromAudio(int16_t index, const qm::ruby::CScriptValue* value, const CMidiMessage* midi,
                                       double time, int64_t stamp) {
  if (IsRetired()) return;
  SRubyAudioCall call;
  call.run = &CInstRubyEdit::RunAudioEvent;
  call.target = m_ref;
  call.index = index;
  if (value) call.value = *value;
  if (midi) call.midi = *midi;
  call.time = time;
  call.stamp = stamp;
  CRubyThread::Instance().PostAudioCall(call);
}

void CInstRubyEdit::WaitForAudioCalls() {
  if (CRubyThread::Instance().IsInterpreterThread()) return;
  const auto start = std::chrono::steady_clock::now();
  while (m_ref->running.load() != 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(CRubyThread::kExitWaitMs)) {
      DebugPrintf("Ruby: a component goes while the interpreter still runs a call of it\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CInstRubyEdit::RunAudioEvent(SRubyAudioCall& call) {
  const std::shared_ptr<SRubyEditRef> ref = std::static_pointer_cast<SRubyEditRef>(call.target);
  if (!ref) return;
  // Counted before the component is read, so that its destructor, which clears the
  // component before it reads the count, either stops this call or waits for it.
  ref->running.fetch_add(1);
  if (CInstRubyEdit* self = LiveRubyEdit(ref))
    CRubyThread::Instance().RunForOwner(self, [&] { self->RunAudioEventBody(call); });
  ref->running.fetch_sub(1);
}

void CInstRubyEdit::RunAudioEventBody(SRubyAudioCall& call) {
  const bool eventMethod = HasCallback(RUBY_CALLBACK_EVENT);
  const char* name = eventMethod ? "Event" : "InitCode";
  if (IsRemoved(true) || (IsInterpreterOff() && !RequestRunsWhenOff(name))) return;
  qm::ruby::CScriptValue midiValue;
  if (!call.midi.IsEmpty()) midiValue.SetMidi(call.midi);
  const CString before = BeginRequestErrors(name);
  // No poster waits for this call: what the script outputs at the current time
  // goes out as timed events, as it does outside input events.
  m_inAudioCall.store(true, std::memory_order_release);
  RunEventBody((int16_t)call.index, call.midi.IsEmpty() ? call.value : midiValue, call.time, eventMethod, call.stamp);
  m_inAudioCall.store(false, std::memory_order_release);
  if (!eventMethod) InvalidateOutputPane();
  if (!EndRequestErrors(name, before) || !m_engine) return;
  // The parent's error mark belongs to the user-interface side.
  const std::shared_ptr<SRubyEditRef> ref = m_ref;
  m_engine->ScheduleGuiEvent(new CTimedEventCustom(
      this, "UpdateErrorMark",
      [ref] {
        if (CInstRubyEdit* component = LiveRubyEdit(ref)) component->UpdateParentErrorMark();
      },
      [] {}));
}

// ---- pin editing ----

void CInstRubyEdit::PostPinEdit(const char* name, const CString& code, bool inputs, bool rerun) {
  if (!(inputs ? m_insMade : m_outsMade).load(std::memory_order_acquire)) return;
  PostRequest(new CRubyThreadEventCustom(
      this, name,
      [this, code] {
        int state = 0;
        qm::ruby::RubyInstanceEval(m_roots->self, code, &state);
        if (state) qm::ruby::Rb().rb_set_errinfo(qm::kQnil);
      },
      RequestRunsWhenOff(name)));
  if (rerun) PostInitCode(false);
}

void CInstRubyEdit::InsertInput(int index) {
  PostPinEdit("InsertInput", FormatString("@ins.insert(%d,nil)", index), true);
}

void CInstRubyEdit::InsertOutput(int index) {
  std::vector<int> from = OutputIndices();
  from.insert(from.begin() + std::clamp(index, 0, (int)from.size()), -1);
  PostOutputEdit("InsertOutput", FormatString("@outs.insert(%d,nil)", index), from);
}

void CInstRubyEdit::RemoveInput(int index) {
  PostPinEdit("RemoveInput", FormatString("@ins.delete_at(%d)", index), true);
}

void CInstRubyEdit::RemoveOutput(int index) {
  std::vector<int> from = OutputIndices();
  if (index >= 0 && index < (int)from.size()) from.erase(from.begin() + index);
  PostOutputEdit("RemoveOutput", FormatString("@outs.delete_at(%d)", index), from);
}

// A move exchanges neighbours: towards the lower index when the pin moves up.
void CInstRubyEdit::MoveInput(int from, int to) {
  const int d = to < from ? -1 : 1;
  PostPinEdit("MoveInput",
              FormatString("@ins[%d],@ins[%d] = @ins[%d],@ins[%d]", from, from + d, from + d, from), true);
}

void CInstRubyEdit::MoveOutput(int from, int to) {
  const int d = to < from ? -1 : 1;
  std::vector<int> order = OutputIndices();
  if (std::min(from, from + d) >= 0 && std::max(from, from + d) < (int)order.size())
    std::swap(order[(size_t)from], order[(size_t)(from + d)]);
  PostOutputEdit("MoveOutput",
                 FormatString("@outs[%d],@outs[%d] = @outs[%d],@outs[%d]", from, from + d, from + d, from), order);
}

std::vector<int> CInstRubyEdit::OutputIndices() const {
  std::vector<int> indices((size_t)GetOutputCount());
  for (size_t k = 0; k < indices.size(); ++k) indices[k] = (int)k;
  return indices;
}

// The pulls' copies follow each output edit as @outs does, also through the run of the
// code that follows it, before the pins themselves move: a reader keeps the value of
// the output it is linked to.
void CInstRubyEdit::PostOutputEdit(const char* name, const CString& code, const std::vector<int>& from) {
  m_traffic.BeginOutputEdit(from);
  PostPinEdit(name, code, false);
  m_traffic.EndOutputEdit();
}

// ---- switching the interpreter off and on ----

CRectF CInstRubyEdit::LowerPartArea() const {
  const float pane = GetOutputPaneHeight();
  return CRectF{-1, m_height - pane, m_width + 4, pane + 1};
}

void CInstRubyEdit::RedrawSwitchAreas() {
  if (!m_engine) return;
  const CRectF areas[] = {
      {-1, -1, 2, m_height + 2},
      {-1, -1, m_width + 4, 1},
      {m_width + 1, -1, 2, m_height + 2},
      LowerPartArea(),
  };
  for (const CRectF& area : areas) m_engine->InvalidateViewArea(this, &area, true);
}

void CInstRubyEdit::SetInterpreterOff(bool off, bool message) {
  if (m_interpreterOff.exchange(off, std::memory_order_acq_rel) == off) return;
  if (off) {
    SetError(CString(), -1);
    SetResultText(CString());
    if (message) {
      SetError(kInterpreterOffMessage, -1);
      if (m_engine && !m_engine->IsLoading() && m_parent && !m_parent->HasError()) m_parent->MarkError();
    }
  } else {
    m_code.ShowInViews();
    Restart();
  }
  RedrawSwitchAreas();
}

// ---- the schematic ----

void CInstRubyEdit::Detach(CInst*) {
  CloseEditBox();
  if (m_engine) {
    IKeyboardListener::Unregister();
    m_engine->RemoveEventsFor(this, false, {});
  }
  if (m_parent) m_parent->UpdateErrorState(true);
}

void CInstRubyEdit::Attach(CInst*) {
  if (m_engine) IKeyboardListener::Register();
  if (m_parent && !GetErrorText().IsEmpty()) m_parent->MarkError();
  const int stamp = NextStamp();
  for (CConnectorIn* in : m_inputs)
    if (in->GetType() == CT_VIEW) in->R2L_Redraw(stamp);
}

void CInstRubyEdit::Retire() {
  if (IsRetired()) return;
  // Message boxes, drop lists and edit boxes still on their way fire into nothing.
  m_ref->component.store(nullptr, std::memory_order_release);
  CloseEditBox();
  // An edit of the code in progress ends unrecorded: its window, a child of the
  // schematic window, must not outlive the schematic, and the component may be
  // deleted later on another thread.
  m_code.CloseEditor();
  if (m_engine) IKeyboardListener::Unregister();
  if (GetRunMode() == RUNMODE_AUTHORING && m_engine && m_parent) UnregisterFromParent();
  for (CConnectorIn* in : m_inputs) delete in;
  m_inputs.clear();
  for (CConnectorOut* out : m_outputs) delete out;
  m_outputs.clear();
  if (m_engine && !m_engine->IsClosing()) {
    // Events and redraws aimed at the component must not reach it once it has gone
    // from the schematic (it may be deleted soon after).
    m_engine->RemoveEventsFor(this, false, {});
    m_engine->ForgetInsts(this);
  }
  m_parent = nullptr;
  m_engine = nullptr;
  CRubyEditLifetime::Retired(this);
}
