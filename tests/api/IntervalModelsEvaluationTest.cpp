// The interval models' own evaluator (IntervalModels.h) against the
// library's evaluation of the same expressions: on fixed assignments of
// interval and set decisions, every expression of a table (counts,
// intersections with intervals and windows, hulls of intervals, of arrays
// and over sets with ascending, descending and strided indices, equalities
// and containments of intervals, the connectives, products, memberships,
// partitions and guarded reads, states written pairwise, list sequences
// and the first and last elements of a list, windows written as or of
// comparisons, as contains(range(a, b), x) and as affine bounds, sums,
// conjunctions and minima of a constant profile over an interval's span,
// energies over a window, an interval of an array read at the set of
// a family holding a value, the float functions with their comparisons,
// reads of constant arrays at the intervals' attributes and the sets'
// counts, memberships in constant arrays and in collections, find,
// index_of, the first and last elements of a list read as integers, and
// sums, minima and maxima of constants over a collection, capacities and
// least levels over a window, in every spelling)
// has the same value, or is undefined, or absent, in both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntervalModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace interval_models_evaluation_test {

namespace im = interval_models;

struct Assignment {
  std::vector<im::Value> intervals;
  std::vector<im::SetValue> sets;
};

// i0 is never absent, i1 and i2 are optional; s0 and s1 are set(3), s2
// is a list(3).
im::Model tableModel() {
  im::Model m;
  m.intervals = {{0, 10, false}, {0, 10, true}, {0, 10, true}};
  m.sets = {3, 3, 3};
  m.lists = {false, false, true};
  m.objective = im::count(im::interval(0));
  return m;
}

std::vector<Assignment> assignments() {
  const im::Value absent{0, -1};
  return {
      {{{2, 6}, {3, 5}, absent}, {{0, 2}, {1}, {2, 0}}},
      {{{1, 4}, absent, {4, 8}}, {{}, {0, 2}, {}}},
      {{{0, 5}, {0, 5}, {5, 5}}, {{1}, {1, 2}, {1, 2, 0}}},
      {{{3, 9}, {6, 10}, {2, 4}}, {{0, 1, 2}, {}, {1}}},
      {{{4, 4}, absent, absent}, {{2}, {0}, {0, 2}}},
  };
}

// A profile over every time of the decisions' windows, and a calendar
// closed at some of them.
std::vector<std::int64_t> profile() { return {2, 0, 1, 3, 1, 2, 2, 0, 1, 3, 1}; }
std::vector<std::int64_t> calendar() { return {1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1}; }

