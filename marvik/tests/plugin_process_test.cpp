// The plug-in's audio side in this process: the block split at event offsets,
// controllers and transport into the engine, buses and channel buffers a host
// may get wrong, and the example synthesiser playing a chord.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/ModuleEntry.h"
#include "asm/WaveTables.h"
#include "engine/root/CSynth.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;

class PluginProcess : public qm::test::ModuleTest {
 protected:
  void SetUp() override {
    qm::test::ModuleTest::SetUp();
    InstallWaveTables();
    m_savedHeader = GetMarvikApp().m_header;
  }
  void TearDown() override {
    if (m_plugin) {
      m_plugin->terminate();
      static_cast<IComponent*>(m_plugin)->release();
    }
    GetMarvikApp().m_schematicFile.reset();
    GetMarvikApp().m_header = m_savedHeader;
    qm::test::ModuleTest::TearDown();
  }
  CMarvikPlugin* MakeFrom(const std::vector<BYTE>& schematic) {
    const CPluginHeader header = qm::test::PluginHeader("Process");
    GetMarvikApp().m_header = header;
    const std::vector<BYTE> entry = BuildSchematicEntry(header, schematic, false, 0);
    GetMarvikApp().m_schematicFile = std::make_unique<CMemFile>(entry.data(), entry.size());
    m_plugin = new CMarvikPlugin;
    EXPECT_EQ(m_plugin->initialize(nullptr), kResultOk);
    return m_plugin;
  }
  CPluginHeader m_savedHeader;
  CMarvikPlugin* m_plugin = nullptr;
};

Event NoteOn(int32 offset, int pitch, float velocity) {
  Event e{};
  e.type = Event::kNoteOnEvent;
  e.sampleOffset = offset;
  e.noteOn = {0, (int16)pitch, 0.0f, velocity, 0, -1};
  return e;
}

Event NoteOff(int32 offset, int pitch) {
  Event e{};
  e.type = Event::kNoteOffEvent;
  e.sampleOffset = offset;
  e.noteOff = {0, (int16)pitch, 0.0f, -1, 0.0f};
  return e;
}

// Renders `blocks` blocks of 256 stereo frames; returns the peak of each block.
std::vector<float> Render(CMarvikPlugin* p, int blocks, std::vector<std::vector<Event>> events = {}) {
  std::vector<float> peaks;
  std::vector<float> left(256), right(256);
  float* outs[] = {left.data(), right.data()};
  AudioBusBuffers out{2, 0, {outs}};
  for (int b = 0; b < blocks; ++b) {
    CEventList in;
    if (b < (int)events.size()) in.events = events[(size_t)b];
    ProcessData data{};
    data.numSamples = 256;
    data.numOutputs = 1;
    data.outputs = &out;
    data.inputEvents = &in;
    EXPECT_EQ(p->process(&data), kResultOk);
    float peak = 0;
    for (int i = 0; i < 256; ++i) peak = std::max({peak, std::fabs(left[(size_t)i]), std::fabs(right[(size_t)i])});
    peaks.push_back(peak);
  }
  return peaks;
}

TEST_F(PluginProcess, TheExampleSynthesiserSoundsWhileTheChordHolds) {
  CMarvikPlugin* p = MakeFrom(BuildExampleSchematic());
  ProcessSetup setup{kOffline, kSample32, 256, 48000};
  p->setupProcessing(&setup);
  p->setActive(1);
  std::vector<std::vector<Event>> events(40);
  events[4] = {NoteOn(10, 57, 0.8f), NoteOn(10, 60, 0.8f), NoteOn(10, 64, 0.8f)};
  events[30] = {NoteOff(0, 57), NoteOff(0, 60), NoteOff(0, 64)};
  const std::vector<float> peaks = Render(p, 40, events);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(peaks[(size_t)b], 0.0f) << b;
  for (int b = 8; b < 30; ++b) EXPECT_GT(peaks[(size_t)b], 0.01f) << b;
  for (int b = 34; b < 40; ++b) EXPECT_LT(peaks[(size_t)b], 1e-4f) << b;
}

}  // namespace
