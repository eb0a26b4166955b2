// Fills the initializer list of a local-search task: the initializers that
// build its first solutions, read from the solver's parameters (group
// "initializers") and tested against the model's content, in this order:
// "InitCollectionPrecedencePacking", "InitCollectionRepartition",
// "InitCollectionClusteringDistance", "InitListBestInsertion",
// "InitListClarkeAndWright", "InitPresence" (each present only under its
// switch and when applicable), then "RepairInitializer".
//
// The task's set-up calls addCollectionInitializers after the move pool is
// filled, then addListInitializers and addPresenceInitializer, then fills
// the search loop's repairer list, then calls addRepairInitializer.
//
// The factory owns nothing and keeps no state between operations; every
// operation reads its parameters again, and only those its switches let it
// reach.
#pragma once

#include <memory>
#include <vector>

#include "localsearch/moves/repair/Initializer.h"

namespace vorlan {

class BParameters;
class CollectionVarMoveStructure;
class Dag;
class Heuristic;
class IntervalMoveFixedFields;
class RandomGenerator;
struct CollectionDistanceData;

using InitializerList = std::vector<std::unique_ptr<Initializer>>;

// The initializer that changes nothing: each of its passes hands the
// starting solution (the task's initial one, or the empty one) straight to
// the search loop's repairers.
class RepairInitializer final : public Initializer {
public:
  explicit RepairInitializer(Dag* dag) : Initializer("RepairInitializer", dag) {}

  bool apply(HeuristicPulsar* /*pulsar*/) override { return false; }
  bool acceptsInitialSolution() const override { return true; }
};

// A record of non-owning references into one task, which must outlive it;
// `parameters` must be registered (BParameters::registerParameters).
struct InitializerFactory {
  const BParameters& parameters;
  Heuristic& heuristic;
  Dag& dag;
  // The search loop's generator, the presence initializer's (the
  // collection initializers draw from the move structure's).
  RandomGenerator& random;
  // The task's collection move structure, handed to every collection
  // initializer; null when the model has no set or list decision.
  CollectionVarMoveStructure* collections = nullptr;
  // The distance matrices of the collection arrays, null when none were
  // found (the clustering initializer is then never built).
  const CollectionDistanceData* distances = nullptr;
  // The optional intervals and the sums of their presences, null when the
  // model has no interval decision.
  const IntervalMoveFixedFields* presence = nullptr;

  // Nothing when the model has no set and no list decision, when no
  // collection move structure is given or when "initCollectionEnabled" is
  // false. Else, in this order, each under its switch and when applicable:
  // InitCollectionPrecedencePacking ("initCollectionPrecedencePackingEnabled"),
  // InitCollectionRepartition ("initCollectionRepartitionEnabled", budget
  // "initCollectionRepartitionMaxValues") and InitCollectionClusteringDistance
  // ("initCollectionClusteringDistanceEnabled", sample size
  // "initCollectionClusteringDistanceSampleSize"), each wrapped in an
  // AllDistributionInitializer of its name.
  void addCollectionInitializers(InitializerList& list) const;
  // Nothing when the model has no list decision, when no collection move
  // structure is given or when "initListEnabled" is false. Else, under
  // "initListBestInsertionEnabled", InitListBestInsertion (route limit
  // "initListBestInsertionMaxNbRoutes", neighbour limit
  // "nearestNeighborLimit") when applicable; then, under
  // "initListClarkeAndWrightEnabled" and when applicable,
  // InitListClarkeAndWright (limit "clarkeAndWrightMaxNbRoutes") wrapped
  // in an AllDistributionInitializer of its name.
  void addListInitializers(InitializerList& list) const;
  // Under "initPresenceEnabled", an InitPresence over the presence sums when
  // there is at least one and fewer optional intervals than
  // "initPresenceMaxNbOptionals": beyond that a pass over every sum would
  // cost more than the first solution it helps.
  void addPresenceInitializer(InitializerList& list) const;
  // A RepairInitializer when the search loop has at least one repairer and
  // "repairInitializerEnabled" is true.
  void addRepairInitializer(InitializerList& list) const;
};

}  // namespace vorlan
