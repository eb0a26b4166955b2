/*
 * Minimises the augmented Lagrangian in x, without bounds or over a box, by spectral, conjugate
 * gradient, Newton or QP-step iterations. Each pass of a loop writes a direction into the current
 * point, has the line search look for a trial along it, and on acceptance makes that trial the
 * current point. The loops share one IterData and a restart counter, which also tells them whether
 * the previous point may be used. The Newton engines only supply directions and fall back to
 * scaled steepest descent when their system gives none. selectMethod must run before
 * prepareStructures and solve, because it creates the engines those two use.
 */
#include "nonlinear/al/AlSubSolvers.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/al/SpqsqpEngine.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/models/NLPALModel.h"

extern "C" {
// LAPACK's symmetric indefinite solver, called by its Fortran name: every argument goes by pointer
// and the length of uplo is passed last by value. It overwrites a with the factors and b with the
// solution, so the caller must keep its own copy of a matrix it wants to reuse.
void dsysv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, double* work, const int* lwork, int* info, std::size_t uploLength);
}

namespace vorlan {

// ----------------------------------------------------------- TruncatedNewton

TruncatedNewton::TruncatedNewton(NLPALModel* model, IterData* data) : model_(model), data_(data) {
  // The work vectors are sized once, so n must stay the same for the life of the engine.
  const std::size_t n = data->n;
  hp_.assign(n, 0.0);
  p_.assign(n, 0.0);
  r_.assign(n, 0.0);
}

// Solves (H + shift I) d = -g approximately by conjugate gradients, using only Hessian-vector
// products between prepareHessian and releaseHessian. It starts at d = 0, so r_ = H d + g starts
// as g and p_ as -g. Whatever d has been reached when a test stops the loop is kept, provided at
// least one iteration was counted and d descends.
void TruncatedNewton::computeDirection(std::uint64_t iteration) {
  AlStatistics& stats = model_->statistics();
  ++stats.truncatedNewtonDirections;
  AlPoint& c = data_->current;
  const std::size_t n = data_->n;
  const bool primal = c.isPrimal;
  model_->prepareHessian();
  double shift = data_->params->alReg + regularisation_;
  // The extra shift cycles with the iteration: 1e-6, then 1e-12, then none.
  if (iteration % 3 == 0) shift += 1e-6;
  else if (iteration % 3 == 1) shift += 1e-12;
  std::vector<double>& d = c.direction;
  DoubleDouble gg;
  for (std::size_t i = 0; i < n; ++i) {
    const double g = c.gradient[i];
    d[i] = 0.0;
    hp_[i] = 0.0;
    r_[i] = g;
    p_[i] = -g;
    addProduct(gg, g, g);
  }
  double rNormSq = finiteOrInf(gg.hi);
  double pNormSq = rNormSq;
  double dNormSq = 0.0, slopePrev = 0.0;
  const double gradNorm = std::sqrt(rNormSq);
  // The relative accuracy tightens as the gradient shrinks. With a gradient norm of 1e-4, eta is
  // 0.01 and the tolerance 1e-6; with 1e-8, the floor of 1e-8 is cut to 0.1 times the norm, giving
  // 1e-9.
  const double eta = std::min(0.1, std::sqrt(gradNorm));
  tolerance_ = std::min(toleranceMemory_, std::min(0.1 * gradNorm, std::max(1e-8, eta * gradNorm)));
  // Carries the smallest tolerance so far into the next call, so a larger gradient later on does
  // not loosen the accuracy again.
  toleranceMemory_ = std::min(toleranceMemory_, tolerance_);
  cgIterations_ = 0;
  while (cgIterations_ < n) {
    if (Stoppable::checkStop()) break;
    model_->hessianTimesVector(p_.data(), hp_.data(), shift);
    DoubleDouble curv;
    for (std::size_t i = 0; i < n; ++i) addProduct(curv, p_[i], hp_[i]);
    const double curvature = finiteOrInf(curv.hi);
    if (!std::isfinite(pNormSq) || !std::isfinite(curvature)) {
      ++stats.nonFiniteCurvatures;
      break;
    }
    // Without clearly positive curvature along p_ the quadratic model has no minimiser in that
    // direction and the step length below would be meaningless. The loop stops with the d built so
    // far. For points that are not primal the event is also counted, and the worst ratio is kept
    // as the convexity error.
    if (curvature <= 2.23e-16 * pNormSq) {
      if (!primal) {
        if (curvature >= -2.23e-16 * pNormSq) ++stats.zeroCurvatures;
        else ++stats.negativeCurvatures;
        stats.convexityError = std::min(stats.convexityError, curvature / pNormSq);
      }
      break;
    }
    const double step = rNormSq / curvature;
    DoubleDouble dd, rr, slope;
    for (std::size_t i = 0; i < n; ++i) {
      d[i] += step * p_[i];
      // The residual is updated from the product already at hp_, which saves a second Hessian
      // product per iteration.
      r_[i] += step * hp_[i];
      addProduct(dd, d[i], d[i]);
      addProduct(rr, r_[i], r_[i]);
      addProduct(slope, c.gradient[i], d[i]);
    }
    const double dNormSqPrev = dNormSq;
    const double rNormSqPrev = rNormSq;
    dNormSq = dd.hi;
    rNormSq = rr.hi;
    const double s = finiteOrInf(slope.hi);
    // In exact arithmetic g'd falls with each iteration. A rise beyond 1e-10 means rounding has
    // taken over. The iteration is not counted, so when this happens in the first one the
    // direction is replaced by steepest descent below.
    if (s > slopePrev + 1e-10) break;
    slopePrev = s;
    const double beta = rNormSq / rNormSqPrev;
    // Started from zero, the conjugate gradient iterates grow in norm at each step; a norm that
    // stalls or shrinks signals lost accuracy.
    if (dNormSqPrev >= dNormSq) break;
    if (rNormSq <= tolerance_ * tolerance_) {
      // The converged iteration has to be counted here. Otherwise convergence in the first one
      // would leave the count at 0 and the good direction would be thrown away.
      ++cgIterations_;
      break;
    }
    DoubleDouble pp;
    for (std::size_t i = 0; i < n; ++i) {
      // New search direction: the negative residual plus beta times the old direction, which keeps
      // it conjugate to the earlier ones.
      p_[i] = beta * p_[i] - r_[i];
      hp_[i] = 0.0;
      addProduct(pp, p_[i], p_[i]);
    }
    pNormSq = pp.hi;
    ++cgIterations_;
  }
  model_->releaseHessian();
  if (cgIterations_ == 0) {
    data_->setScaledSteepestDescent();
  } else {
    if (cgIterations_ >= n) ++stats.cgLimitReached;
    c.updateDirectionMetrics();
    // Written as a negation so that a NaN slope is rejected as well.
    if (!(c.gtd < 0.0)) {
      ++stats.nonDescentCg;
      data_->setScaledSteepestDescent();
    }
  }
  data_->directionIterations = cgIterations_;
  stats.cgIterations += cgIterations_;
  stats.cgMinIterations = std::min(stats.cgMinIterations, cgIterations_);
  stats.cgMaxIterations = std::max(stats.cgMaxIterations, cgIterations_);
}

// --------------------------------------------------------------- ExactNewton

ExactNewton::ExactNewton(NLPALModel* model, IterData* data) : model_(model), data_(data) {}

// Defined here, where IpmLinearSolver and SparsityPattern are complete types and the members
// owning them can be destroyed.
ExactNewton::~ExactNewton() = default;

// Picks the form of the Newton system from the model's preferences, dense before sparse before
// augmented. It needs no engine, so a solver can also report its name before one exists.
ExactNewton::Variant ExactNewton::chooseVariant(const NLPALModel& model) {
  if (model.prefersDenseNormalSystem()) return Variant::DenseNormal;
  if (model.prefersSparseNormalSystem()) return Variant::SparseNormal;
  // A model that offers no sparse structure keeps the dense system unless
  // the augmented one is asked for explicitly.
  if (!model.prefersAugmentedSystem() && model.params()->alHessianType != 4 &&
      model.extendedHessianSize() == kAlNoHessianSize) {
    return Variant::DenseNormal;
  }
  return Variant::Augmented;
}

// Builds the storage and sparsity structure once; later calls return at once. The variant, the
// number of variables and the number of constraint records are therefore fixed by the first call.
void ExactNewton::setUp() {
  if (initialised_) return;
  n_ = static_cast<std::int32_t>(data_->n);
  const std::size_t n = data_->n;
  variant_ = chooseVariant(*model_);
  if (variant_ == Variant::DenseNormal) {
    matrix_.assign(n * n, 0.0);
    saved_.assign(n * n, 0.0);
    pivots_.assign(n, 0);
    // The length is passed on to dsysv_ as lwork, so the solver sees exactly this much workspace.
    work_.assign(3 * n + 1, 0.0);
  } else if (variant_ == Variant::SparseNormal) {
    linearSolver_ = std::make_unique<IpmLinearSolver>();
    sparseNormal_ = std::make_unique<SparsityPattern>(n);
    model_->hessianPattern(sparseNormal_.get());
    sparseNormal_->finalize();
    const std::size_t entries = sparseNormal_->nbEntries();
    sparseRows_.resize(entries), sparseCols_.resize(entries);
    for (std::size_t e = 0; e < entries; ++e) {
      // The pattern is kept as plain row and column arrays for the linear solver. sparseHessian
      // fills the values in this same entry order.
      sparseRows_[e] = static_cast<std::int32_t>(sparseNormal_->entryLower()[e]);
      sparseCols_[e] = static_cast<std::int32_t>(sparseNormal_->entryUpper()[e]);
    }
    sparseValues_.assign(entries, 0.0);
    // Indices of the diagonal entries, so that a shift touches n values and needs no search.
    shiftedEntries_.assign(sparseNormal_->diagonalEntries().begin(), sparseNormal_->diagonalEntries().end());
    systemOrder_ = n_;
    rhs_.assign(n, 0.0), solution_.assign(n, 0.0);
  } else {
    linearSolver_ = std::make_unique<IpmLinearSolver>();
    const std::size_t entriesCount = model_->records().size();
    // The pattern is only needed to locate the diagonal entries and is dropped at the end of this
    // branch. The indices stay valid because extendedHessian lists its entries in the order of the
    // finalized pattern.
    SparsityPattern pattern(n + entriesCount);
    model_->extendedHessianPattern(&pattern);
    pattern.finalize();
    shiftedEntries_.clear();
    for (std::uint64_t e : pattern.diagonalEntries()) {
      // Only the variables' diagonals are shifted. Those of the constraint unknowns, at index n
      // and above, are negative by construction, and a positive shift would change the penalty
      // they stand for.
      if (pattern.entryLower()[e] < n) shiftedEntries_.push_back(static_cast<std::size_t>(e));
    }
    systemOrder_ = static_cast<std::int32_t>(n + entriesCount);
    rhs_.assign(n + entriesCount, 0.0), solution_.assign(n + entriesCount, 0.0);
  }
  fixedColumns_.assign(n, 0);
  initialised_ = true;
}

// Refills the triplets from the Hessian state that prepareHessian left in the model, so it must
// run before releaseHessian. On return the triplets hold full diagonal values, as the linear
// solver expects, not the halved ones the model delivers.
void ExactNewton::buildSparseMatrix() {
  const double b = data_->params->alReg;
  const bool primal = data_->current.isPrimal;
  if (variant_ == Variant::SparseNormal) {
    std::fill(sparseValues_.begin(), sparseValues_.end(), 0.0);
    model_->sparseHessian(sparseValues_.data());
    // The diagonal entries hold half the diagonal: shift and repair them,
    // then double them so that the triplets hold the matrix itself.
    for (std::size_t e : shiftedEntries_) {
      double& v = sparseValues_[e];
      v += b;
      if (!primal && !(v > 0.0)) v = 1.0;
      v *= 2.0;
    }
  } else {
    model_->extendedHessian(&sparseRows_, &sparseCols_, &sparseValues_);
    for (std::size_t e : shiftedEntries_) sparseValues_[e] += b;
    for (std::size_t e = 0; e < sparseValues_.size(); ++e) {
      // Here the constraint unknowns' diagonals are doubled too: -1/(2 rho) becomes -1/rho, and
      // the -1/2 of a decoupled entry becomes -1.
      if (sparseRows_[e] == sparseCols_[e]) sparseValues_[e] *= 2.0;
    }
  }
}

void ExactNewton::shiftSparseDiagonal(double s) {
  for (std::size_t e : shiftedEntries_) sparseValues_[e] += s;
}

// Assembles the Newton matrix once, then factorises it with growing diagonal shifts until an
// attempt yields a descent direction. In box mode the variables held at a bound are taken out of
// the system and the result is projected.
void ExactNewton::computeDirection(bool boxMode, std::uint64_t iteration) {
  setUp();
  const std::size_t n = data_->n;
  const bool primal = data_->current.isPrimal;
  const bool dense = variant_ == Variant::DenseNormal;
  model_->prepareHessian();
  if (dense) {
    std::fill(matrix_.begin(), matrix_.end(), 0.0);
    model_->denseHessian(matrix_.data());
  } else {
    buildSparseMatrix();
  }
  model_->releaseHessian();
  if (dense) {
    const double b = data_->params->alReg;
    for (std::size_t i = 0; i < n; ++i) {
      double& diag = matrix_[i * n + i];
      diag += b;
      // For points that are not primal, a diagonal element that is zero, negative or NaN is
      // replaced by 1 so that it cannot spoil the factorisation.
      if (!primal && !(diag > 0.0)) diag = 1.0;
    }
    // The factorisation destroys matrix_, so every dense retry starts again from this copy, which
    // holds alReg and the repairs but no attempt shift.
    saved_ = matrix_;
  }
  attempts_ = 0;
  for (;;) {
    // The first attempt uses the plain regularisation; each later one multiplies the added part by
    // ten. With regularisation_ at 0, the shifts are 0, 1.5e-7, 1.5e-6 and so on, before the small
    // term that depends on the iteration.
    const double c = attempts_ == 0 ? 0.0 : std::pow(10.0, static_cast<double>(attempts_));
    double s = c * (regularisation_ + 1.5e-8) + regularisation_;
    if (iteration % 3 == 2) s += 1e-6;
    else if (iteration % 3 == 1) s += 1e-12;
    if (s != 0.0) {
      // The sparse matrices keep their shifts from one attempt to the next.
      if (dense) {
        for (std::size_t i = 0; i < n; ++i) matrix_[i * n + i] += s;
      } else {
        // Since nothing is restored between attempts, the shifts add up: after 1.5e-7 and 1.5e-6
        // the sparse diagonal carries 1.65e-6.
        shiftSparseDiagonal(s);
      }
    }
    // Either kind of attempt raises attempts_ itself, which is what makes the shift grow and the
    // loop end.
    if (dense ? attempt(boxMode) : sparseAttempt(boxMode)) break;
    if (Stoppable::checkStop() || attempts_ >= kMaxAttempts) {
      // No shift gave a descent direction: the scaled steepest descent is
      // the direction that cannot fail.
      data_->setScaledSteepestDescent();
      data_->current.updateDirectionMetrics();
      break;
    }
    if (dense) matrix_ = saved_;
  }
  AlStatistics& stats = model_->statistics();
  stats.maxExactNewtonAttempts = std::max<std::uint64_t>(stats.maxExactNewtonAttempts, attempts_);
  stats.exactNewtonAttempts += attempts_;
  data_->directionIterations = attempts_;
}

// Solves the current sparse system once and reports whether the direction is usable. False asks
// the caller for a larger shift. The values are not saved first, so the changes made for fixed
// variables remain for the next attempt at the same point.
bool ExactNewton::sparseAttempt(bool boxMode) {
  AlPoint& cur = data_->current;
  const std::size_t n = data_->n;
  std::vector<double>& d = cur.direction;
  const bool augmented = variant_ == Variant::Augmented;
  if (augmented) {
    // Eliminating the entries' unknowns gives the normal system with the
    // full gradient on the right: the variables' part carries the
    // objective's gradient, each coupled entry -(v_k + lambda_k / rho_k).
    // An entry without penalty but with a multiplier has no unknown to
    // carry its gradient term; then the variables' part takes the full
    // gradient and the entries' parts are 0, which eliminates to the same
    // system.
    const std::vector<AlConstraintRecord>& records = model_->records();
    // One uncoupled entry with a multiplier is enough to switch the whole right-hand side to the
    // full-gradient form; the two forms are never mixed.
    bool carried = true;
    for (const AlConstraintRecord& e : records) {
      const bool coupled = e.secondOrder > 0.0 && e.penalty > 0.0;
      if (!coupled && e.firstOrder != 0.0) carried = false;
    }
    for (std::size_t i = 0; i < n; ++i) rhs_[i] = carried ? -cur.objectiveGradient[i].hi : -cur.gradient[i];
    for (std::size_t k = 0; k < records.size(); ++k) {
      const AlConstraintRecord& e = records[k];
      const bool coupled = e.secondOrder > 0.0 && e.penalty > 0.0;
      // Example: scale 1, penalty 2, firstOrder 6 and secondOrder 2 give -3. The entry's row a'd -
      // y/2 = -3 then yields y = 2 a'd + 6, and the 6 puts the missing gradient term 6a back into
      // the variables' rows.
      rhs_[n + k] = carried && coupled ? -e.firstOrder * e.scale / e.secondOrder : 0.0;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) rhs_[i] = -cur.gradient[i];
  }
  if (boxMode) {
    const std::vector<double>& l = *data_->lowerBounds;
    const std::vector<double>& u = *data_->upperBounds;
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
      if ((j & 1023) == 0 && Stoppable::checkStop()) break;
      const double g = cur.gradient[j];
      // A variable is held when it sits exactly on a bound and descent would push it out: at x = l
      // = 0 with g = 3, moving along -g would leave the box. A variable at a bound whose gradient
      // points inwards stays in the system.
      const bool fix = (cur.x[j] == l[j] && g > 0.0) || (cur.x[j] == u[j] && g < 0.0);
      fixedColumns_[j] = fix ? 1 : 0;
      any = any || fix;
      // In the augmented form this row may hold the objective's gradient alone; a fixed row takes
      // the full gradient instead.
      if (fix) rhs_[j] = -g;
    }
    if (any) {
      for (std::size_t e = 0; e < sparseValues_.size(); ++e) {
        const std::size_t r = static_cast<std::size_t>(sparseRows_[e]);
        const std::size_t c = static_cast<std::size_t>(sparseCols_[e]);
        // Clearing both the row and the column keeps the matrix symmetric and leaves 1 on the
        // diagonal. The remaining variables are then solved as if the fixed ones did not move.
        if ((r < n && fixedColumns_[r]) || (c < n && fixedColumns_[c])) sparseValues_[e] = r == c ? 1.0 : 0.0;
      }
    }
  }
  ++factorizationCount_;
  ++attempts_;
  std::int32_t status = kLinearSolverSuccess;
  // An empty system counts as solved, with an empty direction.
  if (systemOrder_ > 0) {
    StopForward<ExactNewton> forward(linearSolver_.get(), this);
    LinearSolverOptions options;
    status = linearSolver_->solve(static_cast<std::int64_t>(sparseValues_.size()), sparseRows_.data(),
                                  sparseCols_.data(), sparseValues_.data(), systemOrder_, rhs_.data(),
                                  solution_.data(), nullptr, options);
  }
  if (status != kLinearSolverSuccess) return false;
  // Only the first n unknowns are the step in x; those of the constraint entries are dropped.
  std::copy(solution_.begin(), solution_.begin() + static_cast<std::ptrdiff_t>(n), d.begin());
  double squares = 0.0;
  for (double v : d) squares += v * v;
  // Rejects NaN, infinity and steps longer than 1e32, the usual result of a nearly singular
  // matrix.
  if (!std::isfinite(squares) || squares > 1e64) return false;
  if (boxMode) data_->projectDirection(d);
  cur.updateDirectionMetrics();
  return data_->isDescentDirection();
}

