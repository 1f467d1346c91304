// Exit 1 is a decision about a voice; every failure to read or write is an
// error (exit 2) that names the path and the system's reason. A recording is
// reported enrolled only once the registry that lists it is saved.

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vox_fixture.h"
#include "vp/testing/file_size_limit.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSpeech = Speech("vm-options");  // 262 kB, 16 s: its feature file is about 540 kB

// A tmpfs mounted over a folder while the object lives (root only, where
// mounting is allowed).
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& folder, const char* options, unsigned long flags) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

enum class Obstacle {
  kNone,
  kFileSizeLimit,      // files above 320 kB cannot be written (EFBIG), also for root
  kFullTrainFolder,    // train/ is a 64 kB tmpfs (ENOSPC)
  kReadOnlyTrainFolder,  // train/ is a read-only tmpfs (EROFS)
};

struct FailureCase {
  const char* name;
  bool enrol_first;    // alice enrolled before the obstacle is set up
  Obstacle obstacle;
  std::vector<std::string> args;  // "@" is replaced by a file in the test's recordings folder
  std::string message;            // on standard error; "%" is replaced by the working folder
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VoxFailures : public VoxTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VoxFailures, AreErrorsWithThePathAndTheReason) {
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // The user store is made before any obstacle: its first pages alone are above the file size limit.
  ASSERT_EQ(Vox({"users"}).status, 0);
  if (c.enrol_first) {
    ASSERT_EQ(Vox({"enrol", "alice", Speech("demo-abouttotry")}).status, 0);
  }
  fs::create_directory(Recording("folder.wav"));
  std::optional<ScopedTmpfs> tmpfs;
  if (c.obstacle == Obstacle::kFullTrainFolder) tmpfs.emplace(Work("train"), "size=64k,mode=0700", 0);
  if (c.obstacle == Obstacle::kReadOnlyTrainFolder) tmpfs.emplace(Work("train"), "mode=0700", MS_RDONLY);
  if (tmpfs && !tmpfs->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::optional<vp::testing::ScopedFileSizeLimit> limit;
  if (c.obstacle == Obstacle::kFileSizeLimit) {
    limit.emplace(320 * 1024);
    ASSERT_TRUE(limit->active());
  }

  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg.starts_with("@") ? Recording(arg.substr(1)) : arg);
  const VoxResult result = Vox(args);
  limit.reset();
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  std::string message = c.message;
  if (const auto at = message.find('%'); at != std::string::npos) message.replace(at, 1, Work());
  EXPECT_THAT(result.err, ::testing::HasSubstr(message));
  EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("refused")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoxFailures,
    ::testing::Values(
        FailureCase{"EnrolFolderForRecording", false, Obstacle::kNone, {"enrol", "alice", "@folder.wav"},
                    "folder.wav: not enrolled: cannot read: Is a directory"},
        FailureCase{"EnrolCannotWriteTrainingFiles", false, Obstacle::kFileSizeLimit, {"enrol", "alice", kSpeech},
                    "not enrolled: cannot write in %/train: File too large"},
        FailureCase{"VerifyCannotWriteTestFiles", true, Obstacle::kFileSizeLimit, {"verify", "alice", kSpeech},
                    ": File too large"},
        FailureCase{"EnrolTrainFolderFull", false, Obstacle::kFullTrainFolder, {"enrol", "alice", kSpeech},
                    "not enrolled: cannot write in %/train: No space left on device"},
        FailureCase{"EnrolTrainFolderReadOnly", false, Obstacle::kReadOnlyTrainFolder, {"enrol", "alice", kSpeech},
                    "not enrolled: cannot write in %/train: Read-only file system"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(VoxTest, EnrolmentIsReportedOnlyOnceTheStoreHoldsIt) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  ASSERT_EQ(Vox({"enrol", "alice", Speech("demo-abouttotry")}).status, 0);
  // A store that refuses every new recording (a file mode would not stop root).
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Work("users.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON recordings "
                         "BEGIN SELECT RAISE(ABORT, 'the store refuses'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::vector<nlohmann::json> users = Users();
  const std::vector<std::string> train = vp::testing::ListTree(Work("train"));

  const VoxResult result = Vox({"enrol", "alice", Speech("demo-moreinfo"), Speech("vm-options")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  for (const char* prompt : {"demo-moreinfo", "vm-options"}) {
    EXPECT_THAT(result.err, ::testing::HasSubstr(Speech(prompt) + ": not enrolled: "));
  }
  EXPECT_THAT(result.err, ::testing::HasSubstr("the store refuses"));
  // Nothing of the call is kept.
  EXPECT_EQ(Users(), users);
  EXPECT_EQ(vp::testing::ListTree(Work("train")), train);
  EXPECT_TRUE(fs::is_empty(Work("incoming")));
}

TEST_F(VoxTest, AWorkingFolderWhosePathIsNotUtf8CanNeverBeSaved) {
  const std::string system = home_.Path("system-\xff");
  vp::testing::ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", system.c_str());
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "vox_test_no_such_device");
  ASSERT_NO_FATAL_FAILURE(SetUpKit());

  const VoxResult check = Vox({"setup", "--check", "--json"});
  EXPECT_EQ(check.status, 1);
  std::map<std::string, nlohmann::json> items;
  for (const nlohmann::json& line : check.JsonLines()) items[line.at("item")] = line;
  ASSERT_EQ(items.count("working folder"), 1u) << check.out;
  EXPECT_EQ(items["working folder"].at("ok"), false);
  EXPECT_THAT(items["working folder"].at("detail").get<std::string>(), ::testing::HasSubstr("is not UTF-8 text"));
  EXPECT_THAT(items["working folder"].at("fix").get<std::string>(), ::testing::HasSubstr("VOCAPROOF_SYSTEM_DIR"));

  const VoxResult enrolled = Vox({"enrol", "alice", Speech("demo-abouttotry")});
  EXPECT_EQ(enrolled.status, 2);
  EXPECT_EQ(enrolled.out, "");
  EXPECT_THAT(enrolled.err, ::testing::HasSubstr("not enrolled: the user registry "));
  EXPECT_THAT(enrolled.err, ::testing::HasSubstr("its path is not UTF-8 text"));
  EXPECT_TRUE(fs::is_empty(system + "/Vocaproof/train"));
  EXPECT_TRUE(Users().empty());
}

TEST_F(VoxTest, AThresholdEqualToTheScoreAccepts) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  ASSERT_EQ(Vox({"enrol", "alice", Speech("demo-abouttotry")}).status, 0);
  const VoxResult scored = Vox({"--json", "verify", "alice", kSpeech, "--scorer", "kit"});
  ASSERT_LE(scored.status, 1) << scored.err;
  // The full-precision score that the decision compares, as a threshold.
  const double score = scored.JsonLines().back().at("score").get<double>();
  ASSERT_GT(score, 0.0);
  ASSERT_LT(score, 100.0);
  const auto threshold = [](double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text);
  };
  const VoxResult equal = Vox({"--json", "verify", "alice", kSpeech, "--scorer", "kit", "--threshold", threshold(score)});
  EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
  ASSERT_FALSE(equal.JsonLines().empty());
  EXPECT_EQ(equal.JsonLines().back().at("threshold").get<double>(), score);
  EXPECT_EQ(equal.JsonLines().back().at("accepted"), true);
  // The least threshold above the score refuses.
  const VoxResult above =
      Vox({"--json", "verify", "alice", kSpeech, "--scorer", "kit", "--threshold",
           threshold(std::nextafter(score, 100.0))});
  EXPECT_EQ(above.status, 1) << above.out << above.err;
}

}  // namespace
}  // namespace vox::testing
