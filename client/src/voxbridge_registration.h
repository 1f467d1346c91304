#pragma once
// Registration values of the module Voxbridge.so: the class VoxEngine with
// its ProgID, the type library Voxbridge and the interfaces _VoxEngine and
// __VoxEngine.

#include <string>

#include "vp/platform/self_registration.h"

namespace vp::voxbridge {

// Everything the module whose file is library (absolute path) enters in the
// class registry.
ModuleRegistration Registration(const std::string& library);

}  // namespace vp::voxbridge
