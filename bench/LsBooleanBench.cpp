// The local search alone on dense boolean models, beside a plain 1-flip tabu
// search. The model is a max-cut: n nodes, each pair an edge with
// probability p, weights drawn in [1, 10], the cut written as it is usually
// written, a sum of w * (x_i != x_j), maximised.
//
// The reference is a textbook tabu search: a table of the gain of flipping
// each node, the best non-tabu flip taken at every step (a tabu one when it
// beats the best cut), a tenure drawn around n / 10, and a restart from the
// best cut with a tenth of the nodes flipped at random when the best has not
// moved for 20 n steps. It runs for the same time as the search, on one
// thread.
//
// Each row: the instance, the threads, the moves per second of the local
// search ("nbMoves" over the wall time), its cut, the tabu search's cut and
// the gap between them, and whether the search's cut is the one its
// solution's values give (recomputed here from the edges).
//
// Usage:
//   ls_boolean_bench                     the table (200 nodes p=0.5 for 10 s
//                                        on 1 and 4 threads; 1,000 nodes
//                                        p=0.1 for 60 s on 1 thread)
//   ls_boolean_bench <nodes> <p> <seconds> <threads> [iterations]
//                                        one row; with iterations, the search
//                                        stops after that many (for a
//                                        profiler) and the tabu search is not
//                                        run
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace ls_boolean_bench {

using Clock = std::chrono::steady_clock;

struct Graph {
  int nodes = 0;
  std::vector<int> weight;  // nodes x nodes, 0 where there is no edge
  struct Edge {
    int i, j, w;
  };
  std::vector<Edge> edges;
  int at(int i, int j) const { return weight[static_cast<std::size_t>(i) * nodes + j]; }
};

Graph drawGraph(int nodes, double p, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> edge(0.0, 1.0);
  std::uniform_int_distribution<int> weight(1, 10);
  Graph g;
  g.nodes = nodes;
  g.weight.assign(static_cast<std::size_t>(nodes) * nodes, 0);
  for (int i = 0; i < nodes; ++i) {
    for (int j = i + 1; j < nodes; ++j) {
      if (edge(random) >= p) continue;
      const int w = weight(random);
      g.weight[static_cast<std::size_t>(i) * nodes + j] = w;
      g.weight[static_cast<std::size_t>(j) * nodes + i] = w;
      g.edges.push_back({i, j, w});
    }
  }
  return g;
}

std::int64_t cutOf(const Graph& g, const std::vector<char>& side) {
  std::int64_t cut = 0;
  for (const Graph::Edge& e : g.edges) cut += side[e.i] != side[e.j] ? e.w : 0;
  return cut;
}

// ---------------------------------------------------------------------------
// The reference: 1-flip tabu search with a gain table and restarts.

std::int64_t tabuSearch(const Graph& g, double seconds, unsigned seed) {
  const int n = g.nodes;
  std::mt19937 random(seed);
  std::vector<char> side(n);
  for (char& s : side) s = static_cast<char>(random() & 1);
  std::vector<std::int64_t> gain(n);
  const auto computeGains = [&] {
    for (int i = 0; i < n; ++i) {
      std::int64_t sum = 0;
      for (int j = 0; j < n; ++j) {
        const int w = g.at(i, j);
        if (w != 0) sum += side[i] == side[j] ? w : -w;
      }
      gain[i] = sum;
    }
  };
  computeGains();
  std::int64_t cut = cutOf(g, side);
  std::int64_t best = cut;
  std::vector<char> bestSide = side;
  std::vector<std::int64_t> tabuUntil(n, 0);
  const int baseTenure = std::max(1, n / 10);
  std::uniform_int_distribution<int> tenureNoise(0, std::max(1, n / 20));
  std::int64_t step = 0;
  std::int64_t lastImprovement = 0;
  const Clock::time_point start = Clock::now();
  for (;;) {
    if ((step & 1023) == 0 && std::chrono::duration<double>(Clock::now() - start).count() >= seconds) break;
    ++step;
    int chosen = -1;
    std::int64_t chosenGain = 0;
    int ties = 0;
    for (int i = 0; i < n; ++i) {
      const bool allowed = tabuUntil[i] <= step || cut + gain[i] > best;
      if (!allowed) continue;
      if (chosen < 0 || gain[i] > chosenGain) {
        chosen = i;
        chosenGain = gain[i];
        ties = 1;
      } else if (gain[i] == chosenGain && static_cast<int>(random() % static_cast<unsigned>(++ties)) == 0) {
        chosen = i;
      }
    }
    if (chosen < 0) continue;
    // Flip: every neighbour's gain moves by twice the edge's weight.
    for (int j = 0; j < n; ++j) {
      const int w = g.at(chosen, j);
      if (w == 0) continue;
      gain[j] += side[chosen] == side[j] ? -2 * w : 2 * w;
    }
    side[chosen] = static_cast<char>(1 - side[chosen]);
    gain[chosen] = -gain[chosen];
    cut += chosenGain;
    tabuUntil[chosen] = step + baseTenure + tenureNoise(random);
    if (cut > best) {
      best = cut;
      bestSide = side;
      lastImprovement = step;
    } else if (step - lastImprovement > 20 * static_cast<std::int64_t>(n)) {
      side = bestSide;
      for (int k = 0; k < std::max(1, n / 10); ++k) {
        const int i = static_cast<int>(random() % static_cast<unsigned>(n));
        side[i] = static_cast<char>(1 - side[i]);
      }
      computeGains();
      cut = cutOf(g, side);
      std::fill(tabuUntil.begin(), tabuUntil.end(), 0);
      lastImprovement = step;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// The local search through the C interface.

struct Run {
  std::int64_t cut = -1;
  double movesPerSecond = 0;
  bool checked = false;
};

Run localSearch(const Graph& g, int seconds, int threads, long long iterations) {
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> sides(g.nodes);
  for (int& side : sides) side = vn_create_expression(o, VN_OPERATOR_BOOL);
  std::vector<int> terms;
  terms.reserve(g.edges.size());
  for (const Graph::Edge& e : g.edges) {
    const int crosses = vn_create_expression_2(o, VN_OPERATOR_NEQ, sides[e.i], sides[e.j]);
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, e.w), crosses));
  }
  const int cut = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, cut, VN_OBJECTIVE_MAXIMIZE);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "nlp", 0);
  if (iterations > 0) vn_attrs_set_llong(params, "iterationLimit", iterations);
  if (const char* trace = std::getenv("LS_BOOLEAN_BENCH_TRACE")) {
    vn_attrs_set_int(params, "verbosity", 1);
    vn_attrs_set_int(params, "lsVerbosity", std::atoi(trace));
  }
  vn_close(o);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Run run;
  if (vn_check_last_error(nullptr)) {
    std::fprintf(stderr, "the solve failed\n");
    std::exit(1);
  }
  const auto moves = static_cast<double>(vn_attrs_get_llong(vn_stats(o), "nbMoves"));
  run.movesPerSecond = elapsed > 0 ? moves / elapsed / threads : 0;
  VnSolution* best = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(best);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    run.cut = vn_solution_int_value(best, cut);
    std::vector<char> side(g.nodes);
    for (int i = 0; i < g.nodes; ++i) side[i] = static_cast<char>(vn_solution_int_value(best, sides[i]));
    run.checked = cutOf(g, side) == run.cut;
  }
  vn_delete_optimizer(o);
  return run;
}

double loadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

void row(int nodes, double p, int seconds, int threads, long long iterations) {
  const Graph g = drawGraph(nodes, p, 20270101u + static_cast<unsigned>(nodes));
  const Run ls = localSearch(g, seconds, threads, iterations);
  const std::int64_t tabu = iterations > 0 ? -1 : tabuSearch(g, seconds, 7);
  const double gap = tabu > 0 ? 100.0 * static_cast<double>(tabu - ls.cut) / static_cast<double>(tabu) : 0.0;
  std::printf("%6d %5.2f %7zu %4d s %7d %14.0f %10lld %10lld %7.2f%% %8s   load %.1f\n", nodes, p, g.edges.size(),
              seconds, threads, ls.movesPerSecond, static_cast<long long>(ls.cut), static_cast<long long>(tabu), gap,
              ls.checked ? "yes" : "NO", loadAverage());
  std::fflush(stdout);
}

}  // namespace ls_boolean_bench

int main(int argc, char** argv) {
  using namespace ls_boolean_bench;
  std::printf("%6s %5s %7s %6s %7s %14s %10s %10s %8s %8s\n", "nodes", "p", "edges", "time", "threads",
              "moves/s/thread", "ls cut", "tabu cut", "gap", "checked");
  if (argc > 4) {
    row(std::atoi(argv[1]), std::atof(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
        argc > 5 ? std::atoll(argv[5]) : 0);
    return 0;
  }
  row(200, 0.5, 10, 1, 0);
  row(200, 0.5, 10, 4, 0);
  row(1000, 0.1, 60, 1, 0);
  return 0;
}
