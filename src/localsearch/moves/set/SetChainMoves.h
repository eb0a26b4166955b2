// MoveSetChainK shifts values along an open chain of k linked sets drawn
// near the first one in one of its linking families: the first set gives m
// values (with their groups) to the second, each middle set gives m of its
// own values to the next, the last set only receives. Values an arriving
// value excludes are pushed back one step. Every sample is drawn before
// any edit, so a value moves one step only; a failed pick or sample
// returns false before any decision changes, a chain that leaves a moved
// value with a value it excludes returns false after its edits (the search
// rolls them back). apply never commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;

class MoveSetChainK final : public Move {
public:
  // `structure` must outlive the move; k >= 2 sets, m values per giving set.
  MoveSetChainK(std::string name, int weight, std::uint32_t k, std::int32_t m, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The model condition of the move: two linked variable-size sets or
  // more, at least k linked sets and k sets, and a partition, disjoint or
  // cover constraint.
  static bool canChain(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k);

private:
  bool chooseChain();
  bool drawOutgoing();

  std::uint32_t k_;
  std::int32_t m_;
  CollectionVarMoveStructure* structure_;
  std::vector<NodeIndex> chain_;
  std::vector<std::vector<std::uint32_t>> outgoing_;
  std::vector<std::vector<std::uint32_t>> giveBack_;
  std::vector<std::uint32_t> sample_;
};

}  // namespace vorlan
