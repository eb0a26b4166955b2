/*
 * Recognises array accesses whose indices depend on an element of a list or set, and resolves them
 * to integers or element nodes. The pattern half matches the shape of an access and records
 * captures in a context. The evaluation half computes index values through one recursive routine,
 * evaluate, which calls back into the public lookup functions whenever an index is itself an
 * access. Lookups share a single walk from the outer array down to the innermost one, then read
 * either a constant or an element node at the last index. An undetermined index or one out of
 * range ends the computation with an empty result, which callers pass up unchanged.
 */
#include "presolve/linearization/IndexExpressions.h"

#include <algorithm>

#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// Does not test for the empty handle; the callers here do so before asking.
bool isFloatNode(PNode node) { return node.subValueType() == subvalue::kFloat; }

bool isIntConstant(PNode node) { return !node.isEmpty() && node.type() == kind::kConstant && !isFloatNode(node); }

bool isIntDecision(PNode node) {
  return !node.isEmpty() && (node.type() == kind::kBoolean || node.type() == kind::kInteger);
}

// The sign is tested first, so the conversion to unsigned keeps the value and the comparison with
// an operand count or array length is exact.
bool below(std::int64_t k, std::uint64_t size) { return k >= 0 && static_cast<std::uint64_t>(k) < size; }

// The position of `anchor` among the index operands of access `e` (1 for
// the first index), or 0 when it is none of them.
std::uint32_t anchorPosition(PNode e, PNode anchor) {
  if (anchor.isEmpty()) return 0;
  for (std::uint32_t j = 1; j < e.operandCount(); ++j) {
    if (e.operand(j) == anchor) return j;
  }
  return 0;
}

// Where a walk through an access ends: the innermost array and the index
// of the element read there.
struct WalkEnd {
  PNode array;
  std::int64_t index = 0;
};

// Walks access `e` from its array through index operands 1 .. m-1, each
// descent through `value` (returning the index of operand j), and returns
// the innermost array with the last index.
template <class IndexOf>
std::optional<WalkEnd> walk(PNode e, IndexOf value) {
  const std::uint32_t m = e.operandCount();
  if (m < 2) return std::nullopt;
  PNode node = e.operand(0);
  // Stops before the last index operand. With a single index (m = 2) the loop does not run and the
  // walk ends in the outer array itself.
  for (std::uint32_t j = 1; j + 1 < m; ++j) {
    const std::optional<std::int64_t> k = value(j);
    if (!k || !below(*k, node.operandCount())) return std::nullopt;
    node = node.operand(static_cast<std::uint32_t>(*k));
  }
  const std::optional<std::int64_t> last = value(m - 1);
  if (!last) return std::nullopt;
  return WalkEnd{node, *last};
}

// The walk of an access whose anchor is an index operand: the anchor's own
// index is v, the others are read by `value`.
template <class IndexOf>
std::optional<WalkEnd> anchoredWalk(PNode e, PNode anchor, std::int64_t v, IndexOf value) {
  if (e.isEmpty() || e.type() != kind::kAt) return std::nullopt;
  const std::uint32_t position = anchorPosition(e, anchor);
  if (position == 0) return std::nullopt;
  return walk(e, [&](std::uint32_t j) -> std::optional<std::int64_t> {
    if (j == position) return v;
    return value(j);
  });
}

// The constant integer array's element, the array's bounds checked.
std::optional<std::int64_t> constantElement(const WalkEnd& end) {
  if (!isConstantIntArray(end.array) || !below(end.index, end.array.nbValues())) return std::nullopt;
  return end.array.intValueAt(static_cast<std::uint64_t>(end.index));
}

// The element node of an array that is not a constant integer array.
std::optional<PNode> elementNode(const WalkEnd& end) {
  if (isConstantIntArray(end.array) || !below(end.index, end.array.operandCount())) return std::nullopt;
  return end.array.operand(static_cast<std::uint32_t>(end.index));
}

