// Reverse-sweep gradients: against central finite differences on random
// smooth DFFs, against the analytic gradients of a classic test problem,
// and the differentiability flag at kinks, branches and roundings.
#include "nonlinear/dff/ReverseDifferentiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace reverse_differentiator_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::nodesText;
using N = DffNodeType;

// A point of a DFF with its evaluator and differentiator.
struct Probe {
  explicit Probe(const LightDff& dff) : point(dff), evaluator(params, point), reverse(point) {}

  void setVariables(const std::vector<double>& x) {
    // Entries of x follow the order of dff->variables, not node ids. A shorter x leaves the
    // remaining variables at their previous values.
    for (std::size_t j = 0; j < x.size(); ++j) point.values[point.dff->variables[j]] = x[j];
    evaluator.evaluate();
  }
  // Re-evaluates the whole graph and leaves the point at x, so a later read of point.values sees
  // this x and not the one of an earlier gradientAt().
  double valueAt(const std::vector<double>& x, std::uint64_t node) {
    setVariables(x);
    return point.values[node];
  }
  // The gradient of `node` at x, seeded with 1.
  std::vector<double> gradientAt(const std::vector<double>& x, std::uint64_t node) {
    setVariables(x);
    // Adjoints left by an earlier call on the same Probe are cleared after the evaluation, so that
    // the seed on the node is the only nonzero one when the sweep starts.
    std::fill(point.adjoints.begin(), point.adjoints.end(), 0.0);
    point.adjoints[node] = 1.0;
    reverse.backward();
    // Returned by value, so the caller's gradient survives the next sweep. The differentiable flag
    // stays in reverse and has to be read before another gradientAt().
    return reverse.gradient;
  }

  // Members are initialised in declaration order: params and point come first because evaluator
  // and reverse are constructed from them.
  NlpParameters params;
  DffSolution point;
  DffEvaluator evaluator;
  ReverseDifferentiator reverse;
};

