#pragma once
// Reading a feature file's statistics from a stream already opened (the
// cache opens the file once, to know which file it has read).

#include <cstdio>
#include <optional>
#include <string>

#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

// Sets why and reason (when given) and returns nullopt: the refusal of every
// function here.
std::nullopt_t Refuse(Refusal refusal, const std::string& detail, std::string* why, Refusal* reason);

// Every line of file (not closed here), as ReadFeatureStatistics describes;
// name is the file's name in messages.
std::optional<RecordingStatistics> ReadFeatureStream(std::FILE* file, const std::string& name, std::string* why,
                                                     Refusal* reason);

}  // namespace vp::sphericity
