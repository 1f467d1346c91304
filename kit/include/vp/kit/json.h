#pragma once
// The kit's results as JSON objects, with the field names `vox --json`
// prints, so that vox, the client engine's dispatch members and any other
// caller describe a result the same way.
//
// An enrolment result:
//   {"user", "file", "enrolled": true|false,
//    "name"           the recording's name in the kit (enrolled),
//    "reason"         why it was refused (refused),
//    "error"          why it could not be enrolled (a failure to read or write),
//    "V", "limit"     V against the user's first recording and the limit it must exceed, when there is one}
//
// A verification result:
//   {"user", "file", "accepted", "threshold",
//    "reason"         why it was refused without a deciding score,
//    "score"          the engine's (kit) score; before a score, the engine's answer when it gave one,
//    "V", "T", "enrol_seconds", "test_seconds", "enrol_recordings",
//    "sphericity"     the sphericity score or null, "sphericity_refused" why there is none,
//    "calibrated"     the calibrated score or null,
//    "scorer"         the scorer that decided: its score is "score" (kit), "sphericity" or "calibrated",
//    "meaning"        what the deciding score means, in words}
// Fields after "threshold" and "reason" come only once the engine has scored
// the recording. vox adds "command"; the Python binding's dict() is the object.

#include <string>

#include <nlohmann/json.hpp>

#include "vp/kit/kit.h"

namespace vp::kit {

nlohmann::json ToJson(const std::string& user, const EnrolResult& result);
nlohmann::json ToJson(const VerifyResult& result);

// Compact text of a JSON value; bytes that are not UTF-8 (a file name in
// another encoding) are replaced, never thrown.
std::string JsonText(const nlohmann::json& value);

}  // namespace vp::kit
