// The ordered-interval and list bound recognisers and their nodes.
#include "scheduling/condenser/bounds/SOrderedBounds.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/PatternTypes.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace ordered_bounds {

// Capture slots used by the patterns below and read back by the rules. Whether a slot is bound
// carries meaning too: an unbound position means the last-index form, and the bound comparison
// slot tells the operator.
constexpr std::uint32_t kSlotList = 0;
constexpr std::uint32_t kSlotPosition = 1;
constexpr std::uint32_t kSlotRead = 2;
constexpr std::uint32_t kSlotInterval = 3;
constexpr std::uint32_t kSlotElement = 4;
constexpr std::uint32_t kSlotPlain = 5;
constexpr std::uint32_t kSlotDefault = 6;
constexpr std::uint32_t kSlotCompared = 7;
constexpr std::uint32_t kSlotX = 8;
constexpr std::uint32_t kSlotLeq = 9;
constexpr std::uint32_t kSlotGeq = 10;
constexpr std::uint32_t kSlotEq = 11;
constexpr std::uint32_t kSlotLt = 12;
constexpr std::uint32_t kSlotGt = 13;

// A list node with at least one sequence group.
struct HasSequenceGroup {
  // Borrowed, so a pattern holding this filter must not outlive the condenser.
  const SCondenser* condenser;
  bool operator()(const PNode& n) const { return !condenser->sequencesOf(n).empty(); }
};

// The constant part of a sum is its node value, so a sum over count(L) with value -1 is count(L) -
// 1.
bool minusOnePart(const PNode& n) { return n.value() == -1.0; }
bool isIntValued(const PNode& n) { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }
// Admits scalar nodes of integer or boolean sub-type as the compared side of a bound.
bool isScalarInt(const PNode& n) { return isIntValued(n) && nodeValueTypeOf(n.type()) == NodeValueType::Scalar; }

// Matches count(L) - 1, the index of the last element. The list pattern is passed in so that the
// count is tested with the same capture slot as the list being read.
PAndPattern lastIndexOf(const PAndPattern& list) {
  return PAndPattern(typeIntSum, PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>(&minusOnePart),
                     PChildrenPattern(PAndPattern(typeCount, PChildrenPattern(list))));
}

PAndPattern constantValue(std::int64_t v) { return PAndPattern(typeIntConstant, PNodeIntConstantPattern(v)); }

// a op b for the kinds given, and b op' a for the mirrored kinds.
PAndPattern oriented(std::initializer_list<NodeKind> direct, std::initializer_list<NodeKind> mirrored,
                     const PAndPattern& a, const PAndPattern& b) {
  // Swapping the operands requires swapping the kind: a <= b is found as kLeq(a, b) or as kGeq(b,
  // a). Callers can therefore treat a as the left side in both cases.
  return PAndPattern(POrPattern(PAndPattern(kindPattern(direct), PChildrenPattern(a, b)),
                                PAndPattern(kindPattern(mirrored), PChildrenPattern(b, a))));
}

PAndPattern eitherOrder(std::initializer_list<NodeKind> kinds, const PAndPattern& a, const PAndPattern& b) {
  // For symmetric kinds such as equality, where swapping the operands leaves the meaning
  // unchanged.
  return PAndPattern(kindPattern(kinds), POrPattern(PChildrenPattern(a, b), PChildrenPattern(b, a)));
}

// Builds the two guards on a list, "is empty" and "is not empty". A count is a non-negative
// integer, so count == 0, count <= 0 and count < 1 say the same thing, and so do count != 0, count
// > 0 and count >= 1.
std::pair<POrPattern, POrPattern> countTests(const PAndPattern& list) {
  const PAndPattern count(typeCount, PChildrenPattern(list));
  const PAndPattern zero = constantValue(0);
  const PAndPattern one = constantValue(1);
  POrPattern empty(eitherOrder({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}, count, zero),
                   oriented({kind::kLeq, kind::kDoubleLeq}, {kind::kGeq, kind::kDoubleGeq}, count, zero),
                   oriented({kind::kLt, kind::kDoubleLt}, {kind::kGt, kind::kDoubleGt}, count, one));
  POrPattern nonEmpty(eitherOrder({kind::kNeq, kind::kDoubleNeq}, count, zero),
                      oriented({kind::kGt, kind::kDoubleGt}, {kind::kLt, kind::kDoubleLt}, count, zero),
                      oriented({kind::kGeq, kind::kDoubleGeq}, {kind::kLeq, kind::kDoubleLeq}, count, one));
  return {empty, nonEmpty};
}

