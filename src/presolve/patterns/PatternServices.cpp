// Comparison builders, constant leaves and the affine element readers.
//
// Index arithmetic is checked: a product or sum that leaves int64 makes the
// index unreadable, so a huge coefficient can never wrap into a valid-looking
// position. Positions are tested against the array before any operand or
// value is read.
#include "presolve/patterns/PatternServices.h"

#include <cmath>
#include <limits>
#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// The marker for a failed read, shared by the readers below and by the resolver callbacks. An
// element that really holds this value cannot be told apart from a failure.
constexpr std::int64_t kUnread = std::numeric_limits<std::int64_t>::min();

// The builtin returns true on overflow and still stores the wrapped result, so r may be used only
// after a true return. The operands are passed by value, so r may be the same variable as one of
// them.
bool servicesMulChecked(std::int64_t x, std::int64_t y, std::int64_t& r) { return !__builtin_mul_overflow(x, y, &r); }
bool servicesAddChecked(std::int64_t x, std::int64_t y, std::int64_t& r) { return !__builtin_add_overflow(x, y, &r); }

// x as a whole int64 number; false for fractions, NaN and values out of range.
bool servicesWholeValue(double x, std::int64_t& v) {
  // 2^63 is exact as a double while the largest int64 is not, hence the strict comparison. The
  // lower end is strict too, which keeps kUnread from being produced. NaN fails both comparisons;
  // 3.0 gives 3 and 3.5 is refused.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(x > -kTwoTo63 && x < kTwoTo63) || x != std::trunc(x)) return false;
  v = static_cast<std::int64_t>(x);
  return true;
}

bool servicesIntSubValue(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

// These nodes are read by value through intValueAt, whereas other arrays are read through their
// operands.
bool servicesConstTable(PNode node) noexcept {
  return node.type() == kind::kConstArray || node.type() == kind::kCompactArray;
}

// The value of an integer constant to compute an index with: kUnread for
// other nodes and for the saturated infinities, which are no positions.
std::int64_t servicesFiniteConstant(PNode e) noexcept {
  const std::int64_t v = intConstantValueOf(e);
  constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();
  // -kInf is one above the smallest int64, so it differs from kUnread and has to be mapped to it
  // here.
  return v == kInf || v == -kInf ? kUnread : v;
}

// Adds scale * e to `out`.
bool accumulateLinear(PNode e, std::int64_t scale, std::span<const PNode> terms, const NodeIntValue& resolve,
                      LinearIndex& out) {
  if (e.isEmpty()) return false;
  // Terms are looked up before the node kind, so a term that is itself a sum or a constant is
  // taken whole. If a node is listed twice, only its first entry collects the coefficient.
  for (std::size_t t = 0; t < terms.size(); ++t)
    if (terms[t] == e) return servicesAddChecked(out.coefficients[t], scale, out.coefficients[t]);
  if (e.type() == kind::kConstant) {
    const std::int64_t c = servicesFiniteConstant(e);
    std::int64_t scaled = 0;
    // On failure out may be partly updated; readLinearIndex then discards it.
    return c != kUnread && servicesMulChecked(c, scale, scaled) && servicesAddChecked(out.constant, scaled, out.constant);
  }
  std::int64_t v = 0;
  std::int64_t scaled = 0;
  const NodeKind k = e.type();
  // Products of several operands are not taken apart; like any other node they go to the resolver.
  // For 2 * (t + 3), the product turns scale 1 into 2, the sum adds 3 * 2 = 6 to the constant, and
  // t gets coefficient 2.
  if (k == kind::kSum || k == kind::kScalarSum || (k == kind::kProduct && e.operandCount() == 1)) {
    // The node's own value is the factor of a product and the added constant of a sum.
    if (!servicesWholeValue(e.value(), v)) return false;
    if (k == kind::kProduct) {
      std::int64_t s = 0;
      return servicesMulChecked(scale, v, s) && accumulateLinear(e.operand(0), s, terms, resolve, out);
    }
    if (!servicesMulChecked(v, scale, scaled) || !servicesAddChecked(out.constant, scaled, out.constant)) return false;
    for (std::uint32_t i = 0; i < e.operandCount(); ++i) {
      std::int64_t s = scale;
      if (k == kind::kScalarSum) {
        std::int64_t c = 0;
        // An operand without a matching coefficient makes the index unreadable; no default of 1 is
        // assumed.
        if (i >= e.coefficientCount() || !servicesWholeValue(e.coefficient(i), c) || !servicesMulChecked(scale, c, s))
          return false;
      }
      if (!accumulateLinear(e.operand(i), s, terms, resolve, out)) return false;
    }
    return true;
  }
  if (resolve == nullptr) return false;
  // What remains is treated as a fixed number supplied by the caller, scaled into the constant.
  v = resolve(e);
  if (v == kUnread) return false;
  return servicesMulChecked(v, scale, scaled) && servicesAddChecked(out.constant, scaled, out.constant);
}

// sum(coefficients * values) + constant; kUnread when it does not fit.
std::int64_t evaluateLinear(const LinearIndex& l, std::span<const std::int64_t> values) {
  std::int64_t r = l.constant;
  for (std::size_t t = 0; t < l.coefficients.size(); ++t) {
    // A term with coefficient 0 is skipped, so it needs no entry in values. With coefficients {2,
    // 1}, constant 6 and values {3, 4} the result is 6 + 6 + 4 = 16.
    if (l.coefficients[t] == 0) continue;
    std::int64_t p = 0;
    if (t >= values.size() || !servicesMulChecked(l.coefficients[t], values[t], p) || !servicesAddChecked(r, p, r))
      return kUnread;
  }
  return r;
}

// Operand i of `node` when it exists, else the empty node.
PNode servicesOperandWithin(PNode node, std::int64_t i) noexcept {
  // The range is tested in 64 bits before the cast, so a large index cannot be narrowed into a
  // valid one.
  if (node.isEmpty() || i < 0 || i >= static_cast<std::int64_t>(node.operandCount())) return {};
  return node.operand(static_cast<std::uint32_t>(i));
}

// The integer constant at position l of an int array: a constant table's
// value or a constant operand; kUnread when there is none.
std::int64_t servicesIntElement(PNode array, std::int64_t l) noexcept {
  if (!indexWithinArray(array, l)) return kUnread;
  if (servicesConstTable(array)) return array.intValueAt(static_cast<std::uint64_t>(l));
  return intConstantValueOf(array.operand(static_cast<std::uint32_t>(l)));
}

}  // namespace

