// Continuous QPs read from LP files, solved on one and two threads with
// several seeds: the model accepts points up to a relative 2e-6 outside
// its rows, and the mixed-integer engine's rows and the local search reach
// that far, so that their points look better than the optimum. The
// published answer is the interior point's KKT point instead: it violates
// nothing beyond 1e-6, its value is the optimum within 1e-9, the proven
// bound is never withdrawn and lies on the right side of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/FreeProductQp.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace nlp_exact_point_solve_test {

// A row of a case: its activity over the decisions read by name, its
// right-hand side and its sense (-1 <=, +1 >=, 0 =).
struct Row {
  std::function<double(const std::function<double(const char*)>&)> activity;
  double rhs;
  int sense;
};

struct Case {
  const char* name;
  const char* text;
  std::vector<Row> rows;
  std::vector<const char*> nonNegative;
  double optimum;
  bool minimize;
};

using Value = std::function<double(const char*)>;

std::vector<Case> cases() {
  return {
      {"hs035",
       "Minimize\n"
       " obj: 9 - 8 x1 - 6 x2 - 4 x3 + [ 4 x1 ^ 2 + 4 x2 ^ 2 + 2 x3 ^ 2 + 4 x1 * x2 + 4 x1 * x3 ] / 2\n"
       "Subject To\n"
       " c1: x1 + x2 + 2 x3 <= 3\n"
       "End\n",
       {{[](const Value& v) { return v("x1") + v("x2") + 2 * v("x3"); }, 3, -1}},
       {"x1", "x2", "x3"},
       1.0 / 9.0,
       true},
      {"hs076",
       "Minimize\n"
       " obj: - x1 - 3 x2 + x3 - x4 + [ 2 x1 ^ 2 + x2 ^ 2 + 2 x3 ^ 2 + x4 ^ 2 - 2 x1 * x3 + 2 x3 * x4 ] / 2\n"
       "Subject To\n"
       " c1: x1 + 2 x2 + x3 + x4 <= 5\n"
       " c2: 3 x1 + x2 + 2 x3 - x4 <= 4\n"
       " c3: x2 + 4 x3 >= 1.5\n"
       "End\n",
       {{[](const Value& v) { return v("x1") + 2 * v("x2") + v("x3") + v("x4"); }, 5, -1},
        {[](const Value& v) { return 3 * v("x1") + v("x2") + 2 * v("x3") - v("x4"); }, 4, -1},
        {[](const Value& v) { return v("x2") + 4 * v("x3"); }, 1.5, 1}},
       {"x1", "x2", "x3", "x4"},
       -103.0 / 22.0,
       true},
      // Nonconvex, y free: the optimum 61.5625 at x = 6.75, y = 2.875,
      // z = 0.375, w = 1.25.
      {"free_qp",
       kFreeProductLp,
       {{[](const Value& v) { return v("x") + v("y") + v("z"); }, 10, -1},
        {[](const Value& v) { return v("x") - v("y"); }, -2.5, 1},
        {[](const Value& v) { return v("x") + v("w"); }, 8, -1},
        {[](const Value& v) { return v("y") + 3 * v("z"); }, 4, 0}},
       {"x", "z", "w"},
       kFreeProductOptimum,
       false},
  };
}

// The largest violation of a row relative to max(1, |rhs|), or of a
// non-negativity bound.
double worstViolation(const Case& c, const Value& value) {
  double worst = 0.0;
  for (const Row& row : c.rows) {
    const double a = row.activity(value);
    const double d = row.sense < 0 ? a - row.rhs : row.sense > 0 ? row.rhs - a : std::fabs(a - row.rhs);
    worst = std::fmax(worst, d / std::fmax(1.0, std::fabs(row.rhs)));
  }
  for (const char* name : c.nonNegative) worst = std::fmax(worst, -value(name));
  return worst;
}

class NlpExactPointSolveTest : public ScratchFolderApiTest {};

