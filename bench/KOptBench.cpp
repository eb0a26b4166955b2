// The k-opt moves on a seeded uniform travelling-salesman instance: k-opt
// attempts per second and the tour length reached after a time limit (10 s
// by default, the first argument overrides it), and distance lookups per
// second through a distance element with its cache off and on.
//
// A full matrix of 10,000 cities does not fit a cache bound (10^8 cells):
// the distance computes Euclidean lengths from the coordinates, as one
// element of a classic distance, and the registry's bound leaves its cache
// off. The cache figure is taken on 3,000 cities, whose cells fit.
//
// A plain program printing its figures; built with the project, run by hand.
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/routing/KOptMoves.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::kopt_bench {

using Clock = std::chrono::steady_clock;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// The Euclidean length between two cities; the route ends cost nothing.
class EuclideanElement final : public DistanceElement {
public:
  // Only the address of the vector is kept, so the points must outlive the element and must not be
  // moved or resized while it is in use.
  explicit EuclideanElement(const std::vector<Point>& points)
      : DistanceElement(static_cast<std::uint32_t>(points.size()), kBetween), points_(&points) {}
  // Equality is identity: two elements over the same coordinates still count as different.
  bool equals(const KernelDag& /*kernel*/, const DistanceElement& other) const override { return &other == this; }
  bool involvesExternalFunctions(const KernelDag& /*kernel*/) const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  bool isPrecomputed() const override { return false; }
  std::uint32_t kind() const override { return kMatrix; }
  double computeEndValue(Dag& /*dag*/, std::int64_t /*item*/) const override { return 0.0; }
  // The indices are cast to unsigned without a check, so both must lie in 0..n-1.
  double computeValue(Dag& /*dag*/, std::int64_t from, std::int64_t to) const override {
    const Point& a = (*points_)[static_cast<std::size_t>(from)];
    const Point& b = (*points_)[static_cast<std::size_t>(to)];
    return std::hypot(a.x - b.x, a.y - b.y);
  }

private:
  const std::vector<Point>* points_;
};

// The braces around the two draws fix their order, x before y, so a given seed yields the same
// points on every run of one build.
std::vector<Point> uniformPoints(std::uint32_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  std::vector<Point> points(n);
  for (Point& p : points) p = {coordinate(gen), coordinate(gen)};
  return points;
}

// The modulo closes the cycle: with 3 cities, i = 2 pairs tour[2] with tour[0]. An empty tour
// skips the loop and gives 0.
double tourLength(const std::vector<Point>& points, const std::vector<std::int64_t>& tour) {
  double total = 0.0;
  for (std::size_t i = 0; i < tour.size(); ++i) {
    const Point& a = points[static_cast<std::size_t>(tour[i])];
    const Point& b = points[static_cast<std::size_t>(tour[(i + 1) % tour.size()])];
    total += std::hypot(a.x - b.x, a.y - b.y);
  }
  return total;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One tour of all cities in one list decision, with the list-move machinery
// of a task and the registry holding the Euclidean distance.
struct TourTask {
  // The initialisers follow the declaration order of the members, as each one takes references to
  // those before it. The element built here points into `points`, which therefore has to outlive
  // the task.
  explicit TourTask(const std::vector<Point>& points)
      : ctx(model(static_cast<std::uint32_t>(points.size()))),
        fields(ctx.kernel(), {}, {}),
        tracker(fields, ctx.dag()),
        random(17),
        structure(ctx.dag(), fields, tracker, nullptr, random),
        routing(fields),
        lists(routing, structure) {
    const auto n = static_cast<std::int32_t>(points.size());
    RoutingDistances& registry = routing.distances();
    const std::uint32_t e = registry.addElement(std::make_unique<EuclideanElement>(points));
    // Ownership has moved into the registry, so the raw pointer is read back through the returned
    // index.
    element = registry.elements()[e].get();
    auto classic = std::make_unique<ClassicDistanceFixedFields>(n, ctx.kernel());
    classic->addTerm(*element, 1.0);
    const std::uint32_t id = registry.addDistance(std::move(classic));
    distance = registry.distances()[id].get();
    registry.mapListToDistance(ctx.collection(0), id);
  }

  static testing_collections::CollectionModel model(std::uint32_t n) {
    testing_collections::CollectionModel m;
    m.nbValues = n;
    m.collections.push_back(testing_collections::CollectionSpec{true, std::nullopt, {}, {}});
    return m;
  }

  // Reordering these members would change the construction order and let one be built from another
  // that does not exist yet.
  testing_collections::CollectionContext ctx;
  CollectionVarFixedFields fields;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
  RoutingStructure routing;
  ListMoveStructure lists;
  // Both pointers are borrowed from the registry inside `routing` and are valid only as long as it
  // is.
  const DistanceElement* element = nullptr;
  DistanceFixedFields* distance = nullptr;
};

void runTour(std::uint32_t n, double limit) {
  const std::vector<Point> points = uniformPoints(n, 20240611);
  TourTask task(points);
  const Clock::time_point buildStart = Clock::now();
  // The distance receives the address of this local further down, so it has to stay in scope for
  // the whole search.
  CandidateLists candidates(*task.distance);
  CandidateLists::BuildSettings settings;
  settings.perItemBudget = 200;
  settings.nearestLimit = 10;
  RandomGenerator buildRandom(1818);
  candidates.build(task.ctx.dag(), buildRandom, settings);
  task.distance->setCandidateLists(&candidates);
  const double buildSeconds = secondsSince(buildStart);

  std::vector<std::int64_t> tour(n);
  // Starting from the identity makes the shuffled tour a permutation, with each city in it exactly
  // once.
  for (std::uint32_t i = 0; i < n; ++i) tour[i] = i;
  std::mt19937 gen(7);
  std::shuffle(tour.begin(), tour.end(), gen);
  task.ctx.assign({tour});
  const double initial = tourLength(points, tour);

  std::vector<std::unique_ptr<MoveKOpt>> moves;
  // Two variants for each k from 2 to 4, six moves in all; within a pair only the name and the
  // seventh argument (1 or 0) differ.
  for (std::uint32_t k = 2; k <= 4; ++k) {
    moves.push_back(std::make_unique<MoveKOpt>("Move" + std::to_string(k) + "Opt", 1, 0, k, 1000, 25, 1, 0,
                                               task.lists));
    moves.push_back(std::make_unique<MoveKOpt>("Move" + std::to_string(k) + "OptBridge", 1, 0, k, 1000, 25, 0, 0,
                                               task.lists));
  }
  Dag& dag = task.ctx.dag();
  std::uint64_t attempts = 0;
  std::uint64_t applied = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  // The clock is read once per round of six moves, so a run can pass the limit by part of a round.
  // The rate is therefore divided by the measured time, not by the limit.
  while (elapsed < limit) {
    for (auto& move : moves) {
      ++attempts;
      // No length is compared here: whatever apply reports as done is evaluated, then committed,
      // before the next move starts from it. A refused attempt still counts in the rate.
      if (move->apply(nullptr)) {
        ++applied;
        dag.evaluateUpToLevel(EvaluationRequest{task.ctx.kernel().nbPriorities, false});
        dag.commit();
      }
    }
    elapsed = secondsSince(start);
  }
  // The length is summed afresh from the coordinates and the list's content, so it does not rest
  // on values maintained during the search.
  const double final = tourLength(points, task.ctx.content(0));
  std::printf("k-opt on %u uniform cities (seed 20240611), candidate lists built in %.2f s\n", n, buildSeconds);
  std::printf("  attempts: %llu in %.2f s = %.0f attempts/s, %llu applied\n",
              static_cast<unsigned long long>(attempts), elapsed, static_cast<double>(attempts) / elapsed,
              static_cast<unsigned long long>(applied));
  std::printf("  tour length: %.1f from a random tour of %.1f\n", final, initial);
}

void runLookups(std::uint32_t n, double limit) {
  const std::vector<Point> points = uniformPoints(n, 99);
  TourTask task(points);
  Dag& dag = task.ctx.dag();
  RandomGenerator rng(5);
  const auto measure = [&](const char* label) {
    std::uint64_t lookups = 0;
    // The sum is printed at the end, which keeps the compiler from dropping the lookups as unused
    // work.
    double sink = 0.0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    while (elapsed < limit) {
      // The time includes drawing two random numbers per lookup. The generator runs on from pass
      // to pass and the number of batches varies, so the checksums of the three passes are not
      // expected to agree.
      for (int i = 0; i < 100000; ++i) sink += task.element->value(dag, rng.below(n), rng.below(n));
      lookups += 100000;
      elapsed = secondsSince(start);
    }
    std::printf("  %s: %.2f million lookups/s (checksum %.0f)\n", label, static_cast<double>(lookups) / elapsed / 1e6,
                sink);
  };
  std::printf("distance lookups on %u cities, random pairs\n", n);
  measure("cache off");
  // The cast is valid because the element was created non-const. The order of the calls matters:
  // the uncached pass has to come before this line, and the warm pass needs the one that fills
  // cells ahead of it.
  const_cast<DistanceElement*>(task.element)->enableCache();
  // This pass ends by time, not when all pairs are met. There are 3,000 x 3,000 = 9 million
  // ordered pairs, and 9 million random draws would meet only about 63% of them.
  measure("cache on, first pass (cells filled as met)");
  measure("cache on, warm");
}

}  // namespace vorlan::kopt_bench

int main(int argc, char** argv) {
  const double limit = argc > 1 ? std::atof(argv[1]) : 10.0;
  vorlan::kopt_bench::runTour(10000, limit);
  // Each of the three passes gets a tenth of the limit but at least half a second: 10 gives 1 s
  // per pass, 2 gives 0.5 s rather than 0.2 s.
  vorlan::kopt_bench::runLookups(3000, std::max(0.5, limit / 10));
  return 0;
}
