// An exported program live on the JACK server that scripts/test starts: it registers
// its client and output ports, a client of the test connected to them hears the
// tone, and SIGINT ends it with status 0 at once. A program whose schematic chooses
// no device (the synth) plays its module's pins through a client of its own, with a
// MIDI input whose notes sound at their pitch.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cmake/MissingDependency.h"
#include "runnel/tests/ProgramTestKit.h"
#include "tools/tests/SoundCheck.h"

extern char** environ;

namespace {

using namespace qm::test;

struct CListener {
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::atomic<float> peak{0.0f};
  std::atomic<int> periods{0};

  static int Process(jack_nframes_t frames, void* self) {
    auto* l = static_cast<CListener*>(self);
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(l->port, frames));
    float peak = l->peak.load();
    for (jack_nframes_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
    l->peak.store(peak);
    l->periods.fetch_add(1);
    return 0;
  }
  ~CListener() {
    if (client) jack_client_close(client);
  }
};

// How long each step may take on a loaded machine; a hang is left to CTest's time-out.
constexpr auto kPatience = std::chrono::seconds(60);

// The first port of the program's client of that type and direction, or "".
std::string ProgramPort(jack_client_t* client, const char* type, unsigned long flags) {
  std::string name;
  const char** ports = jack_get_ports(client, "^quillmere:", type, flags);
  if (ports && ports[0]) name = ports[0];
  if (ports) jack_free(ports);
  return name;
}

class ProgramLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("QM_JACK_SERVER");
    if (!server || !*server) QM_MISSING << "no JACK server: run through scripts/test";
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // The exported program, started.
  void Spawn(const std::string& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  // Waits until `seen` answers true while the program runs; a program that ends first
  // (a failed start, a sanitizer's report) is named at once with its status.
  void WaitWhileRunning(const std::function<bool()>& seen, const std::string& what) {
    int early = 0;
    bool ended = false;
    ASSERT_TRUE(WaitFor(
        [&] {
          ended = waitpid(m_pid, &early, WNOHANG) == m_pid;
          return ended || seen();
        },
        kPatience))
        << "the program registered no ports: " << what;
    if (ended) m_pid = 0;
    ASSERT_FALSE(ended) << "the program ended while the test waited for " << what << ": "
                        << (WIFEXITED(early) ? "status " + std::to_string(WEXITSTATUS(early))
                                             : "signal " + std::to_string(WTERMSIG(early)));
  }
  // SIGINT ends the program at once with status 0.
  void ExpectEndsOnSigint() {
    ASSERT_EQ(kill(m_pid, SIGINT), 0);
    int raw = 0;
    const bool ended = WaitFor([&] { return waitpid(m_pid, &raw, WNOHANG) == m_pid; }, kPatience);
    ASSERT_TRUE(ended) << "the program did not end on SIGINT";
    m_pid = 0;
    EXPECT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
  }
  ScratchFolder m_dir{"qm-program-live"};
  pid_t m_pid = 0;
};

TEST_F(ProgramLive, RegistersItsPortsPlaysAndEndsOnSigint) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--start-audio"});
  ASSERT_FALSE(program.empty());
  Spawn(program);

