// Bin packing on a seeded instance of 2,000 items (weights drawn in
// [20, 100]) in 400 set decisions of capacity 360 under a partition, one
// weight function i => weights[i] shared by every bin's sum, the number of
// non-empty bins minimised:
// - attempts per second of three packing moves alone ("MoveSetPacking11",
//   "MoveSetSharing10", "MoveSetPackingClear"), each taken from the set
//   moves the factory builds for the model's own structures (the model
//   written into the internal model, converted into the presolve graph and
//   preprocessed as a solve does, its kernel model and move structures
//   built as a search task builds them),
//   from the committed first-fit start. One attempt is apply, an evaluation
//   up to the last level when the move changed something, and a rollback;
//   "changed" is the share of attempts that changed something, "feasible"
//   the share of those that kept every bin within its capacity;
// - the bins used after a solve through the C interface ("minlp" 0, one
//   thread), beside the weight bound ceil(total / capacity) and first fit
//   decreasing.
//
// Usage: ls_bin_packing_bench [solve seconds, default 20] [seconds per
// move, default 3] [seed]. A plain program printing its figures; built with
// the project, run by hand.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "InternalModelWriter.h"
#include "api/CInterfaceWriter.h"
#include "core/ActionProgress.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"
#include "vorlan/vorlan.h"

namespace vorlan::ls_bin_packing_bench {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 2000;
constexpr int kBins = 400;
constexpr std::int64_t kCapacity = 360;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Instance {
  std::vector<std::int64_t> weights;

  std::int64_t weightBound() const {
    std::int64_t total = 0;
    for (const std::int64_t w : weights) total += w;
    return (total + kCapacity - 1) / kCapacity;
  }
};

Instance drawInstance(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> weight(20, 100);
  Instance t;
  for (int k = 0; k < kItems; ++k) t.weights.push_back(weight(random));
  return t;
}

// First fit over the items in the given order: the bin of each item.
std::vector<int> firstFit(const Instance& t, const std::vector<int>& order) {
  std::vector<std::int64_t> loads;
  std::vector<int> binOf(t.weights.size(), -1);
  for (const int v : order) {
    const std::int64_t w = t.weights[static_cast<std::size_t>(v)];
    auto bin = std::find_if(loads.begin(), loads.end(), [&](std::int64_t l) { return l + w <= kCapacity; });
    if (bin == loads.end()) bin = loads.insert(loads.end(), 0);
    *bin += w;
    binOf[static_cast<std::size_t>(v)] = static_cast<int>(bin - loads.begin());
  }
  return binOf;
}

int binsUsed(const std::vector<int>& binOf) { return 1 + *std::max_element(binOf.begin(), binOf.end()); }

// The model written through `Writer`, which both the C interface and the
// internal model have: the bins, then the objective.
struct Written {
  std::vector<int> bins;
  int used = -1;
};

template <class Writer>
Written writeModel(Writer& w, const Instance& t) {
  Written m;
  for (int b = 0; b < kBins; ++b) m.bins.push_back(w.expression(VN_OPERATOR_SET, {w.constant(kItems)}));
  w.constraint(w.expression(VN_OPERATOR_PARTITION, m.bins));
  const int table = w.intArray(t.weights);
  const int i = w.argument();
  const int weightOf = w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {i, w.expression(VN_OPERATOR_AT, {table, i})});
  const int capacity = w.constant(kCapacity);
  const int zero = w.constant(0);
  std::vector<int> used;
  for (const int bin : m.bins) {
    w.constraint(w.expression(VN_OPERATOR_LEQ, {w.expression(VN_OPERATOR_SUM, {bin, weightOf}), capacity}));
    used.push_back(w.expression(VN_OPERATOR_GT, {w.expression(VN_OPERATOR_COUNT, {bin}), zero}));
  }
  m.used = w.expression(VN_OPERATOR_SUM, used);
  w.minimize(m.used);
  return m;
}

using InterfaceWriter = test::CInterfaceWriter;

using InternalWriter = bench::InternalModelWriter;

// The set-up a search task makes over the instance's kernel model, the set
// moves the factory builds for it, and the committed first-fit start.
struct Structures {
  Structures(const Instance& t, std::uint32_t seed) : random(seed) {
    InternalWriter writer{&model};
    written = writeModel(writer, t);
    model.close();
    parameters.registerParameters();
    preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    // The preprocessing a solve runs before a search task is set up: among
    // others it bounds the weight function's body below by 0, which the
    // detection of the packing weight functions requires.
    ActionProgress progress;
    preprocessor->appendActions(commonPreprocessingPlan(parameters));
    preprocessor->run(progress);
    preprocessor->actions().clear();
    preprocessor->appendActions(localSearchPreprocessingPlan(parameters, false));
    preprocessor->run(progress);
    preprocessor->exportNodeMap(nodeOf);
    construction = constructKernel(preprocessor->pdag(), parameters);
    buildSharedStructures(shared, *construction.kernel, parameters, *construction.rulesParameters,
                          construction.detection);
    dag = std::make_unique<Dag>(*construction.kernel, shared.rootSolution.get(), DagSettings{});
    structures = std::make_unique<MoveStructures>(*dag, random, shared);
    moves = MoveFactory{parameters, pool, *dag, random, *structures}.buildSetMoves();
    for (const int bin : written.bins) bins.push_back(static_cast<NodeIndex>(nodeOf[static_cast<std::size_t>(bin)]));
    used = static_cast<NodeIndex>(nodeOf[static_cast<std::size_t>(written.used)]);
    std::vector<int> order(t.weights.size());
    for (std::size_t v = 0; v < order.size(); ++v) order[v] = static_cast<int>(v);
    const std::vector<int> binOf = firstFit(t, order);
    for (std::size_t v = 0; v < binOf.size(); ++v) {
      dag->addSetElement(bins[static_cast<std::size_t>(binOf[v])], static_cast<double>(v));
    }
    dag->evaluateUpToLevel(EvaluationRequest{construction.kernel->nbPriorities, false});
    dag->commit();
  }

