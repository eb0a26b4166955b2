// First and last facts read from element accesses: L[0] is the first
// element of list L and L[count(L) - 1] the last (a constant position too
// when the size of L is fixed); F[i][...] reads the i-th list of a
// collection family, and F[find(F, w)][...] the list that holds w (the
// first one that does, so that form is read only on a family whose lists
// share no value: a partition or disjoint family). A
// comparison L[0] != v states a negated first fact; a bare element read
// whose presolved bounds exclude values states one negated fact per
// excluded value.
//
// Both passes read the list domain (its size bounds) and the data set (its
// universe) of the lists and families they meet; a node for which the
// presolve graph keeps neither is left alone, since nothing can be said of
// its ends without them.
//
// An element read may have no value (an empty list has no first element),
// and its presolved bounds only say what the value is when there is one.
// A condensed read whose bounds hold a single value stands for that
// constant in the engine, which then finds it defined where the model does
// not. Such a read is condensed only when every solution gives it a value:
// it cannot fail, or a comparison reading it is a constraint (a comparison
// of an undefined value is undefined, which no constraint accepts); its
// fact then requires the element to be in the list. Otherwise the fact is
// still stated (it holds whenever the read has a value) and the read stays
// in the model for its readers. A constraint L[0] != v states in the same
// way that L is not empty.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/condenser/bounds/SValuedReads.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/sequences/STransitions.h"

namespace vorlan {

namespace stransition_elements {

// Capture slots of the list end elements.
constexpr std::uint32_t kSlotFamily = 1;
constexpr std::uint32_t kSlotList = 2;
constexpr std::uint32_t kSlotIndex = 3;
constexpr std::uint32_t kSlotPosition = 4;
constexpr std::uint32_t kSlotLastIndex = 5;
constexpr std::uint32_t kSlotValue = 6;
constexpr std::uint32_t kSlotRead = 7;
// Capture slots of the family list ends.
constexpr std::uint32_t kSlotW = 2;
constexpr std::uint32_t kSlotElement = 3;
constexpr std::uint32_t kSlotZero = 4;
constexpr std::uint32_t kSlotCompared = 5;

PAndPattern captured(const PAndPattern& p, std::uint32_t slot) { return PAndPattern(p, PSubMatchFilter(slot)); }
PAndPattern intConstantIn(std::uint32_t slot) { return PAndPattern(typeIntConstant, PSubMatchFilter(slot)); }

bool isListFamily(const PNode& n) {
  if (n.operandCount() == 0) return false;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (n.operand(i).type() != kind::kList) return false;
  }
  return true;
}

PAndPattern listFamily() {
  return PAndPattern(typeCollectionFamily, PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>(&isListFamily),
                     PSubMatchFilter(kSlotFamily));
}

// The folded constant part of an integer sum is -1.
bool minusOnePart(const PNode& n) { return n.value() == -1.0; }

// count(x) - 1: an integer sum with the single operand count(x).
PAndPattern lastIndexOf(const PAndPattern& x) {
  return PAndPattern(typeIntSum, PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>(&minusOnePart),
                     PChildrenPattern(PAndPattern(typeCount, PChildrenPattern(x))));
}

PAndPattern atOf(const std::vector<PPatternPtr>& operands) {
  return PAndPattern(typeAt, PChildrenPattern(operands));
}

// The integer bounds of a node, [1, -1] when empty.
Int64Interval boundsOf(PNode n) {
  const Int64Interval r = toIntInterval(n.getBounds());
  return r.isEmpty() ? Int64Interval::empty() : r;
}

std::int64_t domainSizeOf(PNode n, bool& known) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(n.dataSet());
  known = data != nullptr;
  return known ? data->domainSize : 0;
}

std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// The list has at least one element in every solution.
void requireNonEmpty(SCondenser& condenser, std::uint32_t var) {
  SCondenser::ListVar& v = condenser.listVars[var];
  if (!v.size.isEmpty() && v.size.lo < 1) v.size.lo = 1;
  v.propagateSize();
}

