/*
 * Checks the store that holds one value and one defined bit for each decision of a model. Tests
 * build it from the fixture's closed model and address decisions by the positions in the enum
 * below. Checked setters refuse a value outside the domain and keep the old one, while clamped
 * setters move it into the domain. Later tests cover number conversion, access with the wrong
 * kind, copying, and taking the values over from a solution.
 */
#include "model/BDecisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"

#include "model/DecisionTestModel.h"

namespace vorlan {
namespace b_decisions_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Compared as exact text with the message of the thrown error.
constexpr const char* kOutside = "Cannot set a decision outside of its bounds";

// Catches BuilderError only. Another exception type passes through and fails the test, and a call
// that does not throw gives "no error", which matches none of the expected messages.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "no error";
}

std::unique_ptr<BDynamicCollection> collection(std::vector<std::int64_t> values) {
  return std::make_unique<BDynamicCollection>(std::move(values));
}

// One decision of every kind, in this order of decision positions.
enum Position : std::uint32_t {
  kInt5To10,
  kIntNegative,
  kIntAroundZero,
  kBool,
  kFloat,
  kFloatNegative,
  kFloatWide,
  kInterval,
  kOptional,
  kList,
  kSet,
  kIntUnbounded,
};

class BDecisionsTest : public ::testing::Test {
protected:
  // The calls must follow the order of Position, since a decision's position is its creation
  // order: intDecision(5, 10) comes first and is kInt5To10, position 0. A decision added here
  // needs an enumerator at the same place.
  BDecisionsTest() {
    t_.intDecision(5, 10);
    t_.intDecision(-8, -3);
    t_.intDecision(-3, 3);
    t_.boolDecision();
    t_.floatDecision(0.5, 2.0);
    t_.floatDecision(-3.0, -1.0);
    t_.floatDecision(-1e300, 1e300);
    t_.interval(3, 9);
    t_.optionalInterval(-5, 5);
    t_.list(10);
    t_.set(10);
    // The returned number identifies the expression in the model and is what addObjective takes;
    // it is not the position kIntUnbounded.
    const std::uint32_t unbounded = t_.intDecision(kIntMinusInfinity, kIntPlusInfinity);
    t_.model.addObjective(unbounded, ObjectiveDirection::Minimize);
    t_.model.close();
  }

  const BModel& model() const { return t_.model; }

  DecisionTestModel t_;
};

// The start value is 0 moved to the nearest bound: [5, 10] gives 5, [-8, -3] gives -3, [-3, 3]
// keeps 0. An interval starts from (0, 0), so the domain 3 to 9 gives (3, 3). None of these values
// counts as defined.
TEST_F(BDecisionsTest, ResetMovesZeroIntoEachDomain) {
  BDecisions d(model());
  ASSERT_EQ(d.count(), 12u);
  EXPECT_EQ(d.intAt(kInt5To10), 5);
  EXPECT_EQ(d.intAt(kIntNegative), -3);
  EXPECT_EQ(d.intAt(kIntAroundZero), 0);
  EXPECT_EQ(d.intAt(kBool), 0);
  EXPECT_EQ(d.doubleAt(kFloat), 0.5);
  EXPECT_EQ(d.doubleAt(kFloatNegative), -1.0);
  EXPECT_EQ(d.intervalAt(kInterval), IntervalPair(3, 3));
  EXPECT_EQ(d.intervalAt(kOptional), IntervalPair(0, 0));
  EXPECT_EQ(d.collectionAt(kList).count(), 0u);
  for (std::uint32_t i = 0; i < d.count(); ++i) EXPECT_FALSE(d.isDefined(i)) << i;

  d.setIntChecked(kInt5To10, 7);
  d.setCollectionChecked(kSet, collection({4}));
  // A second reset must drop both the values and the defined bits set since the first.
  d.reset();
  EXPECT_EQ(d.intAt(kInt5To10), 5);
  EXPECT_EQ(d.collectionAt(kSet).count(), 0u);
  EXPECT_FALSE(d.isDefined(kInt5To10));
}

