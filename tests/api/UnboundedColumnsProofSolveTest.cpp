// Linear models with integers whose columns declare no upper bound (the LP
// format's General section without Bounds, an MPS integer marker without
// BOUNDS, continuous overtime columns left at the format's default) keep
// their proofs. Inside the mixed-integer engine such columns are clamped;
// where the rows alone do not bound them, the value a first run reaches
// does (each point at least as good lies within the clamp), and the claims
// stand on the bounds it leaves.
//
// - The cases of the report: three general integers covering three rows,
//   the COIN-OR sample pack1, a facility location with unbounded overtime.
// - Random coverings of general integers without upper bounds, some with an
//   overtime column (a capacity row d x - e <= K, e >= 0 priced), against
//   an enumeration of every integer point the costs leave: OPTIMAL at the
//   optimum on 1 and 4 threads, with and without the local search, and the
//   bound never past it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace unbounded_columns_proof_solve_test {

#ifndef VORLAN_COIN_SAMPLE_DIR
#define VORLAN_COIN_SAMPLE_DIR ""
#endif

using Outcome = FileSolveOutcome;

Outcome solveFile(const std::string& path, int threads, bool localSearch) {
  return solveModelFileOutcome(path, threads, localSearch);
}

// Minimisations: OPTIMAL within the gap limit of `optimum`, the bound at or
// below it.
void expectProven(const Outcome& out, double optimum) {
  EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_NEAR(out.value, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
  EXPECT_LE(out.bound, optimum + 1e-9 * std::max(1.0, std::fabs(optimum)));
}

// Three integers covering three rows, no Bounds: the optimum is 20.
const char* const kCovering =
    "Minimize\n obj: 5 x + 4 y + 3 z\nSubject To\n c1: 2 x + y + z >= 7\n c2: x + 3 y + 2 z >= 9\n"
    " c3: x + y + 4 z >= 5\nGeneral\n x y z\nEnd\n";

// Two sites of fixed cost 40 and 30, capacity 10 each before overtime e_i
// at 5 a unit, three customers of demand 6, 7 and 8 served at unit costs;
// the overtime columns are left unbounded above.
struct Facility {
  std::string text;
  double optimum;
};

Facility smallFacility() {
  const double fixed[2] = {40, 30};
  const double demand[3] = {6, 7, 8};
  const double cost[2][3] = {{1, 3, 2}, {2, 1, 4}};
  std::ostringstream lp;
  lp << "Minimize\n obj: 40 y0 + 30 y1 + 5 e0 + 5 e1";
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) lp << " + " << cost[i][j] * demand[j] << " x" << i << "_" << j;
  }
  lp << "\nSubject To\n";
  for (int j = 0; j < 3; ++j) lp << " a" << j << ": x0_" << j << " + x1_" << j << " = 1\n";
  for (int i = 0; i < 2; ++i) {
    lp << " cap" << i << ":";
    for (int j = 0; j < 3; ++j) lp << " + " << demand[j] << " x" << i << "_" << j;
    lp << " - e" << i << " - 10 y" << i << " <= 0\n";
    for (int j = 0; j < 3; ++j) lp << " link" << i << j << ": x" << i << "_" << j << " - y" << i << " <= 0\n";
  }
  lp << "Bounds\n";
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) lp << " 0 <= x" << i << "_" << j << " <= 1\n";
  }
  lp << "Binary\n y0 y1\nEnd\n";
  // The optimum by enumeration: the sites opened, then each customer's
  // share at site 0 on a grid of 1/8 of a unit of its demand. For fixed
  // sites the plan is an LP whose costs change slope only where a site's
  // load meets its capacity; an optimal vertex splits at most one customer,
  // by the whole units that fill a site to 10, which the grid holds.
  double best = std::numeric_limits<double>::infinity();
  for (int open = 1; open < 4; ++open) {
    const bool y0 = (open & 1) != 0;
    const bool y1 = (open & 2) != 0;
    for (int s0 = 0; s0 <= 48; ++s0) {
      for (int s1 = 0; s1 <= 56; ++s1) {
        for (int s2 = 0; s2 <= 64; ++s2) {
          const double share[3] = {s0 / 48.0, s1 / 56.0, s2 / 64.0};
          bool fits = true;
          double total = (y0 ? fixed[0] : 0.0) + (y1 ? fixed[1] : 0.0);
          double load[2] = {0, 0};
          for (int j = 0; j < 3; ++j) {
            if ((share[j] > 0 && !y0) || (share[j] < 1 && !y1)) fits = false;
            load[0] += share[j] * demand[j];
            load[1] += (1 - share[j]) * demand[j];
            total += cost[0][j] * demand[j] * share[j] + cost[1][j] * demand[j] * (1 - share[j]);
          }
          if (!fits) continue;
          for (int i = 0; i < 2; ++i) {
            const double capacity = (i == 0 ? y0 : y1) ? 10.0 : 0.0;
            total += 5.0 * std::max(0.0, load[i] - capacity);
          }
          best = std::min(best, total);
        }
      }
    }
  }
  return Facility{lp.str(), best};
}

