/*
 * Checks a recording's path before the engine works on it, and estimates how much that work will
 * write. Problems come back as text, and an empty optional means none was found. The file's kind
 * is settled before its contents are looked at, and its length is worked out from what libsndfile
 * reports.
 */
#include "recording_diagnosis.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vp/frontend/recording_check.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

// Length of the recording in seconds; 0 when it cannot be opened.
double Seconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // Zero makes DiagnoseRecording call the file too short and EngineWriteBytes count the copy
  // alone.
  if (file == nullptr) return 0;
  sf_close(file);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// Feature bytes per second of speech: 100 frames of 45 values, 8 bytes each.
constexpr double kFeatureBytesPerSecond = 100.0 * 45 * 8;

}  // namespace

std::optional<std::string> UnreadableRecording(const std::string& path) {
  // Opened without blocking, so that a FIFO or a device answers at once.
  const vp::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return vp::ErrnoMessage("cannot read");
  // A folder opens read-only without error, so it is caught here and given the system's EISDIR
  // text.
  if (S_ISDIR(info.st_mode)) return std::string("cannot read: ") + std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "cannot read: not a regular file";
  return std::nullopt;
}

std::uint64_t EngineWriteBytes(const std::string& path) {
  struct stat info {};
  const std::uint64_t copy = ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // A 10 s recording of 320,044 bytes gives 320,044 + 10 * 36,000 = 680,044.
  return copy + static_cast<std::uint64_t>(Seconds(path) * kFeatureBytesPerSecond);
}

std::optional<std::string> DiagnoseRecording(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? "file missing" : "file not accessible";
  if (S_ISDIR(info.st_mode)) return "a folder, not a recording";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return "file not readable";
  switch (const vp::RecordingCheck check = vp::CheckRecording(path)) {
    case vp::RecordingCheck::kAnalysable:
      break;
    case vp::RecordingCheck::kUnreadable:
      return "not audio";
    default:
      return vp::Describe(check);
  }
  // Exactly 1 s passes: 16,000 frames at 16,000 Hz give 1.0, while 15,999 fall short.
  if (Seconds(path) < kMinRecordingSeconds) return "too short (under 1 s)";
  return std::nullopt;
}

}  // namespace vp::kit
