// The mixed-integer engine's optima and bounds on small convex MINLPs,
// through the C interface, against Bonmin's nonlinear branch and bound and
// against enumeration. Each model (fixed seed) has 2 to 4 integers in
// sub-ranges of [-3, 3], 1 or 2 floats in small boxes, 1 or 2 linear rows
// that a random point of the box satisfies, and a strictly convex quadratic
// objective, half of them with a convex exp(linear) term added.
//
// The reference optimum is the enumeration's: every integer assignment,
// with the floats' convex problem solved by nested golden-section searches
// over the feasible interval (one float) or polygon (two floats). Bonmin
// (B-BB, exact on convex problems) must agree with it, which checks the
// harness; then the solve with "gapLimit" 1e-5 on one thread, the mixed-
// integer engine alone, must prove that optimum within the gap at a point
// the model's tolerance accepts (each row within 2e-6 relative to
// max(1, |side|)), its value between Bonmin's optimum on rows widened by
// that tolerance and Bonmin's exact optimum,
// and publish a bound no higher than the optimum.
// Every failure prints the model. Without Bonmin in the build the test
// skips.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "core/SanitizerSupport.h"
#include "nonlinear/oracles/BonminOracle.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_bonmin_oracle_test {

using bonmin_oracle::Function;
using bonmin_oracle::Problem;
using bonmin_oracle::Term;

constexpr std::uint32_t kSeed = 20261231;
constexpr int kModels = 8;
constexpr double kTolerance = 1e-6;

double tolerance(double optimum) { return kTolerance * std::max(1.0, std::fabs(optimum)); }

// Vorlan's gap limit here. The bound of its tree comes from relaxations
// solved to about 1e-6 relative, so a limit of 1e-6 sits at the edge of
// what it can close; 1e-5 it closes on every model.
constexpr double kGapLimit = 1e-5;
// The model's own feasibility tolerance: a row may be violated by this
// much relative to max(1, |side|), and the engine's incumbents may sit on
// that edge, a little better than the exact optimum.
constexpr double kModelTolerance = 2e-6;

// The problem with every row widened by the model's feasibility tolerance.
bonmin_oracle::Problem widened(const bonmin_oracle::Problem& p) {
  bonmin_oracle::Problem w = p;
  for (bonmin_oracle::Row& row : w.rows) {
    if (std::isfinite(row.lower)) row.lower -= kModelTolerance * std::max(1.0, std::fabs(row.lower));
    if (std::isfinite(row.upper)) row.upper += kModelTolerance * std::max(1.0, std::fabs(row.upper));
  }
  return w;
}

// --- the models ---------------------------------------------------------------------

// Uniform quarter-step values in [lo, hi] (exact in doubles).
double quarter(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(4 * lo, 4 * hi)(rng) / 4.0;
}

