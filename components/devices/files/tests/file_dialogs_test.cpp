// The file and folder choosers with a fake zenity first on PATH (it records its
// arguments and prints a scripted path, or cancels): the filter and extension rules,
// the defaults of unlinked inputs, the initial folder, and how a choice reaches the
// schematic window's data-change record and the outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "base/RunMode.h"
#include "components/devices/files/FileChooserWindow.h"
#include "components/devices/files/FileDialogs.h"
#include "components/devices/tests/DeviceBench.h"
#include "editor/CMultiLineEditor.h"
#include "engine/EngineHooks.h"
#include "engine/tests/RecordingWindow.h"
#include "platform/tests/ScratchFiles.h"

using qm::devtest::CValue;
using qm::devtest::CWatch;
using namespace qm::files;

namespace {

// The prefix is the word "file" or "folder", chosen by the state's dynamic type, not a number.
// Both the fixture's constructor and each row of the own-window test empty the list, so a
// comparison sees only the records of its own run.
std::vector<std::string> g_recorded;  // "<type id>:<path>" of each record handed to the window
// Takes the place of the window's record step through SetRecordDataChangeHook. It notes the path
// and then passes the state on with SetData; without that call the component would not hold the
// new path when a test reads output 0. A state of neither dialog type is noted as an empty string.
void RecordDataChange(CSchematicWnd*, CInst* inst, CStateData* data) {
  CString path;
  if (auto* file = dynamic_cast<CFileDialogStateData*>(data)) path = "file:" + file->m_path;
  if (auto* folder = dynamic_cast<CFolderDialogStateData*>(data)) path = "folder:" + folder->m_path;
  g_recorded.push_back(path.str());
  inst->SetData(data);
}

// Fixture that redirects process-wide settings for one test: the module path, PATH, the record
// hook and the engine's schematic window. The constructor sets them and the destructor puts them
// back, so tests can run in any order. A test scripts the chooser with Answer or Cancel, triggers
// a component, then checks Arguments, g_recorded and the outputs.
class DialogBench : public qm::devtest::DeviceBench {
 protected:
  DialogBench() {
    // Puts the data folder inside the scratch folder, which is why a relative initial folder such
    // as sub\notes resolves to a path below m_scratch.
    SetModulePath(CString((m_scratch.Path() + "/plugin.so").c_str()));
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    std::filesystem::create_directories(m_scratch / "bin");
    const std::string fake = m_scratch / "bin/zenity";
    // The script first changes to its own folder, so args.txt and answer.txt lie beside it
    // whatever the caller's working folder is. It writes its arguments before looking for an
    // answer, so a cancelled run leaves them too. Without answer.txt it exits with 1, which the
    // component takes as a cancel.
    qm::test::WriteText(fake,
              "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
              "[ -f answer.txt ] || exit 1\ncat answer.txt\n");
    ::chmod(fake.c_str(), 0755);
    ::setenv("PATH", (m_scratch / "bin:" + m_oldPath).c_str(), 1);
    SetRecordDataChangeHook(&RecordDataChange);
    Engine()->GetWindowState().m_schematicWnd = m_window.Handle();
    g_recorded.clear();
  }
  ~DialogBench() override {
    // The members are destroyed after this body, so the engine lets go of the handle while
    // m_window still exists.
    Engine()->GetWindowState().m_schematicWnd = nullptr;
    SetRecordDataChangeHook(nullptr);
    ::setenv("PATH", m_oldPath.c_str(), 1);
    SetModulePath(CString());
  }
  // The answer stays in place for later runs until another Answer or a Cancel replaces it.
  void Answer(const std::string& path) { qm::test::WriteText(m_scratch / "bin/answer.txt", path + "\n"); }
  // Removing a file that does not exist is no error here, so a test may call this before any
  // Answer.
  void Cancel() { std::filesystem::remove(m_scratch / "bin/answer.txt"); }
  // Holds the latest run alone, since the script overwrites args.txt each time.
  std::string Arguments() { return qm::test::ReadText(m_scratch / "bin/args.txt"); }

