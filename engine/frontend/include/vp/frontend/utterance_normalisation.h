#pragma once
// Utterance-level steps after the frame loop: energy floor and
// normalisation, cepstral mean subtraction, regression (delta) blocks.

#include "vp/frontend/feature_rows.h"

namespace vp {

// 50 dB below the loudest frame, in natural-log energy: ln(10) * 50 / 10.
inline constexpr double kEnergyFloorDb = 50.0;

struct NormalisationSettings {
  double max_log_energy = 0.0;  // largest log energy of the utterance
  bool energy_normalise = true;
  bool mean_subtraction = true;
  int static_width = 0;         // W
  bool energy_present = true;   // column 0 holds the log energy
};

// Column 0, when it holds the energy term: floored at max - ln(10) * 50 / 10,
// then, with normalisation, replaced by 1 - (max - value) so that the loudest
// frame gets 1. The other static columns (all of them when there is no
// energy term): with mean subtraction, each column's mean over all rows is
// subtracted from it. Nothing happens without rows or columns.
void NormaliseFeatures(const FeatureRows& rows, const NormalisationSettings& settings);

// Regression coefficients over a window of half-width M, for every row t and
// column k = first ... first + width - 1, written to column k + width:
//
//   d[t] = sum_{l=1..M} l (x+ - x-) / (2 sum_{l=1..M} l^2)
//
//   t <  M          : x+ = x[t+l], x- = x[0]
//   M <= t < T - M  : x+ = x[t+l], x- = x[t-l]
//   t >= T - M      : x+ = x[T-1], x- = x[t-l]
//
// (first matching case); a row index outside 0 ... T-1 is taken as the
// nearest row. half_width must be >= 1.
void AppendDeltas(const FeatureRows& rows, int first_column, int width, int half_width);

}  // namespace vp
