// The rules that keep an aggregate of a compact-array element over a span
// inside a range [vmin, vmax]: the sum, minimum, maximum, conjunction or
// disjunction of a step function (a calendar, a capacity profile) over the
// interval of a task, or over the span [start, end) of two integers.
//
// When a move has pushed the aggregate out of range, the rule moves the
// span to the nearest place where it is back in range:
// - a sum is repaired by resizing: one end point goes to the first (last)
//   integer at which the sum from the other end reaches vmin;
// - a minimum, maximum, "and" or "or" is repaired by shifting the interval
//   as a whole, keeping its length, to the nearest window (run) of the step
//   function that satisfies the bound, to the left or to the right.
// No end point is ever moved back against the way the move took it, and no
// bound of the decisions is left; a repair that would not make the bound
// hold moves nothing and fails the propagation.
//
// RuleCompactArray holds the bounds and the whole propagation logic and
// reaches the span only through its own virtual operations, which
// RuleIntervalCompactArray (an interval decision) and RuleIntCompactArray
// (two integer nodes, sum only) implement. The bounds may depend on which
// collection of a family holds a value: then vmin and vmax hold one entry
// per collection and targetFind names the "find" node that selects it.
// kNoLowerBound and kNoUpperBound stand for no bound; they are used as
// doubles, where they are huge finite values.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class Dag;

// The aggregate node and its kind, shared with the suspended interval
// chains, which read gap conditions through the same evaluation.
class RuleCompactArrayBase {
public:
  static constexpr std::uint8_t kSum = 103;
  static constexpr std::uint8_t kMin = 104;
  static constexpr std::uint8_t kMax = 105;
  static constexpr std::uint8_t kAnd = 106;
  static constexpr std::uint8_t kOr = 107;

  // The aggregate of element `index` over [start, end) (always present):
  // sum 0 for an empty span and NaN for an invalid element or a span
  // leaving the array; min and max NaN for an empty or invalid span; "and"
  // 1 and "or" 0 over an empty span, else as min and max.
  double aggregateValue(const KernelDag& kernel, double start, double end, double index) const noexcept;

  NodeIndex compactArray() const noexcept { return compactArray_; }
  std::uint8_t aggregateKind() const noexcept { return aggregateKind_; }

protected:
  RuleCompactArrayBase(NodeIndex compactArray, std::uint8_t aggregateKind) noexcept
      : compactArray_(compactArray), aggregateKind_(aggregateKind) {}

  NodeIndex compactArray_;
  std::uint8_t aggregateKind_;
};

class RuleCompactArray : public Rule, public RuleCompactArrayBase {
public:
  static constexpr std::int64_t kNoLowerBound = std::numeric_limits<std::int64_t>::min() + 1;
  static constexpr std::int64_t kNoUpperBound = std::numeric_limits<std::int64_t>::max();
  // The end points, named by the kernel kind of their reader.
  static constexpr std::uint8_t kStartSide = 114;
  static constexpr std::uint8_t kEndSide = 115;

  struct BoundPair {
    double vmin;
    double vmax;
  };

  RuleStatus propagate(RulesNetwork& network) const override;
  bool isSatisfied(const RulesNetwork& network) const override;

  // The bounds of the current tentative state: the single pair, or the
  // pair the selector picks; NaN, NaN when the selector finds no
  // collection or one beyond the vectors.
  BoundPair boundPair(const Dag& dag) const noexcept;
  // The element index: 0 for a constant index operand, else the position
  // its "find" gives on tentative values (a scalar decision: its value).
  double elementIndex(const Dag& dag) const noexcept;
  // Folds the bounds of `other`, a rule on the same target and aggregate,
  // into this one: the tighter bound of each pair, a selector's pairs
  // narrowed by a single pair. False, changing nothing, when the targets
  // or aggregates differ, when both have different selectors, or when
  // pairs of the same selector do not line up.
  bool mergeBounds(const RuleCompactArray& other);

  // The aggregate over the current span lies within [vmin, vmax] as its
  // kind reads the bounds: a sum needs h >= vmin, and h <= vmax only when
  // vmax equals vmin; a minimum h >= vmin; a maximum h <= vmax; "and" and
  // "or" both. NaN bounds or aggregates never hold.
  virtual bool isWithinBounds(const Dag& dag, double vmin, double vmax, double index) const;
  virtual NodeIndex targetNode() const = 0;
  virtual bool sameTarget(const RuleCompactArray& other) const = 0;
  // Shifts the span, keeping its length, until the bound holds.
  virtual bool repairByShift(RulesNetwork& network, double vmin, double vmax, double index) const = 0;
  virtual bool isPresent(const Dag& dag) const = 0;
  // The end point a sum repair moves first: kStartSide or kEndSide.
  virtual std::uint8_t chooseSide(RulesNetwork& network) const = 0;
  virtual double currentStart(const Dag& dag) const = 0;
  virtual double currentEnd(const Dag& dag) const = 0;
  virtual double startMax(const Dag& dag) const = 0;
  virtual double endMax(const Dag& dag) const = 0;
  virtual double startMin(const Dag& dag) const = 0;
  virtual double endMin(const Dag& dag) const = 0;
  // Moves one end point to x: false, moving nothing, when that leaves the
  // decision's domain, goes back against the move or changes nothing.
  virtual bool moveSide(RulesNetwork& network, std::uint8_t side, double x) const = 0;
  // An absent span satisfies the rule when 0 lies within the bounds.
  virtual bool absentIsNeutral() const = 0;

