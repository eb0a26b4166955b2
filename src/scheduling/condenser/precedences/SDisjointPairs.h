// Two intervals that do not overlap, written as a disjunction of two
// opposite precedences, and the precedence shapes the collection-conditioned
// recognisers share.
//
// A precedence of A before B is read as end(A) + d <= start(B) for a delay
// d: the comparison forms accepted by makePrecedencePattern all reduce to
// that reading, and precedenceDelay computes d from what the pattern
// captured. Delays use the saturating integer encoding (INT64_MAX plus
// infinity, -INT64_MAX minus infinity, INT64_MIN undefined).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

// The boolean "A and B do not overlap": either A ends at least `delayAB`
// before B starts, or B ends at least `delayBA` before A starts. When A or
// B is absent the expression takes `absentValue`. A `negated` root states
// the overlap instead (the and of start(A) < end(B) and start(B) < end(A)):
// it is read only when it is known false, so that the pair must hold.
class CPNodeDisjointPairExpr : public SCondenser::CPNode {
 public:
  // A root that must hold (a constraint, or known true by its bounds)
  // needs no engine object of its own and defines nothing; any other root
  // is defined by this node.
  CPNodeDisjointPairExpr(const SCondenser& condenser, PNode root, std::uint32_t first, std::uint32_t second,
                         std::int64_t delayAB, std::int64_t delayBA, std::int64_t absentValue, bool negated = false);

  std::int32_t kind() const override { return kindCode(CPNodeKind::DisjointPair); }
  // A pair within a disjunctive resource read from the pairs is left out.
  bool skip() const override { return grouped; }
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser& condenser) const override;

  PNode root;
  std::uint32_t firstInterval = 0;
  std::uint32_t secondInterval = 0;
  std::int64_t delayAB = 0;
  std::int64_t delayBA = 0;
  std::int64_t absentValue = 1;
  bool negated = false;
  bool grouped = false;

  // Whether the pair must hold: a constraint, a root known true by its
  // bounds, or a negated root known false.
  bool mustHold() const;
};

// A comparison saying that the interval matched by `a` ends, plus a delay,
// no later than the interval matched by `b` starts: before(A, B); end(A) <=
// start(B) and end(A) < start(B), also with end(A) in a one-operand integer
// sum carrying a constant part (captured in `sumSlot`); a bound on the
// difference start(B) - end(A) (captured in `startMinusEndSlot`) from below,
// or on end(A) - start(B) (captured in `endMinusStartSlot`) from above,
// strict or not, written either way round. The comparison node itself is
// captured in `comparisonSlot`. A slot of -1 captures nothing.
PAndPattern makePrecedencePattern(const PAndPattern& a, const PAndPattern& b, std::int32_t sumSlot,
                                  std::int32_t startMinusEndSlot, std::int32_t endMinusStartSlot,
                                  std::int32_t comparisonSlot);

// end(A) + D[index] <= start(B), as leq or double_leq over (X, start(B)) or
// geq or double_geq over (start(B), X), where X, captured in `sumSlot`, is
// an integer sum of exactly two operands, in either order: end(A) and an
// element read of a boolean or integer constant array whose index matches
// `index`.
POrPattern makeEndPlusDelayPrecedencePattern(const PAndPattern& index, const PAndPattern& a, const PAndPattern& b,
                                             std::int32_t sumSlot);

// The delay d for which a matched precedence reads end(A) + d <= start(B).
// The captures may be empty; `comparison` is the matched comparison. A
// strict comparison adds one to a finite result; an infinite or undefined
// result is kept as it is.
std::int64_t precedenceDelay(PNode sum, PNode startMinusEnd, PNode endMinusStart, PNode comparison);

// The delays of an end-plus-delay precedence, one per collection of the
// family that the `find` node `index` searches: the value the sum `sum`
// adds to end(A) when the index equals 0, 1, ... Nothing when some value
// cannot be read as an integer constant.
std::optional<std::vector<std::int64_t>> elementDelays(PNode sum, PNode index);

// --- Conditions on the resources of items, shared by the recognisers of
// precedences and of pairs conditioned by them ---