// Dense counterpart of sparseAttempt. It destroys matrix_, so the caller restores it before
// another try.
bool ExactNewton::attempt(bool boxMode) {
  AlPoint& cur = data_->current;
  const std::size_t n = data_->n;
  std::vector<double>& d = cur.direction;
  // The direction doubles as the right-hand side: dsysv_ replaces -g by the solution in place.
  for (std::size_t i = 0; i < n; ++i) d[i] = -cur.gradient[i];
  if (boxMode) {
    const std::vector<double>& l = *data_->lowerBounds;
    const std::vector<double>& u = *data_->upperBounds;
    for (std::size_t j = 0; j < n; ++j) {
      const double g = cur.gradient[j];
      if (!((cur.x[j] == l[j] && g > 0.0) || (cur.x[j] == u[j] && g < 0.0))) continue;
      // Decouples a variable held at its bound: its equation becomes 1 * d = 0, so it stays where
      // it is while the others are solved without it.
      for (std::size_t k = 0; k < n; ++k) matrix_[j * n + k] = matrix_[k * n + j] = 0.0;
      matrix_[j * n + j] = 1.0;
      d[j] = 0.0;
    }
  }
  ++factorizationCount_;
  ++attempts_;
  const int nrhs = 1;
  const int lwork = static_cast<int>(work_.size());
  int info = 0;
  if (n > 0) {
    // The matrix is stored by rows and LAPACK reads by columns, which makes no difference for a
    // full symmetric matrix. The solver also accepts indefinite matrices, so success does not
    // imply descent; the test at the end decides that.
    dsysv_("L", &n_, &nrhs, matrix_.data(), &n_, pivots_.data(), d.data(), &n_, work_.data(), &lwork, &info, 1);
  }
  if (info != 0) return false;
  double squares = 0.0;
  for (double v : d) squares += v * v;
  if (!std::isfinite(squares) || squares > 1e64) return false;
  if (boxMode) data_->projectDirection(d);
  cur.updateDirectionMetrics();
  return data_->isDescentDirection();
}

