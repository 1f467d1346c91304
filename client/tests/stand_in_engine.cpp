// A stand-in for the engine control, for the client engine's tests: a module
// that serves the engine's CLSID with its dispatch interface and events, logs
// every call and answers as the test tells it through the environment:
//
//   VP_STAND_IN_LOG        file that gets one line per call: "<dispid>|<arg>|<arg>..."
//   VP_STAND_IN_RESULT_<d> result of DISPID d: "i:<long>", "d:<double>", "s:<text>"
//                          or "e:<status as number>:<message>" for an error (default i:1)
//   VP_STAND_IN_EVENTS_<d> comma-separated values of the events fired during
//                          DISPID d (2: ProgressTrain, 3: ProgressEval)

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "vp/platform/dispatch_connection_point.h"
#include "vp/platform/module.h"
#include "vp/platform/unknown.h"
#include "vp/vocaproof/vocaproof_ids.h"

namespace {

namespace ids = vp::vocaproof;

constexpr std::array<vp::ParamInfo, 2> kTwo{{{"a", vp::VarType::kBstr}, {"b", vp::VarType::kBstr}}};
constexpr std::array<vp::ParamInfo, 1> kOne{{{"a", vp::VarType::kBstr}}};
// Names are looked up in this table, but Invoke does not consult it: a number that is not listed
// is still logged and answered.
constexpr std::array<vp::MemberInfo, 7> kMethods{{
    {"AddTrain", ids::kDispIdAddTrain, kTwo, vp::VarType::kI4, ""},
    {"DoEval", ids::kDispIdDoEval, kTwo, vp::VarType::kR8, ""},
    {"SetPath", ids::kDispIdSetPath, kOne, vp::VarType::kI4, ""},
    {"RemoveTrain", ids::kDispIdRemoveTrain, kTwo, vp::VarType::kI4, ""},
    {"RemoveUser", ids::kDispIdRemoveUser, kOne, vp::VarType::kI4, ""},
    {"SaveConfig", ids::kDispIdSaveConfig, kOne, vp::VarType::kI4, ""},
    {"LoadConfig", ids::kDispIdLoadConfig, kOne, vp::VarType::kI4, ""},
}};
constexpr vp::InterfaceInfo kInfo{"_DVocaproof", ids::kIidDVocaproof, kMethods, ""};
constexpr std::array<vp::ParamInfo, 1> kValue{{{"value", vp::VarType::kI4}}};
constexpr std::array<vp::MemberInfo, 2> kEvents{{
    {"ProgressTrain", ids::kDispIdProgressTrain, kValue, vp::VarType::kEmpty, ""},
    {"ProgressEval", ids::kDispIdProgressEval, kValue, vp::VarType::kEmpty, ""},
}};
constexpr vp::InterfaceInfo kEventsInfo{"_DVocaproofEvents", ids::kIidDVocaproofEvents, kEvents, ""};
// SourceInterfaces returns a span over this array, so it has to live as long as the module.
constexpr std::array<const vp::InterfaceInfo*, 1> kSources{&kEventsInfo};

// A variable set to an empty text counts as set; the fallback is used only when it is absent.
std::string Env(const std::string& name, const std::string& fallback = {}) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : fallback;
}

// Keeps no script of its own: the environment is read afresh on each call, so a test can change
// the answers between two calls to the same object.
class StandInEngine final : public vp::Object<vp::IDispatch, vp::IConnectionPointContainer> {
 public:
  // The token is held as long as the object lives, so that the module counts as in use while an
  // engine exists.
  explicit StandInEngine(vp::ModuleCounter& counter) : token_(counter.Lock()) {}

  // The engine's own interface is a dispatch interface, so its id is answered with the same
  // pointer as IDispatch. The connection point container is a separate base and needs its own
  // pointer.
  void* QueryInterface(const vp::Guid& iid) noexcept override {
    if (iid == vp::IUnknown::kIid || iid == vp::IDispatch::kIid || iid == ids::kIidDVocaproof) {
      return Hand<vp::IDispatch>(this);
    }
    if (iid == vp::IConnectionPointContainer::kIid) return Hand<vp::IConnectionPointContainer>(this);
    return nullptr;
  }
  const vp::InterfaceInfo& GetTypeInfo() const noexcept override { return kInfo; }
  vp::Status GetIDsOfNames(std::string_view name, vp::DispId& dispid) const noexcept override {
    return vp::GetIDsOfNamesFromTable(kInfo, name, dispid);
  }
  // The order matters: the call is logged first, so it leaves a line even when an event value or
  // the answer cannot be parsed, and the events reach the sinks before the result is returned. The
  // catch is needed because std::stol and substr can throw, and an exception leaving a noexcept
  // function ends the process.
  vp::CallResult Invoke(vp::DispId dispid, std::span<const vp::Variant> args) noexcept override {
    try {
      Log(dispid, args);
      FireEvents(dispid);
      return Result(dispid);
    } catch (const std::exception& e) {
      return vp::CallResult::Error(vp::Status::kException, e.what());
    }
  }
  std::span<const vp::InterfaceInfo* const> SourceInterfaces() const noexcept override { return kSources; }
  vp::Status Advise(const vp::Guid& iid, vp::Ref<vp::IDispatch> sink, Cookie& cookie) noexcept override {
    return events_.Advise(iid, std::move(sink), cookie);
  }
  vp::Status Unadvise(const vp::Guid& iid, Cookie cookie) noexcept override { return events_.Unadvise(iid, cookie); }

