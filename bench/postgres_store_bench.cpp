// The PostgreSQL user store beside the SQLite one, at 10 users and at many
// (100,000 by default; VP_PG_BENCH_USERS sets another number), two
// recordings per user, each with its model (2,414 bytes, the size of a model
// of a 4 s recording) and feature file (140,089 bytes, a 4 s recording's, by
// default; VP_PG_BENCH_FEATURE_BYTES sets another size), both numbers as text
// as the engine writes them:
//
//   BulkImport/Postgres/N   builds the PostgreSQL store of N users by
//                           EnrolAll, 10,000 users a transaction (what an
//                           import does); users and megabytes per second;
//   Enrol/Postgres/N        one new user, two recordings with their files;
//   UserRecordings/S/N      one user's rows, statistics decoded, from the
//                           SQLite store (S = Sqlite, built the same way) and
//                           from PostgreSQL: what a verification reads;
//   CachedFiles/N           MaterialiseUserFiles with the user's files in the
//                           host's cache: the rows and a SHA-256 check of
//                           each cached file (a verification on a host that
//                           verified the user before);
//   FetchedFiles/N          MaterialiseUserFiles with an empty cache: the
//                           rows, the files fetched and written (the first
//                           verification of the user on a host);
//   FindByHash/Postgres/N   the replay check.
//
// The server is the one VOCAPROOF_BENCH_PG_URL names, or the private one
// scripts/with-postgres.sh starts (scripts/bench.sh runs this program under
// it); without either the program says so and does nothing. Each store lives
// in a schema of its own, dropped at the end, as is the scratch folder of the
// SQLite stores and the cache.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_recordings.h"
#include "vp/kit/file_cache.h"
#include "vp/kit/postgres_store.h"
#include "vp/kit/sqlite_store.h"
#include "vp/sphericity/sphericity.h"

namespace {

using vp::kit::Enrolment;
using vp::kit::Recording;
using vp::kit::UserStore;

constexpr int kRecordingsPerUser = 2;
constexpr int kUsersPerTransaction = 10'000;
constexpr int kSmallStore = 10;
constexpr std::size_t kModelBytes = 2'414;

std::size_t feature_bytes = 140'089;
std::string server_url;

std::string UserName(long long n) { return "user" + std::to_string(n); }

vp::bench::ScratchFolder& Scratch() {
  static vp::bench::ScratchFolder folder("vp-postgres-store-bench-");
  return folder;
}

// Runs sql on the server (creating and dropping the stores' schemas).
bool ExecuteOnServer(const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(server_url.c_str()), &PQfinish);
  PQsetNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    std::fprintf(stderr, "postgres_store_bench: %s: %s", sql.c_str(), PQerrorMessage(connection.get()));
    return false;
  }
  return true;
}

std::string SchemaOf(long long users) { return "vp_bench_" + std::to_string(::getpid()) + "_" + std::to_string(users); }

std::string UrlOf(long long users) {
  return server_url + (server_url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
         SchemaOf(users);
}

// A file of `size` bytes like the engine's model and feature files: numbers
// as text, seeded random, in columns ("%8.3f", 13 to a line, for features;
// "%e" for models). They compress as the real ones do (to about a third),
// which the store's bytes on disk and the import's speed depend on.
std::string NumbersText(std::size_t size, std::uint64_t seed, bool model) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal(0.0, model ? 1e-4 : 6.0);
  std::string text;
  text.reserve(size + 32);
  char number[32];
  for (int column = 0; text.size() < size; column = (column + 1) % 13) {
    const int length = std::snprintf(number, sizeof number, model ? " %e" : "%8.3f", normal(random));
    text.append(number, static_cast<std::size_t>(length));
    if (column == 12) text.push_back('\n');
  }
  text.resize(size);
  return text;
}

