// Enrols USER from one recording and verifies another through VoxEngine,
// printing the progress events as they arrive.
//
//   enrol_verify USER ENROL.wav PROBE.wav
//
// The kit's modules must be registered first (vox setup, or regsvr on
// vocaproof.so and Voxbridge.so).

#include <cstdint>
#include <iostream>
#include <string>

#include "vp/platform/automation_error.h"
#include "vp/platform/module.h"
#include "vp/voxbridge/VoxEngine.h"
#include "vp/voxbridge/voxengine_sink.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: enrol_verify USER ENROL.wav PROBE.wav\n";
    return 2;
  }
  vp::Ref<IVoxEngineDual> vox;
  std::string why;
  if (vp::CreateObject(vp::voxbridge::kProgIdVoxEngine, vox, &why) != vp::Status::kOk) {
    std::cerr << "cannot create VoxEngine: " << why << '\n';
    return 2;
  }
  auto sink = vp::voxbridge::MakeVoxEngineSink(
      [](std::int32_t percent) { std::cout << "training " << percent << "%\n"; },
      [](std::int32_t percent) { std::cout << "evaluation " << percent << "%\n"; });
  vp::IConnectionPointContainer::Cookie cookie = 0;
  vox.As<vp::IConnectionPointContainer>()->Advise(vp::voxbridge::kIidVoxEngineEvents, sink, cookie);

  try {
    const bool enrolled = vox->Trainnow(argv[1], argv[2]);
    std::cout << "enrolled: " << (enrolled ? "yes" : "no") << '\n';
    const double score = vox->CheckVoice(argv[1], argv[3]);
    std::cout << "score: " << score << '\n';
    return enrolled && score > 0.0 ? 0 : 1;
  } catch (const vp::AutomationError& e) {
    std::cerr << "error: " << e.what() << '\n';
    return 2;
  }
}
