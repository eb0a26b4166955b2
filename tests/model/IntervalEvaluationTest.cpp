// Evaluation of start, end, length, presence and hull through a solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BDynamicArray.h"
#include "model/BInterval.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/Operator.h"

namespace vorlan {
namespace interval_evaluation_test {

using Build = std::function<std::uint32_t(EvaluationTestModel&)>;

// Short form that keeps the case tables readable.
constexpr std::int64_t kU = kIntUndefined;
constexpr BInterval kUndefinedInterval{kIntUndefined, kIntUndefined};
// Start at plus infinity and end at minus infinity make this the neutral element of the hull:
// joining it with [1, 3) gives min(+inf, 1) = 1 and max(-inf, 3) = 3.
constexpr BInterval kAbsentInterval{kIntPlusInfinity, kIntMinusInfinity};

// The interval [start, end) as a range expression over two constants.
std::uint32_t span(EvaluationTestModel& t, std::int64_t start, std::int64_t end) {
  // The bounds are taken as they come, so an end below the start gives an absent interval and kU
  // as either bound an undefined one.
  return t.node(op::kRange, {t.integer(start), t.integer(end)});
}

// v -> [v, v + width)
std::uint32_t windowLambda(EvaluationTestModel& t, std::int64_t width) {
  // A negative width is allowed and makes the result absent for each v: with width -1, v = 2 gives
  // [2, 1).
  return t.lambda([&t, width](std::uint32_t v) {
    return t.node(op::kRange, {v, t.node(op::kSum, {v, t.integer(width)})});
  });
}

// An interval is undefined as soon as one bound is, absent if its end lies below its start, and
// present otherwise, even when it is empty.
TEST(IntervalEvaluationTest, ReadersFollowTheIntervalConventions) {
  struct Case {
    std::int64_t start;
    std::int64_t end;
    // Start, end and length have no value for an absent interval, so they read as undefined there.
    std::int64_t startValue;
    std::int64_t endValue;
    std::int64_t length;
    // The one reader that tells the two apart: 0 for an absent interval, kU for an undefined one.
    std::int64_t presence;
  };
  const Case cases[] = {
      {3, 7, 3, 7, 4, 1},
      {5, 5, 5, 5, 0, 1},  // present and empty
      {7, 3, kU, kU, kU, 0},  // absent
      {kU, 4, kU, kU, kU, kU},
      {4, kU, kU, kU, kU, kU},
      {-5, -2, -5, -2, 3, 1},
      // The infinities take part as numbers; a length past the largest
      // value saturates to plus infinity instead of overflowing.
      {kIntMinusInfinity, kIntPlusInfinity, kIntMinusInfinity, kIntPlusInfinity, kIntPlusInfinity, 1},
      {kIntMinusInfinity, 0, kIntMinusInfinity, 0, kIntPlusInfinity, 1},
      {-1, kIntPlusInfinity, -1, kIntPlusInfinity, kIntPlusInfinity, 1},
      {0, kIntPlusInfinity, 0, kIntPlusInfinity, kIntPlusInfinity, 1},
      {1, kIntPlusInfinity, 1, kIntPlusInfinity, kIntPlusInfinity - 1, 1},
      {kIntMinusInfinity, -1, kIntMinusInfinity, -1, kIntPlusInfinity - 1, 1},
      {kIntPlusInfinity, kIntPlusInfinity, kIntPlusInfinity, kIntPlusInfinity, 0, 1},
      {kIntPlusInfinity, kIntMinusInfinity, kU, kU, kU, 0},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    // The four readers share this one interval expression, so they are compared on the same
    // operand.
    const std::uint32_t interval = span(t, c.start, c.end);
    const std::uint32_t start = t.node(op::kStart, {interval});
    const std::uint32_t end = t.node(op::kEnd, {interval});
    const std::uint32_t length = t.node(op::kLength, {interval});
    const std::uint32_t presence = t.node(op::kPresence, {interval});
    BSolution& s = t.close();
    const std::string name = "[" + std::to_string(c.start) + ", " + std::to_string(c.end) + ")";
    ASSERT_EQ(t.model.type(presence), ExprType::Bool) << name;
    EXPECT_EQ(s.intValue(start), c.startValue) << "start " << name;
    EXPECT_EQ(s.intValue(end), c.endValue) << "end " << name;
    EXPECT_EQ(s.intValue(length), c.length) << "length " << name;
    // Presence is of type Bool but is read as an integer, since it can also be kIntUndefined.
    EXPECT_EQ(s.intValue(presence), c.presence) << "presence " << name;
  }
}

// An operand evaluated without a value is read as an undefined interval.
TEST(IntervalEvaluationTest, AnOperandWithoutValueGivesUndefined) {
  EvaluationTestModel t;
  const std::uint32_t interval = span(t, 3, 7);
  const std::vector<std::uint32_t> readers = {t.node(op::kStart, {interval}), t.node(op::kEnd, {interval}),
                                              t.node(op::kLength, {interval}), t.node(op::kPresence, {interval})};
  // The first operand is a proper interval, so an undefined hull can come only from the second
  // one.
  const std::uint32_t hull = t.node(op::kHull, {span(t, 0, 2), interval});
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  p.evaluate(interval);
  // The value is dropped after the evaluation; the other way round, evaluating would put [3, 7)
  // back.
  s.intervalSlot(interval).reset();
  for (std::uint32_t e : readers) {
    // Marks the reader as not evaluated, so that it is computed again from the operand that now
    // lacks a value.
    s.setEvaluatedBit(e, false);
    p.evaluate(e);
    EXPECT_EQ(s.slotInt(e), kIntUndefined) << operatorName(t.model.op(e));
  }
  s.setEvaluatedBit(hull, false);
  p.evaluate(hull);
  // The hull itself does hold a value: an interval with undefined bounds, not an empty slot.
  ASSERT_NE(s.slotInterval(hull), nullptr);
  EXPECT_EQ(*s.slotInterval(hull), kUndefinedInterval);
}

// Covers the three forms of hull: intervals listed as operands, one array of intervals, and a
// collection with a lambda that maps its elements to intervals. In each form absent intervals are
// skipped, an undefined one makes the whole result undefined, and with nothing left to join the
// result is absent. A present but empty interval still counts, so [4, 4) and [6, 6) give [4, 6).
TEST(IntervalEvaluationTest, HullResults) {
  struct Case {
    const char* name;
    Build build;
    BInterval expected;
  };
  const Case cases[] = {
      {"hull()", [](auto& t) { return t.node(op::kHull, std::vector<std::uint32_t>{}); }, kAbsentInterval},
      {"hull([1, 3), [5, 8))", [](auto& t) { return t.node(op::kHull, {span(t, 1, 3), span(t, 5, 8)}); },
       BInterval{1, 8}},
      {"hull([1, 3), [9, 2))", [](auto& t) { return t.node(op::kHull, {span(t, 1, 3), span(t, 9, 2)}); },
       BInterval{1, 3}},
      {"hull([9, 2), [4, 1))", [](auto& t) { return t.node(op::kHull, {span(t, 9, 2), span(t, 4, 1)}); },
       kAbsentInterval},
      {"hull([9, 2), undefined)", [](auto& t) { return t.node(op::kHull, {span(t, 9, 2), span(t, kU, 3)}); },
       kUndefinedInterval},
      {"hull(undefined, [1, 3))", [](auto& t) { return t.node(op::kHull, {span(t, 1, kU), span(t, 1, 3)}); },
       kUndefinedInterval},
      {"hull([4, 4), [6, 6))", [](auto& t) { return t.node(op::kHull, {span(t, 4, 4), span(t, 6, 6)}); },
       BInterval{4, 6}},
      {"hull([-inf, 0), [3, +inf))",
       [](auto& t) {
         return t.node(op::kHull, {span(t, kIntMinusInfinity, 0), span(t, 3, kIntPlusInfinity)});
       },
       BInterval{kIntMinusInfinity, kIntPlusInfinity}},
      {"hull(array([1, 3), [9, 2), [5, 8)))",
       [](auto& t) {
         // One array operand is folded like listed operands: [9, 2) is skipped and the other two
         // give min(1, 5) = 1 and max(3, 8) = 8.
         return t.node(op::kHull, {t.node(op::kArray, {span(t, 1, 3), span(t, 9, 2), span(t, 5, 8)})});
       },
       BInterval{1, 8}},
      {"hull over the empty list", [](auto& t) { return t.node(op::kHull, {t.list(4), windowLambda(t, 2)}); },
       kAbsentInterval},
      {"hull over [2, 5) of [v, v + 2)",
       [](auto& t) {
         // The end of the range is excluded, so v takes 2, 3 and 4. The windows [2, 4), [3, 5) and
         // [4, 6) join to [2, 6).
         return t.node(op::kHull, {t.range(2, 5), windowLambda(t, 2)});
       },
       BInterval{2, 6}},
      {"hull over [5, 5)", [](auto& t) { return t.node(op::kHull, {t.range(5, 5), windowLambda(t, 2)}); },
       kAbsentInterval},
      {"hull over [6, 2)", [](auto& t) { return t.node(op::kHull, {t.range(6, 2), windowLambda(t, 2)}); },
       kAbsentInterval},
      {"hull over [undefined, 2)",
       [](auto& t) {
         // With an undefined start there is no set of values to iterate over, which differs from
         // the empty ranges above: those give an absent hull.
         return t.node(op::kHull, {span(t, kU, 2), windowLambda(t, 2)});
       },
       kUndefinedInterval},
      // Absent values of the lambda are skipped.
      {"hull over [0, 4) of [v, v - 1)",
       [](auto& t) {
         // Each of the four windows ends before it starts, for example [0, -1), so nothing is left
         // to join.
         return t.node(op::kHull, {t.range(0, 4), windowLambda(t, -1)});
       },
       kAbsentInterval},
      {"hull over array 7, -3, 4 of [v, v + 1)",
       [](auto& t) {
         // The array need not be sorted: the windows are [7, 8), [-3, -2) and [4, 5), so the start
         // comes from the second and the end from the first.
         return t.node(op::kHull, {t.intArray({7, -3, 4}), windowLambda(t, 1)});
       },
       BInterval{-3, 8}},
      {"hull over array 1, undefined of [v, v + 1)",
       [](auto& t) {
         // The undefined element makes its own window undefined, and the valid window [1, 2)
         // cannot make up for it.
         return t.node(op::kHull, {t.intArray({1, kU}), windowLambda(t, 1)});
       },
       kUndefinedInterval},
      {"hull over double array 2.5, 0.5 of [round(v), round(v) + 1)",
       [](auto& t) {
         const std::uint32_t l = t.lambda([&t](std::uint32_t v) {
           // Range bounds must be boolean or integer, so the double element is rounded first.
           // Halves go up here: 2.5 gives [3, 4) and 0.5 gives [1, 2), hence [1, 4). Rounding to
           // even would give [0, 3).
           const std::uint32_t r = t.node(op::kRound, {v});
           return t.node(op::kRange, {r, t.node(op::kSum, {r, t.integer(1)})});
         });
         return t.node(op::kHull, {t.doubleArray({2.5, 0.5}), l});
       },
       BInterval{1, 4}},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(e), ExprType::Interval) << c.name;
    // The result is a pointer that may be null, so the assertion below has to stop the test before
    // it is dereferenced.
    const BInterval* v = s.intervalValue(e);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(*v, c.expected) << c.name << ": [" << v->start << ", " << v->end << ")";
  }
}

// The hull of an interval array folds its elements; an array without value
// is undefined.
TEST(IntervalEvaluationTest, HullOfAnIntervalArray) {
  struct Case {
    const char* name;
    std::vector<BInterval> elements;
    BInterval expected;
  };
  const Case cases[] = {
      {"empty", {}, kAbsentInterval},
      {"two present", {{4, 9}, {1, 2}}, BInterval{1, 9}},
      {"absent skipped", {{4, 9}, {8, 1}}, BInterval{4, 9}},
      {"undefined after absent", {{8, 1}, {kU, 3}, {0, 1}}, kUndefinedInterval},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    // The two spans serve to give the array its type; their values are replaced before the hull is
    // computed.
    const std::uint32_t array = t.node(op::kArray, {span(t, 0, 1), span(t, 2, 3)});
    const std::uint32_t hull = t.node(op::kHull, {array});
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(hull), ExprType::Interval) << c.name;
    BSolutionPropagator& p = t.evaluator();
    p.evaluate(array);
    // Must follow the evaluation of the array, which would otherwise overwrite these elements with
    // [0, 1) and [2, 3).
    p.setArrayValue(array, std::make_unique<BIntervalDynamicArray>(true, c.elements));
    p.evaluate(hull);
    ASSERT_NE(s.slotInterval(hull), nullptr) << c.name;
    EXPECT_EQ(*s.slotInterval(hull), c.expected) << c.name;
  }
  EvaluationTestModel t;
  const std::uint32_t array = t.node(op::kArray, {span(t, 0, 1)});
  const std::uint32_t hull = t.node(op::kHull, {array});
  BSolution& s = t.close();
  BSolutionPropagator& p = t.evaluator();
  p.evaluate(array);
  // A null array value means that there is no array, and the hull is then undefined. An array with
  // zero elements is a different case and gives the absent interval.
  p.setArrayValue(array, nullptr);
  p.evaluate(hull);
  ASSERT_NE(s.slotInterval(hull), nullptr);
  EXPECT_EQ(*s.slotInterval(hull), kUndefinedInterval);
}

