// The editor's state: coordinates of the module shown, the selection with its batch
// changes and the panel protocol.
#include "editor/CSchematicEditor.h"

#include <algorithm>

#include "base/AppSettings.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/thread_event.h"

namespace {
// How long the flash mark stays on the selection.
constexpr DWORD kFlashMs = 150;
}  // namespace

// The owner may be null, so every method here that uses the window tests m_owner first. The engine
// is bound later through SetEngine.
CSchematicEditor::CSchematicEditor(ISchematicEditorOwner* owner) : m_owner(owner) {}

CSchematicEditor::~CSchematicEditor() {
  // The panel windows and the zoom bar outlive the editor; none may keep it.
  if (m_navigatorPanel) m_navigatorPanel->AttachList(nullptr);
  if (m_bookmarkPanel) m_bookmarkPanel->AttachList(nullptr);
  if (m_zoomBar) m_zoomBar->AttachEditor(nullptr);
}

// ---- coordinates ----

CInstCustom* CSchematicEditor::ShownModule() const { return m_engine ? m_engine->GetCurrentModule() : nullptr; }

// Without an engine this wraps a null pointer, so callers test the handle with IsNull.
CSchematicItemRef CSchematicEditor::GetCurrentModule() const { return CSchematicItemRef(ShownModule()); }

CPointF CSchematicEditor::GetViewOrigin() const {
  const CInstCustom* shown = ShownModule();
  return shown ? CPointF{shown->m_scrollX, shown->m_scrollY} : CPointF{};
}

// The result is above zero even when a module holds a zoom of 0 or less. GetVisibleRect,
// SetPlacementPoint and ResizeSelected divide by it without a test of their own.
float CSchematicEditor::GetViewScale() const {
  const CInstCustom* shown = ShownModule();
  return shown && shown->m_zoom > 0 ? shown->m_zoom : kDefaultZoom;
}

CPointF CSchematicEditor::PointFromViewInt(int x, int y) const { return PointFromView(CPointF{(float)x, (float)y}); }

// Only the scroll origin is added and the zoom is left out, so the result is in schematic pixels,
// not grid units. With the origin at (100, 40), window point (20, 10) gives (120, 50).
CPointF CSchematicEditor::PointFromView(const CPointF& point) const {
  const CPointF origin = GetViewOrigin();
  return {point.x + origin.x, point.y + origin.y};
}

CPointF CSchematicEditor::PointToView(const CPointF& point) const {
  const CPointF origin = GetViewOrigin();
  return {point.x - origin.x, point.y - origin.y};
}

// Width and height pass through unchanged because window and schematic pixels have the same size;
// only the position shifts.
CRectF CSchematicEditor::RectToView(const CRectF& rect) const {
  const CPointF origin = GetViewOrigin();
  return {rect.x - origin.x, rect.y - origin.y, rect.w, rect.h};
}

CRectF CSchematicEditor::RectFromView(const CRectF& rect) const {
  const CPointF origin = GetViewOrigin();
  return {rect.x + origin.x, rect.y + origin.y, rect.w, rect.h};
}

CRectF CSchematicEditor::RectFromViewRect(int left, int top, int right, int bottom) const {
  // Edges become a position and a size before the shift: left 10 and right 50 give a width of 40.
  return RectFromView(CRectF{(float)left, (float)top, (float)(right - left), (float)(bottom - top)});
}

CRectF CSchematicEditor::GetVisibleRect() const {
  if (!m_owner) return {};
  const CRectF client = m_owner->GetEditorClientRect();
  const CPointF origin = GetViewOrigin();
  const float zoom = GetViewScale();
  // The origin is in pixels, so it is added before dividing by the zoom. At zoom 8 with origin x
  // 160, a client area from 0 and 800 wide covers grid units 20 to 120.
  return {(client.x + origin.x) / zoom, (client.y + origin.y) / zoom, client.w / zoom, client.h / zoom};
}

