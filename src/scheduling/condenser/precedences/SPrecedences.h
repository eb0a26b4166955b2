// Precedences between two time points (the start or the end of an
// interval): the condensed node that posts point2 - point1 in [lo, hi] on
// the engine's interval variables, the pattern of the comparisons that state
// such a relation, and the rule reading a match into its two points and its
// delay range. The collection-conditioned precedence passes reuse the
// pattern and the rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

// point2 - point1 in delayRange, point1 a time point of interval variable
// firstInterval, point2 one of secondInterval. The range is in the
// saturated encoding: INT64_MAX is an open upper end, INT64_MIN + 1 an open
// lower end, [1, -1] the empty range.
class CPNodePrecedenceCt : public SCondenser::CPNode {
 public:
  static constexpr std::uint8_t kFirstIsStart = 0x01;
  static constexpr std::uint8_t kSecondIsStart = 0x02;

  // Reads the model nodes of the two interval variables into the used
  // nodes, first then second (a variable without a model node adds none).
  CPNodePrecedenceCt(const SCondenser& condenser, bool firstIsStart, std::uint32_t firstInterval, bool secondIsStart,
                     std::uint32_t secondInterval, Int64Interval delayRange);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Precedence); }
  bool skip() const override { return false; }
  // Posts the one or two engine inequalities (or the equality) the range
  // states; nothing for the range that constrains nothing.
  bool build(SchedulingTranslator& translator) override;
  // "start(#12) - end(#7) >= 3", "end(#8) - end(#4) in [2..9]".
  std::string toString(const SCondenser& condenser) const override;

  bool firstIsStart() const noexcept { return (flags & kFirstIsStart) != 0; }
  bool secondIsStart() const noexcept { return (flags & kSecondIsStart) != 0; }

  std::uint32_t firstInterval = 0;
  std::uint32_t secondInterval = 0;
  std::uint8_t flags = 0;
  Int64Interval delayRange{kIntMinusInfinity, kIntPlusInfinity};
};

// A relation between a time point of an interval matching p and a time
// point of an interval matching q, at a node captured in slot f:
//   before(p, q);  A <= B;  A < B;  A == B;  a bound comparison on B - A;
// where T1 (slot a) is start(p) or end(p), T2 (slot b) likewise of q, A
// (slot c) is T1 or a one-operand integer sum of it, B (slot d) likewise of
// T2, and the difference D (slot e) is an integer scalar sum B - A with
// integer coefficients (1, -1) over (B, A) or (-1, 1) over (A, B). The forms
// are tried in that order; the first that matches wins.
PAndPattern makeTimePointRelationPattern(const PAndPattern& p, const PAndPattern& q, std::uint32_t a, std::uint32_t b,
                                         std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f);

// The points and the delay range a relation match states.
struct TimePointRelation {
  bool firstIsStart = false;
  bool secondIsStart = false;
  Int64Interval range{0, kIntPlusInfinity};
};

// The reading of a makeTimePointRelationPattern match from its captures
// (t1, t2, a, b, d, root of slots a to f; any may be empty). Nothing when
// the constants involved cannot be combined without changing the meaning:
// a constant part or a compared constant that is not a finite 64-bit value,
// a difference or a successor of constants that leaves the 64-bit range, or
// a finite end of the range pushed to infinity by the shift. The caller then
// leaves the root to the plain translation.
std::optional<TimePointRelation> timePointRelationRange(PNode t1, PNode t2, PNode a, PNode b, PNode d, PNode root);

// The constant part of a bool or int sum or scalar sum as a 64-bit value
// (truncated toward zero, saturated, NaN undefined); 0 for any other node
// and for the empty handle.
std::int64_t constantPartOf(PNode node) noexcept;

// The node records restrictions of its bounds or failability (a non-zero
// restriction byte) or carries keep marks.
class PHasConstraintsPattern : public PPattern {
 public:
  PHasConstraintsPattern() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

// {pattern, PHasConstraintsPattern}.
PAndPattern withHasConstraints(const PAndPattern& pattern);

}  // namespace vorlan
