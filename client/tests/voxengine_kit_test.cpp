// VoxEngine's members that go through the kit library, with the real engine
// on real speech (Debian package asterisk-core-sounds-en-wav; the impostor is
// the French speaker of testdata/speech): the type information, an
// enrolment and verifications by Invoke, and their errors. The kit's mutexes
// exist, as the lock program keeps them, so that the kit's own engine object
// really waits for them inside a member of this one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "voxengine_fixture.h"
#include "vp/locks/named_mutex.h"
#include "vp/voxbridge/voxengine_sink.h"

namespace vp::voxbridge {
namespace {

using testing::VoxEngineFixture;

// The prompt is given without its extension: Speech("vm-options") ends in "/vm-options.wav". The
// path is absolute, so the sound package must be installed on the machine that runs the tests.
std::string Speech(const std::string& prompt) {
  return "/usr/share/asterisk/sounds/en_US_f_Allison/" + prompt + ".wav";
}
const std::string kImpostor = std::string(VP_SPEECH_FOLDER) + "/armelle1.wav";

// Each test starts with the client module and the real engine registered in its own test home, the
// three kit mutexes in existence, and one VoxEngine made through the registry. Enrolments
// therefore do not carry over: a test that needs a known user enrols it itself.
class VoxEngineKitTest : public VoxEngineFixture {
 protected:
  void SetUp() override {
    VoxEngineFixture::SetUp();
    std::shared_ptr<Module> engine;
    std::string why;
    ASSERT_EQ(Module::Load(VP_ENGINE_MODULE, engine, &why), Status::kOk) << why;
    ASSERT_EQ(engine->RegisterServer(), Status::kOk);
    // The kit's working folder, the engine's, with the model list.
    std::filesystem::create_directories(SystemFolder() + "/Vocaproof");
    std::filesystem::copy_file(VP_MODEL_LIST, SystemFolder() + "/Vocaproof/ml1.text");
    // The kit in the client module finds the shipped model list and
    // calibration as in an installation: <prefix>/share/vocaproof, two
    // folders up from the module's own.
    const std::filesystem::path shipped = std::filesystem::path(LibraryFolder()) / "../../share/vocaproof";
    // LibraryFolder() is home/lib below the test home, so the two ".." steps lead to
    // share/vocaproof directly below the test home. The base SetUp has already made home/lib,
    // which the ".." steps need in order to resolve.
    std::filesystem::create_directories(shipped);
    for (const char* name : {"ml1.text", "calibration.text"}) {
      std::filesystem::copy_file(std::filesystem::path(VP_MODEL_LIST).parent_path() / name, shipped / name);
    }
    // Without these mutexes a wait for the lock ends at once as failed and the guarded work runs
    // all the same, so the tests could pass without any locking taking place.
    for (const auto name : {locks::kRecordMutex, locks::kTrainingMutex, locks::kVoiceMutex}) {
      // Create gives an empty optional on failure. The owner is stored rather than dropped so that
      // it lasts as long as the test.
      owners_.push_back(locks::NamedMutexOwner::Create(name, &why));
      ASSERT_TRUE(owners_.back()) << why;
    }
    // Made last, because creation by ProgID looks up the registrations entered above. The fatal
    // check keeps a test body from running on a null reference.
    vox_ = CreateVoxEngine();
    ASSERT_TRUE(vox_);
  }

  // The member's JSON result by Invoke, or the call's failure.
  nlohmann::json Call(DispId dispid, std::vector<Variant> args) {
    const CallResult result = vox_->Invoke(dispid, args);
    EXPECT_TRUE(result.ok()) << result.message;
    // The failure is already recorded by then. The JSON null lets the caller go on to its own
    // checks, such as is_array() in the enrolment test, which stops before an element is read.
    if (!result.ok()) return nullptr;
    return nlohmann::json::parse(result.value.bstr());
  }

