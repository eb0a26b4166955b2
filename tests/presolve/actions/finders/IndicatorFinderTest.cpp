/*
 * Checks the presolve step that turns a required gate, which enforces a comparison of x with a
 * constant for one value of a boolean b, into a single comparison whose right-hand side is linear
 * in b. GateModel builds one small graph per table row; a test runs IndicatorFinder on it and
 * compares the printed gate or the recorded matches. The last test builds random gates itself and
 * compares their values before and after the run. Each test keeps the gate's handle across the
 * run, because the rewrite happens in that very node.
 */
#include "presolve/actions/finders/IndicatorFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace indicator_finder_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::kInf;

// How the gate holds its comparison.
enum class Gate { Or, OrSwapped, IfThen, IfElse, OrOfThree, IfNotOne };
// How the gate is required.
enum class Required { Constraint, FixedNonFailable, FixedFailable, Free };

// The member order matters: b is built from dag, and members are initialised in declaration order,
// so dag has to come first.
struct GateModel {
  PDag dag;
  Builder b{dag};
  PNode gate;

  // gate over b and `comparison`(x, c) (c on the left when `mirrored`), x
  // a decision of kind xKind in [lo, hi].
  GateModel(Gate shape, Required required, NodeKind comparison, bool mirrored, NodeKind xKind, double lo,
            double hi, double c) {
    using namespace kind;
    // The boolean is created first, which makes it node 0; MatchesRecordTheReadingOfEachGate looks
    // it up by that index.
    const PNode indicator = b.boolean("b");
    const PNode x = b.decision("x", xKind, lo, hi);
    const PNode constant = b.constant(c);
    const PNode cmp = b.op(comparison, subvalue::kBool, mirrored ? std::vector<PNode>{constant, x}
                                                                 : std::vector<PNode>{x, constant});
    // In both two-operand or shapes and in IfElse, b = 1 releases the comparison; in IfThen b = 0
    // does, since the branch taken is then the constant 1. OrOfThree and IfNotOne add a second
    // boolean e and are expected to stay as they are.
    switch (shape) {
      case Gate::Or: gate = b.op(kOr, subvalue::kBool, {indicator, cmp}); break;
      case Gate::OrSwapped: gate = b.op(kOr, subvalue::kBool, {cmp, indicator}); break;
      case Gate::IfThen: gate = b.op(kIf, subvalue::kBool, {indicator, cmp, b.constant(1)}); break;
      case Gate::IfElse: gate = b.op(kIf, subvalue::kBool, {indicator, b.constant(1), cmp}); break;
      case Gate::OrOfThree: gate = b.op(kOr, subvalue::kBool, {indicator, cmp, b.boolean("e")}); break;
      case Gate::IfNotOne: gate = b.op(kIf, subvalue::kBool, {indicator, cmp, b.boolean("e")}); break;
    }
    switch (required) {
      case Required::Constraint: dag.addConstraint(gate); break;
      // Both fixed cases pin the bounds to 1 and differ only in the failable flag; the table
      // expects a rewrite for this one and none for the other.
      case Required::FixedNonFailable:
        gate.setBounds({1, 1});
        gate.setFailable(false);
        break;
      case Required::FixedFailable:
        gate.setBounds({1, 1});
        gate.setFailable(true);
        break;
      case Required::Free: break;
    }
  }
};

