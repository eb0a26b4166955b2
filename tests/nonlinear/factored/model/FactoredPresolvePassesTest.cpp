/*
 * Builds small optimization models variable by variable, runs one presolve pass or the closing
 * pass on each, and compares the resulting bounds, flags, constants, counts and trace lines with
 * values worked out by hand or by an independent recomputation. Each case starts from a fresh
 * fixture, because the passes write their results into the model, and its consistency flag stays
 * cleared once a pass has cleared it. Variables are addressed by the index they get when added,
 * counting from 0, and rows are written as terms plus a constant compared with zero. Tables cover
 * the edge cases, while seeded random models are checked by brute force or against a separate
 * formula. Tests that change the floating-point rounding mode put it back before their later
 * comparisons, as the mode is shared by the whole thread.
 */
#include "nonlinear/factored/model/FactoredModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {
namespace factored_presolve_passes_test {

// The lines a model sends to its trace callbacks.
class RecordingTrace final : public Traceable::Callback {
public:
  // Passing the owner to the base class is the only link between recorder and model here; no test
  // registers the recorder separately.
  explicit RecordingTrace(Traceable* owner) : Traceable::Callback(owner) {}
  // Both overloads append to the same list, so it holds the messages in order of arrival whichever
  // form the model uses. Comparing the whole list therefore also checks how many messages were
  // sent.
  void trace(const std::string& text) override { lines.push_back(text); }
  void trace(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// The member order matters: the model is built from the parameters and the recorder from the
// model's address. Destruction runs in reverse, so the recorder goes before the model it is
// attached to.
struct Fixture {
  NlpParameters parameters;
  FactoredModel model{parameters};
  RecordingTrace trace{&model};
};

// These texts are compared as complete lines, so rewording a message in the passes makes the tests
// fail.
const std::string kPolish = "Declaring inconsistent from polish rhs";
const std::string kSigns = "Declaring inconsistency from propagate signs";

// Returning the row as a reference to its function lets the tests read the constant and the
// prepared flag of the stored row itself, not of a copy.
SparseQuadraticFunction& functionOf(SparseQuadraticConstraint& row) { return row; }

double lower(const FactoredModel& m, std::uint64_t v) { return m.domain.lowerBounds[v]; }
double upper(const FactoredModel& m, std::uint64_t v) { return m.domain.upperBounds[v]; }

TEST(FactoredPresolvePassesTest, ClosingPassesFindParityConflictsAndInferIntegrality) {
  {
    // 2x + 2y = 3 has no integer solution: its activity is even.
    Fixture f;
    FactoredModel& m = f.model;
    const std::uint64_t x = m.addIntVariable(-10, 10);
    const std::uint64_t y = m.addIntVariable(-10, 10);
    // The arguments are coefficient and variable pairs followed by the constant on the left-hand
    // side, so -3 stands for 2x + 2y - 3 = 0.
    m.addLinearEq2(2, x, 2, y, -3);
    m.finishPresolve();
    EXPECT_FALSE(m.domain.consistent);
    EXPECT_EQ(f.trace.lines, (std::vector<std::string>{kPolish}));
  }
  {
    // z = x + 2y over integers: z is integer too, flagged as implied.
    Fixture f;
    FactoredModel& m = f.model;
    const std::uint64_t x = m.addIntVariable(-10, 10);
    const std::uint64_t y = m.addIntVariable(-10, 10);
    const std::uint64_t z = m.addFloatVariable(-100.5, 100.5);
    m.addLinearEq3(1, z, -1, x, -2, y, 0);
    m.finishPresolve();
    EXPECT_TRUE(m.domain.consistent);
    EXPECT_TRUE(m.domain.integer[z]);
    // The implied flag marks z alone. x and y were declared integer, so their integrality is not
    // something a row had to prove.
    EXPECT_EQ(m.impliedInteger, (std::vector<bool>{false, false, true}));
    // The row would limit z to [-30, 30], since x + 2y lies between -10 - 20 and 10 + 20. The
    // expected bounds are z's own ends -100.5 and 100.5 rounded inwards, so no tightening from the
    // row is expected here.
    EXPECT_EQ(lower(m, z), -100);
    EXPECT_EQ(upper(m, z), 100);
    // A variable found to be integer moves from the continuous count to the integer count, so z is
    // counted with x and y.
    EXPECT_EQ(m.nbGeneralIntegers, 3u);
    EXPECT_EQ(m.nbContinuous, 0);
    EXPECT_TRUE(f.trace.lines.empty());
  }
}

// ---------------------------------------------------------------------------
// Implied integers.

TEST(FactoredPresolvePassesTest, NoIntegerVariableChangesNothing) {
  Fixture f;
  FactoredModel& m = f.model;
  // Both ends would move if x were handled as an integer: -1e20 would be clamped and 2.4 rounded
  // down to 2.
  const std::uint64_t x = m.addFloatVariable(-1e20, 2.4);
  m.addLinearEq2(1, x, 1, m.addFloatVariable(0, 1), -1);
  // The flag is set by hand beforehand, so that finding it still true shows the pass leaves it as
  // it was when the model has no integer variable.
  m.integralObjective = true;
  m.detectImpliedIntegers();
  EXPECT_TRUE(m.integralObjective);
  EXPECT_EQ(lower(m, x), -1e20);
  EXPECT_EQ(upper(m, x), 2.4);
  EXPECT_EQ(m.impliedInteger, (std::vector<bool>{false, false}));
}

// Integrality has to travel from x to y to w, while the row defining w comes before the one
// defining y. A single sweep in row order would miss w, so the pass must repeat until nothing new
// is found.
TEST(FactoredPresolvePassesTest, ImpliedIntegersThroughAChainOfEqualities) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(0, 9);
  const std::uint64_t y = m.addFloatVariable(-5, 5);
  const std::uint64_t w = m.addFloatVariable(-50, 50);
  const std::uint64_t u = m.addFloatVariable(-50, 50);
  m.impliedInteger[u] = true;  // set by an earlier run: stays set
  // Dividing by w's coefficient gives w = 2y - 3, whose coefficient and constant are both
  // integers.
  m.addLinearEq2(3, w, -6, y, 9);    // 3w - 6y + 9 = 0: w integer once y is
  m.addLinearEq2(1, y, -1, x, 0);    // y = x: y integer
  // Dividing by 3 gives u = 8/3 - 2w. The coefficient of w is fine, but the constant is
  // fractional, so u cannot be concluded to be integer.
  m.addLinearEq2(3, u, 6, w, -8);    // 3 does not divide 8: u stays continuous
  QuadraticExpression objective;
  objective.addTerm(x, 2);
  objective.addTerm(w, -1);
  m.objective = SparseQuadraticFunction(objective);
  m.detectImpliedIntegers();
  EXPECT_EQ(m.domain.integer, (std::vector<bool>{true, true, true, false}));
  // The implied flag of u stays set although u is not integer in the domain, so the two vectors
  // must be read as separate records.
  EXPECT_EQ(m.impliedInteger, (std::vector<bool>{false, true, true, true}));
  // The objective 2x - w has integer coefficients on variables that are integer by now. This holds
  // only after w has been derived, so the objective must be judged after the loop over the rows.
  EXPECT_TRUE(m.integralObjective);
  EXPECT_EQ(m.nbGeneralIntegers, 3u);
  EXPECT_EQ(m.nbContinuous, 1);
}

TEST(FactoredPresolvePassesTest, IntegralObjectiveCountsTheConstant) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(0, 9);
  QuadraticExpression e;
  e.addTerm(x, 2);
  // 2x + 0.5 takes no integer value although its only coefficient is an integer. The flag starts
  // as true below, so the pass has to clear it and not merely leave it unset.
  e.constant = 0.5;
  m.objective = SparseQuadraticFunction(e);
  m.integralObjective = true;
  m.detectImpliedIntegers();
  EXPECT_FALSE(m.integralObjective);
}

// The expected bounds are compared for consistent cases only; in the inconsistent case they are
// placeholders.
struct BoundCase {
  const char* name;
  double lo, hi;
  bool nonzero;
  double expectLo, expectHi;
  bool consistent;
};

// Integer bounds after detectImpliedIntegers and after finishPresolve:
// clamped to +-1e15, rounded with slack, moved off 0 for nonzero
// variables.
TEST(FactoredPresolvePassesTest, IntegerBoundsAreClampedRoundedAndKeptOffZero) {
  // With the slack, -2.00000001 rounds up to -2 instead of staying outside, and 6.99999999 counts
  // as 7. A nonzero variable gives up an end at 0: [0, 5] becomes [1, 5] and [-4, 0] becomes [-4,
  // -1]. If both ends are 0, they move past each other to 1 and -1, which leaves no value.
  const std::vector<BoundCase> cases = {
      {"huge lower bound", -1e20, 2.4, false, -1e15, 2, true},
      {"rounding slack", -2.00000001, 6.99999999, false, -2, 7, true},
      {"nonzero, lower bound rounds to 0", -0.3, 5, true, 1, 5, true},
      {"nonzero, upper bound 0", -4, 0, true, -4, -1, true},
      {"nonzero fixed at 0", 0, 0, true, 0, 0, false},
      {"plain 0 stays", 0, 3, false, 0, 3, true},
  };
  // Each case runs through both entry points, which must agree on integer bounds.
  for (const bool closing : {false, true}) {
    for (const BoundCase& c : cases) {
      Fixture f;
      FactoredModel& m = f.model;
      const std::uint64_t v = m.addIntVariable(c.lo, c.hi);
      // The nonzero mark is written straight into the domain, since the call that adds the
      // variable takes just the two bounds.
      m.domain.nonzero[v] = c.nonzero;
      if (closing) {
        m.finishPresolve();
      } else {
        m.detectImpliedIntegers();
      }
      const std::string name = std::string(c.name) + (closing ? " (closing)" : " (implied integers)");
      EXPECT_EQ(m.domain.consistent, c.consistent) << name;
      if (!c.consistent) continue;
      EXPECT_EQ(lower(m, v), c.expectLo) << name;
      EXPECT_EQ(upper(m, v), c.expectHi) << name;
      // Rounding up a tiny negative number such as 0 - 1.5e-8 gives -0.0, which compares equal to
      // 0 and would slip through the comparisons above. The sign bit tells the two apart.
      EXPECT_FALSE(std::signbit(lower(m, v)) && lower(m, v) == 0) << name;
    }
  }
}

TEST(FactoredPresolvePassesTest, AStopEndsTheIntegralityLoop) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(0, 9);
  const std::uint64_t y = m.addFloatVariable(0, 9);
  const std::uint64_t z = m.addFloatVariable(0, 9);
  m.addLinearEq2(1, z, -1, y, 0);  // z = y, visited before y = x
  m.addLinearEq2(1, y, -1, x, 0);
  int rounds = 0;
  // Stops when asked the second time: the first round derives y only.
  StopCallback<void> stop(&m, [&rounds] { return ++rounds >= 2; });
  m.detectImpliedIntegers();
  // One question per round is expected: the first is answered with no and lets y be derived, the
  // second ends the loop before z is visited again.
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(m.domain.integer, (std::vector<bool>{true, true, false}));
  // What was derived before the stop is kept, so y remains an implied integer in a half-finished
  // result.
  EXPECT_EQ(m.impliedInteger, (std::vector<bool>{false, true, false}));
}

