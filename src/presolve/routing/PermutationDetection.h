// The permutations the linearization reformulates, and what it can
// linearize over each: the distance sums, return arcs, depot legs, time
// windows and running-load bounds written over a permutation list, with
// their data read out of the model's constant arrays.
//
// PermutationDetection turns the match lists of the permutation rules into
// one PermutationMatch per list that holds every one of its n values. Every
// term is checked here; a term whose data does not pass is not recorded
// (its expression is left as it is). Nothing here changes the graph; the
// records hold node handles, valid until the graph is rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/routing/LatenessRules.h"
#include "presolve/routing/PermutationRules.h"
#include "presolve/routing/RoutingStructureRecords.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

// An expression to rewrite and its data: n rows of n values for the
// matrix form (row i the values from i to every j), n values for the
// per-value form (entry i belongs to value i).
struct PermutationTerm {
  PNode node;
  DoubleMatrix matrix;
  std::vector<double> values;
};

// One schedule of the list: lateness of its visits, of its return, or both.
struct TimeWindowRecord {
  std::uint32_t id = 0;  // node index of the root
  PNode latenessSum;
  PNode returnLateness;
  double depotStart = 0.0;
  std::vector<double> earliest;
  std::vector<double> due;
  std::vector<double> service;
  DoubleMatrix travel;
  std::vector<double> fromDepot;
  std::vector<double> toDepot;
  double depotDue = 0.0;
  bool hasReturn = false;
  bool hasLatenessSum = false;
  // Latest start at each value, then the latest return.
  std::vector<double> latest;
  bool latenessFixedZero = false;
  bool returnLatenessFixedZero = false;
  // The lateness sum and the return lateness are one node: it is to be
  // rewritten once, as the sum of the visits' lateness and the return
  // offset, not once per part.
  bool sharedRoot = false;
};

// A bound on the running load along the list.
struct CapacityRecord {
  std::uint32_t id = 0;  // node index of the demand array
  std::vector<PNode> constraintNodes;
  std::vector<double> demand;
  double upperLimit = std::numeric_limits<double>::infinity();
  double lowerLimit = -std::numeric_limits<double>::infinity();
};

struct PermutationMatch {
  std::uint32_t id = 0;
  PNode countNode;
  PNode partitionNode;
  PNode list;
  std::uint64_t n = 0;
  std::vector<PermutationTerm> distanceTerms;
  std::vector<PermutationTerm> returnArcTerms;
  std::vector<PermutationTerm> toDepotTerms;
  std::vector<PermutationTerm> fromDepotTerms;
  std::vector<TimeWindowRecord> timeWindows;
  std::vector<CapacityRecord> capacities;
  std::map<std::int64_t, std::int64_t> precedencePairs;
};

// The match lists the detection reads (any may be empty). A precedence's
// collection is the list; a depot leg is read from its toDepot or
// fromDepot node according to the vector it is in.
struct PermutationRuleMatches {
  std::span<const PermutationListMatch> lists;
  std::span<const CustomerPairMatch> precedences;
  std::span<const CustomerDistanceMatch> distances;
  std::span<const PermutationReturnArcMatch> returnArcs;
  std::span<const PermutationDepotDistanceMatch> toDepot;
  std::span<const PermutationDepotDistanceMatch> fromDepot;
  std::span<const CustomerLatenessMatch> lateness;
  std::span<const ReturnLatenessMatch> returnLateness;
  std::span<const IncrementalCapacityMatch> capacities;
  std::span<const IncrementalCapacityAtMatch> capacitiesAt;
};

class PermutationDetection {
public:
  // Whether the model uses a lateness root only monotonically up to its
  // constraints and objectives; every root passes when it is empty.
  using RootTest = std::function<bool(PNode)>;

  PermutationDetection(const PermutationRuleMatches& matches, std::map<std::uint32_t, PermutationMatch>& permutations,
                       int sizeLimit = 500, RootTest rootTest = {});

  // Fills the permutations from the matches, in the collectors' order.
  void buildMatches();

  // The permutation of the list node index, -1 when it is none.
  std::int64_t permutationOfList(std::uint32_t listIndex) const;
  // n of the permutation, all bits set when the id is unknown.
  std::uint32_t valueCount(std::uint32_t id) const;

  void collectLists();
  void collectPrecedences();
  void collectDistanceTerms();
  void collectReturnArcTerms();
  void collectToDepotTerms();
  void collectFromDepotTerms();
  void collectTimeWindows();
  void collectCapacities();
  void collectCapacityGroups();

private:
  // The permutation of the list and its n, or null.
  PermutationMatch* permutationOf(PNode list, std::uint32_t& n);
  void adjustLowerLimit(const PermutationMatch& permutation, CapacityRecord& record) const;

  PermutationRuleMatches matches_;
  std::map<std::uint32_t, PermutationMatch>& permutations_;
  std::map<std::uint32_t, std::uint32_t> listPermutation_;
  std::map<std::uint32_t, std::uint32_t> valueCounts_;
  int sizeLimit_;
  RootTest rootTest_;
};

// The latest start at each value and the latest return of the record
// (its other fields filled), from the horizon no route can exceed.
std::vector<double> permutationLatestStarts(const TimeWindowRecord& record, std::uint32_t n);

}  // namespace vorlan
