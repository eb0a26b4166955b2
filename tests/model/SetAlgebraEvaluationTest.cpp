// Evaluation of union, intersection, distinct and sort through a solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BInterval.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/operators/ArrayOperators.h"

namespace vorlan {
namespace set_algebra_evaluation_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A collection model whose arrays of constants get their constant value too.
class AlgebraModel : public CollectionTestModel {
public:
  // Builds an array expression from separate integer expressions, unlike intArray, and records it
  // so that run() can give it a value.
  std::uint32_t boolArray(std::initializer_list<std::int64_t> values) {
    std::vector<std::uint32_t> operands;
    for (std::int64_t v : values) operands.push_back(integer(v));
    const std::uint32_t a = node(op::kArray, operands);
    listed_.push_back(a);
    return a;
  }

  // Hides the run() of the base class and calls it first. The arrays get their values afterwards,
  // so a test must call this version before it reads anything that depends on a boolArray.
  BSolution& run() {
    BSolution& s = CollectionTestModel::run();
    for (std::uint32_t e : listed_) evaluator().setArrayValue(e, constantArrayOf(evaluator().types(), e));
    return s;
  }

private:
  // Array expressions made by boolArray that still need a value when run() is called.
  std::vector<std::uint32_t> listed_;
};

using Build = std::function<std::uint32_t(AlgebraModel&)>;

// A null collection means undefined and becomes nullopt, which keeps it apart from an empty
// collection, returned as an empty vector.
std::optional<std::vector<std::int64_t>> collectionOf(BSolution& s, std::uint32_t e) {
  const BCollection* c = s.collectionValue(e);
  if (c == nullptr) return std::nullopt;
  std::vector<std::int64_t> values(c->count());
  c->copy(values.data(), 0, c->count());
  return values;
}

// Also gives nullopt when the array exists but does not hold integers, so a result of the wrong
// element type cannot pass for a defined one.
std::optional<std::vector<std::int64_t>> intsOf(BSolution& s, std::uint32_t e) {
  const BArray* a = s.arrayValue(e);
  if (a == nullptr || a->asIntArray() == nullptr) return std::nullopt;
  std::vector<std::int64_t> values(a->count());
  a->asIntArray()->copy(values.data(), 0, a->count());
  return values;
}

// The counterpart of intsOf for doubles: an array of another element type is reported as nullopt
// too.
std::optional<std::vector<double>> doublesOf(BSolution& s, std::uint32_t e) {
  const BArray* a = s.arrayValue(e);
  if (a == nullptr || a->asDoubleArray() == nullptr) return std::nullopt;
  std::vector<double> values(a->count());
  a->asDoubleArray()->copy(values.data(), 0, a->count());
  return values;
}

using Values = std::optional<std::vector<std::int64_t>>;
constexpr std::nullopt_t kUndefined = std::nullopt;

// Takes its argument by value, so the caller's vector keeps its order.
std::vector<std::int64_t> sorted(std::vector<std::int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SetAlgebraEvaluationTest, UnionAndCommonValues) {
  struct Case {
    const char* name;
    Build build;
    Values expected;  // compared as sets; each value must appear once
  };
  const Case cases[] = {
      {"union()", [](auto& t) { return t.node(op::kUnion, std::vector<std::uint32_t>{}); },
       std::vector<std::int64_t>{}},
      {"union([1, 2], {2, 3})",
       [](auto& t) {
         // 2 occurs in both operands and must come out once.
         return t.node(op::kUnion, {t.listOf(5, {1, 2}), t.setOf(5, {2, 3})});
       },
       std::vector<std::int64_t>{1, 2, 3}},
      {"union(array [4, -1, 4])", [](auto& t) { return t.node(op::kUnion, {t.intArray({4, -1, 4})}); },
       std::vector<std::int64_t>{-1, 4}},
      {"union([1], array [undefined])",
       [](auto& t) {
         // A single undefined element makes the whole union undefined, even though the other
         // operand is fully known.
         return t.node(op::kUnion, {t.listOf(5, {1}), t.intArray({kIntUndefined})});
       },
       kUndefined},
      {"union(undefined collection, [1])",
       [](auto& t) {
         // The inner union is undefined, so this passes an undefined collection as an operand,
         // where the case above passes an undefined element.
         return t.node(op::kUnion, {t.node(op::kUnion, {t.intArray({kIntUndefined})}), t.listOf(5, {1})});
       },
       kUndefined},
      {"union(steps of 10^15, [0])",
       [](auto& t) {
         // The array has 10^15 elements but just the values 7, 3 and 9. The union has to work on
         // the steps, as visiting the elements one by one would not finish in practice.
         return t.node(op::kUnion, {t.hugeStepArray(), t.listOf(5, {0})});
       },
       std::vector<std::int64_t>{0, 3, 7, 9}},
      {"intersection([3, 1, 2], array [2, 3, 3, 9])",
       [](auto& t) {
         // 3 occurs twice in the array and once in the result. 9 is missing from the list and
         // drops out.
         return t.node(op::kIntersection, {t.listOf(5, {3, 1, 2}), t.intArray({2, 3, 3, 9})});
       },
       std::vector<std::int64_t>{2, 3}},
      {"intersection(array [1, 1], array [1, 1])",
       [](auto& t) {
         return t.node(op::kIntersection, {t.intArray({1, 1}), t.intArray({1, 1})});
       },
       std::vector<std::int64_t>{1}},
      {"intersection({}, [1])",
       [](auto& t) {
         return t.node(op::kIntersection, {t.setOf(3, {}), t.listOf(3, {1})});
       },
       std::vector<std::int64_t>{}},
      {"intersection([1], array [undefined])",
       [](auto& t) {
         return t.node(op::kIntersection, {t.listOf(3, {1}), t.intArray({kIntUndefined})});
       },
       kUndefined},
      {"intersection(array [undefined], [1])",
       [](auto& t) {
         // Same operands as in the case before, swapped: an undefined element counts on either
         // side.
         return t.node(op::kIntersection, {t.intArray({kIntUndefined}), t.listOf(3, {1})});
       },
       kUndefined},
      {"intersection(steps of 10^15, array [3, 4, 9])",
       [](auto& t) {
         // 4 is not among the step values, so 3 and 9 remain.
         return t.node(op::kIntersection, {t.hugeStepArray(), t.intArray({3, 4, 9})});
       },
       std::vector<std::int64_t>{3, 9}},
  };
  for (const Case& c : cases) {
    AlgebraModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.run();
    const Values got = collectionOf(s, e);
    // Separates undefined from empty before the contents are compared.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      // The order is left open, so both sides are compared in ascending order. They are vectors
      // and not sets, so a value returned twice would make the test fail.
      EXPECT_EQ(sorted(*got), *c.expected) << c.name;
    }
  }
}

