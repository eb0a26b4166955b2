// Column elimination over routing diagrams beside the branch-cut-price
// root (the column generation at the root with its strengthening) on
// generated CVRPs of 20 and 40 customers, three seeds each: the bound of
// each and its seconds, the gap of the column-elimination bound below the
// root bound, and the diagram's flow solves and final size. Column
// elimination runs until it proves its flow optimal or the time limit
// (seconds, first argument, 60 by default) stops it.
// Usage: col_elim_routing_bench [seconds [customers...]]
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "diagrams/ColumnElimination.h"
#include "routing/VrpColElimBounderEngine.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/ddvrp/VrpDynamicProgram.h"
#include "routing/vrp/VrpSolution.h"

namespace col_elim_routing_bench {

using namespace vorlan;

// Keeps the largest second component of the reported bound pairs and whether a solution was
// reported. Returning false from getExternalSolution means neither run is handed a solution from
// here.
class LastBound : public VrpColgenCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override {
    // A maximum, not the latest value: reports of 410, 425 and 420 leave 425.
    if (b.second > last) last = b.second;
  }
  void processMessages() override {}
  void onSolution(const VrpSolution& /*solution*/) override { solved = true; }
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override {}
  void onError() override {}

  // Minus infinity stands for "no bound reported"; the finiteness test in main then leaves the gap
  // as "-".
  double last = -std::numeric_limits<double>::infinity();
  bool solved = false;
};

using RoutingEngine = VrpColElimBounderEngineInstance<VrpState, VrpStateHash, VrpStateEqual, VrpLabel, VrpConflictType>;

double secondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace col_elim_routing_bench

int main(int argc, char** argv) {
  using namespace col_elim_routing_bench;
  // Only the column elimination is held to this limit; the root run has none.
  const double limit = argc > 1 ? std::strtod(argv[1], nullptr) : 60.0;
  std::vector<std::uint32_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {20, 40};
  std::printf("%-4s %-5s %-12s %-8s %-12s %-8s %-8s %-7s %-6s %s\n", "n", "seed", "root bound", "seconds", "CE bound",
              "seconds", "gap", "status", "flows", "final DD (nodes/arcs)");
  for (const std::uint32_t n : sizes) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      // Reseeded for each row, so an instance does not depend on the sizes run before it.
      std::mt19937 rng(seed);
      const auto instance = cvrp_oracles::makeOracleCvrp(n, rng);
      const VrpModel& model = instance->model;

      VrpColGenSolver root(model, 1e-6, 0);
      LastBound rootBound;
      root.callbacks = {&rootBound};
      auto begin = std::chrono::steady_clock::now();
      root.initializeDuals();
      root.run();
      const double rootSeconds = secondsSince(begin);

      // The clock restarts before the engine is created, so building it counts in the column
      // elimination's seconds.
      begin = std::chrono::steady_clock::now();
      std::unique_ptr<VrpColElimBounderEngine> engine = createRoutingColumnElimination(model, false);
      if (engine == nullptr) {
        std::printf("%-4u %-5u %-12.3f %-8.2f (diagram too large)\n", n, seed, root.lowerBound, rootSeconds);
        continue;
      }
      LastBound ceBound;
      engine->addCallback(&ceBound);
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      // run() blocks this thread, so the limit is enforced from a second one. The wait returns
      // false only when the time has elapsed with finished still unset, and only then is the
      // engine stopped.
      std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::duration<double>(limit), [&] { return finished; })) engine->stop();
      });
      engine->run();
      {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's test and its sleep, which would make it wait out the whole limit.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
      }
      done.notify_all();
      // The thread refers to the engine, the mutex and the flag, so it must end before they leave
      // scope; destroying a joinable thread would also terminate the program.
      watchdog.join();
      const double ceSeconds = secondsSince(begin);
      // An unchecked downcast: RoutingEngine must name the instantiation that
      // createRoutingColumnElimination builds.
      const auto& loop = static_cast<RoutingEngine&>(*engine).loop;
      char gap[32] = "-";
      // Positive when column elimination is the weaker bound: 200 at the root against 190 gives
      // 5.00%. A zero root bound would divide by zero, so it keeps the dash.
      if (std::isfinite(ceBound.last) && root.lowerBound != 0) {
        std::snprintf(gap, sizeof gap, "%.2f%%", 100.0 * (root.lowerBound - ceBound.last) / std::fabs(root.lowerBound));
      }
      std::printf("%-4u %-5u %-12.3f %-8.2f %-12.3f %-8.2f %-8s %-7s %-6u %u/%u\n", n, seed, root.lowerBound,
                  rootSeconds, ceBound.last, ceSeconds, gap, loopStateName(loop.state), loop.iteration,
                  engine == nullptr ? 0u : static_cast<RoutingEngine&>(*engine).diagram->nbNodes(),
                  static_cast<RoutingEngine&>(*engine).diagram->nbArcs());
      // Shows each row as soon as it is done, even when the output goes to a pipe.
      std::fflush(stdout);
    }
  }
  return 0;
}
