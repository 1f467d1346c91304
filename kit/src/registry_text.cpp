/*
 * Tries the text out by building, in memory, a registry document whose one user has it as
 * recording.
 */
#include "registry_text.h"

#include <pugixml.hpp>

#include "vp/control/config_file.h"
#include "vp/registry/UserEntry.h"

namespace vp::kit {

bool IsRegistryText(const std::string& text) {
  UserRegistry registry;
  registry.AppendUser(CUserEntry{"user", {text}, {"0"}});
  pugi::xml_document doc;
  return BuildConfigDocument(registry, doc);
}

}  // namespace vp::kit