 private:
  static void Log(vp::DispId dispid, std::span<const vp::Variant> args) {
    const std::string path = Env("VP_STAND_IN_LOG");
    if (path.empty()) return;
    // Opened for appending and closed again within each call, so earlier lines are kept and a test
    // can read the new one as soon as the call has returned.
    std::ofstream log(path, std::ios::app);
    log << dispid;
    for (const auto& arg : args) log << '|' << arg.ToString();
    log << '\n';
  }

  void FireEvents(vp::DispId dispid) const {
    std::istringstream values(Env("VP_STAND_IN_EVENTS_" + std::to_string(dispid)));
    // DoEval fires ProgressEval; any other method with event values set fires ProgressTrain.
    const vp::DispId event = dispid == ids::kDispIdDoEval ? ids::kDispIdProgressEval : ids::kDispIdProgressTrain;
    // "10,50" fires two events, 10 and then 50. An unset variable gives an empty stream and
    // therefore no event.
    for (std::string value; std::getline(values, value, ',');) {
      const std::array<vp::Variant, 1> event_args{vp::Variant(static_cast<std::int32_t>(std::stol(value)))};
      events_.Fire(event, event_args);
    }
  }

  static vp::CallResult Result(vp::DispId dispid) {
    const std::string answer = Env("VP_STAND_IN_RESULT_" + std::to_string(dispid), "i:1");
    // Skips the letter and the colon. An answer of fewer than two characters makes substr throw,
    // which Invoke reports as kException.
    const std::string value = answer.substr(2);
    switch (answer.at(0)) {
      case 'i': return vp::CallResult::Ok(vp::Variant(static_cast<std::int32_t>(std::stol(value))));
      case 'd': return vp::CallResult::Ok(vp::Variant(std::strtod(value.c_str(), nullptr)));
      case 's': return vp::CallResult::Ok(vp::Variant(value));
      // Any letter other than i, d and s is treated as an error answer.
      default: {
        // Only the first colon separates: "e:5:no: file" gives status 5 and the message "no:
        // file". Base 0 accepts the status in decimal or, with 0x, in hexadecimal. Without a
        // second colon the whole value serves as both number and message, since npos + 1 is 0.
        const auto colon = value.find(':');
        return vp::CallResult::Error(static_cast<vp::Status>(std::stoul(value.substr(0, colon), nullptr, 0)),
                                     value.substr(colon + 1));
      }
    }
  }

  // Declared before events_, so it is destroyed after it and the module stays in use until the
  // sinks are gone.
  vp::ModuleCounter::Token token_;
  vp::DispatchConnectionPoint events_{kEventsInfo};
};

// Created on first use and shared by the class factory and the unload query, which must look at
// the same count.
vp::ModuleCounter& ThisModule() {
  static vp::ModuleCounter counter;
  return counter;
}

vp::Status Create(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object) {
  object = vp::MakeObject<StandInEngine>(counter).As<vp::IUnknown>();
  return vp::Status::kOk;
}

const std::array<vp::ServedClass, 1> kServed{{{ids::kClsidControl, &Create}}};

}  // namespace

extern "C" {
// Reports success without entering anything in the class registry.
std::uint32_t DllRegisterServer() noexcept { return 0; }
std::uint32_t DllUnregisterServer() noexcept { return 0; }
std::uint32_t DllGetClassObject(const vp::Guid* clsid, const vp::Guid* iid, void** factory) noexcept {
  return vp::ServeClassObject(kServed, ThisModule(), clsid, iid, factory);
}
std::uint32_t DllCanUnloadNow() noexcept {
  return static_cast<std::uint32_t>(ThisModule().CanUnload() ? vp::Status::kOk : vp::Status::kFalse);
}
}
