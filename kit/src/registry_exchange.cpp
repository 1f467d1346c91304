#include "registry_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "errno_kind.h"
#include "private_folder.h"
#include "score_parts.h"
#include "unique_name.h"
#include "user_name.h"
#include "vp/control/config_file.h"
#include "vp/kit/content_hash.h"
#include "vp/kit/paths.h"
#include "vp/model/recording_files.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"
#include "vp/registry/UserEntry.h"
#include "vp/sphericity/sphericity.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

// Largest model, feature or recording file an import reads: far above what
// the engine writes for an hour of speech, so that a wrong path cannot take
// the memory of the process.
constexpr std::size_t kMaxImportedFileBytes = 256u << 20;
// The files of one recording, by their extensions after the shared stem.
constexpr const char* kModelExtension = ".text";
constexpr const char* kRecordingCopyExtension = ".wav";
// The root element of the engine's registry.
constexpr const char* kRegistryRoot = "SAS";
// The folder of an exported registry's files: <registry without extension>-files.
constexpr const char* kExportFolderSuffix = "-files";

// The registry's CRC text as the engine's 16-bit checksum.
std::optional<std::uint16_t> ParseChecksum(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The bytes of the file at path; none when it does not exist. why is set
// (and the result empty) when it exists but cannot be read.
struct OptionalFile {
  std::optional<std::string> bytes;
  std::string why;
};
OptionalFile ReadIfPresent(const std::string& path) {
  OptionalFile file;
  file.bytes = ReadRegularFileAtMost(path, kMaxImportedFileBytes);
  if (!file.bytes && errno != ENOENT) file.why = ErrnoMessage("cannot read " + path);
  return file;
}

// Writes bytes as the file at path, owner-only, replacing it as a whole but
// without a sync of its own: a batch of files is synced at once
// (SyncFileSystemOf) before the store names them.
bool WriteUnsynced(const std::string& path, std::string_view bytes) {
  std::optional<ReplacementFile> file = ReplacementFile::Create(path, kOwnerOnlyFileMode);
  return file && file->WriteAll(bytes) && file->Commit();
}

void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ::unlink(path.c_str());
}

// Enrols the users of one registry, batch by batch.
class Importer {
 public:
  Importer(UserStore& store, std::string train, std::string registry_folder)
      : store_(store), train_(std::move(train)), registry_folder_(std::move(registry_folder)) {}

  Result<ImportReport> Run(const UserRegistry& registry, const std::string& xml_path,
                           const ProgressCallback& progress) {
    Result<std::vector<std::string>> names = store_.UserNames();
    if (!names) return names.error();
    std::unordered_set<std::string> known(names->begin(), names->end());
    std::unordered_set<std::string> listed;
    const int count = registry.size();
    for (int i = 0; i < count; ++i) {
      const CUserEntry& entry = registry[i];
      if (progress && !progress("importing " + entry.m_strId, count == 0 ? 100 : i * 100 / count)) {
        if (Result<void> flushed = Flush(); !flushed) return flushed.error();
        return Error{Kind::kCancelled, "stopped before " + entry.m_strId + " (" + std::to_string(report_.users) +
                                           " users imported)"};
      }
      std::string why;
      const std::optional<std::string> user = CheckUserName(entry.m_strId, &why);
      if (!user) {
        Skip(entry.m_strId, xml_path, why);
      } else if (known.contains(*user)) {
        Skip(*user, xml_path, "already in the store");
      } else if (listed.contains(*user)) {
        Skip(*user, xml_path, "listed again: the engine takes the first entry of a name");
      } else if (entry.m_arrFilename.empty()) {
        Skip(*user, xml_path, "no recordings");
      } else if (ImportUser(*user, entry)) {
        listed.insert(*user);
        if (batch_.size() >= kImportBatchUsers) {
          if (Result<void> flushed = Flush(); !flushed) return flushed.error();
        }
      }
    }
    if (Result<void> flushed = Flush(); !flushed) return flushed.error();
    if (progress) progress("imported", 100);
    return std::move(report_);
  }

 private:
  void Skip(const std::string& user, const std::string& file, const std::string& why) {
    report_.skipped.push_back(user + ": " + file + ": " + why);
  }

