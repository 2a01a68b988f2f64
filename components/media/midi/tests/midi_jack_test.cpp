// MIDI devices over RtMidi's JACK API with a real JACK server: the test starts its
// own server on the dummy driver under a name of its own, and skips when jackd is
// missing or does not come up in time. Virtual ports of the test stand for the
// devices on the other side.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "cmake/MissingDependency.h"
#include "components/media/midi/MidiDevices.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "platform/rtmidi_flat.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kServerStartLimit = std::chrono::seconds(10);
constexpr auto kDeliveryLimit = std::chrono::seconds(5);

// Messages that arrive on another thread, and a bounded wait for them.
class Inbox {
 public:
  void Put(Bytes bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_got.push_back(std::move(bytes));
    m_changed.notify_all();
  }
  // The messages once the last one is last, or what came within the limit.
  std::vector<Bytes> WaitFor(const Bytes& last, std::chrono::milliseconds limit = kDeliveryLimit) {
    return WaitUntil([&](const std::vector<Bytes>& got) { return !got.empty() && got.back() == last; }, limit);
  }
  using Check = std::function<bool(const std::vector<Bytes>&)>;
  std::vector<Bytes> WaitUntil(const Check& done, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return done(m_got); });
    return m_got;
  }

  // A new port connection takes effect at a later cycle of the server, and under load
  // that can be late: the messages are sent again until the last one arrives or the
  // limit passes.
  std::vector<Bytes> SendUntilArrived(const std::function<void()>& send, const Bytes& last) {
    return SendUntil(send, [&](const std::vector<Bytes>& got) { return !got.empty() && got.back() == last; });
  }
  std::vector<Bytes> SendUntil(const std::function<void()>& send, const Check& done) {
    const auto end = std::chrono::steady_clock::now() + kDeliveryLimit;
    std::vector<Bytes> got;
    do {
      send();
      got = WaitUntil(done, std::chrono::milliseconds(250));
    } while (!done(got) && std::chrono::steady_clock::now() < end);
    return got;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Bytes> m_got;
};

struct Owner : IMidiInputListener {
  using IMidiInputListener::IMidiInputListener;
  void OnMidiIn(const CMidiMessage& m) override { inbox.Put(Bytes(m.GetBytes(), m.GetBytes() + m.GetLength())); }
  Inbox inbox;
};

bool ServerIsUp() {
  jack_status_t status;
  jack_client_t* client = jack_client_open("qm-probe", JackNoStartServer, &status);
  if (!client) return false;
  jack_client_close(client);
  return true;
}

std::string FindJackd() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/usr/sbin/"}) {
    std::string path = std::string(dir) + "jackd";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

int IndexOf(const std::vector<CString>& names, const char* part) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].str().find(part) != std::string::npos) return (int)i;
  return -1;
}

class MidiJack : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string jackd = FindJackd();
    if (jackd.empty()) QM_MISSING << "jackd is not installed";
    const std::string name = "qm-midi-test-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::vector<std::string> args = {jackd, "-n", name, "-r", "-d", "dummy", "-r", "48000", "-p", "256"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_server, jackd.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      m_server = 0;
      QM_MISSING << "jackd did not start";
    }
    // Bounded: the server needs a moment to come up.
    const auto until = std::chrono::steady_clock::now() + kServerStartLimit;
    while (!ServerIsUp()) {
      if (std::chrono::steady_clock::now() > until) QM_MISSING << "the JACK server did not come up";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    InstallMidiDevices();
    SetMidiDeviceBackend(nullptr);  // RtMidi over JACK
    SetRunMode(RUNMODE_VST3);
  }
  void TearDown() override {
    m_engine.reset();
    if (m_testIn) {
      rtmidi_close_port(m_testIn);
      rtmidi_in_free(m_testIn);
    }
    if (m_testOut) {
      rtmidi_close_port(m_testOut);
      rtmidi_out_free(m_testOut);
    }
    FreeMidiInDevices();
    FreeMidiOutDevices();
    SetMidiDeviceHost(nullptr);
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      int status = 0;
      waitpid(m_server, &status, 0);
    }
  }
  static void OnTestInput(double, const unsigned char* bytes, size_t count, void* user) {
    static_cast<Inbox*>(user)->Put(Bytes(bytes, bytes + count));
  }

  pid_t m_server = 0;
  RtMidiPtr m_testIn = nullptr;
  RtMidiPtr m_testOut = nullptr;
  Inbox m_testInbox;
  std::unique_ptr<CSynth> m_engine;
};

