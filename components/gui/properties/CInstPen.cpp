/*
 * Builds a pen from a colour, a width and a dash style, and takes a pen apart again. The builder
 * keeps its result in m_paintTool, which is replaced by Build on a trigger, by PropertyChanged on
 * a choice in the panel, and by loading; pulls just hand out that member. The splitter keeps its
 * own copy of the incoming tool and reads colour, width and dash style from it at each pull.
 */
#include "components/gui/properties/CInstPen.h"

#include <memory>
#include <new>

#include "catalogue/TypeTexts.h"
#include "components/gui/properties/PropertyControl.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {

constexpr int kBuilderName = 23941, kBuilderDescription = 23942;
constexpr int kSplitterName = 24694, kSplitterDescription = 24695;
constexpr int kControlModule = 4006;
constexpr float kDefaultWidth = 0.2f;

}  // namespace

// ---- the builder ----

CInst* CInstPen::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPen((uint16_t)typeId, parent, position);
}

CString CInstPen::GetName() { return LoadTypeText(kBuilderName); }
CString CInstPen::GetDescription() { return LoadTypeText(kBuilderDescription); }

void CInstPen::Build(int stamp) {
  CConnectorIn* colourPin = GetInput(0);
  // An unlinked colour input is not asked at all; it and a null answer both give opaque black.
  const ARGB* linked = colourPin && colourPin->GetLinkCount() > 0 ? colourPin->R2L_GetColor(stamp) : nullptr;
  const ARGB colour = linked ? *linked : 0xFF000000;
  CConnectorIn* widthPin = GetInput(1);
  float width = widthPin ? widthPin->R2L_GetFloat(stamp) : 0;
  // Zero, negative and NaN widths become 0.2, since the negated test is true for NaN as well.
  if (!(width > 0)) width = kDefaultWidth;
  CConnectorIn* dashPin = GetInput(2);
  auto pen = std::make_unique<Gdiplus::Pen>(colour, width, Gdiplus::UnitWorld);
  pen->SetDashStyle((Gdiplus::DashStyle)ParseDashStyle(dashPin ? dashPin->R2L_GetString(stamp) : CString()));
  // Clearing first drops the former tool, which may have come from the panel. The release then
  // hands the new pen over to m_paintTool.
  m_paintTool.Clear();
  m_paintTool.SetPen(pen.release());
}

void CInstPen::L2R_TriggerId(int stamp, int) {
  Build(stamp);
  // The panel is told after Build, so it can pull the new pen, and gets a fresh stamp, while the
  // output passes on the incoming one.
  if (m_isProperty && m_layout) m_layout->L2R_TriggerId(NextStamp(), 1);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

// Takes the tool at the panel module's output 0. Without one the tool is cleared, not set to a
// default pen.
void CInstPen::PropertyChanged(int stamp, int) {
  if (!m_layout) return;
  CInstCustom* panel = m_layout->GetModule();
  if (CPaintTool* chosen = panel ? panel->R2L_GetPaintTool(stamp, 0) : nullptr)
    m_paintTool = *chosen;
  else
    m_paintTool.Clear();
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

int CInstPen::GetControlModule() const { return kControlModule; }

CPaintTool* CInstPen::R2L_GetPaintTool(int, int) { return &m_paintTool; }

void CInstPen::LoadValue(CArchive& ar, int version) {
  m_paintTool.Load(ar, version);
}

void CInstPen::SaveData(CArchive& ar) {
  // The base class data goes first, and the tool follows it in the archive.
  CInstProperty::SaveData(ar);
  m_paintTool.Save(ar);
}

// ---- the splitter ----

CInst* CInstPenAttributes::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPenAttributes(typeId, parent, position);
}

CInstPenAttributes::CInstPenAttributes(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

CString CInstPenAttributes::GetName() { return LoadTypeText(kSplitterName); }
CString CInstPenAttributes::GetDescription() { return LoadTypeText(kSplitterDescription); }

// A missing pin or a null tool clears the copy, so an old pen is not reported after its source is
// gone.
void CInstPenAttributes::CopyInput(int stamp) {
  CConnectorIn* pin = GetInput(0);
  CPaintTool* tool = pin ? pin->R2L_GetPaintTool(stamp) : nullptr;
  if (tool)
    m_paintTool = *tool;
  else
    m_paintTool.Clear();
}

// Fills the copy without firing the outputs, so pulls can be answered before the first trigger.
void CInstPenAttributes::Initialise() {
  CInst::Initialise();
  CopyInput(NextStamp());
}

void CInstPenAttributes::L2R_TriggerId(int stamp, int) {
  // The copy must be fresh before the three outputs fire, because receivers may pull during the
  // trigger.
  CopyInput(stamp);
  for (int out = 0; out < 3; ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

ARGB* CInstPenAttributes::R2L_GetColor(int, int out) {
  Gdiplus::Pen* pen = out == 0 ? m_paintTool.GetPen() : nullptr;
  if (!pen) return nullptr;
  // A pen of another fill answers the last solid colour seen.
  if (pen->GetPenType() == Gdiplus::PenTypeSolidColor) pen->GetColor(&m_lastColour);
  // Points to a member that a later pull may overwrite. Without a pen, or for another output, the
  // answer is null.
  return &m_lastColour;
}

// Only output 1 has a number; a tool without a pen gives 0.
float CInstPenAttributes::R2L_GetFloat(int, int out) {
  Gdiplus::Pen* pen = out == 1 ? m_paintTool.GetPen() : nullptr;
  return pen ? pen->GetWidth() : 0.0f;
}

CString CInstPenAttributes::R2L_GetString(int, int out) {
  Gdiplus::Pen* pen = out == 2 ? m_paintTool.GetPen() : nullptr;
  return pen ? DashStyleToText(pen->GetDashStyle()) : CString();
}