// ---------------------------------------------------------------------------
// Signs.

TEST(FactoredPresolvePassesTest, CrossedBoundsAfterSignPropagationAreInconsistent) {
  Fixture f;
  FactoredModel& m = f.model;
  m.addFloatVariable(-1, 1);
  m.addFloatVariable(5, 3);  // stored as given: crossed
  m.addFloatVariable(4, 2);
  m.propagateSigns();
  EXPECT_FALSE(m.domain.consistent);
  // Two variables have crossed bounds but one line is expected, so the report is made once per
  // pass and not once per variable.
  EXPECT_EQ(f.trace.lines, (std::vector<std::string>{kSigns}));
  // The flag stays cleared through every later pass.
  m.domain.restrictBounds(0, 0, 1);
  m.finishPresolve();
  EXPECT_FALSE(m.domain.consistent);
}

TEST(FactoredPresolvePassesTest, AStoppedModelSkipsSignPropagation) {
  Fixture f;
  FactoredModel& m = f.model;
  // The same crossed bounds make the model inconsistent in the preceding test, so a scan that ran
  // despite the stop would show up here.
  m.addFloatVariable(5, 3);
  m.requestStop();
  m.propagateSigns();
  // The round ends before its scan: nothing is derived, nothing reported.
  EXPECT_TRUE(m.domain.consistent);
  EXPECT_TRUE(f.trace.lines.empty());
}

