// The VST 2 plug-in: its entry through the packed library, and in this process its
// instances, audio and MIDI path, programs, parameters and chunks, and its editor,
// driven through the AEffect record as a host drives it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <fstream>
#include <chrono>
#include <string>
#include <vector>

#include "app/CPluginUiThread.h"
#include "app/ModuleEntry.h"
#include "cmake/MissingDependency.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "components/devices/tests/SdkTestKit.h"
#include "components/media/midi/VoiceComponents.h"
#include "engine/modules/CModuleContents.h"
#include "ruby/CRubyThread.h"
#include "asm/WaveTables.h"
#include "corvel/CVst2Editor.h"
#include "corvel/CVst2Plugin.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "platform/CX11Window.h"
#include "platform/msgbox.h"
#include "platform/vst2/abi.h"
#include "stream/CAudioOutputProcessing.h"
#include "base/Processes.h"
#include "tools/ExampleSchematic.h"
#include "tools/tests/VoiceCountSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/tests/PluginTestKit.h"

namespace {

using namespace vst2;
namespace fs = std::filesystem;

// The host: answers what the plug-in asks and records every call.
struct FakeHost {
  // The pointer argument is not recorded, because what it points to belongs to the caller and need
  // not outlive the call. MIDI lists are copied into `received` instead.
  struct Call {
    int32_t opcode, index;
    intptr value;
    float opt;
  };
  // No test empties this list, so Count gives totals since the fixture was built. A test that
  // expects exactly one call therefore relies on none having come earlier, while `received` is
  // cleared between steps.
  std::vector<Call> calls;
  std::vector<std::vector<VstMidiEvent>> received;  // each audioMasterProcessEvents
  // The answer to audioMasterVersion. With 0 the library's entry returns null before it reads its
  // payload, which the packed-library test uses.
  intptr version = 2400;
  // The answer to the question whether this host takes MIDI events. The refusal test sets it to -1
  // before it makes the instance, and back to 1 before it makes the next one.
  intptr midiAnswer = 1;
  std::string product = "Test Host";
  VstTimeInfo time{};
  // When false, audioMasterGetTime answers 0, a null pointer to the plug-in, as from a host that
  // has no transport.
  bool giveTime = true;
  int Count(int32_t opcode) const {
    int n = 0;
    for (const Call& c : calls) n += c.opcode == opcode;
    return n;
  }
};
// The callback carries no context of the host's own, and the library's entry first calls it with a
// null effect, so the current host has to be found through a global. The fixture sets it before an
// instance exists and clears it after the last one is closed; the callback uses it unchecked.
FakeHost* g_host = nullptr;

// The call is recorded before the switch, so opcodes that get the default answer 0 are counted as
// well.
intptr HostCallbackImpl(AEffect*, int32_t opcode, int32_t index, intptr value, void* ptr, float opt) {
  FakeHost& h = *g_host;
  h.calls.push_back({opcode, index, value, opt});
  switch (opcode) {
    case audioMasterVersion:
      return h.version;
    case audioMasterGetTime:
      return h.giveTime ? reinterpret_cast<intptr>(&h.time) : 0;
    case audioMasterGetProductString:
      // strncpy fills up to 63 bytes and pads a shorter name with zeros. A name of 63 characters
      // or more would arrive without a terminator, so test names must stay shorter.
      std::strncpy(static_cast<char*>(ptr), h.product.c_str(), 63);
      return 1;
    case audioMasterCanDo:
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? h.midiAnswer : 0;
    case audioMasterProcessEvents: {
      auto* list = static_cast<VstEvents*>(ptr);
      std::vector<VstMidiEvent> events;
      for (int i = 0; i < list->numEvents; ++i) {
        VstMidiEvent e;
        // The events are copied out because the list belongs to the plug-in and is lent for this
        // call. Each is taken as a full VstMidiEvent without a look at its type, so a shorter kind
        // of event must not come this way.
        std::memcpy(&e, list->events[i], sizeof e);
        events.push_back(e);
      }
      h.received.push_back(events);
      return 1;
    }
    default:
      return 0;
  }
}

// Status bytes such as 0x90 do not fit a signed char and turn negative in midiData. That is why
// the tests cast the status back to uint8_t before they compare it, while data bytes below 128
// compare directly.
VstMidiEvent Midi(int delta, int status, int data1, int data2) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = sizeof e;
  e.deltaFrames = delta;
  e.midiData[0] = (char)status;
  e.midiData[1] = (char)data1;
  e.midiData[2] = (char)data2;
  return e;
}

