// Exclusion gauges in solves through libvorlan.so: a collection that must
// hold between a minimum and a maximum of a few given values, written in
// the ways a model states it (a bounded sum or count of membership tests,
// a pair that may not, or must not both, be held). The set-up detects the
// gauge (its line at "lsVerbosity" 2, the count in the statistics), the
// pool holds the gauge moves of the collection's kind and the repairer
// list the gauge repair, which makes a violated gauge hold again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_exclusion_gauge_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  VnCollection* c = vn_solution_collection_value(solution, e);
  std::vector<std::int64_t> values;
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

int heldAmong(const std::vector<std::int64_t>& values, const std::vector<std::int64_t>& gauge) {
  int held = 0;
  for (const std::int64_t v : gauge) {
    for (const std::int64_t w : values) held += v == w ? 1 : 0;
  }
  return held;
}

bool poolHolds(VnOptimizer* o, const std::string& move) {
  return vn_attrs_is_defined(vn_stats(o), ("ls0.moves.movesPool." + move + ".nbAttempted").c_str()) != 0;
}

// The constraint of one spelling over collection c and values a < b (< d
// for the three-value spellings).
using Spelling = std::function<int(VnOptimizer*, int c, std::int64_t a, std::int64_t b, std::int64_t d)>;

int contains(VnOptimizer* o, int c, std::int64_t v) {
  return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, c, vn_create_int_constant(o, v));
}

int membershipSum(VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
  const int terms[] = {contains(o, c, a), contains(o, c, b), contains(o, c, d)};
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 3);
}

int commonCount(VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
  const std::int64_t values[] = {a, b, d};
  const int array = vn_create_int_const_array(o, values, 3);
  return vn_create_expression_1(o, VN_OPERATOR_COUNT, vn_create_expression_2(o, VN_OPERATOR_INTERSECTION, c, array));
}

// The gaps between consecutive values of a list, summed: an objective
// under which the order counts, so that the list stays a list.
int gapSum(VnOptimizer* o, int list) {
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, list);
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(o, VN_OPERATOR_SUB, i, vn_create_int_constant(o, 1));
  const int here = vn_create_expression_2(o, VN_OPERATOR_AT, list, i);
  const int before = vn_create_expression_2(o, VN_OPERATOR_AT, list, previous);
  const int gap = vn_create_expression_2(o, VN_OPERATOR_DIST, here, before);
  const int positions = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 1), count);
  const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, gap);
  return vn_create_expression_2(o, VN_OPERATOR_SUM, positions, lambda);
}

struct SpellingCase {
  const char* label;
  bool list;
  Spelling constraint;
  bool threeValues;
  int minimum;  // of the gauge detected, -1 when none is
  int maximum;
  bool stopped;  // the log names the term the reading stopped at
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.label; }

const SpellingCase kSpellings[] = {
    {"SumAtMostOne", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_LEQ, membershipSum(o, c, a, b, d), vn_create_int_constant(o, 1));
     },
     true, 0, 1, false},
    {"SumExactlyTwo", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_EQ, membershipSum(o, c, a, b, d), vn_create_int_constant(o, 2));
     },
     true, 2, 2, false},
    {"TwoAtMostTheSumOnTheRight", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_int_constant(o, 2), membershipSum(o, c, a, b, d));
     },
     true, 2, 3, false},
    {"CountOfIntersectionBelowTwo", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_LT, commonCount(o, c, a, b, d), vn_create_int_constant(o, 2));
     },
     true, 0, 1, false},
    {"NotBoth", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       return vn_create_expression_1(
           o, VN_OPERATOR_NOT, vn_create_expression_2(o, VN_OPERATOR_AND, contains(o, c, a), contains(o, c, b)));
     },
     false, 0, 1, false},
    {"OneOrTheOther", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, contains(o, c, a), contains(o, c, b));
     },
     false, 1, 1, false},
    {"Xor", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       return vn_create_expression_2(o, VN_OPERATOR_XOR, contains(o, c, a), contains(o, c, b));
     },
     false, 1, 1, false},
    {"SumAndPairMergeIntoOne", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       const int sum = vn_create_expression_2(o, VN_OPERATOR_SUM, contains(o, c, a), contains(o, c, b));
       vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_int_constant(o, 1)));
       return vn_create_expression_2(o, VN_OPERATOR_NEQ, contains(o, c, a), contains(o, c, b));
     },
     false, 1, 1, false},
    {"SumAtMostThreeRestrictsNothing", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_LEQ, membershipSum(o, c, a, b, d), vn_create_int_constant(o, 3));
     },
     true, -1, -1, false},
    {"WeightedSumIsNoCount", false,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       const int twice = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), contains(o, c, b));
       const int sum = vn_create_expression_2(o, VN_OPERATOR_SUM, contains(o, c, a), twice);
       return vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_int_constant(o, 2));
     },
     false, -1, -1, true},
    {"ListSumAtMostOne", true,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t d) {
       return vn_create_expression_2(o, VN_OPERATOR_LEQ, membershipSum(o, c, a, b, d), vn_create_int_constant(o, 1));
     },
     true, 0, 1, false},
    {"ListNotBoth", true,
     [](VnOptimizer* o, int c, std::int64_t a, std::int64_t b, std::int64_t) {
       return vn_create_expression_1(
           o, VN_OPERATOR_NOT, vn_create_expression_2(o, VN_OPERATOR_AND, contains(o, c, a), contains(o, c, b)));
     },
     false, 0, 1, false},
};

