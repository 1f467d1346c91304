#include "vp/frontend/rate_conversion.h"

#include <libresample.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vp {
namespace {

constexpr int kHighQuality = 1;

// At most this many distinct factors keep their design; a process converts
// from a handful of input rates, so a factor beyond these is simply designed
// afresh for each converter.
constexpr std::size_t kMaxKeptDesigns = 32;

// The process's filter designs, one per conversion factor: a memo of immutable
// values that only saves designing again and never changes a result (each
// converter handed out is a duplicate of a design that has never converted a
// sample, identical to a freshly opened one). A design, once made, is only
// read (resample_dup takes it as const) and is never replaced or removed
// before the process ends, when its owning handle frees it; the mutex guards
// the map and the making of a design.
class FilterDesigns {
 public:
  ResamplerPtr NewConverter(double factor) {
    const void* design = Design(factor);
    if (design == nullptr) return ResamplerPtr(resample_open(kHighQuality, factor, factor));
    return ResamplerPtr(resample_dup(design));
  }

 private:
  // The kept design for `factor`, made on first use; null when no more designs
  // are kept or none can be made.
  const void* Design(double factor) {
    if (!std::isfinite(factor) || !(factor > 0)) return nullptr;  // not a key; libresample judges it
    const std::lock_guard lock(mutex_);
    if (const auto kept = designs_.find(factor); kept != designs_.end()) return kept->second.get();
    if (designs_.size() >= kMaxKeptDesigns) return nullptr;
    ResamplerPtr design(resample_open(kHighQuality, factor, factor));
    if (!design) return nullptr;
    return designs_.emplace(factor, std::move(design)).first->second.get();
  }

  std::mutex mutex_;
  std::map<double, ResamplerPtr> designs_;
};

}  // namespace

ResamplerPtr NewConverter(double factor) {
  static FilterDesigns designs;
  return designs.NewConverter(factor);
}

int OutputBlockFrames(double factor) {
  return static_cast<int>(factor * kConversionBlockFrames + kOutputBlockSpareFrames);
}

std::int64_t ConvertStream(SNDFILE* in, SNDFILE* out, int channels, std::int64_t frame_count,
                           double in_rate, int out_rate) {
  if (in == nullptr || out == nullptr || channels <= 0 || frame_count < 0 || !(in_rate > 0)) {
    return -1;
  }
  const double factor = out_rate / in_rate;
  const int out_block = OutputBlockFrames(factor);
  if (out_block <= 0) return -1;

  const auto width = static_cast<std::size_t>(channels);
  std::vector<float> interleaved_in(width * kConversionBlockFrames);
  std::vector<float> interleaved_out(width * static_cast<std::size_t>(out_block));
  std::vector<float> channel_in(kConversionBlockFrames);
  std::vector<float> channel_out(static_cast<std::size_t>(out_block));

  std::vector<ResamplerPtr> converters;
  for (int c = 0; c < channels; ++c) {
    converters.push_back(NewConverter(factor));
    if (!converters.back()) return -1;
  }

  std::int64_t total = frame_count;  // lowered when the stream ends early
  std::int64_t read = 0;
  std::int64_t consumed = 0;
  std::int64_t written = 0;
  int pending = 0;
  bool last = false;
  while (!last || consumed < read) {
    int n = pending;
    if (!last) {
      const auto to_read =
          static_cast<sf_count_t>(std::min<std::int64_t>(kConversionBlockFrames - pending, total - read));
      const sf_count_t got = sf_readf_float(in, interleaved_in.data() + pending * width, to_read);
      if (got < 0) return -1;
      if (got < to_read) total = read + got;
      read += got;
      n += static_cast<int>(got);
      last = read >= total;
    }

    int used = 0;
    int produced = 0;
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < n; ++i) channel_in[i] = interleaved_in[i * width + c];
      int channel_used = 0;
      const int channel_produced =
          resample_process(converters[c].get(), factor, channel_in.data(), n, last ? 1 : 0,
                           &channel_used, channel_out.data(), out_block);
      if (channel_produced < 0) return -1;
      if (c == 0) {
        used = channel_used;
        produced = channel_produced;
      } else if (channel_used != used || channel_produced != produced) {
        return -1;  // channels must stay in lockstep
      }
      for (int i = 0; i < produced; ++i) {
        interleaved_out[i * width + c] = ClampToFullScale(channel_out[i]);
      }
    }
    if (produced > 0) {
      if (sf_writef_float(out, interleaved_out.data(), produced) != produced) return -1;
      written += produced;
    }
    if (used == 0 && produced == 0 && (last || n == kConversionBlockFrames)) {
      break;  // the converters take nothing more and give nothing more
    }
    pending = n - used;
    if (pending > 0 && used > 0) {
      std::memmove(interleaved_in.data(), interleaved_in.data() + used * width,
                   static_cast<std::size_t>(pending) * width * sizeof(float));
    }
    consumed += used;
  }
  return written;
}

}  // namespace vp
