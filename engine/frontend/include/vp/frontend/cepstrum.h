#pragma once
// Mel cepstrum of one frame from its filterbank outputs, and the lifter.
//
//   l_i = ln S_i  when S_i > 1, else 0                  (i = 0 ... F-1)
//   c_n = sqrt(2/F) * sum_i l_i cos(pi n (i + 0.5) / F)  (n = 1 ... K; no c0)
//
// Lifter with parameter L (sinusoidal, HTK style):
//   c_n <- c_n (1 + (L/2) sin(pi n / L))   for n <= L
//   c_n <- 0                               for n >  L

#include <span>
#include <vector>

namespace vp {

class CepstrumTable {
 public:
  // Cosines for K coefficients from F filters. F must be >= 1.
  CepstrumTable(int cepstrum_count, int filter_count);

  // out[n-1] = c_n for n = 1 ... K from the F filter outputs.
  void Apply(std::span<const double> filter_outputs, std::span<double> out);

 private:
  int cepstrum_count_;
  int filter_count_;
  double scale_;                 // sqrt(2 / F)
  std::vector<double> cosines_;  // K x F, row n-1 holds cos(pi n (i + 0.5) / F)
  std::vector<double> logs_;     // l_i of the current frame
};

class LifterTable {
 public:
  // Factors for c_1 ... c_K with lifter parameter L.
  LifterTable(int cepstrum_count, double lifter);

  // cepstra[0] <- 0; cepstra[n] lifted for n = 1 ... size-1 (at most K).
  void Apply(std::span<double> cepstra) const;

 private:
  std::vector<double> factors_;  // factors_[n] for n = 0 ... K (index 0 unused)
  double lifter_;
};

}  // namespace vp