// at(L, constant in slot 1), or else at(L, count(L) - 1), in slot 2.
PAndPattern listRead(const PAndPattern& list) {
  // Bound by the constant-index alternative alone. The other alternative leaves it unbound, which
  // is how findSequenceGroup recognises count(L) - 1.
  const PAndPattern position(typeIntConstant, PSubMatchFilter(kSlotPosition));
  return PAndPattern(POrPattern(PAndPattern(typeIntAt, PChildrenPattern(list, position)),
                                PAndPattern(typeIntAt, PChildrenPattern(list, lastIndexOf(list)))),
                     PSubMatchFilter(kSlotRead));
}

// With grouped set, lists without a sequence group are refused during matching, which spares the
// rules a search that could not succeed.
PAndPattern listPattern(const SCondenser& condenser, bool grouped) {
  if (!grouped) return PAndPattern(typeList, PSubMatchFilter(kSlotList));
  return PAndPattern(typeList, PLambdaPatternWithoutMatcher<HasSequenceGroup>(HasSequenceGroup{&condenser}),
                     PSubMatchFilter(kSlotList));
}

// Intersects two ranges and returns the canonical empty interval when nothing is left. [0, 10]
// with [5, 20] gives [5, 10]; [0, 3] with [5, 9] gives empty.
Int64Interval narrowed(Int64Interval cur, Int64Interval r) {
  if (cur.isEmpty() || r.isEmpty()) return Int64Interval::empty();
  const Int64Interval n{std::max(cur.lo, r.lo), std::min(cur.hi, r.hi)};
  return n.isEmpty() ? Int64Interval::empty() : n;
}

// The sentinel values stand for undefined or unbounded, so callers test for them before adding or
// subtracting 1 or negating.
bool isSpecial(std::int64_t v) { return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity; }

// The group's interval nodes in group order (the shared absent variable
// has none), then the list.
void readGroup(const SCondenser& condenser, std::uint32_t group, std::vector<PNode>& read) {
  // Fills the read list of the bound nodes. The list node goes last, after the intervals, and
  // nodes already in the vector stay in front of them.
  const SSequenceEntry& entry = condenser.sequences()[group];
  for (const std::uint32_t v : entry.intervals) {
    const PNode n = condenser.intervalVars[v].key.node;
    if (!n.isEmpty()) read.push_back(n);
  }
  read.push_back(entry.node);
}

// Narrows the ranges the bound of `mode` addresses (start or end) of every
// variable of the group to r.
void applyToGroup(SCondenser& condenser, std::uint32_t group, std::uint8_t mode, Int64Interval r) {
  // Variable 0 is the shared absent one; narrowing it would affect all the groups that use it as a
  // placeholder.
  for (const std::uint32_t v : condenser.sequences()[group].intervals) {
    if (v == 0) continue;
    SCondenser::IntervalVar& var = condenser.intervalVars[v];
    // The end bit alone picks the range here. The last bit plays no part, because the caller has
    // already chosen a bound that holds for the whole group.
    Int64Interval& range = (mode & kSequenceBoundEnd) != 0 ? var.end : var.start;
    range = narrowed(range, r);
    // Normalising comes before the test because the presence flags are read straight after the
    // range changed. A variable that is both present and absent is marked inconsistent.
    var.normalize();
    if (var.present != 0 && var.absent != 0) var.consistent = 0;
  }
}

