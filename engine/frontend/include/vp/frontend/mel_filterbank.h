#pragma once
// The mel scale and the triangular mel filters over the bins of an N-point
// spectrum (half = N/2, bin j at j * fs / N Hz).
//
//   mel(f) = 2595 log10(1 + f / 700)
//
// Filter i (i = 0 ... F-1) rises over [e[i], e[i+1]) and falls over
// [e[i+1], e[i+2]) on the mel axis:
//
//        e[i]      e[i+1]      e[i+2]
//          |   /\    |           |
//   weight | /    \  |           |
//          /        \            |
//
// The filters weight magnitudes, not powers. Their weights do not change from
// frame to frame, so they are computed once into a table of taps.

#include <span>
#include <vector>

namespace vp {

inline constexpr double kMelScale = 2595.0;
inline constexpr double kMelBreakHz = 700.0;
// The Nyquist frequency fs / 2 lies at (fs / 2) / 700 = fs / 1400 on the
// scale's inner axis.
inline constexpr double kNyquistMelDivisorHz = 2.0 * kMelBreakHz;
// Output of a log-filterbank channel that received no energy (FLT_MIN).
inline constexpr double kLogFilterbankFloor = 1.1754943508222875e-38;

// out[j] = 2595 log10(1 + j fs / (2 half 700)), j = 0 ... half: the mel value
// of every bin; out[half] is the mel value of the Nyquist frequency.
void MelOfBins(int half, double sample_rate_hz, std::span<double> out);

// 2595 log10(1 + fs / 1400): the mel value of the Nyquist frequency.
double MelOfNyquist(double sample_rate_hz);

// Edges e[0 ... F+1]: e[0] = 0; with spacing 0, e[i] = i mel_nyquist / (F+1)
// (an even split of 0 ... Nyquist); otherwise e[i] = e[i-1] + spacing.
void FilterEdges(double mel_nyquist, int filter_count, double mel_spacing, std::span<double> edges);

// Filter i's nonzero weights, in bin order.
struct FilterTap {
  int bin;
  double weight;
};

class MelFilterTable {
 public:
  // Cepstral filters: bins 1 ... half-1 (never DC or Nyquist), m = mel of bin,
  //   w = (m - e[i]) / (e[i+1] - e[i])          for e[i]   <= m < e[i+1]
  //   w = 1 - (m - e[i+1]) / (e[i+2] - e[i+1])  for e[i+1] <= m < e[i+2]
  static MelFilterTable Cepstral(std::span<const double> mel_of_bins, std::span<const double> edges,
                                 int filter_count);
  // Log-filterbank channels: bins 0 ... half, and the second ramp rises again:
  //   w = (m - e[i+1]) / (e[i+2] - e[i+1])      for e[i+1] <= m < e[i+2]
  static MelFilterTable LogChannels(std::span<const double> mel_of_bins, std::span<const double> edges,
                                    int channel_count);

  int filter_count() const { return static_cast<int>(offsets_.size()) - 1; }
  std::span<const FilterTap> Taps(int filter) const {
    return {taps_.data() + offsets_[filter], taps_.data() + offsets_[filter + 1]};
  }

  // S_i = sum over the filter's bins of w(j) |X[j]|, for every filter.
  void Apply(std::span<const double> magnitudes, std::span<double> out) const;

  // ln(P_i / n_i) with P_i = sum of (w(j) |X[j]|)^2 over the n_i bins of
  // channel i, or kLogFilterbankFloor when P_i = 0.
  void ApplyLogPower(std::span<const double> magnitudes, std::span<double> out) const;

 private:
  std::vector<FilterTap> taps_;
  std::vector<int> offsets_{0};
};

}  // namespace vp
