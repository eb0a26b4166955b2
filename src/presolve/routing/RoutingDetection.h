// The shared context of one run of the routing detection: the problems
// recognised in the graph (a collection family of lists spread by a
// partition or disjoint constraint over n items), which list and family
// belongs to which problem, and the queries by which every collector
// decides whether a group of matches belongs to a problem.
//
// Unknown keys in the queries are answers (-1, all bits set, false), not
// errors. Invariants the registration keeps: a list belongs to at most one
// problem; every problem id found in listProblem or familyProblem (other
// than -1) has an entry in problems, problemLists, itemCounts and
// sortedProblemLists.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/routing/RoutingStructureRecords.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

struct RoutingDetection {
  std::map<std::int32_t, RoutingProblemData> problems;
  std::map<std::int32_t, std::vector<PNode>> problemLists;  // in family order
  std::map<std::uint32_t, std::int32_t> familyProblem;
  std::map<std::uint32_t, std::int32_t> listProblem;  // -1: the list belongs to no problem
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> sortedProblemLists;
  std::map<std::int32_t, std::uint32_t> itemCounts;

  // Registers the fleets of the partition matches, in match order: a match
  // whose lists range over more than `sizeLimit` values, or that names a
  // list of an earlier problem (or one list twice), forms none and takes no
  // id; an accepted one gets the next id, its lists, item count, family and
  // record (trucks, customers, list sizes and position ranges).
  void registerProblems(std::span<const PartitionMatch> partitions, std::int32_t sizeLimit);

  // The problem of the list node index, -1 when it has none.
  std::int32_t problemOfList(std::uint32_t listIndex) const;
  // The item count of the problem, all bits set when it is unknown.
  std::uint32_t itemCount(std::uint32_t problem) const;
  // Files the node indices of the problem's lists, ascending, as its
  // sortedProblemLists entry (an entry already there is kept). Called once
  // for each accepted problem after its lists were recorded.
  bool registerProblemLists(std::uint32_t problem);
  // The nodes are the lists of the first node's problem, each exactly
  // once, in any order. `lists` is not empty.
  bool coversProblemLists(std::span<const PNode> lists) const;
};

// For each operand of the scalar sum whose node index is in `operands`,
// its coefficient is exactly 1 (a NaN is not). `operands` is emptied in
// every case.
bool hasUnitCoefficients(PNode scalarSum, std::set<std::uint32_t>& operands);

}  // namespace vorlan
