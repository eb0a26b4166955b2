// MoveListRemoveType: every value of `typeCount` chosen types (type
// signatures under the records a type selector chooses for the list,
// TypeSelectors.h) leaves a list decision, the other values closing up in
// order. Needed values stay. apply returns whether the list changed; the
// caller rolls back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/TypeSelectors.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;
class ListMoveStructure;

class MoveListRemoveType final : public Move {
public:
  // `collections`, `lists` and `selector` must outlive the move.
  MoveListRemoveType(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t typeCount,
                     CollectionVarMoveStructure& collections, ListMoveStructure& lists, TypeSelector& selector);
  bool apply(HeuristicPulsar* pulsar) override;

  // Some list decision has a type record.
  static bool isApplicable(const Dag& dag, const TypeSelector& selector);

private:
  std::uint32_t targetingRate_;
  std::uint32_t typeCount_;
  CollectionVarMoveStructure* collections_;
  ListMoveStructure* lists_;
  TypeSelector* selector_;
  std::vector<std::uint32_t> values_, chosen_;
};

// The move with the factory's arguments in its constructor's order.
std::unique_ptr<MoveListRemoveType> buildMoveListRemoveType(std::string name, int weight,
                                                            std::uint32_t targetingRate, std::uint32_t typeCount,
                                                            CollectionVarMoveStructure& collections,
                                                            ListMoveStructure& lists, TypeSelector& selector);

}  // namespace vorlan
