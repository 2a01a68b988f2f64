// The Ruby component in the data flow: input events into the script's event method,
// outputs that the script sets during an event fired after it in call order, the
// keep-alive hash of values waiting for their events, the typed pulls and the
// clearing of the component's events.
//
// Pulls come on any thread while the interpreter may be running a script, so they
// never read the script's objects: whenever an output's value changes, the
// interpreter thread converts it once into an engine-side copy under a mutex
// (CRubyPinTraffic), and the pulls read only that copy. Converted objects handed out by pointer stay owned
// by the pull cache until the next pull of that output after a change.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/TextHelpers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/component/CInstRubyEdit.h"
#include "ruby/events/CTimedEventRefreshRubyEditor.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"

using namespace qm::ruby;
using qm::kQnil;

CInstRubyEdit* LiveRubyEdit(const std::shared_ptr<SRubyEditRef>& ref) {
  return ref ? ref->component.load(std::memory_order_acquire) : nullptr;
}

namespace {

double SchedulerNow(CSynth* engine) { return engine ? engine->GetSchedulerTime() : 0.0; }

}  // namespace

// ---- input events ----

void CInstRubyEdit::L2R_TriggerId(int stamp, int in) { OnInputChanged(stamp, in); }

void CInstRubyEdit::OnInputChanged(int stamp, int in) {
  CConnectorIn* input = GetInput(in);
  if (!input || input->GetType() == CT_VALUE || IsInterpreterOff()) return;
  const CScriptValue value = ScriptValueFromInput(input, stamp);
  if (qm::engine::IsInAudioThreadScope()) {
    // Nobody waits for the script here: its outputs come back as timed events.
    PostEventFromAudio((int16_t)in, &value, nullptr, SchedulerNow(m_engine));
    return;
  }
  m_inInputEvent.store(true, std::memory_order_release);
  CallEvent((int16_t)in, value, SchedulerNow(m_engine));
  m_inInputEvent.store(false, std::memory_order_release);
  std::vector<int32_t> outputs, keys;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    outputs.swap(m_pendingOutputs);
    keys.swap(m_pendingKeys);
  }
  size_t nextKey = 0;
  for (int32_t index : outputs) {
    if (index < 0) continue;
    if (nextKey < keys.size()) {
      // The value that this call gave, even when the output was set again later.
      auto* request = new CRubyThreadEventSetOutValue(this);
      request->m_outIndex = index;
      request->m_keptValueKey = keys[nextKey++];
      request->m_useKeptValue = true;
      PostRequest(request);
    }
    if (CConnectorOut* out = GetOutput(index)) out->L2R_TriggerId(NextStamp());
  }
}

void CInstRubyEdit::AddPendingOutput(int index, int key) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_pendingOutputs.push_back(index);
  m_pendingKeys.push_back(key);
}

void CInstRubyEdit::L2R_Midi(int, const CMidiMessage& message, int in) {
  if (qm::engine::IsInAudioThreadScope()) {
    PostEventFromAudio((int16_t)in, nullptr, &message, SchedulerNow(m_engine));
    return;
  }
  CScriptValue value;
  value.SetMidi(message);
  CallEvent((int16_t)in, value, SchedulerNow(m_engine));
}

void CInstRubyEdit::T_Event(CTimedEventBase* event, int in) {
  m_inInputEvent.store(false, std::memory_order_release);
  if (!event || in < 0 || IsInterpreterOff() || !GetScriptObject()) return;
  CScriptValue value;
  if (event->GetKind() == TEK_VALUE) {
    auto* timed = dynamic_cast<CTimedEventValue*>(event);
    if (!timed) return;  // a scheduled method shares the kind and fires by itself
    value.SetRubyValue(timed->m_value);
  } else if (event->GetKind() == TEK_MIDI) {
    auto* midi = dynamic_cast<CTimedEventMIDI*>(event);
    if (!midi) return;
    if (qm::engine::IsInAudioThreadScope()) {
      PostEventFromAudio((int16_t)in, nullptr, &midi->m_message, event->m_dueTime);
      return;
    }
    value.SetMidi(midi->m_message);
  } else {
    return;
  }
  CallEvent((int16_t)in, value, event->m_dueTime, (uint32_t)event->m_sequence);
}

CConnectorIn* CInstRubyEdit::SetInputType(int in, int type) {
  CConnectorIn* pin = CInst::SetInputType(in, type);
  if (!pin) return pin;
  if (type == CT_VALUE || type == CT_MIDI) {
    CScriptValue nil;
    nil.SetRubyValue(kQnil);
    CallEvent((int16_t)in, nil, SchedulerNow(m_engine));
  } else {
    OnInputChanged(NextStamp(), in);
  }
  return pin;
}

// ---- output values and the keep-alive hash (interpreter thread) ----

