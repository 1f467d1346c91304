#pragma once
// RealFft: forward DFT of N real values, N a power of two,
//
//   X[j] = sum_{n=0}^{N-1} x[n] exp(-2 pi i j n / N),
//
// by the in-place split-radix real-valued FFT of Sorensen, Jones, Heideman and
// Burrus (IEEE Trans. ASSP 35(6), 1987): bit-reversal permutation, length-2
// butterflies, then the L-shaped split-radix butterflies, twiddles read from
// tables cos(2 pi i / N) and sin(2 pi i / N), sqrt(1/2) taken as 0.707106781188.
//
// The tables are built when the object is given a new size and reused by
// every transform of that size.

#include <complex>
#include <span>
#include <utility>
#include <vector>

class RealFft {
 public:
  // sqrt(1/2) as the transform uses it (deliberately to 12 decimals).
  static constexpr double kSqrtHalf = 0.707106781188;

  RealFft() = default;
  explicit RealFft(int n) { SetSize(n); }

  // Builds the tables for size n (a no-op when n is the current size).
  // false, and no size held, when n is not a power of two.
  bool SetSize(int n);
  int size() const { return m_nSize; }

  // out[j] = X[j] for j = 0 ... N-1 from in[0 ... N-1], N = in.size().
  // X[0] and X[N/2] are real (imaginary part 0), X[N-j] = conj(X[j]).
  // 1 on success; 0 when N is not a power of two or out holds fewer than N.
  int Transform(std::span<std::complex<double>> out, std::span<const double> in);

  // The same transform in place, in the packed order of the algorithm:
  //   data[0] = Re X[0], data[j] = Re X[j] (1 <= j <= N/2),
  //   data[N-j] = Im X[j] (1 <= j < N/2).
  // data.size() must equal size().
  void TransformPacked(std::span<double> data) const;

 private:
  int m_nSize = 0;
  std::vector<double> m_arrCos;
  std::vector<double> m_arrSin;
  std::vector<double> m_arrWork;
  std::vector<std::pair<int, int>> m_arrSwaps;  // bit-reversal permutation as swaps i < j
};