Recording MakeRecording(const std::string& user, int r) {
  static const auto statistics = [] {
    std::mt19937_64 random(1);
    std::normal_distribution<double> normal(0.0, 3.0);
    std::vector<double> rows(400 * vp::sphericity::kRowWidth);
    for (double& v : rows) v = normal(random);
    return vp::sphericity::StatisticsOfRows(rows);
  }();
  // A handful of file contents, cycled: the store hashes and copies them
  // whatever they hold.
  static const auto models = [] {
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i) files.push_back(NumbersText(kModelBytes, 100 + i, true));
    return files;
  }();
  static const auto features = [] {
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i) files.push_back(NumbersText(feature_bytes, 200 + i, false));
    return files;
  }();
  static const std::string base = Scratch().path().string() + "/";
  Recording recording;
  recording.content_hash = vp::kit::HashOfBytes(user + "#" + std::to_string(r));
  const std::string stem = user + "-" + recording.content_hash.Hex().substr(0, 16);
  recording.model_path = base + "train/" + stem + ".text";
  recording.feature_path = base + "train/" + stem + ".mfc";
  recording.copy_path = base + "recordings/" + stem + ".wav";
  recording.checksum = static_cast<std::uint16_t>(recording.content_hash.bytes[0] * 256 + recording.content_hash.bytes[1]);
  recording.duration_seconds = 4.4;
  recording.statistics = statistics;
  const std::size_t pick = recording.content_hash.bytes[2] % models.size();
  recording.model_data = models[pick];
  recording.feature_data = features[pick];
  return recording;
}

std::vector<Recording> RecordingsOf(const std::string& user) {
  std::vector<Recording> recordings;
  for (int r = 0; r < kRecordingsPerUser; ++r) recordings.push_back(MakeRecording(user, r));
  return recordings;
}

struct BuiltStore {
  std::string location;
  double users_per_second = 0;
  double megabytes_per_second = 0;
  long long new_users = 0;  // added by Enrol after the build
};

