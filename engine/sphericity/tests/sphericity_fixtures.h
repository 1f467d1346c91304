#pragma once
// What the sphericity tests share: feature files written on the spot from
// seeded random rows, the test's own reading of such a file, and the score
// computed a second way (eigenvalues of the pair of covariances) to check the
// library against.

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "vp/frontend/feature_file.h"
#include "vp/sphericity/sphericity.h"

namespace vp::sphericity::testing {

using Row = std::array<double, kRowWidth>;
using Rows = std::vector<Row>;
using Square = Eigen::Matrix<double, kBlockWidth, kBlockWidth>;

// The text the engine writes for rows: every value as "%5.3f" followed by two
// spaces, three more between the blocks, lines ended by eol.
inline std::string FeatureText(const Rows& rows, const std::string& eol = "\n") {
  std::string text;
  for (const Row& row : rows) {
    for (int k = 0; k < kRowWidth; ++k) {
      AppendFixed3(text, row[k]);
      text += (k % kBlockWidth == kBlockWidth - 1 && k + 1 < kRowWidth) ? "     " : "  ";
    }
    text += eol;
  }
  return text;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of a feature file as the test reads it: strtod over the words of
// every line.
inline Rows ParseRows(const std::string& text) {
  Rows rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    Row row{};
    int k = 0;
    while (words >> word) {
      if (k < kRowWidth) row[k] = std::strtod(word.c_str(), nullptr);
      ++k;
    }
    EXPECT_EQ(k, kRowWidth) << line;
    rows.push_back(row);
  }
  return rows;
}

// Rows x = mean + A z (z standard normal), with a random mixing A and mean per
// block drawn from seed, so that each seed gives its own covariances.
// mean_size sets the means' spread, spread the size of A's entries.
inline Rows RandomRows(unsigned seed, int count, double mean_size = 10.0, double spread = 1.0) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal;
  std::array<Square, kBlockCount> mixing;
  std::array<Eigen::Matrix<double, kBlockWidth, 1>, kBlockCount> mean;
  for (int b = 0; b < kBlockCount; ++b) {
    for (int i = 0; i < kBlockWidth; ++i) {
      mean[b](i) = mean_size * normal(random);
      for (int j = 0; j < kBlockWidth; ++j) mixing[b](i, j) = spread * normal(random);
    }
  }
  Rows rows(static_cast<std::size_t>(count));
  for (Row& row : rows) {
    for (int b = 0; b < kBlockCount; ++b) {
      Eigen::Matrix<double, kBlockWidth, 1> z;
      for (int i = 0; i < kBlockWidth; ++i) z(i) = normal(random);
      const Eigen::Matrix<double, kBlockWidth, 1> x = mean[b] + mixing[b] * z;
      for (int i = 0; i < kBlockWidth; ++i) row[b * kBlockWidth + i] = x(i);
    }
  }
  return rows;
}

// The rows as a feature file holds them: every value rounded to three decimals.
inline Rows AsWritten(const Rows& rows) { return ParseRows(FeatureText(rows)); }

// Maximum-likelihood covariance of one block, in two passes (mean first).
inline Square TwoPassCovariance(const Rows& rows, int block) {
  Eigen::Matrix<long double, kBlockWidth, 1> mean = Eigen::Matrix<long double, kBlockWidth, 1>::Zero();
  for (const Row& row : rows) {
    for (int i = 0; i < kBlockWidth; ++i) mean(i) += row[block * kBlockWidth + i];
  }
  mean /= static_cast<long double>(rows.size());
  Eigen::Matrix<long double, kBlockWidth, kBlockWidth> sum = Eigen::Matrix<long double, kBlockWidth, kBlockWidth>::Zero();
  for (const Row& row : rows) {
    Eigen::Matrix<long double, kBlockWidth, 1> d;
    for (int i = 0; i < kBlockWidth; ++i) d(i) = row[block * kBlockWidth + i] - mean(i);
    sum += d * d.transpose();
  }
  return (sum / static_cast<long double>(rows.size())).cast<double>();
}

// The covariance the statistics describe, Σxxᵀ/n − μμᵀ.
inline Square CovarianceOf(const BlockStatistics& block) {
  Square c;
  const long double n = block.frames;
  for (int i = 0; i < kBlockWidth; ++i) {
    for (int j = 0; j < kBlockWidth; ++j) {
      c(i, j) = static_cast<double>(block.sum_outer[i * kBlockWidth + j] / n -
                                    (block.sum[i] / n) * (block.sum[j] / n));
    }
  }
  return c;
}

struct ReferenceScore {
  std::array<double, kBlockCount> ahs{};
  double expectation = 0;
  double score = 0;
};

// The score from the generalised eigenvalues λ of C_e v = λ C_t v (those of
// C_t⁻¹ C_e): tr(C_e C_t⁻¹) = Σλ and tr(C_t C_e⁻¹) = Σ 1/λ.
inline ReferenceScore EigenvalueScore(const Rows& enrolment, const Rows& test) {
  ReferenceScore reference;
  auto small_sample = [](double frames) {
    const double m = std::max(frames / 2.5, 32.0);
    return std::log(m / (m - 16.0));
  };
  reference.expectation = small_sample(static_cast<double>(enrolment.size())) +
                          small_sample(static_cast<double>(test.size()));
  double mean_excess = 0;
  for (int b = 0; b < kBlockCount; ++b) {
    const Eigen::GeneralizedSelfAdjointEigenSolver<Square> solver(TwoPassCovariance(enrolment, b),
                                                                  TwoPassCovariance(test, b));
    EXPECT_EQ(solver.info(), Eigen::Success);
    const auto& lambda = solver.eigenvalues();
    reference.ahs[b] = std::log(lambda.sum() * lambda.cwiseInverse().sum() / 225.0);
    mean_excess += (reference.ahs[b] - reference.expectation) / kBlockCount;
  }
  reference.score = std::clamp(100.0 * std::exp(-mean_excess), 0.0, 100.0);
  return reference;
}

inline Rows Concatenated(const Rows& a, const Rows& b) {
  Rows all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

}  // namespace vp::sphericity::testing
