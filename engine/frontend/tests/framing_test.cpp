/*
 * Pins the arithmetic of the framing helpers with small hand-computed inputs, mostly at the edges
 * where a rounding, a comparison or an update order would show.
 */
#include "vp/frontend/framing.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>


namespace {

TEST(Framing, NextPowerOfTwo) {
  const struct {
    int n, expected;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {128, 128}, {129, 256}, {200, 256}, {256, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(vp::NextPowerOfTwo(c.n), c.expected);
  }
}

// With a frame of 200 and a step of 80, 8005 samples give (8005 - 200) / 80 = 97 whole steps plus
// the first frame, 98. A second frame needs 280 samples.
TEST(Framing, CountsWholeFramesOnly) {
  const struct {
    int samples, expected;
  } cases[] = {{8005, 98}, {200, 1}, {199, 0}, {0, 0}, {279, 1}, {280, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(vp::AnalysisFrameCount(c.samples, 200, 80), c.expected);
  }
}

TEST(Framing, PreEmphasisTurnsAConstantIntoThreePercentOfIt) {
  std::vector<double> frame(200, 1000.0);
  vp::PreEmphasise(frame, 0.97);
  for (double x : frame) EXPECT_NEAR(x, 30.0, 1e-9);
}

// The last value is 4 - 0.5 * 2 = 3; using the already changed 1.5 would give 3.25. The first
// sample serves as its own predecessor: 1 - 0.5 * 1.
TEST(Framing, PreEmphasisUsesTheUnmodifiedPreviousSample) {
  std::vector<double> frame{1.0, 2.0, 4.0};
  vp::PreEmphasise(frame, 0.5);
  EXPECT_EQ(frame, (std::vector<double>{0.5, 1.5, 3.0}));
}

TEST(Framing, EnergyOfSilenceIsZeroAndOfSignalItsLog) {
  EXPECT_EQ(vp::FrameLogEnergy(std::vector<double>(200, 0.0)), 0.0);
  EXPECT_EQ(vp::FrameLogEnergy(std::vector<double>{0.5, 0.5}), 0.0);  // E = 0.5 < 1
  EXPECT_DOUBLE_EQ(vp::FrameLogEnergy(std::vector<double>{3.0, 4.0}), std::log(25.0));
  std::vector<double> offset{5.0, 7.0};
  vp::RemoveMean(offset);
  EXPECT_EQ(offset, (std::vector<double>{-1.0, 1.0}));
}

}  // namespace
