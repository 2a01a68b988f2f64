// The plug-in object in this process: buses, programs, parameters, state and the
// engine's reports to the host, with a preset manager stand-in that records what is
// asked of it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <memory>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "app/ModuleEntry.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/codepage.h"
#include "platform/gdiplus.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "engine/root/CSynth.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/CMidiMessage.h"
#include "marvik/CMarvikPlugin.h"
#include "stream/HostInfoComponents.h"
#include "stream/PluginShellComponents.h"
#include "marvik/tests/PluginTestKit.h"
#include "drawing/tests/PictureCases.h"
#include "platform/tests/LargestMalloc.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;
using qm::tools::CMemoryStream;
using qm::tools::CRecordingHandler;
using qm::tools::ToUtf8;

// Its program and values are kept under a lock of its own, as the engine's preset
// manager keeps them under the engine mutex: the audio and the user-interface
// threads both reach them.
class FakePresets : public IMarvikPresets {
 public:
  void BuildParameterTable() override {}
  int GetProgramCount() override { return (int)names.size(); }
  int GetCurrentProgram() override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return current;
  }
  CString GetProgramName(int p) override {
    return names[(size_t)p].IsEmpty() ? FormatString("Program %d", p + 1) : names[(size_t)p];
  }
  void SelectProgram(int p) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (throwing) throw std::runtime_error("presets broken");
    current = p;
    ++selections;
    if (duringSelection) duringSelection();
    // The engine reports the new values while the host's change is in progress.
    if (plugin) plugin->SetParameterAutomated(0, 0.5f);
  }
  int GetParameterCount() override { return 4; }
  CString GetParameterName(int i) override { return FormatString("P%d", i); }
  CString GetParameterUnits(int i) override { return i == 0 ? "dB" : ""; }
  // P0's panel shows -20 to 20 dB with a decimal; P3's falls from 900 Hz to 100 Hz.
  CString GetParameterDisplayFor(int i, float v) override {
    return i == 0 ? FormatString("%.1f dB", 40 * v - 20) : i == 3 ? FormatString("%.0f Hz", 900 - 800 * v) : CString();
  }
  int GetParameterKind(int i) override { return i == 1 ? 3 : i == 2 ? 4 : 0; }
  float GetParameterValue(int i) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return values[(size_t)current][(size_t)i];
  }
  void SetParameterValue(int i, float v) override {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (throwing) throw std::runtime_error("presets broken");
    values[(size_t)current][(size_t)i] = v;
    ++valueSets;
  }
  std::vector<BYTE> GetChunk() override {
    std::vector<BYTE> chunk = {'Q', 'm', 'C', 'a', (BYTE)current};
    for (auto& program : values)
      for (float v : program) chunk.push_back((BYTE)std::lround(v * 100));
    return chunk;
  }
  bool SetChunk(const BYTE* bytes, int length) override {
    if (throwing) throw std::runtime_error("presets broken");
    if (length != 5 + 12 || std::memcmp(bytes, "QmCa", 4) != 0) return false;
    current = bytes[4];
    for (size_t p = 0; p < 3; ++p)
      for (size_t i = 0; i < 4; ++i) values[p][i] = bytes[5 + p * 4 + i] / 100.0f;
    return true;
  }

  std::vector<CString> names = {"", "Lead", ""};
  int current = 0;
  int selections = 0;
  int valueSets = 0;
  float values[3][4] = {{0.1f, 0, 1, 0.5f}, {0.2f, 1, 0, 0.25f}, {0.3f, 0, 0, 0.75f}};
  IVstPlugin* plugin = nullptr;
  bool throwing = false;
  std::function<void()> duringSelection;  // what happens while a program is selected
  std::recursive_mutex lock;
};

class PluginObject : public qm::test::MarvikPluginTest {
 protected:
  CMarvikPlugin* Make(const std::vector<qm::test::PluginPin>& inputs, const std::vector<qm::test::PluginPin>& outputs,
                      bool withPresets, bool linkThrough = false, bool guarded = false) {
    const CPluginHeader header = qm::test::PluginHeader("In Process");
    qm::test::InstallSchematic(header, qm::test::SchematicStream(inputs, outputs, linkThrough));
    m_plugin = guarded ? new CGuardedMarvikPlugin : new CMarvikPlugin;
    if (withPresets) {
      auto presets = std::make_unique<FakePresets>();
      m_presets = presets.get();
      m_presets->plugin = m_plugin;
      m_plugin->AttachPresets(std::move(presets));
    }
    return m_plugin;
  }

  CRecordingHandler m_handler;  // outlives the plug-in, which releases it last
  FakePresets* m_presets = nullptr;
};

