// Small random MIPs read from LP files, some feasible and some infeasible
// by construction, against an exact decision of their feasibility: every
// INCONSISTENT claim must be true, and every infeasible model of the kinds
// below must be proven so, on 1 and 4 threads, at the defaults and with
// "ls" 0.
//  - Fixed-charge transports: facility i opened by y_i ships x_i_j to
//    customer j (x_i_0 + ... - cap_i y_i <= 0, x_0_j + ... >= d_j), the
//    columns x continuous, with or without an upper bound on each arc;
//    decided by a maximum flow of the open network (integers). With y
//    general and unbounded above the capacities are unlimited and the model
//    feasible: its clamp waits for a reached value.
//  - Covering beside a knapsack: integers x_j and a continuous s, rows
//    a_i x + a_is s >= b_i and w x + w_s s <= C, each column with or
//    without a declared upper bound (the knapsack bounds the integers; s
//    stays unbounded above where w_s is 0 and it declares none); decided by
//    enumerating the integers and solving for s in rationals.
//  - Tight integer equalities a x = b (all coefficients even beside an odd
//    b, or any b), over declared boxes: decided by enumeration. The same
//    rows over columns unbounded above, with coefficients of both signs,
//    are feasible exactly when gcd(a) divides b; their clamp at 1e15 and
//    the claims gate leave them unclaimed, so only their claims are judged.
//  - Models feasible only past a clamp-sized magnitude (an integer beyond
//    1e15, a continuous value beyond 1e32, x - y >= 1e20 over free columns):
//    a search under the clamps finds nothing, which must not read as
//    INCONSISTENT.
// A claimed optimum or bound of a feasible model is judged too: the bound
// never passes the exact optimum (or a known feasible value).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_inconsistency_oracle_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kUnbounded = std::int64_t{1} << 40;

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

struct Instance {
  std::string family;
  std::string lp;
  bool feasible = false;
  // Whether an infeasible model must be proven so.
  bool mustProve = false;
  // The exact optimum, or a value some feasible point reaches (NaN: none
  // known).
  double optimum = kNan;
  bool exactOptimum = false;
  // Far above what the proven kinds take; the unclaimed kinds run to it.
  int timeLimit = 60;
};

std::int64_t draw(std::mt19937& random, std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
}

