// Objectives over min, max, abs and convex piecewise terms, solved by the
// mixed-integer engine alone through the C interface against brute force.
// Each term pushes its result one way: towards the relation (a minimised
// max or abs, a maximised min, a minimised convex piecewise), where the
// presolve relaxes it to linear rows, or away from it, where the relation
// must stay. A model's objective is a weighted sum of one to three terms
// over 2 to 4 integer decisions in small boxes, with 0 to 2 linear rows
// that a random point satisfies; the terms all pull towards the relation,
// all away, or some each way. Every point of the box is enumerated.
//
// The solve must end optimal at the brute-force optimum with a bound on
// the right side of it; the returned point satisfies the rows by the
// test's own evaluation and the objective value read back is the one the
// test computes at the point. Of the models whose every term pulls towards
// its relation and that hold a min, max or abs term, more than half must
// have such a relation relaxed by the engine's presolve ("minlp.presolve.
// nmma", published with the advanced statistics).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "core/SanitizerSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_relaxed_results_solve_test {

constexpr std::uint32_t kSeed = 20270101;
constexpr int kModelsPerShape = 25;

enum class Op { kAbs, kMax, kMin, kPiecewise };
enum class Shape { kTowards, kAway, kMixed };

const char* opName(Op op) {
  switch (op) {
    case Op::kAbs: return "abs";
    case Op::kMax: return "max";
    case Op::kMin: return "min";
    case Op::kPiecewise: return "piecewise";
  }
  return "?";
}

const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::kTowards: return "every term towards its relation";
    case Shape::kAway: return "every term away from its relation";
    case Shape::kMixed: return "terms both ways";
  }
  return "?";
}

// An affine operand sum a_k x_k + c over the decisions.
struct Affine {
  std::vector<std::int64_t> coefficients;  // one per decision
  std::int64_t constant = 0;
};

// weight * op(operands); a piecewise term reads the first operand through
// the convex function (xs, ys).
struct Term {
  Op op = Op::kAbs;
  double weight = 1;
  std::vector<Affine> operands;
  std::vector<double> xs;
  std::vector<double> ys;
};

struct Row {
  std::vector<std::int64_t> coefficients;
  std::int64_t rhs = 0;  // sum <= rhs
};

struct Model {
  Shape shape = Shape::kTowards;
  bool maximise = false;
  std::vector<std::int64_t> lower;
  std::vector<std::int64_t> upper;
  std::vector<Row> rows;
  std::vector<Term> terms;

  bool hasRelaxableRelation() const {
    return std::any_of(terms.begin(), terms.end(), [](const Term& t) { return t.op != Op::kPiecewise; });
  }
};

