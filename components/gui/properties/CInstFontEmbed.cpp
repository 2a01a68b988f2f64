/*
 * Keeps one yes/no verdict on a set of font files and takes part in the engine's rebuild of
 * embedded fonts. The engine pulls the names through ReadFontPaths and answers through
 * SetEmbedState, which stores the verdict and fires output 0. The verdict is saved, so it can be
 * reported where no rebuild is started.
 */
#include "components/gui/properties/CInstFontEmbed.h"

#include <new>

#include "base/RunMode.h"
#include "catalogue/TypeTexts.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"

namespace {
constexpr int kNameId = 22188, kDescriptionId = 22189;
}

CInst* CInstFontEmbed::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFontEmbed(typeId, parent, position);
}

CInstFontEmbed::CInstFontEmbed(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  if (m_engine) m_engine->AddFontEmbed(this);
  RegisterWithParent();
}

// Only leaves the engine's list; unlike Detach, it starts no rebuild.
CInstFontEmbed::~CInstFontEmbed() {
  if (m_engine) m_engine->RemoveFontEmbed(this);
}

CString CInstFontEmbed::GetName() { return LoadTypeText(kNameId); }
CString CInstFontEmbed::GetDescription() { return LoadTypeText(kDescriptionId); }

void CInstFontEmbed::Detach(CInst* context) {
  CInst::Detach(context);
  if (!m_engine) return;
  // Leaving the list must come before the rebuild, or this component's files would be gathered
  // once more.
  m_engine->RemoveFontEmbed(this);
  m_engine->RebuildEmbeddedFonts();
}

void CInstFontEmbed::Attach(CInst* context) {
  CInst::Attach(context);
  if (!m_engine) return;
  m_engine->AddFontEmbed(this);
  m_engine->RebuildEmbeddedFonts();
}

std::vector<CString> CInstFontEmbed::ReadFontPaths() {
  CConnectorIn* pin = GetInput(0);
  // A missing pin or a null array gives an empty list.
  StringArrayRef files = pin ? pin->R2L_GetStringArray(NextStamp()) : nullptr;
  return files ? std::vector<CString>(files->begin(), files->end()) : std::vector<CString>{};
}

void CInstFontEmbed::Send() {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

// Sends even when the verdict is the same as before.
void CInstFontEmbed::SetEmbedState(bool ok) {
  m_state = ok;
  Send();
}

void CInstFontEmbed::L2R_TriggerId(int, int in) {
  if (in != 1) return;
  if (GetRunMode() == RUNMODE_AUTHORING) {
    // The engine's rebuild sets the state of every embedding component.
    if (m_engine) {
      m_engine->RebuildEmbeddedFonts();
      // Returns without sending, as SetEmbedState already sends during the rebuild.
      return;
    }
    m_state = false;
  }
  // Outside authoring mode the stored verdict is sent again, unchanged.
  Send();
}

bool CInstFontEmbed::R2L_GetBoolean(int, int out) { return out == 0 && m_state; }

void CInstFontEmbed::LoadData(CArchive& ar, int) {
  BYTE state = 0;
  ar >> state;
  m_state = state != 0;
}

void CInstFontEmbed::SaveData(CArchive& ar) { ar << (BYTE)(m_state ? 1 : 0); }
