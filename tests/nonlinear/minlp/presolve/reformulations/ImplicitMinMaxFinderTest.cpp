// The implicit min/max finder: the bounds it sets on small models whose
// answer is known, and, on random integer models solved by enumeration,
// that every optimal point stays inside the bounds it leaves.
#include "nonlinear/minlp/presolve/reformulations/ImplicitMinMaxFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ImplicitMinMaxFinderTest {

// Checks the finder in two ways, both starting from an Instance, a plain description of a small
// model. build() turns it into a PresolveState, on which apply() runs once, and the tests then
// read the bounds left in model.domain. The table test compares them with bounds worked out by
// hand. The random test enumerates the optimal points from the same Instance, without using
// presolve, and requires each of them to lie inside the bounds. describe() prints the Instance
// into the failure trace.
constexpr double kInf = std::numeric_limits<double>::infinity();
using presolve_test_support::PresolveState;

struct Var {
  bool integer;
  double lo, hi;
};

// v is a position in Instance::vars, and build() passes it on unchanged as the model's variable
// index.
struct Term {
  std::uint64_t v;
  double a;
};

// terms + constant <= 0 (or == 0).
struct Row {
  // The right-hand side moves to the left: x0 + x1 <= 8 is stored with constant -8.
  std::vector<Term> terms;
  double constant;
  bool equality = false;
};

// Reads y = f(x), with y and x as positions in vars. p is the exponent and counts for Power only.
struct Relation {
  enum Kind { None, Exp, Power, OddCube } kind = None;
  std::uint64_t y = 0, x = 0;
  double p = 0.0;
};

struct Instance {
  std::vector<Var> vars;
  std::vector<Row> rows;
  std::vector<Term> objective;
  std::vector<Relation> relations;
};

// The kind is streamed as its enum number, so exp from x0 to x1 prints as "x1 = f1(x0, 0)".
std::string describe(const Instance& m) {
  std::ostringstream out;
  for (std::size_t v = 0; v < m.vars.size(); ++v) {
    out << "x" << v << (m.vars[v].integer ? " int " : " float ") << "[" << m.vars[v].lo << ", " << m.vars[v].hi
        << "]\n";
  }
  out << "min";
  for (const Term& t : m.objective) out << " + " << t.a << " x" << t.v;
  out << "\n";
  for (const Row& r : m.rows) {
    for (const Term& t : r.terms) out << " + " << t.a << " x" << t.v;
    out << " + " << r.constant << (r.equality ? " == 0\n" : " <= 0\n");
  }
  for (const Relation& r : m.relations) out << "x" << r.y << " = f" << r.kind << "(x" << r.x << ", " << r.p << ")\n";
  return out.str();
}

// Needs a fresh state: terms and relations refer to variables by position, so these must be added
// first and in the order of vars. finalize() comes last, once rows, relations and objective are in
// place.
void build(PresolveState& s, const Instance& m) {
  for (const Var& v : m.vars) {
    if (v.integer) {
      s.model.addIntVariable(v.lo, v.hi);
    } else {
      s.model.addFloatVariable(v.lo, v.hi);
    }
  }
  for (const Row& r : m.rows) {
    LinearExpression e;
    for (const Term& t : r.terms) e.terms.push_back({t.v, t.a});
    e.constant = r.constant;
    if (r.equality) {
      s.model.addLinearEq(e);
    } else {
      s.model.addLinearIneq(e);
    }
  }
  for (const Relation& r : m.relations) {
    if (r.kind == Relation::Exp) s.model.addUnaryRelation(r.y, r.x, UnaryKind::Exp);
    if (r.kind == Relation::Power) s.model.addPowerRelation(r.y, r.x, r.p);
    // The last argument 1 selects the cube, the same function optimalPoints() checks for this
    // kind.
    if (r.kind == Relation::OddCube) s.model.addOddPowerRelation(r.y, r.x, 1);
  }
  QuadraticExpression objective;
  for (const Term& t : m.objective) objective.linearTerms.push_back({t.v, t.a});
  s.model.objective.assign(objective);
  s.model.finalize();
}

