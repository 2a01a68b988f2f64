// The stand-alone hosts on the JACK server that the test script starts: the
// low-latency host runs a copy graph for a hundred periods, and the ring-buffer host
// plays through ALSA's jack PCM, which keeps the server's pace. Outside the script
// (no server named) the cases are skipped; inside it an unreachable server fails them.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cmake/MissingDependency.h"
#include "engine/root/CSynth.h"
#include "platform/asio_driver.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/tests/ShippedChecks.h"
#include "stream/audio/tests/AudioTestRig.h"
#include "stream/audio/tests/WaitUntil.h"

using namespace qm;
using namespace qm::test;

namespace {

bool ServerIsUp() {
  jack_status_t status;
  jack_client_t* client = jack_client_open("qm-audio-probe", JackNoStartServer, &status);
  if (!client) return false;
  jack_client_close(client);
  return true;
}

class AudioJack : public AudioRig {
 protected:
  void SetUp() override {
    const char* server = std::getenv("QM_JACK_SERVER");
    if (!server || !*server) QM_MISSING << "no JACK server: run through scripts/test";
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    ASSERT_TRUE(WaitUntil(ServerIsUp)) << "the script's JACK server " << server << " cannot be reached";
    AudioRig::SetUp();
  }
};

TEST_F(AudioJack, ACopyGraphRunsAHundredPeriods) {
  SetAsioDriverList(nullptr);
  CreateAsioDriverList();  // the JACK list
  auto* in = Make<CInstStreamAsioIn>(158);
  auto* out = Make<CInstStreamAsioOut>(160);
  std::vector<CString> names;
  AsioGetDriverNames(names);
  ASSERT_EQ(names, std::vector<CString>{CString("JACK")});
  in->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(AsioPreferredBufferSize(), 256);
  EXPECT_EQ(AsioGetSampleRate(), 48000.0f);
  EXPECT_FALSE(AsioSetSampleRate(44100));  // only the server's rate
  EXPECT_EQ(AsioGetSampleRate(), 48000.0f);
  bench->Link(in, 0, out, 0);
  bench->Link(in, 1, out, 1);
  Engine()->RebuildSound();
  const int first = AsioGetBlockCount();
  EXPECT_TRUE(WaitUntil([&] { return AsioGetBlockCount() - first >= 100; }));
  in->ToggleOption(0);
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_FALSE(AsioIsOpen());
  EXPECT_GE(Engine()->GetCpuMeter().GetLoad(), 0.0f);
}

std::atomic<int> g_jackBlocks{0};
void FailTheFirstBlock(int32_t, int32_t) {
  if (g_jackBlocks.fetch_add(1) == 0) QM_CHECK(g_jackBlocks.load() < 0, "a JACK block that fails its check");
}

// A block switch that fails a check, as the shipped libraries fail one, logs one line
// and ends only that block: the server's thread goes on with the next.
TEST_F(AudioJack, AFailedCheckInABlockEndsOnlyThatBlock) {
  qm::test::CShippedChecks shipped;
  LogRecorder log;
  std::unique_ptr<IAsioDriverList> list(CreateJackAsioDriverList());
  ASSERT_EQ(list->GetCount(), 1);
  IAsioDriver* driver = list->Open(0);
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(driver->init(nullptr));
  int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), kAsioOk);
  AsioBufferInfo infos[2] = {{1, 0, {}}, {0, 0, {}}};
  static const AsioCallbacks callbacks{&FailTheFirstBlock, nullptr, nullptr, nullptr};
  g_jackBlocks = 0;
  ASSERT_EQ(driver->createBuffers(infos, 2, preferred, &callbacks), kAsioOk);
  ASSERT_EQ(driver->start(), kAsioOk);
  EXPECT_TRUE(WaitUntil([] { return g_jackBlocks.load() >= 3; }));
  driver->stop();
  driver->disposeBuffers();
  list->Close(0);
  EXPECT_EQ(log.Count("JACK sound driver failed: check failed: a JACK block that fails its check"), 1);
}

TEST_F(AudioJack, TheAlsaJackPcmPacesTheRingBuffer) {
  std::unique_ptr<IDsBackend> alsa(CreateAlsaDsBackend());
  AddAlsaPcm(alsa.get(), "plug:jack", true, false);  // the jack PCM takes float only
  AddAlsaPcm(alsa.get(), "null", false, true);
  SetDirectSoundBackend(alsa.get());
  std::vector<CString> names;
  std::vector<int> outputs, inputs;
  GetDirectSoundOutputDevices(names, outputs);
  GetDirectSoundInputDevices(names, inputs);
  ASSERT_FALSE(outputs.empty());
  ASSERT_TRUE(DirectSoundOpen(inputs.back(), outputs.back(), 48000)) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(AlsaLastOutputName(alsa.get()), "plug:jack");
  EXPECT_TRUE(WaitUntil([&] { return AlsaFramesWritten(alsa.get()) >= 4800; }));
  DirectSoundClose();
  SetDirectSoundBackend(nullptr);
}

}  // namespace

namespace {

LRESULT IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(AudioJack, APeriodChangeAsksTheWindowForAReset) {
  SetAsioDriverList(nullptr);
  CreateAsioDriverList();
  HWND window = CreateWindowHandle(&IgnoreMessages);
  SetAudioMainWindow(window);
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2) << ::testing::PrintToString(boxes.Texts());
  jack_status_t status;
  jack_client_t* client = jack_client_open("qm-audio-period", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(jack_set_buffer_size(client, 512), 0);
  MSG msg{};
  const bool posted = WaitUntil([&] { return PeekMessage(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) != 0; });
  // The server keeps its period for the cases after this one.
  jack_set_buffer_size(client, 256);
  jack_client_close(client);
  ASSERT_TRUE(posted);
  EXPECT_EQ(msg.wParam, (WPARAM)2011);
  out->ToggleOption(0);
  SetAudioMainWindow(nullptr);
  DestroyWindow(window);
}

}  // namespace