TEST_F(PluginObject, TheHostsNameReachesTheHostInformationComponents) {
  CInstVstHostInfo::ForgetHostInfo();
  CMarvikPlugin* p = Make({}, {}, false);
  qm::tools::CHostApplication host(u"Test Host");
  ASSERT_EQ(p->initialize(&host), kResultOk);
  EXPECT_TRUE(CInstVstHostInfo::IsHostKnown());
  auto* info = qm::test::Make<CInstVstHostInfo>(1117, p->GetPluginModule());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->R2L_GetString(p->GetEngine()->NextStamp(), 1), "Test Host");  // the product
  CInstVstHostInfo::ForgetHostInfo();
  // The host object lives on this stack: the plug-in lets it go before it ends.
  p->terminate();
}

TEST_F(PluginObject, AudioChannelsGoToBusesByPairs) {
  CMarvikPlugin* p = Make({{CT_STREAM, "A"}, {CT_STREAM, "B"}, {CT_STREAM, "C"}, {CT_STREAM, "D"}, {CT_STREAM, "E"}},
                          {}, false);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  const std::vector<CMarvikBus>& buses = p->GetBuses(kAudio, kInput);
  ASSERT_EQ(buses.size(), 3u);
  struct Row {
    const char* name;
    uint64 arrangement;
  } rows[] = {{"A+B", kSpeakerStereo}, {"C+D", kSpeakerStereo}, {"E", kSpeakerMono}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(buses[i].name, rows[i].name);
    EXPECT_EQ(buses[i].arrangement, rows[i].arrangement);
    EXPECT_TRUE(buses[i].active);
  }
  uint64 arrangement = 0;
  EXPECT_EQ(p->getBusArrangement(kInput, 2, &arrangement), kResultOk);
  EXPECT_EQ(arrangement, kSpeakerMono);

  // Hosts may confirm the declared arrangements, never change them.
  uint64 declared[] = {kSpeakerStereo, kSpeakerStereo, kSpeakerMono};
  uint64 other[] = {kSpeakerStereo, kSpeakerStereo, kSpeakerStereo};
  EXPECT_EQ(p->setBusArrangements(declared, 3, nullptr, 0), kResultTrue);
  EXPECT_EQ(p->setBusArrangements(other, 3, nullptr, 0), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(declared, 2, nullptr, 0), kResultFalse);
}

TEST_F(PluginObject, SampleRateChangesOnceAndActivationRunsTheScheduler) {
  CMarvikPlugin* p = Make({}, {}, false);
  ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
  ASSERT_EQ(p->setupProcessing(&setup), kResultOk);
  setup.sampleRate = 48000.0;
  ASSERT_EQ(p->setupProcessing(&setup), kResultOk);
  EXPECT_EQ(p->GetEngine()->GetSampleRate(), 48000.0f);
  EXPECT_EQ(p->setActive(1), kResultOk);
  EXPECT_TRUE(p->GetEngine()->GetScheduler()->IsAudioRunning());
  EXPECT_EQ(p->setActive(0), kResultOk);
  EXPECT_FALSE(p->GetEngine()->GetScheduler()->IsAudioRunning());
}

TEST_F(PluginObject, AuxChannelsFormInactiveBusesThatTheHostSwitches) {
  // Six inputs of which the schematic's aux-channels component takes two.
  const CPluginHeader header = qm::test::PluginHeader("Aux");
  qm::test::InstallSchematic(
      header,
      qm::test::SchematicWithRecord(qm::test::ModuleRecord(
          {{CT_STREAM, "A"}, {CT_STREAM, "B"}, {CT_STREAM, "C"}, {CT_STREAM, "D"}, {CT_STREAM, "E"}, {CT_STREAM, "F"}},
          {}, false, {1094})));
  m_plugin = new CMarvikPlugin;
  CInstCustom* module = m_plugin->GetPluginModule();
  auto* aux = dynamic_cast<CInstVst3AuxChannels*>(module->FindInstByType(1094));
  ASSERT_NE(aux, nullptr);
  const float at[2] = {40, 2};
  auto* count = new qm::test::ProbeInst(qm::test::MakeTypeDef(1196, {}, {{CT_INT}})->typeId, module, at);
  module->GetContents()->AddComponent(count);
  count->intValue = 2;
  qm::test::Connect(module, count, 0, aux, 0);
  aux->Initialise();

  ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
  const std::vector<CMarvikBus>& buses = m_plugin->GetBuses(kAudio, kInput);
  ASSERT_EQ(buses.size(), 3u);
  EXPECT_STREQ(buses[2].name, "E+F");
  EXPECT_EQ(buses[2].busType, kAux);
  EXPECT_FALSE(buses[2].active);
  BusInfo info{};
  ASSERT_EQ(m_plugin->getBusInfo(kAudio, kInput, 2, &info), kResultOk);
  EXPECT_EQ(info.flags, 0u);

  ASSERT_EQ(m_plugin->activateBus(kAudio, kInput, 2, 1), kResultOk);
  IntArrayRef flags = aux->R2L_GetIntArray(m_plugin->GetEngine()->NextStamp(), 0);
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, (std::vector<int>{1, 1}));
  ASSERT_EQ(m_plugin->activateBus(kAudio, kInput, 0, 0), kResultOk);  // a main bus: no aux flag
  EXPECT_EQ(*aux->R2L_GetIntArray(m_plugin->GetEngine()->NextStamp(), 0), (std::vector<int>{1, 1}));
}

