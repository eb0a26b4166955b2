#include "localsearch/moves/routing/ListSavingsInitializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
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
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/repair/InitializerFactory.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_savings_initializer_test {

using namespace testing_collections;

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;
using Saving = InitListClarkeAndWright::Saving;

using TableDistance = testing_distances::MatrixDistance;

struct Point {
  double x = 0;
  double y = 0;
};

double euclid(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Customers at the points, the depot at `depot`.
std::unique_ptr<TableDistance> euclideanDistance(const std::vector<Point>& points, Point depot) {
  const std::size_t n = points.size();
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) between[a][b] = euclid(points[a], points[b]);
    start[a] = end[a] = euclid(depot, points[a]);
  }
  return std::make_unique<TableDistance>(std::move(between), std::move(start), std::move(end));
}

// Customers on a line at the given abscissas, the depot at 0.
std::unique_ptr<TableDistance> lineDistance(const std::vector<double>& xs) {
  std::vector<Point> points;
  for (double x : xs) points.push_back(Point{x, 0});
  return euclideanDistance(points, Point{0, 0});
}

// The task's structures over a model of list decisions, a distance over
// the values serving the lists `mapped` says (all when empty), complete
// candidate lists, and the initializer.
struct Harness : testing_lists::ListStructures {
  Harness(CollectionModel model, std::unique_ptr<TableDistance> table, std::uint32_t seed,
          std::vector<bool> mapped = {}, std::int32_t maxNbRoutes = 60000)
      : ListStructures(std::move(model), seed),
        distance(table.get()),
        candidates(*table),
        initializer(structure, maxNbRoutes) {
    useDistance(std::move(table), mapped);
    testing_lists::buildAllPairCandidates(candidates, ctx.dag(), *distance, seed);
  }

  bool run() { return initializer.initialize(nullptr, ctx.tie(0)); }
  double totalLength() const {
    double total = 0.0;
    for (const Items& route : ctx.contents()) total += distance->routeLength(route);
    return total;
  }

  TableDistance* distance;
  CandidateLists candidates;
  InitListClarkeAndWright initializer;
};

// k lists under a partition of n values, each of at most `capacity`
// elements when given.
CollectionModel routes(std::uint32_t k, std::uint32_t n, std::optional<double> capacity = std::nullopt) {
  std::optional<std::pair<double, double>> count;
  if (capacity) count = std::make_pair(0.0, *capacity);
  return tiedModel(k, n, Tie::Partition, count, true);
}

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

std::vector<double> evenlySpaced(std::uint32_t n, double step) {
  std::vector<double> xs;
  for (std::uint32_t i = 0; i < n; ++i) xs.push_back(step * (i + 1));
  return xs;
}

