/*
 * Turns a linearized problem into an LP, and the LP's final basis into the linear system behind
 * the normal step. The calls build on each other: setUp writes the LP at a point, solve runs it
 * and copies the results out of the facade, assemble reads those copies to choose the working set
 * and build K, and solveKKT solves with K. The bound arrays, the Jacobian and the radius must
 * describe the same point across this chain. Bound data comes as l - x and x - u, so a bound has
 * the sign convention of an inequality c(x) <= 0: not positive when satisfied.
 */
#include "nonlinear/sleqp/SleqpSubproblems.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/mipsolver/MipSolverException.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {

namespace sleqp_subproblems_detail {

using mipsolver::BasisStatus;
using mipsolver::BoundKind;

// Keeps K nonsingular when rows of A_W are linearly dependent. The price is a small shift: the
// second block reads A_W p = rhs + 1e-10 y, so the constraints are met up to 1e-10 times the
// multipliers.
constexpr double kRegularization = 1e-10;
constexpr double kElasticAgreement = 1e-12;

// A row whose slack is not basic sits at one of its bounds.
bool rowIsNonbasic(BasisStatus s) {
  return s == BasisStatus::Lower || s == BasisStatus::Upper || s == BasisStatus::Nonbasic;
}

}  // namespace sleqp_subproblems_detail

// Sets what stays the same from one setUp to the next: column and row kinds, and the elastic
// coefficients. setUp then rewrites the step bounds, costs, Jacobian entries and row bounds.
SleqpLpWrapper::SleqpLpWrapper(std::int64_t n, std::int64_t mE, std::int64_t mI)
    : space_{n, mE, mI}, nbRows_(mE + mI), nbSteps_(n) {
  using sleqp_subproblems_detail::BoundKind;
  const auto columns = static_cast<std::int32_t>(nbColumns());
  lp_.addVariables(columns);
  lp_.addConstraints(static_cast<std::int32_t>(nbRows_));
  // Elastic columns have no upper bound, so some choice of them satisfies the rows for whatever
  // step lies in the box. For an equality with J d + c = 0.3 the first elastic takes 0.3; with
  // -0.3 the second one does.
  for (std::int32_t j = static_cast<std::int32_t>(n); j < columns; ++j) {
    lp_.setVariableKind(j, BoundKind::Lower);
    lp_.setVariableLower(j, 0.0);
  }
  for (std::int64_t i = 0; i < mE; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    lp_.setConstraintKind(row, BoundKind::Fixed);
    lp_.setCoefficient(row, static_cast<std::int32_t>(n + i), -1.0);
    lp_.setCoefficient(row, static_cast<std::int32_t>(n + mE + i), 1.0);
  }
  // One elastic is enough here, because only an excess violates the row: J d + c = 0.3 needs e =
  // 0.3, while -0.3 needs e = 0.
  for (std::int64_t k = 0; k < mI; ++k) {
    const auto row = static_cast<std::int32_t>(mE + k);
    lp_.setConstraintKind(row, BoundKind::Upper);
    lp_.setConstraintLower(row, -std::numeric_limits<double>::infinity());
    lp_.setCoefficient(row, static_cast<std::int32_t>(n + 2 * mE + k), -1.0);
  }
  stepLower_.assign(static_cast<std::size_t>(n), 0.0);
  stepUpper_.assign(static_cast<std::size_t>(n), 0.0);
}

SleqpLpWrapper::~SleqpLpWrapper() = default;

