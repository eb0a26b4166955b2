// The time-lag rule and the load rule of the route dimension detection,
// and the registration of what the load rule records.
//
// Both rules run on the presolve graph and only record what they find. The
// shapes are those the graph holds after the local search's preprocessing:
// a running sum written over range(0, count(L)) whose body reads the list
// only through L[i] has been rewritten there into a pure_fun_array over L
// itself whose body reads the element argument, so both array kinds are
// accepted for the running sum.
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "localsearch/routing/DimensionDetection.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// Capture slots of the time-lag rule.
enum LagSlot : std::uint32_t { kLagSum = 0, kFamily = 1, kLater = 2, kEarlier = 3 };
// Capture slots of the load rule.
enum WeightSlot : std::uint32_t {
  kCapacity = 0,
  kSequence = 1,
  kWeight = 2,
  kCheckArgument = 3,
  kStepArgument = 4,
  kRunningArgument = 5,
};

PTypePattern typeIs(std::vector<NodeKind> kinds) { return PTypePattern(std::move(kinds)); }
PSubValueTypePattern boolOrInt() { return PSubValueTypePattern({subvalue::kBool, subvalue::kInt}); }
PSubValueTypePattern intValued() { return PSubValueTypePattern({subvalue::kInt}); }

// A node whose folded constant term is exactly `value`.
auto constantTermIs(double value) {
  return PLambdaPatternWithoutMatcher([value](const PNode& n) { return n.value() == value; });
}

// A boolean or integer constant, captured in `slot`.
PAndPattern integralConstant(std::uint32_t slot) {
  return PAndPattern(typeIs({kind::kConstant}), boolOrInt(), PSubMatchFilter(slot));
}

// T(x) = at(M, find(F, x), index_of(at_list|at_set(F, find(F, x)), x)):
// the value of the array of arrays M at the collection of F holding x and
// at x's position in it. F is shared by every use (one slot), x goes to
// `elementSlot`.
PAndPattern timeOf(std::uint32_t elementSlot) {
  const PAndPattern family(typeIs({kind::kCollectionFamily}), PSubMatchFilter(kFamily));
  const PAndPattern element = integralConstant(elementSlot);
  const PAndPattern find(typeIs({kind::kFind}), PChildrenPattern(family, element));
  const PAndPattern collection(typeIs({kind::kAtList, kind::kAtSet}), PChildrenPattern(family, find));
  const PAndPattern position(typeIs({kind::kIndexOf}), PChildrenPattern(collection, element));
  return PAndPattern(typeIs({kind::kAt}), PChildrenPattern(typeIs({kind::kArrayOfArrays}), find, position));
}

// A nonnegative integral constant as an element value; false otherwise.
bool elementValue(const PNode& node, std::uint32_t& value) {
  const double v = std::trunc(node.value());
  if (!(v >= 0) || v > static_cast<double>(UINT32_MAX)) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// --- Load rule: finding the weight parameter

// Whether `node` is a function argument of boolean or integer value type.
bool isIntegralArgument(const PNode& node) {
  return node.type() == kind::kFunArg && (node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt);
}

bool isConstantArray(const PNode& node) {
  return node.type() == kind::kConstArray || node.type() == kind::kCompactArray;
}

bool isIntegerAtOfTwo(const PNode& node) {
  return node.type() == kind::kAt && node.subValueType() == subvalue::kInt && node.operandCount() == 2;
}

// The element that `index` stands for, or the empty handle: an argument
// when the elements are iterated, a read list[argument] (either operand
// order) when the positions are.
PNode parameterOf(const PNode& index, const PNode& list, bool positions) {
  if (!positions) return isIntegralArgument(index) ? index : PNode{};
  if (!isIntegerAtOfTwo(index)) return PNode{};
  const PNode a = index.operand(0);
  const PNode b = index.operand(1);
  if ((a == list && isIntegralArgument(b)) || (b == list && isIntegralArgument(a))) return index;
  return PNode{};
}

// The weight parameter read inside `weight`: the one element every
// qualifying read W[e] of a constant array uses (walked depth first, each
// node once). Empty when there is no such read or two reads use different
// elements, and also when the weight reads the running total or, over
// positions, the position other than through the element read: the
// weight would then be no function of the element alone, and a table of
// it by element would be wrong.
PNode findWeightParameter(const PNode& weight, const PNode& list, const PNode& stepArgument,
                          const PNode& runningArgument, bool positions) {
  PNode parameter;
  std::vector<PNode> stack{weight};
  std::unordered_set<std::uint32_t> seen;
  const auto firstVisit = [&seen](const PNode& n) { return seen.insert(n.index).second; };
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    if (!firstVisit(n)) continue;
    if (isIntegerAtOfTwo(n)) {
      for (std::uint32_t k = 0; k < 2; ++k) {
        if (!isConstantArray(n.operand(k))) continue;
        const PNode p = parameterOf(n.operand(1 - k), list, positions);
        if (p.isEmpty()) continue;
        if (!parameter.isEmpty() && !(parameter == p)) return PNode{};
        parameter = p;
        break;
      }
    }
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) stack.push_back(n.operand(i));
  }
  if (parameter.isEmpty() || parameter == runningArgument) return PNode{};
  stack.assign({weight});
  seen.clear();
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    if (n == parameter || !firstVisit(n)) continue;
    if (n == runningArgument || (positions && n == stepArgument)) return PNode{};
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) stack.push_back(n.operand(i));
  }
  return parameter;
}