class UnboundedColumnsProofTest : public ScratchFolderApiTest {};

TEST_F(UnboundedColumnsProofTest, TheReportedModelsAreProven) {
  const Facility facility = smallFacility();
  struct Case {
    std::string label;
    std::string path;
    double optimum;
  };
  std::vector<Case> cases = {
      {"covering of three general integers", writeFile("covering.lp", kCovering).string(), 20.0},
      {"facility with unbounded overtime", writeFile("facility.lp", facility.text).string(), facility.optimum},
  };
  const std::filesystem::path pack1 = std::filesystem::path(VORLAN_COIN_SAMPLE_DIR) / "pack1.mps";
  if (!std::string(VORLAN_COIN_SAMPLE_DIR).empty() && std::filesystem::exists(pack1)) {
    cases.push_back({"pack1", pack1.string(), 2.0});
  }
  for (const Case& c : cases) {
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {false, true}) {
        SCOPED_TRACE(c.label + " on " + std::to_string(threads) + " threads, ls " + std::to_string(localSearch));
        expectProven(solveFile(c.path, threads, localSearch), c.optimum);
      }
    }
  }
}

// A covering of general integers x >= 0 without upper bounds, positive
// costs, and an overtime column e >= 0 (unbounded above) priced p on the
// capacity row d x - e <= K when `overtime`.
struct RandomCovering {
  std::string text;
  double optimum;
};

RandomCovering randomCovering(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = draw(2, 4);
  const int m = draw(1, 4);
  const bool overtime = draw(0, 1) == 1;
  std::vector<int> c(n), d(n);
  std::vector<std::vector<int>> a(m, std::vector<int>(n));
  std::vector<int> b(m);
  for (int j = 0; j < n; ++j) {
    c[j] = draw(1, 9);
    d[j] = draw(0, 6);
  }
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = draw(0, 5);
    a[i][static_cast<std::size_t>(draw(0, n - 1))] = draw(1, 5);
    b[i] = draw(1, 30);
  }
  const int capacity = draw(0, 20);
  const int price = draw(1, 6);
  const auto valueAt = [&](const std::vector<int>& x) {
    for (int i = 0; i < m; ++i) {
      long sum = 0;
      for (int j = 0; j < n; ++j) sum += static_cast<long>(a[i][j]) * x[j];
      if (sum < b[i]) return std::numeric_limits<double>::infinity();
    }
    double value = 0;
    long load = 0;
    for (int j = 0; j < n; ++j) {
      value += c[j] * x[j];
      load += static_cast<long>(d[j]) * x[j];
    }
    if (overtime) value += price * std::max(0L, load - capacity);
    return value;
  };
  // A feasible point (each row covered by its largest coefficient's column)
  // bounds every better point's columns through the positive costs.
  std::vector<int> start(n, 0);
  for (int i = 0; i < m; ++i) {
    int best = 0;
    for (int j = 1; j < n; ++j) best = a[i][j] > a[i][best] ? j : best;
    start[best] = std::max(start[best], (b[i] + a[i][best] - 1) / a[i][best]);
  }
  const double reached = valueAt(start);
  std::vector<int> top(n);
  for (int j = 0; j < n; ++j) top[j] = static_cast<int>(std::floor(reached / c[j]));
  double optimum = std::numeric_limits<double>::infinity();
  std::vector<int> x(n, 0);
  while (true) {
    optimum = std::min(optimum, valueAt(x));
    int j = 0;
    while (j < n && x[j] == top[j]) x[j++] = 0;
    if (j == n) break;
    ++x[j];
  }
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int j = 0; j < n; ++j) lp << " + " << c[j] << " x" << j;
  if (overtime) lp << " + " << price << " e";
  lp << "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    lp << " r" << i << ":";
    for (int j = 0; j < n; ++j) lp << " + " << a[i][j] << " x" << j;
    lp << " >= " << b[i] << "\n";
  }
  if (overtime) {
    lp << " cap:";
    for (int j = 0; j < n; ++j) lp << " + " << d[j] << " x" << j;
    lp << " - e <= " << capacity << "\n";
  }
  lp << "General\n";
  for (int j = 0; j < n; ++j) lp << " x" << j;
  lp << "\nEnd\n";
  return RandomCovering{lp.str(), optimum};
}

