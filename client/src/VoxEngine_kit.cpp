// The members of VoxEngine that go through the kit library: an enrolment with
// a result per recording and a verification with the whole result, as JSON
// text. Each call opens the kit in its default working folder, the folder
// the object's engine works in; the kit drives an engine object of its own.
//
// No named lock is held here: the kit's engine object takes the training or
// voice lock itself for each engine call, and the kit's store keeps
// concurrent enrolments apart.

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "VoxEngine.h"
#include "vp/kit/json.h"
#include "vp/kit/kit.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/message_pump.h"

namespace vp::voxbridge {
namespace {

Status StatusOf(kit::Error::Kind kind) {
  switch (kind) {
    case kit::Error::Kind::kInvalidArgument:
      return Status::kInvalidArgument;
    case kit::Error::Kind::kNotFound:
      return Status::kFileNotFound;
    case kit::Error::Kind::kPermissionDenied:
      return Status::kAccessDenied;
    default:
      return Status::kFail;
  }
}

// A failure of the kit as the call's error.
[[noreturn]] void Raise(const kit::Error& error) { throw AutomationError(StatusOf(error.kind), error.reason); }

std::unique_ptr<kit::Kit> OpenKit() {
  kit::Result<std::unique_ptr<kit::Kit>> opened = kit::Kit::Open();
  if (!opened) Raise(opened.error());
  return std::move(*opened);
}

// The paths of a newline-separated list; a carriage return before a newline
// and empty lines are ignored.
std::vector<std::string> PathList(const std::string& pathsoffiles) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= pathsoffiles.size()) {
    std::size_t end = pathsoffiles.find('\n', start);
    if (end == std::string::npos) end = pathsoffiles.size();
    std::string path = pathsoffiles.substr(start, end - start);
    if (!path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    start = end + 1;
  }
  return paths;
}

// The kit's engine object's events, raised again as the object's own; the
// kit's other progress (a task without a percentage) has no event.
kit::ProgressCallback ProgressAsEvents(IHoldEvents& events) {
  return [&events](const std::string& task, int percent) {
    if (task == "training") events.FireProTraining(percent);
    if (task == "evaluation") events.FireProEvaluation(percent);
    return true;
  };
}

}  // namespace

std::string VoxEngine::EnrolRecordings(const std::string& username, const std::string& pathsoffiles) {
  const auto self = KeepAlive();
  const std::vector<std::string> paths = PathList(pathsoffiles);
  if (paths.empty()) throw AutomationError(Status::kInvalidArgument, "EnrolRecordings: no recording given");
  const std::unique_ptr<kit::Kit> kit = OpenKit();
  kit::Result<std::vector<kit::EnrolResult>> results = kit->Enrol(username, paths, ProgressAsEvents(*this));
  if (!results) Raise(results.error());
  nlohmann::json array = nlohmann::json::array();
  for (const kit::EnrolResult& result : *results) array.push_back(kit::ToJson(username, result));
  PumpMessages();
  return kit::JsonText(array);
}

std::string VoxEngine::VerifyVoice(const std::string& username, const std::string& pathoffile) {
  return VerifyVoiceWith(username, pathoffile, "", -1);
}

std::string VoxEngine::VerifyVoiceWith(const std::string& username, const std::string& pathoffile,
                                       const std::string& scorer, double threshold) {
  const auto self = KeepAlive();
  kit::VerifyOptions options;
  if (!scorer.empty()) {
    const std::optional<kit::Scorer> named = kit::ScorerFromName(scorer);
    if (!named) {
      throw AutomationError(Status::kInvalidArgument,
                            "VerifyVoiceWith: unknown scorer '" + scorer + "' (calibrated, kit or sphericity)");
    }
    options.scorer = *named;
  }
  if (std::isnan(threshold) || threshold > 100) {
    throw AutomationError(Status::kInvalidArgument, "VerifyVoiceWith: the threshold must be 0 to 100, or negative "
                                                    "for the scorer's default");
  }
  if (threshold >= 0) options.threshold = threshold;
  options.progress = ProgressAsEvents(*this);
  const std::unique_ptr<kit::Kit> kit = OpenKit();
  kit::Result<kit::VerifyResult> result = kit->Verify(username, pathoffile, options);
  if (!result) Raise(result.error());
  PumpMessages();
  return kit::JsonText(kit::ToJson(*result));
}

}  // namespace vp::voxbridge
