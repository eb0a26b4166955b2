// The rules that keep one end point of an interval decision (its start or
// its end) at or above, at or below, or equal to a target the rest of the
// solution determines.
//
// When a move breaks the relation the rule shifts the whole interval,
// keeping its length, by exactly the distance that puts the end point on
// the target, provided both end points may still move that way (within
// their bounds, never back against the move). Otherwise nothing moves and
// the propagation fails. An absent interval, or an undefined target, fails
// too: the rule never changes a presence.
//
// RuleEndPoint reads its target as a constant plus a parameter block;
// RuleEndPointAt reads it from a table of bounds indexed by the elements of
// a collection decision (the table belongs to the factory that built the
// rule). Targets are made integral before a shift: a "geq" target rounds
// up, a "leq" target down, and a fractional "eq" target cannot be met.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;
struct IntervalState;

// The comparison codes of the interval bound rules.
inline constexpr std::int32_t kIntervalGeq = 0;
inline constexpr std::int32_t kIntervalLeq = 1;
inline constexpr std::int32_t kIntervalEq = 2;

// "geq", "leq", "eq"; empty for any other code.
const char* intervalComparisonName(std::int32_t comparisonType) noexcept;
// d := target - measured: "geq" d <= 0, "leq" d >= 0, else d = 0; false
// for a NaN d.
bool intervalComparisonHolds(std::int32_t comparisonType, double target, double measured) noexcept;
// The nearest integral target that satisfies the comparison: rounded up
// for "geq", down for "leq"; NaN for a fractional "eq" target.
double integralIntervalTarget(std::int32_t comparisonType, double target) noexcept;

// The target read from a table of bounds over the elements currently in
// `collection` (those without an entry are skipped): the largest for
// "geq", the smallest for "leq", the common value for "eq" (NaN when they
// differ or when there is none). With no entry "geq" gives -inf and "leq"
// +inf. NaN for a missing table or another comparison code.
double intervalAtTarget(const Dag& dag, NodeIndex collection, const std::map<std::int32_t, double>* values,
                        std::int32_t comparisonType);
// The collection decision holds no element (or shows no collection).
bool isEmptyCollection(const Dag& dag, NodeIndex collection);

// The target of an interval rule read from a table over the elements of a
// collection decision (see intervalAtTarget): the rule watches the
// collection, then its interval. The table must outlive the rule.
class RuleTableTarget {
public:
  NodeIndex setId() const noexcept { return setId_; }

protected:
  RuleTableTarget(NodeIndex setId, const std::map<std::int32_t, double>& table) noexcept
      : setId_(setId), table_(&table) {}

  const std::map<std::int32_t, double>& table() const noexcept { return *table_; }
  NodeIndex watchedNode(NodeIndex interval, std::int32_t i) const noexcept { return i == 0 ? setId_ : interval; }
  // No element selects a target yet.
  bool emptyCollection(const Dag& dag) const { return isEmptyCollection(dag, setId_); }
  double tableTarget(const Dag& dag, std::int32_t comparisonType) const {
    return intervalAtTarget(dag, setId_, table_, comparisonType);
  }
  // "setId: s, <label>: [element: value; ...]".
  std::string tableText(const char* label) const;

private:
  NodeIndex setId_;
  const std::map<std::int32_t, double>* table_;
};

class RuleEndPointBase : public Rule {
public:
  // The relation on tentative values: false for an absent interval.
  bool check(const Dag& dag, double target) const;
  // The interval moved by c (presence true); Holds when that changed it,
  // Failed otherwise.
  RuleStatus shift(RulesNetwork& network, const IntervalState& s, double c) const;
  // Restores the relation for the given target (the body of propagate).
  RuleStatus repair(RulesNetwork& network, double target) const;

  bool isSatisfied(const RulesNetwork& network) const override;
  std::string toString() const override;
  // The current target on tentative values.
  virtual double target(const RulesNetwork& network) const = 0;

  NodeIndex intervalId() const noexcept { return intervalId_; }
  // The kernel kind of the end point: start or end.
  NodeKind decisionType() const noexcept { return decisionType_; }
  std::int32_t comparisonType() const noexcept { return comparisonType_; }

protected:
  RuleEndPointBase(RuleType type, NodeIndex interval, NodeKind decisionType, std::int32_t comparisonType) noexcept
      : Rule(type), intervalId_(interval), decisionType_(decisionType), comparisonType_(comparisonType) {}

  NodeIndex intervalId_;
  NodeKind decisionType_;
  std::int32_t comparisonType_;
};

// end point (comparison) constant + parameter block, the parameters watched.
class RuleEndPoint final : public RuleEndPointBase, public RuleConstantTarget {
public:
  // "rule_start" when decisionType is the start kind, "rule_end" otherwise.
  RuleEndPoint(NodeIndex interval, NodeKind decisionType, std::int32_t comparisonType, double constant,
               std::unique_ptr<RuleParameterBlock> parameterBlock, std::vector<NodeIndex> parameterNodes);

  std::int32_t nbNodes() const override { return nbWatchedNodes(); }
  NodeIndex node(std::int32_t i) const override { return watchedNode(intervalId_, i); }
  RuleStatus propagate(RulesNetwork& network) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  double target(const RulesNetwork& network) const override;
};

// end point (comparison) the bound the table gives the elements of collection setId.
class RuleEndPointAt final : public RuleEndPointBase, public RuleTableTarget {
public:
  // `endPoints` must outlive the rule.
  RuleEndPointAt(NodeIndex interval, NodeKind decisionType, std::int32_t comparisonType, NodeIndex setId,
                 const std::map<std::int32_t, double>& endPoints);

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return watchedNode(intervalId_, i); }
  // Holds at once while the collection is empty.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::string toString() const override;
  double target(const RulesNetwork& network) const override;

  const std::map<std::int32_t, double>& endPoints() const noexcept { return table(); }
};

}  // namespace vorlan
