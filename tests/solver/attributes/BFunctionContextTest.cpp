/*
 * Checks the attribute container that describes what a function may return. The return type given
 * to the constructor decides which entries exist: the int types get 64-bit integer bounds, the
 * double types get double bounds and a nanable flag. A setter validates one value by itself, and
 * the two bounds are compared with each other only when they are read as a pair, where 1, -1
 * stands for an empty range. Tests that change a context build a new one for each case, so no case
 * sees a value left by another.
 */
#include "solver/attributes/BFunctionContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_function_context_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The one 64-bit value refused as an int bound; the accepted values start at kLlongMin + 1, which
// is -9223372036854775807.
constexpr std::int64_t kLlongMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLlongMax = std::numeric_limits<std::int64_t>::max();

// The message of the BuilderError `f` raises, or "(no BuilderError)".
std::string builderErrorOf(const std::function<void()>& f) {
  // Another type of exception is not caught and fails the test. If nothing is thrown, the fallback
  // text is returned and shows up as a mismatch with the expected message.
  try {
    f();
  } catch (const BuilderError& e) {
    return e.what();
  }
  return "(no BuilderError)";
}

// Counts the notifications it receives.
struct CountingListener : BAbstractAttributesListener {
  // The entries of a context are of type bool, int, llong or double, so these four overrides are
  // enough to see every change a setter reports.
  int calls = 0;
  void onBoolChanged(const std::string&, bool) override { ++calls; }
  void onIntChanged(const std::string&, std::int32_t) override { ++calls; }
  void onLlongChanged(const std::string&, std::int64_t) override { ++calls; }
  void onDoubleChanged(const std::string&, double) override { ++calls; }
};

// These three entries come first for every return type, followed by those of the int or double
// types. The tests compare the joined text as one string, so the order of entries, the number
// format and the line ends all matter.
constexpr const char* kCommonText =
    "surrogateEnabled = false\n"
    "evaluationLimit = 2147483647\n"
    "fromPavLanguage = false\n";
constexpr const char* kDoubleText =
    "doubleLowerBound = -inf\n"
    "doubleUpperBound = inf\n"
    "nanable = true\n";
// The default lower bound is already the smallest accepted value, one above the 64-bit minimum.
constexpr const char* kIntText =
    "intLowerBound = -9223372036854775807\n"
    "intUpperBound = 9223372036854775807\n";

// An array return type gets the same entries as its scalar type, because the bounds describe
// single elements and not the array.
TEST(BFunctionContextTest, EntriesFollowTheReturnType) {
  const std::vector<std::string> doubleNames = {"surrogateEnabled", "evaluationLimit",  "fromPavLanguage",
                                                "doubleLowerBound", "doubleUpperBound", "nanable"};
  const std::vector<std::string> intNames = {"surrogateEnabled", "evaluationLimit", "fromPavLanguage",
                                             "intLowerBound", "intUpperBound"};
  const struct Case {
    ExprType returnType;
    std::vector<std::string> names;
    std::string text;
  } cases[] = {
      {ExprType::Int, intNames, std::string(kCommonText) + kIntText},
      {ExprType::IntArray, intNames, std::string(kCommonText) + kIntText},
      {ExprType::Double, doubleNames, std::string(kCommonText) + kDoubleText},
      {ExprType::DoubleArray, doubleNames, std::string(kCommonText) + kDoubleText},
      {ExprType::DoubleArrayN, doubleNames, std::string(kCommonText) + kDoubleText},
  };
  TestSolver solver;
  for (const Case& c : cases) {
    // Names the return type in each failure message of this pass, since the checks below print the
    // entry name at most.
    SCOPED_TRACE(typeText(c.returnType));
    BFunctionContext context(&solver, c.returnType);
    EXPECT_EQ(context.getOwner(), &solver);
    std::vector<std::string> names;
    context.getNames(names);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(context.toString(), c.text);
    for (const std::string& name : names) {
      EXPECT_EQ(context.getCategory(name), "") << name;
      EXPECT_FALSE(context.isReadOnly(name)) << name;
      // A default does not count as set; the flag appears only after a setter has stored a value.
      EXPECT_FALSE(context.isSet(name)) << name;
    }
  }
}

TEST(BFunctionContextTest, EntryTypesAndDefaults) {
  const BFunctionContext ints(nullptr, ExprType::Int);
  const BFunctionContext doubles(nullptr, ExprType::Double);
  const struct Case {
    // A reference, so both contexts must be declared before the table and outlive it. Sharing them
    // between rows is fine because they are const.
    const BFunctionContext& context;
    const char* name;
    AttributeType type;
    AttributeValue value;
  } cases[] = {
      {ints, "surrogateEnabled", AttributeType::Bool, false},
      {ints, "evaluationLimit", AttributeType::Int, std::int32_t{2147483647}},
      {ints, "fromPavLanguage", AttributeType::Bool, false},
      {ints, "intLowerBound", AttributeType::Llong, kLlongMin + 1},
      {ints, "intUpperBound", AttributeType::Llong, kLlongMax},
      {doubles, "doubleLowerBound", AttributeType::Double, -kInf},
      {doubles, "doubleUpperBound", AttributeType::Double, kInf},
      {doubles, "nanable", AttributeType::Bool, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.context.getType(c.name), c.type) << c.name;
    // A new entry holds the same value as default and as current value, so both are compared with
    // the one expected value.
    EXPECT_EQ(c.context.entry(c.name).defaultValue, c.value) << c.name;
    EXPECT_EQ(c.context.entry(c.name).currentValue, c.value) << c.name;
  }
}

