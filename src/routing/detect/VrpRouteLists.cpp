// The two passes that create routing candidates: families of route lists
// with a total of their route distances, and single lists that hold every
// customer with a fixed-length route distance.
//
// A route distance is the adjacency sum list_adj_sum(range(0, count(X) - 1),
// X, (a, b) => M[a][b]) that the adjacency-sum finder leaves for
// sum(1..count(X), i => M[X[i - 1]][X[i]]); its range start may still read
// 0 as 1 - 1 or 2 - 2. The total of a family is the lowest sum above the
// route distances of all its lists, found by an upward walk in level order;
// it is flattened so that every route distance becomes one of its direct
// operands.
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/routing/RoutingPatterns.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

// Capture slots of the route distance rule.
enum RouteSlot : std::uint32_t {
  kSlotSum = 0,
  kSlotList = 1,
  kSlotFirstArg = 2,
  kSlotSecondArg = 3,
  kSlotMatrix = 4,
  kSlotCount = 5,      // present for an open route distance
  kSlotSizeEnd = 6,    // the constant K of range(0, K - 1)
  kSlotLastIndex = 7,  // the constant L of range(0, L)
};
// Capture slots of the family and full-list rules.
constexpr std::uint32_t kSlotFamily = 1;
constexpr std::uint32_t kSlotFullList = 1;

bool isSumKind(PNode n) { return n.type() == kind::kSum || n.type() == kind::kScalarSum; }

// floor(x + 0.5 + 1e-6): integers read from bounds and constants.
std::int64_t roundedInt(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5 + 1e-6)); }


// A node of kind k whose sub value type is integer (a boolean passes too).
PAndPattern intOf(NodeKind k) {
  return PAndPattern(typeIs(k), PSubValueTypePattern({subvalue::kInt, subvalue::kBool}));
}

// An integer sum with constant part `shift` and the single operand `child`.
template <PatternClass C>
PAndPattern shiftedSum(double shift, const C& child) {
  return PAndPattern(typeIs(kind::kSum), PSubValueTypePattern({subvalue::kInt}),
                     PLambdaPatternWithoutMatcher([shift](PNode n) { return n.value() == shift; }),
                     PChildrenPattern(child));
}

PAndPattern familyRule(NodeKind constraintKind) {
  const PAndPattern family =
      typedWithAllChildren(typeIs(kind::kCollectionFamily), PAndPattern(typeIs(kind::kList)), 2).withSubMatch(kSlotFamily);
  return PAndPattern(typeIs(constraintKind), PBoundsPattern<std::int64_t>(1, 1), PChildrenPattern(family));
}

PAndPattern routeDistanceRule() {
  const PAndPattern list = PAndPattern(typeIs(kind::kList)).withSubMatch(kSlotList);
  const PAndPattern a = intOf(kind::kFunArg).withSubMatch(kSlotFirstArg);
  const PAndPattern b = intOf(kind::kFunArg).withSubMatch(kSlotSecondArg);
  const PAndPattern read =
      PAndPattern(typeIs(kind::kAt), PChildrenPattern(PAndPattern(typeIs(kind::kArrayOfArrays)).withSubMatch(kSlotMatrix),
                                                      PSubMatchFilter(kSlotFirstArg), PSubMatchFilter(kSlotSecondArg)));
  const PAndPattern function = PAndPattern(typeIs(kind::kFunction), PChildrenPattern(a, b, read));
  const POrPattern zero(PNodeIntConstantPattern(0), shiftedSum(-1, PNodeIntConstantPattern(1)),
                        shiftedSum(-2, PNodeIntConstantPattern(2)));
  const PAndPattern intConstant = intOf(kind::kConstant);
  const POrPattern end(
      shiftedSum(-1, PAndPattern(typeIs(kind::kCount), PChildrenPattern(PSubMatchFilter(kSlotList))).withSubMatch(kSlotCount)),
      shiftedSum(-1, intConstant.withSubMatch(kSlotSizeEnd)), intConstant.withSubMatch(kSlotLastIndex));
  const PAndPattern range = PAndPattern(typeIs(kind::kRange), PChildrenPattern(zero, end));
  return PAndPattern(typeIs(kind::kListAdjSum), PChildrenPattern(range, list, function)).withSubMatch(kSlotSum);
}

// A count of a list, fixed to one value.
PAndPattern fixedCountRule() {
  return PAndPattern(typeIs(kind::kCount), PSingletonBoundsPattern<std::int64_t>(),
                     PChildrenPattern(PAndPattern(typeIs(kind::kList)).withSubMatch(kSlotFullList)));
}

