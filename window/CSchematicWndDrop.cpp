// Drops on the schematic window: files dragged over an item of the schematic or the
// front panel are offered to that item's GUI as drag-over, drag-leave and drop mouse
// events (kinds 11, 12, 13), in every run mode. The drop target keeps the window's
// last answer while the keys and the point stay unchanged.
#include <algorithm>
#include <cmath>

#include "editor/items/MouseSends.h"
#include "engine/CInst.h"
#include "window/CSchematicWnd.h"
#include "window/detail/WindowLock.h"

DWORD CSchematicWnd::DragAnswer(const CDragData& data) const {
  if (m_targetAccepts) return DROPEFFECT_COPY;
  if (!IsAuthoringMode()) return DROPEFFECT_NONE;
  return qm::DragOffersFiles(data) || qm::DragOffersText(data) || qm::DragOffersBitmap(data) ? DROPEFFECT_COPY
                                                                                             : DROPEFFECT_NONE;
}

DWORD CSchematicWnd::OnDataDragEnter(CDragData& data, DWORD, const Gdiplus::Point& point) {
  m_draggedFiles.clear();
  for (const std::string& path : qm::DragFileNames(data)) m_draggedFiles.emplace_back(path.c_str(), (int)path.size());
  UpdateDragTarget(data, m_editor.PointFromViewInt(point.X, point.Y));
  return DragAnswer(data);
}

DWORD CSchematicWnd::OnDataDragOver(CDragData& data, DWORD, const Gdiplus::Point& point) {
  UpdateDragTarget(data, m_editor.PointFromViewInt(point.X, point.Y));
  return DragAnswer(data);
}

void CSchematicWnd::SendDragLeaveAtPointer() {
  const Gdiplus::Point at = GetCursorPos();
  CWindowLock lock(GetEngine());
  SendMouseDragLeave(m_draggedFiles, m_dropItem, m_editor.PointFromViewInt(at.X, at.Y), m_editor.GetViewScale());
}

void CSchematicWnd::UpdateDragTarget(CDragData& data, const CPointF& point) {
  const float z = m_editor.GetViewScale();
  if (HasChildWindows() || GetEditorState() != kStateIdle || !qm::DragOffersFiles(data)) {
    if (m_targetAccepts) {
      CWindowLock lock(GetEngine());
      SendMouseDragLeave(m_draggedFiles, m_dropItem, point, z);
    }
    m_targetAccepts = false;
    m_dropItem.Clear();
    return;
  }
  const CSchematicItemRef hit = m_editor.HitTestItem(point);
  // Empty space keeps the last target and its answer.
  if (hit.IsNull()) return;
  CWindowLock lock(GetEngine());
  if (!(hit == m_dropItem)) {
    if (m_targetAccepts) SendMouseDragLeave(m_draggedFiles, m_dropItem, point, z);
    m_dropItem = hit;
  }
  m_targetAccepts = SendMouseDragOver(m_draggedFiles, m_dropItem, point, z);
}

void CSchematicWnd::OnDataDragLeave() {
  if (m_targetAccepts) SendDragLeaveAtPointer();
  m_targetAccepts = false;
  m_dropItem.Clear();
  m_draggedFiles.clear();
}

bool CSchematicWnd::OnDataDrop(CDragData& data, DWORD, const Gdiplus::Point& point) {
  const CPointF p = m_editor.PointFromViewInt(point.X, point.Y);
  UpdateDragTarget(data, p);
  if (m_targetAccepts) {
    bool result = false;
    {
      CWindowLock lock(GetEngine());
      result = SendMouseDrop(m_draggedFiles, m_dropItem, p, m_editor.GetViewScale());
    }
    SendDragLeaveAtPointer();
    m_targetAccepts = false;
    m_dropItem.Clear();
    m_draggedFiles.clear();
    return result;
  }
  m_draggedFiles.clear();
  if (!IsAuthoringMode()) return false;
  if (!(qm::DragOffersFiles(data) || qm::DragOffersText(data) || qm::DragOffersBitmap(data))) return false;
  return DropData(data, p);
}

// ---- the authoring mode's drops ----

CPointF FitModuleToImage(float widthPixels, float heightPixels) {
  float w = widthPixels / 8, h = heightPixels / 8;
  const float aspect = w / h;
  if (w > 64) {
    w = 64;
    h = 64 / aspect;
  }
  if (h > 43) {
    h = 43;
    w = aspect * 43;
  }
  // The picture inside the bitmap module's frame: 6 squares across, 2 down.
  return {w + 6, h + 2};
}

bool FitModuleToImage(CInst* module, const Gdiplus::Bitmap* bitmap) {
  if (!module || !bitmap) return false;
  const float width = (float)bitmap->GetWidth(), height = (float)bitmap->GetHeight();
  if (width <= 0 || height <= 0) return false;
  module->Resize(FitModuleToImage(width, height));
  return true;
}

bool CSchematicWnd::DropData(CDragData&, const CPointF&) {
  // What no item takes becomes components through the editor's placing: text
  // components and bitmap modules are not built yet, so nothing is made.
  return false;
}
