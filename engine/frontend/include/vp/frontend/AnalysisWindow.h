#pragma once
// AnalysisWindow: the taper applied to every analysis frame.
//
//   name        kind  w[i], i = 0 ... n-1
//   "rectangle"  1    1
//   "hamming"    2    0.54 - 0.46 cos(2 pi i / (n-1))
//   "hanning"    3    0.5  - 0.5  cos(2 pi i / (n-1))
//
// Names are matched exactly, case included; any other name is kind 0 (none).

#include <span>
#include <string>
#include <vector>

class AnalysisWindow {
 public:
  static constexpr int kNone = 0;
  static constexpr int kRectangle = 1;
  static constexpr int kHamming = 2;
  static constexpr int kHanning = 3;

  static int KindFromName(const std::string& name);

  // Sets the kind and fills n coefficients. 0 (nothing filled) when n <= 1 or
  // the name is none of the three.
  int Create(const std::string& name, int n);

  // Multiplies sample j of each of the `stride` interleaved channels of
  // data[0 ... n*stride) by w[j] (j below the window length), or sets it to 0
  // (j at or beyond it). 0 and nothing changed when the window is shorter than
  // 2, has no coefficients, or n <= 0.
  int Apply(std::span<double> data, int n, int stride) const;

  int length = 0;
  std::vector<double> coefficients;  // capacity grows, never shrinks
  int kind = kNone;
};
