// The list-transition program, its node and the list-transition recogniser.
#include "scheduling/condenser/sequences/SListTransitions.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PNodePattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/condenser/sequences/SListTransitionPatterns.h"
#include "scheduling/condenser/sequences/SSequenceDecoding.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace slist_transitions {

namespace slot = list_transition_slot;

// The largest element universe a value table is built for.
inline constexpr std::int64_t kMaxElements = std::int64_t{1} << 12;

// Turns a program term into the engine's operand: a matrix when the term names a table, otherwise
// its constant. An empty result makes buildEntry return null, so a table index past the
// translator's matrices, or one with no matrix behind it, stops the rule from being built.
std::optional<SListTransitionTerm> engineTerm(SchedulingTranslator& translator, const ListTransitionTerm& t) {
  SListTransitionTerm out;
  if (t.hasTable()) {
    const std::vector<SConstantMatrix*>& matrices = translator.engineMatrices();
    if (t.table >= matrices.size() || matrices[t.table] == nullptr) return std::nullopt;
    out.matrix = matrices[t.table];
    return out;
  }
  // No recognised form reads a variable; the engine has no such operand.
  if (t.firstVar >= 0 || t.secondVar >= 0) return std::nullopt;
  out.constant = t.constant;
  return out;
}

// The intensity function a suspended entry reads, null without one.
SConstantFunction* engineFunction(SchedulingTranslator& translator, std::uint32_t index) {
  const std::vector<SConstantFunction*>& functions = translator.engineFunctions();
  return index < functions.size() ? functions[index] : nullptr;
}

// Codes 0 to 5 pass unchanged and anything larger becomes 0. buildEntry applies this to the
// suspended entries; the plain unary and binary entries hand their codes over as stored.
std::uint8_t engineAttribute(std::uint8_t code) noexcept { return code <= 5 ? code : 0; }
// Keeps 0 (at most) and 2 (at least); any other code is taken as 1, equality. This differs from
// comparisonText, which prints unknown codes as ">=".
std::uint8_t engineComparison(std::uint8_t code) noexcept { return code == 0 || code == 2 ? code : 1; }

std::string termText(const ListTransitionTerm& t) {
  if (t.hasTable()) return "M" + std::to_string(t.table);
  return std::to_string(t.constant);
}

const char* comparisonText(std::uint8_t c) {
  switch (c) {
    case 0:
      return "<=";
    case 1:
      return "==";
    default:
      return ">=";
  }
}

// Renders an entry and, for if, and, or, the entries below it by recursion. The kind selects the
// table and the index the row, so an index past its table prints "?" instead of being read. A
// binary entry with first 1, second 3, comparison 2 and constant 5 prints "binary(3-1 >= 5)".
std::string refText(const ListTransitionProgram& p, ListTransitionRef r) {
  const auto i = static_cast<std::size_t>(r.index);
  const auto list = [&p](const std::vector<ListTransitionRef>& refs) {
    std::string s;
    for (std::size_t k = 0; k < refs.size(); ++k) s += (k == 0 ? "" : ", ") + refText(p, refs[k]);
    return s;
  };
  switch (r.kind) {
    case 0:
      return i < p.constants.size() ? "const(" + termText(p.constants[i]) + ")" : "?";
    case 1:
      if (i >= p.unaries.size()) return "?";
      return "unary(" + std::to_string(p.unaries[i].attribute) + " " + comparisonText(p.unaries[i].comparison) + " " +
             termText(p.unaries[i].term) + ")";
    case 3:
      if (i >= p.binaries.size()) return "?";
      return "binary(" + std::to_string(p.binaries[i].second) + "-" + std::to_string(p.binaries[i].first) + " " +
             comparisonText(p.binaries[i].comparison) + " " + termText(p.binaries[i].term) + ")";
    case 2:
      if (i >= p.suspendedUnaries.size()) return "?";
      return "work(" + std::to_string(p.suspendedUnaries[i].attribute) + ", F" +
             std::to_string(p.suspendedUnaries[i].object) + ") " + comparisonText(p.suspendedUnaries[i].comparison) +
             " " + termText(p.suspendedUnaries[i].term);
    case 4:
      if (i >= p.suspendedBinaries.size()) return "?";
      return "work(" + std::to_string(p.suspendedBinaries[i].first) + ".." +
             std::to_string(p.suspendedBinaries[i].second) + ", F" + std::to_string(p.suspendedBinaries[i].object) +
             ") " + comparisonText(p.suspendedBinaries[i].comparison) + " " + termText(p.suspendedBinaries[i].term);
    case 5:
      if (i >= p.iifs.size()) return "?";
      return "iif(" + refText(p, p.iifs[i].condition) + ", " + refText(p, p.iifs[i].thenRef) + ", " +
             refText(p, p.iifs[i].elseRef) + ")";
    case 6:
      return i < p.ands.size() ? "and(" + list(p.ands[i]) + ")" : "?";
    case 7:
      return i < p.ors.size() ? "or(" + list(p.ors[i]) + ")" : "?";
    default:
      return "none";
  }
}