// --- Comparison builders ---

POrPattern eitherOrientationPattern11(const PAndPattern& a, const PAndPattern& b) {
  // In both branches a describes the smaller side: a <= b is also found when written as b >= a,
  // with the operand patterns swapped. The captures therefore mean the same in either form.
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(b, a)));
}

POrPattern eitherOrientationPattern9(const PAndPattern& a, const PAndPattern& b) {
  // Here a is the larger side, the reverse of the builder above: a > b, or b < a.
  return POrPattern(PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(b, a)));
}

PAndPattern eitherOrderPattern16(const PAndPattern& a, const PAndPattern& b) {
  // Inequality is symmetric, so one type test serves both operand orders. The order (a, b) is
  // tried first, and the disjunction removes its bindings before (b, a) is tried.
  return PAndPattern(PTypePattern({kind::kNeq, kind::kDoubleNeq}),
                     POrPattern(PChildrenPattern(a, b), PChildrenPattern(b, a)));
}

// --- Values ---

std::int64_t intConstantValueOf(PNode node) noexcept { return intConstantValue(node); }

CompactArray<std::int64_t> compactArrayFromValues(std::span<const std::int64_t> values) {
  return CompactArray<std::int64_t>::fromValues(values);
}

// --- Linear index expressions ---

std::optional<LinearIndex> readLinearIndex(PNode e, std::span<const PNode> terms, const NodeIntValue& resolve) {
  LinearIndex out;
  // One coefficient per term, in the order of terms. The vector must have its size beforehand
  // because the accumulation writes by term position.
  out.coefficients.assign(terms.size(), 0);
  if (!accumulateLinear(e, 1, terms, resolve, out)) return std::nullopt;
  return out;
}

