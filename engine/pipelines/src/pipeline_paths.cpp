/*
 * Turns a working path and a caller's recording name into the training copy's path and the model
 * configuration. Enrolment and verification share one helper and differ only in the base of the
 * derived files: the training copy or the caller's own file.
 */
#include "vp/pipelines/pipeline_paths.h"

namespace vp {
namespace {

bool IsUsableFileName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::optional<PipelinePaths> Paths(const std::string& working_path, const std::string& wave_file,
                                   bool beside_copy) {
  // An empty working path (no system directory) would put the files below
  // the current directory.
  if (working_path.empty()) return std::nullopt;
  const std::string name = FileNameOf(wave_file);
  if (!IsUsableFileName(name)) return std::nullopt;
  std::string copy = working_path + kTrainingFolderName + name;
  // Read before copy is moved from below. For "/in/a.wav" under "/w/" the base is "/w/train/a"
  // when enrolling and "/in/a" when verifying.
  const std::string base = WithoutExtension(beside_copy ? copy : wave_file);
  return PipelinePaths{std::move(copy), PipelineModelConfig(base, working_path)};
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<PipelinePaths> EnrolmentPaths(const std::string& working_path, const std::string& wave_file) {
  return Paths(working_path, wave_file, /*beside_copy=*/true);
}

std::optional<PipelinePaths> VerificationPaths(const std::string& working_path, const std::string& wave_file) {
  return Paths(working_path, wave_file, /*beside_copy=*/false);
}

}  // namespace vp
