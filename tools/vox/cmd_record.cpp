// vox record [--seconds N] OUT.wav: records from the sound card through
// VoxEngine's locked recorder and keeps the recording as OUT.wav.
//
// VoxEngine records every process's audio through the one file
// <system directory>/vop.wav. Its recording mutex keeps processes apart only
// while the lock program runs, so vox record also takes turns on a lock file
// of its own beside vop.wav, from the start of the recording until OUT.wav is
// written: what OUT.wav holds is always this process's own recording.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "commands.h"
#include "engine_session.h"
#include "number_option.h"
#include "registry_lock.h"
#include "vp/platform/file_io.h"
#include "vp/platform/message_pump.h"
#include "vp/platform/system_dir.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

constexpr auto kClockStep = std::chrono::milliseconds(100);

struct RecordOptions {
  double seconds = 5;
  std::string out_file;
};

int Fail(Output& out, const std::string& message) {
  out.Error("record", message);
  return kExitError;
}

int RunRecord(Output& out, const RecordOptions& options) {
  std::string why;
  // VoxEngine saves the recording as <system directory>/vop.wav.
  const std::string system_dir = vp::SystemDirectory();
  if (system_dir.empty()) return Fail(out, vp::NoBaseFolderMessage());
  if (!vp::MakeFolders(system_dir, &why)) return Fail(out, why);
  const std::string recording = (fs::path(system_dir) / "vop.wav").string();
  const std::optional<RegistryLock> turn =
      RegistryLock::Acquire(recording + ".lock", RegistryLock::Kind::kExclusive, &why);
  if (!turn) return Fail(out, why);
  std::optional<EngineSession> session = EngineSession::Open(out, &why);
  if (!session) return Fail(out, CannotCreateEngine(why));
  IVoxEngineDual& engine = session->engine();

  if (!engine.StartRecordX()) return Fail(out, "cannot record: " + engine.errorreport());
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto length = std::chrono::duration<double>(options.seconds);
  for (;;) {
    vp::PumpMessages();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (elapsed >= length) break;
    out.Clock(elapsed.count(), options.seconds);
    std::this_thread::sleep_for(std::min<Clock::duration>(
        kClockStep, std::chrono::duration_cast<Clock::duration>(length - elapsed)));
  }
  out.Clock(options.seconds, options.seconds);
  engine.StopRecordX();
  if (const std::string error = engine.errorreport(); !error.empty()) return Fail(out, "recording failed: " + error);

  if (!vp::CopyFileReplacing(recording, options.out_file)) {
    return Fail(out, vp::ErrnoMessage("cannot copy " + recording + " to " + options.out_file));
  }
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
  app->add_option("-s,--seconds", options->seconds, "How long to record, 1 to 60 seconds")
      ->default_val(5)
      ->check(FiniteNumber())
      ->check(CLI::Range(1.0, 60.0));
  app->add_option("OUT", options->out_file, "The WAV file to write (16-bit mono, 22050 Hz)")->required();
  return {app, [options](Output& out) { return RunRecord(out, *options); }};
}

}  // namespace vox
