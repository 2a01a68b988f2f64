/*
 * Gives a schematic component its pins, grid position, label and archive format, and carries
 * connector types through the links between components. The constructor builds the pins from the
 * type descriptor; afterwards L2R_LinkChanged passes a change towards the outputs and
 * R2L_SetInOutType passes a concrete stream type back towards the sources. Both compare a stamp
 * with m_lastStamp, so one wave handles a component once and ends in a loop of links. Removal for
 * undo detaches a component but keeps it and its pins, while the destructor also takes it out of
 * the lists that point at it. MIDI either reaches L2R_Midi directly or goes through a scheduled
 * event that returns by T_Event.
 */
#include "engine/CInst.h"

#include "engine/EngineHooks.h"

#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/root/CInitPlan.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"

std::atomic<bool> CInst::s_drawShadows{true};
std::atomic<bool> CInst::s_drawConnectors{true};
std::atomic<bool> CInst::s_drawLabels{true};
std::atomic<bool> CInst::s_useSharedPools{true};
std::atomic<uint32_t> CInst::s_fallbackStamp{0};

namespace {

// Float to 16-bit grid position: truncated toward zero, kept in 16 bits. Values
// outside the int range saturate instead of being undefined.
uint16_t TruncatePosition(float v) {
  // NaN is the one value that differs from itself, and it becomes 0. Inside the int range the cast
  // keeps the low 16 bits, so -1.5 gives 65535 and 70000 gives 4464; only values outside that
  // range saturate.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return (uint16_t)0xFFFF;
  if (v <= -2147483648.0f) return 0;
  return (uint16_t)(int)v;
}

bool IsPolyOrMono(int type) { return IsConnectorTypeInClass(type, CC_POLY_OR_MONO); }
bool IsGenericStream(int type) { return IsConnectorTypeInClass(type, CC_GENERIC_STREAM); }

// The concrete type a polymorphic stream pin of descriptor type d takes when the
// stream type t reaches it.
int ConcreteStreamType(int d, int t) {
  // The mono4 test comes before the class tests, so it wins whichever classes those types belong
  // to. The descriptor type d decides the element kind and t only the class: d = CT_STREAMDOUBLE
  // with t = CT_POLY gives CT_POLYDOUBLE. A t that matches none of the tests gives d back, which
  // leaves the pin generic.
  const bool mono4 = t == CT_MONO4 || t == CT_MONO4DOUBLE;
  const bool poly = IsConnectorTypeInClass(t, CC_POLY);
  const bool mono = IsConnectorTypeInClass(t, CC_MONO);
  switch (d) {
    case CT_STREAM: return mono4 ? CT_MONO4 : poly ? CT_POLY : mono ? CT_MONO : CT_STREAM;
    case CT_STREAMBOOLEAN:
      return mono4 ? CT_MONOBOOLEAN : poly ? CT_POLYBOOLEAN : mono ? CT_MONOBOOLEAN : CT_STREAMBOOLEAN;
    case CT_STREAMDOUBLE:
      return mono4 ? CT_MONO4DOUBLE : poly ? CT_POLYDOUBLE : mono ? CT_MONODOUBLE : CT_STREAMDOUBLE;
    default: return d;
  }
}

bool Cancelled(const CSynth* engine) {
  return engine && engine->GetLoadState().IsCancelled();
}

}  // namespace

// An engine passed in wins over the parent's; with neither, the component works without one, and
// the methods below test m_engine for that reason.
CInst::CInst(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine)
    : m_engine(engine ? engine : parent ? parent->GetEngine() : nullptr), m_parent(parent) {
  m_typeDef = ::GetTypeDef(typeId);
  if (position) {
    m_x = TruncatePosition(position[0]);
    m_y = TruncatePosition(position[1]);
  }
  // Modules take their pins from their contents.
  if (m_typeDef && typeId != 1) {
    m_typeDef->CreateOutputPins(this, m_outputs);
    m_typeDef->CreateInputPins(this, m_inputs);
  }
  // While a load collects components, one with a poly or mono input is queued for initialisation
  // after it. The break keeps this to one entry however many such inputs there are.
  if (m_engine && m_engine->GetLoadState().m_initAfterLoadFlag) {
    for (CConnectorIn* in : m_inputs) {
      if (IsPolyOrMono(in->GetType())) {
        m_engine->GetLoadState().m_initAfterLoad.push_back(this);
        break;
      }
    }
  }
}

