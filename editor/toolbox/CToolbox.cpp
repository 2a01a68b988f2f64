// The toolbox model: the filter pass that feeds the item window, usage records, stored
// modules added from the schematic and written as module files, and the tag files.
#include "editor/toolbox/CToolbox.h"

#include <algorithm>
#include <set>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "base/TextHelpers.h"
#include "catalogue/CInstTypeDef.h"
#include "editor/CModalDialog.h"
#include "editor/CSchematicEditor.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/thread_event.h"

namespace {

// What passes between two added modules, as the toolbox has always paced them.
constexpr DWORD kPauseBetweenAdds = 250;

// Pauses the watcher for as long as the scope lives, so that the toolbox's own writes
// are not reported back; a watcher that was not watching stays idle.
class CWatcherPause {
 public:
  // IsWatching is read before Pause, since the destructor needs the state from before this scope.
  explicit CWatcherPause(CDirectoryWatcher& watcher) : m_watcher(watcher), m_was(watcher.IsWatching()) {
    m_watcher.Pause();
  }
  ~CWatcherPause() {
    if (m_was) m_watcher.Resume();
  }
  // A copy would resume the watcher a second time, perhaps while the first scope is still writing.
  CWatcherPause(const CWatcherPause&) = delete;
  CWatcherPause& operator=(const CWatcherPause&) = delete;

 private:
  CDirectoryWatcher& m_watcher;
  bool m_was;
};

// Ignores case; labels that differ only in case count as equal and keep their order under the
// stable sort in GetFavourites.
bool LabelLess(const CGOToolboxItem* a, const CGOToolboxItem* b) {
  return a->GetLabel().CompareNoCase(b->GetLabel()) < 0;
}

}  // namespace

CToolbox::CToolbox(std::vector<CString> watchedFolders) : m_watcher(std::move(watchedFolders)) {}

CToolbox::~CToolbox() {
  m_watcher.Pause();
  // The window holds a pointer back to this toolbox and has to drop it before the object is gone.
  if (m_schematicWnd) m_schematicWnd->AttachToolbox(nullptr);
}

void CToolbox::SetWindows(IToolboxItemsWnd* items, IToolboxSearchWnd* search, IToolboxFilterWnd* filter) {
  // The windows are not owned, and any of them may be null: each use in this class tests its
  // pointer first.
  m_itemsWnd = items;
  m_searchWnd = search;
  m_filterWnd = filter;
}

void CToolbox::AttachSchematicWnd(IToolboxSchematicWnd* window) {
  // Attaching the same window again does nothing, which also ends the round if a window calls back
  // here from AttachToolbox.
  if (m_schematicWnd == window) return;
  IToolboxSchematicWnd* old = m_schematicWnd;
  // The new pointer is stored before either window is told, so a call back into the toolbox
  // already sees the new state.
  m_schematicWnd = window;
  if (old) old->AttachToolbox(nullptr);
  if (window) window->AttachToolbox(this);
}

CGOToolboxItem* CToolbox::AddItem(std::unique_ptr<CGOToolboxItem> item) {
  m_items.push_back(std::move(item));
  // The vector owns the items through pointers, so the returned address stays valid as the list
  // grows. The item reaches the window only with the next ApplyFilter.
  return m_items.back().get();
}

void CToolbox::SetVisibility(const ToolboxVisibility& visibility) {
  // Takes effect with the next ApplyFilter; nothing is filtered again here.
  std::copy(std::begin(visibility), std::end(visibility), std::begin(m_visibility));
}

void CToolbox::ApplyFilter(bool selectFirst) {
  std::vector<IToolboxRankEntry*> entries;
  entries.reserve(m_items.size());
  for (const auto& item : m_items) entries.push_back(item.get());
  m_shown.clear();
  for (const CRankedToolboxEntry& ranked : RankToolboxEntries(entries, m_filter, m_visibility)) {
    // The cast holds because the ranking was given nothing but items of m_items.
    auto* item = static_cast<CGOToolboxItem*>(ranked.entry);
    item->SetScore(ranked.score);
    m_shown.push_back(item);
  }
  // The shown list and the scores are brought up to date even without a window; only the display
  // work is left out.
  if (!m_itemsWnd) return;
  // The window needs the new list before it can clamp the scroll or select from it. The synthetic
  // mouse move comes last, so that hover is worked out against the final position.
  m_itemsWnd->SetItems(m_shown);
  if (!selectFirst)
    m_itemsWnd->ClampScroll();
  else if (m_shown.empty())
    m_itemsWnd->ScrollToTop();
  else
    m_itemsWnd->SelectItem(m_shown.front(), false);
  m_itemsWnd->Refresh(false);
  m_itemsWnd->ResetToolTip();
  if (m_schematicWnd) m_schematicWnd->ClearPromptText();
  m_itemsWnd->SendSyntheticMouseMove();
}