TEST_F(NlpExactPointSolveTest, TheAnswerIsTheKktPointOnOneAndTwoThreads) {
  for (const Case& c : cases()) {
    const std::string model = file(std::string(c.name) + ".lp");
    {
      std::ofstream out(model, std::ios::binary);
      out << c.text;
    }
    for (int threads = 1; threads <= 2; ++threads) {
      for (int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads, seed " << seed);
        OptimizerPtr o = createOptimizer();
        VnAttributes* parameters = vn_params(o.get());
        vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
        vn_load_environment(o.get(), model.c_str());
        expectNoError();
        std::string log;
        vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
        vn_attrs_set_int(parameters, "verbosity", 1);
        vn_attrs_set_int(parameters, "nbThreads", threads);
        vn_attrs_set_int(parameters, "seed", seed);
        // The nonconvex case proves no bound in some solves and runs to a
        // limit: the engines' iterations end it, the answer comes long
        // before.
        vn_attrs_set_llong(parameters, "iterationLimit", 200000);
        vn_attrs_set_int(parameters, "timeLimit", 120);
        vn_solve(o.get());
        expectNoError();
        VnSolution* solution = vn_best_solution(o.get());
        ASSERT_NE(solution, nullptr);
        ASSERT_GE(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
        const Value value = [&](const char* name) {
          return vn_solution_double_value(solution, vn_expression_with_name(o.get(), name));
        };
        EXPECT_LE(worstViolation(c, value), 1e-6);
        const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
        EXPECT_NEAR(objective, c.optimum, 1e-9 * std::fmax(1.0, std::fabs(c.optimum)));
        const double bound = vn_solution_double_objective_bound(solution, 0);
        if (c.minimize) {
          EXPECT_LE(bound, objective) << log;
        } else {
          EXPECT_GE(bound, objective) << log;
        }
        EXPECT_EQ(log.find("the bounds are withdrawn"), std::string::npos) << log;
      }
    }
  }
}

// min sum_i w_i (x_i - c_i)^2 subject to a x <= b, x in [-5, 5]: the
// weighted projection of c onto the half-space, in closed form.
struct Projection {
  std::vector<double> w, c, a;
  double b = 0.0;

  // x = c - lambda W^-1 a with lambda = max(0, (a c - b) / (a W^-1 a)).
  std::vector<double> optimum() const {
    double ac = 0.0;
    double awa = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      ac += a[i] * c[i];
      awa += a[i] * a[i] / w[i];
    }
    const double lambda = std::fmax(0.0, (ac - b) / awa);
    std::vector<double> x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = c[i] - lambda * a[i] / w[i];
    return x;
  }
  double value(const std::vector<double>& x) const {
    double f = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) f += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
    return f;
  }

  // Drawn until the row cuts c off and the projection stays inside the box.
  static Projection draw(std::mt19937& random) {
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (;;) {
      Projection p;
      const int n = pick(2, 4);
      double ac = 0.0;
      for (int i = 0; i < n; ++i) {
        p.w.push_back(0.5 * pick(1, 6));
        p.c.push_back(0.25 * pick(-8, 8));
        p.a.push_back(pick(-3, 3));
        ac += p.a.back() * p.c.back();
      }
      p.b = ac - 0.5 * pick(1, 6);
      const std::vector<double> x = p.optimum();
      if (std::all_of(x.begin(), x.end(), [](double v) { return std::fabs(v) < 4.5; })) return p;
    }
  }
};

// Random projections built as a modeler writes them (pow(x - c, 2)),
// solved with every engine on at one to four threads: the engines' points
// cross the row by what the tolerance allows and look better than the
// optimum, the published answer is the KKT point: never better than the
// closed form's value by 1e-9, the row held within 1e-9.
TEST_F(NlpExactPointSolveTest, RandomProjectionsAreAnsweredAtTheirKktPoint) {
  std::mt19937 random(20270104u);
  for (int instance = 0; instance < 8; ++instance) {
    const Projection p = Projection::draw(random);
    const double optimum = p.value(p.optimum());
    std::ostringstream text;
    for (std::size_t i = 0; i < p.c.size(); ++i) {
      text << (i == 0 ? "min " : " + ") << p.w[i] << " (x" << i << " - " << p.c[i] << ")^2";
    }
    text << " s.t.";
    for (std::size_t i = 0; i < p.c.size(); ++i) text << " + " << p.a[i] << " x" << i;
    text << " <= " << p.b << ": optimum " << optimum;
    for (const int threads : {1, 2, 3, 4}) {
      for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << text.str() << ", " << threads << " threads, seed " << seed);
        OptimizerPtr owner = createOptimizer();
        VnOptimizer* o = owner.get();
        std::vector<int> x;
        std::vector<int> terms;
        std::vector<int> row;
        for (std::size_t i = 0; i < p.c.size(); ++i) {
          x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -5.0),
                                             vn_create_double_constant(o, 5.0)));
          const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUB, x[i], vn_create_double_constant(o, p.c[i]));
          const int square = vn_create_expression_2(o, VN_OPERATOR_POW, shifted, vn_create_double_constant(o, 2.0));
          terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, p.w[i]), square));
          row.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, p.a[i]), x[i]));
        }
        const int f = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
        const int activity = vn_create_expression_n(o, VN_OPERATOR_SUM, row.data(), static_cast<int>(row.size()));
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, activity, vn_create_double_constant(o, p.b)));
        vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
        vn_close(o);
        vn_attrs_set_int(vn_params(o), "seed", seed);
        solveQuietly(o, threads, 60);
        VnSolution* solution = vn_best_solution(o);
        ASSERT_NE(solution, nullptr);
        EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
        const double value = vn_solution_double_value(solution, f);
        // Never better than the optimum; the interior point's own
        // tolerance may leave it a little worse.
        const double scale = std::fmax(1.0, optimum);
        EXPECT_GE(value, optimum - 1e-9 * scale);
        EXPECT_LE(value, optimum + 1e-7 * scale);
        EXPECT_LE(vn_solution_double_value(solution, activity) - p.b, 1e-9 * std::fmax(1.0, std::fabs(p.b)));
      }
    }
  }
}

