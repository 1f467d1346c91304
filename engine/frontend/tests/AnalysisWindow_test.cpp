/*
 * Checks the window shapes, the lookup by name and the application to interleaved samples, using
 * lengths small enough to verify by hand.
 */
#include "vp/frontend/AnalysisWindow.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(AnalysisWindow, HammingEndsAtOnePointZeroEightAndPeaksInTheMiddle) {
  AnalysisWindow window;
  ASSERT_EQ(window.Create("hamming", 200), 1);
  EXPECT_EQ(window.kind, AnalysisWindow::kHamming);
  EXPECT_NEAR(window.coefficients[0], 0.08, 1e-15);
  EXPECT_NEAR(window.coefficients[199], 0.08, 1e-15);
  // With an even length the peak falls between points 99 and 100, so both lie slightly under 1.0
  // and need the wider tolerance.
  EXPECT_NEAR(window.coefficients[99], 1.0, 1e-4);
  EXPECT_NEAR(window.coefficients[100], 1.0, 1e-4);
}

TEST(AnalysisWindow, NamesMatchExactly) {
  const struct {
    const char* name;
    int kind;
  } cases[] = {{"rectangle", 1}, {"hamming", 2}, {"hanning", 3}, {"Hamming", 0}, {"", 0}, {"hann", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnalysisWindow::KindFromName(c.name), c.kind);
    AnalysisWindow window;
    EXPECT_EQ(window.Create(c.name, 8), c.kind == 0 ? 0 : 1);
  }
  AnalysisWindow window;
  // A known name is refused too when the length is 1, and Apply on that window must leave the data
  // as it was.
  EXPECT_EQ(window.Create("hanning", 1), 0);
  std::vector<double> data(4, 1.0);
  EXPECT_EQ(window.Apply(data, 4, 1), 0);  // no coefficients
  EXPECT_EQ(data, std::vector<double>(4, 1.0));
}

TEST(AnalysisWindow, ApplyZeroesSamplesBeyondTheWindowOnEveryChannel) {
  AnalysisWindow window;
  ASSERT_EQ(window.Create("hanning", 3), 1);  // 0, 1, 0
  std::vector<double> stereo{2, 3, 2, 3, 2, 3, 2, 3};  // 4 frames of 2 channels
  ASSERT_EQ(window.Apply(stereo, 4, 2), 1);
  // The second frame is multiplied by 1; the fourth lies past the three coefficients and becomes
  // 0.
  EXPECT_EQ(stereo, (std::vector<double>{0, 0, 2, 3, 0, 0, 0, 0}));
}

}  // namespace
