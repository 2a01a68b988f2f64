// An exported program live on the JACK server that scripts/test starts: it registers
// its client and output ports, a client of the test connected to them hears the
// tone, and SIGINT ends it with status 0 at once.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "cmake/MissingDependency.h"
#include "runnel/tests/ProgramTestKit.h"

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
  ScratchFolder m_dir{"qm-program-live"};
  pid_t m_pid = 0;
};

// How long each step may take on a loaded machine; a hang is left to CTest's time-out.
constexpr auto kPatience = std::chrono::seconds(60);

TEST_F(ProgramLive, RegistersItsPortsPlaysAndEndsOnSigint) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--start-audio"});
  ASSERT_FALSE(program.empty());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

  CListener listener;
  jack_status_t status;
  listener.client = jack_client_open("qm-program-listener", JackNoStartServer, &status);
  ASSERT_NE(listener.client, nullptr);
  listener.port = jack_port_register(listener.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(listener.client, &CListener::Process, &listener);
  ASSERT_EQ(jack_activate(listener.client), 0);
  // The program's output ports: its client's first playback-side ports. A program that
  // ends first (a failed start, a sanitizer's report) is named at once with its status.
  std::string source;
  int early = 0;
  bool ended = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        ended = waitpid(m_pid, &early, WNOHANG) == m_pid;
        const char** ports = jack_get_ports(listener.client, "^quillmere:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (ports && ports[0]) source = ports[0];
        if (ports) jack_free(ports);
        return ended || !source.empty();
      },
      kPatience))
      << "the program registered no output port";
  if (ended) m_pid = 0;
  ASSERT_FALSE(ended) << "the program ended before its ports were seen: "
                      << (WIFEXITED(early) ? "status " + std::to_string(WEXITSTATUS(early))
                                           : "signal " + std::to_string(WTERMSIG(early)));
  // The ports take connections once the program's client is active.
  ASSERT_TRUE(WaitFor([&] { return jack_connect(listener.client, source.c_str(), jack_port_name(listener.port)) == 0; },
                      kPatience))
      << source;
  EXPECT_TRUE(WaitFor([&] { return listener.peak.load() > 0.1f; }, kPatience))
      << "peak " << listener.peak.load() << " after " << listener.periods.load() << " periods";

  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  int raw = 0;
  ended = WaitFor([&] { return waitpid(m_pid, &raw, WNOHANG) == m_pid; }, kPatience);
  ASSERT_TRUE(ended) << "the program did not end on SIGINT";
  m_pid = 0;
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