// ----------------------------------------------------------------- SubSolver

SubSolver::SubSolver(const NlpParameters* params, NLPALModel* model, IterData* data, bool projected)
    : params_(params),
      model_(model),
      data_(data),
      method_(static_cast<std::int16_t>(params->nlpAlgorithm)),
      lineSearch_(params, model, data, projected) {}

// Builds the Newton structures ahead of the first iteration and restarts the factorisation count.
// It does nothing for methods without an exact Newton engine.
void SubSolver::prepareStructures() {
  if (exactNewton_) {
    exactNewton_->setUp();
    exactNewton_->resetFactorizationCount();
  }
}

// Runs one line search from the current point and does the bookkeeping for all loops. On
// acceptance the trial point is complete, gradient included, and ready for acceptIteration; an
// interruption re-evaluates the current point here, while a failure is only counted.
LineSearchResult SubSolver::runLineSearch(int initialRule, int referenceRule, int curvatureRule) {
  AlStatistics& stats = model_->statistics();
  const LineSearchResult result = lineSearch_.run(initialRule, referenceRule, curvatureRule);
  lastLineSearchResult_ = result;
  // Outside gradient mode the search has not left a gradient at the accepted trial, yet the next
  // iteration needs one as soon as the trial becomes current.
  if (result == LineSearchResult::Accepted && !lineSearch_.gradientMode()) model_->gradient(data_->trial);
  data_->lineSearchEvaluations = lineSearch_.evaluations();
  ++stats.lineSearches;
  if (result == LineSearchResult::Interrupted) {
    data_->reevaluateCurrentPoint();
  } else if (result == LineSearchResult::Failed) {
    ++stats.lineSearchFailures;
  } else {
    data_->stepLength = lineSearch_.alpha();
    ++stats.lineSearchSuccesses;
    stats.maxLineSearchEvaluations = std::max(stats.maxLineSearchEvaluations, lineSearch_.evaluations());
    stats.lineSearchEvaluations += lineSearch_.evaluations();
  }
  return result;
}

