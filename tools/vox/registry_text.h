#pragma once
// Whether text can stand in the user registry the engine writes.

#include <string_view>

namespace vox {

// UTF-8 (shortest forms, no surrogates) of characters XML 1.0 allows. The
// registry names each recording's model file by its full path, so a working
// folder whose path is not such text can never be saved.
bool IsRegistryText(std::string_view text);

}  // namespace vox