// Compares by node identity and takes the first match, so a collection listed twice gets its lower
// position. With a family (L0, L1, L2) and L2 as the current collection the result is 2. The other
// operands of the find are not looked at.
std::optional<std::int64_t> findValue(PNode e, PNode collection) {
  if (collection.isEmpty() || e.operandCount() == 0) return std::nullopt;
  const PNode family = e.operand(0);
  for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
    if (family.operand(i) == collection) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

// Both evaluations share every rule but the anchor's: `anchored` is false
// for indexValue.
std::optional<std::int64_t> evaluate(PNode e, PNode collection, bool anchored, PNode anchor, std::int64_t v) {
  if (e.isEmpty() || isFloatNode(e)) return std::nullopt;
  if (anchored && e == anchor) return v;
  switch (e.type()) {
    case kind::kConstant:
      return e.getIntValue();
    case kind::kAt: {
      // Tried first because it needs no anchor: an access with determined indices has the same
      // value for each v. The two attempts after it need the anchor to be an index operand of the
      // access itself.
      if (std::optional<std::int64_t> x = constantArrayValue(e, collection)) return x;
      if (!anchored) return std::nullopt;
      if (std::optional<std::int64_t> x = constantArrayValueAt(e, collection, anchor, v)) return x;
      if (std::optional<PNode> element = elementNodeAt(e, collection, anchor, v)) {
        // The element reached may depend on the anchor in turn, so it is evaluated with the same
        // anchor and the same v.
        return evaluate(*element, collection, true, anchor, v);
      }
      return std::nullopt;
    }
    case kind::kSum: {
      // For a sum node the integer value is its constant part, which serves as the starting total.
      // Additions saturate, so a huge total stays at the extreme and does not wrap round to a
      // plausible index.
      std::int64_t total = e.getIntValue();
      for (std::uint32_t i = 0; i < e.operandCount(); ++i) {
        const std::optional<std::int64_t> x = evaluate(e.operand(i), collection, anchored, anchor, v);
        if (!x) return std::nullopt;
        total = saturatingAdd(total, *x);
      }
      return total;
    }
    case kind::kFind:
      return findValue(e, collection);
    default:
      return std::nullopt;
  }
}

// The walk of the unrolling for anchor value v: the indices before the
// anchor and after it by indexValueAt.
std::optional<WalkEnd> unrollWalk(PNode e, PNode collection, PNode anchor, std::int64_t v) {
  // Unlike the walks in constantArrayValueAt and elementNodeAt, the other indices see v here too,
  // so at(M, a, a + 1) can be followed for each value of a.
  return anchoredWalk(e, anchor, v,
                      [&](std::uint32_t j) { return indexValueAt(e.operand(j), collection, anchor, v); });
}

// --- Patterns ---

bool isAccessKind(NodeKind k) { return k == kind::kAt || k == kind::kAtInterval || k == kind::kAtScalarArray; }

// The index terms of index operand x, lookups into tables looked through.
void collectIndexTerms(PNode x, std::vector<PNode>& terms) {
  if (isLookedThroughLookup(x)) {
    for (std::uint32_t i = 1; i < x.operandCount(); ++i) collectIndexTerms(x.operand(i), terms);
    return;
  }
  terms.push_back(x);
}

// Pairs terms d, d+1, ... with the unused required patterns or the free
// one; at the end every required pattern must be used. On success the live
// context takes the state of the pairing found.
bool pairTerms(std::size_t d, const std::vector<PNode>& terms, const std::vector<PPatternPtr>& required,
               const PPatternPtr& free, std::vector<bool>& used, const PMatcherContext& state,
               PMatcherContext& live) {
  if (d == terms.size()) {
    if (std::find(used.begin(), used.end(), false) != used.end()) return false;
    live = state;
    return true;
  }
  for (std::size_t p = 0; p < required.size(); ++p) {
    if (used[p]) continue;
    // Each trial gets its own copy, so captures made by a match that fails later do not leak into
    // the next trial.
    PMatcherContext attempt = state;
    if (!required[p]->match(terms[d], attempt)) continue;
    used[p] = true;
    if (pairTerms(d + 1, terms, required, free, used, attempt, live)) return true;
    // The flags are shared by the whole recursion and must be restored before the next candidate
    // is tried; otherwise the pattern would count as used on a branch that was given up.
    used[p] = false;
  }
  if (free == nullptr) return false;
  PMatcherContext attempt = state;
  // Last alternative for this term. It marks no pattern as used, so the required ones must all be
  // met by the remaining terms.
  return free->match(terms[d], attempt) && pairTerms(d + 1, terms, required, free, used, attempt, live);
}

PSubValueTypePattern integerSubValue() { return PSubValueTypePattern({subvalue::kBool, subvalue::kInt}); }

PAndPattern integerConstantPattern() { return PAndPattern(PTypePattern({kind::kConstant}), integerSubValue()); }

// An integer sum whose single operand matches p.
template <PatternClass P>
PAndPattern singleOperandSum(const P& p) {
  return PAndPattern(PTypePattern({kind::kSum}), integerSubValue(), PChildrenPattern(p));
}

}  // namespace

