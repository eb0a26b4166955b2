/*
 * Chooses a small set of variables by a covering MIP, dives over them and solves the linear
 * problem that remains. The MIP has one binary column per variable of the factored model, with the
 * same index, so rows and cover entries can use variable indices directly. buildCover reads the
 * bounds as they are before the dive, and run then sorts the cover, dives and calls
 * solveRemainingProblem. That last step relies on solution.values holding the dive's point, both
 * to update the relaxation and to start the LP or MIP. The cover is state of one run and is
 * emptied at its end.
 */
#include "nonlinear/minlp/heuristics/UnderCover.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/heuristics/BasicDiving.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/MipCallbackAdaptors.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

namespace under_cover {

// The node budget of the remaining MIP per variable of the model, and the
// fixed part of it.
constexpr std::int64_t kNodesPerVariable = 10;
constexpr std::int64_t kNodeBudgetBase = 100;

// The bounds must be exactly 0 and 1: an integer variable already fixed to 0 or 1 is not binary
// here and is caught by isFixedIn instead.
bool isBinaryIn(const FactoredDomain& domain, std::uint64_t v) {
  return domain.integer[v] && domain.lowerBounds[v] == 0.0 && domain.upperBounds[v] == 1.0;
}

bool isFixedIn(const FactoredDomain& domain, std::uint64_t v) {
  return isFixedInterval(domain.lowerBounds[v], domain.upperBounds[v]);
}

// A solution of the relaxation's solver-side model sized for `dual`, its
// values started from the factored point `start`.
SolverSolution solverSolutionFor(const AbstractModel& dual, const std::vector<double>& start) {
  // The model counts are signed, so a negative one is raised to 0 before the cast to an unsigned
  // size.
  SolverSolution result(static_cast<std::uint64_t>(std::max(0, dual.nbVariables())),
                        static_cast<std::uint64_t>(std::max(0, dual.nbEqualities())),
                        static_cast<std::uint64_t>(std::max(0, dual.nbInequalities())), false, false);
  // The solver-side model may have more or fewer columns than the factored point has values; only
  // the common prefix is copied, and further columns keep the value the constructor gave them.
  const std::size_t n = std::min(result.values.size(), start.size());
  std::copy(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(n), result.values.begin());
  return result;
}

}  // namespace under_cover

UnderCover::UnderCover(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                       MinlpStatistics& statistics, DivingRelaxation& diving, AbstractSolver& relaxationSolver,
                       ConvexRelaxation& convex)
    : PrimalHeuristic(dffSolution, model, random, statistics), convex_(&convex) {
  name = "UnderCover";
  relaxation = &diving;
  solver = &relaxationSolver;
}

bool UnderCover::isEnabled() { return parameters->minlpUnderCover && !model->keepQuadratic && fbbt != nullptr; }

double* UnderCover::bestValueStatistic() { return &statistics->primal.underCover; }

void UnderCover::addPairRow(mipsolver::MipSolver& mip, std::uint64_t a, std::uint64_t b) {
  // A product of a variable with itself has no second factor to choose, so it forces its column,
  // and no row names the same column twice.
  if (a == b) {
    addForcingRow(mip, a);
    return;
  }
  const std::int32_t columns[2] = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
  const double values[2] = {1.0, 1.0};
  mip.addConstraint(2, columns, values, mipsolver::BoundKind::Lower, 1.0, 0.0);
}

void UnderCover::addForcingRow(mipsolver::MipSolver& mip, std::uint64_t a) {
  const std::int32_t column = static_cast<std::int32_t>(a);
  const double value = 1.0;
  mip.addConstraint(1, &column, &value, mipsolver::BoundKind::Lower, 1.0, 0.0);
}

