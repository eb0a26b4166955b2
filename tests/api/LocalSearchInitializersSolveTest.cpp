// The initializers a local search runs on a partition model, as the search
// trace reports them at "lsVerbosity" 3: twelve items of fixed weights
// partitioned into four bins (set decisions), each bin's weight within the
// capacity, the bins used minimised. Nothing in it is a precedence-packing
// family or a distance matrix over the items, so neither the precedence
// packing nor the distance clustering runs; the repartition fills the
// bins.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_initializers_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchInitializersSolveTest : public LocalSearchSolveFixture {};

const std::vector<std::int64_t> kWeights{7, 3, 5, 2, 8, 4, 6, 1, 5, 3, 2, 6};
constexpr int kBins = 4;
constexpr std::int64_t kCapacity = 15;

// The reports of the initializers in the trace: each starts with the
// initializer's name and " from ", ends with its decision line.
std::vector<std::string> initializerReports(const std::string& log) {
  std::vector<std::string> reports;
  for (std::size_t at = log.find(" from empty solution"); at != std::string::npos;
       at = log.find(" from empty solution", at + 1)) {
    const std::size_t begin = log.rfind('\n', at) + 1;
    const std::size_t decision = log.find("Decision : ", at);
    if (decision == std::string::npos) break;
    reports.push_back(log.substr(begin, log.find('\n', decision) - begin));
  }
  return reports;
}

TEST_F(LocalSearchInitializersSolveTest, OnAPartitionModelNeitherThePackingNorTheClusteringInitializerRuns) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 3);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
  const int n = static_cast<int>(kWeights.size());
  const int weights = vn_create_int_const_array(m, kWeights.data(), n);
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  const int weight = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i,
                                            vn_create_expression_2(m, VN_OPERATOR_AT, weights, i));
  std::vector<int> bins;
  std::vector<int> used;
  for (int b = 0; b < kBins; ++b) {
    const int bin = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n));
    bins.push_back(bin);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, bin, weight),
                                                vn_create_int_constant(m, kCapacity)));
    used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, bin),
                                          vn_create_int_constant(m, 0)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), kBins));
  vn_add_objective(m, vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), kBins), VN_OBJECTIVE_MINIMIZE);
  solve(m);

  const std::vector<std::string> reports = initializerReports(log_);
  ASSERT_FALSE(reports.empty()) << log_;
  bool repartition = false;
  for (const std::string& report : reports) {
    SCOPED_TRACE(report);
    EXPECT_EQ(report.find("InitCollectionPrecedencePacking"), std::string::npos);
    EXPECT_EQ(report.find("InitCollectionClusteringDistance"), std::string::npos);
    repartition = repartition || report.find("InitCollectionRepartition from ") != std::string::npos;
  }
  EXPECT_TRUE(repartition) << log_;
  EXPECT_EQ(log_.find("InitCollectionPrecedencePacking"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("InitCollectionClusteringDistance"), std::string::npos) << log_;
}

}  // namespace local_search_initializers_solve_test
}  // namespace vorlan::test
