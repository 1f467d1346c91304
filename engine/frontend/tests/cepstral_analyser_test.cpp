/*
 * Holds the mel filters, cepstra, log filterbank, lifter and frequency warp to closed formulas and
 * to separate recomputation. Tests start from PipelineSettings, change single fields, and build an
 * analyser from the result. PlainMagnitudes and LiteralCepstra derive the expected values without
 * the analyser's tables. Several comparisons are exact, so even reordering floating-point
 * operations in the analyser or in these helpers can make them fail.
 */
#include "vp/frontend/cepstral_analyser.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kFftSize = 256;
constexpr int kHalf = kFftSize / 2;
constexpr double kRateHz = 8000.0;

// Warping, fixed mel spacing and the filterbank size are not set here and keep their defaults;
// tests that need them set them on their copy.
vp::SpectralSettings PipelineSettings() {
  vp::SpectralSettings s;
  s.fft_size = kFftSize;
  s.sample_rate_hz = kRateHz;
  s.filter_count = 22;
  s.cepstrum_count = 14;
  s.lifter_on = true;
  s.lifter = 22.0;
  return s;
}

TEST(MelFilters, TwentyTwoFiltersAt8000HzAreAbout93MelApart) {
  vp::CepstralAnalyser analyser(PipelineSettings());
  const auto mel = analyser.mel_of_bins();
  const auto edges = analyser.edges();
  EXPECT_NEAR(mel[kHalf], 2146.06, 0.005);
  EXPECT_DOUBLE_EQ(mel[kHalf], 2595.0 * std::log10(1.0 + 4000.0 / 700.0));
  EXPECT_EQ(vp::MelOfNyquist(kRateHz), mel[kHalf]);  // the same number by the shorter formula
  // Each filter spans three neighbouring edges, so 22 filters need 24 edges with 23 gaps: 2146.06
  // / 23 is about 93.31 mel.
  ASSERT_EQ(edges.size(), 24u);
  EXPECT_EQ(edges[0], 0.0);
  for (std::size_t i = 1; i < edges.size(); ++i) EXPECT_NEAR(edges[i] - edges[i - 1], 93.31, 0.005);
  EXPECT_DOUBLE_EQ(edges[23], mel[kHalf]);
}

TEST(MelFilters, FixedSpacingStepsFromZero) {
  vp::SpectralSettings s = PipelineSettings();
  s.filter_count = 7;
  // With a fixed spacing the edges no longer depend on the Nyquist frequency, so they are plain
  // multiples of 300 and are not stretched or clipped to it.
  s.mel_spacing = 300.0;
  vp::CepstralAnalyser analyser(s);
  for (std::size_t i = 0; i < analyser.edges().size(); ++i) EXPECT_DOUBLE_EQ(analyser.edges()[i], 300.0 * i);
}

TEST(MelFilters, CoverBinsOneToHalfMinusOneAndOverlapToOne) {
  vp::CepstralAnalyser analyser(PipelineSettings());
  const auto& filters = analyser.cepstral_filters();
  std::vector<double> total(kHalf + 1, 0.0);
  for (int i = 0; i < filters.filter_count(); ++i) {
    for (const auto& tap : filters.Taps(i)) {
      ASSERT_GE(tap.bin, 1);
      ASSERT_LE(tap.bin, kHalf - 1);  // neither DC nor Nyquist
      total[tap.bin] += tap.weight;
    }
  }
  const auto mel = analyser.mel_of_bins();
  const auto edges = analyser.edges();
  for (int j = 1; j < kHalf; ++j) {
    // Between the first and last filter centres a bin lies on the falling side of one triangle and
    // the rising side of the next, with weights 1 - w and w. Outside that span only one filter
    // covers it, so the sum is below 1.
    if (mel[j] >= edges[1] && mel[j] < edges[22]) {
      EXPECT_NEAR(total[j], 1.0, 1e-12) << j;
    }
  }
}

