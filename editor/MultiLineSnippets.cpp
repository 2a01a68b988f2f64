// The code editor's snippets, default code and text files: the snippet folders below
// the user's data folder (filled once from the install folder in the authoring mode),
// the snippet menu and the commands of the context menu.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/AppSettings.h"
#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "editor/CMultiLineEditor.h"
#include "platform/menus.h"
#include "platform/msgbox.h"

extern char** environ;

namespace {

// Files above this size are refused: a code text is far smaller, and a file this big
// would only freeze the editor.
constexpr long long kMaxTextFileBytes = 16ll * 1024 * 1024;
constexpr char kTextFilter[] = "Text Files (*.txt)|*.txt|";
constexpr char kSnippetFilter[] = "Snippet Files (*.txt)|*.txt|";

// Guards the two roots, the copied flag and the chooser below. It is not held while a chooser runs
// or the snippet tree is copied, so a dialog that stays open does not hold up other callers.
std::mutex g_snippetMutex;
CString g_userRoot, g_installRoot;
bool g_snippetsCopied = false;
TextFileChooser g_chooser;

// An empty g_userRoot stands for the product data folder. The function takes g_snippetMutex itself
// and std::mutex is not recursive, so a caller that already holds it would block;
// PrepareSnippetTree closes its locked block before it asks for the roots.
CString UserRoot() {
  std::lock_guard<std::mutex> lock(g_snippetMutex);
  return g_userRoot.IsEmpty() ? GetProductDataFolder() : g_userRoot;
}

CString InstallRoot() {
  std::lock_guard<std::mutex> lock(g_snippetMutex);
  return g_installRoot.IsEmpty() ? GetInstallFolder() : g_installRoot;
}

// No chooser, a refusal by the chooser and an empty name all come back as false, so callers treat
// them alike as nothing chosen. With the extension "txt", the name "notes" is saved as
// "notes.txt", while "v1.2" already has a dot and stays as it is.
bool Choose(const CTextFileChoice& choice, CString& chosen) {
  TextFileChooser chooser;
  {
    // Copied under the lock and called after it is released, so the chooser may itself call
    // SetTextFileChooser without blocking.
    std::lock_guard<std::mutex> lock(g_snippetMutex);
    chooser = g_chooser;
  }
  if (!chooser || !chooser(choice, chosen) || chosen.IsEmpty()) return false;
  // As the standard dialog does, a name saved without an extension takes the default.
  if (choice.save && !choice.extension.IsEmpty() && GetFileNamePart(chosen).Find('.') < 0)
    chosen += "." + choice.extension;
  return true;
}

// Whether `path` lies inside `folder`, compared without regard to case.
bool IsInside(const CString& path, const CString& folder) {
  CString a = ToOsPath(path), b = ToOsPath(folder);
  a.MakeLower();
  b.MakeLower();
  return !b.IsEmpty() && a.Find(b.str().c_str()) == 0;
}

// One level of the snippet walk: the folder's "*.txt" files (sorted, "{default}"
// left out), then its sub-folders, each a sub-menu kept only when it holds items.
void WalkSnippets(const std::filesystem::path& folder, HMENU menu, std::vector<CString>& files) {
  // With an error code the iterator does not throw when the folder is missing or cannot be opened;
  // the loop then has no entries and the menu gets no items.
  std::error_code ec;
  std::vector<std::filesystem::path> texts, folders;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_directory(ec))
      folders.push_back(entry.path());
    else if (entry.path().extension() == ".txt" && entry.path().stem() != "{default}")
      texts.push_back(entry.path());
  }
  // A directory iterator promises no order, so both lists are sorted to keep the menu the same
  // from one opening to the next.
  std::sort(texts.begin(), texts.end());
  std::sort(folders.begin(), folders.end());
  for (const auto& text : texts) {
    // The command id is taken from the size of the list before the file is pushed, so the append
    // and the push must stay paired. With three files collected, the next item gets
    // kEditorFirstSnippet + 3 and lies at index 3, which OnCommand gets back by subtraction.
    AppendMenu(menu, MF_STRING, (UINT_PTR)(kEditorFirstSnippet + (int)files.size()),
               text.filename().string().c_str());
    files.push_back(CString(text.string().c_str()));
  }
  for (const auto& sub : folders) {
    HMENU inner = CreatePopupMenu();
    // The same list goes down the recursion, so ids run on through the sub-menus: after two texts
    // here, the first text of the first sub-folder gets kEditorFirstSnippet + 2.
    WalkSnippets(sub, inner, files);
    // An attached sub-menu belongs to its parent menu and is destroyed with it. One without items
    // is never attached, so it has to be destroyed here.
    if (GetMenuItemCount(inner) > 0)
      AppendMenu(menu, MF_POPUP, (UINT_PTR)inner, sub.filename().string().c_str());
    else
      DestroyMenu(inner);
  }
}

