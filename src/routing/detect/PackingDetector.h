// The packing structure detector: finds, in the presolve graph of a closed
// model, the bin-packing structures the packing engine solves, as
// PackingCandidate records, and turns a candidate's data into the input of
// a PackingModel.
//
// Detection runs in passes over the whole graph. Each pass binds a fresh
// immediate matcher, registers its rules, runs it once so that the
// callbacks only collect match records, then visits the candidates in order
// and the records in match order, writing only into the candidates. The
// first pass wraps every objective into a sum and the used-bins pass splits
// the count of used bins out of its sum; the objective choice splits the
// chosen cost terms out of theirs. Every rewrite keeps each node's value,
// and happens before any later pass builds its matcher. A shape that does
// not fit is simply not recorded; nothing is reported.
//
// The caller holds the rounding mode toward -inf while run() runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/routing/RoutingPatterns.h"
#include "routing/detect/NodeOrderedMap.h"
#include "routing/detect/PackingCandidate.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {

class PDag;

// Where the cost terms of one group sit, by term node index: the bin of
// each per-bin term, and the bin and capacity slot of each per-capacity
// term. Built by the objective choice from a PackingCostTerms.
struct PackingTermLookup {
  std::unordered_map<std::uint32_t, PNode> allocation;
  std::unordered_map<std::uint32_t, PNode> opening;
  std::unordered_map<std::uint32_t, PNode> count;
  std::unordered_map<std::uint32_t, std::pair<PNode, std::uint32_t>> waste;
  std::unordered_map<std::uint32_t, std::pair<PNode, std::uint32_t>> loadTable;

  // `term` is in one of the five tables.
  bool holds(PNode term) const;
};

class PackingDetector {
public:
  using BinType = PackingBinType;

  // One knapsack constraint found anywhere in the graph: `load` =
  // sum(set, i => weights[i]) is at most the constant `capacity`.
  struct CapacityMatch {
    PNode load;
    PNode set;
    PNode weights;
    PNode capacity;
  };

  // The detector of `dag` (not owned) with the limits "packingMaxSize" and
  // "cmaMaxSize" on the number of items.
  PackingDetector(PDag& dag, std::uint32_t maxSize, std::uint32_t cmaMaxSize);

  // Runs every pass from an empty candidate list; the outcome is
  // candidates(), in the order the packing models are built from them.
  void run();

  const std::vector<PackingCandidate>& candidates() const noexcept { return candidates_; }
  std::vector<PackingCandidate>& candidates() noexcept { return candidates_; }
  PDag& dag() const noexcept { return *dag_; }
  std::uint32_t maxSize() const noexcept { return maxSize_; }
  std::uint32_t cmaMaxSize() const noexcept { return cmaMaxSize_; }
  const std::vector<CapacityMatch>& capacityMatches() const noexcept { return capacityMatches_; }