// Strict comparisons have no code of their own in the program. The callers use this test to move
// the bound by one, which is exact because the times and values are integers.
bool isStrict(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool isEquality(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq;
}

// Covers just the "less" direction. The callers that derive a comparison code rule out equality
// first, so a false answer there means the "greater" direction.
bool isLeqFamily(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// Boolean constants count too, so a comparison against true or false is read as one against an
// integer.
bool isIntConstant(PNode node) noexcept {
  return node.type() == kind::kConstant &&
         (node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt);
}

std::int64_t valueOf(PNode node) noexcept { return toInt64Saturated(node.value()); }

// The operand of a two-operand comparison that is not `side`.
PNode otherOperand(PNode comparison, PNode side) {
  // An empty node comes back when the comparison does not have two operands or when neither of
  // them equals `side`. If both do, the second operand is returned.
  if (comparison.operandCount() != 2) return {};
  if (computeSameValue(comparison.operand(0), side)) return comparison.operand(1);
  if (computeSameValue(comparison.operand(1), side)) return comparison.operand(0);
  return {};
}

// Gives the code for the previous element: 0 start, 1 end, 2 for any other kind. Callers add 3
// when the time belongs to the next element, so an end becomes 4 there.
std::uint8_t attributeCode(NodeKind k) noexcept {
  if (k == kind::kStart) return 0;
  if (k == kind::kEnd) return 1;
  return 2;
}

// The coefficient of `value` in a time-plus-value sum (1 in a plain sum);
// 0 when the time's own coefficient is not 1 or the value's is not 1 or -1.
std::int64_t valueScaleOf(PNode shifted, PNode time) {
  if (shifted.type() != kind::kScalarSum) return 1;
  if (shifted.operandCount() != 2) return 0;
  // If operand 0 is not the time, operand 1 is assumed to be; the next line verifies that
  // assumption and requires the time's coefficient to be 1. The value is then the remaining
  // operand, at 1 - t.
  const std::uint32_t t = computeSameValue(shifted.operand(0), time) ? 0 : 1;
  if (!computeSameValue(shifted.operand(t), time) || shifted.getIntCoefficient(t) != 1) return 0;
  const std::int64_t s = shifted.getIntCoefficient(1 - t);
  return s == 1 || s == -1 ? s : 0;
}

}  // namespace slist_transitions

// Moves the constant k of "time + k compared with c" to the other side, giving c - k over integers
// extended with infinities. Finite input such as c = 10, k = 3 gives 7; c = 10 with k minus
// infinity gives plus infinity. Two infinities of the same sign have no difference, so the result
// is undefined, as it is when either input is.
std::int64_t listTransitionBoundOffset(std::int64_t c, std::int64_t k) noexcept {
  if (c == kIntUndefined || k == kIntUndefined) return kIntUndefined;
  if (c == kIntPlusInfinity) return k == kIntPlusInfinity ? kIntUndefined : kIntPlusInfinity;
  if (c == kIntMinusInfinity) return k == kIntMinusInfinity ? kIntUndefined : kIntMinusInfinity;
  if (k == kIntMinusInfinity) return kIntPlusInfinity;
  if (k == kIntPlusInfinity) return kIntMinusInfinity;
  return subIntValues(c, k);
}

// --- the program ------------------------------------------------------------------------

SListTransition* ListTransitionProgram::buildEntry(SchedulingTranslator& translator, ListTransitionRef ref) const {
  using namespace slist_transitions;
  // Builds the engine rule depth first from the entry `ref` points to. Null means the entry cannot
  // be expressed, and it travels up through each enclosing if, and or or, so a rule is never built
  // with a piece left out.
  SModel& m = translator.model();
  const auto i = static_cast<std::size_t>(ref.index);
  switch (ref.kind) {
    case 0: {
      if (i >= constants.size()) return nullptr;
      const auto t = engineTerm(translator, constants[i]);
      return t ? m.createListTransitionConstant(*t) : nullptr;
    }
    case 1: {
      if (i >= unaries.size()) return nullptr;
      const auto t = engineTerm(translator, unaries[i].term);
      return t ? m.createListTransitionUnary(unaries[i].attribute, unaries[i].comparison, *t) : nullptr;
    }
    case 2: {
      if (i >= suspendedUnaries.size()) return nullptr;
      const UnarySuspended& u = suspendedUnaries[i];
      SConstantFunction* f = engineFunction(translator, u.object);
      const auto t = engineTerm(translator, u.term);
      // A suspended entry needs both its function and its term. An index past the translator's
      // functions gives a null function and ends here.
      if (f == nullptr || !t) return nullptr;
      return m.createListTransitionUnarySuspended(engineAttribute(u.attribute), f, engineComparison(u.comparison),
                                                  *t);
    }
    case 4: {
      if (i >= suspendedBinaries.size()) return nullptr;
      const BinarySuspended& b = suspendedBinaries[i];
      SConstantFunction* f = engineFunction(translator, b.object);
      const auto t = engineTerm(translator, b.term);
      if (f == nullptr || !t) return nullptr;
      return m.createListTransitionBinarySuspended(engineAttribute(b.first), engineAttribute(b.second), f,
                                                   engineComparison(b.comparison), *t);
    }
    case 3: {
      if (i >= binaries.size()) return nullptr;
      const Binary& b = binaries[i];
      const auto t = engineTerm(translator, b.term);
      return t ? m.createListTransitionBinary(b.first, b.second, b.comparison, *t) : nullptr;
    }
    case 5: {
      if (i >= iifs.size()) return nullptr;
      const Iif& entry = iifs[i];
      // The engine decides an if by a constant table only.
      if (entry.condition.kind != 0) return nullptr;
      SListTransition* elseRule = buildEntry(translator, entry.elseRef);
      SListTransition* thenRule = buildEntry(translator, entry.thenRef);
      SListTransition* condition = buildEntry(translator, entry.condition);
      // The kind of the built condition is checked again before the static_cast below, which would
      // otherwise treat some other rule as a constant one.
      if (elseRule == nullptr || thenRule == nullptr || condition == nullptr || condition->kind() != 0) return nullptr;
      return m.createListTransitionIif(static_cast<SListTransitionConstant*>(condition), thenRule, elseRule);
    }
    case 6:
    case 7: {
      const std::vector<std::vector<ListTransitionRef>>& table = ref.kind == 6 ? ands : ors;
      if (i >= table.size()) return nullptr;
      std::vector<SListTransition*> children;
      children.reserve(table[i].size());
      for (const ListTransitionRef child : table[i]) {
        SListTransition* rule = buildEntry(translator, child);
        // One child that cannot be built fails the whole and/or. Dropping it instead would loosen
        // an and and tighten an or.
        if (rule == nullptr) return nullptr;
        children.push_back(rule);
      }
      return ref.kind == 6 ? m.createListTransitionAnd(children) : m.createListTransitionOr(children);
    }
    default:
      return nullptr;
  }
}

std::string ListTransitionProgram::toString() const { return slist_transitions::refText(*this, root); }

// --- the node ---------------------------------------------------------------------------

CPNodeListTransitionCt::CPNodeListTransitionCt(const SCondenser& condenser, PNode l, std::vector<std::uint32_t> a,
                                               std::vector<std::uint32_t> b, ListTransitionProgram p)
    : list(l), first(std::move(a)), second(std::move(b)), program(std::move(p)) {
  // `read` collects the nodes this constraint refers to: the list first, then the key node of each
  // interval variable in both columns. A variable whose key has no node adds nothing.
  if (!list.isEmpty()) read.push_back(list);
  for (const std::vector<std::uint32_t>* vars : {&first, &second}) {
    for (const std::uint32_t v : *vars) {
      const PNode node = condenser.intervalVars.at(v).key.node;
      if (!node.isEmpty()) read.push_back(node);
    }
  }
}

std::string CPNodeListTransitionCt::toString(const SCondenser&) const { return "listTransition"; }

// Resolves the list, both interval columns and the rule before posting. Any of them missing
// returns false with no constraint posted, so the caller must look at the result.
bool CPNodeListTransitionCt::build(SchedulingTranslator& translator) {
  SListVar* engineList = translator.listVarOf(list);
  if (engineList == nullptr) return false;
  const auto intervalsOf = [&translator](const std::vector<std::uint32_t>& vars, std::vector<SIntervalVar*>& out) {
    out.reserve(vars.size());
    for (const std::uint32_t v : vars) {
      SIntervalVar* a = translator.intervalVarOf(v);
      if (a == nullptr) return false;
      out.push_back(a);
    }
    return true;
  };
  std::vector<SIntervalVar*> a;
  std::vector<SIntervalVar*> b;
  // `second` is empty when one column serves both elements of a pair. Then b stays empty as well
  // and is passed on that way, which is not a failure.
  if (!intervalsOf(first, a) || !intervalsOf(second, b)) return false;
  SListTransition* rule = program.buildEntry(translator, program.root);
  if (rule == nullptr) return false;
  translator.model().postListTransition(engineList, a, b, rule);
  return true;
}

// The form for a single column: both roles of the transition use the same intervals, or just one
// role reads any.
CPNodeListTransitionCt* SCondenser::addListTransitionNode(PNode list, std::vector<std::uint32_t> first,
                                                          const ListTransitionProgram& program) {
  return addListTransitionNode(list, std::move(first), {}, program);
}

CPNodeListTransitionCt* SCondenser::addListTransitionNode(PNode list, std::vector<std::uint32_t> first,
                                                          std::vector<std::uint32_t> second,
                                                          const ListTransitionProgram& program) {
  auto node = std::make_unique<CPNodeListTransitionCt>(*this, list, std::move(first), std::move(second), program);
  // The raw pointer is taken before ownership moves into cpNodes. It stays valid afterwards
  // because the node itself lives on the heap and only the owning pointer is moved.
  CPNodeListTransitionCt* added = node.get();
  cpNodes.push_back(std::move(node));
  return added;
}

// --- the builder ------------------------------------------------------------------------

void ListTransitionBuilder::reset(PNode list, std::int64_t size, PNode previous, PNode next, PNode body) {
  // Starts a new candidate loop. One builder serves all matches, and a compile that gave up
  // halfway leaves entries and intervals behind, so all per-loop state has to be cleared here
  // before compile runs.
  list_ = list;
  size_ = size;
  previous_ = previous;
  next_ = next;
  body_ = body;
  previousIntervals_.clear();
  nextIntervals_.clear();
  program_.clear();
  suspendedRates_.clear();
  // -1 means that no work entry has been read, and onListTransition then skips its check of the
  // time windows. Zero could not be confused with it, as compileWork refuses empty arrays.
  workHorizon_ = -1;
}

// Makes the entry just added the root. Operands are compiled before the entry that holds them, so
// after a successful compile the last call came from the outermost entry and the root is the whole
// rule. After a failed compile the root means nothing.
ListTransitionRef ListTransitionBuilder::stored(ListTransitionRef ref) {
  program_.root = ref;
  return ref;
}

// Compiles the loop body from the leaves up, adding entries to program_ as it goes. One operand
// that cannot be read fails the entire body, because a partial rule would not be equivalent to it.
// Entries added before the failure stay until the next reset.
std::optional<ListTransitionRef> ListTransitionBuilder::compile(PNode x) {
  if (x.isEmpty()) return std::nullopt;
  const NodeKind k = x.type();
  if (k == kind::kAnd || k == kind::kOr) {
    std::vector<ListTransitionRef> operands;
    operands.reserve(x.operandCount());
    for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
      const std::optional<ListTransitionRef> r = compile(x.operand(i));
      if (!r) return std::nullopt;
      operands.push_back(*r);
    }
    // Done for an and alone: the derived delay follows from two operands that hold together, which
    // an or does not promise. It must come before the operands are moved into the table.
    if (k == kind::kAnd) addImpliedDelays(operands);
    auto& table = k == kind::kAnd ? program_.ands : program_.ors;
    table.push_back(std::move(operands));
    // The push has already happened, so the new row is the last one. Kind 6 refers to `ands` and 7
    // to `ors`, the same numbering that buildEntry and refText switch on.
    return stored({table.size() - 1, static_cast<std::uint8_t>(k == kind::kAnd ? 6 : 7)});
  }
  if (k == kind::kIf && x.operandCount() == 3) {
    const std::optional<ListTransitionRef> c = compile(x.operand(0));
    if (!c) return std::nullopt;
    const std::optional<ListTransitionRef> t = compile(x.operand(1));
    if (!t) return std::nullopt;
    const std::optional<ListTransitionRef> e = compile(x.operand(2));
    if (!e) return std::nullopt;
    program_.iifs.push_back({*c, *t, *e});
    return stored({program_.iifs.size() - 1, 5});
  }
  return compileLeaf(x);
}

