#pragma once
// Why a recording cannot be enrolled or verified, told before the engine is
// asked (the engine answers only yes or no).

#include <optional>
#include <string>

namespace vox {

// Shortest recording vox hands to the engine, in seconds. The engine itself
// accepts anything above two analysis frames (about 35 ms), far too little
// speech to tell a speaker by.
inline constexpr double kMinRecordingSeconds = 1.0;

// A few words saying why the file at path is not a usable recording ("file
// missing", "not audio", "too short (under 1 s)", ...), or nothing when it is.
std::optional<std::string> DiagnoseRecording(const std::string& path);

}  // namespace vox
