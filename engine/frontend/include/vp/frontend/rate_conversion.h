#pragma once
// Sample-rate conversion of a whole sound stream with libresample.
//
// The stream is read in blocks of kConversionBlockFrames frames as libsndfile's
// normalised floats (full scale +-1.0). Every channel has its own high-quality
// converter with the fixed factor out_rate / in_rate; all channels are fed the
// same block lengths and so advance in lockstep. Converted samples are clamped
// to +-1.0 (the filter can overshoot full scale) and written interleaved.

#include <cstdint>

#include <sndfile.h>

#include "vp/frontend/c_handles.h"

namespace vp {

inline constexpr int kConversionBlockFrames = 4096;
// Headroom of the output block beyond factor x input block, so that one call
// of the converter always has room for everything a block yields.
inline constexpr int kOutputBlockSpareFrames = 1000;

// Frames of room per channel for one step's output:
//   trunc(factor * 4096 + 1000)
int OutputBlockFrames(double factor);

// x clamped to the full-scale range: <= -1 gives -1, >= +1 gives +1.
inline float ClampToFullScale(float x) {
  if (x <= -1.0f) return -1.0f;
  if (x >= 1.0f) return 1.0f;
  return x;
}

// A new high-quality converter for the fixed factor `factor` (output rate /
// input rate), ready for its first sample; null when none can be made.
//
// Designing the converter's filter (a windowed-sinc table for the factor) costs
// far more than converting a short recording, and it is the same for every
// recording at that factor. So the first request for a factor designs it once
// and keeps that design, which never converts anything; every converter is a
// duplicate of it (resample_dup), and converts sample for sample exactly as a
// freshly opened converter does. Safe to call from several threads at once.
ResamplerPtr NewConverter(double factor);

// Converts `frame_count` frames of `in` (read sequentially from its current
// position, `channels` interleaved channels at `in_rate` Hz) to `out_rate` Hz
// and writes them to `out`. Returns the number of frames written, or -1 when
// a converter cannot be made, reading stalls or a write falls short. A stream
// that ends before `frame_count` frames is converted up to its end.
std::int64_t ConvertStream(SNDFILE* in, SNDFILE* out, int channels, std::int64_t frame_count,
                           double in_rate, int out_rate);

}  // namespace vp