bool WriteWholeFile(const CString& path, const std::string& bytes) {
  const CString folder = GetFolderPart(path);
  if (!folder.IsEmpty()) CreateFolderPath(folder);
  FILE* file = std::fopen(OsPathOf(path).c_str(), "wb");
  if (!file) return false;
  // An empty text counts as written, since zero bytes are asked for and zero are reported.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the test so that it also happens after a short write. Its result
  // matters because buffered bytes may reach the disk only now, and a full disk may show up only
  // here.
  return std::fclose(file) == 0 && written;
}

}  // namespace

void SetTextFileChooser(TextFileChooser chooser) {
  std::lock_guard<std::mutex> lock(g_snippetMutex);
  g_chooser = std::move(chooser);
}

bool HasTextFileChooser() {
  std::lock_guard<std::mutex> lock(g_snippetMutex);
  return (bool)g_chooser;
}

// An empty root goes back to the standard folder. Without copyAgain a tree copy that was already
// started is not repeated for the new roots; with it the next PrepareSnippetTree copies once more.
void CMultiLineEditor::SetSnippetRoots(const CString& userRoot, const CString& installRoot, bool copyAgain) {
  std::lock_guard<std::mutex> lock(g_snippetMutex);
  g_userRoot = userRoot;
  g_installRoot = installRoot;
  if (copyAgain) g_snippetsCopied = false;
}

// The source is tested before the target is created, so a missing install folder leaves no empty
// folder behind.
void CMultiLineEditor::CopySnippetTree(const CString& from, const CString& to) {
  if (!IsFolder(from)) return;
  CreateFolderPath(to);
  CopyFolder(from, to, false);
}

void CMultiLineEditor::PrepareSnippetTree() {
  // The plug-ins never write below the user's data folder for this.
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  {
    // The flag is tested and set in one locked step, so of two threads that arrive together only
    // one goes on to copy.
    std::lock_guard<std::mutex> lock(g_snippetMutex);
    if (g_snippetsCopied) return;
    g_snippetsCopied = true;
  }
  const CString install = InstallRoot(), user = UserRoot();
  if (install.IsEmpty() || user.IsEmpty()) return;
  CopySnippetTree(install + "\\Snippets", user + "\\Snippets");
}

// An owner folder name of "Code" gives root\Snippets\Code; without an owner or a name it is
// root\Snippets. Although const, the method creates the user's folder when it is absent, but not
// the install one. An empty result means there is no root, which callers have to test for.
CString CMultiLineEditor::GetSnippetFolder(bool install) const {
  const CString name = m_owner ? m_owner->GetSnippetFolderName() : CString();
  const CString root = install ? InstallRoot() : UserRoot();
  if (root.IsEmpty()) return CString();
  const CString folder = name.IsEmpty() ? root + "\\Snippets" : root + "\\Snippets\\" + name;
  if (!install && !IsFolder(folder)) CreateFolderPath(folder);
  return folder;
}

// A missing folder, an unreadable file and an empty file all give an empty string, so the caller
// cannot tell them apart.
CString CMultiLineEditor::LoadDefaultCode() const {
  const CString folder = GetSnippetFolder();
  CString text;
  if (folder.IsEmpty() || !ReadTextFile(folder + "\\{default}.txt", text)) return CString();
  return text;
}

// Refills m_snippetFiles, so the snippet ids of an earlier menu no longer hold once this has run.
// The menu is not destroyed here; the handle passes to the caller.
HMENU CMultiLineEditor::BuildSnippetMenu() {
  m_snippetFiles.clear();
  HMENU menu = CreatePopupMenu();
  const CString folder = GetSnippetFolder();
  if (!folder.IsEmpty()) WalkSnippets(std::filesystem::path(OsPathOf(folder)), menu, m_snippetFiles);
  if (GetMenuItemCount(menu) > 0) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, kEditorSetDefault, "Set Default");
  AppendMenu(menu, MF_STRING, kEditorSaveSnippet, "Save Snippet...");
  AppendMenu(menu, MF_STRING, kEditorOpenSnippets, "Open Snippets Folder...");
  return menu;
}

bool CMultiLineEditor::OnCommand(int id) {
  // The owner is asked first for each id, snippet ids included, and can take over a command by
  // returning true.
  if (m_owner && m_owner->OnEditorCommand(id)) return true;
  switch (id) {
    case kEditorSetDefault:
      SetDefaultCode();
      return true;
    case kEditorSaveSnippet:
      SaveSnippet();
      return true;
    case kEditorOpenSnippets: {
      // The desktop's file manager, started without a shell.
      const std::string folder = OsPathOf(GetSnippetFolder());
      // The path goes to the program as one argument of its own, so blanks and special characters
      // in it need no quoting. The array points into the local string, which must live until the
      // spawn call returns.
      char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
      pid_t pid = 0;
      // A detached reaper waits for the file manager. Safe only because our plug-in
      // libraries are never unloaded (linked -z nodelete): its code stays mapped.
      if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
      return true;
    }
    case kEditorLoadFile:
      LoadFile();
      return true;
    case kEditorSaveFile:
      SaveFile();
      return true;
    default:
      break;
  }
  // Ids are checked against the list of the last menu built. A snippet id counts as handled even
  // when InsertSnippet could not read its file.
  if (id >= kEditorFirstSnippet && id < kEditorFirstSnippet + (int)m_snippetFiles.size())
    return InsertSnippet(id - kEditorFirstSnippet), true;
  return false;
}

