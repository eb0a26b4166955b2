/*
 * Five moves reassign values between linked sets: one empties a set into a neighbour, two re-split
 * a pair by distance to medoids or centroids, and two carry whole value groups towards near
 * points. Each apply starts the structure's picker, reads a chosen set from picked.back() before
 * picking again, decides what may move, and edits through the structure or SetExchange. The
 * matrix-based moves share ClusteringSetMove, where one drawn entry selects a family together with
 * its distance matrix. Members filled during apply, such as group_ and best_, are scratch that is
 * set again before use.
 */
#include "localsearch/moves/set/SetClusteringMoves.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/groups/DistanceMatrixClustering.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/groups/SetExchange.h"
#include "localsearch/collections/groups/SuperGroupContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace set_clustering_moves {

// The part of the model test that the isApplicable methods share. With fewer than two set
// decisions there is no second set to trade with.
bool linkedSetModel(const CollectionVarMoveStructure& structure) {
  const KernelDag& kernel = structure.fixedFields().kernel();
  return kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0 &&
         kernel.category(KernelCategory::SetDecisions).count() > 1;
}

}  // namespace set_clustering_moves

// ---------------------------------------------------------------------------
// MoveSetMerge

MoveSetMerge::MoveSetMerge(int weight, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true), structure_(&structure) {
  name_ = "MoveSetMerge";
}

// Two variable-size sets are asked for, beyond the common test, because apply starts its picks
// with kSetVariableSize: a merge changes the sizes of both sets.
bool MoveSetMerge::isApplicable(const CollectionVarMoveStructure& structure) {
  return structure.fixedFields().linkedVariableSets.count() > 1 && set_clustering_moves::linkedSetModel(structure);
}

// Moves what it can of first into second and sends back the members of second that the arrivals
// exclude. With {1, 2, 3} and {7}, where 2 excludes 7 and passes the filter, the sets end as {7}
// and {1, 2, 3}.
bool MoveSetMerge::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetVariableSize, 0);
  if (!set_move_picks::pickFirstSetOfSlot(structure) || picker.picked.empty()) return false;
  const NodeIndex first = picker.picked.back();
  if (!picker.pickSetNeighborPreferNear(first, 1) || picker.picked.back() == first) return false;
  const NodeIndex second = picker.picked.back();
  moving_.clear();
  // The values are listed before any edit, since removing them here would change the set being
  // walked. valueAllowed is asked of the holder and tells whether v may leave it; valueNotForced
  // is asked of the receiver and tells whether v may enter.
  forEachCollectionMember(dag(), first, [&](std::uint32_t v) {
    if (fields.valueAllowed(v, first) && fields.valueNotForced(v, second)) moving_.push_back(v);
  });
  pushedBack_.clear();
  if (fields.hasExclusions()) {
    // Filtering comes first so that only arrivals that survive it push members back. Both steps
    // read second as it stands before the edits, when it does not yet hold the arrivals.
    if (structure.exclusionsApply()) structure.filterCompatible(second, moving_, structure.exclusionFilterMode());
    structure.collectExcludedMembers(second, moving_, pushedBack_);
  }
  for (const std::uint32_t v : moving_) {
    structure.removeValue(first, v);
    structure.addValue(second, v);
  }
  // These go back after the arrivals have left first; sent earlier, they would meet there the very
  // values that exclude them.
  for (const std::uint32_t v : pushedBack_) {
    structure.removeValue(second, v);
    structure.addValue(first, v);
  }
  // Unlike the returns above, a false here comes after the sets have been edited.
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// ClusteringSetMove

