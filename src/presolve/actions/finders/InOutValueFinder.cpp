/*
 * Deduces from constraints over the elements of a list or set, combined with constant data, which
 * values must be in the collection and which must be out, and records both in its
 * CollectionDomain. The run makes six passes; each builds patterns for one family of constraints,
 * runs its own matcher and turns matches into lists of values. The passes share toRemove_, where
 * constraints to drop are gathered until the last pass is over. The sum pass works in two stages:
 * it records its matches, then keeps the tightest bound of each sum before it touches a domain.
 */
#include "presolve/actions/finders/InOutValueFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace {

// --- Capture slots ---
// The collection, and the element the body indexes with, in every pass.
constexpr std::uint32_t kCollectionSlot = 1;
constexpr std::uint32_t kElementSlot = 2;
// Table filters.
constexpr std::uint32_t kFilterTableSlot = 3;
// The patterns bind the root slots, but the handlers take the root from m.root.
constexpr std::uint32_t kFilterAllRootSlot = 4;
constexpr std::uint32_t kFilterNoneRootSlot = 5;
constexpr std::uint32_t kFilterArgumentSlot = 6;
// Constant set filters.
constexpr std::uint32_t kSetArgumentSlot = 7;
// These numbers repeat those of the table filters. That works because every pass has a matcher of
// its own; within one pass the slots must differ.
constexpr std::uint32_t kSetArraySlot = 3;
constexpr std::uint32_t kSetAllRootSlot = 4;
constexpr std::uint32_t kSetNoneRootSlot = 5;
// Table comparisons.
constexpr std::uint32_t kCompareArgumentSlot = 7;
constexpr std::uint32_t kCompareConstantSlot = 3;
constexpr std::uint32_t kCompareTableSlot = 5;
constexpr std::uint32_t kCompareNodeSlot = 6;
constexpr std::uint32_t kCompareAllRootSlot = 8;
constexpr std::uint32_t kCompareNoneRootSlot = 9;
// Sum bounds.
constexpr std::uint32_t kSumTableSlot = 3;
constexpr std::uint32_t kSumConstantSlot = 4;
constexpr std::uint32_t kSumArgumentSlot = 5;
// The pass has three rules, whose roots take slots 6, 7 and 8, so the next free slot is 9.
constexpr std::uint32_t kSumRootSlot = 6;
// Counted subsets and supersets.
constexpr std::uint32_t kCountArraySlot = 2;
// This pass captures no element, which frees slot 2 for the array.
constexpr std::uint32_t kCountRootSlot = 3;

PPatternPtr inOutShare(const PAndPattern& p) { return copyPattern(p); }

// The universe size of a list or set; 0 when it has none.
std::int64_t inOutUniverseSize(PNode collection) {
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  return sizes == nullptr ? 0 : sizes->domainSize;
}

CollectionDomain* inOutDomain(PNode collection) { return dynamic_cast<CollectionDomain*>(collection.domain()); }

// Marks the values surely out; the domain ignores values outside its
// universe and tells its listeners once.
void inOutExclude(PNode collection, const std::vector<std::int64_t>& values) {
  if (values.empty()) return;
  if (CollectionDomain* d = inOutDomain(collection)) d->addOutAll(collection, values);
}

// Marks the values surely in. A value outside the universe cannot be in,
// so requiring one makes the domain inconsistent.
void inOutRequire(PNode collection, const std::vector<std::int64_t>& values) {
  if (values.empty()) return;
  if (CollectionDomain* d = inOutDomain(collection)) d->addInAll(collection, values);
}

