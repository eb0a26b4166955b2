// The set moves on whole element types in the local search's pool, solved
// through the C interface: sets whose items carry types (a lookup in a
// constant array) and whose distinct types are bounded get the type swaps,
// removals and clears of each type selector that can choose in the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_type_moves_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchTypeMovesSolveTest : public LocalSearchSolveFixture {
protected:
  static int lookup(VnOptimizer* m, const std::vector<std::int64_t>& values) {
    const int table = vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
    const int item = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                  vn_create_expression_2(m, VN_OPERATOR_AT, table, item));
  }

  // `items` items partitioned into `nbSets` sets of at most `capacity`
  // items, each set holding at most `maxTypes` types under every table;
  // the number of non-empty sets is minimised. With `disjoint`, the sets
  // are only disjoint and the number of placed items is maximised instead.
  int build(VnOptimizer* m, int items, int nbSets, int capacity, int maxTypes,
            const std::vector<std::vector<std::int64_t>>& tables, bool disjoint = false) {
    std::vector<int> functions;
    for (const auto& t : tables) functions.push_back(lookup(m, t));
    const int zero = vn_create_int_constant(m, 0);
    std::vector<int> used;
    std::vector<int> sizes;
    for (int s = 0; s < nbSets; ++s) {
      const int set = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, items));
      sets_.push_back(set);
      const int size = vn_create_expression_1(m, VN_OPERATOR_COUNT, set);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, size, vn_create_int_constant(m, capacity)));
      for (const int f : functions) {
        const int types =
            vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_DISTINCT, set, f));
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, types, vn_create_int_constant(m, maxTypes)));
      }
      used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, size, zero));
      sizes.push_back(size);
    }
    if (disjoint) {
      vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_DISJOINT, sets_.data(), nbSets));
      const int placed = vn_create_expression_n(m, VN_OPERATOR_SUM, sizes.data(), nbSets);
      vn_add_objective(m, placed, VN_OBJECTIVE_MAXIMIZE);
      return placed;
    }
    vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, sets_.data(), nbSets));
    const int nonEmptySets = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), nbSets);
    vn_add_objective(m, nonEmptySets, VN_OBJECTIVE_MINIMIZE);
    return nonEmptySets;
  }

  static bool inPool(VnOptimizer* o, const std::string& move) {
    return vn_attrs_is_defined(vn_stats(o), ("ls0.moves.movesPool." + move + ".nbAttempted").c_str());
  }
  static std::int64_t attempts(VnOptimizer* o, const std::string& move) {
    return vn_attrs_get_llong(vn_stats(o), ("ls0.moves.movesPool." + move + ".nbAttempted").c_str());
  }

  std::vector<int> sets_;
};

// Items 0 to 5 of types 0, 0, 1, 1, 2, 2 in three sets of at most two
// items, one type per set: three sets are needed. One bound of one type
// per set: the clear of the single selector; no swap (it wants room for
// two types in a set), no removal (the partition forbids it), no other
// selector.
TEST_F(LocalSearchTypeMovesSolveTest, OneTypePerSetNeedsThreeSetsWithTheSingleSelectorsMoves) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  const int objective = build(m, 6, 3, 2, 1, {{0, 0, 1, 1, 2, 2}});
  VnSolution* solution = solve(m);
  EXPECT_EQ(vn_solution_int_value(solution, objective), 3);
  for (int s = 0; s < 3; ++s) {
    VnCollection* c = vn_solution_collection_value(solution, sets_[s]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(vn_collection_count(c), 2) << "set " << s;
    EXPECT_EQ(vn_collection_get(c, 0) / 2, vn_collection_get(c, 1) / 2) << "set " << s;
  }
  EXPECT_TRUE(inPool(m, "MoveSetClearType-u"));
  EXPECT_GT(attempts(m, "MoveSetClearType-u"), 0);
  for (const char* absent : {"MoveSetSwapType01-u", "MoveSetRemoveType1-u", "MoveSetClearType-m"}) {
    EXPECT_FALSE(inPool(m, absent)) << absent;
  }
}

// Eight items, four disjoint sets of at most three items, three type
// tables and at most two types per set under each: every selector applies
// and every type move is in the pool; the solution keeps the bounds and
// places every item.
TEST_F(LocalSearchTypeMovesSolveTest, ThreeTypeTablesGiveEveryTypeMove) {
  const std::vector<std::vector<std::int64_t>> tables{
      {0, 0, 1, 1, 2, 2, 0, 1}, {5, 6, 5, 6, 5, 6, 7, 7}, {1, 1, 1, 2, 2, 2, 3, 3}};
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  const int objective = build(m, 8, 4, 3, 2, tables, true);
  VnSolution* solution = solve(m);
  EXPECT_EQ(vn_solution_int_value(solution, objective), 8);
  for (int s = 0; s < 4; ++s) {
    VnCollection* c = vn_solution_collection_value(solution, sets_[s]);
    ASSERT_NE(c, nullptr);
    EXPECT_LE(vn_collection_count(c), 3);
    for (const auto& t : tables) {
      std::set<std::int64_t> types;
      for (int k = 0; k < vn_collection_count(c); ++k) types.insert(t[static_cast<std::size_t>(vn_collection_get(c, k))]);
      EXPECT_LE(types.size(), 2u) << "set " << s;
    }
  }
  std::int64_t tried = 0;
  for (const char* suffix : {"-u", "-m", "-a"}) {
    for (const char* digits : {"01", "02", "11", "12"}) {
      const std::string name = std::string("MoveSetSwapType") + digits + suffix;
      EXPECT_TRUE(inPool(m, name)) << name;
      if (inPool(m, name)) tried += attempts(m, name);
    }
    EXPECT_TRUE(inPool(m, std::string("MoveSetRemoveType1") + suffix)) << suffix;
    EXPECT_TRUE(inPool(m, std::string("MoveSetClearType") + suffix)) << suffix;
  }
  EXPECT_GT(tried, 0);
}

}  // namespace local_search_type_moves_solve_test
}  // namespace vorlan::test
