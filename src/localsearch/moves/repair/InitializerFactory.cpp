/*
 * Turns parameter switches and model content into a list of ready initializers. Each method leaves
 * at the first guard that fails and otherwise appends at the end, so the order of the calls is the
 * order of the list. Collection and list initializers pass through appendIfApplicable, while the
 * presence and repair ones are appended directly. Nothing checks what the list already holds, so
 * calling a method twice can add its initializers twice.
 */
#include "localsearch/moves/repair/InitializerFactory.h"

#include <memory>
#include <string>
#include <utility>

#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/PresenceInitializer.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/repair/CollectionInitializers.h"
#include "localsearch/moves/routing/ListBestInsertionInitializer.h"
#include "localsearch/moves/routing/ListSavingsInitializer.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Wraps the initializer into an adapter named `name` and appends it when it
// is applicable; drops it otherwise.
void appendIfApplicable(InitializerList& list, CollectionVarMoveStructure& structure, std::string name,
                     std::unique_ptr<DistributionInitializer> initializer) {
  // Applicability is asked of the finished object, so its constructor runs even when it is then
  // dropped. The unique_ptr frees it on this return.
  if (!initializer->isApplicable(structure)) return;
  list.push_back(std::make_unique<AllDistributionInitializer>(std::move(name), structure, std::move(initializer)));
}

}  // namespace

void InitializerFactory::addCollectionInitializers(InitializerList& list) const {
  const KernelDag& kernel = dag.kernel();
  // Either kind of decision is enough: a model with sets but no lists passes here and is stopped
  // in addListInitializers.
  if (kernel.category(KernelCategory::SetDecisions).count() == 0 &&
      kernel.category(KernelCategory::ListDecisions).count() == 0) {
    return;
  }
  if (collections == nullptr) return;
  if (!parameters.get(param::initCollectionEnabled)) return;
  if (parameters.get(param::initCollectionPrecedencePackingEnabled)) {
    appendIfApplicable(list, *collections, "InitCollectionPrecedencePacking",
                    std::make_unique<InitCollectionPrecedencePacking>(*collections));
  }
  if (parameters.get(param::initCollectionRepartitionEnabled)) {
    const std::int32_t maxValues = parameters.get(param::initCollectionRepartitionMaxValues);
    appendIfApplicable(list, *collections, "InitCollectionRepartition",
                    std::make_unique<InitCollectionRepartition>(*collections, maxValues));
  }
  if (parameters.get(param::initCollectionClusteringDistanceEnabled)) {
    const std::int32_t sampleSize = parameters.get(param::initCollectionClusteringDistanceSampleSize);
    appendIfApplicable(list, *collections, "InitCollectionClusteringDistance",
                    std::make_unique<InitCollectionClusteringDistance>(*collections, distances, sampleSize));
  }
}

void InitializerFactory::addListInitializers(InitializerList& list) const {
  if (dag.kernel().category(KernelCategory::ListDecisions).count() == 0) return;
  if (collections == nullptr) return;
  if (!parameters.get(param::initListEnabled)) return;
  if (parameters.get(param::initListBestInsertionEnabled)) {
    const std::int32_t maxNbRoutes = parameters.get(param::initListBestInsertionMaxNbRoutes);
    const std::int32_t neighborLimit = parameters.get(param::nearestNeighborLimit);
    appendIfApplicable(list, *collections, "InitListBestInsertion",
                       std::make_unique<InitListBestInsertion>(*collections, maxNbRoutes, neighborLimit));
  }
  if (parameters.get(param::initListClarkeAndWrightEnabled)) {
    const std::int32_t maxNbRoutes = parameters.get(param::clarkeAndWrightMaxNbRoutes);
    appendIfApplicable(list, *collections, "InitListClarkeAndWright",
                       std::make_unique<InitListClarkeAndWright>(*collections, maxNbRoutes));
  }
}

void InitializerFactory::addPresenceInitializer(InitializerList& list) const {
  if (!parameters.get(param::initPresenceEnabled)) return;
  const std::int32_t maxNbOptionals = parameters.get(param::initPresenceMaxNbOptionals);
  // The null test must stay first, since the second operand dereferences the pointer.
  if (presence == nullptr || presence->alternatives().count() == 0) return;
  // The limit itself is excluded: with a limit of 100, 99 optional intervals pass and 100 do not.
  // A limit of zero or less turns the initializer off. Comparing in signed 64 bits keeps a
  // negative limit negative.
  if (static_cast<std::int64_t>(presence->nbOptionalIntervals()) >= maxNbOptionals) return;
  list.push_back(std::make_unique<InitPresence>("InitPresence", &dag, presence->alternatives(), random));
}

void InitializerFactory::addRepairInitializer(InitializerList& list) const {
  // RepairInitializer's own pass changes nothing, so without a repairer there would be nothing to
  // work on its starting solution. This reads the search loop's list as it stands now, so
  // repairers added later do not count.
  if (heuristic.repairers().empty()) return;
  if (!parameters.get(param::repairInitializerEnabled)) return;
  list.push_back(std::make_unique<RepairInitializer>(&dag));
}

}  // namespace vorlan
