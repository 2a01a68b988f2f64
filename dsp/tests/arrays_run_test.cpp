// Array reads and stores run on a data block: per-lane and constant indexes, the clamp
// into the array, channel selections and broadcasts, compound stores, the four element
// types and the array inputs. Element e of every array holds 10e + lane before a row
// runs. Built for both targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "asm/tests/fakes.h"
#include "dsp/tests/DspRun.h"

namespace qm::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using Lanes = std::array<float, 4>;

// A wrong element shows in the tens and a wrong lane in the units: 32 can only be lane 2 of
// element 3.
Lanes Element(int e) { return {10.0f * e, 10.0f * e + 1, 10.0f * e + 2, 10.0f * e + 3}; }

// Each Run builds the text anew and refills the arrays, so one row's stores do not reach the next,
// and a test may call Run repeatedly on the same m_run.
class DspArraysRun : public ::testing::Test {
 protected:
  // Builds `code` after the declarations, fills the arrays, sets the scalars and runs
  // stage 0 and one sample.
  void Run(const std::string& code, const Lanes& i = {0, 1, 2, 3}, const Lanes& x = {100, 101, 102, 103}) {
    // guard is declared next to buf, and Run checks at its end that it still holds 5s, which a
    // store past the last element could change.
    const std::string text =
        "float buf[8], guard={5,5,5,5}, i, x, y; int ibuf[8], iy; bool bbuf[8], by; double dbuf[8], dy;\n" + code;
    std::string error;
    ASSERT_TRUE(m_run.Build(text, &error)) << error << "\n" << text;
    for (int e = 0; e < 8; ++e) {
      const Lanes v = Element(e);
      m_run.SetFloats("buf", v, e);
      m_run.SetInts("ibuf", {10 * e, 10 * e + 1, 10 * e + 2, 10 * e + 3}, e);
      m_run.SetInts("bbuf", {0, 0, 0, 0}, e);
      m_run.SetDoubles("dbuf", {v[0] + 0.5, v[1] + 0.5, v[2] + 0.5, v[3] + 0.5}, e);
    }
    m_run.SetFloats("i", i);
    m_run.SetFloats("x", x);
    // No element holds -1, so a lane of y that the statement leaves alone differs from one it sets
    // to 0.
    m_run.SetFloats("y", {-1, -1, -1, -1});
    ASSERT_TRUE(m_run.Init());
    ASSERT_TRUE(m_run.Sample(0));
    EXPECT_EQ(m_run.Floats("guard"), (Lanes{5, 5, 5, 5}));
  }

  // The float array after a store: the given elements changed, all others as filled.
  void ExpectBuf(const std::vector<std::pair<int, Lanes>>& changed) {
    // Elements not listed must still hold their fill, so a store to a wrong element fails too.
    for (int e = 0; e < 8; ++e) {
      Lanes want = Element(e);
      for (const auto& c : changed)
        if (c.first == e) want = c.second;
      EXPECT_EQ(m_run.Floats("buf", e), want) << "element " << e;
    }
  }

  CDspRun m_run;
};

