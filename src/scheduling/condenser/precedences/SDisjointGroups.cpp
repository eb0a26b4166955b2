// Disjunctive sequences over list decisions and matrix sums along lists:
// the two condensed node classes, the condensing steps shared by the four
// sequence passes, and the passes.
#include "scheduling/condenser/precedences/SDisjointGroups.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/condenser/sequences/SSequenceDecoding.h"
#include "scheduling/condenser/sequences/SSequencePatterns.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerMatrixSumExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace disjoint_groups {

// The engine object of table entry `index`: null for -1; false when the
// index names no entry of the table.
template <class T>
bool tableEntry(const std::vector<T*>& table, std::int32_t index, T*& out) {
  out = nullptr;
  if (index == -1) return true;
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return false;
  out = table[static_cast<std::size_t>(index)];
  return out != nullptr;
}

// A single row whose first value is 0: every pair of values reads 0.
bool isNoTransition(const ConstantMatrix& matrix) {
  return matrix.rows.size() == 1 && !matrix.rows[0].empty() && matrix.rows[0][0] == 0;
}

// The array's bounds are empty or within [0, 1].
bool isZeroOneArray(PNode array) {
  const DoubleInterval b = array.getBounds();
  return b.lo > b.hi || (b.lo >= 0.0 && b.hi <= 1.0);
}

}  // namespace disjoint_groups

// --- CPNodeDisjointCt ---

CPNodeDisjointCt::CPNodeDisjointCt(std::uint8_t form, std::uint32_t e, std::int32_t m, std::int32_t f,
                                   std::int32_t g)
    : groupForm(form), entry(e), matrix(m), function(f), groups(g) {}

std::string CPNodeDisjointCt::toString(const SCondenser&) const {
  return groups == -1 ? "disjoint" : "disjointGroup";
}

void CPNodeDisjointCt::addUsedNodes(const SCondenser& condenser) {
  const SSequenceEntry& sequence = condenser.sequences().at(entry);
  collection_ = sequence.node;
  intervals_ = sequence.intervals;
  for (const std::uint32_t var : sequence.intervals) {
    const PNode node = condenser.intervalVars.at(var).key.node;
    if (!node.isEmpty()) read.push_back(node);
  }
  if (!sequence.node.isEmpty()) read.push_back(sequence.node);
}

bool CPNodeDisjointCt::build(SchedulingTranslator& translator) {
  // The copies' presence is tied to the list only through this constraint:
  // without the list variable, an interval or a constant it names, nothing
  // is posted and the build fails.
  SListVar* list = collection_.isEmpty() ? nullptr : translator.listVarOf(collection_);
  if (!collection_.isEmpty() && list == nullptr) return false;
  std::vector<SIntervalVar*> as;
  as.reserve(intervals_.size());
  for (const std::uint32_t var : intervals_) {
    SIntervalVar* a = translator.intervalVarOf(var);
    if (a == nullptr) return false;
    as.push_back(a);
  }
  SConstantMatrix* m = nullptr;
  SConstantFunction* f = nullptr;
  SConstantArray<long long>* g = nullptr;
  if (!disjoint_groups::tableEntry(translator.engineMatrices(), matrix, m) ||
      !disjoint_groups::tableEntry(translator.engineFunctions(), function, f) ||
      !disjoint_groups::tableEntry(translator.engineIntArrays(), groups, g)) {
    return false;
  }
  if (groupForm != 0) {
    translator.model().postDisjointGroup(as, m, g, f, list);
  } else {
    translator.model().postDisjoint(as, m, f, list);
  }
  return true;
}

CPNodeDisjointCt& addDisjointNode(SCondenser& condenser, std::uint8_t groupForm, std::uint32_t entry,
                                  std::int32_t matrix, std::int32_t function, std::int32_t groups) {
  auto node = std::make_unique<CPNodeDisjointCt>(groupForm, entry, matrix, function, groups);
  node->addUsedNodes(condenser);
  CPNodeDisjointCt& added = *node;
  condenser.cpNodes.push_back(std::move(node));
  return added;
}

