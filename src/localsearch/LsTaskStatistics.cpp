// The statistics a local-search task publishes.
//
// Every statistic is a read-only attribute whose getter computes the value
// from the task's live structures when it is read; registration copies no
// value. Six counters carry their bare name ("nbIterations", "nbMoves",
// ...): the solver folds them over all tasks. The others are keyed
// "<prefix>.<group>.<name>" (ls0.dag.nbNodes) and carry their group's tag
// as category:
//   heuristic  the pool's move counters and the restart strategy's settings;
//   dag        the counts of the kernel model, one "nodes.<kind>" entry per
//              kind code up to the largest one present;
//   bff        the root decisions of each scalar type (free, in one
//              constraint, in several), the root sums over them (all, free,
//              constrained) and the constraints with a slack of the type;
//   cff        (keys ".collectionff.") the collection structure counters:
//              exclusions, value groups, fixed values, super groups, types,
//              fixed list ends and intersections;
//   distancesff the detected routing distances and distance elements;
//   dimff      (keys ".dimensionsff.") the route dimension elements, by
//              kind, and those that set extra or waiting decisions;
//   scheduling the task families the task moves draw from, by shape, and
//              the batch families, by kind;
//   rules      the detected rules, per rule type, and the task's rules
//              network counters;
//   floatsRepair whether the floats repair is possible and the sizes of
//              its LP (only when the environment built the LP model);
//   collectionPacking the packing weight functions of the collections;
//   flow       the sizes of the detected min-cost flow and whether it has
//              costs (only when the environment detected one);
//   moves      the attempts and selection marks of every element of the
//              heuristic's pool ("<prefix>.moves.movesPool.<element>.<name>").
//
// A getter holds either the task (and finds its structure through it at
// every read) or a structure the task or the environment owns; nothing is
// read once the task's destruction has begun.
//
// Threads: the move, iteration and rules-network counters are relaxed
// counters that the task's thread alone writes, so they may be read while
// the task searches (a few steps old then, exact while the task is parked
// or finished); a move counter adds the closed periods and the current one
// so that a period closing under the reader is counted once. The structure
// counts never change once the task is built.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/LsEnvironment.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/RestartStrategies.h"
#include "model/NodeKinds.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

namespace {

// The statistics of one group: keys "<prefix>.<segment>.<name>", the
// group's tag as category, no setter.
class StatisticsGroup {
public:
  StatisticsGroup(BFunctionalAttributes& statistics, const std::string& prefix, const char* segment,
                  std::string tag)
      : statistics_(statistics), keyStart_(prefix + segment), tag_(std::move(tag)) {}

  template <typename T>
  void add(const std::string& name, std::function<T()> getter) {
    statistics_.define<T>(keyStart_ + name, std::move(getter), {}, tag_);
  }

private:
  BFunctionalAttributes& statistics_;
  std::string keyStart_;
  std::string tag_;
};

// Sizes are published as int statistics: the low 32 bits.
std::int32_t lowBits(std::uint64_t count) noexcept { return static_cast<std::int32_t>(count); }

std::int32_t categorySize(const KernelDag& kernel, KernelCategory category) noexcept {
  return lowBits(kernel.category(category).countAt(Category::kTopLevel));
}

// The kinds whose structure word holds a constant value, not a structure.
bool holdsConstantWord(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kConstant: case kMax: case kMin: case kProduct: case kScalarMax: case kScalarMin:
    case kScalarSum: case kSum: case kXor:
      return true;
    default:
      return false;
  }
}

// Nodes whose structure word points to a node structure.
std::int32_t nbStructures(const KernelDag& kernel) noexcept {
  std::uint32_t count = 0;
  for (NodeIndex i = 0; i < kernel.nbNodes; ++i) {
    if (i < kernel.extra.size() && kernel.extra[i] != 0 && !holdsConstantWord(kernel.kind[i])) ++count;
  }
  return lowBits(count);
}

std::int32_t nbNodesOfKind(const KernelDag& kernel, NodeKind k) noexcept {
  return k < kernel.nbNodesByKind.size() ? lowBits(kernel.nbNodesByKind[k]) : 0;
}