TEST(SetAlgebraEvaluationTest, IntervalIntersection) {
  // The result for an absent operand: the start lies above the end, at the two extremes.
  constexpr BInterval kAbsent{kIntPlusInfinity, kIntMinusInfinity};
  constexpr BInterval kUndefinedInterval{kIntUndefined, kIntUndefined};
  struct Case {
    const char* name;
    std::vector<BInterval> operands;
    BInterval expected;
  };
  // The result takes the largest start and the smallest end: three gives max(0, 2, -4) = 2 and
  // min(10, 12, 8) = 8. Disjoint operands are not normalized, so [1, 3) and [5, 8) give the
  // reversed {5, 3}, whereas a reversed operand gives kAbsent. When absent and undefined operands
  // meet, the one that comes first decides, so the operands cannot be reordered freely.
  const Case cases[] = {
      {"[1, 5) and [3, 8)", {{1, 5}, {3, 8}}, {3, 5}},
      {"[1, 3) and [5, 8)", {{1, 3}, {5, 8}}, {5, 3}},
      {"[1, 5) and [7, 2)", {{1, 5}, {7, 2}}, kAbsent},
      {"[7, 2) and undefined", {{7, 2}, {kIntUndefined, 4}}, kAbsent},
      {"undefined and [7, 2)", {{kIntUndefined, 4}, {7, 2}}, kUndefinedInterval},
      {"[2, 9) alone", {{2, 9}}, {2, 9}},
      {"[-inf, +inf) and [0, 5)", {{kIntMinusInfinity, kIntPlusInfinity}, {0, 5}}, {0, 5}},
      {"three", {{0, 10}, {2, 12}, {-4, 8}}, {2, 8}},
  };
  for (const Case& c : cases) {
    AlgebraModel t;
    std::vector<std::uint32_t> operands;
    for (const BInterval& i : c.operands) operands.push_back(t.range(i.start, i.end));
    const std::uint32_t e = t.node(op::kIntersection, operands);
    BSolution& s = t.run();
    const BInterval* got = s.intervalValue(e);
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(got->start, c.expected.start) << c.name;
    EXPECT_EQ(got->end, c.expected.end) << c.name;
  }
}