TEST(CepstralAnalyser, SilentFrameGivesZeroCepstraAndTheFloorFilterbank) {
  vp::SpectralSettings s = PipelineSettings();
  s.filterbank_count = 5;
  vp::CepstralAnalyser analyser(s);
  const std::vector<double> silence(kFftSize, 0.0);
  // Filled with ones so that an output left unwritten would fail; the filterbank below starts from
  // zero for the same reason.
  std::vector<double> cepstra(14, 1.0);
  analyser.Cepstrum(silence, cepstra);
  for (double c : cepstra) EXPECT_EQ(c, 0.0);
  std::vector<double> filterbank(5, 0.0);
  analyser.LogFilterbank(silence, filterbank);
  for (double v : filterbank) EXPECT_EQ(v, 1.1754943508222875e-38);
}

TEST(Lifter, ZeroesCoefficientsBeyondTheLifterParameter) {
  // 14 stays inside the lifter parameter of 22, while 30 goes past it, so coefficients 23 to 30
  // must become zero.
  for (int count : {14, 30}) {
    SCOPED_TRACE(count);
    vp::LifterTable lifter(count, 22.0);
    // Coefficients are indexed from 1, hence the extra element; Apply clears index 0. At n = 11
    // the factor peaks at 1 + 11 = 12, turning 2 into 24.
    std::vector<double> cepstra(count + 1, 2.0);
    lifter.Apply(cepstra);
    EXPECT_EQ(cepstra[0], 0.0);
    for (int n = 1; n <= count; ++n) {
      const double expected = n <= 22 ? 2.0 * (1.0 + 11.0 * std::sin(std::numbers::pi * n / 22.0)) : 0.0;
      EXPECT_DOUBLE_EQ(cepstra[n], expected) << n;
    }
  }
}

TEST(WarpTable, LeavesTheSpectrumAloneAtOneAndMovesAPeakOtherwise) {
  std::vector<double> spectrum(kFftSize, 1.0);
  spectrum[40] = 100.0;
  const auto peak_after = [&](double factor) {
    // Apply works in place, so each factor gets a fresh copy.
    std::vector<double> warped = spectrum;
    vp::WarpTable(factor, kHalf, kFftSize).Apply(warped);
    // DC and the Nyquist bin are left out of the search, and the result is the bin index of the
    // peak.
    return std::max_element(warped.begin() + 1, warped.begin() + kHalf) - warped.begin();
  };
  EXPECT_EQ(peak_after(1.0), 40);
  EXPECT_LT(peak_after(0.9), 40);
  EXPECT_GT(peak_after(1.1), 40);
}

// |X[j]| of a frame straight from the transform.
std::vector<double> PlainMagnitudes(const std::vector<double>& frame) {
  RealFft fft(kFftSize);
  std::vector<std::complex<double>> bins(kFftSize);
  fft.Transform(bins, frame);
  std::vector<double> magnitude(kFftSize);
  magnitude[0] = std::fabs(bins[0].real());
  for (int j = 1; j < kFftSize; ++j) {
    // Written out instead of using std::abs, which may round differently, because the result is
    // compared exactly with the analyser's spectrum.
    magnitude[j] = std::sqrt(bins[j].real() * bins[j].real() + bins[j].imag() * bins[j].imag());
  }
  return magnitude;
}

TEST(CepstralAnalyser, SpectrumIsThePlainMagnitudeSpectrumWarpedOnlyWhenWarpingIsOn) {
  std::vector<double> frame(kFftSize);
  for (int i = 0; i < kFftSize; ++i) frame[i] = std::sin(0.3 * i) + 0.5 * std::cos(1.1 * i);
  const std::vector<double> plain = PlainMagnitudes(frame);

  vp::SpectralSettings s = PipelineSettings();
  s.warp_factor = 0.9;  // not applied while warp_on is false
  vp::CepstralAnalyser unwarped(s);
  const auto unwarped_spectrum = unwarped.Spectrum(frame);
  EXPECT_EQ(std::vector<double>(unwarped_spectrum.begin(), unwarped_spectrum.end()), plain);

  s.warp_on = true;
  vp::CepstralAnalyser warped(s);
  std::vector<double> expected = plain;
  vp::WarpTable(0.9, kHalf, kFftSize).Apply(expected);
  // Makes sure the warp changes this frame at all; otherwise the last check could pass with
  // warping ignored.
  ASSERT_NE(expected, plain);
  const auto warped_spectrum = warped.Spectrum(frame);
  EXPECT_EQ(std::vector<double>(warped_spectrum.begin(), warped_spectrum.end()), expected);
}