// A host's event list over the given events.
struct EventList {
  // The list is laid out in raw bytes: the VstEvents head, then room for one pointer per event.
  // The pointers lead into `events`, so that vector must not change after construction, and a
  // copied EventList would still point into the one it was copied from.
  explicit EventList(std::vector<VstMidiEvent> e) : events(std::move(e)) {
    storage.resize(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = (int32_t)events.size();
    for (size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
  }
  VstEvents* Get() { return reinterpret_cast<VstEvents*>(storage.data()); }
  std::vector<VstMidiEvent> events;
  std::vector<unsigned char> storage;
};

// One stretch of a block rendered in one go: the start sample and the number of samples. {100,
// 156} covers samples 100 to 255 of a 256-sample block.
struct Piece {
  int first, count;
  bool operator==(const Piece&) const = default;
};
// The context is the address of the vector given to SetPieceHook, so that vector must live for as
// long as blocks are rendered with the hook set.
void RecordPiece(void* context, int first, int count) { static_cast<std::vector<Piece>*>(context)->push_back({first, count}); }

// The values here come back in the AEffect record: "abcd" becomes the unique ID 0x61626364, kind 1
// sets the synthesiser flag, and the counts 3 and 4 are reported as they stand, although the test
// schematic has just one parameter. A test that changes a field must do so before Make.
CPluginHeader Vst2Header(const char* name) {
  CPluginHeader h = qm::test::PluginHeader(name);
  h.m_vst3Target = false;
  h.m_uniqueId = "abcd";
  h.m_kind = 1;
  h.m_programCount = 3;
  h.m_parameterCount = 4;
  h.m_vendor = "Quillmere Tests";
  return h;
}

// A root module with the given pins and, when asked, a preset manager with one float
// parameter (first child, so its path is {0}).
std::vector<BYTE> Schematic(const std::vector<qm::test::PluginPin>& ins, const std::vector<qm::test::PluginPin>& outs,
                            bool presets, bool linkThrough = false, const std::vector<int>& extra = {}) {
  std::vector<int> children = extra;
  // The pair goes in front of the extra components, so the preset manager (190) stays at index 0
  // whatever else the module holds.
  if (presets) children.insert(children.begin(), {190, 189});
  std::vector<BYTE> record = qm::test::ModuleRecord(ins, outs, linkThrough, children);
  // Without presets no link between components is needed, and a record made from the list of types
  // is enough.
  if (!presets) return qm::test::SchematicWithRecord(record);
  // The value feeds the manager through the module: link them in a copy.
  CInstCustom module(1, nullptr, nullptr);
  // The order of these calls fixes the child indices. The manager must be made first, since the
  // path {0} saved below has to lead to it.
  auto* manager = qm::test::Make<CInst>(190, &module);
  auto* value = qm::test::Make<CInst>(189, &module, 10, 0);
  qm::test::Connect(&module, manager, 0, value, 0);
  for (int type : extra) qm::test::Make<CInst>(type, &module, 30, 2);
  qm::test::AddPluginPins(module, ins, outs, linkThrough);
  // The {0} is the path at which the plug-in looks for its preset manager. The wrong-path test
  // passes the same path with a 189 in that place and gets an error message for it.
  return qm::test::SchematicWithRecord(qm::test::SaveRecord(&module), 1, {0});
}

// The record a host reads of a synthesiser with two audio inputs and outputs, made
// from the test header with presets.
void ExpectStereoSynthRecord(const AEffect* e) {
  EXPECT_EQ(e->magic, kEffectMagic);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numPrograms, 3);
  EXPECT_EQ(e->numParams, 4);
  // The four characters of "abcd" are packed with the first in the highest byte: 0x61, 0x62, 0x63,
  // 0x64.
  EXPECT_EQ(e->uniqueID, 0x61626364);
  // The whole flag word is compared, so an unexpected extra flag fails too, such as the editor
  // flag on a schematic without a front panel.
  EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
}

// Runs instances inside the test process. Make installs a schematic and builds an instance from
// it, Call and Block drive that instance through its AEffect, and `host` records what it asks for.
// Instances left in m_effects are closed at the end of the test.
class Vst2Plugin : public qm::test::ModuleTest {
 protected:
  void SetUp() override {
    qm::test::ModuleTest::SetUp();
    InstallWaveTables();
    g_host = &host;
    // Make replaces the process-wide plug-in entry, so the state before the test is saved here and
    // put back once the instances are gone.
    m_savedEntry.Save();
  }
  void TearDown() override {
    // Closing comes first, while g_host still points at the host, because a closing instance may
    // still call back. A test that sends effClose itself must empty m_effects, or the same effect
    // would be closed here a second time.
    for (AEffect* e : m_effects) e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    m_savedEntry.Restore();
    g_host = nullptr;
    qm::test::ModuleTest::TearDown();
  }
  // The constructor is given nothing but the callback, so header and schematic have to be
  // installed before it runs. The instance is not deleted by the tests: effClose ends it. Several
  // calls in one test give several live instances.
  AEffect* Make(const std::vector<BYTE>& schematic, CPluginHeader header = Vst2Header("Corvel Test")) {
    qm::test::InstallSchematic(header, schematic);
    auto* plugin = new CVst2Plugin(&HostCallbackImpl);
    m_effects.push_back(plugin->GetAeffect());
    return plugin->GetAeffect();
  }
  // The echo plug-in: two audio channels and MIDI straight through.
  AEffect* MakeEcho(bool presets = false) {
    // The link-through flag joins each input pin to the output pin in the same place, so audio
    // comes out as it went in and notes sent to the plug-in turn up in host.received.
    return Make(Schematic({{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "In"}},
                          {{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "Out"}}, presets, true));
  }
  static intptr Call(AEffect* e, int32_t opcode, int32_t index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
  }
  // Left gets the fill value and right half of it, so swapped channels show. The outputs start at
  // -1, so a sample the plug-in leaves unwritten shows as well. At least one element is kept so
  // that a block of no frames still has valid pointers. The buffers are reused: compare the
  // outputs before the next block.
  void Block(AEffect* e, int frames, float fill = 0.5f) {
    left.assign((size_t)std::max(frames, 1), fill);
    right.assign((size_t)std::max(frames, 1), fill / 2);
    outL.assign((size_t)std::max(frames, 1), -1.0f);
    outR.assign((size_t)std::max(frames, 1), -1.0f);
    // Exactly two channel pointers are passed each way, whatever the instance reports. A plug-in
    // with more channels may be run with this only after its layout has been shrunk to two.
    float* ins[] = {left.data(), right.data()};
    float* outs[] = {outL.data(), outR.data()};
    e->processReplacing(e, ins, outs, frames);
  }
  std::string Text(AEffect* e, int32_t opcode, int32_t index = 0) {
    char buffer[256];
    // The fill of 'x' makes a text without its own terminator visible as a long tail of x, and the
    // zero in the last byte keeps the returned string bounded in that case.
    std::memset(buffer, 'x', sizeof buffer);
    buffer[255] = 0;
    Call(e, opcode, index, 0, buffer);
    return buffer;
  }

