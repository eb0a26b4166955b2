// Column elimination on the packing diagram of bin-packing instances in the
// OR-Library format (count of problems, then per problem its name, the bin
// capacity, the item count, the best known number of bins and the item
// sizes), a plain program printing one line per instance: the diagram's
// compile seconds, nodes and arcs, the loop's flow solves with their seconds
// and its final state, the
// best flow value, the proven number of bins beside the best known, and the
// total seconds. The cost counts bins, so the proven bound is the flow value
// rounded up. A watchdog stops an instance at the time limit.
// Usage: packing_bench <file> [seconds per instance, default 60] [first] [count]
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BinPackingFile.h"
#include "routing/VrpColElimBounderEngine.h"
#include "routing/packing/PackingDecisionDiagram.h"
#include "routing/packing/PackingModel.h"

namespace packing_bench {

using Engine = vorlan::VrpColElimBounderEngineInstance<vorlan::PackingState, vorlan::PackingStateHash,
                                                       vorlan::PackingStateEqual, vorlan::PackingLabel,
                                                       vorlan::PackingConflictType>;

struct Problem {
  std::string name;
  double capacity = 0;
  std::vector<double> sizes;
  std::uint32_t bestKnown = 0;
};

std::vector<Problem> read(const char* path) {
  return bench_binpacking::readBinPackingFile<Problem>(path);
}

class Bounds final : public vorlan::VrpCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> bound) override {
    if (bound.first > bins) bins = bound.first;
  }
  void processMessages() override {}
  void onSolution(const vorlan::VrpSolution& solution) override {
    solutionBins = vorlan::PackingModel::countNonEmptyBins(solution);
  }
  bool getExternalSolution(vorlan::VrpSolution&) override { return false; }
  double bins = 0;
  std::uint64_t solutionBins = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const Problem& problem, double limit) {
  vorlan::PackingModel model;
  const auto n = static_cast<std::uint32_t>(problem.sizes.size());
  model.nbItems = n;
  model.nbBins = n;
  model.countsBins = true;
  model.addCapacityConstraint();
  for (std::uint32_t i = 0; i < n; ++i) model.setWeight(i, 0, problem.sizes[i]);
  model.addBinType([&](vorlan::PackingModel::BinType& type) {
    type.capacities = {problem.capacity};
    type.nbBins = n;
  });
  model.computeMinNbBins();

  const auto start = std::chrono::steady_clock::now();
  auto created = vorlan::createPackingColumnElimination(model, false);
  auto* engine = static_cast<Engine*>(created.get());
  Bounds bounds;
  engine->addCallback(&bounds);

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, std::chrono::duration<double>(limit), [&] { return finished; })) engine->stop();
  });

  // The engine's run, with the compilation timed on its own (the loop then
  // finds the diagram compiled) and the flow solves after it.
  const double l2 = model.minNbBins;
  engine->onDualBounds({l2, -std::numeric_limits<double>::infinity()});
  engine->diagram->status = engine->diagram->compile();
  const double compileSeconds = secondsSince(start);
  const unsigned nodes = engine->diagram->nbNodes();
  const unsigned arcs = engine->diagram->nbArcs();
  vorlan::LoopState state = engine->loop.state;
  while (!vorlan::isFinal(state)) state = engine->loop.step();
  if (state == vorlan::LoopState::Optimal) {
    vorlan::DiagramSolution paths(model.nbTruckTypes());
    if (engine->diagram->extractSolution(engine->loop.flowSolver->solution(), paths)) {
      const vorlan::VrpSolution solution = vorlan::vrp_col_elim::toVrpSolution(paths);
      if (model.isFeasible(solution)) bounds.onSolution(solution);
    }
  }
  const double total = secondsSince(start);
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  std::printf("%-8s L2 %3u  compile %6.3f s  %7u nodes %9u arcs  %4u flows %6.2f s  %-9s  flow %10.4f  proven %3.0f"
              "  best known %3u  packing %3llu  total %7.2f s\n",
              problem.name.c_str(), model.minNbBins, compileSeconds, nodes, arcs, engine->loop.iteration,
              total - compileSeconds,
              vorlan::loopStateName(state), engine->loop.bestBound, bounds.bins, problem.bestKnown,
              static_cast<unsigned long long>(bounds.solutionBins), total);
  std::fflush(stdout);
}

}  // namespace packing_bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: packing_bench <file> [seconds per instance] [first] [count]\n");
    return 2;
  }
  const std::vector<packing_bench::Problem> problems = packing_bench::read(argv[1]);
  if (problems.empty()) {
    std::fprintf(stderr, "packing_bench: no problem read from %s\n", argv[1]);
    return 1;
  }
  const double limit = argc > 2 ? std::strtod(argv[2], nullptr) : 60.0;
  const std::size_t first = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
  const std::size_t count = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : problems.size();
  for (std::size_t p = first; p < problems.size() && p < first + count; ++p) packing_bench::run(problems[p], limit);
  return 0;
}
