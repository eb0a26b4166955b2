// Oracles for the quadratizator on random graphs (fixed seeds): exact forms
// against the evaluator, Taylor forms against the reverse-sweep gradient and
// central finite differences of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/NodeQuadratizator.h"
#include "nonlinear/dff/ReverseDifferentiator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace node_quadratizator_oracle_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;

// Builds expression graphs, evaluates them at a point, lets NodeQuadratizator turn their nodes
// into quadratic forms, and compares those forms with numbers obtained another way. A graph
// generator feeds evaluateAt, which fills a DffSolution; the quadratizator works on that same
// solution, so the point has to be evaluated before quadratize or refresh runs. Polynomial graphs
// are checked through exactForm at points far from the evaluated one, smooth graphs through
// checkTaylor at the evaluated point only. Forms describe a change of value, not the value itself,
// so the checks subtract or add a base value. The random generators and their tests share the
// variable count below.
constexpr std::uint64_t kVariables = 4;

// Writes x into the slots of the variable nodes, then recomputes the graph's values in s. Calling
// it again on the same solution moves the point, which is how a later refresh gets new values.
// Variables beyond x.size() keep what s already held.
void evaluateAt(const LightDff& dff, DffSolution& s, const std::vector<double>& x) {
  for (std::size_t j = 0; j < x.size(); ++j) s.values[dff.variables[j]] = x[j];
  NlpParameters p;
  DffEvaluator evaluator(p, s);
  evaluator.evaluate();
}

