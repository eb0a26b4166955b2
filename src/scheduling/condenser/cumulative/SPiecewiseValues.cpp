// Piecewise-linear costs of an optional interval's start, end or length,
// guarded by the interval's presence: iif(C, piecewise(xs, ys, start(I)), d),
// iif(not(C), d, piecewise(...)) or the float product C * piecewise(...)
// with factor 1 (absent value 0), C being the presence of I (a presence
// condition equivalent to it) or a membership contains(S, k) (the copy of I
// present exactly when S holds k). Each becomes one engine piecewise
// expression over the interval's attribute with a value for the absent
// case.
#include "scheduling/condenser/cumulative/SPiecewiseValues.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace piecewise_values {

bool isFloatValued(PNode n) { return !n.isEmpty() && n.subValueType() == subvalue::kFloat; }

bool isIntConstant(PNode n) {
  return !n.isEmpty() && n.type() == kind::kConstant &&
         (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

bool isFloatConstant(PNode n) { return !n.isEmpty() && n.type() == kind::kConstant && isFloatValued(n); }

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

std::vector<double> valuesOf(PNode array) {
  const auto values = array.coefficients();
  return std::vector<double>(values.begin(), values.end());
}

// The parts of a guarded evaluation.
struct GuardedPiecewise {
  PNode interval;    // I
  PNode collection;  // S of contains(S, k), else null
  std::int64_t element = -1;
  PNode condition;  // C
  PNode attribute;  // start(I), end(I) or length(I)
  PNode piecewise;  // W
  PNode absent;     // d, null in the product form
};

// piecewise(const_array, const_array, start/end/length(I)).
bool readFunction(PNode w, GuardedPiecewise& g) {
  if (w.isEmpty() || w.type() != kind::kPiecewise || w.operandCount() != 3) return false;
  if (w.operand(0).type() != kind::kConstArray || w.operand(1).type() != kind::kConstArray) return false;
  const PNode a = w.operand(2);
  const NodeKind ak = a.type();
  if ((ak != kind::kStart && ak != kind::kEnd && ak != kind::kLength) || a.operandCount() != 1) return false;
  if (!isIntervalValued(a.operand(0))) return false;
  g.piecewise = w;
  g.attribute = a;
  g.interval = a.operand(0);
  return true;
}

// contains(S, k) over a list or set, else a presence condition.
bool readCondition(PNode c, GuardedPiecewise& g) {
  if (c.isEmpty()) return false;
  g.condition = c;
  g.collection = PNode();
  g.element = -1;
  if (c.type() == kind::kContains && c.operandCount() == 2) {
    const PNode s = c.operand(0);
    const PNode k = c.operand(1);
    if ((s.type() == kind::kList || s.type() == kind::kSet) && isIntConstant(k)) {
      g.collection = s;
      g.element = toInt64Saturated(k.value());
      return true;
    }
  }
  PMatcherContext context;
  context.root = c;
  return presenceConditionPattern().match(c, context);
}

// The root forms in their order: the product with factor 1, iif(C, W, d),
// iif(not(C), d, W).
std::optional<GuardedPiecewise> readGuarded(PNode root) {
  if (!isFloatValued(root) || root.isFailable()) return std::nullopt;
  GuardedPiecewise g;
  if (root.type() == kind::kProduct) {
    if (root.operandCount() != 2 || !(root.value() == 1.0)) return std::nullopt;
    for (const std::uint32_t w : {1u, 0u}) {
      if (readFunction(root.operand(w), g) && readCondition(root.operand(1 - w), g)) return g;
    }
    return std::nullopt;
  }
  if (root.type() != kind::kIf || root.operandCount() != 3) return std::nullopt;
  if (readCondition(root.operand(0), g) && readFunction(root.operand(1), g) && isFloatConstant(root.operand(2))) {
    g.absent = root.operand(2);
    return g;
  }
  const PNode c = root.operand(0);
  if (c.type() == kind::kNot && c.operandCount() == 1 && readCondition(c.operand(0), g) &&
      isFloatConstant(root.operand(1)) && readFunction(root.operand(2), g)) {
    g.absent = root.operand(1);
    return g;
  }
  return std::nullopt;
}

// What the engine function accepts: as many values as breakpoints, at
// least two, breakpoints that are numbers and never decrease.
bool isFunction(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.size() != ys.size() || xs.size() < 2) return false;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (std::isnan(xs[i]) || (i > 0 && xs[i] < xs[i - 1])) return false;
  }
  return true;
}

}  // namespace piecewise_values

