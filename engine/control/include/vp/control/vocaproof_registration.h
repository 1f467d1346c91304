#pragma once
// Registration values of the module vocaproof.so and its self-registration
// steps, as DllRegisterServer and DllUnregisterServer run them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vp/platform/class_registry.h"
#include "vp/platform/self_registration.h"
#include "vp/platform/status.h"

namespace vp::vocaproof {

// OLEMISC flags of the control: set client site first, invisible at run time,
// inside-out, cannot link inside, recompose on resize.
inline constexpr std::uint32_t kOleMiscSetClientSiteFirst = 0x20000;
inline constexpr std::uint32_t kOleMiscInvisibleAtRuntime = 0x400;
inline constexpr std::uint32_t kOleMiscInsideOut = 0x80;
inline constexpr std::uint32_t kOleMiscCantLinkInside = 0x10;
inline constexpr std::uint32_t kOleMiscRecomposeOnResize = 0x1;
inline constexpr std::uint32_t kControlMiscStatus = kOleMiscSetClientSiteFirst | kOleMiscInvisibleAtRuntime |
                                                    kOleMiscInsideOut | kOleMiscCantLinkInside |
                                                    kOleMiscRecomposeOnResize;
static_assert(kControlMiscStatus == 0x20491);

inline constexpr int kToolboxBitmapId = 1;
inline constexpr std::string_view kThreadingModel = "Apartment";

// String resources of the module: 1 "Vocaproof Control", 2 "Vocaproof
// Property Page", 200 "General"; "" for any other id.
std::string_view ResourceString(int id);

// The registry entries of the module whose file is library (absolute path).
std::vector<ClassEntry> ClassEntries(const std::string& library);
TypeLibEntry TypeLibraryEntry(const std::string& library);
std::vector<InterfaceEntry> InterfaceEntries();

// Everything the module enters in the class registry.
ModuleRegistration Registration(const std::string& library);

// DllRegisterServer: (1) the type library and its interfaces, else
// kSelfRegTypeLib; (2) both classes and their ProgIDs, else kSelfRegClass.
// A failed step leaves what the earlier step wrote. kOk on success.
Status RegisterServer(const std::string& library);

// DllUnregisterServer: (1) the type library version 1.0 and its interfaces,
// (2) both classes and their ProgIDs, with the same codes. Entries that are
// not there are no failure.
Status UnregisterServer();

}  // namespace vp::vocaproof