bool inOutIsStrict(NodeKind k) noexcept {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool inOutIsLess(NodeKind k) noexcept {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

bool inOutIsGreater(NodeKind k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}

// --- Patterns ---

// How the quantified constraint names its elements: the collection node,
// the lambda argument, and the element X the body reads.
struct InOutElementForm {
  PPatternPtr collection;
  PPatternPtr argument;
  // The argument itself in the direct form, the at node in the position form.
  PPatternPtr element;
};

// direct: fun_*(K, function(a, body(a))) over a list or set K;
// position: fun_*(range(0, count(L)), function(p, body(at(L, p)))) over a
// list L. The element is captured in `elementSlot`.
std::vector<InOutElementForm> inOutElementForms(std::uint32_t argumentSlot, std::uint32_t elementSlot) {
  const PAndPattern argument(typeFunArg, PSubMatchFilter(argumentSlot));
  // Both slots bind the same node, since the argument is the element.
  const InOutElementForm direct{
      inOutShare(PAndPattern(typeListOrSet, PSubMatchFilter(kCollectionSlot))), inOutShare(argument),
      inOutShare(PAndPattern(PSubMatchFilter(argumentSlot), PSubMatchFilter(elementSlot)))};
  const PAndPattern list(typeList, PSubMatchFilter(kCollectionSlot));
  // The collection slot stands in the range and again in the at, which ties the list counted to
  // the list read: at(M, p) under a range over count(L) says nothing about L. The range has to
  // start at the constant 0, as otherwise the first elements of the list would not be covered by
  // the constraint.
  const InOutElementForm position{
      inOutShare(PAndPattern(typeRange,
                             PChildrenPattern(PNodeIntConstantPattern(0), PAndPattern(typeCount, PChildrenPattern(list))))),
      inOutShare(argument),
      inOutShare(PAndPattern(typeAt, PChildrenPattern(PSubMatchFilter(kCollectionSlot), PSubMatchFilter(argumentSlot)),
                             PSubMatchFilter(elementSlot)))};
  return {direct, position};
}

// A node of kind eq, double_eq or interval_eq (or neq, double_neq) between
// `e` and the integer constant k, in either order.
PAndPattern inOutComparedWith(const PAndPattern& e, bool equal, std::int64_t k) {
  const PTypePattern types = equal ? PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq})
                                   : PTypePattern({kind::kNeq, kind::kDoubleNeq});
  return PAndPattern(types, PUnorderedChildrenPattern(e, PNodeIntConstantPattern(k)));
}

// A constraint, or a bool or int node that cannot fail and is fixed to 1.
POrPattern inOutHoldsPattern() { return POrPattern(constraintPattern(), andNonFailable(fixedToOnePattern())); }

// Every element satisfies the body (`every`), or none does (!every), in
// any of the eight forms of each, held by the constraint itself.
PAndPattern inOutQuantified(const InOutElementForm& form, const PPatternPtr& body, bool every) {
  const PAndPattern negatedBody(typeNot, PChildrenPattern(std::vector<PPatternPtr>{body}));
  const PAndPattern plain(typeAnyFunction, PChildrenPattern(std::vector<PPatternPtr>{form.argument, body}));
  const PAndPattern negated(typeAnyFunction,
                            PChildrenPattern(std::vector<PPatternPtr>{form.argument, inOutShare(negatedBody)}));
  const auto over = [&form](const PTypePattern& type, const PAndPattern& lambda) {
    return PAndPattern(type, PChildrenPattern(std::vector<PPatternPtr>{form.collection, inOutShare(lambda)}));
  };
  // every: and(L) or not(or(L')); none: not(or(L)) or and(L').
  const PAndPattern conjunction = over(typeFunAnd, every ? plain : negated);
  const PAndPattern disjunction = over(typeFunOr, every ? negated : plain);
  const PAndPattern negatedDisjunction(typeNot, PChildrenPattern(disjunction));
  // The disjunction is not listed bare: or(L) held true only says that some element satisfies L,
  // which excludes no value. It appears equal to 0 or different from 1, and both make it false.
  const std::vector<PPatternPtr> forms{
      inOutShare(conjunction),
      inOutShare(inOutComparedWith(conjunction, true, 1)),
      inOutShare(inOutComparedWith(conjunction, false, 0)),
      inOutShare(negatedDisjunction),
      inOutShare(inOutComparedWith(negatedDisjunction, true, 1)),
      inOutShare(inOutComparedWith(negatedDisjunction, false, 0)),
      inOutShare(inOutComparedWith(disjunction, true, 0)),
      inOutShare(inOutComparedWith(disjunction, false, 1)),
  };
  // The form found must itself be enforced. When it is merely a term of a larger expression it may
  // be false, and then nothing follows for the elements.
  return PAndPattern(POrPattern(forms), inOutHoldsPattern());
}