  FakeHost host;
  qm::test::CSavedPluginEntry m_savedEntry;
  std::vector<AEffect*> m_effects;
  std::vector<float> left, right, outL, outR;
};

TEST_F(Vst2Plugin, TheRecordDescribesThePluginAndItStartsSuspended) {
  // The MIDI pin is not counted as an audio channel: three input pins give numInputs 2.
  AEffect* e = Make(Schematic({{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "In"}}, {{CT_STREAM, "L"}, {CT_STREAM, "R"}}, true));
  ExpectStereoSynthRecord(e);
  EXPECT_TRUE(CVst2Plugin::From(e)->IsSuspended());
  EXPECT_EQ(Call(e, effGetPlugCategory), kPlugCategSynth);
  EXPECT_EQ(Call(e, effGetVstVersion), 2400);
  EXPECT_EQ(Text(e, effGetEffectName), "Corvel Test");
  EXPECT_EQ(Text(e, effGetVendorString), "Quillmere Tests");
  VstPinProperties pin{};
  EXPECT_EQ(Call(e, effGetInputProperties, 1, 0, &pin), 1);
  EXPECT_STREQ(pin.label, "R");
  EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
  // Index 2 is one past the last of the two outputs, and the answer is 0.
  EXPECT_EQ(Call(e, effGetOutputProperties, 2, 0, &pin), 0);
}

TEST_F(Vst2Plugin, WithoutMonoPinsOrProgramsTheDefaultsHold) {
  CPluginHeader header = Vst2Header("Bare");
  header.m_programCount = 0;
  header.m_parameterCount = 0;
  header.m_kind = 0;
  // A float pin is neither audio nor MIDI, so both channel counts are 0. The header's zero counts,
  // on the other hand, are reported as one program and one parameter with placeholder names.
  AEffect* e = Make(Schematic({{CT_FLOAT, "F"}}, {}, false), header);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 0);
  EXPECT_EQ(e->numPrograms, 1);
  EXPECT_EQ(e->numParams, 1);
  EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsProgramChunks);
  EXPECT_EQ(Text(e, effGetParamName), "<no par");  // the interface's 8-byte buffer
  EXPECT_EQ(Text(e, effGetParamDisplay), "0.0");
  EXPECT_EQ(Text(e, effGetProgramName), "<no programs>");
  void* data = nullptr;
  EXPECT_EQ(Call(e, effGetChunk, 0, 0, &data), 0);
  EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>("bypass")), -1);
  // Without MIDI pins the plug-in takes and sends no events: hosts give it no MIDI port.
  for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
    EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>(text)), -1) << text;
  // Time information does not depend on MIDI pins, so this answer stays 1 where the four event
  // questions get -1.
  EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo")), 1);
  EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>("ReceiveVstEvents")), -1);
  char name[24];
  // The answer 0 says there is no such program, yet the placeholder is written, so the buffer
  // holds a valid string either way.
  EXPECT_EQ(Call(e, effGetProgramNameIndexed, 0, 0, name), 0);
  EXPECT_STREQ(name, "<no programs>");
  VstParameterProperties properties{};
  EXPECT_EQ(Call(e, effGetParameterProperties, 0, 0, &properties), 1);
  EXPECT_EQ(properties.flags, kVstParameterUsesFloatStep);
  // The short label holds 8 bytes: seven characters of the placeholder and the terminator.
  EXPECT_STREQ(properties.shortLabel, "<no par");
}

TEST_F(Vst2Plugin, AWrongPresetPathIsReportedAndThePluginStillWorks) {
  CInstCustom module(1, nullptr, nullptr);
  // A value (189) now sits at index 0, where the saved path {0} expects the preset manager.
  qm::test::Make<CInst>(189, &module);
  // The recorder must exist before Make, because the message comes while the instance is being
  // built.
  qm::MessageBoxRecorder boxes;
  AEffect* e = Make(qm::test::SchematicWithRecord(qm::test::SaveRecord(&module), 1, {0}));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not find preset manager"});
  Call(e, effMainsChanged, 0, 1);
  Block(e, 64);
  EXPECT_EQ(Text(e, effGetProgramName), "<no programs>");
}

TEST_F(Vst2Plugin, InstancesRenderIndependentlyAndTheInterpreterStartsOnce) {
  // Earlier tests in the same process may have started the interpreter already, so the check
  // further down allows a difference of 0 or 1 and not exactly 1.
  const int starts = CRubyThread::Instance().GetStartCount();
  AEffect* a = MakeEcho();
  AEffect* b = MakeEcho();
  Call(a, effMainsChanged, 0, 1);
  Call(b, effMainsChanged, 0, 1);
  Block(a, 64, 0.5f);
  EXPECT_EQ(outL, std::vector<float>(64, 0.5f));
  Block(b, 64, 0.125f);
  EXPECT_EQ(outL, std::vector<float>(64, 0.125f));
  EXPECT_LE(CRubyThread::Instance().GetStartCount() - starts, 1);
  Call(a, effClose);
  Call(b, effClose);
  m_effects.clear();
  // An instance made after all the others have gone must work as the first did. The right channel
  // below carries half of 0.25, hence 0.125.
  AEffect* c = MakeEcho();
  Call(c, effMainsChanged, 0, 1);
  Block(c, 32, 0.25f);
  EXPECT_EQ(outR, std::vector<float>(32, 0.125f));
}

TEST_F(Vst2Plugin, TheLastInstanceToGoUnloadsTheComponentModules) {
  using qm::sdktest::Recorder;
  InstallSdkModuleLoader();
  Recorder::Instance().Clear();
  std::vector<BYTE> bytes = qm::test::ReadAll(QM_SDK_VALUES_EMBEDDED);
  // The module is only registered here, as bytes in memory. The Find call below, made while two
  // instances live, has to produce it from them.
  CSdkModuleList::Instance().AddEmbeddedModule("gain.qm64", std::move(bytes));
  AEffect* a = MakeEcho();
  AEffect* b = MakeEcho();
  ASSERT_NE(CSdkModuleList::Instance().Find("gain"), nullptr);
  Call(a, effClose);
  // Code 1 is the last one in the full sequence checked after the second close, so its absence
  // here shows that the first close left the module loaded.
  EXPECT_EQ(Recorder::Instance().Codes(1).size(), 0u) << "one instance is still live";
  EXPECT_EQ(CSdkModuleList::Instance().GetEntryCount(), 1u);
  Call(b, effClose);
  m_effects.clear();
  EXPECT_EQ(Recorder::Instance().Opcodes(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(CSdkModuleList::Instance().GetEntryCount(), 0u);
  EXPECT_TRUE(CSdkModuleList::Instance().HasEmbeddedModule("gain.qm64")) << "a later instance loads it again";
  // The list belongs to the process and keeps the embedded bytes after the last instance has gone,
  // so they are dropped here to keep them out of later tests.
  CSdkModuleList::Instance().ForgetEmbeddedModules();
  Recorder::Instance().Clear();
}

TEST_F(Vst2Plugin, BlocksSplitAtQueuedEventsAndLaterEventsAreRebased) {
  AEffect* e = MakeEcho();
  std::vector<Piece> pieces;
  CVst2Plugin::From(e)->SetPieceHook(RecordPiece, &pieces);
  Call(e, effMainsChanged, 0, 1);
  host.time.sampleRate = 44100;
  host.time.flags = kVstTransportChanged | kVstTransportPlaying;
  // This short block carries off the all-sound-off message that follows a resume. With the lists
  // cleared after it, host.received holds only the notes of this test.
  Block(e, 16);
  host.received.clear();
  pieces.clear();
  EventList events({Midi(100, 0x90, 60, 100), Midi(256, 0x90, 61, 100), Midi(300, 0x90, 62, 100)});
  Call(e, effProcessEvents, 0, 0, events.Get());
  Block(e, 256);
  // The event at sample 100 cuts the block into 0 to 99 and 100 to 255. The events at 256 and 300
  // lie beyond its end and stay queued.
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 100}, {100, 156}}));
  ASSERT_EQ(host.received.size(), 1u);
  EXPECT_EQ(host.received[0].size(), 1u);
  EXPECT_EQ(CVst2Plugin::From(e)->GetQueuedMidiCount(), 2u);
  // The event at 256 comes at the start of the next block; the one at 300 at 44.
  pieces.clear();
  host.received.clear();
  Block(e, 256);
  // The waiting events have moved back by the 256 samples already rendered: 256 becomes 0 and 300
  // becomes 44. An event at sample 0 causes no empty piece in front.
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 44}, {44, 212}}));
  ASSERT_EQ(host.received.size(), 1u) << "one list at the block's end";
  ASSERT_EQ(host.received[0].size(), 2u);
  EXPECT_EQ(CVst2Plugin::From(e)->GetQueuedMidiCount(), 0u);
  // The MIDI for the host: one list, 24-byte events at delta 0.
  const VstMidiEvent& sent = host.received[0][0];
  EXPECT_EQ(sent.type, kVstMidiType);
  EXPECT_EQ(sent.byteSize, 24);
  EXPECT_EQ(sent.deltaFrames, 0);
  EXPECT_EQ((uint8_t)sent.midiData[0], 0x90);
  EXPECT_EQ(sent.midiData[1], 61);
  // The cut at sample 44 leaves no gap in the audio: both pieces together fill the whole block.
  EXPECT_EQ(outL, std::vector<float>(256, 0.5f));
}

