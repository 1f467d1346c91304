// One verification through the C++ kit library, the baseline of the Python
// binding's overhead (bench/python_binding_bench.py prepares the kit, runs
// this program and compares).
//
//   kit_verify_baseline --folder F --user U --recording R --module-folder M --model-list L [benchmark flags]
//
// The kit is opened once, outside the timing; each iteration is one
// Kit::Verify of R for U, as vocaproof.Kit.verify makes it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vp/kit/kit.h"

namespace {

struct Arguments {
  std::map<std::string, std::string> named;  // "--folder" -> value
  std::vector<char*> rest;                   // for the benchmark library
};

Arguments Parse(int argc, char** argv) {
  Arguments arguments;
  arguments.rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const bool ours = std::strncmp(argv[i], "--benchmark", 11) != 0 && std::strncmp(argv[i], "--", 2) == 0;
    if (ours && i + 1 < argc) {
      arguments.named[argv[i]] = argv[i + 1];
      ++i;
    } else {
      arguments.rest.push_back(argv[i]);
    }
  }
  return arguments;
}

void BM_KitVerify(benchmark::State& state, vp::kit::Kit* kit, const std::string& user, const std::string& recording) {
  for (auto _ : state) {
    vp::kit::Result<vp::kit::VerifyResult> result = kit->Verify(user, recording);
    if (!result) {
      state.SkipWithError(result.error().reason.c_str());
      break;
    }
    benchmark::DoNotOptimize(result->score);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments = Parse(argc, argv);
  for (const char* name : {"--folder", "--user", "--recording", "--module-folder", "--model-list"}) {
    if (arguments.named.count(name) == 0) {
      std::fprintf(stderr, "kit_verify_baseline: %s is missing\n", name);
      return 2;
    }
  }
  vp::kit::KitOptions options;
  options.working_folder = arguments.named["--folder"];
  options.module_folder = arguments.named["--module-folder"];
  options.model_list = arguments.named["--model-list"];
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = vp::kit::Kit::Open(options);
  if (!kit) {
    std::fprintf(stderr, "kit_verify_baseline: %s\n", kit.error().reason.c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("BM_KitVerify", BM_KitVerify, kit->get(), arguments.named["--user"],
                               arguments.named["--recording"])
      ->Unit(benchmark::kMillisecond);
  int rest_count = static_cast<int>(arguments.rest.size());
  benchmark::Initialize(&rest_count, arguments.rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