// Both element forms of a quantified constraint, the body built from the
// element pattern of each, the root captured in `rootSlot`.
template <class BodyOf>
PAndPattern inOutQuantifiedRule(std::uint32_t argumentSlot, std::uint32_t elementSlot, bool every,
                                std::uint32_t rootSlot, BodyOf bodyOf) {
  std::vector<PPatternPtr> alternatives;
  // The body is built anew for each form, because it has to wrap that form's own element.
  for (const InOutElementForm& form : inOutElementForms(argumentSlot, elementSlot))
    alternatives.push_back(inOutShare(inOutQuantified(form, bodyOf(form.element), every)));
  return PAndPattern(POrPattern(alternatives), PSubMatchFilter(rootSlot));
}

// The table access t[..., x, ...] of a const_array or compact_array whose
// single non-constant index is the element, captured in `slot`.
PPatternPtr inOutTableAccess(const PPatternPtr& element, std::uint32_t slot) {
  const AtPattern at(copyPattern(typeConstOrCompactArray), nullptr, copyPattern(typeConstant), {element});
  return copyPattern(at.withSubMatch(slot));
}

// The entries t[0 .. n - 1] of a table access whose free index is
// `element`; false when they cannot all be read.
template <class T>
bool inOutReadTable(PNode table, PNode element, std::int64_t n, std::vector<T>& values) {
  SumTermsMatch<T> matcher(table, {element}, &intConstantValue);
  if (!matcher.valid()) return false;
  const TermRange range{element, 0, n};
  values.clear();
  // Callers index the values by 0 .. n - 1, so a shorter read has to count as a failure: 3 values
  // for a universe of 5 are refused. After a failure the vector may hold part of the entries and
  // must not be used.
  return matcher.match(std::span<const TermRange>(&range, 1), false, values) &&
         values.size() == static_cast<std::size_t>(n);
}

// No entry is NaN or infinite: the deductions add and compare entries.
bool inOutAllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// The input must be in ascending order; duplicates and values outside 0 .. n - 1 do no harm. The
// result is not ascending: it holds the values below the first entry, then those above the last,
// then the gaps between. For {2, 5} and n = 8 it is 0, 1, 6, 7, 3, 4.
std::vector<std::int64_t> complementInRange(std::span<const std::int64_t> sorted, std::int64_t n) {
  std::vector<std::int64_t> values;
  // Everything lies outside an empty set, and front and back below need at least one entry.
  if (sorted.empty()) {
    for (std::int64_t v = 0; v < n; ++v) values.push_back(v);
    return values;
  }
  for (std::int64_t v = 0; v < std::min(sorted.front(), n); ++v) values.push_back(v);
  for (std::int64_t v = std::max<std::int64_t>(sorted.back() + 1, 0); v < n; ++v) values.push_back(v);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // The clamps keep the gap within 0 .. n - 1. A duplicate leaves nothing to add: for 4, 4 the
    // loop would run from 5 up to at most 4.
    const std::int64_t from = std::max<std::int64_t>(sorted[i - 1] + 1, 0);
    const std::int64_t to = std::min(sorted[i], n);
    for (std::int64_t v = from; v < to; ++v) values.push_back(v);
  }
  return values;
}

void InOutValueFinder::run() {
  // The weights are added up as written.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  findTableFilters();
  findConstantSetFilters();
  findTableComparisons();
  findSumBounds();
  findIntersectionSubsets();
  findUnionSupersets();
  // Removal waits until here so that the six searches all work on the graph with its constraints
  // still in place.
  removeScheduled();
}

void InOutValueFinder::scheduleRemoval(PNode root) {
  toRemove_.push_back(root);
  // In a wrapped form such as eq(fun_and(K, f), 1) the quantifier is an operand of the root, so it
  // is made a seed of the removal as well. Only direct operands are looked at.
  for (std::uint32_t i = 0; i < root.operandCount(); ++i) {
    const PNode x = root.operand(i);
    if (x.type() == kind::kFunAnd || x.type() == kind::kFunOr) toRemove_.push_back(x);
  }
}

