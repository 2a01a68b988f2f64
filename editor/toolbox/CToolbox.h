// The toolbox: every entry that can be placed in a schematic (primitive types, external
// component module types and stored modules), their usage facts, the user's search text
// and filters, and the ordered list its item window shows. Stored modules are added
// from a selection and written as module files; the tag files are rebuilt from the
// entries' tags. The authoring application creates and fills it; everything here runs
// on the user-interface thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/toolbox/CDirectoryWatcher.h"
#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/ToolboxRanking.h"
#include "platform/menus.h"

class CInst;
struct CComponentDescriptor;

// The toolbox's list window as the model drives it.
class IToolboxItemsWnd {
 public:
  virtual ~IToolboxItemsWnd() = default;
  virtual void SetItems(const std::vector<CGOToolboxItem*>& items) = 0;
  virtual void ScrollToTop() = 0;
  virtual void SelectItem(CGOToolboxItem* item, bool animate) = 0;
  // Keeps the scroll offset inside the new list's height.
  virtual void ClampScroll() = 0;
  virtual void Refresh(bool erase) = 0;
  virtual void ResetToolTip() = 0;
  // A mouse move at the pointer's position, so that the hover follows a new list.
  virtual void SendSyntheticMouseMove() = 0;
};

class IToolboxSearchWnd {
 public:
  virtual ~IToolboxSearchWnd() = default;
  virtual void Clear() = 0;
  virtual void Focus() = 0;
};

class IToolboxFilterWnd {
 public:
  virtual ~IToolboxFilterWnd() = default;
  // Unchecks every filter button, repainting them when asked.
  virtual void ClearButtons(bool repaint) = 0;
};

class CToolbox;

// The schematic window the toolbox works for.
class IToolboxSchematicWnd {
 public:
  virtual ~IToolboxSchematicWnd() = default;
  // The window's own half of the attachment (null lets go).
  virtual void AttachToolbox(CToolbox* toolbox) = 0;
  // The editor's placement rule for a component in the module shown: 0 not allowed,
  // -1 no rule, a positive value allowed.
  virtual int CanPlaceComponent(const CComponentDescriptor& descriptor) = 0;
  // Empties the hint text of the application's main window.
  virtual void ClearPromptText() = 0;
};

class CToolbox {
 public:
  // The product data folder's sub-folder of the tag files.
  static constexpr const char* kTagFolder = "\\Tags\\";

  // The watcher looks at the given module folders once resumed.
  explicit CToolbox(std::vector<CString> watchedFolders = {});
  ~CToolbox();
  CToolbox(const CToolbox&) = delete;
  CToolbox& operator=(const CToolbox&) = delete;

  void SetWindows(IToolboxItemsWnd* items, IToolboxSearchWnd* search, IToolboxFilterWnd* filter);
  IToolboxItemsWnd* GetItemsWnd() const { return m_itemsWnd; }
  void AttachSchematicWnd(IToolboxSchematicWnd* window);
  IToolboxSchematicWnd* GetSchematicWnd() const { return m_schematicWnd; }
  CDirectoryWatcher& GetWatcher() { return m_watcher; }

  // Entries: appended and owned.
  CGOToolboxItem* AddItem(std::unique_ptr<CGOToolboxItem> item);
  const std::vector<std::unique_ptr<CGOToolboxItem>>& GetItems() const { return m_items; }
  // The list the last filter pass gave, in its order.
  const std::vector<CGOToolboxItem*>& GetShownItems() const { return m_shown; }

  CToolboxFilter& GetFilter() { return m_filter; }
  void SetVisibility(const ToolboxVisibility& visibility);

  void ApplyFilter(bool selectFirst);
  // Adds the modules among the selected items as stored modules, each written to the
  // user module folder.
  void AddSelectedModules(const std::vector<CInst*>& selection);
  CGOToolboxItem* FindItem(const CToolboxItemKey& key) const;
  int FindItemIndex(const CToolboxItemKey& key) const;
  bool CanPlace(const CGOToolboxItem& item) const;
  std::vector<CGOToolboxItem*> GetFavourites() const;
  std::vector<CGOToolboxItem*> GetRecentlyUsed() const;
  void RecordInsertion(const std::vector<CGOToolboxItem*>& items);
  void RecordInsertionOfType(int typeId);
  bool IsUsageChanged() const { return m_usageChanged; }
  void ClearUsageChanged() { m_usageChanged = false; }
  // Writes a stored-module item to a unique file in the folder of the kind.
  bool SaveModuleEntry(CGOToolboxItem* item, int folderKind);
  void WriteTagFiles();
  // Gives an item one more tag (trimmed): a stored module's file is written again where
  // it lies, then the tag files. False, changing nothing, for an empty tag, one the
  // item has, a borrowed item and an item without entry or descriptor.
  bool AddTag(CGOToolboxItem* item, const CString& tag);
  // The add-tag button's press: asks for the tag in a small dialog and adds it; the
  // list repaints. Whether a tag was added.
  bool EditTags(CGOToolboxItem* item);

  // The toolbox's part of the schematic window's context menu: a "Recently Used" and a
  // "Favourites" sub-menu listing those entries by label, most recent (or by label)
  // first, with the commands kRecentCommand + i and kFavouriteCommand + i (at most
  // kMenuEntries each); a list that is empty leaves its sub-menu's placeholder, greyed.
  static constexpr int kRecentCommand = 10200, kFavouriteCommand = 10300, kMenuEntries = 99;
  void AppendEntryMenus(HMENU menu) const;
  // The entry a command of those sub-menus names; null for any other command.
  CGOToolboxItem* ItemOfMenuCommand(int command) const;

 private:
  IToolboxItemsWnd* m_itemsWnd = nullptr;
  IToolboxSearchWnd* m_searchWnd = nullptr;
  IToolboxFilterWnd* m_filterWnd = nullptr;
  IToolboxSchematicWnd* m_schematicWnd = nullptr;
  CDirectoryWatcher m_watcher;
  CToolboxFilter m_filter;
  ToolboxVisibility m_visibility = {};
  std::vector<std::unique_ptr<CGOToolboxItem>> m_items;
  std::vector<CGOToolboxItem*> m_shown;
  bool m_usageChanged = false;
};

// The tag file of one tag: version, the tag's name, the module files and type ids
// that carry it, and an end mark.
std::vector<BYTE> MakeTagFile(const CString& tag, const std::vector<CString>& modulePaths,
                              const std::vector<int>& typeIds);