CInst::~CInst() {
  // A renewal's plan may point at this component or its pins.
  StaleInitPlans();
  // The lists are emptied straight after their pins are deleted, so nothing called later in the
  // destructor meets a freed pin.
  for (CConnectorIn* in : m_inputs) delete in;
  m_inputs.clear();
  for (CConnectorOut* out : m_outputs) delete out;
  m_outputs.clear();
  if (m_engine && m_engine->IsClosing()) return;
  // A component made during a load and deleted before the load ends (a failed
  // load) must not be initialised afterwards.
  if (m_engine) std::erase(m_engine->GetLoadState().m_initAfterLoad, this);
  if (GetRunMode() == RUNMODE_AUTHORING && m_engine && m_parent) UnregisterFromParent();
  if (m_engine) m_engine->ForgetInsts(this);
}

// ---- non-virtual operations ----

int CInst::NextStamp() {
  // Stamps need only differ from one another, which is why the fallback counter, shared by the
  // components without an engine, gets by with relaxed ordering.
  if (m_engine) return m_engine->NextStamp();
  // Current value first, then increment; the unsigned counter wraps by definition.
  return (int)s_fallbackStamp.fetch_add(1, std::memory_order_relaxed);
}

// An index outside the list, negative ones included, gives null, so callers can pass an unchecked
// index and test the pin.
CConnectorIn* CInst::GetInput(int index) const {
  return index >= 0 && index < (int)m_inputs.size() ? m_inputs[(size_t)index] : nullptr;
}

CConnectorOut* CInst::GetOutput(int index) const {
  return index >= 0 && index < (int)m_outputs.size() ? m_outputs[(size_t)index] : nullptr;
}

int CInst::GetTypeId() const { return m_typeDef ? m_typeDef->typeId : 0; }

// The walk starts at the parent, so a module is not inside itself, and a null module gives false.
bool CInst::IsInsideModule(const CInstCustom* module) const {
  for (const CInstCustom* p = m_parent; p; p = p->GetParent())
    if (p == module) return true;
  return false;
}

// Without an engine the answer is true, not false.
bool CInst::InFanOutSend() const {
  return !m_engine || m_engine->GetSoundState().m_fanOutDepth.load(std::memory_order_relaxed) > 0;
}

bool CInst::IsEngineClosing() const { return m_engine && m_engine->IsClosing(); }

// Appends without looking for an earlier entry; the destructor's erase removes every entry of the
// component.
void CInst::AddToInitAfterLoad() {
  if (m_engine && m_engine->GetLoadState().m_initAfterLoadFlag) m_engine->GetLoadState().m_initAfterLoad.push_back(this);
}

