/*
 * Builds the SVG text of a detection error plot by appending to one string, from the white page
 * through grid, labels, frame and diagonal to the curves and the legend. SVG paints in document
 * order, so a later part covers an earlier one and moving a block changes what hides what. Rates
 * reach the page through X and Y, which share AxisFraction: it clamps the rate and scales its
 * normal deviate between those of the two axis ends.
 */
#include "det_plot.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace vox {
namespace {

// Page and plot area, in SVG user units (pixels).
constexpr double kWidth = 720;
constexpr double kHeight = 660;
constexpr double kLeft = 90;
constexpr double kRight = 30;
constexpr double kTop = 50;
constexpr double kBottom = 80;
// With the margins above, the plot is 600 by 530 units.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
static_assert(kPlotWidth > 0 && kPlotHeight > 0, "the plot area lies inside the page");

// The rates the axes span, and their labelled ticks (percent).
constexpr double kLowestRate = 0.001;
constexpr double kHighestRate = 0.999;
// Symmetric about 50 %, spaced so that their labels do not meet.
constexpr std::array<double, 14> kTicksPercent{0.1, 0.5, 2, 5, 10, 20, 40, 60, 80, 90, 95, 98, 99.5, 99.9};
constexpr std::array<const char*, 4> kColours{"#1f5fbf", "#d2461e", "#2a9d4b", "#8a3ea8"};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Works on one input character at a time, so the ampersand of an entity just written is not
// escaped again. Titles and curve names go through here; a bare less-than sign in one would break
// the document.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Position of a rate along an axis, 0 at the lowest rate, 1 at the highest.
double AxisFraction(double rate) {
  const double low = NormalDeviate(kLowestRate);
  const double high = NormalDeviate(kHighestRate);
  // The clamp keeps 0 and 1, whose deviates are infinite, out of NormalDeviate. A rate of 0.05
  // gives (-1.645 + 3.090) / 6.180 = 0.234.
  return (NormalDeviate(std::clamp(rate, kLowestRate, kHighestRate)) - low) / (high - low);
}

double X(double false_alarm) { return kLeft + AxisFraction(false_alarm) * kPlotWidth; }
// SVG's y grows downwards, so the fraction is turned over: a miss rate of 0.001 lies at 580, the
// bottom of the plot, and 0.5 at 315.
double Y(double miss) { return kTop + (1.0 - AxisFraction(miss)) * kPlotHeight; }

// %g drops trailing zeros: "2" and "99.5", where Number would give "2.00" and "99.50".
std::string TickLabel(double percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", percent);
  return text;
}

}  // namespace

double NormalDeviate(double p) {
  assert(p > 0 && p < 1 && "a rate strictly between 0 and 1");
  // Phi(x) = erfc(-x / sqrt 2) / 2 rises with x: bisection to double precision.
  double low = -40;
  double high = 40;
  // Phi(low) < p <= Phi(high) holds throughout; the conditional picks the bound that moves to the
  // middle. The interval starts 80 wide, so 47 halvings bring it under 1e-12, well before the cap
  // of 200.
  for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
    const double middle = (low + high) / 2;
    (0.5 * std::erfc(-middle / std::sqrt(2.0)) < p ? low : high) = middle;
  }
  return (low + high) / 2;
}

std::string DetPlotSvg(const std::vector<DetCurve>& curves, const std::string& title) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" + Number(kHeight) +
         "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Number(kWidth / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">" + Escaped(title) +
         "</text>\n";

  // Grid and tick labels.
  svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const double percent : kTicksPercent) {
    const double x = X(percent / 100);
    const double y = Y(percent / 100);
    svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(kTop) + "\" x2=\"" + Number(x) + "\" y2=\"" +
           Number(kTop + kPlotHeight) + "\"/>\n";
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(kLeft + kPlotWidth) +
           "\" y2=\"" + Number(y) + "\"/>\n";
  }
  svg += "</g>\n<g fill=\"#333333\">\n";
  for (const double percent : kTicksPercent) {
    svg += "<text x=\"" + Number(X(percent / 100)) + "\" y=\"" + Number(kTop + kPlotHeight + 18) +
           "\" text-anchor=\"middle\">" + TickLabel(percent) + "</text>\n";
    // The extra 4 units lower the baseline so that the digits look centred on their grid line.
    svg += "<text x=\"" + Number(kLeft - 8) + "\" y=\"" + Number(Y(percent / 100) + 4) + "\" text-anchor=\"end\">" +
           TickLabel(percent) + "</text>\n";
  }
  svg += "</g>\n";
  svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(kPlotWidth) + "\" height=\"" +
         Number(kPlotHeight) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
  svg += "<text x=\"" + Number(kLeft + kPlotWidth / 2) + "\" y=\"" + Number(kHeight - 30) +
         "\" text-anchor=\"middle\" font-size=\"14\">False-alarm rate (%)</text>\n";
  // Transforms apply from right to left: the text turns about its own anchor to read upwards, then
  // moves to half the plot's height.
  svg += "<text transform=\"translate(28 " + Number(kTop + kPlotHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">Miss rate (%)</text>\n";
  // miss = false alarm
  svg += "<line x1=\"" + Number(X(kLowestRate)) + "\" y1=\"" + Number(Y(kLowestRate)) + "\" x2=\"" +
         Number(X(kHighestRate)) + "\" y2=\"" + Number(Y(kHighestRate)) +
         "\" stroke=\"#999999\" stroke-dasharray=\"5 4\"/>\n";

  // The curves with their equal-error dots, then the legend on a white box
  // in the upper right corner (high miss and false alarm: no curve passes
  // there).
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const DetCurve& curve = curves[i];
    // Colours repeat from the fifth curve on. The legend loop must use the same index rule, or its
    // samples would not match the curves.
    const char* colour = kColours[i % kColours.size()];
    std::string points;
    // A point with false alarm 0 and miss 1 lands on the upper left corner, "90.00,50.00".
    for (const OperatingPoint& p : curve.points) points += Number(X(p.false_alarm)) + "," + Number(Y(p.miss)) + " ";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" points=\"" + points +
           "\"><title>" + Escaped(curve.name) + "</title></polyline>\n";
    // The rate serves as both coordinates, so the dot sits on the dashed diagonal. It comes from
    // curve.eer and is not derived from the points.
    svg += "<circle cx=\"" + Number(X(curve.eer)) + "\" cy=\"" + Number(Y(curve.eer)) + "\" r=\"4\" fill=\"" + colour +
           "\"/>\n";
  }
  const double legend_x = kLeft + kPlotWidth - 250;
  // The box spans x 430 to 680, 10 units short of the frame. Two curves make it 54 high, from y 58
  // to 112, with text baselines at 77 and 97.
  svg += "<rect x=\"" + Number(legend_x - 10) + "\" y=\"" + Number(kTop + 8) + "\" width=\"250\" height=\"" +
         Number(14 + 20 * static_cast<double>(curves.size())) + "\" fill=\"white\" stroke=\"#999999\"/>\n";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const char* colour = kColours[i % kColours.size()];
    const double legend_y = kTop + 27 + 20 * static_cast<double>(i);
    svg += "<line x1=\"" + Number(legend_x) + "\" y1=\"" + Number(legend_y - 4) + "\" x2=\"" + Number(legend_x + 28) +
           "\" y2=\"" + Number(legend_y - 4) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    svg += "<text x=\"" + Number(legend_x + 36) + "\" y=\"" + Number(legend_y) + "\">" + Escaped(curves[i].name) +
           " (EER " + Number(curves[i].eer * 100) + " %)</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace vox