TEST_F(PluginObject, ProgramsAndParametersComeFromThePresetManager) {
  // The controller parameters come with an event input.
  CMarvikPlugin* p = Make({{CT_MIDI, "Notes"}}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  ProgramListInfo list{};
  ASSERT_EQ(p->getProgramListInfo(0, &list), kResultTrue);
  EXPECT_EQ(ToUtf8(list.name), "Programs");
  EXPECT_EQ(list.programCount, 3);
  UnitInfo unit{};
  ASSERT_EQ(p->getUnitInfo(0, &unit), kResultTrue);
  EXPECT_EQ(ToUtf8(unit.name), "Root");
  EXPECT_EQ(unit.parentUnitId, -1);
  const char* names[] = {"Program 1", "Lead", "Program 3"};
  for (int i = 0; i < 3; ++i) {
    String128 name{};
    ASSERT_EQ(p->getProgramName(0, i, name), kResultTrue);
    EXPECT_EQ(ToUtf8(name), names[i]);
  }

  // The program parameter, four preset parameters, 16 x 130 controllers.
  ASSERT_EQ(p->getParameterCount(), 1 + 4 + 2080);
  ParameterInfo info{};
  ASSERT_EQ(p->getParameterInfo(0, &info), kResultOk);
  EXPECT_EQ(info.id, 0u);
  EXPECT_EQ(info.stepCount, 2);
  EXPECT_TRUE(info.flags & ParameterInfo::kIsProgramChange);
  struct Row {
    int index;
    ParamID id;
    const char* title;
    int steps;
    int flags;
  } rows[] = {
      {1, 0x100000, "P0", 0, ParameterInfo::kCanAutomate},
      {2, 0x100001, "P1", 1, ParameterInfo::kCanAutomate},
      {3, 0x100002, "P2", 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
      {5, 0x200000, "MIDI CH0 CC#0", 0, ParameterInfo::kIsHidden},
      {1 + 4 + 2079, 0x200000 + 15 * 130 + 129, "MIDI CH15 CC#129", 0, ParameterInfo::kIsHidden},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    ASSERT_EQ(p->getParameterInfo(row.index, &info), kResultOk);
    EXPECT_EQ(info.id, row.id);
    EXPECT_EQ(ToUtf8(info.title), row.title);
    EXPECT_EQ(info.stepCount, row.steps);
    EXPECT_EQ(info.flags, row.flags);
  }
  ASSERT_EQ(p->getParameterInfo(1, &info), kResultOk);
  EXPECT_EQ(ToUtf8(info.units), "dB");
  EXPECT_NEAR(info.defaultNormalizedValue, 0.1, 1e-6);
}

TEST_F(PluginObject, ProgramChangeSelectsOnceAndRefusesEchoes) {
  CMarvikPlugin* p = Make({}, {}, true);
  CRecordingHandler& handler = m_handler;
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  p->setComponentHandler(&handler);

  EXPECT_EQ(p->setParamNormalized(0, 0.5), kResultTrue);  // program 1 of 0..2
  EXPECT_EQ(m_presets->current, 1);
  EXPECT_EQ(m_presets->selections, 1);
  // The engine's report made during the change did not go back to the host.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"restartComponent 4"}));
  EXPECT_NEAR(p->getParamNormalized(0x100000), 0.2, 1e-6);

  EXPECT_EQ(p->setParamNormalized(0, 0.5), kResultTrue);  // the same program again
  EXPECT_EQ(m_presets->selections, 1);
  EXPECT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(p->setParamNormalized(0x100001, 1.0), kResultTrue);
  EXPECT_EQ(p->setParamNormalized(0x200000 + 7, 1.0), kResultFalse);
  EXPECT_EQ(m_presets->selections, 1);
}

// A host's program value outside 0 ... 1, or no number at all, selects the nearest
// end of the list, and the host reads that end back, never its own value.
TEST_F(PluginObject, OutOfRangeProgramValuesAreStoredClamped) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  struct Row {
    const char* name;
    double value, stored;
    int program;
  } const rows[] = {
      {"below the list", -0.5, 0.0, 0},
      {"above the list", 2.0, 1.0, 2},
      {"not a number", std::nan(""), 0.0, 0},
      {"inside the list", 0.5, 0.5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p->setParamNormalized(0, row.value), kResultTrue);
    EXPECT_EQ(p->getParamNormalized(0), row.stored);
    EXPECT_EQ(m_presets->current, row.program);
  }
}

// A preset parameter's text is its panel's readout for the value, and a text read
// back gives the middle of the values that show it; a parameter whose panel cannot
// tell shows its number. Texts with other words around the number, and readouts
// that fall as the value rises, read back as well.
TEST_F(PluginObject, ParameterTextsAreThePanelsReadoutsAndReadBack) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  struct Row {
    ParamID id;
    double value;
    const char* text;
    double back;
  } const rows[] = {
      {0x100000, 0.25, "-10.0 dB", 0.25}, {0x100000, 0.0, "-20.0 dB", 0.000625}, {0x100000, 1.0, "20.0 dB", 0.999375},
      {0x100003, 0.5, "500 Hz", 0.5},     {0x100003, 0.0, "900 Hz", 0.0003125},  {0x100001, 0.45, "0.45", 0.45},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    String128 text{};
    ASSERT_EQ(p->getParamStringByValue(row.id, row.value, text), kResultOk);
    EXPECT_EQ(ToUtf8(text), row.text);
    ParamValue back = -1;
    ASSERT_EQ(p->getParamValueByString(row.id, text, &back), kResultOk);
    EXPECT_NEAR(back, row.back, 1e-6);
  }
  // Typed texts: the number counts, beyond the range the nearest end.
  const struct {
    const char* typed;
    double value;
  } typed[] = {{"  -5 dB", 0.375}, {"gain 5", 0.625}, {"99 dB", 1.0}, {"-99", 0.0}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    String128 text{};
    CopyToField16(text, 128, qm::Cp1252ToUtf16(t.typed).c_str());
    ParamValue back = -1;
    ASSERT_EQ(p->getParamValueByString(0x100000, text, &back), kResultOk);
    EXPECT_NEAR(back, t.value, 0.0015);
  }
  String128 none{};
  CopyToField16(none, 128, u"loud");
  ParamValue back = -1;
  EXPECT_EQ(p->getParamValueByString(0x100000, none, &back), kResultFalse);
}

