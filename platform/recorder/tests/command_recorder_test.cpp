// The command language: both ways the client spells its commands, letter
// case, and the result code of every kind of mistake.

#include <set>
#include <utility>

#include "recorder_fixture.h"

namespace vp::recorder::testing {
namespace {

// GoogleTest builds a new fixture for each test, so home_ exists before SetUp uses it and lasts
// until the test body is done.
class CommandRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFileDevice(home_, LoadSpeech(kSourceRateHz, 1)); }

  vp::testing::ScopedTestHome home_;
};

struct Step {
  std::string command;
  RecorderCode expected;
};

// A sequence run in order on one recorder, so a step can depend on the aliases and settings that
// earlier steps left.
struct Script {
  const char* name;
  std::vector<Step> steps;
};

// Runs each script and compares the code of every step. No script starts a capture: each record
// command either names an alias that is not open or is refused for its words or value, so the
// results do not depend on timing.
TEST_F(CommandRecorderTest, ScriptsGiveTheirCodes) {
  using enum RecorderCode;
  // Several codes depend on the order of checks. "set nosuch bitspersample 8" gives kUnknownAlias
  // because the alias is looked up before the value is judged, while "play a" gives kBadCommand
  // because an unknown verb already fails in the parser. The "status a mode" after the refused
  // opens shows that none of them left the alias open; the one near the end of the last script
  // shows that refused commands, "close a now" among them, did not close it. The rates 7999 and
  // 192001 lie one step outside the accepted range.
  const Script scripts[] = {
      {"the locked variant's setup",
       {{"open new type waveaudio alias mywav", kOk},
        {"set mywav time format ms bitspersample 16 samplespersec 22050", kOk},
        {"stop mywav", kOk},
        {"close mywav", kOk}}},
      {"the plain variant's setup",
       {{"Open New type WaveAudio alias wave", kOk},
        {"set wave bitspersample 16", kOk},
        {"set wave samplespersec 22050", kOk},
        {"set wave channels 1", kOk},
        {"stop wave", kOk},
        {"close wave", kOk}}},
      {"keywords and aliases in any case, extra blanks",
       {{"OPEN NEW TYPE WAVEAUDIO ALIAS MyWav", kOk},
        {"  SET mywav\tTIME FORMAT MS  BitsPerSample 16 SAMPLESPERSEC 44100 Channels 2 ", kOk},
        {"set MYWAV time format milliseconds", kOk},
        {"Close MYWAV", kOk}}},
      {"an alias is open once",
       {{"open new type waveaudio alias a", kOk},
        {"open new type waveaudio alias A", kAliasInUse},
        {"close a", kOk},
        {"open new alias a type waveaudio", kOk},
        {"close a", kOk}}},
      {"commands on an alias that is not open",
       {{"set nosuch bitspersample 16", kUnknownAlias},
        {"set nosuch bitspersample 8", kUnknownAlias},
        {"record nosuch", kUnknownAlias},
        {"stop nosuch", kUnknownAlias},
        {"save nosuch out.wav", kUnknownAlias},
        {"status nosuch mode", kUnknownAlias},
        {"close nosuch", kUnknownAlias},
        {"open new type waveaudio alias a", kOk},
        {"close a", kOk},
        {"stop a", kUnknownAlias},
        {"close a", kUnknownAlias}}},
      {"save before any recording",
       {{"open new type waveaudio alias a", kOk},
        {"save a out.wav", kNothingRecorded},
        {"close a", kOk}}},
      {"commands that are not this recorder's",
       {{"", kBadCommand},
        {"open", kBadCommand},
        {"play a", kBadCommand},
        {"open new type cdaudio alias a", kBadCommand},
        {"open new type waveaudio", kBadCommand},
        {"open new type waveaudio alias", kBadCommand},
        {"open new type waveaudio alias a b", kBadCommand},
        {"open old type waveaudio alias a", kBadCommand},
        {"status a mode", kUnknownAlias}}},
      {"bad values and words after an open alias",
       {{"open new type waveaudio alias a", kOk},
        {"set a", kBadCommand},
        {"set a bitspersample 8", kBadCommand},
        {"set a bitspersample 24", kBadCommand},
        {"set a samplespersec 7999", kBadCommand},
        {"set a samplespersec 192001", kBadCommand},
        {"set a samplespersec -22050", kBadCommand},
        {"set a samplespersec 22050x", kBadCommand},
        {"set a channels 0", kBadCommand},
        {"set a channels 3", kBadCommand},
        {"set a time format frames", kBadCommand},
        {"set a volume 5", kBadCommand},
        {"set a samplespersec", kBadCommand},
        {"record a to", kBadCommand},
        {"record a to 0", kBadCommand},
        {"record a to -5", kBadCommand},
        {"record a to 7200001", kBadCommand},
        {"record a from 5", kBadCommand},
        {"stop a now", kBadCommand},
        {"save a", kBadCommand},
        {"save a \"\"", kBadCommand},
        {"status a volume", kBadCommand},
        {"close a now", kBadCommand},
        {"status a mode", kOk},
        {"close a", kOk}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // A new recorder for each script, so an alias left open by a failed step cannot disturb the
    // next script.
    CommandRecorder recorder;
    for (const Step& step : script.steps) {
      // EXPECT rather than ASSERT lets the remaining steps run after a mismatch; the command is
      // printed with it, and the trace above adds the name of the script.
      EXPECT_EQ(recorder.Send(step.command), Code(step.expected)) << step.command;
    }
  }
}

// The device name is read from the environment at each open, so changing the variable between two
// commands on the same recorder is enough. The close after the failed open must give
// kUnknownAlias, as the alias is added only once the device is open.
TEST_F(CommandRecorderTest, AMissingCaptureDeviceLeavesTheAliasClosed) {
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "vp_no_such_capture_device");
  CommandRecorder recorder;
  EXPECT_EQ(recorder.Send("open new type waveaudio alias a"), Code(RecorderCode::kNoCaptureDevice));
  EXPECT_EQ(recorder.Send("close a"), Code(RecorderCode::kUnknownAlias));
  // An empty name means the default device again.
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "");
  EXPECT_EQ(recorder.Send("open new type waveaudio alias a"), 0u);
  EXPECT_EQ(recorder.Send("close a"), 0u);
}

