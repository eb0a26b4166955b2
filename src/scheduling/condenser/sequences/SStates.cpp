// The state node and the state recognisers.
#include "scheduling/condenser/sequences/SStates.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/sequences/SStatePatterns.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

// --- the node ---------------------------------------------------------------------------

CPNodeStateCt::CPNodeStateCt(const SCondenser& condenser, PNode c, std::vector<Entry> e, std::uint32_t m,
                             std::uint32_t cal)
    : collection(c), entries(std::move(e)), matrix(m), calendar(cal) {
  // The node's read list is filled in a fixed order: the collection first, then per entry its
  // interval and, when it has one, its state variable.
  if (!collection.isEmpty()) read.push_back(collection);
  for (const Entry& entry : entries) {
    const PNode interval = condenser.intervalVars.at(entry.interval).key.node;
    if (!interval.isEmpty()) read.push_back(interval);
    // An entry with a constant state has no integer variable, so indexing integerVars with kNone
    // must be avoided.
    if (entry.stateVar == kNone) continue;
    const PNode state = condenser.integerVars.at(entry.stateVar).key.node;
    if (!state.isEmpty()) read.push_back(state);
  }
}

std::string CPNodeStateCt::toString(const SCondenser&) const { return "state"; }

namespace sstates {

// Returns null for a null object, for an object that is not a variable and for a variable that is
// not an integer one, so build needs a single null test. The category is tested first because the
// cast to SVar holds only for variables.
SIntegerVar* integerOf(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}

}  // namespace sstates

// Translates condenser indices into engine objects and posts the constraint. The vectors intervals
// and states stay parallel to entries, position k of each describing entry k; both postState and
// the membership loop depend on that.
bool CPNodeStateCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> states;
  intervals.reserve(entries.size());
  states.reserve(entries.size());
  for (const Entry& entry : entries) {
    SIntervalVar* a = translator.intervalVarOf(entry.interval);
    SIntegerVar* s = nullptr;
    if (entry.stateVar == kNone) {
      // A constant state becomes an engine constant, so postState gets one integer variable per
      // entry whichever way the states were written.
      s = m.getIntegerConstant(entry.state);
    } else {
      s = sstates::integerOf(translator.condensedIntegerVarOf(entry.stateVar));
    }
    if (a == nullptr || s == nullptr) return false;
    intervals.push_back(a);
    states.push_back(s);
  }
  SConstantMatrix* transitions = nullptr;
  // The matrix is an index into the translator's engine matrices. With kNone the pointer stays
  // null and the constraint is posted without transitions; an index past the end makes the build
  // fail.
  if (matrix != kNone) {
    if (matrix >= translator.engineMatrices().size()) return false;
    transitions = translator.engineMatrices()[matrix];
  }
  SConstantFunction* available = nullptr;
  if (calendar != kNone) {
    if (calendar >= translator.engineFunctions().size()) return false;
    available = translator.engineFunctions()[calendar];
    // Without its calendar the constraint would ask for less than the model.
    if (available == nullptr) return false;
  }
  m.postState(intervals, states, transitions, available);
  // Without a collection the entries use the plain interval variables, and there is no membership
  // to tie them to.
  if (collection.isEmpty()) return true;
  // The entries' intervals are the membership copies of the elements: each
  // is present exactly when its element belongs to the collection.
  SListVar* list = collection.type() == kind::kList ? translator.listVarOf(collection) : nullptr;
  // The set is looked up when no list variable was found, so past the next test exactly one of the
  // two pointers is set.
  SSetVar* set = list == nullptr ? translator.setVarOf(collection) : nullptr;
  if (list == nullptr && set == nullptr) return false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // The shared absent variable stands for an element that is never a member.
    if (entries[k].interval == 0) continue;
    // The position of an entry is the element's value. This works because stateEntryIntervals
    // pushes one index per element, also for those that map to 0, so positions do not shift.
    const auto element = static_cast<std::uint32_t>(k);
    if (list != nullptr) {
      m.postContainsPresence(list, element, intervals[k]);
    } else {
      m.postContainsPresence(set, element, intervals[k]);
    }
  }
  return true;
}

// --- the recogniser ---------------------------------------------------------------------

