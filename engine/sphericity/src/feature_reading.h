#pragma once
// Reading a feature file's statistics from a stream already opened (the
// cache opens the file once, to know which file it has read).

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

// Sets why and reason (when given) and returns nullopt: the refusal of every
// function here.
std::nullopt_t Refuse(Refusal refusal, const std::string& detail, std::string* why, Refusal* reason);

// Every line of file (not closed here), as ReadFeatureStatistics describes;
// name is the file's name in messages. Only rows whose energy term is at
// least min_energy are gathered (every row by default); every line is still
// checked.
std::optional<RecordingStatistics> ReadFeatureStream(std::FILE* file, const std::string& name, std::string* why,
                                                     Refusal* reason, double min_energy = -HUGE_VAL);

}  // namespace vp::sphericity
