#include "localsearch/moves/list/ListOnePointMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_one_point_moves_test {

using namespace testing_collections;

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

using testing_distances::MatrixDistance;

// Integer distances in [0, 100), not symmetric.
template <class Rng>
std::unique_ptr<MatrixDistance> randomDistance(Rng& rng, std::uint32_t n) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a != b) between[a][b] = static_cast<double>(rng() % 100);
    }
    start[a] = static_cast<double>(rng() % 100);
    end[a] = static_cast<double>(rng() % 100);
  }
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
}

// k list decisions under one partition of the values 0 .. n - 1 (or the
// given model), the list-move machinery over them as a task builds it, and
// a distance over the values; `mapped` says which lists the distance
// serves (all when empty). The candidate lists are complete.
struct Harness : testing_lists::ListStructures {
  Harness(CollectionModel model, std::unique_ptr<MatrixDistance> matrix, std::uint32_t seed,
          std::vector<bool> mapped = {})
      : ListStructures(std::move(model), seed), distance(matrix.get()), candidates(*matrix) {
    useDistance(std::move(matrix), mapped);
    testing_lists::buildAllPairCandidates(candidates, ctx.dag(), *distance, seed);
  }

  std::unique_ptr<MoveListOnePoint> move(std::int32_t interList, std::int32_t limit = 10000) {
    return buildMoveListOnePoint(interList != 0 ? "MoveInterListOnePoint" : "MoveIntraListOnePoint", 10, lists,
                                 tracker, ListIntervalConstraint{1, 1, 2, 0, 0}, 0, limit, interList);
  }
  double totalCost() const {
    double total = 0.0;
    for (const Items& route : ctx.contents()) total += distance->routeLength(route);
    return total;
  }
  void evaluate() { ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }

  MatrixDistance* distance;
  CandidateLists candidates;
};

CollectionModel partitionOfLists(std::uint32_t k, std::uint32_t n) { return tiedModel(k, n, Tie::Partition, {}, true); }

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

Items iota(std::uint32_t n) {
  Items v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(MoveListOnePointTest, TuningValuesOfBothForms) {
  std::mt19937 rng(7);
  Harness h(partitionOfLists(2, 6), randomDistance(rng, 6), 1);
  const auto inter = h.move(1);
  const auto intra = h.move(0);
  EXPECT_EQ(inter->name(), "MoveInterListOnePoint");
  EXPECT_DOUBLE_EQ(inter->ratio(), 2.0);
  EXPECT_DOUBLE_EQ(intra->ratio(), 2.0);
  EXPECT_DOUBLE_EQ(inter->bonus(), 2.0);
  EXPECT_DOUBLE_EQ(intra->bonus(), 1.0);
  EXPECT_EQ(inter->minAttemptsToDecrease(), 300u);
}

TEST(MoveListOnePointTest, ApplicableWithAPartitionListsAndADistance) {
  std::mt19937 rng(8);
  Harness h(partitionOfLists(2, 6), randomDistance(rng, 6), 1);
  EXPECT_TRUE(MoveListOnePoint::isApplicable(h.ctx.dag(), h.routing, false));
  // No exclusion gauge is detected: the alternative forms never apply.
  EXPECT_FALSE(MoveListOnePoint::isApplicable(h.ctx.dag(), h.routing, true));
  // Lists tied by a family without a constraint above it.
  Harness free(tiedModel(2, 6, Tie::None, {}, true), randomDistance(rng, 6), 1);
  EXPECT_FALSE(MoveListOnePoint::isApplicable(free.ctx.dag(), free.routing, false));
}

// A list that holds nothing but its fixed prefix and suffix has no value to
// move, in either form.
TEST(MoveListOnePointTest, ListNoLongerThanItsFixedEndsYieldsNoMove) {
  const struct {
    std::uint32_t n;
    std::uint32_t prefix;
    std::uint32_t suffix;
  } cases[] = {{4, 2, 2}, {4, 4, 0}, {4, 0, 4}, {1, 1, 0}, {6, 3, 3}};
  for (const auto& c : cases) {
    for (std::int32_t inter : {0, 1}) {
      SCOPED_TRACE("n " + std::to_string(c.n) + " prefix " + std::to_string(c.prefix) + " suffix " +
                   std::to_string(c.suffix) + " inter " + std::to_string(inter));
      std::mt19937 rng(c.n * 31 + c.prefix);
      Harness h(partitionOfLists(1, c.n), randomDistance(rng, c.n), 3);
      h.setLists({iota(c.n)}, {c.prefix}, {c.suffix});
      const auto move = h.move(inter);
      for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_FALSE(move->apply(nullptr));
        ASSERT_EQ(h.ctx.content(0), iota(c.n));
        h.ctx.dag().rollback();
      }
    }
  }
}

