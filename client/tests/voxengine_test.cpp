// VoxEngine over a stand-in engine: how its methods reach the engine, what
// they return, the events, errors, creation, and the recording methods'
// behaviour without a recording.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "voxengine_fixture.h"
#include "vp/platform/automation_error.h"
#include "vp/settings/settings_store.h"
#include "vp/voxbridge/voxengine_sink.h"

namespace vp::voxbridge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::VoxEngineFixture;
namespace engine = vocaproof;

// The tests script the engine's answers and events through the fixture, create a VoxEngine, call
// it, and compare its results with the calls the engine logged. Methods are reached both through
// Invoke, where errors come back as a status and message, and directly, where they are thrown.
// Events travel from the scripted engine through a connection point to a sink made of two lambdas.
// Password lookup uses the settings store instead of the engine.
class VoxEngineTest : public VoxEngineFixture {};

// One row of the table below: a client method with its arguments, the engine method expected to
// serve it with its scripted answer, and the call and result that must follow.
struct EngineCallCase {
  const char* name;
  DispId method;
  std::vector<Variant> args;
  DispId engine_method;
  // The prefix gives the type of the answer: "i:" an integer, "d:" a double, and "e:" an error
  // with its code and message.
  const char* engine_answer;
  // The engine method's number, then its arguments, joined by bars: "2|alice|a.wav" is method 2
  // with two arguments.
  std::string expected_call;
  Variant expected_result;
};

// An integer answer becomes true only when it is exactly 1, so 0, -1 and 2 all give false.
// Trimming removes spaces but not tabs: " a.wav\t" arrives as "a.wav\t", and a name of three
// spaces arrives empty but is still passed on. Scores come back as doubles, -1 and 0 included.
TEST_F(VoxEngineTest, MethodsReachTheEngineWithArgumentsTrimmedOfSpacesAndConvertItsResults) {
  const Variant kTrue = Variant::FromBool(true);
  const Variant kFalse = Variant::FromBool(false);
  const std::vector<EngineCallCase> cases = {
      {"enrolled", kDispIdTrainnow, {"  alice  ", " /x/a b.wav "}, engine::kDispIdAddTrain, "i:1", "2|alice|/x/a b.wav", kTrue},
      {"not similar", kDispIdTrainnow, {"alice", "a.wav"}, engine::kDispIdAddTrain, "i:0", "2|alice|a.wav", kFalse},
      {"already enrolled", kDispIdTrainnow, {"alice", "a.wav"}, engine::kDispIdAddTrain, "i:-1", "2|alice|a.wav", kFalse},
      {"two is not one", kDispIdTrainnow, {"alice", "a.wav"}, engine::kDispIdAddTrain, "i:2", "2|alice|a.wav", kFalse},
      {"tabs stay", kDispIdTrainnow, {"\talice\t", " a.wav\t"}, engine::kDispIdAddTrain, "i:1", "2|\talice\t|a.wav\t", kTrue},
      {"spaces only", kDispIdTrainnow, {"   ", "a.wav"}, engine::kDispIdAddTrain, "i:0", "2||a.wav", kFalse},
      {"score", kDispIdCheckVoice, {" bob ", "p.wav "}, engine::kDispIdDoEval, "d:87.123456789012345", "3|bob|p.wav",
       Variant(87.123456789012345)},
      {"handed in again", kDispIdCheckVoice, {"bob", "p.wav"}, engine::kDispIdDoEval, "d:-1", "3|bob|p.wav", Variant(-1.0)},
      {"unknown user", kDispIdCheckVoice, {"bob", "p.wav"}, engine::kDispIdDoEval, "d:0", "3|bob|p.wav", Variant(0.0)},
      {"remove training", kDispIdRemoveTraining, {" bob ", " m.text "}, engine::kDispIdRemoveTrain, "i:1", "5|bob|m.text", kTrue},
      {"remove training fails", kDispIdRemoveTraining, {"bob", "m"}, engine::kDispIdRemoveTrain, "i:0", "5|bob|m", kFalse},
      {"remove user", kDispIdRemoveUser, {" bob "}, engine::kDispIdRemoveUser, "i:1", "6|bob", kTrue},
      {"save", kDispIdSaveSettings, {" /w/users.xml "}, engine::kDispIdSaveConfig, "i:1", "7|/w/users.xml", kTrue},
      {"load fails", kDispIdLoadSettings, {" /w/users.xml"}, engine::kDispIdLoadConfig, "i:0", "8|/w/users.xml", kFalse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineAnswers(c.engine_method, c.engine_answer);
    Ref<IVoxEngineDual> vox = CreateVoxEngine();
    ASSERT_TRUE(vox);
    // Counted after creation, so that calls logged by earlier rows or by creating the object do
    // not enter the comparison.
    const std::size_t calls_before = EngineCalls().size();
    const CallResult result = vox->Invoke(c.method, c.args);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.value, c.expected_result);
    const auto calls = EngineCalls();
    // Exactly one more call means that the method neither retries nor asks the engine anything
    // else. It is an ASSERT because back() needs a non-empty list.
    ASSERT_EQ(calls.size(), calls_before + 1);
    EXPECT_EQ(calls.back(), c.expected_call);
  }
}

