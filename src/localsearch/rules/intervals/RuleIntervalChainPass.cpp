#include "localsearch/rules/intervals/RuleIntervalChainPass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "presolve/convert/DecisionConversion.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalChainTables.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace interval_chain_pass {

// One side of the precedence: the accessor of an interval read at list
// position `index` (an expression of the loop argument) of `list`, among
// `elements`; plus the constant added to it.
struct TimePoint {
  NodeKind accessor = 0;
  PNode list;
  PNode index;
  PNode element;    // at(list, index)
  PNode reference;  // the interval reference
  PNode array;
  double constant = 0;
};

// The batch part of the leq-or-eq pass: the and of the same-batch
// condition.
inline constexpr std::size_t kSameBatch = 30;

// A setup term: an integer constant table read at list elements, S[x][y]
// or S[x]. `column` is empty for a one-index table.
struct SetupTerm {
  PNode lookup;
  PNode row;
  PNode column;
};

bool isListElement(PNode x) {
  return x.type() == kind::kAt && x.operandCount() == 2 && x.operand(0).type() == kind::kList;
}

std::optional<SetupTerm> setupTerm(PNode x) {
  if (x.type() != kind::kAt || x.subValueType() == subvalue::kFloat) return std::nullopt;
  if (x.operandCount() != 2 && x.operandCount() != 3) return std::nullopt;
  SetupTerm t{x, x.operand(1), x.operandCount() == 3 ? x.operand(2) : PNode{}};
  if (!isListElement(t.row) || (!t.column.isEmpty() && !isListElement(t.column))) return std::nullopt;
  return t;
}

// The interval reference at(L, e) into an interval array or an array of
// intervals.
std::optional<TimePoint> intervalAt(PNode reference) {
  if (reference.operandCount() != 2) return std::nullopt;
  const NodeKind k = reference.type();
  const PNode array = reference.operand(0);
  if (!(k == kind::kAtInterval && array.type() == kind::kIntervalArray) &&
      !(k == kind::kAt && array.type() == kind::kArray)) {
    return std::nullopt;
  }
  const PNode element = reference.operand(1);
  if (element.type() != kind::kAt || element.operandCount() != 2 || element.operand(0).type() != kind::kList) {
    return std::nullopt;
  }
  TimePoint t;
  t.list = element.operand(0);
  t.index = element.operand(1);
  t.element = element;
  t.reference = reference;
  t.array = array;
  return t;
}

std::optional<TimePoint> timePoint(PNode x) {
  if ((x.type() != kind::kStart && x.type() != kind::kEnd) || x.operandCount() != 1) return std::nullopt;
  std::optional<TimePoint> t = intervalAt(x.operand(0));
  if (t) t->accessor = x.type();
  return t;
}

bool isIntConstant(PNode x) { return x.type() == kind::kConstant && x.subValueType() != subvalue::kFloat; }

// Whether `x` is a time point of a list element's interval or holds one
// among the operands of its sums and products, a few levels down.
bool readsTimePoint(PNode x, int depth = 0) {
  if (timePoint(x)) return true;
  if (depth >= 3) return false;
  const NodeKind k = x.type();
  if (k != kind::kSum && k != kind::kScalarSum && k != kind::kProduct) return false;
  return std::any_of(x.operands().begin(), x.operands().end(), [depth](PNode o) { return readsTimePoint(o, depth + 1); });
}

// Where the reading of a precedence stopped: the node it could not read,
// and whether it read a time point on the way (a loop about intervals).
struct ReadStop {
  PNode node;
  bool timePoint = false;
};