TEST_F(Vst2Plugin, OnlyTheLastControllerValueAtOneSampleIsQueued) {
  AEffect* e = MakeEcho();
  Call(e, effMainsChanged, 0, 1);
  host.time.sampleRate = 44100;
  host.time.flags = kVstTransportChanged | kVstTransportPlaying;
  EventList events({Midi(5, 0xB0, 7, 10), Midi(5, 0xB0, 7, 90), Midi(5, 0xB1, 7, 20), Midi(6, 0xB0, 7, 30),
                    Midi(5, 0x90, 60, 1), Midi(5, 0x90, 60, 2)});
  Call(e, effProcessEvents, 0, 0, events.Get());
  // Six events go in and five are queued. The value 10 gives way to 90, which has the same
  // channel, controller and sample. The 0xB1 event is on another channel, the 30 is at another
  // sample, and notes are never merged, even two of the same key at the same sample.
  EXPECT_EQ(CVst2Plugin::From(e)->GetQueuedMidiCount(), 5u);
  host.received.clear();
  Block(e, 64);
  ASSERT_EQ(host.received.size(), 1u);
  std::vector<int> values;
  for (const VstMidiEvent& m : host.received[0]) values.push_back(m.midiData[2]);
  // In queue order: the later sample first renders up to it, the notes queued after
  // it (at a sample already passed) follow at once.
  EXPECT_EQ(values, (std::vector<int>{90, 20, 30, 1, 2}));
}

TEST_F(Vst2Plugin, TheTransportIsAskedWithItsMaskAndAllSoundOffComesOnceAfterResume) {
  AEffect* e = MakeEcho();
  Call(e, effMainsChanged, 0, 1);
  host.time.sampleRate = 48000;
  host.time.tempo = 120;
  host.time.flags = kVstTempoValid;
  // Cleared after the resume and before the block, so that the all-sound-off counted below is
  // known to come from the block itself.
  host.received.clear();
  Block(e, 32);
  ASSERT_GE(host.Count(audioMasterGetTime), 1);
  // The mask is checked on every time request since the fixture was built, including those made
  // before the first block, if there were some.
  for (const FakeHost::Call& c : host.calls)
    if (c.opcode == audioMasterGetTime) { EXPECT_EQ(c.value, 0x2E03); }
  // A minute has 60 * 48000 = 2880000 samples, so 120 beats a minute give 1/24000 beat for each
  // sample. The expected value follows the host's 48000 and 120, which shows both were taken from
  // the time record.
  EXPECT_DOUBLE_EQ(CVst2Plugin::From(e)->GetEngine()->GetBeatsPerSample(), 120.0 / 2880000.0);
  auto allSoundOff = [&] {
    int n = 0;
    for (const auto& list : host.received)
      for (const VstMidiEvent& m : list) n += (uint8_t)m.midiData[0] == 0xB0 && m.midiData[1] == 120;
    return n;
  };
  EXPECT_EQ(allSoundOff(), 1);
  host.received.clear();
  Block(e, 32);
  EXPECT_EQ(allSoundOff(), 0);
  // A host without time information changes nothing and the block still renders.
  host.giveTime = false;
  // This is the third block without a new resume, now with a null time record.
  Block(e, 32);
  EXPECT_EQ(outL, std::vector<float>(32, 0.5f));
}

TEST_F(Vst2Plugin, AHostThatRefusesMidiGetsNoneAndAnEmptyBlockStillSendsWhatIsQueued) {
  host.midiAnswer = -1;
  AEffect* refused = MakeEcho();
  Call(refused, effMainsChanged, 0, 1);
  host.time.flags = kVstTransportChanged | kVstTransportPlaying;
  host.time.sampleRate = 44100;
  EventList note({Midi(0, 0x90, 60, 100)});
  Call(refused, effProcessEvents, 0, 0, note.Get());
  host.received.clear();
  Block(refused, 32);
  // Not even an empty list may arrive: the check is on the lists received, not on their events.
  EXPECT_TRUE(host.received.empty());

  host.midiAnswer = 1;
  AEffect* e = MakeEcho();
  Call(e, effMainsChanged, 0, 1);
  // This block takes away the all-sound-off after the resume, which would otherwise share the list
  // with the message examined below.
  Block(e, 16);
  // A message the schematic sends outside a block waits for the next block, even one
  // of no samples.
  CVst2Plugin::From(e)->SendMidiOut(CMidiMessage::FromShortMessage(0x91, 64, 1));
  // Status bytes from 0xF0 up are system messages without a channel. This one is queued right
  // after a note message, so the single event in the list shows that it was filtered out.
  CVst2Plugin::From(e)->SendMidiOut(CMidiMessage::FromShortMessage(0xF8, 0, 0));
  host.received.clear();
  Block(e, 0);
  ASSERT_EQ(host.received.size(), 1u);
  ASSERT_EQ(host.received[0].size(), 1u) << "system messages are not sent";
  EXPECT_EQ((uint8_t)host.received[0][0].midiData[0], 0x91);
}