class ExclusionGaugeSpellingTest : public LocalSearchSolveFixture,
                                   public ::testing::WithParamInterface<SpellingCase> {};

// One collection over 0 .. 7 with as many values as possible (a list: its
// values in increasing order, so that the search has something to order)
// under the gauge on 1, 3 and 5 (1 and 3 for the pairs).
TEST_P(ExclusionGaugeSpellingTest, GaugeIsDetectedAndItsMovesAndRepairAreBuilt) {
  const SpellingCase& c = GetParam();
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "lsVerbosity", 4);
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 2000);
  const int collection = vn_create_expression_1(o, c.list ? VN_OPERATOR_LIST : VN_OPERATOR_SET,
                                                vn_create_int_constant(o, 8));
  vn_add_constraint(o, c.constraint(o, collection, 1, 3, 5));
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, collection);
  vn_add_objective(o, count, VN_OBJECTIVE_MAXIMIZE);
  if (c.list) vn_add_objective(o, gapSum(o, collection), VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);

  const bool detected = c.minimum >= 0;
  VnAttributes* statistics = vn_stats(o);
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.collectionff.nbExclusionGauges"), detected ? 1 : 0) << log_;
  const char* gaugeMove = c.list ? "MoveListExclusionGauge" : "MoveSetExclusionGauge";
  EXPECT_EQ(poolHolds(o, gaugeMove), detected) << log_;
  EXPECT_EQ(log_.find(std::string("  ") + gaugeMove + " ") != std::string::npos, detected) << log_;
  if (c.list) {
    EXPECT_EQ(poolHolds(o, "MoveListExclusionGaugeRand"), detected) << log_;
  }
  if (!detected) {
    EXPECT_EQ(log_.find("Exclusion gauge on node"), std::string::npos) << log_;
    EXPECT_EQ(log_.find(") is no count of membership tests\n") != std::string::npos, c.stopped) << log_;
    expectNoError();
    return;
  }
  std::ostringstream line;
  line << " (" << (c.list ? "list" : "set") << ") over [" << (c.threeValues ? "1 3 5" : "1 3") << "], between "
       << c.minimum << " and " << c.maximum << " of them\n";
  EXPECT_NE(log_.find(line.str()), std::string::npos) << line.str() << log_;
  EXPECT_NE(log_.find("Exclusion gauges detected: 1\n"), std::string::npos) << log_;
  // A search that holds every value has proved its optimum and may stop
  // before drawing the move.
  const int size = c.threeValues ? 3 : 2;
  if (c.maximum < size) {
    const std::string attempts = std::string("ls0.moves.movesPool.") + gaugeMove + ".nbAttempted";
    EXPECT_GT(vn_attrs_get_llong(statistics, attempts.c_str()), 0) << log_;
  }

  const std::vector<std::int64_t> values = collectionValues(solution, collection);
  const std::vector<std::int64_t> gauge = c.threeValues ? std::vector<std::int64_t>{1, 3, 5}
                                                        : std::vector<std::int64_t>{1, 3};
  const int held = heldAmong(values, gauge);
  EXPECT_GE(held, c.minimum) << log_;
  EXPECT_LE(held, c.maximum) << log_;
  // Every value outside the gauge is held at the best solution.
  EXPECT_EQ(static_cast<int>(values.size()), 8 - size + c.maximum) << log_;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Spellings, ExclusionGaugeSpellingTest, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<SpellingCase>& info) {
                           return std::string(info.param.label);
                         });

class ExclusionGaugeFamilyTest : public LocalSearchSolveFixture {};

// Two sets over 0 .. 7 that together hold at most one of 1, 3 and 5, each
// value held by either set written as or(contains(A, v), contains(B, v)),
// as many values as possible in both: the gauge is on the family of the
// two sets, and the set gauge move runs on it.
TEST_F(ExclusionGaugeFamilyTest, EitherSetHoldingAValueCountsOnce) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "lsVerbosity", 4);
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 2000);
  const int a = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, 8));
  const int b = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, 8));
  std::vector<int> either;
  for (const std::int64_t v : {1, 3, 5}) {
    either.push_back(vn_create_expression_2(o, VN_OPERATOR_OR, contains(o, a, v), contains(o, b, v)));
  }
  const int held = vn_create_expression_n(o, VN_OPERATOR_SUM, either.data(), 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, held, vn_create_int_constant(o, 1)));
  const int counts[] = {vn_create_expression_1(o, VN_OPERATOR_COUNT, a),
                        vn_create_expression_1(o, VN_OPERATOR_COUNT, b)};
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, counts, 2), VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);

  VnAttributes* statistics = vn_stats(o);
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.collectionff.nbExclusionGauges"), 1) << log_;
  EXPECT_NE(log_.find(" (collection_family) over [1 3 5], between 0 and 1 of them\n"), std::string::npos) << log_;
  ASSERT_TRUE(poolHolds(o, "MoveSetExclusionGauge")) << log_;
  EXPECT_GT(vn_attrs_get_llong(statistics, "ls0.moves.movesPool.MoveSetExclusionGauge.nbAttempted"), 0) << log_;
  const std::vector<std::int64_t> gauge{1, 3, 5};
  std::vector<std::int64_t> both = collectionValues(solution, a);
  for (const std::int64_t v : collectionValues(solution, b)) {
    if (std::find(both.begin(), both.end(), v) == both.end()) both.push_back(v);
  }
  EXPECT_LE(heldAmong(both, gauge), 1) << log_;
  // Both sets hold the five other values and one of the gauge's.
  EXPECT_EQ(collectionValues(solution, a).size() + collectionValues(solution, b).size(), 12u) << log_;
  expectNoError();
}

