#include "editor/CSchematicEditor.h"

#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"

namespace {
constexpr float kDefaultScale = 8.0f;

bool Contains(const CRectF& r, const CPointF& p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }
}  // namespace

CInstCustom* CSchematicEditor::GetCurrentModule() const { return m_engine ? m_engine->GetCurrentModule() : nullptr; }

CPointF CSchematicEditor::GetViewOrigin() const {
  const CInstCustom* shown = GetCurrentModule();
  return shown ? CPointF{shown->m_scrollX, shown->m_scrollY} : CPointF{};
}

float CSchematicEditor::GetViewScale() const {
  const CInstCustom* shown = GetCurrentModule();
  return shown && shown->m_zoom > 0 ? shown->m_zoom : kDefaultScale;
}

CPointF CSchematicEditor::PointFromViewInt(int x, int y) const { return PointFromView(CPointF{(float)x, (float)y}); }

CPointF CSchematicEditor::PointFromView(const CPointF& point) const {
  const CPointF origin = GetViewOrigin();
  return {point.x + origin.x, point.y + origin.y};
}

CPointF CSchematicEditor::PointToView(const CPointF& point) const {
  const CPointF origin = GetViewOrigin();
  return {point.x - origin.x, point.y - origin.y};
}

CRectF CSchematicEditor::RectToView(const CRectF& rect) const {
  const CPointF origin = GetViewOrigin();
  return {rect.x - origin.x, rect.y - origin.y, rect.w, rect.h};
}

CInst* CSchematicEditor::HitTestItem(const CPointF& point) const {
  CInstCustom* shown = GetCurrentModule();
  if (!shown || !shown->GetContents()) return nullptr;
  const float zoom = GetViewScale();
  const std::vector<CInst*>& children = shown->GetContents()->m_children;
  // The last drawn lies on top.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    CInst* item = *it;
    if (!item) continue;
    if (Contains(item->GetRect(zoom), point)) return item;
    if (item->IsModule() && item->IsPointInGui(point.x / zoom - (float)item->m_x, point.y / zoom - (float)item->m_y))
      return item;
  }
  return nullptr;
}

int CSchematicEditor::PanelFlags(int drawFlag) {
  return (drawFlag & 1) ? drawFlag | CInstModuleGui::kRedrawFlag : drawFlag;
}

void CSchematicEditor::DrawItemsInRect(Gdiplus::Graphics* g, const CRectF& rect, int drawFlag) {
  if (!g || !m_engine) return;
  if (GetRunMode() == RUNMODE_AUTHORING) return;  // the authoring view comes with the editor's own issues
  // Without a background-colour component the colour is -1: opaque white.
  Gdiplus::SolidBrush fill(m_engine->GetWindowState().m_backgroundColour);
  g->FillRectangle(&fill, Gdiplus::RectF{rect.x, rect.y, rect.w, rect.h});
  CInstCustom* shown = GetCurrentModule();
  CInst* found = HitTestItem(GetViewOrigin());
  if (!shown || !found) return;
  shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), &rect, PanelFlags(drawFlag), {found}, {});
}

void CSchematicEditor::DrawSingleItem(Gdiplus::Graphics* g, CInst* item, const CRectF* clip, int drawFlag) {
  CInstCustom* shown = GetCurrentModule();
  if (!g || !item || !shown || item->GetParent() != shown) return;
  shown->DrawContents(g->Native(), GetViewOrigin(), GetViewScale(), clip, drawFlag | CInstModuleGui::kRedrawFlag,
                      {item}, {});
}