void UnderCover::addAllButOneRow(mipsolver::MipSolver& mip, const std::vector<std::uint64_t>& variables) {
  // For an empty list the unsigned count minus 1 below would wrap around to a huge right-hand
  // side.
  if (variables.empty()) return;
  std::vector<std::int32_t> columns;
  for (const std::uint64_t v : variables) columns.push_back(static_cast<std::int32_t>(v));
  const std::vector<double> values(columns.size(), 1.0);
  // At most one operand may stay out of the cover. Three operands give a sum >= 2; a single
  // operand gives a sum >= 0, which holds anyway, as the minimum or maximum of one variable is
  // that variable.
  mip.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(),
                    mipsolver::BoundKind::Lower, static_cast<double>(columns.size() - 1), 0.0);
}

void UnderCover::addCoverRows(mipsolver::MipSolver& mip) const {
  const FactoredModel& m = *model;
  const FactoredDomain& domain = m.domain;
  for (const MinRelation& r : m.minRelations) addAllButOneRow(mip, r.operands);
  for (const MaxRelation& r : m.maxRelations) addAllButOneRow(mip, r.operands);
  for (const PiecewiseRelation& r : m.piecewiseRelations) addForcingRow(mip, r.argument);
  for (const ComparisonRelation& r : m.comparisonRelations) {
    // An equality test that is fixed to false still leaves the argument free on both sides of the
    // compared value, so fixing the result is not enough. For the other kinds either variable
    // covers the relation.
    if (r.kind == ComparisonRelation::kEqual) {
      addForcingRow(mip, r.argument);
    } else {
      addPairRow(mip, r.argument, r.result);
    }
  }
  for (const AbsRelation& r : m.absRelations) {
    // Only a range with zero strictly inside needs a row: on [-2, 3] the absolute value has a
    // kink, while on [0, 3] it is the argument itself.
    if (domain.lowerBounds[r.argument] < 0.0 && 0.0 < domain.upperBounds[r.argument]) addForcingRow(mip, r.argument);
  }
  for (const UnaryRelation& r : m.unaryRelations) {
    // On a monotone range, fixing the result also settles the argument, so either one will do.
    // Elsewhere one result may belong to several arguments, as 1 does to both -1 and 1 for an even
    // curve on [-2, 2], and the argument itself has to be fixed.
    if (r.isMonotoneOn(domain.lowerBounds[r.argument], domain.upperBounds[r.argument])) {
      addPairRow(mip, r.argument, r.result);
    } else {
      addForcingRow(mip, r.argument);
    }
  }
  // A periodic function takes the same value at many arguments, so its result cannot stand in for
  // the argument.
  for (const TrigoRelation& r : m.trigoRelations) addForcingRow(mip, r.argument);
  for (const OddPowerRelation& r : m.oddPowerRelations) addPairRow(mip, r.argument, r.result);
  for (const ProductRelation& r : m.productRelations) addPairRow(mip, r.argument, r.result);
  for (const BilinearRelation& r : m.bilinearRelations) {
    const std::uint64_t x = r.factor1;
    const std::uint64_t y = r.factor2;
    // A product with a binary factor can be written with linear rows as long as the other factor
    // is bounded and integrality is kept, so it asks for no cover variable.
    if (under_cover::isBinaryIn(domain, x) || under_cover::isBinaryIn(domain, y)) continue;
    // A fixed factor makes the term linear already: with x = 3 the product is 3 y.
    if (under_cover::isFixedIn(domain, x) || under_cover::isFixedIn(domain, y)) continue;
    addPairRow(mip, x, y);
  }
}

