// The example synthesiser in a headless Ardour 7 session, exported by qm_export as a
// user exports it, in each plug-in format: a note source of Ardour's own Lua kind
// plays notes 57, 64 and 69 into the synthesiser's MIDI track while the transport
// rolls. The session is exported (offline) and then recorded while rolling (real
// time) onto an audio track; both sounds carry each note at its pitch and fall
// silent after each release. Ardour starts stopped, as every host does: the
// plug-in's all sound off on its first stopped block must not leave it mute.
// Two synthesisers exported from two documents of this build, each hearing its notes
// only through its own Ruby script, on two tracks of one session: both scripts run,
// in the one interpreter of Ardour's process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/modules/CInstCustom.h"
#include "platform/tests/ScratchFiles.h"
#include "tools/ExampleSchematic.h"
#include "tools/tests/SoundCheck.h"
#include "tools/tests/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using qm::test::RunTool;

const char* const kArdourLua = "/usr/bin/ardour7-lua";
const char* const kScannerFolder = "/usr/lib/ardour7";

// Ardour's Lua MIDI processor that plays the notes at fixed song positions while the
// transport rolls; nothing while it stands.
const char* const kNoteSource = R"(ardour {
  ["type"] = "dsp",
  name = "Quillmere Test Notes",
  category = "Utility",
  license = "MIT",
  author = "Quillmere tests",
  description = [[Notes 57, 64 and 69 for 1.5 s each, one every 2 s from 0.5 s, while rolling.]]
}

function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

local notes = { { 0.5, 57 }, { 2.5, 64 }, { 4.5, 69 } }
local events = nil

function dsp_run (_, _, n_samples)
  local rate = Session:nominal_sample_rate ()
  if not events then
    events = {}
    for _, n in ipairs (notes) do
      table.insert (events, { math.floor (n[1] * rate), { 0x90, n[2], 100 } })
      table.insert (events, { math.floor ((n[1] + 1.5) * rate), { 0x80, n[2], 0 } })
    end
  end
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  local cnt = 1
  for _, e in ipairs (events) do
    if e[1] >= pos and e[1] < pos + n_samples then
      midiout[cnt] = { time = e[1] - pos + 1, data = e[2] }
      cnt = cnt + 1
    end
  end
end
)";

struct Note {
  int pitch;
  double on, off;  // seconds
};
constexpr Note kNotes[] = {{57, 0.5, 2.0}, {64, 2.5, 4.0}, {69, 4.5, 6.0}};
constexpr double kSeconds = 7.0;
constexpr int kSessionAttempts = 3;
constexpr double kSilence = 1e-3;  // -60 dBFS: the 16-bit export's dither stays far below

struct Format {
  const char* name;         // for the messages
  const char* exportFlags;  // qm_export's kind option
  const char* ardourType;   // ARDOUR.PluginType
  const char* scanner;
  const char* pathOption;   // the configuration option of the plug-in folder
  const char* useOption;
};

const Format kVst3 = {"VST 3", "--vst3", "VST3", "ardour-vst3-scanner", "plugin-path-vst3", "use-vst3"};
const Format kVst2 = {"VST 2", "--vst2", "LXVST", "ardour-vst-scanner", "plugin-path-lxvst", "use-lxvst"};

// The example synthesiser whose MIDI reaches its voices only through a Ruby script
// that moves each note `shift` semitones up.
std::string TransposingScript(int shift) {
  return "def event(i, v, t)\n"
         "  v.data1 = v.data1 + " + std::to_string(shift) + "\n"
         "  output(0, v)\n"
         "end\n";
}

