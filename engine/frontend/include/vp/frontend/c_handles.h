#pragma once
// Owning handles for the C libraries of the front-end: a libsndfile stream and
// a libresample converter. Each closes its resource exactly once.

#include <memory>

#include <sndfile.h>

namespace vp {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
// An open libsndfile stream; null when closed. Destruction ignores the result
// of sf_close: code that must know whether a write was flushed calls
// CloseChecked instead.
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Closes the stream and reports whether libsndfile finished it without error
// (for a written file: header updated and data flushed).
inline bool CloseChecked(SndfilePtr& file) noexcept {
  if (!file) return true;
  return sf_close(file.release()) == 0;
}

struct ResamplerCloser {
  void operator()(void* converter) const noexcept;
};
// A libresample converter (opaque handle from resample_open).
using ResamplerPtr = std::unique_ptr<void, ResamplerCloser>;

}  // namespace vp
