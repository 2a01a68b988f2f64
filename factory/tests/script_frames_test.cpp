// Frames between the stream and scripts: a recorder's block reaches a script's event
// as a Frame, and a script's samples play through the player sample for sample.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/AppSettings.h"
#include "engine/root/TimedEvents.h"
#include "factory/ScriptValueReaders.h"
#include "ruby/tests/RubyComponentKit.h"
#include "stream/endpoints/StreamEndPoints.h"
#include "stream/tests/StreamTestKit.h"

namespace {

using namespace qm::test;
using qm::stream::CFrameExchange;

constexpr int kRampId = 796;  // one Stream out: 1, 2, 3 ...
const char* kRampText =
    "streamout out0; float acc=0; float one=1; movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0; movaps out0,xmm0;";

// The type rows and the interpreter before the engine exists.
struct ScriptsReady {
  ScriptsReady() {
    PrepareRubyComponents();
    InstallScriptValueReaders();
    GetAppSettings() = CAppSettings();
  }
};

struct FrameBench : ScriptsReady, PluginBench {
  FrameBench() { Output(1); }
  CInstRubyEdit* AddRuby() {
    auto* ruby = bench.Add<CInstRubyEdit>(1110);
    RemoveRubyPins(ruby);
    return ruby;
  }
  // A ramp 1, 2, 3 ... into a block recorder whose frames reach a Ruby component's
  // input 0.
  std::pair<CInstStreamToRuby*, CInstRubyEdit*> RecorderIntoRuby() {
    MakeTypeDef(kRampId, {}, {{CT_STREAM}});
    TemplateStream* ramp = AddTemplate(bench, kRampId, "test.rubyframes.ramp", kRampText);
    auto* recorder = bench.Add<CInstStreamToRuby>(1034);
    bench.Link(ramp, 0, recorder, 0);
    CInstRubyEdit* ruby = AddRuby();
    AddRubyInput(ruby, CT_VALUE);
    bench.Link(recorder, 0, ruby, 0);
    return {recorder, ruby};
  }
  std::vector<float> Render(int count) {
    std::vector<float> out((size_t)count);
    float* outputs[] = {out.data()};
    Engine()->ProcessBlock(nullptr, outputs, 0, count, 1);
    return out;
  }
};

TEST(RubyStreamFrames, ARecorderSendsEachBlockToTheScriptAsAFrame) {
  FrameBench b;
  auto [recorder, ruby] = b.RecorderIntoRuby();
  ruby->SetCode("@seen = []\ndef event(i, v)\n@seen << [v.class.name, v.size, v[0], v[511]]\nend");
  b.Rebuild();
  b.Render(512);
  b.Render(16);  // the frame's event is due in the next block
  EXPECT_EQ(ScriptText(ruby, "@seen"), CString("[[\"Frame\", 512, 1.0, 512.0]]"));
}

// A script held up while the blocks go on: each event that runs gets the frame of
// its own block, whole; the frames written over meanwhile are dropped with their
// events and counted.
TEST(RubyStreamFrames, AScriptBehindTheRecorderGetsEachEventsOwnFrameOrNone) {
  FrameBench b;
  auto [recorder, ruby] = b.RecorderIntoRuby();
  const std::string base = ::testing::TempDir() + "ruby_frames_" + std::to_string(getpid());
  const std::string entered = base + "_entered", gate = base + "_gate";
  std::remove(entered.c_str());
  std::remove(gate.c_str());
  ruby->SetCode(CString("@seen = []\ndef event(i, v)\n@seen << [v[0], v.size, v[v.size - 1]]\nFile.write('") +
                entered.c_str() + "', '')\nsleep 0.005 until File.exist?('" + gate.c_str() + "')\nend");
  b.Rebuild();
  constexpr int kBlock = 64, kBlocks = 20;
  b.Render(kBlock);
  b.Render(kBlock);  // the first frame's event: the script takes it and waits at the gate
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(entered) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(std::filesystem::exists(entered));
  for (int k = 2; k < kBlocks; ++k) b.Render(kBlock);  // events of frames 2 .. 19 wait
  std::FILE* file = std::fopen(gate.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // The slots keep the last frames: 13 .. 20; the events of 2 .. 12 find theirs gone.
  const auto frame = [&](int k) {
    return FormatString("[%.1f, %d, %.1f]", (double)((k - 1) * kBlock + 1), kBlock, (double)(k * kBlock));
  };
  CString expected = "[" + frame(1);
  for (int k = kBlocks - CFrameExchange::kSlots + 1; k < kBlocks; ++k) expected += ", " + frame(k);
  expected += "]";
  EXPECT_EQ(ScriptText(ruby, "@seen"), expected);
  CFrameExchange& exchange = recorder->GetFrameExchange();
  EXPECT_EQ(exchange.SentCount(), kBlocks);
  EXPECT_EQ(exchange.DroppedCount(), kBlocks - CFrameExchange::kSlots - 1);
  std::remove(entered.c_str());
  std::remove(gate.c_str());
}

// A script's samples reach the player inside an audio block while the interpreter is
// held by another script: the block does not wait for the interpreter, and once it
// is free the samples land one largest block (256) ahead of the player's position,
// sample for sample.
TEST(RubyStreamFrames, AScriptsSamplesPlayThroughThePlayerWithoutHoldingTheBlock) {
  struct Row {
    const char* name;
    const char* value;
  } rows[] = {
      {"an array", "[0.5, -0.25, 0.125]"},
      {"a frame", "Frame.new([0.5, -0.25, 0.125])"},
  };
  const std::string gate = ::testing::TempDir() + "ruby_player_gate_" + std::to_string(getpid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(gate.c_str());
    FrameBench b;
    auto* player = b.bench.Add<CInstStreamRubyToMono>(1033);
    b.bench.Link(player, 0, b.output, 0);
    CInstRubyEdit* source = b.AddRuby();
    AddRubyOutput(source, CT_VALUE);
    b.bench.Link(source, 0, player, 0);
    CInstRubyEdit* holder = b.AddRuby();
    AddRubyInput(holder, CT_MIDI);
    b.Rebuild();
    source->SetCode(CString("def go\noutput(0, ") + row.value + ")\nend");
    holder->SetCode(CString("def event(i, v, t)\nsleep 0.005 until File.exist?('") + gate.c_str() + "')\nend");
    b.Render(256);
    // The note first: the holder's call is queued before the samples arrive.
    auto* note = new CTimedEventMIDI(holder);
    note->m_message = CMidiMessage::FromShortMessage(0x90, 60, 100);
    note->m_dueTime = b.Engine()->GetSchedulerTime();
    b.Engine()->ScheduleEvent(note);
    source->CallMethod("go", 0, nullptr);
    std::atomic<bool> blockDone{false};
    std::thread audio([&] {
      b.Render(256);
      blockDone.store(true);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!blockDone.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(blockDone.load()) << "the audio thread waited for the interpreter";
    std::FILE* file = std::fopen(gate.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    audio.join();
    (void)ScriptText(source, "1");  // the interpreter has run what was queued
    const std::vector<float> out = b.Render(256);
    EXPECT_EQ(out[252], 0.0f);
    EXPECT_EQ(out[253], 0.5f);
    EXPECT_EQ(out[254], -0.25f);
    EXPECT_EQ(out[255], 0.125f);
  }
  std::remove(gate.c_str());
}

}  // namespace
