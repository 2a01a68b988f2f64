// The example synthesiser in a headless Ardour 7 session, exported by qm_export as a
// user exports it, in each plug-in format: a note source of Ardour's own Lua kind
// plays notes 57, 64 and 69 into the synthesiser's MIDI track while the transport
// rolls. The session is exported (offline) and then recorded while rolling (real
// time) onto an audio track; both sounds carry each note at its pitch and fall
// silent after each release. Ardour starts stopped, as every host does: the
// plug-in's all sound off on its first stopped block must not leave it mute.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/ScratchFiles.h"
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

class ArdourSession : public ::testing::Test {
 protected:
  // Exports the example synthesiser in the format, scans it, runs the session and
  // checks both of its sounds.
  void PlayTheSynthesiser(const Format& format) {
    SCOPED_TRACE(format.name);
    ASSERT_TRUE(fs::exists(kArdourLua)) << "Ardour 7 (package ardour) comes with scripts/install-deps";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
    const std::string home = m_dir / "home", plugins = m_dir / "plugins";
    fs::create_directories(home + "/.config/ardour7/scripts");
    qm::test::WriteText(home + "/.config/ardour7/scripts/quillmere_test_notes.lua", kNoteSource);
    ASSERT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", m_dir / "synth.qms"}).status, 0);
    const auto exported = RunTool(QM_EXPORT_TOOL, {format.exportFlags, "--name", "Session Synth", "--vendor",
                                                   "Quillmere", "--version", "1", "--kind", "1", "--sub-category",
                                                   "Instrument|Synth", "--unique-id", "QmSs", "--ruby-libraries",
                                                   "none", "--folder", plugins, m_dir / "synth.qms"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    const std::string library = exported.output.substr(0, exported.output.find('\n'));
    ASSERT_TRUE(fs::exists(library)) << exported.output;
    // Ardour takes the scanner's cache only when it is newer than the library.
    fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::seconds(30));
    qm::test::WriteText(home + "/.config/ardour7/config",
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n") +
                            "    <Option name=\"" + format.useOption + "\" value=\"1\"/>\n    <Option name=\"" +
                            format.pathOption + "\" value=\"" + plugins + "\"/>\n  </Config>\n</Ardour>\n");
    const std::vector<std::string> env = {"-u", "DISPLAY", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_CACHE_HOME=" + home + "/.cache",
                                          std::string("LD_LIBRARY_PATH=") + kScannerFolder};
    std::vector<std::string> scan = env;
    const std::string bundle = library.substr(0, library.find(".vst3/") == std::string::npos
                                                     ? library.size()
                                                     : library.find(".vst3/") + 5);
    scan.insert(scan.end(), {std::string(kScannerFolder) + "/" + format.scanner, "-f", bundle});
    const std::string scanned = RunTool("/usr/bin/env", scan).output;

    // Ardour 7's headless session program now and then dies of its own heap checks
    // ("free(): invalid next size", "munmap_chunk(): invalid pointer") while exporting
    // or closing, with its own synthesiser in our place as well: a session that Ardour
    // ended by a signal before it was done runs again in fresh folders. Whatever ends
    // otherwise, or three times, fails.
    std::string session, out, said;
    for (int attempt = 0; attempt < kSessionAttempts; ++attempt) {
      const std::string suffix = attempt ? "-" + std::to_string(attempt) : "";
      session = m_dir / ("session" + suffix);
      out = m_dir / ("export" + suffix);
      fs::create_directories(out);
      const std::string script = m_dir / ("session" + suffix + ".lua");
      qm::test::WriteText(script, SessionScript(format, session, out));
      std::vector<std::string> run = env;
      run.insert(run.end(), {kArdourLua, script});
      const qm::test::CToolRun ran = RunTool("/usr/bin/env", run);
      said = "\n" + ran.output;
      if (said.find("\nrecorded") != std::string::npos || ran.status < 128) break;
      std::printf("Ardour ended by signal %d before the session was done; it runs again\n", ran.status - 128);
    }
    ASSERT_NE(said.find("\nrecorded"), std::string::npos) << scanned << said;

    qm::test::CSound exportedSound, recorded;
    ASSERT_TRUE(qm::test::ReadWav(FirstFile(out, ".wav", ""), exportedSound)) << said;
    ASSERT_TRUE(qm::test::ReadWav(FirstFile(session + "/interchange", ".wav", "Rec"), recorded)) << said;
    CheckNotes("export", exportedSound);
    CheckNotes("rolling", recorded);
  }

  static std::string SessionScript(const Format& format, const std::string& session, const std::string& out) {
    const std::string type = std::string("ARDOUR.PluginType.") + format.ardourType;
    return "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
           "backend:set_sample_rate(48000)\nAudioEngine:start(false)\n"
           "local s = create_session(\"" + session + "\", \"s\", 48000)\n"
           // Listing the plug-ins makes Ardour read the scanner's cache.
           "for i in ARDOUR.LuaAPI.list_plugins():iter() do end\n"
           "local info = ARDOUR.LuaAPI.new_plugin_info(\"Session Synth\", " + type + ")\n"
           "if info:isnil() then print(\"no synth\") return end\n"
           "local t = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1), "
           "ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, info, nil, nil, 1, \"Synth\", "
           "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()\n"
           "local notes = ARDOUR.LuaAPI.new_luaproc(s, \"Quillmere Test Notes\")\n"
           "if notes:isnil() then print(\"no note source\") return end\n"
           "t:add_processor_by_index(notes, 0, nil, true)\n"
           // The engine runs stopped for a while, as a session that was just opened.
           "ARDOUR.LuaAPI.usleep(500000)\n"
           "local e = s:simple_export()\n"
           "e:set_folder(\"" + out + "\")\ne:set_name(\"export\")\n"
           "e:set_range(0, " + std::to_string((int)(kSeconds * 48000)) + ")\n"
           // The preset "WAV @ session-rate" that Ardour ships.
           "if not e:set_preset(\"75969a1c-3133-4694-864b-a1fa50e43348\") then print(\"no preset\") return end\n"
           "print(\"exported \" .. tostring(e:run_export()))\n"
           // The synthesiser's outputs recorded onto an audio track while rolling.
           "local rec = s:new_audio_track(2, 2, nil, 1, \"Rec\", ARDOUR.PresentationInfo.max_order, "
           "ARDOUR.TrackMode.Normal, true, false):front()\n"
           "rec:input():disconnect_all(nil)\n"
           "for c = 0, 1 do rec:input():audio(c):connect(t:output():audio(c):name()) end\n"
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

  // The first file below `folder` whose name ends in `suffix` and holds `part`.
  static std::string FirstFile(const std::string& folder, const std::string& suffix, const std::string& part) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          name.find(part) != std::string::npos)
        found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? folder + "/(none)" : found.front();
  }

