// The feasibility pump on DFFs of mixed-binary quadratically constrained
// programs (fixed seeds):
//   - on generated MIQCPs of 20 to 50 binaries that have a solution (a
//     planted one, or one a brute force over the binaries finds) the pump
//     publishes a point, and every point it publishes passes the
//     instance's own check; on instances the brute force proves
//     infeasible it publishes nothing;
//   - an integral relaxation is published without any projection;
//   - the tabu list: a cycle restarts from random 0/1 values, a repeated
//     one stops the pump, and a pump that stops publishes nothing;
//   - a DFF with a logical node cannot be relaxed;
//   - the points handed to the handler through the checked callback pass
//     the relative feasibility tolerance, or are kept from it.
#include "nonlinear/minlp/heuristics/FeasibilityPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"

namespace vorlan::feasibility_pump_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::kInf;
using heuristic_test_support::N;
using heuristic_test_support::RecordingListener;
using heuristic_test_support::TraceLines;

// The tolerance of the instances' own check, relative to max(1, |lhs|,
// |rhs|) as the pump's callback judges a row.
constexpr double kRowTolerance = 1e-6;

// min c.b + e.x + sum x_j^2 over binaries b and floats x in [-2, 2],
// s.t. for each row r: a_r.b + sum_{j of r} (q_j x_j^2 + d_j x_j) <= rhs_r,
// each float in one row (q_j > 0: every row is convex).
struct Miqcp {
  struct Row {
    std::vector<double> a;       // one per binary
    std::vector<int> floats;     // the floats of the row
    std::vector<double> q, d;    // per float of the row
    double rhs = 0;
  };
  int binaries = 0;
  int floats = 0;
  std::vector<double> c;
  std::vector<double> e;
  std::vector<Row> rows;

  std::string describe() const {
    std::ostringstream out;
    out << binaries << " binaries b, " << floats << " floats x in [-2, 2]\nmin";
    for (int i = 0; i < binaries; ++i) out << " + " << c[i] << " b" << i;
    for (int j = 0; j < floats; ++j) out << " + " << e[j] << " x" << j << " + x" << j << "^2";
    for (const Row& row : rows) {
      out << "\n";
      for (int i = 0; i < binaries; ++i) {
        if (row.a[i] != 0) out << " + " << row.a[i] << " b" << i;
      }
      for (std::size_t k = 0; k < row.floats.size(); ++k) {
        out << " + " << row.q[k] << " x" << row.floats[k] << "^2 + " << row.d[k] << " x" << row.floats[k];
      }
      out << " <= " << row.rhs;
    }
    return out.str();
  }

  // The largest violation of a point (binaries then floats): bounds and
  // integrality absolutely, rows relative to max(1, |lhs|, |rhs|).
  double violation(const std::vector<double>& p) const {
    if (p.size() != static_cast<std::size_t>(binaries + floats)) return kInf;
    double worst = 0;
    for (int i = 0; i < binaries; ++i) worst = std::max({worst, -p[i], p[i] - 1, std::abs(p[i] - std::round(p[i]))});
    for (int j = 0; j < floats; ++j) worst = std::max({worst, -2 - p[binaries + j], p[binaries + j] - 2});
    for (const Row& row : rows) {
      double lhs = 0;
      for (int i = 0; i < binaries; ++i) lhs += row.a[i] * p[i];
      for (std::size_t k = 0; k < row.floats.size(); ++k) {
        const double x = p[binaries + row.floats[k]];
        lhs += row.q[k] * x * x + row.d[k] * x;
      }
      worst = std::max(worst, (lhs - row.rhs) / std::max({1.0, std::abs(lhs), std::abs(row.rhs)}));
    }
    return std::isnan(worst) ? kInf : worst;
  }

  // The smallest value of a row's float part over the floats' box.
  static double floatMinimum(const Row& row) {
    double total = 0;
    for (std::size_t k = 0; k < row.floats.size(); ++k) {
      const double x = std::clamp(-row.d[k] / (2 * row.q[k]), -2.0, 2.0);
      total += row.q[k] * x * x + row.d[k] * x;
    }
    return total;
  }