TEST_F(VoxEngineTest, CheckVoiceReturnsTheEnginesDoubleBitForBit) {
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  // Compared as bits because == treats -0 and 0 as equal. The list also holds the smallest
  // positive double and values that would change if they passed through a float or a rounded text.
  for (const char* text : {"-1", "0", "-0", "0.30000000000000004", "4.9406564584124654e-324", "99.99999999999999"}) {
    EngineAnswers(engine::kDispIdDoEval, std::string("d:") + text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(vox->CheckVoice("u", "f")), std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)))
        << text;
  }
}

TEST_F(VoxEngineTest, TheClientNeverSetsTheEnginesPath) {
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  vox->Trainnow("a", "b");
  vox->CheckVoice("a", "b");
  vox->RemoveTraining("a", "b");
  vox->RemoveUser("a");
  vox->SaveSettings("c");
  vox->LoadSettings("c");
  // The prefix "4|" marks a logged call of engine method 4, the one that none of these six methods
  // may use.
  for (const auto& call : EngineCalls()) EXPECT_NE(call.substr(0, 2), "4|") << call;
}

TEST_F(VoxEngineTest, ProgressEventsArriveInOrderAndUnchangedBeforeTheMethodReturns) {
  EngineFires(engine::kDispIdAddTrain, "0,30,70,100");
  // The negative value and both ends of the 32-bit range show that progress is passed on without
  // clamping to 0..100.
  EngineFires(engine::kDispIdDoEval, "0,20,40,-7,2147483647,-2147483648");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  std::vector<std::string> seen;
  auto sink = MakeVoxEngineSink([&](std::int32_t p) { seen.push_back("training " + std::to_string(p)); },
                                [&](std::int32_t p) { seen.push_back("evaluation " + std::to_string(p)); });
  IConnectionPointContainer::Cookie cookie = 0;
  ASSERT_EQ(vox.As<IConnectionPointContainer>()->Advise(kIidVoxEngineEvents, sink, cookie), Status::kOk);

  vox->Trainnow("a", "b");
  // Markers in the same list as the events: an event delivered late, after its method had
  // returned, would appear behind its marker and break the expected order.
  seen.push_back("Trainnow returned");
  vox->CheckVoice("a", "b");
  seen.push_back("CheckVoice returned");
  EXPECT_THAT(seen, ElementsAre("training 0", "training 30", "training 70", "training 100", "Trainnow returned",
                                "evaluation 0", "evaluation 20", "evaluation 40", "evaluation -7",
                                "evaluation 2147483647", "evaluation -2147483648", "CheckVoice returned"));
}

