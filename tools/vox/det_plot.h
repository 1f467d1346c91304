#pragma once
// A DET plot (detection error trade-off) as a small SVG document: the miss
// rate against the false-alarm rate of each scorer, both on normal-deviate
// axes (a rate p is drawn at the x with Phi(x) = p, so that scores of two
// normal distributions give a straight line), labelled in percent from 0.1 %
// to 99.9 %. Rates of 0 and 1 are drawn on the edges. Each curve carries a
// dot at its equal error rate; the dashed diagonal is miss = false alarm.

#include <string>
#include <vector>

#include "vp/kit/kit.h"

namespace vox {

using vp::kit::OperatingPoint;

struct DetCurve {
  std::string name;                    // shown in the legend
  std::vector<OperatingPoint> points;  // in order of rising threshold
  double eer = 0;                      // 0 .. 1
};

// The normal deviate of p: the x with Phi(x) = p, for 0 < p < 1.
double NormalDeviate(double p);

// The SVG document (with its XML declaration) drawing every curve.
std::string DetPlotSvg(const std::vector<DetCurve>& curves, const std::string& title);

}  // namespace vox
