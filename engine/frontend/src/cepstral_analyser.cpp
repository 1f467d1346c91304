/*
 * Turns one frame of samples into either cepstral coefficients or log filterbank values. Both
 * paths first call Spectrum, which leaves the magnitudes, warped if enabled, in a member buffer
 * that the filter tables then read. Tables are built once in the constructor; the buffers are
 * reused, so each call overwrites the previous results.
 */
#include "vp/frontend/cepstral_analyser.h"

#include <algorithm>
#include <cassert>

namespace vp {

CepstralAnalyser::CepstralAnalyser(const SpectralSettings& settings)
    : settings_(settings),
      fft_(settings.fft_size),
      mel_of_bins_(static_cast<std::size_t>(settings.fft_size / 2) + 1),
      edges_(static_cast<std::size_t>(std::max(settings.filter_count, 0)) + 2),
      cepstrum_(settings.cepstrum_count, std::max(settings.filter_count, 1)),
      lifter_(settings.cepstrum_count, settings.lifter),
      work_(static_cast<std::size_t>(settings.fft_size)),
      magnitudes_(static_cast<std::size_t>(settings.fft_size)),
      filter_outputs_(static_cast<std::size_t>(std::max(settings.filter_count, 0))),
      cepstra_(static_cast<std::size_t>(settings.cepstrum_count) + 1) {
  // The work buffer has fft_size elements and must match the FFT's own tables.
  assert(fft_.size() == settings.fft_size && "CepstralAnalyser: FFT size is not a power of two");
  // The log channels use the leading edges of the same edge list, which holds filter_count + 2
  // entries.
  assert(settings.filterbank_count <= settings.filter_count && "CepstralAnalyser: more log channels than filters");
  const int half = settings.fft_size / 2;
  MelOfBins(half, settings.sample_rate_hz, mel_of_bins_);
  // Needs mel_of_bins_ filled first: its last entry is the Nyquist frequency in mel, the upper end
  // for evenly spaced edges.
  FilterEdges(mel_of_bins_[half], settings.filter_count, settings.mel_spacing, edges_);
  cepstral_filters_ = MelFilterTable::Cepstral(mel_of_bins_, edges_, settings.filter_count);
  log_channels_ = MelFilterTable::LogChannels(mel_of_bins_, edges_, settings.filterbank_count);
  if (settings.warp_on) warp_.emplace_back(settings.warp_factor, half, settings.fft_size);
}

std::span<const double> CepstralAnalyser::Spectrum(std::span<const double> frame) {
  // The frame must hold at least fft_size samples; later ones are ignored.
  std::copy_n(frame.begin(), work_.size(), work_.begin());
  fft_.TransformPacked(work_);
  MagnitudeFromPacked(work_, magnitudes_);
  if (!warp_.empty()) warp_.front().Apply(magnitudes_);
  return magnitudes_;
}

void CepstralAnalyser::Cepstrum(std::span<const double> frame, std::span<double> out) {
  const int k = settings_.cepstrum_count;
  Spectrum(frame);
  cepstral_filters_.Apply(magnitudes_, filter_outputs_);
  // Skipping slot 0 makes the index equal the coefficient number, as the lifter expects; only
  // coefficients 1 to k are copied out.
  cepstrum_.Apply(filter_outputs_, std::span<double>(cepstra_).subspan(1));
  if (settings_.lifter_on) lifter_.Apply(cepstra_);
  std::copy_n(cepstra_.begin() + 1, k, out.begin());
}

void CepstralAnalyser::LogFilterbank(std::span<const double> frame, std::span<double> out) {
  Spectrum(frame);
  log_channels_.ApplyLogPower(magnitudes_, out);
}

}  // namespace vp