  // Adds the user with all the recordings listed to the batch; false (the
  // user skipped, nothing of theirs left in train/) when one cannot be imported.
  bool ImportUser(const std::string& user, const CUserEntry& entry) {
    Enrolment enrolment{user, {}};
    std::vector<std::string> written;
    std::set<std::string> models;
    for (std::size_t j = 0; j < entry.m_arrFilename.size(); ++j) {
      const std::string& listed = entry.m_arrFilename[j];
      Recording recording;
      std::string why = ImportRecording(user, listed, entry.m_arrCrc[j], recording, written);
      if (why.empty() && !models.insert(recording.model_path).second) why = "listed twice for the user";
      if (!why.empty()) {
        RemoveFiles(written);
        Skip(user, listed, why);
        return false;
      }
      enrolment.recordings.push_back(std::move(recording));
    }
    batch_.push_back(std::move(enrolment));
    batch_files_.insert(batch_files_.end(), written.begin(), written.end());
    return true;
  }

  // Where the model file the registry lists is: as listed (relative to the
  // registry's folder when relative), else a file of its name in the kit's
  // train/ (a kit whose working folder has moved since it wrote the registry).
  std::string LocateModel(const std::string& listed) const {
    const fs::path path = fs::path(listed).is_absolute() ? fs::path(listed) : fs::path(registry_folder_) / listed;
    const std::string located = path.lexically_normal().string();
    struct stat info {};
    if (::stat(located.c_str(), &info) == 0 || path.filename().empty()) return located;
    const std::string in_train = (fs::path(train_) / path.filename()).string();
    return ::stat(in_train.c_str(), &info) == 0 ? in_train : located;
  }

  // Fills recording from the files of one registry entry, copying them into
  // train/ (their paths appended to written). Empty, or why it cannot be imported.
  std::string ImportRecording(const std::string& user, const std::string& listed, const std::string& crc,
                              Recording& recording, std::vector<std::string>& written) {
    const std::optional<std::uint16_t> checksum = ParseChecksum(crc);
    if (!checksum) return "the CRC \"" + crc + "\" is not the engine's checksum (0 to 65535)";
    const std::string model = LocateModel(listed);
    std::optional<std::string> model_bytes = ReadRegularFileAtMost(model, kMaxImportedFileBytes);
    if (!model_bytes) return ErrnoMessage("cannot read the model file " + model);
    OptionalFile feature = ReadIfPresent(FeaturePathOfModel(model));
    if (!feature.why.empty()) return feature.why;
    OptionalFile copy = ReadIfPresent(WithoutExtension(model) + kRecordingCopyExtension);
    if (!copy.why.empty()) return copy.why;

    if (fs::path(model).parent_path() == fs::path(train_)) {
      // Already the kit's own file (an earlier version's registry): it stays.
      recording.model_path = model;
      if (feature.bytes) recording.feature_path = FeaturePathOfModel(model);
      if (copy.bytes) recording.copy_path = WithoutExtension(model) + kRecordingCopyExtension;
    } else {
      // Named as enrolment names a recording's files, the model file's bytes
      // standing for the recording the registry does not name.
      const std::string base = (fs::path(train_) / UniqueStem(user, Fnv1aOfBytes(*model_bytes))).string();
      recording.model_path = base + kModelExtension;
      const auto put = [&written](const std::string& path, const std::string& bytes) {
        if (!WriteUnsynced(path, bytes)) return ErrnoMessage("cannot write " + path);
        written.push_back(path);
        return std::string();
      };
      if (std::string why = put(recording.model_path, *model_bytes); !why.empty()) return why;
      if (feature.bytes) {
        recording.feature_path = FeaturePathOfModel(recording.model_path);
        if (std::string why = put(recording.feature_path, *feature.bytes); !why.empty()) return why;
      }
      if (copy.bytes) {
        recording.copy_path = base + kRecordingCopyExtension;
        if (std::string why = put(recording.copy_path, *copy.bytes); !why.empty()) return why;
      }
    }
    recording.checksum = *checksum;
    recording.content_hash = HashOfBytes(copy.bytes ? *copy.bytes : *model_bytes);
    if (feature.bytes) {
      std::string why;
      std::optional<sphericity::RecordingStatistics> statistics =
          sphericity::ReadFeatureStatistics(recording.feature_path, &why);
      if (!statistics) return "the feature file " + recording.feature_path + ": " + why;
      recording.statistics = *statistics;
      recording.duration_seconds = SecondsOfFrames(statistics->frames());
    }
    if (store_.holds_files()) {
      recording.model_data = std::move(*model_bytes);
      if (feature.bytes) recording.feature_data = std::move(*feature.bytes);
    }
    return {};
  }

  // Enrols the batch in one transaction once its files are on disk. When the
  // store refuses it, the files written for it go again.
  Result<void> Flush() {
    if (batch_.empty()) return {};
    if (!batch_files_.empty() && !SyncFileSystemOf(train_)) {
      const Error error{Kind::kStorage, ErrnoMessage("cannot sync the files written in " + train_)};
      RemoveFiles(batch_files_);
      return error;
    }
    if (Result<void> enrolled = store_.EnrolAll(batch_); !enrolled) {
      RemoveFiles(batch_files_);
      return enrolled.error();
    }
    report_.users += static_cast<int>(batch_.size());
    for (const Enrolment& enrolment : batch_) report_.recordings += static_cast<int>(enrolment.recordings.size());
    batch_.clear();
    batch_files_.clear();
    return {};
  }

