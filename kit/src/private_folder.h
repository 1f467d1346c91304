#pragma once
// A new folder only the owner may enter, removed with everything in it when
// the object goes.
//
// Its name carries the process number (".<stem>.tmp<pid>.XXXXXX", the kit's
// pattern for temporaries), so that what a killed process left is recognised:
// every new private folder first removes the folders of its kind that the
// user's processes which no longer run left in the same place.

#include <optional>
#include <string>

namespace vp::kit {

// The kinds of private folder the kit makes under $TMPDIR.
inline constexpr const char* kVerifyFolderStem = "vox-verify";
inline constexpr const char* kEvaluateFolderStem = "vox-evaluate";

class PrivateFolder {
 public:
  // In parent, of the kind stem. Empty, why set, on failure.
  static std::optional<PrivateFolder> Create(const std::string& parent, const std::string& stem, std::string* why);
  // Under $TMPDIR (else /tmp), of the kind stem; the leftovers of every kind
  // the kit makes there are removed first.
  static std::optional<PrivateFolder> CreateTemporary(const std::string& stem, std::string* why);

  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::string& path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The folder of the kit's temporary private folders: $TMPDIR, else /tmp.
std::string TemporaryFolder();

}  // namespace vp::kit
