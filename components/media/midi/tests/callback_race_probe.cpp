// A deliberate data race on a thread that JACK starts, for the thread sanitizer build:
// the race must be reported with the suppressions every test program uses, which leave
// out JACK's ring buffers by function, never the library whose threads run our code.
//   callback_race_probe process   a JACK process callback counts cycles, main reads
//   callback_race_probe midi-in   a MIDI input callback (RtMidi over JACK) counts
//                                 messages, main reads; RtMidi's own ring buffer traffic
//                                 stays quiet
// The JACK server is the one scripts/run-suite starts (QM_JACK_SERVER); without it the
// probe is skipped, or fails under the test command (QM_TEST_REQUIRE_ALL=1).
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SanitizerDefaults.h"

namespace {

// Written on JACK's threads and read by main without synchronisation, on purpose.
long g_count = 0;

int RacyProcess(jack_nframes_t, void*) {
  ++g_count;
  return 0;
}

void RacyMidiIn(double, std::vector<unsigned char>*, void*) { ++g_count; }

// Reads the counter until it reaches `enough` or about two seconds pass.
long Watch(long enough, const std::vector<unsigned char>* note = nullptr, RtMidiOut* out = nullptr) {
  long seen = 0;
  for (int i = 0; i < 400 && seen < enough; ++i) {
    if (out) out->sendMessage(note);
    usleep(5000);
    seen = g_count;
  }
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const char* server = getenv("QM_JACK_SERVER");
  if (!server || !*server) {
    // The test command starts the server and says so (QM_TEST_REQUIRE_ALL=1): there a
    // missing server is a failure, as for the test programs, not a skip.
    const char* requireAll = getenv("QM_TEST_REQUIRE_ALL");
    if (requireAll && requireAll[0] == '1') {
      puts("missing (scripts/run-suite starts it): the JACK server; no server name in the environment");
      return 1;
    }
    puts("QM_JACK_SERVER not set: run through scripts/sanitize tsan; skipped");
    return 0;
  }
  const bool midi = argc > 1 && strcmp(argv[1], "midi-in") == 0;
  const auto options = (jack_options_t)(JackNoStartServer | JackServerName);
  // The script starts the server just before the tests: it gets a few seconds to come up.
  jack_status_t status;
  jack_client_t* client = nullptr;
  for (int tries = 0; !client && tries < 100; ++tries) {
    client = jack_client_open("qm-race-probe", options, &status, server);
    if (!client) usleep(100000);
  }
  if (!client) {
    printf("JACK server %s not reached\n", server);
    return 1;
  }
  long seen = 0;
  if (!midi) {
    jack_set_process_callback(client, RacyProcess, nullptr);
    jack_activate(client);
    seen = Watch(20);
    jack_deactivate(client);
  } else {
    setenv("JACK_DEFAULT_SERVER", server, 1);
    RtMidiIn in(RtMidi::UNIX_JACK, "qm-race-in");
    RtMidiOut out(RtMidi::UNIX_JACK, "qm-race-out");
    in.setCallback(RacyMidiIn);
    in.openVirtualPort("in");
    out.openVirtualPort("out");
    if (jack_connect(client, "qm-race-out:out", "qm-race-in:in") != 0) {
      puts("ports not connected");
      return 1;
    }
    const std::vector<unsigned char> note{0x90, 60, 100};
    seen = Watch(5, &note, &out);
  }
  jack_client_close(client);
  printf("counted %ld\n", seen);
  return seen > 0 ? 0 : 1;
}
