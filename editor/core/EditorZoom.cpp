// Zoom and scrolling of the module shown: the one editing path open in every run mode,
// so the plug-in's editor view zooms and scrolls too. Each module keeps its own zoom
// and origin; the zoom bar and the panels hear of every zoom change.
#include <algorithm>
#include <cmath>

#include "base/AppSettings.h"
#include "editor/CSchematicEditor.h"
#include "engine/modules/CInstCustom.h"

namespace {
// Scrolling with a clamp stops this many grid units short of the schematic's far edges.
constexpr float kClampMargin = 5;

float WholeZoom(float value) { return std::max(1.0f, std::round(value)); }
}  // namespace

bool CSchematicEditor::ScrollTo(float x, float y, bool clamp) {
  const CSchematicItemRef shown = GetCurrentModule();
  if (shown.IsNull()) return false;
  if (clamp) {
    const float m = GetViewScale() * (kSchematicSize - kClampMargin);
    x = std::clamp(x, 0.0f, m);
    y = std::clamp(y, 0.0f, m);
  }
  x = std::round(x);
  y = std::round(y);
  if (shown.GetScrollPosition() == CPointF{x, y}) return false;
  shown.SetScrollPosition(x, y);
  return true;
}

void CSchematicEditor::ScrollBy(const CPointF& base, const CPointF& delta, bool clamp) {
  const float zoom = GetViewScale();
  ScrollTo(base.x + zoom * delta.x, base.y + zoom * delta.y, clamp);
}

void CSchematicEditor::TellZoomChanged() {
  if (m_zoomBar) m_zoomBar->SetZoom(GetViewScale());
  RefreshPanels(true, false);
}

void CSchematicEditor::ResetZoom() {
  const CSchematicItemRef shown = GetCurrentModule();
  if (shown.IsNull()) return;
  shown.SetViewScale(WholeZoom(GetAppSettings().m_defaultZoom));
  ScrollTo(0, 0, false);
  TellZoomChanged();
}

void CSchematicEditor::ZoomAt(const CPointF& origin, float zoom) {
  const CSchematicItemRef shown = GetCurrentModule();
  if (shown.IsNull()) return;
  shown.SetViewScale(WholeZoom(zoom));
  ScrollTo(origin.x, origin.y, false);
  TellZoomChanged();
}

void CSchematicEditor::SetZoomBar(IZoomBar* bar) {
  if (bar == m_zoomBar) return;
  // The bar let go must not keep an editor that may go before it.
  if (m_zoomBar) m_zoomBar->AttachEditor(nullptr);
  m_zoomBar = bar;
  if (!bar) return;
  bar->AttachEditor(this);
  bar->SetZoom(GetViewScale());
}