// Posts the other side of a bound: op on the group's least or greatest
// start or end against the constant.
void addConstantBound(SCondenser& condenser, std::uint32_t group, std::uint8_t mode, std::uint8_t comparison,
                      std::int64_t constant) {
  // The compared node stays empty, which tells build() to use the constant instead. Comparison 0
  // posts bound <= constant and 2 posts constant <= bound.
  auto node = std::make_unique<CPNodeOrderedIntervalsBoundCt>(condenser);
  node->group = group;
  node->mode = mode;
  node->comparison = comparison;
  node->constant = constant;
  readGroup(condenser, group, node->read);
  condenser.cpNodes.push_back(std::move(node));
}

// T[L[0]] or T[L[count(L) - 1]] over a sequence group, never failing and
// never absent, whose presolved start and end ranges say what the model's
// dropped comparisons said: the bounds on the side the domains can take go
// into every interval of the group, the others are posted on the least or
// greatest start or end. A read whose length range is narrower than what
// its intervals' lengths and those bounds allow is left alone (that part
// could not be said).
void restrictedSequenceRead(SCondenser& condenser, const PMatcherContext& context) {
  // A read that may fail cannot carry unconditional bounds, and one already condensed must not
  // have its bounds added a second time.
  const PNode read = context.root;
  if (read.isFailable() || condenser.isCondensed(read)) return;
  const auto* domain = dynamic_cast<const IntervalDomain*>(read.domain());
  if (domain == nullptr) return;
  const IntervalBounds& b = domain->bounds();
  // The void range must be exactly [0, 0], which means the task read is present. If it could be
  // absent, its start and end ranges would hold just conditionally.
  if (!(b.void_.lo == 0 && b.void_.hi == 0)) return;
  const std::optional<SequenceGroupMatch> found = findSequenceGroup(condenser, context);
  if (!found) return;
  const Int64Interval start = toIntInterval(b.start);
  const Int64Interval end = toIntInterval(b.end);
  const Int64Interval length = toIntInterval(b.length);
  // All checks that can refuse the read come before the first range is narrowed, so a refused read
  // leaves the group's ranges as they were.
  if (start.isEmpty() || end.isEmpty() || length.isEmpty()) return;
  // Once the start and end bounds hold, the task's length lies in its own
  // range and in what those bounds leave; the read's length range must hold
  // all of it, or the read says more than can be carried.
  const Int64Interval implied{std::max<std::int64_t>(0, saturatingSub(end.lo, start.hi)),
                              saturatingSub(end.hi, start.lo)};
  // For start [0, 4] and end [10, 12] the implied length is [10 - 4, 12 - 0] = [6, 12]. An
  // interval with own length [1, 8] is left with [6, 8]. A read length of [7, 12] excludes 6, so
  // the read is refused; [5, 12] would pass.
  for (const std::uint32_t v : condenser.sequences()[found->group].intervals) {
    if (v == 0) continue;
    const Int64Interval own = narrowed(condenser.intervalVars[v].length, implied);
    if (!own.isEmpty() && (own.lo < length.lo || own.hi > length.hi)) return;
  }
  // Only the position bit of the match is reused. The end bit is set afresh below, since one read
  // yields bounds for both the start and the end.
  const bool last = (found->mode & kSequenceBoundLast) != 0;
  const std::uint8_t startMode = last ? kSequenceBoundLast : 0;
  const std::uint8_t endMode = static_cast<std::uint8_t>(startMode | kSequenceBoundEnd);
  if (!last) {
    // The first start and end are the least ones: a lower bound holds for
    // every interval, an upper one for the least.
    applyToGroup(condenser, found->group, startMode, {start.lo, kIntPlusInfinity});
    applyToGroup(condenser, found->group, endMode, {end.lo, kIntPlusInfinity});
    // An upper bound on the least start does not bound the other starts, so it needs a posted
    // constraint. An infinite limit says nothing and is skipped.
    if (start.hi != kIntPlusInfinity) addConstantBound(condenser, found->group, startMode, 0, start.hi);
    if (end.hi != kIntPlusInfinity) addConstantBound(condenser, found->group, endMode, 0, end.hi);
  } else {
    // The mirror case: the last start and end are the greatest ones, so an upper bound holds for
    // the whole group while a lower bound holds for the greatest alone and is posted.
    applyToGroup(condenser, found->group, startMode, {kIntMinusInfinity, start.hi});
    applyToGroup(condenser, found->group, endMode, {kIntMinusInfinity, end.hi});
    if (start.lo != kIntMinusInfinity) addConstantBound(condenser, found->group, startMode, 2, start.lo);
    if (end.lo != kIntMinusInfinity) addConstantBound(condenser, found->group, endMode, 2, end.lo);
  }
  // Marked once all the bounds are in place, since from here on the read's domain counts as
  // expressed by the group.
  condenser.markCondensed(read);
}

}  // namespace ordered_bounds

