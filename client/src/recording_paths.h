#pragma once
// Where the client engine's recordings go. Linux has no drive letters: the
// recording is "vop.wav" in the system directory. Its copy is "vop.wav" in
// the folder that holds the client library when that folder is the user's
// own, otherwise in the kit's per-user data folder <system directory>/Vocaproof:
// a copy never goes into a folder the user does not own, nor into a system
// folder such as a package's library folder (not even for root, who owns
// those). When the environment names no system directory, the library's folder
// takes its place, and the recording and its copy are one file.

#include <string>

namespace vp::voxbridge {

inline constexpr const char* kRecordingName = "vop.wav";

// The kit's per-user folder below the system directory, where the copy goes
// when the library's folder is not the user's own.
inline constexpr const char* kDataFolderName = "Vocaproof";

struct RecordingPaths {
  std::string recording_folder;  // VoxEngine's rootdrive
  std::string recording;         // <recording folder>/vop.wav
  std::string copy;              // <library folder or data folder>/vop.wav
};

// True when folder is the user's own: a folder below the user's home folder
// ($HOME, absolute and not "/"), owned by the effective user and writable by
// nobody else.
bool IsUsersOwnFolder(const std::string& folder);

// The paths for a library whose file lies in library_folder.
RecordingPaths RecordingPathsFor(const std::string& library_folder);

// The folder of the file that contains this code (the client library, or the
// program it is linked into).
std::string LibraryFolder();

}  // namespace vp::voxbridge