ClusteringSetMove::ClusteringSetMove(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      clustering_(structure.fixedFields().clustering) {}

bool ClusteringSetMove::isApplicable(const CollectionVarMoveStructure& structure) {
  const ClusteringMatrices* clustering = structure.fixedFields().clustering;
  return clustering != nullptr && !clustering->empty() && set_clustering_moves::linkedSetModel(structure);
}

// An index into both families and matrices. A single entry costs no random draw, and zero entries
// also give 0, so callers test empty() before using the result.
std::uint32_t ClusteringSetMove::drawEntry() {
  const auto n = static_cast<std::uint32_t>(clustering_->matrices.size());
  return n <= 1 ? 0 : random().below(n);
}

// Scans the family's sets in order and gives the child position of the first one holding v, or -1
// if none does. The result is a position, not a node, so callers convert it with kernel.child.
// Each call costs up to one lookup per set of the family.
std::int64_t ClusteringSetMove::holderPosition(NodeIndex family, std::uint32_t v) const {
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t k = kernel.nbChildren(family);
  for (std::uint32_t p = 0; p < k; ++p) {
    if (structure_->holds(kernel.child(family, p), v)) return p;
  }
  return -1;
}

// A value without a group in this collection comes back as a group of one, so callers handle both
// cases alike. The previous content of out is dropped.
void ClusteringSetMove::groupOf(std::uint32_t v, NodeIndex collection, std::vector<std::uint32_t>& out) const {
  out.clear();
  const ValueGroup* group = structure_->fixedFields().valueGroupOf(v, collection);
  if (group == nullptr) {
    out.push_back(v);
  } else {
    out = group->values;
  }
}

// A group moves whole or not at all, so one value that may not leave its current set pins all of
// it. Values held by no set of the family pin nothing.
bool ClusteringSetMove::pinned(NodeIndex family, const std::vector<std::uint32_t>& group) const {
  const KernelDag& kernel = dag().kernel();
  for (const std::uint32_t x : group) {
    const std::int64_t p = holderPosition(family, x);
    if (p >= 0 && !structure_->fixedFields().valueAllowed(x, kernel.child(family, static_cast<std::uint32_t>(p)))) {
      return true;
    }
  }
  return false;
}

// Tests the group against forced values and exclusions; packing limits are left to the caller's
// checker. For group {4, 9} and set {9, 12}, an exclusion that reports 9 is ignored because 9
// belongs to the group, while one that reports 12 refuses the group.
bool ClusteringSetMove::canReceive(const std::vector<std::uint32_t>& group, NodeIndex set) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  for (const std::uint32_t x : group) {
    if (!fields.valueNotForced(x, set)) return false;
  }
  if (fields.hasExclusions()) {
    std::vector<std::uint32_t> excluded;
    structure_->collectExcludedMembers(set, group, excluded);
    for (const std::uint32_t x : excluded) {
      // A member of the group itself is about to arrive, not excluded.
      if (std::find(group.begin(), group.end(), x) == group.end()) return false;
    }
  }
  return true;
}

// Performs the edits without testing anything, so canReceive and the packing check must come
// before it. Values held nowhere in the family are simply added.
void ClusteringSetMove::pullInto(NodeIndex family, const std::vector<std::uint32_t>& group, NodeIndex set) {
  const KernelDag& kernel = dag().kernel();
  for (const std::uint32_t x : group) {
    // The holder is looked up before the add; afterwards the scan could find the receiving set
    // itself.
    const std::int64_t p = holderPosition(family, x);
    if (p >= 0) structure_->removeValue(kernel.child(family, static_cast<std::uint32_t>(p)), x);
    structure_->addValue(set, x);
  }
}

// ---------------------------------------------------------------------------
// MoveSetBestInsert

MoveSetBestInsert::MoveSetBestInsert(std::string name, int weight, std::uint32_t targetingRate,
                                     CollectionVarMoveStructure& structure, std::int32_t neighbourCount,
                                     std::int32_t sampleSize)
    : ClusteringSetMove(weight, targetingRate, structure), neighbourCount_(neighbourCount), sampleSize_(sampleSize) {
  name_ = std::move(name);
}

// Sorts family positions by falling votes, with ties going to the higher position: votes {1, 3, 0,
// 3} give the order 3, 1, 0, 2. The tie rule leaves no two positions equal, so the order does not
// depend on the sort. Positions without votes stay at the end and can still be tried.
std::vector<std::uint32_t> MoveSetBestInsert::votingOrder(const std::vector<std::uint32_t>& votes) {
  std::vector<std::uint32_t> order(votes.size());
  for (std::uint32_t p = 0; p < order.size(); ++p) order[p] = p;
  std::sort(order.begin(), order.end(), [&votes](std::uint32_t a, std::uint32_t b) {
    if (votes[a] != votes[b]) return votes[a] > votes[b];
    return a > b;
  });
  return order;
}

