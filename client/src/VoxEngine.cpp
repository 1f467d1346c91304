#include "VoxEngine.h"

#include <array>
#include <chrono>
#include <thread>

#include "named_lock.h"
#include "vp/password/password_lookup.h"
#include "vp/password/trim_spaces.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/message_pump.h"
#include "vp/vocaproof/vocaproof_ids.h"

namespace vp::voxbridge {
namespace {

constexpr std::array<DispatchEntry<IVoxEngine>, 18> kThunks{{
    {kDispIdSleepx, DispatchThunk<&IVoxEngine::Sleepx>},
    {kDispIdPasswordret, DispatchThunk<&IVoxEngine::passwordret>},
    {kDispIdStartRecordX, DispatchThunk<&IVoxEngine::StartRecordX>},
    {kDispIdStopRecordX, DispatchThunk<&IVoxEngine::StopRecordX>},
    {kDispIdErrorreport, DispatchThunk<&IVoxEngine::errorreport>},
    {kDispIdStartRecord, DispatchThunk<&IVoxEngine::StartRecord>},
    {kDispIdStopRecord, DispatchThunk<&IVoxEngine::StopRecord>},
    {kDispIdTrainnow, DispatchThunk<&IVoxEngine::Trainnow>},
    {kDispIdLoadSettings, DispatchThunk<&IVoxEngine::LoadSettings>},
    {kDispIdSaveSettings, DispatchThunk<&IVoxEngine::SaveSettings>},
    {kDispIdCheckVoice, DispatchThunk<&IVoxEngine::CheckVoice>},
    {kDispIdRemoveTraining, DispatchThunk<&IVoxEngine::RemoveTraining>},
    {kDispIdRemoveUser, DispatchThunk<&IVoxEngine::RemoveUser>},
    {kDispIdEnrolRecordings, DispatchThunk<&IVoxEngine::EnrolRecordings>},
    {kDispIdVerifyVoice, DispatchThunk<&IVoxEngine::VerifyVoice>},
    {kDispIdVerifyVoiceWith, DispatchThunk<&IVoxEngine::VerifyVoiceWith>},
    {kDispIdLastVarianceSimilarity, DispatchThunk<&IVoxEngine::LastVarianceSimilarity>},
    {kDispIdLastTrajectorySimilarity, DispatchThunk<&IVoxEngine::LastTrajectorySimilarity>},
}};

constexpr std::array<const InterfaceInfo*, 1> kSourceInterfaces{&kVoxEngineEventsInfo};

// The result of an engine call converted to type; a value that does not
// convert is the call's error.
Variant Converted(const Variant& value, VarType type, DispId dispid) {
  Variant out;
  if (const Status status = value.ChangeType(type, out); status != Status::kOk) {
    throw AutomationError(status, "the engine's result of DISPID " + std::to_string(dispid) +
                                      " cannot be converted: " + std::string(StatusMessage(status)));
  }
  return out;
}

// Releases a named lock when the guarded work ends, also by an error.
class LockRelease {
 public:
  // Expects a lock that is already held: the constructor acquires nothing, and the handle must
  // outlive the guard.
  explicit LockRelease(const locks::NamedMutexHandle& member) : member_(member) {}
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
  ~LockRelease() { member_.Release(); }  // a failed release is ignored

