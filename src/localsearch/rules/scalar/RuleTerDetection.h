// Detection of linear relations between exactly three decisions in one
// comparison constraint, a * x + b * y + c * z <= k plus parameter terms,
// over the walk and the parameter handling of the leq detectors.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleLeqDetection.h"

namespace vorlan {

// Three distinct decisions with finite bounds; boolean parameters complete
// the terms when they are exactly the missing ones.
template <class T>
class RuleTerDetector final : public RuleLeqTerDetectorBase<T>, public RuleParamDetector<T> {
public:
  RuleTerDetector() noexcept : RuleLeqTerDetectorBase<T>(3) {}

  NodeIndex decision(std::uint32_t i) const noexcept { return decision_[i]; }
  double coefficient(std::uint32_t i) const noexcept { return coefficient_[i]; }

protected:
  bool addDecision(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  bool addParameter(NodeIndex node, double coefficient) override;
  bool isParameter(const KernelDag& kernel, NodeIndex node, double coefficient) override;
  void completeTerms(const KernelDag& kernel) override;
  bool validate(const KernelDag& kernel) override;

private:
  NodeIndex decision_[3] = {Rule::kNoNode, Rule::kNoNode, Rule::kNoNode};
  double coefficient_[3] = {0, 0, 0};
};

// A linear relation between exactly three decisions in the comparison
// `node`: a RuleTer<long long> (integer valued terms only) or a
// RuleTer<double>; nothing when the node is not of that form.
template <class T>
std::unique_ptr<Rule> detectRuleTer(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
