// The set-up of the shared search structures, in member order. Each member
// is built over the finalised kernel model (and the members before it)
// and replaces, then destroys, the one a previous set-up left. None of the
// members built here evaluates nodes but the neighbour lists of the
// distances, which get an evaluation context of their own.
#include "localsearch/LsSharedStructures.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/collections/packing/CollectionQuantityTable.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/collections/patterns/FamilyConstraintsFixedFields.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/ResetsFixedFields.h"
#include "localsearch/collections/patterns/OverlapFixedFields.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowDetector.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "localsearch/moves/scalar/BoolMoveFixedFields.h"
#include "localsearch/moves/repair/CollectionInitializers.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/routing/IlsFixedFields.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// The advanced boolean moves need their switch and at least one of the
// moves built on them; the three are read in this order, up to the first
// one that is on.
bool advancedBoolMovesOn(const BParameters& parameters) {
  if (!parameters.get(param::advancedBoolMovesEnabled)) return false;
  return parameters.get(param::moveSequenceEnabled) || parameters.get(param::moveEjectionChainEnabled) ||
         parameters.get(param::moveBinPackingEnabled);
}

// The neighbour lists evaluate distances, hence nodes, and the dimensions'
// weight tables evaluate weight expressions: through a context of their
// own, from zero decisions (both read constants and compiled functions
// only), released once they are built.
void buildCandidateLists(RoutingStructure& routing, const KernelDag& kernel, const BParameters& parameters,
                         std::int32_t feasibilityComparatorType) {
  if (routing.distances().distances().empty() && !routing.dimensions().hasListEntries()) return;
  Dag dag(kernel, nullptr, DagSettings{feasibilityComparatorType, nullptr, readCollectionEvalThresholds(parameters)});
  fillFunctionTables(dag);
  routing.buildCandidateLists(dag, parameters);
}

// The weighted sums over the collections (packing weights), detected
// through a context of their own when the model has any, the objective
// counting the used collections of a family (which reads their
// capacities), the families packed under several weights or capacities,
// then the report of the collection structure on the "ls"
// trace from verbosity 2 (the histograms from 5, the groups from 6).
void detectPackingAndReport(CollectionVarFixedFields& fields, const KernelDag& kernel,
                            const BParameters& parameters, std::int32_t feasibilityComparatorType) {
  if (hasWeightedSums(kernel)) {
    Dag dag(kernel, nullptr,
            DagSettings{feasibilityComparatorType, nullptr, readCollectionEvalThresholds(parameters)});
    detectPackingWeightFunctions(fields, dag);
  } else {
    clearPackingWeightRows(fields);
  }
  fields.detectUsedCollectionsObjective();
  fields.detectMixedPackingFamilies();
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    const std::int32_t verbosity = currentTraceContext()->channel(TraceChannel::Ls).verbosity;
    *os << fields.report(verbosity >= 5, verbosity >= 6) << std::endl;
  }
}

// The typed collections the detection found, their type functions
// evaluated at every element through a context of their own; the report
// goes to the "ls" trace from verbosity 2.
void detectTypes(TypesFixedFields& types, const KernelDag& kernel, const TypedCollectionConstraints& typeClasses,
                 const BParameters& parameters, std::int32_t feasibilityComparatorType) {
  Dag dag(kernel, nullptr, DagSettings{feasibilityComparatorType, nullptr, readCollectionEvalThresholds(parameters)});
  if (typeClasses.size() > 0) fillFunctionTables(dag);
  detectTypesFixedFields(types, dag, typeClasses);
}

// The reset value sets of the resets found, their conditions evaluated
// through a context of their own; when some reset was found, the number
// of sets kept goes to the "ls" trace from verbosity 2. Null when none is
// kept.
std::unique_ptr<ResetsFixedFields> buildResets(const KernelDag& kernel, const ResetCandidates& candidates,
                                               const BParameters& parameters, std::int32_t feasibilityComparatorType) {
  if (candidates.size() == 0) return nullptr;
  Dag dag(kernel, nullptr, DagSettings{feasibilityComparatorType, nullptr, readCollectionEvalThresholds(parameters)});
  fillFunctionTables(dag);
  const ResetContext context{&kernel, &dag};
  auto resets = std::make_unique<ResetsFixedFields>(context, candidates);
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) resets->report(*os);
  if (resets->empty()) return nullptr;
  return resets;
}