TEST_F(VoxEngineTest, AHandlerMayDropTheLastReferenceDuringAnEvent) {
  EngineFires(engine::kDispIdAddTrain, "0,30,70,100");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  // Keeps the object reachable for the call after the handler has emptied vox; it holds no
  // reference of its own.
  IVoxEngineDual* raw = vox.get();
  int events = 0;
  // The first event releases the test's reference while Trainnow is still running. For the later
  // events vox is already empty, so reset() does nothing.
  auto sink = MakeVoxEngineSink([&](std::int32_t) { ++events, vox.reset(); }, nullptr);
  IConnectionPointContainer::Cookie cookie = 0;
  ASSERT_EQ(vox.As<IConnectionPointContainer>()->Advise(kIidVoxEngineEvents, sink, cookie), Status::kOk);
  EXPECT_TRUE(raw->Trainnow("a", "b"));
  // All four events arrive, so the object stays alive until the running call has ended, although
  // its caller let go at the first event.
  EXPECT_EQ(events, 4);
}

TEST_F(VoxEngineTest, AnEngineErrorReachesTheCallerAsTheMethodsError) {
  // 0x80020009 is the standard code for an exception raised by the called object and 0x8007000E
  // the one for lack of memory. Each must keep its own status instead of becoming a general
  // failure.
  EngineAnswers(engine::kDispIdAddTrain, "e:0x80020009:the engine failed");
  EngineAnswers(engine::kDispIdDoEval, "e:0x8007000E:no memory");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  const Variant args[] = {Variant("a"), Variant("b")};
  CallResult result = vox->Invoke(kDispIdTrainnow, args);
  EXPECT_EQ(result.status, Status::kException);
  EXPECT_EQ(result.message, "the engine failed");
  result = vox->Invoke(kDispIdCheckVoice, args);
  EXPECT_EQ(result.status, Status::kOutOfMemory);
  try {
    vox->Trainnow("a", "b");
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.status(), Status::kException);
  }
}

TEST_F(VoxEngineTest, CreatingWithoutARegisteredEngineFailsWithTheEnginesCreationError) {
  UnregisterEngine();
  Ref<IUnknown> vox;
  std::string why;
  // The engine is needed at creation, not at the first method call: the error appears here and the
  // reference stays empty.
  EXPECT_EQ(CreateObject(kProgIdVoxEngine, vox, &why), Status::kClassNotRegistered) << why;
  EXPECT_FALSE(vox);
}

TEST_F(VoxEngineTest, SleepxReturnsTrueAndANegativeCountSleepsNoTime) {
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  EXPECT_TRUE(vox->Sleepx(0));
  EXPECT_TRUE(vox->Sleepx(-1));
  EXPECT_TRUE(vox->Sleepx(1));
  // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit an int
  // before the minus sign is applied.
  const Variant args[] = {Variant(-2147483647 - 1)};
  EXPECT_EQ(vox->Invoke(kDispIdSleepx, args).value, Variant::FromBool(true));
}

TEST_F(VoxEngineTest, PasswordretReadsTheUsersPasswordTableAndAnOverflowIsTheCallsError) {
  settings::SettingsStore store("Talvoren");
  ASSERT_TRUE(store.Write("Passwords", "Total", "2"));
  // Names and passwords share a number: name 2 in ActualPasswords belongs to password 2 in
  // Passwords, and Total says how many there are. Looking up "ALICE" finds " Alice ", so case and
  // outer spaces are ignored, and the password comes back without its spaces.
  ASSERT_TRUE(store.Write("ActualPasswords", "1", "carol"));
  ASSERT_TRUE(store.Write("ActualPasswords", "2", " Alice "));
  ASSERT_TRUE(store.Write("Passwords", "2", " s3cret "));
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  const Variant alice[] = {Variant("ALICE")};
  EXPECT_EQ(vox->Invoke(kDispIdPasswordret, alice).value, Variant("s3cret"));
  // An unknown user is not an error: the call returns this fixed text.
  EXPECT_EQ(vox->passwordret("dave"), "NULL2");

  // Above 2147483647, the largest 32-bit signed integer, so the count itself cannot be converted
  // and the lookup fails even for a user who is present.
  ASSERT_TRUE(store.Write("Passwords", "Total", "3000000000"));
  EXPECT_EQ(vox->Invoke(kDispIdPasswordret, alice).status, Status::kOverflow);
}

}  // namespace
}  // namespace vp::voxbridge
