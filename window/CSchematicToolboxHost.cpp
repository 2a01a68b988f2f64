// The schematic window's side of the toolbox: the attachment, module files placed
// through the toolbox's stored-module loader, modules dragged onto the toolbox's item
// window (their picture following the pointer there), the shortcuts that place an
// entry or open the quick selector, and the quick selector's host.
#include "window/CSchematicToolboxHost.h"

#include <cmath>

#include "window/toolbox/CQuickSelectorWnd.h"
#include "window/toolbox/CToolboxItemsWnd.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/CInst.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"

namespace {

// A module file placed by its path: read when the module is made.
class CModuleFileLoader : public IModuleData {
 public:
  // Only the location is stored here. A missing or unreadable file therefore shows up later, as a
  // null result of CreateModule, not when the loader is made.
  explicit CModuleFileLoader(const CString& path) {
    m_location.m_kind = MODULE_FOLDER_PATH;
    m_location.m_fileName = path;
  }
  // The file is loaded again at each call. `version` only receives what Load reports and isn't
  // used afterwards.
  CInst* CreateModule(CInstCustom* target, const CPointF& position, float gridStep) override {
    uint16_t version = 0;
    if (!m_entry.Load(m_location, false, version)) return nullptr;
    return m_entry.CreateModule(target, position, gridStep);
  }

 private:
  CModuleLocation m_location;
  CToolboxModule m_entry;
};

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3, where a plain cast would cut
// both towards zero.
Gdiplus::Point Rounded(const CPointF& p) { return {(int)std::lround(p.x), (int)std::lround(p.y)}; }

}  // namespace

void CSchematicToolboxHost::AttachToolbox(CToolbox* toolbox) {
  // This test ends the mutual call: the toolbox's AttachSchematicWnd calls back here with the same
  // pointer. `m_toolbox` must be set before that call, or the nested call would not match and
  // would start another round. A null toolbox is only forgotten, with no call back.
  if (m_toolbox == toolbox) return;
  m_toolbox = toolbox;
  if (toolbox) toolbox->AttachSchematicWnd(this);
}

int CSchematicToolboxHost::CanPlaceComponent(const CComponentDescriptor& descriptor) {
  return m_window.GetEditor().CanPlaceComponent(descriptor);
}

void CSchematicToolboxHost::ClearPromptText() { NotifyStatusText(&m_window, CString(), CString(), true); }

std::unique_ptr<IModuleData> CSchematicToolboxHost::MakeModuleFileLoader(const CString& path) {
  if (path.IsEmpty()) return nullptr;
  return std::make_unique<CModuleFileLoader>(path);
}

bool CSchematicToolboxHost::IsOverToolboxWindow(const Gdiplus::Point& client) const {
  if (!m_toolbox) return false;
  // The cast gives null both for a missing items window and for one of another class, so either
  // counts as not over the toolbox.
  const auto* list = dynamic_cast<const CToolboxItemsWnd*>(m_toolbox->GetItemsWnd());
  if (!list || !list->IsCreated() || !list->IsVisible()) return false;
  const Gdiplus::Point screen = m_window.ClientToScreen(client);
  const Gdiplus::Rect r = list->GetClientScreenRect();
  // The left and top edges belong to the area, the right and bottom ones don't: with X 100 and
  // Width 50, the columns 100 to 149 are inside.
  return screen.X >= r.X && screen.Y >= r.Y && screen.X < r.X + r.Width && screen.Y < r.Y + r.Height;
}

bool CSchematicToolboxHost::AddSelectionToToolbox() {
  const CSchematicEditor& editor = m_window.GetEditor();
  if (!m_toolbox || !editor.HasModuleSelected()) return false;
  std::vector<CInst*> selection;
  // One selected module is enough to get this far. The loop itself skips only references without
  // an item and makes no module test of its own.
  for (const CSchematicItemRef& item : editor.GetSelection())
    if (item.GetItem()) selection.push_back(item.GetItem());
  m_toolbox->AddSelectedModules(selection);
  return true;
}

// ---- the drag towards the toolbox ----

bool CSchematicToolboxHost::IsOverToolbox(const CPointF& client) { return IsOverToolboxWindow(Rounded(client)); }