// A partition, holding, of a family of one list.
PAndPattern singlePartitionRule() {
  const PAndPattern family = PAndPattern(
      typeIs(kind::kCollectionFamily), PChildrenPattern(PAndPattern(typeIs(kind::kList)).withSubMatch(kSlotFullList)));
  return PAndPattern(typeIs(kind::kPartition), PBoundsPattern<std::int64_t>(1, 1), PChildrenPattern(family));
}

using RouteDistanceMatch = VrpDetector::RouteDistanceMatch;
using FamilyMatch = VrpDetector::FamilyMatch;

// Registers the route distance rule, collecting into `out` the matches
// whose range fits the list's domain size.
void addRouteDistanceRule(PMatcher& matcher, std::vector<RouteDistanceMatch>& out) {
  matcher.addRule(routeDistanceRule(), [&out](const PMatcherContext& context) {
    const PNode list = context.capture(kSlotList);
    const std::int64_t n = collectionDomainSize(list);
    RouteDistanceMatch match{context.capture(kSlotSum), list, context.capture(kSlotMatrix), false};
    if (context.isBound(kSlotCount)) {
      match.open = true;
    } else if (context.isBound(kSlotSizeEnd)) {
      if (context.capture(kSlotSizeEnd).getIntValue() != n) return;
    } else if (context.isBound(kSlotLastIndex)) {
      if (context.capture(kSlotLastIndex).getIntValue() != n - 1) return;
    } else {
      return;
    }
    out.push_back(match);
  });
}


// Appends x with coefficient c to the flattened content, inlining sums.
void addFlattened(PNode x, double c, std::vector<PNode>& operands, std::vector<double>& coefficients, double& constant) {
  if (!isSumKind(x)) {
    operands.push_back(x);
    coefficients.push_back(c);
    return;
  }
  const bool weighted = x.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
    const double w = weighted && i < x.coefficientCount() ? x.coefficient(i) : 1.0;
    addFlattened(x.operand(i), c * w, operands, coefficients, constant);
  }
  constant += c * x.value();
}

}  // namespace

bool isSquareConstantMatrix(PNode matrix, std::uint32_t n) {
  if (matrix.operandCount() < n) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode row = matrix.operand(i);
    if (row.type() != kind::kConstArray && row.type() != kind::kCompactArray) return false;
    if (row.nbValues() < n) return false;
  }
  return true;
}

void flattenSum(PNode total) {
  std::vector<std::pair<PNode, double>> collected;
  const bool weighted = total.type() == kind::kScalarSum;
  for (std::uint32_t i = 0; i < total.operandCount(); ++i) {
    collected.emplace_back(total.operand(i), weighted && i < total.coefficientCount() ? total.coefficient(i) : 1.0);
  }
  const double c0 = total.value();
  resetNodeWith(total, kind::kScalarSum, total.subValueType(), [&]() {
    std::vector<PNode> operands;
    std::vector<double> coefficients;
    double constant = c0;
    for (const auto& [x, c] : collected) addFlattened(x, c, operands, coefficients, constant);
    total.addOperands(operands);
    total.appendCoefficients(coefficients);
    total.dag->setValue(total.index, constant);
    total.refreshFloatBounds();
    total.refreshFailableAndArrayDomain();
  });
}

std::vector<PNode> VrpDetector::findTotalNodes(
    const FamilyMatch& match, const std::unordered_map<std::uint32_t, std::vector<RouteDistanceMatch>>& byList,
    const PDagLevels& levels) const {
  NodeOrderedSet ancestors;
  for (std::size_t k = 0; k < match.lists.size(); ++k) {
    const bool first = k == 0;
    const auto it = byList.find(match.lists[k].index);
    if (it != byList.end()) {
      NodeOrderedMap<bool> marked;  // node -> reached from this list
      for (const PNode a : ancestors) marked.set(a, false);
      std::set<std::pair<std::uint32_t, std::uint32_t>> work;  // (level, index)
      for (const RouteDistanceMatch& m : it->second) work.emplace(levels.level(m.routeSum.index), m.routeSum.index);
      while (!work.empty()) {
        const PNode node = dag_->node(work.begin()->second);
        work.erase(work.begin());
        for (const PNode q : parentsOf(node)) {
          if (!isSumKind(q)) continue;
          bool* mark = marked.find(q);
          if (first) {
            if (mark != nullptr) continue;
            marked.set(q, true);
          } else if (mark != nullptr) {
            if (*mark) continue;
            *mark = true;
          }
          work.emplace(levels.level(q.index), q.index);
        }
      }
      if (first) {
        for (const auto& [node, reached] : marked) ancestors.insert(node);
      } else {
        for (const auto& [node, reached] : marked) {
          if (!reached) ancestors.erase(node);
        }
      }
    }
    if (ancestors.empty()) break;
  }
  std::vector<PNode> lowest;
  for (const PNode a : ancestors) {
    bool above = false;
    for (const PNode o : a.operands()) above = above || ancestors.contains(o);
    if (!above) lowest.push_back(a);
  }
  return lowest;
}

