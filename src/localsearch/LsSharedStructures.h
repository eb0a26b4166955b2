// The search structures that every local-search task of a solve shares.
//
// They are detected once per model, right after the kernel model is built,
// and only read while the tasks search: the root solution the tasks'
// solutions are layered on, the bitsets through which a task's best
// solution is copied into that root, the fixed fields of the moves on
// boolean and scalar decisions, the shapes of the constant arrays (which
// the model points at), the targeting index, the two indexes of the
// sums under stock nodes, the fixed list ends and the collection structure
// record (models with list or set decisions only), the routing structure
// over that record (models with list decisions only) and the rules
// network's fixed fields, the floats-repair LP model, built once and read
// by the tasks that repair floats, and the min-cost-flow structure the flow
// moves work on ("flowMovesEnabled" and a model with a boolean decision
// only), and the fixed fields of the interval moves (models with interval
// decisions only; the environment adds the detected presence chains to
// them right after).
//
// The environment owns the record; its members are released in reverse
// order of declaration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlan {

class BParameters;
class BasicMoveFixedFields;
class BoolMoveFixedFields;
class CollectionVarFixedFields;
class FamilyConstraintsFixedFields;
class ConstArrayShapes;
struct DetectedFlow;
class FloatsRepairLpModel;
class IlsFixedFields;
class IntervalMoveFixedFields;
struct FloatsRepairParameters;
class KernelDag;
class IntersectionsFixedFields;
class ListFixedEnds;
class ResetsFixedFields;
class OverlapFixedFields;
class PDag;
class PrecedencePackingFixedFields;
class RootSolution;
class RoutingStructure;
class RulesNetworkFixedFields;
class SolutionLoader;
class StockSumIndex;
class TargetingIndex;
class TypesFixedFields;
struct RulesNetworkParameters;
struct StructureDetection;
struct ClusteringMatrices;
struct CollectionDistanceData;
class ElementArrayRegistry;
class ExclusionGauges;
class CollectionQuantityTable;

struct LsSharedStructures {
  LsSharedStructures();
  ~LsSharedStructures();
  LsSharedStructures(const LsSharedStructures&) = delete;
  LsSharedStructures& operator=(const LsSharedStructures&) = delete;

  // "feasibilityComparatorType": the comparison of violation states the
  // tasks' evaluation contexts use.
  std::int32_t feasibilityComparatorType = 0;
  std::unique_ptr<RootSolution> rootSolution;
  std::unique_ptr<SolutionLoader> decisionBitsets;
  std::unique_ptr<BoolMoveFixedFields> boolMoveFixedFields;
  std::unique_ptr<BasicMoveFixedFields> basicMoveFixedFields;
  // The shapes of the constant arrays; the model points at them.
  std::unique_ptr<ConstArrayShapes> constArrayShapes;
  std::unique_ptr<TargetingIndex> targetingIndex;
  std::unique_ptr<StockSumIndex> stockSumIndex;
  std::unique_ptr<StockSumIndex> stockSumIndex2;
  // The typed collections; never null once built, empty when the model
  // has no list or set decision. The collection record points at it.
  std::unique_ptr<TypesFixedFields> typesFixedFields;
  // The reset values of the lists; null with the collection record or
  // when no reset has a reset value. The record points at it.
  std::unique_ptr<ResetsFixedFields> resetsFixedFields;
  // The common windows of the collections; null with the collection record
  // or when no overlap constraint was found. The record points at it.
  std::unique_ptr<OverlapFixedFields> overlapFixedFields;
  // Null when the model has no list or set decision; the record points at
  // the fixed list ends and at the intersections of its collections.
  std::unique_ptr<IntersectionsFixedFields> intersectionFixedFields;
  std::unique_ptr<ListFixedEnds> listFixedEnds;
  // The precedence-packing families; null when none were detected. The
  // collection record points at it.
  std::unique_ptr<PrecedencePackingFixedFields> precedencePackingFixedFields;
  // The exclusion gauges of the collections; null when none was detected.
  // The collection record points at it.
  std::unique_ptr<ExclusionGauges> exclusionGauges;
  std::unique_ptr<CollectionVarFixedFields> collectionVarFixedFields;
  // The pairwise weight matrices of the clustered collection families, and
  // the same read as distances between the values of each family, for the
  // clustering initializer; both null with the collection record or when
  // no family has a matrix.
  std::unique_ptr<ClusteringMatrices> clusteringMatrices;
  std::unique_ptr<CollectionDistanceData> collectionDistances;
  // The constant arrays read over each collection; null with the
  // collection record. The record points at it.
  std::unique_ptr<ElementArrayRegistry> elementArrayRegistry;
  // The values collection families must or must not hold; null with the
  // collection record. The collection record points at it.
  std::unique_ptr<FamilyConstraintsFixedFields> familyConstraintsFixedFields;
  // The quantities of the values of collections under a bounded quantity
  // sum; null with the collection record or when no collection has one.
  // The collection record points at it.
  std::unique_ptr<CollectionQuantityTable> collectionQuantityTable;
  // Null when the model has no list decision; reads the collection record.
  std::unique_ptr<RoutingStructure> routingStructure;
  // Null unless the model has a list decision and "moveListIlsEnabled" is
  // 1 or 2; holds the data of the iterated local search when the model is
  // a capacitated vehicle routing problem it may run on.
  std::unique_ptr<IlsFixedFields> ilsFixedFields;
  // The floats-repair objects: built only for a model with a float decision
  // when the repair is enabled and the model is small enough; the model
  // says whether the repair is active. The tasks that repair floats layer
  // their solutions on floatsRepairRootSolution instead of rootSolution.
  std::unique_ptr<RootSolution> floatsRepairRootSolution;
  std::unique_ptr<FloatsRepairParameters> floatsRepairParameters;
  std::unique_ptr<FloatsRepairLpModel> floatsRepairLpModel;
  // The graph the kernel model was built from, copied before the kernel
  // took its columns: what the nonlinear side of the floats repair is
  // solved over. Kept only for an activated repair of a nonlinear model
  // while a nonlinear solver is registered; null otherwise.
  std::unique_ptr<PDag> floatsRepairGraph;
  std::unique_ptr<RulesNetworkFixedFields> rulesNetworkFixedFields;
  // Null when no flow was detected.
  std::unique_ptr<DetectedFlow> detectedFlow;
  // Null when the model has no interval decision.
  std::unique_ptr<IntervalMoveFixedFields> intervalMoveFixedFields;

  const DetectedFlow* flow() const noexcept { return detectedFlow.get(); }
};

// Builds every member over `kernel` (finalised), in declaration order,
// reading the parameters by name, and points the model at the constant
// arrays' shapes. Consumes `detection`. `rulesParameters`
// are the rules network's settings read when the kernel model was built.
// `setClasses` and `listClasses` are the symmetry classes of the set and
// list decisions (node ids of the kernel model), handed to the collection
// structure record. What is built before an exception stays in `out`.
void buildSharedStructures(LsSharedStructures& out, KernelDag& kernel, const BParameters& parameters,
                           const RulesNetworkParameters& rulesParameters, StructureDetection& detection,
                           const std::vector<std::vector<std::uint32_t>>& setClasses = {},
                           const std::vector<std::vector<std::uint32_t>>& listClasses = {});

}  // namespace vorlan
