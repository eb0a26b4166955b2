// Patterns over indexing nodes.
//
// Both patterns run the cheap tests first (the node's kind, the kind of its
// array operand), then collect the index leaves in one pass that stops as
// soon as there are more leaves than index patterns, and only then try the
// sub-patterns. Leaves are paired with index patterns by a depth-first
// search in which every attempt works on its own copy of the context: a
// failed attempt is dropped with its copy, so nothing has to be undone.
#include "presolve/patterns/AtPatterns.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace {

bool isAtPatternKind(NodeKind k) noexcept { return k == kind::kAt || k == kind::kAtInterval || k == kind::kAtScalarArray; }

bool isAtNestedArrayKind(NodeKind k) noexcept { return k == kind::kArrayOfArrays || k == kind::kIntervalArray; }

bool isAtAnyArrayKind(NodeKind k) noexcept {
  return isAtNestedArrayKind(k) || k == kind::kArray || k == kind::kCompactArray || k == kind::kConstArray;
}

bool someAtKindOccurs(const PDagTypeCounts& counts, std::initializer_list<NodeKind> kinds) noexcept {
  return std::any_of(kinds.begin(), kinds.end(), [&](NodeKind k) { return counts.typeCount(k) > 0; });
}

bool indexingKindOccurs(const PDagTypeCounts& counts) noexcept {
  return someAtKindOccurs(counts, {kind::kAt, kind::kAtInterval, kind::kAtScalarArray});
}

// Pairs leaf d, d+1, ... with the patterns not yet used. On success the
// live context takes the state of the first complete pairing.
bool assignFrom(std::size_t d, const std::vector<PPatternPtr>& patterns, const std::vector<PNode>& leaves,
                std::vector<bool>& used, const PMatcherContext& state, PMatcherContext& live) {
  if (d == leaves.size()) {
    live = state;
    return true;
  }
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (used[p]) continue;
    PMatcherContext attempt = state;
    if (!patterns[p]->match(leaves[d], attempt)) continue;
    used[p] = true;
    if (assignFrom(d + 1, patterns, leaves, used, attempt, live)) return true;
    used[p] = false;
  }
  return false;
}

// A one-to-one pairing of the leaves with the index patterns (as many of
// each); the live context is left untouched when there is none.
bool assignIndexPatterns(const std::vector<PPatternPtr>& patterns, const std::vector<PNode>& leaves,
                         PMatcherContext& context) {
  std::vector<bool> used(patterns.size(), false);
  return assignFrom(0, patterns, leaves, used, context, context);
}

// The conditions on the innermost arrays: the nodes `depth` levels below
// `array`, visited breadth first in operand order, must each match the
// array pattern and have every operand match the element pattern (either
// may be null). Captures go into the live context.
bool matchArrayLevels(PNode array, std::uint32_t depth, const PPatternPtr& arrayPattern,
                      const PPatternPtr& elementPattern, PMatcherContext& context) {
  if (arrayPattern == nullptr && elementPattern == nullptr) return true;
  std::vector<PNode> level{array};
  for (std::uint32_t d = 0; d < depth; ++d) {
    std::vector<PNode> next;
    for (const PNode n : level)
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) next.push_back(n.operand(i));
    level = std::move(next);
  }
  for (const PNode n : level) {
    if (arrayPattern != nullptr && !arrayPattern->match(n, context)) return false;
    if (elementPattern == nullptr) continue;
    for (std::uint32_t i = 0; i < n.operandCount(); ++i)
      if (!elementPattern->match(n.operand(i), context)) return false;
  }
  return true;
}

// Appends the leaves of index expression x: a looked-through lookup gives
// those of its own indices, a leaf the skip pattern takes gives none. False
// as soon as there are more than `limit` leaves.
bool collectDeepLeaves(PNode x, const PPattern& skipPattern, std::size_t limit, std::vector<PNode>& leaves,
                       PMatcherContext& context) {
  if (isLookedThroughLookup(x)) {
    for (std::uint32_t i = 1; i < x.operandCount(); ++i)
      if (!collectDeepLeaves(x.operand(i), skipPattern, limit, leaves, context)) return false;
    return true;
  }
  if (skipPattern.match(x, context)) return true;
  leaves.push_back(x);
  return leaves.size() <= limit;
}

}  // namespace

// --- AtPattern ---

AtPattern::AtPattern(PPatternPtr arrayPattern, PPatternPtr elementPattern, PPatternPtr fixedIndexPattern,
                     std::vector<PPatternPtr> indexPatterns)
    : arrayPattern_(std::move(arrayPattern)),
      elementPattern_(std::move(elementPattern)),
      fixedIndexPattern_(std::move(fixedIndexPattern)),
      indexPatterns_(std::move(indexPatterns)) {}