  qm::test::ScratchFolder m_scratch{"qm-dialog"};
  qm::test::RecordingWindow m_window;
  std::string m_oldPath;
};

}  // namespace

// Each row gives a filter, its rewritten form and the default extension. A filter is a list of
// text and pattern pairs: "txt" and ".txt" both become "*.txt", spaces around a pattern go, and a
// last text without a pattern is dropped. A lone ".wav" serves as both text and pattern, while a
// lone word without a dot yields nothing.
TEST(FileDialogRules, FiltersAndDefaultExtensions) {
  struct Row {
    const char* filter;
    const char* rewritten;
    const char* extension;
  } rows[] = {
      {"", "", ""},
      {"Text files|txt", "Text files|*.txt|", "txt"},
      {".wav", "*.wav|*.wav|", "wav"},
      {"Wave|.wav|Text|*.txt", "Wave|*.wav|Text|*.txt|", "wav"},
      {"Text|txt|Any|*.*", "Text|*.txt|Any|*.*|", "txt"},
      {"Any|*.*|Docs| *.doc;*.txt ", "Any|*.*|Docs|*.doc;*.txt|", "doc"},
      {"lonely", "", ""},
      {"Wave|.wav|Broken", "Wave|*.wav|", "wav"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    const CString rewritten = RewriteFilter(row.filter);
    EXPECT_EQ(rewritten.str(), row.rewritten);
    // The extension is read from the rewritten filter, not the raw one. "*.*" offers no extension
    // and is passed over, so "Any|*.*|Docs|*.doc;*.txt|" gives "doc", the first pattern of the
    // second pair.
    EXPECT_EQ(FirstFilterExtension(rewritten).str(), row.extension);
  }
}

TEST_F(DialogBench, UnlinkedInputsTakeTheirDefaults) {
  auto* dialog = Make<CInstFileDialog>(103);
  // A cancel is enough here: the request is kept for GetLastRequest whether or not a path comes
  // back.
  Cancel();
  Trigger(dialog, CInstFileDialog::IN_SHOW);
  const CChooserRequest& r = dialog->GetLastRequest();
  EXPECT_EQ(r.filter.str(), "All files (*.*)|*.*|");
  // The default name is "filename." plus the filter's first extension. The default filter has only
  // "*.*", which adds nothing, so the dot ends the name.
  EXPECT_EQ(r.fileName.str(), "filename.");
  EXPECT_EQ(r.title.str(), "Choose File");
  EXPECT_FALSE(r.save);
  EXPECT_EQ(r.initialFolder.str(), "");
  EXPECT_EQ(Arguments(), "--file-selection\n--title=Choose File\n--filename=filename.\n"
                         "--file-filter=All files (*.*) | *.*\n");
}

TEST_F(DialogBench, LinkedInputsShapeTheChooser) {
  auto* dialog = Make<CInstFileDialog>(103);
  std::vector<CValue*> in = FeedAll(dialog);
  in[CInstFileDialog::IN_FILTER]->text = "Text|txt|Any|*.*";
  // Zero at this input asks for a save chooser, which adds --save and --confirm-overwrite to the
  // arguments.
  in[CInstFileDialog::IN_OPEN]->number = 0;
  in[CInstFileDialog::IN_TITLE]->text = "Save notes";
  in[CInstFileDialog::IN_FOLDER]->text = "sub\\notes";
  in[CInstFileDialog::IN_NAME]->text = "";
  Cancel();
  Trigger(dialog, CInstFileDialog::IN_SHOW);
  const CChooserRequest& r = dialog->GetLastRequest();
  EXPECT_TRUE(r.save);
  EXPECT_EQ(r.fileName.str(), "") << "a linked empty name stays empty";
  EXPECT_EQ(OsPathOf(r.initialFolder), m_scratch.Path() + "/sub/notes/") << "relative: against the data folder";
  // With an empty name, --filename carries just the folder. Its closing slash makes zenity start
  // inside notes instead of preselecting an entry of that name. Each filter pair becomes a
  // --file-filter argument of its own.
  EXPECT_EQ(Arguments(), "--file-selection\n--title=Save notes\n--save\n--confirm-overwrite\n--filename=" +
                             m_scratch.Path() + "/sub/notes/\n--file-filter=Text | *.txt\n--file-filter=Any | *.*\n");
  // Unlinked name: "filename." and the filter's first extension.
  auto* other = Make<CInstFileDialog>(103);
  Feed(other, CInstFileDialog::IN_FILTER)->text = "Text|txt|Any|*.*";
  Trigger(other, CInstFileDialog::IN_SHOW);
  EXPECT_EQ(other->GetLastRequest().fileName.str(), "filename.txt");
}

// Output 0 carries the path, output 1 reports a choice and output 2 a cancel. The path output
// fires before the choice output, so whatever reacts to output 1 can already read the new path.
TEST_F(DialogBench, AChoiceIsRecordedThenFiresAndACancelKeepsThePath) {
  auto* dialog = Make<CInstFileDialog>(103);
  std::vector<std::string> fired;
  for (int out = 0; out < 3; ++out)
    Watch(dialog, out)->onTrigger = [&fired, out] { fired.push_back("out" + std::to_string(out)); };
  Answer("/music/take one.wav");
  Trigger(dialog, CInstFileDialog::IN_SHOW);
  EXPECT_EQ(g_recorded, std::vector<std::string>{"file:/music/take one.wav"});
  EXPECT_EQ(fired, (std::vector<std::string>{"out0", "out1"}));
  EXPECT_EQ(dialog->R2L_GetString(0, 0).str(), "/music/take one.wav");
  // The caller owns the state that GetData returns, hence the unique_ptr.
  std::unique_ptr<CStateData> data(dialog->GetData());
  EXPECT_EQ(dynamic_cast<CFileDialogStateData*>(data.get())->m_path.str(), "/music/take one.wav");

  fired.clear();
  Cancel();
  Trigger(dialog, CInstFileDialog::IN_SHOW);
  EXPECT_EQ(fired, std::vector<std::string>{"out2"});
  EXPECT_EQ(dialog->R2L_GetString(0, 0).str(), "/music/take one.wav");

  // Without a window the choice is still applied.
  Engine()->GetWindowState().m_schematicWnd = nullptr;
  fired.clear();
  Answer("/music/two.wav");
  Trigger(dialog, CInstFileDialog::IN_SHOW);
  EXPECT_EQ(fired, (std::vector<std::string>{"out0", "out1"}));
  EXPECT_EQ(dialog->R2L_GetString(0, 0).str(), "/music/two.wav");
}

// The folder component shares the output layout of the file dialog but asks with --directory and,
// with its inputs unlinked, passes no --filename or filter.
TEST_F(DialogBench, TheFolderDialogChoosesFolders) {
  auto* dialog = Make<CInstFolderDialog>(1193);
  CWatch* chosen = Watch(dialog, 1);
  CWatch* cancelled = Watch(dialog, 2);
  Answer("/samples");
  Trigger(dialog, CInstFolderDialog::IN_SHOW);
  EXPECT_EQ(Arguments(), "--file-selection\n--title=Choose Folder\n--directory\n");
  EXPECT_EQ(g_recorded, std::vector<std::string>{"folder:/samples"});
  EXPECT_EQ(dialog->R2L_GetString(0, 0).str(), "/samples");
  EXPECT_EQ(chosen->count, 1);
  Cancel();
  Trigger(dialog, CInstFolderDialog::IN_SHOW);
  EXPECT_EQ(cancelled->count, 1);
  EXPECT_EQ(dialog->R2L_GetString(0, 0).str(), "/samples");
}

// Without zenity and kdialog our own chooser window asks (a script stands in for the
// user): it lists the folder's sub-folders and the files that pass the filter, enters
// a folder chosen, takes a file chosen into its name field, and answers like the
// desktop's choosers.
TEST_F(DialogBench, WithoutAChooserProgramOurOwnWindowChooses) {
  ::setenv("PATH", (m_scratch / "empty").c_str(), 1);
  const std::string folder = m_scratch / "media";
  std::filesystem::create_directories(folder + "/sub");
  // Must not turn up in the listing: the rows expect just ".." and "sub".
  std::filesystem::create_directories(folder + "/.hidden");
  // The mixed case is deliberate test data: B.WAV has to pass the filter "wav", and it is listed
  // between a.wav and c.txt, so neither matching nor sorting depends on case.
  for (const char* name : {"a.wav", "B.WAV", "c.txt", "sub/d.wav"}) qm::test::WriteText(folder + "/" + name, "x");
  struct Row {
    const char* name;
    int type;  // 103 file, 1193 folder
    const char* filter;
    bool save;
    std::function<void(CFileChooserDlg&)> user;  // then OK; null: Cancel
    std::vector<std::string> folders, files;     // what the window listed first
    std::string answer;                           // empty: cancelled
  } rows[] = {
      {"file chosen", 103, "Wave|wav", false, [](CFileChooserDlg& d) { d.Choose(CFileChooserDlg::IDC_CHOOSER_FILES, 1); },
       {"..", "sub"}, {"a.wav", "B.WAV"}, folder + "/B.WAV"},
      {"every file", 103, "", false, [](CFileChooserDlg& d) { d.Choose(CFileChooserDlg::IDC_CHOOSER_FILES, 2); },
       {"..", "sub"}, {"a.wav", "B.WAV", "c.txt"}, folder + "/c.txt"},
      {"into a folder", 103, "Wave|wav", false,
       [](CFileChooserDlg& d) {
         // Entering "sub" refills both lists, so row 0 of the files is now d.wav. The row's
         // expected lists still show the parent folder, as they are copied before this runs.
         d.Choose(CFileChooserDlg::IDC_CHOOSER_FOLDERS, 1);
         d.Choose(CFileChooserDlg::IDC_CHOOSER_FILES, 0);
       },
       {"..", "sub"}, {"a.wav", "B.WAV"}, folder + "/sub/d.wav"},
      {"cancelled", 103, "Wave|wav", false, nullptr, {"..", "sub"}, {"a.wav", "B.WAV"}, ""},
      {"missing file", 103, "", false, [](CFileChooserDlg& d) { d.Type(CFileChooserDlg::IDC_CHOOSER_NAME, "none.wav"); },
       {"..", "sub"}, {"a.wav", "B.WAV", "c.txt"}, ""},
      {"saved new", 103, "Wave|wav", true, [](CFileChooserDlg& d) { d.Type(CFileChooserDlg::IDC_CHOOSER_NAME, "new"); },
       {"..", "sub"}, {"a.wav", "B.WAV"}, folder + "/new.wav"},
      {"folder", 1193, "", false, [](CFileChooserDlg& d) { d.Choose(CFileChooserDlg::IDC_CHOOSER_FOLDERS, 1); },
       {"..", "sub"}, {}, folder + "/sub"},
  };
  // An empty answer also covers "missing file": OK on a name that does not exist ends as a cancel
  // when opening. When saving, a new name is accepted and gets the filter's extension, so "new"
  // becomes new.wav.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_recorded.clear();
    // The casts give both branches of the conditional one common type.
    CInst* dialog = r.type == 103 ? (CInst*)Make<CInstFileDialog>(103) : (CInst*)Make<CInstFolderDialog>(1193);
    CWatch* chosen = Watch(dialog, 1);
    CWatch* cancelled = Watch(dialog, 2);
    if (r.type == 103) {
      Feed(dialog, CInstFileDialog::IN_FILTER)->text = r.filter;
      Feed(dialog, CInstFileDialog::IN_FOLDER)->text = folder.c_str();
      Feed(dialog, CInstFileDialog::IN_OPEN)->number = r.save ? 0 : 1;
    } else {
      Feed(dialog, CInstFolderDialog::IN_FOLDER)->text = folder.c_str();
    }
    int shown = 0;
    std::vector<std::string> folders, files;
    // Answers each modal dialog opened during the trigger. One that is not the chooser is
    // cancelled and not counted, so the check on shown concerns the chooser alone.
    CModalDialog::SetScript([&](CModalDialog& d) {
      auto* chooser = dynamic_cast<CFileChooserDlg*>(&d);
      if (!chooser) return IDCANCEL;
      ++shown;
      EXPECT_EQ(chooser->GetFolder(), folder);
      const CModalDialog::Control* f = chooser->FindControl(CFileChooserDlg::IDC_CHOOSER_FOLDERS);
      const CModalDialog::Control* g = chooser->FindControl(CFileChooserDlg::IDC_CHOOSER_FILES);
      // Copied before the user step, because choosing a folder replaces the items.
      for (const CString& item : f->items) folders.push_back(item.str());
      for (const CString& item : g->items) files.push_back(item.str());
      if (!r.user) return IDCANCEL;
      r.user(*chooser);
      return IDOK;
    });
    Trigger(dialog, 0);
    // The script refers to this row's local variables, so it must be gone before they are.
    CModalDialog::SetScript(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(folders, r.folders);
    EXPECT_EQ(files, r.files);
    if (r.answer.empty()) {
      EXPECT_EQ(cancelled->count, 1);
      EXPECT_TRUE(g_recorded.empty());
    } else {
      EXPECT_EQ(chosen->count, 1);
      EXPECT_EQ(g_recorded, std::vector<std::string>{std::string(r.type == 103 ? "file:" : "folder:") + r.answer});
    }
  }
}

namespace {
class CPlainTextOwner : public IMultiLineEditorOwner {
 public:
  CString GetSnippetFolderName() override { return "Text"; }
};
}  // namespace

// The code editor's Load File and Save File go to the same desktop chooser once the
// product installs it: a save takes the default extension and creates the folders.
TEST_F(DialogBench, TheCodeEditorsFileCommandsAskTheDesktopChooser) {
  SetRunMode(RUNMODE_VST3);
  const CString root(m_scratch.Path().c_str());
  CMultiLineEditor::SetSnippetRoots(root, root, false);
  InstallTextFileChooser();
  ASSERT_TRUE(HasTextFileChooser());
  // Declared before the editor, which is given its address, so that it is destroyed after it.
  CPlainTextOwner owner;
  CMultiLineEditor editor(&owner);
  CMultiLineStateData state;
  state.text = "abc";
  editor.SetState(state);
  // The answer has no extension and the folder "out" does not exist yet; the text must still
  // arrive in out/notes.txt.
  Answer(m_scratch / "out/notes");
  EXPECT_TRUE(editor.SaveFile());
  EXPECT_EQ(qm::test::ReadText(m_scratch / "out/notes.txt"), "abc");
  const std::string saveArguments = Arguments();
  EXPECT_NE(saveArguments.find("--title=Save File\n--save\n--confirm-overwrite\n"), std::string::npos) << saveArguments;
  EXPECT_NE(saveArguments.find("--file-filter=Text Files (*.txt) | *.txt\n"), std::string::npos) << saveArguments;

  qm::test::WriteText(m_scratch / "in.txt", "xyz");
  Answer(m_scratch / "in.txt");
  EXPECT_TRUE(editor.LoadFile());
  EXPECT_EQ(editor.GetText(), CString("xyz"));
  EXPECT_EQ(Arguments().find("--save"), std::string::npos);
  Cancel();
  // A cancelled load returns false and leaves the editor's text alone.
  EXPECT_FALSE(editor.LoadFile());
  EXPECT_EQ(editor.GetText(), CString("xyz"));
  // The chooser and the snippet roots are static and outlive this test, so both are reset for the
  // tests that follow.
  SetTextFileChooser(nullptr);
  CMultiLineEditor::SetSnippetRoots(CString(), CString(), false);
}