bool coin(std::mt19937& random, double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

// --- Fixed-charge transports ------------------------------------------------

// The maximum flow of a small network (Edmonds-Karp over integer
// capacities), with the flow left on each arc.
struct Network {
  int n;
  std::vector<std::vector<std::int64_t>> capacity;
  std::vector<std::vector<std::int64_t>> flow;
  explicit Network(int nodes)
      : n(nodes), capacity(nodes, std::vector<std::int64_t>(nodes, 0)), flow(nodes, std::vector<std::int64_t>(nodes, 0)) {}
  std::int64_t maxFlow(int s, int t) {
    std::int64_t total = 0;
    while (true) {
      std::vector<int> parent(static_cast<std::size_t>(n), -1);
      parent[static_cast<std::size_t>(s)] = s;
      std::vector<int> queue{s};
      for (std::size_t h = 0; h < queue.size() && parent[static_cast<std::size_t>(t)] < 0; ++h) {
        const int u = queue[h];
        for (int v = 0; v < n; ++v) {
          const std::int64_t residual = capacity[u][v] - flow[u][v];
          if (parent[static_cast<std::size_t>(v)] < 0 && residual > 0) {
            parent[static_cast<std::size_t>(v)] = u;
            queue.push_back(v);
          }
        }
      }
      if (parent[static_cast<std::size_t>(t)] < 0) return total;
      std::int64_t push = std::numeric_limits<std::int64_t>::max();
      for (int v = t; v != s; v = parent[static_cast<std::size_t>(v)]) {
        const int u = parent[static_cast<std::size_t>(v)];
        push = std::min(push, capacity[u][v] - flow[u][v]);
      }
      for (int v = t; v != s; v = parent[static_cast<std::size_t>(v)]) {
        const int u = parent[static_cast<std::size_t>(v)];
        flow[u][v] += push;
        flow[v][u] -= push;
      }
      total += push;
    }
  }
};

Instance transport(std::mt19937& random) {
  const int m = static_cast<int>(draw(random, 2, 4));
  const int n = static_cast<int>(draw(random, 1, 3));
  const bool arcBounds = coin(random, 0.5);
  // y general and unbounded above: capacities without limit.
  const bool generalOpen = coin(random, 0.2);
  std::vector<std::int64_t> cap(static_cast<std::size_t>(m));
  std::int64_t capSum = 0;
  for (auto& c : cap) capSum += c = draw(random, 1, 200);
  // The demand's share of the capacities: below them (feasible unless the
  // arcs' bounds cut it) or 1.01 to 20 times them.
  const double ratio = coin(random, 0.5) ? std::uniform_real_distribution<double>(0.2, 0.95)(random)
                                         : std::uniform_real_distribution<double>(1.01, 20)(random);
  std::vector<std::int64_t> demand(static_cast<std::size_t>(n));
  std::int64_t demandSum = 0;
  for (auto& d : demand) {
    d = std::max<std::int64_t>(1, std::llround(ratio * static_cast<double>(capSum) / n *
                                               std::uniform_real_distribution<double>(0.7, 1.3)(random)));
    demandSum += d;
  }
  std::vector<std::vector<std::int64_t>> unit(m, std::vector<std::int64_t>(n)), upper(m, std::vector<std::int64_t>(n, -1));
  std::vector<std::int64_t> fixed(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    fixed[static_cast<std::size_t>(i)] = draw(random, 1, 1000);
    for (int j = 0; j < n; ++j) {
      unit[i][j] = draw(random, 1, 100);
      if (arcBounds) upper[i][j] = draw(random, 0, 150);
    }
  }
  // Source 0, facilities 1..m, customers m+1..m+n, sink m+n+1.
  Network network(m + n + 2);
  const int sink = m + n + 1;
  for (int i = 0; i < m; ++i) {
    network.capacity[0][1 + i] = generalOpen ? kUnbounded : cap[static_cast<std::size_t>(i)];
    for (int j = 0; j < n; ++j) network.capacity[1 + i][1 + m + j] = upper[i][j] >= 0 ? upper[i][j] : kUnbounded;
  }
  for (int j = 0; j < n; ++j) network.capacity[1 + m + j][sink] = demand[static_cast<std::size_t>(j)];
  Instance out;
  out.family = generalOpen ? "transport, general openings" : "transport";
  out.feasible = network.maxFlow(0, sink) == demandSum;
  out.mustProve = true;
  if (out.feasible) {
    // The maximum flow with every facility opened as far as it ships.
    double cost = 0;
    for (int i = 0; i < m; ++i) {
      std::int64_t shipped = 0;
      for (int j = 0; j < n; ++j) {
        const std::int64_t f = network.flow[1 + i][1 + m + j];
        shipped += f;
        cost += static_cast<double>(unit[i][j] * f);
      }
      const std::int64_t c = cap[static_cast<std::size_t>(i)];
      const std::int64_t opened = generalOpen ? (shipped + c - 1) / c : (shipped > 0 ? 1 : 0);
      cost += static_cast<double>(fixed[static_cast<std::size_t>(i)] * opened);
    }
    out.optimum = cost;
  }
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) lp << " + " << unit[i][j] << " x_" << i << "_" << j;
    lp << " + " << fixed[static_cast<std::size_t>(i)] << " y_" << i;
  }
  lp << "\nSubject To\n";
  for (int j = 0; j < n; ++j) {
    lp << " demand_" << j << ":";
    for (int i = 0; i < m; ++i) lp << " + x_" << i << "_" << j;
    lp << " >= " << demand[static_cast<std::size_t>(j)] << "\n";
  }
  for (int i = 0; i < m; ++i) {
    lp << " open_" << i << ":";
    for (int j = 0; j < n; ++j) lp << " + x_" << i << "_" << j;
    lp << " - " << cap[static_cast<std::size_t>(i)] << " y_" << i << " <= 0\n";
  }
  if (arcBounds) {
    lp << "Bounds\n";
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) lp << " 0 <= x_" << i << "_" << j << " <= " << upper[i][j] << "\n";
    }
  }
  lp << (generalOpen ? "General\n" : "Binary\n");
  for (int i = 0; i < m; ++i) lp << " y_" << i << "\n";
  lp << "End\n";
  out.lp = lp.str();
  return out;
}

// --- Covering beside a knapsack ---------------------------------------------

// p / q with q > 0.
struct Fraction {
  std::int64_t p;
  std::int64_t q;
};
bool lessThan(const Fraction& a, const Fraction& b) { return a.p * b.q < b.p * a.q; }

