// A bin-packing model solved by the local search through the C interface:
// twelve items into six bins of capacity 100 (sets tied by a partition),
// each bin's load the sum of one shared weight lambda over its set, the
// number of non-empty bins minimised. At "lsVerbosity" 2 the log reports
// the weight function detected over the bins.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "api/SetBinPackingModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_packing_report_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;
using set_bin_packing_models::expectEveryItemOnceWithinCapacity;
using set_bin_packing_models::writeSetBinPacking;

class LocalSearchPackingReportSolveTest : public LocalSearchSolveFixture {};

TEST_F(LocalSearchPackingReportSolveTest, BinLoadsShowAsOneIntegerWeightFunctionOverTheBins) {
  const std::vector<std::int64_t> weights{25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  constexpr int kBins = 6;
  constexpr std::int64_t kCapacity = 100;

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
  const std::vector<std::int64_t> capacities(kBins, kCapacity);
  const std::vector<int> bins = writeSetBinPacking(m, weights, capacities);
  VnSolution* solution = solve(m);

  EXPECT_NE(log_.find("[intCollectionPackingWeightFunctions]\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb intCollectionPackingWeightFunctions detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb collections per weight function: [ 6 ]\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb floatCollectionPackingWeightFunctions detected: 0\n"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("Histogram repartition:"), std::string::npos) << log_;

  // Every item in exactly one bin, every bin within its capacity.
  expectEveryItemOnceWithinCapacity(solution, bins, weights, capacities);
  expectNoError();
}

// Bins as sets under a partition, or one standalone knapsack set, each
// loaded by one or two weight tables (a weight and a volume): a weight
// function over the bins of the partition weighs every bin, so the
// statistics count one decision weight per (function, bin) pair and one
// function per table.
struct WeightCountCase {
  const char* label;
  int bins;
  bool partition;
  int tables;
  int functions;
  int decisionWeights;
};

class PackingStatisticsTest : public LocalSearchSolveFixture, public ::testing::WithParamInterface<WeightCountCase> {};

TEST_P(PackingStatisticsTest, DecisionWeightsCountEveryWeightedBin) {
  const WeightCountCase& c = GetParam();
  const std::vector<std::int64_t> weights{25, 47, 44, 18, 33, 48, 40, 50, 47, 14};
  const std::vector<std::int64_t> volumes{5, 7, 4, 8, 3, 8, 4, 5, 7, 4};
  // Both bind: the items weigh 366 and take up 55.
  const std::int64_t capacities[] = {100, 30};
  const int n = static_cast<int>(weights.size());
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 200);
  std::vector<int> functions;
  for (const std::vector<std::int64_t>* table : {&weights, &volumes}) {
    if (static_cast<int>(functions.size()) == c.tables) break;
    const int array = vn_create_int_const_array(m, table->data(), n);
    const int item = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    functions.push_back(vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                               vn_create_expression_2(m, VN_OPERATOR_AT, array, item)));
  }
  std::vector<int> bins;
  std::vector<int> counts;
  for (int b = 0; b < c.bins; ++b) {
    const int bin = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n));
    bins.push_back(bin);
    for (std::size_t f = 0; f < functions.size(); ++f) {
      const int load = vn_create_expression_2(m, VN_OPERATOR_SUM, bin, functions[f]);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, capacities[f])));
    }
    counts.push_back(vn_create_expression_1(m, VN_OPERATOR_COUNT, bin));
  }
  if (c.partition) vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), c.bins));
  vn_add_objective(m, vn_create_expression_n(m, VN_OPERATOR_SUM, counts.data(), c.bins), VN_OBJECTIVE_MAXIMIZE);
  solve(m);
  VnAttributes* statistics = vn_stats(m);
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.collectionPacking.nbWeightFunctions"), c.functions) << log_;
  EXPECT_EQ(vn_attrs_get_int(statistics, "ls0.collectionff.nbDecisionWeightDetected"), c.decisionWeights) << log_;
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Models, PackingStatisticsTest,
                         ::testing::Values(WeightCountCase{"SixBinsOneTable", 6, true, 1, 1, 6},
                                           WeightCountCase{"FourBinsTwoTables", 4, true, 2, 2, 8},
                                           WeightCountCase{"KnapsackOneTable", 1, false, 1, 1, 1},
                                           WeightCountCase{"KnapsackTwoTables", 1, false, 2, 2, 2},
                                           WeightCountCase{"NoTable", 3, true, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<WeightCountCase>& info) {
                           return std::string(info.param.label);
                         });