class ExclusionGaugeRepairTest : public LocalSearchSolveFixture {};

// Generated (fixed seed): k bins (sets, or lists whose gaps are minimised
// next) under a partition of n items, each bin holding one or two of three
// items of its own, the first bin's size minimised; the start puts every item in the first bin, which breaks
// every gauge at once (the first holds three, the others none). The
// initializers are off and the search runs a few iterations: the gauge
// repair's first run (its trace line) leaves no constraint violated, and
// every gauge holds at the end. Without "repairExclusionGaugeEnabled" the
// repair is not in the list.
TEST_F(ExclusionGaugeRepairTest, RepairMeetsEveryGaugeOfAGeneratedPartition) {
  std::mt19937 rng(57);
  for (int instance = 0; instance < 8; ++instance) {
    const bool lists = instance % 2 == 1;
    const bool repair = instance % 4 < 2;
    const int k = 2 + static_cast<int>(rng() % 3);
    const int n = 3 * k + static_cast<int>(rng() % 4);
    std::vector<int> items(n);
    for (int i = 0; i < n; ++i) items[i] = i;
    std::shuffle(items.begin(), items.end(), rng);
    std::ostringstream instanceText;
    instanceText << (lists ? "lists" : "sets") << " k=" << k << " n=" << n << " gauges:";
    for (int i = 0; i < 3 * k; ++i) instanceText << ' ' << items[i];
    SCOPED_TRACE(instanceText.str());

    log_.clear();
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "lsVerbosity", 3);
    vn_attrs_set_llong(params, "iterationLimit", 20);
    vn_attrs_set_int(params, "initCollectionEnabled", 0);
    vn_attrs_set_int(params, "repairExclusionGaugeEnabled", repair ? 1 : 0);
    std::vector<int> bins;
    for (int b = 0; b < k; ++b) {
      const VnOperator kind = lists ? VN_OPERATOR_LIST : VN_OPERATOR_SET;
      bins.push_back(vn_create_expression_1(o, kind, vn_create_int_constant(o, n)));
    }
    vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, bins.data(), k));
    for (int b = 0; b < k; ++b) {
      const int sum = membershipSum(o, bins[b], items[3 * b], items[3 * b + 1], items[3 * b + 2]);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, sum, vn_create_int_constant(o, 1)));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_int_constant(o, 2)));
    }
    vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_COUNT, bins[0]), VN_OBJECTIVE_MINIMIZE);
    if (lists) {
      std::vector<int> gaps;
      for (const int bin : bins) gaps.push_back(gapSum(o, bin));
      vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, gaps.data(), k), VN_OBJECTIVE_MINIMIZE);
    }
    vn_close(o);
    VnSolution* initial = vn_best_solution(o);
    for (int v = 0; v < n; ++v) vn_solution_collection_add(initial, bins[0], v);
    expectNoError();
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(vn_attrs_get_int(vn_stats(o), "ls0.collectionff.nbExclusionGauges"), k) << log_;
    EXPECT_EQ(vn_attrs_get_int(vn_stats(o), "ls0.dag.nbLists"), lists ? k : 0) << log_;
    const std::size_t at = log_.find("RepairExclusionGauge : ");
    EXPECT_EQ(at != std::string::npos, repair) << log_;
    if (!repair) continue;
    // Its first run, on the start: every gauge met.
    const std::string line = log_.substr(at, log_.find('\n', at) - at);
    EXPECT_NE(line.find(", now there are 0"), std::string::npos) << line << '\n' << log_;
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    for (int b = 0; b < k; ++b) {
      const std::vector<std::int64_t> gauge{items[3 * b], items[3 * b + 1], items[3 * b + 2]};
      const int held = heldAmong(collectionValues(solution, bins[b]), gauge);
      EXPECT_GE(held, 1) << "bin " << b << '\n' << log_;
      EXPECT_LE(held, 2) << "bin " << b << '\n' << log_;
    }
  }
}

}  // namespace local_search_exclusion_gauge_solve_test
}  // namespace vorlan::test