std::uint32_t modulo(AlgebraModel& t, std::uint32_t x, std::int64_t m) { return t.node(op::kMod, {x, t.integer(m)}); }

TEST(SetAlgebraEvaluationTest, Distinct) {
  struct Case {
    const char* name;
    Build build;
    Values expected;  // in order of first occurrence
  };
  const Case cases[] = {
      {"distinct(array [3, 1, 3, 2, 1])", [](auto& t) { return t.node(op::kDistinct, {t.intArray({3, 1, 3, 2, 1})}); },
       std::vector<std::int64_t>{3, 1, 2}},
      {"distinct(list [2, 0])", [](auto& t) { return t.node(op::kDistinct, {t.listOf(3, {2, 0})}); },
       std::vector<std::int64_t>{2, 0}},
      {"distinct(array [1, undefined])",
       [](auto& t) { return t.node(op::kDistinct, {t.intArray({1, kIntUndefined})}); }, kUndefined},
      {"distinct(steps of 10^15)", [](auto& t) { return t.node(op::kDistinct, {t.hugeStepArray()}); },
       std::vector<std::int64_t>{7, 3, 9}},
      {"distinct([0, 6), x % 3)",
       [](auto& t) {
         // The lambda runs through 0, 1, 2, 0, 1, 2; the repeats are dropped.
         return t.node(op::kDistinct, {t.range(0, 6), t.lambda([&t](auto x) { return modulo(t, x, 3); })});
       },
       std::vector<std::int64_t>{0, 1, 2}},
      {"distinct([4, 4), x)",
       [](auto& t) {
         // With no points the lambda has nothing to be applied to, and the result is empty but
         // defined.
         return t.node(op::kDistinct, {t.range(4, 4), t.lambda([](auto x) { return x; })});
       },
       std::vector<std::int64_t>{}},
      {"distinct([undefined, 4), x)",
       [](auto& t) {
         return t.node(op::kDistinct, {t.range(kIntUndefined, 4), t.lambda([](auto x) { return x; })});
       },
       kUndefined},
      {"distinct([-2, 3), 6 % x)",
       [](auto& t) {
         // x takes the values -2 to 2, and 6 % 0 is undefined. That one point makes the whole
         // result undefined, although the others have values.
         return t.node(op::kDistinct, {t.range(-2, 3), t.lambda([&t](auto x) {
                                         return t.node(op::kMod, {t.integer(6), x});
                                       })});
       },
       kUndefined},
      {"distinct(list [5, 3, 4], x % 2)",
       [](auto& t) {
         // The values are 5 % 2 = 1, 3 % 2 = 1 and 4 % 2 = 0, so 1 comes first. Visiting the list
         // in ascending order would give 1 first as well, but the result holds remainders and not
         // elements.
         return t.node(op::kDistinct,
                       {t.listOf(6, {5, 3, 4}), t.lambda([&t](auto x) { return modulo(t, x, 2); })});
       },
       std::vector<std::int64_t>{1, 0}},
      {"distinct(double array [1.5, 2.5, 1.7], x > 2)",
       [](auto& t) {
         // The comparisons give 0, 1, 0: the lambda receives doubles, while the collected values
         // are integers.
         return t.node(op::kDistinct, {t.doubleArray({1.5, 2.5, 1.7}), t.lambda([&t](auto x) {
                                         return t.node(op::kGt, {x, t.integer(2)});
                                       })});
       },
       std::vector<std::int64_t>{0, 1}},
      // 2^40 points: the lambda's value changes once, at 5, so it is taken
      // per segment; the count of points never passes through 32 bits.
      {"distinct([0, 2^40), x < 5)",
       [](auto& t) {
         return t.node(op::kDistinct, {t.range(0, std::int64_t{1} << 40), t.lambda([&t](auto x) {
                                         return t.node(op::kLt, {x, t.integer(5)});
                                       })});
       },
       std::vector<std::int64_t>{1, 0}},
      {"distinct([2^32 - 2, 2^32 + 2), x % 3)",
       [](auto& t) {
         // 2^32 % 3 is 1, so the four points from 2^32 - 2 on give 2, 0, 1, 2.
         const std::int64_t base = std::int64_t{1} << 32;
         return t.node(op::kDistinct,
                       {t.range(base - 2, base + 2), t.lambda([&t](auto x) { return modulo(t, x, 3); })});
       },
       std::vector<std::int64_t>{2, 0, 1}},
  };
  for (const Case& c : cases) {
    AlgebraModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.run();
    // Compared without sorting, because the order of first occurrence is part of the result.
    EXPECT_EQ(collectionOf(s, e), c.expected) << c.name;
  }
}

