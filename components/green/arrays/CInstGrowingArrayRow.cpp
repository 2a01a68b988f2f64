/*
 * Geometry, drawing and the saved record of a component with one growing pin row. Heights follow
 * the longer of the two pin rows and widths the type descriptor's body, so the outline and the
 * drawn background stay in step. DrawAt refits the descriptor's graphics before the base class
 * draws, and DrawBody rebuilds the list of captions on each call.
 */
#include "components/green/arrays/CInstGrowingArrayRow.h"

#include <algorithm>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "platform/archive.h"

namespace {

float BodyWidth(CInst* inst) { return inst->GetTypeDef() ? inst->GetTypeDef()->body.w : 6.0f; }
int LongerRow(CInst* inst) { return std::max(inst->GetInputCount(), inst->GetOutputCount()); }

// The descriptor's body and title follow the pin rows before the body is drawn.
void FitBody(CInst* inst) {
  // The rectangles live in the descriptor, not in the component, so they are set again before each
  // draw. With three pins in the longer row the height is 3 * 2 + 3 = 9, the same as GetRect's (3
  // + 1) * 2 + 1; change both together.
  CInstTypeDef* def = inst->GetTypeDef();
  if (!def) return;
  const float w = def->body.w;
  if (CGraphicsObj* background = def->FindGuiElement(GO_STD_BACKGROUND))
    background->SetRect(CRectF{0, 0, w - 2, LongerRow(inst) * 2.0f + 3.0f});
  if (CGraphicsObj* title = def->FindGuiElement(GO_STD_TITLE)) title->SetRect(CRectF{0, 0, w - 2, 0});
}

}  // namespace

CInstGrowingArrayRow::CInstGrowingArrayRow(int typeId, CInstCustom* parent, const float* position,
                                           bool rowIsOutputs)
    : CInst((uint16_t)typeId, parent, position), m_rowIsOutputs(rowIsOutputs) {}

CRectF CInstGrowingArrayRow::GetRect(float zoom) {
  return CRectF{(GetX() - 1.0f) * zoom, GetY() * zoom, BodyWidth(this) * zoom,
                ((LongerRow(this) + 1) * 2.0f + 1.0f) * zoom};
}

CRectF CInstGrowingArrayRow::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, 8, 2};
}

void CInstGrowingArrayRow::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip,
                                  int flags) {
  FitBody(this);
  CInst::DrawAt(g, position, zoom, clip, flags);
}

// Every pin but the spare gets its element index; output captions stand against
// the right edge.
void CInstGrowingArrayRow::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  m_drawnLabels.clear();
  // A row of one pin holds just the spare. The list is cleared before this return so that no
  // captions of an earlier draw remain.
  if (RowCount() <= 1) return;
  const CMeasuringContext measure;
  const float w = BodyWidth(this);
  auto draw = [&](auto& label) {
    CRectF r = label.GetRect();
    r.w = std::min(label.GetPreferredSize(&measure).w, w - 3);
    // The right edge lands at w - 2, where the background ends: with w = 6 and a caption 1 wide, x
    // is 3.
    if (m_rowIsOutputs) r.x = w - r.w - 2;
    label.SetRect(r);
    if (!label.IsVisible()) return;
    label.Draw(g, zoom, position);
    m_drawnLabels.push_back({label.GetText(), r});
  };
  for (int k = 0; k + 1 < RowCount(); ++k) {
    if (m_rowIsOutputs) {
      CGOStdPrimitiveOutputLabel label(k, FormatString("%d", k), 0);
      draw(label);
    } else {
      CGOStdPrimitiveInputLabel label(k, FormatString("%d", k), 0);
      draw(label);
    }
  }
}

void CInstGrowingArrayRow::SaveData(CArchive& ar) {
  // The spare is not counted: a row of four pins stores 3.
  ar << (BYTE)(m_typeFixed ? 1 : 0) << m_elementType << (int)(RowCount() - 1);
}