void recordWeight(const PMatcherContext& context, DimensionMatches& out) {
  if (!context.isBound(kCapacity) || !context.isBound(kSequence) || !context.isBound(kWeight) ||
      !context.isBound(kStepArgument) || !context.isBound(kRunningArgument)) {
    return;
  }
  const PNode sequence = context.capture(kSequence);
  PNode list;
  bool positions = false;
  if (sequence.type() == kind::kList) {
    list = sequence;
  } else if (sequence.type() == kind::kRange && sequence.operandCount() == 2 &&
             sequence.operand(1).type() == kind::kCount && sequence.operand(1).operandCount() >= 1 &&
             sequence.operand(1).operand(0).type() == kind::kList) {
    list = sequence.operand(1).operand(0);
    positions = true;
  } else {
    return;
  }
  const PNode weight = context.capture(kWeight);
  const PNode parameter = findWeightParameter(weight, list, context.capture(kStepArgument),
                                              context.capture(kRunningArgument), positions);
  if (parameter.isEmpty()) return;
  WeightMatch m;
  m.weighedList = static_cast<std::int32_t>(list.index);
  m.weightRoot = static_cast<std::int32_t>(weight.index);
  m.weightParameter = static_cast<std::int32_t>(parameter.index);
  m.capacity = context.capture(kCapacity).value();
  out.weights.push_back(m);
}

}  // namespace

void DimensionPatternDetector::addTimeLagRule() {
  // scalar_sum(+T(b), -T(c)) or scalar_sum(-T(c), +T(b)), any constant term.
  const PAndPattern laterFirst(PCoeffPattern<double>({1.0, -1.0}), PChildrenPattern(timeOf(kLater), timeOf(kEarlier)));
  const PAndPattern earlierFirst(PCoeffPattern<double>({-1.0, 1.0}),
                                 PChildrenPattern(timeOf(kEarlier), timeOf(kLater)));
  const PAndPattern lagSum(typeIs({kind::kScalarSum}), PSubMatchFilter(kLagSum), POrPattern(laterFirst, earlierFirst));
  const PAndPattern root(typeIs({kind::kMax}), constantTermIs(0.0), PChildrenPattern(lagSum));
  DimensionMatches* out = out_;
  matcher_->addRule(root, [out](const PMatcherContext& context) {
    if (!context.isBound(kLagSum) || !context.isBound(kFamily) || !context.isBound(kLater) ||
        !context.isBound(kEarlier)) {
      return;
    }
    TimeLag lag;
    if (!elementValue(context.capture(kEarlier), lag.earlier) || !elementValue(context.capture(kLater), lag.later)) {
      return;
    }
    lag.family = context.capture(kFamily).index;
    lag.lag = -context.capture(kLagSum).value();
    out->lags.push_back(lag);
  });
}

void DimensionPatternDetector::addWeightRule() {
  const PAndPattern zero(typeIs({kind::kConstant}), boolOrInt(), PNodeIntConstantPattern(0));
  const PAndPattern stepArgument(typeIs({kind::kFunArg}), PSubMatchFilter(kStepArgument));
  const PAndPattern runningArgument(typeIs({kind::kFunArg}), PSubMatchFilter(kRunningArgument));
  // running + weight (either order, nothing added): the total after one
  // more element.
  const PAndPattern step(typeIs({kind::kSum}), intValued(), constantTermIs(0.0),
                         PUnorderedChildrenPattern(runningArgument, PSubMatchFilter(kWeight)));
  const PAndPattern lambda(typeIs({kind::kFunction}), boolOrInt(),
                           PChildrenPattern(stepArgument, runningArgument, step));
  const PAndPattern sequence(typeIs({kind::kList, kind::kRange}), PSubMatchFilter(kSequence));
  const PAndPattern totals(typeIs({kind::kFunArray, kind::kPureFunArray}), boolOrInt(),
                           PChildrenPattern(sequence, lambda, zero));
  const PAndPattern position(typeIs({kind::kFunArg}), PSubMatchFilter(kCheckArgument));
  const PAndPattern total(typeIs({kind::kAt}), PChildrenPattern(totals, position));
  const PAndPattern capacity(typeIs({kind::kConstant}), PSubMatchFilter(kCapacity));
  const POrPattern comparison(PAndPattern(typeIs({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(total, capacity)),
                              PAndPattern(typeIs({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(capacity, total)));
  const PAndPattern check(typeIs({kind::kFunction}), boolOrInt(), PChildrenPattern(position, comparison));
  const PAndPattern root(typeIs({kind::kFunAnd}), PConstraintPattern(),
                         PChildrenPattern(typeIs({kind::kList, kind::kRange}), check));
  DimensionMatches* out = out_;
  matcher_->addRule(root, [out](const PMatcherContext& context) { recordWeight(context, *out); });
}

void registerWeightMatch(RoutingDimensions& registry, const WeightMatch& match) {
  if (registry.kernel() == nullptr || match.weighedList < 0 || match.weightRoot < 0 || match.weightParameter < 0) {
    return;
  }
  auto element = std::make_unique<PickUpAndDeliveryWeightFixedFields>();
  element->weighedList = static_cast<NodeIndex>(match.weighedList);
  element->weightRoot = static_cast<NodeIndex>(match.weightRoot);
  element->weightParameter = static_cast<NodeIndex>(match.weightParameter);
  element->capacity = match.capacity;
  DimensionElementFixedFields* held = registry.addOrMerge(std::move(element));
  if (held->kind() != DimensionElementFixedFields::kPickUpAndDeliveryWeight) return;
  registry.attach(static_cast<NodeIndex>(match.weighedList), static_cast<PickUpAndDeliveryWeightFixedFields&>(*held));
}

}  // namespace vorlan
