/*
 * Converts filter outputs to cepstral coefficients by a cosine transform of their logs, then
 * optionally weights them with a sine lifter. Both classes precompute their factors. CepstrumTable
 * writes coefficient n to out[n - 1], whereas LifterTable indexes by n itself and clears element
 * 0.
 */
#include "vp/frontend/cepstrum.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace vp {
namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

CepstrumTable::CepstrumTable(int cepstrum_count, int filter_count)
    : cepstrum_count_(cepstrum_count),
      filter_count_(filter_count),
      scale_(std::sqrt(2.0 / filter_count)),
      cosines_(static_cast<std::size_t>(cepstrum_count) * filter_count),
      logs_(static_cast<std::size_t>(filter_count)) {
  assert(filter_count >= 1 && "CepstrumTable: no filters");
  for (int n = 1; n <= cepstrum_count; ++n) {
    for (int i = 0; i < filter_count; ++i) {
      // Row n - 1 holds coefficient n. With two filters, row 0 is cos(pi/4) and cos(3 pi/4), about
      // 0.707 and -0.707.
      cosines_[static_cast<std::size_t>(n - 1) * filter_count + i] =
          std::cos(kPi * n * (i + 0.5) / filter_count);
    }
  }
}

void CepstrumTable::Apply(std::span<const double> filter_outputs, std::span<double> out) {
  for (int i = 0; i < filter_count_; ++i) {
    // Outputs of 1 or less count as log 0, so 0.5 gives 0 instead of -0.69 and a zero output never
    // reaches the logarithm.
    logs_[i] = filter_outputs[i] > 1.0 ? std::log(filter_outputs[i]) : 0.0;
  }
  for (int n = 1; n <= cepstrum_count_; ++n) {
    const double* cosines = cosines_.data() + static_cast<std::size_t>(n - 1) * filter_count_;
    double sum = 0.0;
    for (int i = 0; i < filter_count_; ++i) sum += logs_[i] * cosines[i];
    out[n - 1] = scale_ * sum;
  }
}

LifterTable::LifterTable(int cepstrum_count, double lifter)
    : factors_(static_cast<std::size_t>(cepstrum_count) + 1, 0.0), lifter_(lifter) {
  for (int n = 1; n <= cepstrum_count; ++n) {
    // With lifter = 22, n = 11 gets 1 + 11 * sin(pi/2) = 12. A lifter of 0 fails the test for each
    // n, which avoids the division by zero.
    if (n <= lifter) factors_[n] = 1.0 + (lifter / 2.0) * std::sin(kPi * n / lifter);
  }
}

void LifterTable::Apply(std::span<double> cepstra) const {
  if (cepstra.empty()) return;
  cepstra[0] = 0.0;
  const std::size_t count = std::min(cepstra.size(), factors_.size());
  for (std::size_t n = 1; n < count; ++n) {
    cepstra[n] = static_cast<double>(n) <= lifter_ ? cepstra[n] * factors_[n] : 0.0;
  }
}

}  // namespace vp
