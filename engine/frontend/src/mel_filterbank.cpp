/*
 * Builds mel-spaced filters as sparse lists of bin weights and applies them to a magnitude
 * spectrum. MelOfBins and FilterEdges supply the positions from which Cepstral and LogChannels
 * collect taps, filter by filter, with offsets marking where each filter's taps end. Apply sums
 * weighted magnitudes, while ApplyLogPower takes the log of a mean power.
 */
#include "vp/frontend/mel_filterbank.h"

#include <cmath>

namespace vp {

void MelOfBins(int half, double sample_rate_hz, std::span<double> out) {
  for (int j = 0; j <= half; ++j) {
    out[j] = kMelScale * std::log10(1.0 + j * sample_rate_hz / (2.0 * half * kMelBreakHz));
  }
}

double MelOfNyquist(double sample_rate_hz) {
  return kMelScale * std::log10(1.0 + sample_rate_hz / kNyquistMelDivisorHz);
}

void FilterEdges(double mel_nyquist, int filter_count, double mel_spacing, std::span<double> edges) {
  edges[0] = 0.0;
  for (int i = 1; i <= filter_count + 1; ++i) {
    // Zero spacing means even division: a Nyquist of 2800 mel and 27 filters put the edges 100 mel
    // apart. A fixed spacing ignores the Nyquist frequency, so upper edges may lie beyond it and
    // leave filters without taps.
    edges[i] = mel_spacing == 0.0 ? i * mel_nyquist / (filter_count + 1) : edges[i - 1] + mel_spacing;
  }
}

MelFilterTable MelFilterTable::Cepstral(std::span<const double> mel_of_bins,
                                        std::span<const double> edges, int filter_count) {
  MelFilterTable table;
  const int half = static_cast<int>(mel_of_bins.size()) - 1;
  for (int i = 0; i < filter_count; ++i) {
    // Leaves out bin 0 and the Nyquist bin, which LogChannels does scan.
    for (int j = 1; j <= half - 1; ++j) {
      const double m = mel_of_bins[j];
      // Half-open ranges give a bin on the centre edge to one side only, and an empty range never
      // reaches its division.
      if (edges[i] <= m && m < edges[i + 1]) {
        table.taps_.push_back({j, (m - edges[i]) / (edges[i + 1] - edges[i])});
      } else if (edges[i + 1] <= m && m < edges[i + 2]) {
        table.taps_.push_back({j, 1.0 - (m - edges[i + 1]) / (edges[i + 2] - edges[i + 1])});
      }
    }
    // Recorded even when the filter caught no bin, so offsets stay aligned with filter numbers.
    table.offsets_.push_back(static_cast<int>(table.taps_.size()));
  }
  return table;
}

MelFilterTable MelFilterTable::LogChannels(std::span<const double> mel_of_bins,
                                           std::span<const double> edges, int channel_count) {
  MelFilterTable table;
  const int half = static_cast<int>(mel_of_bins.size()) - 1;
  for (int i = 0; i < channel_count; ++i) {
    for (int j = 0; j <= half; ++j) {
      const double m = mel_of_bins[j];
      if (edges[i] <= m && m < edges[i + 1]) {
        table.taps_.push_back({j, (m - edges[i]) / (edges[i + 1] - edges[i])});
      } else if (edges[i + 1] <= m && m < edges[i + 2]) {
        table.taps_.push_back({j, (m - edges[i + 1]) / (edges[i + 2] - edges[i + 1])});
      }
    }
    table.offsets_.push_back(static_cast<int>(table.taps_.size()));
  }
  return table;
}

void MelFilterTable::Apply(std::span<const double> magnitudes, std::span<double> out) const {
  for (int i = 0; i < filter_count(); ++i) {
    double sum = 0.0;
    for (const FilterTap& tap : Taps(i)) sum += tap.weight * magnitudes[tap.bin];
    out[i] = sum;
  }
}

void MelFilterTable::ApplyLogPower(std::span<const double> magnitudes, std::span<double> out) const {
  for (int i = 0; i < filter_count(); ++i) {
    double power = 0.0;
    for (const FilterTap& tap : Taps(i)) {
      const double v = tap.weight * magnitudes[tap.bin];
      power += v * v;
    }
    // Bins of weight 0 count too. Weights 0.5 and 1 on magnitudes 4 and 2 give power 8 over 2
    // bins, so log 4. A filter without taps has power 0 and takes the floor, which avoids 0 / 0.
    const auto bins = static_cast<double>(Taps(i).size());
    out[i] = power > 0.0 ? std::log(power / bins) : kLogFilterbankFloor;
  }
}

}  // namespace vp
