/*
 * Turns file and folder questions from pins, and from the text editor, into one request and gets
 * it answered by an outside dialog program or by the built-in window. The components build a
 * CChooserRequest from their linked inputs, RunChooser blocks until there is an answer, and
 * Conclude stores the result and fires the outputs. Filters pass through RewriteFilter first,
 * because FilterPairs, which the dialogs use, reads just the closed "description|pattern|" form it
 * produces.
 */
#include "components/devices/files/FileDialogs.h"

#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "base/CParsePath.h"
#include "base/Paths.h"
#include "components/devices/PinReads.h"
#include "components/devices/files/ChildProcess.h"
#include "components/devices/files/FileChooserWindow.h"
#include "engine/EngineHooks.h"
#include "editor/CMultiLineEditor.h"
#include "engine/root/CSynth.h"
#include "platform/log.h"

namespace qm::files {

namespace {

CString Trimmed(CString text) {
  text.Trim();
  return text;
}

bool StartsWith(const CString& text, const char* prefix) { return text.Find(prefix) == 0; }

// Reads the child's standard output to its end.
CString ReadAllOf(int fd) {
  CString text;
  char block[512];
  for (;;) {
    // A read may return only part of the text, so blocks are joined until read gives 0, the end of
    // the pipe. An interrupted read is repeated; any other error ends the text at what has
    // arrived.
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.Append(block, (int)got);
  }
  ::close(fd);
  return text;
}

std::vector<CString> ZenityArguments(const CChooserRequest& r) {
  std::vector<CString> args = {"--file-selection", "--title=" + r.title};
  if (r.folder) args.push_back("--directory");
  if (r.save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // Trailing slashes are cut and exactly one is put back, so "/data//" and "a.txt" join as
  // "/data/a.txt". The root keeps its single slash.
  std::string folder = r.initialFolder.IsEmpty() ? std::string() : OsPathOf(r.initialFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty() && folder != "/") folder += "/";
  if (!folder.empty() || !r.fileName.IsEmpty()) args.push_back("--filename=" + CString(folder) + r.fileName);
  for (auto [description, pattern] : FilterPairs(r.filter)) {
    // zenity separates patterns by blanks. The pair is a copy, so the request's filter is
    // unchanged.
    pattern.Replace(';', ' ');
    args.push_back("--file-filter=" + description + " | " + pattern);
  }
  return args;
}

std::vector<CString> KdialogArguments(const CChooserRequest& r) {
  // kdialog takes the start path and the filter by position, so the start path has to come right
  // after the mode and the filter right after it.
  CString start = r.initialFolder.IsEmpty() ? CString(".") : CString(OsPathOf(r.initialFolder));
  if (!r.folder && !r.fileName.IsEmpty()) start += "/" + r.fileName;
  std::vector<CString> args = {r.folder ? "--getexistingdirectory" : r.save ? "--getsavefilename" : "--getopenfilename",
                               start};
  if (!r.folder) {
    CString filter;
    for (auto [description, pattern] : FilterPairs(r.filter)) {
      pattern.Replace(';', ' ');
      if (!filter.IsEmpty()) filter += "\n";
      // kdialog wants one filter per line with the pattern first, the reverse of the pair: "Text"
      // and "*.txt" become "*.txt|Text".
      filter += pattern + "|" + description;
    }
    args.push_back(filter);
  }
  args.push_back("--title");
  args.push_back(r.title);
  return args;
}

}  // namespace

// A pair counts only when a bar closes its pattern: "Text|*.txt|" gives one pair, "Text|*.txt"
// none.
std::vector<std::pair<CString, CString>> FilterPairs(const CString& rewritten) {
  std::vector<std::pair<CString, CString>> pairs;
  int start = 0;
  for (;;) {
    const int bar = rewritten.Find('|', start);
    if (bar < 0) break;
    const int next = rewritten.Find('|', bar + 1);
    if (next < 0) break;
    pairs.emplace_back(rewritten.Mid(start, bar - start), rewritten.Mid(bar + 1, next - bar - 1));
    start = next + 1;
  }
  return pairs;
}

// Brings loosely written filters into closed pairs. "Text|txt|.doc" splits into three tokens:
// "Text" takes "txt" as its pattern, completed to "*.txt", while ".doc" becomes "*.doc" and serves
// as its own description. The result is "Text|*.txt|*.doc|*.doc|".
CString RewriteFilter(const CString& filter) {
  std::vector<CString> tokens;
  int start = 0;
  for (;;) {
    const int bar = filter.Find('|', start);
    tokens.push_back(filter.Mid(start, bar < 0 ? filter.GetLength() - start : bar - start));
    if (bar < 0) break;
    start = bar + 1;
  }
  CString result;
  for (size_t i = 0; i < tokens.size();) {
    CString token = Trimmed(tokens[i++]);
    if (StartsWith(token, ".")) token = "*" + token;
    CString description = token, pattern = token;
    if (!StartsWith(token, "*.")) {
      pattern = i < tokens.size() ? Trimmed(tokens[i++]) : CString();
      // A description with no pattern after it ends the work, and the pairs made so far are kept.
      // The empty token behind a closing bar ends here too.
      if (pattern.IsEmpty()) break;
      if (StartsWith(pattern, ".")) pattern = "*" + pattern;
      if (!StartsWith(pattern, "*.")) pattern = "*." + pattern;
    }
    result += description + "|" + pattern + "|";
  }
  return result;
}

// The first pattern that names a real extension decides: "*.txt;*.doc" gives "txt". "*.*" is
// passed over, and "*." has nothing after the dot to return.
CString FirstFilterExtension(const CString& rewritten) {
  for (const auto& [description, pattern] : FilterPairs(rewritten)) {
    if (!StartsWith(pattern, "*.") || StartsWith(pattern, "*.*")) continue;
    const int semicolon = pattern.Find(';');
    const CString first = Trimmed(semicolon < 0 ? pattern : pattern.Left(semicolon));
    if (first.GetLength() > 2) return first.Mid(2);
  }
  return CString();
}

// As the standard dialog does, a saved name typed without extension takes the default.
static void AddDefaultExtension(CString& chosen, const CString& extension) {
  // Only the file name is searched for a dot, so one in a folder's name doesn't count as an
  // extension.
  if (!extension.IsEmpty() && GetFileNamePart(chosen).Find('.') < 0) chosen += "." + extension;
}

// Tries zenity, then kdialog, then the built-in window. Only a failure to start moves on to the
// next; once a program has run, its cancel or error is the final answer and chosen stays as it
// was.
bool RunChooser(const CChooserRequest& request, CString& chosen) {
  pid_t pid = -1;
  int output = -1;
  const bool zenity = StartChild("zenity", ZenityArguments(request), CString(), pid, &output, false);
  if (!zenity && !StartChild("kdialog", KdialogArguments(request), CString(), pid, &output, false)) {
    static std::atomic<bool> said{false};
    // exchange returns the old value, so the message is logged once per run of the program, even
    // with several threads.
    if (!said.exchange(true)) DebugPrintf("Neither zenity nor kdialog was found: files are chosen in our own window\n");
    return RunOwnChooser(request, chosen);
  }
  // The pipe is emptied before the wait: a child blocked on a full pipe would never exit, and the
  // wait would never end.
  CString text = ReadAllOf(output);
  if (WaitForChild(pid) != 0) return false;
  text.TrimRight("\r\n");
  if (text.IsEmpty()) return false;
  chosen = text;
  return true;
}

void InstallTextFileChooser() {
  SetTextFileChooser([](const CTextFileChoice& choice, CString& chosen) {
    CChooserRequest request;
    request.save = choice.save;
    request.title = choice.title;
    request.initialFolder = choice.folder;
    request.fileName = choice.fileName;
    request.filter = choice.filter;
    // The editor adds its default extension to a saved name itself.
    return RunChooser(request, chosen);
  });
}

}  // namespace qm::files

using namespace qm::files;
using namespace qm::devices;

// ---- the shared part ----

CString CInstChooserBase::InitialFolder(int in, int stamp) {
  // An unlinked input gives an empty folder, leaving the start to the chooser. A linked but empty
  // one gives the engine's data folder, which is also the base for a relative path.
  const bool linked = HasLink(this, in);
  const CString text = linked ? ReadText(this, in, stamp) : CString();
  CSynth* engine = GetEngine();
  if (text.IsEmpty()) return linked && engine ? engine->GetDataFolder() : CString();
  CParsePath parsed(text, true, false);
  CString folder = parsed.GetFolder();
  if (engine) {
    const CString data = engine->GetDataFolder();
    if (parsed.IsRelative()) {
      const CString resolved = parsed.ResolveRelative(data);
      if (!resolved.IsEmpty()) folder = resolved;
    }
    // Text without a folder part, where resolving gave nothing either, falls back to the data
    // folder.
    if (folder.IsEmpty() && linked) folder = data;
  }
  return folder;
}

// The window records the change and applies it through SetData; without a window (no
// editor open, or no window layer) the choice is applied here, so that it is never lost.
// The record stays the caller's: the window keeps a clone of what it records.
void CInstChooserBase::Conclude(bool chosen, CStateData* data) {
  // Takes ownership of data, which is null when nothing was chosen; deleting null does nothing.
  // The record is applied before output 1 fires for a choice or 2 for none, so a receiver of 1 can
  // read the new path when SetData runs here.
  CSynth* engine = GetEngine();
  if (chosen) {
    if (GetRecordDataChangeHook() && engine && engine->GetWindowState().m_schematicWnd)
      ShowStateData(data);
    else
      SetData(data);
  }
  delete data;
  Fire(this, chosen ? 1 : 2);
  if (engine) engine->InvalidateViewArea(nullptr, nullptr, false);
}

// ---- CInstFileDialog ----

CInstFileDialog::CInstFileDialog(int typeId, CInstCustom* parent, const float* position)
    : CInstChooserBase((uint16_t)typeId, parent, position) {}

CInst* CInstFileDialog::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFileDialog(typeId, parent, position);
}

