// vocaproof-locks: creates the kit's three named mutexes (or takes over the
// ones an earlier instance left), keeps them until SIGTERM or SIGINT, then
// removes those nobody holds.

#include <signal.h>

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vp/locks/named_mutex.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: vocaproof-locks [--verbose]\n"
    "Creates the named mutexes srecordmutex, cTrainingMutex and cVoiceMutex, which\n"
    "serialise recording, enrolment and verification between the kit's client\n"
    "processes of this user, keeps them until SIGTERM or SIGINT, then removes them\n"
    "(a mutex some process still holds stays, for the next start to take over).\n"
    "Every name starts with $VOCAPROOF_LOCK_PREFIX when set, else with\n"
    "\"vocaproof-<uid>.\" (each user has names of their own).\n"
    "\n"
    "  -v, --verbose  say what is created and removed\n"
    "  -h, --help     show this text\n"
    "\n"
    "Exit status: 0 after a stop signal, 1 when a mutex cannot be created (for\n"
    "example while another instance runs), 2 on a usage error.\n";

int Run(bool verbose) {
  // Blocked before anything exists, so that a stop signal always leads to the
  // removal below; sigwait picks it up.
  sigset_t stop_signals;
  ::sigemptyset(&stop_signals);
  ::sigaddset(&stop_signals, SIGTERM);
  ::sigaddset(&stop_signals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Destroyed in every way out of this function: each removes its name.
  std::vector<vp::locks::NamedMutexOwner> owners;
  for (std::string_view name : {vp::locks::kRecordMutex, vp::locks::kTrainingMutex, vp::locks::kVoiceMutex}) {
    std::string why;
    std::optional<vp::locks::NamedMutexOwner> owner = vp::locks::NamedMutexOwner::Create(name, &why);
    if (!owner) {
      std::cerr << "vocaproof-locks: cannot create " << vp::locks::SharedMemoryName(name) << ": " << why << "\n";
      return 1;
    }
    if (verbose) std::cout << "vocaproof-locks: " << (owner->reused() ? "took over " : "created ") << owner->name() << "\n";
    owners.push_back(std::move(*owner));
  }
  if (verbose) std::cout << "vocaproof-locks: holding the mutexes until SIGTERM or SIGINT" << std::endl;

  int signal_number = 0;
  ::sigwait(&stop_signals, &signal_number);
  if (verbose) std::cout << "vocaproof-locks: signal " << signal_number << ", removing the mutexes" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "-v" || arg == "--verbose") {
      verbose = true;
      continue;
    }
    std::cerr << "vocaproof-locks: unknown argument '" << arg << "'\n" << kUsage;
    return 2;
  }
  try {
    return Run(verbose);
  } catch (const std::exception& error) {
    std::cerr << "vocaproof-locks: " << error.what() << "\n";
    return 1;
  }
}
