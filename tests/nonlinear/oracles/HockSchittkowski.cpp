/*
 * Builds a small set of nonlinear test problems as expression graphs and measures objective and
 * violation at any given point. Each problem has a writer function that puts its formulas into a
 * Formula and its start, optimum and tolerances into an HsProblem; a table maps names to writers.
 * makeProblem looks the name up, runs the writer, builds the graph and only then creates the
 * solution over it. The two measuring functions share one helper that evaluates the whole graph at
 * a point in a fresh DffSolution, so neither changes the problem's own solution.
 */
#include "nonlinear/oracles/HockSchittkowski.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "../dff/DffTestBuilder.h"

namespace vorlan {
namespace hock_schittkowski {

namespace detail {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using N = DffNodeType;
using Node = std::uint64_t;

// Writes the formulas of one problem into a DffTestBuilder: weighted sums,
// products, powers and the rows e >= 0, e <= 0, e = 0 of the statements.
class Formula {
public:
  // Variables are created in the order of the bounds. start, optimalPoint and the points passed to
  // objectiveAt follow this order, so a writer must create its variables in the problem's
  // numbering: x[0] is x1.
  std::vector<Node> variables(const std::vector<std::pair<double, double>>& bounds) {
    std::vector<Node> x;
    for (const auto& [lo, hi] : bounds) x.push_back(b_.floatVar(lo, hi));
    return x;
  }
  std::vector<Node> variables(std::size_t n, double lo, double hi) {
    return variables(std::vector<std::pair<double, double>>(n, {lo, hi}));
  }
  // c0 + sum c_k * term_k.
  Node sum(const std::vector<std::pair<double, Node>>& terms, double c0 = 0.0) {
    // An SSum node takes one weight per operand and then the constant, so constants is one longer
    // than operands. sqShift(x, 10) passes the operand x with constants {1, -10}, which is x - 10,
    // and squares it.
    std::vector<Node> operands;
    std::vector<double> constants;
    for (const auto& [c, node] : terms) {
      constants.push_back(c);
      operands.push_back(node);
    }
    constants.push_back(c0);
    return b_.add(N::SSum, operands, constants);
  }
  // The single constant of a Prod node is the factor in front of the product.
  Node prod(const std::vector<Node>& factors, double c = 1.0) { return b_.add(N::Prod, factors, {c}); }
  // The exponent is a constant node of its own, the second operand of Pow.
  Node pow(Node base, double exponent) { return b_.add(N::Pow, {base, b_.constant(exponent)}); }
  Node sq(Node base) { return pow(base, 2.0); }
  // (x - c)^2.
  Node sqShift(Node x, double c) { return sq(sum({{1.0, x}}, -c)); }

  void geq(Node e, double rhs = 0.0) { row(N::Geq, e, rhs); }
  void leq(Node e, double rhs = 0.0) { row(N::Leq, e, rhs); }
  void eq(Node e, double rhs = 0.0) { row(N::Eq, e, rhs); }
  void minimize(Node f) { b_.objective(f, true); }

  std::unique_ptr<LightDff> build() { return b_.build(); }

private:
  // The expression is operand 0 and the right-hand side operand 1. rowViolation reads them in that
  // order, and swapping them would reverse the sense of Geq and Leq.
  void row(N type, Node e, double rhs) { b_.constraint(b_.add(type, {e, b_.constant(rhs)})); }