// Builds the patterns for T[L[k]], its start or end, and the two guards on L. All of them share
// one list pattern and therefore one list slot, which ties the guard to the list that is read.
SequenceElementPatterns sequenceElementPatterns(const SCondenser& condenser, bool grouped) {
  using namespace ordered_bounds;
  const PAndPattern list = listPattern(condenser, grouped);
  const PAndPattern read = listRead(list);
  // The first child, the table being indexed, may be anything here; findSequenceGroup examines its
  // values later.
  const PAndPattern interval(kindPattern({kind::kAtInterval, kind::kAt}), valueTypeInterval,
                             PChildrenPattern(PTrueFilter(), read), PSubMatchFilter(kSlotInterval));
  const PAndPattern element(kindPattern({kind::kStart, kind::kEnd}), PChildrenPattern(interval),
                            PSubMatchFilter(kSlotElement));
  auto [empty, nonEmpty] = countTests(list);
  return SequenceElementPatterns{interval, element, empty, nonEmpty};
}

// Decides whether a match reads the first or last task of a known sequence group. It works out the
// position, collects the table's interval for each list value, and looks for a group with exactly
// those variables. Any doubt gives nullopt, and the caller then leaves the expression alone.
std::optional<SequenceGroupMatch> findSequenceGroup(SCondenser& condenser, const PMatcherContext& match) {
  using namespace ordered_bounds;
  // These three slots are required. The element slot is optional because the rule on the bare
  // interval read has no start or end around it.
  if (!match.isBound(kSlotList) || !match.isBound(kSlotRead) || !match.isBound(kSlotInterval)) return std::nullopt;
  const PNode list = match.capture(kSlotList);
  SequenceGroupMatch result;
  // Without an element the start is meant.
  const bool end = match.isBound(kSlotElement) && match.capture(kSlotElement).type() != kind::kStart;
  // The last position is assumed first, which is already right for count(L) - 1; a constant index
  // may correct it below.
  result.mode = static_cast<std::uint8_t>(kSequenceBoundLast | (end ? kSequenceBoundEnd : 0));
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(list.dataSet());
  if (domain == nullptr || data == nullptr) return std::nullopt;
  // Index 0 is the first element. Another constant is accepted just when the list has a fixed size
  // and the index is its last one: with count [4, 4], index 3 means last, while 2 is refused. With
  // count [2, 4], index 3 is refused as well.
  if (match.isBound(kSlotPosition)) {
    const std::int64_t k = toInt64Saturated(match.capture(kSlotPosition).value());
    if (k == 0) {
      result.mode = static_cast<std::uint8_t>(result.mode & ~kSequenceBoundLast);
    } else {
      const Int64Interval size = toIntInterval(domain->count());
      if (size.isEmpty() || size.lo != size.hi || isSpecial(size.lo) || k != size.lo - 1) return std::nullopt;
    }
  }
  // The upper limit keeps the value index within 32 bits, as the cast in the variable key below
  // requires.
  const std::int64_t n = data->domainSize;
  if (n <= 0 || n > 0x7FFFFFFF) return std::nullopt;
  const OrderedChildrenMatch reader(match.capture(kSlotInterval), {match.capture(kSlotRead)},
                                    [](PNode x) { return intConstantValueOf(x); });
  // Asks for the table entry at every list value from 0 to n - 1. A shorter or longer result would
  // shift the correspondence between values and intervals, so the size must be exactly n.
  const IndexRange range{match.capture(kSlotRead), 0, n};
  const std::optional<std::vector<PNode>> intervals = reader.collect(std::span<const IndexRange>(&range, 1));
  if (!intervals || intervals->size() != static_cast<std::size_t>(n)) return std::nullopt;
  for (std::int64_t i = 0; i < n; ++i) {
    const PNode node = (*intervals)[static_cast<std::size_t>(i)];
    // Each entry must be an interval and must agree with the list's domain at the same value,
    // otherwise the table indexes something other than the tasks this list orders.
    if (node.isEmpty() || nodeValueTypeOf(node.type()) != NodeValueType::Interval) return std::nullopt;
    const std::uint32_t v = condenser.intervalVarOf(SCondenser::VarKey(node));
    if (!condenser.valueInDomain(list, i, v)) return std::nullopt;
  }
  const SCondenser::ListVar& listVar = condenser.listVars[condenser.listVarOf(list)];
  // Starts as all zeros, so an excluded value keeps the shared absent variable at its position.
  // With n = 3 and value 1 excluded, the result has the form {a, 0, c}.
  std::vector<std::uint32_t> expected(static_cast<std::size_t>(n), 0);
  for (std::int64_t i = 0; i < n; ++i) {
    if (listVar.isExcluded(i)) continue;
    const SCondenser::VarKey key((*intervals)[static_cast<std::size_t>(i)], list, static_cast<std::int32_t>(i));
    // Asks before looking up: without a variable for this task in this list, no group can match.
    if (!condenser.hasIntervalVar(key)) return std::nullopt;
    expected[static_cast<std::size_t>(i)] = condenser.findIntervalVar(key);
  }
  for (const std::uint32_t g : condenser.sequencesOf(list)) {
    // The vectors are compared whole, so size, order and the zeros of excluded values must agree.
    // The first such group is taken.
    if (condenser.sequences()[g].intervals == expected) {
      result.group = g;
      return result;
    }
  }
  return std::nullopt;
}