// Tries the leaf shapes in turn: a bare transition value, a time of one element against a value, a
// precedence between the two, a work comparison, and last an interval_contains. Each pattern gets
// a fresh matcher context, so captures from an attempt that failed cannot be mistaken for those of
// the next. Once a pattern matches, its compile function decides, and the later shapes are not
// tried.
std::optional<ListTransitionRef> ListTransitionBuilder::compileLeaf(PNode x) {
  const TransitionElementPair anchors{PAndPattern(PNodePattern(previous_)), PAndPattern(PNodePattern(next_))};
  {
    PMatcherContext leaf;
    leaf.root = x;
    if (makeTransitionValuePattern(anchors, true).match(x, leaf)) {
      const PNode c = leaf.capture(list_transition_slot::kValueConstant);
      // A captured literal becomes the offset and 0 stands in for a missing one. When no value
      // expression was captured, buildTerm returns this offset as the whole term.
      const std::int64_t a = c.isEmpty() ? 0 : slist_transitions::valueOf(c);
      const std::optional<ListTransitionTerm> t = buildTerm(leaf, a, 1);
      if (!t) return std::nullopt;
      program_.constants.push_back(*t);
      return stored({program_.constants.size() - 1, 0});
    }
  }
  {
    PMatcherContext leaf;
    leaf.root = x;
    if (makeElementTimeComparisonPattern(anchors, true).match(x, leaf)) return compileUnary(leaf);
  }
  {
    PMatcherContext leaf;
    leaf.root = x;
    if (makeElementPrecedencePattern(anchors, true).match(x, leaf)) return compileBinary(leaf);
  }
  PMatcherContext leaf;
  leaf.root = x;
  if (makeElementWorkComparisonPattern(anchors, true).match(x, leaf)) return compileWork(leaf);
  if (x.type() == kind::kIntervalContains) return compileContains(x);
  return std::nullopt;
}

