// Models that minimise the number of non-empty collections, solved by the
// local search through libvorlan.so with two search threads, so that one
// task runs the collection decreasing strategy: at "lsVerbosity" 2 the log
// shows the strategy created, enabled and closing collections; values
// partitioned into sets of bounded size, some kept together and some
// apart, reach the fewest sets the size bound allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_collection_decreasing_solve_test {

class LocalSearchCollectionDecreasingSolveTest : public local_search_solve_support::LocalSearchSolveFixture {
protected:
  // `values` values partitioned into `sets` sets of at most `maxSize`
  // values; the objective counts the non-empty sets.
  struct Model {
    std::vector<int> sets;
    int used = -1;
  };
  Model build(VnOptimizer* o, int values, int sets, int maxSize) {
    Model m;
    for (int s = 0; s < sets; ++s) {
      m.sets.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, values)));
    }
    vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, m.sets.data(), sets));
    const int zero = vn_create_int_constant(o, 0);
    std::vector<int> used;
    for (const int s : m.sets) {
      const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, vn_create_int_constant(o, maxSize)));
      used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, s), zero));
    }
    m.used = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), sets);
    vn_add_objective(o, m.used, VN_OBJECTIVE_MINIMIZE);
    return m;
  }
  int contains(VnOptimizer* o, int set, int value) {
    return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, set, vn_create_int_constant(o, value));
  }
  // The members of every set of the best solution.
  static std::vector<std::vector<std::int64_t>> members(VnSolution* solution, const Model& m) {
    std::vector<std::vector<std::int64_t>> out;
    for (const int s : m.sets) {
      out.emplace_back();
      VnCollection* c = vn_solution_collection_value(solution, s);
      if (c == nullptr) continue;
      for (int k = 0; k < vn_collection_count(c); ++k) out.back().push_back(vn_collection_get(c, k));
    }
    return out;
  }
};

TEST_F(LocalSearchCollectionDecreasingSolveTest, TheStrategyClosesCollectionsDuringTheRun) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  build(o, 9, 6, 3);
  runSearch(o);
  const std::size_t created = log_.find("CollectionDecreasingStrategy: created\n");
  ASSERT_NE(created, std::string::npos) << log_;
  const std::size_t enabled = log_.find("CollectionDecreasingStrategy: enabled\n", created);
  ASSERT_NE(enabled, std::string::npos) << log_;
  // The first restart after the enabling closes nothing; a target change
  // follows, whose restart closes and empties at least one set.
  const std::size_t change = log_.find("CollectionDecreasingStrategy: change target to ", enabled);
  ASSERT_NE(change, std::string::npos) << log_;
  EXPECT_NE(log_.find("CollectionDecreasingStrategy: clear ignored collections\n", change), std::string::npos)
      << log_;
}

TEST_F(LocalSearchCollectionDecreasingSolveTest, ValuesKeptTogetherAndApartFillTheFewestSets) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_llong(params, "iterationLimit", 200000);
  vn_attrs_set_int(params, "timeLimit", 60);
  const Model m = build(o, 8, 4, 3);
  for (const int s : m.sets) {
    // 0 and 1 always in the same set, 2 and 3 never.
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, contains(o, s, 0), contains(o, s, 1)));
    vn_add_constraint(
        o, vn_create_expression_1(o, VN_OPERATOR_NOT,
                                  vn_create_expression_2(o, VN_OPERATOR_AND, contains(o, s, 2), contains(o, s, 3))));
  }
  VnSolution* solution = solve(o);
  ASSERT_NE(solution, nullptr);
  // Eight values in sets of three need three sets, which these rules allow.
  EXPECT_EQ(vn_solution_int_value(solution, m.used), 3);
  int nonEmpty = 0;
  for (const std::vector<std::int64_t>& set : members(solution, m)) {
    if (!set.empty()) ++nonEmpty;
    EXPECT_LE(set.size(), 3u);
    const auto holds = [&](std::int64_t v) {
      for (const std::int64_t x : set) {
        if (x == v) return true;
      }
      return false;
    };
    EXPECT_EQ(holds(0), holds(1));
    EXPECT_FALSE(holds(2) && holds(3));
  }
  EXPECT_EQ(nonEmpty, 3);
}

}  // namespace local_search_collection_decreasing_solve_test
}  // namespace vorlan::test
