// The column generation's root bound on generated CVRPs of 10, 25 and 50
// customers (three seeds each), with and without dual smoothing: the bound,
// its gap to the brute-force optimum (10 customers only; the enumeration is
// out of reach beyond), the exact pricing rounds that reported a bound and
// the seconds of the run. The run includes the strengthening at
// convergence (capacity cuts, ng-neighbourhood updates, rank-one cuts).
// Usage: colgen_root_bench [customers...]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpSolution.h"

namespace colgen_root_bench {

using namespace vorlan;

// Counts the bounds the run reports and keeps the last one.
class BoundCounter : public VrpColgenCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override {
    ++reports;
    last = b.second;
  }
  void processMessages() override {}
  void onSolution(const VrpSolution& /*solution*/) override {}
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { infeasible = true; }
  void onError() override { failed = true; }

  std::int32_t reports = 0;
  double last = -std::numeric_limits<double>::infinity();
  bool infeasible = false;
  bool failed = false;
};

}  // namespace colgen_root_bench

int main(int argc, char** argv) {
  using namespace colgen_root_bench;
  std::vector<std::uint32_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {10, 25, 50};
  std::printf("%-5s %-5s %-7s %-12s %-12s %-8s %-8s %s\n", "n", "seed", "smooth", "root bound", "optimum", "gap",
              "bounds", "seconds");
  for (const std::uint32_t n : sizes) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      std::mt19937 rng(seed);
      const auto instance = cvrp_oracles::makeOracleCvrp(n, rng);
      const double optimum =
          n <= 10 ? cvrp_oracles::bruteForceOptimum(instance->model) : std::numeric_limits<double>::quiet_NaN();
      for (const std::int32_t stabilize : {0, 1}) {
        VrpColGenSolver solver(instance->model, 1e-6, 0);
        solver.stabilize = stabilize;
        BoundCounter counter;
        solver.callbacks = {&counter};
        const auto begin = std::chrono::steady_clock::now();
        solver.initializeDuals();
        solver.run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        char gap[32] = "-";
        if (std::isfinite(optimum) && optimum != 0) {
          std::snprintf(gap, sizeof gap, "%.2f%%", 100.0 * (optimum - solver.lowerBound) / std::fabs(optimum));
        }
        char best[32] = "-";
        if (std::isfinite(optimum)) std::snprintf(best, sizeof best, "%.1f", optimum);
        std::printf("%-5u %-5u %-7s %-12.3f %-12s %-8s %-8d %.3f%s\n", n, seed, stabilize ? "on" : "off",
                    solver.lowerBound, best, gap, counter.reports, seconds,
                    counter.failed ? " (failed)" : counter.infeasible ? " (infeasible)" : "");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