TEST(IndicatorFinderTest, GatesBecomeBigMComparisons) {
  using namespace kind;
  struct Case {
    const char* name;
    Gate shape;
    Required required;
    NodeKind comparison;
    bool mirrored;
    NodeKind xKind;
    // The released bound of x minus c becomes the coefficient of b, up to its sign, so it has to
    // be exact in a double. With hi = 1e16 and c = 0.1 the difference rounds to 1e16, and that row
    // expects the gate untouched.
    double lo, hi, c;
    // For a row that must not match, this is the gate as it was built.
    const char* expected;
  };
  // A double holds every integer up to 2^53 in magnitude exactly. The row built from half reaches
  // a difference of exactly 2^53 and is still rewritten; the row built from big reaches 2^54 and
  // is not.
  const double big = std::ldexp(1.0, 53);
  const double half = std::ldexp(1.0, 52);
  // The right-hand side equals c where the comparison is enforced and a bound of x where it is
  // released: hi for <=, lo for >=. For or(b, x <= 5) with x in [0, 9], b = 0 gives 5 and b = 1
  // gives 9, hence 5 + 4*b. Strict integer comparisons first move by one: x > 5 becomes x >= 6,
  // and with lo = 0 the result is 6 - 6*b. Under IfThen the roles of b swap, so x >= 3 gives 0 +
  // 3*b.
  const Case cases[] = {
      {"or, x <= 5", Gate::Or, Required::Constraint, kLeq, false, kInteger, 0, 9, 5, "leq(x, scalar_sum[5](4*b))"},
      {"if, x >= 3 when b", Gate::IfThen, Required::Constraint, kGeq, false, kInteger, 0, 9, 3,
       "geq(x, scalar_sum[0](3*b))"},
      {"if, x <= 5 unless b", Gate::IfElse, Required::FixedNonFailable, kLeq, false, kInteger, 0, 9, 5,
       "leq(x, scalar_sum[5](4*b))"},
      {"or, 5 >= x", Gate::Or, Required::Constraint, kGeq, true, kInteger, 0, 9, 5, "leq(x, scalar_sum[5](4*b))"},
      {"or swapped, x < 5", Gate::OrSwapped, Required::Constraint, kLt, false, kInteger, 0, 9, 5,
       "leq(x, scalar_sum[4](5*b))"},
      {"or, x > 5", Gate::Or, Required::Constraint, kGt, false, kInteger, 0, 9, 5, "geq(x, scalar_sum[6](-6*b))"},
      {"if, x > 5 when b", Gate::IfThen, Required::Constraint, kGt, false, kInteger, 0, 9, 5,
       "geq(x, scalar_sum[0](6*b))"},
      {"or, float x <= 2.5", Gate::Or, Required::Constraint, kDoubleLeq, false, kFloat, 0, 10, 2.5,
       "double_leq(x, scalar_sum[2.5](7.5*b))"},
      {"if, float x >= 2.5 when b", Gate::IfThen, Required::Constraint, kDoubleGeq, false, kFloat, -1, 10, 2.5,
       "double_geq(x, scalar_sum[-1](3.5*b))"},
      {"eq is not matched", Gate::Or, Required::Constraint, kEq, false, kInteger, 0, 9, 5, "or(b, eq(x, 5))"},
      {"double_lt is not matched", Gate::Or, Required::Constraint, kDoubleLt, false, kFloat, 0, 9, 5,
       "or(b, double_lt(x, 5))"},
      {"x unbounded above", Gate::Or, Required::Constraint, kLeq, false, kInteger, 0, kInf, 5,
       "or(b, leq(x, 5))"},
      {"or of three", Gate::OrOfThree, Required::Constraint, kLeq, false, kInteger, 0, 9, 5,
       "or(b, leq(x, 5), e)"},
      {"not required", Gate::Or, Required::Free, kLeq, false, kInteger, 0, 9, 5, "or(b, leq(x, 5))"},
      {"fixed but failable", Gate::Or, Required::FixedFailable, kLeq, false, kInteger, 0, 9, 5,
       "or(b, leq(x, 5))"},
      {"if whose other branch is not 1", Gate::IfNotOne, Required::Constraint, kLeq, false, kInteger, 0, 9, 5,
       "if(b, leq(x, 5), e)"},
      {"fractional constant", Gate::Or, Required::Constraint, kLeq, false, kInteger, 0, 9, 4.5,
       "or(b, leq(x, 4.5))"},
      {"M - c at 2^53", Gate::Or, Required::Constraint, kLeq, false, kInteger, -half, half, -half,
       "leq(x, scalar_sum[-4503599627370496](9007199254740992*b))"},
      {"M - c beyond 2^53", Gate::Or, Required::Constraint, kLeq, false, kInteger, -big, big, -big,
       "or(b, leq(x, -9007199254740992))"},
      {"M - c beyond 64 bits", Gate::Or, Required::Constraint, kGeq, false, kInteger, -std::ldexp(1.0, 62),
       std::ldexp(1.0, 62), std::ldexp(1.0, 62), "or(b, geq(x, 4.6116860184273879e+18))"},
      {"float M - c not exact", Gate::Or, Required::Constraint, kDoubleLeq, false, kFloat, 0, 1e16, 0.1,
       "or(b, double_leq(x, 0.10000000000000001))"},
  };
  for (const Case& c : cases) {
    GateModel m(c.shape, c.required, c.comparison, c.mirrored, c.xKind, c.lo, c.hi, c.c);
    // Read before the run, since the same node is rewritten: the new comparison must keep the
    // gate's constraint mark and bounds, or the requirement would be lost.
    const bool wasConstraint = m.gate.isConstraint();
    const DoubleInterval bounds = m.gate.getBounds();
    IndicatorFinder finder(m.dag);
    finder.run();
    EXPECT_EQ(describe(m.gate, m.b.names), c.expected) << c.name;
    EXPECT_EQ(m.gate.isConstraint(), wasConstraint) << c.name;
    EXPECT_EQ(m.gate.getBounds(), bounds) << c.name;
    m.dag.checkInvariants();
  }
}