// The hull of random operand lists against the fold written out directly.
TEST(IntervalEvaluationTest, HullOfOperandsMatchesADirectFold) {
  // The fixed seed makes the operand lists repeat from run to run with a given standard library,
  // so a failure can be reproduced.
  std::mt19937_64 random(5150);
  // Start and end are drawn independently, so 78 of the 169 pairs have their end below their start
  // and are absent.
  std::uniform_int_distribution<std::int64_t> bound(-6, 6);
  // Zero is included, which produces hull() without operands.
  std::uniform_int_distribution<int> count(0, 5);
  std::uniform_int_distribution<int> kind(0, 9);
  EvaluationTestModel t;
  // Keeps the operand values next to the hull's expression, because the expected result is
  // computed only after the close.
  struct Probe {
    std::vector<BInterval> operands;
    std::uint32_t hull;
  };
  std::vector<Probe> probes;
  for (int k = 0; k < 300; ++k) {
    Probe probe;
    std::vector<std::uint32_t> operands;
    for (int j = count(random); j > 0; --j) {
      // Braced initialization evaluates from left to right, so the start is drawn before the end.
      BInterval v{bound(random), bound(random)};
      if (kind(random) == 0) v.end = kU;  // now and then an undefined one
      probe.operands.push_back(v);
      operands.push_back(span(t, v.start, v.end));
    }
    probe.hull = t.node(op::kHull, operands);
    probes.push_back(probe);
  }
  BSolution& s = t.close();
  for (const Probe& p : probes) {
    const bool undefined =
        std::any_of(p.operands.begin(), p.operands.end(), [](const BInterval& v) { return v.isUndefined(); });
    BInterval expected = kAbsentInterval;
    for (const BInterval& v : p.operands) {
      // Only absent operands need to be skipped at this point. What an undefined operand adds to
      // the fold does not matter, since the result is replaced below.
      if (v.end < v.start) continue;
      expected.start = std::min(expected.start, v.start);
      expected.end = std::max(expected.end, v.end);
    }
    // Has to come after the fold, so that one undefined operand overrides whatever the others
    // gave.
    if (undefined) expected = kUndefinedInterval;
    std::ostringstream text;
    for (const BInterval& v : p.operands) text << " [" << v.start << ", " << v.end << ")";
    const BInterval* v = s.intervalValue(p.hull);
    ASSERT_NE(v, nullptr) << "hull of" << text.str();
    EXPECT_EQ(*v, expected) << "hull of" << text.str();
  }
}

}  // namespace
}  // namespace vorlan
