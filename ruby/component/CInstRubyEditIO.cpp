// The Ruby component in the data flow: input events into the script's event method,
// outputs that the script sets during an event fired after it in call order, the
// keep-alive hash of values waiting for their events, the typed pulls and the
// clearing of the component's events.
//
// Pulls come on any thread while the interpreter may be running a script, so they
// never read the script's objects: whenever an output's value changes, the
// interpreter thread converts it once into an engine-side copy under a mutex, and
// the pulls read only that copy. Converted objects handed out by pointer stay owned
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

// One output's value as the pulls see it.
struct CInstRubyEdit::SOutputCopy {
  int32_t type = 0;  // the output's type when the value was copied
  bool b = false;
  int32_t i = 0;
  float f = 0;
  CPointF point{};
  CString text;
  // The typed value for the output's own type (area, arrays, colour, objects).
  std::shared_ptr<const void> typed;
};

CInstRubyEdit* LiveRubyEdit(const std::shared_ptr<SRubyEditRef>& ref) {
  return ref ? ref->component.load(std::memory_order_acquire) : nullptr;
}

namespace {

// Pulls that hand out a new object after every change; the others share the object
// that the script class made for the copy.
template <class T>
constexpr bool kHandedAsCopy = false;
template <>
constexpr bool kHandedAsCopy<CRectF> = true;
template <>
constexpr bool kHandedAsCopy<ARGB> = true;
template <class E>
constexpr bool kHandedAsCopy<std::vector<E>> = true;

double SchedulerNow(CSynth* engine) { return engine ? engine->GetSchedulerTime() : 0.0; }

// Area elements: a Float as it is, a small Integer converted, anything else 0.
float AreaElement(VALUE array, long i) {
  const VALUE v = Rb().rb_ary_entry(array, i);
  if (IsFlonum(v) || RubyType(v) == RT_FLOAT) return (float)Rb().rb_num2dbl(v);
  if (IsFixnum(v)) return (float)FixnumValue(v);
  return 0;
}

// The typed value of an output of that type, built from the script's value.
std::shared_ptr<const void> TypedCopy(int type, VALUE value) {
  switch (type) {
    case CT_AREA: {
      auto area = std::make_shared<CRectF>();
      if (RubyType(value) == RT_ARRAY) {
        const long n = ArrayLength(value);
        float* fields[4] = {&area->x, &area->y, &area->w, &area->h};
        for (long i = 0; i < 4 && i < n; ++i) *fields[i] = AreaElement(value, i);
      }
      return area;
    }
    case CT_FLOATARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<float>>();
      RubyArrayToFloatVector(value, *v);
      return v;
    }
    case CT_INTARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<int>>();
      RubyArrayToIntVector(value, *v);
      return v;
    }
    case CT_POINTARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<CPointF>>();
      RubyArrayToPointVector(value, *v, 1.0f);
      return v;
    }
    case CT_STRINGARRAY: {
      if (RubyType(value) != RT_ARRAY) return nullptr;
      auto v = std::make_shared<std::vector<CString>>();
      RubyArrayToStringVector(value, *v);
      return v;
    }
    case CT_COLOUR:
      // Only the class's own objects: a script's subclass is no colour.
      if (IsRubyObjectOfClass(value, "Color") && RubyDataPointer(value))
        return std::make_shared<ARGB>(RubyValueToColor(value));
      return nullptr;
    case CT_FONT:
    case CT_STRINGFORMAT:
    case CT_BITMAP:
    case CT_PAINTTOOL:
      if (ScriptObjectReader read = GetScriptObjectReader(type)) return read(value);
      return nullptr;
    default: return nullptr;
  }
}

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
  StoreOutputCopy(index, value);
  m_outputChangeCounter.fetch_add(1, std::memory_order_acq_rel);
}

void CInstRubyEdit::StoreOutputCopy(int index, VALUE value) {
  if (index < 0 || index >= GetOutputCount()) return;
  auto copy = std::make_shared<SOutputCopy>();
  copy->type = m_outputs[(size_t)index]->GetType();
  if (value != kQnil) {
    // Each conversion on its own: one that raises leaves its field empty.
    copy->b = RubyValueToBool(value);
    RunGuarded([&] { copy->i = RubyValueToInt(value); });
    RunGuarded([&] { copy->f = RubyValueToFloat(value); });
    RunGuarded([&] { RubyValueToPoint(copy->point, value, 1.0f); });
    RunGuarded([&] { copy->text = RubyValueToString(value); });
    RunGuarded([&] { copy->typed = TypedCopy(copy->type, value); });
  }
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (m_outputCopies.size() <= (size_t)index) m_outputCopies.resize((size_t)index + 1);
  m_outputCopies[(size_t)index] = std::move(copy);
}

