// Calls every function the installed kit headers declare, built against the
// installation with pkg-config only: a function missing from the library's
// exports fails the link. Prints the kit's default folders for the test to
// compare with the prefix it installed into.
//
//   kit_api_check SCRATCH_FOLDER

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vp/kit/content_hash.h"
#include "vp/kit/file_cache.h"
#include "vp/kit/json.h"
#include "vp/kit/kit.h"
#include "vp/kit/open_store.h"
#include "vp/kit/paths.h"
#include "vp/kit/postgres_store.h"
#include "vp/kit/record.h"
#include "vp/kit/registry_text.h"
#include "vp/kit/result.h"
#include "vp/kit/sqlite_store.h"
#include "vp/kit/store_migration.h"
#include "vp/kit/user_name.h"
#include "vp/kit/user_store.h"
#include "vp/sphericity/sphericity.h"

namespace {

// Counts failed checks across all the functions below; main turns it into the exit status.
int failures = 0;

// Reports and carries on, so one run lists every failed check. Messages go to stderr, apart from
// the folder lines on stdout.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

void CheckKit(const std::string& scratch) {
  using namespace vp::kit;
  Check(std::string(ScorerName(Scorer::kSphericity)) == "sphericity", "ScorerName");
  // The upper-case spelling is deliberate input: the lookup must accept it as the kit scorer.
  Check(ScorerFromName("KIT") == Scorer::kKit, "ScorerFromName");
  Check(DefaultThreshold(Scorer::kKit) == 80, "DefaultThreshold");

  Check(HashOfBytes("abc").Hex() == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "HashOfBytes");
  Check(!HashOfFile(scratch + "/missing.wav"), "HashOfFile of a missing file");

  EnrolResult enrolled;
  enrolled.file = "take1.wav";
  enrolled.outcome = EnrolResult::Outcome::kEnrolled;
  // Only the presence of the file name is checked, so the layout of the JSON text may change
  // without failing here.
  Check(JsonText(ToJson("alice", enrolled)).find("take1.wav") != std::string::npos, "ToJson of an enrolment");
  VerifyResult verdict;
  verdict.user = "alice";
  Check(ToJson(verdict).dump().find("alice") != std::string::npos, "ToJson of a verification");

  Check(IsPostgresUrl("postgresql://kit@db/vocaproof") && !IsPostgresUrl(scratch + "/users.db"), "IsPostgresUrl");
  Check(MaskedUrl("postgresql://kit:secret@db/vocaproof").find("secret") == std::string::npos, "MaskedUrl");

  auto store = OpenStore(scratch + "/users.db");
  Check(store.ok(), "OpenStore");
  // The store is dereferenced only if it opened; a failure has already been counted above, and the
  // remaining checks still run.
  if (store) {
    auto names = (*store)->UserNames();
    Check(names && names->empty(), "a new store has no users");
    auto files = MaterialiseUserFiles(**store, "nobody", scratch + "/cache");
    // Either an error or an empty list is accepted for an unknown user. The short circuit keeps an
    // error result from being dereferenced.
    Check(!files || files->empty(), "MaterialiseUserFiles of an unknown user");
    // Returns nothing that is checked; the call mainly makes the linker resolve the function.
    RemoveCachedFiles({}, scratch + "/cache");
  }
  Check(OpenSqliteStore(scratch + "/other.db").ok(), "OpenSqliteStore");
  Check(!OpenPostgresStore("not a url").ok(), "OpenPostgresStore of something not a URL");
  // Source and target are the same path, which must be refused as a bad argument.
  Check(MigrateStore(scratch + "/users.db", scratch + "/users.db").error().kind == Error::Kind::kInvalidArgument,
        "MigrateStore of a store into itself");

  const auto working = DefaultWorkingFolder();
  // When there is no working folder the reason is printed in its place, so the line appears in
  // either case.
  std::printf("working folder: %s\n", working ? working->c_str() : working.error().reason.c_str());
  std::printf("module folder: %s\n", DefaultModuleFolder().c_str());
  std::printf("model list: %s\n", DefaultModelList().c_str());
}

// The checks a program makes before it begins, and recording, which needs a
// sound card: only a length it refuses before it starts the engine.
void CheckNamesAndRecording(const std::string& scratch) {
  using namespace vp::kit;
  const Result<std::string> user = CheckUserName("  alice ");
  Check(user && *user == "alice", "CheckUserName trims a name");
  // A lone space is not empty as passed, but trimming leaves nothing, and that must be refused.
  const Result<std::string> empty = CheckUserName(" ");
  Check(!empty && empty.error().kind == Error::Kind::kInvalidArgument, "CheckUserName of an empty name");
  // One byte over the limit, the shortest name that is too long.
  Check(!CheckUserName(std::string(kMaxUserNameBytes + 1, 'a')), "CheckUserName of a name too long");
  // The byte 0xFF never occurs in valid UTF-8, so the second path cannot be registry text.
  Check(IsRegistryText(scratch + "/train") && !IsRegistryText("/tmp/\xff"), "IsRegistryText");
  RecordOptions options;
  options.seconds = kMaxRecordSeconds + 1;
  const Result<void> recorded = Record(scratch + "/take.wav", options);
  Check(!recorded && recorded.error().kind == Error::Kind::kInvalidArgument, "Record of a length out of range");
}

void CheckSphericity(const std::string& scratch) {
  using namespace vp::sphericity;
  Check(RefusalText(Refusal::kSingular) != nullptr, "RefusalText");
  std::vector<double> rows;
  // Builds 200 synthetic frames, stored row after row. The columns are sine waves of one frequency
  // with different phases, and so combinations of just two waves: they are strongly dependent on
  // each other, unlike real features.
  for (int frame = 0; frame < 200; ++frame) {
    for (int column = 0; column < kRowWidth; ++column) {
      rows.push_back(std::sin(frame * 0.37 + column * 1.3 + column * column));
    }
  }
  RecordingStatistics statistics = StatisticsOfRows(rows);
  // A copy is doubled, so the original keeps its frame count for the comparison: 200 frames
  // counted once would have to become 400.
  RecordingStatistics twice = statistics;
  twice += statistics;
  Check(twice.frames() == 2 * statistics.frames(), "RecordingStatistics::operator+=");
  std::string why;
  // Data this dependent may be refused, so a score or a refusal with a reason both pass. The left
  // side of || runs first, which means Score has filled in the reason before it is inspected.
  Check(Score(statistics, statistics, &why).has_value() || !why.empty(), "Score");
  Check(!ReadFeatureStatistics(scratch + "/missing.mfc", &why), "ReadFeatureStatistics of a missing file");
  Check(!ReadSpeechFeatureStatistics(scratch + "/missing.mfc", &why), "ReadSpeechFeatureStatistics");
  Check(!RegisteredRecordingStatistics(scratch + "/missing.text", &why), "RegisteredRecordingStatistics");
  Check(!StatisticsCachePath(scratch + "/model.text").empty(), "StatisticsCachePath");
  Check(std::isfinite(SpeechEnergyFloor()), "SpeechEnergyFloor");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kit_api_check SCRATCH_FOLDER\n");
    return 2;
  }
  // All three groups share the one scratch folder given on the command line and run whatever the
  // earlier ones found.
  CheckKit(argv[1]);
  CheckNamesAndRecording(argv[1]);
  CheckSphericity(argv[1]);
  // Kit::Open is called by the kit_users sample; here it must only link (read
  // through volatile, so that the compiler keeps the reference).
  static auto volatile open = &vp::kit::Kit::Open;
  Check(open != nullptr, "Kit::Open");
  // The count is reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256 failures
  // returned directly would read as success. Status 2 stays reserved for wrong usage.
  return failures == 0 ? 0 : 1;
}