// Reports why a leaf was refused and has no effect on the result. Nothing is written below
// verbosity 2 or when the trace channel gives no stream.
void ListTransitionBuilder::declined(PNode x, const char* why) const {
  if (condenser_.verbosity < 2) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "list transition: " << x.toShortString() << " not read: " << why << std::endl;
  }
}

// For a present interval I, interval_contains(range(a, b), I) is exactly
// a <= start(I) and end(I) <= b: a void range (b < a) holds no interval and
// makes the pair false too, and an undefined end leaves both undefined. The
// loop's intervals are those of list members, present.
std::optional<ListTransitionRef> ListTransitionBuilder::compileContains(PNode x) {
  if (x.operandCount() != 2) return std::nullopt;
  const PNode range = x.operand(0);
  const PNode access = x.operand(1);
  if (range.type() != kind::kRange || range.operandCount() != 2) {
    declined(x, "the container is not a range of two bounds");
    return std::nullopt;
  }
  // The access is tried as the next element's first, and as the previous one's if that gives 0. A
  // nonzero answer also means that its interval has been recorded for each element value, so both
  // bounds below can rely on the role.
  bool nextRole = true;
  if (recordTimeIntervals(true, next_, PNode(), access) == 0) {
    nextRole = false;
    if (recordTimeIntervals(false, previous_, PNode(), access) == 0) {
      declined(access, "not the interval of one element");
      return std::nullopt;
    }
  }
  const std::optional<ListTransitionRef> lo = compileContainsBound(range.operand(0), true, nextRole);
  if (!lo) return std::nullopt;
  const std::optional<ListTransitionRef> hi = compileContainsBound(range.operand(1), false, nextRole);
  if (!hi) return std::nullopt;
  // Both bounds were stored first, so storing this and last makes it the root of the pair. For
  // range(3, 9) around the next element the two entries are start >= 3 (attribute 3) and end <= 9
  // (attribute 4).
  program_.ands.push_back({*lo, *hi});
  return stored({program_.ands.size() - 1, 6});
}

std::optional<ListTransitionRef> ListTransitionBuilder::compileContainsBound(PNode bound, bool lower, bool nextRole) {
  using namespace slist_transitions;
  const TransitionElementPair anchors{PAndPattern(PNodePattern(previous_)), PAndPattern(PNodePattern(next_))};
  // The contained interval's own time: start for the lower end, end for the upper.
  const std::uint8_t own = lower ? 0 : 1;
  // These are the program's comparison codes, not engine constants: 2 is "at least" and 0 is "at
  // most".
  const std::uint8_t atLeast = 2;
  const std::uint8_t atMost = 0;
  {
    PMatcherContext leaf;
    leaf.root = bound;
    if (makeTransitionValuePattern(anchors, true).match(bound, leaf)) {
      const PNode c = leaf.capture(slot::kValueConstant);
      const std::optional<ListTransitionTerm> t = buildTerm(leaf, c.isEmpty() ? 0 : valueOf(c), 1);
      if (!t) {
        declined(bound, "a value the elements do not read as a table");
        return std::nullopt;
      }
      // A bound that is a value constrains one element alone, so it becomes a unary entry. The
      // attribute is 0 or 1 for the previous element and 3 or 4 for the next.
      const auto attribute = static_cast<std::uint8_t>(own + (nextRole ? 3 : 0));
      program_.unaries.push_back({attribute, lower ? atLeast : atMost, *t});
      return stored({program_.unaries.size() - 1, 1});
    }
  }
  // A time of the other element shifted: B = t + k (+ s * value).
  PMatcherContext leaf;
  leaf.root = bound;
  // The bound may read a time of the opposite element only. The resulting entry relates the two
  // elements of the pair, which is what a binary entry expresses.
  const bool otherIsNext = !nextRole;
  if (!makeElementTimeBoundPattern(anchors, otherIsNext, true).match(bound, leaf)) {
    declined(bound, "neither a transition value nor a time of the other element");
    return std::nullopt;
  }
  const PNode time = leaf.capture(otherIsNext ? slot::kNextTime : slot::kCurrentTime);
  const PNode element = otherIsNext ? next_ : previous_;
  const NodeKind otherKind = recordTimeIntervals(otherIsNext, element, time, PNode());
  if (otherKind == 0) {
    declined(bound, "its time does not read one interval per element");
    return std::nullopt;
  }
  std::int64_t offset = 0;
  std::int64_t scale = 1;
  bool withValue = false;
  const std::uint32_t shiftedSlot = otherIsNext ? slot::kNextShifted : slot::kCurrentShifted;
  if (leaf.isBound(shiftedSlot)) {
    const PNode shifted = leaf.capture(shiftedSlot);
    scale = valueScaleOf(shifted, time);
    if (scale == 0) {
      declined(bound, "the time or the value has a coefficient other than 1 or -1");
      return std::nullopt;
    }
    // The value held by the sum node is taken as its constant k. An operand besides the time means
    // that a transition value is added as well.
    offset = valueOf(shifted);
    withValue = shifted.operandCount() > 1;
  }
  // A literal value needs no table, so it is folded into the offset together with its sign: with
  // offset 10, scale -1 and literal 4 the offset becomes 6. With a value expression bound,
  // buildTerm does the work instead.
  if (withValue && leaf.isBound(slot::kValueConstant) && !leaf.isBound(slot::kValueExpr)) {
    offset = addIntValues(offset, multiplyInt64Saturated(scale, valueOf(leaf.capture(slot::kValueConstant))));
  }
  // Entries read the next element's time minus the previous one's. With the
  // other element previous, lower: own - B >= 0, upper: own - B <= 0; with it
  // next, B - own on the other side, the offset negated.
  if (otherIsNext) {
    // Example: the previous interval must end by start(next) + 5. That reads start(next) -
    // end(previous) >= -5, so the offset 5 turns into -5, and the sign of any value term flips
    // with it.
    offset = subIntValues(0, offset);
    scale = -scale;
  }
  if (offset == kIntUndefined) return std::nullopt;
  // Without a value in the bound the term is the plain offset, whatever else the pattern may have
  // captured.
  const std::optional<ListTransitionTerm> t =
      withValue ? buildTerm(leaf, offset, scale) : std::optional<ListTransitionTerm>(ListTransitionTerm{offset});
  if (!t) {
    declined(bound, "a value the elements do not read as a table");
    return std::nullopt;
  }
  const std::uint8_t other = otherKind == kind::kStart ? 0 : 1;
  // `from` is a code of the previous element and `to` of the next, whichever of them is the
  // contained interval. Adding 3 marks the next element's side.
  const std::uint8_t from = otherIsNext ? own : other;
  const std::uint8_t to = static_cast<std::uint8_t>((otherIsNext ? other : own) + 3);
  // The direction turns round when the other element is the next one. With the previous as the
  // other, a lower bound is "at least" and an upper one "at most"; with the next as the other, a
  // lower bound on the previous becomes "at most" and an upper one "at least".
  program_.binaries.push_back({from, to, lower == !otherIsNext ? atLeast : atMost, *t});
  return stored({program_.binaries.size() - 1, 3});
}