bool AtPattern::match(const PNode& node, PMatcherContext& context) const {
  if (!isAtPatternKind(node.type()) || node.operandCount() == 0) return false;
  const std::size_t k = indexPatterns_.size();
  const PNode array = node.operand(0);
  if (k >= 2 ? !isAtNestedArrayKind(array.type()) : !isAtAnyArrayKind(array.type())) return false;
  std::vector<PNode> collected;
  for (std::uint32_t i = 1; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    if (fixedIndexPattern_->match(x, context)) continue;
    if (collected.size() == k) return false;
    collected.push_back(x);
  }
  if (collected.size() != k || !assignIndexPatterns(indexPatterns_, collected, context)) return false;
  return matchArrayLevels(array, node.operandCount() - 2, arrayPattern_, elementPattern_, context);
}

bool AtPattern::canOccur(const PDagTypeCounts& counts) const {
  if (!indexingKindOccurs(counts)) return false;
  if (arrayPattern_ != nullptr && !arrayPattern_->canOccur(counts)) return false;
  const std::size_t k = indexPatterns_.size();
  const bool arrays = k >= 2 ? someAtKindOccurs(counts, {kind::kArrayOfArrays, kind::kIntervalArray})
                             : someAtKindOccurs(counts, {kind::kArrayOfArrays, kind::kIntervalArray, kind::kArray,
                                                       kind::kCompactArray, kind::kConstArray});
  if (!arrays || counts.maxOperandCount < k) return false;
  return std::all_of(indexPatterns_.begin(), indexPatterns_.end(),
                     [&](const PPatternPtr& p) { return p->canOccur(counts); });
}

PAndPattern AtPattern::withSubMatch(std::uint32_t slot) const { return PAndPattern(PSubMatchFilter(slot), *this); }

POrPattern AtPattern::anyArrayKindPattern() {
  return POrPattern(PTypePattern({kind::kArrayOfArrays}), PTypePattern({kind::kIntervalArray}))
      .orWith(PTypePattern({kind::kArray}))
      .orWith(PTypePattern({kind::kCompactArray}))
      .orWith(PTypePattern({kind::kConstArray}));
}

// --- AtDeepPattern ---

AtDeepPattern::AtDeepPattern(PPatternPtr tablePattern, PPatternPtr skipPattern, PPatternPtr indexPattern)
    : tablePattern_(std::move(tablePattern)), skipPattern_(std::move(skipPattern)), indexPatterns_{std::move(indexPattern)} {}

AtDeepPattern::AtDeepPattern(PPatternPtr tablePattern, PPatternPtr skipPattern,
                             std::vector<PPatternPtr> indexPatterns)
    : tablePattern_(std::move(tablePattern)),
      skipPattern_(std::move(skipPattern)),
      indexPatterns_(std::move(indexPatterns)) {}

AtDeepPattern::AtDeepPattern(PPatternPtr skipPattern, PPatternPtr indexPattern)
    : AtDeepPattern(std::make_shared<const PTypePattern>(std::vector<NodeKind>{kind::kIntervalArray, kind::kAtIntervalArray}),
                    std::move(skipPattern), std::move(indexPattern)) {}

bool AtDeepPattern::match(const PNode& node, PMatcherContext& context) const {
  if (!isAtPatternKind(node.type()) || node.operandCount() == 0) return false;
  const std::size_t k = indexPatterns_.size();
  const PNode table = node.operand(0);
  if (k >= 2 && table.type() != kind::kArrayOfArrays) return false;
  std::vector<PNode> leaves;
  for (std::uint32_t i = 1; i < node.operandCount(); ++i)
    if (!collectDeepLeaves(node.operand(i), *skipPattern_, k, leaves, context)) return false;
  if (leaves.size() != k || !assignIndexPatterns(indexPatterns_, leaves, context)) return false;
  return matchArrayLevels(table, node.operandCount() - 2, tablePattern_, elementPattern_, context);
}

bool AtDeepPattern::canOccur(const PDagTypeCounts& counts) const {
  if (!indexingKindOccurs(counts)) return false;
  if (tablePattern_ != nullptr && !tablePattern_->canOccur(counts)) return false;
  if (indexPatterns_.size() >= 2 && counts.typeCount(kind::kArrayOfArrays) == 0) return false;
  return std::all_of(indexPatterns_.begin(), indexPatterns_.end(),
                     [&](const PPatternPtr& p) { return p->canOccur(counts); });
}

PAndPattern trueFilteredAtDeep(const AtDeepPattern& p) { return PAndPattern(PTrueFilter(), p); }

bool isLookedThroughLookup(PNode node) noexcept {
  if (node.isEmpty() || node.type() != kind::kAt || node.operandCount() < 2) return false;
  if (node.subValueType() != subvalue::kBool && node.subValueType() != subvalue::kInt) return false;
  const NodeKind table = node.operand(0).type();
  return table == kind::kArrayOfArrays || table == kind::kConstArray || table == kind::kCompactArray ||
         table == kind::kIntervalArray;
}

}  // namespace vorlan
