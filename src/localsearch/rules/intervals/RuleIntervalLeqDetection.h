// Detection of a precedence between two interval decisions in one
// constraint: "before"(a, b), or a comparison ("eq", "geq", "gt", "leq",
// "lt") whose sides, once every constant and parameter term has moved to
// the right-hand side, hold exactly one start or end of an interval with
// coefficient +1 and one of another interval with coefficient -1:
//   X_k(positiveInterval) - X_l(negativeInterval) <= rightHandSide
// (= for "eq"; a strict comparison lowers the right-hand side by 1, the
// times being integers).
//
// The walk goes through integer sums, weighted sums and one-operand
// products by -1 or +1; boolean and integer sub-expressions the rule only
// reads become parameters (integer decisions included), at most
// maxParameters of them. A parameter the network's parameter blocks cannot
// evaluate (anything but boolean decisions and simple array accesses)
// refuses the relation.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleLeqDetection.h"

namespace vorlan {

class RulesNetworkFixedFields;

class RuleIntervalLeqDetector final : public RuleParamDetector<long long> {
public:
  static constexpr std::uint32_t kMaxDepth = 10;
  static constexpr std::uint32_t kMaxIntervalTerms = 2;

  // False for the kinds the walk goes through or that move (sums, weighted
  // sums, one-operand products, start and end), and for function, external
  // and black-box kinds; true for any other kind, integer decisions
  // included.
  bool acceptsKind(const KernelDag& kernel, NodeIndex node) const override;

  // Reads the constraint `node`; true when it is a precedence, the fields
  // below then describing it.
  bool detect(const KernelDag& kernel, NodeIndex node);

  NodeIndex positiveInterval = Rule::kNoNode;
  NodeIndex negativeInterval = Rule::kNoNode;
  std::uint8_t positiveAccessor = 0;
  std::uint8_t negativeAccessor = 0;
  double negativeCoefficient = 0;
  double positiveCoefficient = 0;
  double rightHandSide = 0;
  std::uint32_t relation = 1;  // 2 for an equality
  std::uint32_t intervalTerms = 0;

private:
  bool walk(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth);
  bool validate(const KernelDag& kernel);
};

// The precedence of the constraint `node` as a RuleIntervalLeq; nothing
// when the node is not one.
std::unique_ptr<Rule> detectRuleIntervalLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node);

}  // namespace vorlan