// The value of an item constant as the condenser's keys hold it; nothing
// for an empty node or a value outside the 32-bit range.
std::optional<std::int32_t> itemValueOf(PNode constant);

// A condition and its negation.
struct ConditionPatterns {
  POrPattern holds;
  POrPattern fails;
};

// Two items in the same collection of their families: holds is an eq,
// double_eq or interval_eq of find(F1, c1) and find(F2, c2) in either
// operand order; fails a neq or double_neq of them in either order, or not
// of holds. The slots capture F1, F2, c1, c2 (bool or int constants) and
// the two find nodes.
ConditionPatterns sameCollectionCondition(std::uint32_t family1, std::uint32_t family2, std::uint32_t item1,
                                          std::uint32_t item2, std::uint32_t find1, std::uint32_t find2);

// An item in a given collection: holds is find(F, c) == k (eq, double_eq or
// interval_eq, either operand order) or contains(S, c) for a list or set S;
// fails is find(F, c) != k (neq or double_neq, either order) or not of
// holds. The slots capture F, c, the find node, S and k.
ConditionPatterns membershipCondition(std::uint32_t family, std::uint32_t item, std::uint32_t find,
                                      std::uint32_t collection, std::uint32_t position);

// The collection a membershipCondition match names: S when captured, else
// the collection at position k of F; empty when k is no position of F.
PNode membershipCollection(const PMatcherContext& match, std::uint32_t family, std::uint32_t collection,
                           std::uint32_t position);

// The interval variables of a precedence or pair between `first` (item
// `item1`) and `second` (item `item2`) that applies when collection s1
// holds item1 and s2 holds item2: the straight copies (first, s1, item1)
// and (second, s2, item2), or the crossed copies (first, s2, item2) and
// (second, s1, item1) when more of the crossed ones exist already (so that
// copies made by earlier recognisers are reused). Created first, then
// second.
std::pair<std::uint32_t, std::uint32_t> sharedCollectionCopies(SCondenser& condenser, PNode first, PNode second,
                                                               PNode s1, std::int32_t item1, PNode s2,
                                                               std::int32_t item2);

// The interval variables of a relation between `first` and `second` that
// applies when collection s holds `item`: the copy (first, s, item) and the
// plain second when that copy exists already, else the plain first and the
// copy (second, s, item).
std::pair<std::uint32_t, std::uint32_t> membershipCopies(SCondenser& condenser, PNode first, PNode second, PNode s,
                                                         std::int32_t item);

// Appends a disjoint pair node over the interval variables `first` and
// `second` with the given delays. A root whose bounds are empty can take no
// value: it gets no node and is recorded among the condenser's inconsistent
// nodes instead; false then.
bool addDisjointPairNode(SCondenser& condenser, PNode root, std::uint32_t first, std::uint32_t second,
                         std::int64_t delayAB, std::int64_t delayBA, std::int64_t absentValue = 1,
                         bool negated = false);

// A comparison over a start and an end of two intervals read as
// sign (start(S) - end(E)) + constant < 0 over the integers.
struct EndStartComparison {
  PNode start;  // S
  PNode end;    // E
  std::int64_t constant = 0;
};

// The reading of an lt, gt, leq or geq over sums of starts, ends, lengths
// and constants as sign (start(S) - end(E)) + constant < 0, sign 1 or -1,
// where the end of an interval of a fixed length may be written as its
// start plus that length (start(b) + 5 for end(b) when b lasts 5), the
// constant on either side. Nothing for any other comparison.
std::optional<EndStartComparison> readEndStartComparison(PNode comparison, std::int64_t sign);

// The two intervals (A, B) of a comparison that reads start(A) < end(B):
// lt, gt, leq or geq over sums of starts, ends and constants whose
// difference, moved to one side, is start(A) - end(B) < 0 over the
// integers (start(A) < end(B), end(B) > start(A), end(B) - start(A) > 0,
// start(A) + 1 <= end(B), start(A) - 4 <= start(B) where B lasts 5, ...).
// Nothing for any other comparison.
std::optional<std::pair<PNode, PNode>> readStartBeforeEnd(PNode comparison);

}  // namespace vorlan
