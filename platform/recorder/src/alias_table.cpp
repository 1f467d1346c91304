/*
 * Keeps the open aliases in an ordered map, so a pointer from Find stays valid until that same
 * alias is removed.
 */
#include "alias_table.h"

namespace vp::recorder {

OpenAlias* AliasTable::Find(const std::string& alias) {
  const auto found = aliases_.find(alias);
  return found == aliases_.end() ? nullptr : &found->second;
}

bool AliasTable::Add(const std::string& alias, OpenAlias entry) {
  return aliases_.try_emplace(alias, std::move(entry)).second;
}

void AliasTable::Remove(const std::string& alias) { aliases_.erase(alias); }

}  // namespace vp::recorder