void SleqpLpWrapper::setUp(const std::vector<double>& lowerMinusX, const std::vector<double>& xMinusUpper,
                           double radius, const SparseTripletMatrix& jacobian,
                           const std::vector<double>& constraintValues, const std::vector<double>& costs,
                           double weight) {
  using sleqp_subproblems_detail::BoundKind;
  const auto n = static_cast<std::size_t>(nbSteps_);
  for (std::size_t j = 0; j < n; ++j) {
    // Bounds of magnitude 1e20 count as absent in the facade; the radius
    // keeps every step column finite.
    const double lo = std::max(lowerMinusX[j], -radius);
    // With x = 0.3 in [0, 1] and radius 0.5 the inputs are -0.3 and -0.7, and the step range
    // becomes [-0.3, 0.5]: the model bound limits it below, the radius above.
    const double up = std::min(-xMinusUpper[j], radius);
    stepLower_[j] = lo;
    // Keeps the range from being empty when x lies outside its bounds by more than the radius: l -
    // x = 2 with radius 1 gives lo = 2 and up = 1, and the column is fixed at 2.
    stepUpper_[j] = std::max(lo, up);
    const auto col = static_cast<std::int32_t>(j);
    lp_.setVariableKind(col, BoundKind::Ranged);
    lp_.setVariableLower(col, stepLower_[j]);
    lp_.setVariableUpper(col, stepUpper_[j]);
    lp_.setObjectiveCoefficient(col, costs[j]);
  }
  for (std::int64_t j = nbSteps_; j < nbColumns(); ++j) lp_.setObjectiveCoefficient(static_cast<std::int32_t>(j), weight);
  if (nbRows_ == 0) return;
  // Entries the Jacobian no longer has must leave the facade: the old ones
  // are zeroed first, the new ones recorded after (the last record wins).
  for (std::size_t k = 0; k < heldRows_.size(); ++k) lp_.setCoefficient(heldRows_[k], heldCols_[k], 0.0);
  // Repeated positions have to be combined before recording; written one after the other, the last
  // would replace the others instead of adding to them.
  SparseTripletMatrix merged;
  merged.assign(jacobian);
  merged.sortAndMerge();
  heldRows_ = merged.rows;
  heldCols_ = merged.cols;
  for (std::size_t k = 0; k < merged.values.size(); ++k) {
    lp_.setCoefficient(merged.rows[k], merged.cols[k], merged.values[k]);
  }
  for (std::int64_t i = 0; i < nbRows_; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    const double rhs = -constraintValues[static_cast<std::size_t>(i)];
    // Equality rows get both bounds equal to -c; inequality rows keep the infinite lower bound set
    // at construction.
    if (i < space_.mE) lp_.setConstraintLower(row, rhs);
    lp_.setConstraintUpper(row, rhs);
  }
}

// After a stopped or failed solve the result vectors stay empty, except the bound multipliers,
// which keep their 2n entries at zero.
void SleqpLpWrapper::clearResults() {
  rowStatus_.clear();
  columnStatus_.clear();
  primal_.clear();
  reducedCosts_.clear();
  rowDuals_.clear();
  boundMultipliers_.assign(2 * static_cast<std::size_t>(nbSteps_), 0.0);
}

int SleqpLpWrapper::solve(int /*mode*/) {
  clearResults();
  // Lives for the whole call, so the callback is unregistered on each way out, including the
  // rethrow below.
  LpStopCallback stop(&lp_, this);
  // The working set is read from basis statuses, hence a simplex solve.
  lp_.setStringOption("solver", "simplex");
  lp_.setBoolOption("output_flag", false);
  try {
    lp_.Optimize();
  } catch (const mipsolver::MipSolverException& e) {
    // A stop asked through the ticks is a stop, not a failure.
    if (stop.interrupted() || (e.code() == mipsolver::MipSolverException::kInterrupted && stopped())) {
      status_ = kSleqpLpStopped;
      return status_;
    }
    throw;
  }
  // Catches a stop that is asked without the facade throwing; the result is then not read.
  if (checkStop()) {
    status_ = kSleqpLpStopped;
    return status_;
  }
  switch (lp_.getStatus()) {
    case mipsolver::SolveStatus::Optimal:
    case mipsolver::SolveStatus::DualFeasible:
      status_ = kSleqpLpSolved;
      break;
    case mipsolver::SolveStatus::PrimalFeasible:
    case mipsolver::SolveStatus::Feasible:
      status_ = kSleqpLpSolvedFeasible;
      break;
    default:
      status_ = kSleqpLpFailed;
      return status_;
  }
  readResults();
  return status_;
}

void SleqpLpWrapper::readResults() {
  using sleqp_subproblems_detail::BasisStatus;
  const auto columns = static_cast<std::int32_t>(nbColumns());
  const auto n = static_cast<std::int32_t>(nbSteps_);
  primal_.resize(static_cast<std::size_t>(columns));
  for (std::int32_t j = 0; j < columns; ++j) primal_[static_cast<std::size_t>(j)] = lp_.getVariableValue(j);
  columnStatus_.resize(static_cast<std::size_t>(n));
  reducedCosts_.resize(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    columnStatus_[k] = lp_.getVariableBasisStatus(j);
    reducedCosts_[k] = lp_.getReducedCost(j);
    // A column may rest on the trust radius rather than on a model bound, and its reduced cost is
    // recorded either way. With n = 3, column 1 at its upper bound fills entry 4.
    if (columnStatus_[k] == BasisStatus::Lower) boundMultipliers_[k] = reducedCosts_[k];
    if (columnStatus_[k] == BasisStatus::Upper) boundMultipliers_[static_cast<std::size_t>(n) + k] = reducedCosts_[k];
  }
  rowDuals_.resize(static_cast<std::size_t>(nbRows_));
  rowStatus_.resize(static_cast<std::size_t>(nbRows_));
  for (std::int64_t i = 0; i < nbRows_; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    rowDuals_[static_cast<std::size_t>(i)] = lp_.getConstraintDual(row);
    rowStatus_[static_cast<std::size_t>(i)] = lp_.getConstraintBasisStatus(row);
  }
}

