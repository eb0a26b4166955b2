/*
 * Checks an initializer that fills routes by repeatedly inserting a value where the resulting
 * route is shortest. The setup builds a partition of lists with a plane distance and optional
 * candidate lists, and the initializer then works on it either in one call or step by step through
 * prepare, bestInsertion, applyInsertion and writeBack. A recorder collects what was tried for a
 * candidate, and the main test replays those records on its own copy of the routes, recomputing
 * lengths from the points. The remaining tests pin down grouped values, empty routes, the
 * evaluation budget, size limits and the switches that list the initializer.
 */
#include "localsearch/moves/routing/ListBestInsertionInitializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/repair/InitializerFactory.h"
#include "localsearch/moves/InitializerModels.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/Heuristic.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_best_insertion_initializer_test {

using namespace testing_init;
using Route = std::vector<std::uint32_t>;

struct Point {
  double x = 0;
  double y = 0;
};

// Euclidean distances between points, the depot (item -1) at `depot`.
class PlaneDistance final : public DistanceFixedFields {
public:
  // The base class is built before points_, so points.size() is read while the vector is still
  // full; the move happens afterwards.
  PlaneDistance(std::vector<Point> points, Point depot)
      : DistanceFixedFields(static_cast<std::int32_t>(points.size())), points_(std::move(points)), depot_(depot) {}

  std::uint32_t kind() const override { return kClassic; }
  // Two instances are equal only when they are the same object, even if their points agree.
  bool equals(const DistanceFixedFields& other) const override { return &other == this; }
  bool hasRouteEndTerms() const override { return true; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  double distance(Dag& /*dag*/, std::int64_t from, std::int64_t to) const override { return at(from, to); }
  bool isCacheEnabled() const override { return false; }
  bool isCacheComplete() const override { return false; }
  std::uint32_t weight() const override { return 10; }

  // Once normalized, a negative item stands for the depot. The equality test therefore also covers
  // depot to depot, which gives 0 and lets length return 0 for an empty route.
  double at(std::int64_t from, std::int64_t to) const {
    from = normalizeItem(from);
    to = normalizeItem(to);
    if (from == to) return 0;
    const Point& a = from < 0 ? depot_ : points_[static_cast<std::size_t>(from)];
    const Point& b = to < 0 ? depot_ : points_[static_cast<std::size_t>(to)];
    return std::hypot(a.x - b.x, a.y - b.y);
  }
  // depot -> route -> depot, 0 when empty.
  double length(const Route& route) const {
    double total = 0;
    std::int64_t previous = kRouteEnd;
    for (std::uint32_t v : route) {
      total += at(previous, v);
      previous = v;
    }
    // The closing leg starts from the last item, or from the depot itself when the loop did not
    // run.
    return total + at(previous, kRouteEnd);
  }

  std::string describe() const {
    std::ostringstream os;
    os << "depot (" << depot_.x << ", " << depot_.y << ") points";
    for (const Point& p : points_) os << " (" << p.x << ", " << p.y << ")";
    return os.str();
  }

private:
  std::vector<Point> points_;
  Point depot_;
};

// A search context over one array of k lists under a partition, the routing
// and list move structures over it, and a plane distance mapped to the
// lists named in `routed` (all when empty).
struct RouteSetup {
  // The comma expression in the initializer of routing stores the address of ends in
  // context.fixedFields before routing receives those fields. Without that order the routing
  // structure would be constructed with fields that do not yet point to the fixed ends.
  RouteSetup(std::uint32_t k, std::uint32_t n, std::vector<std::int32_t> caps, std::uint32_t seed = 7,
             NodeKind family = kind::kPartition)
      : context(ModelSpec{{ArraySpec(k, n, true, std::move(caps))}, {{family, 0, 1}}}, seed),
        ends(context.kernel.nbListDecisions()),
        routing((context.fixedFields.listFixedEnds = &ends, context.fixedFields)),
        lists(routing, *context.structure) {}