TEST(SetAlgebraEvaluationTest, SortIntegers) {
  struct Case {
    const char* name;
    Build build;
    Values expected;
  };
  // Makes a case that sorts a list or a set by a key. The values and the key are captured by copy,
  // so the returned builder stays valid after this call has ended.
  const auto byKey = [](std::vector<std::int64_t> values, bool ordered,
                        std::function<std::uint32_t(AlgebraModel&, std::uint32_t)> key) {
    return [=](AlgebraModel& t) {
      const std::uint32_t source = ordered ? t.listOf(10, values) : t.setOf(10, values);
      return t.node(op::kSort, {source, t.lambda([&t, key](auto x) { return key(t, x); })});
    };
  };
  // Makes all keys equal, so the result shows how ties are ordered: a list keeps its own order 5,
  // 3, 8, while a set comes out ascending as 3, 5, 8.
  const auto zero = [](AlgebraModel& t, std::uint32_t) { return t.integer(0); };
  // The result holds the elements, not their keys: -x turns 5, 3, 8 into the keys -5, -3, -8 and
  // gives 8, 5, 3. For the set {4, 1, 6, 3} by x % 2, the even values 4 and 6 have key 0 and come
  // before 1 and 3. One undefined key, such as 5 % 0, makes the whole result undefined.
  const Case cases[] = {
      {"sort([3, -1, 2])", [](auto& t) { return t.node(op::kSort, {t.intArray({3, -1, 2})}); },
       std::vector<std::int64_t>{-1, 2, 3}},
      {"sort(bool array [1, 0, 1])", [](auto& t) { return t.node(op::kSort, {t.boolArray({1, 0, 1})}); },
       std::vector<std::int64_t>{0, 1, 1}},
      {"sort(list [5, 3, 8])", [](auto& t) { return t.node(op::kSort, {t.listOf(10, {5, 3, 8})}); },
       std::vector<std::int64_t>{3, 5, 8}},
      {"sort([])", [](auto& t) { return t.node(op::kSort, {t.intArray({})}); }, std::vector<std::int64_t>{}},
      {"sort([2, undefined])", [](auto& t) { return t.node(op::kSort, {t.intArray({2, kIntUndefined})}); },
       kUndefined},
      {"sort(undefined collection)",
       [](auto& t) { return t.node(op::kSort, {t.node(op::kUnion, {t.intArray({kIntUndefined})})}); }, kUndefined},
      // 10^15 elements cannot become an array value.
      {"sort(steps of 10^15)", [](auto& t) { return t.node(op::kSort, {t.hugeStepArray()}); }, kUndefined},
      {"sort(list [5, 3, 8], x -> 0)", byKey({5, 3, 8}, true, zero), std::vector<std::int64_t>{5, 3, 8}},
      {"sort(set {5, 3, 8}, x -> 0)", byKey({5, 3, 8}, false, zero), std::vector<std::int64_t>{3, 5, 8}},
      {"sort(list [5, 3, 8], x -> -x)",
       byKey({5, 3, 8}, true, [](AlgebraModel& t, std::uint32_t x) { return t.node(op::kSub, {t.integer(0), x}); }),
       std::vector<std::int64_t>{8, 5, 3}},
      {"sort(list [5, 3, 8], x -> 1.5 * x)",
       byKey({5, 3, 8}, true, [](AlgebraModel& t, std::uint32_t x) { return t.node(op::kProd, {t.real(1.5), x}); }),
       std::vector<std::int64_t>{3, 5, 8}},
      // Double keys -0.2 and -0.3 would both truncate to 0 as integers.
      {"sort(list [2, 3], x -> -0.1 * x)",
       byKey({2, 3}, true, [](AlgebraModel& t, std::uint32_t x) { return t.node(op::kProd, {t.real(-0.1), x}); }),
       std::vector<std::int64_t>{3, 2}},
      {"sort(set {4, 1, 6, 3}, x -> x % 2)",
       byKey({4, 1, 6, 3}, false, [](AlgebraModel& t, std::uint32_t x) { return modulo(t, x, 2); }),
       std::vector<std::int64_t>{4, 6, 1, 3}},
      {"sort(list [1, 0], x -> 5 % x)",
       byKey({1, 0}, true, [](AlgebraModel& t, std::uint32_t x) { return t.node(op::kMod, {t.integer(5), x}); }),
       kUndefined},
      {"sort(array [3, 1, 2], x -> x % 2)",
       [](auto& t) {
         // The keys are 1, 1 and 0, so 2 moves to the front. 3 and 1 tie and keep their order from
         // the array.
         return t.node(op::kSort, {t.intArray({3, 1, 2}), t.lambda([&t](auto x) { return modulo(t, x, 2); })});
       },
       std::vector<std::int64_t>{2, 3, 1}},
      {"sort(bool array [1, 0], x -> not x)",
       [](auto& t) {
         // The keys are inverted, so 1 gets key 0 and sorts before 0.
         return t.node(op::kSort, {t.boolArray({1, 0}), t.lambda([&t](auto x) { return t.node(op::kNot, {x}); })});
       },
       std::vector<std::int64_t>{1, 0}},
  };
  for (const Case& c : cases) {
    AlgebraModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.run();
    // Whether the source is a list, a set or an array of booleans, the sorted result is read as an
    // int array.
    EXPECT_EQ(intsOf(s, e), c.expected) << c.name;
  }
}

