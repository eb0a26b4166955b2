// The dual bounds of the mixed-integer engine against brute force, through
// the C interface. A dozen random small models (fixed seed): 4 to 8 bool or
// bounded int decisions, 1 to 3 linear rows that a random point of the box
// satisfies, and a linear, convex quadratic or non-convex quadratic
// objective, minimised or maximised, with integer coefficients or with
// quarters given as doubles (a double objective). Every point of the box is
// enumerated for the optimum.
//
// While the solve runs, callbacks (each second, at each phase's end and at
// the solve's end) read the best solution's bound; each reading and the
// final bound must lie on the right side of the optimum. The solution keeps
// the tightest bound any task published, so the final reading covers the
// bounds published between two callbacks too. A linear model ends optimal
// with its bound on the optimum (within "gapLimit" for a double objective).
// Whatever the model, the status is optimal exactly when the solution is
// feasible and its gap is at most "gapLimit"; a feasible or optimal
// solution satisfies the rows by the test's own evaluation, its objective
// value is what the test computes at its point, and an optimal one is within
// "gapLimit" of the optimum.
//
// Each model runs with the engines a user gets by default and with the
// mixed-integer engine alone. Every failure prints the model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "core/SanitizerSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_bound_oracle_test {

constexpr std::uint32_t kSeed = 20261231;
constexpr int kModels = 12;

enum class Kind { kLinear, kConvexQuadratic, kNonConvexQuadratic };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kLinear: return "linear";
    case Kind::kConvexQuadratic: return "convex quadratic";
    case Kind::kNonConvexQuadratic: return "non-convex quadratic";
  }
  return "?";
}

struct Decision {
  bool boolean = false;
  std::int64_t lower = 0;
  std::int64_t upper = 1;
};

// sum coefficients[j] * x_j  sense  rhs, sense 'L' (<=), 'G' (>=) or 'E' (=).
struct Row {
  std::vector<std::int64_t> coefficients;  // one per decision, 0 when absent
  char sense = 'L';
  std::int64_t rhs = 0;
};

// coefficient * x_i * x_j (i == j: a square).
struct QuadraticTerm {
  std::size_t i;
  std::size_t j;
  std::int64_t coefficient;
};

// The objective is scale * (sum linear[j] x_j + sum quadratic terms), with
// scale 1 for an integer objective and 1/4 (exact in doubles) for a double
// one.
struct Model {
  Kind kind = Kind::kLinear;
  bool maximise = false;
  bool doubleObjective = false;
  std::vector<Decision> decisions;
  std::vector<Row> rows;
  std::vector<std::int64_t> linear;
  std::vector<QuadraticTerm> quadratic;

  double scale() const { return doubleObjective ? 0.25 : 1.0; }
};

std::ostream& operator<<(std::ostream& os, const Model& m) {
  os << kindName(m.kind) << (m.doubleObjective ? " double" : " integer") << " objective, "
     << (m.maximise ? "maximise" : "minimise") << ' ' << m.scale() << " * (";
  for (std::size_t j = 0; j < m.linear.size(); ++j) {
    if (m.linear[j] != 0) os << ' ' << m.linear[j] << "*x" << j;
  }
  for (const QuadraticTerm& t : m.quadratic) os << ' ' << t.coefficient << "*x" << t.i << "*x" << t.j;
  os << " )\n";
  for (const Row& row : m.rows) {
    for (std::size_t j = 0; j < row.coefficients.size(); ++j) {
      if (row.coefficients[j] != 0) os << ' ' << row.coefficients[j] << "*x" << j;
    }
    os << ' ' << (row.sense == 'L' ? "<=" : row.sense == 'G' ? ">=" : "=") << ' ' << row.rhs << '\n';
  }
  for (std::size_t j = 0; j < m.decisions.size(); ++j) {
    const Decision& d = m.decisions[j];
    os << " x" << j << (d.boolean ? " bool" : " int") << " in [" << d.lower << ", " << d.upper << "]\n";
  }
  return os;
}

std::int64_t activity(const Row& row, const std::vector<std::int64_t>& x) {
  std::int64_t a = 0;
  for (std::size_t j = 0; j < x.size(); ++j) a += row.coefficients[j] * x[j];
  return a;
}

bool satisfies(const Model& m, const std::vector<std::int64_t>& x) {
  for (const Row& row : m.rows) {
    const std::int64_t a = activity(row, x);
    if (row.sense == 'L' && a > row.rhs) return false;
    if (row.sense == 'G' && a < row.rhs) return false;
    if (row.sense == 'E' && a != row.rhs) return false;
  }
  return true;
}

