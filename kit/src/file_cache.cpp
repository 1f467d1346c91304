/*
 * Gives a user's recordings as files on this host when the store itself keeps their contents. Each
 * recording's model and feature files get a name derived from their stored hashes; a pair already
 * in the folder is used if its contents still match, otherwise both are fetched from the store and
 * written again. The returned rows then point at the cached files. Removal recomputes the same
 * names from the rows, so no index of what was cached is needed.
 */
#include "vp/kit/file_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

// The extension of path's file name (".text"), or "" when it has none.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/model" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const std::string_view extension = path.substr(dot);
  // The limit of 16 counts the dot; a longer ending is dropped whole, not cut.
  return extension.size() <= 16 ? extension : std::string_view();
}

// Where the cache in folder base (ending in '/') keeps the model and feature
// files of r, named by both hashes: the pair of files is one recording's.
std::pair<std::string, std::optional<std::string>> CachePaths(const StoredRecording& r, const std::string& base) {
  // Callers must have checked model_hash, which is dereferenced here. The model's hash comes
  // before the feature's; changing that order would orphan the files already cached.
  std::string both(reinterpret_cast<const char*>(r.model_hash->bytes.data()), ContentHash::kSize);
  if (r.feature_hash) both.append(reinterpret_cast<const char*>(r.feature_hash->bytes.data()), ContentHash::kSize);
  const std::string stem = base + HashOfBytes(both).Hex();
  std::string model = stem + std::string(ExtensionOf(r.model_path));
  std::optional<std::string> feature =
      r.feature_hash ? std::optional(stem + std::string(ExtensionOf(r.feature_path))) : std::nullopt;
  return {std::move(model), std::move(feature)};
}

// Whether the regular file at path has the SHA-256 expected.
bool HoldsHash(const std::string& path, const ContentHash& expected) {
  // A missing or unreadable file counts as a mismatch, so the caller fetches it again.
  const auto hash = HashOfFile(path);
  return hash && *hash == expected;
}

// bytes as the whole file at path, owner-only, replacing what stood there;
// not synced, as a derived file (the store holds the original).
Result<void> WriteCached(const std::string& path, std::string_view bytes) {
  auto file = ReplacementFile::Create(path, kOwnerOnlyFileMode);
  if (!file || !file->WriteAll(bytes) || !file->Commit()) {
    return Error{Error::Kind::kStorage, ErrnoMessage("cannot write the cached file " + path)};
  }
  return {};
}

// The cache folder, made when missing; this user's, owner-only.
Result<void> PrepareFolder(const std::string& folder) {
  std::string why;
  if (!MakeFolders(folder, &why)) return Error{Error::Kind::kStorage, why};
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Error{Error::Kind::kStorage, ErrnoMessage(folder)};
  if (info.st_uid != ::geteuid()) {
    return Error{Error::Kind::kPermissionDenied, "the cache folder " + folder + " belongs to another user"};
  }
  // The mask takes in the set-id and sticky bits, so they count in the comparison as well as the
  // permissions.
  if ((info.st_mode & 07777) != kOwnerOnlyFolderMode && ::chmod(folder.c_str(), kOwnerOnlyFolderMode) != 0) {
    return Error{Error::Kind::kStorage, ErrnoMessage("cannot make the cache folder " + folder + " owner-only")};
  }
  return {};
}

Result<std::vector<StoredRecording>> Materialise(UserStore& store, const std::string& user,
                                                 const std::string& cache_folder) {
  auto recordings = store.UserRecordings(user);
  // A store that leaves the files on disk needs no cache: its rows go back with their own paths
  // and no folder is made.
  if (!recordings || !store.holds_files()) return recordings;
  if (auto prepared = PrepareFolder(cache_folder); !prepared) return prepared.error();
  const std::string base = cache_folder.ends_with('/') ? cache_folder : cache_folder + "/";
  for (StoredRecording& r : *recordings) {
    if (!r.model_hash || (!r.feature_path.empty() && !r.feature_hash)) {
      return Error{Error::Kind::kDamaged, "the store keeps no hash of the files of " + r.model_path};
    }
    const auto [model, feature] = CachePaths(r, base);
    // Both names share one stem, so only the extension separates them; with equal extensions, or
    // none on either, the second write would replace the first.
    if (feature && *feature == model) {
      return Error{Error::Kind::kDamaged, "the model and feature files of " + r.model_path + " have one extension"};
    }
    // The contents are hashed again on every call, and one bad file is enough to rewrite the pair.
    const bool cached = HoldsHash(model, *r.model_hash) && (!feature || HoldsHash(*feature, *r.feature_hash));
    if (!cached) {
      auto data = store.RecordingFiles(r.id);
      if (!data) return data.error();
      if (feature && !data->feature) {
        return Error{Error::Kind::kDamaged, "the store holds no feature file of " + r.model_path};
      }
      if (auto written = WriteCached(model, data->model); !written) return written.error();
      if (feature) {
        if (auto written = WriteCached(*feature, *data->feature); !written) return written.error();
      }
    }
    r.model_path = model;
    r.feature_path = feature.value_or("");
  }
  return recordings;
}

}  // namespace

void RemoveCachedFiles(const std::vector<StoredRecording>& recordings, const std::string& cache_folder) {
  const std::string base = cache_folder.ends_with('/') ? cache_folder : cache_folder + "/";
  for (const StoredRecording& r : recordings) {
    // Without a model hash no cached name can be derived; Materialise stops at such a row before
    // writing its files.
    if (!r.model_hash) continue;
    const auto [model, feature] = CachePaths(r, base);
    ::unlink(model.c_str());
    if (feature) ::unlink(feature->c_str());
  }
}

Result<std::vector<StoredRecording>> MaterialiseUserFiles(UserStore& store, const std::string& user,
                                                          const std::string& cache_folder) {
  try {
    return Materialise(store, user, cache_folder);
  } catch (const std::exception& e) {
    return Error{Error::Kind::kStorage, std::string("the file cache failed: ") + e.what()};
  }
}

}  // namespace vp::kit
