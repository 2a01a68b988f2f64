// MIDI recorded from a device thread while the offline driver plays the same track,
// with the user-interface side servicing the media; also run under the thread and
// address sanitizers.
#include <atomic>
#include <thread>

#include "components/media/sequencer/tests/SeqTestKit.h"
#include "stream/audio/tests/AudioTestRig.h"

using namespace qm;
using namespace qm::test;

namespace {

class SeqThreads : public AudioRig {
 protected:
  void SetUp() override {
    AudioRig::SetUp();
    InstallSequencer();
  }
  void TearDown() override {
    owner.reset();
    AudioRig::TearDown();
    SetSeqTransportFactory(nullptr);
  }
  std::unique_ptr<FakeOwner> owner;
};

TEST_F(SeqThreads, DeviceMidiRecordsWhileTheDriverPlaysTheTrack) {
  UseAsio({FloatDriver("Offline", 2, 2, 64)});
  auto* out = Make<CInstStreamAsioOut>(160);
  out->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 2);
  auto* transport = dynamic_cast<CSeqTransport*>(Engine()->GetSeqTransport());
  ASSERT_NE(transport, nullptr);
  owner = std::make_unique<FakeOwner>(Engine(), 1);
  owner->Register();
  owner->SetFlags(false, false, true);
  // A loop of a fifth of a second: every wrap ends a recording on the driver's thread.
  transport->SetLoop(0, 9600, true);
  transport->Play();
  std::atomic<bool> done{false};
  std::thread device([&] {
    for (int i = 0; !done.load(); ++i) {
      owner->RecordMidi(CMidiMessage::FromShortMessage(i % 2 ? 0x80 : 0x90, 60 + i % 24, i % 2 ? 0 : 90));
      std::this_thread::yield();
    }
  });
  std::thread ui([&] {
    while (!done.load()) {
      transport->ServiceMedia();
      std::this_thread::yield();
    }
  });
  const int blocks = AsioDriver()->Pump(10000);
  done.store(true);
  device.join();
  ui.join();
  EXPECT_EQ(blocks, 10000);
  // A block end that met the lock taken is done at the next block's start.
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(owner->begins, owner->ends);
  transport->Stop();
  // Recordings were kept and named; the position went round the loop.
  const auto& clips = owner->Track()->GetClips();
  ASSERT_FALSE(clips.empty());
  for (CSeqClip* c : clips) {
    EXPECT_FALSE(c->IsBeingRecorded());
    EXPECT_EQ(c->GetName().str().rfind("Recording ", 0), 0u);
  }
  EXPECT_LT(transport->GetPlayPosition(), 9600u);
}

}  // namespace