// A refused value: the setter throws before anything is stored.
TEST(BFunctionContextTest, RefusedValuesKeepTheOldValueAndReachNoListener) {
  // The lambdas in the table capture this by reference, so it has to live until the loop has run
  // them.
  const double nan = std::nan("");
  // The rows sit on or just past the edge of what is accepted: 0 is refused where 1 would pass,
  // and kLlongMin where kLlongMin + 1 would pass. The upper int bound has the same minimum as the
  // lower one.
  const struct Case {
    ExprType returnType;
    const char* name;
    std::function<void(BFunctionContext&)> set;
    std::string message;
  } cases[] = {
      {ExprType::Int, "evaluationLimit", [](BFunctionContext& c) { c.setInt("evaluationLimit", 0); },
       "Cannot use this number as evaluation limit. (Must be greater than or equal to 1)."},
      {ExprType::Double, "evaluationLimit", [](BFunctionContext& c) { c.setInt("evaluationLimit", -3); },
       "Cannot use this number as evaluation limit. (Must be greater than or equal to 1)."},
      {ExprType::Int, "intLowerBound", [](BFunctionContext& c) { c.setLlong("intLowerBound", kLlongMin); },
       "Cannot use this number as lower bound. (Must be greater than or equal to -9223372036854775807)."},
      {ExprType::IntArray, "intUpperBound", [](BFunctionContext& c) { c.setLlong("intUpperBound", kLlongMin); },
       "Cannot use this number as upper bound. (Must be greater than or equal to -9223372036854775807)."},
      {ExprType::Double, "doubleLowerBound", [&](BFunctionContext& c) { c.setDouble("doubleLowerBound", nan); },
       "Cannot use NaN (Not a Number) as lower bound."},
      {ExprType::DoubleArray, "doubleUpperBound",
       [&](BFunctionContext& c) { c.setDouble("doubleUpperBound", nan); },
       "Cannot use NaN (Not a Number) as upper bound."},
  };
  for (const Case& c : cases) {
    BFunctionContext context(nullptr, c.returnType);
    CountingListener listener;
    context.addListener(&listener);
    // This must be a copy. A reference to the entry would change together with it, and the
    // comparison after the refused call would prove nothing.
    const AttributeValue before = context.entry(c.name).currentValue;
    EXPECT_EQ(builderErrorOf([&] { c.set(context); }), c.message) << c.name;
    EXPECT_EQ(context.entry(c.name).currentValue, before) << c.name;
    EXPECT_FALSE(context.isSet(c.name)) << c.name;
    EXPECT_EQ(listener.calls, 0) << c.name;
  }
}

// Every other value is stored, flagged as set and notified.
TEST(BFunctionContextTest, AcceptedValuesAreStored) {
  // Each bound is accepted without regard to the other: a lower bound of infinity or an upper
  // bound of -infinity is stored although it leaves at most one value in range. Only getIntBounds
  // and getDoubleBounds bring the two together.
  const struct Case {
    ExprType returnType;
    const char* name;
    std::function<void(BFunctionContext&)> set;
    AttributeValue stored;
  } cases[] = {
      {ExprType::Int, "evaluationLimit", [](BFunctionContext& c) { c.setInt("evaluationLimit", 1); },
       std::int32_t{1}},
      {ExprType::Double, "evaluationLimit", [](BFunctionContext& c) { c.setInt("evaluationLimit", 500); },
       std::int32_t{500}},
      {ExprType::Int, "intLowerBound", [](BFunctionContext& c) { c.setLlong("intLowerBound", kLlongMin + 1); },
       kLlongMin + 1},
      {ExprType::Int, "intUpperBound", [](BFunctionContext& c) { c.setLlong("intUpperBound", kLlongMin + 1); },
       kLlongMin + 1},
      {ExprType::Int, "intLowerBound", [](BFunctionContext& c) { c.setLlong("intLowerBound", kLlongMax); },
       kLlongMax},
      {ExprType::Double, "doubleUpperBound", [](BFunctionContext& c) { c.setDouble("doubleUpperBound", -kInf); },
       -kInf},
      {ExprType::Double, "doubleLowerBound", [](BFunctionContext& c) { c.setDouble("doubleLowerBound", kInf); },
       kInf},
      {ExprType::Double, "doubleLowerBound", [](BFunctionContext& c) { c.setDouble("doubleLowerBound", -2.5); },
       -2.5},
      {ExprType::Int, "surrogateEnabled", [](BFunctionContext& c) { c.setBool("surrogateEnabled", true); }, true},
      {ExprType::Double, "fromPavLanguage", [](BFunctionContext& c) { c.setBool("fromPavLanguage", true); }, true},
      {ExprType::Double, "nanable", [](BFunctionContext& c) { c.setBool("nanable", false); }, false},
  };
  for (const Case& c : cases) {
    BFunctionContext context(nullptr, c.returnType);
    CountingListener listener;
    context.addListener(&listener);
    c.set(context);
    EXPECT_EQ(context.entry(c.name).currentValue, c.stored) << c.name;
    EXPECT_TRUE(context.isSet(c.name)) << c.name;
    // Exactly one call: a setter reports its own entry once and touches no other entry on the way.
    EXPECT_EQ(listener.calls, 1) << c.name;
  }
}

