// The interior-point DFF model against independent computations on random
// instances (fixed seeds): values against closed forms of the same
// functions, first derivatives against central differences of those forms,
// the Hessian of the Lagrangian against central differences of the model's
// own Lagrangian gradient, and the dual bound against convex QPs whose
// optimum and multipliers are known by construction (and checked on a
// grid).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/models/DffModelMachinery.h"
#include "nonlinear/models/IpmDffModel.h"
#include "../dff/DffTestBuilder.h"
#include "IpmDffModelFixture.h"

namespace vorlan {
namespace ipm_dff_model_oracle_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using dff_test_builder::nodesText;
using ipm_dff_model_fixture::ModelFixture;
using N = DffNodeType;
using Point = std::vector<double>;
using Function = std::function<double(const Point&)>;

// A node of the graph under construction with the closed form of its value.
struct Expr {
  // Node id handed out by the builder. It must describe the same expression as `value`, because
  // the tests compare what the model computes from the graph with what this closure returns.
  std::uint64_t node;
  Function value;
};

// Both helpers advance the shared generator, so the order of the draws defines the instances.
// Adding or moving one draw changes each instance after it. This one excludes `hi`, whereas `pick`
// includes both ends.
double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Random smooth models: sums of linear, bilinear and square terms, with
// exponentials, logarithms, square roots, quotients and products of them
// when `smooth` is set.
class RandomModel {
public:
  // Draws variables, objective, equalities and inequalities in that order and adds each row to the
  // graph as its closed form is stored. Index i in `equalities` or `inequalities` is therefore the
  // i-th row of that kind added to the builder.
  RandomModel(std::mt19937& rng, bool smooth) : rng_(rng), smooth_(smooth) {
    const int n = pick(rng_, 1, 4);
    for (int j = 0; j < n; ++j) {
      const int kind = pick(rng_, 0, 3);
      // Kind 0 is a free variable, 1 has only a lower bound, 2 only an upper bound and 3 both, so
      // the bound rows are tried with finite and unbounded sides.
      const double lo = kind == 1 || kind == 3 ? -3.0 : -kInf;
      const double hi = kind == 2 || kind == 3 ? 3.0 : kInf;
      vars_.push_back(b_.floatVar(lo, hi));
    }
    objective = expression();
    minimize = pick(rng_, 0, 1) == 1;
    b_.objective(objective.node, minimize);
    const int mE = pick(rng_, 0, 2);
    for (int i = 0; i < mE; ++i) {
      const Expr left = expression();
      const double c = uniform(rng_, -1, 1);
      const auto node = b_.add(N::Eq, {left.node, b_.constant(c)});
      b_.constraint(node);
      const Function f = left.value;
      // The constant moves to the left, so the row value is f(x) - c. With f(x) = 0.7 and c = 0.2
      // the model is expected to return 0.5.
      equalities.push_back([f, c](const Point& x) { return f(x) - c; });
    }
    const int mI = pick(rng_, 0, 3);
    const N types[] = {N::Leq, N::Lt, N::Geq, N::Gt};
    for (int i = 0; i < mI; ++i) {
      const N type = types[pick(rng_, 0, 3)];
      const Expr left = expression();
      Expr right;
      if (pick(rng_, 0, 1) == 0) {
        const double c = uniform(rng_, -1, 1);
        // A right side is either a constant or another random expression. In the second case
        // variables may occur on both sides, and the row's derivatives must combine the two.
        right = {b_.constant(c), [c](const Point&) { return c; }};
      } else {
        right = expression();
      }
      b_.constraint(b_.add(type, {left.node, right.node}));
      // Inequality rows are compared in the form h(x) <= 0, so a >= c becomes c - a. With a = 3
      // and c = 1 the row value is -2, which is satisfied. Strict and non-strict types share the
      // same form.
      const bool reversed = type == N::Geq || type == N::Gt;
      const Function a = left.value;
      const Function c = right.value;
      inequalities.push_back([a, c, reversed](const Point& x) { return reversed ? c(x) - a(x) : a(x) - c(x); });
    }
    dff = b_.build();
  }

