// One Kit::Verify or one Kit::Enrol against a SQLite store of a given number
// of users, for bench/kit-scale.sh, which counts the call's instructions under
// callgrind and reads the peak memory this program prints.
//
//   kit_scale_probe prepare --folder F --users N --recording R1 --recording R2 [--module-folder M --model-list L]
//   kit_scale_probe verify  --folder F --recording P [--module-folder M --model-list L]
//   kit_scale_probe enrol   --folder F --recording E [--module-folder M --model-list L]
//
// F is the kit's working folder (named Vocaproof, as the engine's is). prepare
// enrols the user "claimed" through the kit from R1 and R2, so that the
// engine's model and feature files are real, then adds N - 1 more users of
// two recordings each in bulk (the store's EnrolAll, 10,000 users a
// transaction) whose rows name the claimed user's files and carry its
// statistics, each with a content hash of its own. A store that is already
// prepared for N users (the file F/prepared-users says so) is kept.
//
// verify verifies "claimed" from P; enrol enrols the new user "newcomer" from
// E and removes it again afterwards, so the store is unchanged for the next
// run. Both open the kit first and time nothing themselves: the call alone is
// vp_bench_kit_call, which callgrind counts alone with
// --toggle-collect=vp_bench_kit_call. They print one line:
//   peak_rss_kb=<the process's peak resident set after the call> <what the call gave>
// Exit 0 when the call did its work (verified with a score, enrolled), 1 otherwise, 2 on bad arguments.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vp/kit/content_hash.h"
#include "vp/kit/kit.h"
#include "vp/kit/sqlite_store.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kClaimed = "claimed";
constexpr const char* kNewcomer = "newcomer";
constexpr const char* kPreparedMark = "prepared-users";
constexpr int kRecordingsPerUser = 2;
constexpr long long kUsersPerTransaction = 10'000;

struct Arguments {
  std::string mode;
  std::map<std::string, std::string> named;  // "--folder" -> value
  std::vector<std::string> recordings;       // every --recording, in order
};

std::optional<Arguments> Parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Arguments arguments;
  arguments.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--recording") == 0) {
      arguments.recordings.push_back(argv[i + 1]);
    } else {
      arguments.named[argv[i]] = argv[i + 1];
    }
  }
  if ((argc - 2) % 2 != 0 || arguments.named.count("--folder") == 0) return std::nullopt;
  return arguments;
}

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::unique_ptr<vp::kit::Kit> OpenKit(const Arguments& arguments) {
  vp::kit::KitOptions options;
  options.working_folder = arguments.named.at("--folder");
  if (auto found = arguments.named.find("--module-folder"); found != arguments.named.end()) {
    options.module_folder = found->second;
  }
  if (auto found = arguments.named.find("--model-list"); found != arguments.named.end()) {
    options.model_list = found->second;
  }
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = vp::kit::Kit::Open(options);
  if (!kit) {
    std::fprintf(stderr, "kit_scale_probe: %s\n", kit.error().reason.c_str());
    return nullptr;
  }
  return std::move(kit).value();
}

std::optional<long long> PreparedUsers(const fs::path& folder) {
  std::ifstream in(folder / kPreparedMark);
  long long users = 0;
  if (in >> users) return users;
  return std::nullopt;
}

