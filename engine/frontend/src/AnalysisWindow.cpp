/*
 * Builds a table of window coefficients by name and multiplies interleaved frames by it. Create()
 * fills the table, and Apply() then uses the same coefficients for each channel.
 */
#include "vp/frontend/AnalysisWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kHammingOffset = 0.54;
constexpr double kHammingSlope = 0.46;
constexpr double kHanningOffset = 0.5;
constexpr double kHanningSlope = 0.5;
}  // namespace

int AnalysisWindow::KindFromName(const std::string& name) {
  if (name == "rectangle") return kRectangle;
  if (name == "hamming") return kHamming;
  if (name == "hanning") return kHanning;
  return kNone;
}

int AnalysisWindow::Create(const std::string& name, int n) {
  kind = KindFromName(name);
  if (n <= 1 || kind == kNone) return 0;
  // The buffer only grows; length, not the buffer's size, says how many coefficients are in use.
  if (static_cast<std::size_t>(n) > coefficients.size()) {
    coefficients.resize(static_cast<std::size_t>(n));
  }
  std::fill(coefficients.begin(), coefficients.begin() + n, 0.0);
  length = n;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case kRectangle:
        coefficients[i] = 1.0;
        break;
      case kHamming:
        // Dividing by n - 1 makes both ends equal, and n >= 2 keeps it from being zero. For n = 5
        // the values are 0.08, 0.54, 1, 0.54, 0.08.
        coefficients[i] = kHammingOffset - kHammingSlope * std::cos(2.0 * kPi * i / (n - 1));
        break;
      case kHanning:
        coefficients[i] = kHanningOffset - kHanningSlope * std::cos(2.0 * kPi * i / (n - 1));
        break;
    }
  }
  return 1;
}

int AnalysisWindow::Apply(std::span<double> data, int n, int stride) const {
  if (length < 2 || coefficients.empty() || n <= 0 || stride <= 0) return 0;
  if (data.size() < static_cast<std::size_t>(n) * stride) return 0;
  for (int channel = 0; channel < stride; ++channel) {
    for (int j = 0; j < n; ++j) {
      double& sample = data[static_cast<std::size_t>(j) * stride + channel];
      // Samples beyond the window's length are set to zero.
      sample = j < length ? sample * coefficients[j] : 0.0;
    }
  }
  return 1;
}