// The six bare counters and the "heuristic" group.
void registerSearchCounters(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  const Pool* pool = &task.heuristic().pool();
  // The pool's counters, each a sum over its elements of the closed
  // periods and the current one.
  const std::function<std::int64_t()> accepted = [pool] { return static_cast<std::int64_t>(pool->totalAccepted()); };
  const std::function<std::int64_t()> improving = [pool] { return static_cast<std::int64_t>(pool->totalImproved()); };
  const std::function<std::int64_t()> infeasible = [pool] {
    return static_cast<std::int64_t>(pool->totalInfeasible());
  };
  const std::function<std::int64_t()> rejected = [pool] { return static_cast<std::int64_t>(pool->totalRejected()); };
  const std::function<std::int64_t()> moves = [t = &task, pool] {
    const Heuristic& h = t->heuristic();
    return static_cast<std::int64_t>(pool->totalAttempts() + h.nbInitializerRuns() + h.nbRepairerRuns());
  };

  statistics.define<std::int64_t>("nbIterations",
                                  [t = &task] { return static_cast<std::int64_t>(t->heuristic().nbIterations()); });
  statistics.define<std::int64_t>("nbAcceptedMoves", accepted);
  statistics.define<std::int64_t>("nbImprovingMoves", improving);
  statistics.define<std::int64_t>("nbInfeasibleMoves", infeasible);
  statistics.define<std::int64_t>("nbRejectedMoves", rejected);
  statistics.define<std::int64_t>("nbMoves", moves);

  StatisticsGroup search(statistics, prefix, ".heuristic.", "heuristic");
  search.add<std::int64_t>("nbAcceptedMoves", accepted);
  search.add<std::int64_t>("nbImprovingMoves", improving);
  search.add<std::int64_t>("nbInfeasibleMoves", infeasible);
  search.add<std::int64_t>("nbRejectedMoves", rejected);
  search.add<std::int64_t>("nbMoves", moves);
  search.add<std::int32_t>("restartingRatio",
                           [t = &task] { return static_cast<std::int32_t>(t->restartStrategy().ratio()); });
  search.add<std::int64_t>("minIterationsBetweenRestarts", [t = &task] {
    return static_cast<std::int64_t>(t->restartStrategy().minIterationsBetweenRestarts());
  });
}

// The "dag" group: counts of the kernel model the task's context evaluates.
void registerDagGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup model(statistics, prefix, ".dag.", "dag");
  const auto count = [&task, &model](const char* name, std::int32_t (*of)(const KernelDag&)) {
    model.add<std::int32_t>(name, [t = &task, of] { return of(t->dag().kernel()); });
  };
  model.add<bool>("objMin0", [t = &task] {
    const std::vector<std::int32_t>& directions = t->dag().kernel().objectiveDirections;
    return !directions.empty() && directions[0] == 0;
  });
  count("nbNodes", [](const KernelDag& k) { return lowBits(k.nbNodes); });
  count("nbVariables", [](const KernelDag& k) {
    return lowBits(k.aggregate(KernelAggregate::Decisions).countAt(Category::kTopLevel));
  });
  count("nbBooleans", [](const KernelDag& k) { return categorySize(k, KernelCategory::BooleanDecisions); });
  count("nbIntegers", [](const KernelDag& k) { return categorySize(k, KernelCategory::IntegerDecisions); });
  count("nbFloats", [](const KernelDag& k) { return categorySize(k, KernelCategory::FloatDecisions); });
  count("nbSets", [](const KernelDag& k) { return categorySize(k, KernelCategory::SetDecisions); });
  count("nbLists", [](const KernelDag& k) { return categorySize(k, KernelCategory::ListDecisions); });
  count("nbFamilyContains", [](const KernelDag& k) { return nbNodesOfKind(k, kind::kFamilyContains); });
  count("nbPartitions", [](const KernelDag& k) { return categorySize(k, KernelCategory::Partitions); });
  count("nbDisjoints", [](const KernelDag& k) { return categorySize(k, KernelCategory::Disjoints); });
  count("nbCovers", [](const KernelDag& k) { return categorySize(k, KernelCategory::Covers); });
  count("nbRanks", [](const KernelDag& k) { return lowBits(k.nodesByRank.size()); });
  count("nbChildren", [](const KernelDag& k) { return lowBits(k.parents.size()); });
  count("nbConstraints", [](const KernelDag& k) { return lowBits(k.constraints.size()); });
  count("nbObjectives", [](const KernelDag& k) { return lowBits(k.objectives.size()); });
  // The tagged inner nodes are the scalar expressions the model keeps in
  // every solution (the former decisions).
  count("nbTaggedInners", [](const KernelDag& k) { return categorySize(k, KernelCategory::FormerDecisions); });
  count("nbStructures", [](const KernelDag& k) { return nbStructures(k); });
  count("nbFunctions", [](const KernelDag& k) { return categorySize(k, KernelCategory::Functions); });
  count("nbPureFunArrays", [](const KernelDag& k) { return categorySize(k, KernelCategory::PureFunArrays); });
}

