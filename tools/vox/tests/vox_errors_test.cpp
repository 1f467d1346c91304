// Each command's refusals and errors: exit status and the message a user sees.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

enum class Stream { kOut, kErr };

struct ErrorCase {
  const char* name;
  bool set_up;                                  // run vox setup first
  std::function<void(VoxTest&)> prepare;        // more preparation, may be empty
  std::vector<std::string> args;                // "@" is replaced by a file in the test's recordings folder
  int status;
  Stream stream;
  const char* message;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Runs one case; the files a case needs are made under fixed names.
class VoxErrors : public VoxTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(VoxErrors, ExitStatusAndMessage) {
  const ErrorCase& c = GetParam();
  if (c.set_up) {
    ASSERT_NO_FATAL_FAILURE(SetUpKit());
  }
  vp::testing::WriteText(Recording("notes.wav"), "this is text, not a recording\n");
  ASSERT_NO_FATAL_FAILURE(WriteSpeechExcerpt("vm-options", 0.5, Recording("short.wav")));
  if (c.prepare) c.prepare(*this);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg.starts_with("@") ? Recording(arg.substr(1)) : arg);
  const VoxResult result = Vox(args);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  EXPECT_THAT(c.stream == Stream::kOut ? result.out : result.err, ::testing::HasSubstr(c.message))
      << "stdout: " << result.out << "stderr: " << result.err;
}

const std::string kSpeech = Speech("vm-options");

