/*
 * Checks the scoring arithmetic with values worked out by hand. Two variances give a percentage,
 * the percentages of two vectors are averaged, and that mean either decides an enrolment or is
 * combined with a second measure into a verification score. Input that cannot be compared has to
 * give nullopt, which the enrolment decision then treats as a refusal.
 */
#include "vp/model/scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace vp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ComponentSimilarity, HandChecked) {
  EXPECT_EQ(ComponentSimilarity(2.0, 2.0), 100.0);
  EXPECT_EQ(ComponentSimilarity(1.0, 3.0), 50.0);  // 100 - 100 * 2 / 4
  EXPECT_EQ(ComponentSimilarity(3.0, 1.0), 50.0);
  EXPECT_EQ(ComponentSimilarity(0.0, 5.0), 0.0);
  // Here the formula would divide 0 by 0, so this pair needs a case of its own.
  EXPECT_EQ(ComponentSimilarity(0.0, 0.0), 100.0);  // two zero variances agree
}

TEST(VarianceSimilarity, MeanOverTheFirstCountComponents) {
  const std::vector<double> a(15, 2.0);
  std::vector<double> tripled(16, 6.0);
  tripled[15] = 1e9;  // beyond count: ignored
  EXPECT_EQ(VarianceSimilarity(a, a, 15), 100.0);
  // Each pair gives 100 - 100 * 4 / 8 = 50, and so does the mean. If the 1e9 were counted, the
  // result would fall below 50.
  EXPECT_EQ(VarianceSimilarity(a, tripled, 15), 50.0);
  // Without a count argument the sixteenth component stays out as well.
  EXPECT_EQ(VarianceSimilarity(tripled, a), 50.0);

  const std::vector<double> x = {1.0, 0.0};
  const std::vector<double> y = {3.0, 0.0};
  EXPECT_EQ(VarianceSimilarity(x, y, 2), 75.0);  // (50 + 100) / 2
}

TEST(VarianceSimilarity, FailsInsteadOfReturningGarbage) {
  const std::vector<double> good(15, 1.0);
  const std::vector<double> short_vector(14, 1.0);
  std::vector<double> with_nan = good;
  with_nan[3] = kNaN;
  std::vector<double> with_inf = good;
  with_inf[14] = kInf;
  std::vector<double> negative = good;
  negative[0] = -1.0;
  // The first four calls have too few components or a count of 0, on either side; the last three
  // have one NaN, infinite or negative variance among good ones.
  EXPECT_FALSE(VarianceSimilarity(good, short_vector, 15));
  EXPECT_FALSE(VarianceSimilarity(short_vector, good, 15));
  EXPECT_FALSE(VarianceSimilarity({}, {}, 15));
  EXPECT_FALSE(VarianceSimilarity(good, good, 0));
  EXPECT_FALSE(VarianceSimilarity(good, with_nan, 15));
  EXPECT_FALSE(VarianceSimilarity(with_inf, good, 15));
  EXPECT_FALSE(VarianceSimilarity(good, negative, 15));
}

TEST(AcceptsEnrolment, StrictlyAboveEighty) {
  // nextafter gives the smallest double above 80, which pins the limit as strict. NaN is refused
  // because every ordered comparison with it is false, while plus infinity passes as a number
  // above 80.
  const struct {
    std::optional<double> similarity;
    bool accepted;
  } cases[] = {{80.0, false},  {std::nextafter(80.0, 100.0), true}, {100.0, true}, {79.99, false},
               {kNaN, false},  {std::nullopt, false},               {kInf, true},  {-kInf, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.similarity ? std::to_string(*c.similarity) : "nullopt");
    EXPECT_EQ(AcceptsEnrolment(c.similarity), c.accepted);
    if (c.similarity) {
      // A plain double must get the same answer as the optional that holds it.
      EXPECT_EQ(AcceptsEnrolment(*c.similarity), c.accepted);
    }
  }
}

TEST(VerificationScore, WeightsVarianceFiveToOne) {
  EXPECT_EQ(VerificationScore(100.0, 100.0), 100.0);
  // (5 * 50 + 20) / 6 = 45. With the arguments swapped it would be (5 * 20 + 50) / 6 = 25, so this
  // case also fixes their order.
  EXPECT_EQ(VerificationScore(50.0, 20.0), 270.0 / 6.0);
  EXPECT_EQ(VerificationScore(0.0, 0.0), 0.0);  // the lowest score: both measures are percentages
}

}  // namespace
}  // namespace vp