std::vector<im::ExprPtr> integerTable() {
  using namespace im;
  const auto i = [](int k) { return interval(k); };
  return {
      count(intersection({i(0), i(1)})),
      count(intersection({i(0), window(4, 7)})),
      count(intersection({window(4, 7), i(2)})),
      count(intersection({i(1), i(2)})),
      count(i(2)),
      lengthOf(intersection({i(0), i(1)})),
      startOf(intersection({i(0), i(2)})),
      presenceOf(intersection({i(0), i(1), i(2)})),
      presenceOf(hull({i(1), i(2)})),
      endOf(hull({i(0), i(1), i(2)})),
      startOf(hull({i(1), i(2)})),
      count(hull({i(1), i(2)})),
      count(hullArray({i(1), i(2)})),
      endOf(hullArray({i(2), i(0)})),
      count(hullOver(0, {i(0), i(1), i(2)}, 1, 0)),
      startOf(hullOver(0, {i(0), i(1), i(2)}, 1, 0)),
      presenceOf(hullOver(0, {i(1), i(2), i(1)}, 1, 0)),
      endOf(hullOver(0, {i(2), i(1), i(0)}, -1, 2)),
      count(hullOver(0, {i(2), i(1), i(0), i(1)}, -1, 3)),
      startOf(hullOver(0, {i(0), i(1), i(2), i(0), i(1), i(2)}, 2, 0)),
      count(hullOver(0, {i(0), i(1), i(2), i(0), i(1), i(2)}, 2, 1)),
      intervalEq(i(0), i(1)),
      intervalEq(i(1), i(1)),
      intervalEq(i(0), i(2)),
      intervalEq(hull({i(1)}), i(1)),
      within(i(0), i(1)),
      within(i(1), i(0)),
      within(i(0), i(2)),
      within(i(2), i(0)),
      within(i(0), window(4, 5)),
      containsTime(i(0), startOf(i(1))),
      containsTime(i(1), constant(3)),
      containsTime(i(2), constant(4)),
      allOf({presence(1), presence(2)}),
      allOf({presence(0), leq(end(1), constant(9))}),
      allOf({constant(0), leq(end(2), constant(9))}),
      allOf({}),
      parity({presence(0), presence(1), presence(2)}),
      parity({presence(1), lt(start(2), constant(3))}),
      anyOf({presence(1), presence(2)}),
      negation(allOf({presence(1), presence(2)})),
      prod({constant(3), presence(1)}),
      prod({constant(-2), start(1)}),
      sum({prod({constant(-5), member(0, 0)}), prod({constant(1), member(0, 1)}), prod({constant(10), member(0, 2)})}),
      sum({prod({constant(4), presence(1)}), prod({constant(7), presence(2)}), constant(2)}),
      member(0, 1),
      member(2, 0),
      count(hullOver(2, {i(1), i(2), i(0)}, 1, 0)),
      endOf(hullOver(2, {i(2), i(1), i(0)}, -1, 2)),
      presenceOf(hullOver(2, {i(1), i(2), i(1)}, 1, 0)),
      coverage(true, 0, 2, 3, false),
      coverage(true, 0, 2, 3, true),
      coverage(false, 0, 2, 3, false),
      coverage(false, 0, 2, 3, true),
      eq(sum({member(0, 0), member(0, 2)}), presence(1)),
      leq(presence(1), presence(2)),
      eq(presence(1), negation(presence(2))),
      iif(presence(1), sum({end(1), constant(3)}), constant(10)),
      iif(negation(presence(2)), constant(-1), length(2)),
      iif(presence(2), start(1), constant(0)),
      iif(lt(end(0), constant(5)), constant(2), start(2)),
      iif(allOf({presence(0), presence(1)}), intervalEq(i(0), i(1)), constant(1)),
      anyOf({negation(presence(1)), intervalEq(i(0), i(1))}),
      iif(presence(1), allOf({eq(start(0), start(1)), eq(end(0), end(1))}), constant(1)),
      states({{0, 0}, {1, 1}}, {{0, 2}, {1, 0}}),
      states({{0, 0}, {1, 0}, {2, 1}}, {{0, 0}, {3, 0}}),
      states({{0, 1}, {2, 0}}, {{0, 1}, {0, 0}}),
      setCount(0),
      setCount(2),
      listSequence(2, {i(0), i(1), i(2)}),
      listSequence(2, {i(2), i(0), i(1)}, 1),
      iif(lt(constant(0), setCount(2)), leq(constant(2), startOf(listEnd(2, {i(0), i(1), i(2)}, false))), constant(1)),
      endOf(listEnd(2, {i(0), i(1), i(2)}, true)),
      presenceOf(listEnd(2, {i(0), i(1), i(2)}, true)),
      startOf(listEnd(2, {i(2), i(0), i(1)}, false)),
      containsTime(window(2, 5), start(0)),
      anyOf({containsTime(window(0, 2), end(0)), containsTime(window(5, 8), end(0))}),
      anyOf({eq(start(0), constant(1)), allOf({leq(constant(3), start(0)), leq(start(0), constant(4))}),
             leq(constant(8), start(0))}),
      leq(sum({prod({constant(-2), start(0)}), constant(3)}), constant(-1)),
      leq(constant(-7), prod({constant(-1), sum({prod({constant(2), end(1)}), constant(1)})})),
      intensity(i(0), Aggregate::Sum, profile()),
      intensity(i(0), Aggregate::And, calendar()),
      intensity(i(0), Aggregate::Min, profile()),
      intensity(i(1), Aggregate::And, calendar()),
      intensity(i(2), Aggregate::Sum, calendar()),
      intensity(i(2), Aggregate::Min, profile()),
      iif(presence(1), leq(length(1), intensity(i(1), Aggregate::Sum, calendar())), constant(1)),
      iif(presence(2), leq(constant(1), intensity(i(2), Aggregate::Min, profile())), constant(1)),
      iif(presence(2), intensity(i(2), Aggregate::And, calendar()), constant(1)),
      leq(sum({prod({constant(2), count(intersection({window(0, 3), i(0)}))}), count(intersection({i(1), window(0, 3)}))}),
          constant(3)),
      endOf(atFind({i(0), i(1)}, 0, 2, 1)),
      presenceOf(atFind({i(1), i(2)}, 0, 2, 2)),
      count(atFind({i(2), i(0)}, 0, 2, 0)),
      atConst({4, 1, 7, 2, 9, 0, 3, 5, 8, 6, 2}, start(0)),
      atConst({3, 1, 2}, length(1)),
      atConst({5, 6}, setCount(0)),
      sum({atConst({2, 0, 1, 3}, setCount(2)), atConst({1, 4}, presence(2))}),
      containsConst({2, 5, 7}, start(0)),
      containsConst({0, 3}, length(2)),
      containsValue(0, setCount(1)),
      containsValue(2, length(1)),
      containsValue(2, constant(-1)),
      findValue(0, 2, 1),
      findValue(0, 2, 2),
      findValue(1, 1, 0),
      indexOfValue(2, 0),
      indexOfValue(2, 1),
      indexOfValue(2, 5),
      listElement(2, false),
      listElement(2, true),
      eq(listElement(2, false), constant(1)),
      collectionAggregate(0, 0, {3, -1, 4}),
      collectionAggregate(0, 1, {3, -1, 4}),
      collectionAggregate(1, 2, {2, 5, -3}),
      collectionAggregate(2, 0, {1, 2, 6}),
      collectionAggregate(2, 1, {1, 2, 6}),
      collectionAggregate(2, 2, {7, 2, 6}),
      capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10),
      leastLevel({{0, 2}, {1, 1}}, 2, 3, 5),
      leastLevel({{0, 1}, {1, 1}, {2, 1}}, 1, 2, 9, true, true),
      leastLevel({{1, 3}, {2, 2}}, 2, 4, 6, false, true),
      // Every spelling of a capacity and a least level; the pulses through
      // start and end over the interval never absent.
      spelled(capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10, true), kCapacitySlack),
      spelled(capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10), kCapacitySlack),
      spelled(capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10), kCapacityStrictSlack),
      spelled(capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10), kCapacityNegated),
      spelled(capacity({{0, 2}, {1, 1}, {2, 3}}, 3, 10), kCapacityLooser),
      spelled(capacity({{0, 2}}, 1, 10), kCapacityPulseDifferences),
      spelled(capacity({{0, 2}}, 1, 10, false, true), kCapacityNegatedPulse),
      spelled(leastLevel({{0, 2}, {1, 1}}, 2, 3, 5), kCapacitySlack),
      spelled(leastLevel({{0, 2}, {1, 1}}, 2, 3, 5), kCapacityStrictSlack),
      spelled(leastLevel({{0, 2}, {1, 1}}, 2, 3, 5), kCapacityNegated),
      spelled(leastLevel({{0, 2}, {1, 1}}, 2, 3, 5), kCapacityLooser),
  };
}

