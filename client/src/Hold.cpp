#include "Hold.h"

#include <span>

#include "vp/platform/module.h"
#include "vp/vocaproof/vocaproof_ids.h"

namespace vp::voxbridge {

// The sink connected to the control's event interface: ProgressTrain raises
// FireProTraining, ProgressEval raises FireProEvaluation, value unchanged.
class ControlEventSink final : public Object<IDispatch> {
 public:
  explicit ControlEventSink(IHoldEvents& listener) : listener_(&listener) {}

  // The form goes: no event reaches its listener any more, even if the
  // control still holds this sink.
  void Disconnect() noexcept { listener_ = nullptr; }

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kInfo, name, dispid);
  }
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    Variant prog;
    if (args.size() != 1 || args[0].ChangeType(VarType::kI4, prog) != Status::kOk) {
      return CallResult::Error(Status::kBadParamCount, "_DVocaproofEvents: one 32-bit argument expected");
    }
    if (listener_ == nullptr) return CallResult{};
    try {
      if (dispid == vocaproof::kDispIdProgressTrain) {
        listener_->FireProTraining(prog.i4());
      } else if (dispid == vocaproof::kDispIdProgressEval) {
        listener_->FireProEvaluation(prog.i4());
      } else {
        return CallResult::Error(Status::kMemberNotFound, "_DVocaproofEvents: no such event");
      }
    } catch (const std::exception& e) {
      return CallResult::Error(Status::kException, e.what());
    }
    return CallResult{};
  }

 private:
  static constexpr std::array<ParamInfo, 1> kValue{{{"value", VarType::kI4}}};
  static constexpr std::array<MemberInfo, 2> kMembers{{
      {"ProgressTrain", vocaproof::kDispIdProgressTrain, kValue, VarType::kEmpty, "event ProgressTrain"},
      {"ProgressEval", vocaproof::kDispIdProgressEval, kValue, VarType::kEmpty, "event ProgressEval"},
  }};
  static constexpr InterfaceInfo kInfo{"_DVocaproofEvents", vocaproof::kIidDVocaproofEvents, kMembers, ""};

  IHoldEvents* listener_;  // the form's owner, which outlives the connection
};

Status Hold::Create(IHoldEvents& listener, std::unique_ptr<Hold>& form, std::string* why) {
  std::unique_ptr<Hold> made(new Hold());
  const std::string engine_class = vocaproof::kClsidControl.ToString();
  if (const Status status = CreateObject(engine_class, made->vocaproof1_, why); status != Status::kOk) return status;
  made->events_ = made->vocaproof1_.As<IConnectionPointContainer>();
  if (!made->events_) {
    if (why != nullptr) *why = engine_class + ": the engine control has no events";
    return Status::kNoInterface;
  }
  made->sink_ = MakeObject<ControlEventSink>(listener);
  if (const Status status = made->events_->Advise(vocaproof::kIidDVocaproofEvents, made->sink_, made->cookie_);
      status != Status::kOk) {
    if (why != nullptr) *why = engine_class + ": cannot connect to the engine control's events";
    made->sink_->Disconnect();
    return status;
  }
  form = std::move(made);
  return Status::kOk;
}

Hold::~Hold() {
  if (sink_) {
    sink_->Disconnect();
    if (events_) events_->Unadvise(vocaproof::kIidDVocaproofEvents, cookie_);
  }
  // The control goes before its events interface and the module handle they carry.
  events_.reset();
  vocaproof1_.reset();
}

}  // namespace vp::voxbridge