std::ostream& operator<<(std::ostream& os, const Affine& a) {
  os << a.constant;
  for (std::size_t j = 0; j < a.coefficients.size(); ++j) {
    if (a.coefficients[j] != 0) os << " + " << a.coefficients[j] << "*x" << j;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const Model& m) {
  os << shapeName(m.shape) << ", " << (m.maximise ? "maximise" : "minimise") << "\n";
  for (const Term& t : m.terms) {
    os << "  " << t.weight << " * " << opName(t.op) << "(";
    for (std::size_t k = 0; k < t.operands.size(); ++k) os << (k > 0 ? ", " : "") << t.operands[k];
    if (t.op == Op::kPiecewise) {
      os << "; xs";
      for (const double x : t.xs) os << ' ' << x;
      os << ", ys";
      for (const double y : t.ys) os << ' ' << y;
    }
    os << ")\n";
  }
  for (const Row& r : m.rows) {
    os << " ";
    for (std::size_t j = 0; j < r.coefficients.size(); ++j) {
      if (r.coefficients[j] != 0) os << " + " << r.coefficients[j] << "*x" << j;
    }
    os << " <= " << r.rhs << "\n";
  }
  for (std::size_t j = 0; j < m.lower.size(); ++j) os << " x" << j << " in [" << m.lower[j] << ", " << m.upper[j] << "]\n";
  return os;
}

std::int64_t evaluate(const Affine& a, const std::vector<std::int64_t>& x) {
  std::int64_t v = a.constant;
  for (std::size_t j = 0; j < x.size(); ++j) v += a.coefficients[j] * x[j];
  return v;
}

double piecewise(const Term& t, double x) {
  for (std::size_t k = 1; k < t.xs.size(); ++k) {
    if (x <= t.xs[k]) return t.ys[k - 1] + (t.ys[k] - t.ys[k - 1]) * (x - t.xs[k - 1]) / (t.xs[k] - t.xs[k - 1]);
  }
  return t.ys.back();
}

double termValue(const Term& t, const std::vector<std::int64_t>& x) {
  std::vector<std::int64_t> values;
  for (const Affine& a : t.operands) values.push_back(evaluate(a, x));
  switch (t.op) {
    case Op::kAbs: return t.weight * static_cast<double>(std::llabs(values.front()));
    case Op::kMax: return t.weight * static_cast<double>(*std::max_element(values.begin(), values.end()));
    case Op::kMin: return t.weight * static_cast<double>(*std::min_element(values.begin(), values.end()));
    case Op::kPiecewise: return t.weight * piecewise(t, static_cast<double>(values.front()));
  }
  return 0;
}

double objective(const Model& m, const std::vector<std::int64_t>& x) {
  double sum = 0;
  for (const Term& t : m.terms) sum += termValue(t, x);
  return sum;
}

bool satisfies(const Model& m, const std::vector<std::int64_t>& x) {
  for (const Row& r : m.rows) {
    std::int64_t a = 0;
    for (std::size_t j = 0; j < x.size(); ++j) a += r.coefficients[j] * x[j];
    if (a > r.rhs) return false;
  }
  return true;
}

// The direction a term's weight pushes its result, in the minimised
// objective: towards the relation for a max, abs or convex piecewise result
// pushed down and a min result pushed up.
double weightFor(Op op, bool towards, bool maximise, double magnitude) {
  const bool pushedDown = (op == Op::kMin) != towards;
  return (pushedDown != maximise) ? magnitude : -magnitude;
}

Affine randomAffine(std::mt19937& random, std::size_t n) {
  Affine a;
  a.coefficients.assign(n, 0);
  std::uniform_int_distribution<std::size_t> decision(0, n - 1);
  const std::size_t first = decision(random);
  a.coefficients[first] = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 1 : -1;
  const std::size_t second = decision(random);
  if (second != first && std::uniform_int_distribution<int>(0, 2)(random) == 0) {
    a.coefficients[second] = std::uniform_int_distribution<int>(-2, 2)(random);
  }
  a.constant = std::uniform_int_distribution<std::int64_t>(-2, 2)(random);
  return a;
}

// A convex function over [-30, 30] (every operand's range fits) through
// 4 or 5 breakpoints, with increasing slopes in halves.
void randomConvexFunction(std::mt19937& random, Term& t) {
  const int inner = std::uniform_int_distribution<int>(2, 3)(random);
  std::vector<double> xs{-30};
  std::vector<int> cuts;
  for (int k = 0; k < inner; ++k) cuts.push_back(std::uniform_int_distribution<int>(-4, 4)(random));
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (const int c : cuts) xs.push_back(c);
  xs.push_back(30);
  std::vector<double> slopes;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    slopes.push_back(0.5 * std::uniform_int_distribution<int>(-6, 6)(random));
  }
  std::sort(slopes.begin(), slopes.end());
  std::vector<double> ys{0.5 * std::uniform_int_distribution<int>(-4, 4)(random)};
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) ys.push_back(ys.back() + slopes[k] * (xs[k + 1] - xs[k]));
  t.xs = xs;
  t.ys = ys;
}