  DffTestBuilder b_;
};

// min x1 x4 (x1 + x2 + x3) + x3  s.t.  x1 x2 x3 x4 >= 25,
// x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5.
void hs071(Formula& m, HsProblem& p) {
  const auto x = m.variables(4, 1.0, 5.0);
  // x1 + x2 + x3 is one node used as a factor of the objective's product. At the start (1, 5, 5,
  // 1) it is 11, so the objective is 1 * 1 * 11 + 5 = 16.
  const Node s = m.sum({{1.0, x[0]}, {1.0, x[1]}, {1.0, x[2]}});
  m.minimize(m.sum({{1.0, m.prod({x[0], x[3], s})}, {1.0, x[2]}}));
  m.geq(m.prod({x[0], x[1], x[2], x[3]}), 25.0);
  m.eq(m.sum({{1.0, m.sq(x[0])}, {1.0, m.sq(x[1])}, {1.0, m.sq(x[2])}, {1.0, m.sq(x[3])}}), 40.0);
  p.start = {1.0, 5.0, 5.0, 1.0};
  p.optimum = 17.0140173;
  p.optimalPoint = {1.0, 4.7429994, 3.8211503, 1.3794082};
  p.objectiveTolerance = 5e-8;
  // The point is given to seven decimals, so the equation on the squares can only be met to about
  // that precision; zero would be too strict here.
  p.feasibilityTolerance = 2e-6;
}

// min 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3
// s.t. 3 - x1 - x2 - 2x3 >= 0, x >= 0.
void hs035(Formula& m, HsProblem& p) {
  const auto x = m.variables(3, 0.0, kInf);
  m.minimize(m.sum({{-8.0, x[0]},
                    {-6.0, x[1]},
                    {-4.0, x[2]},
                    {2.0, m.sq(x[0])},
                    {2.0, m.sq(x[1])},
                    {1.0, m.sq(x[2])},
                    {2.0, m.prod({x[0], x[1]})},
                    {2.0, m.prod({x[0], x[2]})}},
                   9.0));
  // The row's constant 3 sits in the sum and the right-hand side stays 0. At x* the row is active:
  // 3 - 4/3 - 7/9 - 8/9 = 0.
  m.geq(m.sum({{-1.0, x[0]}, {-1.0, x[1]}, {-2.0, x[2]}}, 3.0));
  p.start = {0.5, 0.5, 0.5};
  p.optimum = 1.0 / 9.0;
  p.optimalPoint = {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0};
  // The optimal point consists of thirds and ninths, which binary doubles cannot hold exactly,
  // hence a tolerance just above rounding error.
  p.objectiveTolerance = 1e-14;
  p.feasibilityTolerance = 1e-14;
}

// min 100(x2 - x1^2)^2 + (1 - x1)^2 + 90(x4 - x3^2)^2 + (1 - x3)^2
//     + 10.1((x2 - 1)^2 + (x4 - 1)^2) + 19.8(x2 - 1)(x4 - 1)
// s.t. -10 <= x <= 10.
void hs038(Formula& m, HsProblem& p) {
  const auto x = m.variables(4, -10.0, 10.0);
  const Node a = m.sum({{1.0, x[1]}, {-1.0, m.sq(x[0])}});
  const Node b = m.sum({{1.0, x[3]}, {-1.0, m.sq(x[2])}});
  // u and v each serve a square and the mixed product, so x2 - 1 and x4 - 1 appear once in the
  // graph.
  const Node u = m.sum({{1.0, x[1]}}, -1.0);
  const Node v = m.sum({{1.0, x[3]}}, -1.0);
  m.minimize(m.sum({{100.0, m.sq(a)},
                    {1.0, m.sqShift(x[0], 1.0)},
                    {90.0, m.sq(b)},
                    {1.0, m.sqShift(x[2], 1.0)},
                    {10.1, m.sq(u)},
                    {10.1, m.sq(v)},
                    {19.8, m.prod({u, v})}}));
  p.start = {-3.0, -1.0, -3.0, -1.0};
  p.optimum = 0.0;
  p.optimalPoint = {1.0, 1.0, 1.0, 1.0};
  // At (1, 1, 1, 1) each squared or multiplied difference is exactly 0, so the optimum can be
  // demanded without tolerance.
  p.objectiveTolerance = 0.0;
  p.feasibilityTolerance = 0.0;
}

// min x1 - x2 - x3 - x1x3 + x1x4 + x2x3 - x2x4
// s.t. six linear rows >= 0, x >= 0.
void hs044(Formula& m, HsProblem& p) {
  const auto x = m.variables(4, 0.0, kInf);
  m.minimize(m.sum({{1.0, x[0]},
                    {-1.0, x[1]},
                    {-1.0, x[2]},
                    {-1.0, m.prod({x[0], x[2]})},
                    {1.0, m.prod({x[0], x[3]})},
                    {1.0, m.prod({x[1], x[2]})},
                    {-1.0, m.prod({x[1], x[3]})}}));
  // The first three rows couple x1 and x2, the last three x3 and x4; the two pairs meet only in
  // the objective's products. At x* = (0, 3, 0, 4) the rows are 2, 9, 0, 4, 0 and 1.
  m.geq(m.sum({{-1.0, x[0]}, {-2.0, x[1]}}, 8.0));
  m.geq(m.sum({{-4.0, x[0]}, {-1.0, x[1]}}, 12.0));
  m.geq(m.sum({{-3.0, x[0]}, {-4.0, x[1]}}, 12.0));
  m.geq(m.sum({{-2.0, x[2]}, {-1.0, x[3]}}, 8.0));
  m.geq(m.sum({{-1.0, x[2]}, {-2.0, x[3]}}, 8.0));
  m.geq(m.sum({{-1.0, x[2]}, {-1.0, x[3]}}, 5.0));
  p.start = {0.0, 0.0, 0.0, 0.0};
  // -3 from the linear term and -3 * 4 from x2x4 give -15. All values are small integers, so the
  // arithmetic is exact and both tolerances can be 0.
  p.optimum = -15.0;
  p.optimalPoint = {0.0, 3.0, 0.0, 4.0};
  p.objectiveTolerance = 0.0;
  p.feasibilityTolerance = 0.0;
}

// min x1^2 + 0.5x2^2 + x3^2 + 0.5x4^2 - x1x3 + x3x4 - x1 - 3x2 + x3 - x4
// s.t. three linear rows >= 0, x >= 0.
void hs076(Formula& m, HsProblem& p) {
  const auto x = m.variables(4, 0.0, kInf);
  m.minimize(m.sum({{1.0, m.sq(x[0])},
                    {0.5, m.sq(x[1])},
                    {1.0, m.sq(x[2])},
                    {0.5, m.sq(x[3])},
                    {-1.0, m.prod({x[0], x[2]})},
                    {1.0, m.prod({x[2], x[3]})},
                    {-1.0, x[0]},
                    {-3.0, x[1]},
                    {1.0, x[2]},
                    {-1.0, x[3]}}));
  m.geq(m.sum({{-1.0, x[0]}, {-2.0, x[1]}, {-1.0, x[2]}, {-1.0, x[3]}}, 5.0));
  m.geq(m.sum({{-3.0, x[0]}, {-1.0, x[1]}, {-2.0, x[2]}, {1.0, x[3]}}, 4.0));
  // The statement x2 + 4x3 >= 1.5 is written as x2 + 4x3 - 1.5 >= 0, so the constant changes sign.
  m.geq(m.sum({{1.0, x[1]}, {4.0, x[2]}}, -1.5));
  p.start = {0.5, 0.5, 0.5, 0.5};
  p.optimum = -4.681818;
  p.optimalPoint = {0.2727273, 2.090909, 0.0, 0.5454545};
  p.objectiveTolerance = 1e-7;  // f* has seven digits
  // The rounding of x* falls on the feasible side: the first row is about 2e-7 there instead of 0,
  // so no violation has to be allowed.
  p.feasibilityTolerance = 0.0;
}

// min (x1 - 10)^2 + 5(x2 - 12)^2 + x3^4 + 3(x4 - 11)^2 + 10x5^6 + 7x6^2
//     + x7^4 - 4x6x7 - 10x6 - 8x7
// s.t. four polynomial rows >= 0, x free.
void hs100(Formula& m, HsProblem& p) {
  // With no finite bound on any variable, only the four rows can be violated.
  const auto x = m.variables(7, -kInf, kInf);
  m.minimize(m.sum({{1.0, m.sqShift(x[0], 10.0)},
                    {5.0, m.sqShift(x[1], 12.0)},
                    {1.0, m.pow(x[2], 4.0)},
                    {3.0, m.sqShift(x[3], 11.0)},
                    {10.0, m.pow(x[4], 6.0)},
                    {7.0, m.sq(x[5])},
                    {1.0, m.pow(x[6], 4.0)},
                    {-4.0, m.prod({x[5], x[6]})},
                    {-10.0, x[5]},
                    {-8.0, x[6]}}));
  // The constant 127 is the last argument of sum, not a right-hand side. At the start (1, 2, 0, 4,
  // 0, 1, 1) the row is 127 - 2 - 48 - 64 = 13.
  m.geq(m.sum({{-2.0, m.sq(x[0])}, {-3.0, m.pow(x[1], 4.0)}, {-1.0, x[2]}, {-4.0, m.sq(x[3])}, {-5.0, x[4]}},
              127.0));
  m.geq(m.sum({{-7.0, x[0]}, {-3.0, x[1]}, {-10.0, m.sq(x[2])}, {-1.0, x[3]}, {1.0, x[4]}}, 282.0));
  m.geq(m.sum({{-23.0, x[0]}, {-1.0, m.sq(x[1])}, {-6.0, m.sq(x[5])}, {8.0, x[6]}}, 196.0));
  m.geq(m.sum({{-4.0, m.sq(x[0])},
               {-1.0, m.sq(x[1])},
               {3.0, m.prod({x[0], x[1]})},
               {-2.0, m.sq(x[2])},
               {-5.0, x[5]},
               {11.0, x[6]}}));
  p.start = {1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0};
  p.optimum = 680.6300573;
  p.optimalPoint = {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227};
  p.objectiveTolerance = 1.5e-7;
  p.feasibilityTolerance = 0.0;
}

// min x1 + x2 + x3 s.t. three linear and three bilinear rows >= 0,
// 100 <= x1 <= 10000, 1000 <= x2, x3 <= 10000, 10 <= x4..x8 <= 1000.
void hs106(Formula& m, HsProblem& p) {
  const auto x = m.variables({{100.0, 10000.0},
                              {1000.0, 10000.0},
                              {1000.0, 10000.0},
                              {10.0, 1000.0},
                              {10.0, 1000.0},
                              {10.0, 1000.0},
                              {10.0, 1000.0},
                              {10.0, 1000.0}});
  m.minimize(m.sum({{1.0, x[0]}, {1.0, x[1]}, {1.0, x[2]}}));
  // The first three rows are scaled so that their constant is 1. At x* x4 + x6 = 182.01770 +
  // 217.98230 = 400, and 1 - 0.0025 * 400 = 0, so the row is active.
  m.geq(m.sum({{-0.0025, x[3]}, {-0.0025, x[5]}}, 1.0));
  m.geq(m.sum({{-0.0025, x[4]}, {-0.0025, x[6]}, {0.0025, x[3]}}, 1.0));
  m.geq(m.sum({{-0.01, x[7]}, {0.01, x[4]}}, 1.0));
  // The bilinear rows keep their large coefficients, so their violations are on a far larger scale
  // than those of the linear rows above, and one absolute tolerance has to cover both.
  m.geq(m.sum({{1.0, m.prod({x[0], x[5]})}, {-833.33252, x[3]}, {-100.0, x[0]}}, 83333.333));
  m.geq(m.sum({{1.0, m.prod({x[1], x[6]})}, {-1250.0, x[4]}, {-1.0, m.prod({x[1], x[3]})}, {1250.0, x[3]}}));
  m.geq(m.sum({{1.0, m.prod({x[2], x[7]})}, {-1.0, m.prod({x[2], x[4]})}, {2500.0, x[4]}}, -1250000.0));
  p.start = {5000.0, 5000.0, 5000.0, 200.0, 350.0, 150.0, 225.0, 425.0};
  p.optimum = 7049.24802;
  p.optimalPoint = {579.30669, 1359.9707, 5109.9707, 182.01770, 295.60117, 217.98230, 286.41653, 395.60117};
  p.objectiveTolerance = 2e-8;
  // Eight digits of x* against rows whose terms reach 5e6.
  p.feasibilityTolerance = 1e-2;
}

// min sum over the five periods k of 2.3 x_3k+1 + 0.0001 x_3k+1^2
//     + 1.7 x_3k+2 + 0.0001 x_3k+2^2 + 2.2 x_3k+3 + 0.00015 x_3k+3^2
// s.t. twelve two-sided ramp rows, five demand rows >= 0 and the bounds.
void hs118(Formula& m, HsProblem& p) {
  // Three variables per period, stored one period after another: period k holds x[3k], x[3k + 1]
  // and x[3k + 2]. The first period has its own ranges, the other four share theirs.
  std::vector<std::pair<double, double>> bounds = {{8.0, 21.0}, {43.0, 57.0}, {3.0, 16.0}};
  for (int k = 1; k < 5; ++k) bounds.insert(bounds.end(), {{0.0, 90.0}, {0.0, 120.0}, {0.0, 60.0}});
  const auto x = m.variables(bounds);
  std::vector<std::pair<double, Node>> terms;
  const double linear[3] = {2.3, 1.7, 2.2};
  const double quadratic[3] = {0.0001, 0.0001, 0.00015};
  for (std::size_t j = 0; j < 15; ++j) {
    // j % 3 picks the cost of the variable's place within its period. x[7] is the second variable
    // of period 2 and costs 1.7 x + 0.0001 x^2.
    terms.push_back({linear[j % 3], x[j]});
    terms.push_back({quadratic[j % 3], m.sq(x[j])});
  }
  m.minimize(m.sum(terms));
  const double upper[3] = {13.0, 14.0, 13.0};
  for (std::size_t j = 3; j < 15; ++j) {
    // j - 3 is the same place one period earlier, so the loop starts at 3. The shifted change must
    // lie in [0, 13] or [0, 14], which lets a variable fall by at most 7 and rise by 6 or 7.
    const Node ramp = m.sum({{1.0, x[j]}, {-1.0, x[j - 3]}}, 7.0);
    // Both sides use the same ramp node but are separate rows: 12 * 2 ramp rows and 5 demand rows
    // make 29 inequalities.
    m.geq(ramp);
    m.leq(ramp, upper[j % 3]);
  }
  const double demand[5] = {60.0, 50.0, 70.0, 85.0, 100.0};
  for (std::size_t k = 0; k < 5; ++k) {
    // At x* the demands are met exactly, for example 8 + 49 + 3 = 60 in the first period and 5 +
    // 77 + 18 = 100 in the last.
    m.geq(m.sum({{1.0, x[3 * k]}, {1.0, x[3 * k + 1]}, {1.0, x[3 * k + 2]}}, -demand[k]));
  }
  p.start = {20.0, 55.0, 15.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0};
  p.optimum = 664.82045;
  p.optimalPoint = {8.0, 49.0, 3.0, 1.0, 56.0, 0.0, 1.0, 63.0, 6.0, 3.0, 70.0, 12.0, 5.0, 77.0, 18.0};
  p.objectiveTolerance = 1e-12;
  p.feasibilityTolerance = 0.0;
}

// A problem's name and the function that fills both its graph and its figures.
struct Entry {
  const char* name;
  void (*write)(Formula&, HsProblem&);
};

// The order here is the order of problemNames, which the tests compare with their own table; a new
// problem needs an entry in both.
constexpr Entry kProblems[] = {
    {"HS071", hs071}, {"HS035", hs035}, {"HS038", hs038}, {"HS044", hs044},
    {"HS076", hs076}, {"HS100", hs100}, {"HS106", hs106}, {"HS118", hs118},
};

// Evaluates the graph at x into a fresh point.
DffSolution evaluated(const LightDff& dff, std::span<const double> x) {
  // Checked before anything is written, because the loop below uses the position in x as an index
  // into the graph's variables.
  if (x.size() != dff.nbVariables) {
    throw std::invalid_argument("A point of this problem has " + std::to_string(dff.nbVariables) + " values, not " +
                                std::to_string(x.size()) + ".");
  }
  const NlpParameters parameters;
  DffSolution point(dff);
  DffEvaluator evaluator(parameters, point);
  // values is indexed by node, not by variable number, so each coordinate goes through
  // dff.variables. They must be set before evaluate, which computes the other nodes from them.
  for (std::size_t j = 0; j < x.size(); ++j) point.values[dff.variables[j]] = x[j];
  evaluator.evaluate();
  return point;
}

double rowViolation(const LightDff& dff, const DffSolution& point, std::uint64_t row) {
  const double a = point.values[dff.operand(row, 0)];
  const double b = point.values[dff.operand(row, 1)];
  switch (static_cast<N>(dff.nodeType(row))) {
    case N::Eq: return std::abs(a - b);
    case N::Leq: return std::max(0.0, a - b);
    case N::Geq: return std::max(0.0, b - a);
    default: throw std::logic_error("A problem row is Eq, Leq or Geq.");
  }
}

}  // namespace detail

const std::vector<std::string>& problemNames() {
  // Built on the first call and kept for the program's lifetime, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const detail::Entry& e : detail::kProblems) all.emplace_back(e.name);
    return all;
  }();
  return names;
}

HsProblem makeProblem(std::string_view name) {
  for (const detail::Entry& e : detail::kProblems) {
    // The match is exact and case-sensitive: "hs071" finds nothing and ends in the exception
    // below.
    if (name != e.name) continue;
    HsProblem p;
    p.name = e.name;
    detail::Formula formula;
    e.write(formula, p);
    // The writer must have run before build. The solution refers to *p.dff, so it comes last; the
    // graph lives on the heap and keeps its address when p is returned by move.
    p.dff = formula.build();
    p.solution = std::make_unique<DffSolution>(*p.dff);
    return p;
  }
  throw std::invalid_argument("There is no Hock-Schittkowski problem named \"" + std::string(name) + "\" here.");
}

double objectiveAt(const LightDff& dff, std::span<const double> x) {
  // Guarantees that objectives[0] below exists and is the only candidate; a graph without an
  // objective is refused too.
  if (dff.nbObjectives != 1) throw std::invalid_argument("The graph must have exactly one objective.");
  return detail::evaluated(dff, x).values[dff.objectives[0]];
}

double maxViolationAt(const LightDff& dff, std::span<const double> x) {
  // One evaluation serves all rows. It also checks the size of x, which the loop over the bounds
  // relies on.
  const DffSolution point = detail::evaluated(dff, x);
  double worst = 0.0;
  for (const std::uint64_t row : dff.constraints) {
    const double v = detail::rowViolation(dff, point, row);
    if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
    worst = std::max(worst, v);
  }
  for (std::size_t j = 0; j < x.size(); ++j) {
    const std::uint64_t node = dff.variables[j];
    // Both differences are negative or zero inside the bounds, so they leave worst alone. An
    // infinite bound gives minus infinity and never counts for a finite x.
    worst = std::max({worst, dff.lower[node] - x[j], x[j] - dff.upper[node]});
  }
  return worst;
}

}  // namespace hock_schittkowski
}  // namespace vorlan
