#pragma once
// A new folder only the owner may enter, removed with everything in it when
// the object goes.

#include <optional>
#include <string>

namespace vox {

class PrivateFolder {
 public:
  // Under $TMPDIR (else /tmp), named <stem>-XXXXXX. Empty, why set, on failure.
  static std::optional<PrivateFolder> Create(const std::string& stem, std::string* why);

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

}  // namespace vox
