// Cost of the acoustic front-end against its floor.
//
//   (a) floor:   a 16-bit mono 22050 Hz recording read with libsndfile,
//                converted to 8005 Hz with libresample and written back
//                (WaveReader::Open on a fresh copy);
//   (b) extract: FeatureExtractor::Extract of the same recording to its
//                feature file, with the pipelines' settings.
//
// Both at 60 s and at 10 min of speech. At the end the program prints, per
// length, the ratio b/a, the real-time factor of (b), and the growth of the
// process's peak resident memory during one extraction next to the size of
// the feature rows themselves.
//
// The recordings are made at start-up in a temporary folder: the 8 kHz
// prompts of /usr/share/asterisk/sounds/en one after another (looped as
// needed), converted to 22050 Hz; a deterministic speech-like signal stands in
// when those prompts are not installed.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "FeatureExtractor.h"
#include "WaveReader.h"
#include "c_handles.h"
#include "framing.h"
#include "rate_conversion.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSourceRateHz = 8000;
constexpr int kRecordingRateHz = 22050;
constexpr int kShortSeconds = 60;
constexpr int kLongSeconds = 600;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr const char* kSpeechFolder = "/usr/share/asterisk/sounds/en";

fs::path g_folder;  // the benchmark's temporary folder

fs::path Recording(int seconds) { return g_folder / ("speech_" + std::to_string(seconds) + "s.wav"); }

// The 8 kHz speech prompts, in name order, as one signal of `samples` samples
// (looped when shorter); empty when none can be read.
std::vector<short> SpeechAt8kHz(std::size_t samples) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kSpeechFolder, ec)) {
    if (entry.path().extension() == ".wav") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<short> speech;
  for (const auto& file : files) {
    SF_INFO info{};
    vp::SndfilePtr in(sf_open(file.c_str(), SFM_READ, &info));
    if (!in || info.samplerate != kSourceRateHz || info.channels != 1) continue;
    std::vector<short> part(static_cast<std::size_t>(info.frames));
    part.resize(static_cast<std::size_t>(sf_readf_short(in.get(), part.data(), info.frames)));
    speech.insert(speech.end(), part.begin(), part.end());
    if (speech.size() >= samples) break;
  }
  if (speech.empty()) return speech;
  const std::size_t one_pass = speech.size();
  while (speech.size() < samples) speech.push_back(speech[speech.size() % one_pass]);
  speech.resize(samples);
  return speech;
}

// Noise through a slowly moving resonance, in syllable-long bursts and pauses.
std::vector<short> SpeechLike(std::size_t samples) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<short> out(samples);
  double y1 = 0.0;
  double y2 = 0.0;
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / kSourceRateHz;
    const double centre_hz = 500.0 + 400.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    const double r = 0.97;
    const double a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * centre_hz / kSourceRateHz);
    const double y = noise(random) + a1 * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    const double envelope = std::max(0.0, std::sin(2.0 * std::numbers::pi * 2.5 * t));
    out[i] = static_cast<short>(std::clamp(y * 300.0 * envelope, -32000.0, 32000.0));
  }
  return out;
}

bool WriteWave(const fs::path& path, int rate, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  vp::SndfilePtr out(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!out) return false;
  const auto frames = static_cast<sf_count_t>(samples.size());
  return sf_writef_short(out.get(), samples.data(), frames) == frames && vp::CloseChecked(out);
}

// A 16-bit mono 22050 Hz recording of `seconds` seconds of speech.
bool MakeRecording(int seconds) {
  const std::size_t samples = static_cast<std::size_t>(seconds) * kSourceRateHz;
  std::vector<short> speech = SpeechAt8kHz(samples);
  if (speech.empty()) speech = SpeechLike(samples);
  const fs::path source = g_folder / "source_8k.wav";
  if (!WriteWave(source, kSourceRateHz, speech)) return false;

  SF_INFO in_info{};
  vp::SndfilePtr in(sf_open(source.c_str(), SFM_READ, &in_info));
  SF_INFO out_info = in_info;
  out_info.samplerate = kRecordingRateHz;
  out_info.frames = 0;
  vp::SndfilePtr out(sf_open(Recording(seconds).c_str(), SFM_WRITE, &out_info));
  if (!in || !out) return false;
  const auto written = vp::ConvertStream(in.get(), out.get(), 1, in_info.frames, kSourceRateHz, kRecordingRateHz);
  fs::remove(source);
  return vp::CloseChecked(out) && written > 0;
}

// A fresh copy of the recording, to be converted in place.
std::string FreshCopy(int seconds) {
  const fs::path copy = g_folder / "work.wav";
  fs::copy_file(Recording(seconds), copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

double StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const char* p = line.c_str() + std::string_view(key).size();
    while (*p == ' ' || *p == '\t') ++p;
    double kib = 0.0;
    std::from_chars(p, line.c_str() + line.size(), kib);
    return kib;
  }
  return 0.0;
}

// Resets the peak resident size to the current one (Linux clear_refs "5").
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

void BM_Floor(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshCopy(seconds);
    state.ResumeTiming();
    WaveReader reader;
    if (!reader.Open(path)) state.SkipWithError("conversion failed");
    reader.Close();
  }
  state.counters["audio_s"] = seconds;
}

