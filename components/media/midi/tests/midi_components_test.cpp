// The host and device MIDI components over the engine's tables and the hand-driven
// device back end: index selectors, option-list selectors, device lists, the
// plug-in MIDI pins and what the archive holds for them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "components/media/midi/MidiComponents.h"
#include "components/media/midi/MidiDevices.h"
#include "engine/ComponentFactory.h"
#include "engine/host/IVstPlugin.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineRootStandIns.h"
#include "platform/archive.h"
#include "platform/midi_fake.h"

namespace {

using Bytes = std::vector<uint8_t>;
// An empty message becomes an empty vector without its byte pointer being touched, so recorded and
// expected messages compare by value.
Bytes BytesOf(const CMidiMessage& m) { return m.IsEmpty() ? Bytes() : Bytes(m.GetBytes(), m.GetBytes() + m.GetLength()); }

// Records MIDI and triggers that reach it; answers an int at every output.
class Probe : public CInst {
 public:
  Probe(CInstCustom* parent, int typeId) : CInst((uint16_t)typeId, parent, kAt) {}
  void L2R_Midi(int, const CMidiMessage& m, int) override { midi.push_back(BytesOf(m)); }
  // Keeps the input index and drops the stamp: an expected {2} means exactly one trigger, and that
  // it arrived at input 2.
  void L2R_TriggerId(int, int in) override { triggers.push_back(in); }
  // The output index is ignored, so a test sets value before the linked component asks for it, for
  // instance before Initialise.
  int R2L_GetInt(int, int) override { return value; }
  static constexpr float kAt[2] = {0, 0};
  std::vector<Bytes> midi;
  std::vector<int> triggers;
  int value = 0;
};

// Pins of the probes: one of each kind the MIDI components use.
constexpr int kProbeId = 903;

// Rows are indexed by component type id. The host pin test needs these two so that the engine's
// pin creation yields the real components.
void FactoryRows(ComponentFactory* table) {
  table[6] = &CInstMidiVstInput::Create;
  table[331] = &CInstMidiVstOutput::Create;
}

// Plays the host side: what the engine sends out through its MIDI output pin ends up in sent, in
// order of arrival.
struct Plugin : IVstPlugin {
  void SendMidiOut(const CMidiMessage& m) override { sent.push_back(BytesOf(m)); }
  std::vector<Bytes> sent;
};

// The stand-ins take a 16-bit id, the components an int.
template <class T>
auto MakeId(int id) {
  // The branch not taken is discarded for each T, so the auto return type is either int or
  // uint16_t. Add uses that type through decltype and never calls the function.
  if constexpr (std::is_constructible_v<T, int, CInstCustom*, const float*>)
    return id;
  else
    return (uint16_t)id;
}

class MidiComponents : public ::testing::Test {
 protected:
  // Two inputs and two outputs, so the valid device indexes in these tests are 0 and 1 in both
  // directions.
  MidiComponents() : m_backend({{"In A"}, {"In B"}}, {{"Out A"}, {"Out B"}}) {
    InstallTypeDefRows();
    CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), kProbeId);
    def->body = CRectF{0, 0, 6, 8};
    // The order of these calls gives the indexes that Link uses: inputs 0 MIDI, 1 trigger, 2 int;
    // outputs 0 MIDI, 1 int.
    def->AddInputPin(3, CT_MIDI, "", "");
    def->AddInputPin(5, CT_TRIGGER, "", "");
    def->AddInputPin(7, CT_INT, "", "");
    def->AddOutputPin(3, CT_MIDI, "", "");
    def->AddOutputPin(5, CT_INT, "", "");
    // The back end, device tables and run mode are set up before the engine is constructed.
    SetMidiDeviceBackend(&m_backend);
    InstallMidiDevices();
    SetRunMode(RUNMODE_VST3);
    m_engine = std::make_unique<CSynth>();
    // The plug-in audio output lets blocks run, and with them the due events.
    qm::test::DefineType(qm::test::kOutputId, {CT_MONO, CT_MONO}, {});
    Add<qm::test::CPluginOutputStandIn>(qm::test::kOutputId);
  }
  ~MidiComponents() override {
    // The engine goes first, while the back end it opened devices on is still installed. The
    // global pointers are cleared next, so none is left pointing into this fixture.
    m_engine.reset();
    SetMidiDeviceHost(nullptr);
    SetMidiDeviceBackend(nullptr);
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  template <class T>
  T* Add() {
    const float at[2] = {0, 0};
    T* inst = new T(0, Root(), at);
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
  template <class T>
  T* Add(int typeId) {
    const float at[2] = {0, 0};
    // The cast gives the constructor the id type that MakeId deduces for T.
    T* inst = new T((decltype(MakeId<T>(0)))typeId, Root(), at);
    Root()->GetContents()->AddComponent(inst);
    return inst;
  }
  Probe* AddProbe() {
    auto* p = new Probe(Root(), kProbeId);
    Root()->GetContents()->AddComponent(p);
    return p;
  }
  void Link(CInst* from, int out, CInst* to, int in) { Root()->LinkPins(from, out, to, in); }
  // Runs 16 samples with no audio input into buffers that are thrown away; tests call it so that
  // queued MIDI events fire.
  void Block() {
    float left[16] = {}, right[16] = {};
    float* outs[2] = {left, right};
    m_engine->ProcessBlock(nullptr, outs, 0, 16, 1);
  }

  // Declared before the engine, so it is also destroyed after it.
  qm::CFakeMidiBackend m_backend;
  std::unique_ptr<CSynth> m_engine;
};

TEST_F(MidiComponents, AnUnlinkedIndexSelectorSelectsNothing) {
  auto* select = Add<CInstMidiInSelect>(512);
  Probe* probe = AddProbe();
  // The outputs are crossed over to different probe inputs, so the recorded index tells which one
  // fired: output 1 arrives as 2, output 2 as 1.
  Link(select, 1, probe, 2);
  Link(select, 2, probe, 1);
  select->Initialise();
  EXPECT_EQ(select->GetClaimedIndex(), -1);
  EXPECT_EQ(select->R2L_GetInt(1, 1), -1);
  EXPECT_TRUE(m_engine->GetMidiDevices().IsMidiInFree(0));
  EXPECT_TRUE(m_engine->GetMidiDevices().IsMidiInFree(1));
  EXPECT_EQ(probe->triggers, std::vector<int>{2});  // the claimed-index output only
}

TEST_F(MidiComponents, TheSecondIndexSelectorOnOneDeviceReportsNoneAndFires) {
  auto* first = Add<CInstMidiInSelect>(512);
  auto* second = Add<CInstMidiInSelect>(512);
  Probe* source = AddProbe();
  Probe* seen = AddProbe();
  // Both selectors read device index 1 from the same source, and the order of the Initialise calls
  // below decides which of them gets it.
  source->value = 1;
  Link(source, 1, first, 0);
  Link(source, 1, second, 0);
  Link(second, 2, seen, 1);
  first->Initialise();
  second->Initialise();
  EXPECT_EQ(first->GetClaimedIndex(), 1);
  // A device has one owner at a time. The loser reports -1 and fires its output 2, which is what
  // seen records.
  EXPECT_EQ(second->GetClaimedIndex(), -1);
  EXPECT_EQ(seen->triggers, std::vector<int>{1});
  // The claimed device's input reaches the first selector's MIDI output.
  Probe* sink = AddProbe();
  Link(first, 0, sink, 0);
  ASSERT_TRUE(m_backend.Deliver(1, {0x90, 0x3C, 0x64}));
  Block();
  EXPECT_EQ(sink->midi, (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
}

TEST_F(MidiComponents, AFailedReopenDeselectsAndReportsNone) {
  auto* list = Add<CInstMidiInputSelector>(144);
  auto* select = Add<CInstMidiOutSelect>(513);
  auto* outList = Add<CInstMidiOutputSelector>(330);
  Probe* source = AddProbe();
  Probe* seen = AddProbe();
  // Index 0 is a real device; no device is -1.
  source->value = 0;
  // The output selector reads its index at input 1, where the input selector above reads it at
  // input 0.
  Link(source, 1, select, 1);
  Link(select, 1, seen, 1);
  select->Initialise();
  list->ToggleOption(1);
  outList->ToggleOption(1);
  ASSERT_TRUE(list->IsSelected(1));
  ASSERT_TRUE(outList->IsSelected(1));
  ASSERT_EQ(select->GetClaimedIndex(), 0);
  EXPECT_FALSE(m_engine->GetMidiDevices().IsMidiInFree(1));

  // The first argument picks the direction: true with 1 fails input device 1, held by list; false
  // with 0 fails output device 0, held by select. Output device 1 still opens, so outList must
  // keep its selection.
  m_backend.SetFailOpen(true, 1, true);
  m_backend.SetFailOpen(false, 0, true);
  m_engine->GetMidiDevices().ReopenMidiDevices();
  EXPECT_FALSE(list->IsSelected(1));
  EXPECT_TRUE(m_engine->GetMidiDevices().IsMidiInFree(1));
  EXPECT_TRUE(outList->IsSelected(1));  // its device reopened
  EXPECT_EQ(select->GetClaimedIndex(), -1);
  // A single trigger: the successful claim in Initialise fired nothing here, and losing the device
  // fired once.
  EXPECT_EQ(seen->triggers, std::vector<int>{1});
}

TEST_F(MidiComponents, OptionSelectorsClaimAndSendToEverySelectedDevice) {
  auto* a = Add<CInstMidiOutputSelector>(330);
  auto* b = Add<CInstMidiOutputSelector>(330);
  EXPECT_EQ(a->GetOptions(), (std::vector<CString>{"Out A", "Out B"}));
  EXPECT_EQ(a->GetStyleBase(), 298);
  a->ToggleOption(1);
  a->ToggleOption(0);
  b->ToggleOption(0);  // refused: a owns it
  EXPECT_FALSE(b->IsSelected(0));
  // One message goes to both devices that a has selected, unchanged.
  a->L2R_Midi(1, CMidiMessage::FromShortMessage(0x90, 1, 2), 0);
  EXPECT_EQ(m_backend.GetSent(0), (std::vector<Bytes>{{0x90, 1, 2}}));
  EXPECT_EQ(m_backend.GetSent(1), (std::vector<Bytes>{{0x90, 1, 2}}));
  // Once a lets go of device 0, the same toggle that was refused for b succeeds.
  a->ToggleOption(0);
  b->ToggleOption(0);
  EXPECT_TRUE(b->IsSelected(0));
  // Detach gives the devices back; attach claims them again.
  b->Detach(nullptr);
  EXPECT_TRUE(m_engine->GetMidiDevices().IsMidiOutFree(0));
  b->Attach(nullptr);
  EXPECT_FALSE(m_engine->GetMidiDevices().IsMidiOutFree(0));
  // The selection survives the detach, which is how the attach knows what to claim.
  EXPECT_TRUE(b->IsSelected(0));
}

TEST_F(MidiComponents, DeviceListsCountNamesAndFreeFlags) {
  auto* outs = Add<CInstMidiOutDevices>(515);
  auto* ins = Add<CInstMidiInDevices>(514);
  Probe* seen = AddProbe();
  Link(ins, 2, seen, 1);
  const int count = outs->R2L_GetInt(1, 0);
  StringArrayRef names = outs->R2L_GetStringArray(1, 1);
  ASSERT_TRUE(names);
  EXPECT_EQ(count, 2);
  EXPECT_EQ((int)names->size(), count);
  // One flag per input device, 1 for free. Claiming device 1 below turns {1, 1} into {1, 0}.
  EXPECT_EQ(*ins->R2L_GetIntArray(1, 2), (std::vector<int>{1, 1}));
  auto* select = Add<CInstMidiInSelect>(512);
  select->SelectIndex(1);
  EXPECT_EQ(*ins->R2L_GetIntArray(1, 2), (std::vector<int>{1, 0}));
  // The claim by another component is announced once at the list's flag output, without the list
  // being asked.
  EXPECT_EQ(seen->triggers, std::vector<int>{1});
}

TEST_F(MidiComponents, ASelectorWithoutDevicesShowsNoDevices) {
  qm::CFakeMidiBackend none({}, {});
  SetMidiDeviceBackend(&none);
  // The fixture's engine was built with two devices, so a new one is made over the empty back end.
  auto engine = std::make_unique<CSynth>();
  const float at[2] = {0, 0};
  // These live on the stack and are not added to the module; declared after the engine, they are
  // destroyed before it.
  CInstMidiInputSelector in(144, engine->GetRootModule(), at);
  CInstMidiOutputSelector out(330, engine->GetRootModule(), at);
  EXPECT_TRUE(in.GetOptions().empty());
  EXPECT_EQ(in.GetEmptyText(), CString("<no devices>"));
  EXPECT_EQ(out.GetEmptyText(), CString("<no devices>"));
  EXPECT_EQ(in.GetStyleBase(), 288);
}

TEST_F(MidiComponents, HostMidiTravelsThroughTheMidiPins) {
  SetComponentFactoryBuilder(&FactoryRows);
  // Freed after each change of builder, here and at the end, so that rows from the previous
  // builder are not kept.
  FreeComponentFactoryTable();
  Plugin plugin;
  m_engine->GetHostConnections().m_plugin = &plugin;
  CMidiDeviceTables& t = m_engine->GetMidiDevices();
  Probe* inside = AddProbe();
  Probe* source = AddProbe();
  // Directions are seen from the patch: host MIDI enters at the input of inside, and what source
  // puts out leaves for the host.
  t.CreateMidiInPin(inside->GetInput(0), "Keys");
  t.CreateMidiOutPin(source->GetOutput(0), "Out");
  ASSERT_NE(dynamic_cast<CInstMidiVstInput*>(t.GetMidiVstInput()), nullptr);
  ASSERT_NE(dynamic_cast<CInstMidiVstOutput*>(t.GetMidiVstOutput()), nullptr);
  t.ReceiveHostMidi(CMidiMessage::FromShortMessage(0x90, 60, 100));
  EXPECT_TRUE(inside->midi.empty());  // queued, not sent at once
  Block();
  EXPECT_EQ(inside->midi, (std::vector<Bytes>{{0x90, 60, 100}}));
  source->GetOutput(0)->L2R_Midi(1, CMidiMessage::FromShortMessage(0xB0, 7, 100));
  // No Block is needed this way round: outgoing MIDI reaches the plug-in within the call, while
  // incoming MIDI waits for a block.
  EXPECT_EQ(plugin.sent, (std::vector<Bytes>{{0xB0, 7, 100}}));
  // The plug-in is a local and the engine outlives it, so the pointer is taken back before the
  // test ends.
  m_engine->GetHostConnections().m_plugin = nullptr;
  SetComponentFactoryBuilder(nullptr);
  FreeComponentFactoryTable();
}

TEST_F(MidiComponents, ArchivesOfOldVersionsCarryThreeDroppedValues) {
  struct Row {
    // The rows sit on both sides of each boundary: versions 13 to 146 carry three 4-byte values,
    // 12 bytes, and 12 and 147 carry none.
    int version;
    size_t consumed;
  } rows[] = {{12, 0}, {13, 12}, {146, 12}, {147, 0}, {175, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      ar << 1 << 2 << 3 << 4;
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    auto* in = Add<CInstMidiInSelect>(512);
    in->LoadData(ar, row.version);
    int32_t next = 0;
    ar >> next;
    // Shows where loading stopped: after skipping 1, 2 and 3 the next value is 4; with nothing
    // skipped it is 1.
    EXPECT_EQ(next, row.consumed ? 4 : 1);
    CMemFile saved;
    CArchive out(&saved, CArchive::store);
    in->SaveData(out);
    // The archive is still open here, so it is flushed before the file length is read.
    out.Flush();
    EXPECT_EQ(saved.GetLength(), 0u);
  }
}

TEST_F(MidiComponents, AnOptionSelectorStoresItsSelectionAndClaimsItAgainOnLoad) {
  auto* stored = Add<CInstMidiInputSelector>(144);
  stored->ToggleOption(1);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    stored->SaveData(ar);
  }
  stored->Detach(nullptr);  // gives device 1 back
  ASSERT_TRUE(m_engine->GetMidiDevices().IsMidiInFree(1));
  struct Row {
    int version;
    bool claims;
  } rows[] = {{12, false}, {13, true}, {175, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    // All rows read the same stored bytes, so the file is rewound each time.
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    auto* loaded = Add<CInstMidiInputSelector>(144);
    loaded->LoadData(ar, row.version);
    EXPECT_EQ(loaded->IsSelected(1), row.claims);
    EXPECT_EQ(m_engine->GetMidiDevices().IsMidiInFree(1), !row.claims);
    // Gives device 1 back, or the next row's selector would find it taken.
    loaded->Detach(nullptr);
  }
}

}  // namespace
