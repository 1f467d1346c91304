// The engine's configuration file on arbitrary bytes: LoadConfig, then a
// SaveConfig of what was loaded and a LoadConfig of that file into a fresh
// engine object. Whatever was saved must read back as the same registry, and
// saving it again must give the same bytes.

#include <cstdint>
#include <span>
#include <string>

#include "vp/control/VocaproofCtrl.h"
#include "fuzz_home.h"

namespace {

bool SameUsers(const vp::UserRegistry& a, const vp::UserRegistry& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (a[i].m_strId != b[i].m_strId || a[i].m_arrFilename != b[i].m_arrFilename || a[i].m_arrCrc != b[i].m_arrCrc) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vp::fuzz::ScratchFolder scratch;
  const std::string input = scratch.Path("users.xml");
  const std::string saved = scratch.Path("saved.xml");
  const std::string saved_again = scratch.Path("saved-again.xml");
  vp::fuzz::WriteBytes(input, std::span(data, size));

  CVocaproofCtrl loaded;
  const long load_result = loaded.LoadConfig(input);
  if (load_result != 0 && load_result != 1) vp::fuzz::Finding("LoadConfig returned neither 0 nor 1");
  if (load_result == 0 && loaded.Users().empty()) return 0;
  if (loaded.SaveConfig(saved) != 1) return 0;  // e.g. an identifier holding a NUL character

  CVocaproofCtrl reloaded;
  if (reloaded.LoadConfig(saved) != 1) vp::fuzz::Finding("a saved configuration does not load");
  if (!SameUsers(loaded.Users(), reloaded.Users())) {
    vp::fuzz::Finding("a saved configuration loads as another registry");
  }
  if (reloaded.SaveConfig(saved_again) != 1) vp::fuzz::Finding("a reloaded registry cannot be saved");
  if (vp::fuzz::ReadBytes(saved) != vp::fuzz::ReadBytes(saved_again)) {
    vp::fuzz::Finding("saving the reloaded registry gives other bytes");
  }
  return 0;
}
