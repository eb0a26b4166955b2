// Job-shops whose machines are written three ways, solved through the C
// interface by the scheduling engine alone: a list per machine with its
// sequence loop, the pairwise disjunctions end(a) <= start(b) || end(b) <=
// start(a), and the negated overlaps !(start(a) < end(b) && start(b) <
// end(a)). Each writing becomes one disjunctive resource per machine; the
// table gives, per instance and writing, the best makespan and the bound at
// the end of the solve, whether it was proven and its wall time, then what
// the engine model of the first task holds (disjunctive resources, disjoint
// pairs, list transitions, precedences, logical links, constraints, objects,
// listeners) and the search steps of every task. Each row runs under the
// seeds 1 to 3, followed by its means. The three writings give engine
// models of the same sizes (no pair is kept beside the resources): the list
// writing's resources hold the machines' lists as their sequences, the
// others' lists of their own, and the intervals are numbered and the
// decisions ordered otherwise, so that one seed measures the luck of one
// search path as much as the writing.
// The default table: ft10 for 10 s and la16 until its proof (at most 60 s),
// on four threads, the scheduling engine alone (every engine with
// --defaults). Usage:
//   pairwise_machines_bench [--defaults] [seconds [instance...]]
// (a time limit and instances replace the defaults; every instance then
// runs for that limit).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace pairwise_machines_bench {

namespace js = vorlan::test::jobshop_models;

enum class Writing { Lists, Pairs, NegatedOverlaps };

const char* nameOf(Writing w) {
  switch (w) {
    case Writing::Lists: return "lists";
    case Writing::Pairs: return "pairs";
    case Writing::NegatedOverlaps: return "negated";
  }
  return "";
}

struct Row {
  std::string name;
  int limit = 10;
};

struct Outcome {
  js::BestSolution best;
  // The sizes of the engine model and the steps of the tasks.
  std::string model;
  std::string steps;
};

// The negated overlap of every pair of operations on a machine, beside the
// jobs' precedences and the makespan the test models write.
int buildNegatedOverlaps(VnOptimizer* o, const js::Instance& instance, js::Built& built) {
  const int zero = vn_create_int_constant(o, 0);
  const int horizon = vn_create_int_constant(o, instance.horizon());
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  std::vector<int> lastEnds;
  for (const auto& job : instance.jobs) {
    std::vector<int> ops;
    for (const js::Operation& op : job) {
      const int t = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, zero, horizon);
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, t),
                                                  vn_create_int_constant(o, op.duration)));
      onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
      if (!ops.empty()) {
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_END, ops.back()),
                                                    vn_create_expression_1(o, VN_OPERATOR_START, t)));
      }
      ops.push_back(t);
    }
    if (!ops.empty()) lastEnds.push_back(vn_create_expression_1(o, VN_OPERATOR_END, ops.back()));
    built.operations.push_back(ops);
  }
  for (const std::vector<int>& ops : onMachine) {
    for (std::size_t a = 0; a < ops.size(); ++a) {
      for (std::size_t b = a + 1; b < ops.size(); ++b) {
        const auto startBeforeEnd = [o](int x, int y) {
          return vn_create_expression_2(o, VN_OPERATOR_LT, vn_create_expression_1(o, VN_OPERATOR_START, x),
                                        vn_create_expression_1(o, VN_OPERATOR_END, y));
        };
        const int overlap = vn_create_expression_2(o, VN_OPERATOR_AND, startBeforeEnd(ops[a], ops[b]),
                                                   startBeforeEnd(ops[b], ops[a]));
        vn_add_constraint(o, vn_create_expression_1(o, VN_OPERATOR_NOT, overlap));
      }
    }
  }
  const int makespan = vn_create_expression_n(o, VN_OPERATOR_MAX, lastEnds.data(), static_cast<int>(lastEnds.size()));
  vn_add_objective(o, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

std::string statistic(VnAttributes* stats, const std::string& name) {
  if (!vn_attrs_is_defined(stats, name.c_str())) return "-";
  return std::to_string(vn_attrs_get_llong(stats, name.c_str()));
}

Outcome solve(const js::Instance& instance, Writing writing, int limit, int threads, bool defaults, int seed) {
  Outcome out;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  if (defaults) {
    vn_attrs_set_int(params, "timeLimit", limit);
  } else {
    js::useSchedulingEngineOnly(params, limit);
  }
  vn_attrs_set_int(params, "seed", seed);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  js::Built built;
  if (writing == Writing::NegatedOverlaps) {
    built.objective = buildNegatedOverlaps(o, instance, built);
  } else {
    built = js::build(o, instance, writing == Writing::Lists ? js::Formulation::Lists : js::Formulation::Pairs);
  }
  vn_close(o);
  out.best = js::solveTimed(o, instance, built);
  VnAttributes* stats = vn_stats(o);
  const std::string m = "scheduling0.model.";
  for (const char* key : {"disjoints", "disjointPairs", "listTransitions", "precNet", "logNet", "constraints",
                          "objects", "listeners"}) {
    if (!out.model.empty()) out.model += "/";
    out.model += statistic(stats, m + key);
  }
  for (int task = 0; task < threads; ++task) {
    const std::string name = "scheduling" + std::to_string(task) + ".solver.nbIterations";
    if (!out.steps.empty()) out.steps += " ";
    out.steps += statistic(stats, name);
  }
  vn_delete_optimizer(o);
  return out;
}

}  // namespace pairwise_machines_bench

