// The routing detector's record of one routing structure found in the
// presolve graph, and the cost-term maps it carries.
//
// A candidate is created from either a family of lists (the routes of
// several trucks, tied by a partition or disjoint constraint) or a single
// list; later passes of the detector complete it. It is a plain value:
// copies and moves carry every field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/routing/RoutingPatterns.h"
#include "routing/detect/NodeOrderedMap.h"

namespace vorlan {

// One cost term of one route: the node computing it, the constant data it
// reads (a matrix or an array; empty for the route-used indicators), the
// route's list, and the signed weight with which the term enters the
// selected objective total (0 until the objective selection writes it).
struct TermEntry {
  PNode term;
  PNode data;
  PNode list;
  double coef = 0.0;
};

// The cost terms of every route that add up into one total node, one map
// per kind of term, each from a route's list to its entry.
struct DistanceTerms {
  enum Map : std::size_t {
    kRouteDistance = 0,  // the sum of the matrix over consecutive customers
    kFirstElement = 1,   // end-element terms (depot legs)
    kLastElement = 2,
    kClosingArc = 3,     // the arc back from the last to the first customer
    kUsedIndicator = 4,  // the route is used (not empty)
    kCount = 5,          // the number of customers of the route
    kElementSum = 6,     // a sum of an array over the route's customers
  };
  static constexpr std::size_t kMapCount = 7;

  std::array<NodeOrderedMap<TermEntry>, kMapCount> maps;

  NodeOrderedMap<TermEntry>& map(Map m) { return maps[m]; }
  const NodeOrderedMap<TermEntry>& map(Map m) const { return maps[m]; }
  // Some map holds an entry.
  bool hasTerms() const;
};

// A capacity read from a sum of weights over each route: the weights node
// and, per route list, the capacity of that route.
struct CapacityDimension {
  PNode weights;
  NodeOrderedMap<double> capacities;
};

struct ConstantTable;

// The cost tables and weights of one route, as the routing model reads
// them: the tables point into the environment's constant-array store (not
// owned); a missing table is null and a missing weight 0.
struct RouteRecord {
  const ConstantTable* distanceMatrix = nullptr;  // n x n, between consecutive customers
  double distanceWeight = 0.0;
  const ConstantTable* startValues = nullptr;  // n, the leg to the first customer
  double startWeight = 0.0;
  const ConstantTable* endValues = nullptr;  // n, the leg from the last customer
  double endWeight = 0.0;
  const ConstantTable* elementValues = nullptr;  // n (n + 1 for a closed tour), per visited customer
  double elementWeight = 0.0;
  double countWeight = 0.0;  // per visited customer
  double usedWeight = 0.0;   // for using the route at all
  std::unordered_set<std::int64_t> forbiddenElements;
  std::uint32_t valueRecordIndex = 0;  // into routeValueRecords
  PNode list;
};

// The capacities and visit limit of one route: one capacity per capacity
// dimension of the candidate, in order, for each of the two kinds.
struct RouteValueRecord {
  std::vector<double> capacities;
  std::vector<double> runningLoadCapacities;
  double maxVisits = std::numeric_limits<double>::infinity();
};

struct VrpCandidate {
  // Status codes.
  static constexpr std::uint32_t kClosedTour = 0;  // one list closed into a tour through a depot
  static constexpr std::uint32_t kFamily = 1;      // at least two lists
  static constexpr std::uint32_t kSingleList = 2;  // one list, an open path
  static constexpr std::uint32_t kNoObjective = std::numeric_limits<std::uint32_t>::max();

  // `node` is a list (a single route) or a collection_family whose
  // operands are the routes (a repeated operand is kept once).
  // `disjointMode` is 1 when customers may stay unvisited.
  VrpCandidate(PNode node, std::uint32_t disjointMode);

  // The single list closes into a tour through a depot: one of its values
  // is the depot, the others are the customers.
  void markClosedTour();

  std::uint32_t status = kSingleList;
  std::uint32_t disjointMode = 0;
  PNode family;  // empty for a single list
  NodeOrderedSet lists;
  std::optional<PNode> rewrittenNode;  // the used-route count node, once split out
  std::uint32_t nbElements = 0;        // values a route can hold
  // Per total node (a sum adding route costs), the cost terms of every
  // route; after the objective selection, only the selected total.
  NodeOrderedMap<DistanceTerms> distanceTerms;
  // Per route, in the order of lists (buildRouteRecords).
  std::vector<RouteValueRecord> routeValueRecords;
  std::vector<RouteRecord> routeRecords;
  std::vector<CapacityDimension> capacityDimensions;
  std::vector<CapacityDimension> runningLoadCapacityDimensions;
  std::unordered_map<std::uint32_t, double> maxVisits;  // by list index
  std::vector<std::pair<std::uint32_t, std::uint32_t>> precedences;
  std::unordered_map<std::uint32_t, std::vector<std::int64_t>> forbiddenCustomers;  // by list index
  NodeOrderedMap<std::vector<std::int64_t>> fixedFirstCustomers;
  NodeOrderedMap<std::vector<std::int64_t>> fixedLastCustomers;
  bool hasTimeWindows = false;
  bool hasReturnDeadline = false;
  // The lateness node is forced to zero by a constraint: the windows and
  // the return deadline are hard.
  bool latenessForcedToZero = false;
  PNode latenessNode;
  PNode travelTimes;
  PNode depotToCustomerTimesArray;
  PNode customerToDepotTimesArray;
  double depotToCustomerTimesConstant = 0.0;
  double customerToDepotTimesConstant = 0.0;
  // The values of travelTimes (n x n) and of the two time arrays (n), from
  // the constant-array store, when the candidate has time windows.
  const ConstantTable* travelTimeValues = nullptr;
  const ConstantTable* depotToCustomerTimeValues = nullptr;
  const ConstantTable* customerToDepotTimeValues = nullptr;
  std::vector<double> serviceTimes;
  std::vector<double> releaseTimes;
  std::vector<double> dueTimes;
  double depotDueTime = std::numeric_limits<double>::infinity();
  // Position of the objective the selected total feeds; kNoObjective when
  // it feeds none. Written by the objective selection.
  std::uint32_t objectiveIndex = kNoObjective;
};

}  // namespace vorlan