// --- AffineSumTermsMatch ---

AffineSumTermsMatch::AffineSumTermsMatch(PNode at, std::vector<TermRange> terms, NodeIntValue resolve)
    : at_(at), terms_(std::move(terms)), resolve_(std::move(resolve)) {
  // Operand 0 is the array and the others are its indices, so at least two operands are needed.
  // Every early return skips the assignment to valid_ at the end.
  if (at_.isEmpty() || at_.type() != kind::kAt || !servicesIntSubValue(at_) || at_.operandCount() < 2) return;
  std::vector<PNode> nodes;
  for (const TermRange& r : terms_) nodes.push_back(r.term);
  std::vector<bool> used(terms_.size(), false);
  for (std::uint32_t i = 1; i < at_.operandCount(); ++i) {
    std::optional<LinearIndex> l = readLinearIndex(at_.operand(i), nodes, resolve_);
    if (!l) return;
    // Each term must have a non-zero coefficient in at least one index, otherwise the match is
    // refused. Reading a[i] with terms i and j fails, and so does a term that cancels out, as in j
    // - j.
    for (std::size_t t = 0; t < used.size(); ++t)
      if (l->coefficients[t] != 0) used[t] = true;
    indices_.push_back(std::move(*l));
  }
  for (const bool u : used)
    if (!u) return;
  valid_ = true;
}

std::int64_t AffineSumTermsMatch::valueAt(std::span<const std::int64_t> termValues) const {
  if (!valid_ || termValues.size() < terms_.size()) return kUnread;
  // Walk down one dimension per index. The last index reads an integer, the earlier ones select a
  // sub-array. A valid match has at least one index, so the loop normally ends in the return for
  // the last one.
  PNode cur = at_.operand(0);
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    const std::int64_t index = evaluateLinear(indices_[i], termValues);
    if (index == kUnread) return kUnread;
    if (i + 1 == indices_.size()) return servicesIntElement(cur, index);
    // Only arrays of arrays are selected through; a constant table is a
    // leaf and has no sub-arrays.
    if (servicesConstTable(cur)) return kUnread;
    cur = servicesOperandWithin(cur, index);
    if (cur.isEmpty()) return kUnread;
  }
  return kUnread;
}

bool AffineSumTermsMatch::match(std::vector<std::int64_t>& values) const {
  values.clear();
  if (!valid_ || terms_.empty()) return false;
  // Choose the term to run over: the first whose range does not have length 1, or the last term
  // when all have length 1. The others stay at their begin. Ranges [4, 5) and [0, 3) give term 1,
  // read at 0, 1 and 2 with term 0 fixed at 4.
  std::size_t free = terms_.size() - 1;
  for (std::size_t t = 0; t + 1 < terms_.size(); ++t) {
    if (terms_[t].end - terms_[t].begin != 1) {
      free = t;
      break;
    }
  }
  std::vector<std::int64_t> termValues;
  for (const TermRange& r : terms_) termValues.push_back(r.begin);
  // An empty range makes no reads and gives success with an empty list.
  for (std::int64_t j = terms_[free].begin; j < terms_[free].end; ++j) {
    termValues[free] = j;
    const std::int64_t v = valueAt(termValues);
    if (v == kUnread) {
      // Values read so far are dropped, so a failed match leaves no partial list with the caller.
      values.clear();
      return false;
    }
    values.push_back(v);
  }
  return true;
}

std::optional<CompactArray<std::int64_t>> AffineSumTermsMatch::stepFunction(std::size_t running,
                                                                            std::int64_t horizon) const {
  if (!valid_ || running >= terms_.size() || horizon < 0) return std::nullopt;
  std::vector<std::int64_t> termValues;
  for (const TermRange& r : terms_) termValues.push_back(r.begin);
  std::vector<std::int64_t> values;
  // The running term goes from 0 to horizon - 1 regardless of its own range, while the other terms
  // stay at their begin. One unreadable position gives up the whole function.
  for (std::int64_t j = 0; j < horizon; ++j) {
    termValues[running] = j;
    const std::int64_t v = valueAt(termValues);
    if (v == kUnread) return std::nullopt;
    values.push_back(v);
  }
  return compactArrayFromValues(values);
}

