// Presolve action "IMMF": bound tightening by dominance over the variables
// the objective pushes in one direction.
//
// A variable s with a linear objective term wants to move the way that
// lowers the objective. Monotone relations (exp, log, sqrt, squares and
// powers on a one-signed domain, odd powers, products x y = c with c != 0)
// carry that wish to their partners, which form s's component. A member
// whose every inequality coefficient lies on the side that its move never
// hurts is free. When all members but one (a) are free, every solution in
// which a stops short of the point where its blocking inequalities become
// binding for any value of the rest can be moved, component and all,
// towards that point without losing feasibility and with a better
// objective: the bound of a is tightened to it (floored, resp. ceiled, for
// an integer a). The new bounds are then propagated through the model.
//
// Variables that occur in an equality, in a quadratic term, in a long row
// (over 2999 terms) or in a relation that is not monotone never take part.
// In a component of several members a member other than a must be
// continuous and unbounded in its direction (no bound below
// "factoredMaxBound" in magnitude; otherwise the component could not follow
// a); a member that occurs in no inequality counts as blocked.
//
// The action works during its first 101 executions only; its reductions
// are the bound changes it applies (not those of the propagation), kept in
// "minlp.presolve.nimplmm".
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;
class SparseQuadraticFunction;

class ImplicitMinMaxFinder final : public PresolveAction {
public:
  // The lock code of a variable that occurs in no inequality.
  static constexpr std::int32_t kNoInequality = 2147483647;
  static constexpr std::uint64_t kMaxExecutions = 100;
  static constexpr std::uint64_t kMaxRowTerms = 2999;

  ImplicitMinMaxFinder() : PresolveAction("IMMF") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ImplicitMinMaxFinder>(*this); }
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // Refreshes the indexes and sizes every working vector.
  void reset(Presolver& presolver);
  // Sets the excluded bits (see the file comment) and the lock codes.
  void markExcluded(const FactoredModel& model);
  // Grows the component of s along the monotone relations; false when a
  // partner is excluded, a relation is not monotone, a partner's objective
  // term disagrees with its direction or two paths give one member
  // opposite directions.
  bool exploreComponent(const FactoredModel& model, std::uint64_t s);
  // How far a can move (x = -1: up, x = 1: down) with every inequality that
  // the move hurts satisfied for all values of the other variables; +-inf
  // when none is hurt, NaN when a row's range is not a number.
  double impliedBound(const FactoredModel& model, std::uint64_t a, int x) const;
  // Records the new lower (x = -1) or upper (x = 1) bound of a when it
  // differs enough from the current one.
  void recordBound(const FactoredModel& model, std::uint64_t a, int x, double bound);
  // The scan of the objective's linear-only variables.
  void scanObjective(const SparseQuadraticFunction& objective, FactoredModel& model, Presolver& presolver);
  // Applies the recorded changes and propagates them.
  void applyBounds(FactoredModel& model);

  // Working storage, rebuilt at every execution.
  std::vector<bool> excluded;
  std::vector<std::int32_t> lockSign;
  std::vector<std::uint64_t> members;
  std::uint64_t nbMembers = 0;
  std::vector<bool> visited;
  std::vector<std::int32_t> direction;
  std::vector<std::uint64_t> recordedVariable;
  std::vector<double> recordedLower;
  std::vector<double> recordedUpper;
  // Per recorded change: the size of the component that produced it.
  std::vector<std::uint64_t> recordedComponentSize;
  std::vector<std::pair<double, double>> linearActivity;
  std::vector<std::pair<double, double>> quadraticActivity;
};

}  // namespace vorlan