namespace sstates {

namespace slot = state_slot;

// The pieces of the state rule, in the order they capture.
struct StateKit {
  // Members are initialised in declaration order and the later ones take the earlier ones as
  // arguments: intervals and the two state patterns need domain, lookups needs both state
  // patterns, and the precedences need intervals and lookups. Moving a member up would read one
  // that is not built yet.
  StateDomainPatterns domain = makeStateDomainPatterns();
  StateIntervalPatterns intervals = makeStateIntervalPatterns(domain);
  POrPattern outerState = makeStateValuePattern(domain.outerArg, slot::kOuterConstState, slot::kOuterExprState);
  POrPattern innerState = makeStateValuePattern(domain.innerArg, slot::kInnerConstState, slot::kInnerExprState);
  TransitionLookupPatterns lookups = makeTransitionLookupPatterns(outerState, innerState);
  // The order "outer interval first". It captures in four consecutive slots from
  // kForwardPrecedence; onCalendarState takes the fourth (+3) as the root of the precedence.
  PAndPattern forward = makeDelayedPrecedencePattern(intervals.outer, intervals.inner, lookups.forward,
                                                     slot::kForwardPrecedence, slot::kForwardPrecedence + 1,
                                                     slot::kForwardPrecedence + 2, slot::kForwardPrecedence + 3);
  // The mirror order: the intervals swap roles and the backward lookup replaces the forward one,
  // with slots of its own so that both orders can be captured in one match.
  PAndPattern backward = makeDelayedPrecedencePattern(intervals.inner, intervals.outer, lookups.backward,
                                                      slot::kBackwardPrecedence, slot::kBackwardPrecedence + 1,
                                                      slot::kBackwardPrecedence + 2, slot::kBackwardPrecedence + 3);
};

PAndPattern intConstantEqual(std::int64_t v) { return PAndPattern(typeIntConstant, PNodeIntConstantPattern(v)); }

// The pair body over the two orders p1 and p2.
PAndPattern pairBody(const StateKit& kit, const PAndPattern& p1, const PAndPattern& p2) {
  const PAndPattern si(kit.outerState);
  const PAndPattern sj(kit.innerState);
  // Both sides of the comparison may come in either order, so s[i] == s[j] and s[j] == s[i] match
  // alike.
  const PAndPattern same = eitherOrderPattern7(si, sj);
  const PAndPattern diff = eitherOrderPattern16(si, sj);
  const PAndPattern either(typeOr, PUnorderedChildrenPattern(p1, p2));
  const PAndPattern one = intConstantEqual(1);
  const PAndPattern notSame(typeNot, PChildrenPattern(same));
  // Three spellings of one rule: or(same, p1, p2); if(states differ, p1 or p2, 1); if(same, 1, p1
  // or p2). In the two if forms the branch for equal states must be the constant 1, that is, it
  // must ask for nothing; another constant there would be a different rule and does not match.
  return PAndPattern(POrPattern(PAndPattern(typeOr, PUnorderedChildrenPattern(same, p1, p2)),
                                PAndPattern(typeIntIf, PChildrenPattern(PAndPattern(POrPattern(diff, notSame)), either, one)),
                                PAndPattern(typeIntIf, PChildrenPattern(same, one, either))));
}

// and(domain, i => and(inner domain, j => body)), holding.
PAndPattern stateRule(const StateKit& kit, const PAndPattern& body) {
  // The pattern is built from the inside out: the pair body, the inner function and its loop, then
  // the outer function and its loop. The argument patterns come from the same kit as the body,
  // which is what links the intervals and states in the body to the two loops.
  const PAndPattern inner(typeIntFunction, PChildrenPattern(kit.domain.innerArg, body));
  const PAndPattern innerLoop(typeFunAnd, PChildrenPattern(kit.domain.innerDomain, inner));
  const PAndPattern outer(typeIntFunction, PChildrenPattern(kit.domain.outerArg, innerLoop));
  return makeTriOrPattern(PAndPattern(typeFunAnd, PChildrenPattern(kit.domain.outerDomain, outer)));
}

// The plain interval variables of the loop's intervals, in element order.
std::optional<std::vector<std::uint32_t>> stateIntervalVars(SCondenser& condenser, const PMatcherContext& match,
                                                            const StateDomain& loop) {
  const StateIntervals found = decodeStateIntervalsMatch(match, loop);
  // Both loops must read the same interval for each element. If A[i] and B[j] came from different
  // arrays, one entry per element could not describe the pair.
  if (!found.valid || found.outer != found.inner) return std::nullopt;
  std::vector<std::uint32_t> vars;
  vars.reserve(found.outer.size());
  for (const PNode node : found.outer) vars.push_back(condenser.intervalVarOf(SCondenser::VarKey(node)));
  // Over a fixed domain the entries use these variables directly, so a single interval whose
  // present field is 0 rejects the whole match.
  if (!loop.isCollection) {
    for (const std::uint32_t v : vars) {
      if (condenser.intervalVars[v].present == 0) return std::nullopt;
    }
    return vars;
  }
  // Over a collection, element k is tested together with its interval, and one refusal rejects the
  // match.
  for (std::size_t k = 0; k < vars.size(); ++k) {
    if (!condenser.valueInDomain(loop.collection, static_cast<std::int64_t>(k), vars[k])) return std::nullopt;
  }
  return vars;
}

// The interned index of the transition matrix, -1 when it has none.
std::optional<std::uint32_t> stateTransitionIndex(SCondenser& condenser, const PMatcherContext& match,
                                                  const StateValues& values, std::int64_t offset) {
  // There are three outcomes: nullopt when the matrix cannot be decoded, kNone when no matrix is
  // needed, and otherwise the interned index. Callers must keep the first two apart.
  const StateTransitionMatrix m = decodeTransitionMatrixMatch(match, values, offset);
  if (!m.valid) return std::nullopt;
  // A single row that starts with 0, such as {{0}}, adds no distance between states, so no matrix
  // is interned for it.
  if (m.matrix.rows.size() == 1 && !m.matrix.rows[0].empty() && m.matrix.rows[0][0] == 0) return CPNodeStateCt::kNone;
  return condenser.internMatrix(m.matrix);
}

// Over a collection the key also carries the collection and the element, which gives a variable
// separate from the plain one; over a fixed domain the key is the node alone.
std::vector<std::uint32_t> stateEntryIntervals(SCondenser& condenser, const StateDomain& loop,
                                               const std::vector<std::uint32_t>& plain) {
  std::vector<std::uint32_t> out;
  out.reserve(plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const PNode node = condenser.intervalVars[plain[k]].key.node;
    const SCondenser::VarKey key = loop.isCollection
                                       ? SCondenser::VarKey(node, loop.collection, static_cast<std::int32_t>(k))
                                       : SCondenser::VarKey(node);
    const std::uint32_t e = condenser.intervalVarOf(key);
    // Index 0 is shared by all absent elements, so flags set on it would leak to unrelated
    // readers. It is still pushed below to keep the result indexed by element.
    if (e != 0) condenser.intervalVars[e].flags |= SCondenser::kMembershipExpressed | SCondenser::kNodePresent;
    out.push_back(e);
  }
  return out;
}

std::vector<CPNodeStateCt::Entry> stateEntries(SCondenser& condenser, const std::vector<std::uint32_t>& intervals,
                                               const StateValues& values) {
  std::vector<CPNodeStateCt::Entry> entries;
  entries.reserve(intervals.size());
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    CPNodeStateCt::Entry entry;
    entry.interval = intervals[k];
    // In the constant case stateVar keeps its default, kNone, which is how the node's constructor
    // and build recognise a constant state. The values or nodes must be indexed like the
    // intervals.
    if (values.constant) {
      entry.state = values.values[k];
    } else {
      entry.stateVar = condenser.integerVarOf(SCondenser::VarKey(values.nodes[k]));
      condenser.integerVars[entry.stateVar].flags |= SCondenser::kStateUsed;
    }
    entries.push_back(entry);
  }
  return entries;
}