// --- AffineAtSumMatch ---

AffineAtSumMatch::AffineAtSumMatch(PNode at, PNode argument, NodeIntValue intValue, ElementNodeFunction elementNode)
    : at_(at), argument_(argument), intValue_(std::move(intValue)), elementNode_(std::move(elementNode)) {
  // The check reads the members set just above, so it has to come after them. True asks for an
  // integer read.
  valid_ = prepare(true);
}

AffineAtSumMatch AffineAtSumMatch::forElementNodes(PNode at, PNode argument, NodeIntValue intValue,
                                                   ElementNodeFunction elementNode) {
  // The fields are set by hand because the public constructor would apply the stricter integer
  // check. This form also accepts scalar array and interval reads, which can yield element nodes.
  AffineAtSumMatch m;
  m.at_ = at;
  m.argument_ = argument;
  m.intValue_ = std::move(intValue);
  m.elementNode_ = std::move(elementNode);
  m.valid_ = m.prepare(false);
  return m;
}

namespace {

// The index uses the argument only through sums, scalar sums, one-operand
// products and lookups into integer constant arrays, and every other leaf
// has a value.
bool servicesIndexReadable(PNode e, PNode argument, const NodeIntValue& intValue) {
  if (e.isEmpty()) return false;
  // The argument is accepted before its kind is looked at, so it may itself be a constant or a
  // sum.
  if (e == argument) return true;
  if (e.type() == kind::kConstant) return servicesFiniteConstant(e) != kUnread;
  // Only lookups into integer tables give index values (an interval table
  // gives intervals).
  if (isLookedThroughLookup(e) && e.operand(0).type() != kind::kIntervalArray) {
    // Operand 0 is the array being read and is not an index, so the test starts at 1. Whether
    // positions fall inside the array depends on the argument's value and is left to the
    // evaluation.
    for (std::uint32_t i = 1; i < e.operandCount(); ++i)
      if (!servicesIndexReadable(e.operand(i), argument, intValue)) return false;
    return true;
  }
  const NodeKind k = e.type();
  if (k == kind::kSum || k == kind::kScalarSum || (k == kind::kProduct && e.operandCount() == 1)) {
    for (std::uint32_t i = 0; i < e.operandCount(); ++i)
      if (!servicesIndexReadable(e.operand(i), argument, intValue)) return false;
    return true;
  }
  return intValue != nullptr && intValue(e) != kUnread;
}

// Every index of the read is readable.
bool servicesChainReadable(PNode at, PNode argument, const NodeIntValue& intValue) {
  if (at.operandCount() < 2) return false;
  for (std::uint32_t i = 1; i < at.operandCount(); ++i)
    if (!servicesIndexReadable(at.operand(i), argument, intValue)) return false;
  return true;
}

}  // namespace

bool AffineAtSumMatch::prepare(bool integerReading) {
  if (at_.isEmpty() || argument_.isEmpty()) return false;
  const NodeKind k = at_.type();
  if (integerReading) {
    if (k != kind::kAt || !servicesIntSubValue(at_)) return false;
  } else if (k != kind::kAt && k != kind::kAtScalarArray && k != kind::kAtInterval) {
    return false;
  }
  // Success means only that the indices have a readable form; a given argument value can still
  // lead to an unread result or an empty node.
  return servicesChainReadable(at_, argument_, intValue_);
}

