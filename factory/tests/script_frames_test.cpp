// Frames between the stream and scripts: a recorder's block reaches a script's event
// as a Frame, and a script's samples play through the player sample for sample.
#include <gtest/gtest.h>

#include <vector>

#include "base/AppSettings.h"
#include "factory/ScriptValueReaders.h"
#include "ruby/tests/RubyComponentKit.h"
#include "stream/endpoints/StreamEndPoints.h"
#include "stream/tests/StreamTestKit.h"

namespace {

using namespace qm::test;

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
  std::vector<float> Render(int count) {
    std::vector<float> out((size_t)count);
    float* outputs[] = {out.data()};
    Engine()->ProcessBlock(nullptr, outputs, 0, count, 1);
    return out;
  }
};

TEST(RubyStreamFrames, ARecorderSendsEachBlockToTheScriptAsAFrame) {
  FrameBench b;
  MakeTypeDef(kRampId, {}, {{CT_STREAM}});
  TemplateStream* ramp = AddTemplate(b.bench, kRampId, "test.rubyframes.ramp", kRampText);
  auto* recorder = b.bench.Add<CInstStreamToRuby>(1034);
  b.bench.Link(ramp, 0, recorder, 0);
  CInstRubyEdit* ruby = b.AddRuby();
  AddRubyInput(ruby, CT_VALUE);
  b.bench.Link(recorder, 0, ruby, 0);
  ruby->SetCode("@seen = []\ndef event(i, v)\n@seen << [v.class.name, v.size, v[0], v[511]]\nend");
  b.Rebuild();
  b.Render(512);
  b.Render(16);  // the frame's event is due in the next block
  EXPECT_EQ(ScriptText(ruby, "@seen"), CString("[[\"Frame\", 512, 1.0, 512.0]]"));
}

TEST(RubyStreamFrames, AScriptsSamplesPlayThroughThePlayer) {
  struct Row {
    const char* name;
    const char* value;
  } rows[] = {
      {"an array", "[0.5, -0.25, 0.125]"},
      {"a frame", "Frame.new([0.5, -0.25, 0.125])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrameBench b;
    auto* player = b.bench.Add<CInstStreamRubyToMono>(1033);
    b.bench.Link(player, 0, b.output, 0);
    CInstRubyEdit* ruby = b.AddRuby();
    AddRubyOutput(ruby, CT_VALUE);
    b.bench.Link(ruby, 0, player, 0);
    b.Rebuild();
    ruby->SetCode(CString("def go\noutput(0, ") + row.value + ")\nend");
    ruby->CallMethod("go", 0, nullptr);
    // The samples land one largest block (256) ahead of the player's position.
    const std::vector<float> out = b.Render(256);
    EXPECT_EQ(out[252], 0.0f);
    EXPECT_EQ(out[253], 0.5f);
    EXPECT_EQ(out[254], -0.25f);
    EXPECT_EQ(out[255], 0.125f);
  }
}

}  // namespace
