/*
 * Checks the path from a method name or DispId, through the constant member tables, to a typed C++
 * method and back to a CallResult. A member row describes the parameters and result, and a thunk
 * row with the same DispId makes the actual call after the arguments are converted. Static
 * assertions tie the rows to the C++ signatures at compile time, and the tests cover conversion,
 * rejection, exceptions and reference counts at run time. The body_calls counter shows whether a
 * call got as far as the method body.
 */
#include "vp/platform/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

namespace vp {
namespace {

// A tiny dual interface: one method per argument type, and one that throws.
class ICalc {
 public:
  virtual ~ICalc() = default;
  virtual long Add(long a, long b) = 0;                // DISPID 1
  virtual double Half(double x) = 0;                   // DISPID 2
  virtual std::string Greet(const std::string& who) = 0;  // DISPID 3
  virtual bool Negate(bool flag) = 0;                  // DISPID 4
  virtual long Fail() = 0;                             // DISPID 5
};

// Parameter names are part of the tested behaviour, since they appear in the error messages for
// bad calls.
constexpr std::array<ParamInfo, 2> kAddParams{{{"a", VarType::kI4}, {"b", VarType::kI4}}};
constexpr std::array<ParamInfo, 1> kHalfParams{{{"x", VarType::kR8}}};
constexpr std::array<ParamInfo, 1> kGreetParams{{{"who", VarType::kBstr}}};
constexpr std::array<ParamInfo, 1> kNegateParams{{{"flag", VarType::kBool}}};
// The static assertions below pick rows by position and calls pick them by DispId, so position 0
// holds DispId 1 and reordering the rows would break the assertions.
constexpr std::array<MemberInfo, 5> kMembers{{
    {"Add", 1, kAddParams, VarType::kI4, "method Add"},
    {"Half", 2, kHalfParams, VarType::kR8, "method Half"},
    {"Greet", 3, kGreetParams, VarType::kBstr, "method Greet"},
    {"Negate", 4, kNegateParams, VarType::kBool, "method Negate"},
    {"Fail", 5, {}, VarType::kI4, "method Fail"},
}};
constexpr InterfaceInfo kCalcInfo{"_DCalc", MakeGuid("{11111111-2222-3333-4444-555555555555}"), kMembers, "calc"};
// If a row and its method disagreed, the build would stop here instead of arguments being
// converted to the wrong type at run time.
static_assert(SignatureMatches<&ICalc::Add>(kMembers[0]));
static_assert(SignatureMatches<&ICalc::Half>(kMembers[1]));
static_assert(SignatureMatches<&ICalc::Greet>(kMembers[2]));
static_assert(SignatureMatches<&ICalc::Negate>(kMembers[3]));
// The negative case proves that the check can fail: Add takes two longs, but row 1 describes a
// single double.
static_assert(!SignatureMatches<&ICalc::Add>(kMembers[1]));

// const and noexcept methods are matched and thunked like plain ones.
struct Qualified {
  long Count() const { return 3; }
  double Twice(double x) noexcept { return x * 2; }
  bool Same(bool flag) const noexcept { return flag; }
};
static_assert(SignatureMatches<&Qualified::Count>(kMembers[4]));  // () -> long
static_assert(SignatureMatches<&Qualified::Twice>(kMembers[1]));  // (double) -> double
static_assert(SignatureMatches<&Qualified::Same>(kMembers[3]));   // (bool) -> bool
static_assert(!SignatureMatches<&Qualified::Twice>(kMembers[0]));
// These rows borrow DispIds from the ICalc table, because the tests pass kCalcInfo to describe the
// parameters: Count stands in for Fail (5), Twice for Half (2) and Same for Negate (4). The rows
// are not in DispId order, so the lookup has to go by id and not by position.
constexpr std::array<DispatchEntry<Qualified>, 3> kQualifiedThunks{{
    {5, DispatchThunk<&Qualified::Count>},
    {2, DispatchThunk<&Qualified::Twice>},
    {4, DispatchThunk<&Qualified::Same>},
}};

constexpr std::array<DispatchEntry<ICalc>, 5> kThunks{{
    {1, DispatchThunk<&ICalc::Add>},
    {2, DispatchThunk<&ICalc::Half>},
    {3, DispatchThunk<&ICalc::Greet>},
    {4, DispatchThunk<&ICalc::Negate>},
    {5, DispatchThunk<&ICalc::Fail>},
}};

// Joins reference counting and dispatch from Object with the typed methods of ICalc, so Invoke can
// hand *this to thunks that know only ICalc.
class Calc final : public Object<IDispatch>, public ICalc {
 public:
  // Raised by each method body before it does anything else, so zero means that a bad call was
  // stopped during lookup or argument conversion.
  int body_calls = 0;

  void* QueryInterface(const Guid& iid) noexcept override {
    // The dual interface's own id also yields the IDispatch pointer, not an ICalc pointer.
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == kCalcInfo.iid) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kCalcInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kCalcInfo, name, dispid);
  }
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    return InvokeFromTable<ICalc>(kCalcInfo, kThunks, *this, dispid, args);
  }

  // The comma operator counts the call first and then returns the sum; the three methods below use
  // the same form.
  long Add(long a, long b) override { return ++body_calls, a + b; }
  double Half(double x) override { return ++body_calls, x / 2; }
  std::string Greet(const std::string& who) override { return ++body_calls, "hello " + who; }
  bool Negate(bool flag) override { return ++body_calls, !flag; }
  long Fail() override {
    // Counted before the throw, so a test can tell that the body was entered although no result
    // came back.
    ++body_calls;
    throw std::runtime_error("disk on fire");
  }
};

