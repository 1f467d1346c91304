/*
 * Computes the forward DFT of real data with an in-place split-radix FFT. SetSize builds the sine,
 * cosine and swap tables for one length, TransformPacked runs the butterflies from them on the
 * caller's buffer, and Transform does both and unpacks the result into complex bins.
 * TransformPacked needs a buffer of exactly the length last set.
 */
#include "vp/frontend/RealFft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace {
constexpr double kPi = std::numbers::pi;

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

bool RealFft::SetSize(int n) {
  if (n == m_nSize) return true;
  if (!IsPowerOfTwo(n)) {
    // A rejected length also drops the current one, so the next valid call rebuilds the tables.
    m_nSize = 0;
    return false;
  }
  m_nSize = n;
  m_arrCos.resize(n);
  m_arrSin.resize(n);
  for (int i = 0; i < n; ++i) {
    m_arrCos[i] = std::cos(2.0 * kPi * i / n);
    m_arrSin[i] = std::sin(2.0 * kPi * i / n);
  }
  m_arrWork.assign(n, 0.0);
  m_arrSwaps.clear();
  for (int i = 0, j = 0; i < n - 1; ++i) {
    if (i < j) m_arrSwaps.emplace_back(i, j);
    // Adds one to j from its top bit down, keeping j the bit reversal of i; n = 8 records the
    // swaps (1,4) and (3,6). The outer loop must stop before i = n - 1, where j is all ones and k
    // would sink to 0 and never leave this loop.
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
  return true;
}

int RealFft::Transform(std::span<std::complex<double>> out, std::span<const double> in) {
  const int n = static_cast<int>(in.size());
  if (!IsPowerOfTwo(n) || out.size() < in.size() || !SetSize(n)) return 0;
  m_arrWork.assign(in.begin(), in.end());
  TransformPacked(m_arrWork);
  const int half = n / 2;
  // Packed order is the real parts of bins 0 to n/2, then the imaginary parts of bins n/2 - 1 down
  // to 1. Input 1, 2, 3, 4 packs as 10, -2, -2, 2, so bin 1 is -2 + 2i and bin 3 its conjugate.
  out[0] = {m_arrWork[0], 0.0};
  for (int j = 1; j < half; ++j) {
    out[j] = {m_arrWork[j], m_arrWork[n - j]};
    out[n - j] = {m_arrWork[j], -m_arrWork[n - j]};
  }
  if (n > 1) out[half] = {m_arrWork[half], 0.0};
  return 1;
}

void RealFft::TransformPacked(std::span<double> x) const {
  const int n = m_nSize;
  assert(static_cast<int>(x.size()) == n && "TransformPacked: size differs from the tables");
  if (n < 2) return;

  // Bit-reversal permutation (digit-reverse counter, run once in SetSize).
  for (const auto& [i, j] : m_arrSwaps) std::swap(x[i], x[j]);

  // Length-2 butterflies.
  for (int is = 0, id = 4; is < n - 1; is = 2 * id - 2, id *= 4) {
    // For n = 8 the pairs start at 0, 4 and 6; the pair at 2 stays raw because the length-4 stage
    // reads it that way.
    for (int i0 = is; i0 < n; i0 += id) {
      const double r1 = x[i0];
      x[i0] = r1 + x[i0 + 1];
      x[i0 + 1] = r1 - x[i0 + 1];
    }
  }

  // L-shaped butterflies, one stage per power of two from 4 to n.
  for (int n2 = 4; n2 <= n; n2 *= 2) {
    const int n4 = n2 / 4;
    const int n8 = n2 / 8;
    const int step = n / n2;  // table index of the angle 2 pi / n2

    for (int is = 0, id = 2 * n2; is < n; is = 2 * id - n2, id *= 4) {
      for (int i = is; i < n; i += id) {
        int i1 = i;
        int i2 = i1 + n4;
        int i3 = i2 + n4;
        int i4 = i3 + n4;
        double t1 = x[i4] + x[i3];
        x[i4] = x[i4] - x[i3];
        x[i3] = x[i1] - t1;
        x[i1] = x[i1] + t1;
        // Here n8 is 0, so the second butterfly would hit the same four elements again.
        if (n4 == 1) continue;
        i1 += n8;
        i2 += n8;
        i3 += n8;
        i4 += n8;
        t1 = (x[i3] + x[i4]) * kSqrtHalf;
        const double t2 = (x[i3] - x[i4]) * kSqrtHalf;
        x[i4] = x[i2] - t1;
        x[i3] = -x[i2] - t1;
        x[i2] = x[i1] - t2;
        x[i1] = x[i1] + t2;
      }
    }

    // Handles j and n4 - j together, so it stops short of n8, the pi/4 case done above. 3 * j *
    // step stays below 3n/8, inside the tables.
    for (int j = 1; j < n8; ++j) {
      const double cc1 = m_arrCos[j * step];
      const double ss1 = m_arrSin[j * step];
      const double cc3 = m_arrCos[3 * j * step];
      const double ss3 = m_arrSin[3 * j * step];
      for (int is = 0, id = 2 * n2; is < n; is = 2 * id - n2, id *= 4) {
        for (int i = is; i < n; i += id) {
          const int i1 = i + j;
          const int i2 = i1 + n4;
          const int i3 = i2 + n4;
          const int i4 = i3 + n4;
          const int i5 = i + n4 - j;
          const int i6 = i5 + n4;
          const int i7 = i6 + n4;
          const int i8 = i7 + n4;
          double t1 = x[i3] * cc1 + x[i7] * ss1;
          double t2 = x[i7] * cc1 - x[i3] * ss1;
          double t3 = x[i4] * cc3 + x[i8] * ss3;
          double t4 = x[i8] * cc3 - x[i4] * ss3;
          const double t5 = t1 + t3;
          const double t6 = t2 + t4;
          t3 = t1 - t3;
          t4 = t2 - t4;
          // The order matters: x[i6] and x[i2] are still inputs here and may be overwritten only
          // after their last read.
          t2 = x[i6] + t6;
          x[i3] = t6 - x[i6];
          x[i8] = t2;
          t2 = x[i2] - t3;
          x[i7] = -x[i2] - t3;
          x[i4] = t2;
          t1 = x[i1] + t5;
          x[i6] = x[i1] - t5;
          x[i1] = t1;
          t1 = x[i5] + t4;
          x[i5] = x[i5] - t4;
          x[i2] = t1;
        }
      }
    }
  }
}