TEST_F(BDecisionsTest, IntegerValuesAreCheckedOrClamped) {
  struct Case {
    std::uint32_t position;
    std::int64_t v;
    bool accepted;
    std::int64_t clamped;
  };
  // kIntUndefined is refused by the checked setter and ends at the lower bound, 5, in the clamped
  // one.
  const Case cases[] = {
      {kInt5To10, 5, true, 5},    {kInt5To10, 10, true, 10},  {kInt5To10, 11, false, 10},
      {kInt5To10, 4, false, 5},   {kBool, 0, true, 0},        {kBool, 1, true, 1},
      {kBool, 2, false, 1},       {kBool, -1, false, 0},      {kInt5To10, kIntUndefined, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << ": " << c.v);
    BDecisions d(model());
    const std::int64_t before = d.intAt(c.position);
    if (c.accepted) {
      d.setIntChecked(c.position, c.v);
      EXPECT_EQ(d.intAt(c.position), c.v);
      EXPECT_TRUE(d.isDefined(c.position));
    } else {
      EXPECT_EQ(messageOf([&] { d.setIntChecked(c.position, c.v); }), kOutside);
      EXPECT_EQ(d.intAt(c.position), before);
      EXPECT_FALSE(d.isDefined(c.position));
    }
    // A fresh instance, so that the defined bit can only come from the clamped setter, which sets
    // it even when the value had to be moved.
    BDecisions clamped(model());
    clamped.setIntClamped(c.position, c.v);
    EXPECT_EQ(clamped.intAt(c.position), c.clamped);
    EXPECT_TRUE(clamped.isDefined(c.position));
  }
}