// --- Cases with a known outcome ------------------------------------------------

TEST(ImplicitMinMaxFinderTest, BoundsOfTheDescribedCases) {
  // The braces of model follow Instance: vars, rows, objective, relations. In the second case,
  // minimising -x0 wants x0 large, and x0 + x1 <= 8 with x1 at most 3 lets it reach 5 whatever x1
  // is, so the lower bound becomes 5. Propagation with x1 at least 0 then gives the upper bound 8.
  struct Case {
    const char* name;
    Instance model;
    std::uint64_t variable;
    std::uint64_t recorded;  // changes found
    // For the exp case, a large x1 = exp(x0) needs a large x0. The row x0 + x2 <= 2 with x2 in [0,
    // 1] gives x0 >= 1, and propagation adds x0 <= 2.
    double lo, hi;           // of `variable` afterwards
  };
  // The bounds afterwards include the propagation of the changes.
  const Case cases[] = {
      {"free to move: nothing recorded",
       {{{false, 0, 10}, {false, 0, 10}}, {{{{0, 1}, {1, -1}}, 0}}, {{0, 1}}, {}},
       0, 0, 0, 10},
      {"blocked by one row: lower bound 8 - max y",
       {{{false, 0, 10}, {false, 0, 3}}, {{{{0, 1}, {1, 1}}, -8}}, {{0, -1}}, {}},
       0, 1, 5, 8},
      {"integer: 5.8 floored",
       {{{true, 0, 10}, {false, 0, 3}}, {{{{0, 1}, {1, 0.5}}, -7.3}}, {{0, -1}}, {}},
       0, 1, 5, 7},
      {"blocked downwards: upper bound from the largest rest",
       {{{false, -10, 10}, {false, 0, 2}}, {{{{0, -1}, {1, 1}}, 1}}, {{0, 2}}, {}},
       0, 1, 1, 3},
      {"variable of an equality never takes part",
       {{{false, 0, 10}, {false, 0, 3}, {false, 0, 10}},
        {{{{0, 1}, {1, 1}}, -8}, {{{0, 1}, {2, -1}}, 0, true}},
        {{0, -1}},
        {}},
       0, 0, 0, 10},
      {"in no inequality: pushed to its bound",
       {{{true, -4, 6}}, {}, {{0, -3}}, {}},
       0, 1, 6, 6},
      {"exp carries the wish to its argument",
       {{{false, -10, 10}, {false, 0, kInf}, {false, 0, 1}},
        {{{{0, 1}, {2, 1}}, -2}, {{{1, -1}}, 0.5}},
        {{1, -1}},
        {{Relation::Exp, 1, 0, 0}}},
       0, 1, 1, 2},
      {"a bounded follower blocks the component",
       {{{false, -10, 10}, {false, 0, 100}, {false, 0, 1}},
        {{{{0, 1}, {2, 1}}, -2}, {{{1, -1}}, 0.5}},
        {{1, -1}},
        {{Relation::Exp, 1, 0, 0}}},
       0, 0, -10, 10},
      {"1 / x falls: the argument wants down",
       {{{false, 1, 10}, {false, 0, kInf}, {false, 0, 1}},
        {{{{0, -1}, {2, 1}}, 2}, {{{1, -1}}, 0.05}},
        {{1, -1}},
        {{Relation::Power, 1, 0, -1}}},
       0, 1, 2, 3},
      {"x^3 on negative values rises",
       {{{false, -10, -1}, {false, -kInf, kInf}, {false, 0, 1}},
        {{{{0, 1}, {2, 1}}, 4}, {{{1, -1}}, -2000}},
        {{1, -1}},
        {{Relation::Power, 1, 0, 3}}},
       0, 1, -5, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "\n" + describe(c.model));
    PresolveState s;
    build(s, c.model);
    ImplicitMinMaxFinder action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.recordedVariable.size(), c.recorded);
    EXPECT_EQ(action.reductions, c.recorded);
    // Fatal, unlike the checks above, since the bounds of an inconsistent domain mean nothing.
    ASSERT_TRUE(s.model.domain.consistent);
    EXPECT_NEAR(s.model.domain.lowerBounds[c.variable], c.lo, 1e-9);
    // Where nothing is recorded, the original bounds are expected even if a row implies tighter
    // ones: the equality case keeps 10 although x0 <= 8 follows from its first row.
    EXPECT_NEAR(s.model.domain.upperBounds[c.variable], c.hi, 1e-9);
  }
}