// Makes the accepted trial the current point. Call it only after an accepted line search. Raising
// restartCounter_ above 0 tells the loops that data_->previous may now be used for differences.
void SubSolver::acceptIteration(bool capNearNewest) {
  ++data_->innerIterations;
  ++data_->totalInnerIterations;
  ++restartCounter_;
  lineSearch_.pushValue(capNearNewest);
  data_->acceptTrial();
}

// Keeps a non-finite slope away from the line search by switching to scaled steepest descent,
// which must then be finite and descending. A finite slope passes as it is, whatever its sign.
bool SubSolver::guardDirection() {
  AlPoint& c = data_->current;
  if (std::isfinite(c.gtd)) return true;
  ++model_->statistics().nonFiniteDirections;
  data_->setScaledSteepestDescent();
  return std::isfinite(c.gtd) && c.gtd < 0.0;
}

// At most one of the two engines is created by selectMethod. The restart counter is passed on to
// drive their cycle of small shifts.
void SubSolver::newtonDirection() {
  if (truncatedNewton_) truncatedNewton_->computeDirection(restartCounter_);
  if (exactNewton_) exactNewton_->computeDirection(false, restartCounter_);
}

std::string SubSolver::exactNewtonName(const char* prefix) const {
  const ExactNewton::Variant variant =
      exactNewton_ ? exactNewton_->variant() : ExactNewton::chooseVariant(*model_);
  switch (variant) {
    case ExactNewton::Variant::SparseNormal: return std::string(prefix) + " with eigen (normal system)";
    case ExactNewton::Variant::Augmented: return std::string(prefix) + " with eigen (aug. system)";
    default: break;
  }
  return std::string(prefix) + " with lapack (normal system)";
}

