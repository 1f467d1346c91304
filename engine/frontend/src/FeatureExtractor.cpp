/*
 * Turns a waveform file into a feature file, one row per analysis frame. Configure() copies the
 * settings and derives sample counts, filter count and row widths. Extract() refuses settings it
 * cannot work with, fills the static block frame by frame, normalises it over the utterance,
 * appends the regression blocks and writes the rows. The spectral tables live in one cached
 * analyser, rebuilt only when the settings asked for differ from its own. maxLogEnergy carries the
 * loudest frame from the loop to NormaliseFeatures(), so the loop has to finish first.
 */
#include "vp/frontend/FeatureExtractor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "vp/frontend/cepstral_analyser.h"
#include "vp/frontend/feature_file.h"
#include "vp/frontend/framing.h"
#include "vp/frontend/mel_filterbank.h"
#include "vp/frontend/utterance_normalisation.h"

namespace {

constexpr double kSecondsPerMs = 0.001;
// A spacing that divides the mel range almost exactly leaves no room for the
// last filter's falling side.
constexpr double kWholeFilterTolerance = 0.00001;

// trunc(ms * 0.001 * rate) in samples; -1 when it does not fit a frame.
int SamplesOf(double ms, double rate) {
  const double samples = ms * kSecondsPerMs * rate;
  // The negated comparison also rejects NaN, and the upper bound keeps the cast in range. As an
  // example, 25 ms at 22050 Hz is 551.25, which gives 551 samples.
  if (!(samples >= 0.0) || samples > FeatureExtractor::kMaxFrameSamples) return -1;
  return static_cast<int>(samples);
}

}  // namespace

FeatureExtractor::FeatureExtractor() = default;
FeatureExtractor::~FeatureExtractor() = default;

int FeatureExtractor::Configure(const FeatureConfig& c) {
  // Cleared first, so that an early return below leaves an extractor that Analysable() refuses.
  m_bConfigured = false;
  windowName = c.windowName;
  preEmphasisOn = c.preEmphasisOn;
  preEmphasis = c.preEmphasis;
  lifterOn = c.lifterOn;
  lifter = c.lifter;
  frameShiftMs = c.frameShiftMs;
  frameLengthMs = c.frameLengthMs;
  sampleRate = c.sampleRate;
  channelCount = c.channelCount;
  readFlags = c.readFlags;
  spare = c.spare;
  meanSubtractionOn = c.meanSubtractionOn;
  outputFormat = c.outputFormat;
  deltaWindow = c.deltaWindow;
  filterCount = c.filterCount;
  melSpacing = c.melSpacing;
  waveFile = c.waveFile;
  featureFile = c.featureFile;

  // Each count starts from a fresh extractor's value, never from an earlier
  // call's: a component that is off keeps that value.
  m_nEnergyCount = c.energyOn == 1 ? 1 : 0;
  m_nFilterbankCount = c.filterbankOn == 1 ? c.filterbankCount : 0;
  m_nCepstrumCount = c.cepstrumOn == 1 ? c.cepstrumCount : kFreshCepstrumCount;

  deltasOn = c.deltasOn;
  accelerationsOn = c.accelerationsOn;
  // Accelerations are computed from the delta columns, so they need the delta block in the row.
  if (accelerationsOn == 1 && deltasOn == 0) deltasOn = 1;

  dcRemovalOn = c.dcRemovalOn;
  energyNormaliseOn = c.energyNormaliseOn;
  warpOn = c.warpOn;
  warpFactor = c.warpFactor;
  warpBypass = c.warpBypass;

  // A given filter count wins over a given spacing: spacing 0 makes the filter edges split the mel
  // range evenly.
  if (c.filterCount > 0) {
    melSpacing = 0.0;
  } else if (c.melSpacing != 0.0) {
    // The filter count is the number of whole spacings below Nyquist. At 16000 Hz Nyquist is about
    // 2146 mel, so a spacing of 100 gives d = 21.46 and 21 filters, the last peaking at 2100. Were
    // d exactly 22, a 22nd filter would peak on Nyquist itself, so the count drops to 21.
    const double d = vp::MelOfNyquist(sampleRate) / melSpacing;
    const double whole = std::floor(d);
    // Converting an infinite or oversized double to int is undefined, so such a spacing gives 0
    // filters, which Analysable() refuses when a spectral component is on.
    if (std::isfinite(whole) && std::fabs(whole) < kMaxFrameSamples) {
      filterCount = static_cast<int>(whole);
      if (d - whole < kWholeFilterTolerance) filterCount -= 1;
    } else {
      filterCount = 0;
    }
  }

  energyPresent = m_nEnergyCount >= 1 ? 1 : 0;

  if (!(frameShiftMs >= 0.0) || !(frameLengthMs >= 0.0) || !(sampleRate >= 0.0)) return 0;
  const int length = SamplesOf(frameLengthMs, sampleRate);
  const int shift = SamplesOf(frameShiftMs, sampleRate);
  if (length < 0 || shift < 0) return 0;

  // One energy term and 12 cepstra make a static block of 13 columns; with deltas and
  // accelerations the row has 39.
  staticWidth = m_nEnergyCount + m_nFilterbankCount + m_nCepstrumCount;
  vectorWidth = staticWidth;
  if (deltasOn == 1) vectorWidth += staticWidth;
  if (accelerationsOn == 1) vectorWidth += staticWidth;

  frameLength = length;
  frameShift = shift;
  m_bConfigured = true;
  return 1;
}

