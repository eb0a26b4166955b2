// Helpers of the api tests that solve bin packing with bins as sets:
// the model written through the C interface and the check of a solution's
// bins.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "vorlan/vorlan.h"

namespace vorlan::test::set_bin_packing_models {

// Bins as sets of items 0 .. n - 1 (n the number of weights) tied by a
// partition, bin b's load the sum over its set of one weight lambda
// reading `weights`, at most capacities[b]; the number of non-empty bins
// minimised. Returns the bins.
inline std::vector<int> writeSetBinPacking(VnOptimizer* m, const std::vector<std::int64_t>& weights,
                                           const std::vector<std::int64_t>& capacities) {
  const int n = static_cast<int>(weights.size());
  const int k = static_cast<int>(capacities.size());
  const int table = vn_create_int_const_array(m, weights.data(), n);
  const int item = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int weight = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                            vn_create_expression_2(m, VN_OPERATOR_AT, table, item));
  std::vector<int> bins;
  std::vector<int> used;
  for (int b = 0; b < k; ++b) {
    const int bin = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n));
    bins.push_back(bin);
    const int load = vn_create_expression_2(m, VN_OPERATOR_SUM, bin, weight);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, capacities[b])));
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, bin);
    used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, count, vn_create_int_constant(m, 0)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), k));
  vn_add_objective(m, vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), k), VN_OBJECTIVE_MINIMIZE);
  return bins;
}

// Expects every item in exactly one of `bins` in `solution` and the load
// of bin b within capacities[b]; returns the number of non-empty bins.
inline int expectEveryItemOnceWithinCapacity(VnSolution* solution, const std::vector<int>& bins,
                                             const std::vector<std::int64_t>& weights,
                                             const std::vector<std::int64_t>& capacities) {
  std::vector<int> seen(weights.size(), 0);
  int nonEmpty = 0;
  for (std::size_t b = 0; b < bins.size(); ++b) {
    VnCollection* items = vn_solution_collection_value(solution, bins[b]);
    std::int64_t load = 0;
    for (int p = 0; p < vn_collection_count(items); ++p) {
      const auto i = static_cast<std::size_t>(vn_collection_get(items, p));
      ++seen[i];
      load += weights[i];
    }
    nonEmpty += vn_collection_count(items) > 0 ? 1 : 0;
    EXPECT_LE(load, capacities[b]) << "bin " << b;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
  return nonEmpty;
}

}  // namespace vorlan::test::set_bin_packing_models