// ------------------------------------------------------- UnconstrainedSolver

void UnconstrainedSolver::selectMethod() {
  // Automatic choice: exact Newton when the dense normal system is preferred, truncated Newton
  // when Hessian type 3 asks for it or type 0 meets fewer than 20 million implicit terms, and
  // otherwise the spectral method, which needs gradients only.
  if (method_ == kAlMethodAuto) {
    if (model_->prefersDenseNormalSystem()) {
      method_ = kAlExactNewton;
    } else if (params_->alHessianType == 3 ||
               (params_->alHessianType == 0 && model_->implicitHessianTermCount() < 20000000)) {
      method_ = kAlTruncatedNewton;
    } else {
      method_ = kAlSpectral;
    }
  }
  if (method_ == kAlTruncatedNewton) truncatedNewton_ = std::make_unique<TruncatedNewton>(model_, data_);
  if (method_ == kAlExactNewton) exactNewton_ = std::make_unique<ExactNewton>(model_, data_);
}

std::string UnconstrainedSolver::name() const {
  switch (method_) {
    case 1: return "ua-spg";
    case 2: return "ua-cgsg";
    case 3: return "ua-cg";
    case 4: return "ua-tn-impl";
    case 5: return exactNewtonName("ua-en");
    case 6: return "ua-spqsqp";
    default: return "ERROR";
  }
}

void UnconstrainedSolver::solve() {
  data_->innerIterationLimit = iterationLimit;
  if (Stoppable::checkStop()) {
    status_ = SubSolverStatus::Stopped;
    return;
  }
  // Both Newton methods need second derivatives, so a model that cannot supply them fails before
  // any iteration.
  if ((method_ == kAlTruncatedNewton || method_ == kAlExactNewton) && !model_->isQuadratizable()) {
    status_ = SubSolverStatus::Failed;
    return;
  }
  lineSearch_.resetMemory();
  // Set before the loop so that an early exit which reports nothing else reads as stopped.
  status_ = SubSolverStatus::Stopped;
  if (method_ == kAlConjugateGradient) conjugateGradientLoop();
  else if (method_ == kAlTruncatedNewton || method_ == kAlExactNewton) newtonLoop();
  else spectralLoop();
}

// Barzilai-Borwein step length s's / s'y from the last move s and gradient change y. On a
// quadratic with curvature 2 along s, s = 1 gives y = 2 and a length of 0.5. After a restart there
// is no history and the length is 1/|g|.
double UnconstrainedSolver::spectralCoefficient() {
  const AlPoint& c = data_->current;
  if (restartCounter_ == 0) return std::clamp(1.0 / std::sqrt(c.gradNormSq), 1e-15, 1e15);
  const AlPoint& p = data_->previous;
  DoubleDouble ss, sy;
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const double s = c.x[i] - p.x[i];
    const double y = c.gradient[i] - p.gradient[i];
    addProduct(ss, s, s);
    addProduct(sy, s, y);
  }
  double lambda;
  // Zero or negative curvature along the last move sets no limit on the step, so the largest
  // length is taken.
  if (std::isfinite(sy.hi) && sy.hi <= 0.0) lambda = 1e15;
  else lambda = finiteOrInf(ss.hi) / finiteOrInf(sy.hi);
  // std::clamp passes NaN through unchanged, so it has to be replaced first.
  if (std::isnan(lambda)) lambda = 1e15;
  return std::clamp(lambda, 1e-15, 1e15);
}

void UnconstrainedSolver::spectralLoop() {
  restartCounter_ = 0;
  while (!data_->checkStop(status_)) {
    AlPoint& c = data_->current;
    const double lambda = spectralCoefficient();
    for (std::size_t i = 0; i < c.x.size(); ++i) c.direction[i] = -lambda * c.gradient[i];
    c.updateDirectionMetrics();
    LineSearchResult r = LineSearchResult::Failed;
    if (guardDirection()) r = runLineSearch(restartCounter_ > 0 ? 1 : 0, 1, 3);
    if (r != LineSearchResult::Accepted && restartCounter_ > 0) {
      // First failure: forget the history and retry from the same point with the length 1/|g|.
      // Only a failure with the counter already at 0 goes on to the last resort below, so the loop
      // cannot restart forever.
      restartCounter_ = 0;
      continue;
    }
    if (r != LineSearchResult::Accepted) {
      data_->setScaledSteepestDescent();
      r = guardDirection() ? runLineSearch(0, 1, 3) : LineSearchResult::Failed;
      if (r != LineSearchResult::Accepted) {
        data_->reevaluateCurrentPoint();
        status_ = SubSolverStatus::Failed;
        return;
      }
    }
    acceptIteration(true);
  }
}

// Decides whether the conjugate direction may be used or the recurrence must restart from steepest
// descent.
bool UnconstrainedSolver::acceptConjugateDirection() {
  const AlPoint& c = data_->current;
  const AlPoint& p = data_->previous;
  DoubleDouble gp;
  for (std::size_t i = 0; i < c.x.size(); ++i) addProduct(gp, c.gradient[i], p.gradient[i]);
  const double cosine = finiteOrInf(std::fabs(gp.hi)) / std::sqrt(p.gradNormSq * c.gradNormSq);
  // Successive gradients should be nearly orthogonal. With g'p = 9.5 and both squared norms 10,
  // the cosine is 0.95: the recurrence has lost its value and is restarted.
  if (cosine > 0.9) return false;
  if (!data_->isDescentDirection()) {
    ++model_->statistics().rejectedConjugateDirections;
    return false;
  }
  return true;
}