void SCondenser::detectPiecewiseValues() {
  using namespace piecewise_values;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kProduct, kind::kIf}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readGuarded(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const auto g = readGuarded(context.root);
    if (!g) return;
    std::uint32_t var = 0;
    if (!g->collection.isEmpty()) {
      // The copy of I present exactly when S holds the value.
      const std::int64_t v = g->element;
      if (v < 0 || v >= collectionVarOf(g->collection).universeSize) return;
      var = intervalVarOf(VarKey(g->interval, g->collection, static_cast<std::int32_t>(v)));
    } else {
      // The condition holds exactly when the interval is present.
      const auto [l1, l2] = presenceLiteralsOf(g->condition);
      const Literal p(g->interval, -1);
      const bool conditionGivesPresence = literalIsTrue(p) || (!l1.node.isEmpty() && logNet.entails(l1, false, p)) ||
                                          (!l2.node.isEmpty() && logNet.entails(l2, false, p));
      const bool presenceGivesCondition = (l1.node.isEmpty() || logNet.entails(p, false, l1)) &&
                                          (l2.node.isEmpty() || logNet.entails(p, false, l2));
      if (l1.node.isEmpty() || !conditionGivesPresence || !presenceGivesCondition) return;
      var = intervalVarOf(VarKey(g->interval));
    }
    const std::vector<double> xs = valuesOf(g->piecewise.operand(0));
    const std::vector<double> ys = valuesOf(g->piecewise.operand(1));
    if (!isFunction(xs, ys)) return;
    const NodeKind ak = g->attribute.type();
    const std::int32_t attribute = ak == kind::kStart ? CPNodePiecewiseExpr::kStart
                                   : ak == kind::kEnd ? CPNodePiecewiseExpr::kEnd
                                                      : CPNodePiecewiseExpr::kLength;
    const double absentValue = g->absent.isEmpty() ? 0.0 : g->absent.value();
    auto node = std::make_unique<CPNodePiecewiseExpr>(internPiecewise(xs, ys), var, attribute, absentValue,
                                                      g->piecewise.isFailable());
    node->defined.push_back(context.root);
    const PNode modelNode = intervalVars[var].key.node;
    if (!modelNode.isEmpty()) node->read.push_back(modelNode);
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

bool CPNodePiecewiseExpr::build(SchedulingTranslator& translator) {
  if (defined.empty() || function >= translator.enginePiecewises().size()) return false;
  SModel& m = translator.model();
  SConstantPiecewise* f = translator.enginePiecewises()[function];
  SIntervalVar* j = translator.intervalVarOf(interval);
  if (f == nullptr || j == nullptr) return false;
  SIntegerVar* a = attribute == kStart ? m.createIntervalStart(j)
                   : attribute == kEnd ? m.createIntervalEnd(j)
                                       : m.createIntervalLength(j);
  if (failable == 0) {
    // The function never fails: the attribute lies within its breakpoints.
    const Int64Interval span = toIntInterval(makeDoubleInterval(f->xs.front(), f->xs.back()));
    a->setRange(span.lo, span.hi);
  }
  SFloatVar* v = m.createAtConstantPiecewise(f, a);
  if (!v->isPresent()) {
    if (v->isAbsent()) {
      v = m.getFloatConstant(absentValue);
    } else {
      v = static_cast<SFloatVar*>(m.addExpression(m.create<SFloatValueExpr>(v, absentValue)));
    }
  }
  translator.recordTranslation(defined.front(), v, true, false);
  return true;
}

}  // namespace vorlan