int main(int argc, char** argv) {
  namespace b = pairwise_machines_bench;
  const int threads = 4;
  constexpr int kSeeds = 3;
  // With --defaults first, every engine runs (the local search and the
  // mixed-integer search beside the scheduling engine).
  const bool defaults = argc > 1 && std::string(argv[1]) == "--defaults";
  if (defaults) {
    --argc;
    ++argv;
  }
  std::vector<b::Row> rows;
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) rows.push_back({argv[i], std::atoi(argv[1])});
  } else {
    rows.push_back({"ft10", argc > 1 ? std::atoi(argv[1]) : 10});
    rows.push_back({"la16", 60});
  }
  std::printf("%-6s %-8s %4s %6s %9s %7s %7s %8s  %-38s %s\n", "inst", "writing", "seed", "limit", "makespan", "bound",
              "proven", "seconds", "disj/pairs/lists/prec/log/cts/obj/lis", "steps per task");
  for (const b::Row& row : rows) {
    std::ifstream in(std::filesystem::path(VORLAN_JOBSHOP_DATA_DIR) / (row.name + ".txt"));
    if (!in) {
      std::printf("%-6s: no such instance\n", row.name.c_str());
      continue;
    }
    const auto instance = b::js::parseOrLibrary(in, row.name);
    for (const b::Writing w : {b::Writing::Lists, b::Writing::Pairs, b::Writing::NegatedOverlaps}) {
      double makespans = 0;
      double seconds = 0;
      int proven = 0;
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const b::Outcome out = b::solve(instance, w, row.limit, threads, defaults, seed);
        const b::js::BestSolution& best = out.best;
        std::printf("%-6s %-8s %4d %6d %9lld %7lld %7s %8.2f  %-38s %s  %s\n", row.name.c_str(), b::nameOf(w), seed,
                    row.limit, static_cast<long long>(best.makespan), static_cast<long long>(best.bound),
                    best.optimal() ? "yes" : "no", best.seconds, out.model.c_str(), out.steps.c_str(),
                    best.note().c_str());
        std::fflush(stdout);
        makespans += static_cast<double>(best.makespan);
        seconds += best.seconds;
        proven += best.optimal() ? 1 : 0;
      }
      std::printf("%-6s %-8s mean makespan %.1f, mean seconds %.2f, proven %d of %d\n", row.name.c_str(), b::nameOf(w),
                  makespans / kSeeds, seconds / kSeeds, proven, kSeeds);
      std::fflush(stdout);
    }
  }
  return 0;
}