std::vector<im::ExprPtr> intervalTable() {
  using namespace im;
  const auto i = [](int k) { return interval(k); };
  return {
      intersection({i(0), i(1)}),
      intersection({i(0), window(4, 7)}),
      hull({}),
      hull({i(1), i(2)}),
      hullArray({i(0), i(2)}),
      hullOver(0, {i(0), i(1), i(2)}, 1, 0),
      hullOver(0, {i(2), i(1), i(0)}, -1, 2),
      hullOver(0, {i(0), i(1), i(2), i(0), i(1), i(2)}, 2, 1),
  };
}

// Float functions of the intervals' reads: square roots, squares, absolute
// values, piecewise prices with a jump, scaled reads, exponentials,
// logarithms, cosines, sines, tangents, fractional powers, quotients and
// conditionals, and their sums, minima and maxima.
std::vector<im::ExprPtr> floatTable() {
  using namespace im;
  const ExprPtr root = floatFunction(kFSqrt, {sum({start(1), constant(-2)})});
  const ExprPtr late = floatFunction(kFSquare, {floatScale(0.5, sum({end(0), constant(-6)}))});
  const ExprPtr deviation = floatFunction(kFAbs, {floatScale(0.75, sum({start(2), constant(-3)}))});
  const ExprPtr price = floatPiecewise({0, 4, 4, 10}, {8, 2, 14, 5}, end(0));
  const ExprPtr scaled = floatScale(1.25, length(1));
  return {root,
          late,
          deviation,
          price,
          floatPiecewise({0, 4, 4, 10}, {8, 2, 14, 5}, start(2)),
          scaled,
          floatFunction(kFSum, {late, price, scaled}),
          floatFunction(kFMin, {root, deviation}),
          floatFunction(kFMax, {late, deviation, price}),
          floatFunction(kFExp, {floatScale(0.5, sum({length(1), constant(-3)}))}),
          floatScale(1.5, floatFunction(kFLog, {sum({start(2), constant(1)})})),
          floatScale(3, floatFunction(kFCos, {floatScale(0.5, start(1))})),
          floatScale(2, floatFunction(kFSin, {floatScale(0.5, end(0))})),
          floatWith(kFPower, 1.5, floatScale(0.5, end(0))),
          floatWith(kFQuotient, 7, sum({start(2), constant(1)})),
          floatFunction(kFSum, {root, floatWith(kFQuotient, 7, sum({start(1), constant(1)}))}),
          floatFunction(kFTan, {floatScale(0.25, start(2))}),
          floatFunction(kFIf, {leq(start(0), constant(2)), floatScale(0.75, length(1)), floatScale(1.25, end(2))})};
}

