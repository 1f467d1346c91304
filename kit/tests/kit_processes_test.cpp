// Many processes on one kit at once, enrolling and verifying, with kill -9 at
// random moments: every enrolment a process was told of is in the store,
// nothing else is, and the store passes SQLite's integrity check.
//
// VP_KIT_STRESS_PROCESSES=N runs N enrolling and N verifying processes
// (kDefaultProcesses each by default: 16 and 16 take some 10 s under the
// sanitizers on a 2-core machine); VP_KIT_STRESS_SEED=S replays the kills of
// a run whose output printed that seed (which processes die, after which of
// their steps and how far into the next; the moment itself depends on the
// machine's timing).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "kit_fixture.h"
#include "store_fixtures.h"
#include "vp/kit/content_hash.h"
#include "vp/kit/sqlite_store.h"

namespace vp::kit::testing {
namespace {

using vp::locks::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultProcesses = 16;
constexpr int kMaxProcesses = 64;
constexpr int kVerifyRounds = 2;

// The bytes a child sends: ready, kit opened, one per recording (enrolled,
// not enrolled, verified, an error), and done.
constexpr char kReady = 'r';
constexpr char kGo = 'g';
constexpr char kOpened = 'o';
constexpr char kEnrolled = 'e';
constexpr char kNotEnrolled = 'n';
constexpr char kVerified = 'v';
constexpr char kFailed = 'x';
constexpr char kDone = 'k';

// A positive whole number from the environment, or fallback when unset.
// Empty when set to anything else.
std::optional<std::uint64_t> EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return std::nullopt;
  return value;
}

// Sets the same options as OpenUsersKit and no working folder, so that a child shares the kit the
// test itself opened. A failure is printed and returned as null, which the children report as
// kFailed.
std::unique_ptr<Kit> OpenChildKit() {
  KitOptions options;
  options.model_list = VP_MODEL_LIST;
  Result<std::unique_ptr<Kit>> kit = Kit::Open(options);
  if (!kit) {
    std::fprintf(stderr, "child: %s\n", kit.error().reason.c_str());
    return nullptr;
  }
  return std::move(*kit);
}

// When one child is killed: after its step number `after` (0: the kit
// opened, n: its n-th recording), a `fraction` of that step's time later, so
// that the kill falls somewhere in the following step.
struct KillPlan {
  bool kill = false;
  int after = 0;
  double fraction = 0;
};

// What the test saw of one child.
struct Watch {
  std::vector<char> bytes;  // everything it sent after it was told to go
  bool killed = false;      // SIGKILLed before it said it was done
  bool lost = false;        // ended without saying it was done, or went a minute without a word
};

// Reads a child's bytes until it is done, killing it as planned.
void WatchChild(ChildProcess& child, const KillPlan& plan, Watch& watch) {
  auto step_start = Clock::now();
  for (int step = 0;; ++step) {
    const std::optional<char> byte = child.Receive();
    if (!byte) {
      watch.lost = true;
      child.Kill();
      return;
    }
    watch.bytes.push_back(*byte);
    if (*byte == kDone) {
      child.Reap();
      return;
    }
    const auto now = Clock::now();
    if (plan.kill && step == plan.after) {
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>((now - step_start) * plan.fraction));
      child.Kill();
      // What it sent before it died is still in the pipe.
      for (std::optional<char> rest = child.Receive(); rest; rest = child.Receive()) watch.bytes.push_back(*rest);
      watch.killed = watch.bytes.back() != kDone;
      return;
    }
    step_start = now;
  }
}

int Count(const std::vector<char>& bytes, char byte) {
  return static_cast<int>(std::count(bytes.begin(), bytes.end(), byte));
}