void CInstRubyEdit::RefreshOutputSnapshots() {
  if (!m_created || !m_roots->outs) return;
  const long length = ArrayLength(m_roots->outs);
  for (int i = 0; i < GetOutputCount(); ++i) {
    if (i < length) {
      StoreOutputCopy(i, Rb().rb_ary_entry(m_roots->outs, i));
    } else {
      std::lock_guard<std::mutex> lock(m_outputMutex);
      if ((size_t)i < m_outputCopies.size()) m_outputCopies[(size_t)i].reset();
    }
  }
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (m_outputCopies.size() > (size_t)GetOutputCount()) m_outputCopies.resize((size_t)GetOutputCount());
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

const CInstRubyEdit::SOutputCopy* CInstRubyEdit::FindOutputCopy(int out, int kind) const {
  if (out < 0 || (size_t)out >= m_outputCopies.size() || !m_outputCopies[(size_t)out]) return nullptr;
  const SOutputCopy* copy = m_outputCopies[(size_t)out].get();
  if (kind && copy->type != kind) return nullptr;
  return copy;
}

template <class T>
const T* CInstRubyEdit::CachedPull(int out, int kind, std::shared_ptr<const T>* handle) {
  const int32_t counter = m_outputChangeCounter.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, kind);
  if (!copy || !copy->typed) return nullptr;
  if (m_outputCache.size() <= (size_t)out) m_outputCache.resize((size_t)out + 1);
  SCacheEntry& entry = m_outputCache[(size_t)out];
  if (!(entry.object && entry.kind == kind && entry.counter == counter)) {
    if constexpr (kHandedAsCopy<T>)
      entry.object = std::make_shared<const T>(*static_cast<const T*>(copy->typed.get()));
    else
      entry.object = copy->typed;
    entry.kind = kind;
    entry.counter = counter;
  }
  auto object = std::static_pointer_cast<const T>(entry.object);
  if (handle) *handle = object;
  return object.get();
}

bool CInstRubyEdit::R2L_GetBoolean(int, int out) {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, 0);
  return copy && copy->b;
}

int CInstRubyEdit::R2L_GetInt(int, int out) {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, 0);
  return copy ? copy->i : 0;
}

float CInstRubyEdit::R2L_GetFloat(int, int out) {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, 0);
  return copy ? copy->f : 0.0f;
}

CPointF CInstRubyEdit::R2L_GetPoint(int, int out) {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, 0);
  return copy ? copy->point : CPointF{};
}

CString CInstRubyEdit::R2L_GetString(int, int out) {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const SOutputCopy* copy = FindOutputCopy(out, 0);
  return copy ? copy->text : CString();
}

CRectF* CInstRubyEdit::R2L_GetArea(int, int out) { return const_cast<CRectF*>(CachedPull<CRectF>(out, CT_AREA)); }

ARGB* CInstRubyEdit::R2L_GetColor(int, int out) { return const_cast<ARGB*>(CachedPull<ARGB>(out, CT_COLOUR)); }

GpStringFormat* CInstRubyEdit::R2L_GetStringFormat(int, int out) {
  return const_cast<GpStringFormat*>(CachedPull<GpStringFormat>(out, CT_STRINGFORMAT));
}

CPaintTool* CInstRubyEdit::R2L_GetPaintTool(int, int out) {
  return const_cast<CPaintTool*>(CachedPull<CPaintTool>(out, CT_PAINTTOOL));
}

CFontDesc* CInstRubyEdit::R2L_GetFont(int, float, int out) {
  return const_cast<CFontDesc*>(CachedPull<CFontDesc>(out, CT_FONT));
}

CPoolBitmap* CInstRubyEdit::R2L_GetBitmap(int, int out) {
  return const_cast<CPoolBitmap*>(CachedPull<CPoolBitmap>(out, CT_BITMAP));
}

template <class T>
static ArrayRef<T> ArrayPull(const std::shared_ptr<const std::vector<T>>& handle, const std::vector<T>* got) {
  return got ? handle : nullptr;
}

FloatArrayRef CInstRubyEdit::R2L_GetFloatArray(int, int out) {
  std::shared_ptr<const std::vector<float>> handle;
  return ArrayPull(handle, CachedPull(out, CT_FLOATARRAY, &handle));
}

IntArrayRef CInstRubyEdit::R2L_GetIntArray(int, int out) {
  std::shared_ptr<const std::vector<int>> handle;
  return ArrayPull(handle, CachedPull(out, CT_INTARRAY, &handle));
}

PointArrayRef CInstRubyEdit::R2L_GetPointArray(int, int out) {
  std::shared_ptr<const std::vector<CPointF>> handle;
  return ArrayPull(handle, CachedPull(out, CT_POINTARRAY, &handle));
}

StringArrayRef CInstRubyEdit::R2L_GetStringArray(int, int out) {
  std::shared_ptr<const std::vector<CString>> handle;
  return ArrayPull(handle, CachedPull(out, CT_STRINGARRAY, &handle));
}
