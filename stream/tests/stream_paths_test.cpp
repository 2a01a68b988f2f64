// A double producer reaching a four-channel consumer by three paths: a direct link,
// a module's output pin and a wireless pair. The paths type the producer's pin in
// their own ways; what matters is that the consumer hears the same samples.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

// The module and wireless components take their pins from the real descriptors.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kProducerId = 1188;  // one StreamDouble out
constexpr int kConsumerId = 1189;  // one Mono4 in, one Mono out

// Counts up by a quarter per sample in all four double lanes.
const char* kProducerText =
    "streamdoubleout out0; double acc = 0, step = 0.25;"
    "movapd xmm0,acc; addpd xmm0,step; movapd acc,xmm0; movapd out0,xmm0; movapd out0[2],xmm0;";
const char* kConsumerText = "streamin in0; streamout out0; movaps xmm0,in0; movaps out0,xmm0;";

struct Paths {
  Paths() {
    MakeTypeDef(kProducerId, {}, {{CT_STREAMDOUBLE}});
    MakeTypeDef(kConsumerId, {CT_MONO4}, {{CT_MONO}});
  }
  PluginBench b;
  const float at[2] = {0, 0};

  CInstCustom* Module(CInstCustom* parent) {
    auto* m = new CInstCustom(1, parent, at);
    parent->GetContents()->AddComponent(m);
    return m;
  }
  TemplateStream* Producer(CInstCustom* parent) { return Add(parent, kProducerId, "test.dproducer", kProducerText); }
  TemplateStream* Consumer(CInstCustom* parent) { return Add(parent, kConsumerId, "test.mono4", kConsumerText); }
  TemplateStream* Add(CInstCustom* parent, int id, const char* key, const char* text) {
    auto* s = new TemplateStream((uint16_t)id, parent, at, key, text);
    parent->GetContents()->AddComponent(s);
    return s;
  }
  // The host output inside a module of the test's choice.
  void Output(CInstCustom* parent) {
    b.output = new TestVstOutput(332, parent, at);
    parent->GetContents()->AddComponent(b.output);
    b.output->AddChannel();
  }
  std::vector<float> Render(int count) {
    b.Rebuild();
    EXPECT_TRUE(b.output->IsCodeBuilt());
    std::vector<std::vector<float>> in, out(1, std::vector<float>((size_t)count, -1.0f));
    b.Block(in, out, 0, count, 1);
    return out[0];
  }
};

std::vector<float> Expected(int count) {
  std::vector<float> v;
  for (int i = 1; i <= count; ++i) v.push_back(0.25f * (float)i);
  return v;
}