  UserStore& store_;
  const std::string train_;
  const std::string registry_folder_;
  std::vector<Enrolment> batch_;
  std::vector<std::string> batch_files_;  // written in train/ for the batch
  ImportReport report_;
};

// Reads the registry at xml_path with the engine's reader.
Result<UserRegistry> ReadRegistry(const std::string& xml_path) {
  if (::access(xml_path.c_str(), R_OK) != 0) {
    return Error{KindOfErrno(errno), ErrnoMessage("cannot read the registry " + xml_path)};
  }
  pugi::xml_document doc;
  UserRegistry registry;
  std::string why;
  if (!LoadConfigDocument(xml_path, doc, &why)) return Error{Kind::kInvalidArgument, why};
  if (std::strcmp(doc.document_element().name(), kRegistryRoot) != 0) {
    return Error{Kind::kInvalidArgument, xml_path + " is not a user registry: its root element is <" +
                                             doc.document_element().name() + ">, not <" + kRegistryRoot + ">"};
  }
  if (!AppendUsersFromDocument(doc, registry, &why)) {
    return Error{Kind::kInvalidArgument, xml_path + " is not a user registry the engine reads: " + why};
  }
  return registry;
}

// Copies the files of one stored recording into folder under the model
// file's name (made unique among the names already used); the new model path.
Result<std::string> ExportRecording(UserStore& store, const StoredRecording& row, const std::string& folder,
                                    std::set<std::string>& used, std::vector<std::string>& written) {
  std::string name = fs::path(row.model_path).filename().string();
  for (int n = 2; used.contains(name); ++n) {
    name = std::to_string(n) + "-" + fs::path(row.model_path).filename().string();
  }
  used.insert(name);
  const std::string model = (fs::path(folder) / name).string();
  std::string model_bytes;
  std::optional<std::string> feature_bytes;
  if (store.holds_files()) {
    Result<RecordingData> data = store.RecordingFiles(row.id);
    if (!data) return data.error();
    model_bytes = std::move(data->model);
    feature_bytes = std::move(data->feature);
  } else {
    std::optional<std::string> read = ReadRegularFileAtMost(row.model_path, kMaxImportedFileBytes);
    if (!read) {
      return Error{KindOfErrno(errno),
                   ErrnoMessage("cannot read the model file " + row.model_path + " of " + row.user)};
    }
    model_bytes = std::move(*read);
    if (!row.feature_path.empty()) {
      OptionalFile feature = ReadIfPresent(row.feature_path);
      if (!feature.why.empty()) return Error{Kind::kStorage, feature.why};
      feature_bytes = std::move(feature.bytes);
    }
  }
  for (const auto& [path, bytes] : {std::pair<std::string, const std::string*>{model, &model_bytes},
                                    {FeaturePathOfModel(model), feature_bytes ? &*feature_bytes : nullptr}}) {
    if (bytes == nullptr) continue;
    if (!WriteUnsynced(path, *bytes)) return Error{KindOfErrno(errno), ErrnoMessage("cannot write " + path)};
    written.push_back(path);
  }
  return model;
}

}  // namespace

Result<ImportReport> ImportRegistryFile(UserStore& store, const std::string& working_folder,
                                        const std::string& xml_path, const ProgressCallback& progress) {
  Result<UserRegistry> registry = ReadRegistry(xml_path);
  if (!registry) return registry.error();
  const std::string train = (fs::path(working_folder) / kTrainFolderName).lexically_normal().string();
  std::string why;
  if (!MakeFolders(train, &why)) return Error{KindOfErrno(errno), why};
  const std::string registry_folder = fs::absolute(xml_path).parent_path().lexically_normal().string();
  Importer importer(store, train, registry_folder);
  return importer.Run(*registry, xml_path, progress);
}