  // Whether some binary assignment, with the best floats of each row, meets
  // every row with a margin of 1e-3 (a brute force in Gray-code order).
  bool hasSolution() const {
    std::vector<double> slack;
    for (const Row& row : rows) slack.push_back(row.rhs - floatMinimum(row));
    std::vector<double> lhs(rows.size(), 0.0);
    std::vector<char> b(static_cast<std::size_t>(binaries), 0);
    const auto fits = [&] {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (lhs[r] > slack[r] + 1e-9) return false;
      }
      return true;
    };
    if (fits()) return true;
    const std::uint64_t count = std::uint64_t{1} << binaries;
    for (std::uint64_t k = 1; k < count; ++k) {
      const int flip = __builtin_ctzll(k);
      const double sign = b[flip] ? -1.0 : 1.0;
      b[flip] = static_cast<char>(1 - b[flip]);
      for (std::size_t r = 0; r < rows.size(); ++r) lhs[r] += sign * rows[r].a[flip];
      if (fits()) return true;
    }
    return false;
  }

  std::unique_ptr<LightDff> dff() const {
    DffTestBuilder g;
    std::vector<std::uint64_t> b;
    std::vector<std::uint64_t> x;
    for (int i = 0; i < binaries; ++i) b.push_back(g.intVar(0, 1));
    for (int j = 0; j < floats; ++j) x.push_back(g.floatVar(-2, 2));
    const std::uint64_t two = g.constant(2);
    std::vector<std::uint64_t> squares;
    for (int j = 0; j < floats; ++j) squares.push_back(g.add(N::Pow, {x[j], two}));
    for (const Row& row : rows) {
      std::vector<std::uint64_t> parts;
      std::vector<double> weights;
      for (int i = 0; i < binaries; ++i) {
        if (row.a[i] == 0) continue;
        parts.push_back(b[i]);
        weights.push_back(row.a[i]);
      }
      for (std::size_t k = 0; k < row.floats.size(); ++k) {
        parts.push_back(squares[row.floats[k]]);
        weights.push_back(row.q[k]);
        parts.push_back(x[row.floats[k]]);
        weights.push_back(row.d[k]);
      }
      weights.push_back(0.0);
      g.constraint(g.add(N::Leq, {g.add(N::SSum, parts, weights), g.constant(row.rhs)}));
    }
    std::vector<std::uint64_t> parts(b);
    std::vector<double> weights(c);
    for (int j = 0; j < floats; ++j) {
      parts.push_back(x[j]);
      weights.push_back(e[j]);
      parts.push_back(squares[j]);
      weights.push_back(1.0);
    }
    weights.push_back(0.0);
    g.objective(g.add(N::SSum, parts, weights), true);
    return g.build();
  }
};

// Rows over about a third of the binaries each, with every float in one
// of the rows. With a slack range, each right-hand side is the row at a
// random point plus a slack drawn in it, rounded: the instance has a
// solution when the slacks are at least 0.5; otherwise the right-hand side
// is drawn around the rows' typical values.
struct SlackRange {
  double lo;
  double hi;
};
Miqcp randomMiqcp(std::mt19937& rng, int binaries, SlackRange slack) {
  const auto integer = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto real = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  Miqcp m;
  m.binaries = binaries;
  m.floats = integer(3, 6);
  const int nbRows = integer(4, 8);
  for (int i = 0; i < binaries; ++i) m.c.push_back(integer(-5, 5));
  for (int j = 0; j < m.floats; ++j) m.e.push_back(integer(-3, 3));
  std::vector<double> b(static_cast<std::size_t>(binaries));
  std::vector<double> x(static_cast<std::size_t>(m.floats));
  for (double& v : b) v = integer(0, 1);
  for (double& v : x) v = real(-2, 2);
  for (int r = 0; r < nbRows; ++r) {
    Miqcp::Row row;
    for (int i = 0; i < binaries; ++i) row.a.push_back(integer(0, 2) == 0 ? integer(-4, 4) : 0);
    m.rows.push_back(row);
  }
  for (int j = 0; j < m.floats; ++j) {
    Miqcp::Row& row = m.rows[static_cast<std::size_t>(j % nbRows)];
    row.floats.push_back(j);
    row.q.push_back(integer(1, 3));
    row.d.push_back(integer(-2, 2));
  }
  for (Miqcp::Row& row : m.rows) {
    double lhs = 0;
    for (int i = 0; i < binaries; ++i) lhs += row.a[i] * b[i];
    for (std::size_t k = 0; k < row.floats.size(); ++k) {
      const double v = x[static_cast<std::size_t>(row.floats[k])];
      lhs += row.q[k] * v * v + row.d[k] * v;
    }
    row.rhs = std::round(lhs + real(slack.lo, slack.hi));
  }
  return m;
}