  Move* move(const std::string& name) const {
    for (const std::unique_ptr<Move>& m : moves) {
      if (m->name() == name) return m.get();
    }
    return nullptr;
  }

  BModel model;
  Written written;
  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> nodeOf;
  BParameters parameters{nullptr};
  KernelConstruction construction;
  LsSharedStructures shared;
  RandomGenerator random;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<MoveStructures> structures;
  Pool pool;
  std::vector<std::unique_ptr<Move>> moves;
  std::vector<NodeIndex> bins;
  NodeIndex used = 0;
};

void timeMove(Structures& s, const std::string& name, double seconds) {
  Move* move = s.move(name);
  if (move == nullptr) {
    std::printf("%-22s %16s\n", name.c_str(), "not in the pool");
    return;
  }
  const EvaluationRequest request{s.construction.kernel->nbPriorities, false};
  std::uint64_t attempts = 0;
  std::uint64_t changed = 0;
  std::uint64_t feasible = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int k = 0; k < 1000; ++k) {
      ++attempts;
      if (move->apply(nullptr)) {
        ++changed;
        s.dag->evaluateUpToLevel(request);
        if (s.dag->isFeasible()) ++feasible;
      }
      move->onOutcome(MoveOutcome::Rejected, false);
    }
    elapsed = secondsSince(start);
  }
  std::printf("%-22s %16.0f %9.1f%% %9.1f%%\n", name.c_str(), static_cast<double>(attempts) / elapsed,
              100.0 * static_cast<double>(changed) / static_cast<double>(attempts),
              changed == 0 ? 0.0 : 100.0 * static_cast<double>(feasible) / static_cast<double>(changed));
}

void solveThroughTheInterface(const Instance& t, int seconds) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "timeLimit", seconds);
  InterfaceWriter writer{o};
  const Written m = writeModel(writer, t);
  vn_close(o);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double elapsed = secondsSince(start);
  VnLastError error;
  if (vn_check_last_error(&error)) {
    std::printf("solve failed: %s\n", error.message);
    vn_delete_optimizer(o);
    return;
  }
  VnSolution* solution = vn_best_solution(o);
  // The bins recounted from the sets' values, and the packing checked.
  std::vector<int> owner(t.weights.size(), -1);
  int nonEmpty = 0;
  bool sound = true;
  for (std::size_t b = 0; b < m.bins.size(); ++b) {
    VnCollection* c = vn_solution_collection_value(solution, m.bins[b]);
    if (c == nullptr) {
      sound = false;
      continue;
    }
    std::int64_t load = 0;
    for (int k = 0; k < vn_collection_count(c); ++k) {
      const std::int64_t v = vn_collection_get(c, k);
      if (v < 0 || v >= kItems || owner[static_cast<std::size_t>(v)] != -1) {
        sound = false;
        continue;
      }
      owner[static_cast<std::size_t>(v)] = static_cast<int>(b);
      load += t.weights[static_cast<std::size_t>(v)];
    }
    sound = sound && load <= kCapacity;
    nonEmpty += vn_collection_count(c) > 0 ? 1 : 0;
  }
  sound = sound && std::find(owner.begin(), owner.end(), -1) == owner.end();
  const char* status[] = {"inconsistent", "infeasible", "feasible", "optimal"};
  const int st = static_cast<int>(vn_solution_status(solution));
  std::printf("solve: %.1f s, %lld iterations, status %s, %lld bins used (recounted %d, packing %s)\n", elapsed,
              static_cast<long long>(vn_attrs_get_llong(vn_stats(o), "nbIterations")),
              st >= 0 && st < 4 ? status[st] : "?", static_cast<long long>(vn_solution_int_value(solution, m.used)),
              nonEmpty, sound ? "sound" : "FAULTY");
  vn_delete_optimizer(o);
}

int run(int solveSeconds, double moveSeconds, std::uint32_t seed) {
  const Instance t = drawInstance(seed);
  std::vector<int> order(t.weights.size());
  for (std::size_t v = 0; v < order.size(); ++v) order[v] = static_cast<int>(v);
  const int firstFitBins = binsUsed(firstFit(t, order));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return t.weights[static_cast<std::size_t>(a)] > t.weights[static_cast<std::size_t>(b)];
  });
  std::printf("bin packing: seed %u, %d items in %d bins of capacity %lld; weight bound %lld, first fit %d, "
              "first fit decreasing %d\n",
              seed, kItems, kBins, static_cast<long long>(kCapacity), static_cast<long long>(t.weightBound()),
              firstFitBins, binsUsed(firstFit(t, order)));

  Structures s(t, seed);
  std::printf("first-fit start in the kernel model: %s, %g bins used; %zu set moves built\n",
              s.dag->isFeasible() ? "feasible" : "infeasible", s.dag->value(s.used), s.moves.size());
  std::printf("%-22s %16s %10s %10s\n", "move", "attempts/s", "changed", "feasible");
  for (const char* name : {"MoveSetPacking11", "MoveSetSharing10", "MoveSetPackingClear"}) {
    timeMove(s, name, moveSeconds);
  }
  solveThroughTheInterface(t, solveSeconds);
  return 0;
}

}  // namespace vorlan::ls_bin_packing_bench

int main(int argc, char** argv) {
  const int solveSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const double moveSeconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20260712UL);
  return vorlan::ls_bin_packing_bench::run(solveSeconds, moveSeconds, seed);
}
