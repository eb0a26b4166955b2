// The inner minimisers of the augmented-Lagrangian method and their Newton
// direction engines. A subsolver minimises the augmented Lagrangian for
// fixed multipliers and penalties: the unconstrained solver over R^n (the
// bounds are penalised entries), the box-constrained solver over the
// variable bounds. Points, values and the stopping test live in IterData.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/al/AlIterData.h"
#include "nonlinear/al/AlLineSearch.h"
#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

class IpmLinearSolver;
class NLPALModel;
class SpqsqpEngine;
struct NlpParameters;
class SparsityPattern;

// Raises the flag of the object it is registered on when its source is
// stopped.
template <class Source>
class StopForward final : public Stoppable::Callback {
public:
  StopForward(Stoppable* owner, Source* source) : Stoppable::Callback(owner), source_(source) {}
  void check() override {
    if (source_->checkStop()) stopOwner();
  }

private:
  Source* source_;
};

// Truncated Newton: conjugate gradients on H d = -g with Hessian-vector
// products, stopped by a forcing tolerance, on negative curvature or when
// the iterate stops descending. Never fails: without a usable CG step the
// direction is the scaled steepest descent.
class TruncatedNewton : public Stoppable {
public:
  TruncatedNewton(NLPALModel* model, IterData* data);
  void computeDirection(std::uint64_t iteration);
  void resetLoop() noexcept { toleranceMemory_ = INFINITY, regularisation_ = 0.0; }
  void growRegularisation() noexcept { regularisation_ = 10.0 * regularisation_ + 1e-6; }
  std::uint64_t cgIterations() const noexcept { return cgIterations_; }
  double tolerance() const noexcept { return tolerance_; }

private:
  NLPALModel* model_;
  IterData* data_;
  std::uint64_t cgIterations_ = 0;
  std::vector<double> hp_, p_, r_;
  double toleranceMemory_ = INFINITY;
  double tolerance_ = 0.0;
  double regularisation_ = 0.0;
};

// Exact Newton, retried with growing diagonal shifts until the direction
// descends. Three linear systems: the dense normal system (LAPACK's
// symmetric indefinite solver), and, through the sparse LDL^T solver, the
// sparse normal system or the augmented system with one unknown per
// augmented-Lagrangian entry (chosen by the model's preferences).
class ExactNewton : public Stoppable {
public:
  enum class Variant : std::uint8_t { DenseNormal, SparseNormal, Augmented };

  ExactNewton(NLPALModel* model, IterData* data);
  ~ExactNewton() override;
  // The variant setUp builds for the model.
  static Variant chooseVariant(const NLPALModel& model);
  // The variant built by setUp (before it: the one it will build).
  Variant variant() const { return initialised_ ? variant_ : chooseVariant(*model_); }
  void setUp();
  void computeDirection(bool boxMode, std::uint64_t iteration);
  void resetLoop() noexcept { regularisation_ = 0.0; }
  void growRegularisation() noexcept { regularisation_ = 10.0 * regularisation_ + 1e-6; }
  std::uint32_t attempts() const noexcept { return attempts_; }
  std::uint64_t factorizationCount() const noexcept { return factorizationCount_; }
  void resetFactorizationCount() noexcept { factorizationCount_ = 0; }

  // Attempts of one direction before it falls back to the scaled steepest
  // descent (a matrix no shift repairs, NaN entries for instance).
  static constexpr std::uint32_t kMaxAttempts = 40;

private:
  bool attempt(bool boxMode);
  // The sparse variants' matrix (upper-triangle triplets) and its solve.
  void buildSparseMatrix();
  void shiftSparseDiagonal(double s);
  bool sparseAttempt(bool boxMode);

  NLPALModel* model_;
  IterData* data_;
  std::uint32_t attempts_ = 0;
  std::uint64_t factorizationCount_ = 0;
  double regularisation_ = 0.0;
  std::int32_t n_ = 0;
  Variant variant_ = Variant::DenseNormal;
  std::vector<double> matrix_, saved_, work_;
  std::vector<std::int32_t> pivots_;
  // Sparse variants: the entries (row <= column), their values, the
  // entries shifted by the regularisation (the Hessian's diagonal), the
  // system's order, the right-hand side and the solution.
  std::unique_ptr<SparsityPattern> sparseNormal_;
  std::vector<std::int32_t> sparseRows_, sparseCols_;
  std::vector<double> sparseValues_;
  std::vector<std::size_t> shiftedEntries_;
  std::int32_t systemOrder_ = 0;
  std::vector<double> rhs_, solution_;
  std::vector<char> fixedColumns_;
  std::unique_ptr<IpmLinearSolver> linearSolver_;
  bool initialised_ = false;
};