  // Maps the distance to the lists (indices; every list when empty) and
  // builds its candidate lists with `nearestLimit` neighbours per item
  // (none when negative).
  PlaneDistance& useDistance(std::vector<Point> points, Point depot, std::vector<std::uint32_t> routed = {},
                             std::int32_t nearestLimit = 25) {
    auto owned = std::make_unique<PlaneDistance>(std::move(points), depot);
    // Ownership passes to the routing distances below, so this pointer is what remains for
    // building the candidate lists and for the returned reference.
    PlaneDistance* raw = owned.get();
    const std::uint32_t id = routing.distances().addDistance(std::move(owned));
    if (routed.empty()) {
      // An empty selection is expanded to all list indices here, so the mapping loop needs no
      // special case.
      for (std::uint32_t i = 0; i < collections().size(); ++i) routed.push_back(i);
    }
    for (std::uint32_t i : routed) routing.distances().mapListToDistance(collections()[i], id);
    // With a negative limit candidates stays null, and admissible then accepts every position.
    if (nearestLimit >= 0) {
      candidates = std::make_unique<CandidateLists>(*raw);
      CandidateLists::BuildSettings settings;
      settings.nearestLimit = nearestLimit;
      settings.perItemBudget = static_cast<std::uint64_t>(raw->size()) + 1;
      RandomGenerator buildRandom(3);
      candidates->build(context.dag, buildRandom, settings);
      raw->setCandidateLists(candidates.get());
    }
    return *raw;
  }

  const std::vector<NodeIndex>& collections() const { return context.nodes.collections[0]; }
  NodeIndex constraint() const { return context.nodes.constraints[0]; }
  Route content(std::uint32_t i) const { return context.content(collections()[i]); }

