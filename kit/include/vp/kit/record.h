#pragma once
// Recording a voice from the sound card into a WAV file, through the client
// engine's locked recorder (VoxEngine's StartRecordX and StopRecordX), as
// `vox record` does.
//
//   vp::kit::RecordOptions options;
//   options.seconds = 5;
//   options.clock = [](double seconds, double total) { Draw(seconds, total); return true; };
//   vp::kit::Result<void> recorded = vp::kit::Record("take.wav", options);
//   if (!recorded) return Fail(recorded.error().reason);

#include <functional>
#include <string>

#include "vp/kit/result.h"

namespace vp::kit {

// The lengths a recording may have, in seconds (the engine's recorder stops by
// itself after a minute).
inline constexpr double kMinRecordSeconds = 1;
inline constexpr double kMaxRecordSeconds = 60;

// Told the seconds recorded so far and the recording's length, about ten
// times a second and once more when the length is reached, on the calling
// thread. Returning false stops the recording: Record then ends with an
// Error of kind kCancelled and writes no file.
using RecordClock = std::function<bool(double seconds, double total_seconds)>;

struct RecordOptions {
  double seconds = 5;  // kMinRecordSeconds to kMaxRecordSeconds
  RecordClock clock;   // may be empty
};

// Records from the capture device (ALSA's default, or
// $VOCAPROOF_CAPTURE_DEVICE) for options.seconds and writes the recording to
// out_file (16-bit mono, 22050 Hz, owner-only), replacing a file there.
//
// The engine records every process's audio through the one file
// <system directory>/vop.wav; processes recording at once take turns on a
// lock file beside it, from the start of the recording until out_file is
// written, so that out_file always holds this call's own recording.
//
// Errors: kInvalidArgument (a length out of range), kEngine (the engine
// cannot be created, cannot record or failed to save), kNotFound,
// kPermissionDenied or kStorage (the system directory, its lock file or
// out_file), kCancelled (the clock asked to stop).
Result<void> Record(const std::string& out_file, const RecordOptions& options = {});

}  // namespace vp::kit