// A random DFF over `nbVariables` positive variables, printable: smooth
// operators, external calls, and Abs, SMax, Min and Pw, which are smooth
// away from their kinks (met with probability 0 at random points, except
// for an extremum over one operand picked twice).
// Every node keeps a positive value where an operand must be positive
// (divisors, bases of real powers, arguments of Sqrt and Log).
struct SmoothDff {
  SmoothDff(std::mt19937_64& rng, std::uint64_t nbVariables, std::uint64_t nbNodes) {
    std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
    std::vector<std::uint64_t> any;
    std::vector<std::uint64_t> positive;
    for (std::uint64_t j = 0; j < nbVariables; ++j) {
      const auto x = b.floatVar(0.5, 2.0);
      any.push_back(x);
      positive.push_back(x);
    }
    // Draws with replacement, so two picks for one node can return the same operand. For Min and
    // SMax this is where the ties come from.
    const auto pick = [&](const std::vector<std::uint64_t>& from) {
      return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    // Counts all nodes of the graph, helper nodes included, and one draw can add several (a Pw
    // adds its two arrays and itself). nbNodes is therefore a lower bound that the last draw may
    // overshoot.
    while (b.dff().nbNodes < nbVariables + nbNodes) {
      const int kind = std::uniform_int_distribution<int>(0, 18)(rng);
      const auto x = pick(any);
      const auto p = pick(positive);
      std::uint64_t node = 0;
      // Set only by kinds whose result is positive at each point of the domain. The others stay
      // out of the positive list even if they happen to be positive at some points.
      bool isPositive = false;
      switch (kind) {
        case 0: node = b.add(N::Sum, {x, pick(any), p}, {coefficient(rng)}); break;
        case 1: node = b.add(N::SSum, {x, pick(any)}, {coefficient(rng), coefficient(rng), coefficient(rng)}); break;
        case 2: node = b.add(N::Prod, {x, pick(any)}, {coefficient(rng)}); break;
        case 3: node = b.add(N::Prod, {x, pick(any), pick(any)}, {coefficient(rng)}); break;
        // The coefficient is a fixed 1.5 because a random one may be negative, which would break
        // the positivity claimed for the result.
        case 4: node = b.add(N::Prod, {p, pick(positive), pick(positive)}, {1.5}); isPositive = true; break;
        case 5: node = b.add(N::Div, {x, p}); break;
        // The base comes from the positive list since the exponent may be 1.5, which has no real
        // value at a negative base.
        case 6: node = b.add(N::Pow, {p, b.constant(std::uniform_int_distribution<int>(0, 1)(rng) ? 2.0 : 1.5)});
          isPositive = true; break;
        case 7: node = b.add(N::Sqrt, {p}); isPositive = true; break;
        // The inner Sin keeps the argument in [-1, 1], so the result stays between 1/e and e and
        // chains of Exp cannot blow up.
        case 8: node = b.add(N::Exp, {b.add(N::Sin, {x})}); isPositive = true; break;
        case 9: node = b.add(N::Log, {p}); break;
        case 10: node = b.add(N::Cos, {x}); break;
        // Sin bounds the argument to [-1, 1], inside (-pi/2, pi/2), so Tan never comes near a
        // pole.
        case 11: node = b.add(N::Tan, {b.add(N::Sin, {x})}); break;
        case 12: node = b.add(N::Prod, {x}, {coefficient(rng)}); break;
        case 14: node = b.add(N::Abs, {x}); break;
        // The last parameter is the constant candidate of the maximum. At -1e300 it loses to
        // values of ordinary size, so an operand decides; 1e300 plays the same part for Min below.
        case 15: node = b.add(N::SMax, {x, pick(any)}, {coefficient(rng), coefficient(rng), -1e300}); break;
        case 16: node = b.add(N::Min, {x, pick(any)}, {1e300}); break;
        case 17: {
          // The breakpoints are (-100, 3), (-1, -1), (0, 0.5), (2, 4) and (100, 2). At x = 1 the
          // value is 2.25 and the slope (4 - 0.5) / 2 = 1.75.
          const auto xs = b.add(N::CteA, {}, {-100, -1, 0, 2, 100});
          const auto ys = b.add(N::CteA, {}, {3, -1, 0.5, 4, 2});
          node = b.add(N::Pw, {xs, ys, x});
          break;
        }
        case 18: {
          // x * sin(y) through an external function.
          const auto ext = b.add(N::Ext);
          // The entry is keyed by the id of the Ext node, which the call then names as its first
          // operand. The operands after it become a[0] and a[1].
          b.dff().externalFunctions.emplace(
              ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a[0] * std::sin(a[1]); },
                                         [](const std::vector<double>& a, std::vector<double>& g) {
                                           g[0] = std::sin(a[1]);
                                           g[1] = a[0] * std::cos(a[1]);
                                         }});
          node = b.add(N::ExtCall, {ext, x, pick(any)});
          break;
        }
        // Also taken for kind 13, which has no case of its own.
        default: node = b.add(N::Sum, {p, pick(positive)}, {0.25}); isPositive = true; break;
      }
      // Only the outer node becomes an operand for later draws; inner nodes such as the Sin under
      // Exp or the constant exponents do not.
      any.push_back(node);
      if (isPositive) positive.push_back(node);
    }
    dff = b.build();
  }

  std::string text() const { return nodesText(*dff); }

  DffTestBuilder b;
  std::unique_ptr<LightDff> dff;
};