void CToolbox::AddSelectedModules(const std::vector<CInst*>& selection) {
  for (CInst* selected : selection) {
    // Anything in the selection that is not a custom module adds no entry.
    if (auto* module = dynamic_cast<CInstCustom*>(selected)) {
      CString name = module->GetLabel();
      if (name.IsEmpty()) name = "New Module";
      auto entry = std::make_unique<CToolboxModule>(name, module);
      // The plain pointer is taken before the entry moves into the item, as the in-use mark must
      // still be cleared once the file has been written.
      CToolboxModule* stored = entry.get();
      stored->SetInUse(true);
      CGOToolboxItem* item = AddItem(std::make_unique<CGOToolboxItem>(this, std::move(entry)));
      // The tag filter is the one filter not cleared below, so the new item takes on its tags;
      // otherwise the filter could hide the module just added.
      if (!m_filter.selectedTags.empty()) item->SetTags(m_filter.selectedTags);
      m_filter.searchText.Empty();
      m_filter.connectorTypes.clear();
      m_filter.kindMask = 0;
      if (m_searchWnd) m_searchWnd->Clear();
      if (m_filterWnd) m_filterWnd->ClearButtons(true);
      ApplyFilter(true);
      // ApplyFilter has selected the first entry of the list, which need not be the new one.
      if (m_itemsWnd) m_itemsWnd->SelectItem(item, false);
      SaveModuleEntry(item, MODULE_FOLDER_USER);
      stored->SetInUse(false);
    }
    // TRUE makes the wait alertable: completion routines queued to this thread can run during it,
    // and it may then end early.
    SleepEx(kPauseBetweenAdds, TRUE);
  }
  {
    // The tag files list module paths, so they are written once, after all the modules have been
    // saved. SaveModuleEntry has its own pause, which has ended by now.
    CWatcherPause pause(m_watcher);
    WriteTagFiles();
  }
  if (m_itemsWnd) m_itemsWnd->Refresh(false);
  if (m_searchWnd) m_searchWnd->Focus();
}

CGOToolboxItem* CToolbox::FindItem(const CToolboxItemKey& key) const {
  const int index = FindItemIndex(key);
  return index < 0 ? nullptr : m_items[(size_t)index].get();
}

int CToolbox::FindItemIndex(const CToolboxItemKey& key) const {
  // The search is linear and the first match wins; -1 means that no item has the key.
  for (size_t i = 0; i < m_items.size(); ++i)
    if (SameToolboxItemKey(m_items[i]->GetKey(), key)) return (int)i;
  return -1;
}

bool CToolbox::CanPlace(const CGOToolboxItem& item) const {
  if (!m_schematicWnd) return false;
  const CToolboxItemKey key = item.GetKey();
  CComponentDescriptor descriptor{key.typeId, 0, key.location.GetFullPath()};
  const int rule = m_schematicWnd->CanPlaceComponent(descriptor);
  // No rule (-1) and positive answers allow the component; 0 and any other negative number refuse
  // it.
  return rule == -1 || rule > 0;
}

std::vector<CGOToolboxItem*> CToolbox::GetFavourites() const {
  std::vector<CGOToolboxItem*> found;
  for (const auto& item : m_items)
    if (item->IsFavourite()) found.push_back(item.get());
  // Favourites with equal labels keep the order in which they were added.
  std::stable_sort(found.begin(), found.end(), LabelLess);
  return found;
}

std::vector<CGOToolboxItem*> CToolbox::GetRecentlyUsed() const {
  std::vector<CGOToolboxItem*> found;
  for (const auto& item : m_items)
    if (item->GetLastUse() != -1) found.push_back(item.get());
  std::stable_sort(found.begin(), found.end(),
                   [](const CGOToolboxItem* a, const CGOToolboxItem* b) { return a->GetLastUse() > b->GetLastUse(); });
  return found;
}

