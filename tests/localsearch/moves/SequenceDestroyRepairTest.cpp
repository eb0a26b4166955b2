/*
 * Runs the destroy-and-repair sequence on small random routing instances and checks the routes
 * after each run. Cvrp turns the bins of a packing model into lists and joins them to a distance,
 * candidate lists and the structures the sequence needs. Each instance starts from committed
 * first-fit routes, then goes through 150 rounds of apply followed by onOutcome, some of them
 * taken back on purpose. The checks read committed contents only, so they are meaningful just
 * after onOutcome has settled the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/SequenceBuilders.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/Sequence.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace sequence_destroy_repair_test {

using testing_distances::MatrixDistance;
using testing_distances::planarDistance;
using testing_packing::BinPackingModel;
using testing_packing::PackingContext;

// Routes under a partition of the customers, each route's load bounded by
// its capacity, a planar distance for every route with complete neighbour
// lists, and the structures of the destroy-and-repair sequence.
struct Cvrp {
  // The raw pointer and the candidate lists are taken from the matrix in the initialiser list,
  // while the parameter still owns it; the body then gives the matrix away.
  Cvrp(BinPackingModel model, std::unique_ptr<MatrixDistance> matrix, std::uint32_t seed)
      : context(prepare(std::move(model)), seed),
        ends(context.kernel().nbListDecisions()),
        routing(attach(context.record(), ends)),
        distance(matrix.get()),
        candidates(*matrix) {
    // Ownership goes to the routing distances. The object itself stays where it is, so the pointer
    // kept in distance remains usable below.
    const std::uint32_t id = routing.distances().addDistance(std::move(matrix));
    for (std::uint32_t b = 0; b < context.nbBins(); ++b) routing.distances().mapListToDistance(context.bin(b), id);
    testing_lists::buildAllPairCandidates(candidates, context.dag(), *distance, seed);
    // Must precede blinkSettings, which reads the registered parameters.
    parameters.registerParameters();
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, context.moveStructure());
    destroyRepair = std::make_unique<RoutingDestroyRepairStructure>(*structures.listMoveStructure,
                                                                    RoutingDestroyRepairStructure::blinkSettings(parameters));
  }
  // Works on its own copy and makes the bins list decisions, since a route needs an order of its
  // customers.
  static BinPackingModel prepare(BinPackingModel model) {
    model.lists = true;
    return model;
  }
  // Sets the pointer and hands the fields back, so that it can run inside the initialiser list,
  // before the routing structure is built from them. The fields only borrow the ends.
  static const CollectionVarFixedFields& attach(CollectionVarFixedFields& fields, ListFixedEnds& ends) {
    fields.listFixedEnds = &ends;
    return fields;
  }
  // Reads the committed elements in route order, so tentative changes of a run do not show.
  std::vector<std::int64_t> route(std::uint32_t b) {
    const auto& l = static_cast<const NodeListVar&>(context.dag().handler(context.bin(b)));
    std::vector<std::int64_t> out;
    for (std::uint32_t p = 0; p < l.committedLength(); ++p) {
      out.push_back(static_cast<std::int64_t>(l.committedElementAt(p)));
    }
    return out;
  }

  // The declaration order is the construction order: the context comes first because the members
  // below take its kernel, Dag or random generator, and the ends precede the routing that attach
  // prepares.
  PackingContext context;
  ListFixedEnds ends;
  RoutingStructure routing;
  // Not owned; the matrix belongs to the routing distances.
  MatrixDistance* distance;
  CandidateLists candidates;
  BParameters parameters{nullptr};
  BasicMoveFixedFields basicFields{context.kernel()};
  MoveStructures structures{context.dag(), basicFields, context.rng()};
  std::unique_ptr<RoutingDestroyRepairStructure> destroyRepair;
  RootSolution best{context.kernel()};
  Heuristic heuristic{context.dag(), context.rng(), best};
};

// Oracle: on random capacitated routing instances, every run of the
// destroy-and-repair sequence that the loop keeps leaves each customer in
// exactly one route and every route within its capacity (the packing and
// the greedy repairer in turn), and a run taken
// back restores the routes.
TEST(DestroyRepairSequenceTest, KeptRunsStayFeasibleAndTakenBackRunsRestoreTheRoutes) {
  std::mt19937 rng(4401);
  int kept = 0;
  int changed = 0;
  for (std::uint32_t instance = 0; instance < 6; ++instance) {
    // Gives 12 to 21 customers, with 3 to 5 routes and weights from 1 to 9.
    const std::uint32_t n = 12 + rng() % 10;
    const std::uint32_t routes = 3 + rng() % 3;
    BinPackingModel model;
    for (std::uint32_t i = 0; i < n; ++i) model.weights.push_back(1 + rng() % 9);
    double total = 0;
    for (double w : model.weights) total += w;
    // The routes together have at least 1.6 times the total weight, which leaves room for moves. A
    // total of 61 over 3 routes gives 97.6 / 3 = 32.53, rounded up to 33.
    const double capacity = std::ceil(1.6 * total / routes);
    model.capacities.assign(routes, capacity);
    // A feasible start: first fit in the order of the customers.
    std::vector<double> loads(routes, 0.0);
    std::vector<std::vector<std::int64_t>> start(routes);
    bool placedAll = true;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t b = 0;
      while (b < routes && loads[b] + model.weights[i] > capacity) ++b;
      // The scan passed the last route, so this customer fits nowhere.
      if (b == routes) {
        placedAll = false;
        break;
      }
      loads[b] += model.weights[i];
      start[b].push_back(i);
    }
    // An instance without a first-fit start is skipped, not failed.
    if (!placedAll) continue;
    SCOPED_TRACE(model.describe());
    Cvrp cvrp(model, planarDistance(rng, n), rng());
    Dag& dag = cvrp.context.dag();
    for (std::uint32_t b = 0; b < routes; ++b) {
      for (std::int64_t v : start[b]) dag.appendListElement(cvrp.context.bin(b), static_cast<double>(v));
    }
    cvrp.context.commit();
    ASSERT_TRUE(dag.isFeasible());
    // The repairer alternates with the parity of the instance, so both are used over the six
    // instances.
    const DestroyRepairDescriptor setting{"MoveListDrNrPacking", &cvrp.destroyRepair->destroyer(2),
                                          &cvrp.destroyRepair->repairer(instance % 2), 6, 0.031};
    std::unique_ptr<Sequence> sequence =
        sequences::buildDestroyRepairSequence(cvrp.heuristic, setting, cvrp.parameters, cvrp.structures, 50);
    ASSERT_EQ(sequence->stageCount(), 2u);
    // The prefix is the 50 passed to the builder plus one.
    EXPECT_EQ(sequence->name(), "51-MoveListDrNrPacking");
    for (int run = 0; run < 150; ++run) {
      std::vector<std::vector<std::int64_t>> before;
      for (std::uint32_t b = 0; b < routes; ++b) before.push_back(cvrp.route(b));
      const bool applied = sequence->apply(nullptr);
      // Runs 0, 3, 6 and so on are rejected even when they applied, so that taking back is tested
      // on successful runs too.
      const bool keep = applied && run % 3 != 0;
      // Each apply is settled by one onOutcome before the routes are read, and a run that did not
      // apply reports itself as infeasible.
      sequence->onOutcome(keep ? MoveOutcome::Accepted : (applied ? MoveOutcome::Rejected : MoveOutcome::Infeasible),
                          true);
      // Counting visits finds both a lost customer (0) and one served twice (2). It is done after
      // rejected runs as well as kept ones.
      std::vector<int> seen(n, 0);
      for (std::uint32_t b = 0; b < routes; ++b) {
        double load = 0;
        for (std::int64_t v : cvrp.route(b)) {
          ++seen[static_cast<std::size_t>(v)];
          load += model.weights[static_cast<std::size_t>(v)];
        }
        EXPECT_LE(load, capacity) << "route " << b << " run " << run;
      }
      for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "customer " << i << " run " << run;
      EXPECT_TRUE(dag.isFeasible());
      if (!keep) {
        // The comparison includes the order within each route, not just its customers.
        for (std::uint32_t b = 0; b < routes; ++b) EXPECT_EQ(cvrp.route(b), before[b]) << "run " << run;
      } else {
        ++kept;
        for (std::uint32_t b = 0; b < routes; ++b) {
          if (cvrp.route(b) != before[b]) {
            // A run counts once however many routes it altered.
            ++changed;
            break;
          }
        }
      }
    }
  }
  // Kept runs that moved customers between or within routes.
  EXPECT_GT(changed, 10) << kept << " kept runs";
}

}  // namespace sequence_destroy_repair_test
}  // namespace vorlan