void UnconstrainedSolver::conjugateGradientLoop() {
  restartCounter_ = 0;
  const std::uint64_t n = data_->n;
  while (!data_->checkStop(status_)) {
    AlPoint& c = data_->current;
    // After n steps the recurrence has used up its conjugate directions, so it starts afresh.
    if (restartCounter_ == n) restartCounter_ = 0;
    if (restartCounter_ == 0) {
      data_->setSteepestDescent();
    } else {
      const AlPoint& p = data_->previous;
      DoubleDouble dy, yg, gg;
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        const double y = c.gradient[i] - p.gradient[i];
        addProduct(dy, p.direction[i], y);
        addProduct(yg, y, c.gradient[i]);
        addProduct(gg, c.gradient[i], c.gradient[i]);
      }
      const double denominator = finiteOrInf(dy.hi);
      // The smaller of the Hestenes-Stiefel and Dai-Yuan coefficients, never below 0. With d'y =
      // 2, y'g = 3 and g'g = 4, beta is 1.5; with y'g = -1 it is cut to 0, which gives plain
      // steepest descent.
      double beta = std::max(0.0, std::min(yg.hi / denominator, gg.hi / denominator));
      // A zero d'y makes the quotients infinite or NaN; dropping the old direction is then the
      // only usable choice.
      if (!std::isfinite(beta)) beta = 0.0;
      for (std::size_t i = 0; i < c.x.size(); ++i) c.direction[i] = beta * p.direction[i] - c.gradient[i];
      c.updateDirectionMetrics();
      if (!acceptConjugateDirection()) {
        data_->setSteepestDescent();
        restartCounter_ = 0;
      }
    }
    LineSearchResult r = LineSearchResult::Failed;
    if (guardDirection()) r = runLineSearch(restartCounter_ > 0 ? 3 : 0, 0, 1);
    if (r != LineSearchResult::Accepted) {
      // A conjugate direction that fails gets one restart; if steepest descent itself fails,
      // nothing is left to try.
      if (restartCounter_ == 0) {
        data_->reevaluateCurrentPoint();
        status_ = SubSolverStatus::Failed;
        return;
      }
      restartCounter_ = 0;
      continue;
    }
    acceptIteration(true);
  }
}

// Newton iterations in a cycle of ten accepted steps: the ninth uses steepest descent instead of
// the engine, and the tenth runs the line search with another curvature rule. The counter only
// grows here, since a failed fallback ends the loop.
void UnconstrainedSolver::newtonLoop() {
  StopForward<SubSolver> tnStop(truncatedNewton_.get(), this);
  StopForward<SubSolver> enStop(exactNewton_.get(), this);
  restartCounter_ = 0;
  if (truncatedNewton_) truncatedNewton_->resetLoop();
  if (exactNewton_) exactNewton_->resetLoop();
  while (!data_->checkStop(status_)) {
    const std::uint64_t k = restartCounter_ % 10;
    LineSearchResult r = LineSearchResult::Failed;
    if (k == 8) {
      data_->setSteepestDescent();
      if (guardDirection()) r = runLineSearch(0, 2, 3);
    } else {
      newtonDirection();
      if (guardDirection()) r = runLineSearch(2, 1, k == 9 ? 1 : 3);
    }
    if (r == LineSearchResult::Accepted) {
      AlStatistics& stats = model_->statistics();
      const std::uint64_t engine = truncatedNewton_ ? truncatedNewton_->cgIterations()
                                                    : (exactNewton_ ? exactNewton_->attempts() : 0);
      stats.maxEngineIterations = std::max(stats.maxEngineIterations, engine);
    }
    // A rejected step, or one that took 20 evaluations or more, shows that the quadratic model
    // fits badly, so later systems get more regularisation. The steepest descent step says nothing
    // about the model and is left out.
    if (k != 8 && (r != LineSearchResult::Accepted || lineSearch_.evaluations() >= 20)) {
      if (truncatedNewton_) truncatedNewton_->growRegularisation();
      if (exactNewton_) exactNewton_->growRegularisation();
    }
    // One fallback from a re-evaluated point. An interrupted search skips it and ends the loop as
    // stopped.
    if (r == LineSearchResult::Failed) {
      data_->reevaluateCurrentPoint();
      data_->setScaledSteepestDescent();
      r = guardDirection() ? runLineSearch(2, 2, 3) : LineSearchResult::Failed;
    }
    if (r != LineSearchResult::Accepted) {
      data_->reevaluateCurrentPoint();
      status_ = r == LineSearchResult::Interrupted ? SubSolverStatus::Stopped : SubSolverStatus::Failed;
      break;
    }
    acceptIteration(true);
  }
}

// ------------------------------------------------------ BoxConstrainedSolver

BoxConstrainedSolver::BoxConstrainedSolver(const NlpParameters* params, NLPALModel* model, IterData* data)
    : SubSolver(params, model, data, true) {}

// Defined here, where SpqsqpEngine is a complete type and can be destroyed.
BoxConstrainedSolver::~BoxConstrainedSolver() = default;

// Automatic choice: exact Newton needs general constraints and a model that prefers one of the
// matrix forms. A problem with bounds only gets the alternating method.
void BoxConstrainedSolver::selectMethod() {
  if (method_ == kAlMethodAuto) {
    const bool constrained = model_->nbEqualities() + model_->nbInequalities() > 0;
    method_ = constrained && (model_->prefersDenseNormalSystem() || model_->prefersSparseNormalSystem() ||
                              model_->prefersAugmentedSystem())
                  ? kAlExactNewton
                  : kAlSpectralCg;
  }
  if (method_ == kAlExactNewton) exactNewton_ = std::make_unique<ExactNewton>(model_, data_);
  if (method_ == kAlQpStep) qpEngine_ = std::make_unique<SpqsqpEngine>(model_, data_);
  // Everything starts as free, so the first update reports variables held at a bound as having
  // left and none as having entered.
  currentFree_.assign(data_->n, 1);
  previousFree_.assign(data_->n, 1);
}

void BoxConstrainedSolver::prepareStructures() {
  SubSolver::prepareStructures();
  if (qpEngine_) qpEngine_->setUp();
}

std::string BoxConstrainedSolver::name() const {
  switch (method_) {
    case 1: return "box-spg";
    case 2: return "box-cgsg";
    case 3: return "box-cg";
    case 4: return "box-tn";
    case 5: return exactNewtonName("box-en");
    case 6: return "box-spqsqp";
    default: return "ERROR";
  }
}

void BoxConstrainedSolver::solve() {
  data_->innerIterationLimit = iterationLimit;
  if (Stoppable::checkStop()) {
    status_ = SubSolverStatus::Stopped;
    return;
  }
  if (method_ == kAlExactNewton && !model_->isQuadratizable()) {
    status_ = SubSolverStatus::Failed;
    return;
  }
  lineSearch_.resetMemory();
  status_ = SubSolverStatus::Stopped;
  // Codes 1 and 4, and any code outside 1 to 6, run the projected spectral
  // loop.
  if (method_ == kAlExactNewton) boxNewtonLoop();
  else if (method_ == kAlQpStep) qpStepLoop();
  else if (method_ == kAlSpectralCg) alternatingLoop();
  else if (method_ == kAlConjugateGradient) {
    // A newly free variable restarts the recurrence on the larger face; only
    // the stopping test or a failure ends the minimisation.
    while (faceConjugateGradientLoop()) {
    }
  }
  else projectedSpectralLoop();
}