TEST(FactoredPresolvePassesTest, SignPropagationOfRowsChangesNothing) {
  Fixture f;
  FactoredModel& m = f.model;
  m.addFloatVariable(-1, 1);
  m.addFloatVariable(-3, 2);
  // The row says x1 = -x0, which would narrow x1 to [-1, 1]. The lower bound -3 checked below
  // shows that this pass does not draw that conclusion.
  m.addLinearEq2(1, 0, 1, 1, 0);
  int asked = 0;
  StopCallback<void> count(&m, [&asked] {
    ++asked;
    return false;
  });
  m.propagateSigns();
  EXPECT_TRUE(m.domain.consistent);
  EXPECT_EQ(asked, 1);  // one round: nothing changed
  EXPECT_EQ(lower(m, 1), -3);
  EXPECT_TRUE(f.trace.lines.empty());
}

// ---------------------------------------------------------------------------
// Fixed values.

struct FixedValueCase {
  const char* name;
  double a0, a1, c;  // a0 x0 + a1 x1 + c = 0
  double lo0, hi0, lo1, hi1;
  bool consistent;
  // These bounds are compared for inconsistent cases as well: a row that cannot hold clears the
  // flag but leaves the bounds as they were given.
  double expectLo0, expectHi0, expectLo1, expectHi1;
};

// With one variable fixed, the other must equal the rest of the row divided by its negated
// coefficient. For 2 x0 + 4 x1 - 10 = 0 and x0 = 1 that is (10 - 2) / 4 = 2. The value is taken
// only if it lies within the other variable's bounds; otherwise the model is inconsistent.
TEST(FactoredPresolvePassesTest, FixedValuesOfTwoTermEqualities) {
  const std::vector<FixedValueCase> cases = {
      {"x0 - x1 = 0, x0 fixed at 3", 1, -1, 0, 3, 3, 0, 10, true, 3, 3, 3, 3},
      {"x0 - x1 = 0, x1 fixed at 4", 1, -1, 0, 0, 10, 4, 4, true, 4, 4, 4, 4},
      {"x0 - x1 = 0, both fixed apart", 1, -1, 0, 3, 3, 4, 4, false, 3, 3, 4, 4},
      {"2 x0 + 4 x1 - 10 = 0, x0 fixed at 1", 2, 4, -10, 1, 1, -5, 5, true, 1, 1, 2, 2},
      {"value outside the bounds", 1, -1, 0, 20, 20, 0, 10, false, 20, 20, 0, 10},
      {"neither fixed", 1, -1, 0, 0, 10, 0, 10, true, 0, 10, 0, 10},
      // 0 x1 + x0 - 3 = 0 holds for every x1: 0 / 0 narrows nothing.
      {"zero coefficient, row holds", 1, 0, -3, 3, 3, 0, 10, true, 3, 3, 0, 10},
      {"zero coefficient, row fails", 1, 0, -3, 2, 2, 0, 10, false, 2, 2, 0, 10},
  };
  for (const FixedValueCase& c : cases) {
    Fixture f;
    FactoredModel& m = f.model;
    m.addFloatVariable(c.lo0, c.hi0);
    m.addFloatVariable(c.lo1, c.hi1);
    m.addLinearEq2(c.a0, 0, c.a1, 1, c.c);
    m.propagateFixedValues();
    EXPECT_EQ(m.domain.consistent, c.consistent) << c.name;
    EXPECT_EQ(lower(m, 0), c.expectLo0) << c.name;
    EXPECT_EQ(upper(m, 0), c.expectHi0) << c.name;
    EXPECT_EQ(lower(m, 1), c.expectLo1) << c.name;
    EXPECT_EQ(upper(m, 1), c.expectHi1) << c.name;
    // This pass reports a conflict through the flag alone, unlike sign propagation and polishing,
    // which also write a trace line.
    EXPECT_TRUE(f.trace.lines.empty()) << c.name;
  }
}

// The nearest double to 1/3 lies just below it, so a division rounded upwards would give the next
// larger double and both bound checks would fail.
TEST(FactoredPresolvePassesTest, FixedValuesAreComputedToNearest) {
  Fixture f;
  FactoredModel& m = f.model;
  m.addFloatVariable(1, 1);
  m.addFloatVariable(0, 1);
  m.addLinearEq2(1, 0, -3, 1, 0);  // x1 = 1 / 3
  // The volatile read keeps the division at run time, where it is done before the rounding mode is
  // changed.
  volatile double one = 1.0;
  const double third = one / 3.0;  // to nearest
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  m.propagateFixedValues();
  // The mode is saved and set back to nearest before anything is checked, so neither a failed
  // check nor a later test runs with upward rounding.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(mode, FE_UPWARD);  // the caller's mode is back
  EXPECT_EQ(lower(m, 1), third);
  EXPECT_EQ(upper(m, 1), third);
}

