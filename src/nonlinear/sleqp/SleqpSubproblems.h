// The two sub-solvers of an SLEQP iteration.
//
// Constraint index space (shared with the algorithm): with n variables, mE
// equalities and mI inequalities c(x) <= 0, index i in [0, mE) is equality
// i, [mE, mE + mI) inequality i - mE, [mE + mI, mE + mI + n) the lower
// bound of variable i - mE - mI and [mE + mI + n, mE + mI + 2n) its upper
// bound.
//
// SleqpLpWrapper: the LP over the linearized problem with an l1 penalty
// inside an infinity-norm trust region, built and solved through the LP/MIP
// facade. Columns: n step columns d, then two elastic columns per equality
// (all the first ones, then all the second ones), then one per inequality.
// Rows: the mE equality rows J_i d - e+_i + e-_i = -c_i, then the mI rows
// J_i d - e_i <= -c_i. The LP's simplex ticks poll the wrapper's stop
// callbacks and interrupt the facade when one asks.
//
// SleqpWorkSet: the working set W chosen from the LP's basis and the
// symmetric matrix K = [I, A_W^T; A_W, -1e-10 I] over it (A_W: the Jacobian
// rows of the working constraints, -e_j for a working lower bound and +e_j
// for a working upper bound), factorized by the sparse LDL^T solver: the
// minimum-norm step onto the linearized working constraints and the
// least-squares multipliers both solve with K.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

// Classifies indices of the constraint index space.
struct SleqpIndexSpace {
  std::int64_t n = 0;
  std::int64_t mE = 0;
  std::int64_t mI = 0;

  bool isEquality(std::int64_t i) const noexcept { return i < mE; }
  bool isInequality(std::int64_t i) const noexcept { return i >= mE && i < mE + mI; }
  bool isConstraint(std::int64_t i) const noexcept { return i < mE + mI; }
  bool isLowerBound(std::int64_t i) const noexcept { return i >= mE + mI && i < mE + mI + n; }
  bool isUpperBound(std::int64_t i) const noexcept { return i >= mE + mI + n; }
  std::int64_t variableOf(std::int64_t i) const noexcept { return isLowerBound(i) ? i - mE - mI : i - mE - mI - n; }
  std::int64_t lowerIndex(std::int64_t j) const noexcept { return mE + mI + j; }
  std::int64_t upperIndex(std::int64_t j) const noexcept { return mE + mI + n + j; }
};

// Statuses of SleqpLpWrapper::solve.
inline constexpr int kSleqpLpSolved = 0;
inline constexpr int kSleqpLpSolvedFeasible = 1;
inline constexpr int kSleqpLpStopped = 2;
inline constexpr int kSleqpLpFailed = 3;

class SleqpLpWrapper : public Stoppable {
public:
  SleqpLpWrapper(std::int64_t n, std::int64_t mE, std::int64_t mI);
  ~SleqpLpWrapper() override;

  // Sets the LP at the point: step columns bounded by max(l_j - x_j,
  // -radius) and min(u_j - x_j, radius); with constraints, the matrix from
  // the Jacobian triplets (rows mE + mI, columns n, grouped by row) and the
  // row bounds from c(x); the costs on the step columns and `weight` on
  // every elastic column.
  void setUp(const std::vector<double>& lowerMinusX, const std::vector<double>& xMinusUpper, double radius,
             const SparseTripletMatrix& jacobian, const std::vector<double>& constraintValues,
             const std::vector<double>& costs, double weight);
  // Runs the simplex and reads the result. kSleqpLpStopped when a stop
  // callback asked (also when the facade was interrupted by it), else the
  // facade's model status mapped to 0, 1 or 3. Other facade failures
  // propagate as MipSolverException.
  int solve(int mode);

  int status() const noexcept { return status_; }
  std::int64_t nbRows() const noexcept { return nbRows_; }
  std::int64_t nbColumns() const noexcept { return nbSteps_ + 2 * space_.mE + space_.mI; }
  const SleqpIndexSpace& space() const noexcept { return space_; }
  mipsolver::MipSolver& facade() noexcept { return lp_; }

  // Results of the last solve.
  const std::vector<double>& primalValues() const noexcept { return primal_; }
  const std::vector<double>& rowDuals() const noexcept { return rowDuals_; }
  const std::vector<mipsolver::BasisStatus>& rowStatuses() const noexcept { return rowStatus_; }
  const std::vector<mipsolver::BasisStatus>& columnStatuses() const noexcept { return columnStatus_; }
  const std::vector<double>& reducedCosts() const noexcept { return reducedCosts_; }
  // 2n entries: the reduced cost of step column j at entry j when the column
  // ends at its lower bound, at n + j when at its upper bound, 0 elsewhere.
  const std::vector<double>& boundMultipliers() const noexcept { return boundMultipliers_; }
  // The step columns' bounds of the last setUp.
  const std::vector<double>& stepLower() const noexcept { return stepLower_; }
  const std::vector<double>& stepUpper() const noexcept { return stepUpper_; }

private:
  void clearResults();
  void readResults();

