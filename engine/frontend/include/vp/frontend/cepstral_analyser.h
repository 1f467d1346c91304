#pragma once
// The spectral part of the analysis of one frame: magnitude spectrum,
// optional warping, mel filterbank, cepstrum and lifter, log filterbank.
//
// Everything that does not change from frame to frame (FFT tables, bin mel
// values, filter edges and weights, cosines, lifter factors, warp positions)
// is built once when the analyser is made for an utterance; every frame then
// gives exactly the numbers a frame-by-frame rebuild would give.

#include <span>
#include <vector>

#include "vp/frontend/RealFft.h"
#include "vp/frontend/cepstrum.h"
#include "vp/frontend/mel_filterbank.h"
#include "vp/layout/pipeline_layout.h"
#include "vp/frontend/spectrum.h"

namespace vp {

struct SpectralSettings {
  bool operator==(const SpectralSettings&) const = default;

  int fft_size = 256;         // N, a power of two
  double sample_rate_hz = 8000.0;
  int filter_count = 22;      // F, >= 1 when any spectral component is on
  double mel_spacing = 0.0;   // 0 = F filters spread over 0 ... Nyquist
  int cepstrum_count = kPipelineCepstrumCount;  // K
  int filterbank_count = 0;   // B <= F
  bool lifter_on = true;
  double lifter = 22.0;
  bool warp_on = false;       // warping already resolved: on, not bypassed, factor != 1
  double warp_factor = 1.0;
};

class CepstralAnalyser {
 public:
  explicit CepstralAnalyser(const SpectralSettings& settings);
  CepstralAnalyser(const CepstralAnalyser&) = delete;
  CepstralAnalyser& operator=(const CepstralAnalyser&) = delete;

  const SpectralSettings& settings() const { return settings_; }
  std::span<const double> mel_of_bins() const { return mel_of_bins_; }
  std::span<const double> edges() const { return edges_; }
  const MelFilterTable& cepstral_filters() const { return cepstral_filters_; }

  // |X[j]| for j = 0 ... N-1 of the N-sample frame, warped when warping is on.
  // The view is valid until the next call.
  std::span<const double> Spectrum(std::span<const double> frame);

  // c_1 ... c_K of the frame into out[0 ... K-1], liftered when the lifter is on.
  void Cepstrum(std::span<const double> frame, std::span<double> out);

  // The B log-filterbank outputs of the frame into out[0 ... B-1].
  void LogFilterbank(std::span<const double> frame, std::span<double> out);

 private:
  SpectralSettings settings_;
  RealFft fft_;
  std::vector<double> mel_of_bins_;  // half + 1
  std::vector<double> edges_;        // F + 2
  MelFilterTable cepstral_filters_;
  MelFilterTable log_channels_;
  CepstrumTable cepstrum_;
  LifterTable lifter_;
  std::vector<WarpTable> warp_;      // one table when warping is on
  std::vector<double> work_;         // N: transform in place
  std::vector<double> magnitudes_;   // N
  std::vector<double> filter_outputs_;
  std::vector<double> cepstra_;      // K + 1, index 0 unused
};

}  // namespace vp