// The rows are chosen so that a plain division would raise the invalid flag for 0 / 0 and the
// divide-by-zero flag for 1 / 0. A caller that watches these flags must not see the pass's
// internal arithmetic.
TEST(FactoredPresolvePassesTest, FixedValuesLeaveTheExceptionFlagsAlone) {
  Fixture f;
  FactoredModel& m = f.model;
  m.addFloatVariable(2, 2);
  m.addFloatVariable(0, 10);
  m.addFloatVariable(3, 3);
  m.addFloatVariable(0, 10);
  m.addLinearEq2(1, 0, 0, 1, -2);  // 0 / 0
  m.addLinearEq2(1, 2, 0, 3, -2);  // 1 / 0: the row cannot hold
  std::feclearexcept(FE_ALL_EXCEPT);
  // One flag is raised in advance, so the test catches a pass that clears the caller's flags as
  // well as one that adds its own.
  std::feraiseexcept(FE_INEXACT);
  m.propagateFixedValues();
  // The flags are read straight after the pass, before any check could do arithmetic of its own.
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(raised, FE_INEXACT);
  EXPECT_FALSE(m.domain.consistent);
  // The first row holds for every value of x1, so its bounds stay at [0, 10] although the second
  // row makes the model inconsistent.
  EXPECT_EQ(lower(m, 1), 0);
  EXPECT_EQ(upper(m, 1), 10);
}

// y = f(u) evaluated directly, as the pass must find it for a fixed u.
double directValue(UnaryKind kind, double u, double p) {
  switch (kind) {
    case UnaryKind::Exp:
      return std::exp(u);
    case UnaryKind::Log:
      return std::log(u);
    case UnaryKind::Sqrt:
      return std::sqrt(u);
    case UnaryKind::Square:
      return u * u;
    case UnaryKind::Power:
      // A fractional power of a non-positive argument counts as 0, where std::pow would give NaN
      // for (-1)^0.5. Whole exponents go to std::pow, so (-2)^3 is -8 and 0^-1 is infinite.
      return std::nearbyint(p) != p && u <= 0 ? 0.0 : std::pow(u, p);
  }
  // NaN serves as "no value", the same result that std::log and std::sqrt give for a negative
  // argument. The caller reads it as a result that must stay free.
  return std::nan("");
}

TEST(FactoredPresolvePassesTest, FixedValuesThroughUnaryAndBilinearRelationsMatchDirectEvaluation) {
  // A fixed seed makes each run build the same models, so a failure can be repeated and the
  // minimum count at the end is stable.
  std::mt19937_64 rng(40103);
  const double arguments[] = {-2.5, -1, -0.3, 0, 0.2, 1, 1.7, 3, 4.25};
  const double exponents[] = {2.5, 3, 4, -1, -2, 0.5, 1.5};
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int fixedResults = 0;
  for (int round = 0; round < 300; ++round) {
    Fixture f;
    FactoredModel& m = f.model;
    std::ostringstream text;
    text << std::setprecision(17);
    // Three arguments, each fixed or free, and one result per relation.
    std::vector<bool> fixed(3);
    std::vector<double> values(3);
    for (std::uint64_t v = 0; v < 3; ++v) {
      // An argument is fixed with probability 3/4, so products, which need both factors fixed,
      // still often have a known value.
      fixed[v] = rng() % 4 != 0;
      values[v] = arguments[pick(std::size(arguments))];
      if (fixed[v]) {
        m.addFloatVariable(values[v], values[v]);
        text << "x" << v << " = " << values[v] << "; ";
      } else {
        m.addFloatVariable(-10, 10);
        text << "x" << v << " in [-10, 10]; ";
      }
    }
    struct Expected {
      std::uint64_t result;
      double value;  // NaN: the result stays free
    };
    std::vector<Expected> expected;
    const int relations = 1 + static_cast<int>(rng() % 4);
    for (int r = 0; r < relations; ++r) {
      // The box is wide enough for every finite value these arguments and exponents can give, yet
      // finite, so an infinite value falls outside it and makes the model inconsistent.
      const std::uint64_t y = m.addFloatVariable(-1e60, 1e60);
      // Arguments come from the three base variables and not from earlier results, so the expected
      // values do not depend on the order in which relations are handled.
      const std::uint64_t x = pick(3);
      if (rng() % 3 == 0) {
        // Adding 1 or 2 modulo 3 picks one of the two other variables, so a product never has the
        // same variable twice. For x = 2 the candidates are 0 and 1.
        const std::uint64_t other = (x + 1 + pick(2)) % 3;
        m.addBilinearRelation(y, x, other);
        text << "x" << y << " = x" << x << " * x" << other << "; ";
        expected.push_back({y, fixed[x] && fixed[other] ? values[x] * values[other] : std::nan("")});
        continue;
      }
      const auto kind = static_cast<UnaryKind>(pick(5));
      const double p = kind == UnaryKind::Power ? exponents[pick(std::size(exponents))] : 0.0;
      if (kind == UnaryKind::Power) {
        m.addPowerRelation(y, x, p);
      } else {
        m.addUnaryRelation(y, x, kind);
      }
      // The inverted flag plays no part in the value.
      m.unaryRelations.back().inverted = rng() % 2 == 0;
      // The expectation uses the kind and exponent as the model stored them, so it describes the
      // relation the pass will actually evaluate.
      const UnaryRelation& added = m.unaryRelations.back();
      text << "x" << y << " = f" << added.kind << "(x" << x << ") p " << added.exponent << "; ";
      expected.push_back({y, fixed[x] ? directValue(static_cast<UnaryKind>(added.kind), values[x], added.exponent)
                                      : std::nan("")});
    }
    // Infinite values (log 0, a negative power of 0) leave the result's
    // finite box empty.
    bool reachable = true;
    // NaN does not count as infinite, so a logarithm of a negative number leaves the model
    // consistent and its result free.
    for (const Expected& e : expected) reachable = reachable && !std::isinf(e.value);
    m.propagateFixedValues();
    SCOPED_TRACE(text.str());
    EXPECT_EQ(m.domain.consistent, reachable);
    if (!reachable) continue;
    for (const Expected& e : expected) {
      if (std::isnan(e.value)) {
        EXPECT_EQ(lower(m, e.result), -1e60) << "x" << e.result;
        EXPECT_EQ(upper(m, e.result), 1e60) << "x" << e.result;
      } else {
        ++fixedResults;
        // The comparison is exact, so the pass must carry out the same operation with the same
        // rounding as the direct evaluation.
        EXPECT_EQ(lower(m, e.result), e.value) << "x" << e.result;
        EXPECT_EQ(upper(m, e.result), e.value) << "x" << e.result;
      }
    }
    // Values flow from arguments to results only: a free argument must not become fixed.
    for (std::uint64_t v = 0; v < 3; ++v) EXPECT_EQ(m.domain.isFixed(v), fixed[v]) << "x" << v;
  }
  // This guards against a vacuous test in which nearly every result is free or every model is
  // skipped.
  EXPECT_GT(fixedResults, 200);
}