  // --- Passes, in the order run() calls them ---
  // Every objective that is not a sum becomes the single operand of a new
  // scalar_sum with coefficient 1.
  void wrapObjectives();
  // One candidate per partition or disjoint constraint over a family of at
  // least two sets, of at most max(maxSize, cmaMaxSize) items.
  void findCandidates();
  // Bin packings written with one integer decision per item: loads
  // sum(w[i] * (where[i] == k)) <= C and uses or(where[i] == k) over every
  // value k of the items' common range. One candidate per such structure,
  // with bin nodes of its own; the capacities and uses are kept for the
  // capacity and used-bins passes. A structure one part of which does not
  // fit is declined, the part named at "vrpVerbosity" 2.
  void findIntegerAssignments();
  // Knapsack constraints sum(S, i => w[i]) <= C, C > 0 and w >= 0, of the
  // whole graph, into capacityMatches(), with those of findMembershipLoads.
  void findCapacityConstraints();
  // Knapsack constraints over every item, sum[i](w[i] * contains(S, i)) <=
  // C (or C >= the sum, the weights also written iif(contains(S, i), w[i],
  // 0)), and, the bins being a partition, with find(bins, i) == k for
  // contains(bins[k], i): into capacityMatches(), one weight array per
  // distinct weights, the capacity less the load's constant part. Loads
  // below a strict bound, with integral weights and bound, stop one short
  // of it.
  void findMembershipLoads();
  // Bounds on count(bin) below the number of items, into maxCounts.
  void findCardinalityBounds();
  // The capacity matches of each candidate's bins, one dimension per weight
  // array that can bind.
  // Drops the candidates whose bins are read by find(bins, i) == k (an
  // item's bin tested against a given bin) anywhere but in a load that
  // findMembershipLoads read: no other pass reads it (a bin use written
  // item by item), and the candidate would state none of what it limits.
  void declineBinsReadByFind();
  // Drops the candidates with a bin whose load, summed over the items of
  // their memberships, findMembershipLoads could not read (a negative
  // weight, another term among the memberships): the candidate would state
  // none of what the load limits.
  void declineUnreadLoads();
  void buildCapacities();
  // The count of used bins split out of the sum that counts them.
  void findUsedBins();
  // Used indicators of bins among the operands of sums.
  void findOpeningCosts();
  // Per-item costs summed over a bin.
  void findAllocationCosts();
  // count(bin) operands of sums.
  void findCountCosts();
  // The unused capacity of a used bin.
  void findWasteCosts();
  // Costs read in a table at the bin's load (distance to the next
  // breakpoint).
  void findLoadTableCosts();
  // Keeps per candidate one group of cost terms, split out into a node to
  // minimize with the weight of every term; drops the candidates left with
  // nothing to optimize.
  void chooseObjective();
  // Writes the weights of the group `terms` of key K and returns the node
  // that holds its terms, or nothing when K reaches no objective.
  std::optional<PNode> separateCostTerms(PNode key, PackingCostTerms& terms, const PackingTermLookup& lookup);
  // Bin-order precedences stated as find(F, a) >= max(find(F, b), ...) or
  // find(F, a) <= min(...).
  void findGroupPrecedences();
  // Bin-order precedences find(F, a) <= find(F, b).
  void findPairPrecedences();
  // Keeps the candidates with a precedence or at most maxSize items.
  void keepBySize();
  // Items a bin may not hold.
  void findExclusions();
  // Pairs of items that may not share a bin.
  void findPairConflicts();
  // Sets of items pairwise in conflict.
  void findSetConflicts();
  // count(intersection(bin, A)) <= U on every bin.
  void findItemClassLimits();
  // count(distinct(bin, i => C[i])) <= U.
  void findMaxColorsLimits();
  // count(distinct(bin, i => C[i])) == count(bin).
  void findAllDifferentColors();
  // binExpressions: the model expression index of each bin.
  void fillBinExpressions();
  // Items forced into one bin merged into groups.
  void groupItems();
  // Bins with equal descriptions filed under one bin type.
  void findBinTypes();
  // Files `type` with the current bin once per combination of load-table
  // levels from capacity index `first` on.
  void expandLoadTableLevels(const PackingCandidate& candidate, const BinType& type,
                             const std::vector<PackingLoadTableTerm>& slots,
                             const std::function<void(const BinType&)>& file, std::uint32_t first);
  // Stable order by objective position, then number of items.
  void sortCandidates();

  // --- Export of candidate `candidate` (its position) into a PackingModel ---
  // The number of capacity dimensions of the export: the capacity records,
  // one for count limits, one for unconstrained items, one per conflict
  // entry, one per item-class limit, one per colour shared under an
  // all-different rule.
  std::uint32_t dimensionCount(std::uint32_t candidate) const;
  // callback(group, dimension, weight) for every dimension in order and,
  // within it, every group in order.
  void forEachGroupWeight(std::uint32_t candidate,
                          const std::function<void(std::uint32_t, std::uint32_t, double)>& callback) const;
  // callback(group, colour rule, number of colours, colour of an item of
  // the group) for every MaxColorsLimit, group and item of the group.
  void forEachItemColor(std::uint32_t candidate,
                        const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>&
                            callback) const;
  // Fills the model's bin type from bin type `binType` of the candidate.
  void fillBinType(std::uint32_t candidate, std::uint32_t binType, PackingModel::BinType& out) const;
  // (group of later, group of earlier) per precedence across two groups.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> groupPrecedences(std::uint32_t candidate) const;

private:
  PDag* dag_;
  std::uint32_t maxSize_;
  std::uint32_t cmaMaxSize_;
  std::vector<PackingCandidate> candidates_;
  std::vector<CapacityMatch> capacityMatches_;  // scratch of the capacity passes
  // The loads findMembershipLoads read, with the iifs inside them, by node
  // index; and a constraint per bin whose load it could not read.
  std::unordered_set<std::uint32_t> readLoadNodes_;
  NodeOrderedMap<PNode> unreadLoads_;
  // Capacities and uses of the bins of integer assignments, kept from
  // findIntegerAssignments for the capacity and used-bins passes.
  std::vector<CapacityMatch> assignmentCapacities_;
  std::vector<UsedIndicatorMatch> assignmentUses_;
};

// Moves the cost-term operands of the sum K into a node N that K takes as
// its last operand with coefficient `sign` (K's value is unchanged) and
// returns N; returns K itself when every operand is a term, sign is 1 and
// K's constant part is 0.
PNode splitOffTerms(PNode sum, double sign, const PackingTermLookup& lookup);

}  // namespace vorlan
