// The recording methods of VoxEngine: the locked variant StartRecordX /
// StopRecordX with errorreport, and the plain variant StartRecord /
// StopRecord, on the recorder's command strings.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "VoxEngine.h"
#include "named_lock.h"
#include "vp/password/trim_spaces.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"
#include "vp/platform/message_pump.h"
#include "vp/recorder/command_recorder.h"

namespace vp::voxbridge {
namespace {

// An error description is fetched into a buffer of this many characters,
// its terminating zero included.
constexpr std::size_t kErrorBufferSize = 1024;

constexpr std::array<std::string_view, 3> kStartLocked{
    "open new type waveaudio alias mywav",
    "set mywav time format ms bitspersample 16 samplespersec 22050",
    "record mywav to 60000",
};
constexpr std::string_view kStopLocked = "stop mywav";
constexpr std::string_view kSaveLocked = "save mywav ";
constexpr std::string_view kCloseLocked = "close mywav";

constexpr std::array<std::string_view, 5> kStartPlain{
    "Open New type WaveAudio alias wave", "set wave bitspersample 16", "set wave samplespersec 22050",
    "set wave channels 1",                "record wave",
};
constexpr std::string_view kStopPlain = "stop wave";
constexpr std::string_view kSavePlain = "save wave ";
constexpr std::string_view kClosePlain = "close wave";

std::string Description(std::uint32_t code) {
  std::string text = recorder::ErrorString(code);
  if (text.size() > kErrorBufferSize - 1) text.resize(kErrorBufferSize - 1);
  return text;
}

std::uint32_t Send(std::string_view command) { return recorder::ProcessRecorder().Send(command); }

// The recording and its copy are the same file (the library's folder is the
// recording folder).
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The status a file-system error number stands for.
Status FileStatus(int error) {
  switch (error) {
    case ENOENT: return Status::kFileNotFound;
    case ENOTDIR: return Status::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return Status::kAccessDenied;
    default: return Status::kFail;
  }
}

[[noreturn]] void ThrowFileError(int error, const std::string& what) {
  throw AutomationError(FileStatus(error), what + ": " + std::strerror(error));
}

}  // namespace

bool VoxEngine::StartRecordX() {
  const auto self = KeepAlive();
  try {
    AcquireNamedLock(locks::kRecordMutex, hrecordmutex);
    for (const std::string_view command : kStartLocked) {
      if (const std::uint32_t code = Send(command); code != 0) {
        errortext = Description(code);
        return false;
      }
    }
    PumpMessages();
    return true;
  } catch (...) {
    // No step raises an error to the caller: one that fails unexpectedly
    // (memory) ends the method like a failed command would.
    return false;
  }
}

bool VoxEngine::StopRecordX() {
  const auto self = KeepAlive();
  const auto step = [](auto&& work) {
    try {
      work();
    } catch (...) {
      // An unexpected failure of one step skips it; the next step runs.
    }
  };
  step([&] {
    if (const std::uint32_t code = Send(kStopLocked); code != 0) errortext = "stop " + Description(code);
  });
  step([&] {
    if (const std::uint32_t code = Send(std::string(kSaveLocked) + paths_.recording); code != 0) {
      errortext = "save " + Description(code);
    }
  });
  step([&] {
    if (const std::uint32_t code = Send(kCloseLocked); code != 0) errortext = "close " + Description(code);
  });
  step([] { PumpMessages(); });
  // One file for both: nothing to delete or copy, and the recording stays.
  const bool one_file = SameFile(paths_.recording, paths_.copy);
  step([&] {
    if (!one_file && Exists(paths_.copy)) ::unlink(paths_.copy.c_str());  // a failure is ignored
  });
  step([] { PumpMessages(); });
  step([&] {
    if (one_file) return;
    // The data folder may not exist yet (owner-only when made); a failure shows as a failed copy.
    MakeFolders(ParentFolder(paths_.copy), nullptr);
    CopyFileReplacing(paths_.recording, paths_.copy);  // a failure is ignored
  });
  step([] { PumpMessages(); });
  hrecordmutex.Release();  // a failed release is ignored
  step([] { PumpMessages(); });
  return true;
}

std::string VoxEngine::errorreport() { return std::string(TrimSpaces(errortext)); }

bool VoxEngine::StartRecord() {
  const auto self = KeepAlive();
  for (const std::string_view command : kStartPlain) Send(command);  // results are not acted upon
  PumpMessages();
  return true;
}

bool VoxEngine::StopRecord() {
  const auto self = KeepAlive();
  PumpMessages();
  Send(kStopPlain);
  Send(std::string(kSavePlain) + paths_.recording);
  Send(kClosePlain);
  PumpMessages();
  if (SameFile(paths_.recording, paths_.copy)) {
    // The recording is its own copy; it is kept, and only its absence is an error.
    if (!Exists(paths_.recording)) ThrowFileError(ENOENT, "StopRecord: " + paths_.recording);
    return true;
  }
  if (Exists(paths_.copy) && ::unlink(paths_.copy.c_str()) != 0) {
    ThrowFileError(errno, "StopRecord: cannot delete " + paths_.copy);
  }
  struct stat source {};
  if (::stat(paths_.recording.c_str(), &source) != 0) {
    ThrowFileError(errno, "StopRecord: cannot copy " + paths_.recording);
  }
  MakeFolders(ParentFolder(paths_.copy), nullptr);  // a failure shows as a failed copy
  errno = 0;
  if (!CopyFileReplacing(paths_.recording, paths_.copy)) {
    ThrowFileError(errno != 0 ? errno : EIO, "StopRecord: cannot copy " + paths_.recording + " to " + paths_.copy);
  }
  return true;
}

}  // namespace vp::voxbridge