struct FixedRelationCase {
  const char* name;
  UnaryKind kind;
  double exponent;  // a power when not 0
  double argument;
  double resultLo, resultHi;
  bool consistent;
  double expectLo, expectHi;
};

TEST(FactoredPresolvePassesTest, FixedArgumentsOfUnaryRelations) {
  // The reference value is computed before the loop switches to upward rounding, so it is rounded
  // to nearest.
  const double third = std::exp(1.0 / 3.0);
  const std::vector<FixedRelationCase> cases = {
      {"sqrt of 4", UnaryKind::Sqrt, 0, 4, -10, 10, true, 2, 2},
      {"power 0.5 of -1 is 0", UnaryKind::Power, 0.5, -1, -10, 10, true, 0, 0},
      {"power 3 of -2", UnaryKind::Power, 3, -2, -10, 10, true, -8, -8},
      {"square outside the result's box", UnaryKind::Square, 0, 4, 0, 10, false, 16, 16},
      {"log of a negative number says nothing", UnaryKind::Log, 0, -1, -10, 10, true, -10, 10},
      {"exp of a third", UnaryKind::Exp, 0, 1.0 / 3.0, -10, 10, true, third, third},
  };
  for (const FixedRelationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FactoredModel& m = f.model;
    // The argument becomes variable 0 and the result variable 1, while the calls that add a
    // relation take the result first.
    m.addFloatVariable(c.argument, c.argument);
    m.addFloatVariable(c.resultLo, c.resultHi);
    if (c.exponent != 0) {
      m.addPowerRelation(1, 0, c.exponent);
    } else {
      m.addUnaryRelation(1, 0, c.kind);
    }
    // Computed to nearest whatever the caller's rounding mode.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    m.propagateFixedValues();
    // The mode is restored before the comparisons and before the next case builds its model.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(m.domain.consistent, c.consistent);
    // The square of 4 is 16, outside [0, 10]. In that case the flag alone is checked, not the
    // bounds listed in the table.
    if (!c.consistent) continue;
    EXPECT_EQ(lower(m, 1), c.expectLo);
    EXPECT_EQ(upper(m, 1), c.expectHi);
  }
}

// ---------------------------------------------------------------------------
// Right-hand sides.

struct PolishCase {
  const char* name;
  bool inequality;
  bool quadratic;
  double constant;
  bool consistent;
  double expectConstant;
};

// Over integers the activity of such a row is an integer, so the constant can be rounded without
// losing a point. An equality goes to the nearest integer if it is close enough, else it cannot
// hold. An inequality rounds up: activity + 2.3 <= 0 means activity <= -2.3, hence <= -3, which is
// the constant 3. The slack keeps 2.00000001 at 2, where plain rounding up would give 3 and cut
// off points at -2.
TEST(FactoredPresolvePassesTest, RightHandSidesOfIntegralRows) {
  const std::vector<PolishCase> cases = {
      {"equality near 3", false, false, 2.9999999999995, true, 3},
      {"equality at 2.4", false, false, 2.4, false, 2.4},
      {"equality integral", false, false, -7, true, -7},
      {"inequality 2.3", true, false, 2.3, true, 3},
      {"inequality 2.00000001", true, false, 2.00000001, true, 2},
      {"inequality -1.5", true, false, -1.5, true, -1},
      {"quadratic equality near -4", false, true, -4.0000000000003, true, -4},
      {"quadratic equality at 0.5", false, true, 0.5, false, 0.5},
      {"quadratic inequality 2.3", true, true, 2.3, true, 3},
  };
  for (const PolishCase& c : cases) {
    Fixture f;
    FactoredModel& m = f.model;
    const std::uint64_t x = m.addIntVariable(-10, 10);
    const std::uint64_t y = m.addIntVariable(-10, 10);
    const std::uint64_t z = m.addFloatVariable(-10, 10);
    QuadraticExpression e;
    e.addTerm(x, 1);
    e.addTerm(y, -3);
    if (c.quadratic) e.addQuadraticTerm(2, x, y);
    e.constant = c.constant;
    QuadraticExpression continuous = e;  // the same row on z: not integral, untouched
    continuous.addTerm(z, 1);
    if (c.inequality) {
      m.addQuadraticIneq(e, false);
      m.addQuadraticIneq(continuous, false);
    } else {
      m.addQuadraticEq(e);
      m.addQuadraticEq(continuous);
    }
    m.polishRightHandSides();
    double polished = 0;
    double untouched = 0;
    // Rows without a quadratic term are read back from the linear lists although they were added
    // through the quadratic calls. The row under test has index 0 and its continuous twin index 1.
    if (c.quadratic) {
      polished = c.inequality ? functionOf(m.quadraticIneqs[0]).constant : functionOf(m.quadraticEqs[0]).constant;
      untouched = c.inequality ? functionOf(m.quadraticIneqs[1]).constant : functionOf(m.quadraticEqs[1]).constant;
    } else {
      polished = c.inequality ? m.linearIneqs[0].constant : m.linearEqs[0].constant;
      untouched = c.inequality ? m.linearIneqs[1].constant : m.linearEqs[1].constant;
    }
    EXPECT_EQ(m.domain.consistent, c.consistent) << c.name;
    // A rejected equality keeps its constant, as 2.4 and 0.5 show, and is not rounded to a
    // neighbour.
    EXPECT_EQ(polished, c.expectConstant) << c.name;
    EXPECT_EQ(untouched, c.constant) << c.name;
    const std::vector<std::string> expectLines =
        c.consistent ? std::vector<std::string>{} : std::vector<std::string>{kPolish};
    EXPECT_EQ(f.trace.lines, expectLines) << c.name;
  }
}

