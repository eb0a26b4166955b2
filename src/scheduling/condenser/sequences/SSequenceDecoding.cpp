// Readers of the list sequence matches.
//
// The slots read here are those of the sequence patterns (sequence_slot in
// SSequencePatterns.h).
#include "scheduling/condenser/sequences/SSequenceDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/sequences/SSequencePatterns.h"

namespace vorlan {

namespace seqdec {

// The largest side of a matrix the readers build (2^24 entries). A lookup
// table or a list domain can name far more values than a matrix of all
// pairs can hold; such a match is declined rather than exhausting memory
// (the sequence then stays an ordinary constraint).
inline constexpr std::int64_t kMaxMatrixSide = std::int64_t{1} << 12;

bool fitsMatrix(std::int64_t side) noexcept { return side >= 0 && side <= kMaxMatrixSide; }

bool isIntSubValue(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

std::int64_t valueOf(PNode node) noexcept { return toInt64Saturated(node.value()); }

// The folded constant of an integer sum or scalar sum, 0 for anything else.
std::int64_t sumOffsetOf(PNode node) noexcept {
  if (node.isEmpty() || (node.type() != kind::kSum && node.type() != kind::kScalarSum) || !isIntSubValue(node))
    return 0;
  return valueOf(node);
}

bool isStrictComparison(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool isEqualityComparison(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq;
}

bool isSaturatedEnd(std::int64_t v) noexcept {
  return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity;
}

// The operand of a two-operand comparison that is not `side`; empty when
// `side` is not one of its operands.
PNode otherOperand(PNode comparison, PNode side) noexcept {
  if (comparison.operandCount() != 2) return {};
  if (comparison.operand(0) == side) return comparison.operand(1);
  if (comparison.operand(1) == side) return comparison.operand(0);
  return {};
}

// The index value of a lookup operand that is no term: a bool or int
// constant; negative (no value) for anything else.
std::int64_t constantIndexValue(PNode node) { return intConstantValue(node); }

// scale * value + offset; undefined when a part is.
std::int64_t viewed(const AffineView& view, std::int64_t value) noexcept {
  return addIntValues(multiplyInt64Saturated(view.scale, value), view.offset);
}

// An entry a transition matrix may hold.
bool acceptableEntry(std::int64_t v, bool nonNegative) noexcept {
  return v != kIntUndefined && !(nonNegative && v < 0);
}

// The matrix every pair of the n list values reads one value from.
ConstantMatrix fixedTransition(std::int64_t value, std::int64_t n) {
  ConstantMatrix m(1);
  m.rows[0][0] = value;
  m.remap.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0u);
  m.computeHash();
  return m;
}

// The number of elements the first index of a lookup may select from its
// array operand.
std::int64_t selectableCount(PNode lookup) {
  if (lookup.operandCount() == 0) return 0;
  const PNode table = lookup.operand(0);
  if (table.type() == kind::kConstArray || table.type() == kind::kCompactArray)
    return static_cast<std::int64_t>(table.nbValues());
  return static_cast<std::int64_t>(table.operandCount());
}

// The interval a lookup reaches when its list element equals each value,
// and the boundary kind when it reaches start or end expressions. Stepping
// through boundary expressions requires all of them to be of one kind.
bool reachedIntervals(PNode lookup, PNode element, std::int64_t n, bool throughBoundary, std::vector<PNode>& out,
                      NodeKind& boundaryKind) {
  const AtSumMatch<PNode> reader(lookup, {TermRange{element, 0, n}}, constantIndexValue, identityNode);
  if (!reader.valid()) return false;
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t value[1] = {i};
    PNode reached = reader.evaluate(value);
    if (reached.isEmpty()) return false;
    if (throughBoundary) {
      const NodeKind k = reached.type();
      if ((k != kind::kStart && k != kind::kEnd) || reached.operandCount() != 1) return false;
      if (i == 0) boundaryKind = k;
      else if (k != boundaryKind) return false;
      reached = reached.operand(0);
    }
    out.push_back(reached);
  }
  return true;
}

// The type of every list value through one lookup indexed by `element`.
std::optional<std::vector<std::uint32_t>> typesThrough(PNode lookup, PNode element, std::int64_t n) {
  if (element.isEmpty() || n < 0) return std::nullopt;
  const AtSumMatch<std::int64_t> reader(lookup, {TermRange{element, 0, n}}, constantIndexValue, nullptr);
  if (!reader.valid()) return std::nullopt;
  std::vector<std::uint32_t> types(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t value[1] = {i};
    const std::int64_t t = reader.evaluate(value);
    if (t < 0 || t > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    types[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(t);
  }
  return types;
}

}  // namespace seqdec

ListPositionMatch decodeListPositions(const PMatcherContext& match, bool keepOrder, bool strict) {
  const PNode list = match.capture(sequence_slot::kList);
  const PNode lower = match.capture(sequence_slot::kLowerConstant);
  const PNode upper = match.capture(sequence_slot::kUpperBound);
  if (list.isEmpty() || lower.isEmpty() || upper.isEmpty()) return {};
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(list.dataSet());
  if (size == nullptr || size->domainSize < 0) return {};
  const std::int64_t n = size->domainSize;
  const std::int64_t e = seqdec::valueOf(lower);

  if (upper.type() == kind::kConstant && seqdec::isIntSubValue(upper)) {
    if (strict) {
      const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
      if (domain == nullptr) return {};
      const Int64Interval count = toIntInterval(domain->count());
      const std::int64_t length = addIntValues(subIntValues(seqdec::valueOf(upper), e), 1);
      if (count.isEmpty() || count.lo != count.hi || count.lo != length) return {};
    }
  } else {
    const std::int64_t f = upper.type() == kind::kCount ? 0 : seqdec::valueOf(upper);
    if (strict && e != addIntValues(f, 1)) return {};
  }

  if (!match.isBound(sequence_slot::kElementA) || !match.isBound(sequence_slot::kElementB)) return {};
  PNode a = match.capture(sequence_slot::kElementA);
  PNode b = match.capture(sequence_slot::kElementB);
  std::int64_t h = seqdec::sumOffsetOf(match.capture(sequence_slot::kIndexA));
  std::int64_t m = seqdec::sumOffsetOf(match.capture(sequence_slot::kIndexB));
  bool swapped = false;
  if (!keepOrder && m < h) {
    std::swap(h, m);
    std::swap(a, b);
    swapped = true;
  }
  if (strict && (subIntValues(m, h) != 1 || addIntValues(e, h) != 0)) return {};
  return {list, n, a, b, swapped, true};
}

ListIntervalMatch decodeListIntervals(const PMatcherContext& match, bool strict, bool endToStart) {
  const ListPositionMatch p = decodeListPositions(match, true, strict);
  if (!p.valid) return {};
  const bool boundaryLookupA = !match.isBound(sequence_slot::kIntervalA);
  const bool boundaryLookupB = !match.isBound(sequence_slot::kIntervalB);
  const PNode lookupA = match.capture(boundaryLookupA ? sequence_slot::kBoundaryA : sequence_slot::kIntervalA);
  const PNode lookupB = match.capture(boundaryLookupB ? sequence_slot::kBoundaryB : sequence_slot::kIntervalB);
  if (lookupA.isEmpty() || lookupB.isEmpty()) return {};

  NodeKind kindA = 0;
  NodeKind kindB = 0;
  std::vector<PNode> intervalsA;
  std::vector<PNode> intervalsB;
  // Each lookup reads its own copy of the element when the body writes it
  // twice.
  if (!seqdec::reachedIntervals(lookupA, copyUnder(lookupA, p.elementA), p.domainSize, boundaryLookupA, intervalsA,
                                kindA) ||
      !seqdec::reachedIntervals(lookupB, copyUnder(lookupB, p.elementB), p.domainSize, boundaryLookupB, intervalsB,
                                kindB) ||
      intervalsA != intervalsB)
    return {};
  // Without a lookup through boundary expressions (or with no list value
  // to learn it from) the boundary is the captured start or end node.
  const PNode boundaryA = match.capture(sequence_slot::kBoundaryA);
  const PNode boundaryB = match.capture(sequence_slot::kBoundaryB);
  if (kindA == 0) kindA = boundaryA.isEmpty() ? kind::kEnd : boundaryA.type();
  if (kindB == 0) kindB = boundaryB.isEmpty() ? kind::kStart : boundaryB.type();
  if (endToStart && (kindA != kind::kEnd || kindB != kind::kStart)) return {};
  return {p, std::move(intervalsA), kindA, kindB};
}

std::optional<SequenceDelay> decodeSequenceDelay(const PMatcherContext& match, bool rejectEquality) {
  const PNode c = match.capture(sequence_slot::kPrecedence);
  if (c.isEmpty()) return std::nullopt;
  if (rejectEquality && seqdec::isEqualityComparison(c)) return std::nullopt;
  SequenceDelay result;
  if (match.isBound(sequence_slot::kDifferenceBA)) {
    const PNode diff = match.capture(sequence_slot::kDifferenceBA);
    const PNode k = seqdec::otherOperand(c, diff);
    if (k.isEmpty()) return std::nullopt;
    const std::int64_t kv = k.type() == kind::kConstant ? seqdec::valueOf(k) : 0;
    result.delay = subIntValues(kv, seqdec::valueOf(diff));
  } else if (match.isBound(sequence_slot::kDifferenceAB)) {
    const PNode diff = match.capture(sequence_slot::kDifferenceAB);
    const PNode k = seqdec::otherOperand(c, diff);
    if (k.isEmpty()) return std::nullopt;
    result.delay = subIntValues(seqdec::valueOf(diff), seqdec::valueOf(k));
  } else if (match.isBound(sequence_slot::kDelayedA) || match.isBound(sequence_slot::kDelayedB)) {
    const bool sideA = match.isBound(sequence_slot::kDelayedA);
    const PNode plus = match.capture(sideA ? sequence_slot::kDelayedA : sequence_slot::kDelayedB);
    const PNode boundary = match.capture(sideA ? sequence_slot::kBoundaryA : sequence_slot::kBoundaryB);
    std::int64_t termScale = 1;
    if (plus.type() == kind::kScalarSum) {
      if (plus.operandCount() != 2 || boundary.isEmpty()) return std::nullopt;
      std::int64_t boundaryCoefficient = plus.getIntCoefficient(0);
      termScale = plus.getIntCoefficient(1);
      if (plus.operand(0) != boundary) std::swap(boundaryCoefficient, termScale);
      if (boundaryCoefficient != 1) return std::nullopt;
    }
    if (sideA) {
      result.scale = termScale;
      result.delay = seqdec::valueOf(plus);
    } else {
      // A <= B + d is B - A >= -d; the infinities change places.
      result.scale = saturatedNegate(termScale);
      result.delay = saturatedNegate(seqdec::valueOf(plus));
    }
  }
  if (seqdec::isStrictComparison(c) && !seqdec::isSaturatedEnd(result.delay))
    result.delay = addIntValues(result.delay, 1);
  return result;
}

std::optional<std::int64_t> decodeGapThreshold(const PMatcherContext& match, std::int64_t minimum) {
  const PNode k = match.capture(sequence_slot::kGapThreshold);
  const PNode c = match.capture(sequence_slot::kGap);
  const bool constant = !k.isEmpty() && k.type() == kind::kConstant;
  if (constant && match.isBound(sequence_slot::kTransition)) return std::nullopt;
  const bool strict = !c.isEmpty() && seqdec::isStrictComparison(c);
  std::int64_t a = 0;
  if (constant) {
    const double x = k.value();
    if (std::isnan(x)) return std::nullopt;
    // The gap is an integer: gap >= 2.5 and gap > 2.5 both mean gap >= 3,
    // so a fractional threshold is rounded up and is then already strict.
    if (x != std::floor(x)) a = toInt64Saturated(std::ceil(x));
    else a = strict ? addIntValues(toInt64Saturated(x), 1) : toInt64Saturated(x);
  } else if (strict) {
    a = 1;
  }
  if (a == kIntUndefined || a < minimum || a < 0) return std::nullopt;
  return a;
}

bool composeAffineView(PNode x, PNode y, AffineView& view) {
  if (x.isEmpty() || y.isEmpty()) return false;
  std::int64_t s = 1;
  std::int64_t t = 0;
  if (!affineOf(x, y, s, t) || s == 0) return false;
  view.offset = addIntValues(view.offset, multiplyInt64Saturated(view.scale, t));
  view.scale = multiplyInt64Saturated(view.scale, s);
  return true;
}

std::optional<std::vector<std::uint32_t>> decodeElementIndexMap(const PMatcherContext& match,
                                                                const ListPositionMatch& positions) {
  const bool firstBound = match.isBound(sequence_slot::kLookupFirst);
  const bool secondBound = match.isBound(sequence_slot::kLookupSecond);
  if (!firstBound && !secondBound) return std::vector<std::uint32_t>{};
  // Each lookup is indexed through its own element of the pair; once the
  // elements changed places the lookups no longer line up with them, so
  // the map is not read (the full matrix holds the same transitions).
  if (positions.swapped) return std::nullopt;
  std::optional<std::vector<std::uint32_t>> map;
  if (firstBound) {
    map = seqdec::typesThrough(match.capture(sequence_slot::kLookupFirst), match.capture(sequence_slot::kPairFirst),
                               positions.domainSize);
    if (!map) return std::nullopt;
  }
  if (secondBound) {
    auto second = seqdec::typesThrough(match.capture(sequence_slot::kLookupSecond),
                                       match.capture(sequence_slot::kPairSecond), positions.domainSize);
    if (!second || (map && *map != *second)) return std::nullopt;
    if (!map) map = std::move(second);
  }
  return map;
}

std::optional<ConstantMatrix> buildTypeTransitionMatrix(const PMatcherContext& match,
                                                        const ListPositionMatch& positions,
                                                        const std::vector<std::uint32_t>& typeMap, AffineView view,
                                                        bool nonNegative) {
  if (!match.isBound(sequence_slot::kAffineLookup)) {
    if (view.offset < 0) return std::nullopt;
    return seqdec::fixedTransition(view.offset, positions.domainSize);
  }
  const PNode z = match.capture(sequence_slot::kAffineElement);
  if (!composeAffineView(match.capture(sequence_slot::kAffineLookup), z, view)) return std::nullopt;
  if (typeMap.empty() || static_cast<std::int64_t>(typeMap.size()) != positions.domainSize) return std::nullopt;
  const std::int64_t count = static_cast<std::int64_t>(*std::max_element(typeMap.begin(), typeMap.end())) + 1;
  // Every type must select a row of the table, so a larger count cannot be
  // read; testing it first keeps the allocation within the table's size.
  if (count > seqdec::selectableCount(z) || !seqdec::fitsMatrix(count)) return std::nullopt;

  PNode v = match.capture(sequence_slot::kLookupIndexFirst);
  PNode w = match.capture(sequence_slot::kLookupIndexSecond);
  if (positions.swapped) std::swap(v, w);
  std::vector<PNode> terms;
  if (!v.isEmpty()) terms.push_back(v);
  if (!w.isEmpty()) terms.push_back(w);
  if (terms.empty()) return std::nullopt;
  SumTermsMatch<std::int64_t> reader(z, terms, seqdec::constantIndexValue);
  if (!reader.valid()) return std::nullopt;

  ConstantMatrix matrix(static_cast<std::size_t>(count));
  const auto ucount = static_cast<std::size_t>(count);
  std::vector<std::int64_t> values;
  const auto entry = [&](std::int64_t value, std::int64_t& out) {
    if (value == kIntUndefined) return false;
    out = seqdec::viewed(view, value);
    return seqdec::acceptableEntry(out, nonNegative);
  };
  if (terms.size() == 2) {
    for (std::int64_t r = 0; r < count; ++r) {
      const TermRange ranges[2] = {{v, r, r + 1}, {w, 0, count}};
      if (!reader.match(ranges, false, values) || values.size() != ucount) return std::nullopt;
      for (std::size_t k = 0; k < ucount; ++k)
        if (!entry(values[k], matrix.rows[static_cast<std::size_t>(r)][k])) return std::nullopt;
    }
  } else {
    const TermRange ranges[1] = {{terms[0], 0, count}};
    if (!reader.match(ranges, false, values) || values.size() != ucount) return std::nullopt;
    for (std::size_t t = 0; t < ucount; ++t) {
      std::int64_t x = 0;
      if (!entry(values[t], x)) return std::nullopt;
      for (std::size_t k = 0; k < ucount; ++k) (v.isEmpty() ? matrix.rows[k][t] : matrix.rows[t][k]) = x;
    }
  }
  matrix.remap = typeMap;
  matrix.computeHash();
  return matrix;
}

std::optional<ConstantMatrix> decodeTransitionMatrix(const PMatcherContext& match, const ListPositionMatch& positions,
                                                     AffineView view, bool nonNegative) {
  const std::int64_t n = positions.domainSize;
  if (!match.isBound(sequence_slot::kTransition)) {
    if ((nonNegative && view.offset < 0) || view.offset == kIntUndefined) return std::nullopt;
    return seqdec::fixedTransition(view.offset, n);
  }
  PNode y = match.capture(sequence_slot::kDirectLookup);
  if (match.isBound(sequence_slot::kAffineLookup)) {
    y = match.capture(sequence_slot::kAffineElement);
    const auto typeMap = decodeElementIndexMap(match, positions);
    if (typeMap && !typeMap->empty()) {
      auto typed = buildTypeTransitionMatrix(match, positions, *typeMap, view, nonNegative);
      if (typed) return typed;
    }
  }
  if (!composeAffineView(match.capture(sequence_slot::kTransition), y, view) || !seqdec::fitsMatrix(n))
    return std::nullopt;

  PNode e1 = match.capture(sequence_slot::kPairFirst);
  PNode e2 = match.capture(sequence_slot::kPairSecond);
  if (positions.swapped) std::swap(e1, e2);
  std::vector<TermRange> terms;
  if (!e1.isEmpty()) terms.push_back({e1, 0, n});
  if (!e2.isEmpty()) terms.push_back({e2, 0, n});
  if (terms.empty()) return std::nullopt;
  const AtSumMatch<std::int64_t> reader(y, terms, seqdec::constantIndexValue, nullptr);
  if (!reader.valid()) return std::nullopt;

  const auto un = static_cast<std::size_t>(n);
  ConstantMatrix matrix(un);
  const auto entry = [&](std::span<const std::int64_t> termValues, std::int64_t& out) {
    const std::int64_t value = reader.evaluate(termValues);
    if (value == kIntUndefined) return false;
    out = seqdec::viewed(view, value);
    return seqdec::acceptableEntry(out, nonNegative);
  };
  if (terms.size() == 2) {
    for (std::size_t i = 0; i < un; ++i) {
      for (std::size_t j = 0; j < un; ++j) {
        const std::int64_t values[2] = {static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)};
        if (!entry(values, matrix.rows[i][j])) return std::nullopt;
      }
    }
  } else {
    for (std::size_t i = 0; i < un; ++i) {
      const std::int64_t value[1] = {static_cast<std::int64_t>(i)};
      std::int64_t x = 0;
      if (!entry(value, x)) return std::nullopt;
      for (std::size_t k = 0; k < un; ++k) (e1.isEmpty() ? matrix.rows[k][i] : matrix.rows[i][k]) = x;
    }
  }
  matrix.computeHash();
  return matrix;
}

}  // namespace vorlan
