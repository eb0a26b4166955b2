// Capacity dimensions of the routing candidates: a capacity constraint on
// the weighted load of each route, collected over the whole model, then
// attached to the candidates whose every route is bounded by the same
// weights.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "routing/detect/CapacityReading.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kSlotLoadSum = 0;
constexpr std::uint32_t kSlotLoadList = 1;
constexpr std::uint32_t kSlotElement = 2;
constexpr std::uint32_t kSlotWeights = 3;

PAndPattern intFunArg(std::uint32_t slot) {
  return PAndPattern(PTypePattern({kind::kFunArg}), PSubValueTypePattern({subvalue::kInt, subvalue::kBool}))
      .withSubMatch(slot);
}

// fun_sum(x, v => w[v]) with w a constant array.
PAndPattern weightSumRule() {
  const PAndPattern read = PAndPattern(
      PTypePattern({kind::kAt}),
      PChildrenPattern(PAndPattern(PTypePattern({kind::kConstArray})).withSubMatch(kSlotWeights), PSubMatchFilter(kSlotElement)));
  const PAndPattern function = PAndPattern(PTypePattern({kind::kFunction}), PChildrenPattern(intFunArg(kSlotElement), read));
  return PAndPattern(PTypePattern({kind::kFunSum}),
                     PChildrenPattern(PAndPattern(PTypePattern({kind::kList})).withSubMatch(kSlotLoadList), function))
      .withSubMatch(kSlotLoadSum);
}

bool isUpperBoundComparison(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// The capacity a load of `weights` keeps under `bound` read by a
// comparison of kind k of the load plus `offset` (acceptedCapacity: the
// largest load the model's own check accepts).
double capacityUnder(NodeKind k, double bound, PNode weights, double offset = 0.0, double factor = 1.0) {
  bool integral = weights.type() == kind::kConstArray && offset == std::floor(offset);
  for (std::uint32_t i = 0; integral && i < weights.coefficientCount(); ++i) {
    integral = weights.coefficient(i) == std::floor(weights.coefficient(i));
  }
  return acceptedCapacity(k, bound, offset, integral, factor);
}

// The load of one route written over every customer, the sum of
// demand[c] * contains(L, c) (the presolve writes iif(contains(L, c),
// demand[c], 0) so too): the list and the weight of each of its values;
// no list when an operand is anything else, a weight is negative, or a
// value is out of the list's domain.
struct ContainsLoad {
  PNode list;
  std::vector<double> weights;
};

ContainsLoad containsLoad(PNode sum, std::string* why = nullptr) {
  ContainsLoad load;
  const auto stop = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return load;
  };
  if (sum.type() != kind::kScalarSum || sum.operandCount() == 0 || sum.coefficientCount() != sum.operandCount())
    return load;
  PNode list;
  std::vector<double> weights;
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    // A demand kept as a product, 1 * product(25, contains(L, c)) beside
    // the float demands of its table, weighs its factor.
    double factor = 1.0;
    const PNode o = unscaledSide(sum.operand(i), factor);
    if (o.type() != kind::kContains || o.operandCount() != 2 || o.operand(0).type() != kind::kList ||
        o.operand(1).type() != kind::kConstant)
      return stop(o.toShortString() + " is no customer's membership in a route");
    if (i == 0) {
      list = o.operand(0);
      weights.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, collectionDomainSizeOf(list))), 0.0);
    }
    if (o.operand(0) != list) return stop("it sums the memberships of two routes");
    const double value = o.operand(1).value();
    const double w = sum.coefficient(i) * factor;
    if (!(w >= 0) || !std::isfinite(w)) {
      std::ostringstream text;
      text << "the demand " << w << " of customer " << value << " is negative";
      return stop(text.str());
    }
    if (!(value >= 0) || value != std::floor(value) || !(value < static_cast<double>(weights.size())))
      return stop(o.toShortString() + " reads no customer of the route");
    weights[static_cast<std::size_t>(value)] += w;
  }
  load.list = list;
  load.weights = std::move(weights);
  return load;
}