Problem generate(int index) {
  std::mt19937 rng(kSeed + static_cast<std::uint32_t>(index));
  Problem p;
  const int integers = std::uniform_int_distribution<int>(2, 4)(rng);
  const int floats = std::uniform_int_distribution<int>(1, 2)(rng);
  const int n = integers + floats;
  for (int i = 0; i < integers; ++i) {
    const int lo = std::uniform_int_distribution<int>(-3, 0)(rng);
    const int hi = std::uniform_int_distribution<int>(std::max(lo + 1, 0), 3)(rng);
    p.variables.push_back({static_cast<double>(lo), static_cast<double>(hi), true});
  }
  for (int i = 0; i < floats; ++i) {
    const double lo = quarter(rng, -2, 0);
    p.variables.push_back({lo, lo + quarter(rng, 1, 3), false});
  }
  // A point of the box that the rows will hold at.
  std::vector<double> point;
  for (const bonmin_oracle::Variable& v : p.variables) {
    if (v.integer) {
      point.push_back(std::uniform_int_distribution<int>(static_cast<int>(v.lower), static_cast<int>(v.upper))(rng));
    } else {
      point.push_back(std::uniform_real_distribution<double>(v.lower, v.upper)(rng));
    }
  }
  const int rows = std::uniform_int_distribution<int>(1, 2)(rng);
  for (int r = 0; r < rows; ++r) {
    bonmin_oracle::Row row;
    double at = 0.0;
    for (int i = 0; i < n; ++i) {
      const double a = quarter(rng, -2, 2);
      if (a == 0.0) continue;
      row.function.terms.push_back(Term::linear(a, i));
      at += a * point[i];
    }
    row.lower = -std::numeric_limits<double>::infinity();
    row.upper = std::floor(4.0 * (at + quarter(rng, 0, 2))) / 4.0 + 0.25;
    p.rows.push_back(row);
  }
  // 0.5 x'Hx + g'x with H = L L' + I/2 (strictly convex), L of quarters.
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) l[i][j] = quarter(rng, -1, 1);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double h = i == j ? 0.5 : 0.0;
      for (int k = 0; k < n; ++k) h += l[i][k] * l[j][k];
      if (h == 0.0) continue;
      p.objective.terms.push_back(i == j ? Term::square(0.5 * h, i) : Term::product(h, i, j));
    }
    const double g = quarter(rng, -3, 3);
    if (g != 0.0) p.objective.terms.push_back(Term::linear(g, i));
  }
  if (index % 2 == 1) {
    // c exp(w . x + b) over an integer and a float, c > 0: convex.
    const int a = std::uniform_int_distribution<int>(0, integers - 1)(rng);
    const int b = std::uniform_int_distribution<int>(integers, n - 1)(rng);
    p.objective.terms.push_back(
        Term::exp(quarter(rng, 1, 2), {{a, quarter(rng, -1, 1) / 2.0}, {b, quarter(rng, -1, 1) / 2.0 + 0.125}},
                  quarter(rng, -1, 0)));
  }
  p.objective.constant = quarter(rng, -2, 2);
  return p;
}

// --- the enumeration ----------------------------------------------------------------

// The minimum of a convex f over [lo, hi], by golden-section search.
double goldenMinimum(const std::function<double(double)>& f, double lo, double hi, double* argmin = nullptr) {
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = lo, b = hi;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = f(c), fd = f(d);
  for (int it = 0; it < 200 && b - a > 1e-12; ++it) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = f(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = f(d);
    }
  }
  // The ends are candidates too (a minimum on the boundary).
  double best = std::min({fc, fd, f(lo), f(hi)});
  double at = fc <= fd ? c : d;
  if (f(lo) == best) at = lo;
  if (f(hi) == best) at = hi;
  if (argmin != nullptr) *argmin = at;
  return best;
}

struct Interval {
  double lo;
  double hi;
  bool empty() const { return lo > hi; }
};

// The values of float `k` that keep the rows with every other decision
// fixed as in x (x[k] itself is ignored).
Interval floatRange(const Problem& p, const std::vector<double>& x, int k) {
  Interval range{p.variables[k].lower, p.variables[k].upper};
  for (const bonmin_oracle::Row& row : p.rows) {
    double a = 0.0, rest = 0.0;
    for (const Term& t : row.function.terms) {
      if (t.i == k) {
        a += t.coefficient;
      } else {
        rest += t.coefficient * x[t.i];
      }
    }
    const double room = row.upper - row.function.constant - rest;
    if (a > 0) range.hi = std::min(range.hi, room / a);
    if (a < 0) range.lo = std::max(range.lo, room / a);
    if (a == 0 && room < -1e-12) return {1.0, 0.0};
  }
  return range;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The floats' optimum with the integers fixed as in x (x is updated).
double floatsOptimum(const Problem& p, std::vector<double>& x, const std::vector<int>& floats) {
  const auto inner = [&](double* argmin) {
    const Interval r = floatRange(p, x, floats[0]);
    if (r.empty()) return kInfinity;
    double at = r.lo;
    const double v = goldenMinimum(
        [&](double v0) {
          x[floats[0]] = v0;
          return p.objective.value(x);
        },
        r.lo, r.hi, &at);
    if (argmin != nullptr) *argmin = at;
    x[floats[0]] = at;
    return v;
  };
  if (floats.size() == 1) return inner(nullptr);
  // Two floats: the second one's feasible values form an interval (the
  // projection of a polygon), where the first one's range is not empty;
  // its width is concave in the second float, so its maximum and then both
  // ends of the interval are found by searches.
  const int second = floats[1];
  const auto width = [&](double v1) {
    x[second] = v1;
    const Interval r = floatRange(p, x, floats[0]);
    return r.hi - r.lo;
  };
  const double lo = p.variables[second].lower, hi = p.variables[second].upper;
  double widest = lo;
  const double negWidth = goldenMinimum([&](double v1) { return -width(v1); }, lo, hi, &widest);
  if (-negWidth < 0) return kInfinity;
  const auto crossing = [&](double feasible, double end) {
    if (width(end) >= 0) return end;
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (feasible + end);
      if (width(mid) >= 0) {
        feasible = mid;
      } else {
        end = mid;
      }
    }
    return feasible;
  };
  const double from = crossing(widest, lo), to = crossing(widest, hi);
  double best1 = from;
  goldenMinimum(
      [&](double v1) {
        x[second] = v1;
        return inner(nullptr);
      },
      from, to, &best1);
  x[second] = best1;
  return inner(nullptr);
}

