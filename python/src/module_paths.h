#pragma once
// Where the binding finds the kit's installed files: relative to the
// extension's own file, in the build tree as in an installation
// (<site>/vocaproof/_vocaproof*.so beside <prefix>/lib/vocaproof).

#include <string>

namespace vp::python {

// The folder of the engine's modules: $VOCAPROOF_MODULE_DIR when set and not
// empty (as for vox), else the installation's lib/vocaproof found from the
// extension's own path; empty when neither can be told.
std::string ModuleFolder();

// The installation's model list (share/vocaproof/ml1.text), found from the
// extension's own path; empty when it cannot be told.
std::string ModelList();

}  // namespace vp::python