bool FeatureExtractor::Analysable() const {
  if (!m_bConfigured || frameShift < 1) return false;
  if (m_nEnergyCount < 0 || m_nFilterbankCount < 0 || m_nCepstrumCount < 0) return false;
  if ((m_nFilterbankCount > 0 || m_nCepstrumCount > 0) && filterCount < 1) return false;
  if (m_nFilterbankCount > filterCount) return false;
  if (deltasOn == 1 && deltaWindow < 1) return false;
  // Rows carry an acceleration block only behind a delta block.
  if (accelerationsOn == 1 && deltasOn != 1) return false;
  return outputFormat == 0 || outputFormat == 1;
}

vp::SpectralSettings FeatureExtractor::CurrentSpectralSettings(int fft_size, int cepstrum_count,
                                                               int filterbank_count) const {
  vp::SpectralSettings s;
  s.fft_size = fft_size;
  s.sample_rate_hz = sampleRate;
  s.filter_count = filterCount;
  s.mel_spacing = melSpacing;
  s.cepstrum_count = std::max(cepstrum_count, 0);
  s.filterbank_count = std::max(filterbank_count, 0);
  s.lifter_on = lifterOn == 1;
  s.lifter = lifter;
  // The switch, the bypass and the neutral factor are resolved here into one flag, as
  // SpectralSettings expects.
  s.warp_on = warpOn != 0 && warpBypass == 0 && warpFactor != 1.0;
  s.warp_factor = warpFactor;
  return s;
}

vp::CepstralAnalyser& FeatureExtractor::Analyser(int fft_size, int cepstrum_count,
                                                 int filterbank_count) {
  const vp::SpectralSettings wanted =
      CurrentSpectralSettings(fft_size, cepstrum_count, filterbank_count);
  // Any differing setting replaces the analyser, so a reference returned earlier is valid only
  // until such a call.
  if (!m_pAnalyser || !(m_pAnalyser->settings() == wanted)) {
    m_pAnalyser = std::make_unique<vp::CepstralAnalyser>(wanted);
  }
  return *m_pAnalyser;
}

int FeatureExtractor::Extract() {
  if (!Analysable()) return 0;

  WaveReader::channels = channelCount;
  WaveReader::bytesPerSample = 2;
  WaveReader::sampleRate = sampleRate;
  if (!Open(waveFile)) return 0;

  const int length = frameLength;
  const int shift = frameShift;
  const int fft_size = vp::NextPowerOfTwo(length);
  const int max_rows = vp::AnalysisFrameCount(frameCount, length, shift);

  std::vector<double> rows(static_cast<std::size_t>(max_rows) * vectorWidth, 0.0);
  // The frame is as long as the transform, for example 512 for 400 samples. The reading, mean
  // removal, pre-emphasis and window steps touch only the first length samples, so the tail stays
  // zero as padding.
  std::vector<double> frame(static_cast<std::size_t>(fft_size), 0.0);
  const std::span<double> samples_of_frame(frame.data(), static_cast<std::size_t>(length));
  m_window.Create(windowName, length);
  // The spectral tables of both components, built once for the utterance.
  Analyser(fft_size, m_nCepstrumCount, m_nFilterbankCount);

  // FrameLogEnergy() never returns less than 0, so 0 is a valid start for the maximum.
  maxLogEnergy = 0.0;
  int row_count = 0;
  for (int start = 0; row_count < max_rows; start += shift) {
    int count = 0;
    // A short or failed read ends the loop early; row_count then covers just the complete rows.
    if (!ReadFrame(samples_of_frame, start, start + length, count) || count != length) break;
    if (dcRemovalOn == 1) vp::RemoveMean(samples_of_frame);
    // Taken after mean removal but before pre-emphasis and windowing, so those two do not affect
    // the energy.
    const double log_energy = vp::FrameLogEnergy(samples_of_frame);
    maxLogEnergy = std::max(maxLogEnergy, log_energy);
    if (preEmphasisOn == 1) PreEmphasise(frame);
    m_window.Apply(frame, length, 1);

    double* row = rows.data() + static_cast<std::size_t>(row_count) * vectorWidth;
    int p = 0;
    // The energy goes into column 0, where NormaliseFeatures() looks for it; the file writer moves
    // it to the end of its block.
    if (m_nEnergyCount > 0) {
      row[p] = log_energy;
      p += m_nEnergyCount;
    }
    if (m_nFilterbankCount > 0) {
      [[maybe_unused]] const int written =
          LogFilterbank({row + p, static_cast<std::size_t>(m_nFilterbankCount)}, m_nFilterbankCount, frame);
      assert(written == 1 && "Extract: Analysable() admits only settings the step accepts");
      p += m_nFilterbankCount;
    }
    if (m_nCepstrumCount > 0) {
      [[maybe_unused]] const int written =
          Cepstrum({row + p, static_cast<std::size_t>(m_nCepstrumCount)}, m_nCepstrumCount, frame);
      assert(written == 1 && "Extract: Analysable() admits only settings the step accepts");
    }
    ++row_count;
  }
  Close();

  const std::span<double> filled(rows.data(), static_cast<std::size_t>(row_count) * vectorWidth);
  // The order matters: the deltas are computed from the normalised static columns, and the
  // accelerations from the finished deltas, which the second AppendDeltas() call reads from column
  // staticWidth on.
  NormaliseFeatures(filled, row_count);
  const vp::FeatureRows view{filled, row_count, vectorWidth};
  if (deltasOn == 1) {
    vp::AppendDeltas(view, 0, staticWidth, deltaWindow);
    if (accelerationsOn == 1) vp::AppendDeltas(view, staticWidth, staticWidth, deltaWindow);
  }
  return WriteFeatures(filled, row_count);
}