  const std::vector<std::int64_t>& vmin() const noexcept { return vmin_; }
  const std::vector<std::int64_t>& vmax() const noexcept { return vmax_; }
  std::int32_t targetFind() const noexcept { return targetFind_; }

protected:
  RuleCompactArray(RuleType type, NodeIndex compactArray, std::uint8_t aggregateKind, std::vector<std::int64_t> vmin,
                   std::vector<std::int64_t> vmax, std::int32_t targetFind);

  // Whether aggregate h satisfies [vmin, vmax] under the kind's reading.
  bool holds(double h, double vmin, double vmax) const noexcept;
  // The ids, target, selector, aggregate and bound lists of toString.
  std::string boundsText() const;

private:
  bool repairSum(RulesNetwork& network, double vmin, double vmax, double index) const;
  bool repairSumOnSide(RulesNetwork& network, std::uint8_t side, double vmin, double vmax, double index) const;

  std::vector<std::int64_t> vmin_;
  std::vector<std::int64_t> vmax_;
  std::int32_t targetFind_;
};

// The aggregate reads an interval decision, directly or as the range of its
// start and end (usesEndPoints: then an absent interval never satisfies the
// rule). Type from the aggregate kind: "rule_compact_array_interval_sum",
// "_min", "_max", "_and", "_or".
class RuleIntervalCompactArray final : public RuleCompactArray {
public:
  // Throws std::invalid_argument for an aggregate kind outside 103 .. 107.
  RuleIntervalCompactArray(NodeIndex compactArray, std::uint8_t aggregateKind, std::vector<std::int64_t> vmin,
                           std::vector<std::int64_t> vmax, std::int32_t targetFind, NodeIndex interval,
                           bool usesEndPoints);

  std::int32_t nbNodes() const override { return 1; }
  NodeIndex node(std::int32_t) const override { return interval_; }
  std::string toString() const override;

  bool isWithinBounds(const Dag& dag, double vmin, double vmax, double index) const override;
  NodeIndex targetNode() const override { return interval_; }
  bool sameTarget(const RuleCompactArray& other) const override;
  bool repairByShift(RulesNetwork& network, double vmin, double vmax, double index) const override;
  bool isPresent(const Dag& dag) const override;
  std::uint8_t chooseSide(RulesNetwork& network) const override;
  double currentStart(const Dag& dag) const override;
  double currentEnd(const Dag& dag) const override;
  double startMax(const Dag& dag) const override;
  double endMax(const Dag& dag) const override;
  double startMin(const Dag& dag) const override;
  double endMin(const Dag& dag) const override;
  bool moveSide(RulesNetwork& network, std::uint8_t side, double x) const override;
  bool absentIsNeutral() const override { return !usesEndPoints_; }

  NodeIndex interval() const noexcept { return interval_; }
  bool usesEndPoints() const noexcept { return usesEndPoints_; }

private:
  // The shifted span [start, end), if it stays in the decision's domain and
  // satisfies the bounds; the write and its report.
  bool placeShifted(RulesNetwork& network, double start, double end, double vmin, double vmax, double index) const;
  bool shiftToWindow(RulesNetwork& network, bool right, double vmin, double vmax, double index) const;
  bool shiftToValue(RulesNetwork& network, bool right, double target, double vmin, double vmax,
                    double index) const;

  NodeIndex interval_;
  bool usesEndPoints_;
};

// The state of a RuleIntCompactArray in one network: the watched node the
// current pass reported last (-1 for none).
class RuleCompactArrayStructure final : public RuleStructure {
public:
  explicit RuleCompactArrayStructure(std::int32_t level) noexcept : RuleStructure(1, level) {}
  void resetForPass() override { lastChangedNode = -1; }

  std::int32_t lastChangedNode = -1;
};

// The sum of an element over [v(start), v(end)), start and end integer
// decisions or constants (not both constant). "rule_compact_array_int_sum".
class RuleIntCompactArray final : public RuleCompactArray {
public:
  RuleIntCompactArray(NodeIndex compactArray, std::vector<std::int64_t> vmin, std::vector<std::int64_t> vmax,
                      std::int32_t targetFind, NodeIndex start, NodeIndex end);

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? start_ : end_; }
  // Records the changed node in the rule's structure, then queues the rule.
  void schedule(RulesNetwork& network, NodeIndex node) const override;
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t i) const override;
  std::string toString() const override;

  NodeIndex targetNode() const override { return start_; }
  bool sameTarget(const RuleCompactArray& other) const override;
  bool repairByShift(RulesNetwork&, double, double, double) const override { return false; }
  bool isPresent(const Dag&) const override { return true; }
  std::uint8_t chooseSide(RulesNetwork& network) const override;
  double currentStart(const Dag& dag) const override;
  double currentEnd(const Dag& dag) const override;
  double startMax(const Dag& dag) const override;
  double endMax(const Dag& dag) const override;
  double startMin(const Dag& dag) const override;
  double endMin(const Dag& dag) const override;
  bool moveSide(RulesNetwork& network, std::uint8_t side, double x) const override;
  bool absentIsNeutral() const override { return false; }

  NodeIndex start() const noexcept { return start_; }
  NodeIndex end() const noexcept { return end_; }

private:
  NodeIndex start_;
  NodeIndex end_;
};

}  // namespace vorlan
