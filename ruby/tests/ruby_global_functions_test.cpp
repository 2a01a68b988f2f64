// The global functions scripts call outside RubyEdit: alert, messageBox and its answer,
// playSound with a recording stand-in for the desktop's player, extractGoalData.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "engine/root/CSynth.h"
#include "platform/CX11Window.h"
#include "platform/log.h"
#include "platform/check.h"
#include "platform/msgbox.h"
#include "platform/tests/ScratchFiles.h"
#include "platform/tests/ShippedChecks.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/script/ScriptSound.h"
#include "ruby/tests/RubyFlowKit.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;

class RubyGlobals : public RubyFlowTest {
 protected:
  // An engine with a window: message boxes need one.
  void ShowWindow(bool shown) { bench.engine->GetWindowState().m_schematicWnd = shown ? &window : nullptr; }
  ~RubyGlobals() override { ShowWindow(false); }
  CSchematicWnd window;
};

TEST_F(RubyGlobals, MessageBoxQueuesTheStyleItsOptionsNameAndTheAnswerReachesTheScript) {
  qm::MessageBoxRecorder boxes;
  ShowWindow(true);
  struct Row {
    const char* call;
    int answer;
    const char* text;
    const char* caption;
    UINT style;
    const char* finished;  // what messageBoxFinished received
  } rows[] = {
      {"messageBox(7, 't', 'T', 'YesNo Question DEFBUTTON2')", IDNO, "t", "T",
       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "[7, \"no\"]"},
      {"messageBox('t')", IDOK, "t", "Alert", MB_OK, "[0, \"ok\"]"},
      {"messageBox(3, 'u', 'V', 'yesnocancel warning')", IDCANCEL, "u", "V", MB_YESNOCANCEL | MB_ICONEXCLAMATION,
       "[3, \"cancel\"]"},
      {"messageBox(4, 'w', 'X', '')", IDOK, "w", "X", MB_OK, "[4, \"ok\"]"},
      {"messageBox(5, 'w')", IDOK, "w", "Alert", MB_OK, "[5, \"ok\"]"},
      {"messageBox(6, 'a', 'b', 'abortretryignore hand defbutton3 information')", IDRETRY, "a", "b",
       MB_ABORTRETRYIGNORE | MB_ICONINFORMATION | MB_DEFBUTTON3, "[6, \"retry\"]"},
      {"messageBox(8, 'a', 'b', 'RetryCancel Error DefButton4')", IDRETRY, "a", "b",
       MB_RETRYCANCEL | MB_ICONSTOP | MB_DEFBUTTON4, "[8, \"retry\"]"},
      {"messageBox(9, 'a', 'b', 'okcancel exclaim')", IDOK, "a", "b", MB_OKCANCEL | MB_ICONEXCLAMATION,
       "[9, \"ok\"]"},
      {"messageBox(10, 'a', 'b', 'yesno')", IDYES, "a", "b", MB_YESNO, "[10, \"yes\"]"},
      {"messageBox(11, 'a', 'b', 'yesno')", 99, "a", "b", MB_YESNO, "[11, \"\"]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    boxes.Clear();
    boxes.Answer([&](const qm::MessageBoxRecord&) { return row.answer; });
    ruby->SetCode(("def messageBoxFinished(id, answer); @finished = [id, answer]; end\n@r = " +
                   std::string(row.call)).c_str());
    EXPECT_EQ(ScriptText(ruby, "@r"), CString("true"));
    EXPECT_TRUE(boxes.Boxes().empty()) << "shown on the user-interface thread, not by the script";
    Pass(10);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, row.text);
    EXPECT_EQ(boxes.Boxes()[0].caption, row.caption);
    EXPECT_EQ(boxes.Boxes()[0].type, row.style);
    EXPECT_EQ(ScriptText(ruby, "@finished"), CString(row.finished));
  }
  // Without a text or a window nothing is queued.
  boxes.Clear();
  ruby->SetCode("@r = messageBox()");
  EXPECT_EQ(ScriptText(ruby, "@r"), CString("nil"));
  ShowWindow(false);
  ruby->SetCode("@r = messageBox(1, 'no window')");
  EXPECT_EQ(ScriptText(ruby, "@r"), CString("nil"));
  Pass(10);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A reader that notes the cursor's display count whenever a float reaches it.
class CursorProbe : public FlowProbe {
 public:
  using FlowProbe::FlowProbe;
  void L2R_TriggerId(int stamp, int in) override {
    FlowProbe::L2R_TriggerId(stamp, in);
    cursorAtValue.push_back(GetCursorDisplayCount());
  }
  std::vector<int> cursorAtValue;
};

// A box or a cursor change comes after the outputs the script sent before it: the
// reader has the value when the box shows and before the cursor changes.
TEST_F(RubyGlobals, ABoxOrACursorChangeComesAfterTheOutputsSentBeforeIt) {
  qm::MessageBoxRecorder boxes;
  ShowWindow(true);
  AddRubyOutput(ruby, CT_FLOAT);
  AddRubyOutput(ruby, CT_STRING);
  LinkToProbe(0, 0);
  LinkToProbe(1, 3);
  size_t floatsAtBox = 0, textsAtBox = 0;
  boxes.Answer([&](const qm::MessageBoxRecord&) {
    floatsAtBox = probe->floats.size();
    textsAtBox = probe->texts.size();
    return IDOK;
  });
  struct Row {
    const char* code;
    size_t floats, texts;
  } rows[] = {{"output(0, 5.0); messageBox(1, 'x')", 1, 0}, {"output(1, 'five'); messageBox(1, 'x')", 0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    boxes.Clear();
    probe->floats.clear();
    probe->texts.clear();
    floatsAtBox = textsAtBox = 0;
    Pass(10);  // a box due at 0 would come first from now on
    ruby->SetCode(row.code);
    Pass(10);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(floatsAtBox, row.floats);
    EXPECT_EQ(textsAtBox, row.texts);
  }
  auto* reader = bench.Add<CursorProbe>(FlowProbe::kTypeId, 60, 30);
  bench.Link(ruby, 0, reader, 0);
  reader->cursorAtValue.clear();
  const int shown = GetCursorDisplayCount();
  ruby->SetCode("output(0, 5.0); showCursor(false)");
  Pass(10);
  EXPECT_EQ(reader->cursorAtValue, std::vector<int>{shown});
  EXPECT_EQ(GetCursorDisplayCount(), shown - 1);
  ruby->SetCode("showCursor(true)");
  Pass(10);
  EXPECT_EQ(GetCursorDisplayCount(), shown);
}

TEST_F(RubyGlobals, AlertShowsItsTextAtOnceWithOrWithoutAComponent) {
  qm::MessageBoxRecorder boxes;
  EXPECT_EQ(ScriptText(ruby, "alert('careful')"), CString("nil"));
  RubyBench alone(false);
  CInstRubyEdit* loose = alone.AddRuby();
  EXPECT_EQ(ScriptText(loose, "alert(42)"), CString("nil"));
  ASSERT_EQ(boxes.Boxes().size(), 2u) << "shown on the interpreter thread before the call returns";
  EXPECT_EQ(boxes.Boxes()[0].text, "careful");
  EXPECT_EQ(boxes.Boxes()[0].type, (UINT)MB_OK);
  EXPECT_EQ(boxes.Boxes()[1].text, "42");
}

// A stand-in for the desktop's player, first on PATH: it writes the file it was given
// to a log; "hold.wav" then waits until the test writes to a pipe; "bad.wav" fails.
class RubySound : public RubyGlobals {
 protected:
  RubySound() {
    mkdir((folder / "bin").c_str(), 0755);
    mkdir((folder / "songs").c_str(), 0755);
    mkfifo(Fifo().c_str(), 0600);
    WriteText(folder / "bin/pw-play", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Log() + "'\ncase \"$1\" in\n" +
                                         "*hold.wav) read x < '" + Fifo() + "' ;;\n*bad.wav) exit 1 ;;\nesac\n");
    chmod((folder / "bin/pw-play").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
    setenv("PATH", (folder / "bin").c_str(), 1);
    WriteText(folder / "songs/a.wav", "RIFF");
    bench.engine->GetLoadState().m_schematicPath = (folder / "songs/song.qmm").c_str();
  }
  ~RubySound() override {
    qm::ruby::CScriptSound::Instance().Stop();
    setenv("PATH", m_path.c_str(), 1);
  }
  std::string Log() const { return folder / "played.txt"; }
  std::string Fifo() const { return folder / "hold"; }
  std::vector<std::string> Played() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(Log()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  ScratchFolder folder{"qm-sound"};
  std::string m_path;
};

TEST_F(RubySound, FilesAreFoundAsNamedOrInTheSchematicsFolderAndSyncWaitsForTheEnd) {
  const std::string songs = folder / "songs";
  struct Row {
    std::string call;
    std::string played;  // "" when nothing plays
  } rows[] = {
      {"playSound('a.wav', 'SYNC')", songs + "/a.wav"},  // not in the working folder: the schematic's
      {"playSound('" + songs + "/a.wav', 'sync')", songs + "/a.wav"},
      {"playSound('" + folder.Path() + "\\\\songs\\\\a.wav', 'Sync')", songs + "/a.wav"},  // either separator
      {"playSound('b.wav', 'SYNC')", songs + "/b.wav"},  // the schematic's folder is not checked
      {"playSound('" + songs + "', 'SYNC')", songs + "/" + songs},  // a folder is no sound file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    std::remove(Log().c_str());
    EXPECT_EQ(ScriptText(ruby, row.call.c_str()), CString("true"));
    EXPECT_EQ(Played(), std::vector<std::string>{row.played});
  }
  // Without a schematic folder a name that is no file plays nothing.
  std::remove(Log().c_str());
  bench.engine->GetLoadState().m_schematicPath = "song.qmm";
  const int starts = qm::ruby::CScriptSound::Instance().GetStarts();
  EXPECT_EQ(ScriptText(ruby, "[playSound('a.wav', 'SYNC'), playSound, playSound('')]"),
            CString("[true, true, true]"));
  EXPECT_EQ(qm::ruby::CScriptSound::Instance().GetStarts(), starts);
}

TEST_F(RubySound, AsyncReturnsAtOnceLoopRepeatsAndNoFileStops) {
  qm::ruby::CScriptSound& sound = qm::ruby::CScriptSound::Instance();
  // Returns while the player still waits: the test lets it end.
  WriteText(folder / "songs/hold.wav", "RIFF");
  EXPECT_EQ(ScriptText(ruby, "playSound('hold.wav')"), CString("true"));
  {
    const int fd = open(Fifo().c_str(), O_WRONLY);  // opens once the player waits on it
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Played(), std::vector<std::string>{folder / "songs/hold.wav"});
    EXPECT_EQ(write(fd, "\n", 1), 1);
    close(fd);
  }
  // No file stops a sound that would otherwise wait for ever.
  EXPECT_EQ(ScriptText(ruby, "playSound('hold.wav', 'anything')"), CString("true"));
  const int fd = open(Fifo().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ScriptText(ruby, "playSound(nil)"), CString("true"));  // returns once the player has ended
  close(fd);
  // LOOP starts the sound again each time it ends.
  std::remove(Log().c_str());
  const int starts = sound.GetStarts();
  EXPECT_EQ(ScriptText(ruby, "playSound('a.wav', 'LOOP')"), CString("true"));
  EXPECT_TRUE(sound.WaitForStarts(starts + 3, std::chrono::seconds(20)));
  // A new sound replaces it.
  EXPECT_EQ(ScriptText(ruby, "playSound('a.wav', 'SYNC')"), CString("true"));
  const std::vector<std::string> played = Played();
  ASSERT_GE(played.size(), 3u) << "two whole runs of the loop before the third was cut, then the new sound";
  for (const std::string& line : played) EXPECT_EQ(line, folder / "songs/a.wav");
}

TEST_F(RubySound, WithoutAPlayerNothingPlaysAndTheLogSaysSoOnce) {
  setenv("PATH", (folder / "songs").c_str(), 1);
  qm::LogRecorder log;
  const int starts = qm::ruby::CScriptSound::Instance().GetStarts();
  EXPECT_EQ(ScriptText(ruby, "[playSound('a.wav'), playSound('a.wav', 'SYNC')]"), CString("[true, true]"));
  EXPECT_EQ(qm::ruby::CScriptSound::Instance().GetStarts(), starts);
  EXPECT_LE(log.Count("no sound player"), 1);
}

// Each run of the player is one turn of the sound's thread: a run that fails a check
// logs one line and ends only itself; a Sync call is answered and a loop plays on.
int g_failFromStart = 0;
void FailTheFirstRun(int starts) {
  if (starts == g_failFromStart) QM_CHECK(starts != g_failFromStart, "a run of the sound that fails its check");
}

TEST_F(RubySound, AFailedCheckInARunEndsOnlyThatRun) {
  qm::test::CShippedChecks shipped;
  qm::ruby::CScriptSound& sound = qm::ruby::CScriptSound::Instance();
  sound.SetRunObserver(&FailTheFirstRun);
  struct Row {
    const char* call;
    int runs;  // starts waited for after the call
  } rows[] = {
      {"playSound('a.wav', 'SYNC')", 1},
      {"playSound('a.wav', 'LOOP')", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    qm::LogRecorder log;
    const int starts = sound.GetStarts();
    g_failFromStart = starts + 1;
    EXPECT_EQ(ScriptText(ruby, row.call), CString("true"));
    EXPECT_TRUE(sound.WaitForStarts(starts + row.runs, std::chrono::seconds(20)));
    sound.Stop();
    EXPECT_EQ(log.Count("Script sound failed: check failed: a run of the sound that fails its check"), 1);
  }
  sound.SetRunObserver(nullptr);
}

// The goal lists stand in for the schematic reader: one text per line of the file;
// a file holding "refused" makes the reader throw, as a damaged schematic does.
std::vector<CString> ReadGoalLines(const CString& path) {
  const std::string text = ReadText(OsPathOf(path));
  if (text == "refused") throw std::runtime_error("damaged");
  std::vector<CString> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(CString(line.c_str()));
  return lines;
}

TEST_F(RubyGlobals, ExtractGoalDataMapsTheFolderTreeAndItsSchematicsGoals) {
  ScratchFolder scratch("qm-goals");
  const std::string f = scratch / "F";
  for (const char* sub : {"", "/x", "/a", "/b", "/c", "/c/d", "/c/d/e"}) mkdir((f + sub).c_str(), 0755);
  WriteText(f + "/hidden.qmm", "g,1,5\n");  // a folder with subfolders shows only them
  WriteText(f + "/a/one.qmm", "first,1,42\nsecond,0\nno comma\nthird,1,7,9\n");
  WriteText(f + "/a/two.qmm", "refused");
  WriteText(f + "/a/notes.txt", "x,1,1\n");
  WriteText(f + "/c/d/e/caf\xc3\xa9.qmm", "");
  qm::ruby::SetGoalListReader(&ReadGoalLines);
  struct Row {
    std::string folder;
    std::string expected;
  } rows[] = {
      {f + "/x", "{\"x\"=>{}}"},
      {f + "/a", "{\"a\"=>{\"one\"=>{\"first\"=>42, \"second\"=>-1, \"third\"=>7}, \"two\"=>{}}}"},
      {f,
       "{\"F\"=>{\"a\"=>{\"one\"=>{\"first\"=>42, \"second\"=>-1, \"third\"=>7}, \"two\"=>{}}, \"b\"=>{}, "
       "\"c\"=>{\"d\"=>{\"e\"=>{\"caf\xe9\"=>{}}}}, \"x\"=>{}}}"},
      {scratch.Path() + "\\\\F\\\\c\\\\", "{\"\"=>{\"d\"=>{\"e\"=>{\"caf\xe9\"=>{}}}}}"},
      {scratch / "none", "{\"none\"=>{}}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(std::string(ScriptText(ruby, ("extractGoalData('" + row.folder + "')").c_str())), row.expected);
  }
  // Names reach the script as UTF-8.
  EXPECT_EQ(ScriptText(ruby, ("extractGoalData('" + f + "/c')['c']['d']['e'].keys[0].bytes").c_str()),
            CString("[99, 97, 102, 195, 169]"));
  // The acceptance sample: one schematic and an empty subfolder.
  const std::string g = scratch / "G";
  mkdir(g.c_str(), 0755);
  mkdir((g + "/x").c_str(), 0755);
  WriteText(g + "/s.qmm", "goal,1,3\n");
  EXPECT_EQ(std::string(ScriptText(ruby, ("extractGoalData('" + g + "')").c_str())), "{\"G\"=>{\"x\"=>{}}}");
  qm::ruby::SetGoalListReader(nullptr);
}

}  // namespace