  std::unique_ptr<LightDff> dff;
  // Objective as written in the graph, before any change of sign for maximisation. The test
  // applies the sign itself from `minimize`.
  Expr objective;
  bool minimize = true;
  std::vector<Function> equalities;
  std::vector<Function> inequalities;

private:
  std::uint64_t var(int j) const { return vars_[static_cast<std::size_t>(j)]; }
  int anyVariable() { return pick(rng_, 0, static_cast<int>(vars_.size()) - 1); }

  Expr square(int j) {
    return {b_.add(N::Pow, {var(j), b_.constant(2.0)}), [j](const Point& x) { return x[j] * x[j]; }};
  }
  // 1 + x_j^2
  Expr onePlusSquare(int j) {
    const Expr s = square(j);
    // The trailing number of a Sum is its constant offset. The result is at least 1 for real x,
    // which keeps the logarithm, square root and quotient built on it defined at the shifted
    // points of the differences too.
    return {b_.add(N::Sum, {s.node}, {1.0}), [j](const Point& x) { return 1.0 + x[j] * x[j]; }};
  }

  Expr term() {
    // Kinds 0 to 2 keep expressions at most quadratic, and 3 to 7 need `smooth_`. The indices i
    // and j are drawn independently and may coincide, so a product can have the same variable
    // twice and its derivatives must add up.
    const int kind = pick(rng_, 0, smooth_ ? 7 : 2);
    const int i = anyVariable();
    const int j = anyVariable();
    switch (kind) {
      case 0:
        return {var(i), [i](const Point& x) { return x[i]; }};
      case 1: {
        const double c = uniform(rng_, -2, 2);
        return {b_.add(N::Prod, {var(i), var(j)}, {c}), [i, j, c](const Point& x) { return c * x[i] * x[j]; }};
      }
      case 2:
        return square(i);
      case 3: {
        const double a = uniform(rng_, -0.5, 0.5);
        const double c = uniform(rng_, -0.5, 0.5);
        // An SSum takes one coefficient per operand and then the offset, here a*x_i + c*x_j + 0.1.
        // For |x| <= 1.5 the exponent stays within 1.6 in magnitude, so the exponential remains
        // below 5.
        const auto arg = b_.add(N::SSum, {var(i), var(j)}, {a, c, 0.1});
        return {b_.add(N::Exp, {arg}), [i, j, a, c](const Point& x) { return std::exp(a * x[i] + c * x[j] + 0.1); }};
      }
      case 4: {
        const Expr arg = onePlusSquare(i);
        return {b_.add(N::Log, {arg.node}), [i](const Point& x) { return std::log(1.0 + x[i] * x[i]); }};
      }
      case 5: {
        const auto scaled = b_.add(N::SSum, {var(j)}, {0.3, 0.0});
        const auto e = b_.add(N::Exp, {scaled});
        // The trailing 1.0 of a Prod is its factor. This term has a nonzero mixed second
        // derivative, 0.3 * exp(0.3 x_j), when i and j differ.
        return {b_.add(N::Prod, {var(i), e}, {1.0}), [i, j](const Point& x) { return x[i] * std::exp(0.3 * x[j]); }};
      }
      case 6: {
        const Expr den = onePlusSquare(j);
        return {b_.add(N::Div, {var(i), den.node}), [i, j](const Point& x) { return x[i] / (1.0 + x[j] * x[j]); }};
      }
      default: {
        const Expr arg = onePlusSquare(i);
        return {b_.add(N::Sqrt, {arg.node}), [i](const Point& x) { return std::sqrt(1.0 + x[i] * x[i]); }};
      }
    }
  }

  // c_0 + sum c_k term_k over one to three terms.
  Expr expression() {
    const int k = pick(rng_, 1, 3);
    std::vector<std::uint64_t> nodes;
    std::vector<double> coefs;
    std::vector<Function> parts;
    for (int t = 0; t < k; ++t) {
      const Expr e = term();
      nodes.push_back(e.node);
      coefs.push_back(uniform(rng_, -2, 2));
      parts.push_back(e.value);
    }
    const double c0 = uniform(rng_, -1, 1);
    // The graph needs the offset appended to the coefficients, while the closure keeps `coefs` and
    // `c0` apart. Both lists are captured by value because these locals end with the call.
    std::vector<double> constants = coefs;
    constants.push_back(c0);
    return {b_.add(N::SSum, nodes, constants), [parts, coefs, c0](const Point& x) {
              double s = c0;
              for (std::size_t t = 0; t < parts.size(); ++t) s += coefs[t] * parts[t](x);
              return s;
            }};
  }