  SleqpIndexSpace space_;
  int status_ = kSleqpLpFailed;
  std::int64_t nbRows_;
  std::int64_t nbSteps_;
  mipsolver::MipSolver lp_;
  // The Jacobian entries the facade holds, to be zeroed at the next set-up.
  std::vector<std::int32_t> heldRows_;
  std::vector<std::int32_t> heldCols_;
  std::vector<double> stepLower_;
  std::vector<double> stepUpper_;
  std::vector<mipsolver::BasisStatus> rowStatus_;
  std::vector<mipsolver::BasisStatus> columnStatus_;
  std::vector<double> primal_;
  std::vector<double> reducedCosts_;
  std::vector<double> rowDuals_;
  std::vector<double> boundMultipliers_;
};

// Interrupts the facade at a simplex tick when the wrapper's stop callbacks
// ask. Registered at construction, removed at destruction.
class LpStopCallback final : public mipsolver::MipSolverCallbackTick {
public:
  LpStopCallback(mipsolver::MipSolver* facade, SleqpLpWrapper* wrapper);
  ~LpStopCallback() override;
  LpStopCallback(const LpStopCallback&) = delete;
  LpStopCallback& operator=(const LpStopCallback&) = delete;

  void tick(mipsolver::MipSolver* solver, std::int32_t where) override;

  bool interrupted() const noexcept { return interrupted_; }

private:
  mipsolver::MipSolver* facade_;
  SleqpLpWrapper* wrapper_;
  bool interrupted_ = false;
};

// Results of SleqpWorkSet::solveKKT and linearSolve.
inline constexpr int kSleqpKktSolved = 0;
inline constexpr int kSleqpKktFailed = 1;
inline constexpr int kSleqpKktStopped = 2;

class SleqpWorkSet : public Stoppable {
public:
  SleqpWorkSet(std::int64_t n, std::int64_t mE, std::int64_t mI);
  ~SleqpWorkSet() override;

  // Rebuilds W from the LP result (equality rows nonbasic whose two elastic
  // columns agree, inequality rows nonbasic, bounds whose step column ends
  // at a bound nearer x than the LP radius) and the matrix K over it. K is
  // built only when W is not empty and A_W has an entry.
  void assemble(const SleqpLpWrapper& lp, const SparseTripletMatrix& jacobian, const std::vector<double>& lowerMinusX,
                const std::vector<double>& xMinusUpper, double lpRadius);
  // The minimum-norm step p with A_W p = -c_W (for bounds: p_j = l_j - x_j,
  // resp. u_j - x_j). 0 with a zero step when W is empty; 1 when K is not
  // built or the solve failed; 2 when stopped.
  int solveKKT(const std::vector<double>& constraintValues, const std::vector<double>& lowerMinusX,
               const std::vector<double>& xMinusUpper, std::vector<double>& step);
  // Solves K z = rhs (n + |W| entries). 0 on success, 1 on failure, 2 when
  // stopped.
  int linearSolve(const std::vector<double>& rhs, std::vector<double>& z);

  const std::set<std::int64_t>& working() const noexcept { return working_; }
  std::size_t size() const noexcept { return workingList_.size(); }
  const std::vector<std::int32_t>& workingList() const noexcept { return workingList_; }
  bool notAssembled() const noexcept { return notAssembled_; }
  const SparseTripletMatrix& matrix() const noexcept { return kkt_; }
  const SleqpIndexSpace& space() const noexcept { return space_; }
  // The rows of A_W (|W| rows, n columns), in the order of W.
  const SparseTripletMatrix& workingRows() const noexcept { return aw_; }
  // Replaces W (for callers that choose it themselves) and builds K.
  void setWorking(const std::set<std::int64_t>& working, const SparseTripletMatrix& jacobian);

private:
  void buildMatrix(const SparseTripletMatrix& jacobian);

  SleqpIndexSpace space_;
  std::set<std::int64_t> working_;
  std::vector<std::int32_t> workingList_;
  std::int64_t n_;
  std::int64_t m_;
  std::int64_t jacobianEntries_ = 0;
  std::int64_t workingEntries_ = 0;
  SparseTripletMatrix aw_;
  SparseTripletMatrix kkt_;
  std::vector<double> rhs_;
  std::vector<double> solution_;
  IpmLinearSolver solver_;
  bool notAssembled_ = true;
};

}  // namespace vorlan
