// The DET plot's axis scale and its document.

#include "det_plot.h"

#include <cmath>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vox {
namespace {

// Covers the centre, both tails and the two ends of the plot's axes. The tolerance of 1e-9 leaves
// room above the 1e-12 at which the bisection stops.
TEST(DetPlot, NormalDeviateInvertsTheNormalDistribution) {
  // Reference values: python3 -c "from statistics import NormalDist; print(NormalDist().inv_cdf(p))".
  const struct {
    double p;
    double x;
  } cases[] = {{0.5, 0.0}, {0.841344746068543, 1.0}, {0.022750131948179, -2.0}, {0.001, -3.090232306167813},
               {0.999, 3.090232306167813}, {0.05, -1.644853626951472}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(NormalDeviate(c.p), c.x, 1e-9);
  }
}

TEST(DetPlot, DrawsOneLabelledCurvePerScorer) {
  // The end points hold the exact rates 0 and 1, which can be drawn only because AxisFraction
  // clamps them.
  const std::vector<OperatingPoint> points{{50, 0, 1}, {60, 0.2, 0.4}, {70, 1, 0}};
  const std::string svg = DetPlotSvg({{"kit", points, 0.3}, {"A & B <test>", points, 0.25}}, "DET");
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++polylines;
  EXPECT_EQ(polylines, 2u);
  EXPECT_THAT(svg, ::testing::HasSubstr(">kit (EER 30.00 %)</text>"));
  // The name's markup characters must arrive escaped, and the fraction 0.25 as a percentage.
  EXPECT_THAT(svg, ::testing::HasSubstr(">A &amp; B &lt;test&gt; (EER 25.00 %)</text>"));
  EXPECT_THAT(svg, ::testing::HasSubstr("Miss rate (%)"));
  EXPECT_THAT(svg, ::testing::HasSubstr("False-alarm rate (%)"));
  // The closing tag and its newline are 7 characters, so nothing may follow them.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

}  // namespace
}  // namespace vox
