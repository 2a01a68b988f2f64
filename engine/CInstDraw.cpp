// The component base's drawing in the schematic (authoring mode): the clip test,
// the descriptor's body elements with their shadows, the pins, and the striped
// outlines of components in error or superseded.
#include "catalogue/CInstTypeDef.h"
#include "engine/CInst.h"
#include "engine/detail/ViewRects.h"
#include "engine/gui/CStripedPen.h"
#include "engine/gui/DrawItemCaption.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace {
// Whether the item's rectangle meets the clip at all.
bool MeetsClip(CInst* inst, float zoom, const CRectF* clip) {
  // A null clip stands for no limit, so the item is drawn.
  if (!clip) return true;
  CRectF overlap;
  // Only the yes or no counts; the overlap itself is dropped. The item's rectangle is taken at the
  // same zoom as the clip.
  return qm::engine::IntersectRect(overlap, *clip, inst->GetRect(zoom));
}
}  // namespace

void CInst::Draw(GpGraphics* g, float zoom, const CRectF* clip, int flags) {
  if (!MeetsClip(this, zoom, clip)) return;
  DrawAt(g, CPointF{(float)m_x, (float)m_y}, zoom, clip, flags);
}

void CInst::DrawPinsOnly(GpGraphics* g, float zoom, const CRectF* clip, int flags) {
  if (!MeetsClip(this, zoom, clip)) return;
  // Passes false for shadow and skips DrawAt, so neither s_drawConnectors nor s_drawShadows has a
  // say here.
  DrawConnectors(g, CPointF{(float)m_x, (float)m_y}, zoom, false, clip, flags);
}

void CInst::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  if (!m_typeDef || zoom == 0) return;
  // Read once, so the shadow pass and the later pass agree on the pins even if the switch changes
  // during the drawing.
  const bool pins = s_drawConnectors.load();
  if (s_drawShadows.load()) {
    // Shadows of body and pins come first, so that they lie beneath the whole component.
    m_typeDef->ForEachGuiElement(g, zoom, position, true);
    if (pins) DrawConnectors(g, position, zoom, true, clip, flags);
  }
  m_typeDef->ForEachGuiElement(g, zoom, position, false);
  DrawBody(g, position, zoom, clip, flags);
  // Superseded outranks error: a component in both states gets only the superseded outline.
  if (IsSuperseded())
    DrawSupersededOutline(g, position, zoom, clip, flags);
  else if (HasError())
    DrawErrorOutline(g, position, zoom, clip, flags);
  // Pins follow the outline, which would otherwise cover them.
  if (pins) DrawConnectors(g, position, zoom, false, clip, flags);
  if (s_drawLabels.load()) DrawLabel(g, position, zoom, clip, flags);
}

void CInst::DrawConnectors(GpGraphics* g, const CPointF& position, float zoom, bool shadow, const CRectF*, int) {
  // Empty pin slots are skipped. Outputs come first, so an input pin that overlaps one lies on
  // top.
  for (CConnectorOut* out : m_outputs)
    if (out) out->Draw(g, zoom, position.x, position.y, shadow);
  for (CConnectorIn* in : m_inputs)
    if (in) in->Draw(g, zoom, position.x, position.y, shadow);
}

void CInst::DrawLabel(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  const CRectF r = GetLabelRect(position);
  DrawItemCaption(g, m_label, CPointF{r.x, r.y}, r.w, zoom);
}

void CInst::StrokeOutline(GpGraphics* g, const CPointF& position, float zoom, int stripeEntry, int backgroundEntry) {
  // Taken at zoom 1 because the stroke receives the zoom separately. The shift moves the rectangle
  // from the component's own place to position: with body.x 98, m_x 100 and position.x 20 the
  // outline starts at 18, keeping the distance of 2.
  const CRectF body = GetRect(1.0f);
  StrokeStripedOutline(g, CRectF{body.x + position.x - m_x, body.y + position.y - m_y, body.w, body.h}, zoom, stripeEntry,
                       backgroundEntry);
}

void CInst::DrawSupersededOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  StrokeOutline(g, position, zoom, STYLE_SUPERSEDED_OUTLINE_1, STYLE_SUPERSEDED_OUTLINE_2);
}

void CInst::DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  StrokeOutline(g, position, zoom, STYLE_ERROR_OUTLINE_1, STYLE_ERROR_OUTLINE_2);
}