void InOutValueFinder::removeScheduled() {
  if (!toRemove_.empty()) {
    PDagCleaner cleaner;
    cleaner.collectRemovable(dag_, toRemove_);
    removeNodes(dag_, cleaner.output());
  }
  // Leaves nothing scheduled for a later run, and asks for the memory back.
  toRemove_.clear();
  toRemove_.shrink_to_fit();
}

// --- Table filters: t[x] holds for every element, or for none ---

void InOutValueFinder::findTableFilters() {
  const auto body = [](const PPatternPtr& element) { return inOutTableAccess(element, kFilterTableSlot); };
  const auto apply = [this](const PMatcherContext& m, bool every) {
    const PNode collection = m.capture(kCollectionSlot);
    const PNode element = m.capture(kElementSlot);
    const PNode table = m.capture(kFilterTableSlot);
    const std::int64_t n = inOutUniverseSize(collection);
    std::vector<std::int64_t> t;
    // Without a universe size or a readable table nothing can be deduced, so the constraint is not
    // scheduled for removal and keeps its effect.
    if (n <= 0 || !inOutReadTable(table, element, n, t)) return;
    std::vector<std::int64_t> out;
    // Entries count as booleans, any nonzero one being true. With t = {1, 0, 3}, "every" excludes
    // value 1, whose entry is 0, and "none" excludes 0 and 2.
    for (std::int64_t i = 0; i < n; ++i)
      if ((t[static_cast<std::size_t>(i)] != 0) != every) out.push_back(i);
    inOutExclude(collection, out);
    scheduleRemoval(m.root);
  };
  PPostponedMatcher matcher(dag_);
  matcher.addRule(inOutQuantifiedRule(kFilterArgumentSlot, kElementSlot, true, kFilterAllRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, true); });
  matcher.addRule(inOutQuantifiedRule(kFilterArgumentSlot, kElementSlot, false, kFilterNoneRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, false); });
  matcher.run();
}

// --- Constant set filters: contains(S, x) for every element, or for none ---

void InOutValueFinder::findConstantSetFilters() {
  const auto body = [](const PPatternPtr& element) {
    return inOutShare(PAndPattern(
        typeContains, PChildrenPattern(std::vector<PPatternPtr>{
                          inOutShare(PAndPattern(typeIntConstArray, PSubMatchFilter(kSetArraySlot))), element})));
  };
  const auto apply = [this](const PMatcherContext& m, bool every) {
    const PNode collection = m.capture(kCollectionSlot);
    const std::vector<std::int64_t> values = m.capture(kSetArraySlot).knownIntValues();
    // If every element lies in S, the values outside S go; if none does, those of S go. With S =
    // {1, 3} and a universe of 5, the first case excludes 0, 2 and 4, the second 1 and 3.
    inOutExclude(collection, every ? complementInRange(values, inOutUniverseSize(collection)) : values);
    scheduleRemoval(m.root);
  };
  PPostponedMatcher matcher(dag_);
  matcher.addRule(inOutQuantifiedRule(kSetArgumentSlot, kElementSlot, true, kSetAllRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, true); });
  matcher.addRule(inOutQuantifiedRule(kSetArgumentSlot, kElementSlot, false, kSetNoneRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, false); });
  matcher.run();
}

// --- Table comparisons: t[x] op c for every element, or for none ---

void InOutValueFinder::findTableComparisons() {
  // The operands are matched in this order only, table first and constant second, so the captured
  // kind can be read directly as t[x] op c.
  const auto body = [](const PPatternPtr& element) {
    return inOutShare(
        PAndPattern(typeInequality, PSubMatchFilter(kCompareNodeSlot),
                    PChildrenPattern(std::vector<PPatternPtr>{
                        inOutTableAccess(element, kCompareTableSlot),
                        inOutShare(PAndPattern(typeConstant, PSubMatchFilter(kCompareConstantSlot)))})));
  };
  const auto apply = [this](const PMatcherContext& m, bool every) {
    // The last parameter asks whether no element passes, hence the negated flag.
    applyTableComparison(m.capture(kCollectionSlot), m.capture(kElementSlot), m.capture(kCompareTableSlot),
                         m.capture(kCompareNodeSlot), m.capture(kCompareConstantSlot), m.root, !every);
  };
  PPostponedMatcher matcher(dag_);
  matcher.addRule(inOutQuantifiedRule(kCompareArgumentSlot, kElementSlot, true, kCompareAllRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, true); });
  matcher.addRule(inOutQuantifiedRule(kCompareArgumentSlot, kElementSlot, false, kCompareNoneRootSlot, body),
                  [&apply](const PMatcherContext& m) { apply(m, false); });
  matcher.run();
}