double objective(const Model& m, const std::vector<std::int64_t>& x) {
  std::int64_t sum = 0;
  for (std::size_t j = 0; j < x.size(); ++j) sum += m.linear[j] * x[j];
  for (const QuadraticTerm& t : m.quadratic) sum += t.coefficient * x[t.i] * x[t.j];
  return m.scale() * static_cast<double>(sum);
}

// The quadratic part: squares with coefficients in [1, 3] on some
// decisions and one product of two of them with a coefficient of at most
// twice the smaller square's, so that the form is positive semidefinite
// (convex for a minimisation; negated for a maximisation); or, non-convex,
// one square whose coefficient in [1, 5] has the wrong sign for the
// direction and 1 to 3 products of two distinct decisions with
// coefficients of either sign in [-5, 5].
void drawQuadratic(std::mt19937& random, Model& m) {
  const std::size_t n = m.decisions.size();
  std::uniform_int_distribution<std::size_t> decisionOf(0, n - 1);
  if (m.kind == Kind::kConvexQuadratic) {
    std::vector<std::int64_t> square(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (std::uniform_int_distribution<int>(0, 2)(random) != 0) square[j] = std::uniform_int_distribution<int>(1, 3)(random);
    }
    const std::size_t i = decisionOf(random);
    std::size_t j = decisionOf(random);
    while (j == i) j = decisionOf(random);
    square[i] = std::max<std::int64_t>(square[i], 1);
    square[j] = std::max<std::int64_t>(square[j], 1);
    const std::int64_t limit = 2 * std::min(square[i], square[j]);
    std::int64_t cross = std::uniform_int_distribution<std::int64_t>(-limit, limit)(random);
    if (cross == 0) cross = limit;
    const std::int64_t sign = m.maximise ? -1 : 1;
    for (std::size_t k = 0; k < n; ++k) {
      if (square[k] != 0) m.quadratic.push_back(QuadraticTerm{k, k, sign * square[k]});
    }
    m.quadratic.push_back(QuadraticTerm{std::min(i, j), std::max(i, j), sign * cross});
    return;
  }
  // One square of the wrong sign (on an int decision when there is one: a
  // bool's square is the bool itself) makes the form indefinite whatever
  // the products of distinct decisions beside it.
  std::vector<std::size_t> ints;
  for (std::size_t k = 0; k < n; ++k) {
    if (!m.decisions[k].boolean) ints.push_back(k);
  }
  const std::size_t squared =
      ints.empty() ? decisionOf(random) : ints[std::uniform_int_distribution<std::size_t>(0, ints.size() - 1)(random)];
  const std::int64_t wrongSign = m.maximise ? 1 : -1;
  m.quadratic.push_back(QuadraticTerm{squared, squared, wrongSign * std::uniform_int_distribution<std::int64_t>(1, 5)(random)});
  std::uniform_int_distribution<std::int64_t> coefficientOf(-5, 5);
  const int products = std::uniform_int_distribution<int>(1, 3)(random);
  for (int t = 0; t < products; ++t) {
    const std::size_t i = decisionOf(random);
    std::size_t j = decisionOf(random);
    while (j == i) j = decisionOf(random);
    std::int64_t c = 0;
    while (c == 0) c = coefficientOf(random);
    m.quadratic.push_back(QuadraticTerm{std::min(i, j), std::max(i, j), c});
  }
}

// Boxes of width 1 to 4 within [-3, 6] (a bool one time in three), a
// point of the box, rows of coefficients in [-6, 6] (2 terms at least) whose
// right-hand sides leave the point a slack of 0 to 4 (none on equalities).
Model randomModel(std::mt19937& random, Kind kind) {
  Model m;
  m.kind = kind;
  m.maximise = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  m.doubleObjective = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  const int n = std::uniform_int_distribution<int>(4, 8)(random);
  std::vector<std::int64_t> point;
  for (int j = 0; j < n; ++j) {
    Decision d;
    d.boolean = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    if (!d.boolean) {
      d.lower = std::uniform_int_distribution<std::int64_t>(-3, 2)(random);
      d.upper = d.lower + std::uniform_int_distribution<std::int64_t>(1, 4)(random);
    }
    m.decisions.push_back(d);
    point.push_back(std::uniform_int_distribution<std::int64_t>(d.lower, d.upper)(random));
  }
  const int rowCount = std::uniform_int_distribution<int>(1, 3)(random);
  std::uniform_int_distribution<std::int64_t> coefficientOf(-6, 6);
  for (int r = 0; r < rowCount; ++r) {
    Row row;
    row.coefficients.assign(static_cast<std::size_t>(n), 0);
    int terms = 0;
    while (terms < 2) {
      terms = 0;
      for (std::int64_t& a : row.coefficients) {
        a = std::uniform_int_distribution<int>(0, 9)(random) < 7 ? coefficientOf(random) : 0;
        terms += a != 0 ? 1 : 0;
      }
    }
    const int sense = std::uniform_int_distribution<int>(0, 9)(random);
    row.sense = sense < 5 ? 'L' : sense < 9 ? 'G' : 'E';
    const std::int64_t slack = row.sense == 'E' ? 0 : std::uniform_int_distribution<std::int64_t>(0, 4)(random);
    row.rhs = activity(row, point) + (row.sense == 'L' ? slack : -slack);
    m.rows.push_back(row);
  }
  for (int j = 0; j < n; ++j) m.linear.push_back(std::uniform_int_distribution<std::int64_t>(-9, 9)(random));
  if (kind != Kind::kLinear) drawQuadratic(random, m);
  return m;
}