// One pump run over a DFF through the checked callback into a handler
// whose listener records every published point.
struct PumpBench {
  explicit PumpBench(std::unique_ptr<LightDff> graph, int traceLevel = 0)
      : setup(std::move(graph)),
        listener(*setup.dffSolution, kInf),
        lines((setup.model().setTraceLevel(traceLevel), setup.model())),
        pump(*setup.dffSolution, setup.model(), setup.random, setup.statistics(), nullptr, nullptr),
        callback(pump, setup.handler()) {
    setup.handler().addCallback(&listener);
    pump.callbacks.push_back(&callback);
  }
  void run() {
    if (pump.isEnabled()) pump.execute(SolverSolution{});
  }
  bool traced(const std::string& text) const {
    return std::any_of(lines.lines.begin(), lines.lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  std::string trace() const {
    std::string all;
    for (const std::string& line : lines.lines) all += line;
    return all;
  }
  const std::vector<std::vector<double>>& published() const { return listener.received; }
  double best() { return setup.statistics().primal.feasPump; }

  HeuristicSetup setup;
  RecordingListener listener;
  TraceLines lines;
  FeasibilityPump pump;
  CheckedSolutionCallback callback;
};

struct PlantedFamily {
  const char* name;
  SlackRange slack;
  int trials;
  double minimumShare;  // of the instances the pump must solve
};

// The pump is a heuristic: it stops at the first repeated rounding once
// four roundings are stored, so it misses some solvable instances, more
// of them as the rows get tighter. Every point it publishes must hold.
TEST(FeasibilityPumpTest, PlantedMiqcpsOfTwentyToFiftyBinaries) {
  const PlantedFamily families[] = {{"tight rows", {0.5, 2}, 40, 0.4}, {"loose rows", {4, 10}, 40, 0.8}};
  std::mt19937 rng(4242);
  for (const PlantedFamily& family : families) {
    SCOPED_TRACE(family.name);
    int found = 0;
    for (int trial = 0; trial < family.trials; ++trial) {
      const int binaries = std::uniform_int_distribution<int>(20, 50)(rng);
      const Miqcp m = randomMiqcp(rng, binaries, family.slack);
      SCOPED_TRACE(m.describe());
      PumpBench bench(m.dff());
      bench.run();
      ASSERT_LE(bench.published().size(), 1u);
      found += bench.published().empty() ? 0 : 1;
      for (const std::vector<double>& p : bench.published()) EXPECT_LE(m.violation(p), kRowTolerance);
      // The statistic keeps the value of a published point only.
      EXPECT_EQ(bench.best() < kInf, !bench.published().empty());
    }
    std::printf("[ FIGURE   ] feasibility pump, %s: %d of %d planted instances solved\n", family.name, found,
                family.trials);
    EXPECT_GE(found, family.minimumShare * family.trials);
  }
}

// 20 binaries: a brute force over the binaries (each row's floats at their
// own best) tells the solvable instances from the others. The pump
// publishes nothing on the others, and only points that hold on any.
TEST(FeasibilityPumpTest, SmallMiqcpsAgainstTheBruteForce) {
  std::mt19937 rng(99);
  int solvable = 0;
  int unsolvable = 0;
  int found = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const Miqcp m = randomMiqcp(rng, 20, {-6, 2});
    SCOPED_TRACE(m.describe());
    const bool has = m.hasSolution();
    PumpBench bench(m.dff());
    bench.run();
    for (const std::vector<double>& p : bench.published()) EXPECT_LE(m.violation(p), kRowTolerance);
    if (has) {
      ++solvable;
      found += bench.published().empty() ? 0 : 1;
    } else {
      ++unsolvable;
      EXPECT_TRUE(bench.published().empty());
      EXPECT_EQ(bench.best(), kInf);
    }
  }
  std::printf("[ FIGURE   ] feasibility pump: %d of %d solvable instances solved, %d unsolvable\n", found, solvable,
              unsolvable);
  EXPECT_GE(unsolvable, 3);
  EXPECT_GE(solvable, 10);
  EXPECT_GE(3 * found, solvable);
}

// min (b - 1)^2 + (x - 0.5)^2 s.t. b + x <= 3: the relaxation's optimum
// (1, 0.5) is integral.
TEST(FeasibilityPumpTest, AnIntegralRelaxationIsPublishedWithoutProjection) {
  DffTestBuilder g;
  const auto b = g.intVar(0, 1);
  const auto x = g.floatVar(-2, 2);
  const auto two = g.constant(2);
  g.constraint(g.add(N::Leq, {g.add(N::Sum, {b, x}, {0}), g.constant(3)}));
  const auto db = g.add(N::Pow, {g.add(N::Sum, {b, g.constant(-1)}, {0}), two});
  const auto dx = g.add(N::Pow, {g.add(N::Sum, {x, g.constant(-0.5)}, {0}), two});
  g.objective(g.add(N::Sum, {db, dx}, {0}), true);
  PumpBench bench(g.build(), 7);
  bench.run();
  SCOPED_TRACE(bench.trace());
  ASSERT_EQ(bench.published().size(), 1u);
  EXPECT_EQ(bench.published()[0][0], 1);
  EXPECT_NEAR(bench.published()[0][1], 0.5, 1e-5);
  EXPECT_TRUE(bench.traced("Feasibility pump successful"));
  EXPECT_FALSE(bench.traced("Solving projection NLP"));
  EXPECT_EQ(bench.pump.tabuList.size(), 1u);
  EXPECT_NEAR(bench.best(), 0, 1e-8);
}

// y0 + y1 == 2k + 1 and y0 - y1 == 0 over integers of [0, hi], with a
// float x: the relaxation y0 = y1 = k + 0.5 holds, no integer point does,
// and every projection comes back to it.
std::unique_ptr<LightDff> oddSplitDff(double hi) {
  DffTestBuilder g;
  const auto y0 = g.intVar(0, hi);
  const auto y1 = g.intVar(0, hi);
  const auto x = g.floatVar(-1, 1);
  g.constraint(g.add(N::Eq, {g.add(N::Sum, {y0, y1}, {0}), g.constant(2 * std::floor(hi / 2) + 1)}));
  g.constraint(g.add(N::Eq, {g.add(N::SSum, {y0, y1}, {1, -1, 0}), g.constant(0)}));
  g.constraint(g.add(N::Leq, {x, g.constant(1)}));
  g.objective(g.add(N::SSum, {y0, x}, {1, 1, 0}), true);
  return g.build();
}

TEST(FeasibilityPumpTest, ACycleRestartsFromRandomZeroOneValuesAndARepeatedOneStopsThePump) {
  for (const double hi : {1.0, 5.0}) {
    SCOPED_TRACE(hi);
    PumpBench bench(oddSplitDff(hi), 7);
    bench.run();
    SCOPED_TRACE(bench.trace());
    EXPECT_TRUE(bench.published().empty());
    EXPECT_EQ(bench.best(), kInf);
    EXPECT_TRUE(bench.traced("Tabu list hit. Restart from random integers."));
    EXPECT_TRUE(bench.traced("max tabu list hits. Stopping FP."));
    EXPECT_FALSE(bench.traced("Feasibility pump successful"));
    EXPECT_TRUE(bench.traced("Done FeasibilityPump, fail"));
    // The stop comes at a hit with more than three roundings stored; the
    // roundings after the first are restarts at 0 or 1, even where the
    // integers reach 5.
    const std::vector<std::vector<double>>& tabu = bench.pump.tabuList;
    ASSERT_GE(tabu.size(), 4u);
    const double first = std::floor(hi / 2) + 1;
    EXPECT_EQ(tabu[0][0], first);
    EXPECT_EQ(tabu[0][1], first);
    std::size_t restarts = 0;
    for (std::size_t k = 1; k < tabu.size(); ++k) {
      const bool zeroOne = (tabu[k][0] == 0 || tabu[k][0] == 1) && (tabu[k][1] == 0 || tabu[k][1] == 1);
      const bool roundedRelaxation = tabu[k][0] == first && tabu[k][1] == first;
      EXPECT_TRUE(zeroOne || roundedRelaxation) << k;
      restarts += zeroOne && !roundedRelaxation ? 1 : 0;
    }
    EXPECT_GE(restarts, 1u);
  }
}

// A logical node (or a Mod) cannot be relaxed: the pump ends before any
// solve and publishes nothing, though the rounding of b alone would hold.
TEST(FeasibilityPumpTest, ALogicalNodeCannotBeRelaxed) {
  for (const N type : {N::Or, N::And, N::Not, N::Mod}) {
    SCOPED_TRACE(static_cast<int>(type));
    DffTestBuilder g;
    const auto b = g.intVar(0, 1);
    const auto x = g.floatVar(-2, 2);
    const auto one = g.constant(1);
    const auto node = type == N::Not ? g.add(N::Not, {b}) : g.add(type, {b, one});
    g.constraint(g.add(N::Leq, {g.add(N::Sum, {node, x}, {0}), g.constant(3)}));
    g.objective(g.add(N::SSum, {b, x}, {1, 1, 0}), true);
    PumpBench bench(g.build(), 7);
    bench.run();
    SCOPED_TRACE(bench.trace());
    EXPECT_TRUE(bench.traced("Solving initial NLP relaxation"));
    EXPECT_FALSE(bench.traced("Solver status = "));
    EXPECT_TRUE(bench.traced("Done FeasibilityPump, fail"));
    EXPECT_TRUE(bench.published().empty());
  }
}

// b + x >= 10 with b binary and x in [0, 20]: a DFF point whose row falls
// short by a relative 1.5e-6 holds for the DFF's own comparison (2e-6) but
// not for the checked callback; one short by 5e-7 passes both.
TEST(FeasibilityPumpTest, TheCheckedCallbackKeepsPointsBeyondTheRelativeToleranceFromTheHandler) {
  struct Case {
    double shortfall;
    bool published;
  };
  for (const Case c : {Case{1.5e-6, false}, Case{5e-7, true}, Case{0, true}}) {
    SCOPED_TRACE(c.shortfall);
    DffTestBuilder g;
    const auto b = g.intVar(0, 1);
    const auto x = g.floatVar(0, 20);
    g.constraint(g.add(N::Geq, {g.add(N::Sum, {b, x}, {0}), g.constant(10)}));
    g.objective(g.add(N::Sum, {b, x}, {0}), true);
    PumpBench bench(g.build());
    const double lhs = 10 - c.shortfall * 10;
    const std::vector<double> point{1, lhs - 1};
    std::uint64_t violations = 0;
    bench.callback.onDffSolution(point, nullptr, &violations);
    EXPECT_EQ(bench.published().size(), c.published ? 1u : 0u);
    EXPECT_EQ(violations == 0, c.published);
    EXPECT_EQ(bench.callback.nbRejected, c.published ? 0u : 1u);
    // The factored model's variables are the DFF's here (nothing presolved).
    violations = 0;
    bench.callback.onFactoredSolution(point, nullptr, nullptr, nullptr, &violations);
    EXPECT_EQ(bench.published().size(), c.published ? 2u : 0u);
    EXPECT_EQ(violations == 0, c.published);
  }
}

}  // namespace vorlan::feasibility_pump_test