class ArdourSession : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_home + "/.config/ardour7/scripts");
    qm::test::WriteText(m_home + "/.config/ardour7/scripts/quillmere_test_notes.lua", kNoteSource);
  }

  // Exports the document as an instrument in the format into the plug-in folder; the
  // library's path.
  std::string ExportInstrument(const Format& format, const std::string& document, const char* name,
                               const char* uniqueId) {
    const auto exported = RunTool(QM_EXPORT_TOOL, {format.exportFlags, "--name", name, "--vendor", "Quillmere",
                                                   "--version", "1", "--kind", "1", "--sub-category",
                                                   "Instrument|Synth", "--unique-id", uniqueId, "--ruby-libraries",
                                                   "none", "--folder", m_plugins, document});
    EXPECT_EQ(exported.status, 0) << exported.output;
    const std::string library = exported.output.substr(0, exported.output.find('\n'));
    EXPECT_TRUE(fs::exists(library)) << exported.output;
    // Ardour takes the scanner's cache only when it is newer than the library.
    std::error_code ec;
    fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::seconds(30), ec);
    return library;
  }

  // Ardour's configuration that takes the format's plug-ins from the plug-in folder,
  // and the scanner's cache of each library; what the scanner said.
  std::string Scan(const Format& format, const std::vector<std::string>& libraries) {
    qm::test::WriteText(m_home + "/.config/ardour7/config",
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n") +
                            "    <Option name=\"" + format.useOption + "\" value=\"1\"/>\n    <Option name=\"" +
                            format.pathOption + "\" value=\"" + m_plugins + "\"/>\n  </Config>\n</Ardour>\n");
    std::string scanned;
    for (const std::string& library : libraries) {
      std::vector<std::string> scan = Environment();
      const size_t vst3 = library.find(".vst3/");
      const std::string bundle = vst3 == std::string::npos ? library : library.substr(0, vst3 + 5);
      scan.insert(scan.end(), {std::string(kScannerFolder) + "/" + format.scanner, "-f", bundle});
      scanned += RunTool("/usr/bin/env", scan).output;
    }
    return scanned;
  }

  // Runs the session script that `script` writes for a session folder and an export
  // folder; true when Ardour printed `last` ("recorded") at its end. Ardour 7's headless
  // session program now and then dies of its own heap checks ("free(): invalid next
  // size", "munmap_chunk(): invalid pointer") while exporting or closing, with its
  // own synthesiser in our place as well: a session that Ardour ended by a signal
  // before it was done runs again in fresh folders. Whatever ends otherwise, or
  // three times, fails. `m_session`, `m_export` and `m_said` tell of the last run.
  bool RunSession(const std::function<std::string(const std::string&, const std::string&)>& script,
                  const std::string& last = "recorded") {
    for (int attempt = 0; attempt < kSessionAttempts; ++attempt) {
      const std::string suffix = attempt ? "-" + std::to_string(attempt) : "";
      m_session = m_dir / ("session" + suffix);
      m_export = m_dir / ("export" + suffix);
      fs::create_directories(m_export);
      const std::string file = m_dir / ("session" + suffix + ".lua");
      qm::test::WriteText(file, script(m_session, m_export));
      std::vector<std::string> run = Environment();
      run.insert(run.end(), {kArdourLua, file});
      const qm::test::CToolRun ran = RunTool("/usr/bin/env", run);
      m_said = "\n" + ran.output;
      if (m_said.find("\n" + last) != std::string::npos) return true;
      // The shell reports a signal as 128 and more; no exit status at all is one too.
      if (ran.status >= 0 && ran.status < 128) return false;
      std::printf("Ardour ended by a signal before the session was done; it runs again\n");
    }
    return false;
  }

  // Exports the example synthesiser in the format, scans it, runs the session and
  // checks both of its sounds.
  void PlayTheSynthesiser(const Format& format) {
    SCOPED_TRACE(format.name);
    ASSERT_NO_FATAL_FAILURE(RequireArdour());
    if (IsSkipped()) return;
    ASSERT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", m_dir / "synth.qms"}).status, 0);
    const std::string library = ExportInstrument(format, m_dir / "synth.qms", "Session Synth", "QmSs");
    ASSERT_TRUE(fs::exists(library));
    const std::string scanned = Scan(format, {library});
    const bool done = RunSession([&](const std::string& session, const std::string& out) {
      return StartSession(session) + AddInstrumentTrack(format, "t", "Session Synth", "Synth") +
             // The engine runs stopped for a while, as a session that was just opened.
             "ARDOUR.LuaAPI.usleep(500000)\n" + ExportLines(out) + RecordLines({"t", "t"});
    });
    ASSERT_TRUE(done) << scanned << m_said;

    qm::test::CSound exportedSound, recorded;
    ASSERT_TRUE(qm::test::ReadWav(FirstFile(m_export, ".wav", ""), exportedSound)) << m_said;
    ASSERT_TRUE(qm::test::ReadWav(FirstFile(m_session + "/interchange", ".wav", "Rec"), recorded)) << m_said;
    CheckNotes("export", exportedSound);
    CheckNotes("rolling", recorded);
  }

  static void RequireArdour() {
    ASSERT_TRUE(fs::exists(kArdourLua)) << "Ardour 7 (package ardour) comes with scripts/install-deps";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
  }

  std::vector<std::string> Environment() const {
    return {"-u", "DISPLAY", "HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/.config",
            "XDG_CACHE_HOME=" + m_home + "/.cache", std::string("LD_LIBRARY_PATH=") + kScannerFolder};
  }

  // A session on Ardour's dummy audio device at 48 kHz, as `s`, with the plug-ins
  // read from the scanner's cache.
  static std::string StartSession(const std::string& session) {
    return "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
           "backend:set_sample_rate(48000)\nAudioEngine:start(false)\n"
           "local s = create_session(\"" + session + "\", \"s\", 48000)\n"
           // Listing the plug-ins makes Ardour read the scanner's cache.
           "for i in ARDOUR.LuaAPI.list_plugins():iter() do end\n";
  }

  // A MIDI track named `name` with the instrument `plugin`, fed by the note source, as
  // the Lua variable `var`.
  static std::string AddInstrumentTrack(const Format& format, const std::string& var, const std::string& plugin,
                                        const std::string& name) {
    const std::string type = std::string("ARDOUR.PluginType.") + format.ardourType;
    return "local " + var + "info = ARDOUR.LuaAPI.new_plugin_info(\"" + plugin + "\", " + type + ")\n" +
           "if " + var + "info:isnil() then print(\"no " + plugin + "\") return end\n" +
           "local " + var + " = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1), " +
           "ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, " + var + "info, nil, nil, 1, \"" + name +
           "\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()\n" +
           "local " + var + "notes = ARDOUR.LuaAPI.new_luaproc(s, \"Quillmere Test Notes\")\n" +
           "if " + var + "notes:isnil() then print(\"no note source\") return end\n" + var +
           ":add_processor_by_index(" + var + "notes, 0, nil, true)\n";
  }

  // The session exported (offline) into the folder, as "export".
  static std::string ExportLines(const std::string& out) {
    return "local e = s:simple_export()\n"
           "e:set_folder(\"" + out + "\")\ne:set_name(\"export\")\n"
           "e:set_range(0, " + std::to_string((int)(kSeconds * 48000)) + ")\n"
           // The preset "WAV @ session-rate" that Ardour ships.
           "if not e:set_preset(\"75969a1c-3133-4694-864b-a1fa50e43348\") then print(\"no preset\") return end\n"
           "print(\"exported \" .. tostring(e:run_export()))\n";
  }

  // An audio track "Rec" whose channel c records channel c of the track output of the
  // Lua variable `from[c]` while the transport rolls to the end; then the session is
  // saved and the script prints "recorded".
  static std::string RecordLines(const std::vector<std::string>& from) {
    std::string lines =
        "local rec = s:new_audio_track(2, 2, nil, 1, \"Rec\", ARDOUR.PresentationInfo.max_order, "
        "ARDOUR.TrackMode.Normal, true, false):front()\n"
        "rec:input():disconnect_all(nil)\n";
    for (size_t c = 0; c < from.size(); ++c)
      lines += "rec:input():audio(" + std::to_string(c) + "):connect(" + from[c] + ":output():audio(" +
               std::to_string(c) + "):name())\n";
    return lines +
           "rec:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)\n"
           "s:maybe_enable_record(false)\nARDOUR.LuaAPI.usleep(300000)\n"
           "s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)\n"
           // Until the song position passes the end, however busy the machine (a minute at most).
           "local waited = 0\n"
           "while s:transport_sample() < " + std::to_string((int)((kSeconds + 0.2) * 48000)) +
           " and waited < 1200 do ARDOUR.LuaAPI.usleep(50000) waited = waited + 1 end\n"
           "s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
           "ARDOUR.LuaAPI.usleep(1000000)\n"
           "s:save_state(\"\", false, false, false, false, false)\n"
           "print(\"recorded\")\n";
  }

  // The files below `folder` whose names end in `suffix` and hold `part`, in order.
  static std::vector<std::string> Files(const std::string& folder, const std::string& suffix,
                                        const std::string& part) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          name.find(part) != std::string::npos)
        found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  static std::string FirstFile(const std::string& folder, const std::string& suffix, const std::string& part) {
    const std::vector<std::string> found = Files(folder, suffix, part);
    return found.empty() ? folder + "/(none)" : found.front();
  }

  // Each note sounds at its pitch `shift` semitones up (in the first channel), nothing
  // sounds before the first note nor after each release.
  static void CheckNotes(const char* what, const qm::test::CSound& sound, int shift = 0) {
    SCOPED_TRACE(what);
    ASSERT_GE(sound.Frames(), (int)((kSeconds - 0.5) * sound.rate));
    EXPECT_LT(qm::test::PeakOf(sound, 0.0, kNotes[0].on - 0.05), kSilence) << "sound before the first note";
    for (const Note& note : kNotes) {
      SCOPED_TRACE(note.pitch);
      EXPECT_GT(qm::test::PeakOf(sound, note.on + 0.1, note.off), 0.01) << "the note is silent";
      EXPECT_NEAR(qm::test::PitchOf(sound, note.on + 0.2, note.off - 0.1), qm::test::NoteHz(note.pitch + shift), 0.5);
      EXPECT_LT(qm::test::PeakOf(sound, note.off + 0.1, note.off + 0.45), kSilence) << "still sounding after release";
    }
  }

  qm::test::ScratchFolder m_dir{"qm-ardour-session"};
  const std::string m_home = m_dir / "home", m_plugins = m_dir / "plugins";
  std::string m_session, m_export, m_said;
};

