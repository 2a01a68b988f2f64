// The signal probe of a stream pin: the first selection aims the probe area and
// reads nothing; a captured ring reads oldest first; a write position outside the
// ring, or a block too small for the probe area, reads nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/root/CMonoSoundProcess.h"
#include "engine/tests/EngineTestKit.h"

using namespace qm::test;

namespace {

constexpr int kStreamSourceId = 770;
// Byte offset of the probe area in the process's data. Relative to it, the tests use 0 for the
// offset the probe is aimed at, 8 for the entry written last, 16 for four summary floats and 80
// for the ring.
constexpr int kProbeArea = 4592;
// The float ring needs 256 entries of 16 bytes, 4096 in all, which is half of the 8192 bytes
// reserved after the first 80.
constexpr int kFullBlock = kProbeArea + 80 + 256 * 32;

class StreamSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool OutputUsesData(CMonoSoundProcess*, int) override { return true; }
  // A fixed offset, so the test can recognise it as the value the first selection writes into the
  // probe area.
  int R2L_GetOffset(int, int) override { return 64; }
};

struct ProbeBench {
  ProbeBench() {
    MakeTypeDef(kStreamSourceId, {}, {PinSpec{CT_MONO, 6}});
    source = bench.Add<StreamSource>(kStreamSourceId);
  }
  CConnectorOut* Pin() { return source->GetOutput(0); }
  Bench bench;
  StreamSource* source;
};

void SetInt(CMonoSoundProcess& p, int at, int32_t v) { std::memcpy(p.GetData() + kProbeArea + at, &v, 4); }
int32_t GetInt(CMonoSoundProcess& p, int at) {
  int32_t v;
  std::memcpy(&v, p.GetData() + kProbeArea + at, 4);
  return v;
}

// Entry e holds (e, e + 1000, e + 2000, e + 3000).
void FillRing(CMonoSoundProcess& p) {
  for (int e = 0; e < 256; ++e)
    for (int k = 0; k < 4; ++k) {
      // The value names its entry and lane: entry 5, lane 3 holds 3005.
      const float v = (float)(e + 1000 * k);
      std::memcpy(p.GetData() + kProbeArea + 80 + e * 16 + k * 4, &v, 4);
    }
}

}  // namespace

TEST(SignalProbe, TheFirstSelectionReadsNothingThenTheRingReadsOldestFirst) {
  ProbeBench b;
  CMonoSoundProcess process(b.bench.engine.get(), kFullBlock);
  std::vector<float> out(1024, -1.0f);
  float s1[4], s2[4];
  EXPECT_FALSE(b.Pin()->ReadProbeFloatFrom(&process, out.data(), s1, s2));
  EXPECT_EQ(GetInt(process, 0), 64) << "aimed at the pin";
  EXPECT_EQ(GetInt(process, 8), -1);
  EXPECT_FALSE(b.Pin()->ReadProbeFloatFrom(&process, out.data(), s1, s2)) << "nothing captured yet";

  FillRing(process);
  // Entry 6 is now the oldest. The output runs from 6 to 255 in places 0 to 249, then wraps to 0
  // to 5 in places 250 to 255. Each lane fills its own run of 256, so the newest of lane 3 is at 3
  // * 256 + 255.
  SetInt(process, 8, 5);  // the sound code wrote entry 5 last
  const float summary[4] = {1, 2, 3, 4};
  std::memcpy(process.GetData() + kProbeArea + 16, summary, 16);
  ASSERT_TRUE(b.Pin()->ReadProbeFloatFrom(&process, out.data(), s1, s2));
  EXPECT_EQ(out[0], 6.0f);
  EXPECT_EQ(out[249], 255.0f);
  EXPECT_EQ(out[250], 0.0f);
  EXPECT_EQ(out[255], 5.0f);
  EXPECT_EQ(out[256 + 0], 1006.0f);
  EXPECT_EQ(out[3 * 256 + 255], 3005.0f);
  EXPECT_EQ(s1[3], 4.0f);
}

TEST(SignalProbe, AWritePositionOutsideTheRingOrAShortBlockReadsNothing) {
  struct Row {
    const char* name;
    int blockSize;
    int writePosition;
  };
  // Valid positions are 0 to 255, so 256 is the first one outside. The last row leaves 100 bytes
  // for a ring that needs 4096.
  const Row rows[] = {
      {"write position 300", kFullBlock, 300},
      {"write position 256", kFullBlock, 256},
      {"block without the float ring", kProbeArea + 80 + 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProbeBench b;
    CMonoSoundProcess process(b.bench.engine.get(), row.blockSize);
    std::vector<float> out(1024, -1.0f);
    // In the full-size rows this call only aims the probe; the second one meets the bad write
    // position.
    EXPECT_FALSE(b.Pin()->ReadProbeFloatFrom(&process, out.data(), nullptr, nullptr));
    // SetInt writes four bytes at 8, hence the 12.
    if (process.GetDataSize() >= kProbeArea + 12) SetInt(process, 8, row.writePosition);
    EXPECT_FALSE(b.Pin()->ReadProbeFloatFrom(&process, out.data(), nullptr, nullptr));
    EXPECT_EQ(out[0], -1.0f);
  }
}

TEST(SignalProbe, WithoutAMainSoundProcessTheEditorsReadIsFalse) {
  ProbeBench b;
  std::vector<double> out(1024);
  // No process is passed in, and the test creates none.
  EXPECT_FALSE(b.Pin()->ReadProbeDouble(out.data(), nullptr, nullptr));
}