// A trial list in the test's recordings folder: the lines given, after one
// good trial (so that every mistake is on line 2 or later).
std::function<void(VoxTest&)> TrialList(const std::string& lines) {
  return [lines](VoxTest& t) {
    vp::testing::WriteText(t.Recording("trials.tsv"),
                           Speech("demo-abouttotry") + "\t" + Speech("vm-options") + "\ttarget\n" + lines);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoxErrors,
    ::testing::Values(
        // Bad arguments: exit 2, the parser's message.
        ErrorCase{"UnknownCommand", false, {}, {"frobnicate"}, 2, Stream::kErr, "frobnicate"},
        ErrorCase{"NoCommand", false, {}, {}, 2, Stream::kErr, "A subcommand is required"},
        ErrorCase{"EnrolWithoutRecording", true, {}, {"enrol", "alice"}, 2, Stream::kErr, "WAV is required"},
        ErrorCase{"EmptyUser", true, {}, {"enrol", "  ", kSpeech}, 2, Stream::kErr, "the user name is empty"},
        ErrorCase{"ControlCharacterInUser", true, {}, {"enrol", "al\tice", kSpeech}, 2, Stream::kErr,
                  "without control characters"},
        ErrorCase{"ThresholdAbove100", true, {}, {"verify", "alice", kSpeech, "--threshold", "150"}, 2,
                  Stream::kErr, "150"},
        ErrorCase{"RecordLongerThan60s", true, {}, {"record", "--seconds", "61", "@out.wav"}, 2, Stream::kErr,
                  "61"},
        // NaN passes every comparison with a bound: refused as not finite.
        ErrorCase{"VerifyThresholdNaN", true, {}, {"verify", "alice", kSpeech, "--threshold", "nan"}, 2, Stream::kErr,
                  "--threshold: Value nan is not a finite number"},
        ErrorCase{"EvaluateThresholdNaN", true, TrialList(kSpeech + "\t" + kSpeech + "\tnontarget\n"),
                  {"evaluate", "@trials.tsv", "--threshold", "NaN"}, 2, Stream::kErr, "Value NaN is not a finite number"},
        ErrorCase{"RecordSecondsNaN", true, {}, {"record", "--seconds", "nan", "@out.wav"}, 2, Stream::kErr,
                  "--seconds: Value nan is not a finite number"},
        ErrorCase{"RecordSecondsInfinity", true, {}, {"record", "--seconds", "-inf", "@out.wav"}, 2, Stream::kErr,
                  "Value -inf is not a finite number"},
        ErrorCase{"UnknownScorer", true, {}, {"verify", "alice", kSpeech, "--scorer", "cosine"}, 2, Stream::kErr,
                  "cosine"},
        // A trial list with a mistake: exit 2, the line and what is wrong.
        ErrorCase{"TrialListMissing", true, {}, {"evaluate", "@none.tsv"}, 2, Stream::kErr, "none.tsv: no such file"},
        ErrorCase{"TrialListIsAFolder", true, [](VoxTest& t) { std::filesystem::create_directory(t.Recording("list.d")); },
                  {"evaluate", "@list.d"}, 2, Stream::kErr, "list.d: a folder; a trial list must be a regular file"},
        ErrorCase{"TrialListIsAFifo", true, [](VoxTest& t) { ASSERT_EQ(::mkfifo(t.Recording("fifo").c_str(), 0600), 0); },
                  {"evaluate", "@fifo"}, 2, Stream::kErr,
                  "fifo: a named pipe (FIFO), which could keep a reader waiting for ever; a trial list must be a "
                  "regular file"},
        ErrorCase{"TrialListIsADevice", true, {}, {"evaluate", "/dev/zero"}, 2, Stream::kErr,
                  "/dev/zero: a character device, not a file with an end; a trial list must be a regular file"},
        ErrorCase{"TrialListRecordingIsAFolder", true,
                  [](VoxTest& t) {
                    std::filesystem::create_directory(t.Recording("take.wav"));
                    TrialList("take.wav\t" + kSpeech + "\tnontarget\n")(t);
                  },
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr,
                  "take.wav is a folder; a recording must be a regular file"},
        ErrorCase{"TrialListTwoColumns", true, TrialList("# two columns next\n" + kSpeech + "\t" + kSpeech + "\n"),
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr,
                  "trials.tsv: line 3: expected 3 tab-separated columns (enrolment recordings, test recording, "
                  "target or nontarget), found 2"},
        ErrorCase{"TrialListUnknownLabel", true, TrialList(kSpeech + "\t" + kSpeech + "\timpostor\n"),
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr,
                  "trials.tsv: line 2: unknown label 'impostor' (target or nontarget)"},
        ErrorCase{"TrialListMissingRecording", true, TrialList("\nmissing.wav\t" + kSpeech + "\tnontarget\n"),
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr, "trials.tsv: line 3: recording not found: "},
        ErrorCase{"TrialListWithoutNontarget", true, TrialList(""), {"evaluate", "@trials.tsv"}, 2, Stream::kErr,
                  "needs both target and nontarget trials"},
        ErrorCase{"EvaluateBeforeSetup", false, TrialList(kSpeech + "\t" + kSpeech + "\tnontarget\n"),
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr, "(run `vox setup`)"},
        // Any failure no command foresaw (here a file system error: the
        // model list is a link to itself) ends with exit 2 and a message.
        ErrorCase{"FileSystemErrorIsAnError", true,
                  [](VoxTest& t) {
                    std::filesystem::remove(t.Work("ml1.text"));
                    std::filesystem::create_symlink("ml1.text", t.Work("ml1.text"));
                    TrialList(kSpeech + "\t" + kSpeech + "\tnontarget\n")(t);
                  },
                  {"evaluate", "@trials.tsv"}, 2, Stream::kErr, "ml1.text"},
        ErrorCase{"JsonAndQuiet", true, {}, {"--json", "--quiet", "users"}, 2, Stream::kErr, "excludes"},
        // The user store: a password never on the command line (shown masked),
        // a server that cannot be reached named, stores to migrate between.
        ErrorCase{"StoreUrlWithPassword", true, {}, {"--store", "postgresql://kit:s3cret@127.0.0.1:1/kit", "users"}, 2,
                  Stream::kErr, "postgresql://kit:***@127.0.0.1:1/kit carries a password"},
        ErrorCase{"StoreUrlWithPasswordAfterCommand", true, {},
                  {"users", "--store", "postgresql://kit@127.0.0.1:1/kit?password=s3cret"}, 2, Stream::kErr,
                  "password=*** carries a password"},
        ErrorCase{"StoreUnreachable", true, {}, {"--store", "postgresql://kit@127.0.0.1:1/kit", "users"}, 2,
                  Stream::kErr, "postgresql://kit@127.0.0.1:1/kit"},
        ErrorCase{"StoreMigrateToItself", true, {}, {"store", "migrate", "--from", "local", "--to", "local"}, 2,
                  Stream::kErr, "are the same"},
        ErrorCase{"StoreMigrateOfNoUsers", true, {}, {"store", "migrate", "--from", "local", "--to", "@other.db"}, 0,
                  Stream::kOut, "moved 0 users (0 recordings), skipped 0"},
        // No setup: exit 2 and the command that fixes it.
        ErrorCase{"VerifyBeforeSetup", false, {}, {"verify", "alice", kSpeech}, 2, Stream::kErr,
                  "is not set up (run `vox setup`)"},
        ErrorCase{"EnrolBeforeSetup", false, {}, {"enrol", "alice", kSpeech}, 2, Stream::kErr,
                  "is not set up (run `vox setup`)"},
        ErrorCase{"UsersBeforeSetup", false, {}, {"users"}, 2, Stream::kErr, "is not set up (run `vox setup`)"},
        ErrorCase{"RemoveBeforeSetup", false, {}, {"remove", "alice"}, 2, Stream::kErr,
                  "is not set up (run `vox setup`)"},
        // A working folder vox cannot write to: exit 2.
        ErrorCase{"UserStoreCannotBeOpened", true,
                  [](VoxTest& t) { std::filesystem::create_directory(t.Work("users.db")); },
                  {"enrol", "alice", kSpeech}, 2, Stream::kErr, "users.db"},
        ErrorCase{"IncomingFolderCannotBeMade", true,
                  [](VoxTest& t) { vp::testing::WriteText(t.Work("incoming"), "in the way"); },
                  {"enrol", "alice", kSpeech}, 2, Stream::kErr, "incoming"},
        // A recording that cannot be read: exit 2, the system's reason.
        // Recordings refused before the engine is asked: exit 1, the reason on stdout.
        ErrorCase{"EnrolMissingFile", true, {}, {"enrol", "alice", "@missing.wav"}, 2, Stream::kErr,
                  "missing.wav: not enrolled: cannot read: No such file or directory"},
        ErrorCase{"EnrolNotAudio", true, {}, {"enrol", "alice", "@notes.wav"}, 1, Stream::kOut,
                  "notes.wav: refused: not audio"},
        ErrorCase{"EnrolTooShort", true, {}, {"enrol", "alice", "@short.wav"}, 1, Stream::kOut,
                  "short.wav: refused: too short"},
        ErrorCase{"VerifyMissingFile", true, {}, {"verify", "alice", "@missing.wav"}, 2, Stream::kErr,
                  "missing.wav: cannot read: No such file or directory"},
        ErrorCase{"VerifyUnknownUser", true, {}, {"verify", "bob", kSpeech}, 1, Stream::kOut,
                  "bob: refused: unknown user"},
        ErrorCase{"RemoveUnknownUser", true, {}, {"remove", "bob"}, 1, Stream::kOut, "bob: not removed: unknown user"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vox::testing