// Creates the engine expression for the group's least or greatest start or end: the minimum for
// the first position, the maximum for the last. Returns null as soon as one variable has no engine
// interval, since a bound over part of the group would be a different one.
SIntegerVar* sequenceBoundExpr(SchedulingTranslator& translator, const SCondenser& condenser, std::uint32_t group,
                               std::uint8_t mode) {
  SModel& m = translator.model();
  std::vector<SIntegerVar*> values;
  for (const std::uint32_t v : condenser.sequences()[group].intervals) {
    SIntervalVar* a = translator.intervalVarOf(v);
    if (a == nullptr) return nullptr;
    values.push_back((mode & kSequenceBoundEnd) != 0 ? m.createIntervalEnd(a) : m.createIntervalStart(a));
  }
  return (mode & kSequenceBoundLast) != 0 ? m.createMaxPresent(values) : m.createMinPresent(values);
}

bool CPNodeOrderedIntervalsBoundCt::build(SchedulingTranslator& translator) {
  // The detection already put this bound into the ranges of the group's variables, so there is
  // nothing left to post and the node counts as built.
  if (applied) return true;
  SModel& m = translator.model();
  SIntegerVar* q = sequenceBoundExpr(translator, *condenser_, group, mode);
  if (q == nullptr) return false;
  SIntegerVar* a = nullptr;
  // An empty compared node marks a bound made by addConstantBound.
  if (compared.isEmpty()) {
    a = m.getIntegerConstant(constant);
  } else {
    a = dynamic_cast<SIntegerVar*>(translator.integerVarOf(compared));
  }
  // Also reached when the compared node's translation is not an integer variable, since the cast
  // then gives null.
  if (a == nullptr) return false;
  // The offset was moved over from the read's side. For start + 3 <= 10 it is -3, so s is 7 and
  // the constraint becomes q <= 7.
  SIntegerVar* s = offset == 0 ? a : m.createPlusConstant(a, offset);
  // The codes are 0 for <=, 1 for <, 2 for >=, 3 for > and anything else for equality, with q on
  // the left. They must stay in step with detectOrderedIntervalBounds and restrictedSequenceRead.
  switch (comparison) {
    case 0:
      m.postLessOrEqual(q, s);
      break;
    case 1:
      // Over integers q < s is q <= s - 1; case 3 turns q > s into s + 1 <= q in the same way.
      m.postLessOrEqual(q, m.createPlusConstant(s, -1));
      break;
    case 2:
      m.postLessOrEqual(s, q);
      break;
    case 3:
      m.postLessOrEqual(m.createPlusConstant(s, 1), q);
      break;
    default:
      m.postEqual(q, s);
      break;
  }
  return true;
}

