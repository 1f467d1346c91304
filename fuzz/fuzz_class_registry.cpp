// The class registry on arbitrary bytes: Load, then a Save of what was loaded
// and a Load of that file. What was saved must read back as the same
// registry, and saving it again must give the same bytes.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "fuzz_home.h"
#include "vp/platform/class_registry.h"

namespace {

// A class's typelib-version is read whether or not the class names a type
// library, but written only when it does: without one it carries nothing.
vp::ClassEntry WithoutUnwrittenFields(vp::ClassEntry entry) {
  if (!entry.type_library) entry.type_library_version.clear();
  return entry;
}

bool SameEntries(const vp::ClassRegistry& loaded, const vp::ClassRegistry& reloaded) {
  const auto& classes = loaded.classes();
  if (classes.size() != reloaded.classes().size()) return false;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (WithoutUnwrittenFields(classes[i]) != reloaded.classes()[i]) return false;
  }
  return loaded.prog_ids() == reloaded.prog_ids() && loaded.type_libs() == reloaded.type_libs() &&
         loaded.interfaces() == reloaded.interfaces();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vp::fuzz::ScratchFolder scratch;
  const std::string input = scratch.Path("classes.xml");
  const std::string saved = scratch.Path("saved/classes.xml");
  const std::string saved_again = scratch.Path("saved-again/classes.xml");
  vp::fuzz::WriteBytes(input, std::span(data, size));

  vp::ClassRegistry loaded;
  std::string why;
  if (vp::ClassRegistry::Load(input, loaded, &why) != vp::Status::kOk) {
    if (why.empty()) vp::fuzz::Finding("a refused registry without a reason");
    return 0;
  }
  if (loaded.Save(saved, &why) != vp::Status::kOk) vp::fuzz::Finding("a loaded registry cannot be saved");

  vp::ClassRegistry reloaded;
  if (vp::ClassRegistry::Load(saved, reloaded, &why) != vp::Status::kOk) {
    std::fprintf(stderr, "%s\n", why.c_str());
    vp::fuzz::Finding("a saved registry does not load");
  }
  if (!SameEntries(loaded, reloaded)) {
    vp::fuzz::Finding("a saved registry loads as another registry");
  }
  if (reloaded.Save(saved_again, &why) != vp::Status::kOk) vp::fuzz::Finding("a reloaded registry cannot be saved");
  if (vp::fuzz::ReadBytes(saved) != vp::fuzz::ReadBytes(saved_again)) {
    vp::fuzz::Finding("saving the reloaded registry gives other bytes");
  }
  return 0;
}