  // Held by reference, so successive models continue one random stream instead of repeating the
  // same instance. The generator must outlive the model.
  std::mt19937& rng_;
  bool smooth_;
  DffTestBuilder b_;
  std::vector<std::uint64_t> vars_;
};

// Takes the point by value because it shifts one coordinate in place. The step grows with the
// coordinate: x_j = 0.5 gives 1e-5 and x_j = 20 gives 2e-4. The error is of second order in the
// step, plus rounding divided by the step.
double centralDifference(const Function& f, Point x, std::size_t j) {
  const double h = 1e-5 * std::max(1.0, std::fabs(x[j]));
  const double x0 = x[j];
  x[j] = x0 + h;
  const double up = f(x);
  x[j] = x0 - h;
  const double down = f(x);
  return (up - down) / (2 * h);
}

void expectNear(double actual, double expected, double relative, const std::string& what) {
  // The added 1 makes the tolerance absolute near zero and relative for large values. With
  // `relative` = 1e-6, an expected 0 allows 1e-6 and an expected 9 allows 1e-5.
  EXPECT_NEAR(actual, expected, relative * (1.0 + std::fabs(expected))) << what;
}

TEST(IpmDffModelOracle, ValuesAndDerivativesMatchClosedFormsAndDifferences) {
  std::mt19937 rng(20261219);
  for (int instance = 0; instance < 60; ++instance) {
    // Even instances are purely quadratic or linear and odd ones add the smooth functions, thirty
    // of each.
    const bool smooth = instance % 2 == 1;
    RandomModel r(rng, smooth);
    // The description must be taken before the graph is moved into the fixture below. The closed
    // forms do not refer to the graph and stay usable after the move.
    const std::string text = nodesText(*r.dff);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + text);
    // The model always minimises, so a maximised objective is expected negated: a value of 2 under
    // maximisation must come back as -2. The gradient check uses the same factor.
    const double s = r.minimize ? 1.0 : -1.0;
    const Function objective = r.objective.value;
    const std::vector<Function> eqs = r.equalities;
    const std::vector<Function> ineqs = r.inequalities;
    ModelFixture m(std::move(r.dff));
    ASSERT_NE(m.model, nullptr);
    const std::size_t n = m.n();
    const std::size_t rowsCount = m.mE() + m.mI();
    const std::vector<double>& lower = m.model->lowerBounds();
    const std::vector<double>& upper = m.model->upperBounds();
    for (int trial = 0; trial < 3; ++trial) {
      Point x(n);
      for (double& v : x) v = uniform(rng, -1.5, 1.5);
      // Values.
      expectNear(m.objective(x), s * objective(x), 1e-12, "objective");
      const std::vector<double> rows = m.rows(x);
      // The vector holds the equality rows, the inequality rows, then n lower-bound rows and n
      // upper-bound rows. The offsets used below depend on this layout.
      ASSERT_EQ(rows.size(), rowsCount + 2 * n);
      for (std::size_t i = 0; i < eqs.size(); ++i) expectNear(rows[i], eqs[i](x), 1e-12, "equality");
      for (std::size_t i = 0; i < ineqs.size(); ++i) {
        expectNear(rows[m.mE() + i], ineqs[i](x), 1e-12, "inequality");
      }
      for (std::size_t j = 0; j < n; ++j) {
        // Compared exactly, since each entry is a single subtraction. Exact comparison also
        // accepts equal infinities, where a difference-based tolerance would produce NaN.
        EXPECT_EQ(rows[rowsCount + j], lower[j] - x[j]);
        EXPECT_EQ(rows[rowsCount + n + j], x[j] - upper[j]);
      }
      // First derivatives.
      const std::vector<double> g = m.gradient(x);
      const auto jac = m.jacobian(x);
      for (std::size_t j = 0; j < n; ++j) {
        const Function scaled = [&](const Point& p) { return s * objective(p); };
        expectNear(g[j], centralDifference(scaled, x, j), 1e-6, "gradient " + std::to_string(j));
        for (std::size_t i = 0; i < rowsCount; ++i) {
          // Picks the closed form matching Jacobian row i. With two equalities, row 3 is the
          // inequality at index 1.
          const Function& row = i < eqs.size() ? eqs[i] : ineqs[i - eqs.size()];
          expectNear(jac[i][j], centralDifference(row, x, j), 1e-6,
                     "Jacobian (" + std::to_string(i) + ", " + std::to_string(j) + ")");
        }
      }
      // Second derivatives of the Lagrangian.
      std::vector<double> y(rowsCount);
      // Either sign is fine for inequality multipliers here, because the Hessian of the Lagrangian
      // is linear in y and the check does not depend on optimality.
      for (double& v : y) v = uniform(rng, -2, 2);
      const auto hessian = m.hessian(x, y);
      for (std::size_t j = 0; j < n; ++j) {
        Point up = x;
        Point down = x;
        const double h = 1e-5 * std::max(1.0, std::fabs(x[j]));
        up[j] += h;
        down[j] -= h;
        // The multipliers stay fixed while x moves along coordinate j, so the difference gives
        // column j of the Hessian. Bound rows can be left out because they are linear. The
        // gradients and Jacobian used here were compared with closed forms above, and differencing
        // them once is more accurate than differencing values twice.
        const std::vector<double> gUp = m.lagrangianGradient(up, y);
        const std::vector<double> gDown = m.lagrangianGradient(down, y);
        for (std::size_t i = 0; i < n; ++i) {
          expectNear(hessian[i][j], (gUp[i] - gDown[i]) / (2 * h), 1e-5,
                     "Hessian (" + std::to_string(i) + ", " + std::to_string(j) + ")");
        }
      }
    }
  }
}