TEST_F(MidiJack, InputFromAPortReachesTheClaimingComponentIntact) {
  m_testOut = rtmidi_out_create(RTMIDI_API_UNIX_JACK, "qm-test-source");
  ASSERT_TRUE(m_testOut && m_testOut->ok);
  rtmidi_open_virtual_port(m_testOut, "TestOut");
  ASSERT_TRUE(m_testOut->ok);
  m_engine = std::make_unique<CSynth>();
  CMidiDeviceTables& tables = m_engine->GetMidiDevices();
  std::vector<CString> names;
  tables.GetMidiInNames(names);
  const int index = IndexOf(names, "TestOut");
  ASSERT_GE(index, 0);
  Owner owner(m_engine.get());
  ASSERT_TRUE(tables.ClaimMidiIn(index, &owner));

  const Bytes note = {0x90, 0x3C, 0x64};
  const Bytes sysex = {0xF0, 0x7E, 0x7F, 0x09, 0xF7};
  // Under load the server's dummy driver runs late cycles: the sending port may repeat
  // a message then, and a message sent while the server misses its cycles may be lost
  // (the first note among them). What arrives is intact, and a note sent with a sysex
  // arrives before it.
  const auto inOrder = [&](const std::vector<Bytes>& got) {
    for (size_t i = 0; i + 1 < got.size(); ++i)
      if (got[i] == note && got[i + 1] == sysex) return true;
    return false;
  };
  std::vector<Bytes> got = owner.inbox.SendUntil(
      [&] {
        rtmidi_out_send_message(m_testOut, note.data(), (int)note.size());
        rtmidi_out_send_message(m_testOut, sysex.data(), (int)sysex.size());
      },
      inOrder);
  EXPECT_TRUE(inOrder(got)) << got.size() << " messages";
  for (const Bytes& m : got) EXPECT_TRUE(m == note || m == sysex);
  tables.ReleaseAllMidiIn(&owner);
}

TEST_F(MidiJack, ANoteSentToOurOutputReachesAPort) {
  m_testIn = rtmidi_in_create(RTMIDI_API_UNIX_JACK, "qm-test-sink", 100);
  ASSERT_TRUE(m_testIn && m_testIn->ok);
  rtmidi_in_set_callback(m_testIn, &MidiJack::OnTestInput, &m_testInbox);
  rtmidi_open_virtual_port(m_testIn, "TestIn");
  ASSERT_TRUE(m_testIn->ok);
  m_engine = std::make_unique<CSynth>();
  CMidiDeviceTables& tables = m_engine->GetMidiDevices();
  std::vector<CString> names;
  tables.GetMidiOutNames(names);
  const int index = IndexOf(names, "TestIn");
  ASSERT_GE(index, 0);
  struct : IMidiOutputListener {
    using IMidiOutputListener::IMidiOutputListener;
  } owner(m_engine.get());
  ASSERT_TRUE(tables.ClaimMidiOut(index, &owner));
  const Bytes note = {0x91, 0x40, 0x50};
  bool sent = true;
  std::vector<Bytes> got = m_testInbox.SendUntilArrived(
      [&] { sent = tables.SendMidiOut(index, CMidiMessage::FromShortMessage(0x91, 0x40, 0x50)) && sent; }, note);
  EXPECT_TRUE(sent);
  ASSERT_FALSE(got.empty());
  for (const Bytes& m : got) EXPECT_EQ(m, note);
  tables.ReleaseAllMidiOut(&owner);
}

}  // namespace