// The common windows of the overlap constraints found, their start and end
// functions evaluated at every element through a context of their own;
// the report goes to the "ls" trace from verbosity 2.
void buildOverlaps(OverlapFixedFields& overlaps, const KernelDag& kernel,
                   const std::vector<OverlapConstraint>& constraints, const BParameters& parameters,
                   std::int32_t feasibilityComparatorType) {
  Dag dag(kernel, nullptr, DagSettings{feasibilityComparatorType, nullptr, readCollectionEvalThresholds(parameters)});
  if (!constraints.empty()) fillFunctionTables(dag);
  overlaps.build(dag, constraints);
}

}  // namespace

LsSharedStructures::LsSharedStructures() = default;

LsSharedStructures::~LsSharedStructures() = default;

void buildSharedStructures(LsSharedStructures& out, KernelDag& kernel, const BParameters& parameters,
                           const RulesNetworkParameters& rulesParameters, StructureDetection& detection,
                           const std::vector<std::vector<std::uint32_t>>& setClasses,
                           const std::vector<std::vector<std::uint32_t>>& listClasses) {
  out.feasibilityComparatorType = parameters.get(param::feasibilityComparatorType);
  out.rootSolution = std::make_unique<RootSolution>(kernel);
  out.decisionBitsets = std::make_unique<SolutionLoader>(kernel);
  out.boolMoveFixedFields = std::make_unique<BoolMoveFixedFields>(kernel, advancedBoolMovesOn(parameters));
  out.basicMoveFixedFields = std::make_unique<BasicMoveFixedFields>(kernel);
  out.constArrayShapes = std::make_unique<ConstArrayShapes>(kernel);
  out.targetingIndex = std::make_unique<TargetingIndex>(kernel);
  out.stockSumIndex = std::make_unique<StockSumIndex>(kernel, *out.targetingIndex);
  out.stockSumIndex2 = std::make_unique<StockSumIndex>(kernel, *out.targetingIndex);
  out.ilsFixedFields = nullptr;
  out.routingStructure = nullptr;
  out.familyConstraintsFixedFields = nullptr;
  out.collectionQuantityTable = nullptr;
  out.collectionVarFixedFields = nullptr;
  out.clusteringMatrices = nullptr;
  out.collectionDistances = nullptr;
  out.elementArrayRegistry = nullptr;
  out.precedencePackingFixedFields = nullptr;
  out.exclusionGauges = nullptr;
  out.listFixedEnds = nullptr;
  out.intersectionFixedFields = nullptr;
  out.resetsFixedFields = nullptr;
  out.overlapFixedFields = nullptr;
  out.typesFixedFields = std::make_unique<TypesFixedFields>();
  out.typesFixedFields->kernel = &kernel;
  if (kernel.aggregate(KernelAggregate::ListAndSetDecisions).count() > 0) {
    out.listFixedEnds = std::make_unique<ListFixedEnds>(kernel.nbListDecisions());
    out.listFixedEnds->build(kernel, detection.fixedListPositions);
    out.collectionVarFixedFields = std::make_unique<CollectionVarFixedFields>(kernel, setClasses, listClasses);
    out.collectionVarFixedFields->listFixedEnds = out.listFixedEnds.get();
    if (!detection.precedencePackingFamilies.empty()) {
      out.precedencePackingFixedFields = std::make_unique<PrecedencePackingFixedFields>();
      out.precedencePackingFixedFields->setCmaParameters(parameters.get(param::cmaNbPrecsMax),
                                                         parameters.get(param::cmaRule));
      out.precedencePackingFixedFields->reset(kernel, detection.precedencePackingFamilies);
      out.collectionVarFixedFields->precedencePackings = out.precedencePackingFixedFields.get();
    }
    if (!detection.clusteringMatrices.empty()) {
      out.clusteringMatrices = std::make_unique<ClusteringMatrices>(std::move(detection.clusteringMatrices));
      out.collectionVarFixedFields->clustering = out.clusteringMatrices.get();
      out.collectionDistances = std::make_unique<CollectionDistanceData>();
      for (std::size_t f = 0; f < out.clusteringMatrices->matrices.size(); ++f) {
        const std::vector<std::vector<double>>& rows = out.clusteringMatrices->matrices[f];
        CollectionDistanceMatrix matrix;
        matrix.array = out.clusteringMatrices->families[f];
        matrix.dimension = static_cast<std::uint32_t>(rows.size());
        for (const std::vector<double>& row : rows) matrix.distances.insert(matrix.distances.end(), row.begin(), row.end());
        out.collectionDistances->matrices.push_back(std::move(matrix));
      }
    }
    out.collectionVarFixedFields->detectStructures(
        detection.collectionRelations,
        static_cast<std::uint32_t>(std::max(0, parameters.get(param::maxFreeCollectionsByValueSize))),
        parameters.get(param::alternativesVectorMaxSize));
    auto gauges = std::make_unique<ExclusionGauges>(*out.collectionVarFixedFields);
    detectExclusionGauges(*gauges, *out.collectionVarFixedFields, trace(TraceChannel::Ls, 2));
    if (!gauges->empty()) {
      out.exclusionGauges = std::move(gauges);
      out.collectionVarFixedFields->exclusionGauges = out.exclusionGauges.get();
    }
    out.elementArrayRegistry = std::make_unique<ElementArrayRegistry>(kernel, *out.collectionVarFixedFields);
    out.elementArrayRegistry->build();
    out.collectionVarFixedFields->elementArrays = out.elementArrayRegistry.get();
    out.familyConstraintsFixedFields = std::make_unique<FamilyConstraintsFixedFields>(
        *out.collectionVarFixedFields, detection.familyValueStatements);
    out.collectionVarFixedFields->familyConstraints = out.familyConstraintsFixedFields.get();
    if (!detection.quantitySums.collections.empty()) {
      out.collectionQuantityTable = std::make_unique<CollectionQuantityTable>();
      out.collectionQuantityTable->fill(kernel, std::move(detection.quantitySums));
      out.collectionVarFixedFields->quantities = out.collectionQuantityTable.get();
    }
    detectTypes(*out.typesFixedFields, kernel, detection.typeClasses, parameters, out.feasibilityComparatorType);
    out.collectionVarFixedFields->types = out.typesFixedFields.get();
    out.resetsFixedFields = buildResets(kernel, detection.resets, parameters, out.feasibilityComparatorType);
    out.collectionVarFixedFields->resets = out.resetsFixedFields.get();
    auto overlaps = std::make_unique<OverlapFixedFields>();
    buildOverlaps(*overlaps, kernel, detection.overlapConstraints, parameters, out.feasibilityComparatorType);
    if (!overlaps->groups.empty()) {
      out.overlapFixedFields = std::move(overlaps);
      out.collectionVarFixedFields->overlaps = out.overlapFixedFields.get();
    }
    out.intersectionFixedFields = std::make_unique<IntersectionsFixedFields>(kernel);
    detectIntersectionFixedFields(*out.intersectionFixedFields, kernel, detection.intersectionPatterns,
                                  *out.collectionVarFixedFields);
    out.collectionVarFixedFields->intersections = out.intersectionFixedFields.get();
    detectPackingAndReport(*out.collectionVarFixedFields, kernel, parameters, out.feasibilityComparatorType);
    if (kernel.category(KernelCategory::ListDecisions).count() > 0) {
      DistanceDetectionSettings distances;
      distances.maxSizeCachedDistance = parameters.get(param::maxSizeCachedDistance);
      distances.subDagDimensionDistances = parameters.get(param::subDadDimensionDistancesEnabled);
      distances.undirectedDistances = parameters.get(param::undirectedDistancesEnabled);
      DimensionSetupSettings dimensions;
      dimensions.matches = &detection.dimensions;
      dimensions.subDagDimensions = parameters.get(param::dimensionsSubDagEnabled);
      out.routingStructure = std::make_unique<RoutingStructure>(*out.collectionVarFixedFields, distances,
                                                                trace(TraceChannel::Ls, 2), dimensions);
      buildCandidateLists(*out.routingStructure, kernel, parameters, out.feasibilityComparatorType);
      const std::int32_t ilsMode = ilsModeOf(parameters.get(param::moveListIlsEnabled));
      if (ilsMode != 0) {
        out.ilsFixedFields = std::make_unique<IlsFixedFields>(*out.routingStructure, ilsMode,
                                                              parameters.get(param::moveListIlsMaxDomainSize));
      }
    }
  }
  // The model goes before the parameters it reads.
  out.floatsRepairLpModel = nullptr;
  FloatsRepairModelBundle floats = createFloatsRepairModel(kernel, parameters);
  out.floatsRepairRootSolution = std::move(floats.rootSolution);
  out.floatsRepairParameters = std::move(floats.parameters);
  out.floatsRepairLpModel = std::move(floats.model);
  out.rulesNetworkFixedFields =
      std::make_unique<RulesNetworkFixedFields>(kernel, rulesParameters, std::move(detection.rules));
  out.detectedFlow = detectFlow(parameters.get(param::flowMovesEnabled), &kernel);
  out.intervalMoveFixedFields = nullptr;
  if (kernel.category(KernelCategory::IntervalDecisions).count() > 0) {
    out.intervalMoveFixedFields = std::make_unique<IntervalMoveFixedFields>(kernel);
  }
}

}  // namespace vorlan
