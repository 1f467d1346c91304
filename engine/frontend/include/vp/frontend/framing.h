#pragma once
// Cutting a signal into analysis frames and conditioning each frame before
// its spectrum is taken: mean removal, log energy, pre-emphasis.

#include <span>

namespace vp {

// Smallest power of two >= n; 1 for n <= 1. n must not exceed 2^30.
int NextPowerOfTwo(int n);

// Number of whole frames of `frame_length` samples, `frame_shift` apart, in a
// signal of `sample_count` samples:
//   floor((sample_count - frame_length) / frame_shift) + 1, or 0 when the
// signal is shorter than one frame. frame_shift must be >= 1.
int AnalysisFrameCount(int sample_count, int frame_length, int frame_shift);

// Subtracts the mean of the samples from each of them.
void RemoveMean(std::span<double> frame);

// Natural log of the frame energy E = sum of x[i]^2, or 0 when E < 1
// (silence at the 16-bit sample scale).
double FrameLogEnergy(std::span<const double> frame);

// First-order pre-emphasis with coefficient k, in place, from the end
// backwards so that every step sees the unmodified previous sample:
//   x[i] <- x[i] - k * x[i-1]   for i = n-1 ... 1
//   x[0] <- (1 - k) * x[0]
void PreEmphasise(std::span<double> frame, double k);

}  // namespace vp