std::int64_t AffineAtSumMatch::indexValue(PNode e, std::int64_t i) const {
  // The cases follow the order of servicesIndexReadable, and a new node kind has to be handled in
  // both: accepted only there it would reach the resolver here, and handled only here it could be
  // refused beforehand.
  if (e == argument_) return i;
  if (e.type() == kind::kConstant) return servicesFiniteConstant(e);
  std::int64_t v = 0;
  if (isLookedThroughLookup(e)) {
    // A lookup inside an index is evaluated in place. For an index t[i + 1] with table {4, 7, 9}
    // and i = 1, the inner index is 2 and the result is 9. The last dimension must be a constant
    // table, the earlier ones arrays of arrays.
    PNode cur = e.operand(0);
    for (std::uint32_t j = 1; j < e.operandCount(); ++j) {
      const std::int64_t index = indexValue(e.operand(j), i);
      if (index == kUnread) return kUnread;
      if (j + 1 == e.operandCount()) return servicesConstTable(cur) ? servicesIntElement(cur, index) : kUnread;
      if (servicesConstTable(cur)) return kUnread;
      cur = servicesOperandWithin(cur, index);
      if (cur.isEmpty()) return kUnread;
    }
    return kUnread;
  }
  const NodeKind k = e.type();
  if (k == kind::kSum || k == kind::kScalarSum || (k == kind::kProduct && e.operandCount() == 1)) {
    // For sums v starts as the added constant and collects the operands; for a product it is the
    // factor.
    if (!servicesWholeValue(e.value(), v)) return kUnread;
    if (k == kind::kProduct) {
      const std::int64_t x = indexValue(e.operand(0), i);
      std::int64_t r = 0;
      return x != kUnread && servicesMulChecked(v, x, r) ? r : kUnread;
    }
    for (std::uint32_t j = 0; j < e.operandCount(); ++j) {
      std::int64_t x = indexValue(e.operand(j), i);
      if (x == kUnread) return kUnread;
      if (k == kind::kScalarSum) {
        std::int64_t c = 0;
        // The scaled operand replaces x, so the addition below serves both kinds of sum.
        if (j >= e.coefficientCount() || !servicesWholeValue(e.coefficient(j), c) || !servicesMulChecked(c, x, x))
          return kUnread;
      }
      if (!servicesAddChecked(v, x, v)) return kUnread;
    }
    return v;
  }
  return intValue_ == nullptr ? kUnread : intValue_(e);
}

PNode AffineAtSumMatch::elementOf(PNode array, std::int64_t index) const {
  if (array.isEmpty() || index < 0) return {};
  // A supplied callback takes over the whole access and receives the index with only its sign
  // checked. Without one, the operand count bounds the read.
  if (elementNode_ != nullptr) return elementNode_(array, index);
  return servicesOperandWithin(array, index);
}

std::int64_t AffineAtSumMatch::collectTerms(std::int64_t i) const {
  // The kind is tested again because a match from forElementNodes can be valid for reads that do
  // not give integers.
  if (!valid_ || at_.type() != kind::kAt || !servicesIntSubValue(at_)) return kUnread;
  PNode cur = at_.operand(0);
  for (std::uint32_t j = 1; j < at_.operandCount(); ++j) {
    const std::int64_t index = indexValue(at_.operand(j), i);
    if (index == kUnread) return kUnread;
    if (j + 1 == at_.operandCount()) {
      // The position is checked before either way of reading, so a callback is asked for a final
      // element only inside the array.
      if (!indexWithinArray(cur, index)) return kUnread;
      if (servicesConstTable(cur)) return cur.intValueAt(static_cast<std::uint64_t>(index));
      const PNode element = elementOf(cur, index);
      if (element.isEmpty()) return kUnread;
      const std::int64_t c = intConstantValueOf(element);
      // A constant element is used directly; the resolver is consulted only for elements without a
      // constant value, such as a variable it can supply a number for.
      if (c != kUnread) return c;
      return intValue_ == nullptr ? kUnread : intValue_(element);
    }
    if (servicesConstTable(cur)) return kUnread;
    cur = elementOf(cur, index);
    if (cur.isEmpty()) return kUnread;
  }
  return kUnread;
}

PNode AffineAtSumMatch::buildNode(std::int64_t i) const {
  if (!valid_) return {};
  PNode cur = at_.operand(0);
  for (std::uint32_t j = 1; j < at_.operandCount(); ++j) {
    const std::int64_t index = indexValue(at_.operand(j), i);
    // The elements of a constant table are plain values without nodes of their own, so such an
    // array ends the walk with the empty node.
    if (index == kUnread || servicesConstTable(cur)) return {};
    cur = elementOf(cur, index);
    if (cur.isEmpty()) return {};
  }
  return cur;
}

}  // namespace vorlan