TEST_F(KitTest, ManyProcessesEnrollingAndVerifyingWithKillsLoseNoReportedEnrolmentAndStoreNothingElse) {
  const std::optional<std::uint64_t> processes = EnvironmentNumber("VP_KIT_STRESS_PROCESSES", kDefaultProcesses);
  ASSERT_TRUE(processes && *processes >= 1 && *processes <= kMaxProcesses)
      << "VP_KIT_STRESS_PROCESSES must be a number from 1 to " << kMaxProcesses;
  const std::optional<std::uint64_t> seed = EnvironmentNumber("VP_KIT_STRESS_SEED", std::random_device{}());
  ASSERT_TRUE(seed) << "VP_KIT_STRESS_SEED must be a whole number";
  const int enrollers = static_cast<int>(*processes);
  const int verifiers = static_cast<int>(*processes);
  std::printf("%d enrolling and %d verifying processes; kills replay with VP_KIT_STRESS_SEED=%llu\n", enrollers,
              verifiers, static_cast<unsigned long long>(*seed));
  SCOPED_TRACE("VP_KIT_STRESS_SEED=" + std::to_string(*seed));

  ASSERT_EQ(Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, EnrolResult::Outcome::kEnrolled);
  // Each enroller's takes: excerpts of one prompt, of lengths no other
  // enroller's takes have (new bytes for every recording).
  const std::vector<std::string> prompts{"vm-options", "conf-usermenu", "vm-msginstruct", "demo-echotest"};
  std::vector<std::vector<std::string>> takes(enrollers);
  std::vector<std::set<std::string>> take_hashes(enrollers);
  for (int c = 0; c < enrollers; ++c) {
    const std::string& prompt = prompts[c % prompts.size()];
    const double extra = 0.25 * static_cast<double>(c / prompts.size());
    for (const double seconds : {5.0, 7.0, 9.0}) {
      const std::string take = Excerpt(prompt, seconds + extra, "user" + std::to_string(c) + "-" +
                                                                    std::to_string(static_cast<int>(seconds)) + ".wav");
      takes[c].push_back(take);
      const Result<ContentHash> hash = HashOfFile(take);
      ASSERT_TRUE(hash.ok()) << hash.error().reason;
      take_hashes[c].insert(hash->Hex());
    }
  }
  const std::string probe = Excerpt("demo-moreinfo", 6.0, "probe.wav");

  // Half the processes of each kind, at random, are killed; at least one enroller.
  std::mt19937_64 random(*seed);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  std::vector<KillPlan> plans(enrollers + verifiers);
  for (int c = 0; c < enrollers + verifiers; ++c) {
    const bool enroller = c < enrollers;
    const int steps = enroller ? static_cast<int>(takes[c].size()) : kVerifyRounds;
    plans[c] = {std::bernoulli_distribution(0.5)(random), std::uniform_int_distribution<int>(0, steps - 1)(random),
                fraction(random)};
  }
  plans[std::uniform_int_distribution<int>(0, enrollers - 1)(random)].kill = true;

  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int c = 0; c < enrollers; ++c) {
    children.push_back(std::make_unique<ChildProcess>([&, c](const ChildProcess::Channel& channel) {
      channel.Send(kReady);
      if (channel.Receive() != kGo) return;
      const std::unique_ptr<Kit> kit = OpenChildKit();
      if (!kit) return channel.Send(kFailed);
      channel.Send(kOpened);
      for (const std::string& take : takes[c]) {
        const std::vector<std::string> one{take};
        const Result<std::vector<EnrolResult>> result = kit->Enrol("user" + std::to_string(c), one);
        if (!result) std::fprintf(stderr, "enroller %d: %s\n", c, result.error().reason.c_str());
        channel.Send(!result ? kFailed
                     : result->front().outcome == EnrolResult::Outcome::kEnrolled ? kEnrolled
                                                                                   : kNotEnrolled);
      }
      channel.Send(kDone);
    }));
  }
  for (int c = 0; c < verifiers; ++c) {
    children.push_back(std::make_unique<ChildProcess>([&, c](const ChildProcess::Channel& channel) {
      channel.Send(kReady);
      if (channel.Receive() != kGo) return;
      const std::unique_ptr<Kit> kit = OpenChildKit();
      if (!kit) return channel.Send(kFailed);
      channel.Send(kOpened);
      for (int round = 0; round < kVerifyRounds; ++round) {
        const Result<VerifyResult> verdict = kit->Verify("alice", probe);
        if (!verdict) std::fprintf(stderr, "verifier %d: %s\n", c, verdict.error().reason.c_str());
        channel.Send(verdict && verdict->kit_score ? kVerified : kFailed);
      }
      channel.Send(kDone);
    }));
  }
  for (auto& child : children) ASSERT_EQ(child->Receive(), kReady);
  const auto start = Clock::now();
  for (auto& child : children) child->Send(kGo);
  std::vector<Watch> watches(children.size());
  {
    std::vector<std::jthread> watchers;
    for (std::size_t c = 0; c < children.size(); ++c) {
      watchers.emplace_back([&, c] { WatchChild(*children[c], plans[c], watches[c]); });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  int enrollers_killed = 0;
  int verifiers_killed = 0;
  int reported_total = 0;
  int stored_total = 0;
  Result<std::unique_ptr<UserStore>> store = OpenSqliteStore(kit_->working_folder() + "/" + kStoreFileName);
  ASSERT_TRUE(store.ok()) << store.error().reason;
  std::vector<std::string> expected_users{"alice"};
  for (int c = 0; c < enrollers; ++c) {
    SCOPED_TRACE("enroller " + std::to_string(c));
    const Watch& watch = watches[c];
    EXPECT_FALSE(watch.lost);
    EXPECT_EQ(Count(watch.bytes, kFailed), 0);
    enrollers_killed += watch.killed ? 1 : 0;
    const int reported = Count(watch.bytes, kEnrolled);
    const std::string user = "user" + std::to_string(c);
    const Result<std::vector<StoredRecording>> rows = (*store)->UserRecordings(user);
    ASSERT_TRUE(rows || rows.error().kind == Error::Kind::kNotFound) << rows.error().reason;
    const int stored = rows ? static_cast<int>(rows->size()) : 0;
    reported_total += reported;
    stored_total += stored;
    if (watch.killed) {
      // A killed process may have stored one more before it could tell.
      EXPECT_GE(stored, reported);
      EXPECT_LE(stored, reported + 1);
    } else {
      EXPECT_EQ(stored, reported);
      EXPECT_GE(reported, 1);
    }
    // Only the enroller's own takes, each once.
    std::set<std::string> hashes;
    if (rows) {
      for (const StoredRecording& row : *rows) {
        EXPECT_TRUE(take_hashes[c].count(row.content_hash.Hex())) << row.copy_path;
        EXPECT_TRUE(hashes.insert(row.content_hash.Hex()).second) << row.copy_path;
      }
    }
    if (stored > 0) expected_users.push_back(user);
  }
  for (int c = enrollers; c < enrollers + verifiers; ++c) {
    SCOPED_TRACE("verifier " + std::to_string(c - enrollers));
    const Watch& watch = watches[c];
    EXPECT_FALSE(watch.lost);
    verifiers_killed += watch.killed ? 1 : 0;
    // Every verification it told of scored; all of them when it lived.
    EXPECT_EQ(Count(watch.bytes, kFailed), 0);
    if (!watch.killed) {
      EXPECT_EQ(Count(watch.bytes, kVerified), kVerifyRounds);
    }
  }
  std::sort(expected_users.begin(), expected_users.end());
  const Result<std::vector<std::string>> users = (*store)->UserNames();
  ASSERT_TRUE(users.ok()) << users.error().reason;
  EXPECT_EQ(*users, expected_users);
  const Result<std::vector<StoredRecording>> alice = (*store)->UserRecordings("alice");
  ASSERT_TRUE(alice.ok()) << alice.error().reason;
  EXPECT_EQ(alice->size(), 1u);

  const RawDatabase raw(kit_->working_folder() + "/" + kStoreFileName);
  const std::string integrity = raw.Text("PRAGMA integrity_check");
  EXPECT_EQ(integrity, "ok");
  std::printf(
      "enrolments reported %d, stored %d; killed while working: %d enrolling, %d verifying processes; "
      "integrity check: %s; %.1f s\n",
      reported_total, stored_total, enrollers_killed, verifiers_killed, integrity.c_str(), seconds);
}

}  // namespace
}  // namespace vp::kit::testing
