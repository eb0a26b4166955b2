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
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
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
#include "presolve/routing/RoutingStructureRules.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

// Capture slot of the full-list rules.
constexpr std::uint32_t kSlotFullList = 1;

bool isSumKind(PNode n) { return n.type() == kind::kSum || n.type() == kind::kScalarSum; }

// floor(x + 0.5 + 1e-6): integers read from bounds and constants.
std::int64_t roundedInt(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5 + 1e-6)); }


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

// The route distances of both kinds (the shared rule's open routes, range
// end count(L) - 1, and the routes whose range end agrees with the list's
// domain size), the open ones marked.
std::vector<RouteDistanceMatch> routeDistances(const std::array<std::vector<CustomerDistanceMatch>, 2>& found) {
  std::vector<RouteDistanceMatch> distances;
  for (std::size_t k = 0; k < 2; ++k) {
    for (const CustomerDistanceMatch& m : found[k]) distances.push_back({m.sum, m.list, m.matrix, k == 0});
  }
  return distances;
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
    std::vector<PartitionMatch> partitions;
    std::vector<PartitionMatch> disjoints;
    std::array<std::vector<CustomerDistanceMatch>, 2> found;
    addListPartitionRule(matcher, partitions, 0, 0);
    addListPartitionRule(matcher, disjoints, 0, 1);
    addCustomerDistanceRule(matcher, found);
    matcher.matchAll();
    // Both kinds of family in node order, as one walk meets them.
    std::vector<PartitionMatch> all;
    std::merge(partitions.begin(), partitions.end(), disjoints.begin(), disjoints.end(), std::back_inserter(all),
               [](const PartitionMatch& a, const PartitionMatch& b) { return a.partition.index < b.partition.index; });
    for (PartitionMatch& m : all) families.push_back({m.partition, m.family, std::move(m.lists)});
    distances = routeDistances(found);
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
    std::array<std::vector<CustomerDistanceMatch>, 2> found;
    addCustomerDistanceRule(matcher, found);
    matcher.matchAll();
    distances = routeDistances(found);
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