// The "dag" group's "nodes.<kind>" entries: one per kind code up to the
// largest one present, absent kinds included.
void registerNodeKinds(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup model(statistics, prefix, ".dag.", "dag");
  const std::size_t nbKinds = task.dag().kernel().nbNodesByKind.size();
  for (std::size_t code = 0; code < nbKinds; ++code) {
    const auto k = static_cast<NodeKind>(code);
    model.add<std::int32_t>(std::string("nodes.") + kernelKindName(k),
                            [t = &task, k] { return nbNodesOfKind(t->dag().kernel(), k); });
  }
}

// The "cff" group (keys ".collectionff."): the detection counters of the
// environment's collection record and the sizes of what it found (0 without
// list or set decisions). The types, fixed list ends and intersections are
// attached to the record after it is built, so they are looked up at every
// read. A decision weight is the weighted sum that a packing weight
// function detected over one collection decision: a function shared by the
// bins of a family weighs each of them.
void registerCollectionGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup collections(statistics, prefix, ".collectionff.", "cff");
  const CollectionVarFixedFields* fields = task.environment().shared().collectionVarFixedFields.get();
  const auto count = [&](const char* name, std::uint64_t (*read)(const CollectionVarFixedFields&)) {
    collections.add<std::int32_t>(name, [fields, read] { return fields == nullptr ? 0 : lowBits(read(*fields)); });
  };
  using C = CollectionVarFixedFields;
  // Over the lists with fixed ends: the lists whose prefix (suffix) is not
  // empty, or the total length of their prefixes (suffixes).
  const auto ends = [](const C& f, bool suffix, bool values) {
    std::uint64_t total = 0;
    if (f.listFixedEnds == nullptr) return total;
    for (std::uint32_t l = 0; l < f.listFixedEnds->nbLists(); ++l) {
      const std::size_t length = suffix ? f.listFixedEnds->suffix(l).size() : f.listFixedEnds->prefix(l).size();
      total += values ? length : (length > 0 ? 1 : 0);
    }
    return total;
  };
  count("nbLocalExclusions", [](const C& f) { return static_cast<std::uint64_t>(f.groupIndexes().localPairCount()); });
  count("nbGlobalExclusions",
        [](const C& f) { return static_cast<std::uint64_t>(f.groupIndexes().globalPairCount()); });
  count("nbUnorderedGroups",
        [](const C& f) { return static_cast<std::uint64_t>(f.groupIndexes().unorderedGroupCount()); });
  count("nbOrderedGroups", [](const C& f) { return static_cast<std::uint64_t>(f.groupIndexes().orderedGroupCount()); });
  count("nbNeededConstraints", [](const C& f) { return static_cast<std::uint64_t>(f.requiredCount()); });
  count("nbForbiddenConstraints", [](const C& f) { return static_cast<std::uint64_t>(f.excludedCount()); });
  count("nbExclusionGauges", [](const C& f) -> std::uint64_t {
    return f.exclusionGauges == nullptr ? 0 : f.exclusionGauges->gauges().size();
  });
  count("nbSuperGroups", [](const C& f) -> std::uint64_t { return f.nbSuperGroups(); });
  count("nbSuperGroupImplications", [](const C& f) -> std::uint64_t {
    return f.superGroups() == nullptr ? 0 : f.superGroups()->implicationCount();
  });
  count("nbFamilyGroups", [](const C& f) { return static_cast<std::uint64_t>(f.groupIndexes().familyGroupCount()); });
  count("nbDecisionWeightDetected", [](const C& f) {
    std::uint64_t total = 0;
    for (const auto& function : f.packingWeights().intFunctions) total += function->collections.size();
    for (const auto& function : f.packingWeights().floatFunctions) total += function->collections.size();
    return total;
  });
  count("nbTypesDetected",
        [](const C& f) -> std::uint64_t { return f.types == nullptr ? 0 : f.types->types.size(); });
  count("nbUpperBoundTypesDetected",
        [](const C& f) -> std::uint64_t { return f.types == nullptr ? 0 : f.types->nbUpperBoundConstraints; });
  count("nbAllDifferentTypesDetected",
        [](const C& f) -> std::uint64_t { return f.types == nullptr ? 0 : f.types->nbAllDifferentConstraints; });
  collections.add<std::int32_t>("nbPrefixesDetected",
                                [fields, ends] { return fields == nullptr ? 0 : lowBits(ends(*fields, false, false)); });
  collections.add<std::int32_t>("nbSuffixesDetected",
                                [fields, ends] { return fields == nullptr ? 0 : lowBits(ends(*fields, true, false)); });
  collections.add<std::int32_t>("nbPrefixValuesDetected",
                                [fields, ends] { return fields == nullptr ? 0 : lowBits(ends(*fields, false, true)); });
  collections.add<std::int32_t>("nbSuffixValuesDetected",
                                [fields, ends] { return fields == nullptr ? 0 : lowBits(ends(*fields, true, true)); });
  count("nbIntersectionsFixedFields", [](const C& f) -> std::uint64_t {
    return f.intersections == nullptr ? 0 : f.intersections->intersections.size();
  });
}

