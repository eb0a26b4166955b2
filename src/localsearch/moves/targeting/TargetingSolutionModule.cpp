/*
 * Each request first chooses a node that should change: a constraint drawn from the commit
 * engine's violated ones, or the first objective that still has room. The value requests then let
 * the TargetingContext walk down from that node to a decision and a value for it, while the
 * decision requests mostly use the Dag's own searches, which report no value. Collection requests
 * are value requests followed by a check of the decision's kind. Both faces draw from one shared
 * generator, so the number and order of draws affects what later requests choose. Outputs are
 * meaningful only when a request returns true.
 */
#include "localsearch/moves/targeting/TargetingSolutionModule.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isCollectionKind(NodeKind k) noexcept { return k == kind::kList || k == kind::kSet; }

bool isFloatScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueClass[node] == kScalarValueClass && kernel.valueType[node] == KernelDag::kFloatType;
}

}  // namespace

// The three references are kept as pointers, so their objects must outlive the module. An empty
// lastObjective is accepted and handled by the method of that name.
TargetingSolutionModule::TargetingSolutionModule(Dag& dag, RandomGenerator& random, TargetingContext& context,
                                                 std::function<std::uint32_t()> lastObjective)
    : dag_(&dag), random_(&random), context_(&context), lastObjective_(std::move(lastObjective)) {}

bool TargetingSolutionModule::coin() { return random_->below(2) == 1; }

std::uint32_t TargetingSolutionModule::lastObjective() const {
  if (lastObjective_) return lastObjective_();
  // A model without objectives gives 0 instead of wrapping count - 1 around. The loop in
  // findImprovableObjective also stops at the objective count, so index 0 is then not read.
  const std::size_t count = dag_->kernel().objectives.size();
  return count == 0 ? 0 : static_cast<std::uint32_t>(count - 1);
}

bool TargetingSolutionModule::pickConstraint(NodeIndex& constraint) {
  const std::int32_t picked = dag_->commitEngine().pickViolatedConstraint(*random_);
  // A negative pick means that no constraint was drawn, so the sign is tested before the cast to a
  // node index. The output stays untouched in that case.
  if (picked < 0) return false;
  constraint = static_cast<NodeIndex>(picked);
  return true;
}

// --- Feasibility

bool TargetingSolutionModule::feasibilityTargetValue(NodeIndex& decision, double* value) {
  NodeIndex constraint = 0;
  if (!pickConstraint(constraint)) return false;
  return context_->satisfyConstraint(constraint, &decision, value);
}

bool TargetingSolutionModule::feasibilityTargetDecision(NodeIndex& decision) {
  NodeIndex c = 0;
  if (!pickConstraint(c)) return false;
  const KernelDag& k = dag_->kernel();
  if (k.valueClass[c] == kScalarValueClass) {
    const double v = dag_->value(c);
    // The search works on a local copy of the generator state. Storing it back afterwards carries
    // its draws over to the shared generator; without that, the next request would start from the
    // same state.
    std::uint32_t state = random_->state();
    bool found;
    // Comparisons with NaN are false, so without this branch an undefined float would fall through
    // to the decreasing search.
    if (isFloatScalar(k, c) && std::isnan(v)) {
      found = dag_->findChangingDecision(c, decision, state);
    } else if (k.minBound[c] > v) {
      // With a lower bound of 1 and a committed value of 0 the constraint has to rise. With bounds
      // [0, 5] and a value of 7 the test fails and the search below looks for a decrease.
      found = dag_->findIncreasingDecision(c, decision, state);
    } else {
      found = dag_->findDecreasingDecision(c, decision, state);
    }
    random_->setState(state);
    return found;
  }
  // A non-scalar constraint has no direction to follow, so the context walk is used, with a null
  // value pointer because no value is reported. The range test must stay ahead of the kind lookup,
  // which it guards.
  return context_->satisfyConstraint(c, &decision, nullptr) && decision < k.nbNodes &&
         k.kind[decision] == kind::kBoolean;
}

bool TargetingSolutionModule::feasibilityTargetCollectionValue(NodeIndex& decision, std::int64_t& value) {
  double x = 0;
  if (!feasibilityTargetValue(decision, &x)) return false;
  const KernelDag& k = dag_->kernel();
  // The walk may end at a decision of another kind, for which the number is no collection element.
  // The decision has been written by then, even though the request fails.
  if (decision >= k.nbNodes || !isCollectionKind(k.kind[decision])) return false;
  value = toInt64Saturated(x);
  return true;
}

bool TargetingSolutionModule::feasibilityTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) {
  NodeIndex constraint = 0;
  if (!pickConstraint(constraint)) return false;
  double x = std::numeric_limits<double>::quiet_NaN();
  IntervalPart aimed = IntervalPart::None;
  const bool found = context_->satisfyConstraint(constraint, &decision, &x, &aimed);
  const KernelDag& k = dag_->kernel();
  const bool interval = decision < k.nbNodes && k.isInterval(decision);
  // A walk that reached the interval itself, through no start, end or
  // length reader, aims at its start.
  part = !interval ? IntervalPart::None : aimed == IntervalPart::None ? IntervalPart::Start : aimed;
  // Value and part are written whether or not the walk succeeded. The value stays NaN if the walk
  // stored none.
  value = x;
  return found;
}