// A time point, alone or in an integer sum with constants and at most one
// setup term.
std::optional<TimePoint> shiftedTimePoint(PNode x, std::optional<SetupTerm>& setup, ReadStop& stop) {
  setup.reset();
  if (x.type() != kind::kSum) {
    std::optional<TimePoint> t = timePoint(x);
    if (!t) stop.node = x;
    return t;
  }
  stop.node = x;
  if (x.subValueType() == subvalue::kFloat) return std::nullopt;
  std::optional<TimePoint> found;
  double constant = x.value();
  for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
    const PNode operand = x.operand(i);
    stop.node = operand;
    if (isIntConstant(operand)) {
      constant += operand.value();
    } else if (std::optional<TimePoint> t = timePoint(operand)) {
      stop.timePoint = true;
      if (found) return std::nullopt;
      found = t;
    } else if (std::optional<SetupTerm> term = setupTerm(operand); term && !setup) {
      setup = term;
    } else {
      return std::nullopt;
    }
  }
  stop.node = found ? PNode{} : x;
  if (found) found->constant = constant;
  return found;
}

struct Precedence {
  TimePoint before;
  TimePoint after;
  std::int64_t offset = 0;  // before + offset (+ setup) <= after
  std::optional<SetupTerm> setup;
};

std::optional<Precedence> readPrecedence(PNode body, ReadStop& stop) {
  const NodeKind k = body.type();
  stop.node = body;
  if (body.operandCount() != 2) return std::nullopt;
  Precedence p;
  if (k == kind::kBefore) {
    std::optional<TimePoint> a = intervalAt(body.operand(0));
    std::optional<TimePoint> b = intervalAt(body.operand(1));
    if (!a || !b) return std::nullopt;
    a->accessor = kind::kEnd;
    b->accessor = kind::kStart;
    p.before = *a;
    p.after = *b;
    return p;
  }
  const bool lessForm = k == kind::kLeq || k == kind::kLt;
  if (!lessForm && k != kind::kGeq && k != kind::kGt && k != kind::kEq) return std::nullopt;
  // An equality keeps its precedence; the time point alone is its later
  // side, whichever side it is written on.
  const bool lowFirst = lessForm || (k == kind::kEq && !timePoint(body.operand(0)).has_value());
  const PNode low = lowFirst ? body.operand(0) : body.operand(1);
  const PNode high = lowFirst ? body.operand(1) : body.operand(0);
  const std::optional<TimePoint> a = shiftedTimePoint(low, p.setup, stop);
  if (!a) return std::nullopt;
  stop.timePoint = true;
  stop.node = high;
  const std::optional<TimePoint> b = timePoint(high);
  if (!b) return std::nullopt;
  stop.node = body;
  const double offset = a->constant + (k == kind::kLt || k == kind::kGt ? 1 : 0);
  if (!(offset >= -9e15 && offset <= 9e15)) return std::nullopt;
  p.before = *a;
  p.after = *b;
  p.offset = toInt64Saturated(offset);
  return p;
}

std::optional<Precedence> precedenceOf(const PMatcherContext& match) {
  ReadStop stop;
  std::optional<Precedence> p = readPrecedence(match.capture(interval_chain_slots::kComparison), stop);
  if (!p || !computeSameValue(p->before.list, p->after.list) || !computeSameValue(p->before.array, p->after.array)) {
    return std::nullopt;
  }
  if (p->setup) {
    const PNode list = p->before.list;
    if (!computeSameValue(p->setup->row.operand(0), list)) return std::nullopt;
    if (!p->setup->column.isEmpty() && !computeSameValue(p->setup->column.operand(0), list)) return std::nullopt;
  }
  return p;
}

// accessor(reference) for one of "start", "end", "length", the reference
// possibly read again.
bool isAccessorOf(PNode x, NodeKind accessor, PNode reference) {
  return x.type() == accessor && x.operandCount() == 1 && computeSameValue(x.operand(0), reference);
}

// The accessor kind both sides of `e` apply, one to each interval
// reference, in either order; 0 when `e` is no such equality.
NodeKind sharedAccessor(PNode e, PNode a, PNode b) {
  if (e.type() != kind::kEq || e.operandCount() != 2) return 0;
  for (const NodeKind accessor : {kind::kStart, kind::kEnd, kind::kLength}) {
    const PNode x = e.operand(0);
    const PNode y = e.operand(1);
    if ((isAccessorOf(x, accessor, a) && isAccessorOf(y, accessor, b)) ||
        (isAccessorOf(x, accessor, b) && isAccessorOf(y, accessor, a))) {
      return accessor;
    }
  }
  return 0;
}