  // Members are constructed in this order and depend on it: ends takes its size from the context's
  // kernel, routing takes the context's fields with ends in them, and lists takes routing.
  InitContext context;
  ListFixedEnds ends;
  RoutingStructure routing;
  ListMoveStructure lists;
  std::unique_ptr<CandidateLists> candidates;
};

std::vector<Point> randomPoints(std::uint32_t n, std::mt19937& rng) {
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::vector<Point> points(n);
  // Braced values are evaluated from left to right, so x is drawn before y and a seed gives the
  // same points everywhere the distribution behaves alike.
  for (Point& p : points) p = {double(coordinate(rng)), double(coordinate(rng))};
  return points;
}

std::string text(const Route& route) {
  std::ostringstream os;
  // Each item is followed by a space, so the route {4} reads "4 " and an empty route gives an
  // empty string; expected texts must keep the trailing space.
  for (std::uint32_t v : route) os << v << ' ';
  return os.str();
}

// The neighbour rule, written over the candidate lists' views: inserting v
// between p and q is tried next to the depot, or when p or q is a listed
// neighbour of v in either direction.
bool viewHolds(const NeighborView& view, std::uint64_t item) {
  for (std::uint32_t i = 0; i < view.size(); ++i) {
    if (view.at(i).item == item) return true;
  }
  return false;
}

// Index i means that v goes in front of route[i]. In the route {2, 3}, i = 1 gives p = 2 and q =
// 3, while i = 0 and i = 2 touch the depot and are accepted at once. The early return also keeps
// route[i - 1] and route[i] within bounds.
bool admissible(RouteSetup& s, const Route& route, std::uint32_t i, std::uint32_t v) {
  if (i == 0 || i == route.size() || s.candidates == nullptr) return true;
  const CandidateLists& c = *s.candidates;
  const std::uint32_t p = route[i - 1];
  const std::uint32_t q = route[i];
  return c.isInNeighbor(s.context.dag, p, v) || viewHolds(c.outView(p, CandidateLists::kBoth), v) ||
         viewHolds(c.outView(v, CandidateLists::kBoth), q) || c.isInNeighbor(s.context.dag, v, q);
}

// ---------------------------------------------------------------------------
// Oracle

TEST(ListBestInsertionInitializerTest, OracleEveryInsertionIsTheShortestRouteAmongTheRoutesTried) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 60; ++round) {
    // Instances stay small, 5 to 40 values in 1 to 4 lists, because the replay below recomputes a
    // whole route for each admissible position.
    const std::uint32_t n = 5 + rng() % 36;
    const std::uint32_t k = 1 + rng() % 4;
    std::vector<std::int32_t> caps(k);
    // About a third of the lists are unlimited, written as -1; the others hold between 1 and n
    // values.
    for (std::int32_t& c : caps) c = rng() % 3 == 0 ? -1 : static_cast<std::int32_t>(1 + rng() % n);
    RouteSetup s(k, n, caps, 1 + round);
    // The limit is 0 to 7, so candidate lists are built in every round, and the initializer is
    // given the same number below.
    const std::int32_t nearest = static_cast<std::int32_t>(rng() % 8);
    const PlaneDistance& distance =
        s.useDistance(randomPoints(n, rng), {double(rng() % 101), double(rng() % 101)}, {}, nearest);
    // A few values already placed, within the capacities.
    std::vector<Route> start(k);
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 5 != 0) continue;
      const std::uint32_t l = rng() % k;
      // A value drawn for a full list is not moved to another one; it stays free for the
      // initializer to place.
      if (caps[l] >= 0 && start[l].size() >= static_cast<std::size_t>(caps[l])) continue;
      start[l].push_back(v);
    }
    for (std::uint32_t l = 0; l < k; ++l) s.context.put(s.collections()[l], start[l]);
    std::ostringstream instance;
    instance << "round " << round << " n=" << n << " k=" << k << " nearest=" << nearest << " caps";
    for (std::int32_t c : caps) instance << ' ' << c;
    for (std::uint32_t l = 0; l < k; ++l) instance << "\nstart " << l << ": " << text(start[l]);
    instance << '\n' << distance.describe();
    SCOPED_TRACE(instance.str());

    InitListBestInsertion init(*s.context.structure, 4000, nearest);
    std::vector<InitListBestInsertion::CandidateRecord> records;
    // The recorder must be set before the build, since the replay starts from the initial routes
    // and needs the insertions from the first one on.
    init.setRecorder(&records);
    ASSERT_TRUE(init.initialize(nullptr, s.constraint()));

    // Replay: each applied insertion is the cheapest route length found by
    // a scan of every admissible position of the routes the build tried,
    // and only full routes and the second or later empty route are passed.
    std::vector<Route> routes = start;
    const auto capacityOf = [&](std::uint32_t l) {
      // An unlimited list counts as n, which is enough because a partition places a value at most
      // once. It also keeps the capacity sum below finite.
      return caps[l] < 0 ? std::size_t{n} : static_cast<std::size_t>(caps[l]);
    };
    for (const auto& record : records) {
      // Values are inserted one by one here, so the replay may read just values[0] and
      // positions[0].
      ASSERT_EQ(record.candidate.values.size(), 1u);
      const auto v = static_cast<std::uint32_t>(record.candidate.values[0]);
      std::set<std::uint32_t> tried;
      std::uint32_t emptyTried = 0;
      double shortest = std::numeric_limits<double>::infinity();
      for (const auto& attempt : record.tries) {
        ASSERT_TRUE(attempt.filtered);
        tried.insert(attempt.route);
        const Route& r = routes[attempt.route];
        // Checked against the replayed routes as they stood when this candidate was considered,
        // not against the final lists.
        ASSERT_LT(r.size(), capacityOf(attempt.route)) << "a full route was tried";
        if (r.empty()) ++emptyTried;
        // The bound is inclusive: a route of r values has r + 1 insertion positions, and an empty
        // one has a single position.
        for (std::uint32_t i = 0; i <= r.size(); ++i) {
          if (!admissible(s, r, i, v)) continue;
          // The route is copied and measured in full rather than by the change in length, so the
          // check shares no incremental arithmetic with the code under test.
          Route with = r;
          with.insert(with.begin() + i, v);
          shortest = std::min(shortest, distance.length(with));
        }
      }
      EXPECT_LE(emptyTried, 1u);
      // Open routes with values must all have been tried. Open empty routes differ only by index
      // for the distance, so one try stands for them, and it is required whenever such a route
      // exists.
      bool emptyOpen = false;
      for (std::uint32_t l = 0; l < k; ++l) {
        if (routes[l].size() >= capacityOf(l)) continue;
        if (routes[l].empty()) {
          emptyOpen = true;
        } else {
          EXPECT_TRUE(tried.count(l)) << "open route " << l << " not tried for " << v;
        }
      }
      EXPECT_EQ(emptyTried, emptyOpen ? 1u : 0u);
      // A candidate goes unapplied exactly when no route was open to it; the replayed routes then
      // stay as they are.
      ASSERT_EQ(record.applied, !record.tries.empty());
      if (!record.applied) continue;
      const auto& best = record.best;
      ASSERT_TRUE(tried.count(best.route));
      Route& chosen = routes[best.route];
      EXPECT_TRUE(admissible(s, chosen, best.positions[0], v)) << "position refused by the neighbour rule";
      // Applying the insertion here makes the next record be judged against the routes the
      // initializer had at that moment. Skipping one would shift the positions of later records.
      chosen.insert(chosen.begin() + best.positions[0], v);
      const double length = distance.length(chosen);
      // Both tolerances are relative with a floor of 1. For a length of 300 the reported length
      // may be off by 0.0003, while the chosen route may exceed the shortest one found by 0.03.
      EXPECT_NEAR(best.length, length, 1e-6 * std::max(1.0, length));
      EXPECT_LE(length, shortest + 1e-4 * std::max(1.0, shortest)) << "value " << v;
    }

    // The lists hold the replayed routes; every value the capacities allow
    // is placed exactly once and no list exceeds its capacity.
    std::size_t capacity = 0;
    std::vector<std::uint32_t> seen(n, 0);
    for (std::uint32_t l = 0; l < k; ++l) {
      EXPECT_EQ(text(s.content(l)), text(routes[l])) << "list " << l;
      EXPECT_LE(s.content(l).size(), capacityOf(l));
      capacity += capacityOf(l);
      for (std::uint32_t v : s.content(l)) ++seen[v];
    }
    std::size_t placed = 0;
    for (std::uint32_t count : seen) {
      EXPECT_LE(count, 1u);
      placed += count;
    }
    // With n = 10 and capacities 3 and 4, seven values are placed and three stay free. One
    // unlimited list makes the sum at least n, so everything is placed.
    EXPECT_EQ(placed, std::min<std::size_t>(n, capacity));
    EXPECT_EQ(init.freeValues().top(), n - placed);
  }
}