TEST_F(ArdourSession, TheVst3SynthesiserSoundsInExportAndWhileRolling) { PlayTheSynthesiser(kVst3); }

TEST_F(ArdourSession, TheVst2SynthesiserSoundsInExportAndWhileRolling) { PlayTheSynthesiser(kVst2); }

// The synthesiser's four programs reach Ardour in each format: from the scanned
// plug-in's information where Ardour reads programs there (VST 2: it asks the library
// for its program names), and from an instance on a track (VST 3: the controller's
// unit and its program list), each named as the plug-in names it.
TEST_F(ArdourSession, TheSynthesisersProgramsAreListedInBothFormats) {
  ASSERT_NO_FATAL_FAILURE(RequireArdour());
  if (IsSkipped()) return;
  ASSERT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", m_dir / "synth.qms"}).status, 0);
  struct Row {
    const Format* format;
    bool fromInfo;  // Ardour lists the format's programs from the scanned information
  } const rows[] = {{&kVst2, true}, {&kVst3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format->name);
    const std::string library = ExportInstrument(*row.format, m_dir / "synth.qms", "Session Synth", "QmSs");
    const std::string scanned = Scan(*row.format, {library});
    const std::string type = std::string("ARDOUR.PluginType.") + row.format->ardourType;
    const bool done = RunSession(
        [&](const std::string& session, const std::string&) {
          return StartSession(session) +
                 "local info = ARDOUR.LuaAPI.new_plugin_info(\"Session Synth\", " + type + ")\n"
                 "if info:isnil() then print(\"no Session Synth\") return end\n"
                 "for p in info:get_presets(false):iter() do print(\"info preset \" .. p.label) end\n"
                 "local t = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1), "
                 "ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, info, nil, nil, 1, \"Synth\", "
                 "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()\n"
                 "local plugin = t:nth_plugin(0):to_insert():plugin(0)\n"
                 "for _, name in ipairs({\"Soft Keys\", \"Bright Pluck\", \"Dark Bass\", \"Slow Pad\"}) do\n"
                 "  local r = plugin:preset_by_label(name)\n"
                 "  if r then print(\"instance preset \" .. r.label) end\n"
                 "end\n"
                 "print(\"listed\")\n";
        },
        "listed");
    ASSERT_TRUE(done) << scanned << m_said;
    // Whether Ardour printed a line that starts with `start` and holds `program`.
    const auto listed = [&](const std::string& start, const std::string& program) {
      for (size_t at = m_said.find("\n" + start); at != std::string::npos; at = m_said.find("\n" + start, at + 1)) {
        const std::string line = m_said.substr(at + 1, m_said.find('\n', at + 1) - at - 1);
        if (line.find(program) != std::string::npos) return true;
      }
      return false;
    };
    for (const char* program : {"Soft Keys", "Bright Pluck", "Dark Bass", "Slow Pad"}) {
      EXPECT_TRUE(listed("instance preset ", program)) << program << m_said;
      if (row.fromInfo) EXPECT_TRUE(listed("info preset ", program)) << program << m_said;
    }
    // The next format's session and plug-in folder start empty.
    fs::remove_all(m_plugins);
    fs::remove_all(m_session);
  }
}