// Each lane takes its own index, truncated and clamped to 0..7, and reads its own lane there: {-1,
// 99, NaN, 7.9} becomes elements 0, 7, 0, 7 and gives {0, 71, 2, 73}. With (1) each lane reads
// lane 1 of its element instead, {1, 11, 21, 31}; with {0,2} the lanes not named read as 0. On the
// target side {0,1} leaves the others at -1.
TEST_F(DspArraysRun, ReadsWithPerLaneAndConstantIndexes) {
  const struct {
    const char* code;
    Lanes index;
    Lanes want;
  } rows[] = {
      {"y = buf[i];", {0, 1, 2, 3}, {0, 11, 22, 33}},
      {"y = buf[i];", {-1, 99, kNaN, 7.9f}, {0, 71, 2, 73}},
      {"y = buf[i](1);", {0, 1, 2, 3}, {1, 11, 21, 31}},
      {"y = buf[i]{0,2};", {0, 1, 2, 3}, {0, 0, 22, 0}},
      {"y = buf[i*1];", {3, 2, 1, 0}, {30, 21, 12, 3}},
      {"y = buf[-3];", {}, Element(0)},
      {"y = buf[2.9];", {}, Element(2)},
      {"y = buf[100];", {}, Element(7)},
      {"y = buf[3]{0,2};", {}, {30, 0, 32, 0}},
      {"y = buf[3](2);", {}, {32, 32, 32, 32}},
      {"y = buf[3]{1,3}(0);", {}, {0, 30, 0, 30}},
      {"y = buf[ibuf[1]];", {}, {70, 71, 72, 73}},  // ibuf[1] is {10, 11, 12, 13}, clamped to 7
      {"y(2) = buf[i];", {0, 1, 2, 3}, {22, 22, 22, 22}},
      {"y{0,1} = buf[i];", {0, 1, 2, 3}, {0, 11, -1, -1}},
      {"y = buf[i] + buf[i+1];", {0, 1, 2, 3}, {10, 32, 54, 76}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    Run(r.code, r.index);
    // The ASSERTs in Run leave only Run, so the row has to check for their failure itself before
    // it reads y.
    if (HasFatalFailure()) return;
    EXPECT_EQ(m_run.Floats("y"), r.want);
  }
}

TEST_F(DspArraysRun, ReadsOfEveryElementType) {
  Run("iy = ibuf[i]; by = bbuf[i]; dy = dbuf[i];", {0, 1, 2, 3});
  EXPECT_EQ(m_run.Ints("iy"), (std::array<int32_t, 4>{0, 11, 22, 33}));
  EXPECT_EQ(m_run.Doubles("dy"), (std::array<double, 4>{0.5, 11.5, 22.5, 33.5}));
  Run("dy = dbuf[i]{1,2};", {1, 1, 1, 7});
  EXPECT_EQ(m_run.Doubles("dy"), (std::array<double, 4>{0, 11.5, 12.5, 0}));
  // Lane 3 is taken from each lane's own element: indexes 1, 1, 1 and 7 give 13.5 three times and
  // then 73.5.
  Run("dy = dbuf[i](3);", {1, 1, 1, 7});
  EXPECT_EQ(m_run.Doubles("dy"), (std::array<double, 4>{13.5, 13.5, 13.5, 73.5}));
  Run("dy = dbuf[2]; iy = ibuf[5]{0,3};");
  EXPECT_EQ(m_run.Doubles("dy"), (std::array<double, 4>{20.5, 21.5, 22.5, 23.5}));
  EXPECT_EQ(m_run.Ints("iy"), (std::array<int32_t, 4>{50, 0, 0, 53}));
  Run("dy = dbuf[2]{0,3}; y = dbuf[6](1);");
  EXPECT_EQ(m_run.Doubles("dy"), (std::array<double, 4>{20.5, 0, 0, 23.5}));
  EXPECT_EQ(m_run.Floats("y"), (Lanes{61.5, 61.5, 61.5, 61.5}));
}

TEST_F(DspArraysRun, StoresAndCompoundStores) {
  Run("buf[i] = x;", {0, 1, 2, 3});
  ExpectBuf({{0, {100, 1, 2, 3}}, {1, {10, 101, 12, 13}}, {2, {20, 21, 102, 23}}, {3, {30, 31, 32, 103}}});
  // Two lanes share an element here: lanes 0 and 1 add to element 0, lanes 2 and 3 to element 7,
  // and the other lanes of both stay.
  Run("buf[i] += 1;", {0, 0, 7, 7});
  ExpectBuf({{0, {1, 2, 2, 3}}, {7, {70, 71, 73, 74}}});
  Run("buf[i]{1} += 1;", {1, 1, 1, 1});
  ExpectBuf({{1, {10, 12, 12, 13}}});
  Run("buf[i](2) = x;", {4, 4, 4, 4});
  ExpectBuf({{4, {102, 102, 102, 102}}});
  // The indexes -5 and 100 clamp to 0 and 7; lane 0 is 0 * 100 = 0 and lane 3 is 73 * 103 = 7519.
  Run("buf[i]{0,3} *= x;", {-5, 1, 2, 100});
  ExpectBuf({{0, {0, 1, 2, 3}}, {7, {70, 71, 72, 73 * 103}}});
  Run("buf[2] = x;");
  ExpectBuf({{2, {100, 101, 102, 103}}});
  Run("buf[2] -= x;");
  ExpectBuf({{2, {-80, -80, -80, -80}}});
  Run("buf[2]{1} = x;");
  ExpectBuf({{2, {20, 101, 22, 23}}});
  Run("buf[9](3) = x;");
  ExpectBuf({{7, {103, 103, 103, 103}}});
  // ^= is a power, so x = 100 leaves 10000 in ibuf. For bbuf, x - 101 is {-1, 0, 1, 2}, and the
  // nonzero lanes are stored as the all-ones mask -1.
  Run("ibuf[i] = x; ibuf[i] ^= 2; dbuf[i] = x; dbuf[i] /= 2; bbuf[i] = x - 101;", {5, 5, 6, 6});
  EXPECT_EQ(m_run.Ints("ibuf", 5), (std::array<int32_t, 4>{10000, 10201, 52, 53}));
  EXPECT_EQ(m_run.Ints("ibuf", 6), (std::array<int32_t, 4>{60, 61, 10404, 10609}));
  EXPECT_EQ(m_run.Doubles("dbuf", 5), (std::array<double, 4>{50, 50.5, 52.5, 53.5}));
  EXPECT_EQ(m_run.Doubles("dbuf", 6), (std::array<double, 4>{60.5, 61.5, 51, 51.5}));
  EXPECT_EQ(m_run.Ints("bbuf", 5), (std::array<int32_t, 4>{-1, 0, 0, 0}));
  EXPECT_EQ(m_run.Ints("bbuf", 6), (std::array<int32_t, 4>{0, 0, -1, -1}));
  Run("dbuf[1] += 1; ibuf[0]{2} = 7;");
  EXPECT_EQ(m_run.Doubles("dbuf", 1), (std::array<double, 4>{11.5, 12.5, 13.5, 14.5}));
  EXPECT_EQ(m_run.Ints("ibuf", 0), (std::array<int32_t, 4>{0, 1, 7, 3}));
}

TEST_F(DspArraysRun, ArrayInputsReadWhatTheirConnectorDelivers) {
  std::string error;
  // Index 9 clamps to the last element, 3 in f and 2 in m, hence 4.5 and -3 in lane 3.
  ASSERT_TRUE(m_run.Build("floatarrayin f[4]; memin m[3]; float i={0,1,2,9}, y, z; y = f[i]; z = m[i](0);", &error))
      << error;
  FakeConnector array(CT_FLOATARRAY);
  array.hasArray = true;
  array.floats = {1.5f, 2.5f, 3.5f, 4.5f};
  const float samples[3] = {-1, -2, -3};
  FakeConnector mem(CT_MEM);
  mem.hasMem = true;
  mem.mem.data = samples;
  mem.mem.byteSize = sizeof samples;
  m_run.Connect("f", &array);
  m_run.Connect("m", &mem);
  ASSERT_TRUE(m_run.Init());
  ASSERT_TRUE(m_run.Sample(0));
  EXPECT_EQ(m_run.Floats("y"), (Lanes{1.5f, 2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(m_run.Floats("z"), (Lanes{-1, -2, -3, -3}));
}

// Issue 30: a selection inside the index stays there; NaN indexes use element 0; a
// conditional with constant branches indexes by floats, whatever the array's type.
TEST_F(DspArraysRun, MendedIndexFaults) {
  // i(2) is 3 in each lane, so the whole of element 3 is read; i{1} below is {0, 5, 0, 0}.
  Run("y = buf[i(2)];", {0, 1, 3, 2});
  EXPECT_EQ(m_run.Floats("y"), Element(3));
  Run("y = buf[i{1}];", {4, 5, 6, 6});
  EXPECT_EQ(m_run.Floats("y"), (Lanes{0, 51, 2, 3}));
  Run("y = buf[0/0];");
  EXPECT_EQ(m_run.Floats("y"), Element(0));
  Run("buf[sqrt(-1)] = x;");
  ExpectBuf({{0, {100, 101, 102, 103}}});
  Run("buf[0x7fc00000] += 1;");
  ExpectBuf({{0, {1, 2, 3, 4}}});
  for (const auto& [c, element] : {std::pair{1.0f, 2}, std::pair{0.0f, 3}}) {
    SCOPED_TRACE(c);
    Run("bbuf[i ? 2 : 3] = x;", {c, c, c, c});
    for (int e = 0; e < 8; ++e)
      EXPECT_EQ(m_run.Ints("bbuf", e), e == element ? (std::array<int32_t, 4>{-1, -1, -1, -1})
                                                     : (std::array<int32_t, 4>{0, 0, 0, 0}));
  }
  // by = 1 puts a bool target ahead of the conditional index, which must still give {2, 3, 2, 3}
  // as floats.
  Run("by = 1; y = buf[i ? 2 : 3];", {1, 0, 1, 0});
  EXPECT_EQ(m_run.Floats("y"), (Lanes{20, 31, 22, 33}));
}

}  // namespace
}  // namespace qm::test