TEST_F(PluginObject, EngineReportsReachTheHostOnlyAfterInitialize) {
  CMarvikPlugin* p = Make({}, {{CT_MIDI, "Out"}}, true);
  CRecordingHandler& handler = m_handler;
  p->setComponentHandler(&handler);
  p->SetParameterAutomated(3, 0.25f);
  p->BeginEndEdit(3, true);
  EXPECT_TRUE(handler.calls.empty());
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  p->BeginEndEdit(3, true);
  p->SetParameterAutomated(3, 0.25f);
  p->BeginEndEdit(3, false);
  p->SetLatency(256);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"beginEdit 1048579", "performEdit 1048579 0.25",
                                                     "endEdit 1048579", "restartComponent 8"}));
  EXPECT_EQ(p->getLatencySamples(), 256u);
}

TEST_F(PluginObject, MidiForTheHostBecomesEventsOfTheNextBlock) {
  CMarvikPlugin* p = Make({}, {{CT_MIDI, "Out"}}, false);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  const std::vector<std::vector<BYTE>> messages = {
      {0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}, {0x80, 0x3C, 0x00}, {0xB1, 0x07, 0x7F}, {0xC0, 0x05}};
  for (const auto& bytes : messages) p->SendMidiOut(CMidiMessage::FromBytes(bytes.data(), (uint32_t)bytes.size()));
  CEventList out;
  ProcessData data{};
  data.outputEvents = &out;
  ASSERT_EQ(p->process(&data), kResultOk);
  ASSERT_EQ(out.events.size(), 4u);  // the program change is not sent
  EXPECT_EQ(out.events[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(out.events[0].noteOn.pitch, 60);
  EXPECT_FLOAT_EQ(out.events[0].noteOn.velocity, (100 - 0.4999999f) / 127.0f);
  EXPECT_EQ(out.events[1].type, Event::kNoteOffEvent);  // a note-on without velocity
  EXPECT_EQ(out.events[1].noteOff.velocity, 0.0f);
  EXPECT_EQ(out.events[2].type, Event::kNoteOffEvent);
  EXPECT_FLOAT_EQ(out.events[2].noteOff.velocity, -0.4999999f / 127.0f);
  EXPECT_EQ(out.events[3].type, Event::kLegacyMIDICCOutEvent);
  EXPECT_EQ(out.events[3].midiCCOut.channel, 1);
  EXPECT_EQ(out.events[3].midiCCOut.controlNumber, 7);
  EXPECT_EQ(out.events[3].midiCCOut.value, 127);
  for (const Event& e : out.events) EXPECT_EQ(e.flags, Event::kIsLive);
  EXPECT_TRUE(p->GetMidiOutQueue().empty());
}

TEST_F(PluginObject, StateRoundTripsAndRefusesWhatTheStreamCannotHold) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  m_presets->current = 2;
  CMemoryStream saved;
  ASSERT_EQ(p->GetComponentState(&saved), kResultOk);
  const std::vector<uint8_t> bytes = saved.Bytes();
  ASSERT_EQ(bytes.size(), 4u + 17);
  EXPECT_EQ(bytes[0], 17);

  m_presets->current = 0;
  m_presets->values[2][3] = 0;
  CMemoryStream restore(bytes);
  ASSERT_EQ(p->SetComponentState(&restore), kResultOk);
  EXPECT_EQ(m_presets->current, 2);
  EXPECT_NEAR(p->getParamNormalized(0x100003), 0.75, 1e-6);
  EXPECT_NEAR(p->getParamNormalized(0), 1.0, 1e-9);

  std::vector<uint8_t> longer = bytes;
  longer[1] = 0x7F;  // a length far beyond the stream
  std::vector<uint8_t> shortStream(bytes.begin(), bytes.end() - 3);
  std::vector<uint8_t> damaged = bytes;
  damaged[4] = 'X';
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {{"length beyond the stream", longer},
              {"short stream", shortStream},
              {"damaged chunk", damaged},
              {"no length", {1, 0}},
              {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMemoryStream stream(row.bytes);
    EXPECT_EQ(p->SetComponentState(&stream), kResultFalse);
    EXPECT_EQ(m_presets->current, 2);
  }
}

// A plug-in whose module holds a real preset manager with one float parameter: its
// state survives any damage to the bytes a host hands back.
TEST_F(PluginObject, DamagedStatesAreRefusedWithoutHarm) {
  CInstCustom module(1, nullptr, nullptr);
  auto* manager = qm::test::Make<CInst>(190, &module);
  auto* value = qm::test::Make<CInst>(189, &module, 10, 0);
  ASSERT_TRUE(manager && value);
  qm::test::Connect(&module, manager, 0, value, 0);
  const std::vector<BYTE> schematic =
      qm::test::SchematicWithRecord(qm::test::SaveRecord(&module), 1, {0});
  const CPluginHeader header = qm::test::PluginHeader("Stateful");
  qm::test::InstallSchematic(header, schematic);
  m_plugin = new CMarvikPlugin;
  ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
  ASSERT_EQ(m_plugin->getParameterCount(), 1 + 1);

  CMemoryStream saved;
  ASSERT_EQ(m_plugin->GetComponentState(&saved), kResultOk);
  const std::vector<uint8_t> good = saved.Bytes();
  CMemoryStream again(good);
  ASSERT_EQ(m_plugin->SetComponentState(&again), kResultOk);

  std::mt19937 random(20261217);
  int refused = 0;
  for (int round = 0; round < qm::test::kDamagedRounds; ++round) {
    CMemoryStream stream(qm::test::DamagedCopy(good, random));
    if (m_plugin->SetComponentState(&stream) != kResultOk) ++refused;
  }
  EXPECT_GT(refused, 0);
  // The good state still loads afterwards.
  CMemoryStream last(good);
  EXPECT_EQ(m_plugin->SetComponentState(&last), kResultOk);
}

TEST_F(PluginObject, APresetPathToAnotherComponentIsReportedOnce) {
  CInstCustom module(1, nullptr, nullptr);
  auto* value = qm::test::Make<CInst>(189, &module);
  ASSERT_NE(value, nullptr);
  const CPluginHeader header = qm::test::PluginHeader("Wrong Path");
  qm::test::InstallSchematic(header, qm::test::SchematicWithRecord(qm::test::SaveRecord(&module), 1, {0}));
  qm::MessageBoxRecorder boxes;
  m_plugin = new CMarvikPlugin;
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not find preset manager"});
  ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
  EXPECT_EQ(m_plugin->getParameterCount(), 0);
}

TEST_F(PluginObject, ProcessAppliesTheLastParameterValueAndTheTransport) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  qm::test::CParameterChanges changes;
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100001, std::vector<std::pair<int32, double>>{{0, 0.1}, {5, 0.2}, {9, 0.7}}));
  // Neither a preset nor a controller parameter: ignored.
  changes.queues.push_back(std::make_unique<qm::test::CPointQueue>(0x7, std::vector<std::pair<int32, double>>{{0, 1.0}}));
  ProcessContext context{};
  context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
  context.sampleRate = 48000;
  context.tempo = 120;
  ProcessData data{};
  data.numSamples = 64;
  data.inputParameterChanges = &changes;
  data.processContext = &context;
  ASSERT_EQ(p->process(&data), kResultOk);
  EXPECT_EQ(m_presets->valueSets, 1);
  EXPECT_NEAR(m_presets->values[0][1], 0.7f, 1e-6);
  EXPECT_NEAR(p->getParamNormalized(0x100001), 0.7, 1e-9);
  EXPECT_DOUBLE_EQ(p->GetEngine()->GetBeatsPerSample(), 120.0 / 2880000.0);
  EXPECT_TRUE(p->GetEngine()->GetPlayState()->IsPlaying());
}