IndexedAccessPattern::IndexedAccessPattern(PPatternPtr element, PPatternPtr free, std::vector<PPatternPtr> required,
                                           PPatternPtr innermost)
    : element_(std::move(element)),
      free_(std::move(free)),
      required_(std::move(required)),
      innermost_(std::move(innermost)) {}

// The pairing is settled first and the arrays are checked afterwards, with the captures of that
// pairing already in the context. A failure in the array checks rejects the node without trying
// another pairing.
bool IndexedAccessPattern::match(const PNode& node, PMatcherContext& context) const {
  if (!isAccessKind(node.type()) || node.operandCount() < 2) return false;
  const PNode array = node.operand(0);
  if (required_.size() >= 2 && array.type() != kind::kArrayOfArrays) return false;
  std::vector<PNode> terms;
  for (std::uint32_t i = 1; i < node.operandCount(); ++i) collectIndexTerms(node.operand(i), terms);
  // Each required pattern consumes one distinct term, so with fewer terms no pairing can exist and
  // the search is skipped.
  if (terms.size() < required_.size()) return false;
  std::vector<bool> used(required_.size(), false);
  PMatcherContext state = context;
  if (!pairTerms(0, terms, required_, free_, used, state, context)) return false;
  if (element_ == nullptr && innermost_ == nullptr) return true;
  // The innermost arrays lie one level below the array per index operand
  // but the last.
  std::vector<PNode> level{array};
  // For at(M, x, y) there are three operands, so one pass replaces M by its rows; for at(T, x)
  // there is no pass and T itself is the innermost array. Only the operands of the access count
  // here, not the terms collected from nested lookups.
  for (std::uint32_t d = 0; d + 2 < node.operandCount(); ++d) {
    std::vector<PNode> next;
    for (const PNode n : level) {
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) next.push_back(n.operand(i));
    }
    level = std::move(next);
  }
  for (const PNode n : level) {
    if (innermost_ != nullptr && !innermost_->match(n, context)) return false;
    if (element_ == nullptr) continue;
    // A constant integer array has no element nodes, so the element pattern holds trivially for
    // it; the innermost pattern is the one that can constrain such an array.
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
      if (!element_->match(n.operand(i), context)) return false;
    }
  }
  return true;
}

// A necessary condition used to rule the pattern out early. The free and element patterns are not
// consulted, because a match may exist in which neither is applied to a node.
bool IndexedAccessPattern::canOccur(const PDagTypeCounts& counts) const {
  if (counts.typeCount(kind::kAt) + counts.typeCount(kind::kAtInterval) + counts.typeCount(kind::kAtScalarArray) ==
      0) {
    return false;
  }
  if (innermost_ != nullptr && !innermost_->canOccur(counts)) return false;
  return std::all_of(required_.begin(), required_.end(), [&](const PPatternPtr& p) { return p->canOccur(counts); });
}

POrPattern indexDecisionPattern() {
  return POrPattern(PTypePattern({kind::kBoolean, kind::kInteger}), integerConstantPattern());
}

POrPattern freeIndexTermPattern(const PPatternPtr& family) {
  const PPatternPtr familyPattern =
      family != nullptr ? family : copyPattern(PTypePattern({kind::kCollectionFamily}));
  const PAndPattern find(PTypePattern({kind::kFind}),
                         PChildrenPattern(std::vector<PPatternPtr>{familyPattern, copyPattern(integerConstantPattern())}));
  return POrPattern(integerConstantPattern(), find, singleOperandSum(find));
}

IndexedAccessPattern constantTableEntryPattern(const PPatternPtr& family) {
  const PAndPattern table(PTypePattern({kind::kConstArray, kind::kCompactArray}), integerSubValue());
  // With no required pattern, every index term must satisfy the free one, and the array need not
  // be an array of arrays. The table condition is given as the innermost pattern since the table's
  // values are not nodes an element pattern could visit.
  return IndexedAccessPattern(nullptr, copyPattern(freeIndexTermPattern(family)), {}, copyPattern(table));
}

POrPattern indexTermPattern(const PPatternPtr& family) {
  const POrPattern h = indexDecisionPattern();
  const IndexedAccessPattern k = constantTableEntryPattern(family);
  return POrPattern(h, singleOperandSum(h), k, singleOperandSum(k),
                    PAndPattern(PTypePattern({kind::kSum}), integerSubValue(), PUnorderedChildrenPattern(h, k)));
}