TEST(ListSavingsInitializerTest, TheDomainSizeIsCappedByTheRouteLimit) {
  struct Case {
    const char* name;
    std::uint32_t n;
    std::int32_t limit;
    bool accepted;
  };
  const Case cases[] = {
      {"below the limit", 5, 6, true},
      {"at the limit", 6, 6, true},
      {"above the limit", 7, 6, false},
      {"a negative limit compares as a huge unsigned one", 7, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(routes(2, c.n), lineDistance(evenlySpaced(c.n, 1)), 3, {}, c.limit);
    EXPECT_EQ(h.initializer.acceptsConstraint(h.ctx.tie(0)), c.accepted);
    EXPECT_EQ(h.initializer.isApplicable(h.structure), c.accepted);
    EXPECT_FALSE(h.initializer.acceptsConstraint(h.ctx.family(0)));  // not a distribution constraint
  }
}

TEST(ListSavingsInitializerTest, ApplicabilityNeedsListsAConstraintAndADistance) {
  {
    SCOPED_TRACE("sets only");
    CollectionContext ctx(tiedModel(2, 4, Tie::Partition));
    CollectionVarFixedFields fields(ctx.kernel(), {}, {});
    OccurrenceTracker tracker(fields, ctx.dag());
    RandomGenerator random(1);
    CollectionVarMoveStructure structure(ctx.dag(), fields, tracker, nullptr, random);
    InitListClarkeAndWright initializer(structure, 60000);
    EXPECT_FALSE(initializer.isApplicable(structure));
  }
  {
    SCOPED_TRACE("lists without a distribution constraint");
    Harness h(tiedModel(2, 4, Tie::None, std::nullopt, true), lineDistance(evenlySpaced(4, 1)), 1);
    EXPECT_FALSE(h.initializer.isApplicable(h.structure));
  }
  {
    SCOPED_TRACE("lists under a partition with a distance");
    Harness h(routes(2, 4), lineDistance(evenlySpaced(4, 1)), 1);
    EXPECT_TRUE(h.initializer.isApplicable(h.structure));
    EXPECT_TRUE(h.initializer.acceptsInitialSolution());
  }
}

TEST(ListSavingsInitializerTest, AFamilyWithoutRoutingListsIsLeftAlone) {
  Harness h(routes(2, 4), lineDistance(evenlySpaced(4, 1)), 5, {false, false});
  h.ctx.assign({{2}, {}});
  EXPECT_FALSE(h.run());
  EXPECT_EQ(h.ctx.contents(), (Contents{{2}, {}}));
  EXPECT_EQ(h.initializer.runCount(), 0u);
}

// Every customer 1 from the depot and 100 from every other: every join
// lengthens the routes. With no more routes than lists the first positive
// saving stops the merging; with more routes the joins go on while the
// sizes allow.
TEST(ListSavingsInitializerTest, PositiveSavingsStopTheMergingOnlyWhenTheRoutesFitTheLists) {
  struct Case {
    const char* name;
    std::uint32_t n;
    bool stops;
  };
  const Case cases[] = {{"two customers, three lists", 2, true}, {"four customers, three lists", 4, false}};
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      std::vector<std::vector<double>> between(c.n, std::vector<double>(c.n, 100.0));
      auto table = std::make_unique<TableDistance>(std::move(between), std::vector<double>(c.n, 1.0),
                                                   std::vector<double>(c.n, 1.0));
      Harness h(routes(3, c.n, 2.0), std::move(table), seed);
      ASSERT_TRUE(h.run());
      EXPECT_EQ(h.initializer.routeRecords().size(), c.n);
      EXPECT_EQ(h.initializer.stoppedMerging(), c.stops);
      const Contents contents = h.ctx.contents();
      if (c.stops) {
        EXPECT_EQ(h.initializer.joinCount(), 0u);
        // One route per list in creation order; the draws decide which
        // customer's route comes first.
        EXPECT_TRUE(contents == (Contents{{0}, {1}, {}}) || contents == (Contents{{1}, {0}, {}})) << text(contents);
      } else {
        EXPECT_GE(h.initializer.joinCount(), 1u) << text(contents);
        for (const Items& l : contents) EXPECT_LE(l.size(), 2u) << text(contents);
      }
    }
  }
}

// Customer 0 alone and the route {1, 2} held by the first list. The best
// saving continues 0 by 2, but 2 ends its route: a one-element route's
// element counts as its last, and the join would need 2 to start one. The
// next saving is positive with no more routes than lists: nothing joins.
TEST(ListSavingsInitializerTest, AOneElementRouteIsNotContinuedByTheEndOfAnother) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::vector<double>> between = {{0, 100, 0}, {100, 0, 100}, {100, 100, 0}};
    Harness h(routes(2, 3), std::make_unique<TableDistance>(std::move(between), std::vector<double>(3, 10.0),
                                                            std::vector<double>(3, 10.0)),
              seed);
    h.ctx.assign({{1, 2}, {}});
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.initializer.stoppedMerging());
    EXPECT_EQ(h.initializer.joinCount(), 0u);
    EXPECT_EQ(h.ctx.contents(), (Contents{{1, 2}, {0}}));
  }
}

