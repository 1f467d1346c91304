// A registered recording's statistics, through the cache beside its model
// file.
//
// The feature file is opened first and its key taken from the open
// descriptor, so the key always names the file the statistics come from. The
// cache is written only when the key is the same after the reading (a file
// changed in place while it was read is not cached), to a temporary in the
// same folder renamed over the cache. A cache that cannot be read, is stale or
// cannot be written costs a reading of the feature file, nothing more.
#include <string_view>

#include "feature_reading.h"
#include "file_key.h"
#include "statistics_cache.h"
#include "vp/model/ModelConfig.h"
#include "vp/model/recording_files.h"
#include "vp/platform/file_io.h"

namespace vp::sphericity {
namespace {

// A cache is a few kilobytes; anything much larger is not one.
constexpr std::size_t kLargestCacheBytes = 1 << 16;

void WriteCache(const std::string& cache_path, const FileKey& key, const RecordingStatistics& stats) {
  auto out = ReplacementFile::Create(cache_path, ModeForReplacing(cache_path, kOwnerOnlyFileMode));
  if (!out) return;
  if (!out->WriteAll(EncodeCache(key, stats))) return;  // the temporary goes with `out`
  out->Commit();  // a derived file: not synced
}

}  // namespace

std::string StatisticsCachePath(const std::string& model_path) {
  return WithoutExtension(model_path) + kCacheFileExtension;
}

std::optional<RecordingStatistics> RegisteredRecordingStatistics(const std::string& model_path, std::string* why,
                                                                 Refusal* reason) {
  const std::string feature_path = FeaturePathOfModel(model_path);
  const std::string cache_path = StatisticsCachePath(model_path);
  const auto feature = OpenForReading(feature_path);
  if (!feature) return Refuse(Refusal::kUnreadable, ErrnoMessage(feature_path), why, reason);

  if (const auto cached = ReadRegularFileAtMost(cache_path, kLargestCacheBytes)) {
    if (auto stats = DecodeCache(*cached, feature->key)) return stats;
  }
  auto stats = ReadFeatureStream(feature->file.get(), feature_path, why, reason);
  if (!stats) return std::nullopt;
  const auto key_after = KeyOf(feature->file.get());
  if (key_after && *key_after == feature->key) WriteCache(cache_path, feature->key, *stats);
  return stats;
}

}  // namespace vp::sphericity