TEST(IndicatorFinderTest, MatchesRecordTheReadingOfEachGate) {
  GateModel m(Gate::IfThen, Required::Constraint, kind::kGt, true, kind::kInteger, 0, 9, 5);
  // Fetched before the run, which replaces the gate's operands; afterwards operand(1) of the gate
  // is the scalar sum.
  const PNode comparison = m.gate.operand(1);
  IndicatorFinder finder(m.dag);
  finder.run();
  ASSERT_EQ(finder.matches().size(), 1u);
  const IndicatorMatch& match = finder.matches()[0];
  EXPECT_EQ(match.gate, m.gate);
  EXPECT_EQ(match.indicator, m.dag.node(0));
  // In if(b, 5 > x, 1), b = 0 selects the constant 1 and so releases the comparison.
  EXPECT_EQ(match.releaseValue, 0);
  EXPECT_EQ(match.comparisonKind, kind::kLt);  // 5 > x read as x < 5
  // The comparison was built mirrored, so x is its operand 1 and the constant its operand 0.
  EXPECT_EQ(match.expression, comparison.operand(1));
  EXPECT_EQ(match.constant, comparison.operand(0));
  // For an integer, x < 5 is x <= 4, enforced at b = 1, while b = 0 allows the upper bound 9;
  // together that is 9 - 5*b.
  EXPECT_EQ(describe(m.gate, m.b.names), "leq(x, scalar_sum[9](-5*b))");
  // A second run drops the matches of the first, and it finds none of its own because the gate is
  // now a plain comparison.
  finder.run();
  EXPECT_TRUE(finder.matches().empty());
}

// Random gates over an integer sum or a decision: at every point of the
// decisions' ranges the gate takes the value it took before.
TEST(IndicatorFinderTest, RewrittenGatesKeepTheirTruthValueEverywhere) {
  using namespace kind;
  std::mt19937 random(20261218);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const NodeKind kinds[] = {kLeq, kGeq, kLt, kGt};
  const Gate shapes[] = {Gate::Or, Gate::OrSwapped, Gate::IfThen, Gate::IfElse};
  int rewritten = 0;
  for (int round = 0; round < 500; ++round) {
    PDag dag;
    Builder b(dag);
    // b, y and z are created in the order in which the failure message reads points[k][0], [1] and
    // [2].
    const PNode indicator = b.boolean("b");
    const int lo1 = pick(-4, 4), hi1 = lo1 + pick(0, 4);
    const int lo2 = pick(-4, 4), hi2 = lo2 + pick(0, 4);
    const PNode y = b.integer("y", lo1, hi1);
    const PNode z = b.integer("z", lo2, hi2);
    const PNode x = pick(0, 1) == 0 ? y
                                    : b.op(kScalarSum, subvalue::kInt, {y, z}, pick(-2, 2),
                                           {static_cast<double>(pick(-2, 2)), static_cast<double>(pick(-2, 2))});
    // The constant can lie outside the range of x, for example 8 when x is y in [-4, 0], so
    // comparisons that are true or false throughout are covered too.
    const PNode constant = b.constant(pick(-8, 8));
    const bool mirrored = pick(0, 1) == 1;
    const PNode cmp = b.op(kinds[pick(0, 3)], subvalue::kBool,
                           mirrored ? std::vector<PNode>{constant, x} : std::vector<PNode>{x, constant});
    PNode gate;
    switch (shapes[pick(0, 3)]) {
      case Gate::Or: gate = b.op(kOr, subvalue::kBool, {indicator, cmp}); break;
      case Gate::OrSwapped: gate = b.op(kOr, subvalue::kBool, {cmp, indicator}); break;
      case Gate::IfThen: gate = b.op(kIf, subvalue::kBool, {indicator, cmp, b.constant(1)}); break;
      default: gate = b.op(kIf, subvalue::kBool, {indicator, b.constant(1), cmp}); break;
    }
    dag.addConstraint(gate);
    // The text and the values below are taken before the run, because gate itself changes.
    const std::string instance = "b bool, y in [" + std::to_string(lo1) + ", " + std::to_string(hi1) + "], z in [" +
                                 std::to_string(lo2) + ", " + std::to_string(hi2) + "]: " + describe(gate, b.names);
    const auto points = rewrite_test::allPoints(dag, 3);
    std::vector<double> before;
    for (const auto& p : points) before.push_back(rewrite_test::evaluate(gate, p));
    IndicatorFinder(dag).run();
    dag.checkInvariants();
    rewritten += gate.type() == kOr || gate.type() == kIf ? 0 : 1;
    for (std::size_t k = 0; k < points.size(); ++k) {
      ASSERT_EQ(rewrite_test::evaluate(gate, points[k]), before[k])
          << instance << "\nbecame " << describe(gate, b.names) << ", at b = " << points[k][0]
          << ", y = " << points[k][1] << ", z = " << points[k][2];
    }
  }
  // Each round has finite ranges, an integer constant and a required gate of a supported shape, so
  // none may be skipped. Without this check a finder that did nothing would pass.
  EXPECT_EQ(rewritten, 500);
}

}  // namespace indicator_finder_test
}  // namespace vorlan
