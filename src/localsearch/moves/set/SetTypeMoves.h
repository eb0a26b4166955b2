// The set moves that work on whole element types, for models whose sets
// limit the types of their values (type records, TypesFixedFields.h). The
// type key of a value under chosen type records is its type signature
// (TypeSelectors.h); keys compare exactly.
//
// - MoveSetSwapType: all values of k1 chosen keys of a linked set h and
//   all values of k2 chosen keys of a second set l change sides (with the
//   present members of their value groups and, under exclusions, the
//   values the newcomers exclude). k1 = 0 may pick an empty h, which then
//   only receives. Each set's values are keyed by the records chosen for
//   that set.
// - MoveSetRemoveType: every value of one chosen key leaves a set.
// - MoveSetClearType: a set loses every value of one key, spread first fit
//   over other sets of the same family that hold the key, within their
//   packing limits; the heaviest values go first when the set has packing
//   weights.
//
// A needed value never moves. apply returns true when it changed set
// decisions tentatively (false before any change on a refusal, except
// where noted); the caller rolls back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/TypeSelectors.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;

class MoveSetSwapType final : public Move {
public:
  MoveSetSwapType(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t firstCount,
                  std::uint32_t secondCount, CollectionVarMoveStructure& structure, TypeSelector& selector);
  bool apply(HeuristicPulsar* pulsar) override;

  // linked sets exist and the largest per-type bound is at least 2.
  static bool isApplicable(const CollectionVarMoveStructure& structure);

private:
  std::uint32_t targetingRate_;
  std::uint32_t firstCount_;
  std::uint32_t secondCount_;
  CollectionVarMoveStructure* structure_;
  TypeSelector* selector_;
  std::vector<std::uint32_t> first_, second_, chosenFirst_, chosenSecond_, movingFirst_, movingSecond_, backFirst_,
      backSecond_;
};

class MoveSetRemoveType final : public Move {
public:
  MoveSetRemoveType(std::string name, int weight, std::uint32_t targetingRate, std::uint32_t typeCount,
                    CollectionVarMoveStructure& structure, TypeSelector& selector);
  // Removing only needed values changes nothing and still returns true.
  bool apply(HeuristicPulsar* pulsar) override;

  // A variable-size set that nothing links or that a disjoint or cover
  // node holds.
  static bool isApplicable(const CollectionVarMoveStructure& structure);

private:
  std::uint32_t targetingRate_;
  std::uint32_t typeCount_;
  CollectionVarMoveStructure* structure_;
  TypeSelector* selector_;
  std::vector<std::uint32_t> values_, chosen_, leaving_;
};

class MoveSetClearType final : public Move {
public:
  MoveSetClearType(std::string name, int weight, CollectionVarMoveStructure& structure, TypeSelector& selector);
  bool apply(HeuristicPulsar* pulsar) override;

  // Some linked set decision exists.
  static bool isApplicable(const CollectionVarMoveStructure& structure);
  // The number of family operands one apply examines: min(n, max(100, n / 20)).
  static std::uint32_t sampleSize(std::uint32_t operands) noexcept;
  // Stable sorts by decreasing weight; an integer weight reads as a double
  // with INT64_MIN as NaN (last), INT64_MIN + 1 as -infinity and INT64_MAX
  // as +infinity.
  static void orderByWeight(std::vector<std::uint32_t>& values, const std::vector<long long>& weights);
  static void orderByWeight(std::vector<std::uint32_t>& values, const std::vector<double>& weights);

  // What the last apply looked at (for inspection).
  std::uint32_t examinedOperands() const noexcept { return examined_; }
  NodeIndex clearedSet() const noexcept { return clearedSet_; }
  const std::vector<std::uint32_t>& movingValues() const noexcept { return moving_; }

private:
  void orderMovingValues();

  TypeRecords selected_;
  std::vector<NodeIndex> candidates_;
  TypeSignature chosenKey_;
  std::vector<TypeSignature> candidateKeys_;
  NodeIndex clearedSet_ = ~NodeIndex{0};
  std::vector<NodeIndex> receivers_;
  std::vector<std::uint32_t> moving_;
  CollectionVarMoveStructure* structure_;
  TypeSelector* selector_;
  std::uint32_t examined_ = 0;
};

}  // namespace vorlan