void InOutValueFinder::applyTableComparison(PNode collection, PNode element, PNode table, PNode comparison,
                                            PNode constant, PNode root, bool noElement) {
  const double c = constant.value();
  const NodeKind op = comparison.type();
  const std::int64_t n = inOutUniverseSize(collection);
  std::vector<double> t;
  if (n <= 0 || std::isnan(c) || !inOutReadTable(table, element, n, t) || !inOutAllFinite(t)) return;
  // For every element, a value goes when its entry fails the comparison;
  // for no element, when it passes.
  const NodeKind excluding = noElement ? op : negateComparisonKind(op);
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < n; ++i) {
    const double v = t[static_cast<std::size_t>(i)];
    bool excluded = false;
    // An entry within the tolerance counts as equal to c, and op alone then decides: leq and geq
    // hold, lt and gt do not. Under t[x] <= 5 for every element, an entry of 5.0000001 thus keeps
    // its value possible although it is above 5.
    if (approxEqual(v, c, 1e-6)) {
      const bool holds = !inOutIsStrict(op);
      excluded = noElement ? holds : !holds;
    } else if (v < c) {
      // Away from c only the side matters. With t[x] <= 5 for every element the excluding kind is
      // a greater one, so an entry of 7 goes and one of 3 stays; for no element it is leq itself,
      // and 3 goes while 7 stays.
      excluded = inOutIsLess(excluding);
    } else if (v > c) {
      excluded = inOutIsGreater(excluding);
    }
    if (excluded) out.push_back(i);
  }
  inOutExclude(collection, out);
  scheduleRemoval(root);
}

// --- Sum bounds: sum of t[x] over the elements compared with a constant ---