LpStopCallback::LpStopCallback(mipsolver::MipSolver* facade, SleqpLpWrapper* wrapper)
    : facade_(facade), wrapper_(wrapper) {
  // The facade holds this object's address until the destructor runs, so both the facade and the
  // wrapper must outlive it.
  facade_->addCallback(this);
}

LpStopCallback::~LpStopCallback() { facade_->removeCallback(this); }

void LpStopCallback::tick(mipsolver::MipSolver* solver, std::int32_t) {
  if (wrapper_->checkStop()) {
    // Set before the interrupt, so that solve() can tell a requested stop from a genuine failure
    // when the facade throws.
    interrupted_ = true;
    (solver != nullptr ? solver : facade_)->interrupt();
  }
}

SleqpWorkSet::SleqpWorkSet(std::int64_t n, std::int64_t mE, std::int64_t mI)
    : space_{n, mE, mI}, n_(n), m_(mE + mI) {
  // A starting capacity, not a limit: W can also hold bounds, so n + |W| may exceed n + m.
  rhs_.reserve(static_cast<std::size_t>(n + m_));
  solution_.reserve(static_cast<std::size_t>(n + m_));
  kkt_.reserve(static_cast<std::size_t>(n + m_));
}

SleqpWorkSet::~SleqpWorkSet() = default;

void SleqpWorkSet::assemble(const SleqpLpWrapper& lp, const SparseTripletMatrix& jacobian,
                            const std::vector<double>& lowerMinusX, const std::vector<double>& xMinusUpper,
                            double lpRadius) {
  using sleqp_subproblems_detail::BasisStatus;
  notAssembled_ = true;
  working_.clear();
  const std::vector<BasisStatus>& rows = lp.rowStatuses();
  const std::vector<double>& values = lp.primalValues();
  const std::vector<BasisStatus>& columns = lp.columnStatuses();
  const auto n = static_cast<std::size_t>(n_);
  const auto mE = static_cast<std::size_t>(space_.mE);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!sleqp_subproblems_detail::rowIsNonbasic(rows[i])) continue;
    if (i < mE) {
      // Equal elastics cancel in the row, so the LP step satisfies J d = -c. With values 0.3 and 0
      // the step misses the linearized equality by 0.3, and the row stays out of W although it is
      // nonbasic.
      const double e1 = values[n + i];
      const double e2 = values[n + mE + i];
      if (relativeAbsDifference(e1, e2) > sleqp_subproblems_detail::kElasticAgreement) continue;
    }
    working_.insert(static_cast<std::int64_t>(i));
  }
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // Separates a model bound from the trust radius, so lpRadius must be the radius given to
    // setUp. With l = 0 and radius 0.5, x = 0.3 puts the lower bound in W; at x = 0.8 the column
    // stopped at -0.5, which is the radius, and the bound is left out.
    if (columns[j] == BasisStatus::Lower && -lowerMinusX[j] < lpRadius) {
      working_.insert(space_.lowerIndex(static_cast<std::int64_t>(j)));
    } else if (columns[j] == BasisStatus::Upper && -xMinusUpper[j] < lpRadius) {
      working_.insert(space_.upperIndex(static_cast<std::int64_t>(j)));
    }
  }
  buildMatrix(jacobian);
}

void SleqpWorkSet::setWorking(const std::set<std::int64_t>& working, const SparseTripletMatrix& jacobian) {
  notAssembled_ = true;
  working_ = working;
  buildMatrix(jacobian);
}