TEST(ListSavingsInitializerTest, ApproximatelyEqualSavingsKeepTheirGenerationOrder) {
  std::vector<Saving> savings = {
      {0, 0, 1.0}, {1, 0, 1.0 + 1e-7}, {2, 0, 0.5}, {3, 0, 1.0 - 1e-7}, {4, 0, -3.0}, {5, 0, 1.0},
  };
  InitListClarkeAndWright::sortSavings(savings, nullptr);
  std::vector<std::uint32_t> order;
  for (const Saving& s : savings) order.push_back(s.from);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 2, 0, 1, 3, 5}));
  EXPECT_TRUE(InitListClarkeAndWright::savingLess({0, 0, 1.0}, {0, 0, 1.1}));
  EXPECT_FALSE(InitListClarkeAndWright::savingLess({0, 0, 1.0}, {0, 0, 1.0 + 1e-7}));
  EXPECT_FALSE(InitListClarkeAndWright::savingLess({0, 0, 1.1}, {0, 0, 1.0}));
}

TEST(ListSavingsInitializerTest, RoutesAreCutDroppedOrKeptAsTheListsAllow) {
  struct Case {
    const char* name;
    std::uint32_t k;
    std::uint32_t n;
    double capacity;
    std::vector<bool> mapped;
    Contents start;
    // Every possible result (the draws decide among them); empty: checked
    // by `sizes` only.
    std::vector<Contents> expected;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      // One route of four elements from the first list; each list holds two:
      // the route goes to the last list, its second half to the first.
      {"a route longer than any list is cut", 2, 4, 2, {}, {{0, 1, 2, 3}, {}}, {{{2, 3}, {0, 1}}}, {}},
      // Lists of one: no join; the first route goes to the list, the others
      // are dropped and their elements stay unassigned.
      {"routes beyond the lists are dropped", 1, 3, 1, {}, {{}}, {}, {1}},
      // The one route (the second list's content) fits the first list; the
      // second list, left without a route, gives its elements up; the third
      // list has no distance and keeps its content.
      {"a list without a route keeps nothing twice",
       3,
       5,
       5,
       {true, true, false},
       {{}, {0, 1, 2, 3}, {4}},
       {{{0, 1, 2, 3}, {}, {4}}},
       {}},
      // A list that held elements is cleared before its route is written,
      // and an element is never written twice.
      {"a held list is rewritten", 1, 3, 3, {}, {{2, 0, 1}}, {{{2, 0, 1}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(routes(c.k, c.n, c.capacity), lineDistance(evenlySpaced(c.n, 1)), 11, c.mapped);
    h.ctx.assign(c.start);
    ASSERT_TRUE(h.run());
    const Contents contents = h.ctx.contents();
    if (!c.expected.empty()) {
      EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), contents), c.expected.end()) << text(contents);
    }
    for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(contents[i].size(), c.sizes[i]) << text(contents);
  }
}