void CToolbox::RecordInsertion(const std::vector<CGOToolboxItem*>& items) {
  // One time is taken for the whole group, so items inserted together tie and GetRecentlyUsed
  // keeps them in list order.
  const int64_t now = qm::WallClockSeconds();
  for (CGOToolboxItem* item : items)
    if (item) item->RecordUse(now);
  m_usageChanged = true;
  // The other sort modes do not depend on usage, so the list and its selection are left alone.
  if (m_filter.sortMode == kToolboxSortRecentFirst || m_filter.sortMode == kToolboxSortMostInserted) ApplyFilter(true);
}

void CToolbox::RecordInsertionOfType(int typeId) {
  // An empty location stands for a plain type, not a stored module; a type without an entry is
  // ignored.
  if (CGOToolboxItem* item = FindItem(CToolboxItemKey{typeId, CModuleLocation()})) RecordInsertion({item});
}

bool CToolbox::SaveModuleEntry(CGOToolboxItem* item, int folderKind) {
  CToolboxModule* module = item ? item->GetModule() : nullptr;
  if (!module) return false;
  // The pause covers the choice of the name as well as the write, and ends on return.
  CWatcherPause pause(m_watcher);
  CModuleLocation location(folderKind, MakeSafeFileName(item->GetLabel()) + ".zqd");
  location.MakeUnique();
  return module->Save(location);
}

std::vector<BYTE> MakeTagFile(const CString& tag, const std::vector<CString>& modulePaths,
                              const std::vector<int>& typeIds) {
  CMemFile memory;
  CArchive ar(&memory, CArchive::store);
  // A header of version, a byte 2 and the name with "tag:" before it is followed by records led by
  // a kind byte: 2 for a module path, 1 for a type id, 0 for the end. Types 5 and 9 take three
  // bytes each, then the end byte.
  ar << (WORD)CToolboxModule::kNewestVersion << (BYTE)2 << CString("tag:" + tag);
  for (const CString& path : modulePaths) ar << (BYTE)2 << path;
  for (int id : typeIds) ar << (BYTE)1 << (WORD)id;
  ar << (BYTE)0;
  return memory.Data();
}

void CToolbox::WriteTagFiles() {
  // The set names each tag once however many modules and types carry it. This function does not
  // pause the watcher; AddSelectedModules and AddTag do so around their calls.
  std::set<CString> tags;
  for (const auto& item : m_items)
    if (item->GetModule())
      for (const CString& tag : item->GetModule()->GetTags())
        if (!tag.IsEmpty()) tags.insert(tag);
  for (int id = 0; id < kComponentTypeCount; ++id)
    if (const CInstTypeDef* def = GetTypeDef(id))
      for (const CString& tag : def->tags)
        if (!tag.IsEmpty()) tags.insert(tag);

  const CString dataFolder = GetProductDataFolder();
  std::vector<CString> existing;
  // The folder is listed before anything is written. Files of tags still in use are struck from
  // this list, and what remains at the end is deleted.
  FindFiles(dataFolder + kTagFolder, existing, "tag", true, CString(), 1);

  for (const CString& tag : tags) {
    const CString relative = CString(kTagFolder) + MakeSafeFileName(tag + ".tag");
    // Paths are compared by their tail, without regard to case and with slashes made alike,
    // because the listing may spell the folder differently. Striking the file before the write
    // also keeps one that cannot be opened from being deleted as stale.
    std::erase_if(existing, [&](const CString& listed) {
      CString path = listed;
      path.Replace('/', '\\');
      return path.GetLength() >= relative.GetLength() &&
             path.Right(relative.GetLength()).CompareNoCase(relative) == 0;
    });
    std::vector<CString> modulePaths;
    for (const auto& item : m_items)
      if (item->GetModule() && item->HasTag(tag)) modulePaths.push_back(item->GetModule()->GetLocation().GetFullPath());
    std::vector<int> typeIds;
    for (int id = 0; id < kComponentTypeCount; ++id)
      if (const CInstTypeDef* def = GetTypeDef(id); def && def->HasTag(tag)) typeIds.push_back(id);
    const CString path = dataFolder + relative;
    // Opening with modeCreate makes the file but not its folder.
    CreateFolderPath(GetFolderPart(path));
    CFile file;
    // A tag file that cannot be written is left out; the others still are.
    if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) continue;
    const std::vector<BYTE> bytes = MakeTagFile(tag, modulePaths, typeIds);
    try {
      file.Write(bytes.data(), (UINT)bytes.size());
      file.Close();
    } catch (...) {
    }
  }
  for (const CString& stale : existing) std::remove(OsPathOf(stale).c_str());
}