// The list of a candidate whose membership `side` reads among its
// operands, a scalar sum.
PNode touchedList(PNode side, const std::vector<VrpCandidate>& candidates) {
  if (side.type() != kind::kScalarSum) return PNode{};
  for (const PNode o : side.operands()) {
    if (o.type() != kind::kContains || o.operandCount() != 2 || o.operand(0).type() != kind::kList) continue;
    for (const VrpCandidate& c : candidates) {
      if (c.lists.contains(o.operand(0))) return o.operand(0);
    }
  }
  return PNode{};
}

}  // namespace

void VrpDetector::findSumCapacities() {
  capacityBounds_.clear();
  struct WeightSum {
    PNode sum, list, weights;
  };
  std::vector<WeightSum> sums;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(weightSumRule(), [&sums](const PMatcherContext& context) {
      sums.push_back({context.capture(kSlotLoadSum), context.capture(kSlotLoadList), context.capture(kSlotWeights)});
    });
    matcher.matchAll();
  }
  for (const WeightSum& s : sums) {
    // Weights that may be negative would let a load shrink along the route.
    const bool nonNegative = s.weights.upper() < s.weights.lower() || s.weights.lower() >= 0;
    if (!nonNegative) continue;
    // The comparisons of the sum, or of a positive multiple of it.
    std::vector<std::pair<PNode, double>> parents;
    for (const PNode p : s.sum.parents()) {
      double factor = 1.0;
      if (p.type() == kind::kProduct && unscaledSide(p, factor) == s.sum && factor != 1.0) {
        for (const PNode q : p.parents()) parents.emplace_back(q, factor);
      } else {
        parents.emplace_back(p, 1.0);
      }
    }
    for (const auto& [p, factor] : parents) {
      if (!p.isConstraint() || !isUpperBoundComparison(p.type()) || p.operandCount() != 2) continue;
      double read = 1.0;
      if (unscaledSide(p.operand(0), read) != s.sum || read != factor) continue;
      const PNode bound = p.operand(1);
      if (bound.type() != kind::kConstant || !(bound.value() > 0)) continue;
      // Every bound is kept, the tightest is the route's (attachCapacities).
      capacityBounds_.push_back({s.list, capacityUnder(p.type(), bound.value(), s.weights, 0.0, factor), s.weights});
    }
  }
  // Loads over every customer: one weight table per distinct weights, so
  // that routes with the same demands share one dimension.
  std::vector<std::pair<std::vector<double>, PNode>> tables;
  const auto tableOf = [&](const std::vector<double>& values) {
    for (const auto& [known, node] : tables) {
      if (known == values) return node;
    }
    const bool integral = std::all_of(values.begin(), values.end(), [](double w) { return w == std::floor(w); });
    const PNode weights = dag_->addNode(kind::kConstArray, integral ? subvalue::kInt : subvalue::kFloat);
    weights.appendCoefficients(values);
    weights.refreshFloatBounds();
    weights.updateFailableByKind();
    tables.emplace_back(values, weights);
    return weights;
  };
  // The same weight for every customer, sum(x, v => K): K per visit.
  const std::uint32_t nodes = dag_->nodeCount();
  for (std::uint32_t k = 0; k < nodes; ++k) {
    const PNode sum = dag_->node(k);
    if (sum.type() != kind::kFunSum || sum.operandCount() != 2 || sum.operand(0).type() != kind::kList) continue;
    const PNode f = sum.operand(1);
    if (f.type() != kind::kFunction || f.operandCount() != 2 || f.operand(1).type() != kind::kConstant) continue;
    const double weight = f.operand(1).value();
    const std::uint32_t n = collectionDomainSize(sum.operand(0));
    if (!(weight >= 0) || !std::isfinite(weight) || n == 0) continue;
    for (const PNode p : parentsOf(sum)) {
      if (!p.isConstraint() || !isUpperBoundComparison(p.type()) || p.operandCount() != 2 || p.operand(0) != sum) continue;
      const PNode bound = p.operand(1);
      if (bound.type() != kind::kConstant || !(bound.value() > 0)) continue;
      const PNode table = tableOf(std::vector<double>(n, weight));
      capacityBounds_.push_back({sum.operand(0), capacityUnder(p.type(), bound.value(), table), table});
    }
  }
  for (std::uint32_t k = 0; k < nodes; ++k) {
    const PNode p = dag_->node(k);
    if (!p.isConstraint() || p.operandCount() != 2) continue;
    // A comparison over a route's memberships that is no load bounded by
    // a constant leaves the route without that capacity: the report says
    // which.
    const auto unread = [&](PNode side, const std::string& why) {
      if (auto* os = trace(TraceChannel::Vrp, 2)) {
        *os << "Capacity: the load " << side.toShortString() << " under " << p.toShortString()
            << " is not read as a route's load: " << why << std::endl;
      }
    };
    // C > load and C >= load bound the load as load < C and load <= C do.
    // 4 * load < 400 bounds the load at four times its value.
    const NodeKind t0 = p.type();
    double factor = 1.0;
    const bool reversed = (t0 == kind::kGeq || t0 == kind::kGt || t0 == kind::kDoubleGeq || t0 == kind::kDoubleGt) &&
                          p.operand(0).type() == kind::kConstant &&
                          !containsLoad(unscaledSide(p.operand(1), factor)).list.isEmpty();
    const bool upper = isUpperBoundComparison(p.type()) || reversed;
    const PNode loadSide = unscaledSide(p.operand(reversed ? 1 : 0), factor);
    if (!upper) {
      const NodeKind t = p.type();
      const bool comparison = t == kind::kGeq || t == kind::kGt || t == kind::kDoubleGeq || t == kind::kDoubleGt ||
                              t == kind::kEq || t == kind::kNeq || t == kind::kDoubleEq;
      if (!comparison) continue;
      for (const PNode side : {p.operand(0), p.operand(1)}) {
        if (!touchedList(side, candidates_).isEmpty()) unread(side, "it is not bounded from above by a constant");
      }
      continue;
    }
    const PNode bound = p.operand(reversed ? 0 : 1);
    if (!touchedList(bound, candidates_).isEmpty()) {
      unread(bound, "it is bounded from below");
      continue;
    }
    std::string why;
    ContainsLoad load = containsLoad(loadSide, &why);
    if (load.list.isEmpty()) {
      if (!touchedList(loadSide, candidates_).isEmpty() && !why.empty()) unread(loadSide, why);
      continue;
    }
    if (bound.type() != kind::kConstant) {
      unread(loadSide, "its bound " + bound.toShortString() + " is no constant");
      continue;
    }
    // factor * (load + constant) <= bound.
    const PNode table = tableOf(load.weights);
    const double capacity = capacityUnder(p.type(), bound.value(), table, loadSide.value(), factor);
    if (!(capacity > 0)) continue;
    capacityBounds_.push_back({load.list, capacity, table});
  }
}