Model randomModel(std::mt19937& random, Shape shape) {
  Model m;
  m.shape = shape;
  m.maximise = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(2, 4)(random);
  std::vector<std::int64_t> point;
  for (std::size_t j = 0; j < n; ++j) {
    m.lower.push_back(std::uniform_int_distribution<std::int64_t>(-3, 1)(random));
    m.upper.push_back(m.lower.back() + std::uniform_int_distribution<std::int64_t>(1, 4)(random));
    point.push_back(std::uniform_int_distribution<std::int64_t>(m.lower.back(), m.upper.back())(random));
  }
  const int rows = std::uniform_int_distribution<int>(0, 2)(random);
  for (int r = 0; r < rows; ++r) {
    Row row;
    std::int64_t a = 0;
    for (std::size_t j = 0; j < n; ++j) {
      row.coefficients.push_back(std::uniform_int_distribution<std::int64_t>(-3, 3)(random));
      a += row.coefficients.back() * point[j];
    }
    row.rhs = a + std::uniform_int_distribution<std::int64_t>(0, 2)(random);
    m.rows.push_back(row);
  }
  const int terms = shape == Shape::kMixed ? std::uniform_int_distribution<int>(2, 3)(random)
                                           : std::uniform_int_distribution<int>(1, 3)(random);
  for (int k = 0; k < terms; ++k) {
    Term t;
    t.op = static_cast<Op>(std::uniform_int_distribution<int>(0, 3)(random));
    const int operands = t.op == Op::kMax || t.op == Op::kMin ? std::uniform_int_distribution<int>(2, 3)(random) : 1;
    for (int o = 0; o < operands; ++o) t.operands.push_back(randomAffine(random, n));
    if (t.op == Op::kPiecewise) randomConvexFunction(random, t);
    const bool towards = shape == Shape::kTowards || (shape == Shape::kMixed && k % 2 == 0);
    t.weight = weightFor(t.op, towards, m.maximise, 0.5 * std::uniform_int_distribution<int>(1, 6)(random));
    m.terms.push_back(t);
  }
  return m;
}

double bruteForceOptimum(const Model& m) {
  std::vector<std::int64_t> x = m.lower;
  double best = m.maximise ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  while (true) {
    if (satisfies(m, x)) {
      const double v = objective(m, x);
      best = m.maximise ? std::max(best, v) : std::min(best, v);
    }
    std::size_t j = 0;
    while (j < x.size() && x[j] == m.upper[j]) {
      x[j] = m.lower[j];
      ++j;
    }
    if (j == x.size()) break;
    ++x[j];
  }
  return best;
}

struct Built {
  std::vector<int> decisions;
  int objective = -1;
};

int affineExpr(VnOptimizer* o, const Affine& a, const std::vector<int>& decisions) {
  std::vector<int> parts{vn_create_int_constant(o, a.constant)};
  for (std::size_t j = 0; j < a.coefficients.size(); ++j) {
    if (a.coefficients[j] == 0) continue;
    parts.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, a.coefficients[j]),
                                           decisions[j]));
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, parts.data(), static_cast<int>(parts.size()));
}

Built build(VnOptimizer* o, const Model& m) {
  Built built;
  for (std::size_t j = 0; j < m.lower.size(); ++j) {
    built.decisions.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, m.lower[j]),
                                                     vn_create_int_constant(o, m.upper[j])));
  }
  for (const Row& r : m.rows) {
    const int sum = affineExpr(o, Affine{r.coefficients, 0}, built.decisions);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_int_constant(o, r.rhs)));
  }
  std::vector<int> terms;
  for (const Term& t : m.terms) {
    std::vector<int> operands;
    for (const Affine& a : t.operands) operands.push_back(affineExpr(o, a, built.decisions));
    int e = -1;
    switch (t.op) {
      case Op::kAbs: e = vn_create_expression_1(o, VN_OPERATOR_ABS, operands.front()); break;
      case Op::kMax: e = vn_create_expression_n(o, VN_OPERATOR_MAX, operands.data(), static_cast<int>(operands.size())); break;
      case Op::kMin: e = vn_create_expression_n(o, VN_OPERATOR_MIN, operands.data(), static_cast<int>(operands.size())); break;
      case Op::kPiecewise: {
        const int xs = vn_create_double_const_array(o, t.xs.data(), static_cast<int>(t.xs.size()));
        const int ys = vn_create_double_const_array(o, t.ys.data(), static_cast<int>(t.ys.size()));
        e = vn_create_expression_3(o, VN_OPERATOR_PIECEWISE, xs, ys, operands.front());
        break;
      }
    }
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, t.weight), e));
  }
  built.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, built.objective, m.maximise ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  return built;
}