// Works out which interval the given role reads for each element value from 0 to size_ - 1 and
// records it. The caller passes either a direct interval access or a time; the answer is the kind
// of time read, or 0 if any element fails. Evaluating element by element lets the access be any
// index expression the reader accepts.
NodeKind ListTransitionBuilder::recordTimeIntervals(bool nextRole, PNode element, PNode time, PNode intervalAccess) {
  if (element.isEmpty() || size_ <= 0 || size_ > slist_transitions::kMaxElements) return 0;
  // The element is the one free term and ranges over the list's size_ values. Everything the
  // access reads has to be determined by it.
  const std::vector<TermRange> terms{TermRange{element, 0, size_}};
  NodeKind attribute = 0;
  PNode access = intervalAccess;
  bool throughTimes = false;
  if (access.isEmpty()) {
    if (time.isEmpty()) return 0;
    const NodeKind k = time.type();
    if ((k == kind::kStart || k == kind::kEnd || k == kind::kLength) && time.operandCount() == 1) {
      attribute = k;
      access = time.operand(0);
    } else {
      // An array literal of interval starts or ends read by the element.
      access = time;
      throughTimes = true;
    }
  }
  const AtSumMatch<PNode> reader(access, terms, intConstantValue, identityNode);
  if (!reader.valid()) return 0;
  for (std::int64_t e = 0; e < size_; ++e) {
    const std::int64_t value[1] = {e};
    PNode reached = reader.evaluate(value);
    if (reached.isEmpty()) return 0;
    if (throughTimes) {
      const NodeKind k = reached.type();
      if ((k != kind::kStart && k != kind::kEnd) || reached.operandCount() != 1) return 0;
      // The first element fixes whether the array holds starts or ends, and the others must agree,
      // since a program entry has one attribute code for all elements.
      if (attribute == 0) attribute = k;
      if (k != attribute) return 0;
      reached = reached.operand(0);
    }
    if (!recordElementInterval(nextRole, e, reached)) return 0;
  }
  // The attribute is still 0 just when the caller passed an interval access, which names no time.
  // kEnd is then merely a nonzero sign of success; those callers test for 0 and ignore the kind.
  return attribute == 0 ? kind::kEnd : attribute;
}

// Keeps one interval per element and role across all entries of the rule, because the node carries
// a single column per role. Recording the same interval again is accepted; a different one for the
// same element refuses the leaf.
bool ListTransitionBuilder::recordElementInterval(bool nextRole, std::int64_t e, PNode interval) {
  std::vector<PNode>& nodes = nextRole ? nextIntervals_ : previousIntervals_;
  if (e < 0 || e >= size_ || interval.isEmpty()) return false;
  // Sized at the first recording, so an empty vector means that the role has read no interval.
  // intervalVarsOf and onListTransition depend on that distinction.
  if (nodes.empty()) nodes.resize(static_cast<std::size_t>(size_));
  PNode& slotNode = nodes[static_cast<std::size_t>(e)];
  if (!slotNode.isEmpty() && slotNode != interval) return false;
  slotNode = interval;
  return true;
}

std::optional<ListTransitionRef> ListTransitionBuilder::compileUnary(const PMatcherContext& leaf) {
  using namespace slist_transitions;
  const PNode comparison = leaf.capture(slot::kComparison);
  const PNode side = leaf.capture(slot::kComparedSide);
  const PNode time = leaf.capture(slot::kComparedTime);
  if (comparison.isEmpty() || side.isEmpty() || time.isEmpty()) return std::nullopt;
  const bool nextRole = leaf.isBound(slot::kComparedNext);
  const PNode element = nextRole ? next_ : previous_;
  const NodeKind attribute = recordTimeIntervals(nextRole, element, time, PNode());
  if (attribute == 0) return std::nullopt;
  const PNode other = otherOperand(comparison, side);
  if (other.isEmpty()) return std::nullopt;
  // The compared side is the time itself or the time plus a constant. That constant is k, which
  // listTransitionBoundOffset later moves to the other side.
  std::int64_t k = side == time ? 0 : valueOf(side);
  std::uint8_t code = 1;
  if (!isEquality(comparison)) {
    const bool sideFirst = comparison.operand(0) == side;
    // Finds the direction as seen from the time. Both "time <= 10" and "10 >= time" give 0 (at
    // most), because the operand order and the operator flip together; when just one of them
    // flips, the code is 2 (at least).
    code = sideFirst == isLeqFamily(comparison) ? 0 : 2;
    // Makes a strict comparison inclusive by moving k, which is subtracted later. start + 2 < 10
    // has k = 3 after this and becomes start <= 7; start + 2 > 10 has k = 1 and becomes start >=
    // 9.
    if (isStrict(comparison)) k = code == 0 ? addIntValues(k, 1) : subIntValues(k, 1);
  }
  // When the other side is not a literal, c is 0 and buildTerm supplies the value from the
  // captured expression, leaving -k as the offset.
  const std::int64_t c = isIntConstant(other) ? valueOf(other) : 0;
  const std::optional<ListTransitionTerm> t = buildTerm(leaf, listTransitionBoundOffset(c, k), 1);
  if (!t) return std::nullopt;
  const auto attributeValue = static_cast<std::uint8_t>(attributeCode(attribute) + (nextRole ? 3 : 0));
  program_.unaries.push_back({attributeValue, code, *t});
  return stored({program_.unaries.size() - 1, 1});
}