bool isSmallCollection(PNode node, std::uint32_t maxCollectionSize) {
  if (node.isEmpty() || (node.type() != kind::kList && node.type() != kind::kSet)) return false;
  // The cast gives null for a node without a data set and for a data set of another type, so a
  // collection of unknown size is not small. The limit is exclusive: with a limit of 100, a size
  // of 99 passes and 100 does not.
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  return sizes != nullptr && sizes->domainSize < static_cast<std::int64_t>(maxCollectionSize);
}

bool isSmallList(PNode node, std::uint32_t maxCollectionSize) {
  return !node.isEmpty() && node.type() == kind::kList && isSmallCollection(node, maxCollectionSize);
}

bool isConstantIntArray(PNode node) {
  return !node.isEmpty() && (node.type() == kind::kConstArray || node.type() == kind::kCompactArray) &&
         !isFloatNode(node);
}

// The empty anchor and the 0 are placeholders, not read when anchored is false.
std::optional<std::int64_t> indexValue(PNode e, PNode collection) { return evaluate(e, collection, false, {}, 0); }

std::optional<std::int64_t> indexValueAt(PNode e, PNode collection, PNode anchor, std::int64_t v) {
  // An empty anchor turns the call into plain indexValue and v is ignored.
  return evaluate(e, collection, !anchor.isEmpty(), anchor, v);
}

// Mutually recursive with evaluate, so nested lookups resolve from the inside out. For T[U[2]]
// with U = (5, 7, 1), the index evaluates to 1 and the result is element 1 of T.
std::optional<std::int64_t> constantArrayValue(PNode e, PNode collection) {
  if (e.isEmpty() || e.type() != kind::kAt) return std::nullopt;
  const std::optional<WalkEnd> end = walk(e, [&](std::uint32_t j) { return indexValue(e.operand(j), collection); });
  if (!end) return std::nullopt;
  return constantElement(*end);
}

// The anchor must itself be an index operand. In T[a + 1] it is buried in a sum, so anchorPosition
// gives 0 and the result is empty.
std::optional<std::int64_t> constantArrayValueAt(PNode e, PNode collection, PNode anchor, std::int64_t v) {
  const std::optional<WalkEnd> end =
      anchoredWalk(e, anchor, v, [&](std::uint32_t j) { return indexValue(e.operand(j), collection); });
  if (!end) return std::nullopt;
  return constantElement(*end);
}

std::optional<PNode> elementNodeAt(PNode e, PNode collection, PNode anchor, std::int64_t v) {
  const std::optional<WalkEnd> end =
      anchoredWalk(e, anchor, v, [&](std::uint32_t j) { return indexValue(e.operand(j), collection); });
  if (!end) return std::nullopt;
  return elementNode(*end);
}

// The anchor is recognised only as an operand of a sum; passed in on its own it is judged by its
// node type like any other node. The tests on an access run from the cheapest to the dearest, the
// last one recursing into the element reached for each anchor value.
bool isResolvableIndex(PNode e, PNode collection, PNode anchor, std::int64_t n) {
  if (e.isEmpty() || isFloatNode(e)) return false;
  switch (e.type()) {
    case kind::kConstant:
      return true;
    case kind::kAt: {
      if (constantArrayValue(e, collection)) return true;
      // Tests that a result is present, not that it holds anything. With n = 0 the unrolling
      // succeeds with an empty vector, so the condition holds vacuously.
      if (unrollConstantValues(e, collection, anchor, n)) return true;
      const std::optional<std::vector<PNode>> elements = unrollElementNodes(e, collection, anchor, n, false);
      return elements && std::all_of(elements->begin(), elements->end(), [&](PNode element) {
               return isResolvableIndex(element, collection, anchor, n);
             });
    }
    case kind::kSum:
      for (std::uint32_t i = 0; i < e.operandCount(); ++i) {
        const PNode operand = e.operand(i);
        if (operand != anchor && !isResolvableIndex(operand, collection, anchor, n)) return false;
      }
      return true;
    case kind::kFind:
      return findValue(e, collection).has_value();
    default:
      return false;
  }
}