// Two synthesisers exported from two documents, different in name and id, whose
// voices hear the notes only through their Ruby scripts: on two tracks of one
// session, the first's notes sound at their pitch (recorded from its track's L),
// the second's a fifth up (from its track's R), while the transport rolls. Should
// one library's scripts not run, or their outputs go nowhere (a second interpreter
// refused in the process: "Ruby disabled"; the script's methods not finding a
// joining library's component), that track stays silent.
TEST_F(ArdourSession, TwoInstrumentsWithScriptsBothRunThemInOneArdourProcess) {
  ASSERT_NO_FATAL_FAILURE(RequireArdour());
  if (IsSkipped()) return;
  struct Instrument {
    const char* name;
    const char* id;
    const char* var;
    int shift;
  } const instruments[] = {{"Scripted Synth A", "QmRa", "a", 0}, {"Scripted Synth B", "QmRb", "b", 7}};
  std::vector<std::string> libraries;
  for (const Instrument& instrument : instruments) {
    const std::string document = m_dir / (std::string(instrument.var) + ".qms");
    const std::string script = TransposingScript(instrument.shift);
    WriteModuleDocument([&](CInstCustom& top) { AddExampleSynth(top, script.c_str()); }, document.c_str());
    libraries.push_back(ExportInstrument(kVst3, document, instrument.name, instrument.id));
    ASSERT_TRUE(fs::exists(libraries.back()));
  }
  const std::string scanned = Scan(kVst3, libraries);
  const bool done = RunSession([&](const std::string& session, const std::string&) {
    std::string script = StartSession(session);
    for (const Instrument& instrument : instruments)
      script += AddInstrumentTrack(kVst3, instrument.var, instrument.name, instrument.name);
    return script + "ARDOUR.LuaAPI.usleep(500000)\n" + RecordLines({"a", "b"});
  });
  ASSERT_TRUE(done) << scanned << m_said;
  EXPECT_EQ(m_said.find("Ruby disabled"), std::string::npos) << m_said;
  // Ardour records each channel of the track into a file of its own: L, then R.
  const std::vector<std::string> files = Files(m_session + "/interchange", ".wav", "Rec");
  ASSERT_EQ(files.size(), 2u) << m_said;
  for (size_t c = 0; c < 2; ++c) {
    qm::test::CSound recorded;
    ASSERT_TRUE(qm::test::ReadWav(files[c], recorded)) << files[c];
    CheckNotes(files[c].c_str(), recorded, instruments[c].shift);
  }
}

}  // namespace
