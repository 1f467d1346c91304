#pragma once
// VoxEngine: the client engine object. It hosts one engine control on its
// hidden form Hold, passes enrolment, verification, removal and
// configuration to it by DISPID, re-raises its progress events, records
// speech, serialises recording, enrolment and verification between
// processes through named mutexes, and looks up stored passwords. Its
// further members go through the kit library (VoxEngine_kit.cpp).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Hold.h"
#include "recording_paths.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/dispatch_connection_point.h"
#include "vp/platform/unknown.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::voxbridge {

class VoxEngine final : public Object<IVoxEngineDual, IConnectionPointContainer>, private IHoldEvents {
 public:
  // A new object as its IUnknown: kOk, or the code with which its engine
  // control could not be created. library_folder is the folder of the client
  // library (the copy of a recording goes there).
  static Status Create(ModuleCounter& counter, const std::string& library_folder, Ref<IUnknown>& object,
                       std::string* why = nullptr);

  // IUnknown
  void* QueryInterface(const Guid& iid) noexcept override;

  // IDispatch
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kVoxEngineInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override;
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override;

  // IVoxEngine
  bool Sleepx(std::int32_t millisecs) override;
  std::string passwordret(const std::string& username) override;
  bool StartRecordX() override;
  bool StopRecordX() override;
  std::string errorreport() override;
  bool StartRecord() override;
  bool StopRecord() override;
  bool Trainnow(const std::string& username, const std::string& pathoffile) override;
  bool LoadSettings(const std::string& filexml) override;
  bool SaveSettings(const std::string& filexml) override;
  double CheckVoice(const std::string& username, const std::string& pathoffile) override;
  bool RemoveTraining(const std::string& username, const std::string& pathoffile) override;
  bool RemoveUser(const std::string& username) override;
  std::string EnrolRecordings(const std::string& username, const std::string& pathsoffiles) override;
  std::string VerifyVoice(const std::string& username, const std::string& pathoffile) override;
  std::string VerifyVoiceWith(const std::string& username, const std::string& pathoffile, const std::string& scorer,
                              double threshold) override;
  double LastVarianceSimilarity() override;
  double LastTrajectorySimilarity() override;

  // IConnectionPointContainer
  std::span<const InterfaceInfo* const> SourceInterfaces() const noexcept override;
  Status Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept override;
  Status Unadvise(const Guid& event_iid, Cookie cookie) noexcept override;

  // The folder the recording goes to (rootdrive).
  const std::string& RecordingFolder() const { return rootdrive; }

 private:
  VoxEngine(ModuleCounter& counter, const std::string& library_folder);
  ~VoxEngine() override;

  // IHoldEvents: the form's events, raised again as this object's.
  void FireProTraining(std::int32_t prog) override;
  void FireProEvaluation(std::int32_t prog) override;

  // Calls the control's method dispid with the arguments trimmed of spaces;
  // an error of the control is thrown as AutomationError.
  Variant CallEngine(DispId dispid, std::span<const std::string> args);
  // The control's result converted to a 32-bit integer equals 1.
  bool CallEngineForSuccess(DispId dispid, std::span<const std::string> args);

  // A reference for the length of a call: an event handler may drop the
  // caller's last reference, and the object must stay until the call returns.
  Ref<VoxEngine> KeepAlive() noexcept;

  // First, so that it goes last: the module counts the object as live until
  // everything below is gone.
  ModuleCounter::Token token_;
  DispatchConnectionPoint events_{kVoxEngineEventsInfo};
  std::unique_ptr<Hold> Holds;
  RecordingPaths paths_;
  std::string rootdrive;
  std::int32_t passwordtotal = 0;
  std::string errortext;
  locks::NamedMutexHandle hvoicemutex;
  locks::NamedMutexHandle hrecordmutex;
  locks::NamedMutexHandle htrainingmutex;
};

}  // namespace vp::voxbridge
