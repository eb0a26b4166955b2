#include "localsearch/rules/intervals/RuleIntervalChainPass.h"

#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/rules/RuleDetection.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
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
  PNode array;
  double constant = 0;
};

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

// A time point, alone or in an integer sum with constants.
std::optional<TimePoint> shiftedTimePoint(PNode x) {
  if (x.type() != kind::kSum) return timePoint(x);
  if (x.subValueType() == subvalue::kFloat) return std::nullopt;
  std::optional<TimePoint> found;
  double constant = x.value();
  for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
    const PNode operand = x.operand(i);
    if (isIntConstant(operand)) {
      constant += operand.value();
    } else if (found) {
      return std::nullopt;
    } else {
      found = timePoint(operand);
      if (!found) return std::nullopt;
    }
  }
  if (found) found->constant = constant;
  return found;
}

struct Precedence {
  TimePoint before;
  TimePoint after;
  std::int64_t offset = 0;  // before + offset <= after
};

std::optional<Precedence> readPrecedence(PNode body) {
  const NodeKind k = body.type();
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
  if (!lessForm && k != kind::kGeq && k != kind::kGt) return std::nullopt;
  const PNode low = lessForm ? body.operand(0) : body.operand(1);
  const PNode high = lessForm ? body.operand(1) : body.operand(0);
  const std::optional<TimePoint> a = shiftedTimePoint(low);
  const std::optional<TimePoint> b = timePoint(high);
  if (!a || !b) return std::nullopt;
  const double offset = a->constant + (k == kind::kLt || k == kind::kGt ? 1 : 0);
  if (!(offset >= -9e15 && offset <= 9e15)) return std::nullopt;
  p.before = *a;
  p.after = *b;
  p.offset = toInt64Saturated(offset);
  return p;
}

std::optional<Precedence> precedenceOf(const PMatcherContext& match) {
  std::optional<Precedence> p = readPrecedence(match.capture(interval_chain_slots::kComparison));
  if (!p || !(p->before.list == p->after.list) || !(p->before.array == p->after.array)) return std::nullopt;
  return p;
}

PAndPattern anyNode(std::int32_t slot) { return PAndPattern(PTrueFilter()).withSubMatch(slot); }

// fun_and(range(slot 1, slot 2), function(argument, body in slot 15)) at
// a node that must hold.
PAndPattern loopPattern() {
  using namespace interval_chain_slots;
  const PAndPattern range(PTypePattern({kind::kRange}),
                          PChildrenPattern(anyNode(static_cast<std::int32_t>(kRangeStart)),
                                           anyNode(static_cast<std::int32_t>(kRangeEnd))));
  const PAndPattern function(
      PTypePattern({kind::kFunction}),
      PChildrenPattern(PAndPattern(PTypePattern({kind::kFunArg})), anyNode(static_cast<std::int32_t>(kComparison))));
  const PAndPattern loop(PTypePattern({kind::kFunAnd}), PChildrenPattern(range, function));
  return PAndPattern(loop, POrPattern(constraintPattern(), andNonFailable(fixedToOnePattern())));
}

}  // namespace interval_chain_pass

std::optional<IntervalChainMatch> GraphIntervalChainReader::readChain(const PMatcherContext& match) const {
  const std::optional<interval_chain_pass::Precedence> p = interval_chain_pass::precedenceOf(match);
  if (!p) return std::nullopt;
  IntervalChainMatch chain;
  chain.list = p->before.list;
  chain.prevIndex = p->before.index;
  chain.nextIndex = p->after.index;
  chain.prevType = p->before.accessor;
  chain.nextType = p->after.accessor;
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
                                                                        const IntervalChainMatch&,
                                                                        std::int64_t offset) const {
  ConstantMatrix single(1);
  single.rows[0][0] = offset;
  return single;
}

std::optional<std::vector<std::uint32_t>> GraphIntervalChainReader::readBatchData(const PMatcherContext&, PNode,
                                                                                  const IntervalChainMatch&) const {
  return std::nullopt;
}

void detectIntervalLeqChainRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  const GraphIntervalChainReader reader;
  RuleIntervalLeqChainDetector detector;
  // The matcher only reads the graph.
  PMatcher matcher(const_cast<PDag&>(*context.graph));
  matcher.addRule(interval_chain_pass::loopPattern(), [&](const PMatcherContext& match) {
    (void)detector.handle(match, reader, context.detected);
  });
  matcher.matchAll();
}

}  // namespace vorlan
