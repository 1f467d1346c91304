/*
 * Gives a short reason why a path cannot serve as a recording, or nullopt when it can. The checks
 * run from the file to its content to its length, so the most basic obstacle is the one reported.
 */
#include "recording_diagnosis.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vp/frontend/recording_check.h"

namespace vox {
namespace {

// Length of the recording in seconds; 0 when it cannot be opened.
double Seconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  // A frame holds one sample per channel, so the channel count does not matter: 8000 frames at
  // 16000 Hz are 0.5 s.
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

}  // namespace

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
  if (Seconds(path) < kMinRecordingSeconds) return "too short (under 1 s)";
  return std::nullopt;
}

}  // namespace vox
