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
// (a) also at 10 s, the length of a verification's recording: converting one
// recording after another in one process, as an evaluation or a binding does
// (the converter's filter is designed on the first one only).
//
// The recordings are made on first use in a temporary folder from real speech
// (see bench_recordings.h), so a run filtered to some benchmarks makes only
// the recordings they read.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "vp/frontend/FeatureExtractor.h"
#include "vp/frontend/WaveReader.h"
#include "bench_recordings.h"
#include "vp/frontend/framing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVerificationSeconds = 10;
constexpr int kShortSeconds = 60;
constexpr int kLongSeconds = 600;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

fs::path g_folder;  // the benchmark's temporary folder

// The recording of `seconds` of speech, made on first use; empty when it
// cannot be made.
fs::path Recording(int seconds) {
  const fs::path path = g_folder / ("speech_" + std::to_string(seconds) + "s.wav");
  std::error_code ec;
  if (!fs::exists(path, ec) && !vp::bench::MakeSpeechRecording(path, g_folder, seconds)) return {};
  return path;
}

// A fresh copy of the recording, to be converted in place.
std::string FreshCopy(const fs::path& recording) {
  const fs::path copy = g_folder / "work.wav";
  fs::copy_file(recording, copy, fs::copy_options::overwrite_existing);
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
  const fs::path recording = Recording(seconds);
  if (recording.empty()) state.SkipWithError("cannot make the recording");
  vp::bench::TimeConversionFloor(state, recording, g_folder / "work.wav");
  state.counters["audio_s"] = seconds;
}

void BM_Extract(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const fs::path recording = Recording(seconds);
  if (recording.empty()) state.SkipWithError("cannot make the recording");
  double growth_mib = 0.0;
  double rows_mib = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    FeatureConfig config;
    config.waveFile = FreshCopy(recording);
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
  if (const fs::path recording = Recording(seconds); recording.empty()) {
    state.SkipWithError("cannot make the recording");
  } else {
    WaveReader reader;
    fs::copy_file(recording, converted, fs::copy_options::overwrite_existing);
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

BENCHMARK(BM_Floor)->Arg(kVerificationSeconds)->Arg(kShortSeconds)->Arg(kLongSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Extract)->Arg(kShortSeconds)->Arg(kLongSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExtractConverted)->Arg(kShortSeconds)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// The summary after the console output: ratios of the medians per length.
void PrintSummary(const vp::bench::MedianReporter& reporter) {
  std::printf("\nFront-end cost against its floor (medians):\n");
  for (int seconds : {kShortSeconds, kLongSeconds}) {
    const std::string arg = std::to_string(seconds);
    const auto floor = reporter.Find("BM_Floor/" + arg);
    const auto extract = reporter.Find("BM_Extract/" + arg);
    if (!floor || !extract) continue;
    std::printf(
        "  %4d s of speech: floor (a) %8.1f ms (%6.0fx real time), extract (b) %8.1f ms, "
        "b/a = %.2f (goal <= 1.80), real-time factor of extract = %.0fx\n",
        seconds, floor->real_time, seconds * 1000.0 / floor->real_time, extract->real_time,
        extract->real_time / floor->real_time, seconds * 1000.0 / extract->real_time);
    std::printf("                    CPU time: floor %.1f ms, extract %.1f ms, b/a = %.2f\n", floor->cpu_time,
                extract->cpu_time, extract->cpu_time / floor->cpu_time);
    std::printf("                    peak resident growth during extract %.1f MiB (rows %.1f MiB, "
                "limit 48 MiB at 10 min)\n",
                extract->counters.at("peak_growth_MiB"), extract->counters.at("rows_MiB"));
  }
  if (const auto floor = reporter.Find("BM_Floor/" + std::to_string(kVerificationSeconds))) {
    std::printf("  %4d s of speech: floor (a) %8.2f ms per recording, CPU time %.2f ms\n", kVerificationSeconds,
                floor->real_time, floor->cpu_time);
  }
  const auto f60 = reporter.Find("BM_Extract/" + std::to_string(kShortSeconds));
  const auto f600 = reporter.Find("BM_Extract/" + std::to_string(kLongSeconds));
  if (f60 && f600) {
    std::printf("  growth of extract time from 60 s to 600 s: %.2fx (linear = 10x)\n",
                f600->real_time / f60->real_time);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vp::bench::ScratchFolder folder("vp_frontend_bench_");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = folder.path();
  // A fixed threshold keeps large blocks (the rows) in fresh mappings, so the
  // peak resident growth of each extraction is its own.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  vp::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