// Spectral steps whose target is clipped to the box. Under the alternating method the loop also
// ends once the set of free variables has settled, and switchToFace_ tells the caller that this,
// not a stop or failure, was the reason.
void BoxConstrainedSolver::projectedSpectralLoop() {
  restartCounter_ = 0;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;
  while (!data_->checkStop(status_)) {
    AlPoint& c = data_->current;
    double lambda;
    if (restartCounter_ == 0) {
      lambda = 1.0 / std::sqrt(c.gradNormSq);
    } else {
      const AlPoint& p = data_->previous;
      DoubleDouble ss, sy;
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        const double s = c.x[i] - p.x[i];
        addProduct(ss, s, s);
        addProduct(sy, s, c.gradient[i] - p.gradient[i]);
      }
      lambda = std::isfinite(sy.hi) && sy.hi <= 0.0 ? 1e15 : finiteOrInf(ss.hi) / finiteOrInf(sy.hi);
    }
    if (std::isnan(lambda)) lambda = 1e15;
    lambda = std::clamp(lambda, 1e-15, 1e15);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      // The direction leads to the clipped target, so a full step stays in the box. With x = 1,
      // upper bound 2, g = -3 and lambda = 1, z is 4 and the direction 1, not 3.
      const double z = c.x[i] - lambda * c.gradient[i];
      if (u[i] <= z) c.direction[i] = u[i] - c.x[i];
      else if (l[i] >= z) c.direction[i] = l[i] - c.x[i];
      else c.direction[i] = -lambda * c.gradient[i];
    }
    c.updateDirectionMetrics();
    const bool restarted = restartCounter_ > 0;
    LineSearchResult r = LineSearchResult::Failed;
    if (guardDirection()) r = runLineSearch(restarted ? 1 : 0, 1, 3);
    if (r != LineSearchResult::Accepted) {
      bool retried = false;
      // Only a failure with history behind it is worth a second try, this time along the scaled
      // projected gradient.
      if (restarted && r == LineSearchResult::Failed) {
        data_->projectGradient();
        data_->setScaledSteepestDescent();
        retried = guardDirection() && runLineSearch(0, 1, 3) == LineSearchResult::Accepted;
      }
      if (!retried) {
        data_->reevaluateCurrentPoint();
        status_ = SubSolverStatus::Failed;
        return;
      }
    }
    acceptBoxIteration();
    // No variable entered or left the free set in this step, so the active bounds look settled and
    // conjugate gradients on the remaining face should pay off.
    if (method_ == kAlSpectralCg && ((nbEntered_ == 0 && nbLeft_ == 0) || restartCounter_ > 2147483646ULL)) {
      switchToFace_ = true;
      return;
    }
  }
}

// The order matters: the free set is derived from the point and gradient that acceptIteration has
// just made current.
void BoxConstrainedSolver::acceptBoxIteration() {
  acceptIteration(false);
  updateFreeSet();
}

// Recomputes which variables can move and counts the changes since the last accepted step. These
// counts steer the switch between spectral steps and conjugate gradients.
void BoxConstrainedSolver::updateFreeSet() {
  const AlPoint& c = data_->current;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;
  if (currentFree_.size() != c.x.size()) currentFree_.assign(c.x.size(), 1);
  // The swap keeps the old set as the previous one without copying; the new current set is then
  // overwritten in full.
  previousFree_.swap(currentFree_);
  currentFree_.resize(c.x.size());
  if (previousFree_.size() != c.x.size()) previousFree_.assign(c.x.size(), 1);
  nbEntered_ = nbLeft_ = 0;
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const double g = c.gradient[i];
    // With bounds 0 and 5 and x = 0, g = 2 holds the variable while g = -2 or g = 0 leaves it
    // free. Equal bounds are never free.
    const char free = u[i] > l[i] && !((c.x[i] <= l[i] && g > 0.0) || (c.x[i] >= u[i] && g < 0.0));
    currentFree_[i] = free;
    if (free && !previousFree_[i]) ++nbEntered_;
    if (!free && previousFree_[i]) ++nbLeft_;
  }
}

// Conjugate gradients on the face of free variables. Returns true when a variable has become free,
// so the caller must continue on the larger face, and false when the stopping test or a failure
// has ended the minimisation.
bool BoxConstrainedSolver::faceConjugateGradientLoop() {
  restartCounter_ = 0;
  const std::uint64_t n = data_->n;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;
  while (!data_->checkStop(status_)) {
    AlPoint& c = data_->current;
    if (restartCounter_ == n) restartCounter_ = 0;
    // Projected before anything else, because beta, the steepest descent direction and the restart
    // test all read this gradient.
    data_->projectGradient();
    if (restartCounter_ == 0) {
      data_->setSteepestDescent();
    } else {
      const AlPoint& p = data_->previous;
      DoubleDouble dy, yg, gg;
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        const double y = c.gradient[i] - p.gradient[i];
        addProduct(dy, p.direction[i], y);
        addProduct(yg, y, c.gradient[i]);
        addProduct(gg, c.gradient[i], c.gradient[i]);
      }
      const double denominator = finiteOrInf(dy.hi);
      double beta = std::max(0.0, std::min(yg.hi / denominator, gg.hi / denominator));
      if (!std::isfinite(beta)) beta = 0.0;
      for (std::size_t i = 0; i < c.x.size(); ++i) {
        double d = beta * p.direction[i] - c.gradient[i];
        // The recurrence can bring back a component that points out of the box; at a bound it is
        // cut to 0.
        if (c.x[i] == l[i]) d = std::max(d, 0.0);
        else if (c.x[i] == u[i]) d = std::min(d, 0.0);
        c.direction[i] = d;
      }
    }
    c.updateDirectionMetrics();
    if (!(c.gtd < 0.0)) {
      data_->setScaledSteepestDescent();
      // With the counter at 0 the orthogonality test below is skipped, as a steepest descent
      // direction has no recurrence to judge.
      restartCounter_ = 0;
    }
    if (restartCounter_ > 0) {
      const AlPoint& p = data_->previous;
      DoubleDouble gp;
      for (std::size_t i = 0; i < c.x.size(); ++i) addProduct(gp, c.gradient[i], p.gradient[i]);
      const double cosine = finiteOrInf(std::fabs(gp.hi)) / std::sqrt(p.gradNormSq * c.gradNormSq);
      if (cosine > 0.9 || !data_->isDescentDirection()) {
        restartCounter_ = 0;
        continue;
      }
    }
    LineSearchResult r = LineSearchResult::Failed;
    if (guardDirection()) r = runLineSearch(restartCounter_ > 0 ? 3 : 0, 0, 1);
    if (r != LineSearchResult::Accepted) {
      if (restartCounter_ == 0) {
        data_->reevaluateCurrentPoint();
        status_ = SubSolverStatus::Failed;
        return false;
      }
      restartCounter_ = 0;
      continue;
    }
    acceptBoxIteration();
    // A newly free variable was absent from the recurrence so far, so the conjugate directions no
    // longer fit the face.
    if (nbEntered_ > 0 || restartCounter_ > 2147483646ULL) return true;
  }
  return false;
}