struct ParityCase {
  const char* name;
  std::vector<double> coefficients;  // on x0, x1, x2 (integers)
  double constant;
  bool consistent;
};

// An integral activity is a multiple of the coefficients' gcd: an
// equality whose constant is not one cannot hold.
TEST(FactoredPresolvePassesTest, EqualitiesWhoseGcdDoesNotDivideTheConstant) {
  // 6, 10 and 15 share no common factor although each pair does, so the constant 1 is allowed;
  // without 15 the gcd is 2 and it is not. Signs are ignored, so 6 and -9 have gcd 3, which
  // divides 12 but not 13. 1e18 is a multiple of 4, so the gcd stays 4 and 2 fails. A zero
  // coefficient leaves the gcd at 3.
  const std::vector<ParityCase> cases = {
      {"2x + 2y - 3", {2, 2}, -3, false},
      {"2x + 2y - 4", {2, 2}, -4, true},
      {"6x + 10y + 15z - 1", {6, 10, 15}, -1, true},
      {"6x + 10y - 1", {6, 10}, -1, false},
      {"6x - 9y + 12", {6, -9}, 12, true},
      {"6x - 9y + 13", {6, -9}, 13, false},
      {"4x + 1e18 y + 2", {4, 1e18}, 2, false},
      {"3x + 0y - 6", {3, 0}, -6, true},
  };
  for (const ParityCase& c : cases) {
    Fixture f;
    FactoredModel& m = f.model;
    std::vector<std::uint64_t> variables;
    for (std::uint64_t v = 0; v < c.coefficients.size(); ++v) variables.push_back(m.addIntVariable(-1e6, 1e6));
    m.addLinearEq(c.constant, c.coefficients, variables);
    // The same row as a quadratic equality with a term 2 x0 x1 added.
    QuadraticExpression e;
    for (std::uint64_t v = 0; v < c.coefficients.size(); ++v) e.addTerm(v, c.coefficients[v]);
    // The added coefficient is a multiple of the first one, so the gcd stays the same and both
    // rows must get the same verdict.
    e.addQuadraticTerm(2 * std::fabs(c.coefficients[0]), 0, 1);
    e.constant = c.constant;
    m.addQuadraticEq(e);
    m.polishRightHandSides();
    EXPECT_EQ(m.domain.consistent, c.consistent) << c.name;
    // The linear row and its quadratic twin each report their conflict, hence two lines.
    const std::vector<std::string> expectLines =
        c.consistent ? std::vector<std::string>{} : std::vector<std::string>{kPolish, kPolish};
    EXPECT_EQ(f.trace.lines, expectLines) << c.name;
  }
}

// Oracle: over a small integer box, polishing keeps exactly the points that
// met the row within the rounding slack (1e-12 for an equality, 1.5e-8 for
// an inequality), and declares an equality inconsistent only when no point
// meets it.
TEST(FactoredPresolvePassesTest, PolishKeepsTheIntegerPointsOnRandomRows) {
  std::mt19937_64 rng(630403);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The offsets probe both tolerances: 1e-13 is within either, 1e-9 and -3e-9 are within the
  // inequality's alone, and the last three are beyond both.
  const double offsets[] = {0, 1e-13, -1e-13, 1e-9, -3e-9, 0.3, -0.5, 0.49999999};
  for (int round = 0; round < 3000; ++round) {
    Fixture f;
    FactoredModel& m = f.model;
    const int n = pick(1, 3);
    std::vector<std::uint64_t> variables;
    std::vector<double> coefficients;
    std::ostringstream text;
    for (int v = 0; v < n; ++v) {
      variables.push_back(m.addIntVariable(-3, 3));
      double a = pick(-6, 6);
      // A zero coefficient is replaced so that each variable really occurs in the row.
      if (a == 0) a = 4;
      coefficients.push_back(a);
      text << a << "*x" << v << " ";
    }
    const bool inequality = pick(0, 1) == 1;
    const double c = pick(-12, 12) + offsets[pick(0, 7)];
    text << "+ " << std::setprecision(17) << c << (inequality ? " <= 0" : " = 0");
    if (inequality) {
      LinearExpression e;
      for (int v = 0; v < n; ++v) e.terms.push_back({variables[v], coefficients[v]});
      e.constant = c;
      m.addLinearIneq(e);
    } else {
      m.addLinearEq(c, coefficients, variables);
    }
    const double tolerance = inequality ? 1.5e-8 : 1e-12;
    // The constant is left out, so the same function serves with the original and the polished
    // constant. Coefficients and points are small integers, which makes the sum exact.
    auto activity = [&](const std::vector<int>& x) {
      double sum = 0;
      for (int v = 0; v < n; ++v) sum += coefficients[v] * x[v];
      return sum;
    };
    std::vector<std::vector<int>> before;
    // The points are counted through like the digits of a number: a coordinate at 3 wraps to -3
    // and carries into the next. When all of them wrap, the 7^n points, at most 343, have been
    // visited.
    std::vector<int> x(n, -3);
    for (;;) {
      const double r = activity(x) + c;
      if (inequality ? r <= tolerance : std::fabs(r) <= tolerance) before.push_back(x);
      int v = 0;
      while (v < n && x[v] == 3) x[v++] = -3;
      if (v == n) break;
      ++x[v];
    }
    m.polishRightHandSides();
    const double polished = inequality ? m.linearIneqs[0].constant : m.linearEqs[0].constant;
    if (!m.domain.consistent) {
      // An inequality must not be declared inconsistent, since rounding its constant just moves
      // the limit. An equality may be, but only if no point of the box met it.
      EXPECT_FALSE(inequality) << text.str();
      EXPECT_TRUE(before.empty()) << text.str();
      continue;
    }
    for (const std::vector<int>& point : before) {
      // No tolerance is used here: after polishing, points that met the row approximately must
      // meet it exactly.
      const double r = activity(point) + polished;
      EXPECT_TRUE(inequality ? r <= 0 : r == 0) << text.str() << ", polished constant " << polished;
    }
    std::fill(x.begin(), x.end(), -3);
    std::uint64_t after = 0;
    for (;;) {
      const double r = activity(x) + polished;
      if (inequality ? r <= 0 : r == 0) ++after;
      int v = 0;
      while (v < n && x[v] == 3) x[v++] = -3;
      if (v == n) break;
      ++x[v];
    }
    // The loop above showed that each earlier point still meets the row. Equal counts then mean
    // that no new point was let in, so the two sets are the same.
    EXPECT_EQ(after, before.size()) << text.str() << ", polished constant " << polished;
  }
}