// Seeds past the first 30 that ended FEASIBLE with the bound 0: the clamp's
// check read a sum beside a column held at 1e15 a unit off (v3 = 5 v0 + 5
// v1 >= 46 over v0 >= 9, v1 >= 0), emptied the box under the reached
// optimum and kept the claims waiting (162, with an overtime column; 269).
const std::vector<std::uint32_t> kCoveringFaults = {162, 269};

TEST_F(UnboundedColumnsProofTest, RandomCoveringsAreProvenAtTheEnumeratedOptimum) {
  int overtime = 0;
  std::vector<std::uint32_t> seeds = kCoveringFaults;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) seeds.push_back(seed);
  for (const std::uint32_t seed : seeds) {
    const RandomCovering model = randomCovering(seed);
    if (model.text.find(" cap:") != std::string::npos) ++overtime;
    const std::string path = writeFile("covering" + std::to_string(seed) + ".lp", model.text).string();
    for (const int threads : {1, 4}) {
      const bool localSearch = (seed + static_cast<std::uint32_t>(threads)) % 2 == 0;
      SCOPED_TRACE("seed " + std::to_string(seed) + " on " + std::to_string(threads) + " threads, ls " +
                   std::to_string(localSearch) + "\n" + model.text);
      expectProven(solveFile(path, threads, localSearch), model.optimum);
    }
  }
  EXPECT_GE(overtime, 8);
}

// A cutting stock of 24 general integers without upper bounds over 6
// items: the optimum is 17683. The run that only looks for a value to bound
// the clamped columns ends at the first that does; run to its end on the
// clamps' stand-ins of 1e15 it took 22,939 nodes, and 3,634 more for the
// bounded run's proof (3.5 s on one thread shared with the local search).
const char* const kCuttingStock =
    "Minimize\n obj: 74 p0 + 119 p1 + 40 p2 + 125 p3 + 65 p4 + 25 p5 + 83 p6 + 15 p7 + 67 p8 + 70 p9 + 2 p10\n"
    " + 92 p11 + 125 p12 + 70 p13 + 125 p14 + 124 p15 + 95 p16 + 93 p17 + 122 p18 + 5 p19 + 93 p20 + 67 p21\n"
    " + 93 p22 + 65 p23\nSubject To\n"
    " item_0: 3 p0 + p6 + p8 + p9 + p13 + p17 + p20 + p21 + p22 >= 213\n"
    " item_1: 4 p1 + p6 + p7 + 2 p10 + 2 p11 + 2 p18 + 2 p19 >= 46\n"
    " item_2: 5 p2 + 2 p6 + p7 + p9 + p10 + p13 + 2 p15 + p17 + 2 p19 + p20 + p22 >= 540\n"
    " item_3: 2 p3 + p8 + p9 + 2 p12 + p13 + 2 p14 + p16 + p18 + p21 >= 244\n"
    " item_4: 2 p4 + p11 + p15 + p16 + 2 p23 >= 12\n"
    " item_5: 5 p5 + 3 p7 + p8 + 2 p10 + 2 p17 + p19 + 2 p20 + p21 + 2 p22 >= 11\n"
    "General\n p0 p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12 p13 p14 p15 p16 p17 p18 p19 p20 p21 p22 p23\nEnd\n";

TEST_F(UnboundedColumnsProofTest, TheRunThatBoundsTheClampsEndsAtTheFirstValueThatDoes) {
  const std::string path = writeFile("cutting.lp", kCuttingStock).string();
  OptimizerPtr o = solveModelFile(path, 1, kProofAllowance, false);
  VnSolution* solution = vn_best_solution(o.get());
  EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), 17683.0, 1e-6);
  EXPECT_LE(vn_solution_double_objective_bound(solution, 0), 17683.0 + 1e-6);
  // Both runs were the library's: the one cut short at the value that
  // bounds the clamps, and the bounded one. (Over the rows themselves, since
  // the presolve keeps each row's sum out of the library's columns, the
  // library proves the optimum at the root.)
  VnAttributes* stats = vn_stats(o.get());
  EXPECT_GE(vn_attrs_get_llong(stats, "minlp.mip.solves"), 2);
  EXPECT_LT(vn_attrs_get_llong(stats, "minlp.mip.bb.nodes"), 12000);
  for (const bool localSearch : {false, true}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, ls " + std::to_string(localSearch));
      expectProven(solveFile(path, threads, localSearch), 17683.0);
    }
  }
}

}  // namespace unbounded_columns_proof_solve_test
}  // namespace vorlan::test