TEST_F(CommandRecorderTest, StatusTellsModeAndPosition) {
  CommandRecorder recorder;
  // Starts with text in it, so that the empty reply after open proves that Send cleared it and did
  // not merely leave it alone.
  std::string reply = "stale";
  ASSERT_EQ(recorder.Send("open new type waveaudio alias a", reply), 0u);
  EXPECT_EQ(reply, "");
  ASSERT_EQ(recorder.Send("status a mode", reply), 0u);
  EXPECT_EQ(reply, "stopped");
  ASSERT_EQ(recorder.Send("status a position", reply), 0u);
  // With no recording yet there are 0 frames, divided by the default rate of 22050.
  EXPECT_EQ(reply, "0");
  // reply still holds "0" from the position query, so the check below shows that a refused command
  // clears it too.
  EXPECT_EQ(recorder.Send("status a speed", reply), Code(RecorderCode::kBadCommand));
  EXPECT_EQ(reply, "");
}

// The second open fails only if both calls reach the same recorder.
TEST_F(CommandRecorderTest, TheProcessRecorderKeepsAliasesBetweenCalls) {
  EXPECT_EQ(ProcessRecorder().Send("open new type waveaudio alias shared"), 0u);
  EXPECT_EQ(ProcessRecorder().Send("open new type waveaudio alias shared"), Code(RecorderCode::kAliasInUse));
  // That recorder outlives the test, so the alias has to be closed here or it would stay open for
  // later tests in the same process.
  EXPECT_EQ(ProcessRecorder().Send("close shared"), 0u);
}

TEST(RecorderErrorStringTest, EveryCodeHasItsOwnShortText) {
  using enum RecorderCode;
  std::set<std::string> texts;
  // The codes are listed by hand: a new one must be added here and to the count of 7 below. The
  // set drops duplicates, so two codes with the same text would leave 6.
  for (RecorderCode code : {kOk, kAliasInUse, kUnknownAlias, kNoCaptureDevice, kNothingRecorded, kCannotWrite,
                            kBadCommand}) {
    const std::string text = ErrorString(static_cast<std::uint32_t>(code));
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 1023u);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 7u) << "two codes share a text";
  // No row has this number, so the text comes from the fallback, which must name the code and
  // differ from each text in the table.
  const std::string unknown = ErrorString(12345);
  EXPECT_NE(unknown.find("12345"), std::string::npos) << unknown;
  EXPECT_EQ(texts.count(unknown), 0u);
}

}  // namespace
}  // namespace vp::recorder::testing