int FeatureExtractor::PreEmphasise(std::span<double> frame) {
  // Limited to frameLength, because running on would put a nonzero value into the first padding
  // sample.
  vp::PreEmphasise(frame.first(std::min<std::size_t>(frame.size(), std::max(frameLength, 0))),
                   preEmphasis);
  return 1;
}

int FeatureExtractor::CepstrumCountInUse() const {
  return m_pAnalyser ? m_pAnalyser->settings().cepstrum_count : 0;
}

int FeatureExtractor::FilterbankCountInUse() const {
  // Capped at filterCount, since the cached analyser may date from a configuration with more
  // filters.
  return m_pAnalyser ? std::min(m_pAnalyser->settings().filterbank_count, filterCount) : 0;
}

int FeatureExtractor::Cepstrum(std::span<double> out, int K, std::span<const double> frame) {
  const int n = vp::NextPowerOfTwo(std::max(frameLength, 1));
  if (K < 0 || filterCount < 1 || out.size() < static_cast<std::size_t>(K) ||
      frame.size() < static_cast<std::size_t>(n)) {
    return 0;
  }
  // Passing on the other component's current count keeps the settings equal to those Extract()
  // built the tables for. Cepstrum() and LogFilterbank() can then alternate on each frame without
  // a rebuild.
  Analyser(n, K, FilterbankCountInUse()).Cepstrum(frame, out);
  return 1;
}

int FeatureExtractor::LogFilterbank(std::span<double> out, int B, std::span<const double> frame) {
  const int n = vp::NextPowerOfTwo(std::max(frameLength, 1));
  if (B < 0 || B > filterCount || out.size() < static_cast<std::size_t>(B) ||
      frame.size() < static_cast<std::size_t>(n)) {
    return 0;
  }
  Analyser(n, CepstrumCountInUse(), B).LogFilterbank(frame, out);
  return 1;
}

int FeatureExtractor::NormaliseFeatures(std::span<double> rows, int rowCount) {
  // Zero rows pass this check and count as success; the product is the smallest buffer that holds
  // rowCount full rows.
  if (rowCount < 0 || rows.size() < static_cast<std::size_t>(rowCount) * vectorWidth) return 0;
  const vp::FeatureRows view{rows, rowCount, vectorWidth};
  vp::NormalisationSettings settings;
  settings.max_log_energy = maxLogEnergy;
  settings.energy_normalise = energyNormaliseOn == 1;
  settings.mean_subtraction = meanSubtractionOn == 1;
  settings.static_width = staticWidth;
  settings.energy_present = energyPresent == 1;
  vp::NormaliseFeatures(view, settings);
  return 1;
}

int FeatureExtractor::WriteFeatures(std::span<double> rows, int rowCount) {
  if (rowCount < 0 || rows.size() < static_cast<std::size_t>(rowCount) * vectorWidth) return 0;
  // Checked again here because the choice of format below would treat any value other than 1 as
  // text.
  if (outputFormat != 0 && outputFormat != 1) return 0;
  vp::FeatureFileLayout layout;
  layout.static_width = staticWidth;
  layout.energy_present = energyPresent == 1;
  layout.deltas = deltasOn == 1;
  layout.accelerations = accelerationsOn == 1;
  const auto format = outputFormat == 1 ? vp::FeatureFileFormat::kBinary : vp::FeatureFileFormat::kText;
  return vp::WriteFeatureFile(featureFile, format, {rows, rowCount, vectorWidth}, layout) ? 1 : 0;
}
