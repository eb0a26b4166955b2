// The alpha-BB weights of the quadratic relaxations.
//
// A SparseQuadraticRelaxation relaxes s q(x) by adding
// sum_i w_i (x_i - l_i)(x_i - u_i); its matrix is M = s Q + diag(w) (plus
// rho R^T R for the objective with a penalty record), and the relaxation is
// convex when M is positive semidefinite. Each unit of w_i costs at most
// (u_i - l_i)^2 / 4 of gap, at the middle of the interval, so a weight
// vector is priced as sum_i d_i w_i with box weights d (from the bounds, or
// adapted to a point). Four candidate rules:
//
//   uniform             w_i = -lambda (lambda the smallest eigenvalue);
//   Gershgorin          w_i = max(0, sum_{j != i} |Q_ij| - Q_ii);
//   scaled Gershgorin   the same after the diagonal scaling S^-1 M S^-1 with
//                       scales s_i from the box weights or the box widths;
//   eigenvector         working weights grown along the entries of the
//                       eigenvectors of the smallest eigenvalue (weights go
//                       where the negative curvature lives), then topped up
//                       uniformly.
//
// `convStrategy` picks one (1 to 4) or the cheapest (any other value; ties
// favour uniform, then eigenvector, then Gershgorin).
//
// Soundness. Every yes/no convexity decision reads a rigorous lower bound of
// the smallest eigenvalue (the block bound of the eigen solver, on which
// EigenSolver::smallestEigenvalueBound rests, or the one the factored model
// caches in the form); the iterative
// eigenvalue, an upper bound, only steers the eigenvector rule. Whatever
// rule chose the weights, they are kept only after M passed that test with
// a smallest eigenvalue of at least -kConvexTolerance: otherwise they are
// topped up uniformly by the missing amount and tested again, and when no
// bound can be had (a stop, non-finite data) or the top-ups do not settle,
// each weight is raised to its Gershgorin weight, which makes M diagonally
// dominant. Non-finite candidate weights (NaN box weights from a NaN point)
// are replaced by the Gershgorin weights first.
//
// Negated relaxations: every operation scales the form by -1 (its cached
// eigenvalues follow) for its duration, so the rules always see the matrix
// that must be made convex.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/minlp/relaxations/EigenSolver.h"

namespace vorlan {

class SparseQuadraticFunction;
class SparseQuadraticRelaxation;
struct ObjectivePenaltyRecord;

class Convexifier final : public Stoppable {
public:
  // The rule that gave a relaxation its weights at the last chooseWeights.
  enum class Choice : std::uint8_t { Kept, Uniform, Working, Gershgorin, ScaledGershgorin };

  // The count and the bound vectors are the model's; they must outlive the
  // convexifier. Box weights and work vector start empty: resize() sizes
  // them.
  Convexifier(const MinlpParameters& parameters, const std::uint64_t& nbVariables, const std::vector<double>& lower,
              const std::vector<double>& upper);

  // Work vector and box weights sized to the variable count and set to 0;
  // the eigen solver resized to the count.
  void resize();

  // d_i = (u_i - l_i)^2 / 4 for every model variable.
  void resetBoxWeights();
  // d_i = (u_i - l_i)^2 / 4 (1 - h) + h max(1e-6, u_i - g_i) max(1e-6, g_i - l_i)
  // with g_i = x_i clamped to [l_i, u_i] (NaN when x_i or a bound is) and
  // h = convAdaptativeWeightFactor.
  void adaptBoxWeights(const std::vector<double>& point);

  // The penalty weight of the objective relaxation: the record's penalised
  // eigenvalues start as the form's; without rows, for a convex objective
  // or when R^T R is (numerically) zero the record is cleared (no rows,
  // rho = 0). Otherwise rho = 1.5 (lambda_max(Q) - lambda_min(Q)) / sigma
  // (twice that with aggressiveConvexification), sigma = lambda_max(R^T R),
  // and the record gets the bound of the smallest and the largest
  // eigenvalue of Q + diag(w) + rho R^T R for the relaxation's weights w.
  void computeObjectivePenalty(SparseQuadraticRelaxation& objective, ObjectivePenaltyRecord& record);
  // The eigenvector rule on the relaxation's working weights (only with
  // convStrategy 0 or 3, and not for a convex form).
  void eigenvectorWeights(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record);
  // The weights by convStrategy, certified as above. A convex form keeps
  // its weights; with a record, a matrix the record measured convex keeps
  // them when M with the current weights passes the test.
  void chooseWeights(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record);

