#pragma once
// Where the kit keeps its per-user files.

#include <string>

namespace vp {

// The system directory: $VOCAPROOF_SYSTEM_DIR when set and not empty, else
// $XDG_DATA_HOME when set and not empty, else $HOME/.local/share. Never ends
// with "/" (unless it is "/" itself).
std::string SystemDirectory();

// The system directory when the environment names one ($VOCAPROOF_SYSTEM_DIR,
// $XDG_DATA_HOME or $HOME set and not empty); empty otherwise.
std::string NamedSystemDirectory();

// The per-user configuration folder: $XDG_CONFIG_HOME when set and not empty,
// else $HOME/.config.
std::string ConfigHome();

}  // namespace vp