// Each decoding step may refuse the match. A refusal returns before a node is pushed or the root
// is marked condensed, so the loop is then not replaced.
void onState(SCondenser& condenser, const PMatcherContext& match) {
  const StateDomain loop = decodeStateDomainMatch(match);
  if (!loop.valid) return;
  const std::optional<std::vector<std::uint32_t>> plain = stateIntervalVars(condenser, match, loop);
  if (!plain) return;
  const StateValues values = decodeStateValueMatch(match, loop);
  if (!values.valid) return;
  const std::optional<std::int64_t> offset = decodeSymmetricDelayMatch(match);
  if (!offset) return;
  // The common offset of the two orders is passed into the matrix, since the node has no field for
  // a separate delay.
  const std::optional<std::uint32_t> matrix = stateTransitionIndex(condenser, match, values, *offset);
  // An optional that holds kNone is a success without a matrix; an empty optional is the refusal.
  if (!matrix) return;
  const std::vector<std::uint32_t> intervals = stateEntryIntervals(condenser, loop, *plain);
  std::vector<CPNodeStateCt::Entry> entries = stateEntries(condenser, intervals, values);
  condenser.cpNodes.push_back(std::make_unique<CPNodeStateCt>(condenser, loop.collection, std::move(entries), *matrix,
                                                              CPNodeStateCt::kNone));
  // The root is marked after its node has been pushed, since from here on the node stands for the
  // whole loop.
  condenser.markCondensed(match.root);
}