// Bins as sets under a partition with capacities of their own, two of
// them too small for the heaviest items (which the set-up then keeps out
// of them), and the number of non-empty bins minimised, started from one
// item per bin: the two set instances of the ejection chain by weight are
// in the pool and run, and every solution keeps each item in one bin
// within its capacity.
TEST_F(LocalSearchPackingReportSolveTest, SetBinsGetTheEjectionChainsByWeight) {
  const std::vector<std::int64_t> weights{25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  const std::vector<std::int64_t> capacities{100, 100, 100, 100, 45, 45, 100, 100, 100, 100, 100, 100};
  const int k = static_cast<int>(capacities.size());
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 4);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 20000);
  vn_attrs_set_int(vn_params(m), "initCollectionEnabled", 0);
  const std::vector<int> bins = writeSetBinPacking(m, weights, capacities);
  vn_close(m);
  VnSolution* initial = vn_best_solution(m);
  // Items 0 .. 3 and 6 .. 11 weigh more than 18: the small bins 4 and 5
  // take items 3 and 9.
  const int itemOf[] = {0, 1, 2, 4, 3, 9, 5, 6, 7, 8, 10, 11};
  for (int b = 0; b < k; ++b) vn_solution_collection_add(initial, bins[b], itemOf[b]);
  expectNoError();
  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;

  VnAttributes* statistics = vn_stats(m);
  for (const char* move : {"MoveListEjectionChainWeight_4", "MoveListEjectionChainWeight_10"}) {
    const std::string key = std::string("ls0.moves.movesPool.") + move + ".";
    ASSERT_TRUE(vn_attrs_is_defined(statistics, (key + "nbAttempted").c_str())) << move << '\n' << log_;
    EXPECT_GT(vn_attrs_get_llong(statistics, (key + "nbAttempted").c_str()), 0) << move;
    EXPECT_GT(vn_attrs_get_llong(statistics, (key + "nbAccepted").c_str()), 0) << move;
    EXPECT_NE(log_.find(std::string("  ") + move + " "), std::string::npos) << move << '\n' << log_;
  }
  // The list instances need list decisions.
  EXPECT_FALSE(vn_attrs_is_defined(statistics, "ls0.moves.movesPool.MoveListEjectionChainWeight_4R.nbAttempted"));
  // Twelve items of 444 in total need at least five bins of 100.
  const int nonEmpty = expectEveryItemOnceWithinCapacity(solution, bins, weights, capacities);
  EXPECT_GE(nonEmpty, 5);
  EXPECT_LT(nonEmpty, k) << log_;
}

// How each bin writes its weight lambda.
enum class Lambdas {
  Shared,           // one i => w[i] for every bin
  PerBin,           // each bin its own i => w[i]
  PerBinFirst,      // each bin its own i => w[i], all written before the bins
  TwoShared,        // the even bins share one i => w[i], the odd bins another
  OtherTable,       // the bins of the second half read another table
};

struct LambdaCase {
  const char* label;
  Lambdas lambdas;
  int functions;            // the weight functions detected
  const char* perFunction;  // the counts of collections per weight function
};

void PrintTo(const LambdaCase& c, std::ostream* os) { *os << c.label; }

class PackingLambdaTest : public LocalSearchSolveFixture, public ::testing::WithParamInterface<LambdaCase> {};