// The "distancesff" group: the counts of the distances and of the active
// distance elements the environment detected (0 without list decisions).
void registerDistancesGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup distances(statistics, prefix, ".distancesff.", "distancesff");
  const RoutingStructure* routing = task.environment().shared().routingStructure.get();
  const RoutingDistances* registry = routing != nullptr ? &routing->distances() : nullptr;
  const auto count = [&](const char* name, bool elements, std::uint32_t kind) {
    distances.add<std::int32_t>(name, [registry, elements, kind] {
      if (registry == nullptr) return 0;
      return lowBits(elements ? registry->countActiveElements(kind) : registry->countDistances(kind));
    });
  };
  count("nbClassicDistances", false, DistanceFixedFields::kClassic);
  count("nbTimeWindowsDistances", false, DistanceFixedFields::kTimeWindows);
  count("nbUndirectedDistances", false, DistanceFixedFields::kUndirected);
  count("nbSubDagDimensionDistances", false, DistanceFixedFields::kSubDagDimension);
  count("nbSubDagSubDistances", true, DistanceElement::kSubDag);
  count("nbMatrixSubDistances", true, DistanceElement::kMatrix);
  count("nbColocatedSubDistances", true, DistanceElement::kColocated);
}

// The "dimff" group (keys ".dimensionsff."): the counts of the route
// dimension elements the environment registered (0 without list
// decisions).
void registerDimensionsGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup dimensions(statistics, prefix, ".dimensionsff.", "dimff");
  const RoutingStructure* routing = task.environment().shared().routingStructure.get();
  const RoutingDimensions* registry = routing != nullptr ? &routing->dimensions() : nullptr;
  const auto count = [&](const char* name, std::uint32_t (*read)(const RoutingDimensions&)) {
    dimensions.add<std::int32_t>(name, [registry, read] { return registry == nullptr ? 0 : lowBits(read(*registry)); });
  };
  using E = DimensionElementFixedFields;
  count("nbLatenessDimensionElements", [](const RoutingDimensions& r) { return r.countOfKind(E::kLateness); });
  count("nbSubDagDimensionElements", [](const RoutingDimensions& r) { return r.countOfKind(E::kSubDagDimension); });
  count("nbUnrootedSubDagDimensionElements",
        [](const RoutingDimensions& r) { return r.countOfKind(E::kUnrootedSubDag); });
  count("nbArrayDistancesDimensionElements",
        [](const RoutingDimensions& r) { return r.countOfKind(E::kArrayDistances); });
  count("nbTimeWindowsDimensionElements", [](const RoutingDimensions& r) { return r.countOfKind(E::kTimeWindows); });
  count("nbDimensionElementsWithExtraVariables",
        [](const RoutingDimensions& r) { return r.countWithExtraVariables(); });
  count("nbDimensionElementsWithWaitingVariables",
        [](const RoutingDimensions& r) { return r.countWithWaitingVariables(); });
  count("nbPickUpAndDeliveryWeightDimensionElements",
        [](const RoutingDimensions& r) { return r.countOfKind(E::kPickUpAndDeliveryWeight); });
}