// min c x + x'Qx / 2 over [-1, 1]^30 under an equality sum a_i x_i = 1/2
// (a_i from 1 to 3, which no corner of the box meets) and four rows, Q
// indefinite (a third of the pairs of variables linked by an even
// coefficient from -12 to 12, at least one of them positive): no solve
// proves these in seconds, and a solve ends at its limit or at a stop with
// the best point it found, which the engines' rows and the local search
// find on the far edge of the equality's tolerance window.
struct IndefiniteQp {
  static constexpr int kVariables = 30;
  std::vector<double> c;
  std::vector<std::vector<double>> q;  // upper triangle, i < j
  std::vector<std::vector<double>> a;
  std::vector<double> b;

  static IndefiniteQp draw(std::mt19937& random) {
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    IndefiniteQp p;
    p.q.assign(kVariables, std::vector<double>(kVariables, 0.0));
    for (int i = 0; i < kVariables; ++i) p.c.push_back(0.5 * pick(-4, 4));
    for (int i = 0; i < kVariables; ++i) {
      for (int j = i + 1; j < kVariables; ++j) {
        if (pick(0, 9) < 3) p.q[i][j] = 2.0 * pick(-6, 6);
      }
    }
    p.q[0][1] = 2.0 * pick(1, 6);
    for (int r = 0; r < 5; ++r) {
      p.a.emplace_back();
      for (int i = 0; i < kVariables; ++i) p.a.back().push_back(r == 0 ? pick(1, 3) : pick(-3, 3));
      p.b.push_back(r == 0 ? 0.5 : 0.5 * pick(2, 12));
    }
    return p;
  }

  static void term(std::ostringstream& text, double v, const std::string& name, bool& first) {
    if (v == 0.0) return;
    text << (v < 0 ? (first ? "-" : " - ") : (first ? "" : " + ")) << std::fabs(v) << " " << name;
    first = false;
  }

  std::string lp() const {
    std::ostringstream text;
    text << "Minimize\n obj: ";
    bool first = true;
    for (int i = 0; i < kVariables; ++i) term(text, c[i], "x" + std::to_string(i), first);
    // The reader takes no sign before the bracket's first term: a positive
    // term leads.
    std::vector<std::pair<double, std::string>> products;
    for (int i = 0; i < kVariables; ++i) {
      for (int j = i + 1; j < kVariables; ++j) {
        if (q[i][j] != 0.0) products.emplace_back(2.0 * q[i][j], "x" + std::to_string(i) + " * x" + std::to_string(j));
      }
    }
    std::stable_partition(products.begin(), products.end(), [](const auto& t) { return t.first > 0.0; });
    text << " + [ ";
    first = true;
    for (const auto& [v, name] : products) term(text, v, name, first);
    text << " ] / 2\nSubject To\n";
    for (std::size_t r = 0; r < a.size(); ++r) {
      text << " r" << r << ": ";
      first = true;
      for (int i = 0; i < kVariables; ++i) term(text, a[r][i], "x" + std::to_string(i), first);
      text << (r == 0 ? " = " : " <= ") << b[r] << "\n";
    }
    text << "Bounds\n";
    for (int i = 0; i < kVariables; ++i) text << " -1 <= x" << i << " <= 1\n";
    text << "End\n";
    return text.str();
  }

  double value(const std::vector<double>& x) const {
    double f = 0.0;
    for (int i = 0; i < kVariables; ++i) {
      f += c[i] * x[i];
      for (int j = i + 1; j < kVariables; ++j) f += q[i][j] * x[i] * x[j];
    }
    return f;
  }

