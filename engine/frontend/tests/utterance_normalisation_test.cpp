/*
 * Checks the two in-place steps on row-major feature matrices: normalising the static columns of
 * an utterance, and filling delta columns from the columns beside them. Expected values are worked
 * out by hand from the formulas. The delta cases concentrate on the first and last rows, where the
 * window reaches past the utterance.
 */
#include "vp/frontend/utterance_normalisation.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The floor is about 8.49, so the energies 5 and 8 are both raised to it before each energy e
// becomes 1 - (20 - e); the loudest row ends at exactly 1. The cepstra lose their column mean,
// which for c1 is (1 + 2 + 3 + 6) / 4 = 3.
TEST(NormaliseFeatures, FloorsAndNormalisesTheEnergyAndCentresTheCepstra) {
  constexpr int kRows = 4;
  constexpr int kWidth = 3;  // E, c1, c2
  std::vector<double> values{20.0, 1.0, 5.0,   //
                             5.0,  2.0, -1.0,  //
                             15.0, 3.0, 0.5,   //
                             8.0,  6.0, 4.0};
  vp::NormalisationSettings settings;
  settings.max_log_energy = 20.0;
  settings.static_width = kWidth;
  vp::NormaliseFeatures({values, kRows, kWidth}, settings);

  const double floor = 20.0 - 5.0 * std::log(10.0);  // 50 dB below the loudest frame
  EXPECT_EQ(values[0], 1.0);
  EXPECT_DOUBLE_EQ(values[3], 1.0 - (20.0 - floor));
  EXPECT_DOUBLE_EQ(values[6], 1.0 - 5.0);
  EXPECT_DOUBLE_EQ(values[9], 1.0 - (20.0 - floor));  // 8 is below the floor too
  for (int k = 1; k < kWidth; ++k) {
    double sum = 0.0;
    for (int t = 0; t < kRows; ++t) sum += values[t * kWidth + k];
    EXPECT_NEAR(sum, 0.0, 1e-12) << k;
  }
  EXPECT_DOUBLE_EQ(values[1], 1.0 - 3.0);
}

TEST(NormaliseFeatures, SilentUtteranceGetsEnergyOneEverywhere) {
  std::vector<double> values(5 * 2, 0.0);
  vp::NormalisationSettings settings;
  settings.static_width = 2;
  vp::NormaliseFeatures({values, 5, 2}, settings);
  for (int t = 0; t < 5; ++t) EXPECT_EQ(values[t * 2], 1.0);
}

// Column 0 is centred like the other, from 1, 3 to -1, 1, and the maximum of 50 has no effect
// because no energy is present.
TEST(NormaliseFeatures, WithoutEnergyEveryStaticColumnIsCentred) {
  std::vector<double> values{1.0, 10.0, 3.0, 20.0};
  vp::NormalisationSettings settings;
  settings.static_width = 2;
  settings.energy_present = false;
  settings.max_log_energy = 50.0;
  vp::NormaliseFeatures({values, 2, 2}, settings);
  EXPECT_EQ(values, (std::vector<double>{-1.0, -5.0, 1.0, 5.0}));
}

// Column 0 is read and column 1 written, with a window of 2 and the divisor 2 * (1 + 4) = 10. Row
// 0 gives (1 * (1 - 0) + 2 * (2 - 0)) / 10 = 0.5, and row 1 gives (1 * (2 - 0) + 2 * (3 - 0)) / 10
// = 0.8.
TEST(AppendDeltas, RampGivesSlopeOneInsideAndRepeatsTheEdgeRows) {
  constexpr int kRows = 8;
  std::vector<double> values(kRows * 2, 0.0);
  for (int t = 0; t < kRows; ++t) values[t * 2] = t;
  vp::AppendDeltas({values, kRows, 2}, 0, 1, 2);
  // Rows 0, 1 and 6, 7 see x[0] and x[7] repeated beyond the edges.
  const double expected[kRows] = {0.5, 0.8, 1.0, 1.0, 1.0, 1.0, 0.8, 0.5};
  for (int t = 0; t < kRows; ++t) EXPECT_DOUBLE_EQ(values[t * 2 + 1], expected[t]) << t;
}

TEST(AppendDeltas, OneRowGivesZeroAndShortUtterancesStayInside) {
  // The 99 shows that the target is overwritten: with one row every neighbour is that row itself,
  // so all differences vanish.
  std::vector<double> one{7.0, 99.0};
  vp::AppendDeltas({one, 1, 2}, 0, 1, 2);
  EXPECT_EQ(one[1], 0.0);

  std::vector<double> three{0.0, 0.0, 1.0, 0.0, 4.0, 0.0};  // fewer than 2M rows
  vp::AppendDeltas({three, 3, 2}, 0, 1, 2);
  EXPECT_DOUBLE_EQ(three[1], (1 * (1.0 - 0.0) + 2 * (4.0 - 0.0)) / 10.0);
  EXPECT_DOUBLE_EQ(three[3], (1 * (4.0 - 0.0) + 2 * (4.0 - 0.0)) / 10.0);
  EXPECT_DOUBLE_EQ(three[5], (1 * (4.0 - 1.0) + 2 * (4.0 - 0.0)) / 10.0);
}

// Squares make the slope change from row to row, so a wrongly chosen neighbour alters the result.
// The divisor is 2 * (1 + 4 + 9) = 28.
TEST(AppendDeltas, WiderWindowsTakeTheFirstRowForEarlyFrames) {
  constexpr int kRows = 10;
  std::vector<double> values(kRows * 2, 0.0);
  for (int t = 0; t < kRows; ++t) values[t * 2] = t * t;
  vp::AppendDeltas({values, kRows, 2}, 0, 1, 3);
  // t = 2 < M = 3: x- is x[0] for every l, x+ is x[t + l].
  EXPECT_DOUBLE_EQ(values[2 * 2 + 1], (1 * (9.0 - 0.0) + 2 * (16.0 - 0.0) + 3 * (25.0 - 0.0)) / 28.0);
  // t = 8 >= T - M: x+ is x[T - 1], x- is x[t - l].
  EXPECT_DOUBLE_EQ(values[8 * 2 + 1], (1 * (81.0 - 49.0) + 2 * (81.0 - 36.0) + 3 * (81.0 - 25.0)) / 28.0);
}

}  // namespace