double uniform(std::mt19937_64& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
// The result lies in 0 to n - 1, so n must be at least 1: for n = 0 the unsigned n - 1 would wrap
// to the largest value.
std::uint64_t pick(std::mt19937_64& rng, std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
double coefficient(std::mt19937_64& rng) {
  // The magnitude is at least 0.25 before the sign is drawn, so the result is never zero and can
  // serve as a divisor in the polynomial generator.
  const double c = uniform(rng, 0.25, 2.0);
  return pick(rng, 2) == 0 ? c : -c;
}

// A random polynomial graph of degree at most 2: sums, scaled sums,
// products, squares, divisions by constants, constants and variables, with
// an objective on the last node and a constraint between two nodes.
std::unique_ptr<LightDff> randomPolynomialDff(std::mt19937_64& rng, std::string& text) {
  // nodes and degree run in parallel and are indexed by position, while the entries of nodes are
  // graph ids. The two differ once a helper constant, such as the exponent of a square, is added
  // to the graph without being pushed.
  DffTestBuilder b;
  std::vector<std::uint64_t> nodes;
  std::vector<int> degree;
  const auto push = [&](std::uint64_t n, int d, const std::string& what) {
    nodes.push_back(n);
    degree.push_back(d);
    text += "n" + std::to_string(n) + " = " + what + "\n";
  };
  for (std::uint64_t j = 0; j < kVariables; ++j) push(b.floatVar(), 1, "x" + std::to_string(j));
  const auto name = [](std::uint64_t n) { return "n" + std::to_string(n); };
  for (int step = 0; step < 14; ++step) {
    const std::uint64_t rule = pick(rng, 6);
    const auto any = [&]() { return pick(rng, nodes.size()); };
    // Redraws until a node of degree at most d turns up. It ends because the variables, of degree
    // 1, are in the list from the start and callers pass d of 1 or 2; with d = 0 it could spin
    // forever when no constant has been drawn.
    const auto atMost = [&](int d) {
      for (;;) {
        const std::uint64_t k = any();
        if (degree[k] <= d) return k;
      }
    };
    if (rule == 0) {
      const double c = coefficient(rng);
      push(b.constant(c), 0, "const " + std::to_string(c));
    } else if (rule == 1 || rule == 2) {
      // A sum takes 1 to 4 operands, and the same node may be drawn more than once, so repeated
      // operands are covered too. The degree of the sum is the largest operand degree.
      const std::uint64_t m = 1 + pick(rng, 4);
      std::vector<std::uint64_t> ops;
      std::vector<double> cs;
      std::string what = rule == 1 ? "sum" : "ssum";
      int d = 0;
      for (std::uint64_t k = 0; k < m; ++k) {
        const std::uint64_t o = any();
        ops.push_back(nodes[o]);
        d = std::max(d, degree[o]);
        if (rule == 2) cs.push_back(coefficient(rng));
        what += " " + name(nodes[o]) + (rule == 2 ? "*" + std::to_string(cs.back()) : "");
      }
      // The constant goes last. A scaled sum of two operands therefore gets three numbers, {c_a,
      // c_b, c0}, while a plain sum gets {c0} alone because no factors were pushed for rule 1.
      const double c0 = coefficient(rng);
      cs.push_back(c0);
      push(b.add(rule == 1 ? N::Sum : N::SSum, ops, cs), d, what + " + " + std::to_string(c0));
    } else if (rule == 3) {
      const std::uint64_t a = atMost(1);  // leaves a variable as a possible partner
      const std::uint64_t o = atMost(2 - degree[a]);
      const double c0 = coefficient(rng);
      // Degrees add up here, and the choice of the second factor keeps the total within 2: a
      // factor of degree 1 leaves room for 1, and a constant factor leaves room for a node that is
      // already quadratic.
      push(b.add(N::Prod, {nodes[a], nodes[o]}, {c0}), degree[a] + degree[o],
           "prod " + std::to_string(c0) + " " + name(nodes[a]) + " " + name(nodes[o]));
    } else if (rule == 4) {
      const std::uint64_t o = atMost(1);
      push(b.add(N::Pow, {nodes[o], b.constant(2.0)}), 2 * degree[o], "square " + name(nodes[o]));
    } else {
      const std::uint64_t o = any();
      const double c = coefficient(rng);
      push(b.add(N::Div, {nodes[o], b.constant(c)}), degree[o], name(nodes[o]) + " / " + std::to_string(c));
    }
  }
  // Each of the 14 steps pushes one node, so the list holds 4 + 14 = 18 entries. The constraint
  // below draws from positions 4 to 17, which skips the variables; both sides may be the same
  // node.
  b.objective(nodes.back(), true);
  const std::uint64_t l = b.add(N::Leq, {nodes[kVariables + pick(rng, 14)], nodes[kVariables + pick(rng, 14)]});
  b.constraint(l);
  text += "objective n" + std::to_string(nodes.back()) + ", constraint n" + std::to_string(l) + "\n";
  return b.build();
}

TEST(NodeQuadratizatorOracle, ExactFormsReproduceNodeValuesAtRandomPoints) {
  // One generator feeds all instances in turn, so an extra draw anywhere in the graph builder
  // changes every later graph and point, and with them the count asserted at the end.
  std::mt19937_64 rng(20261219);
  std::uint64_t checked = 0;
  for (int instance = 0; instance < 60; ++instance) {
    std::string text;
    std::unique_ptr<LightDff> dff = randomPolynomialDff(rng, text);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + text);
    DffSolution origin(*dff);
    // The values at 0 are the base to subtract, since the forms leave out constants. The
    // quadratizator itself gets a different point, 0.5, so a form that wrongly depended on its
    // point would not match the values at the random trials.
    evaluateAt(*dff, origin, std::vector<double>(kVariables, 0.0));
    DffSolution point(*dff);
    evaluateAt(*dff, point, std::vector<double>(kVariables, 0.5));
    NlpParameters p;
    NodeQuadratizator q(point, p);
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    ASSERT_TRUE(q.valid);
    ASSERT_TRUE(q.otherNodes.empty());
    // The objective keeps its form (it has no user).
    const std::uint64_t objective = dff->objectives[0];
    // An objective with equal values at 0 and at 0.5, such as a constant node, passes without a
    // retained form.
    ASSERT_TRUE(q.retained[objective] || origin.values[objective] == point.values[objective]);
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<double> x(kVariables);
      for (double& v : x) v = uniform(rng, -3.0, 3.0);
      DffSolution at(*dff);
      evaluateAt(*dff, at, x);
      for (std::uint64_t n = 0; n < dff->nbNodes; ++n) {
        if (!q.retained[n]) continue;
        // Exact forms carry no constant: they give the change from 0. A
        // constraint's form is that of operand 0 minus operand 1.
        const auto change = [&](std::uint64_t m) { return at.values[m] - origin.values[m]; };
        const double expected = dff->nodeType(n) == dffCode(N::Leq)
                                    ? change(dff->firstOperand(n)) - change(dff->secondOperand(n))
                                    : change(n);
        const double got = q.exactForm(n).evaluate(x);
        // The expected change is a difference of two values and loses digits when they nearly
        // cancel, so the tolerance follows the size of both values and not that of the change. It
        // comes to 6.4e-11 times the scale.
        const double scale = std::max(1.0, std::fabs(at.values[n]) + std::fabs(origin.values[n]));
        EXPECT_NEAR(got, expected, 1e-12 * scale * 64) << "node " << n << " trial " << trial;
        ++checked;
      }
    }
  }
  // There are 60 * 5 = 300 trials, so a count above 400 can only be reached if some graphs retain
  // more than one node. This keeps the loop from passing by skipping nearly everything.
  EXPECT_GT(checked, 400u);
}