void BM_Extract(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  double growth_mib = 0.0;
  double rows_mib = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    FeatureConfig config;
    config.waveFile = FreshCopy(seconds);
    config.featureFile = (g_folder / "work.mfc").string();
    fs::remove(config.featureFile);  // a new recording has no feature file yet
    const bool measured = ResetPeakResident();
    const double before_kib = StatusKiB("VmRSS:");
    state.ResumeTiming();

    FeatureExtractor fx;
    fx.Configure(config);
    if (!fx.Extract()) state.SkipWithError("extraction failed");

    state.PauseTiming();
    if (measured) growth_mib = std::max(growth_mib, (StatusKiB("VmHWM:") - before_kib) / 1024.0);
    const int rows = vp::AnalysisFrameCount(fx.frameCount, fx.frameLength, fx.frameShift);
    rows_mib = rows * static_cast<double>(fx.vectorWidth) * sizeof(double) / kBytesPerMiB;
    state.ResumeTiming();
  }
  state.counters["audio_s"] = seconds;
  state.counters["peak_growth_MiB"] = growth_mib;
  state.counters["rows_MiB"] = rows_mib;
  state.counters["peak_rss_MiB"] = StatusKiB("VmHWM:") / 1024.0;
}

// The part of (b) beyond the floor: Extract of a copy already at 8005 Hz.
void BM_ExtractConverted(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const fs::path converted = g_folder / "converted.wav";
  {
    WaveReader reader;
    fs::copy_file(Recording(seconds), converted, fs::copy_options::overwrite_existing);
    if (!reader.Open(converted.string())) state.SkipWithError("conversion failed");
  }
  for (auto _ : state) {
    state.PauseTiming();
    FeatureConfig config;
    config.waveFile = converted.string();
    config.featureFile = (g_folder / "work.mfc").string();
    fs::remove(config.featureFile);
    state.ResumeTiming();
    FeatureExtractor fx;
    fx.Configure(config);
    if (!fx.Extract()) state.SkipWithError("extraction failed");
  }
  state.counters["audio_s"] = seconds;
}

BENCHMARK(BM_Floor)->Arg(kShortSeconds)->Arg(kLongSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Extract)->Arg(kShortSeconds)->Arg(kLongSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExtractConverted)->Arg(kShortSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// Console output plus the medians and counters, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median" || run.error_occurred) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      medians_ms_[name] = run.GetAdjustedRealTime();
      cpu_medians_ms_[name] = run.GetAdjustedCPUTime();
      for (const auto& [key, counter] : run.counters) counters_[name][key] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\nFront-end cost against its floor (medians):\n");
    for (int seconds : {kShortSeconds, kLongSeconds}) {
      const std::string arg = std::to_string(seconds);
      const auto floor = medians_ms_.find("BM_Floor/" + arg);
      const auto extract = medians_ms_.find("BM_Extract/" + arg);
      if (floor == medians_ms_.end() || extract == medians_ms_.end()) continue;
      const auto& counters = counters_.at("BM_Extract/" + arg);
      std::printf(
          "  %4d s of speech: floor (a) %8.1f ms (%6.0fx real time), extract (b) %8.1f ms, "
          "b/a = %.2f (goal <= 1.80), real-time factor of extract = %.0fx\n",
          seconds, floor->second, seconds * 1000.0 / floor->second, extract->second,
          extract->second / floor->second, seconds * 1000.0 / extract->second);
      std::printf("                    CPU time: floor %.1f ms, extract %.1f ms, b/a = %.2f\n",
                  cpu_medians_ms_.at("BM_Floor/" + arg), cpu_medians_ms_.at("BM_Extract/" + arg),
                  cpu_medians_ms_.at("BM_Extract/" + arg) / cpu_medians_ms_.at("BM_Floor/" + arg));
      std::printf("                    peak resident growth during extract %.1f MiB (rows %.1f MiB, "
                  "limit 48 MiB at 10 min)\n",
                  counters.at("peak_growth_MiB"), counters.at("rows_MiB"));
    }
    const auto f60 = medians_ms_.find("BM_Extract/" + std::to_string(kShortSeconds));
    const auto f600 = medians_ms_.find("BM_Extract/" + std::to_string(kLongSeconds));
    if (f60 != medians_ms_.end() && f600 != medians_ms_.end()) {
      std::printf("  growth of extract time from 60 s to 600 s: %.2fx (linear = 10x)\n",
                  f600->second / f60->second);
    }
  }

 private:
  std::map<std::string, double> medians_ms_;
  std::map<std::string, double> cpu_medians_ms_;  // main thread only; less disturbed by other load
  std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "vp_frontend_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = pattern;
  // A fixed threshold keeps large blocks (the rows) in fresh mappings, so the
  // peak resident growth of each extraction is its own.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (const char* name : {"VOCAPROOF_SYSTEM_DIR", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    setenv(name, pattern.c_str(), 1);
  }
  int status = 0;
  if (!MakeRecording(kShortSeconds) || !MakeRecording(kLongSeconds)) {
    std::fprintf(stderr, "cannot make the recordings in %s\n", pattern.c_str());
    status = 1;
  } else {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
  }
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  return status;
}
