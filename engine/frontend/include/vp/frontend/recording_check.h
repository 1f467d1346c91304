#pragma once
// Whether a waveform file can be analysed at all, decided from its header and
// one pass over its samples before anything is copied, converted or written.
//
//   if (vp::CheckRecording("/in/probe.wav") != vp::RecordingCheck::kAnalysable) return 0;
//
// Refused: a path that is not a regular file (a folder, a FIFO, a device: it
// is opened without blocking and never read), a file larger than
// kMaxRecordingFileBytes (refused before any byte is read), what libsndfile
// cannot open (missing, empty, truncated, not audio), a file without frames, more than kMaxInputChannels channels, a rate outside kMinInputRateHz ..
// kMaxInputRateHz (below it the audio cannot carry speech; above it, and for
// headers claiming absurd rates such as 1 Hz, the conversion's work grows
// without bound), a recording longer than kMaxRecordingSeconds, a sample that
// is not a finite number (only floating-point encodings can hold one), and a
// first channel whose samples are all equal (digital silence, a DC level):
// such a recording carries no voice.

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace vp {

// Rates a recording may have, in Hz.
inline constexpr int kMinInputRateHz = 4000;
inline constexpr int kMaxInputRateHz = 192000;
// Longest recording accepted, in seconds: the client records at most one
// minute; 30 minutes leave a generous margin for recordings from elsewhere
// while bounding the work one file can cause.
inline constexpr double kMaxRecordingSeconds = 30.0 * 60.0;
// Most channels accepted: the conversion designs one filter per channel
// (about a megabyte and ten milliseconds each), so a few kilobytes claiming a
// thousand channels would cost a gigabyte. Speech recordings have one or two.
inline constexpr int kMaxInputChannels = 32;
// Largest recording file accepted, in bytes: twice the most the kit's
// recorder writes, and room for 30 minutes of 32-bit stereo at 44.1 kHz. It bounds
// the time a single file can cost before anything else is known about it (the
// registry's checksum reads the whole file).
inline constexpr std::uint64_t kMaxRecordingFileBytes = std::uint64_t{1} << 30;

enum class RecordingCheck {
  kAnalysable,
  kNotAFile,        // a folder, a FIFO, a device, a socket
  kTooLarge,        // more than kMaxRecordingFileBytes
  kUnreadable,      // missing, not readable, or libsndfile cannot open or read it
  kNoFrames,        // no frames, or more than a 32-bit count holds
  kTooManyChannels, // more than kMaxInputChannels
  kRateOutOfRange,  // outside kMinInputRateHz .. kMaxInputRateHz
  kTooLong,         // longer than kMaxRecordingSeconds
  kNotFinite,       // a NaN or infinite sample
  kNoSignal,        // the first channel never changes
};

// What the pass over the samples looks for.
enum class SampleScan {
  kEverySample,   // non-finite samples and a first channel that never changes
  kNonFiniteOnly, // non-finite samples only, and only in floating-point encodings
                  // (no pass at all over integer ones); silence is accepted
};

// Whether path is a regular file of at most kMaxRecordingFileBytes that can
// be opened for reading: kAnalysable, kNotAFile, kTooLarge or kUnreadable. It
// is opened without blocking and nothing of it is read, so a FIFO or a device
// is answered at once.
RecordingCheck CheckRecordingFile(const std::string& path);

// Checks the file at path (opened and closed here) as CheckRecordingFile
// does, then its header and its samples: every sample of a floating-point
// file, those of an integer one until the first channel changes.
RecordingCheck CheckRecording(const std::string& path);

// Checks an open file described by info; when it reads the samples it
// positions the file at its first frame again.
RecordingCheck CheckOpenRecording(SNDFILE* file, const SF_INFO& info, SampleScan scan);

// A few words for the result, for messages: "rate out of range" ...
const char* Describe(RecordingCheck check);

}  // namespace vp
