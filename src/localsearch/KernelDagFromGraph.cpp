/*
 * Turns a presolved graph into the kernel model in two stages. constructKernel first runs the
 * structure detections, which need the graph's nodes, and gathers their findings in one record. It
 * then calls buildKernelDag, where takeKernelColumns strips the graph and the resulting builder is
 * moved into the KernelDag. Control therefore runs one way: nothing that reads the graph's nodes
 * can follow the kernel build.
 */
#include "localsearch/KernelDagFromGraph.h"

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

#include "core/TraceContext.h"

#include "localsearch/collections/values/CollectionValueRelationRules.h"
#include "localsearch/collections/values/DistinctValueExpressions.h"
#include "localsearch/collections/patterns/OverlapConstraints.h"
#include "localsearch/collections/packing/PrecedencePackingDetector.h"
#include "localsearch/collections/patterns/TypedCollectionPatterns.h"
#include "localsearch/routing/DimensionDetection.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

constexpr std::uint8_t flagBit(PNodeFlag flag) noexcept { return static_cast<std::uint8_t>(flag); }

}  // namespace

KernelDagBuilder takeKernelColumns(PDag& graph, std::int32_t maxPriority, const NodeStructureLimits& limits) {
  // A local holds the descriptors until the builder exists, because they must be made while the
  // graph still has its columns.
  std::vector<std::unique_ptr<NodeStructure>> structures = NodeStructureBuilder(graph, limits).buildAll();
  PDag::ReleasedColumns columns = graph.releaseColumns();
  // The node count and the loop below read columns.types and columns.flags, so both must come
  // before the moves into the builder.
  const auto n = static_cast<std::uint32_t>(columns.types.size());
  KernelDagBuilder builder;
  // The set is sized for all nodes first, since the loop sets bits by node index.
  builder.failable.resize(n);
  for (NodeIndex i = 0; i < n; ++i) {
    const std::uint8_t flags = columns.flags[i];
    if (flags & flagBit(PNodeFlag::Failable)) builder.failable.set(i);
    // Both conditions must hold: a tagged node whose value type is not scalar is left out. The
    // list ends up in ascending node order.
    if ((flags & flagBit(PNodeFlag::Tagged)) && nodeValueTypeOf(columns.types[i]) == NodeValueType::Scalar) {
      builder.formerDecisions.push_back(i);
    }
  }
  // Clamping comes before the cast: -1 cast directly would become 4294967295, and the minimum
  // below would then pick the number of objectives instead of 0.
  const auto levels = static_cast<std::uint32_t>(std::max<std::int32_t>(maxPriority, 0));
  // With maxPriority 5 and two objectives this gives 2; with maxPriority 1 it gives 1. It reads
  // the size of columns.objectives, so it must stay above the line that moves that column away.
  builder.nbPriorities = std::min(levels, static_cast<std::uint32_t>(columns.objectives.size()));
  builder.kinds = std::move(columns.types);
  builder.valueTypes = std::move(columns.subValueTypes);
  builder.children = std::move(columns.operands);
  builder.coefficients = std::move(columns.coefficients);
  builder.constantValues = std::move(columns.values);
  builder.constraints = std::move(columns.constraints);
  builder.objectives = std::move(columns.objectives);
  builder.objectiveDirections = std::move(columns.objectiveDirections);
  builder.lowerBounds = std::move(columns.lower);
  builder.upperBounds = std::move(columns.upper);
  builder.changedBits = std::move(columns.restrictionMarks);
  builder.keepMarks = std::move(columns.keepMarks);
  builder.structures = std::move(structures);
  return builder;
}

// Each switch is copied as it stands, with no switch derived from another, so a new propagator
// needs its own line here.
PropagatorSettings readPropagatorSettings(const BParameters& parameters) {
  PropagatorSettings s;
  s.setVar = parameters.get(param::setVarPropagatorEnabled);
  s.listVar = parameters.get(param::listVarPropagatorEnabled);
  s.collectionContainsConstant = parameters.get(param::collectionContainsConstantPropagationEnabled);
  s.collectionCount = parameters.get(param::collectionCountPropagationEnabled);
  s.collectionIntersectionConstArray = parameters.get(param::collectionIntersectionConstArrayPropagationEnabled);
  s.listIndexOfConstant = parameters.get(param::listIndexOfConstantPropagationEnabled);
  s.listAtConstant = parameters.get(param::listAtConstantPropagationEnabled);
  s.interval = parameters.get(param::intervalPropagatorEnabled);
  s.intervalContainsConstant = parameters.get(param::intervalContainsConstantPropagationEnabled);
  s.intervalIntersectionConstantRange = parameters.get(param::intervalIntersectionConstantRangePropagationEnabled);
  s.collectionFamily = parameters.get(param::collectionFamilyPropagatorEnabled);
  s.collectionFamilyFindConstant = parameters.get(param::collectionFamilyFindConstantPropagationEnabled);
  s.eq = parameters.get(param::eqPropagatorEnabled);
  return s;
}

std::unique_ptr<KernelDag> buildKernelDag(PDag& graph, const BParameters& parameters) {
  KernelDagBuilder builder =
      takeKernelColumns(graph, parameters.get(param::maxPriority), readNodeStructureLimits(parameters));
  // takeKernelColumns does not fill in the switches, so they have to be set before the builder is
  // moved into the KernelDag.
  builder.propagatorSettings = readPropagatorSettings(parameters);
  // An exception thrown here comes after the graph gave up its columns, so the caller cannot retry
  // with the same graph.
  return std::make_unique<KernelDag>(std::move(builder));
}

KernelConstruction constructKernel(PDag& graph, const BParameters& parameters) {
  KernelConstruction result;
  {
    // The detector lives in this block alone; just the families taken from it outlast it.
    PrecedencePackingDetector precedences(graph);
    precedences.detect();
    result.detection.precedencePackingFamilies = precedences.takeFamilies();
  }
  result.rulesParameters = setupRulesNetwork(parameters);
  // The context borrows plain pointers to the graph and to the settings that result owns, so the
  // settings must be created first.
  RuleDetectionContext rules;
  rules.graph = &graph;
  rules.parameters = result.rulesParameters.get();
  result.detection.rules = detectRules(rules);
  result.detection.fixedListPositions = findFixedListPositions(graph);
  detectRouteDimensionPatterns(graph, parameters, result.detection.dimensions);
  DistanceMatrixClustering(graph).run(result.detection.clusteringMatrices);
  // The relations record needs the graph just while detectValueRelations runs. Clearing the
  // pointer afterwards keeps the returned record from referring to a graph that is about to be
  // emptied.
  result.detection.collectionRelations.dag = &graph;
  detectValueRelations(result.detection.collectionRelations);
  result.detection.collectionRelations.dag = nullptr;
  result.detection.intersectionPatterns = findIntersectionPatterns(graph);
  result.detection.typeClasses = detectTypeClasses(graph);
  // This adds to the record assigned on the line above; in the reverse order that assignment would
  // discard what was added.
  addAllDifferentTypes(result.detection.typeClasses, detectDistinctValueExpressions(graph));
  result.detection.overlapConstraints = detectOverlapConstraints(graph);
  result.detection.familyValueStatements = findFamilyValueStatements(graph);
  result.detection.quantitySums = findCollectionQuantitySums(graph);
  result.detection.resets = detectResets(graph);
  // This must stay the last step that uses the graph: a detection placed after it would find no
  // nodes.
  result.kernel = buildKernelDag(graph, parameters);
  return result;
}

}  // namespace vorlan
