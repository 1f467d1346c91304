#pragma once
// Whether text can stand in the user registry the engine writes.

#include <string>

namespace vp::kit {

// The engine's own registry writer takes text (UTF-8 of characters XML 1.0
// can carry). The registry names each recording's model file by its full
// path, so a working folder whose path is not such text can never be saved:
// a program checks the folder it means to use with this.
bool IsRegistryText(const std::string& text);

}  // namespace vp::kit