// A random smooth graph over positive variables: exp, log, sqrt, sin, cos,
// powers, products, divisions and sums; log, sqrt and divisions only meet
// positive operands. The objective sums the last three nodes, and one
// inequality compares two nodes.
std::unique_ptr<LightDff> randomSmoothDff(std::mt19937_64& rng, std::string& text) {
  DffTestBuilder b;
  std::vector<std::uint64_t> nodes;
  // Tells whether a node is known to be positive on the variables' range. False only means that
  // this is not known: a product of two negative nodes stays false.
  std::vector<bool> positive;
  const auto name = [](std::uint64_t n) { return "n" + std::to_string(n); };
  const auto push = [&](std::uint64_t n, bool pos, const std::string& what) {
    nodes.push_back(n);
    positive.push_back(pos);
    text += name(n) + " = " + what + "\n";
  };
  for (std::uint64_t j = 0; j < kVariables; ++j) push(b.floatVar(0.5, 2.0), true, "x" + std::to_string(j));
  // Ends because the four variables are pushed with the flag set before this is first called.
  const auto anyPositive = [&]() {
    for (;;) {
      const std::uint64_t k = pick(rng, nodes.size());
      if (positive[k]) return k;
    }
  };
  const auto recent = [&]() { return pick(rng, nodes.size()) ; };
  for (int step = 0; step < 12; ++step) {
    const std::uint64_t rule = pick(rng, 10);
    if (rule == 0) {
      const std::uint64_t o = recent();
      // The factor 0.3 slows the growth when exponentials are nested: an operand of 10 gives
      // exp(3), about 20, instead of exp(10), about 22026.
      push(b.add(N::Exp, {b.add(N::SSum, {nodes[o]}, {0.3, 0.0})}), true, "exp 0.3*" + name(nodes[o]));
    } else if (rule == 1) {
      const std::uint64_t o = anyPositive();
      // A logarithm is not marked positive, since it is negative for operands below 1: log 0.6 is
      // about -0.51.
      push(b.add(N::Log, {nodes[o]}), false, "log " + name(nodes[o]));
    } else if (rule == 2) {
      const std::uint64_t o = anyPositive();
      push(b.add(N::Sqrt, {nodes[o]}), true, "sqrt " + name(nodes[o]));
    } else if (rule == 3 || rule == 4) {
      const std::uint64_t o = recent();
      push(b.add(rule == 3 ? N::Sin : N::Cos, {nodes[o]}), false, (rule == 3 ? "sin " : "cos ") + name(nodes[o]));
    } else if (rule == 5) {
      const std::uint64_t o = anyPositive();
      // The exponent 2.5 needs a base that is not negative, which is why the operand comes from
      // anyPositive. The result is then positive as well.
      const double e = pick(rng, 2) == 0 ? 2.0 : 2.5;
      push(b.add(N::Pow, {nodes[o], b.constant(e)}), true, name(nodes[o]) + " ^ " + std::to_string(e));
    } else if (rule == 6) {
      const std::uint64_t m = 2 + pick(rng, 2);
      std::vector<std::uint64_t> ops;
      bool pos = true;
      std::string what = "prod";
      for (std::uint64_t k = 0; k < m; ++k) {
        const std::uint64_t o = recent();
        ops.push_back(nodes[o]);
        pos = pos && positive[o];
        what += " " + name(nodes[o]);
      }
      push(b.add(N::Prod, ops, {1.0}), pos, what);
    } else if (rule == 7) {
      const std::uint64_t a = recent();
      const std::uint64_t d = anyPositive();
      // The divisor is known to be positive, so the quotient takes its sign, and thus its flag,
      // from the numerator.
      push(b.add(N::Div, {nodes[a], nodes[d]}), positive[a], name(nodes[a]) + " / " + name(nodes[d]));
    } else {
      const std::uint64_t m = 1 + pick(rng, 4);
      std::vector<std::uint64_t> ops;
      std::vector<double> cs;
      std::string what = "ssum";
      for (std::uint64_t k = 0; k < m; ++k) {
        const std::uint64_t o = recent();
        ops.push_back(nodes[o]);
        cs.push_back(coefficient(rng));
        what += " " + name(nodes[o]) + "*" + std::to_string(cs.back());
      }
      // The scaled sum uses the drawn factors followed by the constant 0.5. The plain sum passes
      // only {0.5}, so its drawn factors appear in the text but have no effect on the graph; the
      // label at the end of the text tells which case applies.
      cs.push_back(0.5);
      push(b.add(rule == 8 ? N::SSum : N::Sum, ops, rule == 8 ? cs : std::vector<double>{0.5}), false,
           what + (rule == 8 ? " (scaled)" : " (plain)"));
    }
  }
  // k is 4 + 12 = 16, so the objective adds positions 15, 14 and 13. Summing several nodes makes
  // it likely that the forms of separate subgraphs have to be combined.
  const std::uint64_t k = nodes.size();
  b.objective(b.add(N::Sum, {nodes[k - 1], nodes[k - 2], nodes[k - 3]}, {0.0}), true);
  const std::uint64_t l = b.add(N::Leq, {nodes[kVariables + pick(rng, 12)], nodes[kVariables + pick(rng, 12)]});
  b.constraint(l);
  text += "objective sum of the last three, constraint n" + std::to_string(l) + "\n";
  return b.build();
}