// The end fact of element e: first is (-1, e), last (e, -1).
void addEndFact(SCondenser& condenser, std::uint32_t list, bool negated, bool last, std::int64_t e, bool presence) {
  const std::int32_t none = -1;
  const std::int32_t element = low32(e);
  if (last) {
    addTransitionNode(condenser, list, negated, element, none, presence);
  } else {
    addTransitionNode(condenser, list, negated, none, element, presence);
  }
}

void onListEndElement(SCondenser& condenser, const PMatcherContext& context) {
  // The list.
  PNode list = context.capture(kSlotList);
  if (context.isBound(kSlotIndex)) {
    const PNode family = context.capture(kSlotFamily);
    const std::int64_t i = toInt64Saturated(context.capture(kSlotIndex).value());
    if (i == kIntUndefined || i < 0 || i >= static_cast<std::int64_t>(family.operandCount())) return;
    const PNode member = family.operand(static_cast<std::uint32_t>(i));
    if (!list.isEmpty() && member != list) return;
    list = member;
  }
  if (list.isEmpty()) return;
  bool known = false;
  const std::int64_t n = domainSizeOf(list, known);
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  if (!known || domain == nullptr) return;
  const Int64Interval size = toIntInterval(domain->count());

  // The end.
  bool last = true;
  if (context.isBound(kSlotPosition)) {
    const std::int64_t k = toInt64Saturated(context.capture(kSlotPosition).value());
    if (k == 0) {
      last = false;
    } else if (size.isEmpty() || size.lo != size.hi || k == kIntUndefined || saturatingSub(size.lo, 1) != k) {
      return;
    }
  }

  const std::size_t nodesBefore = condenser.cpNodes.size();
  bool keepRoot = false;
  if (context.isBound(kSlotRead)) {
    const PNode read = context.capture(kSlotRead);
    const Int64Interval r = boundsOf(read);
    const bool valued = hasValueInEverySolution(read);
    if (r.lo == r.hi) {
      if (r.lo < 0 || r.lo >= n) return;
      addEndFact(condenser, condenser.listVarOf(list), false, last, r.lo, valued);
      // Taken for the constant, a read that may have no value would always
      // have one.
      keepRoot = !valued;
    } else {
      const std::uint32_t var = condenser.listVarOf(list);
      for (std::int64_t e = 0; e < r.lo && e < n; ++e) addEndFact(condenser, var, true, last, e, false);
      const std::int64_t from = (r.hi == kIntPlusInfinity || r.hi == kIntMinusInfinity || r.hi == kIntUndefined)
                                    ? r.hi
                                    : r.hi + 1;
      if (from != kIntPlusInfinity && from != kIntUndefined) {
        for (std::int64_t e = std::max<std::int64_t>(from, 0); e < n; ++e) addEndFact(condenser, var, true, last, e, false);
      }
      // The read always has a value: the list is never empty.
      if (valued) requireNonEmpty(condenser, var);
    }
  } else {
    if (!context.isBound(kSlotValue)) return;
    const std::int64_t v = toInt64Saturated(context.capture(kSlotValue).value());
    if (v < 0 || v >= n) return;
    const std::uint32_t var = condenser.listVarOf(list);
    addEndFact(condenser, var, true, last, v, false);
    // A constraint on the read gives it a value: the list is not empty.
    if (context.root.isConstraint()) requireNonEmpty(condenser, var);
  }
  // A bare read whose bounds exclude nothing states no fact: it stays a
  // value of the model.
  if (condenser.cpNodes.size() == nodesBefore) return;
  if (!keepRoot) condenser.markCondensed(context.root);

  if (context.isBound(kSlotLastIndex)) {
    const PNode lastIndex = context.capture(kSlotLastIndex);
    condenser.markCondensed(lastIndex);
    SCondenser::ListVar& u = condenser.listVars[condenser.listVarOf(list)];
    const Int64Interval p = boundsOf(lastIndex);
    Int64Interval candidate = p;
    if (!p.isEmpty()) {
      candidate = {saturatingAdd(p.lo, 1), saturatingAdd(p.hi, 1)};
      if (candidate.isEmpty()) candidate = Int64Interval::empty();
    }
    if (!u.size.isEmpty()) {
      u.size.hi = std::min(u.size.hi, candidate.hi);
      u.size.lo = std::max(u.size.lo, candidate.lo);
    }
    u.propagateSize();
  }
}