void SleqpWorkSet::buildMatrix(const SparseTripletMatrix& jacobian) {
  // The set yields increasing indices, so constraints come before bounds. Position w in this list
  // is row w of A_W and row n + w of K, and solveKKT fills its right-hand side in the same order.
  workingList_.assign(working_.begin(), working_.end());
  jacobianEntries_ = static_cast<std::int64_t>(jacobian.entryCount());
  // Row starts of the triplets (grouped by row, rows increasing).
  std::vector<std::size_t> starts(static_cast<std::size_t>(m_) + 1, 0);
  // Counts per row, shifted by one and then summed: rows {0, 0, 2} with m = 3 give starts {0, 2,
  // 2, 3}, so the empty row 1 has an empty range.
  for (std::int32_t r : jacobian.rows) starts[static_cast<std::size_t>(r) + 1] += 1;
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<std::size_t> order(jacobian.entryCount());
  {
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t k = 0; k < jacobian.entryCount(); ++k) order[next[static_cast<std::size_t>(jacobian.rows[k])]++] = k;
  }
  aw_.clear();
  aw_.nbRows = static_cast<std::int64_t>(workingList_.size());
  aw_.nbCols = n_;
  for (std::size_t w = 0; w < workingList_.size(); ++w) {
    const std::int64_t i = workingList_[w];
    const auto row = static_cast<std::int32_t>(w);
    if (space_.isConstraint(i)) {
      const auto r = static_cast<std::size_t>(i);
      for (std::size_t p = starts[r]; p < starts[r + 1]; ++p) {
        const std::size_t k = order[p];
        aw_.add(row, jacobian.cols[k], jacobian.values[k]);
      }
    } else {
      // The gradients of l - x and x - u, matching the signs used in solveKKT.
      aw_.add(row, static_cast<std::int32_t>(space_.variableOf(i)), space_.isLowerBound(i) ? -1.0 : 1.0);
    }
  }
  workingEntries_ = static_cast<std::int64_t>(aw_.entryCount());
  kkt_.clear();
  const std::int64_t size = n_ + static_cast<std::int64_t>(workingList_.size());
  kkt_.nbRows = size;
  kkt_.nbCols = size;
  // Leaves notAssembled_ set, so linearSolve refuses the empty matrix.
  if (workingList_.empty() || aw_.entryCount() == 0) return;
  for (std::int64_t j = 0; j < n_; ++j) kkt_.add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j), 1.0);
  // Each entry of A_W is recorded once, in the upper triangle of K; its mirror image is not added.
  for (std::size_t k = 0; k < aw_.entryCount(); ++k) {
    kkt_.add(aw_.cols[k], static_cast<std::int32_t>(n_ + aw_.rows[k]), aw_.values[k]);
  }
  for (std::size_t w = 0; w < workingList_.size(); ++w) {
    const auto p = static_cast<std::int32_t>(n_ + static_cast<std::int64_t>(w));
    kkt_.add(p, p, -sleqp_subproblems_detail::kRegularization);
  }
  notAssembled_ = false;
}

// The first n entries of z belong to the variables, the rest to W in workingList_ order. When K is
// not built, z is left untouched.
int SleqpWorkSet::linearSolve(const std::vector<double>& rhs, std::vector<double>& z) {
  if (notAssembled_) return kSleqpKktFailed;
  const auto size = static_cast<std::int32_t>(kkt_.nbRows);
  z.assign(static_cast<std::size_t>(size), 0.0);
  std::int32_t result = kLinearSolverNumericFailure;
  {
    StopCallback<SleqpWorkSet> stop(&solver_, this);
    LinearSolverOptions options;
    options.checkResidual = true;
    options.residualTolerance = 1e-10;
    result = solver_.solve(static_cast<std::int64_t>(kkt_.entryCount()), kkt_.rows.data(), kkt_.cols.data(),
                           kkt_.values.data(), size, rhs.data(), z.data(), nullptr, options);
  }
  if (result == kLinearSolverStopped) return kSleqpKktStopped;
  return result == kLinearSolverSuccess ? kSleqpKktSolved : kSleqpKktFailed;
}

int SleqpWorkSet::solveKKT(const std::vector<double>& constraintValues, const std::vector<double>& lowerMinusX,
                           const std::vector<double>& xMinusUpper, std::vector<double>& step) {
  // Zeroed first, so the caller gets n zeros on every outcome other than a completed solve.
  step.assign(static_cast<std::size_t>(n_), 0.0);
  // Must precede the next test: an empty W also leaves K unbuilt, but there it means a zero step,
  // not a failure.
  if (working_.empty()) return kSleqpKktSolved;
  if (notAssembled_) return kSleqpKktFailed;
  // The n zeros state p + A_W^T y = 0, which puts p in the row space of A_W and so makes it the
  // shortest solution. For one variable with row [2] and c = 4, the system p + 2y = 0, 2p = -4
  // gives p = -2, y = 1, up to the regularization.
  rhs_.assign(static_cast<std::size_t>(n_), 0.0);
  for (const std::int64_t i : workingList_) {
    if (space_.isConstraint(i)) {
      rhs_.push_back(-constraintValues[static_cast<std::size_t>(i)]);
    } else if (space_.isLowerBound(i)) {
      // The row is -p_j, so -(l - x) on the right gives p_j = l - x, a step exactly onto the
      // bound.
      rhs_.push_back(-lowerMinusX[static_cast<std::size_t>(space_.variableOf(i))]);
    } else {
      rhs_.push_back(-xMinusUpper[static_cast<std::size_t>(space_.variableOf(i))]);
    }
  }
  const int r = linearSolve(rhs_, solution_);
  if (r != kSleqpKktSolved) return r;
  if (checkStop()) return kSleqpKktStopped;
  // The trailing |W| values are the multipliers y, which are not part of the step.
  std::copy(solution_.begin(), solution_.begin() + n_, step.begin());
  return kSleqpKktSolved;
}

}  // namespace vorlan