TEST(ReverseDifferentiatorTest, MatchesCentralDifferencesOnRandomDffs) {
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> inDomain(0.5, 2.0);
  std::size_t compared = 0;
  std::size_t kinks = 0;
  for (int instance = 0; instance < 100; ++instance) {
    const SmoothDff g(rng, 3, 12);
    Probe probe(*g.dff);
    std::vector<double> x(3);
    for (double& xj : x) xj = inDomain(rng);
    // The variables were added first and hold ids 0 to 2, so the computed nodes start at 3.
    for (std::uint64_t node = 3; node < g.dff->nbNodes; ++node) {
      const auto type = static_cast<N>(g.dff->nodeType(node));
      if (type == N::Cte || type == N::CteA || type == N::Ext) continue;
      const double value = probe.valueAt(x, node);
      // Large values spoil the difference quotient: near 1e8 the rounding error is about 1e-8, and
      // dividing it by 2h = 2e-6 makes it about 1e-2.
      if (!std::isfinite(value) || std::fabs(value) > 1e8) continue;
      const std::vector<double> gradient = probe.gradientAt(x, node);
      if (!probe.reverse.differentiable) {
        ++kinks;  // a tie of Min or SMax over one operand picked twice
        continue;
      }
      for (std::size_t j = 0; j < x.size(); ++j) {
        const double h = 1e-6 * std::max(1.0, std::fabs(x[j]));
        std::vector<double> up = x;
        std::vector<double> down = x;
        up[j] += h;
        down[j] -= h;
        const double difference = (probe.valueAt(up, node) - probe.valueAt(down, node)) / (2 * h);
        // The error is relative for derivatives above 1 in magnitude and absolute below: a
        // derivative of 200 may be off by 2e-4, one near 0 by 1e-6.
        const double scale = std::max({1.0, std::fabs(difference), std::fabs(gradient[j])});
        EXPECT_LT(std::fabs(gradient[j] - difference) / scale, 1e-6)
            << "node #" << node << ", variable " << j << ": " << gradient[j] << " vs " << difference << "\n"
            << g.text();
        ++compared;
      }
    }
  }
  // Guards against a test that passes because nearly everything was skipped.
  EXPECT_GT(compared, 2000u);
  // Ties are counted per node and comparisons per variable. With 3000 comparisons, at most 149
  // ties are accepted.
  EXPECT_LT(kinks * 20, compared);
}

// min x0 x3 (x0 + x1 + x2) + x2  s.t.  x0 x1 x2 x3 >= 25,  sum of squares = 40.
struct Hs071 {
  Hs071() {
    DffTestBuilder b;
    for (auto& x : xs) x = b.floatVar(1, 5);
    // The parameter list holds the constant term for Sum, while for Prod it holds the coefficient.
    const auto sum = b.add(N::Sum, {xs[0], xs[1], xs[2]}, {0});
    objective = b.add(N::Sum, {b.add(N::Prod, {xs[0], xs[3], sum}, {1}), xs[2]}, {0});
    product = b.add(N::Prod, {xs[0], xs[1], xs[2], xs[3]}, {1});
    inequality = b.add(N::Geq, {product, b.constant(25)});
    std::vector<std::uint64_t> squares;
    for (auto x : xs) squares.push_back(b.add(N::Pow, {x, b.constant(2)}));
    equality = b.add(N::Eq, {b.add(N::Sum, squares, {0}), b.constant(40)});
    // Registering the comparison as a constraint matters for the flag: the Leq and Gt cases
    // further down are not registered and expect differentiable to be false.
    b.constraint(inequality);
    b.constraint(equality);
    b.objective(objective, true);
    dff = b.build();
  }
  std::uint64_t xs[4];
  std::uint64_t objective, product, inequality, equality;
  std::unique_ptr<LightDff> dff;
};

TEST(ReverseDifferentiatorTest, AnalyticGradientsOfHs071) {
  const Hs071 m;
  Probe probe(*m.dff);
  const std::vector<double> x = {1, 5, 5, 1};
  // With x0 + x1 + x2 = 11, the derivatives are x3 * 11 + x0 * x3 = 12, x0 * x3 = 1, x0 * x3 + 1 =
  // 2 and x0 * 11 = 11. Small integers make exact comparison possible.
  EXPECT_EQ(probe.gradientAt(x, m.objective), (std::vector<double>{12, 1, 2, 11}));
  EXPECT_TRUE(probe.reverse.differentiable);
  EXPECT_EQ(probe.point.values[m.objective], 16.0);
  EXPECT_EQ(probe.gradientAt(x, m.product), (std::vector<double>{25, 5, 5, 25}));
  // A constraint a >= b passes the gradient of b - a (the row as h(x) <= 0).
  EXPECT_EQ(probe.gradientAt(x, m.inequality), (std::vector<double>{-25, -5, -5, -25}));
  EXPECT_TRUE(probe.reverse.differentiable);
  // The gradient of the left side minus 40 is 2 * xj. The point need not satisfy the row: its
  // squares sum to 52.
  EXPECT_EQ(probe.gradientAt(x, m.equality), (std::vector<double>{2, 10, 10, 2}));
  EXPECT_TRUE(probe.reverse.differentiable);
}

