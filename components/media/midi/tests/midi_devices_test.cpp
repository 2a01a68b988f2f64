// The MIDI device layer on the hand-driven back end: opening by index, input
// delivered with its device id, long system exclusive in blocks, the error path,
// the send rules and their failures, and receivers that go away.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "components/media/midi/MidiDevices.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "platform/midi_fake.h"
#include "platform/msgbox.h"

namespace {

using Bytes = std::vector<uint8_t>;
// An empty message turns into an empty vector without a call to GetBytes, so the comparisons below
// do not depend on what pointer an empty message gives.
Bytes BytesOf(const CMidiMessage& m) { return m.IsEmpty() ? Bytes() : Bytes(m.GetBytes(), m.GetBytes() + m.GetLength()); }

struct Received {
  unsigned id;
  Bytes bytes;
  bool error;
  // Equality takes in the id, the bytes and the error flag, which lets a test compare a whole list
  // of arrivals, order included, in one check.
  bool operator==(const Received&) const = default;
};

// Both callbacks append to the same list and differ only in the error flag, so the order between
// good and failed messages is kept.
struct Receiver : IMIDIInReceiver {
  void ReceiveMidi(unsigned id, const CMidiMessage& m) override { got.push_back({id, BytesOf(m), false}); }
  void ReceiveMidiError(unsigned id, const CMidiMessage& m) override { got.push_back({id, BytesOf(m), true}); }
  std::vector<Received> got;
};

class MidiDevices : public ::testing::Test {
 protected:
  // Input and output indexes are both 0 and 1. "Out B" opens normally but fails on sending, and
  // its text is what the send error test expects in the message box.
  MidiDevices()
      : m_backend({{"In A"}, {"In B"}}, {{"Out A"}, {"Out B", false, "The device is gone."}}) {
    SetMidiDeviceBackend(&m_backend);
  }
  // The destructor body runs before the members are destroyed, so the device layer lets go of the
  // pointer while m_backend still exists.
  ~MidiDevices() override { SetMidiDeviceBackend(nullptr); }
  qm::CFakeMidiBackend m_backend;
};

TEST_F(MidiDevices, OpeningOutsideTheDevicesMakesNoDevice) {
  Receiver r;
  EXPECT_EQ(GetMidiInDeviceCount(), 2u);
  EXPECT_EQ(GetMidiInDeviceName(1), CString("In B"));
  EXPECT_EQ(GetMidiOutDeviceName(5), CString());
  // With two devices, 2 is the first index past the end; the larger ones check that the range test
  // does not depend on being just one off.
  for (unsigned index : {2u, 100u, 250u}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(OpenMidiInDevice(&r, index));
    EXPECT_FALSE(HasMidiInDevice(index));
    EXPECT_FALSE(OpenMidiOutDevice(index));
  }
  // Index 0 does exist, so this covers the other way to fail: the back end refuses, and the device
  // must not count as present afterwards.
  m_backend.SetFailOpen(true, 0, true);
  EXPECT_FALSE(OpenMidiInDevice(&r, 0));
  EXPECT_FALSE(HasMidiInDevice(0));
}

TEST_F(MidiDevices, InputReachesTheReceiverWithItsDeviceId) {
  Receiver r;
  ASSERT_TRUE(OpenMidiInDevice(&r, 1));
  // The length is chosen to leave a short last block: 2500 bytes arrive as 1000, 1000 and 500.
  Bytes sysex(2500, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  ASSERT_TRUE(m_backend.Deliver(1, {0x90, 0x3C, 0x64}));
  ASSERT_TRUE(m_backend.Deliver(1, sysex));
  ASSERT_TRUE(m_backend.Deliver(1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  // One note, three blocks of the long message and one short system exclusive make five arrivals.
  // The short one comes last to show that the split leaves nothing behind that affects the next
  // message.
  ASSERT_EQ(r.got.size(), 5u);
  EXPECT_EQ(r.got[0], (Received{1, {0x90, 0x3C, 0x64}, false}));
  EXPECT_EQ(r.got[1].bytes.size(), 1000u);
  EXPECT_EQ(r.got[2].bytes.size(), 1000u);
  EXPECT_EQ(r.got[3].bytes.size(), 500u);
  EXPECT_EQ(r.got[1].bytes.front(), 0xF0);
  // Only the first block starts with F0 and only the last ends with F7. A receiver has to join the
  // blocks itself, since a later block starts with a plain data byte, here 0x11.
  EXPECT_NE(r.got[2].bytes.front(), 0xF0);
  EXPECT_NE(r.got[3].bytes.front(), 0xF0);
  EXPECT_EQ(r.got[3].bytes.back(), 0xF7);
  EXPECT_EQ(r.got[4].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

TEST_F(MidiDevices, AfterASysexErrorNoSysexArrivesUntilReopened) {
  Receiver r;
  ASSERT_TRUE(OpenMidiInDevice(&r, 0));
  m_backend.DeliverError(0, {0xF0, 0x01}, "overflow");
  m_backend.DeliverError(0, {0x90, 0x01, 0x02}, "bad data");
  // This one is missing from the expected list: after the failed system exclusive the input drops
  // further ones, while the note-off on the next line still gets through.
  m_backend.Deliver(0, {0xF0, 0x02, 0xF7});
  m_backend.Deliver(0, {0x80, 0x01, 0x00});
  // Opening an input that is already open succeeds, and it also ends the dropping, so F0 03 F7
  // arrives.
  ASSERT_TRUE(OpenMidiInDevice(&r, 0));
  m_backend.Deliver(0, {0xF0, 0x03, 0xF7});
  EXPECT_EQ(r.got, (std::vector<Received>{{0, {0xF0, 0x01}, true},
                                          {0, {0x90, 0x01, 0x02}, true},
                                          {0, {0x80, 0x01, 0x00}, false},
                                          {0, {0xF0, 0x03, 0xF7}, false}}));
}

TEST_F(MidiDevices, SendRules) {
  ASSERT_TRUE(OpenMidiOutDevice(0));
  auto of = [](Bytes b) { return CMidiMessage::FromBytes(b.data(), (uint32_t)b.size()); };
  struct Row {
    const char* name;
    CMidiMessage message;
    // An empty list means that nothing reaches the back end. FF 2F 00 and a lone FF share their
    // first byte, so the length decides between a dropped meta event and a reset that is sent.
    std::vector<Bytes> sent;
  } rows[] = {
      {"sysex goes whole", of({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
      {"a meta event is not sent", of({0xFF, 0x2F, 0x00}), {}},
      {"a lone FF is the reset", of({0xFF}), {{0xFF}}},
      {"a note", of({0x90, 0x3C, 0x64}), {{0x90, 0x3C, 0x64}}},
      {"an empty message sends nothing", CMidiMessage(), {}},
  };
  // The back end's list of sent messages grows over all rows, so each row compares only the part
  // added since the previous one.
  size_t before = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The result is true for the dropped rows as well: false is kept for a send that could not be
    // done, not for a message that the rules leave out.
    EXPECT_TRUE(SendMidiOut(0, row.message));
    auto sent = m_backend.GetSent(0);
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + (long)before, sent.end()), row.sent);
    before = sent.size();
  }
  EXPECT_FALSE(SendMidiOut(1, of({0x90, 1, 1})));  // not open
  EXPECT_FALSE(SendMidiOut(100, of({0x90, 1, 1})));
}

TEST_F(MidiDevices, ASendErrorShowsOneBoxAndGivesFalse) {
  qm::MessageBoxRecorder boxes;
  ASSERT_TRUE(OpenMidiOutDevice(1));
  // The failure shows up twice, as the false result and as exactly one box with the text given to
  // the back end.
  EXPECT_FALSE(SendMidiOut(1, CMidiMessage::FromShortMessage(0x90, 60, 100)));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The device is gone."});
}

TEST_F(MidiDevices, DeletingAnEngineDetachesItFromEveryInput) {
  InstallMidiDevices();
  SetRunMode(RUNMODE_VST3);
  struct Owner : IMidiInputListener {
    using IMidiInputListener::IMidiInputListener;
    void OnMidiIn(const CMidiMessage&) override { ++count; }
    int count = 0;
  };
  Receiver other;
  {
    // The engine is declared before the owner because the owner is built on it; leaving the block
    // destroys them in reverse order, owner first.
    auto engine = std::make_unique<CSynth>();
    Owner owner(engine.get());
    ASSERT_TRUE(engine->GetMidiDevices().ClaimMidiIn(0, &owner));
    ASSERT_TRUE(engine->GetMidiDevices().ClaimMidiIn(1, &owner));
    m_backend.Deliver(0, {0x90, 1, 1});
    EXPECT_EQ(owner.count, 1);
    // One call takes the owner off both inputs, and it has to come before the owner goes out of
    // scope.
    engine->GetMidiDevices().ReleaseAllMidiIn(&owner);
  }
  // Deliver still gives true because the inputs stay open after the engine is gone.
  EXPECT_TRUE(m_backend.Deliver(0, {0x90, 1, 1}));  // open, but nobody receives
  EXPECT_TRUE(m_backend.Deliver(1, {0x90, 1, 1}));
  // A new receiver can take over input 1 and gets only what comes after that; the message
  // delivered while nobody received is not kept for it.
  ASSERT_TRUE(OpenMidiInDevice(&other, 1));
  m_backend.Deliver(1, {0x90, 2, 2});
  EXPECT_EQ(other.got, (std::vector<Received>{{1, {0x90, 2, 2}, false}}));
  // The fixture's destructor resets only the back end, so the host is cleared here.
  SetMidiDeviceHost(nullptr);
}

}  // namespace