// Takes the group of one set that lies farthest from that set's medoid and offers it to the other
// sets of the family, starting with the one that holds most of the group's near points. All checks
// precede pullInto, so a false return leaves the sets unchanged.
bool MoveSetBestInsert::apply(HeuristicPulsar* /*pulsar*/) {
  if (clustering_ == nullptr || clustering_->empty()) return false;
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  const std::uint32_t entry = drawEntry();
  family_ = clustering_->families[entry];
  const KernelDag& kernel = dag().kernel();
  if (!picker.pickForValue(family_, picker.currentSetSlot()) || picker.picked.empty()) return false;
  const NodeIndex source = picker.picked.back();
  // A negative sample size is raised to 0 before the cast, which would otherwise turn -1 into
  // 4294967295.
  const std::int32_t medoid = clustering_->sampledMedoid(entry, dag(), source, random(),
                                                         static_cast<std::uint32_t>(std::max(sampleSize_, 0)));
  // A set without a medoid has no farthest group.
  if (medoid < 0) return false;
  const std::vector<double>& row = clustering_->matrices[entry][static_cast<std::size_t>(medoid)];
  const std::uint32_t n = clustering_->pointCount(entry);
  // Starting below any finite score lets the first movable group win even with a score of 0.
  double bestScore = -std::numeric_limits<double>::infinity();
  best_.clear();
  std::vector<std::uint32_t> members;
  forEachCollectionMember(dag(), source, [&members](std::uint32_t v) { members.push_back(v); });
  for (const std::uint32_t v : members) {
    groupOf(v, source, group_);
    bool required = false;
    // One value that may not leave source keeps its whole group there.
    for (const std::uint32_t x : group_) required = required || !structure.fixedFields().valueAllowed(x, source);
    if (required) continue;
    double score = 0;
    // Values beyond the matrix count as 0. The score is a sum and not a mean, so a pair at
    // distances 4 and 5 scores 9 and beats a single value at 8. A group is met once per member,
    // with the same score, and the strict comparison keeps the first.
    for (const std::uint32_t x : group_) score += x < n ? row[x] : 0.0;
    if (score > bestScore) {
      bestScore = score;
      best_ = group_;
    }
  }
  if (best_.empty()) return false;
  const std::uint32_t k = kernel.nbChildren(family_);
  std::vector<std::uint32_t> votes(k, 0);
  for (const std::uint32_t a : best_) {
    if (a >= n) continue;
    // Each near point votes for the set that holds it, and unheld points do not vote. Points in
    // positions 2, 2 and 0 of three sets give votes {1, 0, 2}, so position 2 is tried first. Votes
    // for source are counted too and skipped below.
    for (const std::int64_t point : clustering_->closestPoints(entry, a, neighbourCount_)) {
      const std::int64_t p = holderPosition(family_, static_cast<std::uint32_t>(point));
      if (p >= 0) ++votes[static_cast<std::size_t>(p)];
    }
  }
  for (const std::uint32_t p : votingOrder(votes)) {
    const NodeIndex destination = kernel.child(family_, p);
    if (destination == source) continue;
    if (!canReceive(best_, destination)) continue;
    CollectionPackingChecker checker;
    checker.reset(structure, destination, 1);
    // The group is tested as a whole, with a checker reset for this destination; a refusal moves
    // on to the next position.
    if (!checker.canAddAll(best_)) continue;
    pullInto(family_, best_, destination);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// MoveSetMedoid

MoveSetMedoid::MoveSetMedoid(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                             std::int32_t sampleSize)
    : ClusteringSetMove(weight, targetingRate, structure), sampleSize_(sampleSize) {
  name_ = "MoveSetMedoid";
}

// Samples a medoid for each of two sets of one family and lets SetExchange re-split their values
// by distance to the two. A value at distance 3 from mb and 7 from mc scores (3, 7), which favours
// b.
bool MoveSetMedoid::apply(HeuristicPulsar* /*pulsar*/) {
  if (clustering_ == nullptr || clustering_->empty()) return false;
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  const std::uint32_t entry = drawEntry();
  family_ = clustering_->families[entry];
  if (!picker.pickForValue(family_, picker.currentSetSlot()) || picker.picked.empty()) return false;
  const NodeIndex b = picker.picked.back();
  const NodeIndex exclude[] = {b};
  if (!picker.pickInFamily(family_, exclude, 1) || picker.picked.back() == b) return false;
  const NodeIndex c = picker.picked.back();
  const auto m = static_cast<std::uint32_t>(std::max(sampleSize_, 0));
  const std::int32_t mb = clustering_->sampledMedoid(entry, dag(), b, random(), m);
  const std::int32_t mc = clustering_->sampledMedoid(entry, dag(), c, random(), m);
  // A set without a medoid gives nothing to regroup around.
  if (mb < 0 || mc < 0) return false;
  const std::vector<std::vector<double>>& matrix = clustering_->matrices[entry];
  const std::uint32_t n = clustering_->pointCount(entry);
  const SetExchange::Scorer scorer = [&](std::uint32_t x) {
    // A value outside the matrix has no distances; equal costs favour neither set.
    if (x >= n) return std::make_pair(0.0, 0.0);
    return std::make_pair(matrix[static_cast<std::size_t>(mb)][x], matrix[static_cast<std::size_t>(mc)][x]);
  };
  return SetExchange(structure).exchange(b, c, scorer);
}

// ---------------------------------------------------------------------------
// MoveSetCentroid

MoveSetCentroid::MoveSetCentroid(std::string name, int weight, std::uint32_t targetingRate,
                                 CollectionVarMoveStructure& structure, std::uint32_t k)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      k_(k) {
  name_ = std::move(name);
}

// The null test on elementArrays guards the maxArrays call after it. No distance matrix is
// required, as this move measures distances from the arrays themselves.
bool MoveSetCentroid::isApplicable(const CollectionVarMoveStructure& structure, std::uint32_t k) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  return fields.elementArrays != nullptr && fields.elementArrays->maxArrays() >= k && k > 0 &&
         fields.linkedSets.count() > 1 && set_clustering_moves::linkedSetModel(structure);
}

// Re-splits two neighbouring sets by the squared distance of each value to their centroids over k
// shared arrays. With centroids (0, 0) and (4, 0), a value at (1, 2) scores 1 + 4 = 5 against 9 +
// 4 = 13, which favours b.
bool MoveSetCentroid::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& structure = *structure_;
  const ElementArrayRegistry* registry = structure.fixedFields().elementArrays;
  if (registry == nullptr) return false;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  if (!picker.hasCandidate() || picker.picked.empty()) return false;
  const NodeIndex b = picker.picked.back();
  if (!picker.pickSetNeighborPreferNear(b, 1) || picker.picked.back() == b) return false;
  const NodeIndex c = picker.picked.back();
  registry->commonArrays(b, c, k_, random(), dimensions_);
  // The model test only promises k arrays for some collection, so this pair may share fewer.
  if (dimensions_.size() < k_) return false;
  const auto centroidOf = [&](NodeIndex set) {
    std::vector<double> centroid(k_, 0.0);
    std::uint32_t count = 0;
    forEachCollectionMember(dag(), set, [&](std::uint32_t v) {
      ++count;
      for (std::uint32_t j = 0; j < k_; ++j) centroid[j] += registry->arrays()[dimensions_[j]].at(v);
    });
    for (double& x : centroid) x /= count;
    return centroid;
  };
  // Both centroids are taken before the exchange and stay fixed during it, so a value's score does
  // not depend on which values have already moved.
  const std::vector<double> cb = centroidOf(b);
  const std::vector<double> cc = centroidOf(c);
  // No square root is taken, since it would not change which of the two distances is smaller.
  const SetExchange::Scorer scorer = [&](std::uint32_t x) {
    double first = 0;
    double second = 0;
    for (std::uint32_t j = 0; j < k_; ++j) {
      const double coordinate = registry->arrays()[dimensions_[j]].at(x);
      first += (coordinate - cb[j]) * (coordinate - cb[j]);
      second += (coordinate - cc[j]) * (coordinate - cc[j]);
    }
    return std::make_pair(first, second);
  };
  return SetExchange(structure).exchange(b, c, scorer);
}

