#pragma once
// Where the kit keeps its per-user files.
//
// Every base folder must be an absolute path: an XDG_* or HOME value that is
// relative counts as unset (it would name folders below the current
// directory), and with no usable HOME there is no folder at all, never one
// in the root of the file system.

#include <string>

namespace vp {

// The system directory: $VOCAPROOF_SYSTEM_DIR when set and not empty, else
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share when
// HOME is an absolute path; empty when none of these names one. Never ends
// with "/" (unless it is "/" itself).
std::string SystemDirectory();

// The same as SystemDirectory(): empty when the environment names no system
// directory.
std::string NamedSystemDirectory();

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config when HOME is an absolute path; empty otherwise.
std::string ConfigHome();

// What to tell a user when SystemDirectory() or ConfigHome() is empty.
std::string NoBaseFolderMessage();

}  // namespace vp
