#pragma once
// Why a recording cannot be enrolled or verified, told before the engine is
// asked (the engine answers only yes or no).

#include <cstdint>
#include <optional>
#include <string>

namespace vp::kit {

// Shortest recording the kit hands to the engine, in seconds. The engine itself
// accepts anything above two analysis frames (about 35 ms), far too little
// speech to tell a speaker by.
inline constexpr double kMinRecordingSeconds = 1.0;

// Why the recording at path cannot be read, with the system's reason
// ("cannot read: No such file or directory"), or nothing when it
// opens as a regular file. Not being able to read a recording is an error,
// not a decision about a voice.
std::optional<std::string> UnreadableRecording(const std::string& path);

// A few words saying why the file at path is not a usable recording ("not
// audio", "too short (under 1 s)", ...), or nothing when it is. Ask
// UnreadableRecording first: this tells only "file missing" and the like.
std::optional<std::string> DiagnoseRecording(const std::string& path);

// About as many bytes as one enrolment or verification of the recording at
// path writes: its copy, and its feature file (100 frames a second of 45
// values of at most 8 bytes each).
std::uint64_t EngineWriteBytes(const std::string& path);

}  // namespace vp::kit
