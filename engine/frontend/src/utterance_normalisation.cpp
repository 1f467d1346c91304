/*
 * Adjusts the feature rows of a whole utterance in place: NormaliseFeatures limits and scales the
 * energy and removes column means, and AppendDeltas writes regression slopes beside the columns it
 * reads. Both need all rows present, because means, the energy maximum and slopes depend on other
 * rows.
 */
#include "vp/frontend/utterance_normalisation.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace vp {

void NormaliseFeatures(const FeatureRows& rows, const NormalisationSettings& settings) {
  const int row_count = rows.row_count;
  if (row_count <= 0 || settings.static_width <= 0) return;

  if (settings.energy_present) {
    // Energies are natural logarithms, so 10 dB equals ln 10, about 2.303.
    const double floor = settings.max_log_energy - std::log(10.0) * kEnergyFloorDb / 10.0;
    for (int t = 0; t < row_count; ++t) {
      double& energy = rows.at(t, 0);
      if (energy < floor) energy = floor;
      // The loudest frame becomes exactly 1.0 and the others lie below it.
      if (settings.energy_normalise) energy = 1.0 - (settings.max_log_energy - energy);
    }
  }

  if (!settings.mean_subtraction) return;
  // Skips column 0 when it holds the energy, which keeps its own scaling.
  for (int k = settings.energy_present ? 1 : 0; k < settings.static_width; ++k) {
    double sum = 0.0;
    for (int t = 0; t < row_count; ++t) sum += rows.at(t, k);
    const double mean = sum / row_count;
    for (int t = 0; t < row_count; ++t) rows.at(t, k) -= mean;
  }
}

void AppendDeltas(const FeatureRows& rows, int first_column, int width, int half_width) {
  assert(half_width >= 1 && "AppendDeltas: regression window of no width");
  const int row_count = rows.row_count;
  if (row_count <= 0 || width <= 0 || half_width < 1) return;

  // 64-bit: sums and row indices stay exact for any half-width.
  std::int64_t squares = 0;
  for (std::int64_t l = 1; l <= half_width; ++l) squares += l * l;
  // For half_width 2 this is 2 * (1 + 4) = 10, so a ramp rising by 1 per row gives (1 * 2 + 2 * 4)
  // / 10 = 1.
  const double denominator = 2.0 * static_cast<double>(squares);
  const auto nearest = [row_count](std::int64_t r) {
    return static_cast<int>(std::clamp<std::int64_t>(r, 0, row_count - 1));
  };

  for (int t = 0; t < row_count; ++t) {
    for (int k = first_column; k < first_column + width; ++k) {
      double sum = 0.0;
      for (std::int64_t l = 1; l <= half_width; ++l) {
        double plus = 0.0;
        double minus = 0.0;
        // Near the start row 0 is subtracted for every l, and near the end the last row is the
        // upper one. This branch also takes short utterances, where nearest keeps t + l inside the
        // rows.
        if (t < half_width) {
          plus = rows.at(nearest(t + l), k);
          minus = rows.at(0, k);
        } else if (t < row_count - half_width) {
          plus = rows.at(static_cast<int>(t + l), k);
          minus = rows.at(static_cast<int>(t - l), k);
        } else {
          plus = rows.at(row_count - 1, k);
          minus = rows.at(nearest(t - l), k);
        }
        sum += static_cast<double>(l) * (plus - minus);
      }
      rows.at(t, k + width) = sum / denominator;
    }
  }
}

}  // namespace vp
