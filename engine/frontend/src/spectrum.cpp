/*
 * Turns a packed real Fourier transform into magnitudes and shifts magnitudes along a warped
 * frequency axis. WarpTable works out source bins and weights once, so that Apply only has to
 * interpolate for each spectrum.
 */
#include "vp/frontend/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vp {
namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kWarpSpectrumPoints = 256.0;
}  // namespace

// packed[j] holds the real part of bin j and packed[n - j] its imaginary part; with n = 8, bin 1
// comes from items 1 and 7. Bins 0 and n/2 are purely real.
void MagnitudeFromPacked(std::span<const double> packed, std::span<double> out) {
  const int n = static_cast<int>(packed.size());
  if (n == 0) return;
  out[0] = std::fabs(packed[0]);
  const int half = n / 2;
  for (int j = 1; j < half; ++j) {
    const double re = packed[j];
    const double im = packed[n - j];
    out[j] = std::sqrt(re * re + im * im);
    out[n - j] = out[j];  // X[N-j] is the conjugate of X[j]
  }
  if (n > 1) {
    const double re = packed[half];
    const double im = 0.0;
    out[half] = std::sqrt(re * re + im * im);
  }
}

WarpTable::WarpTable(double warp_factor, int half, int fft_size) {
  const double beta = 1.0 - warp_factor;
  const int last = std::max(fft_size - 1, 0);
  for (int i = 1; i <= half - 1; ++i) {
    const double w = 2.0 * kPi * i / kWarpSpectrumPoints;
    const double warped = w + 2.0 * std::atan(beta * std::sin(w) / (1.0 - beta * std::cos(w)));
    const double p = warped / (2.0 * kPi / kWarpSpectrumPoints);
    const double j = std::isfinite(p) ? std::floor(p) : 0.0;
    // d is the weight of the lower bin: p = 10.25 gives j = 10 and d = 0.75, so bin 11 gets 0.25.
    const double d = j + 1.0 - p;
    const double lower = std::clamp(j, 0.0, static_cast<double>(last));
    const double upper = std::clamp(j + 1.0, 0.0, static_cast<double>(last));
    sources_.push_back({static_cast<int>(lower), static_cast<int>(upper), d});
  }
  warped_.resize(sources_.size());
}

void WarpTable::Apply(std::span<double> magnitudes) {
  for (std::size_t k = 0; k < sources_.size(); ++k) {
    const Source& s = sources_[k];
    warped_[k] = s.d * magnitudes[s.lower] + (1.0 - s.d) * magnitudes[s.upper];
  }
  // Copied back only now, because later bins may still read earlier magnitudes. Bin 0 keeps its
  // value.
  std::copy(warped_.begin(), warped_.end(), magnitudes.begin() + 1);
}

}  // namespace vp
