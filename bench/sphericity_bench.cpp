// What the sphericity score adds to a verification.
//
//   (a) DoEval:     CVocaproofCtrl::DoEval of a 10 s recording for a user
//                   enrolled beforehand from three other 10 s recordings,
//                   every timed iteration starting from the same state (as in
//                   pipeline_bench);
//   (b) sphericity: the score of the same recording's feature file (the one
//                   DoEval wrote) against those three enrolment recordings:
//                   their statistics from the caches beside their model files,
//                   pooled, the tested feature file read, the score computed.
//
// Two further rows show where (b) goes: (c) reading the tested feature file
// alone, and (d) the enrolment side without caches (all three feature files
// read).
//
//   (e) calibrated: the calibrated score of the same recording: its speech
//                   statistics read from its feature file, scored against the
//                   enrolment's (held in the store, computed beforehand) and
//                   normalised against a cohort of 100 other users (the
//                   shipped calibration's entries over and over: the cost
//                   does not depend on whose they are).
//
// At the end the program prints b/a, the share a sphericity score adds to a
// verification (goal below 2 %), and e/a (goal below 5 %).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_recordings.h"
#include "vp/calibration/calibrated_score.h"
#include "vp/control/VocaproofCtrl.h"
#include "vp/model/recording_files.h"
#include "vp/sphericity/sphericity.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 10;
constexpr int kEnrolmentRecordings = 3;
constexpr double kGoalPercent = 2.0;
constexpr double kCalibratedGoalPercent = 5.0;
constexpr std::size_t kCohortUsers = 100;
constexpr const char* kUserId = "bench";

fs::path g_folder;                       // the benchmark's temporary folder
std::string g_working;                   // the engine's working path, ending with "/"
std::vector<std::string> g_models;       // the enrolment recordings' model files
fs::path g_saved;                        // the shared files as the enrolment left them
// The engine the user is enrolled with (its registry lives in the object).
std::unique_ptr<CVocaproofCtrl> g_ctrl;

fs::path Tested() { return g_folder / "probe" / "tested.wav"; }
fs::path TestedSource() { return g_folder / "tested_source.wav"; }
fs::path TestedFeatures() { return g_folder / "probe" / "tested.mfc"; }

// Working folder, three enrolments, and one verification so that the tested
// recording's feature file exists. False on any failure.
bool Prepare() {
  std::error_code ec;
  const fs::path working = g_folder / "work";
  fs::create_directories(working / "train", ec);
  fs::create_directories(g_folder / "probe", ec);
  fs::copy_file(VP_DEFAULT_MODEL_LIST, working / "ml1.text", ec);
  if (ec) return false;
  g_working = working.string() + "/";
  if (!vp::bench::MakeSpeechRecording(TestedSource(), g_folder, kSeconds)) return false;

  g_ctrl = std::make_unique<CVocaproofCtrl>();
  CVocaproofCtrl& ctrl = *g_ctrl;
  ctrl.SetPath(g_working);
  for (int i = 0; i < kEnrolmentRecordings; ++i) {
    const std::string name = "enrol" + std::to_string(i + 1);
    const fs::path wave = g_folder / (name + ".wav");
    // Speech after the tested recording's, so that it holds other words.
    if (!vp::bench::MakeSpeechRecording(wave, g_folder, kSeconds, (i + 1) * kSeconds)) return false;
    // A later recording may be refused as not similar enough to the first;
    // its feature and model files stay in train/ all the same.
    ctrl.AddTrain(kUserId, wave.string());
    const std::string model = g_working + "train/" + name + ".text";
    if (!fs::exists(vp::FeaturePathOfModel(model))) return false;
    g_models.push_back(model);
  }
  g_saved = g_folder / "saved";
  fs::create_directories(g_saved, ec);
  for (const char* name : {"transition.text", "vfloor.text"}) {
    if (!vp::bench::FreshCopy(working / name, g_saved / name)) return false;
  }
  if (!vp::bench::FreshCopy(TestedSource(), Tested())) return false;
  const double score = ctrl.DoEval(kUserId, Tested().string());
  return score != 0.0 && score != -1.0 && fs::exists(TestedFeatures());
}

void BM_DoEval(benchmark::State& state) {
  CVocaproofCtrl& ctrl = *g_ctrl;
  double score = 0.0;
  std::error_code ec;
  for (auto _ : state) {
    state.PauseTiming();
    bool prepared = true;
    for (const fs::path& output : {fs::path(g_working) / "train" / Tested().filename(), g_folder / "probe" / "tested.mfc",
                                   g_folder / "probe" / "tested.text"}) {
      fs::remove(output, ec);
      prepared = prepared && !ec;
    }
    for (const char* name : {"transition.text", "vfloor.text"}) {
      prepared = prepared && vp::bench::FreshCopy(g_saved / name, fs::path(g_working) / name);
    }
    if (!prepared || !vp::bench::FreshCopy(TestedSource(), Tested())) {
      state.SkipWithError("cannot prepare the tested recording");
      break;
    }
    state.ResumeTiming();

    score = ctrl.DoEval(kUserId, Tested().string());

    if (score == 0.0 || score == -1.0) {
      state.SkipWithError(("DoEval did not score the recording: " + std::to_string(score)).c_str());
      break;
    }
  }
  state.counters["audio_s"] = kSeconds;
  state.counters["score"] = score;
}