// --- CPNodeMatrixSumListExpr ---

CPNodeMatrixSumListExpr::CPNodeMatrixSumListExpr(std::int32_t m, PNode root, PNode list) : matrix(m) {
  if (!root.isEmpty()) defined.push_back(root);
  if (!list.isEmpty()) read.push_back(list);
}

std::string CPNodeMatrixSumListExpr::toString(const SCondenser&) const { return "sum"; }

bool CPNodeMatrixSumListExpr::build(SchedulingTranslator& translator) {
  SModel& model = translator.model();
  SConstantMatrix* m = nullptr;
  if (!disjoint_groups::tableEntry(translator.engineMatrices(), matrix, m)) return false;
  SObject* result = nullptr;
  if (m == nullptr) {
    result = model.getIntegerConstant(0);
  } else {
    SListVar* list = read.empty() ? nullptr : translator.listVarOf(read.front());
    if (list == nullptr) return false;
    result = model.addExpression(model.create<SIntegerMatrixSumExpr>(m, list));
  }
  if (defined.empty()) return true;
  // Narrowed to the presolved bounds only when presolve marked the root.
  translator.recordTranslation(defined.front(), result, true, false);
  return true;
}

// --- The condensing steps ---

std::int32_t internTransitions(SCondenser& condenser, const ConstantMatrix& matrix) {
  if (disjoint_groups::isNoTransition(matrix)) return -1;
  return static_cast<std::int32_t>(condenser.internMatrix(matrix));
}

bool SCondenser::valueInDomain(PNode list, std::int64_t v, std::uint32_t var) {
  if (v < INT32_MIN || v > INT32_MAX) return false;
  return containsImpliesPresence(list, static_cast<std::int32_t>(v), var);
}

CPNodeDisjointCt* condenseListSequence(SCondenser& condenser, const SListSequence& sequence) {
  if (!sequence.transitions.has_value()) return nullptr;
  const bool withGap = !sequence.gapArray.isEmpty();
  std::int64_t horizon = 0;
  if (withGap) {
    if (!disjoint_groups::isZeroOneArray(sequence.gapArray)) return nullptr;
    horizon = compactArrayPayloadOf(sequence.gapArray).array.length();
  }
  const std::size_t n = sequence.intervals.size();
  std::vector<std::uint32_t> plain(n);
  for (std::size_t v = 0; v < n; ++v) plain[v] = condenser.intervalVarOf(SCondenser::VarKey(sequence.intervals[v]));
  for (std::size_t v = 0; v < n; ++v) {
    if (!condenser.valueInDomain(sequence.list, static_cast<std::int64_t>(v), plain[v])) return nullptr;
  }
  std::vector<std::uint32_t> copies;
  copies.reserve(n);
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint32_t copy = condenser.intervalVarOf(
        SCondenser::VarKey(sequence.intervals[v], sequence.list, static_cast<std::int32_t>(v)));
    SCondenser::IntervalVar& var = condenser.intervalVars[copy];
    // Time is measured over the gap array's positions: a copy that can sit
    // outside them cannot be condensed.
    if (withGap && !var.absent && (var.end.lo < 0 || var.start.hi > horizon)) return nullptr;
    // The shared absent variable (a value that is never in L) has nothing to link.
    if (copy != 0) var.flags |= SCondenser::kMembershipExpressed | SCondenser::kNodePresent;
    copies.push_back(copy);
  }
  const std::uint32_t entry = condenser.addSequence(sequence.list, std::move(copies));
  const std::int32_t matrix = internTransitions(condenser, *sequence.transitions);
  const std::int32_t function =
      withGap && matrix != -1 ? static_cast<std::int32_t>(condenser.compactArrayOf(sequence.gapArray)) : -1;
  const std::int32_t groups =
      sequence.groups.empty() ? -1 : static_cast<std::int32_t>(condenser.internIntArray(sequence.groups));
  CPNodeDisjointCt& node = addDisjointNode(condenser, sequence.groupForm, entry, matrix, function, groups);
  condenser.markCondensed(sequence.root);
  return &node;
}