void CInstRubyEdit::SetOutputValue(int index, VALUE value) {
  CreateInsOuts();
  if (index < 0) return;
  Rb().rb_ary_store(m_roots->outs, index, value);
  if (index >= GetOutputCount()) return;
  const CString name = m_outputs[(size_t)index]->GetDisplayName();
  if (!name.IsEmpty() && name != "in" && name != "ins" && name != "outs" && m_roots->self) {
    const CString variable = AnsiToUtf8IfNeeded(("@" + name).str().c_str());
    RunGuarded([&] { Rb().rb_ivar_set(m_roots->self, Intern(variable), value); });
  }
  m_traffic.StoreCopy(index, value);
  m_traffic.MarkChanged();
}

void CInstRubyEdit::RefreshOutputSnapshots() {
  if (!m_created || !m_roots->outs) return;
  m_traffic.RefreshCopies(m_roots->outs);
  m_traffic.MarkChanged();
}

void CInstRubyEdit::KeepValue(int key, VALUE value) {
  CreateInsOuts();
  Rb().rb_hash_aset(m_roots->kept, Rb().rb_int2inum(key), value);
}

VALUE CInstRubyEdit::GetKeptValue(int key) {
  if (!m_created || !m_roots->kept) return kQnil;
  return Rb().rb_hash_aref(m_roots->kept, Rb().rb_int2inum(key));
}

void CInstRubyEdit::ReleaseKeptValue(int key) {
  if (m_created && m_roots->kept) Rb().rb_hash_delete(m_roots->kept, Rb().rb_int2inum(key));
}

void CInstRubyEdit::ClearEvents(bool all) {
  if (m_engine) m_engine->RemoveEventsFor(this, true, {CTimedEventRefreshRubyEditor::kKind});
  CRubyThread::Instance().ClearDeferredEvents(all);
}

// ---- pulls ----

bool CInstRubyEdit::R2L_GetBoolean(int, int out) { return m_traffic.GetBoolean(out); }
int CInstRubyEdit::R2L_GetInt(int, int out) { return m_traffic.GetInt(out); }
float CInstRubyEdit::R2L_GetFloat(int, int out) { return m_traffic.GetFloat(out); }
CPointF CInstRubyEdit::R2L_GetPoint(int, int out) { return m_traffic.GetPoint(out); }
CString CInstRubyEdit::R2L_GetString(int, int out) { return m_traffic.GetString(out); }

CRectF* CInstRubyEdit::R2L_GetArea(int, int out) { return const_cast<CRectF*>(m_traffic.Pull<CRectF>(out, CT_AREA)); }

ARGB* CInstRubyEdit::R2L_GetColor(int, int out) { return const_cast<ARGB*>(m_traffic.Pull<ARGB>(out, CT_COLOUR)); }

GpStringFormat* CInstRubyEdit::R2L_GetStringFormat(int, int out) {
  return const_cast<GpStringFormat*>(m_traffic.Pull<GpStringFormat>(out, CT_STRINGFORMAT));
}

CPaintTool* CInstRubyEdit::R2L_GetPaintTool(int, int out) {
  return const_cast<CPaintTool*>(m_traffic.Pull<CPaintTool>(out, CT_PAINTTOOL));
}

CFontDesc* CInstRubyEdit::R2L_GetFont(int, float, int out) {
  return const_cast<CFontDesc*>(m_traffic.Pull<CFontDesc>(out, CT_FONT));
}

CPoolBitmap* CInstRubyEdit::R2L_GetBitmap(int, int out) {
  return const_cast<CPoolBitmap*>(m_traffic.Pull<CPoolBitmap>(out, CT_BITMAP));
}

template <class T>
static ArrayRef<T> ArrayPull(const std::shared_ptr<const std::vector<T>>& handle, const std::vector<T>* got) {
  return got ? handle : nullptr;
}

FloatArrayRef CInstRubyEdit::R2L_GetFloatArray(int, int out) {
  std::shared_ptr<const std::vector<float>> handle;
  return ArrayPull(handle, m_traffic.Pull(out, CT_FLOATARRAY, &handle));
}

IntArrayRef CInstRubyEdit::R2L_GetIntArray(int, int out) {
  std::shared_ptr<const std::vector<int>> handle;
  return ArrayPull(handle, m_traffic.Pull(out, CT_INTARRAY, &handle));
}

PointArrayRef CInstRubyEdit::R2L_GetPointArray(int, int out) {
  std::shared_ptr<const std::vector<CPointF>> handle;
  return ArrayPull(handle, m_traffic.Pull(out, CT_POINTARRAY, &handle));
}

StringArrayRef CInstRubyEdit::R2L_GetStringArray(int, int out) {
  std::shared_ptr<const std::vector<CString>> handle;
  return ArrayPull(handle, m_traffic.Pull(out, CT_STRINGARRAY, &handle));
}
