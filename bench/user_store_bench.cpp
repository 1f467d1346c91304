// The user store at 10 users and at many (1,000,000 by default;
// VP_STORE_BENCH_USERS sets another number), two recordings per user:
//
//   BulkImport/N     builds the store of N users by EnrolAll, 10,000 users a
//                    transaction (what an import does); reports users per
//                    second and the store's bytes per recording once the
//                    write-ahead log is checkpointed into the database file;
//   Enrol/N          one new user with two recordings, one transaction
//                    synced to disk (what each enrolment costs the store);
//   UserRecordings/N one user's rows, statistics decoded (what a
//                    verification reads);
//   FindByHash/N     the replay check: the recordings with a content hash;
//   UserCount/N      the number of users.
//
// The stores live in a scratch folder under $TMPDIR (about 4 KB per user)
// and are removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_recordings.h"
#include "vp/kit/sqlite_store.h"
#include "vp/sphericity/sphericity.h"

namespace {

using vp::kit::Enrolment;
using vp::kit::Recording;
using vp::kit::UserStore;

constexpr int kRecordingsPerUser = 2;
constexpr int kUsersPerTransaction = 10'000;
constexpr int kSmallStore = 10;

// Statistics of a few hundred seeded random frames; the bench cycles through
// a handful of them (the store does not look inside).
std::vector<vp::sphericity::RecordingStatistics> SampleStatistics() {
  std::vector<vp::sphericity::RecordingStatistics> samples;
  std::mt19937_64 random(1);
  std::normal_distribution<double> normal(0.0, 3.0);
  for (int s = 0; s < 8; ++s) {
    std::vector<double> rows(400 * vp::sphericity::kRowWidth);
    for (double& v : rows) v = normal(random);
    samples.push_back(vp::sphericity::StatisticsOfRows(rows));
  }
  return samples;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0xf]);
  }
  return hex;
}

std::string UserName(long long n) { return "user" + std::to_string(n); }

vp::bench::ScratchFolder& Scratch() {
  static vp::bench::ScratchFolder folder("vp-user-store-bench-");
  return folder;
}

// Recording r of a user, with the paths vox gives its files in the working
// folder (the store's folder): the user's name in hex and 16 hex digits of
// the recording's hash.
Recording MakeRecording(const std::string& user, int r) {
  static const auto statistics = SampleStatistics();
  static const std::string base = Scratch().path().string() + "/";
  Recording recording;
  recording.content_hash = vp::kit::HashOfBytes(user + "#" + std::to_string(r));
  const std::string stem = Hex(user) + "-" + recording.content_hash.Hex().substr(0, 16);
  recording.model_path = base + "train/" + stem + ".text";
  recording.feature_path = base + "train/" + stem + ".mfc";
  recording.copy_path = base + "recordings/" + stem + ".wav";
  recording.checksum = static_cast<std::uint16_t>(recording.content_hash.bytes[0] * 256 + recording.content_hash.bytes[1]);
  recording.duration_seconds = 6.5;
  recording.statistics = statistics[static_cast<std::size_t>(r + static_cast<int>(user.size())) % statistics.size()];
  return recording;
}

std::vector<Recording> RecordingsOf(const std::string& user) {
  std::vector<Recording> recordings;
  for (int r = 0; r < kRecordingsPerUser; ++r) recordings.push_back(MakeRecording(user, r));
  return recordings;
}

struct BuiltStore {
  std::string path;
  double users_per_second = 0;
  double bytes_per_recording = 0;
  long long new_users = 0;  // added by Enrol after the build
};


