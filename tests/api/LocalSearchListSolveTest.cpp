// Models over list decisions solved by the local search through
// libvorlan.so: a given permutation loaded as the starting solution and
// exported unchanged when it is optimal, a solved partial list saved and
// loaded again, a quadratic assignment and single-machine sequencing read
// through at, each optimum checked against the enumeration of every
// permutation. The search runs (no "does not handle" warning, iterations
// made); the values are read back in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_list_solve_test {

using local_search_solve_support::appendToLog;
using Matrix = std::vector<std::vector<std::int64_t>>;

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

// A list decision over 0 .. n - 1 with count(list) = n.
int permutation(VnOptimizer* o, int n) {
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, n));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                              constant(o, n)));
  return list;
}

int at(VnOptimizer* o, int list, int position) {
  return vn_create_expression_2(o, VN_OPERATOR_AT, list, constant(o, position));
}

int constArray(VnOptimizer* o, const std::vector<std::int64_t>& values) {
  return vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
}

// A constant matrix: an array of its rows.
int constMatrix(VnOptimizer* o, const Matrix& m) {
  std::vector<int> rows;
  for (const std::vector<std::int64_t>& row : m) rows.push_back(constArray(o, row));
  return vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
}

int sumOf(VnOptimizer* o, const std::vector<int>& terms) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

int product(VnOptimizer* o, int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_PROD, a, b); }

std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  VnCollection* c = vn_solution_collection_value(solution, e);
  std::vector<std::int64_t> values;
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

std::string listText(const std::vector<std::int64_t>& values) {
  std::string text = "[";
  for (std::size_t k = 0; k < values.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(values[k]);
  return text + "]";
}

std::string matrixText(const Matrix& m) {
  std::string text;
  for (const std::vector<std::int64_t>& row : m) text += listText(row) + "\n";
  return text;
}

// Whether `values` is a permutation of 0 .. n - 1.
bool isPermutation(const std::vector<std::int64_t>& values, int n) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> identity(static_cast<std::size_t>(n));
  std::iota(identity.begin(), identity.end(), 0);
  return sorted == identity;
}

