// Models over set decisions solved by the local search through
// libvorlan.so: bin packing and assignment under a partition of the items,
// sets with values the presolve makes required or forbidden, a solve that
// starts from a given partition, and a solved set model saved and loaded
// again. The search runs (no "does not handle" warning, iterations made);
// the values are read back through the collection getters and checked
// against the model's data, and the optima against enumerations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_set_solve_test {

using local_search_solve_support::appendToLog;

// A set decision over 0 .. n - 1.
int setDecision(VnOptimizer* o, std::int64_t n) {
  return vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n));
}

// sum(s, i => table[i]).
int sumOverSet(VnOptimizer* o, int s, const std::vector<std::int64_t>& table) {
  const int array = vn_create_int_const_array(o, table.data(), static_cast<int>(table.size()));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int lambda =
      vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, vn_create_expression_2(o, VN_OPERATOR_AT, array, i));
  return vn_create_expression_2(o, VN_OPERATOR_SUM, s, lambda);
}

// The values of collection expression `e` in the solution, in the
// collection's order.
std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  VnCollection* c = vn_solution_collection_value(solution, e);
  std::vector<std::int64_t> values;
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

// The set holding each of n items (-1 for none, -2 for an item in two
// sets or a value outside 0 .. n - 1), from the sets' values.
std::vector<int> ownerOfEachItem(VnSolution* solution, const std::vector<int>& sets, int n) {
  std::vector<int> owner(static_cast<std::size_t>(n), -1);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    for (const std::int64_t v : collectionValues(solution, sets[k])) {
      if (v < 0 || v >= n) return std::vector<int>(static_cast<std::size_t>(n), -2);
      int& o = owner[static_cast<std::size_t>(v)];
      o = o == -1 ? static_cast<int>(k) : -2;
    }
  }
  return owner;
}

// `k` sets over `n` items tied by a partition.
std::vector<int> partitionedSets(VnOptimizer* o, int n, int k) {
  std::vector<int> sets;
  for (int j = 0; j < k; ++j) sets.push_back(setDecision(o, n));
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, sets.data(), k));
  return sets;
}

// Bin packing over the bins: the weight in each bin at most `capacity`,
// and the number of non-empty bins, returned, minimised.
int minimiseBinsUsed(VnOptimizer* o, const std::vector<int>& bins, const std::vector<std::int64_t>& weights,
                     std::int64_t capacity) {
  std::vector<int> used;
  for (const int bin : bins) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sumOverSet(o, bin, weights),
                                                vn_create_int_constant(o, capacity)));
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin),
                                          vn_create_int_constant(o, 0)));
  }
  const int nbUsed = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), static_cast<int>(used.size()));
  vn_add_objective(o, nbUsed, VN_OBJECTIVE_MINIMIZE);
  return nbUsed;
}

// Each set holding at most `capacity` items; returns the cost expression
// of each set k, the sum of cost[k][i] over its items i.
std::vector<int> capacitatedSetCosts(VnOptimizer* o, const std::vector<int>& sets,
                                     const std::vector<std::vector<std::int64_t>>& cost, std::int64_t capacity) {
  std::vector<int> costs;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, sets[k]),
                                                vn_create_int_constant(o, capacity)));
    costs.push_back(sumOverSet(o, sets[k], cost[k]));
  }
  return costs;
}

class LocalSearchSetSolveTest : public local_search_solve_support::LocalSearchSolveFixture {};