// Issue 98: host automation that arrived while the user-interface thread selected a
// program met the busy flag and was dropped.
TEST_F(PluginObject, HostAutomationArrivingDuringAProgramSelectionIsAppliedAfterIt) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  qm::test::CParameterChanges changes;
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100001, std::vector<std::pair<int32, double>>{{0, 0.4}}));
  ProcessData data{};
  data.numSamples = 16;
  data.inputParameterChanges = &changes;
  m_presets->duringSelection = [&] { EXPECT_EQ(p->process(&data), kResultOk); };
  EXPECT_EQ(p->setParamNormalized(0, 0.5), kResultTrue);  // program 1, whose P1 is 1
  EXPECT_EQ(m_presets->current, 1);
  EXPECT_NEAR(m_presets->values[1][1], 0.4f, 1e-6);
  EXPECT_NEAR(p->getParamNormalized(0x100001), 0.4, 1e-9);
  EXPECT_NEAR(p->getParamNormalized(0x100000), 0.2, 1e-6);  // the rest are the program's
  // Nothing is left waiting: the next block applies only its own changes.
  m_presets->duringSelection = nullptr;
  const int sets = m_presets->valueSets;
  changes.queues.clear();
  EXPECT_EQ(p->process(&data), kResultOk);
  EXPECT_EQ(m_presets->valueSets, sets);
}

