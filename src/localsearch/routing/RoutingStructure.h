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
// The constructor registers the route dimensions the pattern rules found,
// runs the sub-DAG dimension detector, links the elements and builds the
// time-lag tables, then detects the distances of the lists, records the
// couples, the value bound and the indexed-array table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"

namespace vorlan {

class BParameters;
class CandidateListsSet;
class CollectionVarFixedFields;
class Dag;
class RandomGenerator;

// Pairs of values the couple-exchange list move exchanges together.
struct ListCouples {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
};

// The couples of a collection structure: every value group of exactly two
// values that holds on every collection (a pick-up and its delivery, two
// values kept in one route), first value first, so that a pick-up stays
// the first value of its couple. A group that holds on some collections
// only leaves its values free to part in the others, so it gives none.
// Each pair of values is recorded once, the order of an ordered group
// winning over that of an unordered one. Writes, when `log` is not null,
// how many couples were recorded and why each group of two values was
// left out.
void collectCouples(const CollectionVarFixedFields& fields, ListCouples& out, std::ostream* log = nullptr);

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

struct DimensionMatches;

// What the route dimensions are set up from.
struct DimensionSetupSettings {
  // The records of the pattern rules run on the presolve graph; none when
  // null.
  const DimensionMatches* matches = nullptr;
  bool subDagDimensions = false;  // "dimensionsSubDagEnabled"
};

class RoutingStructure {
public:
  // `fields` and its kernel model must outlive the structure. Sets up the
  // dimensions and detects the distances, writing their reports to `log`
  // when it is not null.
  explicit RoutingStructure(const CollectionVarFixedFields& fields, const DistanceDetectionSettings& settings = {},
                            std::ostream* log = nullptr, const DimensionSetupSettings& dimensionSettings = {});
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
  DarpData& darpData() noexcept { return darp_; }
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
  // freezes the distances' caches. Before them it builds what needs a Dag:
  // the dimensions' weight tables, then the dial-a-ride data. Once, after
  // the distances are detected.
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
