#pragma once
// The program folder: the folder of the real Startdesk executable (symbolic
// links such as bin/Startdesk resolved). The kit's documents, samples and
// setup step lie below it.

#include <string>
#include <string_view>

namespace vp::panel {

// The folder of /proc/self/exe, without a trailing "/"; the current folder
// when the executable cannot be named.
std::string ExecutableFolder();

// folder + relative, where relative starts with "/": "/opt/kit" and
// "/Requirements/Requirements.txt" give "/opt/kit/Requirements/Requirements.txt".
// A trailing "/" of folder is not doubled.
std::string KitPath(std::string_view folder, std::string_view relative);

}  // namespace vp::panel
