/*
 * Keeps the users in one vector whose order decides lookups, so a removal can make an index from
 * an earlier FindUser stale.
 */
#include "vp/registry/UserEntry.h"

#include <cassert>

namespace vp {

int UserRegistry::FindUser(const std::string& id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // With identifiers a, b, b a search for b gives 1, and after RemoveUserAt(1) it gives 1 again,
    // now the second b.
    if (entries_[i].m_strId == id) return static_cast<int>(i);
  }
  return -1;
}

void UserRegistry::AppendUser(const CUserEntry& entry) {
  // RemoveTrainAt relies on this pairing, as it checks its file index against the filenames alone.
  assert(entry.m_arrFilename.size() == entry.m_arrCrc.size() && "training files and checksums must pair up");
  entries_.push_back(entry);
}

void UserRegistry::RemoveUserAt(int index) {
  assert(index >= 0 && index < size() && "RemoveUserAt: index out of range");
  entries_.erase(entries_.begin() + index);
}

void UserRegistry::RemoveTrainAt(int index, int file_index) {
  assert(index >= 0 && index < size() && "RemoveTrainAt: entry index out of range");
  CUserEntry& entry = entries_[static_cast<std::size_t>(index)];
  assert(file_index >= 0 && static_cast<std::size_t>(file_index) < entry.m_arrFilename.size() &&
         "RemoveTrainAt: file index out of range");
  // Erasing the last file leaves the entry registered with empty arrays.
  entry.m_arrFilename.erase(entry.m_arrFilename.begin() + file_index);
  entry.m_arrCrc.erase(entry.m_arrCrc.begin() + file_index);
}

}  // namespace vp