// The least of cost(p) over every permutation p of 0 .. n - 1.
template <typename Cost>
std::int64_t leastOverPermutations(int n, Cost cost) {
  std::vector<std::int64_t> p(static_cast<std::size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  do {
    best = std::min(best, cost(p));
  } while (std::next_permutation(p.begin(), p.end()));
  return best;
}

// The optimum is due within 10 s; the sanitizer builds run the same search
// many times slower, so they get more time (the solve stops at the optimum).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kQapSeconds = 120;
#else
constexpr int kQapSeconds = 10;
#endif

class LocalSearchListSolveTest : public local_search_solve_support::LocalSearchSolveFixture {
protected:
  // The search alone on one thread for at most `seconds`.
  OptimizerPtr timedSearch(int seconds) {
    OptimizerPtr o = searchOnly();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_llong(params, "iterationLimit", std::numeric_limits<std::int64_t>::max());
    vn_attrs_set_int(params, "timeLimit", seconds);
    return o;
  }

  // Closes, stops the solve once objective 0 reaches `target`, then
  // solveClosed.
  VnSolution* solveTo(VnOptimizer* o, std::int64_t target) {
    vn_close(o);
    vn_set_int_objective_threshold(o, 0, target);
    return solveClosed(o);
  }

  // Solves a closed model and checks that the search ran and found a
  // feasible solution.
  VnSolution* solveClosed(VnOptimizer* o) {
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
    EXPECT_GT(vn_attrs_get_llong(vn_stats(o), "nbIterations"), 0) << log_;
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
    return solution;
  }
};

// Σ w[i] · p[i] over a permutation of 6 values with distinct weights: the
// rearrangement inequality makes the unique optimum give the smallest
// values to the largest weights. Given as the starting solution, it is
// what the search exports, in list order.
TEST_F(LocalSearchListSolveTest, AGivenOptimalPermutationIsExportedUnchanged) {
  const std::vector<std::int64_t> weights = {3, 9, 1, 7, 5, 2};
  const std::vector<std::int64_t> optimum = {3, 0, 5, 1, 2, 4};
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 2000);
  const int p = permutation(o, 6);
  std::vector<int> terms;
  for (int i = 0; i < 6; ++i) terms.push_back(product(o, constant(o, weights[static_cast<std::size_t>(i)]), at(o, p, i)));
  const int cost = sumOf(o, terms);
  vn_add_objective(o, cost, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  VnSolution* initial = vn_best_solution(o);
  vn_solution_collection_add_all(initial, p, optimum.data(), static_cast<int>(optimum.size()));
  expectNoError();
  VnSolution* solution = solveClosed(o);
  const std::int64_t best =
      leastOverPermutations(6, [&](const std::vector<std::int64_t>& q) {
        std::int64_t total = 0;
        for (std::size_t i = 0; i < q.size(); ++i) total += weights[i] * q[i];
        return total;
      });
  EXPECT_EQ(vn_solution_int_value(solution, cost), best) << log_;
  EXPECT_EQ(collectionValues(solution, p), optimum) << log_;
  expectNoError();
}

// A partial list, solved, then saved and loaded again: the loaded solution
// has the status, the list in its order, the objective value and the bound
// of the solved one.
class LocalSearchListRoundTripTest : public ScratchFolderApiTest {};

TEST_F(LocalSearchListRoundTripTest, ASolvedListSurvivesASaveAndALoad) {
  // At most 3 of 6 values; 10 · index_of(l, 2) + Σ_k (k + 1) · w[l[k]] over
  // the first two positions, maximised.
  const std::vector<std::int64_t> weights = {4, -2, 7, 1, 5, 3};
  std::string log;
  OptimizerPtr owner = createOptimizer();
  VnOptimizer* o = owner.get();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  vn_set_log_writer(o, appendToLog, &log, 0);
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, 6));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                              constant(o, 3)));
  const int w = constArray(o, weights);
  std::vector<int> terms = {product(o, constant(o, 10), vn_create_expression_2(o, VN_OPERATOR_INDEXOF, list,
                                                                                constant(o, 2)))};
  for (int k = 0; k < 2; ++k) {
    terms.push_back(product(o, constant(o, k + 1), vn_create_expression_2(o, VN_OPERATOR_AT, w, at(o, list, k))));
  }
  const int objective = sumOf(o, terms);
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o);
  const std::vector<std::int64_t> start = {0, 4, 2};
  vn_solution_collection_add_all(vn_best_solution(o), list, start.data(), static_cast<int>(start.size()));
  vn_solve(o);
  expectNoError();
  ASSERT_EQ(log.find("does not handle"), std::string::npos) << log;
  VnSolution* solved = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solved);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  const std::vector<std::int64_t> values = collectionValues(solved, list);
  EXPECT_LE(values.size(), 3u) << listText(values);
  const std::int64_t value = vn_solution_int_value(solved, objective);
  // The start is worth 20 + 4 + 10: the search never returns worse.
  EXPECT_GE(value, 34) << listText(values) << '\n' << log;
  const std::int64_t bound = vn_solution_int_objective_bound(solved, 0);

  const std::string path = file("list.vnb");
  vn_save_environment(o, path.c_str());
  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  VnSolution* reloaded = vn_best_solution(loaded.get());
  EXPECT_EQ(vn_solution_status(reloaded), status);
  EXPECT_EQ(collectionValues(reloaded, list), values);
  EXPECT_EQ(vn_solution_int_value(reloaded, objective), value);
  EXPECT_EQ(vn_solution_int_objective_bound(reloaded, 0), bound);
  expectNoError();
}