void onFamilyListEnd(SCondenser& condenser, const PMatcherContext& context) {
  const PNode family = context.capture(kSlotFamily);
  if (family.isEmpty() || !context.isBound(kSlotW) || !context.isBound(kSlotElement)) return;
  // find reads the first list holding w, the facts bind every list holding
  // it: exact only when no two lists share w.
  if (!family.isDisjointFamily()) return;
  bool known = false;
  const std::int64_t n = domainSizeOf(family, known);
  if (!known) return;
  const std::int64_t w = toInt64Saturated(context.capture(kSlotW).value());
  if (w < 0 || w >= n) return;
  const PNode element = context.capture(kSlotElement);
  const Int64Interval r = boundsOf(element);
  const Int64Interval hull = r.isEmpty() ? Int64Interval{w, w} : Int64Interval{std::min(r.lo, w), std::max(r.hi, w)};
  const bool hullCovers = hull.lo == 0 && hull.hi == n - 1;
  bool negated = true;
  if (context.isBound(kSlotCompared)) {
    if (toInt64Saturated(context.capture(kSlotCompared).value()) != w || !hullCovers) return;
  } else if (r.lo == r.hi) {
    if (r.lo != w) return;
    negated = false;
  } else {
    if (r.lo <= w && w <= r.hi) return;
    if (!hullCovers) return;
  }
  const bool last = !context.isBound(kSlotZero);
  for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
    addEndFact(condenser, condenser.listVarOf(family.operand(i)), negated, last, w, false);
  }
  // A read of a single value that may have none (no list holds w) stays in
  // the model: taken for the constant it would always have one, and the
  // facts, which hold only for the lists that hold w, do not say that one
  // does.
  const bool keepElement = r.lo == r.hi && element.isFailable();
  if (!(keepElement && element == context.root)) condenser.markCondensed(context.root);
  if (!keepElement) condenser.markCondensed(element);
}

}  // namespace stransition_elements

void SCondenser::detectListEndElements() {
  using namespace stransition_elements;
  if (dag() == nullptr) return;
  const PAndPattern family = listFamily();
  const PAndPattern list = captured(PAndPattern(typeList), kSlotList);
  const PAndPattern index = intConstantIn(kSlotIndex);
  const PAndPattern position = intConstantIn(kSlotPosition);
  const PAndPattern lastIndex = captured(lastIndexOf(list), kSlotLastIndex);
  const POrPattern read(atOf({copyPattern(family), copyPattern(index), copyPattern(position)}),
                        atOf({copyPattern(list), copyPattern(position)}),
                        atOf({copyPattern(family), copyPattern(index), copyPattern(lastIndex)}),
                        atOf({copyPattern(list), copyPattern(lastIndex)}));
  const PAndPattern readAsRoot(read, PSubMatchFilter(kSlotRead));
  const POrPattern root(makeTriOrPattern(eitherOrderPattern16(PAndPattern(read), intConstantIn(kSlotValue))),
                        readAsRoot);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(root, [this](const PMatcherContext& c) { onListEndElement(*this, c); });
  matcher.matchAll();
}

void SCondenser::detectFamilyListEnds() {
  using namespace stransition_elements;
  if (dag() == nullptr) return;
  const PAndPattern family = listFamily();
  const PAndPattern find(typeFind, PChildrenPattern(family, intConstantIn(kSlotW)));
  const PAndPattern zero(typeIntConstant, PNodeIntConstantPattern(0), PSubMatchFilter(kSlotZero));
  const PAndPattern lastOfFound = lastIndexOf(PAndPattern(typeAtList, PChildrenPattern(family, find)));
  const PAndPattern element(typeAt, PChildrenPattern(family, find, POrPattern(zero, lastOfFound)),
                            PSubMatchFilter(kSlotElement));
  const POrPattern root(makeTriOrPattern(eitherOrderPattern16(element, intConstantIn(kSlotCompared))), element);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(root, [this](const PMatcherContext& c) { onFamilyListEnd(*this, c); });
  matcher.matchAll();
}

}  // namespace vorlan
