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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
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



// An LP shaped as the linearization sends a min of two products: integer
// terms x0, x1 priced into two continuous copies t0, t1 by equalities the
// engine divides by 2^-19, and z <= t0, z <= t1 maximised. The copies'
// ranges reach 1e8; in the rows they stand at 2^-19 beside the integers'
// prices of 0.3-130.
struct MinOfProducts {
  double price[2][2];  // t_k = price[k][0] x0 + price[k][1] x1 + offset[k]
  double offset[2];
  double lower[2];     // x_j in [lower[j], upper[j]]
  double upper[2];
  // A point of the box whose values the copies' and z's lower bounds are
  // raised to, as a search's incumbent and its bound tightening do (none:
  // the least values the box allows).
  double point[2];
  bool raised = true;

  double copy(int k, const double* x) const { return price[k][0] * x[0] + price[k][1] * x[1] + offset[k]; }
};

void loadMinOfProducts(OsiClpSolverInterface& lp, const MinOfProducts& m) {
  constexpr double kRowScale = 0x1p-19;
  const double inf = lp.getInfinity();
  CoinPackedMatrix rows(false, 0, 0);
  rows.setDimensions(0, 5);
  std::vector<double> rowLower, rowUpper;
  double tLower[2], tUpper[2];
  for (int k = 0; k < 2; ++k) {
    CoinPackedVector row;
    row.insert(0, m.price[k][0] * kRowScale);
    row.insert(1, m.price[k][1] * kRowScale);
    row.insert(2 + k, -kRowScale);
    rows.appendRow(row);
    rowLower.push_back(-m.offset[k] * kRowScale);
    rowUpper.push_back(-m.offset[k] * kRowScale);
    tLower[k] = tUpper[k] = m.offset[k];
    for (int j = 0; j < 2; ++j) {
      tLower[k] += std::min(m.price[k][j] * m.lower[j], m.price[k][j] * m.upper[j]);
      tUpper[k] += std::max(m.price[k][j] * m.lower[j], m.price[k][j] * m.upper[j]);
    }
    // At most three quarters of the way up the copy's range, so that the
    // box keeps more than a sliver.
    if (m.raised) tLower[k] = std::min(m.copy(k, m.point), tLower[k] + 0.75 * (tUpper[k] - tLower[k]));
  }
  for (int k = 0; k < 2; ++k) {
    CoinPackedVector row;
    row.insert(4, 1.0);
    row.insert(2 + k, -1.0);
    rows.appendRow(row);
    rowLower.push_back(-inf);
    rowUpper.push_back(0.0);
  }
  const double lower[5] = {m.lower[0], m.lower[1], tLower[0], tLower[1], std::min(tLower[0], tLower[1])};
  const double upper[5] = {m.upper[0], m.upper[1], tUpper[0], tUpper[1], std::max(tUpper[0], tUpper[1])};
  const double cost[5] = {0.0, 0.0, 0.0, 0.0, -1.0};
  lp.loadProblem(rows, lower, upper, cost, rowLower.data(), rowUpper.data());
  lp.messageHandler()->setLogLevel(0);
}

void unscaled(OsiClpSolverInterface& lp) {
  lp.getModelPtr()->scaling(0);
  lp.setHintParam(OsiDoScale, false, OsiHintDo);
}

// The LP's optimum by a second method: CLP scaled, its primal simplex
// from scratch on a copy of the model with the same bounds.
double referenceOptimum(const OsiSolverInterface& model) {
  OsiClpSolverInterface lp;
  lp.loadProblem(*model.getMatrixByCol(), model.getColLower(), model.getColUpper(), model.getObjCoefficients(),
                 model.getRowLower(), model.getRowUpper());
  lp.messageHandler()->setLogLevel(0);
  lp.initialSolve();
  EXPECT_TRUE(lp.isProvenOptimal());
  return lp.getObjValue();
}