bool UnderCover::buildCover() {
  cover.clear();
  const std::uint64_t n = model->nbVariables;
  if (n == 0) return false;
  mipsolver::MipSolver mip;
  mip.addVariables(static_cast<std::int32_t>(n));
  for (std::uint64_t v = 0; v < n; ++v) {
    const auto column = static_cast<std::int32_t>(v);
    mip.setVariableIntegrality(column, mipsolver::Integrality::Binary);
    // Unit costs under minimization make the objective the number of variables in the cover.
    mip.setObjectiveCoefficient(column, 1.0);
  }
  mip.setMaximize(false);
  addCoverRows(mip);
  // Without a row the cover is empty: nothing to solve.
  if (mip.constraintCount() == 0) return false;
  {
    MipStopCallback stop(&mip, solver);
    mip.Optimize();
  }
  const mipsolver::SolveStatus status = mip.getStatus();
  // A feasible cover without proof of optimality still satisfies the covering rows; it may only be
  // larger than necessary, which makes the dive longer.
  if (status != mipsolver::SolveStatus::Optimal && status != mipsolver::SolveStatus::Feasible) return false;
  for (std::uint64_t v = 0; v < n; ++v) {
    // Binary values come back with solver noise, so 0.9999999 has to count as chosen.
    if (mip.getVariableValue(static_cast<std::int32_t>(v)) >= 0.5) cover.push_back(v);
  }
  return !cover.empty();
}

bool UnderCover::solveRemainingProblem() {
  FactoredModel& m = *model;
  // The relaxation has to be updated at the dive's point before a dual model is built over it,
  // since both branches below take their rows from convex_.
  convex_->updateAtPoint(solution.values);
  if (m.checkStop()) return false;
  if (m.nbBinaries + m.nbGeneralIntegers > 0) {
    MipDualModel dual(*parameters, *convex_);
    MIPSolver mip(&dual, parameters);
    // The product is formed in 64 bits and cut to the 32-bit parameter afterwards. A model with 50
    // variables gets 10 * (50 + 100) = 1500 nodes.
    const std::int64_t nodes =
        under_cover::kNodesPerVariable * (static_cast<std::int64_t>(m.nbVariables) + under_cover::kNodeBudgetBase);
    mip.facade().setIntParameter(mipsolver::kParamNodeLimit, static_cast<std::int32_t>(std::min<std::int64_t>(
                                                                 nodes, std::numeric_limits<std::int32_t>::max())));
    SolverSolution result = under_cover::solverSolutionFor(dual, solution.values);
    {
      SolverStoppingCallback stopping(&mip, model);
      mip.solve(result, nullptr);
    }
    const std::uint16_t status = result.status;
    // Only these three outcomes discard the run. Another status, such as one from a stopped
    // search, goes on to the size test and can still deliver its point.
    if (status == kSolverStatusFail || status == kSolverStatusInconsistent || status == kSolverStatusPresolveFailure) {
      return false;
    }
    // A run stopped before any point gives nothing to report.
    if (result.values.size() < m.nbVariables) return false;
    // Columns beyond the variables of the factored model belong to the relaxation alone and are
    // cut off.
    result.values.resize(m.nbVariables);
    solution.values = result.values;
    solution.status = status;
    solution.objective = result.objective;
    // Unlike the LP branch, this one returns without a check on the DFF: success here means only
    // that the MIP delivered a point.
    return true;
  }
  LPDualModel dual(*parameters, *convex_);
  LPSolver lp(&dual, parameters, 0, -1);
  SolverSolution result = under_cover::solverSolutionFor(dual, solution.values);
  std::uint64_t violations = 0;
  {
    SolverStoppingCallback stopping(&lp, model);
    lp.solve(result, nullptr);
  }
  if (result.values.size() < m.nbVariables) return false;
  result.values.resize(m.nbVariables);
  solution.values = result.values;
  solution.status = result.status;
  solution.objective = result.objective;
  // The LP point is checked on the DFF here: only a point that holds
  // makes the run a success.
  notifyFactoredSolution(solution.values, nullptr, nullptr, &value, &violations);
  return violations == 0;
}

bool UnderCover::run() {
  ScopedTimer timer(statistics->time.undercover);
  const bool covered = buildCover();
  if (!covered) return false;
  sortInDiveOrder(*model, cover);
  // The remaining problem is attempted only after a successful dive, as the cover must be fixed
  // for it to be linear.
  const bool success = dive(cover) && solveRemainingProblem();
  cover.clear();
  return success;
}

}  // namespace vorlan
