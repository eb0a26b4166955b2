// A first solution for list decisions that are routes: for a partition,
// disjoint or cover constraint over an array of lists with routing
// distances, every value no list holds yet is inserted, one candidate (a
// value, or a group of values that travel together) at a time, at the
// cheapest positions of the best route; the routes are then written back
// into the lists.
//
// A route mirrors one routed list: its content, its length (depot ->
// content -> depot under the distance picked for the first routed list,
// -1 standing for the depot), a packing checker of the list and the
// baseline of its dimension evaluation. Insertions are compared first on
// their dimension triples (integers A, then B, then cost) and, when those
// tie, on the length of the route after the insertion, so that among equal
// costs the shorter resulting route wins.
//
// Route dimensions are not registered by this engine yet: every route
// evaluates to (0, 0, 0), every delta is 0 and only the lengths decide; the
// cheap mode (dimension evaluations switched off after ten positive
// B-integers) is written but never triggers.
//
// Positions between two real values are tried only near candidate-list
// neighbours (when the distance has candidate lists); the work per
// candidate is bounded by 10,000,000 / f positions and 1,000,000 / f
// evaluations, f the number of free values.
//
// Runs inside the search loop's current transaction: every edit is
// tentative. Draws come from the move structure's generator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/CollectionInitializers.h"

namespace vorlan {

class CandidateLists;
class DistanceFixedFields;

// The applicability test shared with the savings initializer is
// listInitializerApplicable (ListSavingsInitializer.h).

// The dimension evaluation of a route: cost, then two integer counts.
struct RouteEvaluation {
  double cost = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
};

class InitListBestInsertion final : public DistributionInitializer {
public:
  static constexpr std::int32_t kPositionBudget = 10000000;
  static constexpr std::int32_t kEvaluationBudget = 1000000;
  static constexpr std::uint32_t kCheapModeThreshold = 10;
  static constexpr std::uint32_t kNoRoute = 0xFFFFFFFF;

  struct Route {
    NodeIndex list = 0;
    double length = 0;
    std::vector<double> content;
    CollectionPackingChecker checker;
    RouteEvaluation baseline;
  };

  struct Candidate {
    std::vector<std::uint64_t> values;
    bool ordered = false;
  };

  // A partial or complete insertion of one candidate into one route.
  struct Insertion {
    std::uint32_t route = kNoRoute;
    std::vector<std::uint64_t> values;
    // One per value placed so far: an index into the route content once the
    // earlier values are in. A value already in the route keeps its index.
    std::vector<std::uint32_t> positions;
    double cost = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    double length = 0;
    bool ordered = false;

    bool complete() const noexcept { return positions.size() == values.size(); }
  };

  // What one candidate went through, for callers that watch the build.
  struct CandidateRecord {
    struct Try {
      std::uint32_t route = 0;
      bool filtered = true;  // the neighbour filter was on
      std::uint64_t positions = 0;    // counted so far for this candidate
      std::uint64_t evaluations = 0;  // counted so far for this candidate
    };
    Candidate candidate;
    std::uint32_t freeCount = 0;  // free values when the candidate was handled
    std::vector<Try> tries;       // routes enumerated, in order
    bool applied = false;
    Insertion best;
  };

  InitListBestInsertion(CollectionVarMoveStructure& structure, std::int32_t maxNbRoutes,
                        std::int32_t nearestNeighborLimit);

  bool isApplicable(const CollectionVarMoveStructure& structure) const override;
  // Partition, disjoint or cover over an array whose first child is a list,
  // with at most maxNbRoutes values in the common domain.
  bool acceptsConstraint(NodeIndex node) const override;
  bool acceptsInitialSolution() const override { return true; }
  // Always true; an interruption raised through the pulsar propagates.
  bool initialize(HeuristicPulsar* pulsar, NodeIndex node) override;

  // The steps of initialize, open to callers that drive them one by one.
  //
  // Builds the free values, completes the groups of placed values, splits
  // the lists into routed and other lists, picks the distance and loads the
  // routes. False when no list of the array is routed (nothing loaded).
  bool prepare(NodeIndex node);
  // The candidates of the free values, in creation order (values drawn at
  // random; a value with a group for the first routed list brings it).
  std::vector<Candidate> buildCandidates();
  // The best insertion of a candidate into the routes (not applied).
  Insertion bestInsertion(const Candidate& candidate);
  // Inserts the still-free values of a complete insertion into its route.
  void applyInsertion(const Insertion& insertion);
  // Writes every route into its list.
  void writeBack();

  const std::vector<Route>& routes() const noexcept { return routes_; }
  const std::vector<NodeIndex>& otherLists() const noexcept { return otherLists_; }
  const IndexedPermutation& freeValues() const noexcept { return free_; }
  const DistanceFixedFields* distance() const noexcept { return distance_; }
  std::uint32_t cheapModeCount() const noexcept { return cheapModeCount_; }

  // Records every candidate of later initialize calls into `records`
  // (cleared by each call); null stops recording.
  void setRecorder(std::vector<CandidateRecord>* records) noexcept { records_ = records; }

private:
  enum class Procedure { Exhaustive, Greedy };

  bool isFree(std::uint64_t value) const noexcept;
  double d(std::int64_t from, std::int64_t to) const;
  RouteEvaluation evaluate(const Route& route) const;
  RouteEvaluation delta(const Route& route) const;
  // Inserts v at i, returning the former length; removal restores it.
  double insertAt(Route& route, std::uint32_t i, std::uint64_t v) const;
  void removeAt(Route& route, std::uint32_t i, double formerLength) const;
  bool neighbourAllows(const Route& route, std::uint32_t i, std::uint64_t v) const;
  bool inCandidateListsOf(std::uint64_t item, std::uint64_t other) const;
  // Whether x may go on against best (the comparison from its dimension
  // step when `partial`).
  bool mayGoOn(const Insertion& x, const Insertion& best, bool partial) const;
  void countCheapMode(const Route& route, const RouteEvaluation& change);
  // The ordering bound and the index of a value already in the route.
  std::uint32_t firstPosition(const Insertion& x) const;
  std::uint32_t indexInRoute(const Route& route, std::uint64_t value) const;
  bool routeAdmits(const Route& route, const Candidate& candidate) const;
  void enumerate(std::uint32_t route, const Candidate& candidate, bool filter, Procedure procedure);
  void exhaustive(Route& route, Insertion& x, bool filter);
  void greedy(Route& route, Insertion& x, bool filter);
  void completePlacedGroups();

  std::int32_t nearestNeighborLimit_;
  std::int32_t maxNbRoutes_;
  std::uint32_t cheapModeCount_ = 0;

  // Working state of one constraint.
  NodeIndex array_ = 0;
  IndexedPermutation free_;
  bool hasValueTables_ = false;
  bool cheapMode_ = false;
  std::vector<NodeIndex> routedLists_;
  std::vector<NodeIndex> otherLists_;
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidateLists_ = nullptr;
  std::vector<Route> routes_;
  std::vector<std::uint32_t> routeOfValue_;

  // Working state of one best insertion.
  Insertion best_;
  std::uint64_t positionsTried_ = 0;
  std::uint64_t evaluationsMade_ = 0;

  std::vector<CandidateRecord>* records_ = nullptr;
};

}  // namespace vorlan
