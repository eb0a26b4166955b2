// What the local search knows about the routes of a model: the list
// decisions that visit values in order, the distances between the values
// they visit, the route dimensions (loads, times) that follow a list, the
// couples of values list moves exchange together and the pick-up and
// delivery pairs of dial-a-ride models.
//
// Built once per environment over the collection structure record, before
// any task exists, and read-only afterwards, so that every task reads it
// without locking.
//
// The constructor sets up the dimensions registry, then detects the
// distances of the lists. Route dimensions are not detected yet, so the
// registry stays empty; couples and dial-a-ride data are not part of this
// engine yet either: their records are empty (no couple, no pair) and every
// query over them answers "none". The value bound and the indexed-array table are
// filled.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/KernelDag.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"

namespace vorlan {

class BParameters;
class CandidateListsSet;
class CollectionVarFixedFields;
class Dag;
class RandomGenerator;

// Pick-up and delivery pairs and their tables (none yet).
struct DarpData {
  bool empty() const noexcept { return true; }
};

// Pairs of values the couple-exchange list move exchanges together.
struct ListCouples {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
};

// A constant array that the items of a list decision index.
struct IndexedArray {
  NodeIndex list = 0;
  NodeIndex array = 0;
  std::vector<std::int64_t> values;
};

// The settings of distance detection, read from the parameters of their
// names.
struct DistanceDetectionSettings {
  std::int64_t maxSizeCachedDistance = 5000;  // "maxSizeCachedDistance"
  bool subDagDimensionDistances = false;      // "subDadDimensionDistancesEnabled"
  bool undirectedDistances = false;           // "undirectedDistancesEnabled"
};

class RoutingStructure {
public:
  // `fields` and its kernel model must outlive the structure. Sets up the
  // dimensions and detects the distances, writing their reports to `log`
  // when it is not null.
  explicit RoutingStructure(const CollectionVarFixedFields& fields, const DistanceDetectionSettings& settings = {},
                            std::ostream* log = nullptr);
  RoutingStructure(const RoutingStructure&) = delete;
  RoutingStructure& operator=(const RoutingStructure&) = delete;
  ~RoutingStructure();

  const CollectionVarFixedFields& collections() const noexcept { return *collections_; }
  const RoutingDistances& distances() const noexcept { return distances_; }
  RoutingDistances& distances() noexcept { return distances_; }
  const RoutingDimensions& dimensions() const noexcept { return dimensions_; }
  RoutingDimensions& dimensions() noexcept { return dimensions_; }
  const ListCouples& couples() const noexcept { return couples_; }
  const DarpData& darpData() const noexcept { return darp_; }
  // The largest domain size n among the list decisions (0 without lists):
  // every list value lies in 0 .. n - 1.
  std::uint32_t valueBound() const noexcept { return valueBound_; }
  const std::vector<IndexedArray>& indexedArrays() const noexcept { return indexedArrays_; }
  // Whether the k-opt moves apply: the kernel model has a list decision and
  // the registry holds at least one distance.
  bool supportsKOpt() const noexcept;

  // For every list decision, in list-category order, the constant array its
  // items index (an `at` of an array whose index is an `at` of the list),
  // appended as one record; lists without one get none. Run by the
  // constructor.
  void collectIndexedArrays(const KernelDag& kernel);

  // The neighbour lists of the distances; null until buildCandidateLists.
  const CandidateListsSet* candidateLists() const noexcept { return candidates_.get(); }
  // Builds the neighbour lists of every distance through `dag` with the
  // parameters "nearestNeighborLimit", "colocatedNeighborsTotalMemoryLimit",
  // "pointNeighborsBitsetThreshold", "nearestNeighborLambdaEvaluationLimit",
  // "nnInitKdTreeEnabled", "nnInitMaxTrilaterationError" and "seed", then
  // freezes the distances' caches. Once, after the distances are detected.
  void buildCandidateLists(Dag& dag, const BParameters& parameters);

private:
  const CollectionVarFixedFields* collections_;
  RoutingDistances distances_;
  RoutingDimensions dimensions_;
  ListCouples couples_;
  DarpData darp_;
  std::uint32_t valueBound_ = 0;
  std::vector<IndexedArray> indexedArrays_;
  std::unique_ptr<CandidateListsSet> candidates_;
};

}  // namespace vorlan
