/*
 * Builds small pattern trees, pairs operands with child patterns and coefficients, and turns an
 * indexing node into the array elements it selects. The builders copy their arguments and match
 * nothing themselves. The pairing search backtracks over a stack of copied contexts and writes to
 * the caller's context once every operand is placed. OrderedChildrenMatch works in two steps: its
 * constructor sorts the index operands into wanted and fixed ones, and collect then uses that
 * record, if valid, to walk the nested arrays for concrete ranges.
 */
#include "presolve/patterns/SchedulingPatternBuilders.h"

#include <utility>

#include "presolve/graph/PDag.h"

namespace vorlan {

PTypePattern kindPattern(std::initializer_list<NodeKind> kinds) { return PTypePattern(std::vector<NodeKind>(kinds)); }

PAndPattern typeWithSubMatch(const PTypePattern& p, std::int32_t slot) {
  // A negative slot would turn into a huge unsigned number in the cast below, so it is handled
  // first.
  if (slot < 0) return PAndPattern(p);
  return PAndPattern(p, PSubMatchFilter(static_cast<std::uint32_t>(slot)));
}

PAndPattern ifElseConstantPattern(const POrPattern& condition, const PAndPattern& value, std::int32_t k) {
  return PAndPattern(PTypePattern({kind::kIf}),
                     PChildrenPattern(condition, value, PNodeIntConstantPattern(static_cast<std::int64_t>(k))));
}

PAndPattern trueFilteredAt(const AtPattern& at) { return PAndPattern(PTrueFilter(), at); }

// --- PUnorderedChildrenWithCoeffsPattern ---

// Depth-first search over pairings. Level p places operand p; contexts[p]
// is the context in which level p tries its children (contexts[0] the
// incoming one), so backtracking drops the deeper copies and needs no undo.
template <class T>
bool PUnorderedChildrenWithCoeffsPattern<T>::match(const PNode& node, PMatcherContext& context) const {
  const std::size_t n = children_.size();
  if (node.operandCount() != n || node.coefficientCount() != coefficients_.size()) return false;
  if (n > kMaxUnorderedOperands) return false;
  std::vector<PMatcherContext> contexts;
  contexts.reserve(n + 1);
  contexts.push_back(context);
  std::vector<std::size_t> chosen;
  chosen.reserve(n);
  std::vector<bool> used(n, false);
  // Lowest child still to be tried at the current level: 0 on a new level, last + 1 after a
  // backtrack. With children A and B, if operand 0 took A and operand 1 then fits nothing, A is
  // released and operand 0 goes on at B.
  std::size_t first = 0;
  while (chosen.size() < n) {
    const std::size_t p = chosen.size();
    const auto position = static_cast<std::uint32_t>(p);
    const PNode operand = node.operand(position);
    // A pattern with fewer coefficients than children never pairs the
    // children that lack one.
    const bool hasCoefficient = p < coefficients_.size();
    const double nodeCoefficient = hasCoefficient ? node.coefficient(position) : 0.0;
    bool placed = false;
    for (std::size_t i = first; i < n && !placed; ++i) {
      if (used[i] || i >= coefficients_.size() || !hasCoefficient) continue;
      if (!(static_cast<double>(coefficients_[i]) == nodeCoefficient)) continue;
      // A failing child may leave captures behind, so each try works on its own copy of the
      // deepest context.
      PMatcherContext attempt = contexts.back();
      if (!children_[i]->match(operand, attempt)) continue;
      contexts.push_back(std::move(attempt));
      chosen.push_back(i);
      used[i] = true;
      first = 0;
      placed = true;
    }
    if (placed) continue;
    if (chosen.empty()) return false;
    const std::size_t last = chosen.back();
    chosen.pop_back();
    contexts.pop_back();
    used[last] = false;
    first = last + 1;
  }
  context = std::move(contexts.back());
  return true;
}

template <class T>
bool PUnorderedChildrenWithCoeffsPattern<T>::canOccur(const PDagTypeCounts& counts) const {
  for (const PPatternPtr& child : children_)
    if (!child->canOccur(counts)) return false;
  return true;
}

template class PUnorderedChildrenWithCoeffsPattern<double>;

// --- OrderedChildrenMatch ---

OrderedChildrenMatch::OrderedChildrenMatch(PNode indexing, std::vector<PNode> wanted,
                                           const FixedIndexEvaluator& evaluator)
    : indexing_(indexing), wanted_(std::move(wanted)) {
  // Operand 0 is the array, so m counts the index operands; a node without operands gets 0 instead
  // of wrapping below it.
  const std::uint32_t count = indexing_.operandCount();
  const std::size_t m = count > 0 ? count - 1 : 0;
  fixedIndexes_.assign(m, kUndefinedIndex);
  wantedPositions_.assign(m, -1);
  const NodeKind t = indexing_.type();
  if (t != kind::kAt && t != kind::kAtScalarArray && t != kind::kAtInterval) return;
  std::size_t found = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const PNode operand = indexing_.operand(static_cast<std::uint32_t>(j + 1));
    std::int32_t position = -1;
    for (std::size_t w = 0; w < wanted_.size() && position < 0; ++w)
      if (wanted_[w] == operand) position = static_cast<std::int32_t>(w);
    if (position >= 0) {
      wantedPositions_[j] = position;
      ++found;
      continue;
    }
    const std::int64_t value = evaluator(operand);
    // valid_ is still false here, so one unreadable index is enough to make collect return
    // nothing.
    if (value < 0) return;
    fixedIndexes_[j] = value;
  }
  valid_ = found == wanted_.size();
}