// The "rules" group: the rules detected for all tasks, per rule type, and
// the counters of the task's rules network.
void registerRulesGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup rules(statistics, prefix, ".rules.", "rules");
  const auto fixedFields = [](const LsSearchTask& t) -> const RulesNetworkFixedFields& {
    return *t.environment().shared().rulesNetworkFixedFields;
  };
  rules.add<std::int32_t>("nbRules", [t = &task, fixedFields] { return lowBits(fixedFields(*t).rules().size()); });
  const std::size_t nbRuleTypes = fixedFields(task).nbRuleTypes();
  for (std::size_t code = 0; code < nbRuleTypes; ++code) {
    const auto type = static_cast<std::uint32_t>(code);
    rules.add<std::int32_t>(std::string(RulesNetworkFixedFields::ruleTypeName(type)), [t = &task, fixedFields, type] {
      const std::vector<std::int32_t>& counts = fixedFields(*t).ruleTypeCounts();
      return type < counts.size() ? counts[type] : 0;
    });
  }
  rules.add<std::int64_t>("totalNbPropagatedRules", [t = &task] { return t->rulesNetwork().totalNbPropagatedRules(); });
  rules.add<std::int64_t>("totalNbFailures", [t = &task] { return t->rulesNetwork().totalNbFailures(); });
}

// The "floatsRepair" group, only when the environment built the floats-repair
// LP model: whether the repair is possible and the sizes of the LP (0 when
// the model kept none).
void registerFloatsRepairGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  const FloatsRepairLpModel* model = task.environment().shared().floatsRepairLpModel.get();
  if (model == nullptr) return;
  StatisticsGroup floats(statistics, prefix, ".floatsRepair.", "floatsRepair");
  const auto activated = [model] { return model->status == FloatsRepairActivation::Activated; };
  floats.add<std::int32_t>("isPossible", [activated] { return activated() ? 1 : 0; });
  floats.add<std::int32_t>("nbCompleteObjective", [model] { return model->nbCompleteObjectives; });
  floats.add<std::int32_t>("isObjectiveComplete",
                           [model, activated] { return activated() && model->objectiveComplete ? 1 : 0; });
  const auto size = [&floats, model](const char* name, std::int32_t (*of)(const FloatsRepairLpMatrix&)) {
    floats.add<std::int32_t>(name, [model, of] { return model->lp != nullptr ? of(*model->lp) : 0; });
  };
  size("nbVariablesLp", [](const FloatsRepairLpMatrix& lp) { return lp.nbColumns; });
  size("nbConstraintsLp", [](const FloatsRepairLpMatrix& lp) { return lp.nbRows; });
  size("nbNonZerosLp", [](const FloatsRepairLpMatrix& lp) { return lp.nbNonZeros; });
}

