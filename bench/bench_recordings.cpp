/*
 * Prepares the input that the benchmark programs time and collects their results. A recording
 * starts as 8 kHz samples, either installed prompts or, when none can be read, synthetic noise;
 * these go through a temporary WAV file and are resampled to the recording rate. Timed loops then
 * work on a copy, because opening a recording for reading converts it in place. ScratchFolder must
 * outlive the files made in it, and medians can be looked up only after the benchmarks have run.
 */
#include "bench_recordings.h"

#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "vp/frontend/WaveReader.h"
#include "vp/frontend/c_handles.h"
#include "vp/frontend/rate_conversion.h"

namespace vp::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kSourceRateHz = 8000;
// Where the Debian package asterisk-core-sounds-en-wav puts the English prompts.
constexpr const char* kSpeechFolder = "/usr/share/asterisk/sounds/en_US_f_Allison";

// The 8 kHz speech prompts, in name order, as one signal of `samples` samples
// after the first `skip` (looped when shorter); empty when none can be read.
std::vector<short> SpeechAt8kHz(std::size_t samples, std::size_t skip) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kSpeechFolder, ec)) {
    if (entry.path().extension() == ".wav") files.push_back(entry.path());
  }
  // Directory iteration has no defined order, so sorting makes the signal the same on each run.
  std::sort(files.begin(), files.end());
  const std::size_t wanted = skip + samples;
  std::vector<short> speech;
  for (const auto& file : files) {
    SF_INFO info{};
    SndfilePtr in(sf_open(file.c_str(), SFM_READ, &info));
    if (!in || info.samplerate != kSourceRateHz || info.channels != 1) continue;
    std::vector<short> part(static_cast<std::size_t>(info.frames));
    // Keeps just the frames actually read, which may be fewer than the header announced.
    part.resize(static_cast<std::size_t>(sf_readf_short(in.get(), part.data(), info.frames)));
    speech.insert(speech.end(), part.begin(), part.end());
    if (speech.size() >= wanted) break;
  }
  if (speech.empty()) return speech;
  // The length is fixed before the loop grows the vector, so the index wraps over the original
  // prompts: with 5 samples, positions 5, 6 and 7 repeat 0, 1 and 2. A skip longer than one pass
  // therefore works too.
  const std::size_t one_pass = speech.size();
  while (speech.size() < wanted) speech.push_back(speech[speech.size() % one_pass]);
  speech.erase(speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(skip));
  // Files are appended whole, so the surplus of the last one is cut here.
  speech.resize(samples);
  return speech;
}

// Noise through a slowly moving resonance, in syllable-long bursts and pauses,
// from sample `skip` of the sequence on.
std::vector<short> SpeechLike(std::size_t samples, std::size_t skip) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<short> out;
  out.reserve(samples);
  double y1 = 0.0;
  double y2 = 0.0;
  // Skipped samples are still generated, so the noise sequence and filter state at sample `skip`
  // match those of a run without a skip.
  for (std::size_t i = 0; i < skip + samples; ++i) {
    const double t = static_cast<double>(i) / kSourceRateHz;
    const double centre_hz = 500.0 + 400.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    const double r = 0.97;
    // Two-pole resonator whose centre swings between 100 and 900 Hz; the pole radius r must stay
    // below 1 or the output grows without bound.
    const double a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * centre_hz / kSourceRateHz);
    const double y = noise(random) + a1 * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    // Only the positive half of a 2.5 Hz sine passes: 0.2 s of sound, then 0.2 s of silence.
    const double envelope = std::max(0.0, std::sin(2.0 * std::numbers::pi * 2.5 * t));
    // Clamping comes before the cast because converting an out-of-range double to short is
    // undefined.
    if (i >= skip) out.push_back(static_cast<short>(std::clamp(y * 300.0 * envelope, -32000.0, 32000.0)));
  }
  return out;
}

bool WriteWave(const fs::path& path, int rate, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfilePtr out(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!out) return false;
  const auto frames = static_cast<sf_count_t>(samples.size());
  return sf_writef_short(out.get(), samples.data(), frames) == frames && CloseChecked(out);
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return;
  std::string pattern = (temp / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  // mkdtemp has replaced the X's in place. Setting path_ only now means the destructor deletes
  // nothing unless the folder was created.
  path_ = pattern;
  for (const char* name : {"VOCAPROOF_SYSTEM_DIR", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    setenv(name, pattern.c_str(), 1);
  }
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool MakeSpeechRecording(const fs::path& path, const fs::path& scratch_folder, int seconds, int skip_seconds) {
  // Widened before multiplying; 60 s gives 480,000 samples.
  const std::size_t samples = static_cast<std::size_t>(seconds) * kSourceRateHz;
  const std::size_t skip = static_cast<std::size_t>(skip_seconds) * kSourceRateHz;
  std::vector<short> speech = SpeechAt8kHz(samples, skip);
  if (speech.empty()) speech = SpeechLike(samples, skip);
  const fs::path source = scratch_folder / "source_8k.wav";
  if (!WriteWave(source, kSourceRateHz, speech)) return false;

  SF_INFO in_info{};
  SndfilePtr in(sf_open(source.c_str(), SFM_READ, &in_info));
  // Starts from the source's header, so the output keeps its 16-bit mono WAV format and only the
  // rate changes.
  SF_INFO out_info = in_info;
  out_info.samplerate = kRecordingRateHz;
  out_info.frames = 0;
  SndfilePtr out(sf_open(path.c_str(), SFM_WRITE, &out_info));
  if (!in || !out) return false;
  const auto written = ConvertStream(in.get(), out.get(), 1, in_info.frames, kSourceRateHz, kRecordingRateHz);
  std::error_code ignored;
  fs::remove(source, ignored);
  return CloseChecked(out) && written > 0;
}

bool FreshCopy(const fs::path& recording, const fs::path& copy) {
  std::error_code ec;
  fs::copy_file(recording, copy, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

void TimeConversionFloor(benchmark::State& state, const fs::path& recording, const fs::path& copy) {
  for (auto _ : state) {
    // The previous iteration left the copy converted, so it is replaced with the clock stopped.
    state.PauseTiming();
    if (!FreshCopy(recording, copy)) state.SkipWithError("cannot copy the recording");
    state.ResumeTiming();
    WaveReader reader;
    if (!reader.Open(copy.string())) state.SkipWithError("conversion failed");
    reader.Close();
  }
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Medians exist only for benchmarks run with repetitions; other runs are printed but not
    // stored.
    if (run.aggregate_name != "median" || run.error_occurred) continue;
    // Leaves out suffixes such as the repetition count: an argument of 60 gives "BM_Floor/60", and
    // no argument gives "BM_Floor/" with the slash kept.
    Median& median = medians_[run.run_name.function_name + "/" + run.run_name.args];
    median.real_time = run.GetAdjustedRealTime();
    median.cpu_time = run.GetAdjustedCPUTime();
    for (const auto& [key, counter] : run.counters) median.counters[key] = counter.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<MedianReporter::Median> MedianReporter::Find(const std::string& name) const {
  const auto found = medians_.find(name);
  if (found == medians_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vp::bench