  // Declared before vox_ and so destroyed after it: the mutexes still exist while the object is
  // released.
  std::vector<std::optional<locks::NamedMutexOwner>> owners_;
  Ref<IVoxEngineDual> vox_;
};

TEST_F(VoxEngineKitTest, TypeInformationListsTheKitMembersAfterTheOriginalDispids) {
  struct Member {
    const char* name;
    DispId dispid;
    std::vector<VarType> params;
    VarType result;
  };
  const VarType s = VarType::kBstr;
  // The rows stand in the order of the type information, since the loop compares by index; a new
  // member needs its row at the same position. The DISPIDs are written as literals, so changing a
  // kDispId constant cannot silently change the expectation too.
  const std::vector<Member> members{
      {"Sleepx", 0x6003000F, {VarType::kI4}, VarType::kBool},
      {"passwordret", 0x60030010, {s}, s},
      {"StartRecordX", 0x60030013, {}, VarType::kBool},
      {"StopRecordX", 0x60030014, {}, VarType::kBool},
      {"errorreport", 0x60030015, {}, s},
      {"StartRecord", 0x60030016, {}, VarType::kBool},
      {"StopRecord", 0x60030017, {}, VarType::kBool},
      {"Trainnow", 0x60030018, {s, s}, VarType::kBool},
      {"LoadSettings", 0x60030019, {s}, VarType::kBool},
      {"SaveSettings", 0x6003001A, {s}, VarType::kBool},
      {"CheckVoice", 0x6003001B, {s, s}, VarType::kR8},
      {"RemoveTraining", 0x6003001C, {s, s}, VarType::kBool},
      {"RemoveUser", 0x6003001D, {s}, VarType::kBool},
      {"EnrolRecordings", 0x60030020, {s, s}, s},
      {"VerifyVoice", 0x60030021, {s, s}, s},
      {"VerifyVoiceWith", 0x60030022, {s, s, s, VarType::kR8}, s},
      {"LastVarianceSimilarity", 0x60030023, {}, VarType::kR8},
      {"LastTrajectorySimilarity", 0x60030024, {}, VarType::kR8},
  };
  const InterfaceInfo& info = vox_->GetTypeInfo();
  // Fatal, because the loop below indexes info.members by the size of the table and would read
  // past the end of a shorter list.
  ASSERT_EQ(info.members.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    const MemberInfo& member = info.members[i];
    EXPECT_EQ(member.name, members[i].name);
    EXPECT_EQ(member.dispid, members[i].dispid);
    std::vector<VarType> params;
    for (const ParamInfo& param : member.params) params.push_back(param.type);
    EXPECT_EQ(params, members[i].params);
    EXPECT_EQ(member.result, members[i].result);
    DispId by_name = 0;
    // A late-bound caller gets its DISPID from this lookup, so it must agree with the type
    // information. by_name starts at 0, a value no row uses, so a lookup that leaves it unset is
    // noticed.
    ASSERT_EQ(vox_->GetIDsOfNames(members[i].name, by_name), Status::kOk);
    EXPECT_EQ(by_name, members[i].dispid);
  }
}

TEST_F(VoxEngineKitTest, EnrolsThreeRecordingsThenAcceptsTheUserAndRefusesAnImpostor) {
  // The sink's lambdas write into these two vectors by reference, so the vectors have to outlive
  // the connection made below.
  std::vector<std::int32_t> training;
  std::vector<std::int32_t> evaluation;
  IConnectionPointContainer::Cookie cookie = 0;
  ASSERT_EQ(vox_.As<IConnectionPointContainer>()->Advise(
                kIidVoxEngineEvents,
                MakeVoxEngineSink([&](std::int32_t p) { training.push_back(p); },
                                  [&](std::int32_t p) { evaluation.push_back(p); }),
                cookie),
            Status::kOk);

  const std::vector<std::string> takes{Speech("demo-abouttotry"), Speech("vm-options"), Speech("demo-congrats")};
  // The list mixes line endings on purpose. The size of 3 shows that the final "\n" adds no empty
  // fourth entry, and the comparison of "file" with takes[1] shows that the "\r" is not kept in
  // the path.
  const nlohmann::json enrolled =
      Call(kDispIdEnrolRecordings, {Variant("alice"), Variant(takes[0] + "\n" + takes[1] + "\r\n" + takes[2] + "\n")});
  ASSERT_TRUE(enrolled.is_array()) << enrolled;
  ASSERT_EQ(enrolled.size(), 3u) << enrolled;
  for (std::size_t i = 0; i < takes.size(); ++i) {
    SCOPED_TRACE(enrolled[i].dump());
    EXPECT_EQ(enrolled[i]["user"], "alice");
    EXPECT_EQ(enrolled[i]["file"], takes[i]);
    EXPECT_EQ(enrolled[i]["enrolled"], true);
    EXPECT_FALSE(enrolled[i]["name"].get<std::string>().empty());
    // The key must be absent for i = 0 and present for 1 and 2. contains() is used because
    // operator[] on a const JSON object requires the key to exist.
    EXPECT_EQ(enrolled[i].contains("V"), i > 0);  // V against the first
  }
  EXPECT_FALSE(training.empty());  // the kit's engine's progress, raised as this object's

  // This prompt is not among the three takes, so the user is accepted on speech that was not
  // enrolled.
  const nlohmann::json genuine = Call(kDispIdVerifyVoice, {Variant("alice"), Variant(Speech("demo-moreinfo"))});
  EXPECT_EQ(genuine["accepted"], true) << genuine;
  EXPECT_EQ(genuine["scorer"], "calibrated");
  EXPECT_TRUE(genuine["calibrated"].is_number()) << genuine;
  EXPECT_EQ(genuine["enrol_recordings"], 3);
  // V, T and score are read again below, where score must equal (5V + T) / 6: V = 80 and T = 50
  // would give 75.
  for (const char* field : {"score", "V", "T", "threshold", "enrol_seconds", "test_seconds", "meaning"}) {
    EXPECT_TRUE(genuine.contains(field)) << field;
  }
  // V and T are the engine's own parts of its score.
  EXPECT_NEAR((5.0 * genuine["V"].get<double>() + genuine["T"].get<double>()) / 6.0, genuine["score"].get<double>(),
              1e-9);
  // This object's own engine has scored nothing: it keeps no parts.
  for (const DispId parts : {kDispIdLastVarianceSimilarity, kDispIdLastTrajectorySimilarity}) {
    // Read after a successful verification, so -1.0 shows that VerifyVoice leaves these two values
    // of the object untouched.
    const CallResult none = vox_->Invoke(parts, {});
    ASSERT_TRUE(none.ok()) << none.message;
    EXPECT_EQ(none.value.r8(), -1.0);
  }
  // Checked before the impostor's turn, so the events can only come from the calls made so far.
  EXPECT_FALSE(evaluation.empty());

  // Call() also expects the call itself to succeed: a refused voice comes back as a normal result
  // with accepted false.
  const nlohmann::json impostor = Call(kDispIdVerifyVoice, {Variant("alice"), Variant(kImpostor)});
  EXPECT_EQ(impostor["accepted"], false) << impostor;
  EXPECT_EQ(impostor["file"], kImpostor);

  // The scorer and threshold asked for decide, and the result says so.
  struct WithCase {
    const char* scorer;
    double threshold;
    const char* expected_scorer;
    double expected_threshold;
    bool accepted;
  };
  // The recording is the one accepted above, so only scorer and threshold can change the verdict.
  // A threshold of 0 lets it pass and 100 refuses it; "Sphericity" is matched without regard to
  // case and reported in lower case. With -1 the threshold must be the one VerifyVoice used.
  for (const WithCase& c : {WithCase{"kit", 0, "kit", 0, true},
                            WithCase{"Sphericity", 100.0, "sphericity", 100.0, false},
                            WithCase{"", -1, "calibrated", genuine["threshold"].get<double>(), true}}) {
    SCOPED_TRACE(c.expected_scorer);
    const nlohmann::json verdict = Call(kDispIdVerifyVoiceWith, {Variant("alice"), Variant(Speech("demo-moreinfo")),
                                                                 Variant(c.scorer), Variant(c.threshold)});
    EXPECT_EQ(verdict["scorer"], c.expected_scorer) << verdict;
    EXPECT_EQ(verdict["threshold"], c.expected_threshold);
    EXPECT_EQ(verdict["accepted"], c.accepted);
  }
  // Ends the connection while the vectors the sink writes into still exist.
  vox_.As<IConnectionPointContainer>()->Unadvise(kIidVoxEngineEvents, cookie);
}

TEST_F(VoxEngineKitTest, ARefusalIsAResultAndAFailureIsTheCallsError) {
  // Nobody is enrolled in this test. An unknown user is still an answer, with a reason, and not a
  // failed call.
  const nlohmann::json unknown = Call(kDispIdVerifyVoice, {Variant("nobody"), Variant(Speech("demo-moreinfo"))});
  EXPECT_EQ(unknown["accepted"], false);
  EXPECT_EQ(unknown["reason"], "unknown user") << unknown;

  struct ErrorCase {
    const char* name;
    DispId dispid;
    std::vector<Variant> args;
    Status status;
  };
  const std::string probe = Speech("demo-moreinfo");
  // "alice" is not enrolled here either, so the scorer and threshold cases also show that bad
  // arguments are reported ahead of the "unknown user" result. The limit itself is allowed: 100.0
  // is accepted as a threshold in the test above, 100.5 is an error.
  for (const ErrorCase& c : {
           // A lone line break separates nothing, so the list holds no path; that is an error and
           // not an empty array.
           ErrorCase{"NoRecordings", kDispIdEnrolRecordings, {Variant("alice"), Variant("\n")},
                     Status::kInvalidArgument},
           ErrorCase{"UnknownScorer", kDispIdVerifyVoiceWith,
                     {Variant("alice"), Variant(probe), Variant("loudest"), Variant(-1.0)}, Status::kInvalidArgument},
           ErrorCase{"ThresholdAbove100", kDispIdVerifyVoiceWith,
                     {Variant("alice"), Variant(probe), Variant("kit"), Variant(100.5)}, Status::kInvalidArgument},
           ErrorCase{"EmptyUserName", kDispIdEnrolRecordings, {Variant(""), Variant(probe)}, Status::kInvalidArgument},
       }) {
    SCOPED_TRACE(c.name);
    // Invoke is used directly because Call() would count the expected failure as a test failure.
    const CallResult result = vox_->Invoke(c.dispid, c.args);
    EXPECT_EQ(result.status, c.status) << result.message;
    EXPECT_FALSE(result.message.empty());
  }
}

}  // namespace
}  // namespace vp::voxbridge