// ---------------------------------------------------------------------------
// Edge cases

TEST(ListBestInsertionInitializerTest, ListsWithoutDistancesGetNothing) {
  RouteSetup s(2, 6, {});
  s.context.put(s.collections()[0], {4});
  // No distance is mapped to either list. The initializer reports itself as not applicable, yet a
  // direct call still succeeds and leaves the value already placed where it was.
  InitListBestInsertion init(*s.context.structure, 4000, 25);
  EXPECT_FALSE(init.isApplicable(*s.context.structure));
  EXPECT_TRUE(init.initialize(nullptr, s.constraint()));
  EXPECT_EQ(text(s.content(0)), "4 ");
  EXPECT_EQ(text(s.content(1)), "");
}

TEST(ListBestInsertionInitializerTest, FreeValuesGoToTheFirstListWithoutDistances) {
  // Lists 0 and 2 are routed, list 1 is not: what the routes cannot take
  // (capacity 1 and 2) goes to list 1; with every list routed it stays free.
  struct Case {
    std::vector<std::uint32_t> routed;
    // Values expected in lists 0 and 2 together, then in list 1, then left free; the three add up
    // to the 8 values.
    std::size_t routedHeld;
    std::size_t list1;
    std::uint32_t free;
  };
  // Lists 0 and 2 take 1 + 2 = 3 of the 8 values. The other 5 go to the unrouted list 1 in the
  // first case and remain free in the second.
  const Case cases[] = {{{0, 2}, 3, 5, 0}, {{0, 1, 2}, 3, 0, 5}};
  for (const Case& t : cases) {
    std::vector<std::int32_t> caps{1, -1, 2};
    // When list 1 is routed as well, a capacity of 0 keeps it from taking the rest, so the
    // leftover values have nowhere to go.
    if (t.routed.size() == 3) caps[1] = 0;
    RouteSetup s(3, 8, caps);
    std::mt19937 rng(5);
    s.useDistance(randomPoints(8, rng), {50, 50}, t.routed);
    InitListBestInsertion init(*s.context.structure, 4000, 25);
    EXPECT_TRUE(init.initialize(nullptr, s.constraint()));
    SCOPED_TRACE(t.list1);
    EXPECT_EQ(s.content(0).size() + s.content(2).size(), t.routedHeld);
    EXPECT_EQ(s.content(1).size(), t.list1);
    EXPECT_EQ(init.freeValues().top(), t.free);
  }
}