// Two operands of `batch` equate two different ones of the start, the end
// and the length of the precedence's two intervals: they coincide.
bool isSameBatch(PNode batch, const Precedence& p) {
  if (batch.isEmpty() || batch.type() != kind::kAnd) return false;
  std::array<bool, 3> seen{};
  std::uint32_t kinds = 0;
  for (std::uint32_t i = 0; i < batch.operandCount(); ++i) {
    const NodeKind k = sharedAccessor(batch.operand(i), p.before.reference, p.after.reference);
    if (k == 0) continue;
    const std::size_t slot = k == kind::kStart ? 0 : k == kind::kEnd ? 1 : 2;
    if (!seen[slot]) ++kinds;
    seen[slot] = true;
  }
  return kinds == 2 && batch.operandCount() - 2 <= 1;
}

// At "lsVerbosity" 2, the term that stopped the reading of a loop's
// precedence over intervals, so that a user sees why the loop gives no
// chain; nothing for a loop about no interval.
void traceUnreadPrecedence(const PMatcherContext& match) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  const PNode body = match.capture(interval_chain_slots::kComparison);
  const NodeKind k = body.type();
  if (k != kind::kLeq && k != kind::kLt && k != kind::kGeq && k != kind::kGt && k != kind::kEq) return;
  ReadStop stop;
  if (readPrecedence(body, stop)) return;
  if (!stop.timePoint && body.operandCount() == 2) {
    // A side holding a time point in a form the reading never enters (a
    // weighted sum, a product): that side stopped it.
    for (const PNode side : {body.operand(0), body.operand(1)}) {
      if (timePoint(side) || !readsTimePoint(side)) continue;
      *os << "No interval chain from loop node " << match.root.index << ": its side node " << side.index << " ("
          << kernelKindName(side.type())
          << ") holds a time point of a list element's interval in no form a precedence takes (a time point, "
             "alone or in a sum with constants and a setup table, against a time point)\n";
      return;
    }
  }
  if (!stop.timePoint || stop.node.isEmpty() || stop.node == body) return;
  *os << "No interval chain from loop node " << match.root.index << ": its term node " << stop.node.index << " ("
      << kernelKindName(stop.node.type())
      << ") is no constant, time point of a list element's interval or setup table read at list elements\n";
}

PAndPattern anyNode(std::int32_t slot) { return PAndPattern(PTrueFilter()).withSubMatch(slot); }

// fun_and(range(slot 1, slot 2), function(argument, body)) at a node that
// must hold.
PAndPattern loopPattern(const PAndPattern& body) {
  using namespace interval_chain_slots;
  const PAndPattern range(PTypePattern({kind::kRange}),
                          PChildrenPattern(anyNode(static_cast<std::int32_t>(kRangeStart)),
                                           anyNode(static_cast<std::int32_t>(kRangeEnd))));
  const PAndPattern function(PTypePattern({kind::kFunction}),
                             PChildrenPattern(PAndPattern(PTypePattern({kind::kFunArg})), body));
  const PAndPattern loop(PTypePattern({kind::kFunAnd}), PChildrenPattern(range, function));
  return PAndPattern(loop, POrPattern(constraintPattern(), andNonFailable(fixedToOnePattern())));
}

// The body of the leq chain: the precedence in slot 15.
PAndPattern precedenceBody() { return anyNode(static_cast<std::int32_t>(interval_chain_slots::kComparison)); }

// The body of the leq-or-eq chain: or(precedence in slot 15, batch in slot
// 30), either order; a batch of three operands (two equalities and the
// keys' comparison) also in slot 29.
PAndPattern batchBody() {
  using namespace interval_chain_slots;
  const PAndPattern precedence =
      PAndPattern(PTypePattern({kind::kLeq, kind::kLt, kind::kGeq, kind::kGt, kind::kBefore}))
          .withSubMatch(static_cast<std::int32_t>(kComparison));
  const POrPattern sizes(PAndPattern(PAllChildrenPattern(copyPattern(PTrueFilter()), 2, 2)),
                         PAndPattern(PAllChildrenPattern(copyPattern(PTrueFilter()), 3, 3))
                             .withSubMatch(static_cast<std::int32_t>(kBatch)));
  const PAndPattern batch =
      PAndPattern(PTypePattern({kind::kAnd}), sizes).withSubMatch(static_cast<std::int32_t>(kSameBatch));
  return PAndPattern(PTypePattern({kind::kOr}), PUnorderedChildrenPattern(precedence, batch));
}

