#pragma once
// FeatureExtractor: turns one waveform file into one feature file.
//
//   FeatureConfig cfg;                       // the pipelines' settings
//   cfg.waveFile = "/work/train/alice1.wav";  // converted to 8005 Hz in place
//   cfg.featureFile = "/work/train/alice1.mfc";
//   FeatureExtractor fx;
//   if (!fx.Configure(cfg)) return 0;
//   int ok = fx.Extract();                   // 1: feature file written
//
// Per frame of frameLength samples, frameShift apart (sizes from the
// configured sampleRate, 8000 Hz for the pipelines, although the audio stands
// at 8005 Hz): mean removal, log energy, pre-emphasis, window, then the log
// filterbank and/or mel cepstrum of the zero-padded frame. After the last
// frame: energy floor and normalisation, cepstral mean subtraction, deltas
// and accelerations, and the feature file (text or binary).
//
// The pipelines configure an extractor once, extract once and discard it;
// configuring it again replaces its settings (see Configure).

#include <memory>
#include <span>
#include <string>

#include "vp/frontend/AnalysisWindow.h"
#include "vp/frontend/FeatureConfig.h"
#include "vp/frontend/WaveReader.h"

namespace vp {
class CepstralAnalyser;
struct SpectralSettings;
}  // namespace vp

class FeatureExtractor : public WaveReader {
 public:
  FeatureExtractor();
  ~FeatureExtractor() override;

  // Takes the settings. 1 when accepted; 0 when the frame shift, frame length
  // or rate is negative or not a number, or a frame would exceed
  // kMaxFrameSamples (fields copied before the check keep their values).
  // Configuring again replaces the settings: the extractor then describes
  // the same rows as a fresh one given only the last settings.
  int Configure(const FeatureConfig& c);

  // Converts waveFile to 8005 Hz in place if needed, analyses it and writes
  // featureFile. 1 when the feature file has been written (an empty one for a
  // signal shorter than one frame). 0, with featureFile untouched, when the
  // settings were not accepted or cannot be analysed (frame shift below one
  // sample, no filters, more log-filterbank outputs than filters, regression
  // window below 1, output format other than 0 or 1), when the waveform
  // cannot be opened or holds no frames, or when the feature file cannot be
  // created or fully written.
  int Extract();

  // The steps of Extract, with the current settings.

  // Pre-emphasis with preEmphasis on frame[0 ... frameLength-1]. 1.
  int PreEmphasise(std::span<double> frame);

  // The spectral components of one windowed, zero-padded frame of
  // n = NextPowerOfTwo(frameLength) samples (see cepstral_analyser.h): c_1 ...
  // c_K, liftered when lifterOn is 1, or B <= filterCount log-filterbank
  // outputs, into out[0 ...]. 1; 0 when a count is negative, out or frame is
  // too short, or there are fewer filters than B (for the cepstra: no
  // filters). The tables for the sizes asked for are built once and kept
  // while the sizes and settings stand.
  int Cepstrum(std::span<double> out, int K, std::span<const double> frame);
  int LogFilterbank(std::span<double> out, int B, std::span<const double> frame);

  // Utterance steps over rowCount rows of vectorWidth values, stored row after
  // row: energy floor and normalisation, mean subtraction; the feature file.
  // 0 when rows holds fewer values (or, for WriteFeatures, the format is not
  // 0 or 1 or the file cannot be written), else 1.
  int NormaliseFeatures(std::span<double> rows, int rowCount);
  int WriteFeatures(std::span<double> rows, int rowCount);

  // Largest frame length accepted, in samples (2^24: over half an hour at 8 kHz).
  static constexpr int kMaxFrameSamples = 1 << 24;
  // Cepstra per row while no settings have switched the cepstrum component on.
  static constexpr int kFreshCepstrumCount = 12;

  std::string windowName = "hamming";
  int preEmphasisOn = 0;
  double preEmphasis = 1.0;
  int lifterOn = 0;
  double lifter = 22.0;
  double frameShiftMs = 10.0;
  double frameLengthMs = 20.0;
  double sampleRate = 8000.0;
  int channelCount = 1;
  int readFlags = 0;
  int spare = 0;
  std::string waveFile;
  std::string featureFile;
  int deltaWindow = 2;
  int filterCount = 24;
  double melSpacing = 0.0;
  int meanSubtractionOn = 0;
  int deltasOn = 0;
  int accelerationsOn = 0;
  int outputFormat = 0;
  int m_nEnergyCount = 0;
  int m_nFilterbankCount = 0;
  int m_nCepstrumCount = kFreshCepstrumCount;
  int warpOn = 0;
  double warpFactor = 1.0;
  int warpBypass = 0;
  int dcRemovalOn = 0;
  int energyNormaliseOn = 0;
  int energyPresent = 1;
  double maxLogEnergy = 0.0;
  int frameLength = 0;
  int frameShift = 0;
  int vectorWidth = 0;
  int staticWidth = 0;

 private:
  bool Analysable() const;
  vp::SpectralSettings CurrentSpectralSettings(int fft_size, int cepstrum_count,
                                               int filterbank_count) const;
  // The analyser for these sizes, built once and reused while they stand.
  vp::CepstralAnalyser& Analyser(int fft_size, int cepstrum_count, int filterbank_count);
  // The counts of the analyser in use (0 without one), the log-filterbank
  // count no higher than filterCount: a step asks for the count it needs and
  // keeps the other, so that cepstra and log outputs of the same frames share
  // one analyser.
  int CepstrumCountInUse() const;
  int FilterbankCountInUse() const;

  std::unique_ptr<vp::CepstralAnalyser> m_pAnalyser;
  AnalysisWindow m_window;
  bool m_bConfigured = false;
};
