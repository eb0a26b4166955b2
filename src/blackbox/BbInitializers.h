// The initializers: the sources of the first evaluated points, before any
// surrogate can be fitted. Each proposes one point of solution space per
// call; the initialization phase evaluates it, or counts a failure when the
// point is infeasible or already evaluated, and moves to the next
// initializer once the failure budget is spent.
//
//   RandomInitializer   a random assignment of every decision within its
//                       bounds (the arguments within their tightened bounds)
//   LsInitializer       a feasible point as far as possible from the points
//                       already evaluated, found by an inner solve
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"

namespace vorlan {

class BParameters;
class BbProblem;

class BbInitializer {
public:
  virtual ~BbInitializer();
  // Called once at the start of the initialization phase.
  virtual void prepare() = 0;
  // A point with status 1 (feasible) or 2 (infeasible).
  virtual SolutionPoint nextPoint() = 0;

  BbProblem* problem;  // not owned
  std::string name;
  // Failures allowed before the phase moves on; kBbNone until the list
  // builder sets it.
  std::uint32_t failureBudget = kBbNone;

protected:
  BbInitializer(BbProblem& problem, std::string name);
};

class RandomInitializer final : public BbInitializer {
public:
  // Named "Random"; draws from the generator state at `generatorState` (not
  // owned).
  RandomInitializer(BbProblem& problem, std::uint32_t* generatorState);

  // Computes decisionBounds: for an argument's decision the argument's
  // bounds, for any other decision (and an argument with an empty range)
  // the bounds of the decision in the model copy (a boolean 0, 1); an
  // unordered pair becomes 1, -1.
  void prepare() override;
  // Assigns every decision of the problem's scratch solution a random value
  // in its bounds (a float draw for a float decision, an integer draw for an
  // integer or boolean one, through the bound-checking setters) and returns
  // all decision values with the solution's status.
  SolutionPoint nextPoint() override;

  std::uint32_t* generatorState;  // not owned
  // Per decision of the model copy, in decision order.
  std::vector<std::pair<double, double>> decisionBounds;
};

class LsInitializer final : public BbInitializer {
public:
  // Named "LS"; the inner solves are configured from `parameters` (not
  // owned).
  LsInitializer(BbProblem& problem, const BParameters& parameters);

  void prepare() override {}
  // The solution of an inner solve of the model copy whose first objective
  // maximizes the minimum squared distance to the evaluated points, followed
  // by the problem's objectives that are not return values of the function.
  SolutionPoint nextPoint() override;

  const BParameters* parameters;  // not owned
};

}  // namespace vorlan