// The "bff" group: the root decisions and root sums of each scalar type.
// The three root-decision totals follow the kernel model through the task;
// the rest reads the environment's basic move fields.
void registerBasicMoveGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup basic(statistics, prefix, ".bff.", "bff");
  const BasicMoveFixedFields* fields = task.environment().shared().basicMoveFixedFields.get();
  const auto rootTotal = [&](const char* name, KernelCategory category) {
    basic.add<std::int32_t>(name, [t = &task, category] { return categorySize(t->dag().kernel(), category); });
  };
  const auto length = [&](const char* name, const std::vector<NodeIndex>& (BasicMoveFixedFields::*list)() const) {
    basic.add<std::int32_t>(name, [fields, list] { return fields == nullptr ? 0 : lowBits((fields->*list)().size()); });
  };
  const auto size = [&](const char* name, const Category& (*of)(const BasicMoveFixedFields&)) {
    basic.add<std::int32_t>(name, [fields, of] {
      return fields == nullptr ? 0 : lowBits(of(*fields).countAt(Category::kTopLevel));
    });
  };
  const auto slacks = [&](const char* name, const std::vector<SumSlack>& (BasicMoveFixedFields::*list)() const) {
    basic.add<std::int32_t>(name, [fields, list] { return fields == nullptr ? 0 : lowBits((fields->*list)().size()); });
  };
  const auto flag = [&](const char* name, bool (BasicMoveFixedFields::*of)() const noexcept) {
    basic.add<std::int32_t>(name, [fields, of] { return fields != nullptr && (fields->*of)() ? 1 : 0; });
  };
  using B = BasicMoveFixedFields;
  rootTotal("boolRootVar", KernelCategory::BooleanDecisions);
  length("freeBoolRootVar", &B::freeBools);
  length("notMultiCtrBoolRootVar", &B::singleFixedBools);
  length("multiCtrBoolRootVar", &B::multiFixedBools);
  size("boolRootSum", [](const B& f) -> const Category& { return f.sumsOfBools(); });
  size("freeBoolRootSum", [](const B& f) -> const Category& { return f.notFixedBoolSums(); });
  size("ctrBoolRootSum", [](const B& f) -> const Category& { return f.fixedOrUnitBoolSums(); });
  slacks("ctrWithBoolSlack", &B::unitSumSlacks);
  flag("freeSumMayStartCycleBool", &B::hasMovableBools);
  rootTotal("intRootVar", KernelCategory::IntegerDecisions);
  length("freeIntRootVar", &B::freeInts);
  length("notMultiCtrIntRootVar", &B::singleFixedInts);
  length("multiCtrIntRootVar", &B::multiFixedInts);
  size("intRootSum", [](const B& f) -> const Category& { return f.intSums(); });
  size("freeIntRootSum", [](const B& f) -> const Category& { return f.freeIntSums(); });
  size("ctrIntRootSum", [](const B& f) -> const Category& { return f.fixedIntSums(); });
  slacks("ctrWithIntSlack", &B::fixedIntSumSlacks);
  flag("freeSumMayStartCycleInt", &B::hasMovableInts);
  rootTotal("floatRootVar", KernelCategory::FloatDecisions);
  length("freeFloatRootVar", &B::freeFloats);
  length("notMultiCtrFloatRootVar", &B::singleFixedFloats);
  length("multiCtrFloatRootVar", &B::multiFixedFloats);
  size("floatRootSum", [](const B& f) -> const Category& { return f.floatSums(); });
  size("freeFloatRootSum", [](const B& f) -> const Category& { return f.freeFloatSums(); });
  size("ctrFloatRootSum", [](const B& f) -> const Category& { return f.fixedFloatSums(); });
  slacks("ctrWithFloatSlack", &B::fixedFloatSumSlacks);
  flag("freeSumMayStartCycleFloat", &B::hasMovableFloats);
}

// The "scheduling" group: the task families of the task's move structures
// by shape, and the batch families by kind (0 for a model with neither
// list decisions nor batch bounds, whose task has no task structures).
void registerSchedulingGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  StatisticsGroup scheduling(statistics, prefix, ".scheduling.", "scheduling");
  const auto families = [&](const char* name, std::int32_t durations, std::int32_t resources) {
    const std::size_t shape = taskShapeIndex(durations, resources, kAnyTaskShape);
    scheduling.add<std::int32_t>(name, [t = &task, shape] {
      const SchedulingFixedFields* fields = t->schedulingFixedFields();
      return fields == nullptr ? 0 : lowBits(fields->familiesOfShape(shape).size());
    });
  };
  const auto batches = [&](const char* name, std::int32_t kind) {
    scheduling.add<std::int32_t>(name, [t = &task, kind] {
      const SchedulingFixedFields* fields = t->schedulingFixedFields();
      return fields == nullptr ? 0 : lowBits(fields->batchFamiliesOfKind(kind).size());
    });
  };
  families("taskFamilies.variable_duration_tasks_single_resource", kVariableDurations, kOneResource);
  families("taskFamilies.fixed_duration_tasks_single_resource", kFixedDurations, kOneResource);
  families("taskFamilies.variable_duration_tasks_multi_resource", kVariableDurations, kSeveralResources);
  families("taskFamilies.fixed_duration_tasks_multi_resource", kFixedDurations, kSeveralResources);
  batches("taskFamilies.batch_tasks_all", kBatchAll);
  batches("taskFamilies.batch_tasks_length", kBatchLength);
  batches("taskFamilies.batch_tasks_max_release", kBatchMaxRelease);
}

