/*
 * Turns partition matches into numbered problems and answers the lookups that tie lists and groups
 * of matches to them. Registration hands out ids from 0 and fills the maps from lists and families
 * to an id, along with item counts and sorted list indices. The queries only read those maps, so
 * registration has to come first; until then every list is unknown. The coefficient test at the
 * end uses none of this state.
 */
#include "presolve/routing/RoutingDetection.h"

#include <algorithm>
#include <limits>

#include "core/NumericHelpers.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/RoutingPatterns.h"

namespace vorlan {

namespace routing_detection_detail {

// The size range of a list's collection domain as integers (ceil of the
// low end, floor of the high end, each with the usual tolerance); empty
// without a collection domain.
Int64Interval listSizeRange(PNode list) {
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  if (domain == nullptr) return Int64Interval::empty();
  const DoubleInterval count = domain->count();
  // Written as a negation so that NaN bounds give the empty range too, not only reversed ones.
  if (!(count.lo <= count.hi)) return Int64Interval::empty();
  return {ceilToInt64(count.lo), floorToInt64(count.hi)};
}

}  // namespace routing_detection_detail

std::int32_t RoutingDetection::problemOfList(std::uint32_t listIndex) const {
  const auto it = listProblem.find(listIndex);
  return it == listProblem.end() ? -1 : it->second;
}

std::uint32_t RoutingDetection::itemCount(std::uint32_t problem) const {
  // Ids are stored signed. A -1 cast to unsigned lands above this limit and is answered as unknown
  // instead of being converted back.
  if (problem > std::uint32_t(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  const auto it = itemCounts.find(std::int32_t(problem));
  return it == itemCounts.end() ? std::numeric_limits<std::uint32_t>::max() : it->second;
}

bool RoutingDetection::registerProblemLists(std::uint32_t problem) {
  std::vector<std::uint32_t> indices;
  const auto it = problem > std::uint32_t(std::numeric_limits<std::int32_t>::max())
                      ? problemLists.end()
                      : problemLists.find(std::int32_t(problem));
  if (it != problemLists.end())
    for (const PNode list : it->second) indices.push_back(list.index);
  std::sort(indices.begin(), indices.end());
  sortedProblemLists.emplace(std::int32_t(problem), std::move(indices));
  return true;
}

bool RoutingDetection::coversProblemLists(std::span<const PNode> lists) const {
  if (lists.empty()) return false;
  const std::int32_t problem = problemOfList(lists.front().index);
  if (problem == -1) return false;
  const auto it = sortedProblemLists.find(problem);
  const std::size_t expected = it == sortedProblemLists.end() ? 0 : it->second.size();
  // Comparing sizes first rejects missing and repeated lists early and keeps std::equal within
  // both ranges. For indices {3, 7}, the group 7, 3 passes, while 3, 3 fails in the comparison.
  if (lists.size() != expected) return false;
  std::vector<std::uint32_t> indices;
  indices.reserve(lists.size());
  for (const PNode list : lists) indices.push_back(list.index);
  std::sort(indices.begin(), indices.end());
  return expected == 0 || std::equal(indices.begin(), indices.end(), it->second.begin());
}

void RoutingDetection::registerProblems(std::span<const PartitionMatch> partitions, std::int32_t sizeLimit) {
  namespace d = routing_detection_detail;
  std::int32_t id = 0;
  for (const PartitionMatch& match : partitions) {
    if (match.lists.empty()) continue;
    const std::uint32_t n = collectionDomainSize(match.lists.front());
    // A negative limit refuses every match. The size is that of the first list's domain, compared
    // in 64 bits so that a large unsigned count cannot wrap.
    if (sizeLimit < 0 || std::int64_t(n) > std::int64_t(sizeLimit)) continue;
    // A list already in a structure (or named twice) withdraws the match.
    bool withdrawn = false;
    std::vector<PNode>& recorded = problemLists[id];
    for (const PNode list : match.lists) {
      if (listProblem.count(list.index) != 0) {
        withdrawn = true;
        break;
      }
      listProblem[list.index] = id;
      recorded.push_back(list);
    }
    if (withdrawn) {
      // Only lists recorded by this match are released, so a list owned by an earlier problem
      // keeps its owner. The id is not advanced and the next match reuses it.
      for (const PNode list : recorded) listProblem.erase(list.index);
      problemLists.erase(id);
      continue;
    }
    itemCounts[id] = n;
    registerProblemLists(std::uint32_t(id));
    familyProblem.emplace(match.family.index, id);

    RoutingProblemData problem;
    problem.id = std::uint32_t(id);
    problem.rootNode = match.partition;
    problem.lists = match.lists;
    problem.nbRoutes = std::uint32_t(match.lists.size());
    problem.nbItems = n;
    // Starting from the reversed range {n, 0} lets the loop build the hull of the list sizes. With
    // n = 10 and sizes {0, 4} and {2, 6}, the count range is {0, 6} and each item's position range
    // {0, 5}.
    std::int64_t lo = n;
    std::int64_t hi = 0;
    for (const PNode list : match.lists) {
      const Int64Interval size = d::listSizeRange(list);
      if (size.isEmpty()) continue;
      lo = std::min(lo, size.lo);
      hi = std::max(hi, size.hi);
    }
    problem.countRange = hi < lo ? Int64Interval::empty() : Int64Interval{lo, hi};
    const Int64Interval position = hi - 1 < 0 ? Int64Interval::empty() : Int64Interval{0, hi - 1};
    problem.positionIntervals.assign(n, position);
    for (std::uint32_t i = 0; i < problem.nbRoutes; ++i) {
      problem.listExpressionIndices.push_back(std::int32_t(match.lists[i].modelIndex()));
      problem.listPositions[match.lists[i].index] = i;
    }
    problems.emplace(id, std::move(problem));
    ++id;
  }
}

bool hasUnitCoefficients(PNode scalarSum, std::set<std::uint32_t>& operands) {
  const std::uint32_t count = scalarSum.operandCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    // A missing coefficient reads as NaN and therefore fails the test for an operand in the set.
    const double c = i < scalarSum.coefficientCount() ? scalarSum.coefficient(i)
                                                       : std::numeric_limits<double>::quiet_NaN();
    if (!(c == 1.0) && operands.count(scalarSum.operand(i).index) != 0) {
      operands.clear();
      return false;
    }
  }
  operands.clear();
  return true;
}

}  // namespace vorlan