void VrpDetector::attachCapacities(std::uint32_t runningLoad) {
  for (VrpCandidate& candidate : candidates_) {
    if (candidate.status == VrpCandidate::kClosedTour) continue;
    NodeOrderedMap<NodeOrderedMap<double>> byWeights;
    for (const CapacityBound& b : capacityBounds_) {
      if (b.weights.nbValues() < candidate.nbElements || !candidate.lists.contains(b.list)) continue;
      NodeOrderedMap<double>& perList = byWeights[b.weights];
      if (const double* present = perList.find(b.list)) {
        if (b.capacity < *present) perList.set(b.list, b.capacity);
      } else {
        perList.set(b.list, b.capacity);
      }
    }
    std::vector<CapacityDimension>& target =
        runningLoad == 0 ? candidate.capacityDimensions : candidate.runningLoadCapacityDimensions;
    for (const auto& [weights, perList] : byWeights) {
      if (perList.size() >= candidate.lists.size()) target.push_back({weights, perList});
    }
  }
}

}  // namespace vorlan

// --- Capacities on the running load ---

namespace vorlan {

namespace {

// Capture slots of the running-load rules.
enum LoadSlot : std::uint32_t {
  kLoadRoot = 0,
  kLoadList = 1,
  kLoadWeights = 2,
  kLoadCapacity = 3,
  kLoadThreshold = 4,
  kLoadPosition = 5,    // the argument k of the check
  kLoadElement = 6,     // the argument i of the prefix sum
  kLoadAccumulator = 7,
  kLoadRangeEnd = 8,    // K of the checked range
  kLoadCum = 9,
  kLoadCumEnd = 10,     // K of the prefix sums' range
  kLoadFixedPosition = 11,
};

PTypePattern loadType(NodeKind k) { return PTypePattern({k}); }

PAndPattern loadIntOf(NodeKind k) {
  return PAndPattern(loadType(k), PSubValueTypePattern({subvalue::kInt, subvalue::kBool}));
}

PAndPattern theLoadList() { return PAndPattern(loadType(kind::kList), PSubMatchFilter(kLoadList)); }

// range(0, count(x)) or range(0, K), K in `endSlot`.
PAndPattern loadRange(bool countForm, std::uint32_t endSlot) {
  const PNodeIntConstantPattern zero(0);
  if (countForm) {
    return PAndPattern(loadType(kind::kRange),
                       PChildrenPattern(zero, PAndPattern(loadType(kind::kCount), PChildrenPattern(theLoadList()))));
  }
  return PAndPattern(loadType(kind::kRange), PChildrenPattern(zero, loadIntOf(kind::kConstant).withSubMatch(endSlot)));
}

// fun_array(range, (i, acc) => acc + w[x[i]], 0): cum[k] is the load after
// the first k + 1 elements of x.
PAndPattern prefixLoads(bool countForm) {
  const PAndPattern read = PAndPattern(
      loadType(kind::kAt),
      PChildrenPattern(PAndPattern(loadType(kind::kConstArray)).withSubMatch(kLoadWeights),
                       PAndPattern(loadIntOf(kind::kAt), PChildrenPattern(theLoadList(), PSubMatchFilter(kLoadElement)))));
  const PAndPattern step =
      PAndPattern(loadType(kind::kSum), PSubValueTypePattern({subvalue::kInt}),
                  PLambdaPatternWithoutMatcher([](PNode n) { return n.value() == 0; }),
                  PChildrenPattern(PSubMatchFilter(kLoadAccumulator), read));
  const PAndPattern function =
      PAndPattern(loadIntOf(kind::kFunction),
                  PChildrenPattern(loadIntOf(kind::kFunArg).withSubMatch(kLoadElement),
                                   PAndPattern(loadType(kind::kFunArg)).withSubMatch(kLoadAccumulator), step));
  return PAndPattern(loadIntOf(kind::kFunArray),
                     PChildrenPattern(loadRange(countForm, kLoadCumEnd), function, PNodeIntConstantPattern(0)))
      .withSubMatch(kLoadCum);
}

// a <= b, written either way round.
template <PatternClass A, PatternClass B>
POrPattern atMost(const A& a, const B& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(b, a)));
}