struct Enumerated {
  double optimum = kInfinity;
  std::vector<double> point;
};

Enumerated enumerate(const Problem& p) {
  std::vector<int> integers, floats;
  for (int i = 0; i < static_cast<int>(p.variables.size()); ++i) {
    (p.variables[i].integer ? integers : floats).push_back(i);
  }
  Enumerated e;
  std::vector<double> x(p.variables.size(), 0.0);
  for (const int i : integers) x[i] = p.variables[i].lower;
  for (;;) {
    const double v = floatsOptimum(p, x, floats);
    if (v < e.optimum) {
      e.optimum = v;
      e.point = x;
    }
    std::size_t k = 0;
    for (; k < integers.size(); ++k) {
      const int i = integers[k];
      if (x[i] < p.variables[i].upper) {
        x[i] += 1;
        break;
      }
      x[i] = p.variables[i].lower;
    }
    if (k == integers.size()) break;
  }
  return e;
}

// --- the solve through the C interface ----------------------------------------------

struct Solved {
  int status = -1;
  double value = kInfinity;
  double bound = -kInfinity;
  std::vector<double> point;
};

int buildFunction(VnOptimizer* o, const Function& f, const std::vector<int>& x) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> terms{c(f.constant)};
  for (const Term& t : f.terms) {
    switch (t.kind) {
      case Term::Kind::kLinear: terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(t.coefficient), x[t.i])); break;
      case Term::Kind::kProduct: {
        const int factors[] = {c(t.coefficient), x[t.i], x[t.j]};
        terms.push_back(vn_create_expression_n(o, VN_OPERATOR_PROD, factors, 3));
        break;
      }
      case Term::Kind::kExp: {
        std::vector<int> exponent{c(t.offset)};
        for (const auto& [i, w] : t.exponent) exponent.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(w), x[i]));
        const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, exponent.data(), static_cast<int>(exponent.size()));
        terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(t.coefficient),
                                               vn_create_expression_1(o, VN_OPERATOR_EXP, sum)));
        break;
      }
    }
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

Solved solveWithVorlan(const Problem& p) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::vector<int> x;
  for (const bonmin_oracle::Variable& v : p.variables) {
    if (v.integer) {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, static_cast<std::int64_t>(v.lower)),
                                         vn_create_int_constant(o, static_cast<std::int64_t>(v.upper))));
    } else {
      x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, v.lower),
                                         vn_create_double_constant(o, v.upper)));
    }
  }
  for (const bonmin_oracle::Row& row : p.rows) {
    const int f = buildFunction(o, row.function, x);
    if (std::isfinite(row.upper)) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, f, vn_create_double_constant(o, row.upper)));
    }
    if (std::isfinite(row.lower)) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, f, vn_create_double_constant(o, row.lower)));
    }
  }
  const int objective = buildFunction(o, p.objective, x);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", kUnderAddressSanitizer ? 20 : 10);
  vn_attrs_set_double(params, "gapLimit", kGapLimit);
  // The mixed-integer engine alone: the local search would publish points
  // the model's feasibility tolerance (a relative 2e-6) accepts slightly
  // outside the rows, a hair better than the true optimum.
  vn_attrs_set_int(params, "ls", 0);
  vn_close(o);
  vn_solve(o);
  Solved s;
  VnSolution* solution = vn_best_solution(o);
  if (solution == nullptr) return s;
  s.status = vn_solution_status(solution);
  s.value = vn_solution_double_value(solution, objective);
  s.bound = vn_solution_double_objective_bound(solution, 0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.point.push_back(p.variables[i].integer ? static_cast<double>(vn_solution_int_value(solution, x[i]))
                                             : vn_solution_double_value(solution, x[i]));
  }
  return s;
}

