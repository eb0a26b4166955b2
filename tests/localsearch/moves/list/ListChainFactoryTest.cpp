// The list factory's rows of the couple, block and cross exchanges, and
// the applicability of the ejection chain by packing weight.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"
#include "localsearch/moves/routing/ListCoupleMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_chain_factory_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using Names = std::vector<std::string>;

// A task's factory over k lists tied by a family, with the list move
// structure over a routing structure, optionally a distance and couples.
struct Task {
  // The context comes first because the fields are built from its kernel, and the routing
  // structure from the fields. The body then makes the move structures in order of dependence: the
  // occurrence tracker, the collection structure over it, the list structure over that one.
  Task(CollectionModel model, bool distance, std::size_t couples)
      : context(std::move(model)), fields(context.kernel(), {}, {}), routing(fields) {
    // The test sets switches by name after construction, so the parameters are registered here
    // first.
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
    if (distance) {
      // One matrix with every leg equal to 1 is enough, since the tests look at which rows appear
      // and not at route lengths.
      const std::uint32_t n = context.model().nbValues;
      std::vector<std::vector<double>> between(n, std::vector<double>(n, 1.0));
      const std::uint32_t id = routing.distances().addDistance(std::make_unique<testing_distances::MatrixDistance>(
          std::move(between), std::vector<double>(n, 1.0), std::vector<double>(n, 1.0)));
      // All lists share the one distance id, so no list is left without a distance in these cases.
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
    }
    // Entry i pairs the values 2i and 2i + 1, so the couples are disjoint: three couples are
    // (0,1), (2,3) and (4,5). With the 8 values used below, at most four couples fit.
    for (std::uint32_t i = 0; i < couples; ++i) pairs.entries.emplace_back(2 * i, 2 * i + 1);
    // The view keeps the address of a member, so a Task must stay where it was built while its
    // list structure is in use.
    structures.listMoveStructure->coupleView().couples = &pairs;
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  // The pool's names among the moves of these rows, in pool order.
  Names rowNames() const {
    // An entry reads name:rate, such as MoveListCrossExchange:10, so one comparison checks
    // presence, pool order and initial rate.
    Names names;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const std::string name = pool.at(i).name();
      // The prefix test on the ejection chain also catches longer names, so an unexpected chain
      // would show up as an extra entry.
      if (name == "MoveListCoupleExchange" || name == "MoveListCoupleBlockExchange" ||
          name == "MoveListCrossExchange" || name.rfind("MoveListEjectionChain", 0) == 0) {
        names.push_back(name + ":" + std::to_string(pool.at(i).statistics().initialRate));
      }
    }
    return names;
  }

  // The declaration order matters: members are built from top to bottom and destroyed in reverse.
  // The pool is last, so its moves go before the structures they were built over.
  CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  ListCouples pairs;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

TEST(ListChainFactoryTest, CoupleAndCrossExchangeRowsByParameterAndModel) {
  const struct {
    const char* name;
    std::uint32_t lists;
    Tie tie;
    bool distance;
    // Two couples are enough for all three rows. With a single couple the cross exchange
    // disappears too, although its distance, its partition and its switch are there.
    std::size_t couples;
    bool exchangeEnabled;
    bool crossEnabled;
    // Listed in pool order, with the couple exchange before the block exchange and the cross
    // exchange last.
    Names expected;
  } cases[] = {
      {"defaults: the exchanges are off", 3, Tie::Partition, true, 2, false, true, {"MoveListCrossExchange:10"}},
      {"everything on",
       3,
       Tie::Partition,
       true,
       2,
       true,
       true,
       {"MoveListCoupleExchange:10", "MoveListCoupleBlockExchange:10", "MoveListCrossExchange:10"}},
      {"one couple", 3, Tie::Partition, true, 1, true, true, {}},
      {"no distance: no cross exchange",
       3,
       Tie::Disjoint,
       false,
       3,
       true,
       true,
       {"MoveListCoupleExchange:10", "MoveListCoupleBlockExchange:10"}},
      {"cross exchange off", 3, Tie::Cover, true, 2, true, false,
       {"MoveListCoupleExchange:10", "MoveListCoupleBlockExchange:10"}},
      {"a family without a constraint", 3, Tie::None, true, 2, true, true, {}},
      {"one list: no cross exchange", 1, Tie::Partition, true, 2, true, true,
       {"MoveListCoupleExchange:10", "MoveListCoupleBlockExchange:10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh task per case starts with an empty pool, so rows of an earlier case cannot leak in.
    Task task(tiedModel(c.lists, 8, c.tie, std::nullopt, true), c.distance, c.couples);
    task.parameters.setBool("moveListExchangeEnabled", c.exchangeEnabled);
    task.parameters.setBool("moveListCrossExchangeEnabled", c.crossEnabled);
    task.factory().addListMoves(task.pool);
    // No function node: never the list ejection chain; no weight function:
    // never the chains by weight.
    EXPECT_EQ(task.rowNames(), c.expected);
  }
}

// The ejection chain by weight applies to a set model with a partition of
// at least two sets, a weight function and a forbidden pair, and never to
// lists there.
TEST(ListChainFactoryTest, EjectionByWeightNeedsAForbiddenPairAndTheKind) {
  // Four items of total weight 18 in three bins of capacity 10; the contexts below vary one
  // condition at a time.
  testing_packing::BinPackingModel m = testing_packing::uniformBinPacking({3, 4, 5, 6}, 3, 10);
  testing_packing::PackingContext plain(m);
  EXPECT_FALSE(MoveCollectionEjectionChainWeight::canEjectByWeight(plain.packing(), MoveCollectionEjectionChainWeight::kSets));
  testing_packing::PackingContext forbidding(m);
  // Bars value 2 from the first bin; this forbidden pair is the one difference from the plain
  // context.
  forbidding.record().fixValue(forbidding.bin(0), 2, false);
  EXPECT_TRUE(
      MoveCollectionEjectionChainWeight::canEjectByWeight(forbidding.packing(), MoveCollectionEjectionChainWeight::kSets));
  EXPECT_FALSE(
      MoveCollectionEjectionChainWeight::canEjectByWeight(forbidding.packing(), MoveCollectionEjectionChainWeight::kLists));
  // The forbidden pair is present here as well, so the refusal comes from having one bin.
  testing_packing::PackingContext single(testing_packing::uniformBinPacking({3, 4}, 1, 10));
  single.record().fixValue(single.bin(0), 1, false);
  EXPECT_FALSE(
      MoveCollectionEjectionChainWeight::canEjectByWeight(single.packing(), MoveCollectionEjectionChainWeight::kSets));
}

}  // namespace vorlan::list_chain_factory_test