TEST_F(Vst2Plugin, ChunksRoundTripAndDamagedOnesAreRefusedWithoutHarm) {
  AEffect* e = MakeEcho(true);
  ASSERT_EQ(Call(e, effCanBeAutomated, 0), 1);
  e->setParameter(e, 0, 0.25f);
  EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
  // The count covers the whole life of the fixture, so 0 here is also the starting point for the
  // expected 1 after SetParameterAutomated.
  EXPECT_EQ(host.Count(audioMasterAutomate), 0) << "a host's change does not come back";
  void* data = nullptr;
  const intptr length = Call(e, effGetChunk, 0, 0, &data);
  ASSERT_GT(length, 0);
  // The chunk's memory belongs to the plug-in and may be reused by a later chunk call, so the
  // bytes are copied before anything else is asked.
  const std::vector<BYTE> good(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + length);
  // Moves the value away from 0.25, so that reading 0.25 after effSetChunk can only come from the
  // chunk.
  e->setParameter(e, 0, 0.75f);
  ASSERT_EQ(Call(e, effSetChunk, 0, (intptr)good.size(), const_cast<BYTE*>(good.data())), 1);
  EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
  // A front-panel change reaches the host once.
  CVst2Plugin::From(e)->SetParameterAutomated(0, 0.5f);
  EXPECT_EQ(host.Count(audioMasterAutomate), 1);

  // The fixed seed gives the same damaged copies on every run, so a failing round can be repeated.
  std::mt19937 random(20261217);
  int refused = 0;
  for (int round = 0; round < qm::test::kDamagedRounds; ++round) {
    std::vector<BYTE> bytes = qm::test::DamagedCopy(good, random);
    // Some damaged copies may still be accepted, for example when the damage only alters a stored
    // value. The test therefore asks for some refusals, not for all, and for the instance to
    // survive every round.
    if (Call(e, effSetChunk, 0, (intptr)bytes.size(), bytes.data()) != 1) ++refused;
  }
  EXPECT_GT(refused, 0);
  // After all the rounds the good chunk has to load as before, which shows that neither refused
  // nor accepted copies left the instance unable to restore its state.
  ASSERT_EQ(Call(e, effSetChunk, 0, (intptr)good.size(), const_cast<BYTE*>(good.data())), 1);
  EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
}

// Hosts set the current program again around chunk loads and on every project open:
// only a change of program selects it (and rebuilds the sound), as in VST 3.
TEST_F(Vst2Plugin, SettingTheCurrentProgramAgainSelectsNothing) {
  AEffect* e = MakeEcho(true);
  CSynth* engine = CVst2Plugin::From(e)->GetEngine();
  ASSERT_NE(engine, nullptr);
  const intptr current = Call(e, effGetProgram);
  // The counter serves as the sign of a selection: it has to stand still when the current program
  // is set again, and to move when another one is set.
  const int stamp = engine->GetStampCounter();
  Call(e, effSetProgram, 0, current);
  EXPECT_EQ(engine->GetStampCounter(), stamp) << "the current program was selected again";
  // Another program (kept inside the list) is selected, and that shows.
  Call(e, effSetProgram, 0, current + 1);
  EXPECT_NE(engine->GetStampCounter(), stamp);
}

// Issue 121: a voice count raised by a value the host sets on its audio thread is
// taken on the user-interface side, where the voices and their processes are made;
// the same value set from another thread before the first block is taken at once.
TEST_F(Vst2Plugin, AVoiceCountSetOnTheAudioThreadIsTakenOnTheUserInterfaceSide) {
  CPluginHeader header = Vst2Header("Voice Count");
  header.m_programCount = 4;
  header.m_parameterCount = 5;
  AEffect* e = Make(qm::test::CountOnVolumeSchematic(), header);
  // The plug-in's own user-interface thread would take the hand-over at any moment; here
  // the test is the user-interface side, so that it sees the count before and after.
  CPluginUiThread& ui = CPluginUiThread::Instance();
  // The thread is shared by the whole process. Its state is remembered so that it is started again
  // at the end only if it was running. It is stopped after Make, since making an instance may
  // start it.
  const bool uiRan = ui.IsRunning();
  ui.Stop();
  Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
  Call(e, effSetBlockSize, 0, 256);
  Call(e, effMainsChanged, 0, 1);
  // Indices count from 0, so this is the last of the five parameters declared in the header.
  constexpr int kVolume = 4;
  std::vector<CInst*> found;
  CVst2Plugin::From(e)->GetRootModule()->GetContents()->FindComponentsByType(found, 696, 4);
  ASSERT_EQ(found.size(), 1u);
  // The cast relies on the search returning components of type 696 only. The list is held by
  // reference, so each size read below is the current one.
  const CQmVoiceList& list = static_cast<CInstVoices*>(found[0])->GetList();
  e->setParameter(e, kVolume, 0.5f);
  EXPECT_EQ(list.GetVoices().size(), 4u) << "set before any block: at once";
  // Rendering here makes the test's own thread the one that renders, which is why the same
  // setParameter call is treated differently after this block than before it.
  Block(e, 256, 0.0f);
  e->setParameter(e, kVolume, 1.0f);
  EXPECT_EQ(list.GetVoices().size(), 4u) << "set on the thread that renders: not there";
  // Stands in for the stopped thread: it takes the waiting change, and the voices grow from 4 to
  // 32.
  CVst2Plugin::From(e)->GetEngine()->DispatchGuiEvents();
  EXPECT_EQ(list.GetVoices().size(), 32u);
  // One more block must render with the larger number of voices in place.
  Block(e, 256, 0.0f);
  if (uiRan) ui.Start();
}