// The gradient and flag of the last node `build` adds, at x.
struct FlagCase {
  const char* name;
  // Returns the id of the node whose gradient is taken.
  std::function<std::uint64_t(DffTestBuilder&, std::uint64_t, std::uint64_t)> build;  // over variables x, y
  std::vector<double> at;
  std::vector<double> gradient;
  bool differentiable;
};

TEST(ReverseDifferentiatorTest, KinksBranchesAndRoundings) {
  // Some expected gradients are a convention rather than a derivative, and the flag then is false:
  // a Min tie goes to the first operand, Floor passes its adjoint through as if it were the
  // identity. In "Prod with one zero" the entry for x is 3 * 5 * 2 = 30, which dividing the
  // product by x = 0 could not give.
  const FlagCase cases[] = {
      {"Min tie", [](auto& b, auto x, auto y) { return b.add(N::Min, {x, y}, {10}); }, {1, 1}, {1, 0}, false},
      {"Min", [](auto& b, auto x, auto y) { return b.add(N::Min, {x, y}, {10}); }, {2, 1}, {0, 1}, true},
      {"Max by its constant", [](auto& b, auto x, auto y) { return b.add(N::Max, {x, y}, {10}); }, {2, 1}, {0, 0},
       true},
      {"SMax", [](auto& b, auto x, auto y) { return b.add(N::SMax, {x, y}, {3, -1, 0}); }, {2, 1}, {3, 0}, true},
      {"Abs at 0", [](auto& b, auto x, auto) { return b.add(N::Abs, {x}); }, {0, 0}, {0, 0}, false},
      {"Abs below 0", [](auto& b, auto x, auto) { return b.add(N::Abs, {x}); }, {-2, 0}, {-1, 0}, true},
      {"If(3) reads the then branch",
       [](auto& b, auto x, auto y) { return b.add(N::If, {b.constant(3), x, y}); }, {1, 1}, {1, 0}, false},
      {"If(-1) reads the then branch",
       [](auto& b, auto x, auto y) { return b.add(N::If, {b.constant(-1), x, y}); }, {1, 1}, {1, 0}, false},
      {"If(0) reads the else branch",
       [](auto& b, auto x, auto y) { return b.add(N::If, {b.constant(0), x, y}); }, {1, 1}, {0, 1}, false},
      {"Floor passes through", [](auto& b, auto x, auto) { return b.add(N::Floor, {x}); }, {1.5, 0}, {1, 0}, false},
      {"Leq not a constraint", [](auto& b, auto x, auto y) { return b.add(N::Leq, {x, y}); }, {1, 2}, {1, -1},
       false},
      {"Gt not a constraint", [](auto& b, auto x, auto y) { return b.add(N::Gt, {x, y}); }, {1, 2}, {-1, 1}, false},
      {"Prod with one zero", [](auto& b, auto x, auto y) { return b.add(N::Prod, {x, y, b.constant(2)}, {3}); },
       {0, 5}, {30, 0}, true},
      {"Prod with two zeros", [](auto& b, auto x, auto y) { return b.add(N::Prod, {x, y, b.constant(2)}, {3}); },
       {0, 0}, {0, 0}, true},
      {"Pow at base 0", [](auto& b, auto x, auto) { return b.add(N::Pow, {x, b.constant(3)}); }, {0, 0}, {0, 0},
       true},
      {"Pw inside a piece",
       [](auto& b, auto x, auto) {
         // The points (0, 0), (1, 1), (1, 5), (2, 7) contain a jump at 1. x = 1.5 lies between (1,
         // 5) and (2, 7), hence slope 2.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 5, 7}), x});
       },
       {1.5, 0}, {2, 0}, true},
      {"Pw at a breakpoint",
       [](auto& b, auto x, auto) {
         // x = 2 is the last breakpoint: the slope of the piece ending there is still reported,
         // but the flag drops.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 1, 2}), b.add(N::CteA, {}, {0, 1, 5, 7}), x});
       },
       {2, 0}, {2, 0}, false},
      {"Mod stops", [](auto& b, auto x, auto y) { return b.add(N::Mod, {x, y}); }, {7, 3}, {0, 0}, false},
      {"Huge adjoint", [](auto& b, auto x, auto) { return b.add(N::Prod, {x}, {1e40}); }, {1, 0}, {1e40, 0}, false},
  };
  for (const FlagCase& c : cases) {
    DffTestBuilder b;
    const auto x = b.floatVar();
    // Added even for cases that ignore it, so each gradient has two entries, x then y.
    const auto y = b.floatVar();
    const auto out = c.build(b, x, y);
    const auto dff = b.build();
    Probe probe(*dff);
    EXPECT_EQ(probe.gradientAt(c.at, out), c.gradient) << c.name;
    EXPECT_EQ(probe.reverse.differentiable != 0, c.differentiable) << c.name;
  }
}