int Prepare(const Arguments& arguments) {
  const fs::path folder = arguments.named.at("--folder");
  const long long users = arguments.named.count("--users") ? std::atoll(arguments.named.at("--users").c_str()) : 0;
  if (users < 1 || arguments.recordings.size() != kRecordingsPerUser) {
    std::fprintf(stderr, "kit_scale_probe: prepare needs --users N (N >= 1) and two --recording\n");
    return 2;
  }
  if (PreparedUsers(folder) == users) return 0;
  std::error_code ec;
  fs::remove_all(folder, ec);

  // The claimed user, enrolled for real.
  std::vector<vp::kit::StoredRecording> claimed;
  {
    std::unique_ptr<vp::kit::Kit> kit = OpenKit(arguments);
    if (!kit) return 1;
    auto enrolled = kit->Enrol(kClaimed, arguments.recordings);
    if (!enrolled) {
      std::fprintf(stderr, "kit_scale_probe: %s\n", enrolled.error().reason.c_str());
      return 1;
    }
    for (const vp::kit::EnrolResult& result : *enrolled) {
      if (result.outcome != vp::kit::EnrolResult::Outcome::kEnrolled) {
        std::fprintf(stderr, "kit_scale_probe: %s not enrolled: %s\n", result.file.c_str(), result.reason.c_str());
        return 1;
      }
    }
  }
  auto store = vp::kit::OpenSqliteStore((folder / vp::kit::kStoreFileName).string());
  if (!store) {
    std::fprintf(stderr, "kit_scale_probe: %s\n", store.error().reason.c_str());
    return 1;
  }
  auto rows = (*store)->UserRecordings(kClaimed);
  if (!rows || rows->size() != kRecordingsPerUser) {
    std::fprintf(stderr, "kit_scale_probe: the claimed user's rows cannot be read back\n");
    return 1;
  }

  // The others in bulk: the claimed user's files and statistics, hashes of their own.
  std::vector<vp::kit::Enrolment> batch;
  for (long long u = 1; u < users; ++u) {
    vp::kit::Enrolment enrolment;
    enrolment.user = "user" + std::to_string(u);
    for (int r = 0; r < kRecordingsPerUser; ++r) {
      vp::kit::Recording recording = (*rows)[static_cast<std::size_t>(r)];
      recording.content_hash = vp::kit::HashOfBytes(enrolment.user + "#" + std::to_string(r));
      enrolment.recordings.push_back(std::move(recording));
    }
    batch.push_back(std::move(enrolment));
    if (static_cast<long long>(batch.size()) == kUsersPerTransaction || u + 1 == users) {
      if (auto added = (*store)->EnrolAll(batch); !added) {
        std::fprintf(stderr, "kit_scale_probe: %s\n", added.error().reason.c_str());
        return 1;
      }
      batch.clear();
    }
  }
  store->reset();  // the last connection checkpoints the log into the database file
  std::ofstream mark(folder / kPreparedMark);
  mark << users << "\n";
  mark.close();
  return mark ? 0 : 1;
}

// The measured call, under a plain name callgrind can be told to count alone.
extern "C" __attribute__((noinline)) void vp_bench_kit_call(const std::function<void()>* call) { (*call)(); }

int Verify(const Arguments& arguments) {
  if (arguments.recordings.size() != 1) return 2;
  std::unique_ptr<vp::kit::Kit> kit = OpenKit(arguments);
  if (!kit) return 1;
  std::optional<vp::kit::Result<vp::kit::VerifyResult>> result;
  const std::function<void()> call = [&] { result.emplace(kit->Verify(kClaimed, arguments.recordings.front())); };
  vp_bench_kit_call(&call);
  const long peak = PeakRssKb();
  if (!*result) {
    std::fprintf(stderr, "kit_scale_probe: %s\n", (*result).error().reason.c_str());
    return 1;
  }
  const vp::kit::VerifyResult& verdict = **result;
  std::printf("peak_rss_kb=%ld score=%.4f accepted=%d reason=%s\n", peak, verdict.score.value_or(-1.0),
              verdict.accepted ? 1 : 0, verdict.reason.empty() ? "-" : verdict.reason.c_str());
  return verdict.score ? 0 : 1;
}

int Enrol(const Arguments& arguments) {
  if (arguments.recordings.size() != 1) return 2;
  std::unique_ptr<vp::kit::Kit> kit = OpenKit(arguments);
  if (!kit) return 1;
  (void)kit->Remove(kNewcomer);  // left by a run that was stopped halfway, if any
  std::optional<vp::kit::Result<std::vector<vp::kit::EnrolResult>>> result;
  const std::function<void()> call = [&] { result.emplace(kit->Enrol(kNewcomer, arguments.recordings)); };
  vp_bench_kit_call(&call);
  const long peak = PeakRssKb();
  if (!*result) {
    std::fprintf(stderr, "kit_scale_probe: %s\n", (*result).error().reason.c_str());
    return 1;
  }
  const vp::kit::EnrolResult& one = (**result).front();
  const bool enrolled = one.outcome == vp::kit::EnrolResult::Outcome::kEnrolled;
  std::printf("peak_rss_kb=%ld enrolled=%d reason=%s\n", peak, enrolled ? 1 : 0,
              one.reason.empty() ? "-" : one.reason.c_str());
  if (enrolled) {
    if (auto removed = kit->Remove(kNewcomer); !removed) {
      std::fprintf(stderr, "kit_scale_probe: cannot remove %s again: %s\n", kNewcomer, removed.error().reason.c_str());
      return 1;
    }
  }
  return enrolled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = Parse(argc, argv);
  if (!arguments) {
    std::fprintf(stderr,
                 "usage: kit_scale_probe prepare|verify|enrol --folder F [--users N] --recording R... "
                 "[--module-folder M] [--model-list L]\n");
    return 2;
  }
  if (arguments->mode == "prepare") return Prepare(*arguments);
  if (arguments->mode == "verify") return Verify(*arguments);
  if (arguments->mode == "enrol") return Enrol(*arguments);
  std::fprintf(stderr, "kit_scale_probe: unknown mode %s\n", arguments->mode.c_str());
  return 2;
}
