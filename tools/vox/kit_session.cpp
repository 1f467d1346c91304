/*
 * Opens the kit with paths worked out from the vox executable, and turns its progress reports into
 * calls on the command's Output.
 */
#include "kit_session.h"

#include "kit_paths.h"

namespace vox {

vp::kit::KitOptions UsersKitOptions() {
  vp::kit::KitOptions options;
  options.module_folder = ModuleFolder();
  options.model_list = InstalledModelList();
  return options;
}

vp::kit::Result<std::unique_ptr<vp::kit::Kit>> OpenUsersKit() { return vp::kit::Kit::Open(UsersKitOptions()); }

vp::kit::ProgressCallback ProgressTo(Output& out) {
  // The callback holds a reference, so out must outlive it.
  return [&out](const std::string& task, int percent) {
    if (percent < 0) {
      out.SetTask(task);
    } else {
      out.Progress(task, percent);
    }
    return true;
  };
}

}  // namespace vox
