// Enrols USER from the recordings given and verifies the last one against
// that enrolment, through the kit library.
//
//   kit_users USER ENROL.wav [ENROL.wav...] PROBE.wav
//
// The kit's modules must be registered first (vox setup). Exit status 0
// accepted, 1 refused, 2 error, as vox verify.

#include <iostream>
#include <string>
#include <vector>

#include "vp/kit/kit.h"

static int Fail(const vp::kit::Error& error) {
  std::cerr << "error: " << error.reason << '\n';
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kit_users USER ENROL.wav [ENROL.wav...] PROBE.wav\n";
    return 2;
  }
  auto kit = vp::kit::Kit::Open();
  if (!kit) return Fail(kit.error());
  const std::vector<std::string> takes(argv + 2, argv + argc - 1);
  auto enrolled = (*kit)->Enrol(argv[1], takes);
  if (!enrolled) return Fail(enrolled.error());
  for (const auto& take : *enrolled) {
    std::cout << take.file << ": " << (take.reason.empty() ? "enrolled" : take.reason) << '\n';
  }
  auto verdict = (*kit)->Verify(argv[1], argv[argc - 1]);
  if (!verdict) return Fail(verdict.error());
  std::cout << (verdict->accepted ? "accepted" : "refused") << " by the " << vp::kit::ScorerName(verdict->scorer)
            << " scorer: " << (verdict->score ? std::to_string(*verdict->score) : verdict->reason) << '\n';
  return verdict->accepted ? 0 : 1;
}
