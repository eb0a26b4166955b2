// The kernel model of the local search, built from the presolved graph.
//
// The graph's columns are moved, not copied, into a KernelDagBuilder: kinds,
// sub value types, operand and coefficient lists, constant values,
// constraints, objectives with their directions, bounds, changed bits and
// keep marks. Two columns are derived from the flag byte on the way: the
// failable set (flag 0x04) and the former decisions, the scalar nodes that
// were model decisions and became expressions (flag 0x20). The graph is
// left without nodes.
//
// The priority cap, the model's last priority level, is the smaller of the
// "maxPriority" parameter and the number of objectives. The propagator
// switches are read from their thirteen parameters. Every node gets its
// structure descriptor (NodeStructureBuilder), built from the graph's data
// sets and domains before the columns move.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/NodeStructureBuilder.h"
#include "localsearch/collections/packing/CollectionQuantityTable.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/groups/DistanceMatrixClustering.h"
#include "localsearch/collections/patterns/FamilyConstraintsFixedFields.h"
#include "localsearch/collections/patterns/FlatIntersectionPatterns.h"
#include "localsearch/collections/structure/FixedListPositions.h"
#include "localsearch/collections/patterns/OverlapFixedFields.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/collections/values/ResetDetection.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/DimensionDetection.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkParameters.h"

namespace vorlan {

class BParameters;
class PDag;

// What structure detection found on the graph before the kernel model took
// its columns; the set-up of the shared search structures consumes it.
struct StructureDetection {
  DetectedRules rules;
  // The list positions that equalities pin to one item, by list node.
  FixedListPositions fixedListPositions;
  // The route dimensions the pattern rules found, registered once the
  // routing structure exists.
  DimensionMatches dimensions;
  // How the memberships and positions of values in set and list decisions
  // are tied together (links, together and order relations), read for the
  // super groups and value groups of the collection structure. Its graph
  // pointer is null once the kernel model is built.
  CollectionValueRelations collectionRelations;
  // The intersections of collections (nested ones flattened), in node
  // order.
  std::vector<IntersectionPattern> intersectionPatterns;
  // The bounds on the number of distinct types, and the all-different
  // constraints, over the elements of set and list decisions.
  TypedCollectionConstraints typeClasses;
  // The values computed along lists that restart at some elements, in
  // node order.
  ResetCandidates resets;
  // The constraints asking the elements of a set or list decision for a
  // common window of a least length, in node order.
  std::vector<OverlapConstraint> overlapConstraints;
  // The values collection families must or must not hold, in node order.
  std::vector<FamilyValueStatement> familyValueStatements;
  // The bounded sums of per-value quantities over collections, in node
  // order.
  QuantitySumMatches quantitySums;
  // The precedence-packing families and their allocation costs, in order
  // of discovery.
  std::vector<PrecedencePackingFamily> precedencePackingFamilies;
  // The pairwise weight matrices of the collection families whose points
  // are rewarded or penalised for sharing a collection.
  ClusteringMatrices clusteringMatrices;
};

// The kernel model and what its construction leaves behind: the settings
// of the rules network, kept for the whole solve, and the detection record.
struct KernelConstruction {
  std::unique_ptr<RulesNetworkParameters> rulesParameters;
  StructureDetection detection;
  std::unique_ptr<KernelDag> kernel;
};

// Builds the nodes' structure descriptors within `limits`, then moves the
// graph's columns into a builder whose number of priority levels is
// min(maxPriority, number of objectives); a negative maxPriority counts as
// 0. The graph is left empty.
KernelDagBuilder takeKernelColumns(PDag& graph, std::int32_t maxPriority, const NodeStructureLimits& limits = {});

// The thirteen propagator switches, each from the parameter of its name.
PropagatorSettings readPropagatorSettings(const BParameters& parameters);

// The kernel model of the graph, on the heap, with maxPriority, the
// descriptor limits and the propagator switches read from the parameters. The graph is left empty. Throws what the model's
// finalisation throws (KernelError).
std::unique_ptr<KernelDag> buildKernelDag(PDag& graph, const BParameters& parameters);

// Detects the model's structures on the graph, then builds the kernel model
// from it (buildKernelDag). Detection first looks for precedence-packing
// families and their allocation costs (PrecedencePackingDetector; at "ls"
// trace level 2 the line "--- Detecting precedence packing relation ---"
// announces the search, and "--- Detecting allocation costs for precedence
// packing families ---" follows only when a family was found), then reads the rules
// network's settings, runs rule detection and reads the list positions
// that equalities fix (findFixedListPositions), the route dimensions
// (detectRouteDimensionPatterns), the distance matrices of the clustered
// collection families (DistanceMatrixClustering), the collection value relations
// (detectValueRelations), the flat intersections of collections
// (findIntersectionPatterns) and the typed collections
// (detectTypeClasses). The graph is left empty.
KernelConstruction constructKernel(PDag& graph, const BParameters& parameters);

}  // namespace vorlan
