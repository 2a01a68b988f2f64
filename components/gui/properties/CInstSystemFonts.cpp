/*
 * Answers pulls with a list of font families that all instances share, kept under one mutex. A
 * pull rebuilds the list when it is marked out of date, then copies it into the component and
 * lends the copy. A refresh trigger and the engine's font event both mark the list first and then
 * fire the output, so a receiver that pulls finds the new list.
 */
#include "components/gui/properties/CInstSystemFonts.h"

#include <mutex>
#include <new>

#include "catalogue/TypeTexts.h"
#include "drawing/CFontStore.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

constexpr int kNameId = 22095, kDescriptionId = 22096;
constexpr int kFontsChangedGroup = 1;

struct CSharedFamilies {
  std::mutex mutex;
  bool valid = false;
  std::vector<CString> names;
};
CSharedFamilies& Shared() {
  static CSharedFamilies shared;
  return shared;
}

}  // namespace

CInst* CInstSystemFonts::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSystemFonts(typeId, parent, position);
}

CInstSystemFonts::CInstSystemFonts(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), ISynthListener(m_engine) {
  ISynthListener::Register(kFontsChangedGroup);
}

CInstSystemFonts::~CInstSystemFonts() { ISynthListener::Unregister(kFontsChangedGroup); }

CString CInstSystemFonts::GetName() { return LoadTypeText(kNameId); }
CString CInstSystemFonts::GetDescription() { return LoadTypeText(kDescriptionId); }

void CInstSystemFonts::InvalidateFamilies() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  // The names stay until the next pull, which rebuilds them.
  Shared().valid = false;
}

StringArrayRef CInstSystemFonts::R2L_GetStringArray(int, int) {
  CSharedFamilies& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Without an engine the list cannot be rebuilt: the names stay as they are and remain marked out
  // of date.
  if (!shared.valid && m_engine) {
    shared.names.clear();
    shared.valid = true;
    m_engine->GetFontStore().ListFamilies(shared.names, CFontStore::kEmbedded | CFontStore::kInstalled);
  }
  m_families = shared.names;
  return LendArray(m_families);
}

void CInstSystemFonts::L2R_TriggerId(int stamp, int) {
  InvalidateFamilies();
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstSystemFonts::OnSynthEvent(int group, void*) {
  if (group != kFontsChangedGroup || IsRemovedFlag()) return;
  InvalidateFamilies();
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}