// and(range, k => cum[k] <= C) or with L <= cum[k] <= C, holding.
PAndPattern runningLoadRule(bool countForm) {
  const PAndPattern load =
      PAndPattern(loadType(kind::kAt), PChildrenPattern(PAndPattern(prefixLoads(countForm)), PSubMatchFilter(kLoadPosition)));
  const PAndPattern capacity = PAndPattern(loadType(kind::kConstant)).withSubMatch(kLoadCapacity);
  const PAndPattern threshold = PAndPattern(loadType(kind::kConstant)).withSubMatch(kLoadThreshold);
  const POrPattern check(atMost(load, capacity),
                         PAndPattern(loadType(kind::kAnd), PUnorderedChildrenPattern(atMost(threshold, load), atMost(load, capacity))));
  const PAndPattern function =
      PAndPattern(loadIntOf(kind::kFunction), PChildrenPattern(loadIntOf(kind::kFunArg).withSubMatch(kLoadPosition), check));
  return PAndPattern(loadType(kind::kFunAnd), PBoundsPattern<std::int64_t>(1, 1),
                     PChildrenPattern(loadRange(countForm, kLoadRangeEnd), function));
}

// cum[k] at a constant position k, over the prefix sums of a whole list.
PAndPattern loadElementRule() {
  return PAndPattern(loadType(kind::kAt),
                     PChildrenPattern(prefixLoads(false), loadIntOf(kind::kConstant).withSubMatch(kLoadFixedPosition)));
}