// --- the calendar form ---

// Whether `node` is the precedence root or one of its operands up to two
// levels down: the transition time of a precedence sits there (end + T,
// start - end >= T, or T in a one-operand sum), its intervals below.
bool precedenceReads(PNode root, PNode node) {
  // An uncaptured transition gives an empty node, and a precedence is then said to read none.
  if (root.isEmpty() || node.isEmpty()) return false;
  for (std::uint32_t k = 0; k < root.operandCount(); ++k) {
    const PNode child = root.operand(k);
    // Finds T standing alone on one side, as in start - end >= T. In end(A) + T <= start(B) the
    // sum is the first-level operand and T is found one level further down.
    if (child == node) return true;
    // The operands of end and start are intervals, which cannot be the transition time.
    if (child.type() == kind::kEnd || child.type() == kind::kStart) continue;
    for (std::uint32_t l = 0; l < child.operandCount(); ++l) {
      if (child.operand(l) == node) return true;
    }
  }
  return false;
}

// Both directions count, because the gap may be written as sum > Y or as Y < sum.
bool isStrictComparison(PNode n) {
  const NodeKind k = n.type();
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// The gap threshold of one order: the constant (0 for the transition
// read), plus one when strict; nothing when it saturates.
std::optional<std::int64_t> gapThreshold(const PMatcherContext& match, std::uint32_t first) {
  // The slots follow makeCalendarGapPattern: the sum at first, Y at first + 1 and the comparison
  // at first + 2.
  const PNode y = match.capture(first + 1);
  const PNode comparison = match.capture(first + 2);
  if (y.isEmpty() || comparison.isEmpty()) return std::nullopt;
  std::int64_t b = 0;
  if (y.type() == kind::kConstant) {
    b = intConstantValueOf(y);
    if (b <= kIntMinusInfinity || b >= kIntPlusInfinity) return std::nullopt;
  }
  // On integers sum > 4 and sum >= 5 ask the same, so both give 5.
  if (isStrictComparison(comparison)) b = addInt64Saturated(b, 1);
  // Tested again because the added one can bring a finite constant up to the infinity value.
  if (b <= kIntMinusInfinity || b >= kIntPlusInfinity) return std::nullopt;
  return b;
}

// The engine asks, for an order of two intervals in states s != t, that
// the first end no later than the second starts and that the calendar
// accumulate T(s, t) between them (the transition matrix built with the
// gap threshold). The model asks for that work and for the precedence's
// own distance P(s, t) (its offset, plus the transition when it reads
// one). As the calendar is at most 1, the work is at most the distance,
// so the two agree when T >= P, and when T > 0 or P >= 0 (otherwise the
// model lets the two overlap).
bool calendarFormIsExact(const ConstantMatrix& m, const StateValues& values, std::int64_t threshold,
                         std::int64_t offset, bool gapReadsMatrix, bool precedenceReadsMatrix) {
  // Looks up the cell for states s and t, through remap when there is one. With remap {0, 2, 1},
  // states 1 and 2 read rows[2][1]. States outside the table, negative remapped indices and
  // columns past the row's end give nullopt, which the loop below treats as not exact.
  const auto entry = [&m](std::int64_t s, std::int64_t t) -> std::optional<std::int64_t> {
    std::int64_t r = s;
    std::int64_t c = t;
    if (!m.remap.empty()) {
      if (s < 0 || t < 0 || s >= static_cast<std::int64_t>(m.remap.size()) ||
          t >= static_cast<std::int64_t>(m.remap.size()))
        return std::nullopt;
      r = m.remap[static_cast<std::size_t>(s)];
      c = m.remap[static_cast<std::size_t>(t)];
    }
    if (r < 0 || c < 0 || r >= static_cast<std::int64_t>(m.rows.size())) return std::nullopt;
    const std::vector<std::int64_t>& row = m.rows[static_cast<std::size_t>(r)];
    if (c >= static_cast<std::int64_t>(row.size())) return std::nullopt;
    return row[static_cast<std::size_t>(c)];
  };
  // With no possible state there is no pair to compare, so the two forms agree.
  if (values.lo > values.hi) return true;
  if (!gapReadsMatrix) {
    // T = threshold, P = offset on every pair.
    return threshold >= offset && (threshold > 0 || offset >= 0);
  }
  // The check visits all ordered pairs. A span of 4096 already means 4097 * 4097, nearly 17
  // million, so wider ranges are refused rather than scanned.
  if (values.hi - values.lo > 4096) return false;
  for (std::int64_t s = values.lo; s <= values.hi; ++s) {
    for (std::int64_t t = values.lo; t <= values.hi; ++t) {
      // Equal states satisfy the rule without any order or gap, so the diagonal places no
      // condition.
      if (s == t) continue;
      const std::optional<std::int64_t> e = entry(s, t);
      if (!e) return false;
      // The decoded entry already includes the threshold; taking it off gives back the bare
      // transition. With entry 7, threshold 1 and offset 0 the transition is 6. A precedence that
      // reads it asks for distance 6, and 7 >= 6 passes; one that does not read it asks for the
      // offset alone.
      const std::int64_t transition = subIntValues(*e, threshold);
      const std::int64_t p = precedenceReadsMatrix ? addIntValues(offset, transition) : offset;
      // Refuses an undefined distance, a distance larger than the calendar work, and a pair with
      // neither positive work nor a non-negative distance.
      if (p == kIntUndefined || *e < p || (*e <= 0 && p < 0)) return false;
    }
  }
  return true;
}

// Follows the steps of onState, then checks that replacing the gap and the precedence by one
// calendar constraint keeps the meaning of the model. A condition that cannot be shown to hold
// ends in a return, with no node pushed and the root left unmarked.
void onCalendarState(SCondenser& condenser, const PMatcherContext& match) {
  const StateDomain loop = decodeStateDomainMatch(match);
  if (!loop.valid) return;
  const std::optional<std::vector<std::uint32_t>> plain = stateIntervalVars(condenser, match, loop);
  if (!plain) return;
  const StateValues values = decodeStateValueMatch(match, loop);
  if (!values.valid) return;
  const std::optional<std::int64_t> offset = decodeSymmetricDelayMatch(match);
  if (!offset) return;
  const std::optional<std::int64_t> b1 = gapThreshold(match, slot::kForwardGap);
  const std::optional<std::int64_t> b2 = gapThreshold(match, slot::kBackwardGap);
  // One matrix serves both orders, so their thresholds must be equal. With thresholds 5 and 5 and
  // offset 3 the match goes on; with offset 6 it stops, as the work would not imply the distance.
  if (!b1 || !b2 || *b1 != *b2 || *b1 < *offset || *b1 < 0) return;
  const bool constantGap = match.capture(slot::kForwardGap + 1).type() == kind::kConstant;
  const bool hasTransition = !match.capture(slot::kForward).isEmpty();
  // With a constant gap the work does not depend on the states, but a captured transition would
  // enter the matrix and raise the work asked of the calendar.
  if (constantGap && hasTransition) return;
  // Once the forward gap reads the transition, the backward gap must not be a constant, or the two
  // orders would ask for different work.
  if (!constantGap && match.capture(slot::kBackwardGap + 1).type() == kind::kConstant) return;
  // Decoded with the gap threshold and not with the precedence offset, because in the calendar
  // form the entries are amounts of work to accumulate.
  const StateTransitionMatrix decoded = decodeTransitionMatrixMatch(match, values, *b1);
  if (!decoded.valid) return;
  const bool forwardReads =
      precedenceReads(match.capture(slot::kForwardPrecedence + 3), match.capture(slot::kForward));
  const bool backwardReads =
      precedenceReads(match.capture(slot::kBackwardPrecedence + 3), match.capture(slot::kBackward));
  // calendarFormIsExact takes a single flag for both orders, so they must agree on whether the
  // precedence reads the transition.
  if (forwardReads != backwardReads) return;
  if (!calendarFormIsExact(decoded.matrix, values, *b1, *offset, !constantGap, forwardReads)) return;
  const std::optional<std::uint32_t> matrix = stateTransitionIndex(condenser, match, values, *b1);
  if (!matrix) return;
  const std::vector<std::uint32_t> intervals = stateEntryIntervals(condenser, loop, *plain);
  std::vector<CPNodeStateCt::Entry> entries = stateEntries(condenser, intervals, values);
  // One calendar for both orders, of values within [0, 1].
  const PNode forwardSum = match.capture(slot::kForwardGap);
  const PNode backwardSum = match.capture(slot::kBackwardGap);
  // Three operands mean the range, the initial 0 and exactly one array. A sum over several arrays
  // is refused, since the node holds a single calendar.
  if (forwardSum.isEmpty() || backwardSum.isEmpty() || forwardSum.operandCount() != 3 ||
      backwardSum.operandCount() != 3)
    return;
  const PNode calendar = forwardSum.operand(2);
  if (backwardSum.operand(2) != calendar || calendar.type() != kind::kCompactArray) return;
  const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(calendar.dataSet());
  if (data == nullptr) return;
  const Int64Interval bounds = data->array.bounds();
  // The upper limit of 1 is what calendarFormIsExact rests on: a gap of length 6 can accumulate at
  // most 6. With a value of 2 it could reach 12, and the work would no longer bound the distance
  // from below.
  if (!bounds.isEmpty() && (bounds.lo < 0 || bounds.hi > 1)) return;
  // Every gap lies within the calendar: ends from 0, starts up to its length.
  const std::int64_t horizon = data->array.length();
  if (horizon <= 0) return;
  for (const std::uint32_t e : intervals) {
    const SCondenser::IntervalVar& v = condenser.intervalVars[e];
    if (v.absent) continue;
    // For a calendar of length 10 the cells are 0 to 9. A gap from 3 to 10 reads cells 3 to 9 and
    // is accepted, whereas a start that can reach 11 would read cell 10 and stops the match.
    // Absent intervals have no gap and are skipped.
    if (v.start.isEmpty() || v.end.isEmpty() || v.end.lo < 0 || v.start.hi > horizon) return;
  }
  // Without a matrix there is no work to accumulate, so the calendar is dropped and the plain
  // order of the intervals remains.
  const std::uint32_t function =
      *matrix == CPNodeStateCt::kNone ? CPNodeStateCt::kNone : condenser.internConstantArrayFunction(calendar);
  condenser.cpNodes.push_back(
      std::make_unique<CPNodeStateCt>(condenser, loop.collection, std::move(entries), *matrix, function));
  condenser.markCondensed(match.root);
}

}  // namespace sstates