// Entry v of the result belongs to anchor value v, and the same node may appear several times. One
// anchor value that cannot be resolved fails the whole call, so a present result has exactly n
// entries for n >= 0.
std::optional<std::vector<PNode>> unrollElementNodes(PNode e, PNode collection, PNode anchor, std::int64_t n,
                                                     bool restricted) {
  std::vector<PNode> out;
  // The guard keeps a negative n from becoming an enormous size in the conversion; the loop then
  // does nothing and the result is an empty vector.
  if (n > 0) out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t v = 0; v < n; ++v) {
    const std::optional<WalkEnd> end = unrollWalk(e, collection, anchor, v);
    if (!end) return std::nullopt;
    const std::optional<PNode> element = elementNode(*end);
    if (!element) return std::nullopt;
    if (restricted && !isIntDecision(*element) && !isIntConstant(*element)) return std::nullopt;
    out.push_back(*element);
  }
  return out;
}

// Example: for at(M, a, 1) with constant rows (4, 5) and (6, 7) and n = 2, v = 0 reaches row 0 and
// v = 1 reaches row 1, both at index 1, giving (5, 7).
std::optional<std::vector<std::int64_t>> unrollConstantValues(PNode e, PNode collection, PNode anchor,
                                                              std::int64_t n) {
  std::vector<std::int64_t> out;
  if (n > 0) out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t v = 0; v < n; ++v) {
    const std::optional<WalkEnd> end = unrollWalk(e, collection, anchor, v);
    if (!end) return std::nullopt;
    std::optional<std::int64_t> x;
    if (isConstantIntArray(end->array)) {
      x = constantElement(*end);
    } else if (const std::optional<PNode> element = elementNode(*end)) {
      // The element is evaluated without the anchor. An element that still depends on it fails
      // here, and isResolvableIndex then examines the element nodes one by one.
      x = indexValue(*element, collection);
    }
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

bool endNotBeforeStart(PNode end, PNode start) {
  if (end.isEmpty() || start.isEmpty()) return false;
  if (isIntDecision(end)) return true;
  if (isFloatNode(end)) return false;
  switch (end.type()) {
    case kind::kConstant: {
      const DoubleInterval bounds = start.getBounds();
      const auto value = static_cast<double>(end.getIntValue());
      if (bounds.isEmpty()) return value >= 1.0;
      // Only the start's lower bound is compared: an end of 5 passes against a start ranging over
      // 3 to 9.
      return value >= bounds.lo;
    }
    case kind::kSum:
      for (std::uint32_t i = 0; i < end.operandCount(); ++i) {
        if (end.operand(i) == start) return true;
      }
      return isIntConstant(start) && end.getIntValue() >= start.getIntValue();
    case kind::kAt: {
      if (!isIntConstant(start)) return false;
      const DoubleInterval bounds = end.getBounds();
      // The start is a constant here, so comparing the access's lower bound covers every value
      // within its bounds. Empty bounds prove nothing and are refused.
      return !bounds.isEmpty() && bounds.lo >= static_cast<double>(start.getIntValue());
    }
    default:
      return false;
  }
}

std::optional<std::int64_t> endMinusStart(PNode end, PNode start, PNode collection) {
  if (end.isEmpty()) return std::nullopt;
  if (isIntDecision(end)) return 0;
  switch (end.type()) {
    case kind::kConstant:
      if (isFloatNode(end)) return std::nullopt;
      // An end of 12 and a start of 5 give 7; the subtraction saturates at the integer limits.
      if (isIntConstant(start)) return saturatingSub(end.getIntValue(), start.getIntValue());
      return 0;
    case kind::kSum: {
      if (isFloatNode(end)) return std::nullopt;
      const std::int64_t constantPart = end.getIntValue();
      if (end.operandCount() == 1) {
        const PNode operand = end.operand(0);
        // The start cancels out, so end = start + 4 gives 4 even when the start's own value is
        // undetermined.
        if (operand == start) return constantPart;
        std::optional<std::int64_t> b = indexValue(operand, collection);
        if (!b) return std::nullopt;
        if (isIntConstant(start)) b = saturatingSub(*b, start.getIntValue());
        return saturatingAdd(*b, constantPart);
      }
      if (end.operandCount() < 2 || start.isEmpty()) return std::nullopt;
      PNode other;
      if (end.operand(0) == start) {
        other = end.operand(1);
      } else if (end.operand(1) == start) {
        other = end.operand(0);
      } else {
        return std::nullopt;
      }
      const std::optional<std::int64_t> b = indexValue(other, collection);
      if (!b) return std::nullopt;
      return saturatingAdd(*b, constantPart);
    }
    case kind::kAt: {
      if (start.isEmpty()) return std::nullopt;
      const std::optional<std::int64_t> x = indexValue(end, collection);
      if (!x) return std::nullopt;
      return saturatingSub(*x, start.getIntValue());
    }
    default:
      return std::nullopt;
  }
}

// Any early return leaves complete_ false, and readAlong refuses to work in that state, so a
// partly filled indices_ is never used. Numbers follow the order of varying, not the order of the
// index operands. A node listed twice in varying is found only under its first number, which
// leaves the reader incomplete.
ArrayAccessReader::ArrayAccessReader(PNode access, std::vector<PNode> varying, PNode collection)
    : access_(access), collection_(collection), nbVarying_(varying.size()) {
  if (access.isEmpty() || access.type() != kind::kAt || isFloatNode(access) || access.operandCount() < 2) return;
  std::vector<bool> found(varying.size(), false);
  for (std::uint32_t j = 1; j < access.operandCount(); ++j) {
    const PNode operand = access.operand(j);
    // Looked up before any evaluation, so a varying node still varies even if indexValue could
    // determine it. If it stands at two index operands, both get the same number and move
    // together.
    const auto k = std::find(varying.begin(), varying.end(), operand);
    if (k != varying.end()) {
      const auto number = static_cast<std::size_t>(k - varying.begin());
      found[number] = true;
      indices_.emplace_back(static_cast<std::int64_t>(number), -1);
      continue;
    }
    const std::optional<std::int64_t> value = indexValue(operand, collection);
    if (!value) return;
    indices_.emplace_back(-1, *value);
  }
  complete_ = std::all_of(found.begin(), found.end(), [](bool b) { return b; });
}

// Requires a complete reader and one entry in values per varying node; readAlong and its two
// callers see to both.
std::optional<std::int64_t> ArrayAccessReader::valueWith(const std::vector<std::int64_t>& values) const {
  const std::optional<WalkEnd> end = walk(access_, [&](std::uint32_t j) -> std::optional<std::int64_t> {
    // Operand 0 is the array, so index operand j is stored at j - 1. The number decides which half
    // of the pair counts, since a fixed value may itself be negative.
    const auto& [number, value] = indices_[j - 1];
    return number >= 0 ? values[static_cast<std::size_t>(number)] : value;
  });
  if (!end) return std::nullopt;
  if (isConstantIntArray(end->array)) return constantElement(*end);
  const std::optional<PNode> element = elementNode(*end);
  if (!element) return std::nullopt;
  return indexValue(*element, collection_);
}

// Takes values by copy because it overwrites the varying entry at each step. An empty range on a
// complete reader gives an empty vector, which is distinct from the nullopt of a failure.
std::optional<std::vector<std::int64_t>> ArrayAccessReader::readAlong(std::vector<std::int64_t> values,
                                                                      std::size_t varying, std::int64_t lo,
                                                                      std::int64_t hi) const {
  if (!complete_) return std::nullopt;
  std::vector<std::int64_t> out;
  if (hi > lo) out.reserve(static_cast<std::size_t>(hi - lo));
  for (std::int64_t x = lo; x < hi; ++x) {
    values[varying] = x;
    const std::optional<std::int64_t> value = valueWith(values);
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

std::optional<std::vector<std::int64_t>> ArrayAccessReader::readRange(std::int64_t lo, std::int64_t hi) const {
  if (nbVarying_ != 1) return std::nullopt;
  return readAlong({0}, 0, lo, hi);
}

std::optional<std::vector<std::int64_t>> ArrayAccessReader::readRow(std::int64_t first, std::int64_t lo,
                                                                    std::int64_t hi) const {
  if (nbVarying_ != 2) return std::nullopt;
  // With at(M, a, b) and varying given as (a, b), readRow(1, 0, 3) reads M[1][0], M[1][1],
  // M[1][2]. Given as (b, a), the same call fixes b and reads M[0][1], M[1][1], M[2][1].
  return readAlong({first, 0}, 1, lo, hi);
}

// Integer constants are compared by value because two distinct nodes may hold the same number.
// Other nodes, float constants included, are equal only by identity.
bool sameNodeOrEqualConstant(PNode a, PNode b) {
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
  if (isIntConstant(a)) return isIntConstant(b) && a.getIntValue() == b.getIntValue();
  return a == b;
}

}  // namespace vorlan