// Random Euclidean instances: 5 to 40 customers, 1 to 4 lists under a
// partition, each list of a random capacity (unbounded for one in three),
// empty or random starting contents. The result places no value twice,
// keeps every list within its capacity, leaves values unassigned only when
// every list received a route, and is never longer than serving each
// placed customer by a route of its own.
TEST(ListSavingsInitializerTest, OracleOnRandomEuclideanInstances) {
  std::mt19937 rng(20261228);
  for (int instance = 0; instance < 300; ++instance) {
    const std::uint32_t n = 5 + rng() % 36;
    const std::uint32_t k = 1 + rng() % 4;
    std::optional<double> capacity;
    if (rng() % 3 != 0) capacity = static_cast<double>(1 + rng() % n);
    std::vector<Point> points;
    for (std::uint32_t i = 0; i < n; ++i) points.push_back(Point{double(rng() % 1000), double(rng() % 1000)});
    const Point depot{double(rng() % 1000), double(rng() % 1000)};
    Contents start(k);
    if (rng() % 2 == 0) {
      for (std::uint32_t v = 0; v < n; ++v) {
        const std::uint32_t l = rng() % (k + 1);
        if (l < k && (!capacity || static_cast<double>(start[l].size()) < *capacity)) start[l].push_back(v);
      }
    }
    std::ostringstream description;
    description << "instance " << instance << ": " << n << " customers, " << k << " lists, capacity "
                << (capacity ? *capacity : -1.0) << ", depot (" << depot.x << ", " << depot.y << "), points";
    for (const Point& p : points) description << " (" << p.x << ", " << p.y << ")";
    description << ", start " << text(start);
    SCOPED_TRACE(description.str());

    Harness h(routes(k, n, capacity), euclideanDistance(points, depot), 100 + instance);
    h.ctx.assign(start);
    ASSERT_TRUE(h.run());
    const Contents contents = h.ctx.contents();
    std::vector<int> seen(n, 0);
    double singletons = 0.0;
    bool everyListUsed = true;
    for (const Items& l : contents) {
      if (capacity) {
        EXPECT_LE(static_cast<double>(l.size()), *capacity) << text(contents);
      }
      if (l.empty()) everyListUsed = false;
      for (std::int64_t v : l) {
        ++seen[static_cast<std::size_t>(v)];
        singletons += h.distance->roundTrip(v);
      }
    }
    bool allPlaced = true;
    for (std::uint32_t v = 0; v < n; ++v) {
      EXPECT_LE(seen[v], 1) << "value " << v << " twice in " << text(contents);
      if (seen[v] == 0) allPlaced = false;
    }
    if (!allPlaced) {
      EXPECT_TRUE(everyListUsed) << text(contents);
    }
    EXPECT_LE(h.totalLength(), singletons + 1e-6) << text(contents);
    if (allPlaced) {
      EXPECT_TRUE(h.ctx.feasibleByRecount()) << text(contents);
    }
  }
}

// The factory lists the savings initializer under both switches when the
// registry holds a distance; one serving no list of the family is listed
// but fills nothing.
TEST(ListSavingsInitializerTest, TheFactoryListsItUnderItsSwitches) {
  struct Case {
    const char* name;
    bool listsEnabled;
    bool savingsEnabled;
    std::vector<bool> mapped;
    bool listed;
    bool fills;
  };
  const Case cases[] = {
      {"defaults", true, true, {}, true, true},
      {"list initializers off", false, true, {}, false, false},
      {"savings off", true, false, {}, false, false},
      {"a distance serving no list", true, true, {false, false}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(routes(2, 6), lineDistance(evenlySpaced(6, 1)), 2, c.mapped);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("initListEnabled", c.listsEnabled);
    parameters.setBool("initListClarkeAndWrightEnabled", c.savingsEnabled);
    parameters.setInt("clarkeAndWrightMaxNbRoutes", 6);
    // The best-insertion initializer, listed before this one, is left out.
    parameters.setBool("initListBestInsertionEnabled", false);
    RootSolution best(h.ctx.kernel());
    Heuristic heuristic(h.ctx.dag(), h.random, best);
    InitializerFactory factory{parameters, heuristic, h.ctx.dag(), h.random, &h.structure, nullptr};
    InitializerList list;
    factory.addListInitializers(list);
    if (!c.listed) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name(), "InitListClarkeAndWright");
    const auto& adapter = dynamic_cast<const AllDistributionInitializer&>(*list[0]);
    EXPECT_EQ(dynamic_cast<const InitListClarkeAndWright&>(adapter.distribution()).maxNbRoutes(), 6);
    EXPECT_EQ(list[0]->apply(nullptr), c.fills);
    EXPECT_EQ(h.ctx.feasibleByRecount(), c.fills) << text(h.ctx.contents());
  }
}

}  // namespace vorlan::list_savings_initializer_test
