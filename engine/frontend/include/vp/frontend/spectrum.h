#pragma once
// Magnitude spectrum of a real frame and its optional frequency warping.

#include <span>
#include <vector>

namespace vp {

// out[j] = |X[j]| = sqrt(Re^2 + Im^2) for j = 0 ... N-1 (out[0] = |Re X[0]|)
// from a transform in RealFft's packed order (N = packed.size()).
void MagnitudeFromPacked(std::span<const double> packed, std::span<double> out);

// Frequency warping of a magnitude spectrum with factor alpha (1 = none).
// With beta = 1 - alpha, bin i = 1 ... half-1 takes the value the spectrum
// has at the warped position p (linear interpolation between bins j, j+1):
//
//   w  = 2 pi i / 256
//   w' = w + 2 atan(beta sin w / (1 - beta cos w))
//   p  = w' / (2 pi / 256),  j = floor(p),  d = j + 1 - p
//   new[i] = d |X[j]| + (1 - d) |X[j+1]|
//
// The angular step is that of a 256-point spectrum whatever N is. Bins 0 and
// half keep their values. A position outside the spectrum (factors far from 1,
// or N below 256) reads the nearest bin that exists.
class WarpTable {
 public:
  WarpTable(double warp_factor, int half, int fft_size);

  // Warps magnitudes[1 ... half-1] in place (magnitudes holds N values).
  void Apply(std::span<double> magnitudes);

 private:
  struct Source {
    int lower;
    int upper;
    double d;
  };
  std::vector<Source> sources_;  // for bins 1 ... half-1
  std::vector<double> warped_;
};

}  // namespace vp
