// The routing linearization driver, one member of the "Linearization"
// action group: it recognises the routing and permutation sub-models of
// the presolve graph, hands each one to its formulation, and deletes what
// the formulations made obsolete.
//
// A run, under downward rounding for its whole duration:
//  1. every routing structure rule is registered on one immediate matcher
//     whose callbacks only append records to the match lists, and the
//     matcher runs once over the graph (nothing is rewritten meanwhile);
//  2. the routing structures are registered from the partition matches (a
//     partition whose lists range over more values than the size limit
//     forms none), and the permutations are detected from the permutation
//     match lists under the same limit; a lateness root is accepted only
//     when over-estimating it is safe for every constraint and objective;
//  3. each routing structure, in index order, is dispatched: the
//     homogeneous fleet formulation when the problem fits it (its routes
//     share their data, its terms read nothing the routing leaves open,
//     RoutingProblemData::fitsHomogeneousReformulation), else
//     the heterogeneous one when n·n·k stays within its own limit, else
//     none (the structure keeps its lists); a fleet linearized is counted
//     and its lists go with the removal set;
//  4. each permutation, in id order, is linearized by a
//     PermutationReformulator and counted;
//  5. the integer and boolean expressions above the time expressions the
//     permutations made float are made float in turn;
//  6. the nodes the formulations left obsolete are removed, with the
//     bodies of the sums they replaced (function nodes cut loose).
//
// Errors are PActionError: "Linearization failed, node conversion could
// not be propagated" when an integer expression above a float time
// expression has an operator that cannot be made float, and "Some nodes
// could not be removed" (after deleting those that could) when a node made
// obsolete is still in use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/LatenessRules.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationRules.h"
#include "presolve/routing/PermutationVariables.h"
#include "presolve/routing/RoutingDetection.h"
#include "presolve/routing/RoutingStructureRecords.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

class LinearizationState;
class PDag;
class PMatcher;
class Preprocessor;

// The match lists of one run, numbered as the rules fill them.
struct RoutingMatchLists {
  std::vector<PartitionMatch> partitions;                           // 0
  std::vector<CapacityMatch> capacities;                            // 1
  std::vector<NbTrucksUsedMatch> nbTrucksUsed;                      // 2
  std::vector<DepotDistanceMatch> depotDistances;                   // 3
  std::vector<ReturnLatenessMatch> returnLateness;                  // 4
  std::vector<CustomerPairMatch> listPrecedences;                   // 5
  std::vector<CustomerPairMatch> familyPrecedences;                 // 6
  std::vector<CustomerPairMatch> listPairs;                         // 7
  std::vector<CustomerPairMatch> familyPairs;                       // 8
  std::vector<CustomerPositionMatch> customerPositions;             // 9
  std::vector<PermutationListMatch> permutationLists;               // 10
  std::vector<PermutationDepotDistanceMatch> permutationFromDepot;  // 11
  std::vector<PermutationDepotDistanceMatch> permutationToDepot;    // 12
  std::vector<ReturnLatenessMatch> permutationTimeWindows;          // 13
  std::vector<PermutationReturnArcMatch> permutationReturnArcs;     // 14
  // [0] the open routes (15), [1] the tours over every value (16).
  std::array<std::vector<CustomerDistanceMatch>, 2> customerDistances;
  // [0] over every value (17), [1] up to the list's count (18).
  std::array<std::vector<CustomerLatenessMatch>, 2> customerLateness;
  // upToCount (19), allValues (20), atPosition (21).
  IncrementalCapacityLists incrementalCapacities;

  // The lists the permutation detection reads.
  PermutationRuleMatches permutationMatches() const;
};

// Registers every routing structure rule on `matcher`, in the driver's
// order, each appending to its list of `lists` (which must outlive the
// matcher's run); the forms over list decisions, partitions rather than
// disjointness.
void addRoutingReformulationRules(PMatcher& matcher, RoutingMatchLists& lists);