Instance covering(std::mt19937& random) {
  const int k = static_cast<int>(draw(random, 2, 4));
  const int rows = static_cast<int>(draw(random, 1, 3));
  const bool continuous = coin(random, 0.7);
  std::vector<std::int64_t> w(static_cast<std::size_t>(k)), u(static_cast<std::size_t>(k), -1), c(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    w[static_cast<std::size_t>(j)] = draw(random, 1, 9);
    if (coin(random, 0.5)) u[static_cast<std::size_t>(j)] = draw(random, 0, 6);
    c[static_cast<std::size_t>(j)] = draw(random, 1, 20);
  }
  const std::int64_t capacity = draw(random, 5, 40);
  const std::int64_t ws = continuous ? draw(random, 0, 5) : 0;
  const std::int64_t us = continuous && coin(random, 0.5) ? draw(random, 1, 10) : -1;
  const std::int64_t cs = draw(random, 1, 20);
  std::vector<std::vector<std::int64_t>> a(rows, std::vector<std::int64_t>(static_cast<std::size_t>(k)));
  std::vector<std::int64_t> as(static_cast<std::size_t>(rows), 0), b(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    for (auto& x : a[i]) x = draw(random, 0, 5);
    if (continuous) as[static_cast<std::size_t>(i)] = draw(random, 0, 3);
    b[static_cast<std::size_t>(i)] = draw(random, 1, 60);
  }
  // Enumerate the integers over the box their bounds and the knapsack
  // leave; s takes the least value the rows allow.
  std::vector<std::int64_t> top(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    const std::size_t jj = static_cast<std::size_t>(j);
    top[jj] = capacity / w[jj];
    if (u[jj] >= 0) top[jj] = std::min(top[jj], u[jj]);
  }
  std::vector<std::int64_t> x(static_cast<std::size_t>(k), 0);
  bool any = false;
  Fraction best{0, 1};
  while (true) {
    std::int64_t load = 0, cost = 0;
    for (int j = 0; j < k; ++j) {
      load += w[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
      cost += c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
    }
    Fraction lo{0, 1};
    bool open = true;  // no upper end
    Fraction hi{0, 1};
    if (us >= 0) {
      hi = {us, 1};
      open = false;
    }
    bool ok = true;
    if (ws > 0) {
      const Fraction room{capacity - load, ws};
      if (open || lessThan(room, hi)) hi = room;
      open = false;
    } else if (load > capacity) {
      ok = false;
    }
    for (int i = 0; i < rows && ok; ++i) {
      std::int64_t covered = 0;
      for (int j = 0; j < k; ++j) covered += a[i][static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
      const std::int64_t missing = b[static_cast<std::size_t>(i)] - covered;
      if (as[static_cast<std::size_t>(i)] > 0) {
        const Fraction need{missing, as[static_cast<std::size_t>(i)]};
        if (lessThan(lo, need)) lo = need;
      } else if (missing > 0) {
        ok = false;
      }
    }
    if (ok && (open || !lessThan(hi, lo))) {
      // cost + cs lo, as a fraction over lo's denominator.
      const Fraction value{cost * lo.q + cs * lo.p, lo.q};
      if (!any || lessThan(value, best)) best = value;
      any = true;
    }
    int j = 0;
    while (j < k && x[static_cast<std::size_t>(j)] == top[static_cast<std::size_t>(j)]) x[static_cast<std::size_t>(j++)] = 0;
    if (j == k) break;
    ++x[static_cast<std::size_t>(j)];
  }
  Instance out;
  out.family = continuous ? (ws == 0 && us < 0 ? "covering, s unbounded above" : "covering with s") : "covering";
  out.feasible = any;
  out.mustProve = true;
  if (any) {
    out.optimum = static_cast<double>(best.p) / static_cast<double>(best.q);
    out.exactOptimum = true;
  }
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int j = 0; j < k; ++j) lp << " + " << c[static_cast<std::size_t>(j)] << " x" << j;
  if (continuous) lp << " + " << cs << " s";
  lp << "\nSubject To\n";
  for (int i = 0; i < rows; ++i) {
    lp << " cover" << i << ":";
    for (int j = 0; j < k; ++j) lp << " + " << a[i][static_cast<std::size_t>(j)] << " x" << j;
    if (continuous) lp << " + " << as[static_cast<std::size_t>(i)] << " s";
    lp << " >= " << b[static_cast<std::size_t>(i)] << "\n";
  }
  lp << " knapsack:";
  for (int j = 0; j < k; ++j) lp << " + " << w[static_cast<std::size_t>(j)] << " x" << j;
  if (continuous) lp << " + " << ws << " s";
  lp << " <= " << capacity << "\nBounds\n";
  for (int j = 0; j < k; ++j) {
    if (u[static_cast<std::size_t>(j)] >= 0) lp << " x" << j << " <= " << u[static_cast<std::size_t>(j)] << "\n";
  }
  if (us >= 0) lp << " s <= " << us << "\n";
  lp << "General\n";
  for (int j = 0; j < k; ++j) lp << " x" << j << "\n";
  lp << "End\n";
  out.lp = lp.str();
  return out;
}

// --- Tight integer equalities -----------------------------------------------

Instance equality(std::mt19937& random) {
  const int k = static_cast<int>(draw(random, 2, 4));
  const bool parity = coin(random, 0.4);
  // Columns unbounded above, coefficients of both signs.
  const bool unbounded = coin(random, 0.25);
  std::vector<std::int64_t> a(static_cast<std::size_t>(k)), lo(static_cast<std::size_t>(k)), hi(static_cast<std::size_t>(k)),
      c(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    std::int64_t v = 0;
    while (v == 0) v = draw(random, -9, 9);
    if (parity) v = 2 * (v / 2 == 0 ? v : v / 2);
    a[static_cast<std::size_t>(j)] = v;
    lo[static_cast<std::size_t>(j)] = unbounded ? 0 : draw(random, -3, 0);
    hi[static_cast<std::size_t>(j)] = unbounded ? -1 : draw(random, 0, 6);
    c[static_cast<std::size_t>(j)] = draw(random, 1, 9);
  }
  if (unbounded && (a[0] > 0) == (a[1] > 0)) a[1] = -a[1];
  std::int64_t b = draw(random, -30, 30);
  if (parity && b % 2 == 0) ++b;
  Instance out;
  if (unbounded) {
    // Over x >= 0 with coefficients of both signs, a x reaches every
    // multiple of gcd(a) and nothing else.
    std::int64_t g = 0;
    for (const std::int64_t v : a) g = std::gcd(g, v);
    out.family = "equality, unbounded above";
    out.feasible = b % g == 0;
    out.mustProve = false;
    out.timeLimit = 1;
  } else {
    out.family = parity ? "parity" : "equality";
    out.mustProve = true;
    std::vector<std::int64_t> x = lo;
    double best = std::numeric_limits<double>::infinity();
    while (true) {
      std::int64_t sum = 0, cost = 0;
      for (int j = 0; j < k; ++j) {
        sum += a[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        cost += c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
      }
      if (sum == b) best = std::min(best, static_cast<double>(cost));
      int j = 0;
      while (j < k && x[static_cast<std::size_t>(j)] == hi[static_cast<std::size_t>(j)]) {
        x[static_cast<std::size_t>(j)] = lo[static_cast<std::size_t>(j)];
        ++j;
      }
      if (j == k) break;
      ++x[static_cast<std::size_t>(j)];
    }
    out.feasible = std::isfinite(best);
    if (out.feasible) {
      out.optimum = best;
      out.exactOptimum = true;
    }
  }
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int j = 0; j < k; ++j) lp << " + " << c[static_cast<std::size_t>(j)] << " x" << j;
  lp << "\nSubject To\n row:";
  for (int j = 0; j < k; ++j) lp << " + " << a[static_cast<std::size_t>(j)] << " x" << j;
  lp << " = " << b << "\n";
  if (!unbounded) {
    lp << "Bounds\n";
    for (int j = 0; j < k; ++j) {
      lp << " " << lo[static_cast<std::size_t>(j)] << " <= x" << j << " <= " << hi[static_cast<std::size_t>(j)] << "\n";
    }
  }
  lp << "General\n";
  for (int j = 0; j < k; ++j) lp << " x" << j << "\n";
  lp << "End\n";
  out.lp = lp.str();
  return out;
}

// --- Feasible only past a clamp ---------------------------------------------

Instance pastClamp(std::mt19937& random) {
  Instance out;
  out.feasible = true;
  out.mustProve = false;
  out.timeLimit = 1;
  std::ostringstream lp;
  switch (draw(random, 0, 2)) {
    case 0: {
      // Integers: x - y >= D past 1e15.
      const double d = static_cast<double>(draw(random, 11, 80)) * 1e14;
      out.family = "integer past 1e15";
      out.optimum = d;
      lp << "Minimize\n obj: x + y + b\nSubject To\n r: x - y - 3 b >= " << number(d)
         << "\nGeneral\n x\n y\nBinary\n b\nEnd\n";
      break;
    }
    case 1: {
      // Continuous: x >= M y with y >= L, M L past 1e32 (the library
      // refuses coefficients of 1e15 and more).
      const double m = static_cast<double>(draw(random, 1, 9)) * 1e13;
      const double l = static_cast<double>(draw(random, 3, 90)) * 1e18;
      out.family = "continuous past 1e32";
      out.optimum = m * l * 1.000001 + l;
      lp << "Minimize\n obj: x + y + b\nSubject To\n r: x - " << number(m) << " y - b >= 0\nBounds\n y >= " << number(l)
         << "\nBinary\n b\nEnd\n";
      break;
    }
    default: {
      // Free columns: x - y >= K with K of 1e18 to 1e34 (past 2e32 no
      // point within the clamps at +-1e32 is feasible); the optimum is 0.
      const double kk = static_cast<double>(draw(random, 1, 9)) * std::pow(10.0, static_cast<double>(draw(random, 18, 33)));
      out.family = "free columns, x - y >= K";
      out.optimum = 0;
      out.exactOptimum = true;
      lp << "Minimize\n obj: b + z\nSubject To\n r: x - y + b >= " << number(kk) << "\n s: z - x + y >= " << number(-2 * kk)
         << "\nBounds\n x free\n y free\n z >= 0\nBinary\n b\nEnd\n";
      break;
    }
  }
  out.lp = lp.str();
  return out;
}

// --- The oracle ----------------------------------------------------------------

class MilpInconsistencyOracleTest : public ScratchFolderApiTest {
protected:
  void judge(const Instance& instance) {
    const std::string path = writeFile("model.lp", instance.lp).string();
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {true, false}) {
        SCOPED_TRACE(instance.family + (instance.feasible ? ", feasible" : ", infeasible") +
                     (instance.exactOptimum ? ", optimum " + number(instance.optimum) : "") + ", " +
                     std::to_string(threads) + " threads, " + (localSearch ? "defaults" : "\"ls\" 0") + ":\n" +
                     instance.lp);
        OptimizerPtr o = solveModelFile(path, threads, instance.timeLimit, localSearch);
        VnSolution* solution = vn_best_solution(o.get());
        ASSERT_NE(solution, nullptr);
        const int status = vn_solution_status(solution);
        if (instance.feasible) {
          EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT);
        } else {
          EXPECT_NE(status, VN_SOLUTION_STATUS_FEASIBLE);
          EXPECT_NE(status, VN_SOLUTION_STATUS_OPTIMAL);
          if (instance.mustProve) {
            EXPECT_EQ(status, VN_SOLUTION_STATUS_INCONSISTENT);
          }
        }
        ++counts_[static_cast<std::size_t>(status == VN_SOLUTION_STATUS_INCONSISTENT)];
        if (!instance.feasible || std::isnan(instance.optimum) || status == VN_SOLUTION_STATUS_INCONSISTENT) continue;
        // The bound holds for every point the model accepts, the optimum
        // (or the known point) among them.
        const double scale = std::max(1.0, std::fabs(instance.optimum));
        EXPECT_LE(vn_solution_double_objective_bound(solution, 0), instance.optimum + 1e-9 * scale);
        if (status == VN_SOLUTION_STATUS_OPTIMAL && instance.exactOptimum) {
          EXPECT_LE(vn_solution_double_value(solution, vn_objective(o.get(), 0)), instance.optimum + 2e-4 * scale);
        }
      }
    }
  }
  // Solves ended otherwise, and INCONSISTENT.
  std::vector<int> counts_ = std::vector<int>(2, 0);
};

TEST_F(MilpInconsistencyOracleTest, EveryInfeasibleModelIsProvenAndNoFeasibleOneIsClaimed) {
  std::mt19937 random(20270104);
  int infeasible = 0;
  int feasible = 0;
  for (int k = 0; k < 40; ++k) {
    for (const Instance& instance : {transport(random), covering(random), equality(random)}) {
      (instance.feasible ? feasible : infeasible) += 1;
      judge(instance);
    }
  }
  // The draw holds both kinds, each several times.
  EXPECT_GE(feasible, 20);
  EXPECT_GE(infeasible, 20);
  EXPECT_GE(counts_[1], 4 * 20);
}

TEST_F(MilpInconsistencyOracleTest, ModelsFeasibleOnlyPastAClampAreNeverClaimedInconsistent) {
  std::mt19937 random(1015);
  for (int k = 0; k < 9; ++k) judge(pastClamp(random));
}

}  // namespace milp_inconsistency_oracle_test
}  // namespace vorlan::test
