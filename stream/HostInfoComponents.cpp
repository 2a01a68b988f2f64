/*
 * Brings facts about the host, the transport and the sound engine into the schematic, and reads
 * the plug-in's own description back out of it. The components mostly work by notice and query: a
 * change sends a trigger through an output, and whoever receives it asks for the value through the
 * R2L methods. For that reason new state is stored before the trigger goes out. Host information
 * is shared by the whole process, while the other values come from the engine the component
 * belongs to. Attach and Detach keep the registrations in step with that membership.
 */
#include "stream/HostInfoComponents.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CSynth.h"

namespace {

// Host information, one set per process; written at plug-in initialisation
// before audio runs, so it is not locked.
struct HostInfo {
  CString product, vendor;
  int version = 0;
  bool known = false;
  std::vector<CInstVstHostInfo*> components;
};

HostInfo& Host() {
  // The set is created at the first call, so it does not depend on the order in which static
  // objects are initialised.
  static HostInfo info;
  return info;
}

void Forget(CInstVstHostInfo* component) {
  auto& list = Host().components;
  // All entries of the component go, and an absent one is no error, so the destructor may follow a
  // Detach.
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

void Send(CInst& inst, int out, int stamp) {
  if (CConnectorOut* pin = inst.GetOutput(out)) pin->L2R_TriggerId(stamp);
}

int64_t TickCount() {
  // The steady clock ignores changes of the system time. Only differences between two readings
  // have a meaning.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Host information -------------------------------------------------------------

CInstVstHostInfo::CInstVstHostInfo(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  Host().components.push_back(this);
}

CInstVstHostInfo::~CInstVstHostInfo() { Forget(this); }

void CInstVstHostInfo::Attach(CInst* context) {
  CInst::Attach(context);
  Host().components.push_back(this);
}

void CInstVstHostInfo::Detach(CInst* context) {
  CInst::Detach(context);
  Forget(this);
}

CString CInstVstHostInfo::R2L_GetString(int stamp, int out) {
  if (out != 0 && out != 1) return CString();
  // Output 0 is the vendor and output 1 the product, the reverse of the parameter order in
  // SetHostInfo. Until the host is known, the input with the same number supplies the text.
  if (Host().known) return out == 0 ? Host().vendor : Host().product;
  CConnectorIn* pin = GetInput(out);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

int CInstVstHostInfo::R2L_GetInt(int stamp, int out) {
  if (out != 2) return 0;
  if (Host().known) return Host().version;
  CConnectorIn* pin = GetInput(2);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}

void CInstVstHostInfo::L2R_TriggerId(int stamp, int in) {
  // Once the host is known the outputs no longer depend on the inputs, so changes there are not
  // passed on.
  if (!Host().known && in >= 0 && in <= 2) Send(*this, in, stamp);
}

void CInstVstHostInfo::SetHostInfo(const CString& product, const CString& vendor, int version) {
  HostInfo& host = Host();
  host.product = product;
  host.vendor = vendor;
  host.version = version;
  // The flag must be set before the triggers go out, or receivers that ask at once would still get
  // the values of the inputs.
  host.known = true;
  // The loop runs over a copy, because a trigger may lead to components being added or removed,
  // which would invalidate iterators into the shared list.
  const std::vector<CInstVstHostInfo*> components = host.components;
  for (CInstVstHostInfo* c : components) {
    // The three outputs of one component share a stamp, so they count as one change.
    const int stamp = c->NextStamp();
    for (int out = 0; out < 3; ++out) Send(*c, out, stamp);
  }
}

void CInstVstHostInfo::ForgetHostInfo() {
  // No trigger is sent here; the outputs fall back to the inputs at the next query.
  Host().known = false;
  Host().product = Host().vendor = CString();
  Host().version = 0;
}

bool CInstVstHostInfo::IsHostKnown() { return Host().known; }

// Editor open -------------------------------------------------------------------

CInstVSTEditorOpen::CInstVSTEditorOpen(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  if (m_engine) m_engine->AddEditorOpenComponent(this);
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstVSTEditorOpen::~CInstVSTEditorOpen() { Leave(); }

void CInstVSTEditorOpen::Leave() {
  if (m_engine) m_engine->RemoveEditorOpenComponent(this);
}

void CInstVSTEditorOpen::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) m_engine->AddEditorOpenComponent(this);
}

void CInstVSTEditorOpen::Detach(CInst* context) {
  CInst::Detach(context);
  Leave();
}

void CInstVSTEditorOpen::Initialise() {
  CInst::Initialise();
  const int mode = GetRunMode();
  // Only when running as a VST2 or VST3 plug-in does the end of loading send a first notice of the
  // editor state.
  if (mode == RUNMODE_VST2 || mode == RUNMODE_VST3) Send(*this, 0, NextStamp());
}

bool CInstVSTEditorOpen::R2L_GetBoolean(int, int) { return m_engine && m_engine->IsEditorOpen(); }

// Is playing -------------------------------------------------------------------

CInstIsPlayingBool::CInstIsPlayingBool(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  RegisterWithParent();
  Start(m_engine);
  if (m_engine) m_engine->GetPlayState()->Register(this);
}

CInstIsPlayingBool::~CInstIsPlayingBool() {
  if (m_engine) m_engine->GetPlayState()->Unregister(this);
  Stop();
}

void CInstIsPlayingBool::Attach(CInst* context) {
  CInst::Attach(context);
  Start(m_engine);
  if (m_engine) m_engine->GetPlayState()->Register(this);
}

void CInstIsPlayingBool::Detach(CInst* context) {
  CInst::Detach(context);
  Stop();
  if (m_engine) m_engine->GetPlayState()->Unregister(this);
}

bool CInstIsPlayingBool::R2L_GetBoolean(int, int) { return m_engine && m_engine->GetPlayState()->IsPlaying(); }

// Changes within one tick give one Boolean notice with the state at the tick.
void CInstIsPlayingBool::OnTick() {
  if (!m_engine || !m_pending) return;
  // The flag is cleared before the notice, so a change that arrives while it is being handled
  // stays pending for the next tick.
  m_pending = false;
  Send(*this, 0, NextStamp());
  // The time of a reported stop is what OnPlayStateChanged measures against.
  if (!m_engine->GetPlayState()->IsPlaying()) m_lastStopTicks = TickCount();
}

// An all sound off right after a reported stop belongs to the stop itself.
void CInstIsPlayingBool::OnPlayStateChanged() {
  // With a stop reported at 5000 ms, a call at 5080 is dropped and one at 5101 goes out through
  // output 2.
  if (!m_engine || TickCount() - m_lastStopTicks <= 100) return;
  Send(*this, 2, NextStamp());
}

// Offline, tempo, time signature ----------------------------------------------

CInstPlaybackValue::CInstPlaybackValue(int typeId, CInstCustom* parent, const float* position, int firstKind,
                                       int kinds)
    : CInst((uint16_t)typeId, parent, position), IPlaybackInfoListener(GetEngine()), m_firstKind(firstKind),
      m_kinds(kinds) {
  // The range of kinds is already set by the initialiser list, which Listen relies on.
  Listen(true);
  RegisterWithParent();
}

CInstPlaybackValue::~CInstPlaybackValue() { Listen(false); }

void CInstPlaybackValue::Listen(bool on) {
  if (!m_engine) return;
  CPlaybackValues* values = m_engine->GetPlaybackValues();
  // The kinds are consecutive numbers, one per output. Adding and removing use the same range, so
  // neither leaves a registration behind.
  for (int k = m_firstKind; k < m_firstKind + m_kinds; ++k) {
    if (on) values->AddPlaybackInfoListener(k, this);
    else values->RemovePlaybackInfoListener(k, this);
  }
}

void CInstPlaybackValue::Attach(CInst* context) {
  CInst::Attach(context);
  Listen(true);
}

void CInstPlaybackValue::Detach(CInst* context) {
  CInst::Detach(context);
  Listen(false);
}

void CInstPlaybackValue::OnPlaybackInfoChanged(int kind, int stamp) {
  // With a first kind of 3 and two kinds, kind 4 goes to output 1, while kind 5 is outside the
  // range and ignored.
  const int out = kind - m_firstKind;
  if (out >= 0 && out < m_kinds) Send(*this, out, stamp);
}

double CInstPlaybackValue::Value(int kind) const {
  return m_engine ? m_engine->GetPlaybackValues()->GetValue(kind) : 0.0;
}

bool CInstOfflineMode::R2L_GetBoolean(int, int) { return Value(kPlaybackOffline) != 0.0; }

float CInstTempo::R2L_GetFloat(int, int) {
  return m_engine ? m_engine->GetPlaybackValues()->GetFloatValue(kPlaybackTempo) : 0.0f;
}

float CInstTimeSignature::R2L_GetFloat(int, int out) {
  if (!m_engine || out < 0 || out > 1) return 0.0f;
  return m_engine->GetPlaybackValues()->GetFloatValue(out == 0 ? kPlaybackTimeSigNumerator : kPlaybackTimeSigDenominator);
}

// Sample rate ------------------------------------------------------------------

CInstSampleRate::CInstSampleRate(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), ISampleRateListener(GetEngine()), m_rate(EngineRate()) {
  if (m_engine) Register();
  RegisterWithParent();
}

CInstSampleRate::~CInstSampleRate() {
  if (m_engine) Unregister();
}

// Without an engine the component reports 44100 Hz.
float CInstSampleRate::EngineRate() const { return m_engine ? m_engine->GetSampleRate() : 44100.0f; }

void CInstSampleRate::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) Register();
  // The rate may have changed while the component was detached. This catches up and sends a notice
  // only if the value differs.
  OnSampleRateChanged();
}

void CInstSampleRate::Detach(CInst* context) {
  CInst::Detach(context);
  if (m_engine) Unregister();
}

float CInstSampleRate::R2L_GetFloat(int, int) { return m_rate; }

void CInstSampleRate::OnSampleRateChanged() {
  const float rate = EngineRate();
  // Comparing with the stored rate suppresses notices that bring nothing new. The new rate is
  // stored before the trigger, because R2L_GetFloat answers from m_rate.
  if (rate == m_rate) return;
  m_rate = rate;
  Send(*this, 0, NextStamp());
}

void CInstSetSampleRate::L2R_TriggerId(int stamp, int in) {
  // Input 0 only holds the wanted rate; a trigger at input 1 applies it.
  if (in != 1 || !m_engine) return;
  CConnectorIn* pin = GetInput(0);
  const int requested = pin ? pin->R2L_GetInt(stamp) : 0;
  const int clamped = std::clamp(requested, 1000, 192000);
  if ((float)requested == m_engine->GetSampleRate()) return;
  const bool applied = m_engine->SetSampleRate((float)clamped, false);
  // The output reports that the request was not met as given. A request of 200000 is applied as
  // 192000 and still triggers it, as does a rate the engine refuses; 48000, if accepted, does not.
  if (!applied || clamped != requested) Send(*this, 0, stamp);
}

void CInstClearAudio::L2R_TriggerId(int, int) {
  if (m_engine) m_engine->RecompileSound();
}

// Plug-in information ---------------------------------------------------------

CString CInstVstPluginInfo::Text(int in) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetString(NextStamp()) : CString();
}