void CSchematicEditor::SetPlacementPoint(const CPointF& windowPoint) {
  const CPointF origin = GetViewOrigin();
  const float zoom = GetViewScale();
  // Unlike PointFromView this ends in grid units: origin x 160 plus window x 16, at zoom 8, is
  // stored as 22.
  m_placement = {(origin.x + windowPoint.x) / zoom, (origin.y + windowPoint.y) / zoom};
}

// ---- selection ----

CSchematicItemRef* CSchematicEditor::SetSelected(const CSchematicItemRef& item, bool add) {
  if (item.IsNull()) return nullptr;
  const int at = FindSelected(item);
  if (!add) {
    // Erasing keeps the order of the remaining entries, which matters because several commands act
    // on the first one.
    if (at >= 0) m_selection.erase(m_selection.begin() + at);
    return nullptr;
  }
  // The answer points into the vector, so it holds only until the selection next changes.
  if (at >= 0) return &m_selection[(size_t)at];
  // The editor's own entries start without the flash mark.
  m_selection.push_back(CSchematicItemRef(item.GetItem()));
  return &m_selection.back();
}

void CSchematicEditor::ToggleSelected(const CSchematicItemRef& item) {
  if (item.IsNull()) return;
  SetSelected(item, FindSelected(item) < 0);
}

// Items listed twice cancel out, since each occurrence toggles. The list must not be m_selection
// itself, which is cleared or altered while the list is read.
void CSchematicEditor::SelectItems(const std::vector<CSchematicItemRef>& items, bool add) {
  if (!add) ClearSelection(true);
  for (const CSchematicItemRef& item : items) ToggleSelected(item);
}

void CSchematicEditor::SelectAt(const CPointF& point, bool toggle) {
  const CSchematicItemRef hit = HitTestItem(point);
  // A miss leaves the selection as it was; clearing it is up to the caller.
  if (hit.IsNull()) return;
  if (toggle) {
    ToggleSelected(hit);
    return;
  }
  ClearSelection(true);
  SetSelected(hit, true);
}

void CSchematicEditor::SelectItemsInRect(const CRectF& rect, bool add) { SelectItems(GetItemsInRect(rect, true), add); }

void CSchematicEditor::SelectItemsTouchingRect(const CRectF& rect, bool add) {
  SelectItems(GetItemsInRect(rect, false), add);
}

void CSchematicEditor::ClearSelection(bool commit) {
  // This runs before the clear because it needs the entries. Minimised items keep their property
  // panel as it is.
  if (commit && GetAppSettings().m_autoCloseProperties) {
    m_clearing = false;
    for (const CSchematicItemRef& item : m_selection)
      if (item.IsPropertyPanelOn() && !item.IsMinimised()) item.ToggleProperties();
    m_clearing = true;
  }
  m_selection.clear();
  if (m_owner) m_owner->ResetGuiEditLayer();
}

int CSchematicEditor::FindSelected(const CSchematicItemRef& item) const { return IndexOfItem(item, m_selection); }

std::vector<CInst*> CSchematicEditor::GetSelectedPointers() const {
  std::vector<CInst*> pointers;
  for (const CSchematicItemRef& item : m_selection) pointers.push_back(item.GetItem());
  return pointers;
}

bool CSchematicEditor::HasModuleSelected() const {
  return std::any_of(m_selection.begin(), m_selection.end(), [](const auto& item) { return item.IsModule(); });
}

// True for an empty selection, while HasModuleSelected is then false.
bool CSchematicEditor::AllSelectedAreModules() const {
  return std::all_of(m_selection.begin(), m_selection.end(), [](const auto& item) { return item.IsModule(); });
}

bool CSchematicEditor::AnyEditPanelOff() const {
  return std::any_of(m_selection.begin(), m_selection.end(),
                     [](const auto& item) { return item.IsModuleWithGui() && item.IsEditPanelOff(); });
}

bool CSchematicEditor::AnyShownInParent() const {
  return std::any_of(m_selection.begin(), m_selection.end(), [](const auto& item) { return item.IsShownInParent(); });
}

void CSchematicEditor::SetMinimisedAll(bool minimised) {
  for (const CSchematicItemRef& item : m_selection) item.SetMinimised(minimised);
}

