// What the list move-factory tests share: one task's structures over a
// model of lists (the collection fields with their fixed ends, the routing
// structure, the search's generator seeded 5, the move structures with the
// list ones, registered parameters and a pool). A test maps the lists to
// its distances between the constructor and buildStructures().
#pragma once

#include <memory>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_factory_task {

struct ListFactoryTask {
  explicit ListFactoryTask(testing_collections::CollectionModel model)
      : context(std::move(model)),
        fields(context.kernel(), {}, {}),
        ends(context.kernel().nbListDecisions()),
        routing(fields),
        random(5) {
    fields.listFixedEnds = &ends;
    parameters.registerParameters();
  }

  // The occurrence tracker and the collection and list move structures,
  // over the distances mapped so far.
  void buildStructures() {
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }

  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  testing_collections::CollectionContext context;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random;
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

}  // namespace vorlan::list_factory_task