std::optional<ListTransitionRef> ListTransitionBuilder::compileBinary(const PMatcherContext& leaf) {
  using namespace slist_transitions;
  const PNode comparison = leaf.capture(slot::kPrecedence);
  if (comparison.isEmpty()) return std::nullopt;
  NodeKind fromKind = 0;
  NodeKind toKind = 0;
  if (comparison.type() == kind::kBefore) {
    // "Before" names intervals and no times, so the kinds are fixed here: the end of the previous
    // against the start of the next. The recording call still has to succeed for both.
    fromKind = recordTimeIntervals(false, previous_, PNode(), leaf.capture(slot::kCurrentInterval)) != 0 ? kind::kEnd : 0;
    toKind = recordTimeIntervals(true, next_, PNode(), leaf.capture(slot::kNextInterval)) != 0 ? kind::kStart : 0;
  } else {
    fromKind = recordTimeIntervals(false, previous_, leaf.capture(slot::kCurrentTime), PNode());
    toKind = recordTimeIntervals(true, next_, leaf.capture(slot::kNextTime), PNode());
  }
  if (fromKind == 0 || toKind == 0) return std::nullopt;
  // next time - current time <comparison> scale * value + offset.
  std::int64_t offset = 0;
  std::int64_t scale = 1;
  bool withValue = false;
  // A shift on the current side keeps its sign and one on the next side is negated. end(current) +
  // 4 <= start(next) gives a difference of at least 4, while end(current) <= start(next) + 4 gives
  // at least -4. The value's scale follows the same rule.
  if (leaf.isBound(slot::kCurrentShifted) || leaf.isBound(slot::kNextShifted)) {
    const bool current = leaf.isBound(slot::kCurrentShifted);
    const PNode shifted = leaf.capture(current ? slot::kCurrentShifted : slot::kNextShifted);
    const PNode time = leaf.capture(current ? slot::kCurrentTime : slot::kNextTime);
    const std::int64_t s = valueScaleOf(shifted, time);
    if (s == 0) return std::nullopt;
    const std::int64_t k = valueOf(shifted);
    withValue = shifted.operandCount() > 1;
    offset = current ? k : subIntValues(0, k);
    scale = current ? s : -s;
  } else if (leaf.isBound(slot::kNextMinusCurrent)) {
    // Here the difference next - current + k is compared with a value, so k crosses over negated.
    // The value keeps the initial scale of 1.
    offset = subIntValues(0, valueOf(leaf.capture(slot::kNextMinusCurrent)));
    withValue = true;
  } else if (leaf.isBound(slot::kCurrentMinusNext)) {
    // The difference is the other way round: current - next + 5 <= 2 means next - current >= 3,
    // which is 5 - 2. This form is read against an integer literal only, so no value term follows.
    const PNode difference = leaf.capture(slot::kCurrentMinusNext);
    const PNode other = otherOperand(comparison, difference);
    if (!isIntConstant(other)) return std::nullopt;
    offset = subIntValues(valueOf(difference), valueOf(other));
  }
  // A difference greater than x is one of at least x + 1.
  if (isStrict(comparison)) offset = addIntValues(offset, 1);
  if (withValue && leaf.isBound(slot::kValueConstant) && !leaf.isBound(slot::kValueExpr)) {
    offset = addIntValues(offset, multiplyInt64Saturated(scale, valueOf(leaf.capture(slot::kValueConstant))));
  }
  if (offset == kIntUndefined) return std::nullopt;
  const std::optional<ListTransitionTerm> t =
      withValue ? buildTerm(leaf, offset, scale) : std::optional<ListTransitionTerm>(ListTransitionTerm{offset});
  if (!t) return std::nullopt;
  const std::uint8_t from = fromKind == kind::kStart ? 0 : 1;
  const std::uint8_t to = toKind == kind::kStart ? 3 : 4;
  // The code is equality or "at least", never "at most". The direction of the comparison is not
  // tested here: the captures must already name the side that comes first as the current element.
  program_.binaries.push_back({from, to, static_cast<std::uint8_t>(isEquality(comparison) ? 1 : 2), *t});
  return stored({program_.binaries.size() - 1, 3});
}

// The work of a 0-based constant array F between two times, compared with
// a value: over the span of one element's interval (start to end of the
// same element) a suspended unary entry, from a time of one element to a
// time of the other a suspended binary entry.
std::optional<ListTransitionRef> ListTransitionBuilder::compileWork(const PMatcherContext& leaf) {
  using namespace slist_transitions;
  const PNode comparison = leaf.capture(slot::kWorkComparison);
  const PNode work = leaf.capture(slot::kWork);
  const PNode from = leaf.capture(slot::kWorkFrom);
  const PNode to = leaf.capture(slot::kWorkTo);
  if (comparison.isEmpty() || work.isEmpty() || from.isEmpty() || to.isEmpty() || work.operandCount() != 3)
    return std::nullopt;
  const PNode array = work.operand(2);
  if (array.type() != kind::kCompactArray) return std::nullopt;
  // The work function needs an array of 64-bit integers. Any other element type yields null, and
  // an empty array has no span to count work in; both leave the leaf unread.
  const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(array.dataSet());
  if (data == nullptr || data->array.length() <= 0) return std::nullopt;
  // A time counts as the next element's when it is bound to that slot and not to the current one
  // as well.
  const bool fromNext = leaf.isBound(slot::kWorkFromNext) && !leaf.isBound(slot::kWorkFromCurrent);
  const bool toNext = leaf.isBound(slot::kWorkToNext) && !leaf.isBound(slot::kWorkToCurrent);
  const NodeKind fromKind = recordTimeIntervals(fromNext, fromNext ? next_ : previous_, from, PNode());
  if (fromKind == 0) return std::nullopt;
  const NodeKind toKind = recordTimeIntervals(toNext, toNext ? next_ : previous_, to, PNode());
  if (toKind == 0) return std::nullopt;
  // The span of one element is its interval's, start to end.
  if (fromNext == toNext && (fromKind != kind::kStart || toKind != kind::kEnd)) return std::nullopt;
  std::uint8_t code = 1;
  std::int64_t shift = 0;
  if (!isEquality(comparison)) {
    const bool workFirst = comparison.operand(0) == work;
    code = workFirst == isLeqFamily(comparison) ? 0 : 2;
    // Strictness is applied to the value side here, so the sign is the opposite of the one in
    // compileUnary: work < v becomes work <= v - 1, and work > v becomes work >= v + 1.
    if (isStrict(comparison)) shift = code == 0 ? -1 : 1;
  }
  const PNode c = leaf.capture(slot::kValueConstant);
  const std::int64_t offset = addIntValues(c.isEmpty() ? 0 : valueOf(c), shift);
  if (offset == kIntUndefined) return std::nullopt;
  const std::optional<ListTransitionTerm> t = buildTerm(leaf, offset, 1);
  if (!t) return std::nullopt;
  const std::uint32_t function = condenser_.internConstantArrayFunction(array);
  const std::int64_t horizon = data->array.length();
  // All work entries of a rule share one horizon, the length of the shortest array. Arrays of
  // length 100 and 80 leave 80, and onListTransition requires the interval windows to lie within
  // it.
  workHorizon_ = workHorizon_ < 0 ? horizon : std::min(workHorizon_, horizon);
  const auto codeOf = [](NodeKind k, bool next) {
    return static_cast<std::uint8_t>((k == kind::kStart ? 0 : 1) + (next ? 3 : 0));
  };
  if (fromNext == toNext) {
    program_.suspendedUnaries.push_back({codeOf(fromKind, fromNext), function, code, *t});
    return stored({program_.suspendedUnaries.size() - 1, 2});
  }
  program_.suspendedBinaries.push_back({codeOf(fromKind, fromNext), codeOf(toKind, toNext), function, code, *t});
  // suspendedRates_ runs parallel to program_.suspendedBinaries and holds the largest rate of each
  // entry's array. The resize keeps the indices aligned, and addImpliedDelays reads the rate back
  // by the same index.
  suspendedRates_.resize(program_.suspendedBinaries.size(), 0);
  suspendedRates_.back() = data->array.bounds().hi;
  return stored({program_.suspendedBinaries.size() - 1, 4});
}