bool CInstVstPluginInfo::Flag(int in) {
  CConnectorIn* pin = GetInput(in);
  return pin && pin->R2L_GetBoolean(NextStamp());
}

CString CInstVstPluginInfo::GetPluginName() { return Text(1); }
CString CInstVstPluginInfo::GetVendor() { return Text(2); }
CString CInstVstPluginInfo::GetUniqueIdText() { return Text(4); }
CString CInstVstPluginInfo::GetText6() { return Text(6); }
CString CInstVstPluginInfo::GetText7() { return Text(7); }
CString CInstVstPluginInfo::GetText11() { return Text(11); }
bool CInstVstPluginInfo::GetFlag8() { return Flag(8); }
bool CInstVstPluginInfo::GetFlag9() { return Flag(9); }
bool CInstVstPluginInfo::GetFlag10() { return Flag(10); }

CString CInstVstPluginInfo::GetVersionText() {
  CConnectorIn* pin = GetInput(3);
  // An unlinked version input gives an empty text, so that it can be told apart from a version of
  // 0.
  if (!pin || pin->GetLinkCount() == 0) return CString();
  return FormatString("%d", pin->R2L_GetInt(NextStamp()));
}

int CInstVstPluginInfo::GetSubCategoryIndex() {
  // A negative result means the text names no known subcategory. Then the word "instrument"
  // anywhere in it, in upper or lower case, selects the instrument category, and anything else
  // gives 0.
  const int found = FindMarvikSubCategory(Text(0));
  if (found >= 0) return found;
  CString again = Text(0);
  again.MakeLower();
  return again.Find("instrument") >= 0 ? kMarvikInstrumentSubCategory : 0;
}