// A point of [0.6, 1.8]^kVariables, where the smooth instances are defined.
std::vector<double> smoothPoint(std::mt19937_64& rng) {
  // The box lies inside the variables' range of 0.5 to 2.0. The margin of at least 0.1 also holds
  // the shifted points of checkTaylor, which move a coordinate by 1.5e-3 at most.
  std::vector<double> x(kVariables);
  for (double& v : x) v = uniform(rng, 0.6, 1.8);
  return x;
}

// Whether node n's value at the evaluated point is finite and moderate
// enough for forms to be compared at it.
bool moderateValue(const DffSolution& point, std::uint64_t n) {
  return std::isfinite(point.values[n]) && std::fabs(point.values[n]) <= 1e6;
}

// The gradient of node a minus node b (b may be kDffNone) at x.
std::vector<double> gradientAt(const LightDff& dff, const std::vector<double>& x, std::uint64_t a, std::uint64_t b) {
  DffSolution s(dff);
  // Works on its own solution, so the caller's point and the forms built on it stay as they are
  // while checkTaylor probes shifted points.
  evaluateAt(dff, s, x);
  std::fill(s.adjoints.begin(), s.adjoints.end(), 0.0);
  // Seeding with += and -= makes a and b cancel when they are the same node, as a random
  // constraint can have: the seed is 1 - 1 = 0 and the gradient is zero. Node values must be
  // evaluated and adjoints cleared before the sweep.
  s.adjoints[a] += 1.0;
  if (b != kDffNone) s.adjoints[b] -= 1.0;
  ReverseDifferentiator r(s);
  r.backward();
  return r.gradient;
}

// Evaluates on a fresh solution, as gradientAt does. With b equal to kDffNone nothing is
// subtracted, so an objective and a constraint difference go through the same check.
double valueAt(const LightDff& dff, const std::vector<double>& x, std::uint64_t a, std::uint64_t b) {
  DffSolution s(dff);
  evaluateAt(dff, s, x);
  return s.values[a] - (b == kDffNone ? 0.0 : s.values[b]);
}