// A conflict must not end the sweep: the later equality still goes from 1.9999999999999 to 2 and
// the inequality from 2.3 to 3, and each bad row gets its own line.
TEST(FactoredPresolvePassesTest, PolishGoesOnAfterAnInconsistentRow) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(-10, 10);
  const std::uint64_t y = m.addIntVariable(-10, 10);
  m.addLinearEq2(1, x, 1, y, 2.4);
  m.addLinearEq2(1, x, -1, y, 0.5);
  m.addLinearEq2(1, x, 2, y, 1.9999999999999);
  m.addLinearIneq2(1, x, 1, y, 2.3);
  m.polishRightHandSides();
  EXPECT_FALSE(m.domain.consistent);
  EXPECT_EQ(f.trace.lines, (std::vector<std::string>{kPolish, kPolish}));
  EXPECT_EQ(m.linearEqs[2].constant, 2);
  EXPECT_EQ(m.linearIneqs[0].constant, 3);
  // The rows are marked as integral even where the constant made them impossible.
  EXPECT_EQ(m.integralLinearEqs, (std::vector<bool>{true, true, true}));
}

// ---------------------------------------------------------------------------
// The closing pass.

TEST(FactoredPresolvePassesTest, ClosingPassRecomputesSizeAndPreparesFunctions) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addIntVariable(0, 1);
  const std::uint64_t y = m.addIntVariable(-3, 7.5);
  const std::uint64_t z = m.addFloatVariable(-1, 1);
  m.addLinearEq3(1, x, 1, y, -0.5, z, 0);  // 3 terms; the coefficient 0.5 keeps z continuous
  m.addLinearIneq2(1, x, 1, y, -2.5);    // 2 terms
  QuadraticExpression q;
  q.addQuadraticTerm(1, z, z);
  q.addTerm(x, 1);
  q.constant = -1;
  m.addQuadraticIneq(q, false);  // 2 terms
  QuadraticExpression objective;
  objective.addTerm(x, 1);
  objective.addTerm(y, 1);
  objective.addQuadraticTerm(1, y, z);
  m.objective = SparseQuadraticFunction(objective);
  // A meaningless size is planted so that the check below fails unless the closing pass computes
  // it afresh.
  m.size = 12345;
  m.finishPresolve();
  EXPECT_TRUE(m.domain.consistent);
  // Rows: (3 + 1) + (2 + 1) + (2 + 1); 3 per variable; objective 2 + 1; 1.
  EXPECT_EQ(m.size, 10u + 9u + 3u + 1u);
  EXPECT_EQ(upper(m, y), 7);
  EXPECT_EQ(m.linearIneqs[0].constant, -2);  // x + y <= 2.5 over integers: x + y <= 2
  EXPECT_FALSE(m.domain.integer[z]);
  EXPECT_TRUE(m.objective.prepared);
  EXPECT_TRUE(functionOf(m.quadraticIneqs[0]).prepared);
  // x, with bounds [0, 1], counts as binary and not as a general integer, which leaves y in the
  // general count.
  EXPECT_EQ(m.nbBinaries, 1u);
  EXPECT_EQ(m.nbGeneralIntegers, 1u);
  EXPECT_EQ(m.nbContinuous, 1);
}

TEST(FactoredPresolvePassesTest, ClosingPassNormalizesRelationsAndCountsThem) {
  Fixture f;
  FactoredModel& m = f.model;
  const std::uint64_t x = m.addFloatVariable(0.5, 4);
  const std::uint64_t y = m.addFloatVariable(-5, 5);
  const std::uint64_t k = m.addIntVariable(-3, 3);
  const std::uint64_t a = m.addFloatVariable(-10, 10);
  const std::uint64_t z = m.addFloatVariable(-10, 10);
  // The result comes first, so this is y = log(x). Normalizing swaps the roles, which is why y is
  // the argument and x the result in the checks below.
  m.addUnaryRelation(y, x, UnaryKind::Log);  // becomes x = exp(y), inverted
  m.addAbsRelation(a, k);                    // |k| is an integer, and >= 0
  m.addBilinearRelation(z, x, a);
  m.size = 12345;
  m.finishPresolve();
  EXPECT_TRUE(m.domain.consistent);
  // Only the logarithm is kept in this list; the absolute value is stored elsewhere.
  ASSERT_EQ(m.unaryRelations.size(), 1u);
  EXPECT_EQ(m.unaryRelations[0].kind, static_cast<std::int16_t>(UnaryKind::Exp));
  EXPECT_TRUE(m.unaryRelations[0].inverted);
  EXPECT_EQ(m.unaryRelations[0].argument, y);
  EXPECT_EQ(m.unaryRelations[0].result, x);
  EXPECT_TRUE(m.domain.integer[a]);
  EXPECT_TRUE(m.impliedInteger[a]);
  EXPECT_EQ(lower(m, a), 0);
  // Since |k| is at most 3, the bound 10 shows that the range of k is not carried over to a; just
  // the sign and the integrality are.
  EXPECT_EQ(upper(m, a), 10);
  // Relations 2 + 2 + 3; 3 per variable; the empty objective 0; 1.
  EXPECT_EQ(m.size, 7u + 15u + 1u);
  EXPECT_EQ(m.nbGeneralIntegers, 2u);
}

