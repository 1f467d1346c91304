#include "vp/frontend/recording_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <vector>

#include "vp/frontend/c_handles.h"
#include "vp/platform/file_io.h"

namespace vp {
namespace {

// Frames read per step of the sample scan.
constexpr sf_count_t kScanFrames = 4096;

// Opens path for reading without blocking (a FIFO would wait for a writer)
// and checks what it is before anything reads it.
UniqueFd OpenRecordingFile(const std::string& path, RecordingCheck& check) {
  struct stat info {};
  UniqueFd fd = OpenRegularFile(path, info);
  if (!fd.valid()) {
    // errno has to be read straight after the failed open, before another call can overwrite it.
    // EISDIR and EINVAL say what the path is; other errors, such as ENOENT, count as unreadable.
    check = errno == EISDIR || errno == EINVAL ? RecordingCheck::kNotAFile : RecordingCheck::kUnreadable;
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxRecordingFileBytes) {
    check = RecordingCheck::kTooLarge;
  } else {
    check = RecordingCheck::kAnalysable;
    return fd;
  }
  // A file that is too large ends up here as well, so callers get a usable descriptor only
  // together with kAnalysable.
  return UniqueFd();
}

}  // namespace

RecordingCheck CheckOpenRecording(SNDFILE* file, const SF_INFO& info, SampleScan scan) {
  if (file == nullptr) return RecordingCheck::kUnreadable;
  if (info.frames <= 0 || info.frames > INT_MAX || info.channels <= 0) return RecordingCheck::kNoFrames;
  if (info.channels > kMaxInputChannels) return RecordingCheck::kTooManyChannels;
  if (info.samplerate < kMinInputRateHz || info.samplerate > kMaxInputRateHz) return RecordingCheck::kRateOutOfRange;
  if (static_cast<double>(info.frames) / info.samplerate > kMaxRecordingSeconds) return RecordingCheck::kTooLong;
  const int encoding = info.format & SF_FORMAT_SUBMASK;
  const bool may_hold_non_finite = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
  if (scan == SampleScan::kNonFiniteOnly && !may_hold_non_finite) return RecordingCheck::kAnalysable;

  const auto width = static_cast<std::size_t>(info.channels);
  std::vector<double> block(static_cast<std::size_t>(kScanFrames) * width);
  bool first = true;
  double first_value = 0.0;
  bool changes = false;
  for (;;) {
    const sf_count_t got = sf_readf_double(file, block.data(), kScanFrames);
    if (got < 0) return RecordingCheck::kUnreadable;
    if (got == 0) break;
    const auto items = static_cast<std::size_t>(got) * width;
    for (std::size_t i = 0; i < items; ++i) {
      if (!std::isfinite(block[i])) return RecordingCheck::kNotFinite;
    }
    if (first) {
      first_value = block[0];
      first = false;
    }
    for (std::size_t i = 0; i < items && !changes; i += width) changes = block[i] != first_value;
    // Integer samples are always finite: once the first channel has changed,
    // nothing further in the file can change the answer.
    if (changes && !may_hold_non_finite) break;
  }
  if (sf_seek(file, 0, SEEK_SET) != 0) return RecordingCheck::kUnreadable;
  return changes || scan == SampleScan::kNonFiniteOnly ? RecordingCheck::kAnalysable : RecordingCheck::kNoSignal;
}

RecordingCheck CheckRecordingFile(const std::string& path) {
  RecordingCheck check = RecordingCheck::kUnreadable;
  OpenRecordingFile(path, check);
  return check;
}

RecordingCheck CheckRecording(const std::string& path) {
  RecordingCheck check = RecordingCheck::kUnreadable;
  const UniqueFd fd = OpenRecordingFile(path, check);
  if (!fd.valid()) return check;
  SF_INFO info{};
  // The descriptor stays ours (closed after the stream).
  const SndfilePtr file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
  // A stream that libsndfile could not open arrives as null and is reported as kUnreadable.
  return CheckOpenRecording(file.get(), info, SampleScan::kEverySample);
}

const char* Describe(RecordingCheck check) {
  switch (check) {
    case RecordingCheck::kAnalysable:
      return "analysable";
    case RecordingCheck::kNotAFile:
      return "not a regular file";
    case RecordingCheck::kTooLarge:
      return "file too large";
    case RecordingCheck::kUnreadable:
      return "not a readable recording";
    case RecordingCheck::kNoFrames:
      return "no audio frames";
    case RecordingCheck::kTooManyChannels:
      return "too many channels";
    case RecordingCheck::kRateOutOfRange:
      return "sample rate out of range";
    case RecordingCheck::kTooLong:
      return "too long";
    case RecordingCheck::kNotFinite:
      return "samples that are not numbers";
    case RecordingCheck::kNoSignal:
      return "no signal (silence or a constant level)";
  }
  return "unknown";
}

}  // namespace vp
