// CBC's LP solver under a stop: a solve asked once the run winds down is
// abandoned at once, and what CBC and CGL read of the solver afterwards
// stays well formed. A heuristic's mini branch-and-bound preprocesses its
// sub-model with CGL, searches it, then postsolves; a stop that arrived
// during the search abandons the postsolve's own solve of a model it has
// just loaded, and CGL reads that solve's basis without asking whether it
// succeeded.
#include <CbcModel.hpp>
#include <CglPreProcess.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinPackedVector.hpp>
#include <CoinWarmStartBasis.hpp>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "algorithms/mipsolver/MipSolverCallbackStorage.h"
#include "algorithms/mipsolver/PolledClp.h"
#include "algorithms/mipsolver/RunContext.h"

namespace vorlan::mipsolver::testing {
namespace polled_clp_test {

struct StoppableRun {
  MipSolverCallbackStorage callbacks;
  std::atomic<bool> stop{false};
  RunContext context{nullptr, callbacks, stop};
};

void loadModel(PolledClp& lp);

// The model below loaded into a solver of a run not yet stopped.
class PolledClpTest : public ::testing::Test {
protected:
  void SetUp() override { loadModel(lp); }

  StoppableRun run;
  PolledClp lp{run.context};
};

// Three knapsack rows over eight integers in [0, 3] and one free float
// tied to them by an equality, maximising the integers' values: large
// enough that CGL's preprocessing keeps a model to search.
void loadModel(PolledClp& lp) {
  constexpr int kIntegers = 8;
  const int weights[3][kIntegers] = {{5, 7, 3, 9, 4, 6, 8, 2}, {3, 2, 8, 4, 7, 5, 1, 6}, {6, 4, 5, 2, 3, 8, 7, 9}};
  const double capacities[3] = {29, 31, 27};
  const double values[kIntegers] = {7, 9, 4, 11, 6, 8, 10, 3};
  CoinPackedMatrix rows(false, 0, 0);
  rows.setDimensions(0, kIntegers + 1);
  std::vector<double> rowLower, rowUpper;
  for (int r = 0; r < 3; ++r) {
    CoinPackedVector row;
    for (int j = 0; j < kIntegers; ++j) row.insert(j, weights[r][j]);
    rows.appendRow(row);
    rowLower.push_back(-lp.getInfinity());
    rowUpper.push_back(capacities[r]);
  }
  CoinPackedVector tie;
  for (int j = 0; j < kIntegers; ++j) tie.insert(j, 1.0);
  tie.insert(kIntegers, -1.0);
  rows.appendRow(tie);
  rowLower.push_back(0.0);
  rowUpper.push_back(0.0);
  std::vector<double> lower(kIntegers, 0.0), upper(kIntegers, 3.0), cost;
  for (double v : values) cost.push_back(-v);
  lower.push_back(-lp.getInfinity());
  upper.push_back(lp.getInfinity());
  cost.push_back(0.0);
  lp.loadProblem(rows, lower.data(), upper.data(), cost.data(), rowLower.data(), rowUpper.data());
  for (int j = 0; j < kIntegers; ++j) lp.setInteger(j);
  lp.messageHandler()->setLogLevel(0);
}

void expectShapedBasis(const OsiSolverInterface& lp) {
  const std::unique_ptr<CoinWarmStart> start(lp.getWarmStart());
  const auto* basis = dynamic_cast<const CoinWarmStartBasis*>(start.get());
  ASSERT_NE(basis, nullptr);
  EXPECT_EQ(basis->getNumStructural(), lp.getNumCols());
  EXPECT_EQ(basis->getNumArtificial(), lp.getNumRows());
}

// A model loaded and never solved, its first solve asked after the stop:
// abandoned, with a slack basis of its shape (free columns free, the
// others at a finite bound).
TEST_F(PolledClpTest, AFirstSolveAfterTheStopLeavesTheSlackBasis) {
  run.stop.store(true);
  lp.initialSolve();
  EXPECT_TRUE(lp.isAbandoned());
  EXPECT_FALSE(lp.isProvenOptimal());
  expectShapedBasis(lp);
  const std::unique_ptr<CoinWarmStart> start(lp.getWarmStart());
  const auto& basis = dynamic_cast<const CoinWarmStartBasis&>(*start);
  for (int i = 0; i < lp.getNumRows(); ++i) EXPECT_EQ(basis.getArtifStatus(i), CoinWarmStartBasis::basic) << i;
  for (int j = 0; j < 8; ++j) EXPECT_EQ(basis.getStructStatus(j), CoinWarmStartBasis::atLowerBound) << j;
  EXPECT_EQ(basis.getStructStatus(8), CoinWarmStartBasis::isFree);
}

// A solved model keeps its own basis through an abandoned re-solve.
TEST_F(PolledClpTest, AResolveAfterTheStopKeepsTheLastBasis) {
  lp.initialSolve();
  ASSERT_TRUE(lp.isProvenOptimal());
  const std::unique_ptr<CoinWarmStart> solved(lp.getWarmStart());
  run.stop.store(true);
  lp.setColUpper(0, 1.0);
  lp.resolve();
  EXPECT_TRUE(lp.isAbandoned());
  const std::unique_ptr<CoinWarmStart> kept(lp.getWarmStart());
  const auto& before = dynamic_cast<const CoinWarmStartBasis&>(*solved);
  const auto& after = dynamic_cast<const CoinWarmStartBasis&>(*kept);
  ASSERT_EQ(after.getNumStructural(), before.getNumStructural());
  for (int j = 0; j < lp.getNumCols(); ++j) EXPECT_EQ(after.getStructStatus(j), before.getStructStatus(j)) << j;
  for (int i = 0; i < lp.getNumRows(); ++i) EXPECT_EQ(after.getArtifStatus(i), before.getArtifStatus(i)) << i;
}

// The mini branch-and-bound's steps: preprocess, search the preprocessed
// model, the stop, then the postsolve. It ends normally, and the original
// model it leaves has a basis of its shape.
TEST_F(PolledClpTest, APostsolveAfterTheStopEndsNormally) {
  lp.initialSolve();
  ASSERT_TRUE(lp.isProvenOptimal());
  CglPreProcess process;
  process.messageHandler()->setLogLevel(0);
  OsiSolverInterface* reduced = process.preProcessNonDefault(lp, 0, 5);
  ASSERT_NE(reduced, nullptr);
  CbcModel search(*reduced);
  search.setLogLevel(0);
  search.branchAndBound();
  ASSERT_NE(search.bestSolution(), nullptr);
  search.solver()->setColSolution(search.bestSolution());
  run.stop.store(true);
  process.postProcess(*search.solver());
  ASSERT_NE(process.originalModel(), nullptr);
  expectShapedBasis(*process.originalModel());
}

}  // namespace polled_clp_test
}  // namespace vorlan::mipsolver::testing
