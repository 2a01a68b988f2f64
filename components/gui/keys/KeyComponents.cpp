/*
 * Passes matching key events from the engine on to the schematic, and tests whether a named key is
 * down. The listeners keep their enable switch and key filter in members, refreshed on
 * initialising, link changes and triggers, so Answer can judge a key without pulling inputs.
 * Listening follows attachment: Detach unregisters and Attach registers again.
 */
#include "components/gui/keys/KeyComponents.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "components/gui/ViewInputs.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"

QM_GUI_FACTORY(CInstKeyDown)
QM_GUI_FACTORY(CInstKeyUp)
QM_GUI_FACTORY(CInstIsKeyPressed)

// ---- key-down and key-up ----

CInstKeyBase::CInstKeyBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IKeyboardListener(m_engine) {
  IKeyboardListener::Register();
  RegisterWithParent();
  AddToInitAfterLoad();
}

// Detach may have unregistered this listener already, so this can be a second call.
CInstKeyBase::~CInstKeyBase() { IKeyboardListener::Unregister(); }

void CInstKeyBase::Detach(CInst* context) {
  CInst::Detach(context);
  IKeyboardListener::Unregister();
}

void CInstKeyBase::Attach(CInst* context) {
  CInst::Attach(context);
  IKeyboardListener::Register();
}

void CInstKeyBase::Initialise() { ReadSettings(NextStamp()); }
void CInstKeyBase::InputLinkChanged(int) { ReadSettings(NextStamp()); }
void CInstKeyBase::L2R_TriggerId(int stamp, int) { ReadSettings(stamp); }

void CInstKeyBase::ReadSettings(int stamp) {
  m_enabled = qm::gui::BoolIn(this, 0, stamp);
  // Emptied first, so that an unlinked or null key list leaves no old filter; an empty filter lets
  // any key through.
  m_filter.clear();
  if (qm::gui::IsLinked(this, 1))
    if (IntArrayRef keys = GetInput(1)->R2L_GetIntArray(stamp)) m_filter = *keys;
}

int CInstKeyBase::R2L_GetInt(int, int out) {
  switch (out) {
    case 0: return m_key;
    case 1: return m_repeat;
    case 2: return m_flags;
    default: return 0;
  }
}

bool CInstKeyBase::Answer(int character, int virtualKey, int repeat, int flags) {
  if (!m_enabled) return false;
  if (!m_filter.empty() && std::find(m_filter.begin(), m_filter.end(), virtualKey) == m_filter.end()) return false;
  // One character, a zero one for a key that types none.
  m_character = CString((char)character, 1);
  // Stored before the outputs fire, so that pulls made in response get this key and not the one
  // before.
  m_key = virtualKey;
  m_repeat = repeat;
  m_flags = flags;
  // Without an engine the key still counts as taken, but nothing fires.
  if (!GetEngine()) return true;
  qm::gui::FireAll(this, NextStamp());
  return true;
}

// ---- key test ----

int CInstIsKeyPressed::KeyOfText(const CString& text) {
  // A number names the virtual key itself.
  const char* p = text.GetString();
  while (std::isspace((unsigned char)*p)) ++p;
  const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
  if (std::isdigit((unsigned char)*digits)) {
    const long n = std::strtol(p, nullptr, 10);
    // "65" gives 65, and a negative number gives 0.
    if (n != 0) return n > 0 ? (int)n : 0;
  }
  if (text.IsEmpty()) return 0;
  CString upper = text;
  upper.MakeUpper();
  // Names are found anywhere in the text, in this order: "Ctrl+Shift" gives VK_CONTROL.
  if (upper.Find("CTRL") >= 0 || upper.Find("CONTROL") >= 0) return VK_CONTROL;
  if (upper.Find("SHIFT") >= 0) return VK_SHIFT;
  if (upper.Find("ALT") >= 0) return VK_MENU;
  // Upper-cased, a letter is typed with Shift: its key is what is left after it.
  const int key = VkKeyScanA(upper[0]) - 256;
  return key > 0 ? key : 0;
}

void CInstIsKeyPressed::L2R_TriggerId(int stamp, int) {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

bool CInstIsKeyPressed::R2L_GetBoolean(int stamp, int) {
  const int key = KeyOfText(qm::gui::StringIn(this, 0, stamp));
  // The high bit means held down; the toggle state in the low bit is masked out.
  return key > 0 && (GetKeyState(key) & 0x8000) != 0;
}
