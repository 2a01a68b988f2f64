// Recorders into float arrays and script frames, and the player of script samples:
// ring positions and lengths, whole frames handed between threads, and where
// script samples land in the player's ring.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/root/TimedEvents.h"
#include "stream/endpoints/StreamEndPoints.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;
using qm::stream::CFrameExchange;

namespace {

class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kRampId = 1198;  // one Stream out
const char* kRampText =
    "streamout out0; float acc=0; float one=1; movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0; movaps out0,xmm0;";

// A plug-in engine whose stream is a ramp 1, 2, 3 ... into the recorder of the type.
template <class T>
struct RecorderBench : PluginBench {
  explicit RecorderBench(int typeId) {
    MakeTypeDef(kRampId, {}, {{CT_STREAM}});
    Output(1);
    ramp = AddTemplate(bench, kRampId, "test.endpoints.ramp", kRampText);
    recorder = bench.Add<T>(typeId);
    bench.Link(ramp, 0, recorder, 0);
    Rebuild();
  }
  void Render(int count) {
    std::vector<float> out((size_t)count);
    float* outputs[] = {out.data()};
    Engine()->ProcessBlock(nullptr, outputs, 0, count, 1);
  }
  TemplateStream* ramp;
  T* recorder;
};

std::vector<float> ArrayOf(CInstStreamToFloatArray* r, int out) {
  FloatArrayRef a = r->R2L_GetFloatArray(1, out);
  return a ? *a : std::vector<float>();
}

TEST(StreamToFloatArray, KeepsTheLastSamplesOldestFirst) {
  RecorderBench<CInstStreamToFloatArray> b(233);
  b.recorder->SetLength(3);
  b.Render(5);
  EXPECT_EQ(b.recorder->GetWritePosition(), 2);
  b.recorder->Snapshot(b.recorder->NextStamp());
  EXPECT_EQ(ArrayOf(b.recorder, 0), (std::vector<float>{3, 4, 5}));
}

TEST(StreamToFloatArray, LengthIsClampedAndResetsThePosition) {
  RecorderBench<CInstStreamToFloatArray> b(233);
  struct Row {
    int requested, used;
  };
  for (const Row& r : {Row{50000, 44100}, Row{0, 1}, Row{-3, 1}, Row{10, 10}}) {
    SCOPED_TRACE(r.requested);
    b.Render(7);
    b.recorder->SetLength(r.requested);
    EXPECT_EQ(b.recorder->GetLength(), r.used);
    EXPECT_EQ(b.recorder->GetWritePosition(), 0);
    EXPECT_EQ(ArrayOf(b.recorder, 0).size(), (size_t)r.used);
  }
}

TEST(StreamToFloatArray, EightChannelsEachKeepTheirOwnRing) {
  MakeTypeDef(kRampId, {}, {{CT_STREAM}});
  PluginBench b;
  b.Output(1);
  TemplateStream* ramp = AddTemplate(b.bench, kRampId, "test.endpoints.ramp", kRampText);
  auto* rec = b.bench.Add<CInstStreamToFloatArray>(555);
  ASSERT_EQ(rec->GetChannels(), 8);
  b.bench.Link(ramp, 0, rec, 7);
  b.Rebuild();
  rec->SetLength(4);
  std::vector<float> out(6);
  float* outputs[] = {out.data()};
  b.Engine()->ProcessBlock(nullptr, outputs, 0, 6, 1);
  rec->Snapshot(rec->NextStamp());
  EXPECT_EQ(ArrayOf(rec, 7), (std::vector<float>{3, 4, 5, 6}));
  EXPECT_EQ(ArrayOf(rec, 0), (std::vector<float>{0, 0, 0, 0}));
}

TEST(StreamToRuby, SendsEachBlockAsOneFrame) {
  RecorderBench<CInstStreamToRuby> b(1034);
  b.Render(512);
  CFrameExchange& exchange = b.recorder->GetFrameExchange();
  EXPECT_EQ(exchange.SentCount(), 1);
  CFrameExchange::View v = exchange.Acquire();
  ASSERT_EQ(v.count, 512);
  EXPECT_EQ(v.data[0], 1.0f);
  EXPECT_EQ(v.data[511], 512.0f);
  exchange.Release();
  b.Render(512);
  EXPECT_EQ(exchange.SentCount(), 2);
  v = exchange.Acquire();
  EXPECT_EQ(v.data[0], 513.0f);
  exchange.Release();
}

TEST(StreamToRuby, RequestsSendAtMostTheRing) {
  RecorderBench<CInstStreamToRuby> b(1036);
  b.Render(5000);
  CFrameExchange& exchange = b.recorder->GetFrameExchange();
  EXPECT_EQ(exchange.SentCount(), 0) << "the request form sends on requests only";
  struct Row {
    long request;
    int sent;
  };
  for (const Row& r : {Row{10000, 4096}, Row{0, 0}, Row{-5, 0}, Row{100, 100}}) {
    SCOPED_TRACE(r.request);
    const int before = exchange.SentCount();
    auto* event = new CTimedEventValue(nullptr);
    event->m_value = qm::stream::GetScriptValueReader()->MakeInteger(r.request);
    b.recorder->T_Event(event, 1);
    delete event;
    if (r.sent == 0) {
      EXPECT_EQ(exchange.SentCount(), before);
      continue;
    }
    CFrameExchange::View v = exchange.Acquire();
    EXPECT_EQ(v.count, r.sent);
    EXPECT_EQ(v.data[r.sent - 1], 5000.0f);
    exchange.Release();
  }
}

// Frames handed over while the reader reads are always whole: every sample of a
// frame carries the number of the frame it belongs to.
TEST(FrameExchange, ReadersSeeWholeFramesWhileTheWriterSends) {
  CFrameExchange exchange;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      CFrameExchange::View v = exchange.Acquire();
      for (int i = 1; i < v.count; ++i)
        if (v.data[i] != v.data[0]) ++torn;
      exchange.Release();
    }
  });
  // A frame is refused while the reader holds the slot; a slow machine may refuse the
  // first thousands, so the writer goes on until some are through.
  for (int frame = 1; frame <= 3000 || (exchange.SentCount() < 100 && frame <= 3000000); ++frame)
    (void)exchange.Publish((uint32_t)frame, 256, [&](float* data) {
      for (int i = 0; i < 256; ++i) data[i] = (float)frame;
    });
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(exchange.SentCount(), 0);
}