// Translates a first or last start or end used as a value. Nothing is recorded when an engine
// interval is missing.
bool CPNodeOrderedIntervalsBoundExpr::build(SchedulingTranslator& translator) {
  if (defined.empty()) return false;
  SIntegerVar* q = sequenceBoundExpr(translator, *condenser_, group, mode);
  if (q == nullptr) return false;
  // The default is the value for a list without elements, where no interval of the group is
  // present to take a bound from.
  if (hasDefault) {
    q = translator.model().createEnumValueExpr(q, defaultValue);
  } else {
    // The read never fails: the list is never empty.
    q->setPresent();
  }
  translator.recordTranslation(defined.front(), q, true, false);
  return true;
}

// Translates the guarded first or last element of a list. The detection leaves the read list empty
// when the list variable has no node, and that case ends here with false.
bool CPNodeListBoundExpr::build(SchedulingTranslator& translator) {
  if (defined.empty() || read.empty()) return false;
  SListVar* l = translator.listVarOf(read.front());
  if (l == nullptr) return false;
  SModel& m = translator.model();
  SIntegerVar* r = isLast ? m.createListLast(l) : m.createListFirst(l);
  // The default replaces the value when the engine's first or last element is absent, which is the
  // branch the guard chose for an empty list.
  translator.recordTranslation(defined.front(), m.createEnumValueExpr(r, defaultValue), true, false);
  return true;
}

// --- passes ------------------------------------------------------------------

