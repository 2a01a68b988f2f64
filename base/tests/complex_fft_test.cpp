// The shared transform against a direct transform, and the power-of-two helper.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/ComplexFft.h"

namespace qm::test {
namespace {

// Reference result computed straight from the definition, one full sum over n inputs for each
// output. Direction 1 uses a negative exponent and divides by n; the other direction uses a
// positive exponent and no division, so one after the other restores the input. ComplexFft is held
// to this same convention.
std::vector<std::complex<double>> DirectDft(const std::vector<double>& re, const std::vector<double>& im, int direction) {
  const size_t n = re.size();
  std::vector<std::complex<double>> out(n);
  const double sign = direction == 1 ? -1.0 : 1.0;
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum;
    // Taking j * k modulo n keeps the angle within one turn, where polar loses less precision. For
    // n = 1024 and j = k = 1023 the product 1046529 reduces to 1.
    for (size_t j = 0; j < n; ++j)
      sum += std::complex<double>(re[j], im[j]) *
             std::polar(1.0, sign * 2 * std::numbers::pi * (double)((j * k) % n) / (double)n);
    out[k] = direction == 1 ? sum / (double)n : sum;
  }
  return out;
}

struct FftRow {
  const char* name;
  std::vector<double> re, im;
};

TEST(ComplexFft, MatchesDirectTransformBothDirections) {
  // A fixed seed gives the same points on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1, 1);
  std::vector<double> rr(1024), ri(1024);
  for (size_t i = 0; i < rr.size(); ++i) rr[i] = dist(gen), ri[i] = dist(gen);
  std::vector<double> impulse(8, 0.0);
  impulse[0] = 1;
  const FftRow rows[] = {
      {"impulse", impulse, std::vector<double>(8, 0.0)},
      {"one point", {2.5}, {-1.5}},
      {"1024 random points", rr, ri},
  };
  for (const FftRow& row : rows) {
    for (int direction : {1, -1}) {
      SCOPED_TRACE(std::string(row.name) + (direction == 1 ? " forward" : " inverse"));
      // ComplexFft overwrites its arrays, so it gets copies; the row itself is still needed for
      // the direct transform and for the second direction.
      std::vector<double> re = row.re, im = row.im;
      ComplexFft(direction, (int)re.size(), re.data(), im.data());
      const auto expected = DirectDft(row.re, row.im, direction);
      for (size_t k = 0; k < re.size(); ++k) {
        EXPECT_NEAR(re[k], expected[k].real(), 1e-9) << k;
        EXPECT_NEAR(im[k], expected[k].imag(), 1e-9) << k;
      }
    }
  }
}

// A size that is not a power of two would reach past both arrays: it is refused and
// the arrays stay as they were.
TEST(ComplexFft, ASizeThatIsNotAPowerOfTwoIsRefusedAndChangesNothing) {
  for (int n : {3, 6, 12, 1000}) {
    for (int direction : {1, -1}) {
      SCOPED_TRACE(std::to_string(n) + (direction == 1 ? " forward" : " inverse"));
      std::vector<double> re((size_t)n), im((size_t)n);
      for (int i = 0; i < n; ++i) re[(size_t)i] = i + 1, im[(size_t)i] = -i;
      // Snapshots for an exact comparison: a refused call must not have reordered or scaled a
      // single element.
      const std::vector<double> re0 = re, im0 = im;
      EXPECT_FALSE(ComplexFft(direction, n, re.data(), im.data()));
      EXPECT_EQ(re, re0);
      EXPECT_EQ(im, im0);
    }
  }
  // The counterpart with 8 points, showing that the refusals above come from the size and not from
  // the call itself.
  std::vector<double> re(8, 1.0), im(8, 0.0);
  EXPECT_TRUE(ComplexFft(1, 8, re.data(), im.data()));
}

TEST(ComplexFft, ForwardThenInverseGivesTheInputBack) {
  std::vector<double> re = {1, 2, 3, 4}, im = {0, -1, 0.5, 0};
  const auto r0 = re, i0 = im;
  ComplexFft(1, 4, re.data(), im.data());
  ComplexFft(-1, 4, re.data(), im.data());
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(re[k], r0[k], 1e-12);
    EXPECT_NEAR(im[k], i0[k], 1e-12);
  }
}

// Known results of a four-point transform, both directions, and the sizes that
// change nothing.
TEST(ComplexFft, FourPointVectorsAndTrivialSizes) {
  const struct {
    const char* name;
    int direction;
    double re[4], im[4];
  } rows[] = {
      {"forward", 1, {0.25, 0, -0.25, 0}, {0, -0.25, 0, 0.25}},
      {"inverse", -1, {1, 0, -1, 0}, {0, 1, 0, -1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A single 1 at index 1 makes output k equal to one power of the root of unity. Forward gives
    // 1, -i, -1, i, each divided by 4; inverse gives 1, i, -1, -i undivided.
    double re[4] = {0, 1, 0, 0}, im[4] = {0, 0, 0, 0};
    ComplexFft(row.direction, 4, re, im);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(re[k], row.re[k], 1e-15) << k;
      EXPECT_NEAR(im[k], row.im[k], 1e-15) << k;
    }
  }
  // One point is its own transform, since the division is by 1. For n = 0 the arrays still hold
  // one element, so a stray write would be noticed.
  for (int n : {0, 1}) {
    for (int direction : {1, -1}) {
      double re[1] = {0.75}, im[1] = {-2.5};
      ComplexFft(direction, n, re, im);
      EXPECT_EQ(re[0], 0.75) << n;
      EXPECT_EQ(im[0], -2.5) << n;
    }
  }
}

// Zero has no power of two below it and gives 0. The last row needs the top bit of a 32-bit
// unsigned, where one more doubling would wrap to 0.
TEST(LargestPowerOfTwoAtMost, Table) {
  const struct {
    unsigned n, expected;
  } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {1000, 512}, {1024, 1024}, {1025, 1024}, {0xFFFFFFFFu, 0x80000000u}};
  for (const auto& row : rows) EXPECT_EQ(LargestPowerOfTwoAtMost(row.n), row.expected) << row.n;
}

}  // namespace
}  // namespace qm::test