TEST_F(BDecisionsTest, FloatValuesAreCheckedOrClamped) {
  struct Case {
    double x;
    bool accepted;
    double clamped;
  };
  const Case cases[] = {
      {0.5, true, 0.5}, {2.0, true, 2.0}, {1.25, true, 1.25}, {0.4, false, 0.5}, {2.5, false, 2.0}, {-kInf, false, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    BDecisions d(model());
    if (c.accepted) {
      d.setDoubleChecked(kFloat, c.x);
      EXPECT_EQ(d.doubleAt(kFloat), c.x);
    } else {
      EXPECT_EQ(messageOf([&] { d.setDoubleChecked(kFloat, c.x); }), kOutside);
      EXPECT_EQ(d.doubleAt(kFloat), 0.5);
    }
    d.setDoubleClamped(kFloat, c.x);
    EXPECT_EQ(d.doubleAt(kFloat), c.clamped);
  }
  BDecisions d(model());
  // NaN is neither below nor above a bound, and it is stored as it is. Code that reads a float
  // decision cannot rely on the bounds to rule it out.
  d.setDoubleChecked(kFloat, kNaN);  // NaN passes the check
  EXPECT_TRUE(std::isnan(d.doubleAt(kFloat)));
}

TEST_F(BDecisionsTest, IntervalValuesAreCheckedOrClamped) {
  struct Case {
    std::uint32_t position;
    IntervalPair value;
    bool accepted;
    IntervalPair clamped;
  };
  // Each end is clamped by itself, so (12, 15) collapses to (9, 9). An optional interval accepts
  // (7, 2) as absent: the checked setter keeps the pair as given, while the clamped one stores (0,
  // -1).
  const Case cases[] = {
      {kInterval, {4, 8}, true, {4, 8}},
      {kInterval, {3, 9}, true, {3, 9}},
      {kInterval, {7, 2}, false, {3, 3}},  // empty: reset to (0, 0), then clamped
      {kInterval, {2, 5}, false, {3, 5}},
      {kInterval, {4, 10}, false, {4, 9}},
      {kInterval, {12, 15}, false, {9, 9}},
      {kInterval, {kIntUndefined, 5}, false, {3, 5}},
      {kOptional, {7, 2}, true, {0, -1}},  // the absent interval
      {kOptional, {-6, 0}, false, {-5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << ": " << c.value.first << ", " << c.value.second);
    BDecisions d(model());
    const IntervalPair before = d.intervalAt(c.position);
    if (c.accepted) {
      d.setIntervalChecked(c.position, c.value);
      EXPECT_EQ(d.intervalAt(c.position), c.value);
    } else {
      EXPECT_EQ(messageOf([&] { d.setIntervalChecked(c.position, c.value); }), kOutside);
      EXPECT_EQ(d.intervalAt(c.position), before);
    }
    // The clamped setter changes its argument, so it gets a copy of the constant case.
    IntervalPair value = c.value;
    d.setIntervalClamped(c.position, value);
    EXPECT_EQ(d.intervalAt(c.position), c.clamped);
    EXPECT_EQ(value, c.clamped);  // written back for the caller
  }
}

TEST_F(BDecisionsTest, CollectionValuesAreCheckedInOrder) {
  struct Case {
    std::uint32_t position;
    std::vector<std::int64_t> values;
    const char* message;
  };
  // Values are examined from front to back and the first offence is reported: in {5, 2, 5, 11} the
  // second 5 comes before 11, so the message is about the duplicate. A null message marks an
  // accepted collection.
  const Case cases[] = {
      {kSet, {3, 12}, "Value 12 is out of range (must be in [0...10])."},
      {kSet, {3, 3}, "Value 3 is already included."},
      {kList, {-1}, "Value -1 is out of range (must be in [0...10])."},
      {kList, {10}, "Value 10 is out of range (must be in [0...10])."},
      {kList, {5, 2, 5, 11}, "Value 5 is already included."},
      {kList, {9, 0, 4}, nullptr},
      {kSet, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << ": " << c.values.size() << " values");
    BDecisions d(model());
    // Gives the decision a known content first, so a refused collection can be seen to leave {1}
    // in place.
    d.setCollectionChecked(c.position, collection({1}));
    if (c.message == nullptr) {
      d.setCollectionChecked(c.position, collection(c.values));
      EXPECT_EQ(d.collectionAt(c.position).values(), c.values);
    } else {
      EXPECT_EQ(messageOf([&] { d.setCollectionChecked(c.position, collection(c.values)); }), c.message);
      EXPECT_EQ(d.collectionAt(c.position).values(), std::vector<std::int64_t>{1});
    }
  }
}

TEST_F(BDecisionsTest, ClampedCollectionsKeepTheValuesInTheDomain) {
  BDecisions d(model());
  // Values outside the domain are dropped, not moved to a bound, and the rest keep their order.
  // For a list of size 10 the value 10 is already outside.
  d.setCollectionClamped(kList, collection({3, 12, -1, 7, 10}));
  EXPECT_EQ(d.collectionAt(kList).values(), (std::vector<std::int64_t>{3, 7}));
  EXPECT_TRUE(d.isDefined(kList));
  // A null collection is stored as an empty one.
  d.setCollectionClamped(kSet, nullptr);
  EXPECT_EQ(d.collectionAt(kSet).count(), 0u);

  BDynamicCollection inRange({2, 0});
  // Filters the given collection in place. It takes the expression's number, hence the lookup from
  // position to expression through decisions().
  filterCollectionValue(model(), model().decisions()[kSet], inRange);
  EXPECT_EQ(inRange.values(), (std::vector<std::int64_t>{2, 0}));
}

TEST_F(BDecisionsTest, SetNumberRoundsToTheNearestIntegerAndClamps) {
  struct Case {
    std::uint32_t position;
    double x;
    std::int64_t expected;
  };
  // Rounding is floor(x + 0.5 + 1e-6), so halves go up: -1.5 gives floor(-0.999999) = -1. A result
  // that does not fit 64 bits becomes undefined and then the lower bound, so even 1e300 ends at -3
  // and not at 3.
  const Case cases[] = {
      {kBool, 0.4999995, 1},  // floor(0.4999995 + 0.5 + 1e-6) = 1
      {kBool, 0.49, 0},
      {kIntAroundZero, 2.4999995, 3},
      {kIntAroundZero, -1.5, -1},
      {kIntAroundZero, kNaN, -3},  // undefined ends at the lower bound
      {kIntAroundZero, 1e300, -3},
      {kIntAroundZero, -kInf, -3},
      {kIntUnbounded, 9223372036854775808.0, kIntMinusInfinity},
      {kIntUnbounded, -9.3e18, kIntMinusInfinity},
      {kIntUnbounded, 9.2e18, 9200000000000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << ": " << c.x);
    BDecisions d(model());
    d.setNumber(c.position, c.x);
    EXPECT_EQ(d.intAt(c.position), c.expected);
    EXPECT_TRUE(d.isDefined(c.position));
  }
  BDecisions d(model());
  // A float decision takes the number without rounding and is only clamped: 5.0 becomes 2.0.
  d.setNumber(kFloat, 1.3);
  EXPECT_EQ(d.doubleAt(kFloat), 1.3);
  d.setNumber(kFloat, 5.0);
  EXPECT_EQ(d.doubleAt(kFloat), 2.0);
}

TEST_F(BDecisionsTest, ReadingAsIntegerOrDouble) {
  struct Case {
    double x;
    std::int64_t asInt;
  };
  // Reading truncates toward zero, unlike the rounding in setNumber. Numbers too large for 64 bits
  // become the integer infinities here instead of undefined.
  const Case cases[] = {
      {1.9, 1}, {-1.9, -1}, {kNaN, kIntUndefined}, {1e19, kIntPlusInfinity}, {-1e19, kIntMinusInfinity},
  };
  BDecisions d(model());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Needs the decision with bounds of 1e300, since the narrow ones would refuse 1e19.
    d.setDoubleChecked(kFloatWide, c.x);
    EXPECT_EQ(d.intValueAt(kFloatWide), c.asInt);
    const double asDouble = d.decisionValueAsDouble(kFloatWide);
    // NaN differs from itself, so equality alone would fail for that case.
    EXPECT_TRUE(asDouble == c.x || (std::isnan(asDouble) && std::isnan(c.x))) << asDouble;
  }
  d.setIntChecked(kInt5To10, 7);
  EXPECT_EQ(d.intValueAt(kInt5To10), 7);
  EXPECT_EQ(d.decisionValueAsDouble(kInt5To10), 7.0);
  // The integer infinities turn into real floating-point infinities when read as a double.
  d.setIntChecked(kIntUnbounded, kIntPlusInfinity);
  EXPECT_EQ(d.decisionValueAsDouble(kIntUnbounded), kInf);
  d.setIntChecked(kIntUnbounded, kIntMinusInfinity);
  EXPECT_EQ(d.decisionValueAsDouble(kIntUnbounded), -kInf);
}

// Values are held in a variant, so using a decision as the wrong kind throws
// std::bad_variant_access instead of converting. intValueAt and decisionValueAsDouble do accept
// both int and float decisions, but not lists or intervals.
TEST_F(BDecisionsTest, KindMismatchesThrowBadVariantAccess) {
  BDecisions d(model());
  EXPECT_THROW(d.intAt(kFloat), std::bad_variant_access);
  EXPECT_THROW(d.doubleAt(kInt5To10), std::bad_variant_access);
  EXPECT_THROW(d.collectionAt(kInterval), std::bad_variant_access);
  EXPECT_THROW(d.intValueAt(kList), std::bad_variant_access);
  EXPECT_THROW(d.decisionValueAsDouble(kInterval), std::bad_variant_access);
  EXPECT_THROW(d.setIntChecked(kFloat, 1), std::bad_variant_access);
  EXPECT_THROW(d.setNumber(kList, 1.0), std::bad_variant_access);
  EXPECT_THROW(d.setCollectionClamped(kInt5To10, nullptr), std::bad_variant_access);
  IntervalPair value{0, 0};
  EXPECT_THROW(d.setIntervalClamped(kSet, value), std::bad_variant_access);
  // The failed setter must have changed neither the value nor the defined bit.
  EXPECT_EQ(d.intAt(kInt5To10), 5);
  EXPECT_FALSE(d.isDefined(kInt5To10));
}

TEST_F(BDecisionsTest, CopiesCloneValuesAndDefinedBits) {
  BDecisions d(model());
  d.setIntChecked(kInt5To10, 8);
  d.setDoubleClamped(kFloat, 1.5);
  IntervalPair value{4, 6};
  d.setIntervalClamped(kInterval, value);
  d.setCollectionChecked(kList, collection({2, 9}));
  // Clears the bit but leaves 1.5 in place, so the copy has to carry values and bits separately.
  d.setDefined(kFloat, false);

  BDecisions copy(d);
  EXPECT_EQ(copy.intAt(kInt5To10), 8);
  EXPECT_EQ(copy.doubleAt(kFloat), 1.5);
  EXPECT_EQ(copy.intervalAt(kInterval), IntervalPair(4, 6));
  EXPECT_EQ(copy.collectionAt(kList).values(), (std::vector<std::int64_t>{2, 9}));
  for (std::uint32_t i = 0; i < d.count(); ++i) EXPECT_EQ(copy.isDefined(i), d.isDefined(i)) << i;
  copy.collectionAt(kList).add(5);
  EXPECT_EQ(d.collectionAt(kList).count(), 2u);  // an independent clone

  BDecisions target(model());
  target.setCollectionChecked(kList, collection({7}));
  target.setIntChecked(kBool, 1);
  // Remembers the address before the assignment: copying into an existing store reuses its
  // collection objects, so references taken earlier stay valid.
  const BDynamicCollection* held = &target.collectionAt(kList);
  target = d;
  EXPECT_EQ(&target.collectionAt(kList), held);  // refilled in place
  EXPECT_EQ(target.collectionAt(kList).values(), (std::vector<std::int64_t>{2, 9}));
  EXPECT_EQ(target.intAt(kInt5To10), 8);
  // The target had 1 here and d never set it, so assignment must also bring over the start value
  // and the cleared bit.
  EXPECT_EQ(target.intAt(kBool), 0);
  EXPECT_FALSE(target.isDefined(kBool));
  EXPECT_TRUE(target.isDefined(kList));
  EXPECT_FALSE(target.isDefined(kFloat));
}

TEST_F(BDecisionsTest, CopiesTheDecisionValuesOfASolution) {
  BSolution solution(t_.model);
  // A solution is addressed by expression number and BDecisions by position; this list translates
  // from one to the other.
  const std::vector<std::uint32_t>& decisions = model().decisions();
  solution.setIntChecked(decisions[kInt5To10], 8);
  solution.setDoubleChecked(decisions[kFloat], 1.5);
  solution.setCollectionChecked(decisions[kList], collection({2, 9}));

  BDecisions d = decisionsOf(solution);
  EXPECT_EQ(d.intAt(kInt5To10), 8);
  EXPECT_EQ(d.doubleAt(kFloat), 1.5);
  EXPECT_EQ(d.collectionAt(kList).values(), (std::vector<std::int64_t>{2, 9}));
  // Decisions not set in the solution arrive with their start values and stay undefined.
  EXPECT_EQ(d.intervalAt(kInterval), IntervalPair(3, 3));
  EXPECT_EQ(d.intAt(kIntNegative), -3);
  for (std::uint32_t i = 0; i < d.count(); ++i) {
    const bool given = i == kInt5To10 || i == kFloat || i == kList;
    EXPECT_EQ(d.isDefined(i), given) << i;
  }
}

}  // namespace
}  // namespace vorlan