void CSchematicToolboxHost::ShowToolboxDragImage(const CPointF& client, const CPointF& grab) {
  const Gdiplus::Point point = Rounded(client);
  // The picture is built once per drag. Each failure below returns with `m_toolboxDrag` still
  // null, so the next pointer move tries again from the start.
  if (!m_toolboxDrag) {
    // The dragged modules at their places on a picture one grid square larger than
    // the selection with its captions.
    CSchematicEditor& editor = m_window.GetEditor();
    const float z = editor.GetViewScale();
    const CRectF s = editor.GetSelectionRect(true, true, false);
    // Rounding up keeps a partly covered last pixel: a selection 100.4 wide at a scale of 16 gives
    // 116.4, so a bitmap 117 wide.
    const int w = (int)std::ceil(s.w + z), h = (int)std::ceil(s.h + z);
    if (w <= 0 || h <= 0) return;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return;
    {
      // The inner block ends the Graphics object before the bitmap is handed on, so its drawing is
      // finished by the time the drag image is made from it.
      Gdiplus::Graphics g(bitmap.get());
      g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      for (const CSchematicItemRef& item : m_window.GetAuthoringView().GetDragList())
        if (item.IsModule()) item.DrawAt(&g, CPointF{s.x, s.y}, z, nullptr, 1);
    }
    auto image = std::make_unique<CDragImage>();
    // Both members are set only once the image exists and the drag has begun, so a non-null
    // `m_toolboxDrag` means a running drag.
    if (!image->CreateFromBitmap(bitmap.get()) || !image->BeginDrag(&m_window, Rounded(grab), point)) return;
    m_toolboxDragBitmap = std::move(bitmap);
    m_toolboxDrag = std::move(image);
  }
  m_toolboxDrag->DragMove(point);
  // The image may have been hidden when the pointer left the toolbox, so each call shows it again
  // after the move.
  if (CX11Window* shown = m_toolboxDrag->GetImageWindow()) shown->Show(true);
}

void CSchematicToolboxHost::HideToolboxDragImage() {
  // Hiding leaves the drag and its picture alive. When the pointer comes back,
  // ShowToolboxDragImage only moves and shows them, without drawing the modules again.
  if (!m_toolboxDrag) return;
  if (CX11Window* shown = m_toolboxDrag->GetImageWindow()) shown->Show(false);
}

void CSchematicToolboxHost::EndToolboxDrag() {
  // The drag is ended before its image is destroyed, and the bitmap goes last. Without a drag all
  // three steps do nothing, so this may be called at the end of any move.
  if (m_toolboxDrag) m_toolboxDrag->EndDrag();
  m_toolboxDrag.reset();
  m_toolboxDragBitmap.reset();
}

// ---- shortcuts and the quick selector ----

bool CSchematicToolboxHost::OnToolboxShortcut(int key) {
  if (!m_toolbox) return false;
  // The modifier keys are read at this moment rather than passed in, so this has to run while the
  // key press is being handled. VK_MENU is the Alt key.
  const CToolboxShortcut pressed{key, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL), IsKeyDown(VK_MENU)};
  return HandleToolboxShortcut(*m_toolbox, pressed, m_window.GetQuickSelectorHost());
}

// ---- what was placed ----

void CSchematicToolboxHost::RecordInsertedItems(const std::vector<CSchematicItemRef>& items) {
  if (!m_toolbox) return;
  // Modules and empty references are passed over. Several items of one type are recorded once
  // each, so three of them make three records.
  for (const CSchematicItemRef& item : items)
    if (!item.IsNull() && !item.IsModule()) m_toolbox->RecordInsertionOfType(item.GetTypeId());
  // Which entries are hatched depends on what the module shown holds.
  RefreshToolbox();
}

void CSchematicToolboxHost::RefreshToolbox() {
  if (m_toolbox && m_toolbox->GetItemsWnd()) m_toolbox->GetItemsWnd()->Refresh(false);
}

// ---- the quick selector's host ----

void CSchematicQuickSelectorHost::PlaceQuickSelectorItem(const CToolboxItemKey& key) {
  m_window.PlaceKeyedComponent(DescriptorOfToolboxKey(key));
}

void CSchematicQuickSelectorHost::OpenQuickSelector(const std::vector<CGOToolboxItem*>& items,
                                                    const CToolboxShortcut& shortcut) {
  const CToolbox* toolbox = m_window.GetToolboxHost().GetToolbox();
  if (!toolbox) return;
  // The toolbox filters the entries here and their order is kept. Without a toolbox the method has
  // already returned and no selector opens.
  std::vector<CGOToolboxItem*> placeable;
  for (CGOToolboxItem* item : items)
    if (toolbox->CanPlace(*item)) placeable.push_back(item);
  const Gdiplus::Point pointer = m_window.GetPointerPoint();
  // The offset is taken in client coordinates and then converted: a pointer at (200, 150) opens
  // the selector at the screen position of (190, 140).
  const Gdiplus::Point at = m_window.ClientToScreen({pointer.X - 10, pointer.Y - 10});
  CQuickSelectorWnd::Open(&m_window, this, at, placeable, shortcut);
}
