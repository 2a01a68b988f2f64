// What the tests that render the example synthesiser's chord through a host expect of
// every render.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "app/OfflineAudio.h"

namespace qm::test {

// The chord sounds, and every sample is a number.
inline void ExpectChordSounds(const qm::CRenderedAudio& audio) {
  ASSERT_GT(audio.Frames(), 0);
  size_t notNumbers = 0;
  for (float s : audio.samples) notNumbers += std::isfinite(s) ? 0 : 1;
  EXPECT_EQ(notNumbers, 0u);
  EXPECT_GT(qm::MeasureLevels(audio).peak, 0.001);
}

}  // namespace qm::test