TEST(ImplicitMinMaxFinderTest, DoesNothingAfterItsFirst101Executions) {
  const Instance m{{{false, 0, 10}, {false, 0, 3}}, {{{{0, 1}, {1, 1}}, -8}}, {{0, -1}}, {}};
  // Both sides of the limit: a counter of 100 still lets apply() raise the lower bound to 8 - 3 =
  // 5, while 101 leaves it at 0.
  for (const std::uint64_t executions : {100u, 101u}) {
    SCOPED_TRACE(executions);
    PresolveState s;
    build(s, m);
    ImplicitMinMaxFinder action;
    action.executions = executions;
    action.apply(s.start(), 0);
    EXPECT_EQ(s.model.domain.lowerBounds[0], executions == 100 ? 5.0 : 0.0);
  }
}

TEST(ImplicitMinMaxFinderTest, ReportsItsReductions) {
  MinlpStatistics statistics;
  ImplicitMinMaxFinder action;
  action.reductions = 3;
  action.reportStatistics(statistics.presolve);
  // The second call shows that the count is added to the statistic and not written over it: 3 + 3
  // = 6.
  action.reportStatistics(statistics.presolve);
  EXPECT_EQ(statistics.presolve.nimplmm, 6);
}

// --- Oracle -----------------------------------------------------------------------

Instance randomInstance(std::mt19937& rng) {
  // The ranges keep enumeration cheap: at most four basic variables with at most five integer
  // values each. A width of 0 gives a fixed variable.
  std::uniform_int_distribution<int> nv(2, 4);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> bound(-2, 2);
  std::uniform_int_distribution<int> width(0, 4);
  std::uniform_int_distribution<int> percent(0, 99);
  Instance m;
  const int n = nv(rng);
  for (int v = 0; v < n; ++v) {
    const double lo = bound(rng);
    m.vars.push_back({true, lo, lo + width(rng)});
  }
  // An odd power links a fresh variable to one of them now and then.
  if (percent(rng) < 30) {
    const std::uint64_t x = static_cast<std::uint64_t>(std::uniform_int_distribution<int>(0, n - 1)(rng));
    const Var& vx = m.vars[x];
    // The cube is increasing, so the cubes of the end points bound the new variable, also for
    // negative values: [-2, 1] gives [-8, 1]. vx refers into m.vars and may dangle after this
    // push_back, so it must not be used below.
    m.vars.push_back({true, vx.lo * vx.lo * vx.lo, vx.hi * vx.hi * vx.hi});
    m.relations.push_back({Relation::OddCube, m.vars.size() - 1, x, 0});
  }
  const int nbRows = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int r = 0; r < nbRows; ++r) {
    Row row;
    for (std::uint64_t v = 0; v < m.vars.size(); ++v) {
      if (percent(rng) < 55) {
        const int a = coef(rng);
        if (a != 0) row.terms.push_back({v, a * (percent(rng) < 20 ? 0.5 : 1.0)});
      }
    }
    // A row that drew no terms is dropped, so a model can end up with fewer rows than nbRows, or
    // none.
    if (row.terms.empty()) continue;
    row.constant = std::uniform_int_distribution<int>(-6, 4)(rng) + (percent(rng) < 20 ? 0.5 : 0.0);
    row.equality = percent(rng) < 10;
    m.rows.push_back(row);
  }
  for (std::uint64_t v = 0; v < m.vars.size(); ++v) {
    if (percent(rng) < 60) {
      const int a = coef(rng);
      if (a != 0) m.objective.push_back({v, static_cast<double>(a)});
    }
  }
  return m;
}