void InOutValueFinder::findSumBounds() {
  // Indexed by the integer value of SumBoundMode, which therefore has to stay within 0 .. 2.
  std::vector<std::vector<SumBoundRecord>> records(3);  // by mode
  PPostponedMatcher matcher(dag_);
  const PAndPattern constant(typeConstant, PSubMatchFilter(kSumConstantSlot));
  std::vector<PPatternPtr> sums;
  for (const InOutElementForm& form : inOutElementForms(kSumArgumentSlot, kElementSlot)) {
    const PAndPattern lambda(typeAnyFunction, PChildrenPattern(std::vector<PPatternPtr>{
                                                  form.argument, inOutTableAccess(form.element, kSumTableSlot)}));
    sums.push_back(inOutShare(
        PAndPattern(typeFunSum, PChildrenPattern(std::vector<PPatternPtr>{form.collection, inOutShare(lambda)}))));
  }
  const PAndPattern sum{POrPattern(sums), PTrueFilter()};
  const POrPattern atMost(eitherOrientationPattern8(constant, sum), eitherOrientationPattern12(sum, constant));
  // The same two helpers as above with the operands exchanged, since a constant on the other side
  // of the comparison bounds the sum from the other end.
  const POrPattern atLeast(eitherOrientationPattern8(sum, constant), eitherOrientationPattern12(constant, sum));
  const PAndPattern exactly = eitherOrderPattern7(sum, constant);
  const auto record = [&records](const PMatcherContext& m, SumBoundMode mode) {
    const PNode table = m.capture(kSumTableSlot);
    const PNode comparison = m.root;
    const double k = m.capture(kSumConstantSlot).value();
    // A NaN bound would also break the ordering that the sort in applySumBoundGroups needs.
    if (std::isnan(k)) return;
    const bool strict = inOutIsStrict(comparison.type());
    // Bool or int entries add up to an integer, so the bound can be rounded to one and the
    // strictness folded into it. These records then carry no strict flag.
    const bool integral = table.subValueType() == subvalue::kBool || table.subValueType() == subvalue::kInt;
    double bound = k;
    bool strictBound = false;
    if (integral && mode == SumBoundMode::AtMost) {
      // sum < 7 becomes at most 6, while sum < 7.5 and sum <= 7.5 both become at most 7.
      bound = std::floor(k) - (strict && std::floor(k) == k ? 1 : 0);
    } else if (integral && mode == SumBoundMode::AtLeast) {
      // sum > 7 becomes at least 8, and so does sum >= 7.5.
      bound = std::ceil(k) + (strict && std::ceil(k) == k ? 1 : 0);
    } else if (!integral && mode != SumBoundMode::Exactly) {
      // Over doubles the bound stays K; a strict comparison is kept as
      // long as the bound itself can be reached.
      strictBound = strict;
    }
    // Nothing is deduced yet: whether this bound is the tightest on its sum is known only when the
    // matcher has finished.
    records[static_cast<std::size_t>(mode)].push_back(
        {m.capture(kCollectionSlot), m.capture(kElementSlot), table, bound, strictBound, comparison});
  };
  const POrPattern holds = inOutHoldsPattern();
  matcher.addRule(PAndPattern(atMost, holds, PSubMatchFilter(kSumRootSlot)),
                  [&record](const PMatcherContext& m) { record(m, SumBoundMode::AtMost); });
  matcher.addRule(PAndPattern(atLeast, holds, PSubMatchFilter(kSumRootSlot + 1)),
                  [&record](const PMatcherContext& m) { record(m, SumBoundMode::AtLeast); });
  matcher.addRule(PAndPattern(exactly, holds, PSubMatchFilter(kSumRootSlot + 2)),
                  [&record](const PMatcherContext& m) { record(m, SumBoundMode::Exactly); });
  matcher.run();
  applySumBoundGroups(records[static_cast<std::size_t>(SumBoundMode::AtMost)], SumBoundMode::AtMost);
  applySumBoundGroups(records[static_cast<std::size_t>(SumBoundMode::AtLeast)], SumBoundMode::AtLeast);
  applySumBoundGroups(records[static_cast<std::size_t>(SumBoundMode::Exactly)], SumBoundMode::Exactly);
}

void InOutValueFinder::applySumBoundGroups(std::vector<SumBoundRecord>& records, SumBoundMode mode) {
  // For a lower bound the largest constant is the tightest, for an upper bound the smallest. Exact
  // bounds sort like upper ones, so of two different constants on one sum the smaller is used and
  // the other constraint stays in the graph.
  const bool largestFirst = mode == SumBoundMode::AtLeast;
  std::sort(records.begin(), records.end(), [largestFirst](const SumBoundRecord& a, const SumBoundRecord& b) {
    if (a.table.index != b.table.index) return a.table.index < b.table.index;
    if (a.element.index != b.element.index) return a.element.index < b.element.index;
    if (a.collection.index != b.collection.index) return a.collection.index < b.collection.index;
    if (a.bound != b.bound) return largestFirst ? a.bound > b.bound : a.bound < b.bound;
    return a.strict && !b.strict;  // the strict one is the tighter
  });
  // The tightest bound of each (collection, element, table); the others
  // stay in the graph.
  std::vector<SumBoundRecord> kept;
  // The sort has put records of the same sum side by side with the tightest in front, so comparing
  // with the last kept one is enough. Of at most 4 and at most 7, only the 4 goes on.
  for (const SumBoundRecord& r : records) {
    if (!kept.empty() && kept.back().collection == r.collection && kept.back().element == r.element &&
        kept.back().table == r.table) {
      continue;
    }
    kept.push_back(r);
  }
  std::size_t begin = 0;
  // Collections summed through the same table and element form one group, so the table is read
  // once for all of them. The sort by table and element first is what makes each group contiguous.
  while (begin < kept.size()) {
    std::size_t end = begin + 1;
    while (end < kept.size() && kept[end].element == kept[begin].element && kept[end].table == kept[begin].table) ++end;
    std::vector<SumBoundItem> items;
    for (std::size_t i = begin; i < end; ++i)
      items.push_back({kept[i].collection, kept[i].bound, kept[i].strict, kept[i].comparison});
    applySumBounds(kept[begin].table, kept[begin].element, items, mode);
    begin = end;
  }
}