void CInstFileDialog::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SHOW) return;
  // An unlinked input takes its default whatever its own value.
  auto linked = [&](int i) { return HasLink(this, i); };
  auto text = [&](int i) { return linked(i) ? ReadText(this, i, stamp) : CString(); };
  CChooserRequest request;
  request.filter = RewriteFilter(text(IN_FILTER));
  if (request.filter.IsEmpty()) request.filter = "All files (*.*)|*.*|";
  // The linked extension wins; otherwise the filter supplies one. Trimming turns "*.txt" or ".txt"
  // into "txt", since the dot is added again where the name is built.
  CString extension = text(IN_EXTENSION);
  if (extension.IsEmpty()) extension = FirstFilterExtension(request.filter);
  extension.TrimLeft("|.*?");
  request.fileName = linked(IN_NAME) ? text(IN_NAME) : "filename." + extension;
  // Saving needs a linked input that reads 0; unlinked, the dialog opens an existing file.
  request.save = linked(IN_OPEN) && ReadNumber(this, IN_OPEN, stamp) == 0;
  request.title = linked(IN_TITLE) ? text(IN_TITLE) : CString("Choose File");
  request.initialFolder = InitialFolder(IN_FOLDER, stamp);
  m_lastRequest = request;
  CString chosen;
  const bool ok = RunChooser(request, chosen);
  if (ok && request.save) AddDefaultExtension(chosen, extension);
  Conclude(ok, ok ? new CFileDialogStateData(chosen) : nullptr);
}