// The keys of the batch operand G[x] == G[y] over the elements x and y, in
// either order: G[v] for every list value v below n.
std::optional<std::vector<std::uint32_t>> batchKeys(PNode e, PNode x, PNode y, std::int64_t n) {
  if (e.type() != kind::kEq || e.operandCount() != 2) return std::nullopt;
  PNode first = e.operand(0);
  PNode second = e.operand(1);
  const auto lookupAt = [](PNode lookup, PNode element) {
    return lookup.type() == kind::kAt && lookup.operandCount() == 2 && computeSameValue(lookup.operand(1), element) &&
           lookup.subValueType() != subvalue::kFloat;
  };
  if (lookupAt(first, y) && lookupAt(second, x)) std::swap(first, second);
  if (!lookupAt(first, x) || !lookupAt(second, y) || !computeSameValue(first.operand(0), second.operand(0))) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::int64_t>> keys = listTableValues(first, {x}, n);
  if (!keys) return std::nullopt;
  std::vector<std::uint32_t> out;
  for (const std::int64_t key : *keys) {
    if (key < 0 || key > std::int64_t{~std::uint32_t{0} - 1}) return std::nullopt;
    out.push_back(static_cast<std::uint32_t>(key));
  }
  return out;
}

// The body of the suspended chain: and(precedence in slot 15, suspension),
// either order; the suspension compares the compact-array sum (slot 26)
// with its delay (slot 27): sum >= d, sum > d, d <= sum or d < sum, the
// comparison in slot 28.
PAndPattern suspendedBody() {
  using namespace interval_chain_slots;
  const PAndPattern precedence =
      PAndPattern(PTypePattern({kind::kLeq, kind::kLt, kind::kGeq, kind::kGt, kind::kBefore}))
          .withSubMatch(static_cast<std::int32_t>(kComparison));
  const auto work = [] {
    return PAndPattern(PTypePattern({kind::kCompactArraySum})).withSubMatch(static_cast<std::int32_t>(kSuspension));
  };
  const POrPattern sides(
      PAndPattern(PTypePattern({kind::kGeq, kind::kGt}),
                  PChildrenPattern(work(), anyNode(static_cast<std::int32_t>(kSuspensionConstant)))),
      PAndPattern(PTypePattern({kind::kLeq, kind::kLt}),
                  PChildrenPattern(anyNode(static_cast<std::int32_t>(kSuspensionConstant)), work())));
  const PAndPattern suspension =
      PAndPattern(PAndPattern(PTrueFilter()), sides).withSubMatch(static_cast<std::int32_t>(kSuspensionComparison));
  return PAndPattern(PTypePattern({kind::kAnd}), PUnorderedChildrenPattern(precedence, suspension));
}

// `x` is the time point `accessor` of the interval `t` reads: the same
// array at the same list element.
bool isTimePointOf(PNode x, NodeKind accessor, const TimePoint& t) {
  const std::optional<TimePoint> y = timePoint(x);
  return y && y->accessor == accessor && computeSameValue(y->array, t.array) && computeSameValue(y->list, t.list) &&
         computeSameValue(y->index, t.index);
}

// Where the reading of a suspension stopped, and why.
struct SuspensionStop {
  PNode node;
  const char* why = "";
};

