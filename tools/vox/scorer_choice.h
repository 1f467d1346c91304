#pragma once
// The two scorers vox can decide by: the kit's own score (the engine's
// CheckVoice) and the sphericity scorer beside it.

#include <CLI/CLI.hpp>
#include <map>
#include <string>

namespace vox {

enum class Scorer { kKit, kSphericity };

inline const char* ScorerName(Scorer scorer) { return scorer == Scorer::kKit ? "kit" : "sphericity"; }

// --scorer kit|sphericity (default kit) on app, into scorer.
inline void AddScorerOption(CLI::App& app, Scorer& scorer) {
  const std::map<std::string, Scorer> names{{"kit", Scorer::kKit}, {"sphericity", Scorer::kSphericity}};
  app.add_option("--scorer", scorer, "The score that decides: kit (the engine's score, default) or sphericity")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case))
      ->default_str("kit");
}

}  // namespace vox