// Issue 98: the parameter values were plain numbers that the audio thread and the
// user-interface thread both wrote (the sanitizer build checks this one).
TEST_F(PluginObject, ParameterValuesWrittenFromTheAudioAndTheUserInterfaceThreadsStayWhole) {
  CMarvikPlugin* p = Make({}, {}, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  qm::test::CParameterChanges changes;
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100001, std::vector<std::pair<int32, double>>{{0, 0.25}}));
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100003, std::vector<std::pair<int32, double>>{{0, 0.5}}));
  ProcessData data{};
  data.numSamples = 16;
  data.inputParameterChanges = &changes;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) EXPECT_EQ(p->process(&data), kResultOk);
  });
  double sum = 0;
  for (int i = 0; i < 2000; ++i) {
    (void)p->setParamNormalized(0, i % 2 ? 0.5 : 0.9);  // refused while a block applies automation
    sum += p->getParamNormalized(0x100001) + p->getParamNormalized(0x100003);
  }
  done.store(true);
  audio.join();
  EXPECT_GT(sum, 0.0);
  ASSERT_EQ(p->process(&data), kResultOk);
  EXPECT_NEAR(p->getParamNormalized(0x100001), 0.25, 1e-9);
  EXPECT_NEAR(p->getParamNormalized(0x100003), 0.5, 1e-9);
}

// Issue 98: only the factory was guarded, so what the engine threw in a host call
// reached the host.
TEST_F(PluginObject, WhatTheEngineThrowsInAHostCallIsLoggedAndAnsweredWithAFailure) {
  CMarvikPlugin* p = Make({}, {}, true, false, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  struct ThrowingListener : ISampleRateListener {
    using ISampleRateListener::ISampleRateListener;
    void OnSampleRateChanged() override { throw std::runtime_error("sample rate listener broken"); }
  } listener(p->GetEngine());
  listener.Register();
  m_presets->throwing = true;
  qm::test::CParameterChanges changes;
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100001, std::vector<std::pair<int32, double>>{{0, 0.4}}));
  ProcessData data{};
  data.numSamples = 16;
  data.inputParameterChanges = &changes;
  ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
  std::vector<uint8_t> chunk = {17, 0, 0, 0};
  chunk.resize(4 + 17, 0);
  CMemoryStream state(chunk);
  IComponent* component = p;
  struct Row {
    const char* name;
    std::function<tresult()> call;
  } rows[] = {
      {"process", [&] { return p->process(&data); }},
      {"setState", [&] { return component->setState(&state); }},
      {"setParamNormalized", [&] { return p->setParamNormalized(0, 0.9); }},
      {"setupProcessing", [&] { return p->setupProcessing(&setup); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::LogRecorder log;
    tresult result = kResultOk;
    EXPECT_NO_THROW(result = row.call());
    EXPECT_NE(result, kResultOk);
    EXPECT_NE(result, kResultTrue);
    EXPECT_EQ(log.Count("failed"), 1);
  }
  // Once the engine works again, so does the plug-in.
  m_presets->throwing = false;
  listener.Unregister();
  EXPECT_EQ(p->setParamNormalized(0, 0.9), kResultTrue);
  EXPECT_EQ(m_presets->current, 2);
  EXPECT_EQ(p->process(&data), kResultOk);
  EXPECT_NEAR(m_presets->values[2][1], 0.4f, 1e-6);
}

// Issue 98: the flag that a module's load resolves its pin types under was one for
// the process, and the library's schematic file one with a single read position:
// instances that two host threads made at once disturbed each other's loads.
TEST_F(PluginObject, TwoInstancesLoadingAtOnceOnTwoThreadsEachEqualASingleLoad) {
  {
    CInstCustom module(1, nullptr, nullptr);
    // A module inside whose unlinked pins keep their types only while it loads.
    auto* inner = qm::test::Make<CInstCustom>(1, &module, 30, 2);
    qm::test::AddPluginPins(*inner, {{CT_FLOAT, "x"}, {CT_INT, "n"}}, {{CT_STRING, "s"}}, false);
    qm::test::AddPluginPins(module, {{CT_STREAM, "L"}}, {{CT_STREAM, "L"}}, true);
    qm::test::InstallSchematic(qm::test::PluginHeader("Side By Side"),
                               qm::test::SchematicWithRecord(qm::test::SaveRecord(&module)));
  }
  auto load = [] {
    CMarvikPlugin* plugin = new CMarvikPlugin;
    std::vector<BYTE> record = qm::test::SaveRecord(plugin->GetPluginModule());
    static_cast<IComponent*>(plugin)->release();
    return record;
  };
  const std::vector<BYTE> single = load();
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    std::vector<BYTE> mine, theirs;
    std::thread other([&] { theirs = load(); });
    mine = load();
    other.join();
    ASSERT_EQ(mine, single);
    ASSERT_EQ(theirs, single);
  }
}