// A convex QP min 1/2 x'Qx + c'x over a box with linear rows a'x <= b,
// optionally a ball |x - p|^2 <= rho and a linear equality, built so that
// a chosen x* with chosen multipliers satisfies the optimality conditions.
struct KnownQp {
  std::size_t n = 0;
  std::vector<std::vector<double>> q;
  std::vector<double> c;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> xStar;
  std::vector<double> multipliers;  // equalities first, as the model orders them
  std::vector<Function> rows;       // in the same order, h <= 0 and g = 0
  std::size_t nbEqualities = 0;
  // Optimal value in the minimisation sense, computed last because it needs the final `c`.
  double fStar = 0.0;
  // The test moves this graph into the fixture and goes on using the other fields.
  std::unique_ptr<LightDff> dff;

  double objective(const Point& x) const {
    double f = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      f += c[i] * x[i];
      // The double loop meets each off-diagonal pair twice, hence the half. For Q = [[2, 1], [1,
      // 2]] and x = (1, 1) the quadratic part is 0.5 * 6 = 3.
      for (std::size_t j = 0; j < n; ++j) f += 0.5 * q[i][j] * x[i] * x[j];
    }
    return f;
  }
};

// Works backwards from the answer: it picks x*, decides which bounds and rows are active there,
// gives those positive multipliers (an equality takes either sign), and solves the stationarity
// condition for `c`. Convexity then makes x* a global minimiser, so no solver is needed to know
// f*.
KnownQp randomKnownQp(std::mt19937& rng, std::ostringstream& description) {
  KnownQp p;
  const std::size_t n = static_cast<std::size_t>(pick(rng, 1, 2));
  p.n = n;
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  for (auto& row : a) {
    for (double& v : row) v = uniform(rng, -1, 1);
  }
  // Q is A'A plus this shift on the diagonal, so it is positive semidefinite. With the shift its
  // smallest eigenvalue is at least 0.2, and without it Q may be nearly singular.
  const double shift = pick(rng, 0, 1) == 0 ? 0.0 : 0.2;
  p.q.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t k = 0; k < n; ++k) p.q[i][j] += a[k][i] * a[k][j];
    }
    p.q[i][i] += shift;
  }
  for (std::size_t j = 0; j < n; ++j) p.xStar.push_back(uniform(rng, -1, 1));
  // The gradient of the objective at x* must be minus the multiplier sum.
  std::vector<double> needed(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    const int kind = pick(rng, 0, 2);
    const double x = p.xStar[j];
    if (kind == 0) {
      p.lower.push_back(x - uniform(rng, 0.3, 1.5));
      p.upper.push_back(x + uniform(rng, 0.3, 1.5));
    } else if (kind == 1) {  // lower bound active, z_L > 0
      p.lower.push_back(x);
      p.upper.push_back(x + uniform(rng, 0.5, 2));
      // The bound multiplier enters `needed` but is not recorded. The test passes row multipliers
      // only, so the dual bound has to reach f* without being given z_L or z_U.
      needed[j] += uniform(rng, 0.1, 2);
    } else {  // upper bound active, z_U > 0
      p.lower.push_back(x - uniform(rng, 0.5, 2));
      p.upper.push_back(x);
      needed[j] -= uniform(rng, 0.1, 2);
    }
  }
  DffTestBuilder b;
  std::vector<std::uint64_t> vars;
  for (std::size_t j = 0; j < n; ++j) vars.push_back(b.floatVar(p.lower[j], p.upper[j]));
  const auto linear = [&](const std::vector<double>& coefs, double c0) {
    std::vector<double> constants = coefs;
    constants.push_back(c0);
    return b.add(N::SSum, vars, constants);
  };
  const auto dot = [](const std::vector<double>& u, const Point& x) {
    double s = 0.0;
    for (std::size_t j = 0; j < u.size(); ++j) s += u[j] * x[j];
    return s;
  };
  std::vector<double> multipliersE;
  std::vector<double> multipliersI;
  std::vector<Function> rowsE;
  std::vector<Function> rowsI;
  // Equality e'x = e'x* with a multiplier of either sign.
  if (n == 2 && pick(rng, 0, 2) == 0) {
    // The second coefficient is at least 0.2, so the equality never degenerates to 0 = 0.
    std::vector<double> e = {uniform(rng, -1, 1), uniform(rng, 0.2, 1)};
    const double rhs = dot(e, p.xStar);
    const double lambda = uniform(rng, -2, 2);
    b.constraint(b.add(N::Eq, {linear(e, 0.0), b.constant(rhs)}));
    for (std::size_t j = 0; j < n; ++j) needed[j] -= lambda * e[j];
    multipliersE.push_back(lambda);
    rowsE.push_back([e, rhs, dot](const Point& x) { return dot(e, x) - rhs; });
    description << "equality " << e[0] << " " << e[1] << " = " << rhs << ", lambda " << lambda << "\n";
  }
  const int nbLinear = pick(rng, 0, 2);
  for (int k = 0; k < nbLinear; ++k) {
    std::vector<double> row(n);
    for (double& v : row) v = uniform(rng, -1, 1);
    const bool active = pick(rng, 0, 1) == 1;
    // Complementarity decides both numbers. An active row passes through x* and has a positive
    // multiplier. An inactive one keeps slack and gets mu = 0: a'x* = 0.3 with slack 0.5 gives rhs
    // = 0.8 and a row value of -0.5 at x*.
    const double rhs = dot(row, p.xStar) + (active ? 0.0 : uniform(rng, 0.2, 1));
    const double mu = active ? uniform(rng, 0.1, 2) : 0.0;
    // a'x <= rhs, written either way round.
    const auto ax = linear(row, 0.0);
    if (pick(rng, 0, 1) == 0) {
      b.constraint(b.add(N::Leq, {ax, b.constant(rhs)}));
    } else {
      // Writing rhs >= a'x gives the same row value a'x - rhs, so `mu` and the closure stored
      // below hold for both forms.
      b.constraint(b.add(N::Geq, {b.constant(rhs), ax}));
    }
    for (std::size_t j = 0; j < n; ++j) needed[j] -= mu * row[j];
    multipliersI.push_back(mu);
    rowsI.push_back([row, rhs, dot](const Point& x) { return dot(row, x) - rhs; });
    description << "row " << row[0] << (n > 1 ? " " + std::to_string(row[1]) : "") << " <= " << rhs << ", mu "
                << mu << "\n";
  }
  if (pick(rng, 0, 1) == 1) {
    std::vector<double> centre(n);
    for (double& v : centre) v = uniform(rng, -1.5, 1.5);
    double radius2 = 0.0;
    // The squared distance from the centre to x* puts x* on the sphere. An inactive ball is then
    // enlarged so that x* lies strictly inside.
    for (std::size_t j = 0; j < n; ++j) radius2 += (p.xStar[j] - centre[j]) * (p.xStar[j] - centre[j]);
    const bool active = pick(rng, 0, 1) == 1;
    radius2 += active ? 0.0 : uniform(rng, 0.2, 1);
    const double mu = active ? uniform(rng, 0.1, 2) : 0.0;
    std::vector<std::uint64_t> squares;
    for (std::size_t j = 0; j < n; ++j) {
      const auto shifted = b.add(N::Sum, {vars[j]}, {-centre[j]});
      squares.push_back(b.add(N::Pow, {shifted, b.constant(2.0)}));
    }
    b.constraint(b.add(N::Leq, {b.add(N::Sum, squares, {0.0}), b.constant(radius2)}));
    // The gradient of |x - p|^2 at x* is 2(x* - p), which the multiplier scales.
    for (std::size_t j = 0; j < n; ++j) needed[j] -= mu * 2 * (p.xStar[j] - centre[j]);
    multipliersI.push_back(mu);
    rowsI.push_back([centre, radius2](const Point& x) {
      double s = -radius2;
      for (std::size_t j = 0; j < x.size(); ++j) s += (x[j] - centre[j]) * (x[j] - centre[j]);
      return s;
    });
    description << "ball centre " << centre[0] << " radius^2 " << radius2 << ", mu " << mu << "\n";
  }
  // c = needed - Q x*.
  p.c = needed;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) p.c[i] -= p.q[i][j] * p.xStar[j];
  }
  // The objective 1/2 x'Qx + c'x as a sum of squares, products and
  // variables; maximised as its negation half of the time.
  const bool minimize = pick(rng, 0, 1) == 1;
  // Under maximisation the graph holds -f and the model negates it again. Its objective is f in
  // both cases, and `fStar` needs no sign change.
  const double sign = minimize ? 1.0 : -1.0;
  std::vector<std::uint64_t> terms;
  std::vector<double> coefs;
  for (std::size_t i = 0; i < n; ++i) {
    terms.push_back(b.add(N::Pow, {vars[i], b.constant(2.0)}));
    coefs.push_back(sign * 0.5 * p.q[i][i]);
    for (std::size_t j = i + 1; j < n; ++j) {
      terms.push_back(b.add(N::Prod, {vars[i], vars[j]}, {1.0}));
      // Full q_ij without the half, because the pair (i, j) with i < j is written once here but
      // occurs twice in x'Qx.
      coefs.push_back(sign * p.q[i][j]);
    }
    terms.push_back(vars[i]);
    coefs.push_back(sign * p.c[i]);
  }
  coefs.push_back(0.0);
  b.objective(b.add(N::SSum, terms, coefs), minimize);
  p.dff = b.build();
  p.nbEqualities = multipliersE.size();
  p.multipliers = multipliersE;
  // Multipliers and rows are joined in the same order, equalities first. The two lists must stay
  // aligned with each other and with the order of the model's rows.
  p.multipliers.insert(p.multipliers.end(), multipliersI.begin(), multipliersI.end());
  p.rows = rowsE;
  p.rows.insert(p.rows.end(), rowsI.begin(), rowsI.end());
  p.fStar = p.objective(p.xStar);
  description << (minimize ? "min" : "max of the negation") << ", x*";
  for (double v : p.xStar) description << " " << v;
  description << ", box";
  for (std::size_t j = 0; j < n; ++j) description << " [" << p.lower[j] << ", " << p.upper[j] << "]";
  description << ", f* " << p.fStar << "\n";
  return p;
}

