/*
 * Rewrites comparisons over interval starts, ends and lengths as one linear sum, so that
 * differently written tests can be matched by their coefficients. The two readers pass the sides
 * of a comparison to addTo with opposite signs, and AttributeSum::add merges equal points as they
 * arrive. foldFixedLengths is a separate later step that replaces ends by starts where
 * fixedLengthOf knows the length. Anything that cannot be read exactly gives no result rather than
 * an approximation.
 */
#include "scheduling/condenser/SAttributeSums.h"

#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"

namespace vorlan {

namespace attribute_sums {

// Values this far from zero are not read, so that no sum overflows.
constexpr std::int64_t kLargestRead = std::int64_t{1} << 40;

bool readable(std::int64_t v) { return v > -kLargestRead && v < kLargestRead; }

// The integer value of a number the graph stores as a double, when exact.
std::optional<std::int64_t> exactInt(double x, std::int64_t asInt) {
  // A stored 2.5 equals no integer converted back to double, so it is refused instead of being
  // rounded.
  if (!readable(asInt) || static_cast<double>(asInt) != x) return std::nullopt;
  return asInt;
}

bool isInterval(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

// Adds c * n to `sum`; false when n is not a sum of starts, ends, lengths
// and constants.
bool addTo(AttributeSum& sum, PNode n, std::int64_t c, int depth) {
  // The top call has depth 0, so five levels of nested sums are read and anything deeper is
  // refused. On false the sum may be partly filled and has to be dropped, as both readers do.
  if (depth > 4 || !readable(c)) return false;
  const NodeKind k = n.type();
  if ((k == kind::kStart || k == kind::kEnd || k == kind::kLength) && n.operandCount() == 1) {
    if (!isInterval(n.operand(0))) return false;
    // A length touches both points: 3 x length(x) adds 3 to end(x) and -3 to start(x), while a
    // start or an end touches only its own.
    if (k != kind::kStart) sum.add(n.operand(0), true, c);
    if (k != kind::kEnd) sum.add(n.operand(0), false, k == kind::kStart ? c : -c);
    return true;
  }
  if (k != kind::kConstant && k != kind::kSum && k != kind::kScalarSum) return false;
  // Sum nodes carry a value of their own besides their operands, so it is read here for them just
  // as for a plain constant.
  const std::optional<std::int64_t> v = exactInt(n.value(), n.getIntValue());
  if (!v) return false;
  sum.constant += c * *v;
  if (!readable(sum.constant)) return false;
  if (k == kind::kConstant) return true;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    std::int64_t factor = 1;
    if (k == kind::kScalarSum) {
      // An operand without a matching coefficient makes the node unreadable; no factor is assumed
      // for it.
      if (i >= n.coefficientCount()) return false;
      const std::optional<std::int64_t> f = exactInt(n.coefficient(i), n.getIntCoefficient(i));
      if (!f) return false;
      factor = *f;
    }
    if (!addTo(sum, n.operand(i), c * factor, depth + 1)) return false;
  }
  return true;
}

}  // namespace attribute_sums

void AttributeSum::add(PNode interval, bool end, std::int64_t coefficient) {
  for (Term& t : terms) {
    // Merging here keeps one term per point, so end(a) on both sides of a comparison cancels to a
    // term with coefficient 0.
    if (t.interval == interval && t.end == end) {
      t.coefficient += coefficient;
      return;
    }
  }
  terms.push_back({interval, end, coefficient});
}

std::int64_t AttributeSum::coefficientOf(PNode interval, bool end) const {
  for (const Term& t : terms) {
    if (t.interval == interval && t.end == end) return t.coefficient;
  }
  // An absent point and a cancelled one both answer 0, so callers need not tell them apart.
  return 0;
}

std::vector<PNode> AttributeSum::intervals() const {
  std::vector<PNode> out;
  for (const Term& t : terms) {
    // Cancelled terms are skipped, so an interval that no longer influences the relation is not
    // reported. The others come once each, in order of first appearance.
    if (t.coefficient == 0) continue;
    bool seen = false;
    for (const PNode x : out) seen = seen || x == t.interval;
    if (!seen) out.push_back(t.interval);
  }
  return out;
}

std::optional<AttributeSum> readAttributeComparison(PNode comparison) {
  using namespace attribute_sums;
  const NodeKind k = comparison.type();
  if (comparison.operandCount() != 2) return std::nullopt;
  if (k != kind::kLt && k != kind::kGt && k != kind::kLeq && k != kind::kGeq) return std::nullopt;
  const bool reversed = k == kind::kGt || k == kind::kGeq;
  AttributeSum t;
  // Greater-than forms swap their sides so that the result always reads T < 0. start(b) >= end(a)
  // + 2 gives end(a) + 2 - start(b), and the step for non-strict forms below turns the constant
  // into 1.
  if (!addTo(t, comparison.operand(reversed ? 1 : 0), 1, 0)) return std::nullopt;
  if (!addTo(t, comparison.operand(reversed ? 0 : 1), -1, 0)) return std::nullopt;
  if (k == kind::kLeq || k == kind::kGeq) t.constant -= 1;
  return t;
}

std::optional<AttributeSum> readAttributeEquality(PNode comparison) {
  using namespace attribute_sums;
  const NodeKind k = comparison.type();
  if (comparison.operandCount() != 2 || (k != kind::kEq && k != kind::kNeq)) return std::nullopt;
  AttributeSum t;
  // The result is the same for eq and neq, so the caller must look at the node kind to know which
  // was stated.
  if (!addTo(t, comparison.operand(0), 1, 0)) return std::nullopt;
  if (!addTo(t, comparison.operand(1), -1, 0)) return std::nullopt;
  return t;
}

std::optional<std::int64_t> fixedLengthOf(PNode interval) {
  using namespace attribute_sums;
  if (interval.type() != kind::kInterval) return std::nullopt;
  // The cast also answers null for a null domain, so one test covers both a missing domain and one
  // of another kind.
  const auto* domain = dynamic_cast<const IntervalDomain*>(interval.domain());
  if (domain == nullptr) return std::nullopt;
  const DoubleInterval length = domain->bounds().length;
  // The negated comparisons refuse NaN as well, and the upper limit must hold before the
  // conversion below, which is undefined for doubles outside the integer range.
  if (!(length.lo == length.hi) || !(length.lo >= 0.0) || !(length.lo < static_cast<double>(kLargestRead))) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(length.lo);
  if (static_cast<double>(value) != length.lo) return std::nullopt;
  return value;
}

bool foldFixedLengths(AttributeSum& sum) {
  using namespace attribute_sums;
  // The ends first gathered, then moved onto the starts of their intervals.
  std::vector<AttributeSum::Term> ends;
  for (AttributeSum::Term& t : sum.terms) {
    // Ends of intervals without a fixed length are left as they are, so a folded sum may still mix
    // starts and ends.
    if (!t.end || t.coefficient == 0) continue;
    const std::optional<std::int64_t> length = fixedLengthOf(t.interval);
    if (!length) continue;
    // Both factors lie below 2^40: their product and the new constant are
    // computed exactly before the reading bound is checked.
    const __int128 shifted = static_cast<__int128>(sum.constant) + static_cast<__int128>(t.coefficient) * *length;
    // By this point earlier ends may already be zeroed and not yet moved to their starts, so after
    // a false the sum must not be used.
    if (shifted <= -kLargestRead || shifted >= kLargestRead) return false;
    sum.constant = static_cast<std::int64_t>(shifted);
    // The term is copied before its coefficient is cleared, because the second loop still needs
    // it. With constant -3, end(b) with coefficient 1 and length 5 becomes constant 2 plus
    // start(b).
    ends.push_back(t);
    t.coefficient = 0;
  }
  // add may append to sum.terms and reallocate it, which would invalidate the loop above if the
  // starts were added there.
  for (const AttributeSum::Term& t : ends) sum.add(t.interval, false, t.coefficient);
  return true;
}

}  // namespace vorlan