TEST(SetAlgebraEvaluationTest, SortDoubles) {
  struct Case {
    const char* name;
    std::vector<double> values;
    bool byNegation;
    std::optional<std::vector<double>> expected;
  };
  // 0.0 and -0.0 compare as equal, so they count as a tie and must stay in place. NaN has no place
  // in an ordering, so it makes the result undefined, both as an element and as the key 0 - NaN.
  const Case cases[] = {
      {"ascending", {2.5, -1.0, 0.5}, false, std::vector<double>{-1.0, 0.5, 2.5}},
      {"zeros keep their order", {0.0, -0.0, -1.5}, false, std::vector<double>{-1.5, 0.0, -0.0}},
      {"NaN", {1.0, kNaN}, false, std::nullopt},
      {"by -x", {2.5, -1.0, 0.5}, true, std::vector<double>{2.5, 0.5, -1.0}},
      {"by -x with NaN key", {1.0, kNaN}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    AlgebraModel t;
    const std::uint32_t source = t.doubleArray(c.values);
    const std::uint32_t e =
        c.byNegation ? t.node(op::kSort, {source, t.lambda([&t](auto x) { return t.node(op::kSub, {t.integer(0), x}); })})
                     : t.node(op::kSort, {source});
    BSolution& s = t.run();
    const auto got = doublesOf(s, e);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // Both sides are undefined at this point, so there are no elements to compare.
    if (!got) continue;
    ASSERT_EQ(got->size(), c.expected->size()) << c.name;
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i], (*c.expected)[i]) << c.name << " at " << i;
      // == treats 0.0 and -0.0 as equal, so the sign bit is needed to see whether the two zeros
      // were swapped.
      EXPECT_EQ(std::signbit((*got)[i]), std::signbit((*c.expected)[i])) << c.name << " at " << i;
    }
  }
}