constexpr const char* kOtherEngines[] = {"ls", "nlp", "bb", "vrp", "scheduling"};

// A safety net, not a measure: these models are proven in a fraction of a
// second; the sanitized build is many times slower.
int timeLimit() { return kUnderAddressSanitizer ? 60 : 20; }

bool onTheRightSide(const Model& m, double bound, double optimum) {
  const double slack = 1e-9 * std::max(1.0, std::fabs(optimum));
  return m.maximise ? bound >= optimum - slack : bound <= optimum + slack;
}

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}); }

class MinlpRelaxedResultsSolveTest : public ApiTest {};

TEST_F(MinlpRelaxedResultsSolveTest, ObjectivesOverMinMaxAbsAndPiecewiseReachTheBruteForceOptimum) {
  std::mt19937 random(kSeed);
  int relaxedModels = 0;  // of the models pulling towards a min, max or abs relation
  int towardsModels = 0;
  for (const Shape shape : {Shape::kTowards, Shape::kAway, Shape::kMixed}) {
    for (int index = 0; index < kModelsPerShape; ++index) {
      const Model m = randomModel(random, shape);
      const double optimum = bruteForceOptimum(m);
      if (!std::isfinite(optimum)) continue;
      SCOPED_TRACE(::testing::Message() << "model " << index << ", optimum " << optimum << "\n" << m);
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const Built built = build(o, m);
      VnAttributes* p = vn_params(o);
      vn_attrs_set_int(p, "verbosity", 0);
      vn_attrs_set_int(p, "timeLimit", timeLimit());
      vn_attrs_set_bool(p, "advancedStatsEnabled", true);  // publishes the presolve's counters
      for (const char* other : kOtherEngines) vn_attrs_set_int(p, other, 0);
      const double gapLimit = vn_attrs_get_double(p, "gapLimit");
      vn_close(o);
      vn_solve(o);
      expectNoError();

      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      const double bound = vn_solution_double_objective_bound(s, 0);
      EXPECT_TRUE(onTheRightSide(m, bound, optimum)) << "bound " << bound;
      ASSERT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
      std::vector<std::int64_t> x;
      for (const int d : built.decisions) x.push_back(vn_solution_int_value(s, d));
      ASSERT_TRUE(satisfies(m, x)) << "the solution breaks a row";
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_GE(x[j], m.lower[j]) << "x" << j;
        EXPECT_LE(x[j], m.upper[j]) << "x" << j;
      }
      const double value = vn_solution_double_value(s, built.objective);
      EXPECT_NEAR(value, objective(m, x), 1e-9 * std::max(1.0, std::fabs(value))) << "objective value read back";
      EXPECT_TRUE(onTheRightSide(m, optimum, value)) << "value " << value << " beats the optimum";
      EXPECT_LE(relativeGap(value, optimum), gapLimit) << "optimal value " << value;
      EXPECT_LE(relativeGap(value, bound), gapLimit) << "optimal value " << value << ", bound " << bound;
      if (shape == Shape::kTowards && m.hasRelaxableRelation()) {
        ++towardsModels;
        VnAttributes* stats = vn_stats(o);
        // Absent when the common preprocessing left the engine nothing to solve.
        if (vn_attrs_is_defined(stats, "minlp.presolve.nmma") && vn_attrs_get_llong(stats, "minlp.presolve.nmma") > 0) {
          ++relaxedModels;
        }
        expectNoError();
      }
    }
  }
  // The common preprocessing settles some relations first (an operand of
  // one sign, a dominated operand); most still reach the engine's presolve
  // (about a third of the models show a reduction there when the pulled
  // results are left unrelaxed: pruned operands, fixed signs).
  EXPECT_GT(relaxedModels, towardsModels / 2) << "of " << towardsModels;
}

}  // namespace minlp_relaxed_results_solve_test
}  // namespace vorlan::test