  // The candidate rules, on the form as it stands (one weight per quadratic
  // variable, in the form's order).
  static void uniformWeights(const SparseQuadraticFunction& form, double lambda, std::vector<double>& weights);
  static void gershgorinWeights(const SparseQuadraticFunction& form, std::vector<double>& weights);
  // Scales sqrt(d_v) with convAdaptativeScaling, u_v - l_v otherwise,
  // clamped to [1.5e-8, 1 / 1.5e-8] (NaN stays NaN).
  void scaledGershgorinWeights(const SparseQuadraticFunction& form, std::vector<double>& weights);
  // sum_i d_{v_i} w_i over the form's quadratic variables v_i.
  double weightCost(const SparseQuadraticFunction& form, const std::vector<double>& weights) const;

  // A lower bound of the smallest eigenvalue of M for the relaxation's
  // weights (the form as the relaxation reads it, negated when it is;
  // penalty part when a record with rho > 0 is given); NaN when stopped or
  // on non-finite data.
  double certifiedSmallestEigenvalue(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record);

  std::vector<double>& boxWeights() noexcept { return boxWeights_; }
  const std::vector<double>& boxWeights() const noexcept { return boxWeights_; }
  EigenSolver& eigenSolver() noexcept { return eigenSolver_; }
  Choice lastChoice() const noexcept { return lastChoice_; }
  // Whether the last chooseWeights had to raise the chosen weights.
  bool lastToppedUp() const noexcept { return lastToppedUp_; }

  static constexpr double kConvexTolerance = 1.5e-8;
  // Scaled Gershgorin: range of the scales.
  static constexpr double kSmallestScale = 1.5e-8;
  // Uniform top-ups tried before the Gershgorin fallback.
  static constexpr int kTopUpRounds = 3;

private:
  // The smallest and the largest eigenvalue of the form's Q (of the form as
  // it stands), from the cache or, when not known, from the block bounds.
  void formEigenvalues(SparseQuadraticFunction& form, double& smallest, double& largest);
  // Whether the matrix counts as convex: with a record, its penalised
  // smallest eigenvalue; without, the form's (the form as it stands).
  bool convexUnder(SparseQuadraticFunction& form, const ObjectivePenaltyRecord* record);
  // The uniform rule's lambda: the form's smallest eigenvalue, with a record
  // with rho > 0 the bound of that of Q + rho R^T R.
  double uniformLambda(SparseQuadraticFunction& form, ObjectivePenaltyRecord* record);
  // Tests the relaxation's weights and raises them until M passes.
  void certify(SparseQuadraticRelaxation& relaxation, ObjectivePenaltyRecord* record);
  // A lower bound of the smallest eigenvalue of the form as it stands with
  // the shift (null: none) and the record's penalty when rho > 0: exact per
  // block of variables the terms join (LAPACK), Gershgorin's beyond
  // EigenSolver::kDenseLimit; NaN when stopped or on non-finite data.
  double boundWithShift(SparseQuadraticFunction& form, const std::vector<double>* shift,
                        ObjectivePenaltyRecord* record);

  const MinlpParameters* parameters_;
  const std::uint64_t* nbVariables_;
  const std::vector<double>* lower_;
  const std::vector<double>* upper_;
  std::vector<double> work_;        // by model variable: the scales of the scaled Gershgorin rule
  std::vector<double> boxWeights_;  // by model variable
  EigenSolver eigenSolver_;
  // Candidates and eigenvector entries, per quadratic variable.
  std::vector<double> uniform_;
  std::vector<double> gershgorin_;
  std::vector<double> scaled_;
  std::vector<double> magnitudes_;
  std::vector<double> sorted_;
  // The certified matrix as terms; the form's quadratic variables marked
  // by model variable (0 between calls).
  std::vector<std::uint64_t> termFirst_;
  std::vector<std::uint64_t> termSecond_;
  std::vector<double> termCoefficients_;
  std::vector<std::uint8_t> placed_;
  Choice lastChoice_ = Choice::Kept;
  bool lastToppedUp_ = false;
};

// Forwards a stop of the model to the convexifier while it runs: when asked,
// it runs the model's stop check and, when the model must stop, raises the
// convexifier's flag. A stack object of the convex relaxation, registered
// for one convexification.
class ConvexifierStopCallback final : public Stoppable::Callback {
public:
  ConvexifierStopCallback(Convexifier& convexifier, Stoppable& model)
      : Stoppable::Callback(&convexifier), model_(&model) {}
  void check() override {
    if (model_->checkStop()) stopOwner();
  }

private:
  Stoppable* model_;
};

}  // namespace vorlan
