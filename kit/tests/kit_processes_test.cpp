// Several processes on one kit at once, one of them killed in the middle:
// every enrolment a process was told of is in the store, and the store stays
// sound.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "kit_fixture.h"
#include "store_fixtures.h"
#include "vp/kit/sqlite_store.h"

namespace vp::kit::testing {
namespace {

using vp::locks::testing::ChildProcess;

// The bytes a child sends: ready, one per recording (enrolled, not enrolled,
// verified, an error), and done.
constexpr char kReady = 'r';
// The one byte that goes the other way, from the test to a child.
constexpr char kGo = 'g';
constexpr char kEnrolled = 'e';
constexpr char kNotEnrolled = 'n';
constexpr char kVerified = 'v';
constexpr char kFailed = 'x';
constexpr char kDone = 'k';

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

TEST_F(KitTest, ProcessesEnrollingAndVerifyingAtOnceWithOneKilledLoseNoReportedEnrolment) {
  // Alice must be in the store before any child starts, since the verifiers ask for her from their
  // first round.
  ASSERT_EQ(Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, EnrolResult::Outcome::kEnrolled);
  constexpr int kEnrollers = 4;
  constexpr int kVerifiers = 4;
  const std::vector<std::string> prompts{"vm-options", "conf-usermenu", "vm-msginstruct", "demo-echotest"};
  std::vector<std::vector<std::string>> takes(kEnrollers);
  for (int c = 0; c < kEnrollers; ++c) {
    // Three lengths of one prompt give each user three recordings with different bytes. The cast
    // keeps the names short: 5.0 of vm-options becomes vm-options5.wav.
    for (const double seconds : {5.0, 7.0, 9.0}) {
      takes[c].push_back(Excerpt(prompts[c], seconds, prompts[c] + std::to_string(static_cast<int>(seconds)) + ".wav"));
    }
  }
  const std::string probe = Excerpt("demo-moreinfo", 6.0, "probe.wav");

  std::vector<std::unique_ptr<ChildProcess>> enrollers;
  for (int c = 0; c < kEnrollers; ++c) {
    // c is captured by value because the loop goes on changing it; takes outlives the children and
    // can be a reference.
    enrollers.push_back(std::make_unique<ChildProcess>([&, c](const ChildProcess::Channel& channel) {
      channel.Send(kReady);
      if (channel.Receive() != kGo) return;
      // Opened only after the go byte, so that opening the kit is part of the contention too.
      const std::unique_ptr<Kit> kit = OpenChildKit();
      if (!kit) return channel.Send(kFailed);
      for (const std::string& take : takes[c]) {
        const std::vector<std::string> one{take};
        const Result<std::vector<EnrolResult>> result = kit->Enrol("user" + std::to_string(c), one);
        // Sent after Enrol has returned, so each kEnrolled stands for a finished call. An error
        // and a refusal both count as kNotEnrolled, and the next take is still tried.
        channel.Send(result && result->front().outcome == EnrolResult::Outcome::kEnrolled ? kEnrolled : kNotEnrolled);
      }
      channel.Send(kDone);
    }));
  }
  std::vector<std::unique_ptr<ChildProcess>> verifiers;
  for (int c = 0; c < kVerifiers; ++c) {
    verifiers.push_back(std::make_unique<ChildProcess>([&](const ChildProcess::Channel& channel) {
      channel.Send(kReady);
      if (channel.Receive() != kGo) return;
      const std::unique_ptr<Kit> kit = OpenChildKit();
      if (!kit) return channel.Send(kFailed);
      for (int round = 0; round < 2; ++round) {
        const Result<VerifyResult> verdict = kit->Verify("alice", probe);
        if (!verdict) std::fprintf(stderr, "verifier: %s\n", verdict.error().reason.c_str());
        // A verdict without a kit score counts as a failure, even when Verify itself returned no
        // error.
        channel.Send(verdict && verdict->kit_score ? kVerified : kFailed);
      }
      channel.Send(kDone);
    }));
  }
  // Every child is waited for before the first go, so that none gets a head start while others are
  // still starting.
  for (auto& child : enrollers) ASSERT_EQ(child->Receive(), kReady);
  for (auto& child : verifiers) ASSERT_EQ(child->Receive(), kReady);
  for (auto& child : enrollers) child->Send(kGo);
  for (auto& child : verifiers) child->Send(kGo);

  // The first enroller is killed once it has told its first result.
  std::vector<int> reported(kEnrollers, 0);
  for (int c = 0; c < kEnrollers; ++c) {
    // An empty byte ends the loop as kDone does. Bytes e, n, e, k leave a count of 2; enroller 0
    // stops at its first byte, so its count is 0 or 1.
    for (std::optional<char> byte = enrollers[c]->Receive(); byte && *byte != kDone; byte = enrollers[c]->Receive()) {
      ASSERT_NE(*byte, kFailed) << "enroller " << c;
      if (*byte == kEnrolled) ++reported[c];
      if (c == 0) break;
    }
    if (c == 0) {
      enrollers[c]->Kill();
    } else {
      enrollers[c]->Reap();
    }
  }
  for (auto& child : verifiers) {
    for (int round = 0; round < 2; ++round) EXPECT_EQ(child->Receive(), kVerified);
    EXPECT_EQ(child->Receive(), kDone);
    child->Reap();
  }

  Result<std::unique_ptr<UserStore>> store = OpenSqliteStore(kit_->working_folder() + "/" + kStoreFileName);
  ASSERT_TRUE(store.ok()) << store.error().reason;
  for (int c = 0; c < kEnrollers; ++c) {
    SCOPED_TRACE("enroller " + std::to_string(c));
    const Result<std::vector<StoredRecording>> rows = (*store)->UserRecordings("user" + std::to_string(c));
    // A failed lookup counts as no rows, which suits a killed enroller that stored nothing.
    const int stored = rows ? static_cast<int>(rows->size()) : 0;
    if (c == 0) {
      // The killed process may have stored one more before it could tell.
      EXPECT_GE(stored, reported[c]);
      // With one enrolment reported, 1 or 2 rows pass; 0 would mean a reported one was lost.
      EXPECT_LE(stored, reported[c] + 1);
    } else {
      EXPECT_EQ(stored, reported[c]);
      // Without this, an enroller that stored and reported nothing would pass as 0 == 0.
      EXPECT_GE(reported[c], 1);
    }
  }
  const RawDatabase raw(kit_->working_folder() + "/" + kStoreFileName);
  EXPECT_EQ(raw.Text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace vp::kit::testing
