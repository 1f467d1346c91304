#pragma once
// The hidden host form of a VoxEngine object: it holds one engine control
// instance, Vocaproof1, created by the engine's registered class, and turns
// the control's ProgressTrain and ProgressEval into its own events
// FireProTraining and FireProEvaluation with the same value.
//
// On Linux the form is a plain object: it is never shown, so only its
// identity remains of the window (caption and placement below).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vp/platform/dispatch.h"
#include "vp/platform/event_sink.h"
#include "vp/platform/status.h"
#include "vp/platform/unknown.h"

namespace vp::voxbridge {

// Who receives the form's events: the owning VoxEngine object.
class IHoldEvents {
 public:
  virtual void FireProTraining(std::int32_t prog) = 0;
  virtual void FireProEvaluation(std::int32_t prog) = 0;

 protected:
  ~IHoldEvents() = default;
};

class Hold {
 public:
  // The form as it would be laid out: never visible.
  static constexpr std::string_view kCaption = "Form1";
  static constexpr int kLeftTwips = 60;
  static constexpr int kTopTwips = 345;
  static constexpr int kWidthTwips = 4680;
  static constexpr int kHeightTwips = 1020;
  static constexpr bool kVisible = false;

  // Creates the form with its control and connects listener to its events.
  // kOk, or the code with which the control could not be created (why says
  // more); then form stays empty.
  static Status Create(IHoldEvents& listener, std::unique_ptr<Hold>& form, std::string* why = nullptr);

  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  // Disconnects from the control's events and releases the control.
  ~Hold();

  // The engine control instance, for calls by DISPID.
  const Ref<IDispatch>& Vocaproof1() const { return vocaproof1_; }

 private:
  Hold() = default;

  Ref<IDispatch> vocaproof1_;
  Ref<IConnectionPointContainer> events_;
  Ref<LongEventSink> sink_;  // connected to the control; disconnected when the form goes
  IConnectionPointContainer::Cookie cookie_ = 0;
};

}  // namespace vp::voxbridge
