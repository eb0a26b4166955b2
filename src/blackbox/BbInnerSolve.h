// The life cycle of the inner solves that propose new points, and the
// distance expressions they optimize.
//
// An inner solve works on a private solver over a copy of the problem's
// model copy: every objective is removed (last first), the search box bounds
// the argument decisions, the caller adds its constraints and objectives and
// configures the parameters, then `solve` closes, solves and reads the
// inner solution as a solution point. The solver is destroyed with the
// object, so nothing survives between two proposals.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "blackbox/BbPoints.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;
class BbProblem;
class BbSearchBox;

class BbInnerSolve {
public:
  // A solver over a copy of `problem`'s model copy, open, without
  // objectives, bounded by `searchBox` when it is not null (neither is
  // owned; the problem must outlive this object).
  BbInnerSolve(const BbProblem& problem, const BbSearchBox* searchBox);
  ~BbInnerSolve();
  BbInnerSolve(const BbInnerSolve&) = delete;
  BbInnerSolve& operator=(const BbInnerSolve&) = delete;

  BCorvane& solver() noexcept { return *solver_; }
  // The inner model, open until `solve`.
  BModel& model() noexcept;
  BParameters& parameters() noexcept;
  const BbProblem& problem() const noexcept { return *problem_; }

  // The general configuration of an inner solver from the outer parameters
  // and the inner model as it stands (call after adding the constraints and
  // objectives).
  void configure(const BParameters& outer);
  // Closes the model, solves through the problem's interrupt (its time
  // limit and threads capped by the run's, a stop of the run ending it),
  // and returns the values of all decisions in decision order with status
  // 1 when the inner solution is feasible or optimal, else 2.
  SolutionPoint solve();

private:
  const BbProblem* problem_;  // not owned
  std::unique_ptr<BCorvane> solver_;
};

// The squared Euclidean distance between the argument decisions `arguments`
// of `model` and the coordinates of `point`: sum over k of
// pow(sub(a_k, p_k), 2). Returns the new expression.
std::uint32_t squaredDistanceExpression(BModel& model, const std::vector<std::uint32_t>& arguments,
                                        const Point& point);

// The distance by `norm`: 0 the number of differing coordinates (sum of
// neq), 1 the sum of absolute differences, any other value the squared
// Euclidean distance.
std::uint32_t distanceExpression(BModel& model, const std::vector<std::uint32_t>& arguments, const Point& point,
                                 std::uint32_t norm);

// Adds to `model` (an inner model over the problem's model copy) the
// maximized objective "minimum distance by `norm` from the argument
// decisions to the evaluated points" (valid points first, then invalid
// ones, in stored order); the constant 0.0 when nothing has been evaluated.
// Returns the objective's expression.
std::uint32_t addMaxMinDistanceObjective(BModel& model, const BbProblem& problem, std::uint32_t norm);

}  // namespace vorlan