// Looks among the operands of one and for a work entry "at least S" and a plain delay "at least c"
// between the same two times. From them it derives a delay that accounts for how long the work
// must take, and appends it as a further binary entry. The original operands stay, so the meaning
// of the and does not change.
void ListTransitionBuilder::addImpliedDelays(std::vector<ListTransitionRef>& operands) {
  // The count is taken before anything is appended. The loops therefore look at the original
  // operands and never at the delays added here.
  const std::size_t count = operands.size();
  for (std::size_t s = 0; s < count; ++s) {
    if (operands[s].kind != 4 || operands[s].index >= program_.suspendedBinaries.size()) continue;
    const ListTransitionProgram::BinarySuspended work = program_.suspendedBinaries[operands[s].index];
    const std::int64_t rate = operands[s].index < suspendedRates_.size() ? suspendedRates_[operands[s].index] : 0;
    // From the previous element (codes 0 to 2) to the next (3 to 5), at least.
    if (work.comparison != 2 || work.first >= 3 || work.second < 3 || rate <= 0 || rate >= kIntPlusInfinity) continue;
    std::optional<std::int64_t> least;
    for (std::size_t b = 0; b < count && !least; ++b) {
      if (operands[b].kind != 3 || operands[b].index >= program_.binaries.size()) continue;
      const ListTransitionProgram::Binary& plain = program_.binaries[operands[b].index];
      if (plain.first != work.first || plain.second != work.second || plain.comparison != 2) continue;
      // The delay must be a finite constant of at least 0. That puts the second time no earlier
      // than the first, which the argument about work over [from, to) needs.
      if (plain.term.hasTable() || plain.term.constant < 0 || plain.term.constant >= kIntPlusInfinity) continue;
      least = plain.term.constant;
    }
    if (!least) continue;
    // Work over [from, to) at rates up to r takes at least ceil(S / r) time
    // units when S > 0; an undefined or infinite S gives only c.
    const auto delay = [&](std::int64_t setup) {
      if (setup == kIntUndefined || setup <= 0 || setup >= kIntPlusInfinity) return *least;
      // With S = 10, a top rate of 4 and c = 2, the division gives 2 with remainder 2, so the
      // delay is 3. With S = 8 it stays at 2.
      return std::max(*least, setup / rate + (setup % rate != 0 ? 1 : 0));
    };
    ListTransitionTerm term{*least};
    if (work.term.hasTable()) {
      // The setup table has the previous element as row and the next as column, each up to size_,
      // as buildTerm fills it. The delay table keeps that layout, so the new entry is looked up
      // with the same pair.
      const ConstantMatrix& setups = condenser_.matrices()[work.term.table];
      const auto n = static_cast<std::size_t>(size_);
      ConstantMatrix delays(n);
      bool uniform = true;
      for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q < n; ++q) {
          delays.rows[p][q] = delay(setups.at(p, q));
          uniform = uniform && delays.rows[p][q] == *least;
        }
      }
      // If each cell equals c, the plain delay already says as much and no entry is added. The
      // constant case below applies the same test.
      if (uniform) continue;
      delays.computeHash();
      term.table = condenser_.internMatrix(delays);
    } else {
      term.constant = delay(work.term.constant);
      if (term.constant == *least) continue;
    }
    // Pushed without calling stored, so the root is not touched; compile sets it to the enclosing
    // and right afterwards.
    program_.binaries.push_back({work.first, work.second, 2, term});
    operands.push_back({program_.binaries.size() - 1, 3});
  }
}