void InOutValueFinder::applySumBounds(PNode table, PNode element, std::vector<SumBoundItem>& items,
                                      SumBoundMode mode) {
  std::int64_t largest = 0;
  // The one read must cover the largest universe of the group; if it fails, nothing is deduced for
  // any item.
  for (const SumBoundItem& item : items) largest = std::max(largest, inOutUniverseSize(item.collection));
  std::vector<double> w;
  if (largest <= 0 || !inOutReadTable(table, element, largest, w) || !inOutAllFinite(w)) return;
  // The sums of the positive and of the negative weights over 0 .. n - 1,
  // for every n.
  std::vector<double> positive(w.size() + 1, 0.0);
  std::vector<double> negative(w.size() + 1, 0.0);
  for (std::size_t k = 0; k < w.size(); ++k) {
    // Entry n holds the total over the first n weights. For the weights 5, -3, 2 the positive
    // totals are 0, 5, 5, 7 and the negative ones 0, 0, -3, -3.
    positive[k + 1] = positive[k] + (w[k] > 0 ? w[k] : 0.0);
    negative[k + 1] = negative[k] + (w[k] < 0 ? w[k] : 0.0);
  }
  // Items with equal bound and equal universe size become neighbours, which lets the loop below
  // reuse their value lists.
  std::sort(items.begin(), items.end(), [](const SumBoundItem& a, const SumBoundItem& b) {
    if (a.bound != b.bound) return a.bound < b.bound;
    const std::int64_t na = inOutUniverseSize(a.collection);
    const std::int64_t nb = inOutUniverseSize(b.collection);
    if (na != nb) return na < nb;
    return a.collection.index < b.collection.index;
  });
  const bool upper = mode != SumBoundMode::AtLeast;
  const bool lower = mode != SumBoundMode::AtMost;
  // NaN equals nothing, so the first item always computes its lists.
  double prevBound = std::numeric_limits<double>::quiet_NaN();
  std::int64_t prevN = -1;
  std::vector<std::int64_t> in;
  std::vector<std::int64_t> out;
  for (const SumBoundItem& item : items) {
    const std::int64_t n = inOutUniverseSize(item.collection);
    if (n <= 0) continue;
    const double pos = positive[static_cast<std::size_t>(n)];
    const double neg = negative[static_cast<std::size_t>(n)];
    const double b = item.bound;
    // The lists depend on the weights, the bound and n alone, so the next item with the same bound
    // and n can take them over. Strictness plays no part in them; it only counts later, when
    // deciding whether the constraint stays.
    if (!(b == prevBound) || n != prevN) {
      in.clear();
      out.clear();
      for (std::int64_t k = 0; k < n; ++k) {
        const double a = w[static_cast<std::size_t>(k)];
        // neg is the smallest sum possible: all negative weights taken and no positive one. Taking
        // a > 0 raises it to neg + a, leaving out a < 0 raises it to neg - a, and either is ruled
        // out above b. With weights 5, -3, 2 and b = -1, neg is -3: value 0 goes out as 5 > 2,
        // value 1 comes in as -3 < -2, and value 2 stays open as 2 > 2 fails.
        if (upper) {
          if (a > 0 && a > b - neg) {
            out.push_back(k);  // taking it alone goes above the bound
          } else if (a < 0 && a < neg - b) {
            in.push_back(k);  // leaving it out keeps the sum above the bound
          }
        }
        // The mirror image, starting from pos, the largest sum possible. With weights 4, 3 and at
        // least 5, pos is 7; leaving out either value gives 3 or 4, below 5, so both must be in.
        if (lower) {
          if (a < 0 && a < b - pos) {
            out.push_back(k);
          } else if (a > 0 && a > pos - b) {
            in.push_back(k);
          }
        }
      }
      prevBound = b;
      prevN = n;
    }
    // From here the sum is split into the weights still open, by sign, and the fixed total of
    // those required. Both copies start from the full totals and lose each decided weight.
    double freePositive = pos;
    double freeNegative = neg;
    double fixed = 0;
    const auto takeOut = [&](std::int64_t k) {
      const double a = w[static_cast<std::size_t>(k)];
      if (a > 0) {
        freePositive -= a;
      } else if (a < 0) {
        freeNegative -= a;
      }
      return a;
    };
    // A required weight moves from its free total to the fixed one.
    for (const std::int64_t k : in) fixed += takeOut(k);
    inOutRequire(item.collection, in);
    // An excluded weight only leaves the free total; it adds nothing to the sum, so the returned
    // value is dropped.
    for (const std::int64_t k : out) takeOut(k);
    inOutExclude(item.collection, out);
    // The two extremes the sum can still reach. In the example with weights 5, -3, 2 and b = -1,
    // freePositive is 2, freeNegative 0 and fixed -3, so the sum lies between -3 and -1.
    const double largestSum = freePositive + fixed;
    const double smallestSum = freeNegative + fixed;
    bool stays = false;
    if (upper) {
      // The constraint is still needed when the sum can pass the bound. At most -1 with a largest
      // sum of -1 is met by any choice left, so it can go. A strict bound also stays when the sum
      // can just reach it, with a tolerance, because the lists above exclude only what goes beyond
      // b.
      stays = b < largestSum || (item.strict && (b == largestSum || approxEqual(b, largestSum, 1e-6)));
    }
    if (lower && !stays) {
      stays = b > smallestSum || (item.strict && (b == smallestSum || approxEqual(b, smallestSum, 1e-6)));
    }
    if (mode == SumBoundMode::Exactly && !stays) {
      // An exact constraint is dropped only if the bound is 0 and no weight is left, neither fixed
      // nor free. Weights 4, 3 and exactly 7 require both values, yet the constraint stays since b
      // is not 0.
      stays = !(b == 0 && fixed == 0 && freePositive == 0 && freeNegative == 0);
    }
    if (!stays) toRemove_.push_back(item.comparison);
  }
}

