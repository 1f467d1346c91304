#pragma once
// Helpers shared by the tests of this folder.

#include <sstream>
#include <string>

#include "vp/registry/UserEntry.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

// The registry in one line: "id[file=crc,file=crc] id[]", entries in order.
inline std::string Describe(const UserRegistry& users) {
  std::ostringstream out;
  for (int i = 0; i < users.size(); ++i) {
    const CUserEntry& entry = users[i];
    if (i > 0) out << ' ';
    out << entry.m_strId << '[';
    for (std::size_t j = 0; j < entry.m_arrFilename.size(); ++j) {
      if (j > 0) out << ',';
      out << entry.m_arrFilename[j] << '=' << (j < entry.m_arrCrc.size() ? entry.m_arrCrc[j] : "<missing>");
    }
    out << ']';
  }
  return out.str();
}

}  // namespace vp::testing