  CListener listener;
  jack_status_t status;
  listener.client = jack_client_open("qm-program-listener", JackNoStartServer, &status);
  ASSERT_NE(listener.client, nullptr);
  listener.port = jack_port_register(listener.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(listener.client, &CListener::Process, &listener);
  ASSERT_EQ(jack_activate(listener.client), 0);
  // The program's output ports: its client's first playback-side ports.
  std::string source;
  ASSERT_NO_FATAL_FAILURE(WaitWhileRunning(
      [&] { return !(source = ProgramPort(listener.client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)).empty(); },
      "its output port"));
  // The ports take connections once the program's client is active.
  ASSERT_TRUE(WaitFor([&] { return jack_connect(listener.client, source.c_str(), jack_port_name(listener.port)) == 0; },
                      kPatience))
      << source;
  EXPECT_TRUE(WaitFor([&] { return listener.peak.load() > 0.1f; }, kPatience))
      << "peak " << listener.peak.load() << " after " << listener.periods.load() << " periods";
  ExpectEndsOnSigint();
}

// Plays one note into a MIDI port and records what comes back on an audio port, from
// the period of the note on.
struct CNotePlayer {
  static constexpr int kSeconds = 3;
  jack_client_t* client = nullptr;
  jack_port_t* midi = nullptr;
  jack_port_t* in = nullptr;
  std::vector<float> heard;  // room for kSeconds, made before activation
  std::atomic<int> recorded{0};
  std::atomic<bool> play{false};
  bool played = false;  // the server's thread only
  int note = 69;

  static int Process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<CNotePlayer*>(self);
    void* out = jack_port_get_buffer(p->midi, frames);
    jack_midi_clear_buffer(out);
    if (p->play.load() && !p->played) {
      const jack_midi_data_t on[3] = {0x90, (jack_midi_data_t)p->note, 100};
      jack_midi_event_write(out, 0, on, 3);
      p->played = true;
    }
    if (p->played) {
      const auto* samples = static_cast<const float*>(jack_port_get_buffer(p->in, frames));
      int at = p->recorded.load();
      for (jack_nframes_t i = 0; i < frames && at < (int)p->heard.size(); ++i) p->heard[(size_t)at++] = samples[i];
      p->recorded.store(at);
    }
    return 0;
  }
  ~CNotePlayer() {
    if (client) jack_client_close(client);
  }
};

TEST_F(ProgramLive, ASchematicWithoutADevicePlaysItsPinsAndANoteSoundsAtItsPitch) {
  const std::string program = ExportExampleProgram(m_dir, "", "Synth", {"--start-audio"});
  ASSERT_FALSE(program.empty());
  Spawn(program);

  CNotePlayer player;
  jack_status_t status;
  player.client = jack_client_open("qm-note-player", JackNoStartServer, &status);
  ASSERT_NE(player.client, nullptr);
  player.midi = jack_port_register(player.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  player.in = jack_port_register(player.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  const double rate = jack_get_sample_rate(player.client);
  player.heard.assign((size_t)(rate * CNotePlayer::kSeconds), 0.0f);
  jack_set_process_callback(player.client, &CNotePlayer::Process, &player);
  ASSERT_EQ(jack_activate(player.client), 0);
  // The program's first audio output and its MIDI input.
  std::string source, notes;
  ASSERT_NO_FATAL_FAILURE(WaitWhileRunning(
      [&] {
        source = ProgramPort(player.client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        notes = ProgramPort(player.client, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        return !source.empty() && !notes.empty();
      },
      "its audio output and MIDI input"));
  ASSERT_TRUE(WaitFor([&] { return jack_connect(player.client, source.c_str(), jack_port_name(player.in)) == 0; },
                      kPatience))
      << source;
  ASSERT_TRUE(WaitFor([&] { return jack_connect(player.client, jack_port_name(player.midi), notes.c_str()) == 0; },
                      kPatience))
      << notes;
  player.play.store(true);
  ASSERT_TRUE(WaitFor([&] { return player.recorded.load() >= (int)player.heard.size(); }, kPatience))
      << player.recorded.load() << " samples heard";
  qm::test::CSound sound;
  sound.channels = 1;
  sound.rate = rate;
  sound.samples = player.heard;
  EXPECT_GT(qm::test::PeakOf(sound, 0.2, 2.5), 0.01) << "the note is heard";
  const double pitch = qm::test::PitchOf(sound, 0.3, 1.5);
  RecordProperty("pitch_hz", std::to_string(pitch));
  EXPECT_NEAR(pitch, qm::test::NoteHz(player.note), 1.0);

  ExpectEndsOnSigint();
}

}  // namespace