// Looks the name up first and invokes only when that succeeds, so a failed lookup returns its own
// status and never reaches Invoke.
CallResult CallByName(IDispatch& object, std::string_view name, std::span<const Variant> args) {
  DispId dispid = 0;
  if (const Status status = object.GetIDsOfNames(name, dispid); status != Status::kOk) {
    return CallResult::Error(status, "unknown");
  }
  return object.Invoke(dispid, args);
}

TEST(DispatchTest, CallsByNameAndByDispIdWithConversions) {
  Ref<Calc> calc = MakeObject<Calc>();
  struct Case {
    std::string_view name;
    std::vector<Variant> args;
    Variant expected;
  };
  // The mixed-case names show that lookup ignores case. Arguments are converted to the declared
  // parameter type before the call: for Half, the string "5" becomes 5.0 and the body returns 2.5;
  // for Greet, the number 7 becomes the string "7".
  const Case cases[] = {
      {"Add", {Variant("12"), Variant(30)}, Variant(42)},
      {"add", {Variant(1.5), Variant::FromBool(true)}, Variant(1)},  // 2 (half to even) + -1
      {"HALF", {Variant("5")}, Variant(2.5)},
      {"Greet", {Variant(7)}, Variant("hello 7")},
      {"Negate", {Variant("false")}, Variant::FromBool(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const CallResult result = CallByName(*calc, c.name, c.args);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.value, c.expected);
  }
  const CallResult by_dispid = calc->Invoke(1, std::vector<Variant>{Variant(2), Variant(3)});
  EXPECT_EQ(by_dispid.value, Variant(5));
  // Five calls by name and one by DispId.
  EXPECT_EQ(calc->body_calls, 6);
}

TEST(DispatchTest, BadCallsAreRejectedBeforeTheBodyRuns) {
  Ref<Calc> calc = MakeObject<Calc>();
  struct Case {
    std::string_view name;
    std::vector<Variant> args;
    Status status;
    std::string message;
  };
  // Each message names the member, and a conversion error adds the argument's position counted
  // from 1 and its parameter name. Text that is no number is a type mismatch, while "9999999999"
  // is a number above the 32-bit limit of 2147483647 and so counts as an overflow.
  const Case cases[] = {
      {"Add", {Variant(1)}, Status::kBadParamCount, "Add: wrong number of arguments: expected 2 (a, b), got 1"},
      {"Add", {Variant(1), Variant(2), Variant(3)}, Status::kBadParamCount,
       "Add: wrong number of arguments: expected 2 (a, b), got 3"},
      {"Fail", {Variant(1)}, Status::kBadParamCount, "Fail: wrong number of arguments: expected 0, got 1"},
      {"Add", {Variant(1), Variant("abc")}, Status::kTypeMismatch,
       "Add: argument 2 (b): type mismatch: cannot convert string \"abc\" to long"},
      {"Add", {Variant("9999999999"), Variant(1)}, Status::kOverflow,
       "Add: argument 1 (a): value out of range: cannot convert string \"9999999999\" to long"},
      {"Negate", {Variant("maybe")}, Status::kTypeMismatch,
       "Negate: argument 1 (flag): type mismatch: cannot convert string \"maybe\" to Boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CallResult result = CallByName(*calc, c.name, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    // A failed call must not carry a value that a caller could mistake for a result.
    EXPECT_TRUE(result.value.empty());
  }
  EXPECT_EQ(calc->body_calls, 0);

  DispId dispid = 0;
  EXPECT_EQ(calc->GetIDsOfNames("Subtract", dispid), Status::kUnknownName);
  // An unknown name and an unknown DispId fail at different stages, and so with different codes.
  EXPECT_EQ(calc->Invoke(99, {}).status, Status::kMemberNotFound);
}

TEST(DispatchTest, AnExceptionInTheBodyBecomesAnError) {
  Ref<Calc> calc = MakeObject<Calc>();
  const CallResult result = CallByName(*calc, "Fail", {});
  // Invoke is noexcept, so an exception leaving it would end the process; it has to be caught on
  // the way and its what() text becomes the message.
  EXPECT_EQ(result.status, Status::kException);
  EXPECT_EQ(result.message, "disk on fire");
  EXPECT_EQ(calc->body_calls, 1);
}

TEST(DispatchTest, ConstAndNoexceptMethodsAreCalled) {
  Qualified target;
  const std::array<Variant, 1> half{Variant("1.25")};
  // The target here is a plain struct, which shows that the table call needs neither IDispatch nor
  // reference counting. The string "1.25" becomes 1.25 and is doubled to 2.5.
  EXPECT_EQ(InvokeFromTable<Qualified>(kCalcInfo, kQualifiedThunks, target, 2, half).value, Variant(2.5));
  EXPECT_EQ(InvokeFromTable<Qualified>(kCalcInfo, kQualifiedThunks, target, 5, {}).value, Variant(3));
}

TEST(DispatchTest, RefCountsAndQueriesInterfaces) {
  Ref<Calc> calc = MakeObject<Calc>();
  Ref<IDispatch> dispatch = calc.As<IDispatch>();
  ASSERT_TRUE(dispatch);
  EXPECT_EQ(dispatch->GetTypeInfo().name, "_DCalc");
  // A failed query must leave the count alone, or the total checked below would be off by one.
  EXPECT_FALSE(calc.As<IConnectionPointContainer>());
  Ref<IDispatch> copy = dispatch;
  EXPECT_EQ(calc->AddRef(), 4u);  // calc, dispatch, copy, and this call
  // Balances the explicit AddRef; the three Ref objects release the remaining references when they
  // go out of scope.
  EXPECT_EQ(calc->Release(), 3u);
}

}  // namespace
}  // namespace vp
