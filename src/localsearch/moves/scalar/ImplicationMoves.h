// Moves that assert super groups (SuperGroups.h) and let the implications
// between them (SuperGroupImplications) place or remove the values of the
// super groups they imply, on the tentative solution.
//
// - MoveSingleImplication re-asserts one random super group: present when
//   every member is held, absent when none is, a fair draw when mixed.
// - MoveFullImplication asserts present every super group holding a value
//   of one collection drawn by the candidate picker: MoveSetFullImplication
//   draws a non-empty set decision, MoveListFullImplication a non-empty
//   list decision.
//
// The task's occurrence tracker listens to the collection edits during an
// apply (when the record holds super groups) and is erased from the
// listeners on every way out. apply returns false when there is nothing to
// assert, before any change, or when the implications conflict or cannot
// be carried out, possibly after changes the search rolls back. apply
// never commits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class OccurrenceTracker;
class SuperGroupImplications;
struct SuperGroup;

// The implication engine of one move over the structure's super-group
// context, built on first use.
class ImplicationRunner {
public:
  explicit ImplicationRunner(CollectionVarMoveStructure& structure);
  ~ImplicationRunner();
  ImplicationRunner(const ImplicationRunner&) = delete;
  ImplicationRunner& operator=(const ImplicationRunner&) = delete;

  // Asserts every group with the presence target (SuperGroupImplications
  // kPresent or kAbsent) and carries out what they imply; false on a
  // conflict or a placement that fails, and when no decision changed.
  bool run(const std::vector<const SuperGroup*>& groups, std::uint32_t target);

private:
  CollectionVarMoveStructure* structure_;
  std::unique_ptr<SuperGroupImplications> engine_;
};

class MoveSingleImplication final : public Move {
public:
  // `structure` and `tracker` must outlive the move.
  MoveSingleImplication(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                        OccurrenceTracker& tracker);
  bool apply(HeuristicPulsar* pulsar) override;
  // The model condition: a set or list decision and a super group.
  static bool isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields);

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  OccurrenceTracker* tracker_;
  ImplicationRunner runner_;
  std::vector<const SuperGroup*> chosen_;
};

class MoveFullImplication : public Move {
public:
  bool apply(HeuristicPulsar* pulsar) override;

protected:
  MoveFullImplication(std::string name, int weight, std::uint32_t targetingRate,
                      CollectionVarMoveStructure& structure, OccurrenceTracker& tracker);
  // Picks the collection whose super groups the move asserts (then the
  // picker's first picked collection); false when none.
  virtual bool pickCollection() = 0;
  CollectionVarMoveStructure& structure() const noexcept { return *structure_; }

private:
  std::uint32_t targetingRate_;
  CollectionVarMoveStructure* structure_;
  OccurrenceTracker* tracker_;
  ImplicationRunner runner_;
  std::vector<const SuperGroup*> superGroups_;
};

class MoveSetFullImplication final : public MoveFullImplication {
public:
  MoveSetFullImplication(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                         OccurrenceTracker& tracker)
      : MoveFullImplication("MoveSetFullImplication", weight, targetingRate, structure, tracker) {}
  // A set decision and a super group.
  static bool isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields);

protected:
  bool pickCollection() override;
};

class MoveListFullImplication final : public MoveFullImplication {
public:
  MoveListFullImplication(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                          OccurrenceTracker& tracker)
      : MoveFullImplication("MoveListFullImplication", weight, targetingRate, structure, tracker) {}
  // A list decision and a super group.
  static bool isApplicable(const KernelDag& kernel, const CollectionVarFixedFields& fields);

protected:
  bool pickCollection() override;
};

}  // namespace vorlan
