// Drops on the schematic window: files dragged over an item of the schematic or the
// front panel are offered to that item's GUI as drag-over, drag-leave and drop mouse
// events (kinds 11, 12, 13), in every run mode. The drop target keeps the window's
// last answer while the keys and the point stay unchanged. In the authoring mode what
// no item takes becomes items: module files modules, text files and dropped text
// text components, pictures bitmap modules made from the toolbox's "Bitmap.zqd".
#include <algorithm>
#include <cmath>

#include "base/Files.h"
#include "drawing/HeldBitmaps.h"
#include "editor/actions/SchematicActions.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/items/MouseSends.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "window/CSchematicWnd.h"
#include "window/detail/WindowLock.h"

// Reads the answer UpdateDragTarget left in m_targetAccepts, so the enter and over handlers call
// that first. An accepting item gives the copy effect in every run mode; without one, only the
// authoring mode offers copy, and only for files, text or a bitmap.
DWORD CSchematicWnd::DragAnswer(const CDragData& data) const {
  if (m_targetAccepts) return DROPEFFECT_COPY;
  if (!IsAuthoringMode()) return DROPEFFECT_NONE;
  return qm::DragOffersFiles(data) || qm::DragOffersText(data) || qm::DragOffersBitmap(data) ? DROPEFFECT_COPY
                                                                                             : DROPEFFECT_NONE;
}

DWORD CSchematicWnd::OnDataDragEnter(CDragData& data, DWORD, const Gdiplus::Point& point) {
  // The paths are gathered once, on entry. The over, leave and drop events sent to items reuse
  // this list, so it has to last until the drag leaves or drops.
  m_draggedFiles.clear();
  for (const std::string& path : qm::DragFileNames(data)) m_draggedFiles.emplace_back(path.c_str(), (int)path.size());
  UpdateDragTarget(data, m_editor.PointFromViewInt(point.X, point.Y));
  return DragAnswer(data);
}

DWORD CSchematicWnd::OnDataDragOver(CDragData& data, DWORD, const Gdiplus::Point& point) {
  UpdateDragTarget(data, m_editor.PointFromViewInt(point.X, point.Y));
  return DragAnswer(data);
}

// Serves the callers that have no usable point of their own, and takes the window lock itself. It
// reads m_dropItem and m_draggedFiles, so callers clear those only afterwards.
void CSchematicWnd::SendDragLeaveAtPointer() {
  const Gdiplus::Point at = GetCursorPos();
  CWindowLock lock(GetEngine());
  SendMouseDragLeave(m_draggedFiles, m_dropItem, m_editor.PointFromViewInt(at.X, at.Y), m_editor.GetViewScale());
}

