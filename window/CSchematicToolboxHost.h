// The schematic window's side of the toolbox, each in a room of its own. The toolbox
// host holds the attachment to the authoring frame's toolbox, makes the loaders of
// module files placed by path, adds the selected modules to the toolbox, shows the
// picture of modules dragged towards the toolbox's item window, records the components
// placed and repaints the toolbox's list. The quick selector's host places the entry
// chosen (or the one entry a shortcut names) at the pointer and opens the selector
// over the entries the module shown can take.
#pragma once
#include <memory>
#include <vector>

#include "editor/EditorHooks.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/QuickSelector.h"
#include "window/CDragImage.h"

class CSchematicWnd;

class CSchematicToolboxHost : public IToolboxSchematicWnd {
 public:
  explicit CSchematicToolboxHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicToolboxHost(const CSchematicToolboxHost&) = delete;
  CSchematicToolboxHost& operator=(const CSchematicToolboxHost&) = delete;

  // The authoring frame's toolbox, or none; the toolbox learns the host through its
  // own AttachSchematicWnd, which calls this.
  void AttachToolbox(CToolbox* toolbox) override;
  CToolbox* GetToolbox() const { return m_toolbox; }
  int CanPlaceComponent(const CComponentDescriptor& descriptor) override;
  void ClearPromptText() override;

  // A module file placed by its path is read through the stored-module loader.
  std::unique_ptr<IModuleData> MakeModuleFileLoader(const CString& path);
  // Whether the client point lies over the toolbox's item window (shown, and the point
  // inside its client area).
  bool IsOverToolboxWindow(const Gdiplus::Point& client) const;
  // The selected modules become stored modules of the toolbox; false without a toolbox
  // or a selected module.
  bool AddSelectionToToolbox();
  // The dragged modules' picture follows the pointer over the toolbox (made at the first
  // call of a drag); hidden elsewhere; let go at the drag's end.
  bool IsOverToolbox(const CPointF& client);
  void ShowToolboxDragImage(const CPointF& client, const CPointF& grab);
  void HideToolboxDragImage();
  void EndToolboxDrag();
  const CDragImage* GetToolboxDragImage() const { return m_toolboxDrag.get(); }
  // The components among the items are noted as used; the list is repainted.
  void RecordInsertedItems(const std::vector<CSchematicItemRef>& items);
  // Repaints the toolbox's list (which entries the module shown can take).
  void RefreshToolbox();
  // A key pressed with a toolbox attached: its shortcut's one entry is placed at the
  // pointer, several open the quick selector; whether the shortcut was bound.
  bool OnToolboxShortcut(int key);

 private:
  CSchematicWnd& m_window;
  CToolbox* m_toolbox = nullptr;  // not owned
  // The picture dragged towards the toolbox.
  std::unique_ptr<Gdiplus::Bitmap> m_toolboxDragBitmap;
  std::unique_ptr<CDragImage> m_toolboxDrag;
};

class CSchematicQuickSelectorHost : public IQuickSelectorHost {
 public:
  explicit CSchematicQuickSelectorHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicQuickSelectorHost(const CSchematicQuickSelectorHost&) = delete;
  CSchematicQuickSelectorHost& operator=(const CSchematicQuickSelectorHost&) = delete;

  void PlaceQuickSelectorItem(const CToolboxItemKey& key) override;
  // Opens 10 pixels up and left of the pointer.
  void OpenQuickSelector(const std::vector<CGOToolboxItem*>& items, const CToolboxShortcut& shortcut) override;

 private:
  CSchematicWnd& m_window;
};