void SCondenser::detectOrderedIntervalBounds() {
  using namespace ordered_bounds;
  // The bounds are expressed over sequence groups, so the groups must have been created before
  // this pass runs.
  if (dag_ == nullptr || sequences().empty()) return;
  const SequenceElementPatterns p = sequenceElementPatterns(*this);
  // The compared read may carry a constant inside a sum. The outer node is captured so that the
  // rule can tell a shifted read from a plain one.
  const PAndPattern x(POrPattern(p.element, PAndPattern(typeIntSum, PChildrenPattern(p.element))),
                      PSubMatchFilter(kSlotX));
  // The other side must not be able to fail: the node posts its constraint without the guard, so a
  // failure that the guard used to hide would come into effect.
  const PAndPattern y{PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>(&isScalarInt), PNonFailablePattern{},
                      PSubMatchFilter(kSlotCompared)};
  // Each operator has its own slot, and the mirrored form fills the same one. The rule therefore
  // reads the operator as if the sequence read stood on the left, however the model wrote it.
  const PAndPattern leq(oriented({kind::kLeq, kind::kDoubleLeq}, {kind::kGeq, kind::kDoubleGeq}, x, y),
                        PSubMatchFilter(kSlotLeq));
  const PAndPattern geq(oriented({kind::kGeq, kind::kDoubleGeq}, {kind::kLeq, kind::kDoubleLeq}, x, y),
                        PSubMatchFilter(kSlotGeq));
  // Equality needs a single symmetric pattern, as it has no mirrored kind.
  const PAndPattern eq(eitherOrder({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}, x, y), PSubMatchFilter(kSlotEq));
  const PAndPattern lt(oriented({kind::kLt, kind::kDoubleLt}, {kind::kGt, kind::kDoubleGt}, x, y),
                       PSubMatchFilter(kSlotLt));
  const PAndPattern gt(oriented({kind::kGt, kind::kDoubleGt}, {kind::kLt, kind::kDoubleLt}, x, y),
                       PSubMatchFilter(kSlotGt));
  const POrPattern comparison(leq, geq, eq, lt, gt);
  const PAndPattern one = constantValue(1);
  // The comparison alone when the list is known not to be empty: the
  // presolve drops a guard that always holds, and the read then cannot fail.
  const POrPattern root(makeTriOrPattern(PAndPattern(typeIntIf, PChildrenPattern(p.nonEmpty, comparison, one))),
                        makeTriOrPattern(PAndPattern(typeIntIf, PChildrenPattern(p.empty, one, comparison))),
                        makeTriOrPattern(comparison));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(root, [this](const PMatcherContext& context) {
    if (!context.isBound(kSlotCompared) || !context.isBound(kSlotX) || !context.isBound(kSlotElement)) return;
    // Without a guard, a read that can fail still says that the list is not empty. The group's
    // bound does not say that, so the comparison is left in place.
    if (context.root.type() != kind::kIf && context.capture(kSlotElement).isFailable()) return;
    const std::optional<SequenceGroupMatch> found = findSequenceGroup(*this, context);
    if (!found) return;
    auto node = std::make_unique<CPNodeOrderedIntervalsBoundCt>(*this);
    node->group = found->group;
    node->mode = found->mode;
    // The same codes that build() switches on; equality is what remains when none of the four
    // order slots is bound.
    node->comparison = context.isBound(kSlotLeq)   ? 0
                       : context.isBound(kSlotLt)  ? 1
                       : context.isBound(kSlotGeq) ? 2
                       : context.isBound(kSlotGt)  ? 3
                                                   : 4;
    const PNode xNode = context.capture(kSlotX);
    const bool shifted = (xNode.type() == kind::kSum || xNode.type() == kind::kScalarSum) && isIntValued(xNode);
    const std::int64_t part = shifted ? toInt64Saturated(xNode.value()) : 0;
    if (isSpecial(part)) return;
    // The read is bound + part, so the part changes sides with its sign turned. A special part was
    // refused above because negating it would not give a usable offset.
    node->offset = -part;
    const PNode y = context.capture(kSlotCompared);
    node->compared = y;
    const bool first = (node->mode & kSequenceBoundLast) == 0;
    if (y.type() == kind::kConstant) {
      const std::int64_t value = toInt64Saturated(y.value());
      Int64Interval r = Int64Interval::empty();
      // A lower bound on the least value is a lower bound on all of them, so it can go into the
      // ranges. For start + 2 > 10 the offset is -2, lower is 8, and the strict comparison makes
      // it 9, so the group's starts get [9, infinity).
      if (first && (node->comparison == 2 || node->comparison == 3)) {
        std::int64_t lower = saturatingAdd(value, node->offset);
        if (node->comparison == 3 && !isSpecial(lower)) lower += 1;
        r = {lower, kIntPlusInfinity};
        node->applied = true;
      } else if (!first && (node->comparison == 0 || node->comparison == 1)) {
        std::int64_t upper = saturatingAdd(value, node->offset);
        if (node->comparison == 1 && !isSpecial(upper)) upper -= 1;
        r = {kIntMinusInfinity, upper};
        node->applied = true;
      }
      if (node->applied) {
        // An undefined bound allows nothing.
        if (r.lo == kIntUndefined || r.hi == kIntUndefined || r.hi < r.lo) r = Int64Interval::empty();
        // Narrows in the same way as applyToGroup, with variable 0 skipped again. An empty r
        // empties the range of each variable in the group.
        for (const std::uint32_t v : sequences()[node->group].intervals) {
          if (v == 0) continue;
          IntervalVar& var = intervalVars[v];
          Int64Interval& range = (node->mode & kSequenceBoundEnd) != 0 ? var.end : var.start;
          range = narrowed(range, r);
          var.normalize();
          if (var.present != 0 && var.absent != 0) var.consistent = 0;
        }
      }
    }
    // The node is kept even when the bound was applied to the ranges, so the compared node and the
    // group still appear among its reads.
    node->read.push_back(y);
    readGroup(*this, node->group, node->read);
    cpNodes.push_back(std::move(node));
    // Done last, after the checks that can give up on the match, so a comparison is marked just
    // when a node stands for it.
    markCondensed(context.root);
  });
  // The read of the first or last task whose domain the presolve narrowed.
  matcher.addRule(p.interval, [this](const PMatcherContext& context) { restrictedSequenceRead(*this, context); });
  matcher.matchAll();
}