// Quadratic assignment of 7 facilities: facility i at location p[i],
// minimising Σ F[i][j] · D[p[i]][p[j]] read through at on the list and on
// the distance matrix. The optimum, 1188, is the least cost over the 5040
// permutations.
TEST_F(LocalSearchListSolveTest, QuadraticAssignmentReachesTheOptimumOfEveryPermutation) {
  const Matrix flows = {{0, 0, 1, 1, 5, 2, 4}, {4, 0, 9, 3, 9, 0, 9}, {2, 6, 0, 6, 8, 5, 8}, {7, 8, 4, 0, 0, 0, 5},
                        {7, 5, 6, 6, 0, 8, 2}, {8, 2, 3, 3, 0, 0, 2}, {5, 2, 2, 8, 8, 5, 0}};
  const Matrix distances = {{0, 9, 9, 3, 8, 7, 9}, {6, 0, 6, 6, 8, 3, 7}, {8, 9, 0, 4, 8, 5, 8},
                            {9, 9, 6, 0, 8, 8, 6}, {9, 8, 8, 4, 0, 6, 3}, {5, 8, 5, 5, 9, 0, 9},
                            {9, 9, 7, 5, 4, 8, 0}};
  constexpr int n = 7;
  const auto cost = [&](const std::vector<std::int64_t>& p) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        total += flows[i][j] * distances[static_cast<std::size_t>(p[i])][static_cast<std::size_t>(p[j])];
      }
    }
    return total;
  };
  const std::int64_t optimum = leastOverPermutations(n, cost);
  ASSERT_EQ(optimum, 1188);

  OptimizerPtr owner = timedSearch(kQapSeconds);
  VnOptimizer* o = owner.get();
  const int p = permutation(o, n);
  const int d = constMatrix(o, distances);
  std::vector<int> elements;
  for (int i = 0; i < n; ++i) elements.push_back(at(o, p, i));
  std::vector<int> terms;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (flows[i][j] == 0) continue;
      terms.push_back(product(o, constant(o, flows[i][j]),
                              vn_create_expression_3(o, VN_OPERATOR_AT, d, elements[i], elements[j])));
    }
  }
  const int objective = sumOf(o, terms);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solveTo(o, optimum);
  const std::vector<std::int64_t> values = collectionValues(solution, p);
  ASSERT_TRUE(isPermutation(values, n)) << listText(values);
  EXPECT_EQ(vn_solution_int_value(solution, objective), optimum) << listText(values) << '\n' << log_;
  EXPECT_EQ(cost(values), vn_solution_int_value(solution, objective)) << listText(values);
  expectNoError();
}

// Single-machine sequencing of 6 jobs: the job at position k of the list
// completes at C_k = Σ_{m ≤ k} d[seq[m]]; Σ_k w[seq[k]] · C_k is minimised.
// Random durations and weights (fixed seed) against the least total over
// the 720 sequences.
TEST_F(LocalSearchListSolveTest, SequencingMinimisesTheWeightedCompletionTimes) {
  constexpr int n = 6;
  std::mt19937 random(5501);
  for (int instance = 0; instance < 3; ++instance) {
    std::vector<std::int64_t> durations(n);
    std::vector<std::int64_t> weights(n);
    for (std::int64_t& x : durations) x = static_cast<std::int64_t>(random() % 9) + 1;
    for (std::int64_t& x : weights) x = static_cast<std::int64_t>(random() % 9) + 1;
    const std::string text = "durations " + listText(durations) + ", weights " + listText(weights);
    const auto cost = [&](const std::vector<std::int64_t>& seq) {
      std::int64_t total = 0;
      std::int64_t end = 0;
      for (const std::int64_t job : seq) {
        end += durations[static_cast<std::size_t>(job)];
        total += weights[static_cast<std::size_t>(job)] * end;
      }
      return total;
    };
    const std::int64_t optimum = leastOverPermutations(n, cost);

    log_.clear();
    OptimizerPtr owner = timedSearch(5);
    VnOptimizer* o = owner.get();
    const int seq = permutation(o, n);
    const int d = constArray(o, durations);
    const int w = constArray(o, weights);
    std::vector<int> durationAt;
    std::vector<int> terms;
    for (int k = 0; k < n; ++k) {
      const int job = at(o, seq, k);
      durationAt.push_back(vn_create_expression_2(o, VN_OPERATOR_AT, d, job));
      const int completion = sumOf(o, durationAt);
      terms.push_back(product(o, vn_create_expression_2(o, VN_OPERATOR_AT, w, job), completion));
    }
    const int objective = sumOf(o, terms);
    vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
    VnSolution* solution = solveTo(o, optimum);
    const std::vector<std::int64_t> values = collectionValues(solution, seq);
    ASSERT_TRUE(isPermutation(values, n)) << text << ": " << listText(values);
    EXPECT_EQ(vn_solution_int_value(solution, objective), optimum) << text << ": " << listText(values) << '\n' << log_;
    EXPECT_EQ(cost(values), vn_solution_int_value(solution, objective)) << text << ": " << listText(values);
    expectNoError();
  }
}

}  // namespace local_search_list_solve_test
}  // namespace vorlan::test
