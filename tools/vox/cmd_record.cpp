// vox record [--seconds N] OUT.wav: records from the sound card through
// the kit (VoxEngine's locked recorder) and keeps the recording as OUT.wav,
// drawing the time recorded as it goes.

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "number_option.h"
#include "vp/kit/record.h"

namespace vox {
namespace {

// Records for a chosen time into one file and exits with 0 on success or 2 on failure. The parser
// refuses a length outside the kit's limits before RunRecord starts; RunRecord then hands the kit
// a progress callback, waits for the recording and reports it.
struct RecordOptions {
  double seconds = 5;
  std::string out_file;
};

int RunRecord(Output& out, const RecordOptions& options) {
  vp::kit::RecordOptions record;
  record.seconds = options.seconds;
  record.clock = [&out](double seconds, double total_seconds) {
    out.Clock(seconds, total_seconds);
    return true;
  };
  if (const vp::kit::Result<void> recorded = vp::kit::Record(options.out_file, record); !recorded) {
    out.Error("record", recorded.error().reason);
    return kExitError;
  }
  // %g drops trailing zeros: 5 prints as "5" and 2.5 as "2.5", where std::to_string would give
  // "5.000000". The JSON result keeps the number itself.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
  out.Result({{"command", "record"}, {"file", options.out_file}, {"seconds", options.seconds}},
             std::string("recorded ") + seconds + " s to " + options.out_file);
  return kExitOk;
}

}  // namespace

Command AddRecordCommand(CLI::App& parent) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* app = parent.add_subcommand(
      "record", "Record from the sound card (ALSA default, or $VOCAPROOF_CAPTURE_DEVICE) into a WAV file.");
  // FiniteNumber stands beside the range because a NaN compares false with both bounds, so a range
  // test alone could let it through.
  app->add_option("-s,--seconds", options->seconds, "How long to record, 1 to 60 seconds")
      ->default_val(5)
      ->check(FiniteNumber())
      ->check(CLI::Range(vp::kit::kMinRecordSeconds, vp::kit::kMaxRecordSeconds));
  app->add_option("OUT", options->out_file, "The WAV file to write (16-bit mono, 22050 Hz)")->required();
  return {app, [options](Output& out) { return RunRecord(out, *options); }};
}

}  // namespace vox