// 12 items of total weight 424 into 6 bins of capacity 100, minimising the
// number of bins used: at least ceil(424 / 100) = 5 bins, and 5 suffice.
TEST_F(LocalSearchSetSolveTest, BinPackingUsesTheFewestBins) {
  const std::vector<std::int64_t> weights = {25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  const int n = static_cast<int>(weights.size());
  std::int64_t total = 0;
  for (const std::int64_t w : weights) total += w;
  ASSERT_EQ((total + 99) / 100, 5);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 200000);
  vn_attrs_set_int(vn_params(o), "timeLimit", 10);
  const std::vector<int> bins = partitionedSets(o, n, 6);
  const int nbUsed = minimiseBinsUsed(o, bins, weights, 100);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, nbUsed), 5) << log_;

  // The values themselves: each item in one bin, no bin over capacity, 5
  // bins non-empty.
  const std::vector<int> ownerOf = ownerOfEachItem(solution, bins, n);
  std::vector<std::int64_t> load(bins.size(), 0);
  for (int i = 0; i < n; ++i) {
    ASSERT_GE(ownerOf[static_cast<std::size_t>(i)], 0) << "item " << i;
    load[static_cast<std::size_t>(ownerOf[static_cast<std::size_t>(i)])] += weights[static_cast<std::size_t>(i)];
  }
  int nonEmpty = 0;
  for (const std::int64_t l : load) {
    EXPECT_LE(l, 100);
    if (l > 0) ++nonEmpty;
  }
  EXPECT_EQ(nonEmpty, 5);
  expectNoError();
}

// Random assignments of 6 items to 3 sets, item i costing cost[k][i] in set
// k, each set holding at most `capacity` items: minimise the total cost.
// The optimum is the least cost over all 3^6 assignments.
TEST_F(LocalSearchSetSolveTest, AssignmentReachesTheOptimumOfEveryPartition) {
  constexpr int kItems = 6;
  constexpr int kSets = 3;
  std::mt19937 random(20240611);
  for (int instance = 0; instance < 5; ++instance) {
    const int capacity = 2 + instance % 2;
    std::vector<std::vector<std::int64_t>> cost(kSets, std::vector<std::int64_t>(kItems));
    std::ostringstream text;
    text << "capacity " << capacity << ", costs";
    for (auto& row : cost) {
      text << " |";
      for (std::int64_t& c : row) {
        c = static_cast<std::int64_t>(random() % 20);
        text << ' ' << c;
      }
    }
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (int code = 0; code < 729; ++code) {
      int sizes[kSets] = {0, 0, 0};
      std::int64_t total = 0;
      for (int i = 0, c = code; i < kItems; ++i, c /= kSets) {
        ++sizes[c % kSets];
        total += cost[static_cast<std::size_t>(c % kSets)][static_cast<std::size_t>(i)];
      }
      if (sizes[0] <= capacity && sizes[1] <= capacity && sizes[2] <= capacity) best = std::min(best, total);
    }

    log_.clear();
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    const std::vector<int> sets = partitionedSets(o, kItems, kSets);
    const std::vector<int> costs = capacitatedSetCosts(o, sets, cost, capacity);
    const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), kSets);
    vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
    VnSolution* solution = solve(o);
    EXPECT_EQ(vn_solution_int_value(solution, objective), best) << text.str() << '\n' << log_;
    // The reported cost is that of the sets' values.
    const std::vector<int> ownerOf = ownerOfEachItem(solution, sets, kItems);
    std::int64_t total = 0;
    for (int i = 0; i < kItems; ++i) {
      const int k = ownerOf[static_cast<std::size_t>(i)];
      ASSERT_GE(k, 0) << text.str() << ", item " << i;
      total += cost[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(total, best) << text.str();
    expectNoError();
  }
}