// The bounds are compared on reading, so the setters may be called in either order. With lower 6
// and upper 5 the result is 1, -1, while 5 and 5 come back unchanged because a range of one value
// is not empty.
TEST(BFunctionContextTest, IntBoundsAreEmptyWhenTheUpperIsBelowTheLower) {
  const struct Case {
    std::int64_t lower;
    std::int64_t upper;
    std::pair<std::int64_t, std::int64_t> bounds;
  } cases[] = {
      {kLlongMin + 1, kLlongMax, {kLlongMin + 1, kLlongMax}},
      {5, 5, {5, 5}},
      {6, 5, {1, -1}},
      {-3, 7, {-3, 7}},
      {kLlongMax, kLlongMin + 1, {1, -1}},
  };
  for (const Case& c : cases) {
    BFunctionContext context(nullptr, ExprType::IntArray);
    context.setLlong("intLowerBound", c.lower);
    context.setLlong("intUpperBound", c.upper);
    EXPECT_EQ(context.getIntBounds(), c.bounds) << c.lower << " " << c.upper;
  }
}

// Equal infinities still form a range, so -inf and -inf come back as they are, whereas 0 and -inf
// give 1, -1. Exact comparison works here because the bounds are returned without any arithmetic.
TEST(BFunctionContextTest, DoubleBoundsAreEmptyUnlessTheUpperReachesTheLower) {
  const struct Case {
    double lower;
    double upper;
    std::pair<double, double> bounds;
  } cases[] = {
      {-kInf, kInf, {-kInf, kInf}},
      {5.0, 5.0, {5.0, 5.0}},
      {6.0, 5.0, {1.0, -1.0}},
      {0.0, -kInf, {1.0, -1.0}},
      {-kInf, -kInf, {-kInf, -kInf}},
      {-0.5, 2.25, {-0.5, 2.25}},
  };
  for (const Case& c : cases) {
    BFunctionContext context(nullptr, ExprType::Double);
    context.setDouble("doubleLowerBound", c.lower);
    context.setDouble("doubleUpperBound", c.upper);
    EXPECT_EQ(context.getDoubleBounds(), c.bounds) << c.lower << " " << c.upper;
  }
}

// The setters refuse NaN bounds; one placed by redefining the entry still
// gives the empty pair.
TEST(BFunctionContextTest, ANanBoundGivesEmptyDoubleBounds) {
  for (const char* name : {"doubleLowerBound", "doubleUpperBound"}) {
    BFunctionContext context(nullptr, ExprType::DoubleArrayN);
    // Redefining replaces the whole entry and skips the check made by setDouble. Every ordered
    // comparison with NaN is false, so the range has to be accepted when the upper bound is at
    // least the lower; asking whether it is below would let NaN through.
    context.define(name, ParameterEntry::make(std::nan("")));
    EXPECT_EQ(context.getDoubleBounds(), std::make_pair(1.0, -1.0)) << name;
  }
}

TEST(BFunctionContextTest, OnlyDoubleFunctionsAreNanable) {
  const struct Case {
    ExprType returnType;
    bool nanable;
  } cases[] = {
      {ExprType::Int, false},
      {ExprType::IntArray, false},
      {ExprType::Double, true},
      {ExprType::DoubleArray, true},
      {ExprType::DoubleArrayN, true},
  };
  for (const Case& c : cases) {
    // An int context has no nanable entry at all, so isNanable has to answer false there instead
    // of failing on the missing name.
    BFunctionContext context(nullptr, c.returnType);
    EXPECT_EQ(context.isNanable(), c.nanable) << typeText(c.returnType);
  }
  // For a double function the answer follows the entry, which starts as true and can be switched
  // off.
  BFunctionContext context(nullptr, ExprType::Double);
  context.setBool("nanable", false);
  EXPECT_FALSE(context.isNanable());
}

}  // namespace
}  // namespace vorlan