void VrpDetector::findRouteFamilies() {
  std::vector<FamilyMatch> families;
  std::vector<RouteDistanceMatch> distances;
  {
    PMatcher matcher(*dag_);
    const auto collectFamily = [&families](const PMatcherContext& context) {
      const PNode family = context.capture(kSlotFamily);
      FamilyMatch match{context.root, family, {}};
      for (const PNode list : family.operands()) match.lists.push_back(list);
      families.push_back(std::move(match));
    };
    matcher.addRule(familyRule(kind::kPartition), collectFamily);
    matcher.addRule(familyRule(kind::kDisjoint), collectFamily);
    addRouteDistanceRule(matcher, distances);
    matcher.matchAll();
  }

  std::unordered_map<std::uint32_t, std::vector<RouteDistanceMatch>> byList;
  std::unordered_map<std::uint32_t, RouteDistanceMatch> byRouteSum;
  for (const RouteDistanceMatch& m : distances) {
    if (!m.open) continue;
    const std::uint32_t n = collectionDomainSize(m.list);
    if (n >= maxSize_ || !isSquareConstantMatrix(m.matrix, n)) continue;
    byList[m.list.index].push_back(m);
    byRouteSum[m.routeSum.index] = m;
  }

  PDagLevels levels(*dag_);
  levels.computeLevels();
  NodeOrderedSet totals;
  std::vector<std::pair<std::size_t, PNode>> pairs;  // (family match, total)
  for (std::size_t f = 0; f < families.size(); ++f) {
    if (collectionDomainSize(families[f].lists.front()) >= maxSize_) continue;
    for (const PNode total : findTotalNodes(families[f], byList, levels)) {
      totals.insert(total);
      pairs.emplace_back(f, total);
    }
  }
  for (const PNode total : totals) flattenSum(total);

  for (const auto& [f, total] : pairs) {
    const FamilyMatch& match = families[f];
    candidates_.emplace_back(match.family, match.constraint.type() == kind::kDisjoint ? 1u : 0u);
    VrpCandidate& candidate = candidates_.back();
    for (const PNode t : total.operands()) {
      const auto it = byRouteSum.find(t.index);
      if (it == byRouteSum.end() || !candidate.lists.contains(it->second.list)) continue;
      const RouteDistanceMatch& m = it->second;
      candidate.distanceTerms[total].map(DistanceTerms::kRouteDistance).set(m.list, {t, m.matrix, m.list, 0.0});
    }
    const DistanceTerms* terms = candidate.distanceTerms.find(total);
    if (terms == nullptr || terms->map(DistanceTerms::kRouteDistance).size() < match.lists.size()) candidates_.pop_back();
  }
}

void VrpDetector::findSingleTours() {
  std::unordered_set<std::uint32_t> fullLists;
  std::vector<RouteDistanceMatch> distances;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(fixedCountRule(), [&fullLists](const PMatcherContext& context) {
      const PNode list = context.capture(kSlotFullList);
      if (roundedInt(context.root.lower()) == collectionDomainSize(list)) fullLists.insert(list.index);
    });
    matcher.addRule(singlePartitionRule(), [&fullLists](const PMatcherContext& context) {
      fullLists.insert(context.capture(kSlotFullList).index);
    });
    addRouteDistanceRule(matcher, distances);
    matcher.matchAll();
  }

  for (const RouteDistanceMatch& m : distances) {
    if (m.open || !fullLists.contains(m.list.index)) continue;
    const std::uint32_t n = collectionDomainSize(m.list);
    if (!isSquareConstantMatrix(m.matrix, n)) continue;
    candidates_.emplace_back(m.list, 0u);
    VrpCandidate& candidate = candidates_.back();
    const TermEntry entry{m.routeSum, m.matrix, m.list, 0.0};
    bool underSum = false;
    for (const PNode q : parentsOf(m.routeSum)) {
      if (!isSumKind(q)) continue;
      candidate.distanceTerms[q].map(DistanceTerms::kRouteDistance).set(m.list, entry);
      underSum = true;
    }
    if (!underSum) candidate.distanceTerms[m.routeSum].map(DistanceTerms::kRouteDistance).set(m.list, entry);
  }
}

}  // namespace vorlan
