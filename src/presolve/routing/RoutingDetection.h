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

  // --- Collectors ---
  // Called in this order after the registration, each with the match list
  // of its rule; they attach to the problems the groups of matches that
  // pass their tests and drop the others silently and whole. A problem id
  // without a record is a broken invariant: std::out_of_range.
  //
  // Item sums grouped by (array, problem), in key order; a group passing
  // acceptItemSumGroup becomes an item-sum descriptor.
  void collectItemSums(std::span<const CapacityMatch> matches);
  // Every array holds at least n finite non-negative values (n the item
  // count of the first list's problem, which must exist). An empty group
  // is accepted.
  bool acceptItemSumGroup(std::span<const CapacityMatch> group) const;
  // Used-route indicators grouped by (parent sum or scalar_sum, problem,
  // coefficient of the indicator in that parent); a group holding every
  // list of its problem once becomes the problem's used-route term, a
  // later group of the same problem replacing an earlier one.
  void collectUsedRouteTerms(std::span<const NbTrucksUsedMatch> matches);
  // Arc-distance terms (open routes) and depot terms grouped by parent sum
  // or scalar_sum, once per entry of the term's parent list, in parent
  // index order; a scalar_sum must weigh every term of its group 1.
  void collectArcDistanceSums(std::span<const CustomerDistanceMatch> matches);
  // Every matrix has n rows of at least n finite non-negative values, and
  // the lists are those of the first list's problem, each once.
  bool acceptArcDistanceGroup(std::span<const CustomerDistanceMatch> group) const;
  void collectDepotDistanceSums(std::span<const DepotDistanceMatch> matches);
  // Every leg array passes the array test of its list's problem, and the
  // lists with a departure leg (with a return leg) are all the lists of
  // the problem, each once. An empty group is refused.
  bool acceptDepotDistanceGroup(std::span<const DepotDistanceMatch> group) const;
  // Lateness sums (over the list's count) and return lateness terms,
  // grouped by parent sum (a scalar_sum is never a parent here); a sum
  // used monotonically by the model whose groups pass their tests, and
  // agree on travel, service, ready and depot-leg data when it holds
  // both kinds, becomes a time-window descriptor.
  void collectLatenessSums(std::span<const CustomerLatenessMatch> latenessSums,
                           std::span<const ReturnLatenessMatch> returnLateness);
  // The same service, ready and due terms on every route, well formed;
  // every depot-leg term well formed and every travel matrix square with
  // finite non-negative values; the lists those of one problem, each once.
  bool acceptLatenessSumGroup(std::span<const CustomerLatenessMatch> group) const;
  // As acceptLatenessSumGroup, with the same finite non-negative depot
  // due time on every route (travel and depot legs may differ by route).
  bool acceptReturnLatenessGroup(std::span<const ReturnLatenessMatch> group) const;
  // contains(L, i) == contains(L, j) written once on every list of a
  // problem records the pair (min, max) and the constraints.
  void collectSameRouteOnLists(std::span<const CustomerPairMatch> matches);
  // find(F, i) == find(F, j): one constraint on the family covers every
  // route.
  void collectSameRouteOnFamily(std::span<const CustomerPairMatch> matches);
  // index_of(L, i) < (<=) index_of(L, j) on every list of a problem: the
  // precedence (i, j), which also puts i and j on one route.
  void collectPrecedenceOnLists(std::span<const CustomerPairMatch> matches);
  // The same on the family, kept only for a pair already known to share a
  // route.
  void collectPrecedenceOnFamily(std::span<const CustomerPairMatch> matches);
  // The position of item i in its route: recorded, and its integer bounds
  // narrow the item's position interval (items outside [0, n) skipped).
  void collectItemPositions(std::span<const CustomerPositionMatch> matches);
  // Running-load bounds grouped by (demand array, problem), in key order;
  // an accepted group becomes an incremental-capacity record.
  void collectIncrementalCapacities(std::span<const IncrementalCapacityMatch> matches);
  // The same limits on every route (a NaN limit never equals), the lists
  // those of one problem, each once, and at least n finite demands.
  bool acceptIncrementalCapacityGroup(std::span<const IncrementalCapacityMatch> group) const;
};

// For each operand of the scalar sum whose node index is in `operands`,
// its coefficient is exactly 1 (a NaN is not). `operands` is emptied in
// every case.
bool hasUnitCoefficients(PNode scalarSum, std::set<std::uint32_t>& operands);

}  // namespace vorlan