// 6 items into 3 sets of at most 3 items, item i costing cost[k][i] in set
// k, with item 2 required in set 0 and item 5 forbidden in set 1 by
// constraints (which the presolve turns into the sets' own required and
// forbidden values): the cheapest of the 3^6 assignments that keep both
// rules, which the rules make dearer than the cheapest of all.
TEST_F(LocalSearchSetSolveTest, RequiredAndForbiddenValuesAreKept) {
  constexpr int kItems = 6;
  constexpr int kSets = 3;
  const std::vector<std::vector<std::int64_t>> cost = {
      {4, 7, 30, 2, 9, 8}, {6, 1, 3, 8, 2, 0}, {3, 5, 4, 6, 1, 9}};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::int64_t unruled = std::numeric_limits<std::int64_t>::max();
  for (int code = 0; code < 729; ++code) {
    int sizes[kSets] = {0, 0, 0};
    int owner[kItems];
    std::int64_t total = 0;
    for (int i = 0, c = code; i < kItems; ++i, c /= kSets) {
      owner[i] = c % kSets;
      ++sizes[owner[i]];
      total += cost[static_cast<std::size_t>(owner[i])][static_cast<std::size_t>(i)];
    }
    if (sizes[0] > 3 || sizes[1] > 3 || sizes[2] > 3) continue;
    unruled = std::min(unruled, total);
    if (owner[2] == 0 && owner[5] != 1) best = std::min(best, total);
  }
  ASSERT_EQ(unruled, 10);
  ASSERT_EQ(best, 45);

  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  const std::vector<int> sets = partitionedSets(o, kItems, kSets);
  const std::vector<int> costs = capacitatedSetCosts(o, sets, cost, 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, sets[0], vn_create_int_constant(o, 2)));
  vn_add_constraint(o, vn_create_expression_1(o, VN_OPERATOR_NOT,
                                              vn_create_expression_2(o, VN_OPERATOR_CONTAINS, sets[1],
                                                                     vn_create_int_constant(o, 5))));
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), kSets);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, objective), best) << log_;
  const std::vector<int> ownerOf = ownerOfEachItem(solution, sets, kItems);
  EXPECT_EQ(ownerOf[2], 0) << log_;
  EXPECT_NE(ownerOf[5], 1) << log_;
  EXPECT_GE(ownerOf[5], 0) << log_;
  expectNoError();
}

// The bin packing started from a given packing into 5 bins: the task loads
// it, so that a search of one iteration ends with 5 bins, each item where
// it was put.
TEST_F(LocalSearchSetSolveTest, AGivenPartitionIsTheStartingSolution) {
  const std::vector<std::int64_t> weights = {25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  // Loads 91, 96, 97, 98 and 42.
  const std::vector<std::vector<std::int64_t>> packing = {{1, 2}, {5, 10}, {7, 8}, {0, 4, 6}, {3, 9, 11}, {}};
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 1);
  const std::vector<int> bins = partitionedSets(o, static_cast<int>(weights.size()), 6);
  const int nbUsed = minimiseBinsUsed(o, bins, weights, 100);
  vn_close(o);
  VnSolution* initial = vn_best_solution(o);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    for (const std::int64_t v : packing[k]) vn_solution_collection_add(initial, bins[k], v);
  }
  expectNoError();
  vn_solve(o);
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, nbUsed), 5) << log_;
  // No solution beats 5 bins: the best is the given one.
  for (std::size_t k = 0; k < bins.size(); ++k) {
    EXPECT_EQ(collectionValues(solution, bins[k]), packing[k]) << "bin " << k << '\n' << log_;
  }
  expectNoError();
}

// Two lists partitioning 6 items, whose order nothing reads: the presolve
// makes them sets, searched as such, and their values come back into the
// list decisions. Balancing the weights (total 27) leaves a difference of 1.
TEST_F(LocalSearchSetSolveTest, ListsNothingOrdersAreSearchedAsSets) {
  const std::vector<std::int64_t> weights = {7, 3, 5, 4, 6, 2};
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  std::vector<int> lists;
  for (int k = 0; k < 2; ++k) lists.push_back(vn_create_expression_1(o, VN_OPERATOR_LIST, vn_create_int_constant(o, 6)));
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, lists.data(), 2));
  const int difference =
      vn_create_expression_2(o, VN_OPERATOR_SUB, sumOverSet(o, lists[0], weights), sumOverSet(o, lists[1], weights));
  const int objective = vn_create_expression_1(o, VN_OPERATOR_ABS, difference);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_EQ(vn_solution_int_value(solution, objective), 1) << log_;
  const std::vector<int> ownerOf = ownerOfEachItem(solution, lists, 6);
  std::int64_t first = 0;
  std::int64_t second = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_GE(ownerOf[static_cast<std::size_t>(i)], 0) << "item " << i << '\n' << log_;
    (ownerOf[static_cast<std::size_t>(i)] == 0 ? first : second) += weights[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(std::max(first, second) - std::min(first, second), 1);
  expectNoError();
}

