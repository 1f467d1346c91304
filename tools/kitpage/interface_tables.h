#pragma once
// Markdown tables of a component's identity and of its interfaces' members,
// written from the same type-information tables that serve its calls, so the
// kit's pages list exactly the names, DISPIDs and types the component has.

#include <string>
#include <string_view>

#include "vp/platform/dispatch.h"

namespace vp::kitpage {

struct ComponentIdentity {
  std::string_view name;  // "VoxEngine"
  std::string_view module;  // "Voxbridge.so"
  std::string_view progid;
  Guid clsid;
  Guid libid;
  std::string_view typelib_version;
  std::uint32_t typelib_locale;
  const InterfaceInfo& methods;
  const InterfaceInfo& events;
};

// "0x6003000F" for DISPIDs above 0xFFFF, the decimal number otherwise.
std::string FormatDispId(DispId dispid);

// A level-2 heading and a table per item: the identity, the methods
// (member, DISPID, parameters, result) and the events (event, DISPID,
// parameters).
std::string ComponentTables(const ComponentIdentity& component);

// The identities of VoxEngine and of the engine control.
ComponentIdentity VoxEngineIdentity();
ComponentIdentity EngineIdentity();

}  // namespace vp::kitpage