// Fills a frame of `count` samples that all carry the stamp.
bool PublishStamped(CFrameExchange& exchange, uint32_t stamp, int count = 16) {
  return exchange.Publish(stamp, count, [&](float* data) {
    for (int i = 0; i < count; ++i) data[i] = (float)stamp;
  });
}

// Each event's stamp takes its own frame for as long as the slots keep it; a frame
// written over is reported dropped and counted, never replaced by another.
TEST(FrameExchange, EachStampTakesItsOwnFrameUntilItIsWrittenOver) {
  CFrameExchange exchange;
  constexpr uint32_t kFirst = 100, kFrames = CFrameExchange::kSlots + 3;
  for (uint32_t k = 0; k < kFrames; ++k) ASSERT_TRUE(PublishStamped(exchange, kFirst + k, 16 + (int)k));
  struct Row {
    uint32_t stamp;
    CFrameExchange::ETaken taken;
  } rows[] = {
      {kFirst, CFrameExchange::ETaken::Dropped},
      {kFirst + 2, CFrameExchange::ETaken::Dropped},
      {kFirst + 3, CFrameExchange::ETaken::Taken},
      {kFirst + kFrames - 1, CFrameExchange::ETaken::Taken},
      {kFirst + 5, CFrameExchange::ETaken::Taken},
      {kFirst + kFrames + 50, CFrameExchange::ETaken::Unknown},  // not one of its frames
      {kFirst - 50, CFrameExchange::ETaken::Unknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stamp);
    std::vector<float> got;
    EXPECT_EQ(exchange.TakeFrame(row.stamp, [&](const float* data, int count) { got.assign(data, data + count); }),
              row.taken);
    if (row.taken == CFrameExchange::ETaken::Taken)
      EXPECT_EQ(got, std::vector<float>((size_t)(16 + row.stamp - kFirst), (float)row.stamp));
    else
      EXPECT_TRUE(got.empty());
  }
  EXPECT_EQ(exchange.DroppedCount(), 2);
  EXPECT_EQ(exchange.SentCount(), (int)kFrames);
}