// The suspension of a precedence end(A) <= start(B), or end(A) + S <= start(B)
// with S a setup table: its work is counted over range(end(A), start(B)),
// and its delay is an integer constant or a setup table of the
// precedence's list (S itself when the precedence has one).
bool readSuspension(const PMatcherContext& match, const Precedence& p, std::optional<SetupTerm>& table,
                    SuspensionStop& stop) {
  using namespace interval_chain_slots;
  table.reset();
  stop.node = match.capture(kComparison);
  stop.why = "is no precedence from the end of the earlier interval to the start of the later without a constant";
  if (p.before.accessor != kind::kEnd || p.after.accessor != kind::kStart || p.offset != 0) return false;
  const PNode work = match.capture(kSuspension);
  stop.node = work;
  stop.why = "does not count the work from the end of the earlier interval to the start of the later";
  if (work.isEmpty() || work.type() != kind::kCompactArraySum || work.operandCount() < 3) return false;
  const PNode window = work.operand(0);
  if (window.type() != kind::kRange || window.operandCount() != 2) return false;
  if (!isTimePointOf(window.operand(0), kind::kEnd, p.before) || !isTimePointOf(window.operand(1), kind::kStart, p.after)) {
    return false;
  }
  const PNode delay = match.capture(kSuspensionConstant);
  stop.node = delay;
  if (p.setup) {
    stop.why = "is not the setup table of the precedence";
    if (!computeSameValue(delay, p.setup->lookup)) return false;
    table = p.setup;
    return true;
  }
  stop.why = "is no integer constant or setup table read at list elements";
  if (isIntConstant(delay)) return true;
  table = setupTerm(delay);
  if (!table || !computeSameValue(table->row.operand(0), p.before.list)) return false;
  return table->column.isEmpty() || computeSameValue(table->column.operand(0), p.before.list);
}

// At "lsVerbosity" 2, the node that stopped the reading of a loop whose
// body pairs a precedence over list elements with the work of a calendar,
// so that a user sees why the loop gives no suspended chain.
void traceUnreadSuspension(const PMatcherContext& match) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  const std::optional<Precedence> p = precedenceOf(match);
  if (!p) return;
  std::optional<SetupTerm> table;
  SuspensionStop stop;
  if (readSuspension(match, *p, table, stop) || stop.node.isEmpty()) return;
  *os << "No suspended interval chain from loop node " << match.root.index << ": its node " << stop.node.index << " ("
      << kernelKindName(stop.node.type()) << ") " << stop.why << "\n";
}

}  // namespace interval_chain_pass

std::optional<IntervalChainMatch> GraphIntervalChainReader::readChain(const PMatcherContext& match) const {
  std::optional<interval_chain_pass::Precedence> p = interval_chain_pass::precedenceOf(match);
  if (!p) return std::nullopt;
  if (batches_ && !interval_chain_pass::isSameBatch(match.capture(interval_chain_pass::kSameBatch), *p)) {
    return std::nullopt;
  }
  const bool precedenceSetup = p->setup.has_value();
  if (suspended_) {
    // The delay's table is read as the precedence's own setup term would
    // be: the matrix of the chain.
    std::optional<interval_chain_pass::SetupTerm> table;
    interval_chain_pass::SuspensionStop stop;
    if (!interval_chain_pass::readSuspension(match, *p, table, stop)) return std::nullopt;
    p->setup = table;
  }
  IntervalChainMatch chain;
  chain.list = p->before.list;
  chain.prevIndex = p->before.index;
  chain.nextIndex = p->after.index;
  chain.prevElement = p->before.element;
  chain.nextElement = p->after.element;
  if (p->setup) {
    chain.further.push_back(p->setup->lookup);
    chain.matrixRowIndex = p->setup->row.operand(1);
    // A one-index table reads the same element for both matrix indices.
    chain.matrixColumnIndex = p->setup->column.isEmpty() ? chain.matrixRowIndex : p->setup->column.operand(1);
  }
  chain.prevType = p->before.accessor;
  chain.nextType = p->after.accessor;
  chain.precedenceSetup = precedenceSetup;
  const PNode array = p->before.array;
  for (std::uint32_t i = 0; i < array.operandCount(); ++i) chain.elements.push_back(array.operand(i));
  return chain;
}