// The best objective value over the points of the box that satisfy the
// rows (the drawn point does, so there is one).
double bruteForceOptimum(const Model& m) {
  const std::size_t n = m.decisions.size();
  std::vector<std::int64_t> x(n);
  for (std::size_t j = 0; j < n; ++j) x[j] = m.decisions[j].lower;
  double best = m.maximise ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  while (true) {
    if (satisfies(m, x)) {
      const double value = objective(m, x);
      best = m.maximise ? std::max(best, value) : std::min(best, value);
    }
    std::size_t j = 0;
    while (j < n && x[j] == m.decisions[j].upper) {
      x[j] = m.decisions[j].lower;
      ++j;
    }
    if (j == n) break;
    ++x[j];
  }
  return best;
}

struct BuiltModel {
  std::vector<int> decisions;
  int objective = -1;
};

BuiltModel build(VnOptimizer* o, const Model& m) {
  BuiltModel built;
  const auto coefficient = [&](std::int64_t c) {
    return m.doubleObjective ? vn_create_double_constant(o, m.scale() * static_cast<double>(c))
                             : vn_create_int_constant(o, c);
  };
  for (const Decision& d : m.decisions) {
    built.decisions.push_back(d.boolean ? vn_create_expression(o, VN_OPERATOR_BOOL)
                                        : vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, d.lower),
                                                                 vn_create_int_constant(o, d.upper)));
  }
  for (const Row& row : m.rows) {
    std::vector<int> products;
    for (std::size_t j = 0; j < row.coefficients.size(); ++j) {
      if (row.coefficients[j] == 0) continue;
      products.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, row.coefficients[j]),
                                                built.decisions[j]));
    }
    const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, products.data(), static_cast<int>(products.size()));
    const VnOperator op = row.sense == 'L' ? VN_OPERATOR_LEQ : row.sense == 'G' ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, sum, vn_create_int_constant(o, row.rhs)));
  }
  std::vector<int> terms;
  for (std::size_t j = 0; j < m.linear.size(); ++j) {
    if (m.linear[j] == 0) continue;
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, coefficient(m.linear[j]), built.decisions[j]));
  }
  for (const QuadraticTerm& t : m.quadratic) {
    const int product = vn_create_expression_2(o, VN_OPERATOR_PROD, built.decisions[t.i], built.decisions[t.j]);
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, coefficient(t.coefficient), product));
  }
  // A model whose costs all drew 0 still gets an objective of its type.
  if (terms.empty()) terms.push_back(coefficient(0));
  built.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, built.objective, m.maximise ? VN_OBJECTIVE_MAXIMIZE : VN_OBJECTIVE_MINIMIZE);
  return built;
}

// The bounds read by the callbacks of one solve.
struct BoundReadings {
  bool doubleObjective = false;
  std::mutex mutex;
  std::vector<double> bounds;
  int failedReadings = 0;
};

void readBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  VnSolution* s = vn_best_solution(o);
  const double bound = readings->doubleObjective ? vn_solution_double_objective_bound(s, 0)
                                                 : static_cast<double>(vn_solution_int_objective_bound(s, 0));
  const bool failed = vn_check_last_error(nullptr);
  std::lock_guard<std::mutex> lock(readings->mutex);
  if (failed) {
    ++readings->failedReadings;
  } else {
    readings->bounds.push_back(bound);
  }
}

// The engines of a solve: the defaults, or the mixed-integer engine alone.
struct Engines {
  const char* name;
  bool minlpAlone;
};
constexpr Engines kEngines[] = {{"default engines", false}, {"mixed-integer engine alone", true}};
constexpr const char* kOtherEngines[] = {"ls", "nlp", "bb", "vrp", "scheduling"};

// Safety nets, not measures: a linear model is proven in a fraction of a
// second. A quadratic one need not be proven at all (the test then checks
// its bound and status only), so its solve gets less. The many times slower
// sanitized build gets more.
int timeLimit(Kind kind) {
  const int limit = kind == Kind::kLinear ? 20 : 5;
  return kUnderAddressSanitizer ? 6 * limit : limit;
}