// The smallest objective over the feasible points of a regular grid of the
// box (+inf when none is feasible).
double gridMinimum(const KnownQp& p, int steps) {
  double best = kInf;
  Point x(p.n);
  const auto feasible = [&](const Point& z) {
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      if (p.rows[i](z) > 1e-12) return false;
    }
    return true;
  };
  const auto at = [&](std::size_t j, int k) {
    // Runs from the lower bound at k = 0 to the upper bound at k = `steps`, so active bounds lie
    // on the grid. It needs a finite box, which `randomKnownQp` provides.
    return p.lower[j] + (p.upper[j] - p.lower[j]) * static_cast<double>(k) / steps;
  };
  if (p.n == 1) {
    for (int k = 0; k <= steps; ++k) {
      x[0] = at(0, k);
      if (feasible(x)) best = std::min(best, p.objective(x));
    }
    return best;
  }
  // Handles exactly two variables. With 600 steps it visits 601 * 601 = 361201 points.
  for (int k = 0; k <= steps; ++k) {
    for (int l = 0; l <= steps; ++l) {
      x[0] = at(0, k);
      x[1] = at(1, l);
      if (feasible(x)) best = std::min(best, p.objective(x));
    }
  }
  return best;
}

TEST(IpmDffModelOracle, DualBoundNeverExceedsTheOptimumAndReachesItAtTheOptimalPair) {
  std::mt19937 rng(7151);
  int withGrid = 0;
  for (int instance = 0; instance < 80; ++instance) {
    std::ostringstream description;
    KnownQp p = randomKnownQp(rng, description);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + description.str() + nodesText(*p.dff));
    ModelFixture m(std::move(p.dff));
    ASSERT_NE(m.model, nullptr);
    // A requirement for the rest: Q is positive semidefinite, the maximised form is concave, and
    // the rows are linear or a ball, so the model must report each instance as convex.
    ASSERT_TRUE(m.model->isConvex());
    const double scale = 1.0 + std::fabs(p.fStar);
    EXPECT_NEAR(m.dualBound(p.xStar, p.multipliers), p.fStar, 1e-6 * scale);
    EXPECT_NEAR(m.objective(p.xStar), p.fStar, 1e-12 * scale);
    // Any point (clipped into the box) and any multipliers, inequality
    // multipliers of either sign.
    for (int trial = 0; trial < 40; ++trial) {
      Point x(p.n);
      // Samples up to 1 beyond either bound, so points outside the box are tried as well.
      for (std::size_t j = 0; j < p.n; ++j) x[j] = uniform(rng, p.lower[j] - 1, p.upper[j] + 1);
      std::vector<double> y(p.multipliers.size());
      for (double& v : y) v = uniform(rng, -3, 3);
      const double bound = m.dualBound(x, y);
      // Weak duality: no choice of point and multipliers may give a bound above f*. The slack only
      // absorbs rounding and grows with the size of f*.
      EXPECT_LE(bound, p.fStar + 1e-9 * scale) << "trial " << trial;
      // x* satisfies all the rows and bounds, so each instance is feasible and a clearly positive
      // value would wrongly indicate infeasibility.
      EXPECT_LE(m.infeasibilityBound(x, y), 1e-9) << "trial " << trial;
    }
    // Without equalities the grid can find feasible points: none beats x*,
    // and the grid comes close to it.
    // (A region reduced to x* by opposing active rows has no grid point.)
    if (p.nbEqualities == 0) {
      const double grid = gridMinimum(p, p.n == 1 ? 20000 : 600);
      // Checks the construction itself rather than the model: a feasible grid point clearly below
      // f* would show that x* is not optimal.
      EXPECT_GE(grid, p.fStar - 1e-9 * scale);
      if (grid < kInf) {
        ++withGrid;
        // The grid usually misses x* and the points near it may be infeasible, so this side has a
        // much wider tolerance than the lower one.
        EXPECT_LE(grid, p.fStar + 0.05 * scale);
      }
    }
  }
  // Guards against an empty check: more than half of the 80 instances must have given a feasible
  // grid point.
  EXPECT_GT(withGrid, 40);
}