std::string describe(const MinOfProducts& m) {
  std::ostringstream out;
  out.precision(17);
  for (int k = 0; k < 2; ++k) {
    out << "t" << k << " = " << m.price[k][0] << " x0 + " << m.price[k][1] << " x1 + " << m.offset[k] << "; ";
  }
  out << "x0 in [" << m.lower[0] << ", " << m.upper[0] << "], x1 in [" << m.lower[1] << ", " << m.upper[1]
      << "]";
  if (m.raised) out << ", the copies at least their values at (" << m.point[0] << ", " << m.point[1] << ")";
  return out.str();
}

// Unscaled, CLP refused the pivot that raises t0 (2^-19 in its row, beside
// an equality whose slack was basic at 0) and reported the LP optimal with
// t0 at its lower bound and its reduced cost -1: max min(30021317 x1 -
// 178894 x0, 68440170 x1 - x0 - 73270324) over x0 <= 3, 3 <= x1 <= 8 was
// taken at 89706163 for 240170536, and the search closed there. The
// solver finds such a stall by the reduced cost left, re-solves scaled and
// then unscaled from that basis.
TEST_F(PolledClpTest, AnUnscaledSolveLeftShortByARefusedPivotReachesTheOptimum) {
  StoppableRun fresh;
  PolledClp stalled{fresh.context};
  const MinOfProducts m{{{-178894, 30021317}, {-1, 68440170}}, {0, -73270324}, {0, 3}, {3, 8}, {2, 3}, true};
  loadMinOfProducts(stalled, m);
  unscaled(stalled);
  stalled.initialSolve();
  ASSERT_TRUE(stalled.isProvenOptimal());
  EXPECT_DOUBLE_EQ(stalled.getObjValue(), -240170536.0);
  EXPECT_FALSE(fresh.context.boundsUnsettled.load());
}

// Random models of that shape, prices of 1 to 1e8 either sign, solved
// unscaled by the polled solver, first and after a branch's bound: each
// ends optimal, never short of the scaled solver's optimum, unless the
// run's bounds are marked unsettled (rarely). The unscaled rows may pass
// the optimum by the primal tolerance over the rows' factor.
TEST_F(PolledClpTest, UnscaledSolvesOfBigPricesBesideExactlyScaledRowsReachTheOptimum) {
  std::mt19937_64 random(20270104);
  const auto price = [&] {
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(0.0, 8.0)(random));
    return std::round(random() % 2 == 0 ? magnitude : -magnitude);
  };
  const auto between = [&](double a, double b) { return a + double(random() % std::uint64_t(b - a + 1)); };
  int unsettled = 0;
  for (int instance = 0; instance < 400; ++instance) {
    MinOfProducts m{{{price(), price()}, {price(), price()}}, {std::round(price() * 4), std::round(price() * 4)}, {}, {}, {}, true};
    for (int j = 0; j < 2; ++j) {
      m.lower[j] = between(-3, 3);
      m.upper[j] = between(m.lower[j] + 1, m.lower[j] + 10);
      m.point[j] = between(m.lower[j], m.upper[j]);
    }
    // Half the models keep the copies' lower bounds at their least.
    m.raised = instance % 2 == 0;
    StoppableRun fresh;
    PolledClp lp{fresh.context};
    loadMinOfProducts(lp, m);
    unscaled(lp);
    // Each solve ends at the optimum or marks the bounds unsettled; no
    // optimum is short of the reference's.
    const auto check = [&](const char* what) {
      if (fresh.context.boundsUnsettled.load()) return;
      ASSERT_TRUE(lp.isProvenOptimal()) << what << ": " << describe(m);
      // The slop the solver leaves to its dual tolerance, 1e-7 of the
      // objective.
      const double tolerance = 2e-7 * std::max(1.0, std::fabs(lp.getObjValue()));
      EXPECT_LE(lp.getObjValue(), referenceOptimum(lp) + tolerance) << what << ": " << describe(m);
    };
    lp.initialSolve();
    check("first solve");
    // A branch's bound on x1 over the point, re-solved from the basis.
    lp.setColLower(1, m.point[1]);
    lp.resolve();
    check("re-solve with x1 at least the point's");
    if (fresh.context.boundsUnsettled.load()) ++unsettled;
  }
  EXPECT_LE(unsettled, 4);
}

}  // namespace polled_clp_test
}  // namespace vorlan::mipsolver::testing