void CInst::RegisterWithParent() {
  if (GetRunMode() != RUNMODE_AUTHORING || !m_engine || !m_parent) return;
  // A component is entered at most once, which is why UnregisterFromParent can stop after erasing
  // a single entry.
  auto& list = m_parent->m_registered;
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void CInst::UnregisterFromParent() {
  if (GetRunMode() != RUNMODE_AUTHORING || !m_engine || !m_parent) return;
  auto& list = m_parent->m_registered;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
}

// The flag is set even when the engine is closing, but the links are then left alone. Otherwise
// the pins let go of their links before Detach; RestoreFromUndo runs the same steps the other way,
// with the links back in place before Attach.
void CInst::RemoveForUndo() {
  m_removed = true;
  if (IsEngineClosing()) return;
  for (CConnectorIn* in : m_inputs) in->UnlinkAll();
  for (CConnectorOut* out : m_outputs) out->DetachLinksFromTargets();
  Detach(this);
  if (m_engine) m_engine->ForgetInsts(this);
}

void CInst::RestoreFromUndo() {
  m_removed = false;
  for (CConnectorIn* in : m_inputs) in->ReattachLinksToSources();
  for (CConnectorOut* out : m_outputs) out->ReattachLinksToTargets();
  Attach(this);
}

// A component removed on its own was already detached by RemoveForUndo, so it is skipped here.
// AttachUnlessRemoved skips it too, and so bringing its module back does not bring it back.
void CInst::DetachWithModule(CInst* context) {
  if (m_removed) return;
  Detach(context);
  if (m_engine) m_engine->ForgetInsts(this);
}

void CInst::AttachUnlessRemoved(CInst* context) {
  if (!m_removed) Attach(context);
}

void CInst::ShowStateData(CStateData* stateData) {
  RecordDataChangeFn record = GetRecordDataChangeHook();
  if (m_engine && m_engine->GetWindowState().m_schematicWnd && record) record(m_engine->GetWindowState().m_schematicWnd, this, stateData);
}

void CInst::DrawFitted(GpGraphics* g, const CRectF& rect, int flags) {
  // The negated comparisons also turn away NaN sizes and the negative rectangle GetRect gives
  // without a type descriptor.
  CRectF body = GetRect(1.0f);
  if (!(body.w > 0) || !(body.h > 0)) return;
  float scale = std::min(rect.w / body.w, rect.h / body.h);
  if (!(scale > 0)) return;
  // The smaller ratio fits the whole body, placed at the rectangle's top left corner rather than
  // centred. A 40 × 20 body at (10, 20) in an 80 × 80 rectangle at (100, 0) gets scale 2 and
  // origin (40, -20), since (40 + 10) * 2 = 100 and (-20 + 20) * 2 = 0.
  CPointF origin{rect.x / scale - body.x, rect.y / scale - body.y};
  // The switch is shared by all components, so its earlier value is put back afterwards instead of
  // plain true.
  bool shadows = s_drawShadows.exchange(false);
  DrawAt(g, origin, scale, nullptr, flags);
  s_drawShadows.store(shadows);
}

// ---- slots with behaviour of their own ----

void CInst::Load(CArchive& ar, int version) {
  // Save writes the type id first, but it is not read here: the archive must already stand behind
  // it. A cancelled load reads nothing and leaves the component as it was.
  if (Cancelled(m_engine)) return;
  uint16_t x, y;
  if ((int16_t)version < 121) {
    BYTE bx, by;
    ar >> bx >> by;
    x = bx;
    y = by;
  } else {
    WORD wx, wy;
    ar >> wx >> wy;
    x = wx;
    y = wy;
  }
  // Kept: positions beyond 1020 fold back into the grid, as stored files expect.
  while (x > 1020) x -= 1020;
  while (y > 1020) y -= 1020;
  // Both values now lie within 0 to 1020: 1020 itself stays, while 1021 and 2041 both end as 1.
  m_x = x;
  m_y = y;
  ReadArchiveString(ar, m_label);
  LoadData(ar, version);
}

void CInst::Save(CArchive& ar) {
  if (Cancelled(m_engine)) return;
  if (m_typeDef) ar << (WORD)m_typeDef->typeId;
  // The byte form is the one Load expects for versions below 121, so the setting has to agree with
  // the version the archive carries. It keeps the low eight bits only: 300 is stored as 44.
  if (GetAppSettings().m_savePositionsAsBytes)
    ar << (BYTE)(m_x & 0xFF) << (BYTE)(m_y & 0xFF);
  else
    ar << (WORD)m_x << (WORD)m_y;
  WriteArchiveString(ar, m_label);
  SaveData(ar);
}

void CInst::Initialise() {
  // Each pin needs a fresh stamp: with a shared one, L2R_LinkChanged would return at once for
  // every pin after the first.
  for (int i = 0; i < (int)m_inputs.size(); ++i)
    if (IsPolyOrMono(m_inputs[(size_t)i]->GetType())) L2R_LinkChanged(NextStamp(), i);
}

void CInst::InitialiseTree() { Initialise(); }

// The argument is a distance to move, not a new position. From 10, a move of -2.5 rounds to -3 and
// gives 7; from 5, a move of -20 stops at 0. False means that neither coordinate changed, as with
// a move of 0.4.
bool CInst::SetPosition(const CPointF& offset) {
  auto move = [](uint16_t current, float delta) -> uint16_t {
    if (!(delta == delta)) return current;
    // The limit keeps lround and the sum within long, yet still allows a move across the whole
    // 16-bit range.
    delta = std::clamp(delta, -70000.0f, 70000.0f);
    long v = (long)current + std::lround(delta);  // half away from zero
    return (uint16_t)std::clamp(v, 0L, 65535L);
  };
  uint16_t x = move(m_x, offset.x);
  uint16_t y = move(m_y, offset.y);
  if (x == m_x && y == m_y) return false;
  m_x = x;
  m_y = y;
  return true;
}

int CInst::GetX() { return m_x; }
int CInst::GetY() { return m_y; }

CRectF CInst::GetRect(float zoom) {
  if (!m_typeDef) return CRectF{-999, -999, -999, -999};
  const CRectF& b = m_typeDef->body;
  return CRectF{(m_x + b.x) * zoom, (m_y + b.y) * zoom, b.w * zoom, b.h * zoom};
}

CRectF CInst::GetLabelRect(const CPointF& position) {
  // With position.y at 10 the label spans 8.5 to 10.5, reaching half a unit below the position.
  return CRectF{position.x, position.y - 1.5f, m_typeDef ? m_typeDef->body.w : 6.0f, 2.0f};
}

void CInst::SetLabel(const CString& text) {
  m_label = text;
  if (IsPropertyEnabled()) {
    int stamp = NextStamp();
    if (CPropertyPanelLayout* item = GetPropertyItem()) item->L2R_TriggerId(stamp, 0);
  }
}

bool CInst::IsInCurrentModule() { return m_engine && m_parent == m_engine->GetCurrentModule(); }

// Outside the authoring mode the flag is ignored. With ancestors included, a component counts as
// removed when a module around it is, though its own flag is off.
bool CInst::IsRemoved(bool includeAncestors) {
  if (GetRunMode() != RUNMODE_AUTHORING) return false;
  if (m_removed) return true;
  if (includeAncestors && m_parent && m_engine) return m_parent->IsRemoved(true);
  return false;
}

bool CInst::IsSuperseded() { return m_typeDef && (m_typeDef->flags & TDF_SUPERSEDED); }

bool CInst::UsesConnectorType(int type) {
  if (m_typeDef && m_typeDef->HasPinOfType(type)) return true;
  for (int i = 0; i < (int)m_inputs.size(); ++i)
    if (IsInputTypeAllowed(i, type)) return true;
  for (int i = 0; i < (int)m_outputs.size(); ++i)
    if (IsOutputTypeAllowed(i, type)) return true;
  return false;
}

bool CInst::IsInputTypeAllowed(int in, int type) {
  const std::vector<int> choices = GetInputTypeChoices(in);
  return std::find(choices.begin(), choices.end(), type) != choices.end();
}

bool CInst::IsOutputTypeAllowed(int out, int type) {
  const std::vector<int> choices = GetOutputTypeChoices(out);
  return std::find(choices.begin(), choices.end(), type) != choices.end();
}

CConnectorIn* CInst::SetInputType(int in, int type) {
  CConnectorIn* pin = GetInput(in);
  if (pin) pin->SetType(type);
  return pin;
}

CConnectorOut* CInst::SetOutputType(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  if (pin) pin->SetType(type);
  return pin;
}

// The pin queries take the index as the 16-bit value stored files and callers use.
bool CInst::IsInputTemplate(int in) { CConnectorIn* p = GetInput((int16_t)in); return p && p->GetType() == CT_TEMPLATE; }
// The cast happens before the range check: 65535 becomes -1, finds no pin and answers false.
bool CInst::IsOutputTemplate(int out) { CConnectorOut* p = GetOutput((int16_t)out); return p && p->GetType() == CT_TEMPLATE; }
bool CInst::IsInputStream(int in) { CConnectorIn* p = GetInput((int16_t)in); return p && p->GetType() == CT_STREAM; }
bool CInst::IsOutputStream(int out) { CConnectorOut* p = GetOutput((int16_t)out); return p && p->GetType() == CT_STREAM; }
bool CInst::IsInputStreamBoolean(int in) {
  CConnectorIn* p = GetInput((int16_t)in);
  return p && p->GetType() == CT_STREAMBOOLEAN;
}
bool CInst::IsOutputStreamBoolean(int out) {
  CConnectorOut* p = GetOutput((int16_t)out);
  return p && p->GetType() == CT_STREAMBOOLEAN;
}
bool CInst::IsInputStreamDouble(int in) {
  CConnectorIn* p = GetInput((int16_t)in);
  return p && p->GetType() == CT_STREAMDOUBLE;
}
bool CInst::IsOutputStreamDouble(int out) {
  CConnectorOut* p = GetOutput((int16_t)out);
  return p && p->GetType() == CT_STREAMDOUBLE;
}

bool CInst::IsInputLinked(int in) {
  CConnectorIn* p = GetInput(in);
  return p && p->GetLinkCount() > 0;
}

void CInst::OutputLinkChanged(int out) {
  if (!m_typeDef || out < 0 || out >= (int)m_typeDef->outputs.size() || out >= (int)m_outputs.size()) return;
  CConnectorOut* pin = m_outputs[(size_t)out];
  const int d = m_typeDef->outputs[(size_t)out]->GetType();
  // Acts only when the output has lost its last link and still carries a concrete type although
  // its descriptor type is generic.
  if (pin->GetLinkCount() != 0 || !IsGenericStream(d) || pin->GetType() == d) return;

  const int s = NextStamp();
  pin->SetType(d);
  const size_t nIn = std::min(m_typeDef->inputs.size(), m_inputs.size());
  for (size_t j = 0; j < nIn; ++j) {
    const int dj = m_typeDef->inputs[j]->GetType();
    // The other generic pins return to their descriptor types too, whether linked or not, and each
    // input passes its restored type on to its source side.
    if (IsGenericStream(dj) && m_inputs[j]->GetType() != dj) {
      m_inputs[j]->SetType(dj);
      m_inputs[j]->R2L_SetInOutType(s, dj);
    }
  }
  const size_t nOut = std::min(m_typeDef->outputs.size(), m_outputs.size());
  for (size_t j = 0; j < nOut; ++j) {
    const int dj = m_typeDef->outputs[j]->GetType();
    if (IsGenericStream(dj) && m_outputs[j]->GetType() != dj) m_outputs[j]->SetType(dj);
  }
  // The outputs announce the change only after all pins are reset, so whatever reads them in
  // response sees the final types.
  for (int j = 0; j < (int)m_outputs.size(); ++j)
    if (IsOutputStream(j) || IsOutputStreamBoolean(j) || IsOutputStreamDouble(j)) m_outputs[(size_t)j]->L2R_LinkChanged(s);
}

void CInst::L2R_LinkChanged(int stamp, int in) {
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  InputLinkChanged(in);
  if (in >= 0 && in < (int)m_inputs.size()) {
    // Read after InputLinkChanged, since an override may have changed the pin's type.
    const int t = m_inputs[(size_t)in]->GetType();
    if (IsPolyOrMono(t)) {
      // The source may already hold the current stamp if the change came through it, and would
      // then ignore the call; a new stamp gets the type through. A poly or mono input fixes its
      // own type, so nothing goes on to the outputs.
      m_inputs[(size_t)in]->R2L_SetInOutType(NextStamp(), t);
      return;
    }
    if (t != CT_TEMPLATE && !IsGenericStream(t)) return;
  }
  // Reached for template and generic inputs, and for an index that names no input. The stamp is
  // passed on unchanged so that a loop of links ends at the check above.
  for (CConnectorOut* out : m_outputs) out->L2R_LinkChanged(stamp);
}

void CInst::R2L_SetInOutType(int stamp, int type, int out) {
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  if (!IsConnectorTypeInClass(type, CC_STREAM) || !m_typeDef) return;
  const size_t nIn = std::min(m_typeDef->inputs.size(), m_inputs.size());
  for (size_t j = 0; j < nIn; ++j) {
    // The new type is worked out from the descriptor, not from the pin's present type, so a pin
    // that became poly can later become mono. For CT_POLY, a CT_STREAM input becomes CT_POLY and a
    // CT_STREAMBOOLEAN input CT_POLYBOOLEAN, and each passes its own result to its source.
    const int d = m_typeDef->inputs[j]->GetType();
    if (!IsGenericStream(d)) continue;
    const int n = ConcreteStreamType(d, type);
    m_inputs[j]->SetType(n);
    m_inputs[j]->R2L_SetInOutType(stamp, n);
  }
  const size_t nOut = std::min(m_typeDef->outputs.size(), m_outputs.size());
  for (size_t j = 0; j < nOut; ++j) {
    const int d = m_typeDef->outputs[j]->GetType();
    if (IsGenericStream(d)) m_outputs[j]->SetType(ConcreteStreamType(d, type));
  }
}

// A queued component gets a copy of the message in an event due at the current scheduler time. The
// original input number is not kept; tag 99 stands in its place.
void CInst::ReceiveMidi(const CMidiMessage& message, int in) {
  if (IsMidiQueued() && m_engine) {
    // Delivered on the user-interface side; the component then sees input 99.
    auto* event = new CTimedEventMIDI(this);
    if (!event) return;
    event->m_message = message;
    event->m_tag = 99;
    event->m_dueTime = m_engine->GetSchedulerTime();
    m_engine->ScheduleGuiEvent(event);
    return;
  }
  L2R_Midi(NextStamp(), message, in);
}

void CInst::T_Event(CTimedEventBase* event, int in) {
  const int kind = event->GetKind();
  // Input 99 marks a message that has already been queued, so it goes straight to L2R_Midi.
  // Through ReceiveMidi it would be scheduled again without end. Events of other kinds on this
  // input are dropped.
  if (in == 99) {
    if (auto* midi = dynamic_cast<CTimedEventMIDI*>(event); midi && kind == TEK_MIDI) {
      CMidiMessage copy = midi->m_message;
      L2R_Midi(NextStamp(), copy, 99);
    }
    return;
  }
  if (kind == TEK_MIDI) {
    if (auto* midi = dynamic_cast<CTimedEventMIDI*>(event)) ReceiveMidi(midi->m_message, in);
  } else if (kind == TEK_VALUE) {
    // A value event counts only if the hook is installed and finds a MIDI message in it; otherwise
    // it is ignored.
    if (ScriptValueMidiFn unwrap = GetScriptValueMidiHook())
      if (const CMidiMessage* message = unwrap(event)) ReceiveMidi(*message, in);
  }
}