class IntervalModelsEvaluationTest : public ApiTest {};

TEST_F(IntervalModelsEvaluationTest, TheOwnEvaluatorAgreesWithTheLibraryOnEveryTableExpression) {
  const im::Model model = tableModel();
  const std::vector<im::ExprPtr> integers = integerTable();
  const std::vector<im::ExprPtr> intervals = intervalTable();
  const std::vector<im::ExprPtr> floats = floatTable();
  int defined = 0;
  int floatsDefined = 0;
  int undefined = 0;
  int absent = 0;
  for (const Assignment& a : assignments()) {
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_int(vn_params(o.get()), "verbosity", 0);
    const im::Built built = im::build(o.get(), model);
    std::vector<int> integerExprs;
    for (const im::ExprPtr& e : integers) integerExprs.push_back(im::build(o.get(), *e, built.intervals, built.sets));
    std::vector<int> intervalExprs;
    for (const im::ExprPtr& e : intervals) intervalExprs.push_back(im::build(o.get(), *e, built.intervals, built.sets));
    std::vector<int> floatExprs;
    std::vector<int> boundExprs;
    for (const im::ExprPtr& e : floats) {
      floatExprs.push_back(im::build(o.get(), *e, built.intervals, built.sets));
      boundExprs.push_back(im::build(o.get(), *im::floatAtMost(e, 2.5), built.intervals, built.sets));
    }
    vn_close(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    for (std::size_t k = 0; k < a.intervals.size(); ++k) {
      vn_solution_set_interval_value(solution, built.intervals[k], VnInterval{a.intervals[k].start, a.intervals[k].end});
    }
    for (std::size_t k = 0; k < a.sets.size(); ++k) {
      vn_solution_collection_clear(solution, built.sets[k]);
      for (const std::int64_t v : a.sets[k]) vn_solution_collection_add(solution, built.sets[k], v);
    }
    expectNoError();
    const std::string at = im::toString(a.intervals, a.sets);
    for (std::size_t k = 0; k < integers.size(); ++k) {
      SCOPED_TRACE(im::toString(*integers[k]) + " at " + at);
      const std::int64_t own = im::evaluate(*integers[k], a.intervals, a.sets);
      const bool libraryUndefined = vn_solution_is_undefined(solution, integerExprs[k]);
      EXPECT_EQ(libraryUndefined, own == im::kUndefined);
      if (own == im::kUndefined || libraryUndefined) {
        ++undefined;
        continue;
      }
      EXPECT_EQ(vn_solution_int_value(solution, integerExprs[k]), own);
      ++defined;
      expectNoError();
    }
    for (std::size_t k = 0; k < floats.size(); ++k) {
      SCOPED_TRACE(im::toString(*floats[k]) + " at " + at);
      const double own = im::evaluateFloat(*floats[k], a.intervals, a.sets);
      const bool libraryUndefined = vn_solution_is_undefined(solution, floatExprs[k]);
      EXPECT_EQ(libraryUndefined, std::isnan(own));
      EXPECT_EQ(vn_solution_is_undefined(solution, boundExprs[k]), std::isnan(own));
      if (std::isnan(own) || libraryUndefined) continue;
      EXPECT_DOUBLE_EQ(vn_solution_double_value(solution, floatExprs[k]), own);
      EXPECT_EQ(vn_solution_int_value(solution, boundExprs[k]), own <= 2.5 ? 1 : 0);
      ++floatsDefined;
      expectNoError();
    }
    for (std::size_t k = 0; k < intervals.size(); ++k) {
      SCOPED_TRACE(im::toString(*intervals[k]) + " at " + at);
      const im::IntervalValue own = im::evaluateInterval(*intervals[k], a.intervals, a.sets);
      ASSERT_FALSE(own.undefined);
      ASSERT_FALSE(vn_solution_is_undefined(solution, intervalExprs[k]));
      const VnInterval library = vn_solution_interval_value(solution, intervalExprs[k]);
      EXPECT_EQ(library.end >= library.start, own.present());
      if (own.present()) {
        EXPECT_EQ(library.start, own.start);
        EXPECT_EQ(library.end, own.end);
      } else {
        ++absent;
      }
      expectNoError();
    }
  }
  // The table reaches defined, undefined and absent values.
  EXPECT_GT(defined, 100);
  EXPECT_GT(undefined, 20);
  EXPECT_GT(absent, 5);
  EXPECT_GT(floatsDefined, 20);
}

}  // namespace interval_models_evaluation_test
}  // namespace vorlan::test
