// What the client engine adds to an enrolment: VoxEngine's Trainnow of a 60 s
// recording (named lock, trimming, dispatch to its hosted engine, events)
// against the engine's own AddTrain of the same recording, both created by
// ProgID through the component layer as applications do. The lock program's
// mutexes exist during the run, so Trainnow really takes "cTrainingMutex".
//
// Every timed iteration starts from the same state, prepared outside the
// timing: a new default working folder (<system directory>/Vocaproof/ with
// train/ and the model list), a fresh copy of the recording, and a new object
// with an empty registry.
//
// At the end the program prints Trainnow / AddTrain for wall-clock and CPU time.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_recordings.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/module.h"
#include "vp/platform/system_dir.h"
#include "vp/vocaproof/vocaproof_ids.h"
#include "vp/voxbridge/VoxEngine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;
constexpr double kTrainnowGoalRatio = 1.03;
constexpr const char* kUserId = "bench";

fs::path g_folder;

fs::path Recording() { return g_folder / "speech_60s.wav"; }

// A new default working folder: train/ and the model list.
bool MakeDefaultWorkingFolder() {
  const fs::path working = fs::path(vp::SystemDirectory()) / "Vocaproof";
  std::error_code ec;
  fs::remove_all(working, ec);
  fs::create_directories(working / "train", ec);
  if (ec) return false;
  fs::copy_file(VP_DEFAULT_MODEL_LIST, working / "ml1.text", ec);
  return !ec;
}

// Times `call` (which enrols the caller's file through object) on fresh state.
template <class Interface, class Call>
void TimeEnrolment(benchmark::State& state, std::string_view prog_id, Call call) {
  const fs::path caller_file = g_folder / "speaker.wav";
  for (auto _ : state) {
    state.PauseTiming();
    vp::Ref<Interface> object;
    std::string why;
    if (!MakeDefaultWorkingFolder() || !vp::bench::FreshCopy(Recording(), caller_file) ||
        vp::CreateObject(prog_id, object, &why) != vp::Status::kOk) {
      state.SkipWithError(("cannot prepare the enrolment: " + why).c_str());
      break;
    }
    state.ResumeTiming();

    const bool enrolled = call(*object, caller_file.string());

    state.PauseTiming();
    if (!enrolled) state.SkipWithError("the recording was not enrolled");
    object.reset();
    state.ResumeTiming();
  }
  state.counters["audio_s"] = kSeconds;
}

void BM_EngineAddTrain(benchmark::State& state) {
  TimeEnrolment<vp::IDispatch>(state, vp::vocaproof::kProgIdControl, [](vp::IDispatch& engine, const std::string& file) {
    const std::array<vp::Variant, 2> args{vp::Variant(kUserId), vp::Variant(file)};
    const vp::CallResult result = engine.Invoke(vp::vocaproof::kDispIdAddTrain, args);
    return result.ok() && result.value == vp::Variant(1);
  });
}

void BM_Trainnow(benchmark::State& state) {
  TimeEnrolment<IVoxEngineDual>(state, vp::voxbridge::kProgIdVoxEngine,
                                [](IVoxEngineDual& vox, const std::string& file) { return vox.Trainnow(kUserId, file); });
}

BENCHMARK(BM_EngineAddTrain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Trainnow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void PrintSummary(const vp::bench::MedianReporter& reporter) {
  const auto add_train = reporter.Find("BM_EngineAddTrain/");
  const auto trainnow = reporter.Find("BM_Trainnow/");
  if (!add_train || !trainnow) return;
  std::printf("\nTrainnow against the engine's AddTrain, %d s of speech (medians):\n", kSeconds);
  std::printf("  AddTrain %8.1f ms wall, %8.1f ms CPU\n", add_train->real_time, add_train->cpu_time);
  std::printf("  Trainnow %8.1f ms wall, %8.1f ms CPU; ratio %.3f wall, %.3f CPU (goal <= %.2f)\n",
              trainnow->real_time, trainnow->cpu_time, trainnow->real_time / add_train->real_time,
              trainnow->cpu_time / add_train->cpu_time, kTrainnowGoalRatio);
}

bool Register(const std::string& library) {
  std::shared_ptr<vp::Module> module;
  return vp::Module::Load(library, module) == vp::Status::kOk && module->RegisterServer() == vp::Status::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  const vp::bench::ScratchFolder folder("vp_voxbridge_bench_");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = folder.path();
  ::setenv("VOCAPROOF_CLASS_REGISTRY", (g_folder / "classes.xml").c_str(), 1);
  ::setenv("VOCAPROOF_LOCK_PREFIX", ("vp-bench-" + std::to_string(::getpid()) + ".").c_str(), 1);
  if (!Register(VP_ENGINE_MODULE) || !Register(VP_VOXBRIDGE_MODULE)) {
    std::fprintf(stderr, "cannot register the modules\n");
    return 1;
  }
  std::string why;
  const auto training_lock = vp::locks::NamedMutexOwner::Create(vp::locks::kTrainingMutex, &why);
  if (!training_lock) {
    std::fprintf(stderr, "cannot create the training lock: %s\n", why.c_str());
    return 1;
  }
  if (!vp::bench::MakeSpeechRecording(Recording(), g_folder, kSeconds)) {
    std::fprintf(stderr, "cannot make the recording in %s\n", g_folder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  vp::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