// The smallest eigenvalue of a small symmetric matrix by cyclic Jacobi
// rotations.
double smallestEigenvalue(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) off += a[i][j] * a[i][j];
    }
    // `off` sums squares over the upper triangle, so stopping here means each remaining
    // off-diagonal entry is below 1e-15 in magnitude.
    if (off < 1e-30) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        // Also avoids the division by zero in `theta`.
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller root of t^2 + 2 theta t - 1 = 0, the tangent of the angle that zeroes
        // a[p][q]. Zero counts as positive, otherwise equal diagonals would give no rotation. For
        // [[2, 1], [1, 2]], theta = 0 and t = 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1);
        const double sn = t * c;
        // Columns first, then rows, which together form J'AJ and keep the matrix symmetric. Both
        // old entries are saved because the first assignment overwrites one that the second still
        // needs.
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - sn * akq;
          a[k][q] = sn * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - sn * aqk;
          a[q][k] = sn * apk + c * aqk;
        }
      }
    }
  }
  double smallest = kInf;
  for (std::size_t i = 0; i < n; ++i) smallest = std::min(smallest, a[i][i]);
  return smallest;
}

TEST(IpmDffModelOracle, QuadraticFormVerdictMatchesEigenvalues) {
  std::mt19937 rng(424242);
  int semidefinite = 0;
  int indefinite = 0;
  for (int instance = 0; instance < 600; ++instance) {
    const std::size_t k = static_cast<std::size_t>(pick(rng, 1, 5));
    // Integer matrices: B'B (semidefinite, often singular) or symmetric
    // ones of any inertia; their eigenvalues keep clear of 0 unless 0.
    std::vector<std::vector<double>> q(k, std::vector<double>(k, 0.0));
    if (pick(rng, 0, 1) == 0) {
      // B has `rank` rows, so B'B has at most that rank and is singular whenever `rank` is below
      // k.
      const std::size_t rank = static_cast<std::size_t>(pick(rng, 1, static_cast<int>(k)));
      std::vector<std::vector<double>> bm(rank, std::vector<double>(k));
      for (auto& row : bm) {
        for (double& v : row) v = pick(rng, -2, 2);
      }
      for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
          for (std::size_t r = 0; r < rank; ++r) q[i][j] += bm[r][i] * bm[r][j];
        }
      }
    } else {
      for (std::size_t i = 0; i < k; ++i) {
        // Diagonal entries range from -1 to 5 and off-diagonal ones from -3 to 3, so both verdicts
        // can occur in this branch too.
        for (std::size_t j = i; j < k; ++j) q[i][j] = q[j][i] = pick(rng, -3, 3) + (i == j ? 2 : 0);
      }
    }
    const double lambda = smallestEigenvalue(q);
    // A zero eigenvalue may come out slightly negative through rounding and would then be labelled
    // indefinite. Such instances are skipped and count towards neither total.
    if (lambda < 0 && lambda > -1e-6) continue;  // too close to call
    const bool expected = lambda >= 0;
    // The form x'Qx as terms over variables spread among nbVariables,
    // off-diagonal pairs written in either order or split in two.
    const std::uint64_t nbVariables = pick(rng, 0, 1) == 0 ? k : 3 * k + 1;
    std::vector<std::uint64_t> variable(nbVariables);
    std::iota(variable.begin(), variable.end(), std::uint64_t{0});
    // Matrix row i then belongs to `variable[i]`. For k = 2 with 7 variables, two scattered
    // indices carry terms and the other five appear in none.
    std::shuffle(variable.begin(), variable.end(), rng);  // the first k are the matrix's
    QuadraticExpression form;
    std::ostringstream text;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = i; j < k; ++j) {
        // Zero entries give no term, so a zero matrix yields an empty form, which is expected to
        // count as convex.
        if (q[i][j] == 0.0) continue;
        // x'Qx contains q_ij and q_ji, so the single term for a pair has twice the entry. An entry
        // of 3 gives one term of 6, or two terms of 3 when split. A diagonal entry is never split.
        const double c = i == j ? q[i][i] : 2 * q[i][j];
        const int way = pick(rng, 0, 2);
        if (way == 2 && i != j) {
          form.quadraticTerms.push_back({variable[i], variable[j], c / 2});
          form.quadraticTerms.push_back({variable[j], variable[i], c / 2});
        } else if (way == 1) {
          form.quadraticTerms.push_back({variable[j], variable[i], c});
        } else {
          form.quadraticTerms.push_back({variable[i], variable[j], c});
        }
        text << " (" << i << ", " << j << ", " << c << ")";
      }
    }
    SCOPED_TRACE("instance " + std::to_string(instance) + ", smallest eigenvalue " + std::to_string(lambda) +
                 ", " + std::to_string(nbVariables) + " variables, terms" + text.str());
    EXPECT_EQ(quadraticFormIsConvex(form, nbVariables, false, 1e-10, {}), expected);
    QuadraticExpression negated = form;
    for (auto& t : negated.quadraticTerms) t.coefficient = -t.coefficient;
    // Negating the form and setting the flag must cancel out, so -x'Qx gets the same verdict as
    // x'Qx did above.
    EXPECT_EQ(quadraticFormIsConvex(negated, nbVariables, true, 1e-10, {}), expected);
    (expected ? semidefinite : indefinite) += 1;
  }
  // Both outcomes must occur often enough among the 600 instances, otherwise a function returning
  // one constant answer could nearly pass.
  EXPECT_GT(semidefinite, 150);
  EXPECT_GT(indefinite, 150);
}

}  // namespace ipm_dff_model_oracle_test
}  // namespace vorlan