// True when `bound` is on the side of `optimum` a dual bound must keep
// (below it for a minimisation), up to rounding of the doubles.
bool onTheRightSide(const Model& m, double bound, double optimum) {
  const double slack = 1e-9 * std::max(1.0, std::fabs(optimum));
  return m.maximise ? bound >= optimum - slack : bound <= optimum + slack;
}

// The relative gap the solution's status is judged by.
double relativeGap(double value, double bound) {
  return std::fabs(value - bound) / std::max({1.0, std::fabs(value), std::fabs(bound)});
}

class MinlpBoundOracleTest : public ApiTest {};

TEST_F(MinlpBoundOracleTest, BoundsNeverCutOffTheBruteForceOptimum) {
  std::mt19937 random(kSeed);
  for (int index = 0; index < kModels; ++index) {
    const Kind kind = index % 3 == 0 ? Kind::kLinear : index % 3 == 1 ? Kind::kConvexQuadratic : Kind::kNonConvexQuadratic;
    const Model m = randomModel(random, kind);
    const double optimum = bruteForceOptimum(m);
    ASSERT_TRUE(std::isfinite(optimum)) << m;
    for (const Engines& engines : kEngines) {
      SCOPED_TRACE(::testing::Message() << "model " << index << ", " << engines.name << ", optimum " << optimum
                                        << "\n" << m);
      OptimizerPtr optimizer = createOptimizer();
      VnOptimizer* o = optimizer.get();
      const BuiltModel built = build(o, m);
      VnAttributes* p = vn_params(o);
      vn_attrs_set_int(p, "verbosity", 0);
      vn_attrs_set_int(p, "timeLimit", timeLimit(m.kind));
      if (engines.minlpAlone) {
        for (const char* other : kOtherEngines) vn_attrs_set_int(p, other, 0);
      }
      const double gapLimit = vn_attrs_get_double(p, "gapLimit");
      BoundReadings readings;
      readings.doubleObjective = m.doubleObjective;
      VnCallbackOptions everySecond{};
      everySecond.timeBetweenTicks = 1;
      vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, readBound, &everySecond, &readings);
      vn_add_callback(o, VN_CALLBACK_PHASE_ENDED, readBound, &readings);
      vn_add_callback(o, VN_CALLBACK_SOLVE_ENDED, readBound, &readings);
      vn_close(o);
      vn_solve(o);
      expectNoError();

      EXPECT_EQ(readings.failedReadings, 0);
      EXPECT_FALSE(readings.bounds.empty()) << "no callback read the bound";
      for (const double bound : readings.bounds) {
        EXPECT_TRUE(onTheRightSide(m, bound, optimum)) << "bound read during the solve: " << bound;
      }
      VnSolution* s = vn_best_solution(o);
      ASSERT_NE(s, nullptr);
      const double bound = m.doubleObjective ? vn_solution_double_objective_bound(s, 0)
                                             : static_cast<double>(vn_solution_int_objective_bound(s, 0));
      EXPECT_TRUE(onTheRightSide(m, bound, optimum)) << "final bound " << bound;

      const VnSolutionStatus status = vn_solution_status(s);
      const double gap = vn_solution_objective_gap(s, 0);
      const bool feasible = status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
      EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << "the model has a feasible point";
      EXPECT_EQ(status == VN_SOLUTION_STATUS_OPTIMAL, feasible && gap <= gapLimit)
          << "status " << status << ", gap " << gap << ", gap limit " << gapLimit;
      if (m.kind == Kind::kLinear) {
        EXPECT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL) << "gap " << gap << ", bound " << bound;
        if (m.doubleObjective) {
          EXPECT_LE(relativeGap(bound, optimum), gapLimit) << "final bound " << bound;
        } else {
          EXPECT_EQ(bound, optimum);
        }
      }
      if (!feasible) continue;
      std::vector<std::int64_t> x;
      for (const int d : built.decisions) x.push_back(vn_solution_int_value(s, d));
      ASSERT_TRUE(satisfies(m, x)) << "the solution breaks a row";
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_GE(x[j], m.decisions[j].lower) << "x" << j;
        EXPECT_LE(x[j], m.decisions[j].upper) << "x" << j;
      }
      const double value = m.doubleObjective ? vn_solution_double_value(s, built.objective)
                                             : static_cast<double>(vn_solution_int_value(s, built.objective));
      EXPECT_EQ(value, objective(m, x)) << "objective value read back";
      EXPECT_TRUE(onTheRightSide(m, optimum, value)) << "value " << value << " beats the optimum";
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_LE(relativeGap(value, optimum), gapLimit) << "optimal value " << value;
      }
      expectNoError();
    }
  }
}

}  // namespace minlp_bound_oracle_test
}  // namespace vorlan::test