// Moving a single value within its list never reinserts it where it was:
// every applied move changes the list.
TEST(MoveListOnePointTest, IntraListMoveNeverPutsTheValueBack) {
  std::mt19937 rng(20240701);
  int applied = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t n = 2 + rng() % 12;
    Harness h(partitionOfLists(1, n), randomDistance(rng, n), static_cast<std::uint32_t>(rng()));
    Items start = iota(n);
    std::shuffle(start.begin(), start.end(), rng);
    h.setLists({start});
    const auto move = h.move(0);
    for (int step = 0; step < 40; ++step) {
      const Items before = h.ctx.content(0);
      if (move->apply(nullptr)) {
        ++applied;
        ASSERT_NE(h.ctx.content(0), before) << "instance " << instance << " list " << text({before});
        h.evaluate();
        h.ctx.dag().commit();
      } else {
        h.ctx.dag().rollback();
      }
    }
  }
  EXPECT_GT(applied, 0);
}

// With a budget of 0 the first budget test stops the insertion search
// before any position is taken: the move never applies.
TEST(MoveListOnePointTest, ZeroComputationLimitNeverApplies) {
  std::mt19937 rng(99);
  for (std::int32_t inter : {0, 1}) {
    const std::uint32_t n = 12;
    Harness h(partitionOfLists(3, n), randomDistance(rng, n), 17);
    h.setLists({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
    const Contents before = h.ctx.contents();
    const auto move = h.move(inter, 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr)) << "inter " << inter;
      h.ctx.dag().rollback();
      ASSERT_EQ(h.ctx.contents(), before);
    }
  }
}

