/*
 * Builds a font from input texts and takes a font apart again. In the builder, a trigger runs
 * Build, which reads the inputs into m_font and then triggers the panel and the output; a choice
 * in the panel comes back through PropertyChanged and overwrites the same m_font. Pulls never
 * rebuild, so they answer with the font of the last trigger, panel choice or load. The splitter
 * likewise copies its input on a trigger and serves pulls from that copy.
 */
#include "components/gui/properties/CInstFont.h"

#include <memory>
#include <new>

#include "base/SplitByTokens.h"
#include "catalogue/TypeTexts.h"
#include "components/gui/properties/PropertyControl.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

constexpr int kBuilderName = 22083, kBuilderDescription = 22084;
constexpr int kSplitterName = 22072, kSplitterDescription = 22073;
constexpr int kControlModule = 4005;
constexpr int kFontsChangedGroup = 1;

CString InputText(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

}  // namespace

// ---- the builder ----

CInst* CInstFont::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFont(typeId, parent, position);
}

// Bases are initialised in the order the class lists them, so CInstBuiltProperty comes before
// ISynthListener, which is handed m_engine.
CInstFont::CInstFont(int typeId, CInstCustom* parent, const float* position)
    : CInstBuiltProperty((uint16_t)typeId, parent, position), ISynthListener(m_engine) {
  ISynthListener::Register(kFontsChangedGroup);
}

CInstFont::~CInstFont() { ISynthListener::Unregister(kFontsChangedGroup); }

CString CInstFont::GetName() { return LoadTypeText(kBuilderName); }
CString CInstFont::GetDescription() { return LoadTypeText(kBuilderDescription); }

void CInstFont::Build(int stamp) {
  CString face = InputText(this, 0, stamp);
  // An empty face input keeps the face already in m_font, which is Arial at first.
  if (face.IsEmpty()) face = m_font.GetFace();
  std::vector<CString> fallbacks;
  SplitByTokens(InputText(this, 3, stamp), fallbacks, {",", "\r\n", "\n"}, false, false);
  // Neighbouring separators, as in "A,,B", must not leave a nameless fallback face.
  std::erase_if(fallbacks, [](const CString& piece) { return piece.IsEmpty(); });
  CConnectorIn* sizePin = GetInput(1);
  float size = sizePin ? sizePin->R2L_GetFloat(stamp) : 0;
  // The negated test also catches NaN, so zero, negative and invalid sizes all become 1.
  if (!(size > 0)) size = 1;
  m_font = CFontDesc(face, size, ParseFontStyle(InputText(this, 2, stamp)), fallbacks);
}

void CInstFont::L2R_TriggerId(int stamp, int) {
  Build(stamp);
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(NextStamp(), 1);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

// m_font itself stays as it is; the trigger only makes receivers pull it again. A removed
// component stays quiet.
void CInstFont::OnSynthEvent(int group, void*) {
  if (group != kFontsChangedGroup || IsRemovedFlag()) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

// Copies the font at the panel module's output 0, or falls back to Arial of size 1 when there is
// none.
void CInstFont::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  CInstCustom* panel = m_layout->GetModule();
  if (CFontDesc* chosen = panel ? panel->R2L_GetFont(stamp, 1.0f, 0) : nullptr)
    m_font = *chosen;
  else
    m_font = CFontDesc("Arial", 1, 0);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

int CInstFont::GetControlModule() const { return kControlModule; }

// The pointer leads to the member itself, so the next Build or PropertyChanged changes what its
// holder sees.
CFontDesc* CInstFont::R2L_GetFont(int, float, int) { return &m_font; }

void CInstFont::LoadValue(CArchive& ar, int version) {
  m_font.Load(ar, version);
}

void CInstFont::SaveData(CArchive& ar) {
  CInstProperty::SaveData(ar);
  m_font.Save(ar);
}

// ---- the splitter ----

CInst* CInstFontAttributes::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFontAttributes((uint16_t)typeId, parent, position);
}

CString CInstFontAttributes::GetName() { return LoadTypeText(kSplitterName); }
CString CInstFontAttributes::GetDescription() { return LoadTypeText(kSplitterDescription); }

void CInstFontAttributes::L2R_TriggerId(int stamp, int) {
  CConnectorIn* pin = GetInput(0);
  CFontDesc* font = pin ? pin->R2L_GetFont(stamp, 1.0f) : nullptr;
  // The copy is taken before the outputs fire, because receivers may pull the parts during the
  // trigger.
  m_font = font ? *font : CFontDesc("Arial", 1, 0);
  for (int out = 0; out < 3; ++out)
    if (CConnectorOut* pinOut = GetOutput(out)) pinOut->L2R_TriggerId(stamp);
}

float CInstFontAttributes::R2L_GetFloat(int, int out) { return out == 1 ? m_font.GetSize() : 0.0f; }

CString CInstFontAttributes::R2L_GetString(int, int out) {
  if (out == 0) return m_font.GetFace();
  if (out == 2) return FontStyleToText(m_font.GetStyle());
  return CString();
}