// The largest violation at x of a bound or an integrality, and of a row
// relative to max(1, |side|), the scale of the engine's feasibility
// tolerance.
double scaledViolation(const Problem& p, const std::vector<double>& x) {
  Problem boxOnly = p;
  boxOnly.rows.clear();
  double worst = bonmin_oracle::maxViolation(boxOnly, x);
  for (const bonmin_oracle::Row& row : p.rows) {
    const double v = row.function.value(x);
    if (std::isfinite(row.upper)) worst = std::max(worst, (v - row.upper) / std::max(1.0, std::fabs(row.upper)));
    if (std::isfinite(row.lower)) worst = std::max(worst, (row.lower - v) / std::max(1.0, std::fabs(row.lower)));
  }
  return worst;
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream os;
  os.precision(17);
  os << "(";
  for (std::size_t i = 0; i < x.size(); ++i) os << (i == 0 ? "" : ", ") << x[i];
  os << ")";
  return os.str();
}

class MinlpBonminOracleTest : public ApiTest, public ::testing::WithParamInterface<int> {};

TEST_P(MinlpBonminOracleTest, OptimumAndBoundAgreeWithBonminAndEnumeration) {
  if (!bonmin_oracle::available()) GTEST_SKIP() << bonmin_oracle::solve(Problem{}).message;
  const Problem p = generate(GetParam());
  SCOPED_TRACE(::testing::Message() << "model " << GetParam() << ":\n" << p);
  const Enumerated e = enumerate(p);
  ASSERT_TRUE(std::isfinite(e.optimum)) << "the generated model has no solution";
  ASSERT_LE(bonmin_oracle::maxViolation(p, e.point), 1e-9) << pointText(e.point);

  // The harness: Bonmin proves the enumeration's optimum.
  bonmin_oracle::Options options;
  options.timeLimit = 30;
  const bonmin_oracle::Result b = bonmin_oracle::solve(p, options);
  ASSERT_EQ(b.status, bonmin_oracle::Result::Status::kOptimal)
      << bonmin_oracle::statusName(b.status) << " " << b.message;
  EXPECT_NEAR(b.value, e.optimum, tolerance(e.optimum))
      << "Bonmin at " << pointText(b.solution) << ", enumeration at " << pointText(e.point);
  EXPECT_LE(scaledViolation(p, b.solution), kTolerance) << pointText(b.solution);

  const Solved s = solveWithVorlan(p);
  expectNoError();
  ASSERT_EQ(s.point.size(), p.variables.size()) << "no solution";
  EXPECT_EQ(s.status, VN_SOLUTION_STATUS_OPTIMAL) << "bound " << s.bound << ", value " << s.value;
  EXPECT_LE(scaledViolation(p, s.point), kModelTolerance * (1.0 + 1e-9)) << pointText(s.point);
  EXPECT_NEAR(s.value, p.objective.value(s.point), tolerance(s.value)) << pointText(s.point);
  // Never worse than the peer's optimum by more than the gap, never better
  // than the optimum Bonmin finds with the rows widened by the model's
  // tolerance.
  const bonmin_oracle::Result bw = bonmin_oracle::solve(widened(p), options);
  ASSERT_EQ(bw.status, bonmin_oracle::Result::Status::kOptimal) << bonmin_oracle::statusName(bw.status);
  EXPECT_LE(s.value, b.value + tolerance(b.value) + kGapLimit * std::max(1.0, std::fabs(b.value)))
      << "solution " << pointText(s.point) << ", Bonmin's " << pointText(b.solution);
  EXPECT_GE(s.value, bw.value - tolerance(bw.value))
      << "solution " << pointText(s.point) << ", Bonmin's on the widened rows " << pointText(bw.solution);
  EXPECT_LE(s.bound, e.optimum + tolerance(e.optimum)) << "value " << s.value;
  EXPECT_GE(s.bound, e.optimum - 2.0 * kGapLimit * std::max(1.0, std::fabs(e.optimum))) << "value " << s.value;
}

INSTANTIATE_TEST_SUITE_P(Seeded, MinlpBonminOracleTest, ::testing::Range(0, kModels));

}  // namespace minlp_bonmin_oracle_test
}  // namespace vorlan::test
