/*
 * Tracks how often values occur across a family of collections and derives tighter ranges from
 * each new fact. The restricting operations narrow one range, run the counting rules, and only
 * then notify, so listeners see the propagated state. intersectWith narrows without running the
 * rules, which leaves their consequences to a later restriction. The queries for disjointness,
 * covering and exclusion read the stored ranges and change nothing, and isDisjointFamily adds what
 * the parent constraints of a node say.
 */
#include "presolve/domains/CollectionFamilyDomain.h"

#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/graph/PDag.h"
#include "presolve/domains/RangeNarrowing.h"

namespace vorlan {

using range_detail::negate;

namespace {

using numeric_constants::kInf;
// Rules feed each other, so one run can enable another. Stopping at the cap leaves ranges that may
// be wider than possible but still hold, because the rules only ever intersect.
constexpr int kMaxNormalizationRuns = 5;

// x rounded inward to integers, back in doubles with the infinite codes as
// infinities.
DoubleInterval roundInward(DoubleInterval x) noexcept {
  // [2.33, 3.5] becomes [3, 3]; a range with no integer inside, such as [1.2, 1.8], becomes empty.
  const Int64Interval i = toIntInterval(x);
  if (i.isEmpty()) return DoubleInterval::empty();
  return {int64ToDouble(i.lo), int64ToDouble(i.hi)};
}

}  // namespace

CollectionFamilyDomain::CollectionFamilyDomain(PDomainManager& manager) noexcept
    : PDomain(manager), globalOccurrence_{0, kInf}, totalOccurrence_{0, kInf}, nbInValues_{0, kInf} {}

std::string CollectionFamilyDomain::toString() const {
  std::string text = "{ certainly_non_unique_values = ";
  text += certainlyNonUniqueValues_ ? "true" : "false";
  text += ", global_occurrence = " + doubleIntervalText(globalOccurrence_);
  text += ", total_occurrence = " + doubleIntervalText(totalOccurrence_);
  text += ", nb_in_values = " + doubleIntervalText(nbInValues_);
  text += ", max_nb_forbidden_collections = " + std::to_string(maxNbForbiddenCollections_);
  text += " }";
  return text;
}

bool CollectionFamilyDomain::isEmpty() const {
  return globalOccurrence_.isEmpty() || totalOccurrence_.isEmpty() || nbInValues_.isEmpty();
}

bool CollectionFamilyDomain::includes(const PDomain& other) const {
  const auto& o = static_cast<const CollectionFamilyDomain&>(other);
  // A domain that demands a repeated value cannot include one that still allows all values to be
  // unique.
  if (certainlyNonUniqueValues_ && !o.certainlyNonUniqueValues_) return false;
  using range_detail::includes;
  return includes(globalOccurrence_, o.globalOccurrence_) && includes(totalOccurrence_, o.totalOccurrence_) &&
         includes(nbInValues_, o.nbInValues_);
}

bool CollectionFamilyDomain::equals(const PDomain& other) const {
  const auto& o = static_cast<const CollectionFamilyDomain&>(other);
  return certainlyNonUniqueValues_ == o.certainlyNonUniqueValues_ && globalOccurrence_ == o.globalOccurrence_ &&
         totalOccurrence_ == o.totalOccurrence_ && nbInValues_ == o.nbInValues_;
}

void CollectionFamilyDomain::intersectWith(PNode node, const PDomain& other) {
  const auto& o = static_cast<const CollectionFamilyDomain&>(other);
  bool changed = false;
  if (o.certainlyNonUniqueValues_ && !certainlyNonUniqueValues_) certainlyNonUniqueValues_ = changed = true;
  changed |= range_detail::narrowNonEmpty(globalOccurrence_, o.globalOccurrence_);
  changed |= range_detail::narrowNonEmpty(totalOccurrence_, o.totalOccurrence_);
  changed |= range_detail::narrowNonEmpty(nbInValues_, o.nbInValues_);
  if (changed) notifyListeners(node);
}

bool CollectionFamilyDomain::convertInto(PNode, PDomain&) { return true; }

void CollectionFamilyDomain::init(std::int64_t domainSize) {
  domainSize_ = domainSize;
  certainlyNonUniqueValues_ = false;
  globalOccurrence_ = {0, kInf};
  totalOccurrence_ = {0, kInf};
  nbInValues_ = domainSize < 0 ? DoubleInterval::empty() : DoubleInterval{0, int64ToDouble(domainSize)};
  normalizeRepeatedly();
  maxNbForbiddenCollections_ = 0;
}

bool CollectionFamilyDomain::restrictGlobalOccurrence(PNode node, DoubleInterval x) {
  return restrictRange(node, globalOccurrence_, x);
}

bool CollectionFamilyDomain::restrictTotalOccurrence(PNode node, DoubleInterval x) {
  return restrictRange(node, totalOccurrence_, x);
}

bool CollectionFamilyDomain::restrictNbInValues(PNode node, DoubleInterval x) {
  return restrictRange(node, nbInValues_, x);
}

bool CollectionFamilyDomain::requireNonUniqueValues(PNode node) {
  // The empty state keeps the flag false. Without the isEmpty test, every call on an empty domain
  // would set the flag, have normalize clear it again, and notify for nothing.
  if (certainlyNonUniqueValues_ || isEmpty()) return false;
  certainlyNonUniqueValues_ = true;
  normalizeRepeatedly();
  notifyListeners(node);
  return true;
}

// range must be one of this object's own three ranges, since normalizeRepeatedly works on the
// members and not on the argument.
bool CollectionFamilyDomain::restrictRange(PNode node, DoubleInterval& range, DoubleInterval x) {
  if (!range_detail::narrowNonEmpty(range, x)) return false;
  normalizeRepeatedly();
  notifyListeners(node);
  return true;
}

bool CollectionFamilyDomain::canBeDisjoint() const noexcept {
  const double n = int64ToDouble(domainSize_);
  // n == n is false only for NaN, so the comparisons with the size are skipped when it has no
  // numeric value. With n = 4, a total of at least 5 forces some value into two collections.
  if (n == n && (totalOccurrence_.isGreaterThan(n) || nbInValues_.isGreaterThan(n))) return false;
  return !globalOccurrence_.isGreaterThan(1);
}

bool CollectionFamilyDomain::canCoverAll() const noexcept {
  const double n = int64ToDouble(domainSize_);
  // With n = 4, a total of at most 3 leaves at least one value uncovered.
  if (n == n && (totalOccurrence_.isLessThan(n) || nbInValues_.isLessThan(n))) return false;
  return !globalOccurrence_.isLessThan(1);
}

bool CollectionFamilyDomain::isCertainPartition() const noexcept {
  return !globalOccurrence_.isEmpty() && globalOccurrence_.lo >= 1 && globalOccurrence_.hi <= 1;
}

bool CollectionFamilyDomain::certainlyCoversValues(DoubleInterval x) const noexcept {
  const double last = int64ToDouble(domainSize_) - 1;
  if (!x.isEmpty() && !(x.lo >= 0 && x.hi <= last)) return false;
  return globalOccurrence_.isGreaterOrEqual(1);
}

bool CollectionFamilyDomain::certainlyExcludesValues(DoubleInterval x) const noexcept {
  const double last = int64ToDouble(domainSize_) - 1;
  if (!(0 <= last)) return true;  // no value at all
  // Only the part of x inside the value space matters. With n = 4, x = [-3, 1] is cut to [0, 1],
  // while x = [7, 9] keeps nothing and is excluded whatever the occurrences are.
  const DoubleInterval clamped = makeDoubleInterval(x.lo > 0 ? x.lo : 0, x.hi < last ? x.hi : last);
  if (x.isEmpty() || clamped.isEmpty()) return true;
  return globalOccurrence_.isLessOrEqual(0);
}

// All three ranges and the flag get one fixed form, so empty domains compare equal no matter which
// range ran empty first.
void CollectionFamilyDomain::makeEmptyState() noexcept {
  certainlyNonUniqueValues_ = false;
  globalOccurrence_ = totalOccurrence_ = nbInValues_ = DoubleInterval::empty();
}

void CollectionFamilyDomain::normalizeRepeatedly() noexcept {
  // The work happens in the loop condition; the body is meant to be empty.
  for (int run = 0; run < kMaxNormalizationRuns && normalize(); ++run) {
  }
}

bool CollectionFamilyDomain::normalize() noexcept {
  DoubleInterval& g = globalOccurrence_;
  DoubleInterval& t = totalOccurrence_;
  DoubleInterval& v = nbInValues_;
  const double n = int64ToDouble(domainSize_);
  if (isEmpty()) {
    makeEmptyState();
    return false;
  }
  bool changed = range_detail::narrowNonEmpty(g, {-kInf, t.hi});  // no value occurs more often than the total
  if (g.isLessOrEqual(0) || v.isLessOrEqual(0)) {
    // Nothing is in any collection.
    changed |= range_detail::narrowNonEmpty(v, {0, 0});
    changed |= range_detail::narrowNonEmpty(g, {0, 0});
    changed |= range_detail::narrowNonEmpty(t, {0, 0});
    // Everything was at zero already, so the remaining rules are skipped.
    if (!changed) return false;
    if (isEmpty()) {
      makeEmptyState();
      return true;
    }
  }
  if (g.isGreaterOrEqual(1)) changed |= range_detail::narrowNonEmpty(v, {n, n});  // every value is in
  // The converse of the rule above: when all n values are in, each occurs at least once.
  if (v.isGreaterOrEqual(n)) changed |= range_detail::narrowNonEmpty(g, {1, kInf});
  // With a single value, the total is that value's own occurrence.
  if (n == 1) changed |= range_detail::narrowNonEmpty(t, g);
  if (t.isGreaterOrEqual(1)) changed |= range_detail::narrowNonEmpty(v, {1, kInf});
  // The total is shared among the values in, each taking between G.lo and G.hi of it. T = [7, 7]
  // and G = [2, 3] give [2.33, 3.5], so V becomes [3, 3].
  changed |= range_detail::narrowNonEmpty(v, roundInward(divideDoubleIntervals(t, g)));
  // With every value in, one value's occurrence is the total minus that of the n - 1 others. For n
  // = 3, T = [7, 7], G = [1, 6], the others take [2, 12], the difference is [-5, 5], and G becomes
  // [1, 5].
  if (v.lo == n && v.hi == n) {
    const DoubleInterval others = multiplyDoubleIntervals(pointDoubleInterval(n - 1), g);
    changed |= range_detail::narrowNonEmpty(g, addDoubleIntervals(t, negate(others)));
  }
  // A value occurs at most as often as the total minus one for each other
  // value in.
  const DoubleInterval slack = addDoubleIntervals(addDoubleIntervals(t, negate(v)), {1, 1});
  // T = [5, 5] and V = [3, 4] give slack [2, 3], so G is at most 3. The lower end is dropped
  // because the surplus may all sit on another value.
  changed |= range_detail::narrowNonEmpty(g, slack.isEmpty() ? slack : DoubleInterval{-kInf, slack.hi});
  changed |= range_detail::narrowNonEmpty(t, multiplyDoubleIntervals(g, v));
  // The product alone is weak when G.lo is 0: G = [0, 2] and V = [3, 4] give T = [0, 8]. Each
  // value in counts at least once, which raises T to [3, 8].
  changed |= range_detail::narrowNonEmpty(t, v.isEmpty() ? v : DoubleInterval{v.lo, kInf});
  const bool nonUnique = t.isGreaterThan(n) || g.isGreaterThan(1);  // pigeonhole, or every value twice
  if (nonUnique && !certainlyNonUniqueValues_) certainlyNonUniqueValues_ = changed = true;
  // Each value occurs once and some value once more, so n = 4 needs a total of at least 5.
  if (g.isGreaterOrEqual(1) && certainlyNonUniqueValues_) changed |= range_detail::narrowNonEmpty(t, {n + 1, kInf});
  if (certainlyNonUniqueValues_) changed |= range_detail::narrowNonEmpty(v, {1, kInf});
  // An emptied range counts as a change, so a further run may follow; it finds the domain empty
  // and reports no change.
  if (isEmpty()) makeEmptyState();
  return changed;
}

// Tries the domain first, then the parents. An occurrence of at most 1 proves disjointness
// directly, and ranges that rule it out end the search before any parent constraint is believed. A
// node whose domain is not a family answers false.
bool PNode::isDisjointFamily() const {
  const auto* family = dynamic_cast<const CollectionFamilyDomain*>(domain());
  if (family == nullptr) return false;
  const DoubleInterval g = family->globalOccurrence();
  if (!g.isEmpty() && g.hi <= 1.0) return true;
  if (!family->canBeDisjoint()) return false;
  for (const PNode parent : parents()) {
    const NodeKind kind = parent.type();
    // Only a constraint whose bounds are both 1 is known to hold; an undecided one proves nothing
    // about the family.
    if ((kind == kind::kPartition || kind == kind::kDisjoint) && parent.lower() == 1.0 && parent.upper() == 1.0) {
      return true;
    }
  }
  return false;
}

}  // namespace vorlan
