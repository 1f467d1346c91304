#pragma once
// The client engine's interfaces, for applications.
//
// VoxEngine is created by its ProgID "Voxbridge.VoxEngine" (or its CLSID)
// through the component layer; every object hosts an engine instance of its
// own. A C++ application calls it through IVoxEngineDual; any caller can use
// its dispatch interface _VoxEngine by name or DISPID:
//
//   vp::Ref<IVoxEngineDual> vox;
//   std::string why;
//   if (vp::CreateObject(vp::voxbridge::kProgIdVoxEngine, vox, &why) != vp::Status::kOk) { ... why ... }
//   vp::IConnectionPointContainer::Cookie cookie = 0;
//   vox.As<vp::IConnectionPointContainer>()->Advise(
//       vp::voxbridge::kIidVoxEngineEvents,
//       vp::voxbridge::MakeVoxEngineSink([](std::int32_t p) { ... }, [](std::int32_t p) { ... }), cookie);
//   bool enrolled = vox->Trainnow("alice", "/home/alice/take1.wav");
//   double score = vox->CheckVoice("alice", "/home/alice/probe.wav");
//   std::string verdict = vox->VerifyVoice("alice", "/home/alice/probe.wav");  // JSON, through the kit
//
// Errors that a call raises (the engine's own errors, a failed copy of a
// recording, a password count that overflows) come as vp::AutomationError to
// C++ callers and as a CallResult status through Invoke. Booleans are
// automation Booleans through Invoke (-1 true, 0 false).

#include <array>
#include <cstdint>
#include <string>

#include "vp/platform/dispatch.h"
#include "vp/voxbridge/voxbridge_ids.h"

// The methods of _VoxEngine as C++ calls.
class IVoxEngine {
 public:
  virtual bool Sleepx(std::int32_t millisecs) = 0;
  virtual std::string passwordret(const std::string& username) = 0;
  virtual bool StartRecordX() = 0;
  virtual bool StopRecordX() = 0;
  virtual std::string errorreport() = 0;
  virtual bool StartRecord() = 0;
  virtual bool StopRecord() = 0;
  virtual bool Trainnow(const std::string& username, const std::string& pathoffile) = 0;
  virtual bool LoadSettings(const std::string& filexml) = 0;
  virtual bool SaveSettings(const std::string& filexml) = 0;
  virtual double CheckVoice(const std::string& username, const std::string& pathoffile) = 0;
  virtual bool RemoveTraining(const std::string& username, const std::string& pathoffile) = 0;
  virtual bool RemoveUser(const std::string& username) = 0;

  // Members that go through the kit library (vp/kit/kit.h) in the kit's
  // default working folder, the one the engine object works in. Their
  // results are JSON text with the field names of `vox --json`
  // (vp/kit/json.h); a refusal is a result, a failure of the kit (its store,
  // the engine, a file) is the call's error.
  //
  // Enrols the recordings (paths separated by newlines) in order: a JSON
  // array with one enrolment result per recording.
  virtual std::string EnrolRecordings(const std::string& username, const std::string& pathsoffiles) = 0;
  // Verifies the recording against the user's enrolment with the kit's
  // default scorer (calibrated) and threshold: a JSON verification result.
  virtual std::string VerifyVoice(const std::string& username, const std::string& pathoffile) = 0;
  // The same with a scorer ("calibrated", "kit" or "sphericity"; empty: the
  // default) and a threshold from 0 to 100 (negative: the scorer's default).
  virtual std::string VerifyVoiceWith(const std::string& username, const std::string& pathoffile,
                                      const std::string& scorer, double threshold) = 0;

  // The parts of the score the last CheckVoice of this object returned,
  // score = (5 * V + T) / 6, in percent: V, how alike the variances of the
  // first enrolled recording and the test are; T, how alike their
  // trajectories are. -1 when that CheckVoice gave no score.
  virtual double LastVarianceSimilarity() = 0;
  virtual double LastTrajectorySimilarity() = 0;

 protected:
  ~IVoxEngine() = default;
};