// The "collectionPacking" group: the integer and float packing weight
// functions of the collections (0 without list or set decisions).
void registerCollectionPackingGroup(LsSearchTask& task, BFunctionalAttributes& statistics,
                                    const std::string& prefix) {
  StatisticsGroup packing(statistics, prefix, ".collectionPacking.", "collectionPacking");
  packing.add<std::int32_t>("nbWeightFunctions", [t = &task] {
    const CollectionVarFixedFields* fields = t->environment().shared().collectionVarFixedFields.get();
    if (fields == nullptr) return 0;
    const PackingWeightRecords& weights = fields->packingWeights();
    return lowBits(weights.intFunctions.size() + weights.floatFunctions.size());
  });
}

// The "flow" group, only when the environment detected a flow.
void registerFlowGroup(LsSearchTask& task, BFunctionalAttributes& statistics, const std::string& prefix) {
  const DetectedFlow* flow = task.environment().shared().flow();
  if (flow == nullptr) return;
  StatisticsGroup group(statistics, prefix, ".flow.", "flow");
  group.add<std::int32_t>("nbNodes", [flow] { return lowBits(flow->nbNodes()); });
  group.add<std::int32_t>("nbArcs", [flow] { return lowBits(flow->nbArcs()); });
  group.add<std::int32_t>("nbBools", [flow] { return lowBits(flow->nbBools()); });
  group.add<std::int32_t>("nbSumBools", [flow] { return lowBits(flow->sumBoolMembers.size()); });
  group.add<std::int32_t>("nbFloats", [flow] { return lowBits(flow->floats.size()); });
  group.add<std::int32_t>("nbSums", [flow] { return lowBits(flow->sums.size()); });
  group.add<std::int32_t>("hasArcCost", [flow] { return flow->hasArcCosts ? 1 : 0; });
  group.add<std::int32_t>("hasBoolCost", [flow] { return flow->hasBoolCosts ? 1 : 0; });
}

}  // namespace

const SchedulingFixedFields* LsSearchTask::schedulingFixedFields() const noexcept {
  if (moveStructures_ == nullptr || moveStructures_->taskStructures == nullptr) return nullptr;
  return &moveStructures_->taskStructures->fixedFields();
}

void LsSearchTask::registerStatistics() {
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment().solver());
  const std::string prefix = statisticsPrefix();
  registerSearchCounters(*this, *statistics_, prefix);
  registerMoveStatistics(heuristic().pool(), "movesPool");
  registerDagGroup(*this, *statistics_, prefix);
  registerBasicMoveGroup(*this, *statistics_, prefix);
  registerCollectionGroup(*this, *statistics_, prefix);
  registerDistancesGroup(*this, *statistics_, prefix);
  registerDimensionsGroup(*this, *statistics_, prefix);
  registerNodeKinds(*this, *statistics_, prefix);
  registerSchedulingGroup(*this, *statistics_, prefix);
  registerRulesGroup(*this, *statistics_, prefix);
  registerFloatsRepairGroup(*this, *statistics_, prefix);
  registerCollectionPackingGroup(*this, *statistics_, prefix);
  registerFlowGroup(*this, *statistics_, prefix);
}

void LsSearchTask::registerMoveStatistics(const Pool& pool, const std::string& poolName) {
  vorlan::registerMoveStatistics(*statistics_, statisticsPrefix(), pool, poolName);
}

}  // namespace vorlan
