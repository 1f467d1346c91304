// Cost of one whole enrolment and one whole verification against the floor of
// the front-end.
//
//   (a) floor:    a 60 s 16-bit mono 22050 Hz recording read with libsndfile,
//                 converted to 8005 Hz with libresample and written back
//                 (WaveReader::Open on a fresh copy), as in frontend_bench;
//   (b) AddTrain: CVocaproofCtrl::AddTrain of the same recording for a new
//                 user: copy into train/, feature file, model file, checksum;
//   (c) DoEval:   CVocaproofCtrl::DoEval of the same recording for a user
//                 enrolled once beforehand from a different 60 s of speech:
//                 copy, feature file, model file, checksum, variance and
//                 trajectory comparison.
//
// Every timed iteration starts from the same state, prepared outside the
// timing: a fresh copy of the recording; for (b) a new working folder holding
// train/ and the default model list as ml1.text, and a new engine object with
// an empty registry; for (c) the working folder as it was right after the
// reference enrolment (the tested recording's outputs removed, the shared
// transition and floor files put back).
//
// At the end the program prints b/a and c/a, for wall-clock and CPU time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "vp/control/VocaproofCtrl.h"
#include "bench_recordings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;
// The reference user's recording starts this far into the speech, so that it
// holds other words than the timed recording.
constexpr int kReferenceSkipSeconds = 60;
constexpr double kAddTrainGoalRatio = 2.0;
constexpr const char* kModelListName = "ml1.text";
constexpr const char* kUserId = "bench";

fs::path g_folder;  // the benchmark's temporary folder

fs::path Recording() { return g_folder / "speech_60s.wav"; }
fs::path ReferenceRecording() { return g_folder / "reference_60s.wav"; }

// A working folder with an empty train/ and the default model list; the
// engine path (ending with "/") or "" on failure.
std::string MakeWorkingFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder / "train", ec);
  if (ec) return "";
  fs::copy_file(VP_DEFAULT_MODEL_LIST, folder / kModelListName, ec);
  if (ec) return "";
  return folder.string() + "/";
}

void BM_Floor(benchmark::State& state) {
  vp::bench::TimeConversionFloor(state, Recording(), g_folder / "floor.wav");
  state.counters["audio_s"] = kSeconds;
}

void BM_AddTrain(benchmark::State& state) {
  const fs::path caller_file = g_folder / "speaker.wav";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string working = MakeWorkingFolder(g_folder / "enrol");
    if (working.empty() || !vp::bench::FreshCopy(Recording(), caller_file)) {
      state.SkipWithError("cannot prepare the working folder");
      break;
    }
    auto ctrl = std::make_unique<CVocaproofCtrl>();
    ctrl->SetPath(working);
    state.ResumeTiming();

    const long result = ctrl->AddTrain(kUserId, caller_file.string());

    state.PauseTiming();
    if (result != 1) state.SkipWithError("AddTrain did not enrol the recording");
    ctrl.reset();
    state.ResumeTiming();
  }
  state.counters["audio_s"] = kSeconds;
}

void BM_DoEval(benchmark::State& state) {
  const std::string working = MakeWorkingFolder(g_folder / "verify");
  const fs::path reference_file = g_folder / "reference.wav";
  CVocaproofCtrl ctrl;
  ctrl.SetPath(working);
  if (working.empty() || !vp::bench::FreshCopy(ReferenceRecording(), reference_file) ||
      ctrl.AddTrain(kUserId, reference_file.string()) != 1) {
    state.SkipWithError("cannot enrol the reference user");
    return;
  }
  // The shared files as the enrolment left them; each verification rewrites them.
  const fs::path saved = g_folder / "saved";
  std::error_code ec;
  fs::create_directories(saved, ec);
  bool kept = !ec;
  for (const char* name : {"transition.text", "vfloor.text"}) {
    kept = kept && vp::bench::FreshCopy(fs::path(working) / name, saved / name);
  }
  if (!kept) {
    state.SkipWithError("cannot keep the shared files");
    return;
  }

  // Outside train/, so the tested recording's feature and model files are its own.
  const fs::path probe_folder = g_folder / "probe";
  fs::create_directories(probe_folder, ec);
  const fs::path tested = probe_folder / "tested.wav";
  double score = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    bool prepared = true;
    for (const fs::path& output : {fs::path(working) / "train" / tested.filename(), probe_folder / "tested.mfc",
                                   probe_folder / "tested.text"}) {
      fs::remove(output, ec);
      prepared = prepared && !ec;
    }
    for (const char* name : {"transition.text", "vfloor.text"}) {
      prepared = prepared && vp::bench::FreshCopy(saved / name, fs::path(working) / name);
    }
    if (!prepared || !vp::bench::FreshCopy(Recording(), tested)) {
      state.SkipWithError("cannot prepare the tested recording");
      break;
    }
    state.ResumeTiming();

    score = ctrl.DoEval(kUserId, tested.string());

    state.PauseTiming();
    // 0.0 and -1.0 are the refusals; a scored recording gives anything else.
    if (score == 0.0 || score == -1.0) state.SkipWithError("DoEval did not score the recording");
    state.ResumeTiming();
  }
  state.counters["audio_s"] = kSeconds;
  state.counters["score"] = score;
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AddTrain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DoEval)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void PrintSummary(const vp::bench::MedianReporter& reporter) {
  const auto floor = reporter.Find("BM_Floor/");
  if (!floor) return;
  std::printf("\nEnrolment and verification against the floor, %d s of speech (medians):\n", kSeconds);
  std::printf("  floor (a)    %8.1f ms wall, %8.1f ms CPU\n", floor->real_time, floor->cpu_time);
  const auto add_train = reporter.Find("BM_AddTrain/");
  if (add_train) {
    std::printf("  AddTrain (b) %8.1f ms wall, %8.1f ms CPU; b/a = %.2f wall, %.2f CPU (goal <= %.2f)\n",
                add_train->real_time, add_train->cpu_time, add_train->real_time / floor->real_time,
                add_train->cpu_time / floor->cpu_time, kAddTrainGoalRatio);
  }
  const auto do_eval = reporter.Find("BM_DoEval/");
  if (do_eval) {
    std::printf("  DoEval (c)   %8.1f ms wall, %8.1f ms CPU; c/a = %.2f wall, %.2f CPU (score %.2f)\n",
                do_eval->real_time, do_eval->cpu_time, do_eval->real_time / floor->real_time,
                do_eval->cpu_time / floor->cpu_time, do_eval->counters.at("score"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vp::bench::ScratchFolder folder("vp_pipeline_bench_");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = folder.path();
  if (!vp::bench::MakeSpeechRecording(Recording(), g_folder, kSeconds) ||
      !vp::bench::MakeSpeechRecording(ReferenceRecording(), g_folder, kSeconds, kReferenceSkipSeconds)) {
    std::fprintf(stderr, "cannot make the recordings in %s\n", g_folder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  vp::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
