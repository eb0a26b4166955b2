// The targeting module of the search: through its feasibility face it
// repairs a violated constraint (the violation partition's pick), through
// its optimisation face it improves the first objective that can still
// improve, asking for a value one step better than the committed one.
//
// One class serves both faces; the manager registers two objects, one per
// list. The requests of each face go to their own operations (the two
// adapters below keep the identically named operations of the two
// interfaces apart). Requests never throw and never change the solution;
// they only advance the shared generator.
#pragma once

#include <cstdint>
#include <functional>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class TargetingContext;

namespace targeting_detail {

// Forwards the feasibility interface to feasibility* operations.
class FeasibilityFace : public TargetingFeasibilityModule {
public:
  bool targetValue(NodeIndex& decision, double* value) final { return feasibilityTargetValue(decision, value); }
  bool targetDecision(NodeIndex& decision) final { return feasibilityTargetDecision(decision); }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) final {
    return feasibilityTargetCollectionValue(decision, value);
  }
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) final {
    return feasibilityTargetIntervalValue(decision, value, part);
  }
  std::uint32_t weight() const final { return 1; }

protected:
  virtual bool feasibilityTargetValue(NodeIndex& decision, double* value) = 0;
  virtual bool feasibilityTargetDecision(NodeIndex& decision) = 0;
  virtual bool feasibilityTargetCollectionValue(NodeIndex& decision, std::int64_t& value) = 0;
  virtual bool feasibilityTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) = 0;
};

// Forwards the optimisation interface to optim* operations.
class OptimFace : public TargetingOptimModule {
public:
  bool targetValue(NodeIndex& decision, double* value) final { return optimTargetValue(decision, value); }
  bool targetDecision(NodeIndex& decision) final { return optimTargetDecision(decision); }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) final {
    return optimTargetCollectionValue(decision, value);
  }
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) final {
    return optimTargetIntervalValue(decision, value, part);
  }
  std::uint32_t weight() const final { return 1; }

protected:
  virtual bool optimTargetValue(NodeIndex& decision, double* value) = 0;
  virtual bool optimTargetDecision(NodeIndex& decision) = 0;
  virtual bool optimTargetCollectionValue(NodeIndex& decision, std::int64_t& value) = 0;
  virtual bool optimTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) = 0;
};

}  // namespace targeting_detail

class TargetingSolutionModule final : public targeting_detail::FeasibilityFace, public targeting_detail::OptimFace {
public:
  // `lastObjective` gives the index of the last objective the search
  // optimises; without it every objective of the model is examined.
  TargetingSolutionModule(Dag& dag, RandomGenerator& random, TargetingContext& context,
                          std::function<std::uint32_t()> lastObjective);

  // The first objective among 0 .. last (inclusive) that can still move in
  // its direction: a maximised one below its upper bound, a minimised one
  // above its lower bound (beyond 1e-6 for float objectives), judged on
  // tentative values. False when none can.
  bool findImprovableObjective(std::uint32_t last, std::uint32_t& objective) const;
  // The objective's target: its committed value one step better (a step of
  // 1, or on heads 5% of the value for a float objective and a twentieth
  // of it for another one beyond 20), and the decision reaching it.
  bool objectiveTargetValue(std::uint32_t objective, NodeIndex& decision, double* value);
  bool objectiveIntervalTarget(std::uint32_t objective, NodeIndex& decision, double& value, IntervalPart& part);
  // The index of the last objective examined.
  std::uint32_t lastObjective() const;

protected:
  bool feasibilityTargetValue(NodeIndex& decision, double* value) override;
  bool feasibilityTargetDecision(NodeIndex& decision) override;
  bool feasibilityTargetCollectionValue(NodeIndex& decision, std::int64_t& value) override;
  bool feasibilityTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) override;
  bool optimTargetValue(NodeIndex& decision, double* value) override;
  bool optimTargetDecision(NodeIndex& decision) override;
  bool optimTargetCollectionValue(NodeIndex& decision, std::int64_t& value) override;
  bool optimTargetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) override;

private:
  // The target value of objective i, NaN when its value is.
  double objectiveTarget(std::uint32_t objective);
  // A violated constraint node, or false when none was drawn.
  bool pickConstraint(NodeIndex& constraint);
  bool coin();

  Dag* dag_;
  RandomGenerator* random_;
  TargetingContext* context_;
  std::function<std::uint32_t()> lastObjective_;
};

}  // namespace vorlan