// --- The passes ---

namespace disjoint_groups {

namespace slot = sequence_slot;

// The loop and the two list elements, with the element pair of the
// transition terms capturing its elements (slots 20 and 21).
struct LoopKit {
  ListIntervalPatterns intervals = makeListIntervalPatterns();
  ListElementPairPatterns pair = makeListElementPairPatterns(intervals, true);
};

// root(range(k, n), function(i, body)): a loop over the consecutive pairs.
template <PatternClass Root, PatternClass Body>
PAndPattern loopPattern(const Root& root, const ListPositionPatterns& positions, const Body& body) {
  return PAndPattern(root, PChildrenPattern(PAndPattern(typeRange, PChildrenPattern(positions.lowerConstant,
                                                                                    positions.upperBound)),
                                            PAndPattern(typeIntFunction, PChildrenPattern(positions.iterator, body))));
}

// The body of a sequence loop: the precedence of element i before element
// j, with the gap condition (`and`, either order) when withGap, and the
// same-batch alternative (`or`, either order) when withGroups. With groups
// the delay term reads a table indexed by the group values of the two
// elements; otherwise any transition term between the two elements.
PAndPattern sequenceBody(const LoopKit& kit, bool withGap, bool withGroups) {
  const ArrayLookupPairPatterns groupsOf = makeArrayLookupPairPatterns(kit.pair.first, kit.pair.second);
  const PAndPattern delay =
      withGroups ? PAndPattern(PSubMatchFilter(slot::kTransition), makeAffineArrayLookupPattern(groupsOf))
                 : makeSequenceTransitionPattern(kit.pair);
  PAndPattern body = makeSequencePrecedencePattern(kit.intervals, delay);
  if (withGap) body = PAndPattern(typeAnd, PUnorderedChildrenPattern(body, makeGapSumPattern(kit.intervals, delay)));
  if (withGroups) {
    const ListElementPairPatterns groupValues{groupsOf.first, groupsOf.second};
    body = PAndPattern(typeOr, PUnorderedChildrenPattern(body, makeSameIntervalPattern(kit.intervals, groupValues)));
  }
  return body;
}

// At condenser verbosity 2, why the plain pass (no gap, no groups) keeps a
// loop over a list's consecutive elements out of the sequences, naming the
// part that stopped it.
void traceSequenceDecline(const SCondenser& condenser, const PMatcherContext& match, bool plainPass,
                          const std::string& why, PNode part) {
  if (!plainPass || condenser.verbosity < 2) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "condenser: loop " << match.root.toShortString() << " over consecutive list elements is no sequence: " << why;
    if (!part.isEmpty()) *os << " (" << part.toShortString() << ")";
    *os << std::endl;
  }
}