// Builds the term scale * value + offset for the value captured in `leaf`. It is a plain constant
// when no value expression was captured, and otherwise a size_ by size_ table with one cell per
// pair of elements. An empty result means that the value is not a function of the two elements
// that can be tabulated.
std::optional<ListTransitionTerm> ListTransitionBuilder::buildTerm(const PMatcherContext& leaf, std::int64_t offset,
                                                                   std::int64_t scale) {
  using namespace slist_transitions;
  if (!leaf.isBound(slot::kValueExpr)) return ListTransitionTerm{offset};
  const PNode value = leaf.capture(slot::kValueExpr);
  const PNode lookup = leaf.capture(leaf.isBound(slot::kTypedLookup) ? slot::kTypedLookup : slot::kLookup);
  // The table has size_ squared cells, so the limit of 4096 elements already allows 16,777,216 of
  // them.
  if (lookup.isEmpty() || size_ <= 0 || size_ > kMaxElements) return std::nullopt;
  // The view begins with the caller's offset and scale and takes in whatever affine arithmetic
  // lies between the value and its lookup. If the value is 2 * lookup + 3 with scale -1 and offset
  // 10, each cell is -2 * lookup + 7.
  AffineView view{offset, scale};
  if (!composeAffineView(value, lookup, view) || view.scale == 0) return std::nullopt;
  // The lookup reads the two elements, or one of them.
  std::vector<std::vector<TermRange>> attempts;
  // The pair is tried first, then each element alone. The first reader that is valid settles the
  // layout, and the later attempts are not made.
  if (!previous_.isEmpty() && !next_.isEmpty())
    attempts.push_back({TermRange{previous_, 0, size_}, TermRange{next_, 0, size_}});
  if (!previous_.isEmpty()) attempts.push_back({TermRange{previous_, 0, size_}});
  if (!next_.isEmpty()) attempts.push_back({TermRange{next_, 0, size_}});
  for (const std::vector<TermRange>& terms : attempts) {
    const AtSumMatch<std::int64_t> reader(lookup, terms, intConstantValue, nullptr);
    if (!reader.valid()) continue;
    const bool both = terms.size() == 2;
    const bool byNext = !both && terms[0].term == next_;
    const auto n = static_cast<std::size_t>(size_);
    ConstantMatrix matrix(n);
    bool allZero = true;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = 0; q < n; ++q) {
        std::int64_t values[2] = {static_cast<std::int64_t>(p), static_cast<std::int64_t>(q)};
        // A lookup by the next element alone takes the column q as its single argument; by the
        // previous alone it takes the row p. The table is filled for all pairs either way, so its
        // users need not know which element mattered.
        if (byNext) values[0] = static_cast<std::int64_t>(q);
        const std::int64_t v = reader.evaluate(std::span<const std::int64_t>(values, both ? 2 : 1));
        // An undefined lookup stays undefined in the table and bypasses the scaling and the
        // offset.
        const std::int64_t x =
            v == kIntUndefined ? kIntUndefined : addIntValues(multiplyInt64Saturated(view.scale, v), view.offset);
        matrix.rows[p][q] = x;
        allZero = allZero && x == 0;
      }
    }
    // A table that reads 0 for every pair is the constant 0.
    if (allZero) return ListTransitionTerm{0};
    // The hash is computed once all cells are final and before the matrix is interned. The index
    // that internMatrix returns is what turns the term into a table term.
    matrix.computeHash();
    ListTransitionTerm t;
    t.table = condenser_.internMatrix(matrix);
    return t;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> ListTransitionBuilder::intervalVarsOf(const std::vector<PNode>& nodes) {
  std::vector<std::uint32_t> out;
  // A role that read no interval gives an empty column, which is a success. A missing optional is
  // kept for real failures.
  if (nodes.empty()) return out;
  // The first pass checks every element before the second asks for the list-specific variables, so
  // a refusal here comes before any of those have been requested. An element without an interval
  // refuses the column, as does one whose plain variable fails the test against the list's domain.
  for (std::size_t e = 0; e < nodes.size(); ++e) {
    if (nodes[e].isEmpty()) return std::nullopt;
    const std::uint32_t plain = condenser_.intervalVarOf(SCondenser::VarKey(nodes[e]));
    if (!condenser_.valueInDomain(list_, static_cast<std::int64_t>(e), plain)) return std::nullopt;
  }
  out.reserve(nodes.size());
  for (std::size_t e = 0; e < nodes.size(); ++e) {
    // The key holds the interval, the list and the element value, so the variable stands for this
    // interval as that element of this list. Position e in the result belongs to element e.
    const std::uint32_t copy =
        condenser_.intervalVarOf(SCondenser::VarKey(nodes[e], list_, static_cast<std::int32_t>(e)));
    // Variable 0 is left unflagged but still takes its place in the column, so that positions keep
    // matching element values.
    if (copy != 0) condenser_.intervalVars[copy].flags |= SCondenser::kMembershipExpressed | SCondenser::kNodePresent;
    out.push_back(copy);
  }
  return out;
}

// --- the recogniser ---------------------------------------------------------------------

namespace slist_transitions {

// Called for each loop the matcher finds. It decodes the loop, compiles the body, resolves the
// intervals and adds one node. Each early return comes before markCondensed, so the expression
// then remains unmarked.
void onListTransition(SCondenser& condenser, ListTransitionBuilder& builder, const PMatcherContext& match) {
  if (condenser.isCondensed(match.root)) return;
  const ListTransition loop = decodeListTransitionMatch(match);
  if (!loop.valid) return;
  builder.reset(loop.list, loop.size, loop.current, loop.next, loop.term);
  if (!builder.compile(loop.term)) return;
  std::vector<PNode>& previous = builder.previousIntervals();
  std::vector<PNode>& next = builder.nextIntervals();
  // A rule that reads no interval of either element has nothing for the node's columns. When both
  // roles do read intervals, the columns must be equally long, since both are indexed by element
  // value.
  if (previous.empty() && next.empty()) return;
  if (!previous.empty() && !next.empty() && previous.size() != next.size()) return;
  // Equal columns are reduced to one, so the interval variables are resolved once and the
  // single-column form of the node is used below.
  if (previous == next) next.clear();
  const std::optional<std::vector<std::uint32_t>> a = builder.intervalVarsOf(previous);
  if (!a) return;
  const std::optional<std::vector<std::uint32_t>> b = builder.intervalVarsOf(next);
  if (!b) return;
  // Work is counted within the arrays only; every time an interval may take
  // must lie there for the engine's work to be the model's.
  if (builder.workHorizon() >= 0) {
    for (const std::vector<std::uint32_t>* vars : {&*a, &*b}) {
      for (const std::uint32_t e : *vars) {
        const SCondenser::IntervalVar& v = condenser.intervalVars[e];
        if (v.absent != 0) continue;
        // An empty window, a start that may fall below 0 or an end that may pass the horizon
        // refuses the loop. With a horizon of 80 an end of exactly 80 is accepted. Absent
        // intervals are skipped above because they do no work.
        if (v.start.isEmpty() || v.end.isEmpty() || v.start.lo < 0 || v.end.hi > builder.workHorizon()) return;
      }
    }
  }
  if (b->empty() || *a == *b) {
    condenser.addListTransitionNode(loop.list, *a, builder.program());
  } else if (a->empty()) {
    // Just the next role read intervals, so its column takes the place of the first one. The
    // attribute codes in the program still say that the next element is meant.
    condenser.addListTransitionNode(loop.list, *b, builder.program());
  } else {
    condenser.addListTransitionNode(loop.list, *a, *b, builder.program());
  }
  // Marked after the node exists, so a later match on the same root stops at the test at the top.
  condenser.markCondensed(match.root);
  if (condenser.verbosity >= 3) {
    if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
      *os << "list transition #" << match.root.index << ": " << builder.program().toString() << std::endl;
    }
  }
}

}  // namespace slist_transitions

// Looks for an "and over a range" whose body is a function of the loop index, and hands each match
// to onListTransition. Without a graph there is nothing to search.
void SCondenser::detectListTransitions() {
  if (dag() == nullptr) return;
  const ListTransitionPatterns p = makeListTransitionPatterns();
  const PAndPattern loop(typeFunAnd, PChildrenPattern(PAndPattern(typeRange, PChildrenPattern(p.offset, p.bound)),
                                                      PAndPattern(typeIntFunction, PChildrenPattern(p.anyArg, p.term))));
  const PAndPattern rule = makeTriOrPattern(loop);
  // One builder is shared by all matches and captured by reference in the rule. Both it and the
  // matcher are locals that live until matchAll has returned, so the rule must not be kept beyond
  // this call.
  ListTransitionBuilder builder(*this);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule<PAndPattern>(rule, [this, &builder](const PMatcherContext& match) {
    slist_transitions::onListTransition(*this, builder, match);
  });
  matcher.matchAll();
}

}  // namespace vorlan