// The store of `users` users, built on first use.
BuiltStore* StoreOf(long long users) {
  static std::map<long long, BuiltStore> stores;
  if (auto found = stores.find(users); found != stores.end()) return &found->second;
  BuiltStore built;
  built.path = (Scratch().path() / ("users-" + std::to_string(users) + ".db")).string();
  const auto start = std::chrono::steady_clock::now();
  {
    auto store = vp::kit::OpenSqliteStore(built.path);
    if (!store) {
      std::fprintf(stderr, "user_store_bench: %s\n", store.error().reason.c_str());
      return nullptr;
    }
    std::vector<Enrolment> batch;
    for (long long u = 0; u < users; ++u) {
      const std::string user = UserName(u);
      batch.push_back({user, RecordingsOf(user)});
      if (batch.size() == kUsersPerTransaction || u + 1 == users) {
        if (auto added = (*store)->EnrolAll(batch); !added) {
          std::fprintf(stderr, "user_store_bench: %s\n", added.error().reason.c_str());
          return nullptr;
        }
        batch.clear();
      }
    }
  }  // closing the last connection checkpoints the log into the database file
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  built.users_per_second = static_cast<double>(users) / seconds;
  struct stat info {};
  ::stat(built.path.c_str(), &info);
  built.bytes_per_recording = static_cast<double>(info.st_size) / static_cast<double>(users * kRecordingsPerUser);
  return &stores.emplace(users, built).first->second;
}

std::unique_ptr<UserStore> Open(benchmark::State& state, BuiltStore*& built) {
  built = StoreOf(state.range(0));
  if (built == nullptr) {
    state.SkipWithError("cannot build the store");
    return nullptr;
  }
  auto store = vp::kit::OpenSqliteStore(built->path);
  if (!store) {
    state.SkipWithError(store.error().reason.c_str());
    return nullptr;
  }
  return std::move(store).value();
}

void BM_BulkImport(benchmark::State& state) {
  BuiltStore* built = nullptr;
  for (auto _ : state) built = StoreOf(state.range(0));
  if (built == nullptr) {
    state.SkipWithError("cannot build the store");
    return;
  }
  state.counters["users_per_s"] = built->users_per_second;
  state.counters["bytes_per_recording"] = built->bytes_per_recording;
}

void BM_Enrol(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, built);
  if (!store) return;
  long long& next = built->new_users;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string user = "new" + std::to_string(next++);
    const auto recordings = RecordingsOf(user);
    state.ResumeTiming();
    if (!store->Enrol(user, recordings)) state.SkipWithError("enrolment failed");
  }
}

void BM_UserRecordings(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, built);
  if (!store) return;
  std::mt19937_64 random(2);
  std::uniform_int_distribution<long long> pick(0, state.range(0) - 1);
  for (auto _ : state) {
    auto recordings = store->UserRecordings(UserName(pick(random)));
    if (!recordings || recordings->size() != kRecordingsPerUser) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(recordings);
  }
}

void BM_FindByHash(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, built);
  if (!store) return;
  std::mt19937_64 random(3);
  std::uniform_int_distribution<long long> pick(0, state.range(0) - 1);
  for (auto _ : state) {
    state.PauseTiming();
    const auto hash = vp::kit::HashOfBytes(UserName(pick(random)) + "#1");
    state.ResumeTiming();
    auto found = store->FindByContentHash(hash);
    if (!found || found->size() != 1) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(found);
  }
}

void BM_UserCount(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, built);
  if (!store) return;
  for (auto _ : state) {
    auto count = store->UserCount();
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long long large = 1'000'000;
  if (const char* users = ::getenv("VP_STORE_BENCH_USERS"); users != nullptr && std::atoll(users) > kSmallStore) {
    large = std::atoll(users);
  }
  benchmark::Initialize(&argc, argv);
  for (const long long users : {static_cast<long long>(kSmallStore), large}) {
    benchmark::RegisterBenchmark("BulkImport", BM_BulkImport)->Arg(users)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
  }
  for (const long long users : {static_cast<long long>(kSmallStore), large}) {
    benchmark::RegisterBenchmark("Enrol", BM_Enrol)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("UserRecordings", BM_UserRecordings)->Arg(users)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FindByHash", BM_FindByHash)->Arg(users)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("UserCount", BM_UserCount)->Arg(users)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