// Finds first and last starts and ends that are used as values rather than compared with
// something, and queues an expression node that defines the matched node.
void SCondenser::detectOrderedIntervalBoundExprs() {
  using namespace ordered_bounds;
  if (dag_ == nullptr || sequences().empty()) return;
  const SequenceElementPatterns p = sequenceElementPatterns(*this);
  // A bare read qualifies when it cannot fail. It has a slot of its own so that the rule can tell
  // it from a guarded read, which fills the element slot as well.
  const PAndPattern plain{p.element, PNonFailablePattern{}, PSubMatchFilter(kSlotPlain)};
  const PAndPattern fallback(typeIntConstant, PSubMatchFilter(kSlotDefault));
  const POrPattern root(plain, PAndPattern(typeIntIf, PChildrenPattern(p.nonEmpty, p.element, fallback)),
                        PAndPattern(typeIntIf, PChildrenPattern(p.empty, fallback, p.element)));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(root, [this](const PMatcherContext& context) {
    const std::optional<SequenceGroupMatch> found = findSequenceGroup(*this, context);
    if (!found) return;
    auto node = std::make_unique<CPNodeOrderedIntervalsBoundExpr>(*this);
    node->group = found->group;
    node->mode = found->mode;
    // A guarded read must bring its constant along. The plain case leaves hasDefault unset, and
    // build() then declares the bound present.
    if (!context.isBound(kSlotPlain)) {
      if (!context.isBound(kSlotDefault)) return;
      node->hasDefault = true;
      node->defaultValue = toInt64Saturated(context.capture(kSlotDefault).value());
    }
    // The whole matched expression is defined, including the guard when there is one, so the
    // default covers the empty case.
    node->defined.push_back(context.root);
    readGroup(*this, node->group, node->read);
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

// Handles the first or last element of a list itself, with a constant for the empty list. This
// needs no sequence group, so ungrouped lists are accepted.
void SCondenser::detectListBoundExprs() {
  using namespace ordered_bounds;
  if (dag_ == nullptr) return;
  const PAndPattern list = listPattern(*this, false);
  // The position slot is bound in this alternative and left unbound by the last-index one; the
  // rule derives isLast from that difference.
  const PAndPattern first(typeIntAt, PChildrenPattern(list, PAndPattern(constantValue(0), PSubMatchFilter(kSlotPosition))));
  const PAndPattern last(typeIntAt, PChildrenPattern(list, lastIndexOf(list)));
  const POrPattern element(first, last);
  auto [empty, nonEmpty] = countTests(list);
  const PAndPattern fallback(typeIntConstant, PSubMatchFilter(kSlotDefault));
  // Both orders of the guard are accepted, and the constant sits in the branch taken for an empty
  // list in each of them.
  const POrPattern root(PAndPattern(typeIntIf, PChildrenPattern(nonEmpty, element, fallback)),
                        PAndPattern(typeIntIf, PChildrenPattern(empty, fallback, element)));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(root, [this](const PMatcherContext& context) {
    if (!context.isBound(kSlotList) || !context.isBound(kSlotDefault)) return;
    auto node = std::make_unique<CPNodeListBoundExpr>();
    node->isLast = !context.isBound(kSlotPosition);
    node->defaultValue = toInt64Saturated(context.capture(kSlotDefault).value());
    // The read below uses the node stored with the list variable, not the captured one, because
    // build() looks up the engine list through it.
    node->listVar = listVarOf(context.capture(kSlotList));
    node->defined.push_back(context.root);
    const PNode listNode = listVars[node->listVar].node;
    if (!listNode.isEmpty()) node->read.push_back(listNode);
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

}  // namespace vorlan
