// A surrogate: a cheap model of one return value of the expensive external
// function, fitted to the points evaluated so far. The black-box optimizer
// keeps several candidate surrogates per modelled return slot, fits them on
// the same points, ranks them by leave-one-out cross-validation and hands the
// best one to an inner optimization.
//
// A point's coordinates are the argument values of the call, integers and
// booleans read as doubles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

class BCorvane;
class BbProblem;
class BParameters;
class FunctionPoint;

class Surrogate {
public:
  virtual ~Surrogate() = default;

  // Replaces the fitting points by `points` (evaluated points, not owned: they
  // must outlive the next fit) and fits the model to their value at
  // outputIndex() (the standard out-of-range exception when a point has no
  // such value or too few coordinates). Nothing of the previous fit
  // survives. False when no model could be fitted: the surrogate then holds
  // no coefficients and every prediction is NaN until the next successful
  // fit, so it must be left out of the ranking.
  virtual bool fit(std::span<const FunctionPoint* const> points) = 0;
  // The prediction at fitting point i as if point i were not a fitting point.
  virtual double predictLeaveOneOut(std::uint32_t i) const = 0;
  // The prediction at `point` (only its coordinates are read).
  virtual double predict(const FunctionPoint& point) const = 0;
  // Adds to the inner solver's model an expression whose value is the
  // prediction at the model's argument decisions (the problem's argument
  // expressions) and returns it. Requires a successful fit.
  virtual std::uint32_t buildExpression(BCorvane& inner) const = 0;
  // Sets the inner solver's parameters from the outer ones and the inner
  // model when this surrogate models the only objective.
  virtual void configureInnerSolver(BCorvane& inner, const BParameters& outer) const = 0;
  // The distance measure: 0 the number of differing coordinates, 1 the sum
  // of absolute differences, 2 the squared Euclidean distance.
  virtual std::uint32_t norm() const = 0;

  const BbProblem* problem() const { return problem_; }
  const std::vector<const FunctionPoint*>& points() const { return points_; }
  const std::string& name() const { return name_; }
  std::uint32_t outputIndex() const { return outputIndex_; }
  std::uint32_t minPoints() const { return minPoints_; }
  bool flatPredictions() const { return flatPredictions_; }
  const BParameters* parameters() const { return parameters_; }

protected:
  Surrogate(const BbProblem* problem, std::string name, std::uint32_t outputIndex, std::uint32_t minPoints,
            bool flatPredictions, const BParameters* parameters)
      : problem_(problem),
        name_(std::move(name)),
        outputIndex_(outputIndex),
        minPoints_(minPoints),
        flatPredictions_(flatPredictions),
        parameters_(parameters) {}

  const BbProblem* problem_;                // not owned
  std::vector<const FunctionPoint*> points_;  // the fitting points of the last fit, in the order given
  std::string name_;
  std::uint32_t outputIndex_;  // the return slot modelled
  std::uint32_t minPoints_;    // fewer fitting points than this: not fitted at all
  bool flatPredictions_;       // predictions piecewise constant
  const BParameters* parameters_;  // not owned
};

}  // namespace vorlan