// Each item flips on its own, so a mixed selection stays mixed, unlike with ToggleEditPanel.
void CSchematicEditor::SwitchPropertyViews() {
  for (const CSchematicItemRef& item : m_selection) item.ToggleProperties();
}

bool CSchematicEditor::ExportSelectedPlugin() {
  // The count is tested first because front() needs an entry.
  if (m_selection.size() != 1 || !m_selection.front().ModulePinsAllStreamLike()) return false;
  auto* module = dynamic_cast<CInstCustom*>(m_selection.front().GetItem());
  IModuleExporter* exporter = GetModuleExporter();
  return module && exporter && exporter->ExportPlugin(*module);
}

bool CSchematicEditor::ExportSelectedExecutable() {
  if (m_selection.size() != 1 || !m_selection.front().IsModule() || !IsExeRuntimePresent()) return false;
  auto* module = dynamic_cast<CInstCustom*>(m_selection.front().GetItem());
  IModuleExporter* exporter = GetModuleExporter();
  return module && exporter && exporter->ExportExecutable(*module);
}

void CSchematicEditor::ToggleEditPanel() {
  // Afterwards the selected modules agree: on when any was off, else all off.
  const bool switchOn = AnyEditPanelOff();
  // With A off and B on, switchOn is true and only A matches, so both end on. With both on it is
  // false and both flip off.
  for (const CSchematicItemRef& item : m_selection)
    if (item.IsModuleWithGui() && item.IsEditPanelOff() == switchOn) item.FlipEditPanel();
}

void CSchematicEditor::ToggleShowInParent() {
  // A mixed selection ends hidden: one item already shown makes this false for all of them.
  const bool show = !AnyShownInParent();
  for (const CSchematicItemRef& item : m_selection)
    if (item.HasFrontPanelGuis()) item.SetShowInParent(show);
}

bool CSchematicEditor::ResizeSelected(const CPointF& delta) {
  if (m_selection.empty()) return false;
  const CSchematicItemRef& item = m_selection.front();
  // The rectangle at zoom 1 is in grid units, so the pixel delta is divided by the zoom: width 10
  // dragged by 16 pixels at zoom 8 becomes 12.
  const CRectF size = item.GetRect(1);
  const float zoom = GetViewScale();
  return item.SetSize(size.w + delta.x / zoom, size.h + delta.y / zoom);
}

void CSchematicEditor::FlashSelection() {
  if (!m_owner || m_selection.empty()) return;
  m_owner->RebuildBackBuffer();
  m_selection.front().SetFlag(true);
  m_owner->RedrawViewRect(RectToView(GetSelectionBounds(true)));
  // The mark has to stay long enough to be seen; the wait is on the window's thread.
  SleepEx(kFlashMs, TRUE);
  // Tested again because the selection may have changed during the wait, and front() on an empty
  // vector is undefined.
  if (!m_selection.empty()) m_selection.front().SetFlag(false);
  m_owner->RedrawAll();
}

// ---- panels ----

void CSchematicEditor::SuspendPanelRedraw() {
  for (IItemListPanel* panel : {m_navigatorPanel, m_bookmarkPanel})
    if (panel) panel->SetRedrawEnabled(false);
}

void CSchematicEditor::ResumePanelRedraw() {
  for (IItemListPanel* panel : {m_navigatorPanel, m_bookmarkPanel})
    if (panel) panel->SetRedrawEnabled(true);
}

// A suspended panel is skipped and the request is not remembered, so changes made meanwhile need
// another call after ResumePanelRedraw.
void CSchematicEditor::RefreshPanels(bool onlyCurrent, bool dropThumbnails) {
  for (IItemListPanel* panel : {m_navigatorPanel, m_bookmarkPanel})
    if (panel && panel->IsRedrawEnabled()) panel->Repaint(onlyCurrent, dropThumbnails);
}

void CSchematicEditor::RedrawAllViews() {
  if (m_owner) m_owner->RedrawAll();
  RefreshPanels(false, false);
}