TEST_F(PluginObject, HostNotesPassThroughTheSchematicBackToTheHost) {
  // Events fire inside a block only when the plug-in has sound to render.
  CMarvikPlugin* p =
      Make({{CT_STREAM, "In"}, {CT_MIDI, "Notes In"}}, {{CT_STREAM, "Out"}, {CT_MIDI, "Notes Out"}}, false, true);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  BusInfo bus{};
  ASSERT_EQ(p->getBusInfo(kEvent, kInput, 0, &bus), kResultOk);
  EXPECT_EQ(ToUtf8(bus.name), "Notes In");
  ASSERT_EQ(p->getBusCount(kEvent, kOutput), 1);
  p->setActive(1);
  CEventList in, out;
  Event on{};
  on.type = Event::kNoteOnEvent;
  on.sampleOffset = 10;
  on.noteOn = {0, 60, 0.0f, 0.5f, 0, -1};
  in.events.push_back(on);
  std::vector<float> left(64, 0.25f), result(64, 1.0f);
  float* inputs[] = {left.data()};
  float* outputs[] = {result.data()};
  AudioBusBuffers inBus{1, 0, {inputs}}, outBus{1, 0, {outputs}};
  ProcessData data{};
  data.numSamples = 64;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputEvents = &in;
  data.outputEvents = &out;
  ASSERT_EQ(p->process(&data), kResultOk);
  EXPECT_EQ(result, left);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(out.events[0].noteOn.pitch, 60);
  EXPECT_FLOAT_EQ(out.events[0].noteOn.velocity, (64 - 0.4999999f) / 127.0f);
}

TEST(PluginEditorSize, FrontPanelPixelsAreTruncated) {
  EXPECT_EQ(ScaleEditorSize(300, 1.5f), 450);
  EXPECT_EQ(ScaleEditorSize(200, 1.5f), 300);
  EXPECT_EQ(ScaleEditorSize(301, 1.25f), 376);
}

}  // namespace

namespace {

std::vector<BYTE> PngOf(ARGB colour) {
  Gdiplus::Bitmap bitmap(3, 2);
  Gdiplus::Graphics(&bitmap).Clear(colour);
  GUID png{};
  std::vector<BYTE> bytes;
  if (GetEncoderClsid("image/png", &png) >= 0) bitmap.Save(bytes, &png);
  return bytes;
}

// One active block of a constant signal through a plug-in whose one input feeds its
// one output: true when it came out unchanged.
bool PlaysThrough(CMarvikPlugin* p) {
  p->setActive(1);
  std::vector<float> in(64, 0.5f), out(64, -1.0f);
  float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  AudioBusBuffers inBus{1, 0, {ins}}, outBus{1, 0, {outs}};
  ProcessData data{};
  data.numSamples = 64;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  const bool processed = p->process(&data) == kResultOk;
  p->setActive(0);
  return processed && out == in;
}

}  // namespace