// ---------------------------------------------------------------------------
// MoveSetClosestPoints

MoveSetClosestPoints::MoveSetClosestPoints(int weight, std::uint32_t targetingRate,
                                           CollectionVarMoveStructure& structure, std::int32_t maxPoints)
    : ClusteringSetMove(weight, targetingRate, structure), maxPoints_(maxPoints) {
  name_ = "MoveSetClosestPoints";
}

// Draws a random point, chooses a receiving set, usually the point's own holder, and pulls the
// groups of the nearest points into it one by one. Groups that are pinned, refused or too large
// are skipped without ending the move.
bool MoveSetClosestPoints::apply(HeuristicPulsar* /*pulsar*/) {
  if (clustering_ == nullptr || clustering_->empty()) return false;
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  const std::uint32_t entry = drawEntry();
  family_ = clustering_->families[entry];
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t n = clustering_->pointCount(entry);
  // Returns before the draw below, which needs a nonempty range.
  if (n == 0) return false;
  const std::uint32_t point = random().below(n);
  const std::int64_t holder = holderPosition(family_, point);
  NodeIndex receiver = 0;
  // A held point keeps its holder in nine draws out of ten. An unheld point skips the draw and
  // goes straight to the other branch.
  if (holder >= 0 && random().below(10) != 0) {
    receiver = kernel.child(family_, static_cast<std::uint32_t>(holder));
    picker.activate(receiver);
  } else {
    const CandidateSlot& slot = picker.currentSetSlot();
    // An empty set is tried first, and the general pick runs only if that fails.
    if (!picker.pickEmptyForValue(family_, slot) && !picker.pickForValue(family_, slot)) return false;
    if (picker.picked.empty()) return false;
    receiver = picker.picked.back();
  }
  const std::uint32_t universe = familyDomainSize(kernel, family_);
  // A zero or negative maxPoints_ counts as 1, and the limit never exceeds the family's domain
  // size.
  const std::uint32_t d = std::min<std::uint32_t>(universe, static_cast<std::uint32_t>(std::max(maxPoints_, 1)));
  // With d = 8, q runs from 2 to 7. The small cases are split off because d - 2 is unsigned: d = 1
  // would wrap to 4294967295 and d = 2 would leave an empty range.
  const std::uint32_t q = d <= 3 ? 2 : 2 + random().below(d - 2);
  CollectionPackingChecker checker;
  // One checker serves the whole loop, so each group is judged together with the values accepted
  // before it.
  checker.reset(structure, receiver, 1);
  bool moved = false;
  for (const std::int64_t r : clustering_->closestPoints(entry, point, q)) {
    groupOf(static_cast<std::uint32_t>(r), receiver, group_);
    if (pinned(family_, group_)) continue;
    if (!canReceive(group_, receiver) || !checker.canAddAll(group_)) continue;
    bool changed = false;
    for (const std::uint32_t a : group_) {
      const std::int64_t p = holderPosition(family_, a);
      if (p >= 0) {
        const NodeIndex from = kernel.child(family_, static_cast<std::uint32_t>(p));
        // A value already in the receiver is neither moved nor added to the checker.
        if (from == receiver) continue;
        structure.removeValue(from, a);
      }
      // addValue stands first so that it runs for each value; with changed in front, the || would
      // skip the call once one value had been added.
      changed = structure.addValue(receiver, a) || changed;
      checker.add(a);
    }
    moved = moved || changed;
  }
  // False when no add changed the receiver, for example when the near groups were already there.
  return moved;
}

}  // namespace vorlan