TEST(ListBestInsertionInitializerTest, AMemberAlreadyRoutedBindsItsGroupToThatRoute) {
  RouteSetup s(3, 6, {});
  std::mt19937 rng(9);
  s.useDistance(randomPoints(6, rng), {0, 0});
  // Value 0 belongs to the group tried below and already sits at index 1 here, so only 5 and 3 are
  // really inserted.
  s.context.put(s.collections()[1], {2, 0});
  InitListBestInsertion init(*s.context.structure, 4000, 25);
  // bestInsertion is called directly in this test, so prepare has to read the constraint and the
  // current lists first.
  ASSERT_TRUE(init.prepare(s.constraint()));
  std::vector<InitListBestInsertion::CandidateRecord> records;
  init.setRecorder(&records);
  for (bool ordered : {false, true}) {
    records.clear();
    // Nothing is applied inside the loop, so both the unordered and the ordered group are tried
    // against the same route {2, 0}.
    const InitListBestInsertion::Insertion best = init.bestInsertion({{5, 0, 3}, ordered});
    ASSERT_TRUE(best.complete());
    EXPECT_EQ(best.route, 1u);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].tries.size(), 1u);
    EXPECT_EQ(records[0].tries[0].route, 1u);
    // Positions are read in sequence, each in the route left by the members before it. If 5 goes
    // in at index 0 or 1, value 0 moves from index 1 to 2, and 3 must then come in at 3 or later.
    if (ordered) {
      // 0 sits at index 1 of the route; 3 comes after it, 5 before.
      EXPECT_EQ(best.positions[1], 1u + (best.positions[0] <= 1 ? 1u : 0u));
      EXPECT_GT(best.positions[2], best.positions[1]);
    }
  }
  init.applyInsertion(init.bestInsertion({{5, 0, 3}, true}));
  init.writeBack();
  const Route route = s.content(1);
  const auto where = [&](std::uint32_t v) { return std::find(route.begin(), route.end(), v) - route.begin(); };
  // The two held values plus 5 and 3 make four; the member that was already routed is not inserted
  // a second time.
  EXPECT_EQ(route.size(), 4u);
  EXPECT_LT(where(0), where(3));
}

TEST(ListBestInsertionInitializerTest, AnOrderedPairPutsItsSecondValueAfterTheFirst) {
  // The route depot (0, 0) -> 2 (10, 0) -> 3 (10, 10) -> depot; value 1
  // lies on its first leg, value 0 on its second. Unordered, both go on
  // their legs at no extra length (1 before 0); ordered, 1 must follow 0.
  RouteSetup s(1, 4, {});
  s.useDistance({{10, 5}, {5, 0}, {10, 0}, {10, 10}}, {0, 0});
  s.context.put(s.collections()[0], {2, 3});
  InitListBestInsertion init(*s.context.structure, 4000, 25);
  ASSERT_TRUE(init.prepare(s.constraint()));
  const InitListBestInsertion::Insertion loose = init.bestInsertion({{0, 1}, false});
  ASSERT_TRUE(loose.complete());
  // Value 0 goes in at index 1, between 2 and 3, and value 1 then at index 0, which gives the
  // route 1, 2, 0, 3.
  EXPECT_EQ(loose.positions, (std::vector<std::uint32_t>{1, 0}));
  // Four legs of 5 lead to (10, 10), and the way back to the depot is the diagonal, the square
  // root of 200.
  EXPECT_NEAR(loose.length, 20 + std::sqrt(200.0), 1e-9);
  const InitListBestInsertion::Insertion ordered = init.bestInsertion({{0, 1}, true});
  ASSERT_TRUE(ordered.complete());
  EXPECT_GT(ordered.positions[1], ordered.positions[0]);
  // Keeping 2 before 3, the shortest route with 1 behind 0 is 2, 0, 3, 1 at about 36.18, against
  // 34.14 for the loose pair, so a margin of 1 separates the two clearly.
  EXPECT_GT(ordered.length, loose.length + 1);
}

