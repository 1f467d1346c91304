#pragma once
// Where the client engine's recordings go. Linux has no drive letters: the
// recording is "vop.wav" in the system directory, and its copy is "vop.wav"
// in the folder that holds the client library. When the environment names no
// system directory, the library's folder takes its place, and the recording
// and its copy are one file.

#include <string>

namespace vp::voxbridge {

inline constexpr const char* kRecordingName = "vop.wav";

struct RecordingPaths {
  std::string recording_folder;  // VoxEngine's rootdrive
  std::string recording;         // <recording folder>/vop.wav
  std::string copy;              // <library folder>/vop.wav
};

// The paths for a library whose file lies in library_folder.
RecordingPaths RecordingPathsFor(const std::string& library_folder);

// The folder of the file that contains this code (the client library, or the
// program it is linked into).
std::string LibraryFolder();

}  // namespace vp::voxbridge