// Every feasible point of minimal objective.
std::vector<std::vector<double>> optimalPoints(const Instance& m) {
  // Stays empty when no point is feasible. With an empty objective every feasible point is
  // returned, as all have value 0.
  std::vector<std::vector<double>> best;
  double bestValue = kInf;
  std::vector<double> x(m.vars.size());
  // Depth-first enumeration: level v fixes x[v], and a full point is tested at the bottom. It
  // steps by 1.0 from the lower bound, so it is valid only for integer variables with finite
  // bounds.
  const std::function<void(std::size_t)> walk = [&](std::size_t v) {
    if (v == m.vars.size()) {
      for (const Relation& r : m.relations) {
        // Takes every relation as a cube, whatever its kind, which holds for the models of
        // randomInstance(). The exact comparison works because small integers and their cubes are
        // exact in a double.
        if (x[r.y] != x[r.x] * x[r.x] * x[r.x]) return;
      }
      for (const Row& row : m.rows) {
        double value = row.constant;
        for (const Term& t : row.terms) value += t.a * x[t.v];
        if (row.equality ? std::fabs(value) > 1e-9 : value > 1e-9) return;
      }
      double f = 0.0;
      for (const Term& t : m.objective) f += t.a * x[t.v];
      // A clearly better value discards the points so far, and ties are appended below. Values 3,
      // 2, 2 in turn leave the two points of value 2.
      if (f < bestValue - 1e-9) {
        bestValue = f;
        best.clear();
      }
      if (f <= bestValue + 1e-9) best.push_back(x);
      return;
    }
    for (double value = m.vars[v].lo; value <= m.vars[v].hi; value += 1.0) {
      x[v] = value;
      walk(v + 1);
    }
  };
  walk(0);
  return best;
}

TEST(ImplicitMinMaxFinderTest, BoundsKeepEveryOptimalPointOfRandomModels) {
  // The fixed seed repeats the same models with a given standard library, but the distributions
  // may draw differently in another. Any added or reordered draw changes all later models.
  std::mt19937 rng(20241);
  int tightened = 0;
  int optimal = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const Instance m = randomInstance(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + describe(m));
    const std::vector<std::vector<double>> optima = optimalPoints(m);
    PresolveState s;
    build(s, m);
    ImplicitMinMaxFinder action;
    action.apply(s.start(), 0);
    // Counted before the feasibility test, so infeasible models that were tightened are included.
    if (action.reductions != 0) ++tightened;
    // An infeasible model has no point to check, and its domain may rightly end up inconsistent.
    if (optima.empty()) continue;
    ++optimal;
    ASSERT_TRUE(s.model.domain.consistent);
    for (const std::vector<double>& point : optima) {
      for (std::size_t v = 0; v < point.size(); ++v) {
        // Checking all optima, not just one, is the stronger demand: a reduction that cuts off one
        // of several tied points fails here.
        ASSERT_GE(point[v], s.model.domain.lowerBounds[v] - 1e-9) << "x" << v;
        ASSERT_LE(point[v], s.model.domain.upperBounds[v] + 1e-9) << "x" << v;
      }
    }
  }
  // The oracle sees the action at work, on feasible models.
  EXPECT_GT(tightened, 150);
  // Without these two floors the test would also pass if the finder never acted or nearly all
  // models were infeasible.
  EXPECT_GT(optimal, 600);
}

}  // namespace vorlan::ImplicitMinMaxFinderTest
