// Device input on its own thread while the user-interface thread claims, releases
// and deletes the owners: a release returns only when no delivery to that owner is
// in flight. Run under ThreadSanitizer and AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "components/media/midi/MidiComponents.h"
#include "components/media/midi/MidiDevices.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "platform/midi_fake.h"

namespace {

// Counts deliveries that arrive after its release returned.
struct Owner : IMidiInputListener {
  using IMidiInputListener::IMidiInputListener;
  void OnMidiIn(const CMidiMessage&) override {
    if (released.load()) late.fetch_add(1);
    received.fetch_add(1);
  }
  std::atomic<bool> released{false};
  std::atomic<int> received{0};
  static std::atomic<int> late;
};
std::atomic<int> Owner::late{0};

class MidiThreads : public ::testing::Test {
 protected:
  MidiThreads() : m_backend({{"In A"}}, {}) {
    InstallTypeDefRows();
    SetMidiDeviceBackend(&m_backend);
    InstallMidiDevices();
    SetRunMode(RUNMODE_VST3);
    m_engine = std::make_unique<CSynth>();
  }
  ~MidiThreads() override {
    StopDevice();
    m_engine.reset();
    SetMidiDeviceHost(nullptr);
    SetMidiDeviceBackend(nullptr);
  }
  // The device thread delivers note-ons until stopped (or a bound is reached).
  void StartDevice() {
    m_device = std::thread([this] {
      for (int i = 0; i < 200000 && !m_stop.load(); ++i) m_backend.Deliver(0, {0x90, 60, 100});
    });
  }
  void StopDevice() {
    m_stop.store(true);
    if (m_device.joinable()) m_device.join();
  }
  qm::CFakeMidiBackend m_backend;
  std::unique_ptr<CSynth> m_engine;
  std::atomic<bool> m_stop{false};
  std::thread m_device;
};

TEST_F(MidiThreads, ReleasedOwnersGetNoFurtherDelivery) {
  CMidiDeviceTables& tables = m_engine->GetMidiDevices();
  Owner::late.store(0);
  StartDevice();
  for (int round = 0; round < 500; ++round) {
    auto owner = std::make_unique<Owner>(m_engine.get());
    ASSERT_TRUE(tables.ClaimMidiIn(0, owner.get()));
    // The first owner waits for the device thread, so that the rounds overlap it.
    while (round == 0 && owner->received.load() == 0) std::this_thread::yield();
    if (round % 2)
      ASSERT_TRUE(tables.ReleaseMidiIn(0, owner.get()));
    else
      ASSERT_TRUE(tables.ReleaseAllMidiIn(owner.get()));
    owner->released.store(true);
  }
  StopDevice();
  EXPECT_EQ(Owner::late.load(), 0);
}

TEST_F(MidiThreads, SelectorsDeletedWhileTheirDeviceDelivers) {
  StartDevice();
  const float at[2] = {0, 0};
  for (int round = 0; round < 300; ++round) {
    // As the user-interface thread does, which the scheduler's idle dispatch of
    // queued events never runs alongside.
    CSingleLock ui(&GetUiSideMutex());
    auto* select = new CInstMidiInSelect(512, m_engine->GetRootModule(), at);
    select->SelectIndex(0);
    ASSERT_EQ(select->GetClaimedIndex(), 0);
    if (round % 3 == 0) select->SelectIndex(-1);
    delete select;  // releases, then forgets the events it queued
  }
  StopDevice();
  EXPECT_TRUE(m_engine->GetMidiDevices().IsMidiInFree(0));
}

}  // namespace