  static void CheckNotes(const char* what, const qm::test::CSound& sound) {
    SCOPED_TRACE(what);
    ASSERT_GE(sound.Frames(), (int)((kSeconds - 0.5) * sound.rate));
    EXPECT_LT(qm::test::PeakOf(sound, 0.0, kNotes[0].on - 0.05), kSilence) << "sound before the first note";
    for (const Note& note : kNotes) {
      SCOPED_TRACE(note.pitch);
      EXPECT_GT(qm::test::PeakOf(sound, note.on + 0.1, note.off), 0.01) << "the note is silent";
      EXPECT_NEAR(qm::test::PitchOf(sound, note.on + 0.2, note.off - 0.1), qm::test::NoteHz(note.pitch), 0.5);
      EXPECT_LT(qm::test::PeakOf(sound, note.off + 0.1, note.off + 0.45), kSilence) << "still sounding after release";
    }
  }

  qm::test::ScratchFolder m_dir{"qm-ardour-session"};
};

TEST_F(ArdourSession, TheVst3SynthesiserSoundsInExportAndWhileRolling) {
  PlayTheSynthesiser({"VST 3", "--vst3", "VST3", "ardour-vst3-scanner", "plugin-path-vst3", "use-vst3"});
}

TEST_F(ArdourSession, TheVst2SynthesiserSoundsInExportAndWhileRolling) {
  PlayTheSynthesiser({"VST 2", "--vst2", "LXVST", "ardour-vst-scanner", "plugin-path-lxvst", "use-lxvst"});
}

}  // namespace