// Method codes ("nlpAlgorithm").
enum : std::int16_t { kAlMethodAuto = 0, kAlSpectral = 1, kAlSpectralCg = 2, kAlConjugateGradient = 3,
                      kAlTruncatedNewton = 4, kAlExactNewton = 5, kAlQpStep = 6 };

class SubSolver : public Stoppable {
public:
  SubSolver(const NlpParameters* params, NLPALModel* model, IterData* data, bool projected);
  ~SubSolver() override = default;

  virtual void selectMethod() = 0;
  virtual void prepareStructures();
  virtual void solve() = 0;
  virtual std::string name() const = 0;
  std::uint64_t factorizationCount() const { return exactNewton_ ? exactNewton_->factorizationCount() : 0; }
  void resetFactorizationCount() {
    if (exactNewton_) exactNewton_->resetFactorizationCount();
  }
  IterData* iterData() const noexcept { return data_; }

  std::int16_t method() const noexcept { return method_; }
  SubSolverStatus status() const noexcept { return status_; }
  void setStatus(SubSolverStatus s) noexcept { status_ = s; }
  std::uint64_t iterationLimit = 4294967295ULL;
  LineSearch& lineSearch() noexcept { return lineSearch_; }

protected:
  LineSearchResult runLineSearch(int initialRule, int referenceRule, int curvatureRule);
  // Counts the iteration, feeds the memory and makes the trial current.
  void acceptIteration(bool capNearNewest);
  // The direction replaced by the scaled steepest descent when its
  // directional derivative is not finite; returns whether it was.
  bool guardDirection();
  void newtonDirection();
  std::string exactNewtonName(const char* prefix) const;

  const NlpParameters* params_;
  NLPALModel* model_;
  IterData* data_;
  std::int16_t method_;
  SubSolverStatus status_ = SubSolverStatus::Stopped;
  LineSearchResult lastLineSearchResult_ = LineSearchResult::Accepted;
  std::uint64_t restartCounter_ = 0;
  LineSearch lineSearch_;
  std::unique_ptr<TruncatedNewton> truncatedNewton_;
  std::unique_ptr<ExactNewton> exactNewton_;
};

class UnconstrainedSolver final : public SubSolver {
public:
  UnconstrainedSolver(const NlpParameters* params, NLPALModel* model, IterData* data)
      : SubSolver(params, model, data, false) {}
  void selectMethod() override;
  void solve() override;
  std::string name() const override;

private:
  void spectralLoop();
  void conjugateGradientLoop();
  void newtonLoop();
  bool acceptConjugateDirection();
  double spectralCoefficient();
};

// Minimises over the variable bounds. Method codes: 1 (and 4, and any code
// outside 1 to 6) projected spectral gradients; 2 spectral steps until the
// free set settles, then conjugate gradients on that face, alternately; 3
// conjugate gradients on the face alone; 5 exact Newton with the held
// variables fixed; 6 steps from the quadratic model minimised in a box of
// radius 0.1 (SpqsqpEngine). Code 0 becomes 5 for a model with rows that
// prefers a Newton system, else 2.
class BoxConstrainedSolver final : public SubSolver {
public:
  BoxConstrainedSolver(const NlpParameters* params, NLPALModel* model, IterData* data);
  ~BoxConstrainedSolver() override;
  void selectMethod() override;
  void prepareStructures() override;
  void solve() override;
  std::string name() const override;

  // Free: u_i > l_i and not held at a bound by the gradient. The sets of
  // the last two accepted iterations (all set before the first).
  const std::vector<char>& currentFree() const noexcept { return currentFree_; }
  const std::vector<char>& previousFree() const noexcept { return previousFree_; }

private:
  void projectedSpectralLoop();
  void boxNewtonLoop();
  void qpStepLoop();
  // Conjugate gradients on the face of the free variables; leaves when a
  // variable becomes free.
  // Answers true when it left for a newly free variable.
  bool faceConjugateGradientLoop();
  // Spectral steps until the free set stops changing, then conjugate
  // gradients on that face, alternately.
  void alternatingLoop();
  // acceptIteration without a cap on the memory's reference, then the free
  // sets of the new point.
  void acceptBoxIteration();
  void updateFreeSet();
  std::unique_ptr<SpqsqpEngine> qpEngine_;
  std::vector<char> currentFree_, previousFree_;
  std::uint64_t nbEntered_ = 0, nbLeft_ = 0;
  bool switchToFace_ = false;
};

// Starting point: with a generator state, a draw in [l, l + 1], [u - 1, u]
// or [max(l, -1), min(u, 1)]; without one the point of the box nearest 0.
void chooseStartingPoint(const std::vector<double>& lower, const std::vector<double>& upper,
                         std::vector<double>& point, std::uint64_t* generatorState);
// x := clamp(x, lower, upper) componentwise; returns the length.
std::size_t projectOntoBounds(std::vector<double>& x, const std::vector<double>& lower,
                              const std::vector<double>& upper);

}  // namespace vorlan