TEST(StreamPaths, DoubleProducerReachesAFourChannelConsumerAlike) {
  struct Row {
    const char* name;
    int producerType;  // the producer's pin type once the path has typed it
  };
  // Pinned as they come out. A module's StreamDouble input pin keeps StreamDouble
  // for a Mono4 consumer and so does the producer behind it; a module output pin
  // takes the consumer's Mono4 and converts the double slot into its own area; the
  // direct link and the wireless pair hand Mono4 up, so the producer carries
  // Mono4Double. The samples are the same on every path.
  const Row rows[] = {{"direct", CT_MONO4DOUBLE}, {"module pin", CT_MONO4DOUBLE},
                      {"module input", CT_STREAMDOUBLE}, {"wireless", CT_MONO4DOUBLE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Paths p;
    CInstCustom* root = p.b.bench.module;
    TemplateStream* producer = nullptr;
    if (std::string(r.name) == "direct") {
      p.Output(root);
      producer = p.Producer(root);
      TemplateStream* consumer = p.Consumer(root);
      Connect(root, producer, 0, consumer, 0);
      Connect(root, consumer, 0, p.b.output, 0);
    } else if (std::string(r.name) == "module pin") {
      p.Output(root);
      CInstCustom* m = p.Module(root);
      producer = p.Producer(m);
      auto* pin = static_cast<CInstAllOut*>(CInstAllOut::Create(139, m, p.at));
      m->GetContents()->AddComponent(pin);
      pin->SetInputType(0, CT_STREAMDOUBLE);
      TemplateStream* consumer = p.Consumer(root);
      Connect(m, producer, 0, pin, 0);
      Connect(root, m, 0, consumer, 0);
      Connect(root, consumer, 0, p.b.output, 0);
      EXPECT_EQ(pin->GetInput(0)->GetType(), CT_MONO4);
      EXPECT_EQ(m->GetOutput(0)->GetType(), CT_MONO4);
    } else if (std::string(r.name) == "module input") {
      CInstCustom* m = p.Module(root);
      p.Output(m);
      producer = p.Producer(root);
      auto* pin = static_cast<CInstAllIn*>(CInstAllIn::Create(138, m, p.at));
      m->GetContents()->AddComponent(pin);
      pin->SetOutputType(0, CT_STREAMDOUBLE);
      TemplateStream* consumer = p.Consumer(m);
      Connect(root, producer, 0, m, 0);
      Connect(m, pin, 0, consumer, 0);
      Connect(m, consumer, 0, p.b.output, 0);
      // The module's StreamDouble pin keeps StreamDouble for a Mono4 consumer.
      EXPECT_EQ(pin->GetOutput(0)->GetType(), CT_STREAMDOUBLE);
      EXPECT_EQ(m->GetInput(0)->GetType(), CT_STREAMDOUBLE);
    } else {
      CInstCustom* n = p.Module(root);
      p.Output(n);
      producer = p.Producer(root);
      auto* out = static_cast<CInstWirelessOut*>(CInstWirelessOutStaticInt::Create(401, root, p.at));
      root->GetContents()->AddComponent(out);
      out->m_label = "S";
      out->SetInputType(0, CT_STREAMDOUBLE);
      auto* in = static_cast<CInstWirelessIn*>(CInstWirelessInStatic::Create(402, n, p.at));
      n->GetContents()->AddComponent(in);
      in->m_label = "S";
      in->SetOutputType(0, CT_STREAMDOUBLE);
      out->Rematch();
      ASSERT_EQ(in->GetMatchedOutputs()->size(), 1u);
      TemplateStream* consumer = p.Consumer(n);
      Connect(root, producer, 0, out, 0);
      Connect(n, in, 0, consumer, 0);
      Connect(n, consumer, 0, p.b.output, 0);
    }
    EXPECT_EQ(p.Render(8), Expected(8));
    EXPECT_EQ(producer->GetOutput(0)->GetType(), r.producerType);
  }
}

// The shell maps a plug-in module's Mono pins onto host channels: each pin gets a
// labelled channel of the host input or output, linked to it in the root module.
TEST(StreamPaths, ModulePinsMapOntoHostChannels) {
  PluginBench b;
  b.Input(0);
  b.Output(0);
  CInstCustom* root = b.bench.module;
  const float at[2] = {0, 0};
  auto* m = new CInstCustom(1, root, at);
  root->GetContents()->AddComponent(m);
  auto* in = static_cast<CInstAllIn*>(CInstAllIn::Create(138, m, at));
  m->GetContents()->AddComponent(in);
  auto* out = static_cast<CInstAllOut*>(CInstAllOut::Create(139, m, at));
  m->GetContents()->AddComponent(out);
  in->SetOutputType(0, CT_MONO);
  out->SetInputType(0, CT_MONO);
  Connect(m, in, 0, out, 0);

  CConnectorOut* hostIn = b.Engine()->CreateAudioInPin(m->GetInput(0), "In L");
  CConnectorIn* hostOut = b.Engine()->CreateAudioOutPin(m->GetOutput(0), "Out L");
  ASSERT_NE(hostIn, nullptr);
  ASSERT_NE(hostOut, nullptr);
  EXPECT_EQ(hostIn->GetLabel(), CString("In L"));
  EXPECT_EQ(hostOut->GetLabel(), CString("Out L"));
  EXPECT_EQ(b.input->GetOutputCount(), 1);
  EXPECT_EQ(b.output->GetInputCount(), 1);
  EXPECT_EQ(m->GetInput(0)->GetLinkCount(), 1);

  b.Rebuild();
  std::vector<std::vector<float>> samples(1, std::vector<float>(16)), result(1, std::vector<float>(16, 0.0f));
  for (int i = 0; i < 16; ++i) samples[0][(size_t)i] = 0.5f * (float)i;
  b.Block(samples, result, 0, 16, 1);
  EXPECT_EQ(result[0], samples[0]);

  // Without a factory for the host components, a missing one cannot be made.
  PluginBench bare;
  EXPECT_EQ(bare.Engine()->CreateAudioInPin(m->GetInput(0), "x"), nullptr);
}

}  // namespace
