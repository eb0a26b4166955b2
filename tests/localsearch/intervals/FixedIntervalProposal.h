// A targeting module for the interval move tests that proposes one fixed
// interval decision, value and part on every interval request, counts the
// requests, and answers nothing else. `Module` is the kind of module it is
// registered as (TargetingFeasibilityModule or TargetingOptimModule).
#pragma once

#include <cstdint>

#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan::fixed_interval_proposal {

template <class Module>
class FixedProposal final : public Module {
public:
  // `requests` must outlive the module.
  FixedProposal(NodeIndex decision, double value, IntervalPart part, int* requests)
      : decision_(decision), value_(value), part_(part), requests_(requests) {}
  bool targetValue(NodeIndex&, double*) override { return false; }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex&, std::int64_t&) override { return false; }
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) override {
    ++*requests_;
    decision = decision_;
    value = value_;
    part = part_;
    return true;
  }
  std::uint32_t weight() const override { return 1; }

private:
  NodeIndex decision_;
  double value_;
  IntervalPart part_;
  int* requests_;
};

}  // namespace vorlan::fixed_interval_proposal
