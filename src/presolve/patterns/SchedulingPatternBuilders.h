// Pattern builders shared by the scheduling structure recognisers, and the
// reader of indexing nodes.
//
// The recognisers look for sub-models of the presolve graph by matching
// pattern trees; the functions here compose the small recurring pieces of
// those trees (kind tests with a capture, comparisons written either way
// round, constants or quantities left in a one-operand sum, operands paired
// with coefficients in any order). A builder never matches; it copies its
// pattern arguments into the new tree in argument order, and the finished
// tree is immutable.
//
// Captures: a builder that takes a slot number captures the node in that
// slot of the match context; slot -1 captures nothing.
//
// OrderedChildrenMatch reads one indexing node (an element of a nested
// array literal selected by index operands) against the index nodes a
// recogniser is interested in, and lists the array elements it designates
// when those indexes run over given ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

// --- Kind patterns ---

// A node of exactly one of the given kinds.
PTypePattern kindPattern(std::initializer_list<NodeKind> kinds);
// {p} for slot -1, else {p, PSubMatchFilter(slot)}.
PAndPattern typeWithSubMatch(const PTypePattern& p, std::int32_t slot);

// --- Conditional values ---

// if(C, V, k): an `if` with exactly three operands, the first matching C,
// the second V, the third a boolean or integer constant equal to k. The
// captures are those of C and V.
PAndPattern ifElseConstantPattern(const POrPattern& condition, const PAndPattern& value, std::int32_t k);

// --- Operands paired with coefficients ---

// The widest node an unordered pairing is attempted on. The pairing search
// backtracks, so its cost grows with the factorial of the operand count;
// a wider node is refused outright (it does not match) so that a long sum
// cannot stall a recogniser pass.
inline constexpr std::size_t kMaxUnorderedOperands = 8;

// A node whose operands carry coefficients (scalar_sum): exactly as many
// operands as children, exactly as many coefficients as the pattern has,
// and a one-to-one pairing of children with operands under which child i
// matches its operand and coefficient i equals the operand's coefficient
// exactly (a NaN never equals). Operands are placed in order, each taking
// the lowest unused child that fits, backtracking on dead ends; the first
// complete pairing wins and keeps its captures. On failure the context is
// unchanged. Nodes with more than kMaxUnorderedOperands operands never
// match.
template <class T>
class PUnorderedChildrenWithCoeffsPattern : public PPattern {
public:
  template <PatternClass... Ps>
  explicit PUnorderedChildrenWithCoeffsPattern(std::vector<T> coefficients, const Ps&... ps)
      : coefficients_(std::move(coefficients)), children_{copyPattern(ps)...} {}
  PUnorderedChildrenWithCoeffsPattern(std::vector<T> coefficients, std::vector<PPatternPtr> children)
      : coefficients_(std::move(coefficients)), children_(std::move(children)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  // True when every child can occur.
  bool canOccur(const PDagTypeCounts& counts) const override;

  const std::vector<T>& coefficients() const noexcept { return coefficients_; }
  const std::vector<PPatternPtr>& children() const noexcept { return children_; }

private:
  std::vector<T> coefficients_;
  std::vector<PPatternPtr> children_;
};

extern template class PUnorderedChildrenWithCoeffsPattern<double>;

// --- Shared building blocks ---

// {PTrueFilter, at}.
PAndPattern trueFilteredAt(const AtPattern& at);

// An integer constant, or a, or b, tried in that order.
template <PatternClass A, PatternClass B>
POrPattern intConstantOr(const A& a, const B& b) {
  return POrPattern(typeIntConstant, a, b);
}

// x alone in a one-operand integer sum.
template <PatternClass X>
PAndPattern sum1(const X& x) {
  return PAndPattern(typeIntSum, PChildrenPattern(x));
}

// x, or x left by presolve in a one-operand integer sum.
template <PatternClass X>
POrPattern maybeInSum1(const X& x) {
  return POrPattern(x, sum1(x));
}

// x <= integer constant written either way round: leq or double_leq over
// (x, c), or geq or double_geq over (c, x).
template <PatternClass X>
POrPattern eitherOrientationIntConstPattern11(const X& x) {
  return POrPattern(PAndPattern(kindPattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(x, typeIntConstant)),
                    PAndPattern(kindPattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(typeIntConstant, x)));
}

// x < integer constant written either way round: lt or double_lt over
// (x, c), or gt or double_gt over (c, x).
template <PatternClass X>
POrPattern eitherOrientationIntConstPattern12(const X& x) {
  return POrPattern(PAndPattern(kindPattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(x, typeIntConstant)),
                    PAndPattern(kindPattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(typeIntConstant, x)));
}

// --- Reading indexing nodes ---

// The value of an index that is not fixed.
inline constexpr std::int64_t kUndefinedIndex = std::numeric_limits<std::int64_t>::min();

// The constant of a constant node is read with the presolve's
// intConstantValueOf (PatternServices.h): kUndefinedIndex for any other node.

// One wanted index node and the half-open range [lo, hi) it runs over.
struct IndexRange {
  PNode node;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

class OrderedChildrenMatch {
public:
  // Gives the fixed value of an index operand; negative when the operand
  // is not a fixed index.
  using FixedIndexEvaluator = std::function<std::int64_t(PNode)>;

  // Analyses `indexing` (an at, at_scalar_array or at_interval node) against
  // the wanted index nodes. Every index operand (operand 1 on) must either
  // equal a wanted node (the first equal one is recorded) or be fixed by
  // the evaluator, and the number of operands equal to wanted nodes must be
  // the number of wanted nodes; otherwise the analysis is invalid.
  OrderedChildrenMatch(PNode indexing, std::vector<PNode> wanted, const FixedIndexEvaluator& evaluator);

  bool isValid() const noexcept { return valid_; }
  PNode indexing() const noexcept { return indexing_; }
  const std::vector<PNode>& wanted() const noexcept { return wanted_; }
  // Per index operand: its fixed value, kUndefinedIndex when not fixed.
  const std::vector<std::int64_t>& fixedIndexes() const noexcept { return fixedIndexes_; }
  // Per index operand: the position of the wanted node it equals, or -1.
  const std::vector<std::int32_t>& wantedPositions() const noexcept { return wantedPositions_; }

  // The elements of the nested array literal the node designates when the
  // wanted indexes run over `ranges` (one per wanted node, in order). One
  // wanted index varies: the first whose range does not hold exactly one
  // value, or the last. Every other range must hold exactly one value, and
  // the varying index must be read by exactly one index operand. Nothing is
  // returned for an invalid analysis, a range list of the wrong length, an
  // index out of range, or an element container that is not an array
  // literal (a constant table included); an empty varying range gives an
  // empty list.
  std::optional<std::vector<PNode>> collect(std::span<const IndexRange> ranges) const;

private:
  PNode indexing_;
  std::vector<PNode> wanted_;
  std::vector<std::int64_t> fixedIndexes_;
  std::vector<std::int32_t> wantedPositions_;
  bool valid_ = false;
};

}  // namespace vorlan