// The store of `users` users of the back-end, built on first use.
BuiltStore* StoreOf(bool postgres, long long users) {
  static std::map<std::pair<bool, long long>, BuiltStore> stores;
  if (auto found = stores.find({postgres, users}); found != stores.end()) return &found->second;
  BuiltStore built;
  if (postgres) {
    if (!ExecuteOnServer("CREATE SCHEMA " + SchemaOf(users))) return nullptr;
    built.location = UrlOf(users);
  } else {
    built.location = (Scratch().path() / ("users-" + std::to_string(users) + ".db")).string();
  }
  const auto start = std::chrono::steady_clock::now();
  {
    auto store = postgres ? vp::kit::OpenPostgresStore(built.location) : vp::kit::OpenSqliteStore(built.location);
    if (!store) {
      std::fprintf(stderr, "postgres_store_bench: %s\n", store.error().reason.c_str());
      return nullptr;
    }
    std::vector<Enrolment> batch;
    for (long long u = 0; u < users; ++u) {
      const std::string user = UserName(u);
      batch.push_back({user, RecordingsOf(user)});
      if (batch.size() == kUsersPerTransaction || u + 1 == users) {
        if (auto added = (*store)->EnrolAll(batch); !added) {
          std::fprintf(stderr, "postgres_store_bench: %s\n", added.error().reason.c_str());
          return nullptr;
        }
        batch.clear();
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  built.users_per_second = static_cast<double>(users) / seconds;
  built.megabytes_per_second =
      static_cast<double>(users * kRecordingsPerUser) * static_cast<double>(kModelBytes + feature_bytes) / 1e6 / seconds;
  return &stores.emplace(std::pair(postgres, users), built).first->second;
}

std::unique_ptr<UserStore> Open(benchmark::State& state, bool postgres, BuiltStore*& built) {
  built = StoreOf(postgres, state.range(0));
  if (built == nullptr) {
    state.SkipWithError("cannot build the store");
    return nullptr;
  }
  auto store = postgres ? vp::kit::OpenPostgresStore(built->location) : vp::kit::OpenSqliteStore(built->location);
  if (!store) {
    state.SkipWithError(store.error().reason.c_str());
    return nullptr;
  }
  return std::move(store).value();
}

void BM_BulkImport(benchmark::State& state) {
  BuiltStore* built = nullptr;
  for (auto _ : state) built = StoreOf(true, state.range(0));
  if (built == nullptr) {
    state.SkipWithError("cannot build the store");
    return;
  }
  state.counters["users_per_s"] = built->users_per_second;
  state.counters["MB_per_s"] = built->megabytes_per_second;
}

void BM_Enrol(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, true, built);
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

void UserRecordings(benchmark::State& state, bool postgres) {
  BuiltStore* built = nullptr;
  auto store = Open(state, postgres, built);
  if (!store) return;
  std::mt19937_64 random(2);
  std::uniform_int_distribution<long long> pick(0, state.range(0) - 1);
  for (auto _ : state) {
    auto recordings = store->UserRecordings(UserName(pick(random)));
    if (!recordings || recordings->size() != kRecordingsPerUser) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(recordings);
  }
}
void BM_UserRecordingsSqlite(benchmark::State& state) { UserRecordings(state, false); }
void BM_UserRecordingsPostgres(benchmark::State& state) { UserRecordings(state, true); }

// MaterialiseUserFiles of one user (the same user each time when cached, so
// that the cache holds its files after the first call).
void Materialise(benchmark::State& state, bool cached) {
  BuiltStore* built = nullptr;
  auto store = Open(state, true, built);
  if (!store) return;
  const std::filesystem::path cache = Scratch().path() / ("cache-" + std::to_string(state.range(0)));
  std::mt19937_64 random(4);
  std::uniform_int_distribution<long long> pick(0, state.range(0) - 1);
  const std::string regular = UserName(pick(random));
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      std::filesystem::remove_all(cache);
      state.ResumeTiming();
    }
    auto recordings = vp::kit::MaterialiseUserFiles(*store, cached ? regular : UserName(pick(random)), cache.string());
    if (!recordings || recordings->size() != kRecordingsPerUser) state.SkipWithError("materialising failed");
    benchmark::DoNotOptimize(recordings);
  }
}
void BM_CachedFiles(benchmark::State& state) { Materialise(state, true); }
void BM_FetchedFiles(benchmark::State& state) { Materialise(state, false); }

void BM_FindByHash(benchmark::State& state) {
  BuiltStore* built = nullptr;
  auto store = Open(state, true, built);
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

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"VOCAPROOF_BENCH_PG_URL", "VOCAPROOF_TEST_PG_URL"}) {
    if (const char* url = ::getenv(name); url != nullptr && server_url.empty()) server_url = url;
  }
  if (server_url.empty()) {
    std::printf("postgres_store_bench: no server; set VOCAPROOF_BENCH_PG_URL or run under scripts/with-postgres.sh\n");
    return 0;
  }
  long long large = 100'000;
  if (const char* users = ::getenv("VP_PG_BENCH_USERS"); users != nullptr && std::atoll(users) > kSmallStore) {
    large = std::atoll(users);
  }
  if (const char* bytes = ::getenv("VP_PG_BENCH_FEATURE_BYTES"); bytes != nullptr && std::atoll(bytes) > 0) {
    feature_bytes = static_cast<std::size_t>(std::atoll(bytes));
  }
  benchmark::Initialize(&argc, argv);
  for (const long long users : {static_cast<long long>(kSmallStore), large}) {
    benchmark::RegisterBenchmark("BulkImport/Postgres", BM_BulkImport)->Arg(users)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
  }
  for (const long long users : {static_cast<long long>(kSmallStore), large}) {
    benchmark::RegisterBenchmark("Enrol/Postgres", BM_Enrol)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("UserRecordings/Sqlite", BM_UserRecordingsSqlite)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("UserRecordings/Postgres", BM_UserRecordingsPostgres)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CachedFiles", BM_CachedFiles)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FetchedFiles", BM_FetchedFiles)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FindByHash/Postgres", BM_FindByHash)->Arg(users)->UseRealTime()->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const long long users : {static_cast<long long>(kSmallStore), large}) {
    ExecuteOnServer("DROP SCHEMA IF EXISTS " + SchemaOf(users) + " CASCADE");
  }
  return 0;
}