 private:
  const locks::NamedMutexHandle& member_;
};

}  // namespace

// rootdrive copies from paths_, so paths_ must stay declared before it in the class: members are
// initialised in that order. Holds is still empty here; Create fills it.
VoxEngine::VoxEngine(ModuleCounter& counter, const std::string& library_folder)
    : token_(counter.Lock()), paths_(RecordingPathsFor(library_folder)), rootdrive(paths_.recording_folder) {}

VoxEngine::~VoxEngine() = default;

Status VoxEngine::Create(ModuleCounter& counter, const std::string& library_folder, Ref<IUnknown>& object,
                         std::string* why) {
  // The object must exist before its form, because the form takes it as listener. That link is a
  // plain reference, so form and object do not keep each other alive in a cycle.
  Ref<VoxEngine> made = Ref<VoxEngine>::Adopt(new VoxEngine(counter, library_folder));
  if (const Status status = Hold::Create(*made, made->Holds, why); status != Status::kOk) return status;
  object = made.As<IUnknown>();
  return Status::kOk;
}

void* VoxEngine::QueryInterface(const Guid& iid) noexcept {
  if (iid == IUnknown::kIid) return Hand<IUnknown>(static_cast<IDispatch*>(this));
  if (iid == IDispatch::kIid) return Hand<IDispatch>(this);
  if (iid == IVoxEngineDual::kIid) return Hand<IVoxEngineDual>(this);
  if (iid == IConnectionPointContainer::kIid) return Hand<IConnectionPointContainer>(this);
  return nullptr;
}

Status VoxEngine::GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept {
  return GetIDsOfNamesFromTable(kVoxEngineInfo, name, dispid);
}

CallResult VoxEngine::Invoke(DispId dispid, std::span<const Variant> args) noexcept {
  const auto self = KeepAlive();
  return InvokeFromTable<IVoxEngine>(kVoxEngineInfo, kThunks, *this, dispid, args);
}

std::span<const InterfaceInfo* const> VoxEngine::SourceInterfaces() const noexcept { return kSourceInterfaces; }

Status VoxEngine::Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept {
  return events_.Advise(event_iid, std::move(sink), cookie);
}

Status VoxEngine::Unadvise(const Guid& event_iid, Cookie cookie) noexcept {
  return events_.Unadvise(event_iid, cookie);
}

// A ProgressTrain of 40 from the control arrives here as prog 40 and leaves as ProgressofTraining
// with the one argument 40.
void VoxEngine::FireProTraining(std::int32_t prog) {
  const std::array<Variant, 1> args{Variant(prog)};
  events_.Fire(kDispIdProgressofTraining, args);
}

void VoxEngine::FireProEvaluation(std::int32_t prog) {
  const std::array<Variant, 1> args{Variant(prog)};
  events_.Fire(kDispIdProgressofEvaluation, args);
}

Ref<VoxEngine> VoxEngine::KeepAlive() noexcept {
  // Adopt adds no reference itself; without this AddRef the returned Ref would release one that
  // belongs to a caller.
  AddRef();
  return Ref<VoxEngine>::Adopt(this);
}

Variant VoxEngine::CallEngine(DispId dispid, std::span<const std::string> args) {
  std::vector<Variant> trimmed;
  trimmed.reserve(args.size());
  // A path loses its outer spaces too: " a.wav " is sent as "a.wav".
  for (const std::string& arg : args) trimmed.emplace_back(std::string(TrimSpaces(arg)));
  // The form, and with it the control, lives as long as this object; the
  // reference keeps the control through events that drop this object's last
  // outside reference.
  const Ref<IDispatch> control = Holds->Vocaproof1();
  CallResult result = control->Invoke(dispid, trimmed);
  if (!result.ok()) throw AutomationError(result.status, result.message);
  return std::move(result.value);
}

// A result of 1 is true; 0, 2 or -1 is false without an error. A failed call or a result that does
// not convert to an integer throws instead.
bool VoxEngine::CallEngineForSuccess(DispId dispid, std::span<const std::string> args) {
  return Converted(CallEngine(dispid, args), VarType::kI4, dispid).i4() == 1;
}

bool VoxEngine::Trainnow(const std::string& username, const std::string& pathoffile) {
  const auto self = KeepAlive();
  // Acquired before the guard exists, so if this throws, the guard does not release a lock that
  // was never obtained.
  AcquireNamedLock(locks::kTrainingMutex, htrainingmutex);
  bool result = false;
  {
    // An error of the engine call releases the lock before it reaches the caller.
    const LockRelease release(htrainingmutex);
    const std::array<std::string, 2> args{username, pathoffile};
    result = CallEngineForSuccess(vocaproof::kDispIdAddTrain, args);
  }
  // Pumped after the guard's scope: a handler run here may call back into this object, and other
  // processes need not wait for it to finish.
  PumpMessages();
  return result;
}

double VoxEngine::CheckVoice(const std::string& username, const std::string& pathoffile) {
  const auto self = KeepAlive();
  AcquireNamedLock(locks::kVoiceMutex, hvoicemutex);
  double score = 0.0;
  {
    const LockRelease release(hvoicemutex);
    const std::array<std::string, 2> args{username, pathoffile};
    score = Converted(CallEngine(vocaproof::kDispIdDoEval, args), VarType::kR8, vocaproof::kDispIdDoEval).r8();
  }
  PumpMessages();
  return score;
}

double VoxEngine::LastVarianceSimilarity() {
  const auto self = KeepAlive();
  return Converted(CallEngine(vocaproof::kDispIdLastVarianceSimilarity, {}), VarType::kR8,
                   vocaproof::kDispIdLastVarianceSimilarity)
      .r8();
}

double VoxEngine::LastTrajectorySimilarity() {
  const auto self = KeepAlive();
  return Converted(CallEngine(vocaproof::kDispIdLastTrajectorySimilarity, {}), VarType::kR8,
                   vocaproof::kDispIdLastTrajectorySimilarity)
      .r8();
}

bool VoxEngine::RemoveTraining(const std::string& username, const std::string& pathoffile) {
  const auto self = KeepAlive();
  const std::array<std::string, 2> args{username, pathoffile};
  return CallEngineForSuccess(vocaproof::kDispIdRemoveTrain, args);
}

bool VoxEngine::RemoveUser(const std::string& username) {
  const auto self = KeepAlive();
  const std::array<std::string, 1> args{username};
  return CallEngineForSuccess(vocaproof::kDispIdRemoveUser, args);
}

bool VoxEngine::SaveSettings(const std::string& filexml) {
  const auto self = KeepAlive();
  const std::array<std::string, 1> args{filexml};
  return CallEngineForSuccess(vocaproof::kDispIdSaveConfig, args);
}

bool VoxEngine::LoadSettings(const std::string& filexml) {
  const auto self = KeepAlive();
  const std::array<std::string, 1> args{filexml};
  return CallEngineForSuccess(vocaproof::kDispIdLoadConfig, args);
}

// A negative count would mean about 49 days to an unsigned sleep call; it
// sleeps no time instead.
bool VoxEngine::Sleepx(std::int32_t millisecs) {
  // Blocks the calling thread without pumping messages; 0 also skips the sleep.
  if (millisecs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(millisecs));
  return true;
}

std::string VoxEngine::passwordret(const std::string& username) {
  const auto self = KeepAlive();
  const settings::SettingsStore store{std::string(kPasswordApplication)};
  // passwordtotal is passed by reference and is read again after messages were pumped, so self
  // must hold the object until this returns. With no match the text is "NULL" and the count at
  // that time, such as "NULL12"; a count that overflows throws and leaves passwordtotal as it was.
  return LookUpPassword(store, username, passwordtotal);
}

}  // namespace vp::voxbridge
