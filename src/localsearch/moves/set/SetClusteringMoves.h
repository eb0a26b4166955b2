// Set moves for sets that split points with pairwise distances between
// them (the clustering matrices of the collection record), and the merge of
// two sets.
//
// - MoveSetMerge empties a first set into a second one, as far as the fixed
//   values allow; with exclusions, the members of the second set that the
//   arrivals exclude go back to the first.
// - MoveSetBestInsert takes the group of a set lying farthest from the
//   set's medoid and re-inserts it into the set of the family that holds
//   most of the group's nearest neighbours (votes tied: the higher
//   position; never the set it came from).
// - MoveSetMedoid regroups the points of two sets of a family around the
//   two sets' medoids.
// - MoveSetCentroid regroups the points of two sets around their centroids
//   over coordinate arrays both read.
// - MoveSetClosestPoints pulls a point's closest points (with their
//   groups) into one set.
//
// A group is the value's detected group, or the value alone; it is pinned
// when one of its values is required in the set that holds it, and pinned
// groups never move. A receiving set takes a group only when every value
// may enter it, no value excludes one of its members (when the record
// holds exclusions) and its packing check accepts the whole group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
struct ClusteringMatrices;

class MoveSetMerge final : public Move {
public:
  MoveSetMerge(int weight, CollectionVarMoveStructure& structure);
  // At least two linked variable-size sets, some partition, disjoint or
  // cover node and at least two set decisions.
  static bool isApplicable(const CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> moving_;
  std::vector<std::uint32_t> pushedBack_;
};

// Shared by the two distance moves: the record's clustering matrices.
class ClusteringSetMove : public Move {
public:
  // Some partition, disjoint or cover node, at least two set decisions and
  // a clustering matrix in the record.
  static bool isApplicable(const CollectionVarMoveStructure& structure);

protected:
  ClusteringSetMove(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure);

  // The matrix index of the draw (uniform; no draw for one matrix).
  std::uint32_t drawEntry();
  // The position in `family` of the member holding v, -1 when none.
  std::int64_t holderPosition(NodeIndex family, std::uint32_t v) const;
  // The group of v (its detected group for `collection`, else v alone).
  void groupOf(std::uint32_t v, NodeIndex collection, std::vector<std::uint32_t>& out) const;
  // A value of the group is required in the set holding it.
  bool pinned(NodeIndex family, const std::vector<std::uint32_t>& group) const;
  // The set may take the whole group (values allowed, exclusions).
  bool canReceive(const std::vector<std::uint32_t>& group, NodeIndex set) const;
  // Moves every value of the group into `set`, out of its holder first.
  void pullInto(NodeIndex family, const std::vector<std::uint32_t>& group, NodeIndex set);

  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  const ClusteringMatrices* clustering_;
  NodeIndex family_ = static_cast<NodeIndex>(-1);
};

class MoveSetBestInsert final : public ClusteringSetMove {
public:
  MoveSetBestInsert(std::string name, int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                    std::int32_t neighbourCount, std::int32_t sampleSize);
  bool apply(HeuristicPulsar* pulsar) override;

  // The family operand positions by decreasing votes, equal votes by
  // decreasing position.
  static std::vector<std::uint32_t> votingOrder(const std::vector<std::uint32_t>& votes);

private:
  std::int32_t neighbourCount_;
  std::int32_t sampleSize_;
  std::vector<std::uint32_t> group_;
  std::vector<std::uint32_t> best_;
};

// Re-splits two sets of a family between them by their distances to the
// two sets' medoids (SetExchange); refused when a set has no medoid.
class MoveSetMedoid final : public ClusteringSetMove {
public:
  MoveSetMedoid(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                std::int32_t sampleSize);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t sampleSize_;
};

// Re-splits two linked sets between them by the squared distances of their
// points to the two sets' centroids over k coordinate arrays both sets
// read (SetExchange); nothing when they share fewer than k.
class MoveSetCentroid final : public Move {
public:
  MoveSetCentroid(std::string name, int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                  std::uint32_t k);
  // Some collection reads at least k arrays, at least two linked sets,
  // some partition, disjoint or cover node and at least two set decisions.
  static bool isApplicable(const CollectionVarMoveStructure& structure, std::uint32_t k);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  std::uint32_t k_;
  std::vector<std::uint32_t> dimensions_;
};

class MoveSetClosestPoints final : public ClusteringSetMove {
public:
  MoveSetClosestPoints(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                       std::int32_t maxPoints);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::int32_t maxPoints_;
  std::vector<std::uint32_t> group_;
};

}  // namespace vorlan