// The callback of the four sequence passes.
void condenseSequenceMatch(SCondenser& condenser, const PMatcherContext& match, bool withGap, bool withGroups) {
  const bool plainPass = !withGap && !withGroups;
  const ListIntervalMatch chain = decodeListIntervals(match, true, true);
  if (!chain.valid) {
    traceSequenceDecline(condenser, match, plainPass,
                         "the two elements do not read the same intervals at consecutive positions of the whole list",
                         match.capture(slot::kPrecedence));
    return;
  }
  const ListPositionMatch& positions = chain;
  std::vector<std::uint32_t> groupMap;
  if (withGroups) {
    // A delay between groups only makes sense when a batch holds elements
    // of one group.
    if (match.isBound(slot::kAffineLookup) && !match.isBound(slot::kSameInterval)) return;
    const std::optional<std::vector<std::uint32_t>> map = decodeElementIndexMap(match, positions);
    if (!map.has_value()) return;
    if (match.isBound(slot::kAffineLookup) && map->empty()) return;
    groupMap = *map;
  }
  // An equality between the two intervals says more than that they follow
  // one another: condensing it into a sequence would lose it.
  const std::optional<SequenceDelay> delay = decodeSequenceDelay(match, true);
  if (!delay.has_value()) {
    traceSequenceDecline(condenser, match, plainPass, "the precedence reads no delay between the two elements",
                         match.capture(slot::kPrecedence));
    return;
  }
  if ((withGap || withGroups) && delay->scale != 1) return;
  AffineView view{delay->delay, delay->scale};
  if (withGap) {
    const std::optional<std::int64_t> gap = decodeGapThreshold(match, view.offset);
    if (!gap.has_value()) return;
    view.offset = *gap;
  }
  std::optional<ConstantMatrix> transitions = withGroups
                                                  ? buildTypeTransitionMatrix(match, positions, groupMap, view, true)
                                                  : decodeTransitionMatrix(match, positions, view, true);
  if (!transitions.has_value()) {
    traceSequenceDecline(condenser, match, plainPass, "the delay is no constant matrix of the two elements",
                         match.capture(slot::kTransition));
    return;
  }

  SListSequence sequence;
  sequence.root = match.root;
  sequence.list = chain.list;
  sequence.intervals = chain.intervals;
  sequence.transitions = std::move(transitions);
  sequence.groupForm = withGroups ? 1 : 0;
  if (withGap) {
    // Time is measured over one 0/1 array; a sum over several arrays is
    // no such measure.
    const PNode sum = match.capture(slot::kGapSum);
    if (sum.isEmpty() || sum.operandCount() != 3) return;
    sequence.gapArray = sum.operand(2);
  }
  sequence.groups.assign(groupMap.begin(), groupMap.end());
  condenseListSequence(condenser, sequence);
}

void runSequencePass(SCondenser& condenser, bool withGap, bool withGroups) {
  const LoopKit kit;
  const PAndPattern body = sequenceBody(kit, withGap, withGroups);
  const PAndPattern rule = makeTriOrPattern(loopPattern(typeFunAnd, kit.intervals, body));
  PMatcher matcher(*condenser.dag(), condenser.typeCounts());
  matcher.addRule<PAndPattern>(rule, [&condenser, withGap, withGroups](const PMatcherContext& match) {
    condenseSequenceMatch(condenser, match, withGap, withGroups);
  });
  matcher.matchAll();
}

}  // namespace disjoint_groups

void SCondenser::detectListDisjoint() { disjoint_groups::runSequencePass(*this, false, false); }
void SCondenser::detectListDisjointWithGapFunction() { disjoint_groups::runSequencePass(*this, true, false); }
void SCondenser::detectListDisjointGroups() { disjoint_groups::runSequencePass(*this, false, true); }
void SCondenser::detectListDisjointGroupsWithGapFunction() { disjoint_groups::runSequencePass(*this, true, true); }

void SCondenser::detectMatrixSumLists() {
  const disjoint_groups::LoopKit kit;
  const PAndPattern rule =
      disjoint_groups::loopPattern(typeIntFunSum, kit.intervals, makeSequenceTransitionPattern(kit.pair));
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this](const PMatcherContext& match) {
    // The term reads the matrix through the two elements themselves, not
    // through tables of their types.
    if (match.isBound(sequence_slot::kAffineLookup)) return;
    const ListPositionMatch positions = decodeListPositions(match, false, true);
    if (!positions.valid) return;
    // The sum's engine expression bounds lists over negative transitions
    // too, so any constant matrix is accepted.
    const std::optional<ConstantMatrix> matrix = decodeTransitionMatrix(match, positions, AffineView{0, 1}, false);
    if (!matrix.has_value()) return;
    cpNodes.push_back(
        std::make_unique<CPNodeMatrixSumListExpr>(internTransitions(*this, *matrix), match.root, positions.list));
  });
  matcher.matchAll();
}

}  // namespace vorlan
