// The step of the box-constrained QP-step method: the quadratic model
//   q(d) = g'd + 1/2 d'Hd
// of the augmented Lagrangian at x, minimised over the box l - x <= d <=
// u - x intersected with |d_i| <= 0.1 by spectral projected gradients with
// alternating Barzilai-Borwein steps (Barzilai and Borwein, IMA J. Numer.
// Anal. 8, 1988; Birgin, Martinez and Raydan, SIAM J. Optim. 10, 2000).
// Every iterate lowers q (steps are halved back towards the previous
// iterate until it does); the iteration ends when the projected gradient is
// small or when q is within the gap tolerance of the best lower bound the
// linearisation of q over the box gives.
//
// The Hessian's pattern is the model's (hessianPattern), built once; its
// values are the model's sparse values (diagonal entries hold half the
// diagonal), so q and its gradient take one pass over the stored entries.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {

class IterData;
class NLPALModel;

class SpqsqpEngine {
public:
  // Halvings of one trial before the QP iteration gives up on decreasing q.
  static constexpr int kMaxHalvings = 60;
  // QP iterations of one step.
  static constexpr std::uint64_t kMaxIterations = 5000;

  // Both borrowed; they must outlive the engine.
  SpqsqpEngine(NLPALModel* model, IterData* data);

  // The model's Hessian entries into the pattern, finalised.
  void setUp();
  // The step at the current iterate into its direction; the scaled
  // steepest descent when the step does not descend.
  void computeStep();

  std::uint64_t iterations() const noexcept { return iterations_; }
  double value() const noexcept { return value_; }
  double bestBound() const noexcept { return bestBound_; }

private:
  // value_, qGrad_, projGradNorm_, linearBound_ and bestBound_ at d.
  void evaluate();
  // d := P[dPrev - stepLength * qGradPrev].
  void projectedStep();
  // Halves d towards dPrev until q drops below `reference`; false when it
  // never does (d and q are then dPrev's).
  bool halveUntilBelow(double reference);
  bool converged() const;

  NLPALModel* model_;
  IterData* data_;
  SparsityPattern hessian_;
  std::vector<double> values_;
  const std::vector<double>* gradient_ = nullptr;
  std::uint64_t n_ = 0;
  std::vector<double>* d_ = nullptr;
  std::vector<double> dPrev_, qGrad_, qGradPrev_;
  std::vector<double> lower_, upper_;
  std::uint64_t iterations_ = 0;
  double value_ = 0.0;
  double previousValue_ = 0.0;
  double projGradNorm_ = 0.0;
  double linearBound_ = 0.0;
  double bestBound_ = -INFINITY;
  double stepLength_ = 0.0;
  double initialGap_ = 0.0;
  bool ready_ = false;
};

}  // namespace vorlan
