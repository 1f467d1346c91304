/*
 * Compares the transform with a directly summed DFT, with a cosine whose spectrum is known in
 * closed form, and with sizes it has to refuse. Transform takes the output before the input and
 * returns 1 on success and 0 on refusal. The random input is seeded with the size, so a failing
 * size can be run again on the same samples.
 */
#include "vp/frontend/RealFft.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::complex<double>> NaiveDft(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::complex<long double> sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // The exponential repeats every n steps, so the product is reduced before scaling and the
      // angle stays within one turn: for n = 8, j = 3, k = 5, 15 % 8 = 7.
      const long double angle = -2.0L * std::numbers::pi_v<long double> * ((j * k) % n) / n;
      sum += static_cast<long double>(x[k]) * std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    out[j] = {static_cast<double>(sum.real()), static_cast<double>(sum.imag())};
  }
  return out;
}

class RealFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSizes, EqualsTheDftOfRandomSamples) {
  const int n = GetParam();
  std::mt19937 random(n);
  std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
  std::vector<double> x(n);
  for (double& v : x) v = sample(random);

  RealFft fft;
  std::vector<std::complex<double>> out(n);
  ASSERT_EQ(fft.Transform(out, x), 1);
  const auto expected = NaiveDft(x);
  // sqrt(1/2) is used to 12 decimals, so agreement is near 1e-12 relative.
  const double tolerance = 1e-10 * 32768.0 * n;
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(out[j].real(), expected[j].real(), tolerance);
    EXPECT_NEAR(out[j].imag(), expected[j].imag(), tolerance);
  }
  EXPECT_EQ(out[0].imag(), 0.0);
  // For n = 1, n / 2 is bin 0 again, already checked above.
  if (n > 1) {
    EXPECT_EQ(out[n / 2].imag(), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSizes, ::testing::Values(1, 2, 4, 8, 16, 32, 64, 256, 1024));

TEST(RealFft, SinusoidPeaksInItsBinAndItsMirror) {
  constexpr int kSize = 256;
  constexpr int kBin = 19;
  std::vector<double> x(kSize);
  for (int i = 0; i < kSize; ++i) x[i] = 1000.0 * std::cos(2.0 * std::numbers::pi * kBin * i / kSize);
  RealFft fft(kSize);
  std::vector<std::complex<double>> out(kSize);
  ASSERT_EQ(fft.Transform(out, x), 1);
  for (int j = 0; j < kSize; ++j) {
    SCOPED_TRACE(j);
    // A real cosine splits evenly between bins 19 and 237, so each holds 1000 * 256 / 2 = 128000.
    const double expected = (j == kBin || j == kSize - kBin) ? 1000.0 * kSize / 2 : 0.0;
    EXPECT_NEAR(std::abs(out[j]), expected, 1e-6);
  }
}

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwo) {
  RealFft fft;
  for (int n : {0, 3, 6, 200}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n, 1.0);
    std::vector<std::complex<double>> out(n);
    EXPECT_EQ(fft.Transform(out, x), 0);
  }
}

}  // namespace