TEST(ListBestInsertionInitializerTest, OnlyTheFirstEmptyRouteMetIsTried) {
  RouteSetup s(4, 5, {});
  std::mt19937 rng(2);
  s.useDistance(randomPoints(5, rng), {10, 10});
  s.context.put(s.collections()[2], {4});
  InitListBestInsertion init(*s.context.structure, 4000, 25);
  ASSERT_TRUE(init.prepare(s.constraint()));
  std::vector<InitListBestInsertion::CandidateRecord> records;
  init.setRecorder(&records);
  // The insertions are only computed, not applied, so lists 0, 1 and 3 are still empty for each of
  // the eight calls.
  for (int i = 0; i < 8; ++i) init.bestInsertion({{static_cast<std::uint64_t>(i % 4)}, false});
  for (const auto& record : records) {
    // The two tries are list 2, the one route holding a value, and a single empty route. Which of
    // the three empty ones it is stays open.
    ASSERT_EQ(record.tries.size(), 2u);
    std::set<std::uint32_t> tried{record.tries[0].route, record.tries[1].route};
    EXPECT_TRUE(tried.count(2));
  }
}

TEST(ListBestInsertionInitializerTest, TwentyThousandFreeValuesStopAfterTheRouteThatExhaustsTheBudget) {
  // 40 routes of 30 values each and 20,000 free values: 500 positions and
  // 50 evaluations per candidate. Without candidate lists every position
  // is evaluated, so the second route (62 evaluations) ends the tries.
  constexpr std::uint32_t kRoutes = 40;
  constexpr std::uint32_t kHeld = 30;
  constexpr std::uint32_t n = 20000 + kRoutes * kHeld;
  RouteSetup s(kRoutes, n, {});
  std::vector<Point> points(n);
  for (std::uint32_t v = 0; v < n; ++v) points[v] = {double(v % 137), double(v % 151)};
  // The negative limit leaves out the candidate lists, so no position is filtered and the
  // evaluation counts below follow from the route length alone.
  s.useDistance(points, {0, 0}, {}, -1);
  for (std::uint32_t l = 0; l < kRoutes; ++l) {
    Route held;
    for (std::uint32_t j = 0; j < kHeld; ++j) held.push_back(l * kHeld + j);
    s.context.put(s.collections()[l], held);
  }
  // The limit equals the number of values, 21,200, which is just enough for the constraint to be
  // accepted.
  InitListBestInsertion init(*s.context.structure, static_cast<std::int32_t>(n), 25);
  EXPECT_TRUE(init.acceptsConstraint(s.constraint()));
  ASSERT_TRUE(init.prepare(s.constraint()));
  ASSERT_EQ(init.freeValues().top(), 20000u);
  std::vector<InitListBestInsertion::CandidateRecord> records;
  init.setRecorder(&records);
  const std::vector<InitListBestInsertion::Candidate> candidates = init.buildCandidates();
  ASSERT_EQ(candidates.size(), 20000u);
  // One candidate is enough to see where the tries stop; evaluating all 20,000 would only repeat
  // the same count.
  init.bestInsertion(candidates[0]);
  ASSERT_EQ(records.size(), 1u);
  const auto& tries = records[0].tries;
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_EQ(tries[0].positions, 31u);
  EXPECT_EQ(tries[0].evaluations, 31u);
  // The count runs on over the tries: 31 after the first route is still below 50, so a second
  // route of 31 positions is opened and brings it to 62. The budget is thus checked between
  // routes, not within one.
  EXPECT_EQ(tries[1].evaluations, 62u);
  EXPECT_TRUE(records[0].best.complete());
}