// Spectral steps find the active bounds and conjugate gradients then minimise on the face they
// leave. The two alternate until one of them ends for a reason other than a change of phase.
void BoxConstrainedSolver::alternatingLoop() {
  for (;;) {
    switchToFace_ = false;
    projectedSpectralLoop();
    if (!switchToFace_) return;  // its stopping test or a failure ended it
    if (!faceConjugateGradientLoop()) return;
  }
}

// Newton iterations with the variables held at their bounds removed from each system. A failed
// step gets one fallback along the scaled projected gradient before the loop gives up.
void BoxConstrainedSolver::boxNewtonLoop() {
  StopForward<SubSolver> enStop(exactNewton_.get(), this);
  restartCounter_ = 0;
  exactNewton_->resetLoop();
  while (!data_->checkStop(status_)) {
    exactNewton_->computeDirection(true, restartCounter_);
    // Checked right after the direction, since a stop request may have cut its computation short.
    // The qualified call selects the plain stop test rather than the one that takes a status.
    if (data_->Stoppable::checkStop()) {
      status_ = SubSolverStatus::Stopped;
      break;
    }
    LineSearchResult r = LineSearchResult::Failed;
    // For primal points, every tenth step skips the Newton line search. r stays Failed, which
    // sends the step through the gradient fallback below.
    const bool skip = restartCounter_ % 10 == 9 && data_->current.isPrimal;
    if (!skip && guardDirection()) r = runLineSearch(2, 1, 3);
    if (r == LineSearchResult::Accepted) {
      AlStatistics& stats = model_->statistics();
      stats.maxEngineIterations = std::max<std::uint64_t>(stats.maxEngineIterations, exactNewton_->attempts());
    }
    if (r == LineSearchResult::Failed) {
      data_->reevaluateCurrentPoint();
      data_->projectGradient();
      data_->setScaledSteepestDescent();
      r = guardDirection() ? runLineSearch(2, 2, 3) : LineSearchResult::Failed;
    }
    if (r != LineSearchResult::Accepted) {
      data_->reevaluateCurrentPoint();
      status_ = r == LineSearchResult::Interrupted ? SubSolverStatus::Stopped : SubSolverStatus::Failed;
      break;
    }
    acceptBoxIteration();
  }
}

// Takes each step from the QP engine, which prepareStructures must have set up. A failed search is
// repeated once along scaled steepest descent; an interrupted one ends the loop as stopped.
void BoxConstrainedSolver::qpStepLoop() {
  restartCounter_ = 0;
  while (!data_->checkStop(status_)) {
    qpEngine_->computeStep();
    LineSearchResult r = guardDirection() ? runLineSearch(2, 1, 0) : LineSearchResult::Failed;
    if (r == LineSearchResult::Failed) {
      data_->reevaluateCurrentPoint();
      data_->setScaledSteepestDescent();
      r = guardDirection() ? runLineSearch(2, 1, 1) : LineSearchResult::Failed;
    }
    if (r != LineSearchResult::Accepted) {
      data_->reevaluateCurrentPoint();
      status_ = r == LineSearchResult::Interrupted ? SubSolverStatus::Stopped : SubSolverStatus::Failed;
      return;
    }
    acceptBoxIteration();
  }
}

// ------------------------------------------------------------ Start points

void chooseStartingPoint(const std::vector<double>& lower, const std::vector<double>& upper,
                         std::vector<double>& point, std::uint64_t* generatorState) {
  // Without a generator each coordinate is the point of its interval nearest to 0; with one it is
  // drawn at random close to 0. The caller's state is advanced, so equal states give equal points.
  point.resize(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const double l = lower[i], u = upper[i];
    if (std::isnan(l) || std::isnan(u)) {
      // An undefined bound yields an undefined coordinate and consumes no random number.
      point[i] = NAN;
      continue;
    }
    if (!generatorState) {
      // Bounds [2, 5] give 2, [-5, -2] give -2 and [-1, 1] give 0.
      point[i] = l > 0.0 ? l : (u < 0.0 ? u : 0.0);
      continue;
    }
    double a, b;
    // Narrows the box to a finite range, even with infinite bounds. [3, 10] becomes [3, 4], [-10,
    // -3] becomes [-4, -3], and an unbounded variable gets [-1, 1].
    if (l >= 1.0) a = l, b = std::min(l + 1.0, u);
    else if (u <= -1.0) a = std::max(u - 1.0, l), b = u;
    else a = std::max(l, -1.0), b = std::min(u, 1.0);
    *generatorState = *generatorState * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper half of the state is used, as the low bits of such a generator are the least
    // random.
    const std::uint64_t state = *generatorState >> 32;
    // Scales 32 bits to a fraction in [0, 1). The product stays below 2^63 and cannot overflow; a
    // state of 2^31 gives about 0.5.
    const double s = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
    // The clamp removes rounding that could carry the result just outside [a, b].
    point[i] = std::clamp(a + (b - a) * s, a, b);
  }
}

// Moves each coordinate into its bounds in place. The return value is the number of coordinates
// handled, not of those that moved; both bound vectors must be at least as long as x.
std::size_t projectOntoBounds(std::vector<double>& x, const std::vector<double>& lower,
                              const std::vector<double>& upper) {
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = clampToBounds(x[i], lower[i], upper[i]);
  return x.size();
}

}  // namespace vorlan