// The enrolment side through RegisteredRecordingStatistics (cached after the
// first call) or, uncached, straight from the feature files.
bool PooledEnrolment(bool cached, vp::sphericity::RecordingStatistics& pooled) {
  pooled = {};
  for (const std::string& model : g_models) {
    std::string why;
    const auto one = cached ? vp::sphericity::RegisteredRecordingStatistics(model, &why)
                            : vp::sphericity::ReadFeatureStatistics(vp::FeaturePathOfModel(model), &why);
    if (!one) return false;
    pooled += *one;
  }
  return true;
}

void TimeSphericity(benchmark::State& state, bool cached) {
  vp::sphericity::RecordingStatistics warm;
  if (!PooledEnrolment(true, warm)) {  // writes the caches
    state.SkipWithError("cannot read the enrolment");
    return;
  }
  double score = 0.0;
  double frames = 0.0;
  for (auto _ : state) {
    vp::sphericity::RecordingStatistics enrolment;
    std::string why;
    const bool pooled = PooledEnrolment(cached, enrolment);
    const auto test = vp::sphericity::ReadFeatureStatistics(TestedFeatures().string(), &why);
    const auto result = pooled && test ? vp::sphericity::Score(enrolment, *test, &why) : std::nullopt;
    if (!result) {
      state.SkipWithError(("not scored: " + why).c_str());
      break;
    }
    score = result->score;
    frames = result->test_frames;
  }
  state.counters["score"] = score;
  state.counters["test_frames"] = frames;
}

void BM_Sphericity(benchmark::State& state) { TimeSphericity(state, /*cached=*/true); }
void BM_SphericityUncached(benchmark::State& state) { TimeSphericity(state, /*cached=*/false); }

void BM_ReadTestedFeatures(benchmark::State& state) {
  for (auto _ : state) {
    std::string why;
    auto stats = vp::sphericity::ReadFeatureStatistics(TestedFeatures().string(), &why);
    if (!stats) {
      state.SkipWithError("cannot read the tested feature file");
      break;
    }
    benchmark::DoNotOptimize(stats);
  }
}

void BM_Calibrated(benchmark::State& state) {
  std::string why;
  const std::optional<vp::calibration::Calibration> calibration =
      vp::calibration::ReadCalibration(VP_DEFAULT_CALIBRATION, &why);
  vp::sphericity::RecordingStatistics enrolment;
  for (const std::string& model : g_models) {
    const auto one = vp::sphericity::ReadSpeechFeatureStatistics(vp::FeaturePathOfModel(model), &why);
    if (!one) break;
    enrolment += *one;
  }
  if (!calibration || calibration->cohort.empty() || enrolment.frames() == 0) {
    state.SkipWithError(("cannot prepare: " + why).c_str());
    return;
  }
  std::vector<vp::sphericity::RecordingStatistics> others;
  for (std::size_t i = 0; i < kCohortUsers; ++i) {
    others.push_back(calibration->cohort[i % calibration->cohort.size()].statistics);
  }
  double score = 0.0;
  for (auto _ : state) {
    const auto test = vp::sphericity::ReadSpeechFeatureStatistics(TestedFeatures().string(), &why);
    const auto result =
        test ? vp::calibration::CalibratedScore(enrolment, *test, others, *calibration, &why) : std::nullopt;
    if (!result) {
      state.SkipWithError(("not scored: " + why).c_str());
      break;
    }
    score = *result;
  }
  state.counters["score"] = score;
  state.counters["cohort"] = static_cast<double>(others.size());
}

BENCHMARK(BM_DoEval)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Sphericity)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadTestedFeatures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SphericityUncached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Calibrated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void PrintSummary(const vp::bench::MedianReporter& reporter) {
  const auto eval = reporter.Find("BM_DoEval/");
  const auto sphericity = reporter.Find("BM_Sphericity/");
  if (!eval || !sphericity) return;
  std::printf("\nSphericity beside a verification, %d s tested against %d x %d s enrolled (medians):\n", kSeconds,
              kEnrolmentRecordings, kSeconds);
  std::printf("  DoEval (a)      %8.3f ms wall, %8.3f ms CPU\n", eval->real_time, eval->cpu_time);
  std::printf("  sphericity (b)  %8.3f ms wall, %8.3f ms CPU; b/a = %.2f %% wall, %.2f %% CPU (goal < %.0f %%)\n",
              sphericity->real_time, sphericity->cpu_time, 100.0 * sphericity->real_time / eval->real_time,
              100.0 * sphericity->cpu_time / eval->cpu_time, kGoalPercent);
  if (const auto calibrated = reporter.Find("BM_Calibrated/")) {
    std::printf("  calibrated (e)  %8.3f ms wall, %8.3f ms CPU; e/a = %.2f %% wall, %.2f %% CPU (goal < %.0f %%), "
                "cohort of %zu users\n",
                calibrated->real_time, calibrated->cpu_time, 100.0 * calibrated->real_time / eval->real_time,
                100.0 * calibrated->cpu_time / eval->cpu_time, kCalibratedGoalPercent, kCohortUsers);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vp::bench::ScratchFolder folder("vp_sphericity_bench_");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = folder.path();
  if (!Prepare()) {
    std::fprintf(stderr, "cannot enrol and verify the recordings in %s\n", g_folder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  vp::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  g_ctrl.reset();
  return 0;
}
