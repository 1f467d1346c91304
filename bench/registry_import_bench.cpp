// Kit::ImportRegistry of an engine registry of many users (100,000 by default;
// VP_IMPORT_BENCH_USERS sets another number), one recording each:
//
//   Import/N   a fresh kit imports the registry: per user the model and
//              feature files copied into train/, the sphericity statistics
//              read from the feature file, the user enrolled in the SQLite
//              store, a thousand users a transaction. Reports users per second.
//
// The registry's model files are a few real ones: four 3-second speech
// recordings enrolled once by a kit and exported, their files listed by
// every user in turn (by paths relative to the registry, which keeps a
// registry of 100,000 users within the 16 MiB the engine reads). Everything
// lives in a scratch folder under $TMPDIR, about 110 KB per imported user
// (11 GB for 100,000), removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "bench_recordings.h"
#include "vp/control/config_file.h"
#include "vp/kit/kit.h"
#include "vp/platform/module.h"
#include "vp/registry/UserEntry.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSourceRecordings = 4;
constexpr int kRecordingSeconds = 3;
constexpr long long kDefaultUsers = 100'000;

fs::path g_folder;
std::string g_registry;  // the bulk registry

long long UsersToImport() {
  const char* text = std::getenv("VP_IMPORT_BENCH_USERS");
  const long long users = text != nullptr ? std::atoll(text) : kDefaultUsers;
  return users > 0 ? users : kDefaultUsers;
}

std::unique_ptr<vp::kit::Kit> OpenKit(const fs::path& parent) {
  vp::kit::KitOptions options;
  options.working_folder = (parent / "Vocaproof").string();
  options.model_list = VP_DEFAULT_MODEL_LIST;
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = vp::kit::Kit::Open(options);
  if (!kit) {
    std::fprintf(stderr, "cannot open a kit in %s: %s\n", parent.c_str(), kit.error().reason.c_str());
    return nullptr;
  }
  return std::move(*kit);
}

// Enrols the source recordings in a kit of their own and exports them; the
// model files (and their checksums) the export wrote, in the folder m/ beside
// the bulk registry as m/<i>.text and m/<i>.mfc.
bool MakeSourceFiles(std::vector<std::pair<std::string, std::string>>& files) {
  std::unique_ptr<vp::kit::Kit> kit = OpenKit(g_folder / "source");
  if (!kit) return false;
  for (int i = 0; i < kSourceRecordings; ++i) {
    const fs::path recording = g_folder / ("speech" + std::to_string(i) + ".wav");
    if (!vp::bench::MakeSpeechRecording(recording, g_folder, kRecordingSeconds, i * kRecordingSeconds)) return false;
    const std::vector<std::string> takes{recording.string()};
    vp::kit::Result<std::vector<vp::kit::EnrolResult>> enrolled = kit->Enrol("speaker" + std::to_string(i), takes);
    if (!enrolled || enrolled->front().outcome != vp::kit::EnrolResult::Outcome::kEnrolled) {
      std::fprintf(stderr, "cannot enrol %s: %s\n", recording.c_str(),
                   enrolled ? enrolled->front().reason.c_str() : enrolled.error().reason.c_str());
      return false;
    }
  }
  const std::string exported = (g_folder / "source.xml").string();
  if (vp::kit::Result<void> done = kit->ExportRegistry(exported); !done) {
    std::fprintf(stderr, "cannot export: %s\n", done.error().reason.c_str());
    return false;
  }
  pugi::xml_document doc;
  vp::UserRegistry registry;
  if (!vp::LoadConfigDocument(exported, doc) || !vp::AppendUsersFromDocument(doc, registry)) return false;
  std::error_code made;
  fs::create_directories(g_folder / "m", made);
  fs::permissions(g_folder / "m", fs::perms::owner_all, made);  // model files: owner-only
  for (int i = 0; i < registry.size(); ++i) {
    const fs::path model = registry[i].m_arrFilename.front();
    const std::string name = "m/" + std::to_string(i);
    std::error_code error;
    fs::copy_file(model, g_folder / (name + ".text"), error);
    if (!error) fs::copy_file(fs::path(model).replace_extension(".mfc"), g_folder / (name + ".mfc"), error);
    if (error) return false;
    files.emplace_back(name + ".text", registry[i].m_arrCrc.front());
  }
  return !files.empty();
}

// The registry of `users` users, written without indentation.
bool WriteBulkRegistry(long long users, const std::vector<std::pair<std::string, std::string>>& files) {
  std::ofstream out(g_registry);
  out << "<?xml version=\"1.0\"?><SAS>";
  for (long long n = 0; n < users; ++n) {
    const auto& [model, crc] = files[static_cast<std::size_t>(n) % files.size()];
    out << "<User><Id>u" << n << "</Id><TrainFile><Filename>" << model << "</Filename><CRC>" << crc
        << "</CRC></TrainFile></User>";
  }
  out << "</SAS>\n";
  return static_cast<bool>(out);
}

void BM_Import(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path parent = g_folder / ("import" + std::to_string(run++));
    std::unique_ptr<vp::kit::Kit> kit = OpenKit(parent);
    if (!kit) {
      state.SkipWithError("cannot open the kit");
      break;
    }
    state.ResumeTiming();
    vp::kit::Result<vp::kit::ImportReport> report = kit->ImportRegistry(g_registry);
    state.PauseTiming();
    if (!report || report->users != state.range(0)) {
      state.SkipWithError(report ? "users were skipped" : report.error().reason.c_str());
      break;
    }
    kit.reset();
    std::error_code ignored;
    fs::remove_all(parent, ignored);
    state.ResumeTiming();
  }
  state.counters["users_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

bool Register(const std::string& library) {
  std::shared_ptr<vp::Module> module;
  return vp::Module::Load(library, module) == vp::Status::kOk && module->RegisterServer() == vp::Status::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  const vp::bench::ScratchFolder folder("vp_registry_import_bench_");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  g_folder = folder.path();
  g_registry = (g_folder / "bulk.xml").string();
  ::setenv("VOCAPROOF_CLASS_REGISTRY", (g_folder / "classes.xml").c_str(), 1);
  ::setenv("VOCAPROOF_LOCK_PREFIX", ("vp-bench-" + std::to_string(::getpid()) + ".").c_str(), 1);
  if (!Register(VP_ENGINE_MODULE) || !Register(VP_VOXBRIDGE_MODULE)) {
    std::fprintf(stderr, "cannot register the modules\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> files;
  const long long users = UsersToImport();
  if (!MakeSourceFiles(files) || !WriteBulkRegistry(users, files)) {
    std::fprintf(stderr, "cannot make the registry in %s\n", g_folder.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Import", BM_Import)
      ->Arg(users)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  vp::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