// --- Optimisation

bool TargetingSolutionModule::findImprovableObjective(std::uint32_t last, std::uint32_t& objective) const {
  const KernelDag& k = dag_->kernel();
  // Taking the shorter of the two arrays keeps both lookups in range for each i.
  const std::size_t count = std::min(k.objectives.size(), k.objectiveDirections.size());
  // Order is priority: a later objective is considered only when the earlier ones cannot improve.
  for (std::uint32_t i = 0; i <= last && i < count; ++i) {
    const NodeIndex node = k.objectives[i];
    const double t = dag_->tValue(node);
    const bool isFloat = isFloatScalar(k, node);
    bool improvable;
    if (k.objectiveDirections[i] == 1) {
      const double upper = k.maxBound[node];
      // A float at 9.9999999 under a bound of 10 counts as finished, while an integer objective is
      // compared exactly. A NaN value or bound makes the first test false, so such an objective is
      // passed over.
      improvable = upper > t && !(isFloat && approxEqual(upper, t, 1e-6));
    } else if (k.objectiveDirections[i] == 0) {
      const double lower = k.minBound[node];
      improvable = t > lower && !(isFloat && approxEqual(t, lower, 1e-6));
    } else {
      continue;
    }
    if (improvable) {
      objective = i;
      return true;
    }
  }
  return false;
}

double TargetingSolutionModule::objectiveTarget(std::uint32_t objective) {
  const KernelDag& k = dag_->kernel();
  const NodeIndex node = k.objectives[objective];
  const double v = dag_->value(node);
  double step = k.objectiveDirections[objective] == 1 ? 1.0 : -1.0;
  // NaN counts as not 0: the coin is tossed and the target stays NaN.
  if (v != 0) {
    // The coin is tossed before the type is known, so any non-zero value costs one draw even if
    // the result goes unused. Moving the toss into a branch would shift later draws.
    const bool heads = coin();
    if (isFloatScalar(k, node)) {
      // The magnitude scales the step and the direction keeps its sign. Maximising 200 gives 210
      // on heads and 201 on tails; maximising -100 gives -95 on heads.
      if (heads) step *= 0.05 * std::fabs(v);
    } else if (heads && std::fabs(v) > 20) {
      // At 20 a twentieth equals the plain step of 1, so scaling starts beyond it. Minimising 100
      // gives 95 on heads and 99 on tails.
      step = std::copysign(std::fabs(v) / 20, step);
    }
  }
  return v + step;
}

// The index must be valid in the kernel's objective list, as one returned by
// findImprovableObjective is.
bool TargetingSolutionModule::objectiveTargetValue(std::uint32_t objective, NodeIndex& decision, double* value) {
  const double target = objectiveTarget(objective);
  return context_->findDecisionForValue(dag_->kernel().objectives[objective], target, decision, value);
}

bool TargetingSolutionModule::objectiveIntervalTarget(std::uint32_t objective, NodeIndex& decision, double& value,
                                                      IntervalPart& part) {
  const double target = objectiveTarget(objective);
  return context_->findIntervalDecisionForValue(dag_->kernel().objectives[objective], target, decision, &value,
                                                part);
}

bool TargetingSolutionModule::optimTargetValue(NodeIndex& decision, double* value) {
  std::uint32_t objective = 0;
  if (!findImprovableObjective(lastObjective(), objective)) return false;
  return objectiveTargetValue(objective, decision, value);
}

bool TargetingSolutionModule::optimTargetDecision(NodeIndex& decision) {
  std::uint32_t objective = 0;
  if (!findImprovableObjective(lastObjective(), objective)) return false;
  const KernelDag& k = dag_->kernel();
  const NodeIndex node = k.objectives[objective];
  std::uint32_t state = random_->state();
  // findImprovableObjective returns only directions 1 and 0, so the other branch here is
  // minimisation. No target is computed, hence no coin is tossed.
  const bool found = k.objectiveDirections[objective] == 1 ? dag_->findIncreasingDecision(node, decision, state)
                                                           : dag_->findDecreasingDecision(node, decision, state);
  random_->setState(state);
  return found;
}

bool TargetingSolutionModule::optimTargetCollectionValue(NodeIndex& decision, std::int64_t& value) {
  double x = 0;
  if (!optimTargetValue(decision, &x)) return false;
  const KernelDag& k = dag_->kernel();
  if (decision >= k.nbNodes || !isCollectionKind(k.kind[decision])) return false;
  value = toInt64Saturated(x);
  return true;
}

bool TargetingSolutionModule::optimTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) {
  std::uint32_t objective = 0;
  if (!findImprovableObjective(lastObjective(), objective)) return false;
  return objectiveIntervalTarget(objective, decision, value, part);
}

}  // namespace vorlan
