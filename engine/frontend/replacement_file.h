#pragma once
// Replacing a file as a whole, so that nobody ever sees it half-written.
//
// The new content goes to a unique temporary file created exclusively
// (mkstemp) in the folder of the target, never to a fixed name and never
// through a link someone else placed there. Commit() renames it over the
// target in one step. Until then the target is untouched; a ReplacementFile
// destroyed without a successful Commit() removes its temporary file.
//
//   auto out = vp::ReplacementFile::Create("/data/a.mfc", vp::ModeForReplacing("/data/a.mfc"));
//   if (!out || !out->WriteAll(bytes) || !out->Commit()) return 0;   // target unchanged

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vp {

class ReplacementFile {
 public:
  // Creates the temporary beside `target` with exactly the permission bits
  // `mode`. Empty when the folder does not exist or is not writable.
  static std::optional<ReplacementFile> Create(const std::string& target, mode_t mode);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The open descriptor of the temporary file (owned by this object).
  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_path_; }

  // Appends all bytes, retrying short and interrupted writes. False on error.
  bool WriteAll(std::string_view bytes);

  // Closes the temporary and renames it over the target. False (and the
  // temporary removed, the target as it was) when closing or renaming fails.
  bool Commit();

 private:
  ReplacementFile(std::string target, std::string temp_path, int fd)
      : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(fd) {}
  void Discard() noexcept;

  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  bool done_ = false;
};

// Permission bits a new file gets from open(..., 0666): 0666 less the umask.
mode_t NewFileMode();

// The permission bits of `path` when it exists, else NewFileMode(): the
// replacement keeps the access rights of the file it replaces.
mode_t ModeForReplacing(const std::string& path);

}  // namespace vp