// One set over 8 values of random weights (some negative), holding at most
// 3 of them, maximising its weight sum: no partition, disjoint or cover
// ties it, so only moves on the set alone change it. The optimum is the
// best of the 2^8 subsets of at most 3 values.
TEST_F(LocalSearchSetSolveTest, AStandaloneSetReachesItsBestSubset) {
  constexpr int kValues = 8;
  std::mt19937 random(918273);
  for (int instance = 0; instance < 4; ++instance) {
    std::vector<std::int64_t> weights(kValues);
    std::ostringstream text;
    text << "weights";
    for (std::int64_t& w : weights) {
      w = static_cast<std::int64_t>(random() % 41) - 20;
      text << ' ' << w;
    }
    std::int64_t best = std::numeric_limits<std::int64_t>::min();
    for (int subset = 0; subset < (1 << kValues); ++subset) {
      std::int64_t total = 0;
      int size = 0;
      for (int v = 0; v < kValues; ++v) {
        if ((subset >> v & 1) == 0) continue;
        total += weights[static_cast<std::size_t>(v)];
        ++size;
      }
      if (size <= 3) best = std::max(best, total);
    }

    log_.clear();
    OptimizerPtr owner = searchOnly();
    VnOptimizer* o = owner.get();
    const int set = setDecision(o, kValues);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, set),
                                                vn_create_int_constant(o, 3)));
    const int objective = sumOverSet(o, set, weights);
    vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
    VnSolution* solution = solve(o);
    EXPECT_EQ(vn_solution_int_value(solution, objective), best) << text.str() << '\n' << log_;
    // The reported sum is that of the set's values, at most 3 of them.
    const std::vector<std::int64_t> values = collectionValues(solution, set);
    EXPECT_LE(values.size(), 3u) << text.str();
    std::int64_t total = 0;
    for (const std::int64_t v : values) {
      ASSERT_TRUE(v >= 0 && v < kValues) << text.str() << ", value " << v;
      total += weights[static_cast<std::size_t>(v)];
    }
    EXPECT_EQ(total, best) << text.str();
    expectNoError();
  }
}

class LocalSearchSetRoundTripTest : public ScratchFolderApiTest {};

// A solved set model saved and loaded again: the loaded solution, evaluated
// from its decisions alone, has the status, the set values, the objective
// value and the bound of the solved one.
TEST_F(LocalSearchSetRoundTripTest, ASolvedSetModelSurvivesASaveAndALoad) {
  const std::vector<std::int64_t> weights = {7, 3, 5, 4, 6, 2};
  std::string log;
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  vn_set_log_writer(o.get(), appendToLog, &log, 0);
  const std::vector<int> sets = partitionedSets(o.get(), 6, 2);
  // Balance the two weights: |w(s0) - w(s1)| is 1 at best (total 27).
  const int difference =
      vn_create_expression_2(o.get(), VN_OPERATOR_SUB, sumOverSet(o.get(), sets[0], weights), sumOverSet(o.get(), sets[1], weights));
  const int objective = vn_create_expression_1(o.get(), VN_OPERATOR_ABS, difference);
  vn_add_objective(o.get(), objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  ASSERT_EQ(log.find("does not handle"), std::string::npos) << log;
  VnSolution* solved = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solved);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  EXPECT_EQ(vn_solution_int_value(solved, objective), 1) << log;
  const std::vector<std::int64_t> first = collectionValues(solved, sets[0]);
  const std::vector<std::int64_t> second = collectionValues(solved, sets[1]);
  EXPECT_EQ(first.size() + second.size(), weights.size());
  const std::int64_t bound = vn_solution_int_objective_bound(solved, 0);

  const std::string path = file("sets.vnb");
  vn_save_environment(o.get(), path.c_str());
  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  VnSolution* reloaded = vn_best_solution(loaded.get());
  EXPECT_EQ(vn_solution_status(reloaded), status);
  EXPECT_EQ(collectionValues(reloaded, sets[0]), first);
  EXPECT_EQ(collectionValues(reloaded, sets[1]), second);
  EXPECT_EQ(vn_solution_int_value(reloaded, objective), 1);
  EXPECT_EQ(vn_solution_int_objective_bound(reloaded, 0), bound);
  expectNoError();
}

}  // namespace local_search_set_solve_test
}  // namespace vorlan::test
