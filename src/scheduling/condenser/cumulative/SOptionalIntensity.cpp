// Guarded intensity reads of optional intervals:
// iif(presence(I), compact_array_sum(I, 0, F), k), the same with a
// minimum, maximum, conjunction or disjunction of the profile over the
// span, or with the profile read at the start, end or length of I,
// at(T, start(I)); an offset added to the read, the condition negated with
// the branches swapped, or a condition on memberships equivalent to the
// presence of I. Each becomes one engine intensity expression with a value
// for the absent case.
#include "scheduling/condenser/cumulative/SOptionalIntensity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace optional_intensity {

bool isIntValued(PNode n) {
  return !n.isEmpty() && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

bool isIntConstant(PNode n) { return !n.isEmpty() && n.type() == kind::kConstant && isIntValued(n); }

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

bool isIntCompactArray(PNode n) { return n.type() == kind::kCompactArray && isIntValued(n); }

// The parts of a guarded read: iif(C, W, K) with W = A or A + offset.
struct GuardedRead {
  PNode interval;   // I
  PNode attribute;  // the start, end or length read (the at form), else null
  PNode read;       // A
  PNode value;      // W
  PNode absent;     // K
  PNode condition;  // C
};

// The intensity of I that `a` reads: an aggregate over I's span, or a
// constant array read at an attribute of I (the attribute returned in
// `attribute`). Null when `a` is neither.
PNode intensityIntervalOf(PNode a, PNode& attribute) {
  attribute = PNode();
  const NodeKind k = a.type();
  if (k == kind::kCompactArraySum || k == kind::kCompactArrayMin || k == kind::kCompactArrayMax ||
      k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr) {
    // Sums, minima and maxima of integers; conjunctions and disjunctions of
    // booleans.
    const bool connective = k == kind::kCompactArrayAnd || k == kind::kCompactArrayOr;
    if (connective ? a.subValueType() != subvalue::kBool : !isIntValued(a)) return PNode();
    if (a.operandCount() != 3) return PNode();
    const PNode i = a.operand(0);
    const PNode zero = a.operand(1);
    const PNode f = a.operand(2);
    if (!isIntervalValued(i) || !isIntConstant(zero) || intConstantValue(zero) != 0 || !isIntCompactArray(f)) {
      return PNode();
    }
    // A sum over a profile that may be negative is not the engine's.
    if (k == kind::kCompactArraySum) {
      const DoubleInterval b = f.getBounds();
      if (b.hi >= b.lo && !(b.lo >= 0)) return PNode();
    }
    return i;
  }
  if (k != kind::kAt || !isIntValued(a) || a.operandCount() < 2) return PNode();
  const PNode array = a.operand(0);
  if ((array.type() != kind::kConstArray && array.type() != kind::kCompactArray) || !isIntValued(array)) return PNode();
  PNode interval;
  for (std::uint32_t j = 1; j < a.operandCount(); ++j) {
    const PNode x = a.operand(j);
    const NodeKind xk = x.type();
    if ((xk == kind::kStart || xk == kind::kEnd || xk == kind::kLength) && x.operandCount() == 1 &&
        isIntervalValued(x.operand(0))) {
      if (!attribute.isEmpty()) return PNode();
      attribute = x;
      interval = x.operand(0);
    } else if (!isIntConstant(x)) {
      return PNode();
    }
  }
  return interval;
}

// iif(C, W, K) or iif(not(C), K, W) of boolean or integer value, C a
// presence condition, K a boolean or integer constant, W an intensity read
// or its one-operand integer sum.
std::optional<GuardedRead> readGuarded(PNode root) {
  if (root.type() != kind::kIf || !isIntValued(root) || root.operandCount() != 3) return std::nullopt;
  PMatcherContext context;
  for (const bool negated : {false, true}) {
    GuardedRead g;
    PNode c = root.operand(0);
    if (negated) {
      if (c.type() != kind::kNot || c.operandCount() != 1) return std::nullopt;
      c = c.operand(0);
    }
    g.condition = c;
    g.value = root.operand(negated ? 2 : 1);
    g.absent = root.operand(negated ? 1 : 2);
    if (!isIntConstant(g.absent)) continue;
    g.read = g.value;
    if (g.value.type() == kind::kSum && g.value.operandCount() == 1 && isIntValued(g.value)) g.read = g.value.operand(0);
    g.interval = intensityIntervalOf(g.read, g.attribute);
    if (g.interval.isEmpty()) continue;
    context = PMatcherContext{};
    context.root = c;
    if (!presenceConditionPattern().match(c, context)) continue;
    return g;
  }
  return std::nullopt;
}

// a - b, or nothing when it leaves the 64-bit range.
bool differenceFits(std::int64_t a, std::int64_t b, std::int64_t& d) {
  const __int128 x = static_cast<__int128>(a) - b;
  if (x > INT64_MAX || x < INT64_MIN) return false;
  d = static_cast<std::int64_t>(x);
  return true;
}

}  // namespace optional_intensity