  // The largest violation of a row (relative to max(1, |b|)) or a bound.
  double violation(const std::vector<double>& x) const {
    double worst = 0.0;
    for (std::size_t r = 0; r < a.size(); ++r) {
      double activity = 0.0;
      for (int i = 0; i < kVariables; ++i) activity += a[r][i] * x[i];
      const double miss = r == 0 ? std::fabs(activity - b[r]) : activity - b[r];
      worst = std::fmax(worst, miss / std::fmax(1.0, std::fabs(b[r])));
    }
    for (const double v : x) worst = std::fmax(worst, std::fabs(v) - 1.0);
    return worst;
  }
};

// Indefinite QPs ended by a one-second limit or by a stop sent from another
// thread once the solve runs, with and without the local search, on one
// and four threads: the answer is the KKT point of the answer the solve
// found, every row and bound held within 1e-9 (a point on a row's window
// misses it by about 1e-6), its published value its objective.
TEST_F(NlpExactPointSolveTest, IndefiniteQpsEndedByTheLimitOrAStopAreAnsweredAtAPointOfTheirOwnRows) {
  std::mt19937 random(20270107u);
  for (const bool stop : {false, true}) {
    const IndefiniteQp p = IndefiniteQp::draw(random);
    const std::string model = file("indefinite.lp");
    {
      std::ofstream out(model, std::ios::binary);
      out << p.lp();
    }
    for (const int ls : {1, 0}) {
      for (const int threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << (stop ? "stopped" : "at the limit") << ", ls " << ls << ", " << threads
                                          << " thread(s)\n" << p.lp());
        OptimizerPtr owner = createOptimizer();
        VnOptimizer* o = owner.get();
        VnAttributes* parameters = vn_params(o);
        vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
        vn_load_environment(o, model.c_str());
        expectNoError();
        if (ls == 0) vn_attrs_set_int(parameters, "ls", 0);
        vn_attrs_set_int(parameters, "verbosity", 0);
        vn_attrs_set_int(parameters, "nbThreads", threads);
        // At a stop the limit is only a hang guard.
        vn_attrs_set_int(parameters, "timeLimit", stop ? 120 : 1);
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
          if (!stop) return;
          while (!returned && vn_state(o) != VN_STATE_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
          while (!returned && std::chrono::steady_clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (!returned) vn_stop(o);
        });
        vn_solve(o);
        returned = true;
        stopper.join();
        expectNoError();
        VnSolution* solution = vn_best_solution(o);
        ASSERT_NE(solution, nullptr);
        ASSERT_GE(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
        std::vector<double> x;
        for (int i = 0; i < IndefiniteQp::kVariables; ++i) {
          x.push_back(vn_solution_double_value(solution, vn_expression_with_name(o, ("x" + std::to_string(i)).c_str())));
        }
        EXPECT_LE(p.violation(x), 1e-9);
        const double published = vn_solution_double_value(solution, vn_objective(o, 0));
        EXPECT_NEAR(published, p.value(x), 1e-9 * std::fmax(1.0, std::fabs(published)));
      }
    }
  }
}

// min(dist(ceil(-0.75), x - x), x) minimised, x in [-1.875, 3.125], the
// local search off: min(0, x) once the close folds the distance, optimal at
// x = -1.875. The interior point run from that answer ends on another KKT
// point, x > 0 of value 0. That point stood for the answer through the
// bounds announced on the bus while they were still the start's value 0,
// and published as exact with the answer's bounds as its reach it
// displaced the answer: the solve ended FEASIBLE 0 in a quarter of the runs.
TEST_F(NlpExactPointSolveTest, AnotherKktPointWorseThanTheAnswerNeverDisplacesIt) {
  constexpr int kRuns = 12;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    OptimizerPtr owner = createOptimizer();
    VnOptimizer* o = owner.get();
    vn_attrs_set_int(vn_params(o), "ls", 0);
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -1.875),
                                         vn_create_double_constant(o, 3.125));
    const int ceiling = vn_create_expression_1(o, VN_OPERATOR_CEIL, vn_create_double_constant(o, -0.75));
    const int none = vn_create_expression_2(o, VN_OPERATOR_SUB, x, x);
    const int f = vn_create_expression_2(o, VN_OPERATOR_MIN, vn_create_expression_2(o, VN_OPERATOR_DIST, ceiling, none), x);
    vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    // Safety net, not a measure: each solve is proven in milliseconds.
    solveQuietly(o, 1, 30);
    expectNoError();
    VnSolution* solution = vn_best_solution(o);
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_NEAR(vn_solution_double_value(solution, f), -1.875, 1e-5);
  }
}

}  // namespace nlp_exact_point_solve_test
}  // namespace vorlan::test