// The schematic's fonts and pictures reach the engine; pictures that no component
// took are freed once the plug-in is built.
TEST_F(PluginObject, StoredFontsAndPicturesReachTheEngine) {
  StartupGdiplus();
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  const std::vector<BYTE> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(font.empty());
  const std::vector<BYTE> red = PngOf(0xFFFF0000u), blue = PngOf(0xFF0000FFu);
  CMemFile records;
  {
    CArchive ar(&records, CArchive::store);
    ar << 1 << (int)font.size();
    ar.Write(font.data(), (UINT)font.size());
    ar << 2 << (int)red.size();
    ar.Write(red.data(), (UINT)red.size());
    ar << (int)blue.size();
    ar.Write(blue.data(), (UINT)blue.size());
  }
  std::vector<BYTE> schematic = qm::test::SchematicStream({{CT_STREAM, "In"}}, {});
  schematic.erase(schematic.begin(), schematic.begin() + 8);  // the empty store and pool
  const std::vector<BYTE> stored = records.Data();
  schematic.insert(schematic.begin(), stored.begin(), stored.end());

  const CPluginHeader header = qm::test::PluginHeader("Pictures");
  qm::test::InstallSchematic(header, schematic);
  m_plugin = new CMarvikPlugin;
  CSynth* engine = m_plugin->GetEngine();
  EXPECT_TRUE(engine->GetFontStore().HasCollection());
  EXPECT_EQ(engine->GetFontStore().GetFontFileCount(), 0) << "a plug-in never saves its fonts";
  EXPECT_EQ(engine->GetBitmapPool().GetCount(), 0) << "no component took the pictures";
  ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
}

// issue 97: the pictures of a schematic's pool reach the decoder as every plug-in
// instance is made. A picture past the cap is refused without asking the heap for
// its pixels, and the instance is made, initialised and plays all the same.
TEST_F(PluginObject, PicturesPastTheCapLeaveTheInstanceWhole) {
  StartupGdiplus();
  const std::vector<BYTE> red = PngOf(0xFFFF0000u);
  for (const qm::test::PictureCase& c : qm::test::PictureCapCases()) {
    SCOPED_TRACE(c.name);
    CMemFile records;
    {
      CArchive ar(&records, CArchive::store);
      ar << 0 << 2 << (int)c.bytes.size();
      ar.Write(c.bytes.data(), (UINT)c.bytes.size());
      ar << (int)red.size();
      ar.Write(red.data(), (UINT)red.size());
    }
    std::vector<BYTE> schematic = qm::test::SchematicStream({{CT_STREAM, "L"}}, {{CT_STREAM, "L"}}, true);
    schematic.erase(schematic.begin(), schematic.begin() + 8);  // the empty store and pool
    const std::vector<BYTE> stored = records.Data();
    schematic.insert(schematic.begin(), stored.begin(), stored.end());
    qm::test::InstallSchematic(qm::test::PluginHeader("Pictures"), schematic);
    size_t largest = 0;
    {
      qm::test::CLargestMalloc probe;
      m_plugin = new CMarvikPlugin;
      largest = probe.Bytes();
    }
    if (!c.accepted && qm::test::CLargestMalloc::Watching()) {
      EXPECT_LE(largest, qm::test::kRefusedPictureHeapBytes);
    }
    ASSERT_NE(m_plugin->GetEngine(), nullptr);
    ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
    EXPECT_TRUE(PlaysThrough(m_plugin));
    m_plugin->terminate();
    static_cast<vst3::IComponent*>(m_plugin)->release();
    m_plugin = nullptr;
  }
}

// issue 97: an after-load component that triggers a parser whose rules form a ring
// of two "or" rules hung the plug-in's constructor on the host's thread. The match
// gives up once its work budget is spent; the plug-in is made and plays.
TEST_F(PluginObject, AParserOnARingOfRulesTriggeredAfterLoadEnds) {
  CInstCustom module(1, nullptr, nullptr);
  CInst* afterLoad = qm::test::Make<CInst>(258, &module, 30, 2);
  CInst* parser = qm::test::Make<CInst>(243, &module, 30, 6);
  CInst* first = qm::test::Make<CInst>(246, &module, 30, 10);
  CInst* second = qm::test::Make<CInst>(246, &module, 30, 14);
  module.LinkPins(afterLoad, 0, parser, 0);
  module.LinkPins(parser, 0, first, 0);
  for (int out : {0, 1}) {
    module.LinkPins(first, out, second, 0);
    module.LinkPins(second, out, first, 0);
  }
  qm::test::AddPluginPins(module, {{CT_STREAM, "L"}}, {{CT_STREAM, "L"}}, true);
  qm::test::InstallSchematic(qm::test::PluginHeader("Rules"),
                             qm::test::SchematicWithRecord(qm::test::SaveRecord(&module)));
  qm::LogRecorder log;
  m_plugin = new CMarvikPlugin;
  EXPECT_EQ(log.Count("Parser rules: a match was given up"), 1);
  ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
  EXPECT_TRUE(PlaysThrough(m_plugin));
}

