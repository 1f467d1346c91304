// Placeholder until the scorer is written: every call is refused.
#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

// Leaves the left side unchanged and returns it, so calls can still be chained.
RecordingStatistics& RecordingStatistics::operator+=(const RecordingStatistics&) { return *this; }

// The path is not looked at: the result is nullopt for every input, and the message is stored only
// when why is not null.
std::optional<RecordingStatistics> ReadFeatureStatistics(const std::string&, std::string* why) {
  if (why) *why = "the sphericity scorer is not built yet";
  return std::nullopt;
}

std::optional<RecordingStatistics> RegisteredRecordingStatistics(const std::string&, std::string* why) {
  if (why) *why = "the sphericity scorer is not built yet";
  return std::nullopt;
}

std::optional<SphericityScore> Score(const RecordingStatistics&, const RecordingStatistics&, std::string* why) {
  if (why) *why = "the sphericity scorer is not built yet";
  return std::nullopt;
}

}  // namespace vp::sphericity