void CSchematicWnd::UpdateDragTarget(CDragData& data, const CPointF& point) {
  const float z = m_editor.GetViewScale();
  // Items are asked only about files, and only while no child window is open and no editing
  // gesture runs. Otherwise the target is dropped, after a leave event if it had accepted. Dragged
  // text or a bitmap therefore never reaches an item and is left to the authoring mode.
  if (HasChildWindows() || m_authoring.GetState() != kStateIdle || !qm::DragOffersFiles(data)) {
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
  // Moving to another item sends the leave to the old one before m_dropItem is overwritten. An
  // item that last refused gets no leave.
  if (!(hit == m_dropItem)) {
    if (m_targetAccepts) SendMouseDragLeave(m_draggedFiles, m_dropItem, point, z);
    m_dropItem = hit;
  }
  // The item is asked again on each update, even when it is unchanged, so its answer can differ
  // from one point to another within the same item.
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
  // The target is brought up to date at the drop point itself, so the choice below does not rest
  // on an earlier drag-over position.
  UpdateDragTarget(data, p);
  // Once an item accepts, its result is final: even a false from SendMouseDrop does not fall
  // through to the authoring mode's creation of items.
  if (m_targetAccepts) {
    bool result = false;
    {
      CWindowLock lock(GetEngine());
      result = SendMouseDrop(m_draggedFiles, m_dropItem, p, m_editor.GetViewScale());
    }
    // The drop is followed by a leave event to the same item, which is why the target and the file
    // list are cleared only after it.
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
  // Eight pixels make one square. A picture of 800 by 400 gives 100 by 50, is capped to 64 by 32,
  // and returns 70 by 34 with the frame. The height must not be zero, as the aspect divides by it.
  float w = widthPixels / 8, h = heightPixels / 8;
  const float aspect = w / h;
  if (w > 64) {
    w = 64;
    h = 64 / aspect;
  }
  // Tested after the width cap, because the reduced height can still be too large: 800 by 800
  // becomes 64 by 64, then 43 by 43. This step only shrinks the width, so the first limit still
  // holds.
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
  // Keeps a zero height out of the aspect division. DropPicture treats false as a failed drop and
  // removes its module.
  if (width <= 0 || height <= 0) return false;
  module->Resize(FitModuleToImage(width, height));
  return true;
}

namespace {

// The bitmap module's file among the installed modules.
const char* const kBitmapModuleFile = "Bitmap.zqd";
enum : int { kTextComponentType = 236, kBitmapFileType = 105 };
constexpr float kTextWidth = 70, kTextHeight = 30;

CString LowerExtension(const CString& path) {
  // The last dot counts and stays in the result: "Notes.TXT" gives ".txt", and a path without a
  // dot gives an empty string, which matches no known kind.
  const int dot = path.ReverseFind('.');
  CString ext = dot >= 0 ? path.Mid(dot) : CString();
  ext.MakeLower();
  return ext;
}

bool IsPictureExtension(const CString& ext) {
  return ext == ".bmp" || ext == ".gif" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// The first component of the type in the module or the modules inside it.
CInst* FindNestedComponent(CInst* item, int typeId) {
  auto* module = dynamic_cast<CInstCustom*>(item);
  if (!module || !module->GetContents()) return nullptr;
  CModuleContents* contents = module->GetContents();
  // Direct children are all checked before any nested module is entered, so a match at this level
  // wins over a deeper one.
  for (int i = 0; i < contents->GetChildCount(); ++i)
    if (CInst* child = contents->GetChild(i); child && child->GetTypeId() == typeId) return child;
  for (int i = 0; i < contents->GetChildCount(); ++i)
    if (CInst* found = FindNestedComponent(contents->GetChild(i), typeId)) return found;
  return nullptr;
}

// Takes a module made for a drop out of the schematic again.
void TakeOut(const CSchematicItemRef& item) {
  CInst* inst = item.GetItem();
  // The parent is fetched while the item still exists, since it is needed after the deletion to
  // update the pin order.
  CInstCustom* parent = inst ? inst->GetParent() : nullptr;
  if (!inst) return;
  if (parent && parent->GetContents()) parent->GetContents()->RemoveComponent(inst);
  item.DeleteItem();
  if (parent) parent->UpdatePinOrder();
}

}  // namespace

CSchematicItemRef CSchematicWnd::DropText(const CString& text, const CPointF& point) {
  const CSchematicItemRef item = m_editor.CreateComponent(point, CComponentDescriptor{kTextComponentType, 0, {}}, {});
  CInst* inst = item.GetItem();
  if (!inst) return {};
  // Initialised first: a new text component takes its default text then.
  item.Reinitialise();
  CMultiLineStateRecord record(CMultiLineStateData{text, {}, 0});
  inst->SetData(&record);
  inst->Resize({kTextWidth, kTextHeight});
  return item;
}

CSchematicItemRef CSchematicWnd::DropPicture(const CPointF& point, const CString* path, Gdiplus::Bitmap* bitmap) {
  // Takes ownership of the bitmap at once, so each early return below frees it.
  std::unique_ptr<Gdiplus::Bitmap> owned(bitmap);
  const CToolbox* toolbox = m_toolboxHost.GetToolbox();
  CGOToolboxItem* entry =
      toolbox ? toolbox->FindItem(CToolboxItemKey{-1, CModuleLocation(MODULE_FOLDER_INSTALLED, kBitmapModuleFile)})
              : nullptr;
  if (!entry) return {};
  const CSchematicItemRef module = m_editor.CreateFromToolboxEntry(point, entry->GetPlacementEntry(), {});
  if (module.IsNull()) return {};
  auto* target = dynamic_cast<IPictureDropTarget*>(FindNestedComponent(module.GetItem(), kBitmapFileType));
  const Gdiplus::Bitmap* shown = nullptr;
  // A path takes precedence over the bitmap. Ownership passes to the target only in the bitmap
  // case; with no target found, the bitmap is freed on return.
  if (target) shown = path ? target->TakePictureFile(*path) : target->TakePicture(owned.release());
  // A null here means no target or no picture taken. The module already made is then removed, so a
  // failed drop leaves no empty one behind.
  if (!shown || !FitModuleToImage(module.GetItem(), shown)) {
    TakeOut(module);
    return {};
  }
  return module;
}

bool CSchematicWnd::DropData(CDragData& data, const CPointF& point) {
  // Files come first and settle the drop, even if none could be used. Empty or unreadable text
  // still lets the bitmap be tried.
  if (qm::DragOffersFiles(data)) {
    bool handled = false;
    for (const std::string& name : qm::DragFileNames(data)) {
      const CString path(name.c_str(), (int)name.size());
      const CString ext = LowerExtension(path);
      CSchematicItemRef item;
      if (ext == ".zqd" || ext == ".zqe") {
        item = m_editor.CreateComponent(point, CComponentDescriptor{-1, 1, path}, {});
        if (!item.IsNull()) item.Reinitialise();
      } else if (ext == ".txt") {
        CString text;
        if (ReadTextFile(path, text)) item = DropText(text, point);
      } else if (IsPictureExtension(ext)) {
        item = DropPicture(point, &path, nullptr);
      }
      // Unknown extensions and failed files are skipped without stopping the rest; one success is
      // enough to report the drop as handled.
      if (item.IsNull()) continue;
      m_authoring.AddItemsAndSelect({item});
      handled = true;
    }
    return handled;
  }
  std::string text;
  if (qm::DragOffersText(data) && qm::DragText(data, text) && !text.empty()) {
    const CSchematicItemRef item = DropText(CString(text.c_str(), (int)text.size()), point);
    if (item.IsNull()) return false;
    m_authoring.AddItemsAndSelect({item});
    return true;
  }
  std::string png;
  if (qm::DragOffersBitmap(data) && data.Get(qm::kFormPng, png)) {
    Gdiplus::Bitmap* bitmap = DecodeBitmap(reinterpret_cast<const BYTE*>(png.data()), png.size());
    // DropPicture owns the decoded bitmap from here on, so it is not deleted in this function.
    const CSchematicItemRef item = DropPicture(point, nullptr, bitmap);
    if (item.IsNull()) return false;
    m_authoring.AddItemsAndSelect({item});
    return true;
  }
  return false;
}