// Random int arrays and lists against std::set computations.
TEST(SetAlgebraEvaluationTest, RandomOperandsMatchOracle) {
  std::mt19937_64 rng(7151);
  const auto draw = [&](std::size_t maxSize, std::int64_t range) {
    // The size may be 0, so empty operands are covered as well.
    std::vector<std::int64_t> v(rng() % (maxSize + 1));
    // The remainder is taken unsigned and cast before 2 is subtracted, so the subtraction can go
    // below zero. A range of 8 gives -2 to 5, few enough values for repeats and overlaps to be
    // common.
    for (auto& x : v) x = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(range)) - 2;
    return v;
  };
  for (int round = 0; round < 200; ++round) {
    const std::vector<std::int64_t> a = draw(8, 8);
    const std::vector<std::int64_t> b = draw(8, 8);
    AlgebraModel t;
    const std::uint32_t ea = t.intArray(a);
    const std::uint32_t eb = t.intArray(b);
    const std::uint32_t unionExpr = t.node(op::kUnion, {ea, eb});
    const std::uint32_t common = t.node(op::kIntersection, {ea, eb});
    const std::uint32_t distinct = t.node(op::kDistinct, {ea});
    const std::uint32_t sortExpr = t.node(op::kSort, {eb});
    BSolution& s = t.run();

    const std::set<std::int64_t> sa(a.begin(), a.end());
    const std::set<std::int64_t> sb(b.begin(), b.end());
    std::set<std::int64_t> all = sa;
    all.insert(sb.begin(), sb.end());
    std::vector<std::int64_t> both;
    // std::set iterates in ascending order, which set_intersection requires, so both comes out
    // ascending and can be compared with the sorted result.
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(both));
    std::vector<std::int64_t> firsts;
    for (std::int64_t x : a) {
      // Keeps the first occurrence of each value in the order of a, as distinct is expected to do.
      if (std::find(firsts.begin(), firsts.end(), x) == firsts.end()) firsts.push_back(x);
    }
    // These three optionals are dereferenced below, so they must hold a value. The result of
    // distinct is compared as an optional and needs no such check.
    ASSERT_TRUE(collectionOf(s, unionExpr) && collectionOf(s, common) && intsOf(s, sortExpr));
    EXPECT_EQ(sorted(*collectionOf(s, unionExpr)), std::vector<std::int64_t>(all.begin(), all.end()));
    EXPECT_EQ(sorted(*collectionOf(s, common)), both);
    EXPECT_EQ(collectionOf(s, distinct), firsts);
    // Compared with b itself and not with the set sb, because sorting must keep duplicates.
    EXPECT_EQ(*intsOf(s, sortExpr), sorted(b));
  }
}

}  // namespace
}  // namespace vorlan
