// Set moves for models whose values come in value groups: contents change
// only by whole groups, and a set gives exactly as many values as it
// receives (a union of whole groups against a union of whole groups of the
// same total size).
//
// - MoveSetGroupEqualReplace: groups outside a set, drawn from count
//   addable values, replace present groups of the same total size.
// - MoveSetGroupEqualExchange: count members of a first set, with their
//   groups, go to a second set nearby, which gives back whole groups of
//   the same total size.
// - MoveSetGroupEqualCycleK: the same along a cycle of k sets.
// - MoveSetGroupEqualChainK: the same along an open chain of k sets: the
//   first set only gives, the last only receives.
//
// The groups a receiving set gives are chosen by the structure's exact
// group-size search over at most maxGroups groups; no exact choice, no
// move. When the record holds exclusions, a move whose arrivals would share
// a set with a value they exclude (a staying member or another arrival) is
// refused. Every refusal happens before any decision changes; a move that
// changed sets ends with the super-group check. apply never commits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;

// The model conditions of the four moves (the record must hold a value
// group for each of them).
struct GroupEqualChecks {
  // A fixed-size linked set, or a fixed-size standalone set and a disjoint
  // node; and a set decision.
  static bool canReplace(const KernelDag& kernel, const CollectionVarFixedFields& fields);
  // A fixed-size linked set, a partition, disjoint or cover node, 2 sets.
  static bool canExchange(const KernelDag& kernel, const CollectionVarFixedFields& fields);
  // A fixed-size linked set, k linked sets, a partition, disjoint or cover
  // node and k sets.
  static bool canCycle(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k);
  // As canCycle, with two linked variable-size sets or more.
  static bool canChain(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k);
};

class MoveSetGroupEqualReplace final : public Move {
public:
  // `structure` must outlive the move.
  MoveSetGroupEqualReplace(std::string name, int weight, std::uint32_t targetingRate, std::int32_t count,
                           std::int32_t maxGroups, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t count_;
  std::int32_t maxGroups_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> drawn_;
  std::vector<std::uint32_t> in_;
  std::vector<std::uint32_t> out_;
};

class MoveSetGroupEqualExchange final : public Move {
public:
  MoveSetGroupEqualExchange(std::string name, int weight, std::uint32_t targetingRate, std::int32_t count,
                            std::int32_t maxGroups, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::uint32_t targetingRate_;
  std::int32_t count_;
  std::int32_t maxGroups_;
  CollectionVarMoveStructure* structure_;
  std::vector<std::uint32_t> drawn_;
  std::vector<std::uint32_t> give_;
  std::vector<std::uint32_t> take_;
};

// The cycle (closed = true) and the chain (closed = false) of k sets.
class MoveSetGroupEqualRing : public Move {
public:
  bool apply(HeuristicPulsar* pulsar) override;

protected:
  MoveSetGroupEqualRing(std::string name, int weight, std::uint32_t k, std::int32_t count, std::int32_t maxGroups,
                        bool closed, CollectionVarMoveStructure& structure);

private:
  bool chooseSets();
  bool chooseOutgoing();

  std::uint32_t k_;
  std::int32_t count_;
  std::int32_t maxGroups_;
  bool closed_;
  CollectionVarMoveStructure* structure_;
  std::vector<NodeIndex> cycle_;
  std::vector<std::vector<std::uint32_t>> outgoing_;  // by position: values leaving that set
  std::vector<std::uint32_t> drawn_;
};

class MoveSetGroupEqualCycleK final : public MoveSetGroupEqualRing {
public:
  MoveSetGroupEqualCycleK(std::string name, int weight, std::uint32_t k, std::int32_t count, std::int32_t maxGroups,
                          CollectionVarMoveStructure& structure)
      : MoveSetGroupEqualRing(std::move(name), weight, k, count, maxGroups, true, structure) {}
};

class MoveSetGroupEqualChainK final : public MoveSetGroupEqualRing {
public:
  MoveSetGroupEqualChainK(std::string name, int weight, std::uint32_t k, std::int32_t count, std::int32_t maxGroups,
                          CollectionVarMoveStructure& structure)
      : MoveSetGroupEqualRing(std::move(name), weight, k, count, maxGroups, false, structure) {}
};

}  // namespace vorlan