bool CToolbox::AddTag(CGOToolboxItem* item, const CString& text) {
  CString tag = text;
  tag.Trim();
  // The test runs on the trimmed text, so " bass " is refused when the item already has "bass".
  if (!item || item->IsBorrowed() || tag.IsEmpty() || item->HasTag(tag)) return false;
  if (!item->GetModule() && !(item->GetPrototype() && item->GetPrototype()->GetTypeDef())) return false;
  std::vector<CString> tags = item->GetTags();
  tags.push_back(tag);
  item->SetTags(tags);
  // Pauses before the first write, so that one scope covers both the module's file and the tag
  // files.
  CWatcherPause pause(m_watcher);
  // A stored module keeps its tags in its own file.
  if (CToolboxModule* module = item->GetModule(); module && module->GetLocation().m_kind != MODULE_FOLDER_NONE)
    module->Save(module->GetLocation());
  WriteTagFiles();
  return true;
}

namespace {

// The add-tag button's question: one line for the new tag.
class CToolboxTagDlg : public CModalDialog {
 public:
  enum : int { IDC_TOOLBOX_TAG = 7701 };
  explicit CToolboxTagDlg(const CString& label) : CModalDialog("Add Tag", 300, 112) {
    AddLabel(0, "New tag for " + label + ":", Gdiplus::Rect(12, 10, 276, 20));
    AddEdit(IDC_TOOLBOX_TAG, Gdiplus::Rect(12, 36, 276, 22));
    AddButton(IDOK, "OK", Gdiplus::Rect(120, 72, 80, 26));
    AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(208, 72, 80, 26));
  }
  CString m_tag;

 protected:
  // Carries the text between the edit field and m_tag; blanks around it are left for AddTag to
  // trim.
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_TOOLBOX_TAG, m_tag); }
  bool OnInitDialog() override {
    CModalDialog::OnInitDialog();
    SetFocusField(IDC_TOOLBOX_TAG);
    return true;
  }
};

}  // namespace

bool CToolbox::EditTags(CGOToolboxItem* item) {
  // Borrowed items are turned away before the dialog opens, since AddTag would refuse whatever was
  // typed.
  if (!item || item->IsBorrowed()) return false;
  CToolboxTagDlg dialog(item->GetLabel());
  // Cancelling and a refused tag, such as an empty or repeated one, both return false without a
  // message.
  if (dialog.DoModal() != IDOK || !AddTag(item, dialog.m_tag)) return false;
  if (m_itemsWnd) m_itemsWnd->Refresh(false);
  return true;
}

namespace {
// One sub-menu of entries by label; the placeholder, greyed, when there are none.
HMENU EntryMenu(const std::vector<CGOToolboxItem*>& items, int firstCommand) {
  HMENU menu = CreatePopupMenu();
  // The limit of 99 keeps the command ranges apart: recent entries take 10200 to 10298 and
  // favourites 10300 to 10398.
  const size_t count = std::min(items.size(), (size_t)CToolbox::kMenuEntries);
  for (size_t i = 0; i < count; ++i) AppendMenu(menu, MF_STRING, (UINT_PTR)(firstCommand + (int)i), items[i]->GetLabel().GetString());
  if (count == 0) AppendMenu(menu, MF_STRING | MF_GRAYED, 0, "(empty)");
  return menu;
}
}  // namespace

void CToolbox::AppendEntryMenus(HMENU menu) const {
  if (!menu) return;
  // A sub-menu appended as a popup belongs to its parent and is destroyed along with it.
  AppendMenu(menu, MF_POPUP, (UINT_PTR)EntryMenu(GetRecentlyUsed(), kRecentCommand), "Recently Used");
  AppendMenu(menu, MF_POPUP, (UINT_PTR)EntryMenu(GetFavourites(), kFavouriteCommand), "Favourites");
}

CGOToolboxItem* CToolbox::ItemOfMenuCommand(int command) const {
  for (const auto& [first, items] : {std::pair{kRecentCommand, GetRecentlyUsed()}, std::pair{kFavouriteCommand, GetFavourites()}}) {
    const int index = command - first;
    // Command 10302 gives index 102 for the recent list, which is too high, then 2 for the
    // favourites, so the third favourite. The lists are built anew here, so usage and favourites
    // must not change between showing the menu and handling its command.
    if (index >= 0 && index < kMenuEntries && index < (int)items.size()) return items[(size_t)index];
  }
  return nullptr;
}