static bool schedulingPatternStep(PNode& current, std::int64_t index) noexcept {
  if (index < 0 || static_cast<std::uint64_t>(index) >= current.operandCount()) return false;
  current = current.operand(static_cast<std::uint32_t>(index));
  return true;
}

std::optional<std::vector<PNode>> OrderedChildrenMatch::collect(std::span<const IndexRange> ranges) const {
  if (!valid_ || ranges.size() != wanted_.size() || wanted_.empty()) return std::nullopt;
  const std::size_t w = wanted_.size();
  // The largest int64 is excluded first because lo + 1 would overflow there.
  auto single = [](const IndexRange& r) { return r.lo != std::numeric_limits<std::int64_t>::max() && r.hi == r.lo + 1; };
  // If every range holds one value, the last wanted index plays the varying one and yields one
  // element. Ranges [2, 3) and [0, 4) give v = 1; swapped, they give v = 0.
  std::size_t v = w - 1;
  for (std::size_t k = 0; k + 1 < w; ++k)
    if (!single(ranges[k])) {
      v = k;
      break;
    }
  // Every range but the varying one must name a single value: taking one
  // value of a wider range would silently drop the others.
  for (std::size_t k = 0; k < w; ++k)
    if (k != v && !single(ranges[k])) return std::nullopt;

  const std::size_t m = fixedIndexes_.size();
  std::vector<std::int64_t> f(m);
  // Counts the axes read by the varying index. The constructor compares only totals, so with i and
  // j wanted, at(a, i, i) passes it; here it marks two axes if i varies and none if j does, and is
  // refused.
  std::size_t marks = 0;
  std::size_t markAt = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const std::int32_t d = wantedPositions_[j];
    if (d < 0) {
      f[j] = fixedIndexes_[j];
    } else if (static_cast<std::size_t>(d) == v) {
      f[j] = kUndefinedIndex;
      ++marks;
      markAt = j;
    } else {
      f[j] = ranges[static_cast<std::size_t>(d)].lo;
    }
  }
  // The varying index must select along exactly one axis.
  if (marks != 1) return std::nullopt;

  PNode current = indexing_.operand(0);
  std::size_t k = 0;
  for (; k < markAt; ++k)
    if (!schedulingPatternStep(current, f[k])) return std::nullopt;

  std::vector<PNode> result;
  const IndexRange& varying = ranges[v];
  for (std::int64_t t = varying.lo; t < varying.hi; ++t) {
    PNode container = current;
    std::int64_t h = t;
    // If axes follow the varying one, each t enters its own subarray and the last fixed index
    // picks the element; otherwise t is itself the last index. For at(a, 2, i) with i in [0, 3),
    // the walk enters a[2] and takes elements 0, 1 and 2; for at(a, i, 2), it takes element 2 of
    // a[0], a[1] and a[2].
    if (k + 1 < m) {
      if (!schedulingPatternStep(container, t)) return std::nullopt;
      for (std::size_t j = k + 1; j + 1 < m; ++j)
        if (!schedulingPatternStep(container, f[j])) return std::nullopt;
      h = f[m - 1];
    }
    const NodeKind ct = container.type();
    if (ct > kMaxNodeKind || nodeValueTypeOf(ct) != NodeValueType::Array || ct == kind::kConstArray ||
        ct == kind::kCompactArray)
      return std::nullopt;
    PNode element = container;
    if (!schedulingPatternStep(element, h)) return std::nullopt;
    result.push_back(element);
  }
  return result;
}

}  // namespace vorlan
