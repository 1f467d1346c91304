#pragma once
// The check every number option of vox gets besides its range: NaN compares
// false with every bound, so a range check alone lets it through (a
// recording of "nan" seconds would never end), and infinities are no
// numbers a user means either.

#include <cmath>
#include <string>

#include <CLI/CLI.hpp>

namespace vox {

inline CLI::Validator FiniteNumber() {
  return CLI::Validator(
      [](std::string& input) {
        double value = 0;
        if (CLI::detail::lexical_cast(input, value) && !std::isfinite(value)) {
          return "Value " + input + " is not a finite number";
        }
        return std::string();
      },
      "");
}

}  // namespace vox
