#pragma once
// The engine's registry of enrolled users.
//
// A CUserEntry holds one user: the identifier as the caller passed it, and per
// enrolled recording the full path of the recording's model file
// (<working path>train/<stem>.text) and, at the same index, the recording's
// checksum as decimal text. Both arrays always have the same length.
//
// The registry is an ordered list held by value. Identifiers are not unique:
// every lookup takes the first entry in order whose identifier matches exactly
// (byte for byte, letter case significant, nothing trimmed).

#include <string>
#include <vector>

struct CUserEntry {
  std::string m_strId;
  std::vector<std::string> m_arrFilename;
  std::vector<std::string> m_arrCrc;

  bool operator==(const CUserEntry&) const = default;
};

namespace vp {

class UserRegistry {
 public:
  // Index of the first entry whose identifier equals id, or -1.
  int FindUser(const std::string& id) const;
  // Adds a copy of entry at the end.
  void AppendUser(const CUserEntry& entry);
  // Removes the entry at index; the entries after it move up one place.
  void RemoveUserAt(int index);
  // Removes training file j of entry i from both arrays.
  void RemoveTrainAt(int index, int file_index);

  const std::vector<CUserEntry>& entries() const { return entries_; }
  const CUserEntry& operator[](int index) const { return entries_.at(static_cast<std::size_t>(index)); }
  int size() const { return static_cast<int>(entries_.size()); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<CUserEntry> entries_;
};

}  // namespace vp
