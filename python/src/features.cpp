#include "features.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "vp/frontend/FeatureExtractor.h"
#include "vp/frontend/feature_file.h"
#include "vp/frontend/recording_check.h"
#include "vp/layout/pipeline_layout.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/file_io.h"

namespace vp::python {
namespace {

using vp::kit::Error;

constexpr std::string_view kFolderStem = "vocaproof-features";

// A private folder for one extraction, removed with everything in it.
class ScratchFolder {
 public:
  static std::optional<ScratchFolder> Create() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string parent = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    // Copies of voices that killed processes left behind.
    vp::RemoveStaleTemporaryFolders(parent, kFolderStem);
    std::optional<std::string> path = vp::CreateUniqueFolder(parent, kFolderStem);
    if (!path) return std::nullopt;
    return ScratchFolder(std::move(*path));
  }
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

Error OpenError(const std::string& recording) {
  const int error = errno;
  Error::Kind kind = Error::Kind::kInvalidArgument;  // a folder, a FIFO, a device
  if (error == ENOENT || error == ENOTDIR) kind = Error::Kind::kNotFound;
  if (error == EACCES || error == EPERM) kind = Error::Kind::kPermissionDenied;
  return Error{kind, vp::ErrnoMessage(recording + ": cannot read")};
}

// The extension of the recording's file name (".wav"), which libsndfile
// needs for headerless formats; empty when it has none.
std::string ExtensionOf(const std::string& recording) {
  const std::string name = vp::FileNameOf(recording);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

}  // namespace

vp::kit::Result<FeatureMatrix> ExtractFeatures(const std::string& recording) {
  struct stat info {};
  if (!vp::OpenRegularFile(recording, info).valid()) return OpenError(recording);

  std::optional<ScratchFolder> scratch = ScratchFolder::Create();
  if (!scratch) return Error{Error::Kind::kStorage, vp::ErrnoMessage("cannot create a private folder for the features")};
  // The front-end converts its input to the working rate in place: it works
  // on a copy, which holds a voice and is owner-only.
  const std::string copy = scratch->path() + "/recording" + ExtensionOf(recording);
  if (!vp::CopyFileReplacing(recording, copy, vp::kOwnerOnlyFileMode)) {
    return Error{Error::Kind::kStorage, vp::ErrnoMessage(recording + ": cannot copy")};
  }

  // The pipelines' settings; binary rows carry every value unrounded, in
  // the text file's column order.
  FeatureConfig config = vp::PipelineFeatureConfig(copy, scratch->path() + "/features.mfc");
  config.outputFormat = static_cast<int>(vp::FeatureFileFormat::kBinary);
  FeatureExtractor extractor;
  if (extractor.Configure(config) != 1 || extractor.Extract() != 1) {
    const vp::RecordingCheck check = vp::CheckRecording(recording);
    if (check != vp::RecordingCheck::kAnalysable) {
      return Error{Error::Kind::kInvalidArgument,
                   recording + ": not a recording the engine can analyse (" + vp::Describe(check) + ")"};
    }
    return Error{Error::Kind::kEngine, recording + ": the engine could not compute its features"};
  }

  const std::optional<std::string> bytes = vp::ReadRegularFile(config.featureFile);
  if (!bytes) return Error{Error::Kind::kStorage, vp::ErrnoMessage("cannot read the features of " + recording)};
  constexpr std::size_t kRowBytes = sizeof(double) * vp::kPipelineRowWidth;
  if (bytes->size() % kRowBytes != 0) {
    return Error{Error::Kind::kEngine, recording + ": the engine wrote a feature file of an unexpected size"};
  }
  static_assert(std::endian::native == std::endian::little, "binary feature files hold little-endian doubles");
  FeatureMatrix matrix;
  matrix.rows = static_cast<int>(bytes->size() / kRowBytes);
  matrix.columns = vp::kPipelineRowWidth;
  matrix.values.resize(bytes->size() / sizeof(double));
  std::memcpy(matrix.values.data(), bytes->data(), bytes->size());
  return matrix;
}

}  // namespace vp::python