// Checks the form against the value, the gradient and the Hessian of
// (a - b) at x.
void checkTaylor(const LightDff& dff, const QuadraticExpression& f, const std::vector<double>& x, std::uint64_t a,
                 std::uint64_t b) {
  const std::uint64_t nv = dff.nbVariables;
  // The sparse terms are spread into a dense gradient and Hessian. Adding rather than assigning
  // keeps the result right if a variable or a pair occurs more than once.
  std::vector<double> g(nv, 0.0);
  std::vector<std::vector<double>> h(nv, std::vector<double>(nv, 0.0));
  for (const auto& t : f.linearTerms) g[t.variable] += t.coefficient;
  for (const auto& q : f.quadraticTerms) {
    // A term c * x_i * x_i has second derivative 2c, while c * x_i * x_j with i != j gives c in
    // both mirrored entries. So 0.5 x0^2 yields h[0][0] = 1, and 3 x0 x1 yields h[0][1] = h[1][0]
    // = 3.
    if (q.i == q.j) {
      h[q.i][q.i] += 2.0 * q.coefficient;
    } else {
      h[q.i][q.j] += q.coefficient;
      h[q.j][q.i] += q.coefficient;
    }
  }
  // The form holds only the change around x. A constant in it would be counted twice below, where
  // the value at x is added separately.
  EXPECT_EQ(f.constant, 0.0);
  const std::vector<double> exact = gradientAt(dff, x, a, b);
  for (std::uint64_t j = 0; j < nv; ++j) {
    EXPECT_NEAR(g[j], exact[j], 1e-10 * std::max(1.0, std::fabs(exact[j]))) << "gradient " << j;
  }
  for (std::uint64_t j = 0; j < nv; ++j) {
    // The step grows with the coordinate but never falls below 1e-5: x = 1.8 gives 1.8e-5, x = 0.2
    // gives 1e-5. Each pass of this loop checks one Hessian column with two gradient sweeps.
    const double step = 1e-5 * std::max(1.0, std::fabs(x[j]));
    std::vector<double> up = x, down = x;
    up[j] += step;
    down[j] -= step;
    const std::vector<double> gu = gradientAt(dff, up, a, b);
    const std::vector<double> gd = gradientAt(dff, down, a, b);
    for (std::uint64_t i = 0; i < nv; ++i) {
      // Differencing the gradient needs only first derivatives from the reverse sweep. Its
      // truncation and rounding errors are why the Hessian tolerance is 1e-5, against 1e-10 for
      // the gradient.
      const double fd = (gu[i] - gd[i]) / (2 * step);
      EXPECT_NEAR(h[i][j], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << "Hessian " << i << ", " << j;
    }
  }
  // The value: the model's change matches the function's to third order.
  std::vector<double> d(nv), moved = x;
  for (std::uint64_t j = 0; j < nv; ++j) {
    // The shifts repeat as -5e-4, 5e-4 and 1.5e-3, so no coordinate stays in place and both
    // directions occur.
    d[j] = 1e-3 * (static_cast<double>(j % 3) - 1.0 + 0.5);
    moved[j] += d[j];
  }
  const double v0 = valueAt(dff, x, a, b);
  const double v1 = valueAt(dff, moved, a, b);
  // The form is evaluated at the displacement d, not at the moved point. A shift of 1.5e-3 has a
  // cube of about 3.4e-9, which leaves the neglected third-order terms well below the tolerance
  // unless the third derivatives are large.
  EXPECT_NEAR(v0 + f.evaluate(d), v1, 1e-6 * std::max(1.0, std::fabs(v0)));
}

TEST(NodeQuadratizatorOracle, TaylorFormsMatchValueGradientAndHessianAtThePoint) {
  std::mt19937_64 rng(4711);
  int usable = 0;
  for (int instance = 0; instance < 60; ++instance) {
    std::string text;
    std::unique_ptr<LightDff> dff = randomSmoothDff(rng, text);
    std::vector<double> x = smoothPoint(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + text);
    DffSolution point(*dff);
    evaluateAt(*dff, point, x);
    const std::uint64_t objective = dff->objectives[0];
    // Graphs whose objective is infinite, NaN or above 1e6 in size are skipped, as finite
    // differences of such values say little. The count of usable instances makes sure that enough
    // remain.
    if (!moderateValue(point, objective)) continue;
    ++usable;
    NlpParameters p;
    NodeQuadratizator q(point, p);
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    // quadratize prepares the structure and refresh computes the forms at the current point;
    // objectiveForm and inequalityForms are read only after the refresh.
    ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
    EXPECT_TRUE(q.valid);
    {
      SCOPED_TRACE("objective");
      checkTaylor(*dff, *q.objectiveForm, x, objective, kDffNone);
    }
    {
      SCOPED_TRACE("constraint");
      const std::uint64_t c = dff->inequalities[0];
      checkTaylor(*dff, *q.inequalityForms[0], x, dff->firstOperand(c), dff->secondOperand(c));
    }
    // A second point through the refresh.
    x = smoothPoint(rng);
    // The same solution object is evaluated again, so the quadratizator sees the new values
    // without being rebuilt. Only refresh is needed, because the graph has not changed.
    evaluateAt(*dff, point, x);
    ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
    SCOPED_TRACE("refreshed objective");
    checkTaylor(*dff, *q.objectiveForm, x, objective, kDffNone);
  }
  // At least 41 of the 60 graphs must have been compared, so the test cannot pass by skipping
  // them.
  EXPECT_GT(usable, 40);
}

// Sums of large and small child forms: exp of two overlapping 40-term sums
// (merged directly into the root) and small children (appended to the
// root's pending accumulator), under a root that also reads a quadratic
// polynomial operand.
std::unique_ptr<LightDff> mergingDff(std::uint64_t nv) {
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (std::uint64_t j = 0; j < nv; ++j) x.push_back(b.floatVar());
  // Builds a scaled sum over the variables from position from up to, but not including, to. The
  // factors cycle through -0.1, -0.05, 0, 0.05, 0.1, 0.15 and 0.2, so some operands carry a zero
  // factor.
  const auto sumOf = [&](std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> ops(x.begin() + static_cast<std::ptrdiff_t>(from),
                                   x.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<double> cs;
    for (std::uint64_t k = 0; k < ops.size(); ++k) cs.push_back(0.05 * static_cast<double>(k % 7) - 0.1);
    cs.push_back(0.0);
    return b.add(N::SSum, ops, cs);
  };
  const auto big1 = b.add(N::Exp, {sumOf(0, 40)});
  // nv must be at least 40, or nv - 40 wraps around. With nv = 50 the two sums cover variables 0
  // to 39 and 10 to 49 and share 30 of them; with nv = 60 they share 20.
  const auto big2 = b.add(N::Exp, {sumOf(nv - 40, nv)});
  const auto small = b.add(N::Sin, {x[3]});
  const auto small2 = b.add(N::Log, {b.add(N::Sum, {x[7], x[8]}, {3.0})});
  const auto poly = b.add(N::Prod, {x[1], x[nv - 1]}, {2.0});
  b.objective(b.add(N::Sum, {small, big1, small2, big2, poly}, {0.0}), true);
  // big1 is read by the objective and by this constraint, so its form has two users and must still
  // be intact for the second one.
  b.constraint(b.add(N::Leq, {big1, b.constant(2.0)}));
  return b.build();
}

TEST(NodeQuadratizatorOracle, MergedSumsMatchGradientAndHessian) {
  std::unique_ptr<LightDff> dff = mergingDff(50);
  std::vector<double> x(dff->nbVariables);
  for (std::uint64_t j = 0; j < x.size(); ++j) x[j] = 0.1 * static_cast<double>(j % 5) + 0.2;
  DffSolution point(*dff);
  evaluateAt(*dff, point, x);
  NlpParameters p;
  NodeQuadratizator q(point, p);
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_TRUE(q.valid);
  checkTaylor(*dff, *q.objectiveForm, x, dff->objectives[0], kDffNone);
  const std::uint64_t c = dff->inequalities[0];
  // The bound that follows is 2 * 820 = 1640 terms: 40 variables give 40 * 41 / 2 = 820 pairs with
  // i <= j, and both exponentials contribute a full set.
  checkTaylor(*dff, *q.inequalityForms[0], x, dff->firstOperand(c), dff->secondOperand(c));
  // Two dense 40-variable squares were held at once at the root.
  EXPECT_GE(q.peakTermCount, 2u * (40u * 41u / 2u));
}

TEST(NodeQuadratizatorOracle, SparseAccumulatorGivesTheDenseAccumulatorsForms) {
  std::unique_ptr<LightDff> dff = mergingDff(60);
  std::vector<double> x(dff->nbVariables);
  for (std::uint64_t j = 0; j < x.size(); ++j) x[j] = 0.07 * static_cast<double>(j % 9) + 0.3;
  DffSolution point(*dff);
  evaluateAt(*dff, point, x);
  NlpParameters p;
  NodeQuadratizator dense(point, p);
  NodeQuadratizator sparse(point, p);
  // The accumulator is allocated by the constructor, so it can be emptied before the first pass.
  // This assertion shows that the two objects really take different paths.
  ASSERT_FALSE(dense.denseAccumulator.empty());
  sparse.denseAccumulator.clear();  // as for a graph above 3000 variables
  ASSERT_EQ(dense.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(sparse.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(dense.refresh(), NodeQuadratizator::kDone);
  ASSERT_EQ(sparse.refresh(), NodeQuadratizator::kDone);
  const QuadraticExpression& a = *dense.objectiveForm;
  const QuadraticExpression& b = *sparse.objectiveForm;
  // Both paths must agree on the number and order of terms, not just on the sums. The sizes are
  // asserted first because the loops below index both forms with one counter.
  ASSERT_EQ(a.linearTerms.size(), b.linearTerms.size());
  ASSERT_EQ(a.quadraticTerms.size(), b.quadraticTerms.size());
  for (std::size_t k = 0; k < a.linearTerms.size(); ++k) {
    EXPECT_EQ(a.linearTerms[k].variable, b.linearTerms[k].variable);
    // The coefficients get a small tolerance instead of exact equality, so that the two
    // accumulators may round differently.
    EXPECT_NEAR(a.linearTerms[k].coefficient, b.linearTerms[k].coefficient, 1e-13);
  }
  for (std::size_t k = 0; k < a.quadraticTerms.size(); ++k) {
    EXPECT_EQ(a.quadraticTerms[k].i, b.quadraticTerms[k].i);
    EXPECT_EQ(a.quadraticTerms[k].j, b.quadraticTerms[k].j);
    EXPECT_NEAR(a.quadraticTerms[k].coefficient, b.quadraticTerms[k].coefficient, 1e-13);
  }
}

TEST(NodeQuadratizatorOracle, LinearOnlyFormsAreTheGradient) {
  std::mt19937_64 rng(99);
  int usable = 0;
  for (int instance = 0; instance < 40; ++instance) {
    std::string text;
    std::unique_ptr<LightDff> dff = randomSmoothDff(rng, text);
    std::vector<double> x = smoothPoint(rng);
    SCOPED_TRACE("instance " + std::to_string(instance) + "\n" + text);
    DffSolution point(*dff);
    evaluateAt(*dff, point, x);
    const std::uint64_t objective = dff->objectives[0];
    if (!moderateValue(point, objective)) continue;
    ++usable;
    NlpParameters p;
    NodeQuadratizator q(point, p);
    // Set before quadratize so that both passes run in this mode. The quadratic part must then be
    // empty even for graphs containing products, while the gradient stays as accurate as in the
    // full mode.
    q.linearOnly = 1;
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
    const QuadraticExpression& f = *q.objectiveForm;
    EXPECT_TRUE(f.quadraticTerms.empty());
    std::vector<double> g(kVariables, 0.0);
    for (const auto& t : f.linearTerms) g[t.variable] += t.coefficient;
    const std::vector<double> exact = gradientAt(*dff, x, objective, kDffNone);
    for (std::uint64_t j = 0; j < kVariables; ++j) {
      EXPECT_NEAR(g[j], exact[j], 1e-10 * std::max(1.0, std::fabs(exact[j]))) << "gradient " << j;
    }
  }
  EXPECT_GT(usable, 25);
}

}  // namespace node_quadratizator_oracle_test
}  // namespace vorlan