bool CInstVstPluginInfo::IsEffect() {
  CString text = Text(0);
  text.MakeLower();
  // Whatever does not mention an instrument counts as an effect, including an empty text.
  return text.Find("instrument") < 0;
}

GUID CInstVstPluginInfo::GetClassId() { return ParseClassId(Text(5)); }

// Accepts the usual GUID text with or without braces and with spaces inside or outside them. Any
// other form gives a GUID of all zeros, so callers cannot tell a malformed text from a zero one.
GUID CInstVstPluginInfo::ParseClassId(const CString& text) {
  CString t = text;
  t.TrimLeft();
  t.TrimLeft('{');
  t.TrimLeft();
  t.TrimRight();
  t.TrimRight('}');
  t.TrimRight();
  GUID id{};
  // 8-4-4-4-12 hexadecimal digits, nothing before or after.
  const char* s = t.GetString();
  const int groups[5] = {8, 4, 4, 4, 12};
  uint8_t bytes[16];
  int at = 0, n = 0;
  for (int g = 0; g < 5; ++g) {
    // The closing zero of the string is neither a hyphen nor a digit, so a text that is too short
    // returns here or at the digit test before anything behind its end is read.
    if (g > 0 && s[at++] != '-') return GUID{};
    for (int d = 0; d < groups[g]; d += 2) {
      unsigned v = 0;
      for (int h = 0; h < 2; ++h) {
        const char c = s[at++];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return GUID{};
        // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
        v = v * 16 + (unsigned)digit;
      }
      bytes[n++] = (uint8_t)v;
    }
  }
  if (s[at] != 0) return GUID{};
  // The first three fields are numbers written with the highest digits first, so they are put
  // together by shifts and come out the same on any byte order: "01234567" gives 0x01234567. The
  // last eight bytes are an array and keep the order of the text.
  id.Data1 = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
  id.Data2 = (uint16_t)(bytes[4] << 8 | bytes[5]);
  id.Data3 = (uint16_t)(bytes[6] << 8 | bytes[7]);
  std::memcpy(id.Data4, bytes + 8, 8);
  return id;
}