std::optional<std::int64_t> GraphIntervalChainReader::readOffset(const PMatcherContext& match) const {
  const std::optional<interval_chain_pass::Precedence> p = interval_chain_pass::precedenceOf(match);
  if (!p) return std::nullopt;
  return p->offset;
}

std::optional<ConstantMatrix> GraphIntervalChainReader::readSetupMatrix(const PMatcherContext&,
                                                                        const IntervalChainMatch& chain,
                                                                        std::int64_t offset) const {
  if (chain.further.empty()) {
    ConstantMatrix single(1);
    single.rows[0][0] = offset;
    return single;
  }
  const PNode lookup = chain.further[0];
  const std::int64_t n = collectionDomainSizeOf(chain.list);
  // One entry per pair of list values: a list of a million values has no
  // matrix worth keeping.
  if (n < 1 || n > 4096) return std::nullopt;
  const bool square = lookup.operandCount() == 3;
  std::vector<PNode> elements{lookup.operand(1)};
  if (square) elements.push_back(lookup.operand(2));
  const std::optional<std::vector<std::int64_t>> values = listTableValues(lookup, elements, n);
  if (!values) return std::nullopt;
  const auto size = static_cast<std::size_t>(n);
  ConstantMatrix matrix(size);
  for (std::size_t a = 0; a < size; ++a) {
    for (std::size_t b = 0; b < size; ++b) {
      // A one-index table reads the row's element alone.
      const std::int64_t value = (*values)[square ? a * size + b : a];
      const double entry = -(static_cast<double>(value) + static_cast<double>(offset));
      if (!(std::fabs(entry) <= 9e15)) return std::nullopt;
      matrix.rows[a][b] = static_cast<std::int64_t>(entry);
    }
  }
  return matrix;
}

std::optional<std::vector<std::uint32_t>> GraphIntervalChainReader::readBatchData(const PMatcherContext&,
                                                                                  PNode batch,
                                                                                  const IntervalChainMatch& chain) const {
  if (batch.isEmpty() || chain.prevElement.isEmpty() || chain.nextElement.isEmpty()) return std::nullopt;
  const std::int64_t n = collectionDomainSizeOf(chain.list);
  if (n < 1) return std::nullopt;
  for (std::uint32_t i = 0; i < batch.operandCount(); ++i) {
    std::optional<std::vector<std::uint32_t>> keys =
        interval_chain_pass::batchKeys(batch.operand(i), chain.prevElement, chain.nextElement, n);
    if (keys) return keys;
  }
  return std::nullopt;
}

void detectIntervalLeqChainRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  const GraphIntervalChainReader reader;
  RuleIntervalLeqChainDetector detector;
  // The matcher only reads the graph.
  PMatcher matcher(const_cast<PDag&>(*context.graph));
  matcher.addRule(interval_chain_pass::loopPattern(interval_chain_pass::precedenceBody()),
                  [&](const PMatcherContext& match) {
                    if (!detector.handle(match, reader, context.detected)) {
                      interval_chain_pass::traceUnreadPrecedence(match);
                    }
                  });
  matcher.matchAll();
}

void detectIntervalLeqSuspendedChainRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  const GraphIntervalChainReader reader(false, true);
  RuleIntervalLeqSuspendedChainDetector detector;
  PMatcher matcher(const_cast<PDag&>(*context.graph));
  matcher.addRule(interval_chain_pass::loopPattern(interval_chain_pass::suspendedBody()),
                  [&](const PMatcherContext& match) {
                    if (!detector.handle(match, reader, context.detected)) {
                      interval_chain_pass::traceUnreadSuspension(match);
                    }
                  });
  matcher.matchAll();
}

void detectIntervalLeqOrEqChainRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  const GraphIntervalChainReader reader(true);
  RuleIntervalLeqOrEqChainDetector detector;
  PMatcher matcher(const_cast<PDag&>(*context.graph));
  matcher.addRule(interval_chain_pass::loopPattern(interval_chain_pass::batchBody()),
                  [&](const PMatcherContext& match) { (void)detector.handle(match, reader, context.detected); });
  matcher.matchAll();
}

}  // namespace vorlan
