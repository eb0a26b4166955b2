// The destroy-and-repair list moves on a seeded capacitated routing
// instance of 500 customers (random points of a 1000 x 1000 square, the
// depot in the middle, demands in [1, 10], 60 routes of capacity
// ceil(1.1 x total demand / 60), a first-fit start in customer order). A
// descent: the nine pairings (near routes with packing, the eight
// destroyers with the greedy insertion with blinks) take turns; an attempt
// that succeeds and does not lengthen the routes is committed, any other
// is rolled back. Prints attempts per second, the share of successful
// attempts, and the total route length at the start and after the time
// limit.
//
// The moves run over the structures a task builds (collection record,
// occurrence tracker, collection move structure, routing structure, list
// move structure), through the internal libraries, with the neighbour
// lists built over every pair.
//
// Usage: destroy_repair_bench [seconds, default 60].

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {
namespace destroy_repair_bench {

constexpr std::uint32_t kCustomers = 500;
constexpr std::uint32_t kRoutes = 60;

int run(double seconds) {
  std::mt19937 rng(500500);
  std::vector<double> x(kCustomers);
  std::vector<double> y(kCustomers);
  std::vector<double> demands(kCustomers);
  double total = 0.0;
  for (std::uint32_t i = 0; i < kCustomers; ++i) {
    x[i] = static_cast<double>(rng() % 1000);
    y[i] = static_cast<double>(rng() % 1000);
    demands[i] = static_cast<double>(1 + rng() % 10);
    total += demands[i];
  }
  const double capacity = std::ceil(1.1 * total / kRoutes);
  std::vector<std::vector<double>> between(kCustomers, std::vector<double>(kCustomers, 0.0));
  std::vector<double> depot(kCustomers);
  for (std::uint32_t a = 0; a < kCustomers; ++a) {
    for (std::uint32_t b = 0; b < kCustomers; ++b) between[a][b] = std::round(std::hypot(x[a] - x[b], y[a] - y[b]));
    depot[a] = std::round(std::hypot(x[a] - 500.0, y[a] - 500.0));
  }

  testing_packing::BinPackingModel model;
  model.weights = demands;
  model.capacities.assign(kRoutes, capacity);
  model.lists = true;
  testing_packing::PackingContext context(model, 77);
  ListFixedEnds ends(context.kernel().nbListDecisions());
  context.record().listFixedEnds = &ends;
  RoutingStructure routing(context.record());
  ListMoveStructure lists(routing, context.moveStructure());
  auto matrix = std::make_unique<testing_distances::MatrixDistance>(between, depot, depot);
  testing_distances::MatrixDistance* distance = matrix.get();
  CandidateLists candidates(*matrix);
  const std::uint32_t id = routing.distances().addDistance(std::move(matrix));
  for (std::uint32_t b = 0; b < kRoutes; ++b) routing.distances().mapListToDistance(context.bin(b), id);
  testing_lists::buildAllPairCandidates(candidates, context.dag(), *distance, 1);
  RoutingDestroyRepairStructure structure(lists, BlinkSettings{});

  // First fit in customer order.
  Dag& dag = context.dag();
  std::vector<double> loads(kRoutes, 0.0);
  for (std::uint32_t v = 0; v < kCustomers; ++v) {
    std::uint32_t b = 0;
    while (b + 1 < kRoutes && loads[b] + demands[v] > capacity) ++b;
    loads[b] += demands[v];
    dag.appendListElement(context.bin(b), static_cast<double>(v));
  }
  context.commit();

  const auto length = [&]() {
    double sum = 0.0;
    for (std::uint32_t b = 0; b < kRoutes; ++b) {
      const auto& l = static_cast<const NodeListVar&>(dag.handler(context.bin(b)));
      std::int64_t previous = kRouteEnd;
      for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) {
        const auto v = static_cast<std::int64_t>(l.tentativeElementAt(p));
        sum += distance->distance(dag, previous, v);
        previous = v;
      }
      if (previous != kRouteEnd) sum += distance->distance(dag, previous, kRouteEnd);
    }
    return sum;
  };
  const auto withinCapacity = [&]() {
    for (std::uint32_t b = 0; b < kRoutes; ++b) {
      const auto& l = static_cast<const NodeListVar&>(dag.handler(context.bin(b)));
      double load = 0.0;
      for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) load += demands[static_cast<std::size_t>(l.tentativeElementAt(p))];
      if (load > capacity) return false;
    }
    return true;
  };

  std::vector<std::unique_ptr<MoveListDestroyRepair>> moves;
  const auto add = [&](std::uint32_t destroyer, std::uint32_t repairer, std::uint32_t size) {
    DestroyRepairDescriptor d{"bench", &structure.destroyer(destroyer), &structure.repairer(repairer), size, 0.031};
    moves.push_back(std::make_unique<MoveListDestroyRepair>(d, lists, 1, 0));
  };
  add(2, 0, 200);
  add(1, 1, 160);
  for (const std::uint32_t d : {0u, 3u, 4u, 5u, 6u, 7u}) add(d, 1, 80);

  const double start = length();
  double current = start;
  std::uint64_t attempts = 0;
  std::uint64_t successes = 0;
  std::uint64_t commits = 0;
  const auto begin = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  while (elapsed < seconds) {
    MoveListDestroyRepair& move = *moves[attempts % moves.size()];
    ++attempts;
    if (move.apply(nullptr)) {
      ++successes;
      const double after = length();
      if (after <= current && withinCapacity()) {
        context.commit();
        current = after;
        ++commits;
      } else {
        context.rollback();
      }
    } else {
      context.rollback();
    }
    if ((attempts & 15) == 0) {
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
  }
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("destroy-and-repair on %u customers, %u routes of capacity %.0f, %.0f s\n", kCustomers, kRoutes,
              capacity, elapsed);
  std::printf("  attempts per second  %.0f\n", static_cast<double>(attempts) / elapsed);
  std::printf("  successful attempts  %.1f %%\n", 100.0 * static_cast<double>(successes) / static_cast<double>(attempts));
  std::printf("  committed attempts   %llu\n", static_cast<unsigned long long>(commits));
  std::printf("  route length         %.0f at the start, %.0f after\n", start, current);
  return 0;
}

}  // namespace destroy_repair_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  return vorlan::destroy_repair_bench::run(seconds);
}