// The bins of SetBinsGetTheEjectionChainsByWeight, started from one item
// per bin: lambdas that are one function written several times weigh the
// bins as one weight function, so the packing moves and the ejection
// chains by weight run as for the shared lambda, and the search reaches the
// same number of bins within the same iterations. A lambda over another
// table is another function.
TEST_P(PackingLambdaTest, EqualLambdasAreOneWeightFunction) {
  const LambdaCase& c = GetParam();
  const std::vector<std::int64_t> weights{25, 47, 44, 18, 33, 48, 40, 50, 47, 14, 48, 10};
  const std::vector<std::int64_t> capacities{100, 100, 100, 100, 45, 45, 100, 100, 100, 100, 100, 100};
  const int n = static_cast<int>(weights.size());
  const int k = static_cast<int>(capacities.size());
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 4);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 20000);
  vn_attrs_set_int(vn_params(m), "initCollectionEnabled", 0);

  const int table = vn_create_int_const_array(m, weights.data(), n);
  // The same weights but item 0, one heavier, in another table.
  std::vector<std::int64_t> heavier = weights;
  heavier[0] += 1;
  const int otherTable = c.lambdas == Lambdas::OtherTable ? vn_create_int_const_array(m, heavier.data(), n) : -1;
  const auto lambdaOver = [m](int argument, int weightTable) {
    return vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, argument,
                                  vn_create_expression_2(m, VN_OPERATOR_AT, weightTable, argument));
  };
  const auto newLambda = [&](int weightTable) {
    return lambdaOver(vn_create_expression(m, VN_OPERATOR_ARGUMENT), weightTable);
  };
  const int shared = newLambda(table);
  const int odd = c.lambdas == Lambdas::TwoShared ? newLambda(table) : -1;
  std::vector<int> early{shared};
  while (c.lambdas == Lambdas::PerBinFirst && static_cast<int>(early.size()) < k) early.push_back(newLambda(table));
  std::vector<int> bins;
  std::vector<int> used;
  for (int b = 0; b < k; ++b) {
    const int bin = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, n));
    bins.push_back(bin);
    int weight = b == 0 || c.lambdas == Lambdas::Shared ? shared : -1;
    if (weight < 0 && c.lambdas == Lambdas::PerBin) weight = newLambda(table);
    if (weight < 0 && c.lambdas == Lambdas::PerBinFirst) weight = early[static_cast<std::size_t>(b)];
    if (weight < 0 && c.lambdas == Lambdas::TwoShared) weight = b % 2 == 1 ? odd : shared;
    if (weight < 0 && c.lambdas == Lambdas::OtherTable) weight = b < k / 2 ? newLambda(table) : newLambda(otherTable);
    const int load = vn_create_expression_2(m, VN_OPERATOR_SUM, bin, weight);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, capacities[b])));
    used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, bin),
                                          vn_create_int_constant(m, 0)));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, bins.data(), k));
  const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), k);
  vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  expectNoError();
  VnSolution* initial = vn_best_solution(m);
  const int itemOf[] = {0, 1, 2, 4, 3, 9, 5, 6, 7, 8, 10, 11};
  for (int b = 0; b < k; ++b) vn_solution_collection_add(initial, bins[b], itemOf[b]);
  expectNoError();
  vn_solve(m);
  expectNoError();

  EXPECT_NE(log_.find("- Nb intCollectionPackingWeightFunctions detected: " + std::to_string(c.functions) + "\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find(std::string("- Nb collections per weight function: ") + c.perFunction + "\n"), std::string::npos)
      << log_;
  VnSolution* solution = vn_best_solution(m);
  if (c.lambdas != Lambdas::OtherTable) {
    VnAttributes* statistics = vn_stats(m);
    for (const char* move : {"MoveListEjectionChainWeight_4", "MoveListEjectionChainWeight_10"}) {
      const std::string key = std::string("ls0.moves.movesPool.") + move + ".";
      ASSERT_TRUE(vn_attrs_is_defined(statistics, (key + "nbAttempted").c_str())) << move << '\n' << log_;
      EXPECT_GT(vn_attrs_get_llong(statistics, (key + "nbAttempted").c_str()), 0) << move;
    }
    // The shared lambda reaches five bins, the least for 444 of weight.
    EXPECT_EQ(vn_solution_int_value(solution, objective), 5) << log_;
    expectEveryItemOnceWithinCapacity(solution, bins, weights, capacities);
  }
}

INSTANTIATE_TEST_SUITE_P(Spellings, PackingLambdaTest,
                         ::testing::Values(LambdaCase{"shared", Lambdas::Shared, 1, "[ 12 ]"},
                                           LambdaCase{"perBin", Lambdas::PerBin, 1, "[ 12 ]"},
                                           LambdaCase{"perBinFirst", Lambdas::PerBinFirst, 1, "[ 12 ]"},
                                           LambdaCase{"twoShared", Lambdas::TwoShared, 1, "[ 12 ]"},
                                           LambdaCase{"otherTable", Lambdas::OtherTable, 2, "[ 6 ]"}),
                         [](const ::testing::TestParamInfo<LambdaCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_packing_report_solve_test
}  // namespace vorlan::test