// The index is not checked here; OnCommand has done so. An unreadable or empty snippet leaves the
// text and the selection alone.
bool CMultiLineEditor::InsertSnippet(int index) {
  CString text;
  if (!ReadTextFile(m_snippetFiles[(size_t)index], text) || text.IsEmpty()) return false;
  int start = 0, end = 0;
  GetSelection(start, end);
  // The selection may run backwards. With start 9 and end 4, characters 4 to 9 are replaced, and a
  // snippet of 10 characters is then selected from 4 to 14.
  const int from = std::min(start, end), to = std::max(start, end);
  // The snippet stays selected, the caret at its end.
  ReplaceText(from, to, text, from, from + text.GetLength());
  return true;
}

// Stores the selected part, or the whole text when nothing is selected. The file name must match
// the one in LoadDefaultCode and the stem that WalkSnippets leaves out of the menu.
bool CMultiLineEditor::SetDefaultCode() {
  const CString folder = GetSnippetFolder();
  const bool saved = !folder.IsEmpty() && SaveTextFile(folder + "\\{default}.txt", true);
  CDialogScope scope(*this);
  if (saved)
    AfxMessageBox("The default code has been updated");
  else
    AfxMessageBox("There was a problem updating the default code file", MB_ICONEXCLAMATION);
  return saved;
}

bool CMultiLineEditor::InsertTextFile(const CString& path, bool replaceAll) {
  struct stat st {};
  // Checked before reading, so an oversized file is never loaded. Folders, pipes and devices are
  // refused as well; a file of exactly the limit still passes.
  if (::stat(OsPathOf(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes) return false;
  CString text;
  if (!ReadTextFile(path, text)) return false;
  if (replaceAll) {
    SetText(text);
    SetSelection(0, 0);
    return true;
  }
  InsertText(text);
  return true;
}

bool CMultiLineEditor::SaveTextFile(const CString& path, bool selectionOnly) const {
  int start = 0, end = 0;
  GetSelection(start, end);
  const std::string& text = m_state.text.str();
  // Both ends are held within the text so that substr gets a valid range: in a text of 10 bytes, a
  // selection from 4 to 15 writes bytes 4 to 10.
  const int from = std::clamp(std::min(start, end), 0, (int)text.size());
  const int to = std::clamp(std::max(start, end), 0, (int)text.size());
  // An empty selection falls through to the whole text even with selectionOnly set. SaveFile,
  // SaveSnippet and SetDefaultCode all rely on this.
  if (selectionOnly && from != to) return WriteWholeFile(path, text.substr((size_t)from, (size_t)(to - from)));
  return WriteWholeFile(path, text);
}

// Loading and saving share one setting, so the folder of the last chosen file serves both. The
// schematic's folder, or the documents folder when that is empty, is passed along with the read.
bool CMultiLineEditor::ChooseTextFile(bool save, CString& chosen) {
  constexpr char kSetting[] = "Multi-Line Editor folder";
  CString folder = m_owner ? GetFolderPart(m_owner->GetSchematicPathText()) : CString();
  if (folder.IsEmpty()) folder = GetDocumentsFolder();
  CTextFileChoice choice;
  choice.save = save;
  choice.title = save ? "Save File" : "Load File";
  choice.folder = ReadUserSetting(kSetting, folder);
  choice.filter = kTextFilter;
  choice.extension = "txt";
  CDialogScope scope(*this);
  if (!Choose(choice, chosen)) return false;
  (void)WriteUserSetting(kSetting, GetFolderPart(chosen));
  return true;
}

bool CMultiLineEditor::LoadFile() {
  CString chosen;
  return ChooseTextFile(false, chosen) && InsertTextFile(chosen, true);
}

bool CMultiLineEditor::SaveFile() {
  CString chosen;
  return ChooseTextFile(true, chosen) && SaveTextFile(chosen, true);
}

bool CMultiLineEditor::SaveSnippet() {
  const CString name = m_owner ? m_owner->GetSnippetFolderName() : CString();
  char setting[160];
  // The same buffer is the key for reading and for writing, so a name cut off at the buffer's size
  // still finds its own entry. The name "Code" gives "Last Code Snippet Folder".
  std::snprintf(setting, sizeof setting, "Last %s Snippet Folder", name.str().c_str());
  const CString snippets = GetSnippetFolder();
  const CString last = ReadUserSetting(setting, CString());
  CTextFileChoice choice;
  choice.save = true;
  choice.title = "Save Code Snippet";
  // The remembered folder counts only if IsInside accepts it for the current snippet folder; after
  // a change of root the dialog starts in the new one.
  choice.folder = !last.IsEmpty() && IsInside(last, snippets) ? last : snippets;
  choice.fileName = "New Snippet";
  choice.filter = kSnippetFilter;
  choice.extension = "txt";
  CString chosen;
  {
    CDialogScope scope(*this);
    if (!Choose(choice, chosen)) return false;
  }
  (void)WriteUserSetting(setting, GetFolderPart(chosen));
  return SaveTextFile(chosen, true);
}
