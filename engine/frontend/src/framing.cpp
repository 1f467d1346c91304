/*
 * Provides the per-frame steps ahead of spectral analysis: FFT length, frame count, mean removal,
 * log energy and pre-emphasis. RemoveMean and PreEmphasise change the frame in place, so an energy
 * taken after them differs from one taken before.
 */
#include "vp/frontend/framing.h"

#include <cassert>
#include <cmath>

namespace vp {

int NextPowerOfTwo(int n) {
  assert(n <= (1 << 30) && "NextPowerOfTwo: n too large");
  int power = 1;
  while (power < n) power *= 2;
  return power;
}

int AnalysisFrameCount(int sample_count, int frame_length, int frame_shift) {
  assert(frame_shift >= 1 && "AnalysisFrameCount: frame shift below one sample");
  if (sample_count < frame_length || frame_shift < 1) return 0;
  // Only whole frames count: 1000 samples, length 400 and shift 160 give 600 / 160 + 1 = 4.
  return (sample_count - frame_length) / frame_shift + 1;
}

void RemoveMean(std::span<double> frame) {
  if (frame.empty()) return;
  double sum = 0.0;
  for (double x : frame) sum += x;
  const double mean = sum / static_cast<double>(frame.size());
  for (double& x : frame) x -= mean;
}

double FrameLogEnergy(std::span<const double> frame) {
  double energy = 0.0;
  for (double x : frame) energy += x * x;
  return energy >= 1.0 ? std::log(energy) : 0.0;
}

void PreEmphasise(std::span<double> frame, double k) {
  if (frame.empty()) return;
  // Runs backwards so that frame[i - 1] is still the unfiltered sample.
  for (std::size_t i = frame.size() - 1; i >= 1; --i) frame[i] -= k * frame[i - 1];
  frame[0] = (1.0 - k) * frame[0];
}

}  // namespace vp