Result<void> ExportRegistryFile(UserStore& store, const std::string& xml_path) {
  if (xml_path.empty()) return Error{Kind::kInvalidArgument, "no file to export the registry to"};
  const std::optional<std::string> target = ResolveWritableTarget(xml_path);
  if (!target) return Error{KindOfErrno(errno), ErrnoMessage("cannot write the registry " + xml_path)};
  const fs::path resolved = fs::absolute(*target).lexically_normal();
  const std::string parent = resolved.parent_path().string();
  const std::string stem = resolved.stem().string() + kExportFolderSuffix;
  const std::string files = (resolved.parent_path() / stem).string();

  std::string why;
  std::optional<PrivateFolder> fresh = PrivateFolder::Create(parent, stem, &why);
  if (!fresh) return Error{KindOfErrno(errno), why};
  Result<std::vector<std::string>> names = store.UserNames();
  if (!names) return names.error();
  UserRegistry registry;
  std::set<std::string> used;
  std::vector<std::string> written;
  for (const std::string& user : *names) {
    Result<std::vector<StoredRecording>> rows = store.UserRecordings(user);
    if (!rows) return rows.error();
    CUserEntry entry;
    entry.m_strId = user;
    for (const StoredRecording& row : *rows) {
      Result<std::string> model = ExportRecording(store, row, fresh->path(), used, written);
      if (!model) return model.error();
      // Named where the folder will stand once it has its final name.
      entry.m_arrFilename.push_back((fs::path(files) / fs::path(*model).filename()).string());
      entry.m_arrCrc.push_back(std::to_string(row.checksum));
    }
    if (!rows->empty()) registry.AppendUser(entry);
  }
  pugi::xml_document doc;
  if (!BuildConfigDocument(registry, doc)) {
    return Error{Kind::kInvalidArgument,
                 "the registry cannot hold the users' names or the paths in " + files + ": they are not XML text"};
  }
  if (!SyncFileSystemOf(fresh->path())) return Error{Kind::kStorage, ErrnoMessage("cannot sync " + fresh->path())};

  // The files of an earlier export step aside, the new ones take their
  // name, and the registry naming them replaces the old one in one step.
  std::optional<PrivateFolder> previous;
  struct stat info {};
  if (::lstat(files.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return Error{Kind::kInvalidArgument, files + " is in the way and not a folder"};
    std::optional<PrivateFolder> aside = PrivateFolder::Create(parent, stem, &why);
    if (!aside) return Error{KindOfErrno(errno), why};
    previous.emplace(std::move(*aside));
    if (::rename(files.c_str(), previous->path().c_str()) != 0) {
      return Error{KindOfErrno(errno), ErrnoMessage("cannot move the earlier export's files " + files)};
    }
  }
  const auto restore = [&]() {
    if (previous) ::rename(previous->path().c_str(), files.c_str());
  };
  if (::rename(fresh->path().c_str(), files.c_str()) != 0) {
    const Error error{KindOfErrno(errno), ErrnoMessage("cannot move the exported files to " + files)};
    restore();
    return error;
  }
  if (!SaveConfigDocument(doc, *target)) {
    const Error error{errno == EFBIG ? Kind::kInvalidArgument : KindOfErrno(errno),
                      errno == EFBIG ? "the registry of " + std::to_string(registry.size()) +
                                           " users would be larger than the " +
                                           std::to_string(kMaxConfigFileBytes >> 20) + " MiB the engine reads"
                                     : ErrnoMessage("cannot write the registry " + xml_path)};
    std::error_code ignored;
    fs::remove_all(files, ignored);
    restore();
    return error;
  }
  return {};
}

Result<void> MigrateRegistry(UserStore& store, const std::string& working_folder) {
  const std::string legacy = (fs::path(working_folder) / kLegacyRegistryName).string();
  // The registry is locked while it is imported: a second process waits, then
  // finds it renamed and does nothing.
  UniqueFd fd(::open(legacy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return Error{KindOfErrno(errno), ErrnoMessage("cannot open the registry of an earlier version " + legacy)};
  }
  const std::optional<FileLock> lock = FileLock::Take(std::move(fd), FileLock::Kind::kExclusive);
  if (!lock) return Error{Kind::kStorage, ErrnoMessage("cannot lock " + legacy)};
  struct stat opened {};
  struct stat now {};
  if (::fstat(lock->fd(), &opened) != 0 || ::stat(legacy.c_str(), &now) != 0 || opened.st_ino != now.st_ino ||
      opened.st_dev != now.st_dev) {
    return {};  // migrated by another process meanwhile
  }
  Result<ImportReport> imported = ImportRegistryFile(store, working_folder, legacy, {});
  if (!imported) {
    return Error{imported.error().kind, "cannot import the registry of an earlier version " + legacy + ": " +
                                            imported.error().reason + " (move it away to open the kit without it)"};
  }
  const std::string migrated = legacy + kMigratedRegistrySuffix;
  if (::rename(legacy.c_str(), migrated.c_str()) != 0) {
    return Error{KindOfErrno(errno), ErrnoMessage("cannot rename " + legacy + " to " + migrated)};
  }
  return {};
}

}  // namespace vp::kit
