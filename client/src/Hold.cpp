/*
 * Connects one engine control to a listener. Create makes the control, asks it for its connection
 * points and advises a sink whose callback turns the control's two progress events into listener
 * calls. The destructor cuts that sink off before it releases the control.
 */
#include "Hold.h"

#include <array>

#include "vp/platform/event_sink.h"
#include "vp/platform/module.h"
#include "vp/vocaproof/vocaproof_ids.h"

namespace vp::voxbridge {

namespace {

// The control's event interface, as the form's sink serves it.
constexpr std::array<ParamInfo, 1> kValue{{{"value", VarType::kI4}}};
constexpr std::array<MemberInfo, 2> kControlEvents{{
    {"ProgressTrain", vocaproof::kDispIdProgressTrain, kValue, VarType::kEmpty, "event ProgressTrain"},
    {"ProgressEval", vocaproof::kDispIdProgressEval, kValue, VarType::kEmpty, "event ProgressEval"},
}};
constexpr InterfaceInfo kControlEventsInfo{"_DVocaproofEvents", vocaproof::kIidDVocaproofEvents, kControlEvents, ""};

}  // namespace

// The sink's callback keeps listener as a plain reference, so listener must outlive the form. Each
// failure returns before form is assigned, and made then destroys what was built so far.
Status Hold::Create(IHoldEvents& listener, std::unique_ptr<Hold>& form, std::string* why) {
  std::unique_ptr<Hold> made(new Hold());
  const std::string engine_class = vocaproof::kClsidControl.ToString();
  if (const Status status = CreateObject(engine_class, made->vocaproof1_, why); status != Status::kOk) return status;
  made->events_ = made->vocaproof1_.As<IConnectionPointContainer>();
  if (!made->events_) {
    if (why != nullptr) *why = engine_class + ": the engine control has no events";
    return Status::kNoInterface;
  }
  // ProgressTrain raises FireProTraining, ProgressEval raises FireProEvaluation, value unchanged.
  made->sink_ = MakeObject<LongEventSink>(kControlEventsInfo, [&listener](DispId event, std::int32_t prog) {
    if (event == vocaproof::kDispIdProgressTrain) {
      listener.FireProTraining(prog);
    } else {
      listener.FireProEvaluation(prog);
    }
  });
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
    // The callback still refers to the listener and the sink is shared by reference count, so it
    // is cut off before Unadvise.
    sink_->Disconnect();
    if (events_) events_->Unadvise(vocaproof::kIidDVocaproofEvents, cookie_);
  }
  // The control goes before its events interface and the module handle they carry.
  events_.reset();
  vocaproof1_.reset();
}

}  // namespace vp::voxbridge