// The host's program changes while notes sound: the shipped synthesiser's four
// programs set its knobs only, so a change builds no code, and the samples are those
// of changes that build every buffer anew.
TEST_F(Vst2Plugin, ProgramChangesBuildNoCodeAndSoundAsChangesThatRebuildEverything) {
  const auto play = [&](bool keep, int* builds) {
    // The switch is process-wide and not tied to the instance. It is set before the instance is
    // made, and the lambda sets it back to true before it returns.
    SetKeepSameCode(keep);
    CPluginHeader header = Vst2Header("Programs");
    header.m_programCount = 4;
    header.m_parameterCount = 5;
    AEffect* e = Make(BuildExampleSchematic(), header);
    Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Call(e, effSetBlockSize, 0, 256);
    Call(e, effMainsChanged, 0, 1);
    std::vector<float> samples;
    // Read after the resume, so that code built while the instance is made and started does not
    // count; what remains comes from the 48 blocks.
    const int before = GetCodeBufferBuildCount();
    for (int b = 0; b < 48; ++b) {
      // A change comes before every fourth block: block 3 selects program 1, block 7 program 2,
      // block 11 program 3, block 15 program 0, and so on, twelve in all. Each differs from the
      // one before, which matters because setting the current program again selects nothing.
      if (b % 4 == 3) Call(e, effSetProgram, 0, (b / 4 + 1) % 4);
      if (b == 1 || b == 20) {
        // Two notes start in block 1. In block 20 the first of them ends and a new one starts, so
        // notes are held across the program changes. The list goes out of scope before Block
        // renders, so this works only because effProcessEvents queues copies.
        EventList notes(b == 1 ? std::vector<VstMidiEvent>{Midi(10, 0x90, 57, 100), Midi(30, 0x90, 64, 100)}
                               : std::vector<VstMidiEvent>{Midi(0, 0x80, 57, 0), Midi(100, 0x90, 60, 100)});
        Call(e, effProcessEvents, 0, 0, notes.Get());
      }
      Block(e, 256, 0.0f);
      samples.insert(samples.end(), outL.begin(), outL.end());
      samples.insert(samples.end(), outR.begin(), outR.end());
    }
    *builds = GetCodeBufferBuildCount() - before;
    SetKeepSameCode(true);
    return samples;
  };
  int renewed = 0, kept = 0;
  // The two variables are initialised in order, so the run that renews everything comes first and
  // gives the reference, and the run that keeps its code is compared with it.
  const std::vector<float> want = play(false, &renewed), got = play(true, &kept);
  EXPECT_GT(renewed, 0) << "the changes built nothing even when told to renew";
  EXPECT_EQ(kept, 0) << "program changes of values only built code";
  float peak = 0;
  for (float v : want) peak = std::max(peak, std::fabs(v));
  // Without this check two silent runs would match and prove nothing.
  EXPECT_GT(peak, 0.01f) << "the synthesiser makes no sound";
  ASSERT_EQ(want.size(), got.size());
  size_t first = want.size();
  // Samples are compared bit by bit, with no tolerance. `first` starts at the size, which means no
  // difference; the first mismatch lowers it and ends the loop.
  for (size_t i = 0; i < want.size() && first == want.size(); ++i)
    if (std::memcmp(&want[i], &got[i], sizeof(float)) != 0) first = i;
  EXPECT_EQ(first, want.size()) << "first differing sample " << first;
}

TEST_F(Vst2Plugin, ProgramNamesAreCutToTwentyCharacters) {
  AEffect* e = MakeEcho(true);
  char name[] = "Twenty-five characters!!!";
  // Guards the test's own text: it must be longer than 20 characters for the cut to show.
  ASSERT_EQ(std::strlen(name), 25u);
  Call(e, effSetProgramName, 0, 0, name);
  EXPECT_EQ(Text(e, effGetProgramName), "Twenty-five characte");
  // Twenty characters and the terminator fit in these 24 bytes, so a longer copy would run towards
  // the end of the buffer.
  char indexed[24];
  EXPECT_EQ(Call(e, effGetProgramNameIndexed, 0, 0, indexed), 1);
  EXPECT_STREQ(indexed, "Twenty-five characte");
  // The header declares three programs, so index 7 is outside the list.
  EXPECT_EQ(Call(e, effGetProgramNameIndexed, 7, 0, indexed), 0);
}

TEST_F(Vst2Plugin, AStereoLayoutFromWaveLabShrinksTheHostsChannelsOnly) {
  AEffect* e = Make(Schematic({{CT_STREAM, "1"}, {CT_STREAM, "2"}, {CT_STREAM, "3"}, {CT_STREAM, "4"}},
                              {{CT_STREAM, "1"}, {CT_STREAM, "2"}, {CT_STREAM, "3"}, {CT_STREAM, "4"}}, false, true));
  VstSpeakerArrangement stereo{};
  stereo.type = 1;
  stereo.numChannels = 2;
  // The input layout travels in the value argument and the output layout in the pointer, so the
  // same record is passed twice. Under the name "Test Host" the request is refused and the four
  // channels stay.
  EXPECT_EQ(Call(e, effSetSpeakerArrangement, 0, (intptr)&stereo, &stereo), 0);
  EXPECT_EQ(e->numInputs, 4);
  // The name changes while the instance lives, and the same request then succeeds, so the answer
  // depends on the host's name at that time and not on one kept from creation.
  host.product = "WaveLab 11";
  ASSERT_EQ(Call(e, effSetSpeakerArrangement, 0, (intptr)&stereo, &stereo), 1);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(host.Count(audioMasterIOChanged), 1);
  // The call hands back pointers to layouts the plug-in owns. The test passes the addresses of its
  // own pointers and must not free what they receive.
  VstSpeakerArrangement *in = nullptr, *out = nullptr;
  EXPECT_EQ(Call(e, effGetSpeakerArrangement, 0, (intptr)&in, &out), 1);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->numChannels, 2);
  // Only the host's two channels are touched (ASan watches the missing ones).
  Call(e, effMainsChanged, 0, 1);
  Block(e, 64);
  EXPECT_EQ(outL, std::vector<float>(64, 0.5f));
}

TEST(Vst2Keys, KeysTranslateThroughTheTableOrAsCharacters) {
  struct Row {
    const char* name;
    int character, code, expected;
  };
  // A key code other than 0 is looked up in the table: 2 gives 9 and 40 gives 112. With code 0 the
  // character decides: a small letter becomes its capital, while '?' and 200 pass through
  // unchanged.
  const Row rows[] = {
      {"tab by code", 0, 2, 9},
      {"F1", 0, 40, 112},
      {"a letter", 'q', 0, 'Q'},
      {"needs Shift: the character", '?', 0, '?'},
      {"no key at all: the character", 200, 0, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CVst2Editor::TranslateKey(row.character, row.code), row.expected);
  }
}