// --- Counted subsets and supersets ---

namespace {

// count(op(K, S)) = count(K), op's operands in either order, K a list or set
// and S a constant array.
PAndPattern inOutCountRule(const PTypePattern& op) {
  // The pattern is used under both counts with the same slot, so the collection combined with S
  // must be the one counted on the other side.
  const PAndPattern collection(typeListOrSet, PSubMatchFilter(kCollectionSlot));
  const PAndPattern array(typeIntConstArray, PSubMatchFilter(kCountArraySlot));
  const PAndPattern combined(op, PUnorderedChildrenPattern(collection, array));
  const PAndPattern countCombined(typeCount, PChildrenPattern(combined));
  const PAndPattern countCollection(typeCount, PChildrenPattern(collection));
  return PAndPattern(eitherOrderPattern7(countCombined, countCollection), inOutHoldsPattern(),
                     PSubMatchFilter(kCountRootSlot));
}

}  // namespace

void InOutValueFinder::findIntersectionSubsets() {
  PPostponedMatcher matcher(dag_);
  matcher.addRule(inOutCountRule(typeIntersection), [this](const PMatcherContext& m) {
    const PNode collection = m.capture(kCollectionSlot);
    // Intersecting with S loses no element exactly when K is a subset of S, so the values outside
    // S go. With S = {1, 3} and a universe of 5, these are 0, 2 and 4.
    inOutExclude(collection,
                 complementInRange(m.capture(kCountArraySlot).knownIntValues(), inOutUniverseSize(collection)));
    // Only the root is a seed, as its operands are counts and not quantifiers that scheduleRemoval
    // would look for.
    toRemove_.push_back(m.root);
  });
  matcher.run();
}

void InOutValueFinder::findUnionSupersets() {
  PPostponedMatcher matcher(dag_);
  matcher.addRule(inOutCountRule(typeUnion), [this](const PMatcherContext& m) {
    // Joining S adds no element exactly when K already contains all of S, so each value of S is
    // required.
    inOutRequire(m.capture(kCollectionSlot), m.capture(kCountArraySlot).knownIntValues());
    toRemove_.push_back(m.root);
  });
  matcher.run();
}

}  // namespace vorlan