// How a routing structure is linearized.
enum class FleetFormulation : std::uint8_t { Homogeneous, Heterogeneous, None };

// The formulation of a structure of n customers and k trucks: homogeneous
// when its trucks share their data, else heterogeneous when n·n·k (exact,
// without overflow) is at most `heterogeneousLimit`, else none.
FleetFormulation chooseFleetFormulation(bool homogeneous, std::uint32_t n, std::uint32_t k,
                                        std::int64_t heterogeneousLimit) noexcept;

// Whether every table of the structure holds one value for all its trucks
// (capacities, distances, depot legs, travel times). The walks over the
// expressions the terms depend on belong to the fleet formulations.
bool sharesFleetData(const RoutingProblemData& structure);

// Makes float the integer and boolean expressions above the time
// expressions of the permutations' time windows: the parents of a
// rewritten lateness sum, the return lateness itself and its parents, and
// upwards from each of them. Throws PActionError "Linearization failed,
// node conversion could not be propagated" at an expression whose operator
// is none of max, min, product, scalar_max, scalar_min, scalar_sum, sum
// (those converted before stay float).
void propagateFloatConversion(const std::map<std::uint32_t, PermutationMatch>& permutations);

// Removes the nodes of `nodesToRemove` with the operands they leave
// unused; throws PActionError "Some nodes could not be removed", after
// deleting those that could go, when one of them is still in use. A node
// of the set that may fail goes once nothing reads it (the reads along a
// tour cannot fail once the list holds every value), as do the nodes of
// `looseFunctions` (function nodes) left without parents, with what only
// they use. A list of `linearizedLists` (node indices) removed is first
// unbound from its model decision, whose value its linearized form now
// carries.
void removeObsoleteNodes(PDag& dag, const PNodeRemovalSet& nodesToRemove,
                         const std::set<std::uint32_t>& linearizedLists = {},
                         std::span<const PNode> looseFunctions = {});

class RoutingReformulator final : public Reformulator {
public:
  RoutingReformulator(Preprocessor& preprocessor, PDag& dag, std::int32_t maxRoutingReformulationSize,
                      std::int32_t maxHeterogeneousRoutingReformulationSize,
                      double maxLinearizeCountUnionSumDomainSize) noexcept
      : Reformulator(preprocessor, dag),
        maxRoutingReformulationSize_(maxRoutingReformulationSize),
        maxHeterogeneousRoutingReformulationSize_(maxHeterogeneousRoutingReformulationSize),
        maxLinearizeCountUnionSumDomainSize_(maxLinearizeCountUnionSumDomainSize) {}

  std::string name() const override { return "RoutingReformulator"; }

  // The whole pass above. Throws PActionError.
  void run(LinearizationState& state);

  std::int32_t maxRoutingReformulationSize() const noexcept { return maxRoutingReformulationSize_; }
  std::int32_t maxHeterogeneousRoutingReformulationSize() const noexcept {
    return maxHeterogeneousRoutingReformulationSize_;
  }
  double maxLinearizeCountUnionSumDomainSize() const noexcept { return maxLinearizeCountUnionSumDomainSize_; }

  // What the last run decided for each routing structure, in index order,
  // and how many permutations it linearized.
  const std::map<std::int32_t, FleetFormulation>& fleetFormulations() const noexcept { return fleetFormulations_; }
  std::size_t permutationCount() const noexcept { return permutationCount_; }

private:
  std::int32_t maxRoutingReformulationSize_;
  std::int32_t maxHeterogeneousRoutingReformulationSize_;
  // Handed to the heterogeneous fleet formulation's count linearization.
  double maxLinearizeCountUnionSumDomainSize_;
  PNodeRemovalSet nodesToRemove_;
  std::map<std::int32_t, FleetFormulation> fleetFormulations_;
  std::size_t permutationCount_ = 0;
};

}  // namespace vorlan
