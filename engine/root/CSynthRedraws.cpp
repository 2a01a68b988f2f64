// The engine root's window side: redraw requests recorded from any thread, flushed
// once per window tick, the direct redraws that bypass them, and the editor-open
// notice. Drawing is the window's; the engine only says which item and which pixels.
#include <cmath>
#include "engine/root/WindowTimers.h"

#include "engine/CInst.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {
// 1 to 6 are the window's drag states.
bool IsDragging(int state) { return state >= 1 && state <= 6; }

// A pixel edge that an int holds; a damaged area redraws the whole item instead.
bool FitsPixels(double a, double b, double c, double d) {
  for (double v : {a, b, c, d})
    if (!(std::fabs(v) < 1e9)) return false;
  return true;
}
}  // namespace

void CSynth::InvalidateViewArea(CInst* inst, const CRectF* area, bool merge) {
  IEngineWindowHost* host = GetEngineWindowHost();
  if (!m_window.m_schematicWnd || !host || !host->IsWindowVisible(m_window.m_schematicWnd) || IsLoading()) return;
  if (inst && inst->IsRemoved(true)) return;
  m_redraws.Record(inst, area, merge);
  WantUiTick();
}

void CSynth::FlushRedraws() {
  if (CSchematicWnd* wnd = m_window.m_schematicWnd) {
    IEngineWindowHost* host = GetEngineWindowHost();
    if (m_window.IsRedrawSuspended()) return;
    // Requests made meanwhile stay recorded for the first tick after the drag.
    if (host && (IsDragging(host->GetDragState(wnd)) || host->IsHoverRedraw(wnd))) return;
  }
  const CRedrawRequests::Pending pending = m_redraws.TakeAll();
  for (CInst* inst : pending.items) RedrawArea(inst, CRectF{0, 0, -1, 0});
  for (const auto& [inst, areas] : pending.areas)
    for (const CRectF& area : areas) RedrawArea(inst, area);
}

void CSynth::RedrawArea(CInst* inst, const CRectF& area) {
  CSchematicWnd* wnd = m_window.m_schematicWnd;
  IEngineWindowHost* host = GetEngineWindowHost();
  if (!wnd || !host || !host->IsWindowVisible(wnd) || m_window.IsRedrawSuspended()) return;
  if (!inst) {
    host->RedrawAll(wnd, 0);
    return;
  }
  if (!inst->IsInCurrentModule()) return;
  if (CRedrawRequests::IsEmptyArea(area)) {
    host->RedrawItem(wnd, inst);
    return;
  }
  const CInstCustom* parent = inst->GetParent();
  const float zoom = parent ? parent->m_zoom : 8.0f;
  const float originX = parent ? parent->m_scrollX : 0.0f;
  const float originY = parent ? parent->m_scrollY : 0.0f;
  const float x = (float)inst->m_x, y = (float)inst->m_y;
  // The right and bottom edges round up so that a fraction of a pixel is drawn too.
  const float left = (area.x + x) * zoom - originX;
  const float top = (area.y + y) * zoom - originY;
  const float right = (area.x + area.w + x) * zoom - originX + 0.9999f;
  const float bottom = (area.y + area.h + y) * zoom - originY + 0.9999f;
  if (!FitsPixels(left, top, right, bottom)) {
    host->RedrawItem(wnd, inst);
    return;
  }
  host->RedrawItemRect(wnd, inst, (int)left, (int)top, (int)right, (int)bottom);
}

void CSynth::InvalidateInst(CInst* inst, const CRectF* area, int full) {
  CSchematicWnd* wnd = m_window.m_schematicWnd;
  IEngineWindowHost* host = GetEngineWindowHost();
  if (!wnd || !host || m_window.IsRedrawSuspended()) return;
  const CEngineWindowLock lock(this);
  if (!host->IsWindowVisible(wnd)) return;
  if (!inst) {
    host->RedrawAll(wnd, full);
    return;
  }
  if (!area) {
    host->RedrawItem(wnd, inst);
    return;
  }
  const CInstCustom* shown = GetCurrentModule();
  const float originX = shown ? shown->m_scrollX : 0.0f;
  const float originY = shown ? shown->m_scrollY : 0.0f;
  if (!FitsPixels(area->x - originX, area->y - originY, area->w, area->h)) {
    host->RedrawItem(wnd, inst);
    return;
  }
  const int left = (int)std::lround(area->x - originX);
  const int top = (int)std::lround(area->y - originY);
  const int width = (int)std::lround(area->w), height = (int)std::lround(area->h);
  host->RedrawItemRect(wnd, inst, left, top, left + width, top + height);
}

void CSynth::InvalidateRubyEdit(CInst* inst, int flag) {
  CSchematicWnd* wnd = m_window.m_schematicWnd;
  IEngineWindowHost* host = GetEngineWindowHost();
  if (wnd && host && inst) host->RedrawRubyItem(wnd, inst, flag);
}

void CSynth::SetEditorOpen(bool open) {
  if (m_window.m_editorOpen == open) return;
  const int stamp = NextStamp();
  m_window.m_editorOpen = open;
  // A copy: a component may leave the list while it reacts.
  const std::vector<CInst*> components = m_registries.m_editorOpenComponents;
  for (CInst* inst : components)
    if (CConnectorOut* out = inst->GetOutput(0)) out->L2R_TriggerId(stamp);
}