// ---- the packed library, loaded as a host loads it ----

std::string PackLibrary(const std::string& folder, const std::string& name, const std::vector<BYTE>& schematic,
                        const CPluginHeader& header) {
  CPluginPackRequest request;
  request.runtimePath = QM_CORVEL_LIBRARY;
  const std::string path = folder + "/" + name + ".so";
  request.outputPath = CString(path.c_str());
  request.header = header;
  request.schematic = schematic;
  // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  // After a failure the path is still returned, and the caller then fails when it loads the
  // library.
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return path;
}

using EntryProc = AEffect* (*)(HostCallback);

TEST_F(Vst2Plugin, ThePackedLibraryEntersLazilyAndStaysMapped) {
  qm::test::CScratchFolder folder;
  const CPluginHeader header = Vst2Header("Packed");
  const std::string good = PackLibrary(folder.Path(), "Packed",
                                       Schematic({{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "In"}},
                                                 {{CT_STREAM, "L"}, {CT_STREAM, "R"}}, true),
                                       header);
  // RTLD_LOCAL keeps the library's symbols apart from the test program, which contains the same
  // plug-in code. The instance made through it is therefore not one of the fixture's own.
  void* library = dlopen(good.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dlsym(library, "main"), reinterpret_cast<void*>(entry));
  // The version is tested before the payload is read, so this refusal leaves nothing behind, and
  // the next call with 2400 succeeds in the same library.
  host.version = 0;
  EXPECT_EQ(entry(&HostCallbackImpl), nullptr);
  host.version = 2400;
  AEffect* e = entry(&HostCallbackImpl);
  ASSERT_NE(e, nullptr);
  ExpectStereoSynthRecord(e);
  // This effect is not in m_effects, so the fixture will not close it. It has to be closed before
  // dlclose.
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
  dlclose(library);
  // RTLD_NOLOAD gives a handle only if the library is still mapped, so a result other than null
  // after dlclose shows that it stayed.
  EXPECT_NE(dlopen(good.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "never unloaded";

  // Without a payload, and with a schematic cut short: no instance, and the host goes on.
  const std::string bare = folder / "Bare.so";
  fs::copy_file(QM_CORVEL_LIBRARY, bare);
  // Loading has to succeed even though there is no payload: the refusal comes from the entry as a
  // null effect, not from dlopen.
  void* bareLibrary = dlopen(bare.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(bareLibrary, nullptr);
  EXPECT_EQ(reinterpret_cast<EntryProc>(dlsym(bareLibrary, "VSTPluginMain"))(&HostCallbackImpl), nullptr);
  std::vector<BYTE> cut = Schematic({{CT_STREAM, "L"}}, {{CT_STREAM, "L"}}, false);
  // The schematic is cut before it is packed, so the package itself is well formed and the damage
  // is found only when the schematic is read.
  cut.resize(cut.size() / 2);
  const std::string truncated = PackLibrary(folder.Path(), "Cut", cut, header);
  void* cutLibrary = dlopen(truncated.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(cutLibrary, nullptr);
  EXPECT_EQ(reinterpret_cast<EntryProc>(dlsym(cutLibrary, "VSTPluginMain"))(&HostCallbackImpl), nullptr);
}

// Ardour's VST 2 scanner prints what it found; its exit code is not reliable, so its
// output is read.
TEST_F(Vst2Plugin, ArdoursScannerListsBothExamples) {
  const std::string scanner = "/usr/lib/ardour7/ardour-vst-scanner";
  if (!fs::exists(scanner)) QM_MISSING << "Ardour 7 is not installed";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
  qm::test::CScratchFolder folder;
  fs::create_directories(folder / "home");
  CPluginHeader synth = Vst2Header("Scanned Synth");
  synth.m_vendor = "Quillmere Scan";
  synth.m_programCount = synth.m_parameterCount = 0;
  CPluginHeader gain = Vst2Header("Scanned Gain");
  gain.m_vendor = "Quillmere Scan";
  gain.m_kind = 0;
  gain.m_programCount = gain.m_parameterCount = 1;
  // Differs from the synthesiser's "abcd", so the two scanned plug-ins do not share an ID.
  gain.m_uniqueId = "QmGn";
  struct Row {
    std::string path, name, inputs, outputs, midiInputs, midiOutputs;
  } rows[] = {
      {PackLibrary(folder.Path(), "ScannedSynth", BuildExampleSchematic(), synth), "Scanned Synth", "0", "2", "1", "0"},
      // The gain has no MIDI pins: no MIDI port on its track.
      {PackLibrary(folder.Path(), "ScannedGain", BuildGainEffectSchematic(), gain), "Scanned Gain", "2", "2", "0", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // These are arguments of env: it removes DISPLAY, so no window can open, and points HOME into
    // the scratch folder, so the scanner leaves the user's own settings alone. The program to run
    // comes after the assignments.
    const std::vector<CString> args = {"-u", "DISPLAY", CString(("HOME=" + (folder / "home")).c_str()),
                                       "LD_LIBRARY_PATH=/usr/lib/ardour7", CString(scanner.c_str()), "-f", "-v",
                                       CString(row.path.c_str())};
    const std::string out = RunProcess("/usr/bin/env", args, CString((folder / "home").c_str()), true, false).GetString();
    // The complete output is attached to each check, so a failure shows what the scanner really
    // printed.
    EXPECT_NE(out.find("name=\"" + row.name + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("creator=\"Quillmere Scan\""), std::string::npos) << out;
    EXPECT_NE(out.find("n_inputs=\"" + row.inputs + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("n_outputs=\"" + row.outputs + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("n_midi_inputs=\"" + row.midiInputs + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("n_midi_outputs=\"" + row.midiOutputs + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("can_process_replace=\"1\""), std::string::npos) << out;
  }
}

// The meter levels a line "NAME l0 l1 l2 l3" of the session script gives: the
// loudest audio channel (the plug-in's MIDI port comes first after it).
double LoudestChannel(const std::string& out, const std::string& name) {
  // The search includes the line break in front of the name and the space behind it, so the name
  // has to be the whole first word of a line. The caller puts a line break before the output so
  // that its first line can match too.
  const size_t at = out.find("\n" + name + " ");
  if (at == std::string::npos) return -1000;
  // Takes the text after the name up to the line's end. In "\nfull -3 -inf\n" the break is at 0
  // and the text starts at 0 + 4 + 2 = 6; the next break at 13 gives 13 - 0 - 4 - 2 = 7
  // characters, "-3 -inf". Without a final line break the length becomes huge and substr stops at
  // the end.
  std::istringstream line(out.substr(at + name.size() + 2, out.find('\n', at + 1) - at - name.size() - 2));
  double loudest = -1000;
  std::string level;
  // Silent channels are skipped, so a line with nothing but "-inf" gives -1000, the same as a line
  // that was not printed.
  while (line >> level)
    if (level != "-inf") loudest = std::max(loudest, std::strtod(level.c_str(), nullptr));
  return loudest;
}

// A headless Ardour session on its dummy back end plays its sine through the packed
// gain example; the parameter is set through Ardour's own parameter interface.
TEST_F(Vst2Plugin, AHeadlessArdourSessionPlaysThroughTheGainExample) {
  const std::string lua = "/usr/bin/ardour7-lua", scanner = "/usr/lib/ardour7/ardour-vst-scanner";
  if (!fs::exists(lua) || !fs::exists(scanner)) QM_MISSING << "Ardour 7 is not installed";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's run-time";
#endif
  qm::test::CScratchFolder folder;
  const std::string plugins = folder / "plugins", home = folder / "home";
  fs::create_directories(plugins);
  fs::create_directories(home + "/.config/ardour7");
  CPluginHeader gain = Vst2Header("Session Gain");
  gain.m_kind = 0;
  gain.m_programCount = gain.m_parameterCount = 1;
  gain.m_uniqueId = "QmSg";
  const std::string library = PackLibrary(plugins, "SessionGain", BuildGainEffectSchematic(), gain);
  // Ardour takes the scanner's cache only when it is newer than the library.
  fs::last_write_time(library, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  {
    // The stream lives in its own block so that the file is written out and closed before Ardour
    // reads it. The script below is written in the same way.
    std::ofstream config(home + "/.config/ardour7/config");
    config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
           << "    <Option name=\"use-lxvst\" value=\"1\"/>\n"
           << "    <Option name=\"plugin-path-lxvst\" value=\"" << plugins << "\"/>\n  </Config>\n</Ardour>\n";
  }
  const CString env = "/usr/bin/env";
  // The test program points the configuration folders at its own: Ardour gets ours.
  const std::vector<CString> common = {"-u", "DISPLAY", CString(("HOME=" + home).c_str()),
                                       CString(("XDG_CONFIG_HOME=" + home + "/.config").c_str()),
                                       CString(("XDG_CACHE_HOME=" + home + "/.cache").c_str()),
                                       "LD_LIBRARY_PATH=/usr/lib/ardour7"};
  // Scanner and session get the same environment, because the session finds the plug-in through
  // the cache the scanner leaves in these folders.
  std::vector<CString> scan = common;
  scan.insert(scan.end(), {CString(scanner.c_str()), "-f", CString(library.c_str())});
  const std::string scanned = RunProcess(env, scan, CString(home.c_str()), true, false).GetString();

  const std::string script = folder / "session.lua";
  {
    // Within this block the name hides the path of the Lua program, which is needed again after
    // it.
    std::ofstream lua(script);
    // The script inserts the plug-in into a two-channel track that monitors its input, then prints
    // three levels: before the plug-in, and after the fader with the parameter at 1.0 and at 0.5.
    // Each measurement waits 300 ms, resets the maximum and collects for another 400 ms, so a peak
    // from the previous setting does not count. If the plug-in is not found, no level line is
    // printed.
    lua << "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
        << "backend:set_device_name(\"Sine Wave\")\nbackend:set_sample_rate(48000)\nAudioEngine:start(false)\n"
        << "local s = create_session(\"" << folder / "session" << "\", \"s\", 48000)\n"
        << "local t = s:new_audio_track(2, 2, nil, 1, \"T\", ARDOUR.PresentationInfo.max_order, "
           "ARDOUR.TrackMode.Normal, true, false):front()\n"
        // Listing the plug-ins makes Ardour read the scanner's cache.
        << "for i in ARDOUR.LuaAPI.list_plugins():iter() do end\n"
        << "local p = ARDOUR.LuaAPI.new_plugin(s, \"Session Gain\", ARDOUR.PluginType.LXVST, \"\")\n"
        << "if p:isnil() then print(\"no plugin\") return end\n"
        << "t:add_processor_by_index(p, 0, nil, true)\n"
        << "t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)\n"
        << "local function level(point)\n  t:set_meter_point(point, false)\n  ARDOUR.LuaAPI.usleep(300000)\n"
        << "  t:peak_meter():reset_max()\n  ARDOUR.LuaAPI.usleep(400000)\n  local r = \"\"\n"
        << "  for c = 0, 3 do r = r .. \" \" .. tostring(t:peak_meter():meter_level(c, ARDOUR.MeterType.MeterMaxPeak)) end\n"
        << "  return r\nend\n"
        << "print(\"input\" .. level(ARDOUR.MeterPoint.MeterInput))\n"
        << "ARDOUR.LuaAPI.set_processor_param(p, 0, 1.0)\nprint(\"full\" .. level(ARDOUR.MeterPoint.MeterPostFader))\n"
        << "ARDOUR.LuaAPI.set_processor_param(p, 0, 0.5)\nprint(\"half\" .. level(ARDOUR.MeterPoint.MeterPostFader))\n";
  }
  std::vector<CString> run = common;
  run.insert(run.end(), {CString(lua.c_str()), CString(script.c_str())});
  const std::string out = "\n" + std::string(RunProcess(env, run, CString(home.c_str()), true, false).GetString());
  const double input = LoudestChannel(out, "input"), full = LoudestChannel(out, "full"), half = LoudestChannel(out, "half");
  // Must stop the test here: if no levels were printed, all three are -1000, and the comparison of
  // `full` with `input` would pass. The scanner's output is added because a failed scan also leads
  // here.
  ASSERT_GT(input, -60) << scanned << out;
  EXPECT_NEAR(full, input, 0.1) << out;
  // Half the amplitude is 20 * log10(2) = 6.02 dB less, so this shows that the parameter set in
  // Ardour reaches the audio as a factor of 0.5.
  EXPECT_NEAR(input - half, 6.02, 0.1) << out;
}

}  // namespace
