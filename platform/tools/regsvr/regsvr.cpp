// regsvr: registers or unregisters a component module in the per-user class
// registry by calling its DllRegisterServer or DllUnregisterServer.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "vp/platform/class_registry.h"
#include "vp/platform/module.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: regsvr [/s] [/u] [/c] FILE\n"
    "Registers the component module FILE in the class registry (calls its DllRegisterServer),\n"
    "or unregisters it with /u (DllUnregisterServer).\n"
    "  /s  silent: print nothing\n"
    "  /u  unregister\n"
    "  /c  console output (always the case here; accepted for compatibility)\n"
    "Switches may also be written -s -u -c, in either case.\n"
    "Class registry: $VOCAPROOF_CLASS_REGISTRY, else $XDG_CONFIG_HOME/vocaproof/classes.xml.\n"
    "Exit status: 0 success, 1 bad usage, 3 FILE could not be loaded,\n"
    "4 FILE lacks an entry point, 5 the entry point reported a failure.\n";

// These values are documented at the end of kUsage, which has no entry for 2; keep the two in
// step.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLoadFailed = 3;
constexpr int kExitNoEntryPoint = 4;
constexpr int kExitCallFailed = 5;

struct Options {
  bool silent = false;
  bool unregister = false;
  std::string file;
};

// Returns true only if arg was a known switch and has been applied. Letters cannot be combined:
// "/s" and "-S" both work, but "/su" has three characters and is left for the caller to treat as a
// file name.
bool ParseSwitch(std::string_view arg, Options& options) {
  if (arg.size() != 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  switch (arg[1]) {
    case 's': case 'S': options.silent = true; return true;
    case 'u': case 'U': options.unregister = true; return true;
    case 'c': case 'C': return true;
    default: return false;
  }
}

int Run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::cout << kUsage;
      return kExitOk;
    }
    // An unknown switch is not reported as such. "/x" is taken as FILE if none has been given yet,
    // and as an unexpected argument otherwise.
    if (ParseSwitch(arg, options)) continue;
    // An empty argument is refused explicitly, since an empty options.file is what marks "no file
    // yet".
    if (!options.file.empty() || arg.empty()) {
      std::cerr << "regsvr: unexpected argument \"" << arg << "\"\n" << kUsage;
      return kExitUsage;
    }
    options.file = arg;
  }
  if (options.file.empty()) {
    std::cerr << "regsvr: no file given\n" << kUsage;
    return kExitUsage;
  }
  // Serves only the messages. The call itself is chosen further down from the same flag, so the
  // two choices must match.
  const char* entry = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";

  // The registry keeps absolute paths, so load the module by its absolute path.
  // A name that does not resolve is not handed to the loader as it stands: a
  // bare name would be searched through LD_LIBRARY_PATH and could register
  // another file.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(options.file.c_str(), nullptr), &std::free);
  // realpath allocates the result with malloc, which is why the pointer is released with free.
  // Null means the path could not be resolved.
  if (!resolved) {
    // Saved at once, because the stream output below may change errno before strerror uses it.
    const int error = errno;
    if (!options.silent) {
      std::cerr << "regsvr: cannot load " << options.file << ": " << options.file
                << ": cannot open shared object file: " << std::strerror(error) << "\n";
    }
    return kExitLoadFailed;
  }
  const std::string path(resolved.get());

  // Held until the function returns, so the module reference spans the entry point call and the
  // messages after it.
  std::shared_ptr<vp::Module> module;
  std::string why;
  if (const vp::Status status = vp::Module::Load(path, module, &why); status != vp::Status::kOk) {
    if (!options.silent) std::cerr << "regsvr: cannot load " << options.file << ": " << why << "\n";
    // Only a missing entry point has its own exit status; every other load failure gives 3.
    return status == vp::Status::kEntryPointNotFound ? kExitNoEntryPoint : kExitLoadFailed;
  }
  const vp::Status status = options.unregister ? module->UnregisterServer() : module->RegisterServer();
  if (status != vp::Status::kOk) {
    // Silent mode drops the explanation but not the outcome: the exit status is 5 either way.
    if (!options.silent) {
      std::cerr << "regsvr: " << entry << " in " << path << " failed: " << vp::StatusCode(status) << " ("
                << vp::StatusMessage(status) << "); class registry " << vp::ClassRegistryPath() << "\n";
      // The entry point returns only a code; a registry that cannot be read is the usual cause.
      vp::ClassRegistry registry;
      std::string why_unreadable;
      // Reads the registry again just to explain the failure. The result does not affect the exit
      // status, and nothing more is printed if the read succeeds.
      if (vp::ReadClassRegistry(registry, &why_unreadable) != vp::Status::kOk) {
        std::cerr << "regsvr: the class registry could not be read: " << why_unreadable << "\n";
      }
    }
    return kExitCallFailed;
  }
  if (!options.silent) std::cout << entry << " in " << path << " succeeded.\n";
  return kExitOk;
}

}  // namespace

// An exception that escapes Run is printed even with /s, because the options are local to Run, and
// it ends with the status for a failed call.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "regsvr: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "regsvr: unexpected failure\n";
  }
  return kExitCallFailed;
}
