#pragma once
// The scorers vox verify can decide by: the calibrated score (the default),
// the kit's own score (the engine's CheckVoice) and the sphericity score.

#include <CLI/CLI.hpp>
#include <map>
#include <string>

#include "vp/kit/kit.h"

namespace vox {

using vp::kit::Scorer;

using vp::kit::ScorerName;

// --scorer calibrated|kit|sphericity (default calibrated) on app, into scorer.
inline void AddScorerOption(CLI::App& app, Scorer& scorer) {
  const std::map<std::string, Scorer> names{
      {"calibrated", Scorer::kCalibrated}, {"kit", Scorer::kKit}, {"sphericity", Scorer::kSphericity}};
  app.add_option("--scorer", scorer,
                 "The score that decides: calibrated (default; one meaning at every recording length), kit (the "
                 "engine's score) or sphericity")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
      ->default_str("calibrated");
}

}  // namespace vox
