#pragma once
// What the benchmark programs share: a temporary folder, the 16-bit mono
// 22050 Hz speech recordings they time, the conversion floor every engine
// stage is measured against, and a reporter that keeps the medians.
//
// The recordings are made from the 8 kHz prompts of
// /usr/share/asterisk/sounds/en_US_f_Allison (asterisk-core-sounds-en-wav), one after another in name order (looped as
// needed), converted to 22050 Hz; a deterministic speech-like signal stands in
// when those prompts are not installed.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vp::bench {

inline constexpr int kRecordingRateHz = 22050;

// A fresh temporary folder "<tmp>/<prefix>XXXXXX" that VOCAPROOF_SYSTEM_DIR,
// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point at, so nothing the engine
// writes reaches the real user's files. Removed with everything in it on
// destruction. path() is empty when the folder could not be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a 16-bit mono 22050 Hz WAV recording of `seconds` seconds of speech
// to `path`, taken from the prompt sequence after its first `skip_seconds`
// seconds (so recordings with different skips hold different speech).
// scratch_folder receives a temporary 8 kHz file. False on any failure.
bool MakeSpeechRecording(const std::filesystem::path& path, const std::filesystem::path& scratch_folder,
                         int seconds, int skip_seconds = 0);

// Copies recording over copy (replacing it), so a timed run starts from the
// untouched recording. False when the copy fails.
bool FreshCopy(const std::filesystem::path& recording, const std::filesystem::path& copy);

// The floor: one iteration per recording read with libsndfile, converted to
// 8005 Hz with libresample and written back, as the engine's reader does
// (WaveReader::Open on a fresh copy, the copy made outside the timing).
void TimeConversionFloor(benchmark::State& state, const std::filesystem::path& recording,
                         const std::filesystem::path& copy);

// Console output, plus the median of each benchmark (by "function/args") for
// the programs' summaries.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Median {
    // In the benchmark's own time unit (milliseconds in these programs).
    double real_time = 0.0;
    double cpu_time = 0.0;  // main thread only; less disturbed by other load
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override;

  // nullopt when the benchmark did not run, failed or gave no median.
  std::optional<Median> Find(const std::string& name) const;

 private:
  std::map<std::string, Median> medians_;
};

}  // namespace vp::bench
