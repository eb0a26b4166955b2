// The leaf patterns. The bound tests compare integer intervals in their
// canonical form, so every empty interval (unordered or NaN bounds, or a
// range holding no integer) equals every empty expected pair.
#include "presolve/patterns/PatternFilters.h"

#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {

namespace {

bool isIntegral(const PNode& node) noexcept {
  const SubValueType s = node.subValueType();
  return s == subvalue::kBool || s == subvalue::kInt;
}

// The node's bounds as an integer interval, [1, -1] when empty.
Int64Interval intBounds(const PNode& node) noexcept { return toIntInterval(node.getBounds()); }

// Both sides of a comparison go through this, so [5, 3] and [9, 2] compare equal although their
// ends differ.
Int64Interval canonical(Int64Interval x) noexcept { return x.isEmpty() ? Int64Interval::empty() : x; }

}  // namespace

bool PSubMatchFilter::match(const PNode& node, PMatcherContext& context) const {
  std::vector<PNode>& captures = context.captures;
  // An empty node in a slot means unbound. A bound slot is compared and left as it is, so a
  // repeated match cannot replace the first node.
  if (slot_ < captures.size() && !captures[slot_].isEmpty()) return computeSameValue(captures[slot_], node);
  // Growing by more than one slot leaves the gaps holding empty nodes, which count as unbound:
  // slot 3 on a list of size 1 makes the size 4, with slots 1 and 2 still free.
  if (slot_ >= captures.size()) captures.resize(static_cast<std::size_t>(slot_) + 1);
  captures[slot_] = node;
  return true;
}

// The type counts cannot decide this test, so the answer must be true; false would rule out
// patterns that could match.
bool PSubMatchFilter::canOccur(const PDagTypeCounts&) const { return true; }

bool PTrueFilter::match(const PNode&, PMatcherContext&) const { return true; }
bool PTrueFilter::canOccur(const PDagTypeCounts&) const { return true; }

bool PConstraintPattern::match(const PNode& node, PMatcherContext&) const { return node.isConstraint(); }
bool PConstraintPattern::canOccur(const PDagTypeCounts&) const { return true; }

bool PNonFailablePattern::match(const PNode& node, PMatcherContext&) const { return !node.isFailable(); }
bool PNonFailablePattern::canOccur(const PDagTypeCounts&) const { return true; }

namespace {

// A coefficient equals its expected value: doubles exactly (NaN equals
// nothing), integers after the saturated conversion.
bool coefficientEquals(double c, double expected) noexcept { return c == expected; }
bool coefficientEquals(double c, std::int64_t expected) noexcept { return toInt64Saturated(c) == expected; }

}  // namespace

template <class T>
bool PBoundsPattern<T>::match(const PNode& node, PMatcherContext&) const {
  if (!isIntegral(node)) return false;
  // The expected pair is made canonical too, so a pattern built with lo 1 and hi 0 matches any
  // integer node whose bounds are empty.
  return canonical(intBounds(node)) == canonical(Int64Interval{lo_, hi_});
}

template <class T>
bool PBoundsPattern<T>::canOccur(const PDagTypeCounts&) const {
  return true;
}

template <class T>
bool PSingletonBoundsPattern<T>::match(const PNode& node, PMatcherContext&) const {
  if (!isIntegral(node)) return false;
  const Int64Interval b = intBounds(node);
  return !b.isEmpty() && b.lo == b.hi;
}

template <class T>
bool PSingletonBoundsPattern<T>::canOccur(const PDagTypeCounts&) const {
  return true;
}

template <class T>
bool PCoeffPattern<T>::match(const PNode& node, PMatcherContext&) const {
  const std::span<const double> coefficients = node.coefficients();
  // The equal length makes expected_[i] valid for each i below. An empty expected list matches
  // only a node without coefficients.
  if (coefficients.size() != expected_.size()) return false;
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    if (!coefficientEquals(coefficients[i], expected_[i])) return false;
  return true;
}

template <class T>
bool PCoeffPattern<T>::canOccur(const PDagTypeCounts&) const {
  return true;
}

// The member bodies are visible only in this file, and the header declares these instantiations
// extern. Using another element type needs a line here and one in the header, otherwise the link
// fails.
template class PBoundsPattern<std::int64_t>;
template class PSingletonBoundsPattern<std::int64_t>;
template class PCoeffPattern<double>;
template class PCoeffPattern<std::int64_t>;

bool PNodeIntConstantPattern::match(const PNode& node, PMatcherContext&) const {
  // The type tests come first, so the value is read only from a bool or int constant.
  return isIntegral(node) && node.type() == kind::kConstant && node.getIntValue() == value_;
}

bool PNodeIntConstantPattern::canOccur(const PDagTypeCounts& counts) const {
  // These two keys mirror what match accepts. If match is widened to another value type, its key
  // must be added here, or graphs holding only that type would be ruled out.
  return counts.typeKeyCount(typeKeyOf(kind::kConstant, subvalue::kBool)) > 0 ||
         counts.typeKeyCount(typeKeyOf(kind::kConstant, subvalue::kInt)) > 0;
}

}  // namespace vorlan
