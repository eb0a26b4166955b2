#include "presolve/routing/RoutingDetection.h"

#include <algorithm>
#include <limits>

#include "presolve/graph/PDag.h"

namespace vorlan {

std::int32_t RoutingDetection::problemOfList(std::uint32_t listIndex) const {
  const auto it = listProblem.find(listIndex);
  return it == listProblem.end() ? -1 : it->second;
}

std::uint32_t RoutingDetection::itemCount(std::uint32_t problem) const {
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
  if (lists.size() != expected) return false;
  std::vector<std::uint32_t> indices;
  indices.reserve(lists.size());
  for (const PNode list : lists) indices.push_back(list.index);
  std::sort(indices.begin(), indices.end());
  return expected == 0 || std::equal(indices.begin(), indices.end(), it->second.begin());
}

bool hasUnitCoefficients(PNode scalarSum, std::set<std::uint32_t>& operands) {
  const std::uint32_t count = scalarSum.operandCount();
  for (std::uint32_t i = 0; i < count; ++i) {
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