void SCondenser::detectOptionalIntervalIntensities() {
  using namespace optional_intensity;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kIf}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readGuarded(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const auto g = readGuarded(context.root);
    if (!g) return;
    // The condition holds exactly when the interval is present.
    const auto [l1, l2] = presenceLiteralsOf(g->condition);
    const Literal p(g->interval, -1);
    const bool conditionGivesPresence = literalIsTrue(p) || (!l1.node.isEmpty() && logNet.entails(l1, false, p)) ||
                                        (!l2.node.isEmpty() && logNet.entails(l2, false, p));
    const bool presenceGivesCondition = (l1.node.isEmpty() || logNet.entails(p, false, l1)) &&
                                        (l2.node.isEmpty() || logNet.entails(p, false, l2));
    if (l1.node.isEmpty() || !conditionGivesPresence || !presenceGivesCondition) return;

    const NodeKind wk = g->value.type();
    const std::int64_t offset =
        (wk == kind::kSum || wk == kind::kScalarSum) && isIntValued(g->value) ? toInt64Saturated(g->value.value()) : 0;
    IntensityFunction d;
    d.lo = kIntMinusInfinity;
    d.hi = kIntPlusInfinity;
    if (!g->attribute.isEmpty()) {
      const NodeKind ak = g->attribute.type();
      d.kind = ak == kind::kEnd      ? IntensityFunction::kAtEnd
               : ak == kind::kLength ? IntensityFunction::kAtLength
                                     : IntensityFunction::kAtStart;
      if (!attributeFunctionOf(*this, g->read, g->interval, g->attribute, d.function)) return;
    } else {
      const NodeKind ak = g->read.type();
      d.kind = ak == kind::kCompactArrayMin   ? IntensityFunction::kMin
               : ak == kind::kCompactArrayMax ? IntensityFunction::kMax
               : ak == kind::kCompactArrayAnd ? IntensityFunction::kAnd
               : ak == kind::kCompactArrayOr  ? IntensityFunction::kOr
                                              : IntensityFunction::kSum;
      d.function = internConstantArrayFunction(g->read.operand(2));
    }
    auto node = std::make_unique<CPNodeOptItvIntensityExpr>(intervalVarOf(VarKey(g->interval)), d, offset,
                                                             toInt64Saturated(g->absent.value()));
    node->defined.push_back(context.root);
    node->read.push_back(g->interval);
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

SIntegerVar* createOptionalIntensityValue(SModel& m, SIntegerVar* v, std::int64_t offset, std::int64_t absentValue) {
  using namespace optional_intensity;
  std::int64_t shifted = 0;
  if (offset == 0) return m.createEnumValueExpr(v, absentValue);
  if (differenceFits(absentValue, offset, shifted)) return m.createPlusConstant(m.createEnumValueExpr(v, shifted), offset);
  // The absent value less the offset leaves the integers: shift the
  // intensity first, so that the absent value is taken as it is.
  return m.createEnumValueExpr(m.createPlusConstant(v, offset), absentValue);
}

bool CPNodeOptItvIntensityExpr::build(SchedulingTranslator& translator) {
  if (defined.empty()) return false;
  SIntervalVar* j = translator.intervalVarOf(interval);
  if (j == nullptr) return false;
  SIntegerVar* v = descriptor.build(translator, j);
  if (v == nullptr) return false;
  translator.recordTranslation(defined.front(), createOptionalIntensityValue(translator.model(), v, offset, absentValue),
                               true, false);
  return true;
}

std::string CPNodeOptItvIntensityExpr::toString(const SCondenser&) const {
  const std::string node = "#" + (read.empty() ? std::string() : std::to_string(read.front().index));
  const std::string function = "F" + std::to_string(descriptor.function);
  std::string s = "value(";
  switch (descriptor.kind) {
    case IntensityFunction::kSum:
    case IntensityFunction::kMin:
    case IntensityFunction::kMax:
    case IntensityFunction::kAnd:
    case IntensityFunction::kOr:
      s += std::string(intensityKindName(descriptor.kind)) + "(" + node + ", " + function + ")";
      break;
    case IntensityFunction::kAtStart:
    case IntensityFunction::kAtEnd:
    case IntensityFunction::kAtLength:
      s += "at(" + function + ", " + intensityKindName(descriptor.kind) + "(" + node + "))";
      break;
    default:
      break;
  }
  return s + ", " + std::to_string(absentValue) + ")";
}

}  // namespace vorlan