struct LoadElement {
  PNode list;
  PNode weights;
  double upper;
  std::int64_t position;
};

}  // namespace

void VrpDetector::findRunningLoadCapacities() {
  capacityBounds_.clear();
  std::vector<CapacityBound> byCount, byConstant;
  std::vector<LoadElement> elements;
  {
    PMatcher matcher(*dag_);
    const auto collect = [](std::vector<CapacityBound>& out, bool countForm) {
      return [&out, countForm](const PMatcherContext& context) {
        const PNode list = context.capture(kLoadList);
        const std::int64_t n = collectionDomainSize(list);
        if (!countForm && (context.capture(kLoadRangeEnd).getIntValue() != n || context.capture(kLoadCumEnd).getIntValue() != n)) {
          return;
        }
        out.push_back({list, context.capture(kLoadCapacity).value(), context.capture(kLoadWeights)});
      };
    };
    matcher.addRule(runningLoadRule(true), collect(byCount, true));
    matcher.addRule(runningLoadRule(false), collect(byConstant, false));
    matcher.addRule(loadElementRule(), [&elements](const PMatcherContext& context) {
      const PNode list = context.capture(kLoadList);
      if (context.capture(kLoadCumEnd).getIntValue() != collectionDomainSize(list)) return;
      const PNode e = context.root;
      const double upper = e.upper() < e.lower() ? -1.0 : e.upper();
      elements.push_back({list, context.capture(kLoadWeights), upper, context.capture(kLoadFixedPosition).getIntValue()});
    });
    matcher.matchAll();
  }
  for (const std::vector<CapacityBound>* matches : {&byCount, &byConstant}) {
    for (const CapacityBound& b : *matches) {
      // All-zero weights never load a route.
      if (b.weights.lower() == 0 && b.weights.upper() == 0) continue;
      capacityBounds_.push_back(b);
    }
  }

  // Per list, then per weights array, in first appearance order.
  NodeOrderedMap<NodeOrderedMap<std::vector<std::size_t>>> groups;
  for (std::size_t e = 0; e < elements.size(); ++e) groups[elements[e].list][elements[e].weights].push_back(e);
  for (const auto& [list, byWeights] : groups) {
    const std::int64_t n = collectionDomainSize(list);
    for (const auto& [weights, members] : byWeights) {
      if (static_cast<std::int64_t>(members.size()) != n) continue;
      const double u0 = elements[members.front()].upper;
      std::vector<bool> seen(static_cast<std::size_t>(n), false);
      bool everyPosition = true;
      for (const std::size_t e : members) {
        const std::int64_t k = elements[e].position;
        if (elements[e].upper != u0 || k < 0 || k >= n || seen[static_cast<std::size_t>(k)]) {
          everyPosition = false;
          break;
        }
        seen[static_cast<std::size_t>(k)] = true;
      }
      if (everyPosition) capacityBounds_.push_back({list, u0, weights});
    }
  }
}

}  // namespace vorlan