TEST(ReverseDifferentiatorTest, IntegerVariablesMakeTheSweepNonDifferentiable) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto n = b.intVar(0, 3);
  const auto sum = b.add(N::Sum, {x, n}, {0});
  const auto dff = b.build();
  Probe probe(*dff);
  // The entry of the integer variable is 0 although the sum has slope 1 in it; the flag tells that
  // the gradient is incomplete.
  EXPECT_EQ(probe.gradientAt({2, 1}, sum), (std::vector<double>{1, 0}));
  EXPECT_FALSE(probe.reverse.differentiable);
}

// x * y through an external function whose gradient callable `gradient`.
std::vector<double> externalGradient(std::function<void(const std::vector<double>&, std::vector<double>&)> gradient,
                                     bool& differentiable) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto ext = b.add(N::Ext);
  const auto call = b.add(N::ExtCall, {ext, x, y});
  b.dff().externalFunctions.emplace(
      ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a[0] * a[1]; }, std::move(gradient)});
  const auto dff = b.build();
  Probe probe(*dff);
  const std::vector<double> g = probe.gradientAt({3, 4}, call);
  // The value comes from the first callable alone, so it must be 3 * 4 = 12 whatever the gradient
  // callable does.
  EXPECT_EQ(probe.point.values[call], 12.0);
  // Copied out because the Probe is destroyed on return.
  differentiable = probe.reverse.differentiable != 0;
  return g;
}

TEST(ReverseDifferentiatorTest, ExternalCallsUseTheGradientCallable) {
  bool differentiable = false;
  const auto exact = [](const std::vector<double>& a, std::vector<double>& g) {
    g[0] = a[1];
    g[1] = a[0];
  };
  // At (3, 4) the derivatives of x * y are y = 4 and x = 3.
  EXPECT_EQ(externalGradient(exact, differentiable), (std::vector<double>{4, 3}));
  EXPECT_TRUE(differentiable);
  // A callable that shrinks its output gives no derivative at all.
  const auto shrinking = [](const std::vector<double>&, std::vector<double>& g) { g.resize(1); };
  // Both entries must be 0, including the one whose slot the callable kept.
  EXPECT_EQ(externalGradient(shrinking, differentiable), (std::vector<double>{0, 0}));
  EXPECT_FALSE(differentiable);
  // An empty callable is not treated as a zero gradient: calling it throws, and the exception
  // passes through the sweep to the caller.
  EXPECT_THROW(externalGradient({}, differentiable), std::bad_function_call);
}

}  // namespace reverse_differentiator_test
}  // namespace vorlan
