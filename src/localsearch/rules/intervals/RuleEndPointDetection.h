// Detection of the relations that bound the start, the end or the length
// of an interval decision.
//
// Single form: a * E(x) + terms (comparison) constant, E one of start, end,
// length of one interval decision x and the other terms parameters read
// from the solution (boolean or integer decisions, simple accesses to
// constant arrays). The relation is divided by a, exactly or not at all,
// and becomes E(x) (comparison) R + sum of p_i * t_i: a RuleEndPoint
// ("rule_start", "rule_end") or a RuleLength.
//
// At form: E(intervals[find(family, v)] [path]) (comparison) constant, the
// interval picked from an interval array by the member of a collection
// family that holds v. One constraint gives a factory with the one entry
// v -> bound; the factories of one interval array are merged and create
// one at-rule per member of the family.
//
// Every detection function builds its detector on its own stack and
// returns nothing when the node is not recognised; none raises or logs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleFactory.h"
#include "localsearch/rules/scalar/RuleLeqDetection.h"

namespace vorlan {

class RulesNetworkFixedFields;

// The comparison code of a * E (kind) bound once divided by a: "eq" 2;
// "geq", "gt" 0 when a > 0; "leq", "lt" 0 when a < 0; 1 otherwise. The
// double comparisons count as their integer kinds.
std::int32_t comparisonTypeOf(NodeKind kind, double a) noexcept;
// value := value / divisor when both, as 64-bit integers (NaN the
// undefined INT64_MIN, saturated beyond +-2^63, else truncated), divide
// without remainder; false, keeping value, otherwise (a zero divisor
// included).
bool divideExactly(double& value, double divisor) noexcept;

class RuleEndPointDetector : public RuleParamDetector<long long> {
public:
  static constexpr std::uint32_t kMaxDepth = 10;

  // endPointKind: the start, end or length kind.
  explicit RuleEndPointDetector(NodeKind endPointKind) noexcept : endPointKind_(endPointKind) {}

  // The parameter filter: decisions are parameters beside the end point;
  // sums, one-operand products, end-point readers, functions and external
  // kinds are not.
  bool acceptsKind(const KernelDag& kernel, NodeIndex node) const override;
  // Recognises the relation at comparison `node`.
  bool detect(const KernelDag& kernel, NodeIndex node);
  bool addExpression(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth);

  NodeIndex intervalNode() const noexcept { return intervalNode_; }
  NodeKind endPointKind() const noexcept { return endPointKind_; }
  double endPointCoefficient() const noexcept { return endPointCoefficient_; }
  double rightHandSide() const noexcept { return rightHandSide_; }
  std::int32_t comparisonType() const noexcept { return comparisonType_; }

private:
  // Every parameter is a boolean or integer decision other than the
  // interval, or a simple array access whose index is not the interval;
  // the nodes whose changes move them are recorded in watchedNodes().
  bool checkEndPointParameters(const KernelDag& kernel);

  NodeIndex intervalNode_ = Rule::kNoNode;
  NodeKind endPointKind_;
  double endPointCoefficient_ = 0;
  double rightHandSide_ = 0;
  std::int32_t comparisonType_ = 0;
};

class RuleStartDetector final : public RuleEndPointDetector {
public:
  RuleStartDetector() noexcept;
};
class RuleEndDetector final : public RuleEndPointDetector {
public:
  RuleEndDetector() noexcept;
};
class RuleLengthDetector final : public RuleEndPointDetector {
public:
  RuleLengthDetector() noexcept;
};

std::unique_ptr<Rule> detectRuleStart(RulesNetworkFixedFields& fixedFields, NodeIndex node);
std::unique_ptr<Rule> detectRuleEnd(RulesNetworkFixedFields& fixedFields, NodeIndex node);
std::unique_ptr<Rule> detectRuleLength(RulesNetworkFixedFields& fixedFields, NodeIndex node);

// The working record of the at form.
struct AtEndPointMatch {
  static constexpr std::uint32_t kMaxDepth = 10;

  // Recognises the relation at comparison `node`.
  bool match(const KernelDag& kernel, NodeIndex node);
  bool addExpression(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth);
  bool matchAtInterval(const KernelDag& kernel, NodeIndex at);
  // Whether some element's bounds leave the relation something to do.
  bool isNeeded(const KernelDag& kernel) const;

  NodeKind endPointKind = 0;
  std::uint32_t universeSize = 0;
  std::int64_t findValue = 0;
  double rightHandSide = 0;
  double coefficient = 0;
  NodeIndex intervalArray = Rule::kNoNode;
  NodeIndex family = Rule::kNoNode;
  std::vector<std::int64_t> indexPath;
  std::int32_t comparisonType = 0;
  bool familyFound = false;
  bool arrayFound = false;
  bool endPointFound = false;
};

std::unique_ptr<RuleFactory> detectRuleStartAt(const KernelDag& kernel, NodeIndex node);
std::unique_ptr<RuleFactory> detectRuleEndAt(const KernelDag& kernel, NodeIndex node);
std::unique_ptr<RuleFactory> detectRuleLengthAt(const KernelDag& kernel, NodeIndex node);

}  // namespace vorlan
