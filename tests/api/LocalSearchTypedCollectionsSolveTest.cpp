// Typed collections solved by the local search through the C interface:
// nine items of three types (type = item mod 3) partitioned into four
// bins. Bins 0 to 2 hold at most two types each; bin 3 holds items of
// pairwise different types (its number of distinct types equals its size).
// At "lsVerbosity" 2 the log reports the one type the model gives its
// bins, with its upper-bound and all-different constraints.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_typed_collections_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchTypedCollectionsSolveTest : public LocalSearchSolveFixture {};

TEST_F(LocalSearchTypedCollectionsSolveTest, DistinctTypeCountsShowAsOneTypeOverTheBins) {
  constexpr int kItems = 9;
  constexpr int kBins = 4;
  std::vector<std::int64_t> types;
  for (int i = 0; i < kItems; ++i) types.push_back(i % 3);

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
  const int table = vn_create_int_const_array(m, types.data(), kItems);
  const int item = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int typeOf = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                            vn_create_expression_2(m, VN_OPERATOR_AT, table, item));
  std::vector<int> bins;
  std::vector<int> sizes;
  for (int b = 0; b < kBins; ++b) {
    const int bin = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, kItems));
    bins.push_back(bin);
    const int distinctTypes =
        vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_DISTINCT, bin, typeOf));
    const int size = vn_create_expression_1(m, VN_OPERATOR_COUNT, bin);
    sizes.push_back(size);
    if (b < kBins - 1) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, distinctTypes, vn_create_int_constant(m, 2)));
    } else {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, distinctTypes, size));
    }
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), kBins));
  vn_add_objective(m, sizes[kBins - 1], VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(m);

  EXPECT_NE(log_.find("[TypesFixedFields]\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb TypeFixedFields detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb all different constraints detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb upper bound constraints detected: 3\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("  ¤ TypeFixedFields 0:\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("   - Nb collections : 4\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("   - Nb unconstrained collections: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("   - Upper bounds € [ 2 ]"), std::string::npos) << log_;

  // The partition holds, bins 0 to 2 hold at most two types, bin 3 repeats
  // none.
  std::vector<int> seen(kItems, 0);
  for (int b = 0; b < kBins; ++b) {
    VnCollection* items = vn_solution_collection_value(solution, bins[b]);
    std::set<std::int64_t> held;
    for (int p = 0; p < vn_collection_count(items); ++p) {
      const auto i = static_cast<int>(vn_collection_get(items, p));
      ++seen[i];
      const bool fresh = held.insert(types[i]).second;
      if (b == kBins - 1) {
        EXPECT_TRUE(fresh) << "bin " << b << " repeats type " << types[i];
      }
    }
    EXPECT_LE(held.size(), 2u + (b == kBins - 1 ? 1u : 0u)) << "bin " << b;
  }
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
  expectNoError();
}

}  // namespace local_search_typed_collections_solve_test
}  // namespace vorlan::test