// The integer values an integer variable may take: those of [lo, hi] within
// the rounding slack 1.5e-8 and of [-1e15, 1e15] (a range wholly beyond
// that limit stays where it is), without 0 for a nonzero variable; (1, 0)
// when there is none.
std::pair<double, double> integerRange(double lo, double hi, bool nonzero) {
  double a = std::ceil(lo - 1.5e-8);
  double b = std::floor(hi + 1.5e-8);
  // The clamp is skipped for a range wholly beyond the limit. Clamping [1e16, 1e16] would lower
  // the upper end alone and make the range look empty.
  if (a <= 1e15 && b >= -1e15) {
    a = std::max(a, -1e15);
    b = std::min(b, 1e15);
  }
  // The two ends move independently, so [0, 0] becomes [1, -1] and is reported as empty below. The
  // test also matches -0.0, which rounding up -0.3 gives.
  if (nonzero && a == 0) a = 1;
  if (nonzero && b == 0) b = -1;
  if (a > b) return {1, 0};
  return {a, b};
}

// Oracle for the closing pass on random models: the bounds of every integer
// variable become exactly the range of integer values it could take, the
// model is inconsistent exactly when one has none, without rows its claims
// are withheld exactly when an integer range reaches past 1e15 (every bound
// here is the model's own data, and no value reached bounds it), and the counts and the size agree with a recount.
TEST(FactoredPresolvePassesTest, ClosingPassOnRandomModels) {
  std::mt19937_64 rng(630406);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The ends mix values within the rounding slack of an integer, plain fractions, zero, and two
  // magnitudes beyond the limit of 1e15.
  const double ends[] = {-1e20, -7.5, -3, -2.00000001, -0.3, 0, 0.4, 1, 2.99999999, 4.5, 1e16};
  int checked = 0;
  int inconsistent = 0;
  for (int round = 0; round < 2000; ++round) {
    Fixture f;
    FactoredModel& m = f.model;
    std::ostringstream text;
    text << std::setprecision(17);
    const int n = pick(1, 5);
    std::vector<double> lows;
    std::vector<double> highs;
    for (int v = 0; v < n; ++v) {
      double lo = ends[pick(0, 10)];
      double hi = ends[pick(0, 10)];
      if (lo > hi) std::swap(lo, hi);
      const bool integer = pick(0, 2) > 0;
      if (integer) {
        m.addIntVariable(lo, hi);
      } else {
        m.addFloatVariable(lo, hi);
      }
      m.domain.nonzero[v] = pick(0, 3) == 0;
      // The starting bounds are read back from the model before the pass overwrites them, since
      // the expected ranges are computed from these.
      lows.push_back(m.domain.lowerBounds[v]);
      highs.push_back(m.domain.upperBounds[v]);
      text << "x" << v << (integer ? " integer [" : " float [") << lo << ", " << hi << "]"
           << (m.domain.nonzero[v] ? " nonzero\n" : "\n");
    }
    bool pastLimit = false;
    for (int v = 0; v < n; ++v) pastLimit = pastLimit || (m.domain.integer[v] && (lows[v] < -1e15 || highs[v] > 1e15));
    std::uint64_t expectSize = 3 * static_cast<std::uint64_t>(n) + 1;
    const int rows = pick(0, 3);
    for (int r = rows; r > 0; --r) {
      // Both picks may hit the same variable. Such a row is still expected to count as two terms
      // and a constant, which is why the size grows by 3 in any case.
      const std::uint64_t a = static_cast<std::uint64_t>(pick(0, n - 1));
      const std::uint64_t b = static_cast<std::uint64_t>(pick(0, n - 1));
      const double ca = pick(1, 3);
      const double cb = pick(-2, 2) == 0 ? 1.5 : -1.0;
      const double c = pick(-5, 5);
      text << ca << "*x" << a << " + " << cb << "*x" << b << " + " << c << " = 0\n";
      m.addLinearEq2(ca, a, cb, b, c);
      expectSize += 3;
    }
    m.finishPresolve();
    const std::string instance = text.str();
    // Rows may bring a range back within the limit, which then cuts
    // nothing, or make a float variable an integer one.
    if (rows == 0) {
      EXPECT_EQ(!m.claimsHold([] { return std::numeric_limits<double>::infinity(); }), pastLimit) << instance;
    }
    bool anyEmpty = false;
    std::uint64_t binaries = 0;
    std::uint64_t general = 0;
    for (int v = 0; v < n; ++v) {
      // Integrality is read after the pass, so float variables that a row turned into integers are
      // checked as well, with the range derived from their original bounds.
      if (!m.domain.integer[v]) continue;
      const auto [a, b] = integerRange(lows[v], highs[v], m.domain.nonzero[v]);
      if (a > b) {
        anyEmpty = true;
        continue;
      }
      // After an inconsistency the bounds are no longer compared, but the loop goes on looking for
      // variables without any value.
      if (!m.domain.consistent) continue;
      EXPECT_EQ(lower(m, v), a) << "x" << v << "\n" << instance;
      EXPECT_EQ(upper(m, v), b) << "x" << v << "\n" << instance;
      (a == 0 && b == 1 ? binaries : general) += 1;
    }
    if (anyEmpty) {
      EXPECT_FALSE(m.domain.consistent) << instance;
      ++inconsistent;
      continue;
    }
    // Crossed float bounds are the only other way to an inconsistency here
    // (the rows may make a polished constant inconsistent too).
    if (!m.domain.consistent) continue;
    EXPECT_EQ(m.nbBinaries, binaries) << instance;
    EXPECT_EQ(m.nbGeneralIntegers, general) << instance;
    // Every variable falls into exactly one of the three counts, so the continuous ones are what
    // remains.
    EXPECT_EQ(m.nbContinuous, static_cast<std::int64_t>(n - binaries - general)) << instance;
    EXPECT_EQ(m.size, expectSize) << instance;
    ++checked;
  }
  // Both outcomes are reached often.
  EXPECT_GT(checked, 500);
  EXPECT_GT(inconsistent, 100);
}

}  // namespace factored_presolve_passes_test
}  // namespace vorlan
