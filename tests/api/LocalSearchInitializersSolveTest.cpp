// The initializers a local search runs on a partition model, as the search
// trace reports them at "lsVerbosity" 3: twelve items of fixed weights
// partitioned into four bins (set decisions), each bin's weight within the
// capacity, the bins used minimised. Nothing in it is a precedence-packing
// family or a distance matrix over the items, so neither the precedence
// packing nor the distance clustering runs; the repartition fills the
// bins.
//
// On six optional intervals of which at least three must be present, the
// presence initializer makes three of the empty solution's absent intervals
// present, a start the model accepts; with its switch off, with as many
// optional intervals as its limit, or without a sum of presences, it is not
// built.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/IntervalModels.h"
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

namespace im = interval_models;

// Six optional intervals in [0, 40], at least three present, the weighted
// presences minimised: the three lightest present, 1 + 2 + 3. Without the
// sum, two pairs of which one must be present, which no sum of presences
// states: the lighter of weights 2 and 1, and of 3 and 5.
const std::vector<std::int64_t> kPresenceWeights{5, 2, 8, 1, 3, 6};
constexpr std::int64_t kLightestThree = 6;
constexpr std::int64_t kLighterOfEachPair = 4;

im::Model atLeastThreePresent(bool sum) {
  im::Model m;
  std::vector<im::ExprPtr> presences;
  std::vector<im::ExprPtr> costs;
  for (std::size_t i = 0; i < kPresenceWeights.size(); ++i) {
    m.intervals.push_back({0, 40, true});
    presences.push_back(im::presence(static_cast<int>(i)));
    costs.push_back(im::prod({im::constant(kPresenceWeights[i]), im::presence(static_cast<int>(i))}));
  }
  if (sum) {
    m.constraints.push_back(im::leq(im::constant(3), im::sum(presences)));
  } else {
    m.constraints.push_back(im::anyOf({im::presence(1), im::presence(3)}));
    m.constraints.push_back(im::anyOf({im::presence(4), im::presence(0)}));
  }
  m.objective = im::sum(costs);
  return m;
}

struct PresenceCase {
  const char* label;
  int enabled;       // "initPresenceEnabled"
  int maxOptionals;  // "initPresenceMaxNbOptionals", 0 for the default
  bool built;
  bool sum = true;  // the lower bound is stated on a sum of presences
};

void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.label; }

class PresenceInitializerSolveTest : public LocalSearchSolveFixture,
                                     public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceInitializerSolveTest, ThePresenceInitializerMeetsTheSumsLowerBoundFromTheEmptySolution) {
  const PresenceCase& c = GetParam();
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "lsVerbosity", 3);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "seed", 5);
  vn_attrs_set_int(params, "initPresenceEnabled", c.enabled);
  if (c.maxOptionals != 0) vn_attrs_set_int(params, "initPresenceMaxNbOptionals", c.maxOptionals);
  const im::Model model = atLeastThreePresent(c.sum);
  const im::Built built = im::build(m, model);
  VnSolution* solution = solve(m);

  const std::vector<std::string> reports = initializerReports(log_);
  bool ran = false;
  for (const std::string& report : reports) {
    if (report.find("InitPresence from empty solution") == std::string::npos) continue;
    ran = true;
    // The three intervals it made present meet the sum's lower bound; the
    // search loop keeps that start.
    EXPECT_NE(report.find("InitPresence from empty solution : dag is feasible"), std::string::npos) << report;
  }
  EXPECT_EQ(ran, c.built) << log_;
  EXPECT_EQ(log_.find("InitPresence") != std::string::npos, c.built) << log_;
  const std::vector<im::Value> values = im::read(solution, built);
  EXPECT_TRUE(im::isFeasible(model, values)) << im::toString(values);
  EXPECT_EQ(im::evaluate(*model.objective, values), c.sum ? kLightestThree : kLighterOfEachPair)
      << im::toString(values);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PresenceInitializerSolveTest,
    ::testing::Values(PresenceCase{"defaults", 1, 0, true}, PresenceCase{"switchedOff", 0, 0, false},
                      PresenceCase{"limitAtTheOptionalCount", 1, 6, false},
                      PresenceCase{"limitAboveTheOptionalCount", 1, 7, true},
                      PresenceCase{"noSumOfPresences", 1, 0, false, false}),
    [](const ::testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_initializers_solve_test
}  // namespace vorlan::test