void SCondenser::detectStates() {
  if (dag() == nullptr) return;
  const sstates::StateKit kit;
  // The rule uses the patterns of this one kit throughout, so the body's captures land in the
  // slots that the decoders called by onState read.
  const PAndPattern rule = sstates::stateRule(kit, sstates::pairBody(kit, kit.forward, kit.backward));
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& match) { sstates::onState(*this, match); });
  matcher.matchAll();
}

void SCondenser::detectCalendarStates() {
  if (dag() == nullptr) return;
  namespace slot = state_slot;
  const sstates::StateKit kit;
  // The gap is given the same lookup pattern as the kit's forward precedence, so a transition read
  // by either one is captured in the same slots.
  const PAndPattern g1 = makeCalendarGapPattern(kit.intervals.outer, kit.intervals.inner, kit.lookups.forward,
                                                slot::kForwardGap, slot::kForwardGap + 1, slot::kForwardGap + 2);
  const PAndPattern g2 = makeCalendarGapPattern(kit.intervals.inner, kit.intervals.outer, kit.lookups.backward,
                                                slot::kBackwardGap, slot::kBackwardGap + 1, slot::kBackwardGap + 2);
  // Each order is now a conjunction of the precedence and its gap, in either order of writing. It
  // takes the place that the bare precedence has in detectStates; the pair body and the loops
  // around it are reused unchanged.
  const PAndPattern p1(typeAnd, PUnorderedChildrenPattern(kit.forward, g1));
  const PAndPattern p2(typeAnd, PUnorderedChildrenPattern(kit.backward, g2));
  const PAndPattern rule = sstates::stateRule(kit, sstates::pairBody(kit, p1, p2));
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& match) { sstates::onCalendarState(*this, match); });
  matcher.matchAll();
}

}  // namespace vorlan
