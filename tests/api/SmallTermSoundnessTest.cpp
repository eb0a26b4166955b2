// Objectives holding a term too small to keep in a row, beside booleans,
// solved through the C interface, every claim checked against the
// enumeration of the decisions:
//
// The term is a large integer x (from 1e9 to 1e12, a few values wide) over a
// larger constant C, worth from 1e-8 to 1e-6: its coefficient 1 / C and its
// whole value lie below what the mixed-integer engine keeps, yet its value
// is what separates the objective's values (the objective's bounds, drawn
// from the full model, are about that value). Written as x / C, as a
// product with 1 / C, or as the sum of two such terms, under dist, abs,
// iif or a sum with a boolean, minimised or maximised.
//
// Checked: no objective bound excludes the optimum, an OPTIMAL value is the
// optimum within the gap limit, and an INCONSISTENT status is false (every
// model is feasible).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace small_term_soundness_test {

std::string number(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// One model: its decisions, its objective node, its text, and its value at
// every point of the decisions (evaluated in doubles as the model's own
// operators evaluate it).
struct Model {
  VnOptimizer* o = nullptr;
  std::vector<int> decisions;  // nodes
  std::vector<std::int64_t> lower, upper;
  int objective = -1;
  bool maximize = false;
  std::string text;
  std::function<double(const std::vector<std::int64_t>&)> value;
};

int constant(VnOptimizer* o, double c) { return vn_create_double_constant(o, c); }

int op2(VnOptimizer* o, VnOperator kind, int a, int b) {
  int operands[] = {a, b};
  return vn_create_expression_n(o, kind, operands, 2);
}

int intDecision(VnOptimizer* o, std::int64_t lo, std::int64_t hi) {
  return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
}

// Builds the model of `seed` into `m.o`.
void build(std::uint32_t seed, Model& m) {
  std::mt19937_64 rng(seed);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto logUniform = [&](double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); };
  VnOptimizer* o = m.o;
  // x in [L, L + w] and the constant C with L / C in [1e-8, 1e-6).
  const auto addLarge = [&] {
    const std::int64_t l = static_cast<std::int64_t>(logUniform(1e9, 1e12));
    const std::int64_t w = static_cast<std::int64_t>(rng() % 4);
    m.decisions.push_back(intDecision(o, l, l + w));
    m.lower.push_back(l);
    m.upper.push_back(l + w);
    return m.decisions.size() - 1;
  };
  const double ratio = logUniform(1e-8, 1e-6);
  const std::size_t x = addLarge();
  const double c = static_cast<double>(m.lower[x]) / ratio;
  const int spelling = static_cast<int>(rng() % 3);
  std::size_t x2 = x;
  if (spelling == 2) x2 = addLarge();
  const double inverse = 1.0 / c;
  const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  m.decisions.push_back(b);
  m.lower.push_back(0);
  m.upper.push_back(1);
  const std::size_t bi = m.decisions.size() - 1;
  int t = -1;
  std::string tText;
  std::function<double(const std::vector<std::int64_t>&)> tValue;
  switch (spelling) {
    case 0:
      t = op2(o, VN_OPERATOR_DIV, m.decisions[x], constant(o, c));
      tText = "x0 / " + number(c);
      tValue = [x, c](const std::vector<std::int64_t>& p) { return static_cast<double>(p[x]) / c; };
      break;
    case 1:
      t = op2(o, VN_OPERATOR_PROD, m.decisions[x], constant(o, inverse));
      tText = "x0 * " + number(inverse);
      tValue = [x, inverse](const std::vector<std::int64_t>& p) { return static_cast<double>(p[x]) * inverse; };
      break;
    default:
      t = op2(o, VN_OPERATOR_SUM, op2(o, VN_OPERATOR_DIV, m.decisions[x], constant(o, c)),
              op2(o, VN_OPERATOR_DIV, m.decisions[x2], constant(o, c)));
      tText = "x0 / " + number(c) + " + x1 / " + number(c);
      tValue = [x, x2, c](const std::vector<std::int64_t>& p) {
        return static_cast<double>(p[x]) / c + static_cast<double>(p[x2]) / c;
      };
      break;
  }
  const int shape = static_cast<int>(rng() % 4);
  int f = -1;
  std::string fText;
  std::function<double(const std::vector<std::int64_t>&)> fValue;
  switch (shape) {
    case 0:  // the tiny term's distance to b, then to 1
      f = op2(o, VN_OPERATOR_DIST, op2(o, VN_OPERATOR_DIST, t, b), constant(o, 1.0));
      fText = "dist(dist(" + tText + ", b), 1)";
      fValue = [tValue, bi](const std::vector<std::int64_t>& p) {
        return std::fabs(std::fabs(tValue(p) - static_cast<double>(p[bi])) - 1.0);
      };
      break;
    case 1:  // the term beside the boolean
      f = op2(o, VN_OPERATOR_SUM, t, b);
      fText = tText + " + b";
      fValue = [tValue, bi](const std::vector<std::int64_t>& p) { return tValue(p) + static_cast<double>(p[bi]); };
      break;
    case 2:  // abs of the difference
      f = vn_create_expression_1(o, VN_OPERATOR_ABS, op2(o, VN_OPERATOR_SUB, t, b));
      fText = "abs(" + tText + " - b)";
      fValue = [tValue, bi](const std::vector<std::int64_t>& p) {
        return std::fabs(tValue(p) - static_cast<double>(p[bi]));
      };
      break;
    default: {  // a choice by the boolean
      int operands[] = {b, t, op2(o, VN_OPERATOR_SUB, constant(o, 1.0), t)};
      f = vn_create_expression_n(o, VN_OPERATOR_IF, operands, 3);
      fText = "iif(b, " + tText + ", 1 - " + tText + ")";
      fValue = [tValue, bi](const std::vector<std::int64_t>& p) {
        return p[bi] != 0 ? tValue(p) : 1.0 - tValue(p);
      };
      break;
    }
  }
  m.maximize = rng() % 2 == 0;
  if (m.maximize) {
    // The same optimum point, maximised: 0 - f.
    m.objective = op2(o, VN_OPERATOR_SUB, constant(o, 0.0), f);
    m.text = "maximize 0 - " + fText;
    m.value = [fValue](const std::vector<std::int64_t>& p) { return 0.0 - fValue(p); };
  } else {
    m.objective = f;
    m.text = "minimize " + fText;
    m.value = fValue;
  }
  m.text += "; x0 in [" + std::to_string(m.lower[x]) + ", " + std::to_string(m.upper[x]) + "]";
  if (x2 != x) m.text += ", x1 in [" + std::to_string(m.lower[x2]) + ", " + std::to_string(m.upper[x2]) + "]";
  vn_add_objective(o, m.objective, m.maximize ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
}

// The best value over every point of the decisions.
double optimum(const Model& m) {
  std::vector<std::int64_t> p = m.lower;
  double best = m.maximize ? -INFINITY : INFINITY;
  while (true) {
    const double v = m.value(p);
    best = m.maximize ? std::max(best, v) : std::min(best, v);
    std::size_t k = 0;
    while (k < p.size() && p[k] == m.upper[k]) {
      p[k] = m.lower[k];
      ++k;
    }
    if (k == p.size()) return best;
    ++p[k];
  }
}

// Solves seed's model with `threads` and the local search on or off;
// returns the refuted claims (empty when every claim holds).
std::string solveAndJudge(std::uint32_t seed, int threads, bool localSearch, std::string* text = nullptr,
                          int* status = nullptr) {
  Model m;
  m.o = vn_create_optimizer();
  build(seed, m);
  if (text != nullptr) *text = m.text;
  VnAttributes* params = vn_params(m.o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", 10);
  if (!localSearch) vn_attrs_set_int(params, "ls", 0);
  vn_close(m.o);
  const double best = optimum(m);
  std::string failures;
  VnSolution* s = vn_best_solution(m.o);
  if (vn_solution_status(s) != VN_SOLUTION_STATUS_INCONSISTENT) {
    vn_solve(m.o);
    s = vn_best_solution(m.o);
  }
  const int st = static_cast<int>(vn_solution_status(s));
  if (status != nullptr) *status = st;
  // Slack for the rounding of the objective's own evaluation.
  const double slack = 1e-12 * std::max(1.0, std::fabs(best));
  if (st == VN_SOLUTION_STATUS_INCONSISTENT) {
    failures += "INCONSISTENT, yet the optimum " + number(best) + " is feasible\n";
  } else {
    const double bound = vn_solution_double_objective_bound(s, 0);
    const bool past = m.maximize ? bound < best - slack : bound > best + slack;
    if (past) failures += "the bound " + number(bound) + " excludes the optimum " + number(best) + "\n";
    if (st == VN_SOLUTION_STATUS_OPTIMAL) {
      const double v = vn_solution_double_value(s, m.objective);
      const double worse = m.maximize ? best - v : v - best;
      if (worse > 1e-4 * std::max(1.0, std::fabs(best)) + slack) {
        failures += "OPTIMAL at " + number(v) + " where the optimum is " + number(best) + "\n";
      }
    }
  }
  vn_delete_optimizer(m.o);
  return failures;
}

// The seed's shape: dist(dist(x / 1.94935175683413e18, b), 1) minimised,
// x in [220474166326, 220474166329]. x / C is about 1.131e-7: the optimum
// is b = 1, x at its lower end, 1.131e-7; dropping the term left
// f = 1 - b beside the full model's bound f >= 1.131e-7, which fixed b = 0.
TEST(SmallTermSoundnessTest, ATinyTermOfALargeIntegerBesideABooleanKeepsTheOptimum) {
  const double c = 1.94935175683413e18;
  for (const int threads : {1, 4}) {
    for (const bool localSearch : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, local search " + (localSearch ? "on" : "off"));
      VnOptimizer* o = vn_create_optimizer();
      const int x = intDecision(o, 220474166326, 220474166329);
      const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
      const int f = op2(o, VN_OPERATOR_DIST, op2(o, VN_OPERATOR_DIST, op2(o, VN_OPERATOR_DIV, x, constant(o, c)), b),
                        constant(o, 1.0));
      vn_add_objective(o, f, VN_OBJECTIVE_MINIMIZE);
      VnAttributes* params = vn_params(o);
      vn_attrs_set_int(params, "verbosity", 0);
      vn_attrs_set_int(params, "nbThreads", threads);
      // A safety net: the engines prove it in a few milliseconds.
      vn_attrs_set_int(params, "timeLimit", 120);
      if (!localSearch) vn_attrs_set_int(params, "ls", 0);
      vn_close(o);
      vn_solve(o);
      VnSolution* s = vn_best_solution(o);
      // The optimum in doubles, as the model evaluates it.
      const double best = std::fabs(std::fabs(220474166326.0 / c - 1.0) - 1.0);
      ASSERT_NEAR(best, 1.131e-7, 1e-10);
      EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_EQ(vn_solution_int_value(s, b), 1);
      EXPECT_LE(vn_solution_double_value(s, f), best + 1e-15);
      EXPECT_LE(vn_solution_double_objective_bound(s, 0), best);
      vn_delete_optimizer(o);
    }
  }
}

// Random models of the family: 1 and 4 threads, the mixed-integer engine
// alone and at the defaults.
TEST(SmallTermSoundnessTest, RandomTinyTermsBesideBooleansKeepEveryClaim) {
  for (std::uint32_t seed = 1; seed <= 160; ++seed) {
    const int threads = seed % 2 == 0 ? 1 : 4;
    const bool localSearch = (seed / 2) % 2 == 0;
    std::string text;
    const std::string failures = solveAndJudge(seed, threads, localSearch, &text);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << " (" << threads << " threads, "
                                  << (localSearch ? "defaults" : "ls 0") << "): " << text << "\n"
                                  << failures;
  }
}

}  // namespace small_term_soundness_test
}  // namespace vorlan::test