// The analyser keeps its tables from frame to frame; this computes every frame
// from the formulas alone, rebuilding everything, and must give the same bits.
std::vector<double> LiteralCepstra(const std::vector<double>& frame, int filters, int count, double lifter) {
  const std::vector<double> magnitude = PlainMagnitudes(frame);
  std::vector<double> mel(kHalf + 1);
  // Bin j lies at j * 8000 / 256 Hz, so bin 32 is 1000 Hz and the logarithm is taken of 1 + 1000 /
  // 700.
  for (int j = 0; j <= kHalf; ++j) mel[j] = 2595.0 * std::log10(1.0 + j * kRateHz / (2.0 * kHalf * 700.0));
  std::vector<double> e(filters + 2);
  // e[0] keeps its initial 0, the lower edge of the first filter.
  for (int i = 1; i <= filters + 1; ++i) e[i] = i * mel[kHalf] / (filters + 1);
  std::vector<double> logs(filters);
  for (int i = 0; i < filters; ++i) {
    double s = 0.0;
    for (int j = 1; j <= kHalf - 1; ++j) {
      double w = 0.0;
      // The intervals are half-open, so a bin exactly on a centre falls in the second branch with
      // weight 1 and is counted once.
      if (e[i] <= mel[j] && mel[j] < e[i + 1]) {
        w = (mel[j] - e[i]) / (e[i + 1] - e[i]);
      } else if (e[i + 1] <= mel[j] && mel[j] < e[i + 2]) {
        w = 1.0 - (mel[j] - e[i + 1]) / (e[i + 2] - e[i + 1]);
      }
      // Bins outside the triangle add exactly zero, so this full loop gives the same bits as
      // summing only the filter's own bins.
      s += w * magnitude[j];
    }
    // Sums of 1 or less give 0, which avoids the logarithm of zero and keeps every log from being
    // negative.
    logs[i] = s > 1.0 ? std::log(s) : 0.0;
  }
  std::vector<double> c(count);
  for (int n = 1; n <= count; ++n) {
    double sum = 0.0;
    for (int i = 0; i < filters; ++i) sum += logs[i] * std::cos(std::numbers::pi * n * (i + 0.5) / filters);
    c[n - 1] = std::sqrt(2.0 / filters) * sum;
    // Lifting comes after the scaled cosine sum; n is compared with the lifter itself, so with 22
    // the coefficients 23 and 24 are zero.
    c[n - 1] = n <= lifter ? c[n - 1] * (1.0 + (lifter / 2.0) * std::sin(std::numbers::pi * n / lifter)) : 0.0;
  }
  return c;
}

TEST(CepstralAnalyser, TablesBuiltOnceGiveTheNumbersOfAFrameByFrameRebuild) {
  vp::SpectralSettings s = PipelineSettings();
  s.cepstrum_count = 24;  // reaches beyond the lifter too
  // One analyser serves all 20 frames, so anything carried over from an earlier frame would show
  // as a mismatch.
  vp::CepstralAnalyser analyser(s);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 3000.0);
  for (int frame_index = 0; frame_index < 20; ++frame_index) {
    std::vector<double> frame(kFftSize, 0.0);
    // Only 200 of the 256 samples are filled and the rest stay zero. Every fifth frame is scaled
    // to a deviation of 0.3, which brings the filter sums much closer to the cut-off at 1.
    for (int i = 0; i < 200; ++i) frame[i] = noise(random) * (frame_index % 5 == 0 ? 0.0001 : 1.0);
    std::vector<double> cepstra(24);
    analyser.Cepstrum(frame, cepstra);
    EXPECT_EQ(cepstra, LiteralCepstra(frame, 22, 24, 22.0)) << frame_index;
  }
}

}  // namespace