TEST(ListBestInsertionInitializerTest, AcceptsListFamiliesUpToTheRouteLimit) {
  struct Case {
    bool lists;
    std::uint32_t n;
    // The limit is compared with the number of values n, not with the number of lists, which is 2
    // in all cases.
    std::int32_t limit;
    NodeKind family;
    bool accepted;
  };
  // 4000 values under a limit of 4000 are accepted and 4001 are refused, so the bound is
  // inclusive. A limit of -1 refuses even 5 values, and an array that does not hold lists is
  // refused whatever its size.
  const Case cases[] = {
      {true, 5, 4000, kind::kPartition, true}, {true, 4000, 4000, kind::kDisjoint, true},
      {true, 4001, 4000, kind::kCover, false}, {false, 5, 4000, kind::kPartition, false},
      {true, 5, -1, kind::kPartition, false},
  };
  for (const Case& t : cases) {
    InitContext c(ModelSpec{{ArraySpec(2, t.n, t.lists)}, {{t.family, 0, 1}}});
    InitListBestInsertion init(*c.structure, t.limit, 25);
    EXPECT_EQ(init.acceptsConstraint(c.nodes.constraints[0]), t.accepted) << t.n << ' ' << t.lists;
  }
}

TEST(ListBestInsertionInitializerTest, FactoryListsItUnderItsSwitches) {
  struct Case {
    bool distances;
    bool listEnabled;
    bool bestInsertionEnabled;
    std::int32_t maxNbRoutes;
    bool listed;
  };
  // The first case meets all conditions; each later one breaks exactly one of them. The last does
  // so through the limit, 5 against 6 values.
  const Case cases[] = {{true, true, true, 4000, true},  {false, true, true, 4000, false},
                        {true, false, true, 4000, false}, {true, true, false, 4000, false},
                        {true, true, true, 5, false}};
  for (const Case& t : cases) {
    RouteSetup s(2, 6, {});
    if (t.distances) {
      std::mt19937 rng(1);
      s.useDistance(randomPoints(6, rng), {0, 0});
    }
    BParameters parameters(nullptr);
    // The parameters are registered before the set calls below, which refer to them by name.
    parameters.registerParameters();
    parameters.setBool("initListEnabled", t.listEnabled);
    parameters.setBool("initListBestInsertionEnabled", t.bestInsertionEnabled);
    parameters.setInt("initListBestInsertionMaxNbRoutes", t.maxNbRoutes);
    // The savings initializer, listed after this one, is left out here.
    parameters.setBool("initListClarkeAndWrightEnabled", false);
    Heuristic heuristic(s.context.dag, s.context.random, s.context.best);
    InitializerFactory factory{parameters, heuristic, s.context.dag, s.context.random, s.context.structure.get(),
                               nullptr};
    InitializerList list;
    factory.addListInitializers(list);
    ASSERT_EQ(list.size(), t.listed ? 1u : 0u);
    if (t.listed) {
      EXPECT_EQ(list[0]->name(), "InitListBestInsertion");
    }
  }
}

TEST(ListBestInsertionInitializerTest, AdapterFillsTheRoutesOfAHardPartition) {
  // Two capacities of 4 leave one place spare for 7 values, so a complete distribution exists but
  // neither list can take everything.
  RouteSetup s(2, 7, {4, 4});
  std::mt19937 rng(4);
  s.useDistance(randomPoints(7, rng), {50, 50});
  AllDistributionInitializer adapter("InitListBestInsertion", *s.context.structure,
                                     std::make_unique<InitListBestInsertion>(*s.context.structure, 4000, 25));
  EXPECT_TRUE(adapter.apply(nullptr));
  EXPECT_EQ(s.content(0).size() + s.content(1).size(), 7u);
  // Asked after apply, once both routes are filled.
  EXPECT_TRUE(adapter.acceptsInitialSolution());
}

}  // namespace vorlan::list_best_insertion_initializer_test