namespace vp::voxbridge {

namespace typeinfo_detail {
inline constexpr std::array<ParamInfo, 1> kMillisecs{{{"millisecs", VarType::kI4}}};
inline constexpr std::array<ParamInfo, 1> kUsername{{{"username", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 0> kNone{};
inline constexpr std::array<ParamInfo, 2> kUserAndFile{{{"username", VarType::kBstr}, {"pathoffile", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kFilexml{{{"filexml", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 1> kPercent{{{"percentdone", VarType::kI4}}};
inline constexpr std::array<ParamInfo, 2> kUserAndFiles{
    {{"username", VarType::kBstr}, {"pathsoffiles", VarType::kBstr}}};
inline constexpr std::array<ParamInfo, 4> kUserFileScorerThreshold{{{"username", VarType::kBstr},
                                                                    {"pathoffile", VarType::kBstr},
                                                                    {"scorer", VarType::kBstr},
                                                                    {"threshold", VarType::kR8}}};

inline constexpr std::array<MemberInfo, 18> kMethods{{
    {"Sleepx", kDispIdSleepx, kMillisecs, VarType::kBool, "method Sleepx"},
    {"passwordret", kDispIdPasswordret, kUsername, VarType::kBstr, "method passwordret"},
    {"StartRecordX", kDispIdStartRecordX, kNone, VarType::kBool, "method StartRecordX"},
    {"StopRecordX", kDispIdStopRecordX, kNone, VarType::kBool, "method StopRecordX"},
    {"errorreport", kDispIdErrorreport, kNone, VarType::kBstr, "method errorreport"},
    {"StartRecord", kDispIdStartRecord, kNone, VarType::kBool, "method StartRecord"},
    {"StopRecord", kDispIdStopRecord, kNone, VarType::kBool, "method StopRecord"},
    {"Trainnow", kDispIdTrainnow, kUserAndFile, VarType::kBool, "method Trainnow"},
    {"LoadSettings", kDispIdLoadSettings, kFilexml, VarType::kBool, "method LoadSettings"},
    {"SaveSettings", kDispIdSaveSettings, kFilexml, VarType::kBool, "method SaveSettings"},
    {"CheckVoice", kDispIdCheckVoice, kUserAndFile, VarType::kR8, "method CheckVoice"},
    {"RemoveTraining", kDispIdRemoveTraining, kUserAndFile, VarType::kBool, "method RemoveTraining"},
    {"RemoveUser", kDispIdRemoveUser, kUsername, VarType::kBool, "method RemoveUser"},
    {"EnrolRecordings", kDispIdEnrolRecordings, kUserAndFiles, VarType::kBstr,
     "method EnrolRecordings: enrols recordings through the kit; a JSON array of results"},
    {"VerifyVoice", kDispIdVerifyVoice, kUserAndFile, VarType::kBstr,
     "method VerifyVoice: verifies through the kit; a JSON result"},
    {"VerifyVoiceWith", kDispIdVerifyVoiceWith, kUserFileScorerThreshold, VarType::kBstr,
     "method VerifyVoiceWith: verifies through the kit by a scorer and threshold; a JSON result"},
    {"LastVarianceSimilarity", kDispIdLastVarianceSimilarity, kNone, VarType::kR8,
     "method LastVarianceSimilarity: V of the last CheckVoice's score; -1 when it gave none"},
    {"LastTrajectorySimilarity", kDispIdLastTrajectorySimilarity, kNone, VarType::kR8,
     "method LastTrajectorySimilarity: T of the last CheckVoice's score; -1 when it gave none"},
}};

inline constexpr std::array<MemberInfo, 2> kEvents{{
    {"ProgressofEvaluation", kDispIdProgressofEvaluation, kPercent, VarType::kEmpty, "event ProgressofEvaluation"},
    {"ProgressofTraining", kDispIdProgressofTraining, kPercent, VarType::kEmpty, "event ProgressofTraining"},
}};
}  // namespace typeinfo_detail

inline constexpr InterfaceInfo kVoxEngineInfo{"_VoxEngine", kIidVoxEngine, typeinfo_detail::kMethods, ""};
inline constexpr InterfaceInfo kVoxEngineEventsInfo{"__VoxEngine", kIidVoxEngineEvents, typeinfo_detail::kEvents,
                                                    ""};

static_assert(SignatureMatches<&IVoxEngine::Sleepx>(typeinfo_detail::kMethods[0]));
static_assert(SignatureMatches<&IVoxEngine::passwordret>(typeinfo_detail::kMethods[1]));
static_assert(SignatureMatches<&IVoxEngine::StartRecordX>(typeinfo_detail::kMethods[2]));
static_assert(SignatureMatches<&IVoxEngine::StopRecordX>(typeinfo_detail::kMethods[3]));
static_assert(SignatureMatches<&IVoxEngine::errorreport>(typeinfo_detail::kMethods[4]));
static_assert(SignatureMatches<&IVoxEngine::StartRecord>(typeinfo_detail::kMethods[5]));
static_assert(SignatureMatches<&IVoxEngine::StopRecord>(typeinfo_detail::kMethods[6]));
static_assert(SignatureMatches<&IVoxEngine::Trainnow>(typeinfo_detail::kMethods[7]));
static_assert(SignatureMatches<&IVoxEngine::LoadSettings>(typeinfo_detail::kMethods[8]));
static_assert(SignatureMatches<&IVoxEngine::SaveSettings>(typeinfo_detail::kMethods[9]));
static_assert(SignatureMatches<&IVoxEngine::CheckVoice>(typeinfo_detail::kMethods[10]));
static_assert(SignatureMatches<&IVoxEngine::RemoveTraining>(typeinfo_detail::kMethods[11]));
static_assert(SignatureMatches<&IVoxEngine::RemoveUser>(typeinfo_detail::kMethods[12]));
static_assert(SignatureMatches<&IVoxEngine::EnrolRecordings>(typeinfo_detail::kMethods[13]));
static_assert(SignatureMatches<&IVoxEngine::VerifyVoice>(typeinfo_detail::kMethods[14]));
static_assert(SignatureMatches<&IVoxEngine::VerifyVoiceWith>(typeinfo_detail::kMethods[15]));
static_assert(SignatureMatches<&IVoxEngine::LastVarianceSimilarity>(typeinfo_detail::kMethods[16]));
static_assert(SignatureMatches<&IVoxEngine::LastTrajectorySimilarity>(typeinfo_detail::kMethods[17]));

}  // namespace vp::voxbridge

// The dual interface _VoxEngine: the C++ methods and the same methods by name
// and DISPID on one object.
class IVoxEngineDual : public vp::IDispatch, public IVoxEngine {
 public:
  static constexpr vp::Guid kIid = vp::voxbridge::kIidVoxEngine;

 protected:
  ~IVoxEngineDual() = default;
};
