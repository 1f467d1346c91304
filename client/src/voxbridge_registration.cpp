/*
 * Fills a plain value with the module's type library, interfaces and class; registering and
 * unregistering both build it here, so the two work on the same ids.
 */
#include "voxbridge_registration.h"

#include "vp/voxbridge/VoxEngine.h"

namespace vp::voxbridge {

ModuleRegistration Registration(const std::string& library) {
  ModuleRegistration module;
  module.type_library.id = kLibidVoxbridge;
  module.type_library.version = kTypeLibVersion;
  module.type_library.locale = kTypeLibLocale;
  module.type_library.library = library;
  module.type_library.help = "Voxbridge";
  // Each interface names its type library by id and version, so both must equal the values set
  // above.
  for (const InterfaceInfo* info : {&kVoxEngineInfo, &kVoxEngineEventsInfo}) {
    module.interfaces.push_back(
        {info->iid, std::string(info->name), std::string(info->help), kLibidVoxbridge, std::string(kTypeLibVersion)});
  }
  ClassEntry engine;
  engine.clsid = kClsidVoxEngine;
  engine.library = library;
  engine.threading_model = "Apartment";
  engine.prog_id = kProgIdVoxEngine;
  engine.user_type_name = "VoxEngine";
  engine.type_library = kLibidVoxbridge;
  engine.type_library_version = kTypeLibVersion;
  // engine is moved from here and must not be read afterwards.
  module.classes.push_back(std::move(engine));
  return module;
}

}  // namespace vp::voxbridge