// While the reader holds the slot the audio thread comes to, the new frame is
// dropped (counted) and the held one stays whole.
TEST(FrameExchange, TheWriterDropsTheNewFrameRatherThanWriteTheHeldSlot) {
  CFrameExchange exchange;
  ASSERT_TRUE(PublishStamped(exchange, 1));
  CFrameExchange::View held = exchange.Acquire();
  for (uint32_t k = 2; k <= (uint32_t)CFrameExchange::kSlots; ++k) EXPECT_TRUE(PublishStamped(exchange, k));
  EXPECT_FALSE(PublishStamped(exchange, 99));
  EXPECT_EQ(exchange.DroppedCount(), 1);
  EXPECT_EQ(held.data[0], 1.0f);
  EXPECT_EQ(held.data[15], 1.0f);
  exchange.Release();
  EXPECT_TRUE(PublishStamped(exchange, 100));
  EXPECT_EQ(exchange.TakeFrame(1, [](const float*, int) {}), CFrameExchange::ETaken::Dropped);
}

// A reader of test values: frames and arrays by handle.
class FakeReader : public qm::stream::IScriptValueReader {
 public:
  std::vector<float> frame;
  std::vector<const char*> array;  // nullptr stands for nil
  bool GetFrame(VALUE v, const float*& data, int& count) override {
    if (v != 0x1000) return false;
    data = frame.data();
    count = (int)frame.size();
    return true;
  }
  bool GetArrayLength(VALUE v, long& length) override {
    if (v != 0x2000) return false;
    length = (long)array.size();
    return true;
  }
  float GetArrayElement(VALUE, long i) override { return array[(size_t)i] ? std::stof(array[(size_t)i]) : 0.0f; }
  bool GetInteger(VALUE, long&) override { return false; }
  VALUE MakeInteger(long n) override { return ((VALUE)n << 1) | 1; }
  VALUE MakeFrame(CFrameExchange*) override { return 0; }
  void ReleaseFrame(VALUE) override {}
};

struct ReaderScope {
  explicit ReaderScope(qm::stream::IScriptValueReader* r) { qm::stream::SetScriptValueReader(r); }
  ~ReaderScope() { qm::stream::SetScriptValueReader(nullptr); }
};

TEST(StreamRubyToMono, FramesLandOneLargestBlockAheadAndWrap) {
  FakeReader reader;
  ReaderScope scope(&reader);
  Bench bench;
  auto* player = bench.Add<CInstStreamRubyToMono>(1033);
  for (int i = 0; i < 1024; ++i) reader.frame.push_back((float)(i + 1));
  player->WriteSamples(0x1000);
  EXPECT_EQ(player->GetLargestBlock(), 256);
  EXPECT_EQ(player->GetRingSample(7424), 1.0f);
  EXPECT_EQ(player->GetRingSample(8191), 768.0f);
  EXPECT_EQ(player->GetRingSample(0), 769.0f);
  EXPECT_EQ(player->GetRingSample(255), 1024.0f);
}

TEST(StreamRubyToMono, ArrayElementsPlayByValueAndNilAsZero) {
  FakeReader reader;
  ReaderScope scope(&reader);
  PluginBench b;
  b.Output(1);
  auto* player = b.bench.Add<CInstStreamRubyToMono>(1033);
  b.bench.Link(player, 0, b.output, 0);
  b.Rebuild();
  player->OnBlockStart(2);  // largest block stays 256
  reader.array = {"0.5", nullptr, "2"};
  player->WriteSamples(0x2000);
  player->WriteSamples(qm::kQnil);
  std::vector<float> out(256 + 3);
  float* outputs[] = {out.data()};
  b.Engine()->ProcessBlock(nullptr, outputs, 0, (int)out.size(), 1);
  EXPECT_EQ(out[253], 0.5f);
  EXPECT_EQ(out[254], 0.0f);
  EXPECT_EQ(out[255], 2.0f);
  EXPECT_EQ(player->GetReadPosition(), 259);
}

}  // namespace

namespace {

TEST(StreamRubyToMono, TheRequestFormAsksForEachBlock) {
  Bench bench;
  auto* requester = bench.Add<CInstStreamRubyToMono>(1035);
  EXPECT_EQ(requester->GetInputCount(), 0);
  // As a block's start calls it: under the engine mutex, which also keeps the idle
  // dispatch (woken by the first event) from firing the requests before they are counted.
  CSingleLock hold(&GetGlobalEngineMutex());
  const size_t before = bench.engine->GetScheduler()->GetAudioEventCount();
  requester->OnBlockStart(128);
  requester->OnBlockStart(512);
  EXPECT_EQ(bench.engine->GetScheduler()->GetAudioEventCount(), before + 2);
  EXPECT_EQ(requester->GetLargestBlock(), 512);
}

}  // namespace
