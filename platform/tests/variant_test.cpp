/*
 * Pins down how a Variant changes type, how doubles are written as text, and how values become
 * JSON. Conversions run from a table that gives both the status and the result, so failures are
 * tested as strictly as successes. Number formatting is checked by parsing the text back and by a
 * few exact strings. The JSON cases concentrate on escaping and on bytes that are not valid UTF-8.
 */
#include "vp/platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vp/platform/json.h"

namespace vp {
namespace {

// One row of the conversion table. Rows that expect a failure leave expected empty, and the loop
// then does not read it.
struct Conversion {
  Variant from;
  VarType to;
  Status status;
  Variant expected;  // when status is kOk
};

// The rows separate two kinds of failure: text that is not a number gives kTypeMismatch, and a
// number that does not fit gives kOverflow. So "2147483648", one above the largest long, overflows
// while "12abc" mismatches; a NaN double overflows, but the text "nan" is a mismatch. Halves round
// to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. True converts to -1, not 1, and any
// nonzero number converts to true.
TEST(VariantTest, ChangeTypeFollowsTheConversionTable) {
  const Conversion cases[] = {
      // to long
      {Variant(), VarType::kI4, Status::kOk, Variant(0)},
      {Variant("12"), VarType::kI4, Status::kOk, Variant(12)},
      {Variant(" -7 "), VarType::kI4, Status::kOk, Variant(-7)},
      {Variant("+5"), VarType::kI4, Status::kOk, Variant(5)},
      {Variant("+-1"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant("-+1"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant("2.5"), VarType::kI4, Status::kOk, Variant(2)},  // half to even
      {Variant("3.5"), VarType::kI4, Status::kOk, Variant(4)},
      {Variant(-2.5), VarType::kI4, Status::kOk, Variant(-2)},
      {Variant(2.6), VarType::kI4, Status::kOk, Variant(3)},
      {Variant("1e3"), VarType::kI4, Status::kOk, Variant(1000)},
      {Variant("2147483647"), VarType::kI4, Status::kOk, Variant(2147483647)},
      {Variant("2147483648"), VarType::kI4, Status::kOverflow, {}},
      {Variant(-2147483649.0), VarType::kI4, Status::kOverflow, {}},
      {Variant(std::nan("")), VarType::kI4, Status::kOverflow, {}},
      {Variant("abc"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant("12abc"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant(""), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant("0x10"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant("inf"), VarType::kI4, Status::kTypeMismatch, {}},
      {Variant::FromBool(true), VarType::kI4, Status::kOk, Variant(-1)},
      {Variant::FromBool(false), VarType::kI4, Status::kOk, Variant(0)},
      // to double
      {Variant("0.1"), VarType::kR8, Status::kOk, Variant(0.1)},
      {Variant(7), VarType::kR8, Status::kOk, Variant(7.0)},
      {Variant::FromBool(true), VarType::kR8, Status::kOk, Variant(-1.0)},
      {Variant("nan"), VarType::kR8, Status::kTypeMismatch, {}},
      {Variant("1,5"), VarType::kR8, Status::kTypeMismatch, {}},  // no locale decimal comma
      // to Boolean
      {Variant(0), VarType::kBool, Status::kOk, Variant::FromBool(false)},
      {Variant(2), VarType::kBool, Status::kOk, Variant::FromBool(true)},
      {Variant("TRUE"), VarType::kBool, Status::kOk, Variant::FromBool(true)},
      {Variant("0"), VarType::kBool, Status::kOk, Variant::FromBool(false)},
      {Variant("yes"), VarType::kBool, Status::kTypeMismatch, {}},
      // to string: always succeeds
      {Variant(), VarType::kBstr, Status::kOk, Variant("")},
      {Variant(-42), VarType::kBstr, Status::kOk, Variant("-42")},
      {Variant(0.1), VarType::kBstr, Status::kOk, Variant("0.1")},
      {Variant(1e300), VarType::kBstr, Status::kOk, Variant("1e+300")},
      {Variant::FromBool(true), VarType::kBstr, Status::kOk, Variant("-1")},
      {Variant("x y"), VarType::kBstr, Status::kOk, Variant("x y")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.ToString() + " (" + std::string(VarTypeName(c.from.type())) + ") to " +
                 std::string(VarTypeName(c.to)));
    // The marker value makes a stray write visible: a failed ChangeType must leave out exactly as
    // it was.
    Variant out("untouched");
    EXPECT_EQ(c.from.ChangeType(c.to, out), c.status);
    if (c.status == Status::kOk) {
      // The type is checked on its own so that a right value of the wrong type gives a clear
      // message.
      EXPECT_EQ(out.type(), c.to);
      EXPECT_EQ(out, c.expected);
    } else {
      EXPECT_EQ(out, Variant("untouched"));
    }
  }
}

// The values cover the hard cases: fractions with no exact binary form, negative zero, the
// smallest positive double (5e-324) and the largest finite one.
TEST(VariantTest, DoublesPrintInShortestRoundTripForm) {
  const double values[] = {0.1, 1.0 / 3.0, 72.54166666666667, -0.0, 5e-324, std::numeric_limits<double>::max(),
                           123456789.0};
  for (double value : values) {
    SCOPED_TRACE(value);
    const std::string text = FormatDouble(value);
    double back = 0.0;
    ASSERT_TRUE(ParseNumber(text, back)) << text;
    // -0.0 == 0.0 is true, so the equality check below would not notice a lost minus sign.
    EXPECT_EQ(std::signbit(back), std::signbit(value));
    EXPECT_EQ(back, value);
  }
  // The round trip alone would accept needlessly long text such as 0.10000000000000001; these
  // exact strings demand the short form.
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(100.0), "100");
}

TEST(VariantTest, JsonOutputIsEscapedAndTyped) {
  struct Case {
    Variant value;
    std::string json;
  };
  const Case cases[] = {
      {Variant(), "null"},
      {Variant(-3), "-3"},
      {Variant(0.1), "0.1"},
      {Variant(std::numeric_limits<double>::infinity()), "null"},
      {Variant::FromBool(true), "true"},
      {Variant("a\"b\\c"), R"("a\"b\\c")"},
      {Variant("line\nnext\ttab\x01"), R"("line\nnext\ttab\u0001")"},
      {Variant("caf\xC3\xA9"), "\"caf\xC3\xA9\""},             // valid UTF-8 kept
      {Variant("bad\xFF" "end"), "\"bad\xEF\xBF\xBD" "end\""},  // invalid byte replaced
      {Variant("\xE2\x82"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},    // truncated sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonValue(c.value), c.json);
  }
}

}  // namespace
}  // namespace vp
