// Recording through VoxEngine's locked recorder into a file of the caller's.
//
// VoxEngine records every process's audio through the one file
// <system directory>/vop.wav. Its recording mutex keeps processes apart only
// while the lock program runs, so Record also takes turns on a lock file of
// its own beside vop.wav, from the start of the recording until the caller's
// file is written: what that file holds is always this process's recording.

#include "vp/kit/record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine_session.h"
#include "errno_kind.h"
#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"
#include "vp/platform/message_pump.h"
#include "vp/platform/system_dir.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

constexpr auto kClockStep = std::chrono::milliseconds(100);

// Records for `seconds`, telling clock; false when the clock asked to stop.
bool RecordFor(double seconds, const RecordClock& clock) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto length = std::chrono::duration<double>(seconds);
  for (;;) {
    PumpMessages();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (elapsed >= length) break;
    if (clock && !clock(elapsed.count(), seconds)) return false;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(kClockStep, std::chrono::duration_cast<Clock::duration>(length - elapsed)));
  }
  return !clock || clock(seconds, seconds);
}

}  // namespace

Result<void> Record(const std::string& out_file, const RecordOptions& options) {
  if (!std::isfinite(options.seconds) || options.seconds < kMinRecordSeconds || options.seconds > kMaxRecordSeconds) {
    return Error{Kind::kInvalidArgument, "a recording lasts 1 to 60 seconds"};
  }
  if (out_file.empty()) return Error{Kind::kInvalidArgument, "no file to record into"};
  std::string why;
  // VoxEngine saves the recording as <system directory>/vop.wav.
  const std::string system_dir = SystemDirectory();
  if (system_dir.empty()) return Error{Kind::kInvalidArgument, NoBaseFolderMessage()};
  if (!MakeFolders(system_dir, &why)) return Error{KindOfErrno(errno), why};
  const std::string recording = (fs::path(system_dir) / "vop.wav").string();
  const std::optional<FileLock> turn = FileLock::OpenAndTake(recording + ".lock", FileLock::Kind::kExclusive, &why);
  if (!turn) return Error{KindOfErrno(errno), why};
  std::optional<EngineSession> session = EngineSession::Open({}, &why);
  if (!session) return Error{Kind::kEngine, CannotCreateEngine(why)};
  IVoxEngineDual& engine = session->engine();

  if (!engine.StartRecordX()) return Error{Kind::kEngine, "cannot record: " + engine.errorreport()};
  const bool whole = RecordFor(options.seconds, options.clock);
  engine.StopRecordX();
  if (!whole) return Error{Kind::kCancelled, "the recording was stopped"};
  if (const std::string error = engine.errorreport(); !error.empty()) {
    return Error{Kind::kEngine, "recording failed: " + error};
  }
  if (!CopyFileReplacing(recording, out_file, kOwnerOnlyFileMode)) {
    const int error = errno;
    return Error{KindOfErrno(error), ErrnoMessage("cannot copy " + recording + " to " + out_file)};
  }
  return {};
}

}  // namespace vp::kit