// A record of another type, or null, is ignored. The path is stored before output 0 fires, so
// whoever reads it on that trigger gets the new one.
void CInstFileDialog::SetData(CStateData* data) {
  auto* record = dynamic_cast<CFileDialogStateData*>(data);
  if (!record) return;
  m_path = record->m_path;
  Fire(this, 0);
}

// ---- CInstFolderDialog ----

CInstFolderDialog::CInstFolderDialog(int typeId, CInstCustom* parent, const float* position)
    : CInstChooserBase((uint16_t)typeId, parent, position) {}

CInst* CInstFolderDialog::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFolderDialog(typeId, parent, position);
}

// Works as the file dialog does, but with the folder flag set, which makes each chooser offer
// folders and ignore filter and file name.
void CInstFolderDialog::L2R_TriggerId(int stamp, int in) {
  if (in != IN_SHOW) return;
  CChooserRequest request;
  request.folder = true;
  request.title = HasLink(this, IN_TITLE) ? ReadText(this, IN_TITLE, stamp) : CString("Choose Folder");
  request.initialFolder = InitialFolder(IN_FOLDER, stamp);
  m_lastRequest = request;
  CString chosen;
  const bool ok = RunChooser(request, chosen);
  Conclude(ok, ok ? new CFolderDialogStateData(chosen) : nullptr);
}

// Accepts only the folder dialog's own record, and stores the path before it fires output 0.
void CInstFolderDialog::SetData(CStateData* data) {
  auto* record = dynamic_cast<CFolderDialogStateData*>(data);
  if (!record) return;
  m_path = record->m_path;
  Fire(this, 0);
}