// The inter-list form gives up after ten draws that find no admissible
// list: every neighbour lies in the source list, the other list has no
// distance, or the moved value may not enter it.
TEST(MoveListOnePointTest, InterListGivesUpAfterTenFruitlessDraws) {
  constexpr std::uint32_t n = 8;
  const auto model = [](bool forbidAll) {
    CollectionModel m = partitionOfLists(2, n);
    if (forbidAll) {
      for (std::uint32_t v = 0; v < n; ++v) m.collections[1].forbidden.push_back(v);
    }
    return m;
  };
  const struct {
    const char* what;
    Contents contents;
    std::vector<bool> mapped;
    bool forbidAll;
  } cases[] = {
      {"every neighbour in the source", {iota(n), {}}, {}, false},
      {"the other list has no distance", {{0, 1, 2, 3}, {4, 5, 6, 7}}, {true, false}, false},
      {"every value forbidden in the other list", {iota(n), {}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    Harness h(model(c.forbidAll), randomDistance(rng, n), 23, c.mapped);
    h.setLists(c.contents);
    const auto move = h.move(1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::uint32_t stateBefore = h.random.state();
      const bool applied = move->apply(nullptr);
      h.ctx.dag().rollback();
      // In the second case the source may be the unmapped list (no
      // distance, no draw); otherwise some draw was made.
      if (c.mapped.empty()) {
        ASSERT_NE(h.random.state(), stateBefore);
      }
      ASSERT_FALSE(applied);
      ASSERT_EQ(h.ctx.contents(), c.contents);
    }
  }
}

// A value its list must keep never leaves it: the values 0 .. 3 are needed
// in the first list, so inter-list moves carry only the other values
// (from either list) and the first list always holds 0 .. 3.
TEST(MoveListOnePointTest, NeededValueNeverLeavesItsList) {
  constexpr std::uint32_t n = 8;
  CollectionModel m = partitionOfLists(2, n);
  m.collections[0].needed = {0, 1, 2, 3};
  std::mt19937 rng(41);
  Harness h(std::move(m), randomDistance(rng, n), 29);
  h.setLists({{0, 1, 2, 3}, {4, 5, 6, 7}});
  const auto inter = h.move(1);
  int applied = 0;
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (inter->apply(nullptr)) {
      ++applied;
      ASSERT_GE(inter->insertedValues().front(), 4) << text(h.ctx.contents());
      Items first = h.ctx.content(0);
      for (std::int64_t v = 0; v < 4; ++v) {
        ASSERT_NE(std::find(first.begin(), first.end(), v), first.end()) << text(h.ctx.contents());
      }
      h.evaluate();
      h.ctx.dag().commit();
    } else {
      h.ctx.dag().rollback();
    }
  }
  EXPECT_GT(applied, 0);
}

// A list with a pick-up and delivery weight dimension refuses the
// insertions that would load it beyond its capacity: from routes within
// capacity, inter-list moves never overload a route, while the same moves
// without the dimension do.
TEST(MoveListOnePointTest, WeightDimensionRefusesOverloadingInsertions) {
  int overloadsWithout = 0;
  int appliedWith = 0;
  for (const bool weighed : {false, true}) {
    std::mt19937 rng(4130);
    for (int instance = 0; instance < 20; ++instance) {
      constexpr std::uint32_t n = 10;
      std::vector<double> weights(n);
      for (double& w : weights) w = static_cast<double>(1 + rng() % 5);
      Harness h(partitionOfLists(2, n), randomDistance(rng, n), static_cast<std::uint32_t>(rng()));
      // Half the values in each route; the capacity is the larger load
      // plus a little.
      Contents start(2);
      Items values = iota(n);
      std::shuffle(values.begin(), values.end(), rng);
      for (std::uint32_t i = 0; i < n; ++i) start[i % 2].push_back(values[i]);
      const auto loadOf = [&](const Items& route) {
        double total = 0.0;
        for (const std::int64_t v : route) total += weights[static_cast<std::size_t>(v)];
        return total;
      };
      const double capacity = std::max(loadOf(start[0]), loadOf(start[1])) + static_cast<double>(rng() % 3);
      if (weighed) {
        auto dimension = std::make_unique<PickUpAndDeliveryWeightFixedFields>();
        dimension->weightTable = h.routing.dimensions().addWeightTable(weights);
        dimension->capacity = capacity;
        auto* registered = static_cast<PickUpAndDeliveryWeightFixedFields*>(
            h.routing.dimensions().addOrMerge(std::move(dimension)));
        for (std::uint32_t i = 0; i < 2; ++i) h.routing.dimensions().attach(h.ctx.collection(i), *registered);
      }
      h.setLists(start);
      const auto inter = h.move(1);
      for (int step = 0; step < 60; ++step) {
        if (!inter->apply(nullptr)) {
          h.ctx.dag().rollback();
          continue;
        }
        const Contents after = h.ctx.contents();
        const bool overloaded = loadOf(after[0]) > capacity || loadOf(after[1]) > capacity;
        if (weighed) {
          ++appliedWith;
          ASSERT_FALSE(overloaded) << "instance " << instance << " capacity " << capacity << " routes "
                                   << text(after);
        } else if (overloaded) {
          ++overloadsWithout;
          h.ctx.dag().rollback();
          continue;
        }
        h.evaluate();
        h.ctx.dag().commit();
      }
    }
  }
  EXPECT_GT(overloadsWithout, 0);
  EXPECT_GT(appliedWith, 0);
}

// Oracle: on random matrices and random partitions into one to four lists
// with random fixed ends, after every applied move the sum of the route
// costs recomputed from the list contents changed by exactly minus the
// removal gain the move has left, never upwards; every value is still in
// exactly one list, the fixed ends are in place, and a refused move
// changes nothing once rolled back.
TEST(MoveListOnePointOracleTest, CostChangeIsMinusTheGainLeft) {
  std::mt19937 rng(20240702);
  int applied[2] = {0, 0};
  for (int instance = 0; instance < 60; ++instance) {
    const std::uint32_t n = 5 + rng() % 36;
    const std::uint32_t k = 1 + rng() % 4;
    auto matrix = randomDistance(rng, n);
    const std::string matrixText = matrix->describe();
    Harness h(partitionOfLists(k, n), std::move(matrix), static_cast<std::uint32_t>(rng()));
    Contents start(k);
    Items values = iota(n);
    std::shuffle(values.begin(), values.end(), rng);
    for (std::int64_t v : values) start[rng() % k].push_back(v);
    std::vector<std::uint32_t> prefix(k);
    std::vector<std::uint32_t> suffix(k);
    for (std::uint32_t i = 0; i < k; ++i) {
      const auto size = static_cast<std::uint32_t>(start[i].size());
      prefix[i] = rng() % 3 == 0 ? std::min<std::uint32_t>(size, rng() % 3) : 0;
      suffix[i] = rng() % 3 == 0 ? std::min<std::uint32_t>(size - prefix[i], rng() % 3) : 0;
    }
    h.setLists(start, prefix, suffix);
    const auto inter = h.move(1);
    const auto intra = h.move(0);
    Contents committed = start;
    for (int step = 0; step < 60; ++step) {
      const bool useInter = rng() % 2 == 0;
      MoveListOnePoint& move = useInter ? *inter : *intra;
      const double before = h.totalCost();
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(step) + " " +
                                move.name() + " lists " + text(committed) + "\n" + matrixText;
      if (!move.apply(nullptr)) {
        h.ctx.dag().rollback();
        ASSERT_EQ(h.ctx.contents(), committed) << where;
        continue;
      }
      ++applied[useInter ? 1 : 0];
      const Contents now = h.ctx.contents();
      const double after = h.totalCost();
      const std::string result = where + "after " + text(now);
      ASSERT_NEAR(after - before, -move.removalGain(), 1e-6 * std::max(1.0, before)) << result;
      ASSERT_LE(after - before, 1e-6 * std::max(1.0, before)) << result;
      ASSERT_EQ(move.insertedValues().size(), 1u) << result;
      if (useInter) {
        ASSERT_NE(move.sourceList(), move.targetList()) << result;
      } else {
        ASSERT_EQ(move.sourceList(), move.targetList()) << result;
      }
      Items all;
      for (const Items& l : now) all.insert(all.end(), l.begin(), l.end());
      std::sort(all.begin(), all.end());
      ASSERT_EQ(all, iota(n)) << result;
      for (std::uint32_t i = 0; i < k; ++i) {
        const Items& was = committed[i];
        const Items& is = now[i];
        ASSERT_GE(is.size(), prefix[i] + suffix[i]) << result;
        for (std::uint32_t j = 0; j < prefix[i]; ++j) ASSERT_EQ(is[j], was[j]) << result;
        for (std::uint32_t j = 0; j < suffix[i]; ++j) {
          ASSERT_EQ(is[is.size() - 1 - j], was[was.size() - 1 - j]) << result;
        }
      }
      h.evaluate();
      if (rng() % 4 != 0) {
        h.ctx.dag().commit();
        committed = now;
      } else {
        h.ctx.dag().rollback();
      }
      ASSERT_EQ(h.ctx.contents(), committed) << result;
    }
  }
  EXPECT_GT(applied[0], 0);
  EXPECT_GT(applied[1], 0);
}

// A task's move factory over a collection model whose lists all share one
// distance (when `withDistance`).
struct FactoryTask {
  FactoryTask(CollectionModel model, bool withDistance)
      : context(std::move(model)), fields(context.kernel(), {}, {}), routing(fields) {
    parameters.registerParameters();
    if (withDistance) {
      std::mt19937 rng(3);
      const std::uint32_t id = routing.distances().addDistance(randomDistance(rng, context.model().nbValues));
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
    }
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The point moves of a pool, one line each with the arguments the factory
// passed; they come before the shuffles.
std::vector<std::string> pointMoves(const Pool& pool) {
  std::vector<std::string> lines;
  bool shuffleSeen = false;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    if (element.name() == "MoveListShuffle12") shuffleSeen = true;
    const auto* point = dynamic_cast<const MoveListOnePoint*>(&element);
    if (point == nullptr) continue;
    EXPECT_FALSE(shuffleSeen) << point->name();
    const ListIntervalConstraint& c = point->segment();
    std::ostringstream os;
    os << point->name() << " w" << element.statistics().initialRate << " (" << c.minLength << "," << c.maxLength
       << "," << c.anchor << "," << int{c.mirrored} << "," << c.gap << ") alt" << point->alternative() << " limit"
       << point->computationLimit() << " inter" << point->interList();
    lines.push_back(os.str());
  }
  return lines;
}

TEST(ListOnePointFactoryTest, PointMovesNeedLinkedListsAndADistance) {
  const std::vector<std::string> both = {
      "MoveInterListOnePoint w10 (1,1,2,0,0) alt0 limit10000 inter1",
      "MoveIntraListOnePoint w10 (1,1,2,0,0) alt0 limit10000 inter0",
  };
  const struct {
    const char* what;
    CollectionModel model;
    bool withDistance;
    std::function<void(BParameters&)> configure;
    std::vector<std::string> expected;
  } cases[] = {
      {"two lists under a partition with a distance", partitionOfLists(2, 6), true, {}, both},
      {"one list under a cover", tiedModel(1, 6, Tie::Cover, {}, true), true, {}, both},
      {"the computation limit is passed on", partitionOfLists(2, 6), true,
       [](BParameters& p) { p.setInt("onePointComputationLimit", 77); },
       {"MoveInterListOnePoint w10 (1,1,2,0,0) alt0 limit77 inter1",
        "MoveIntraListOnePoint w10 (1,1,2,0,0) alt0 limit77 inter0"}},
      {"point moves disabled", partitionOfLists(2, 6), true,
       [](BParameters& p) { p.setBool("moveListPointEnabled", false); }, {}},
      {"no distance", partitionOfLists(2, 6), false, {}, {}},
      {"lists in a family without a constraint", tiedModel(2, 6, Tie::None, {}, true), true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FactoryTask task(c.model, c.withDistance);
    if (c.configure) c.configure(task.parameters);
    task.factory().addListMoves(task.pool);
    EXPECT_EQ(pointMoves(task.pool), c.expected);
  }
}

}  // namespace vorlan::list_one_point_moves_test
