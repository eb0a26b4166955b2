/*
 * Checks how a rule c0 x + c1 y <= rhs, in its integer and double forms, repairs itself after a
 * move has broken it. The table tests build a bench from a list of decisions, start it with one
 * rule, apply the move, and then compare the status and tentative values that propagate leaves. A
 * chain of three rules runs the same repair through network evaluation and a rollback. Random
 * relations are then checked against the violation and the room measured before propagation. The
 * order bench, rule, move, generator state, propagate has to be kept, because each step works on
 * the state left by the one before.
 */
#include "localsearch/rules/scalar/RuleLeq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/rules/scalar/LinearRuleModel.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"

namespace vorlan {
namespace rule_leq_test {

using testing_linear_rule::expectParameterBlock;
using testing_linear_rule::LinearBench;
using testing_linear_rule::ParameterBlockCase;
using testing_linear_rule::Var;
using testing_linear_rule::stateDrawing;

// T selects the arithmetic, while coefficients and right-hand side arrive as doubles for both
// forms. The terms sit on nodes 0 and 1, so a bench has to list x and y first and put a parameter
// after them.
template <class T>
std::unique_ptr<Rule> makeLeq(double c0, double c1, double rhs,
                              std::unique_ptr<RuleParameterBlock> block = nullptr) {
  return std::make_unique<RuleLeq<T>>(c0, c1, rhs, 0, 1, std::move(block));
}

struct LeqCase {
  const char* name;
  bool isDouble;
  double c0, c1, rhs;
  // Each Var gives lower bound, upper bound, committed value and value after the move, then an
  // optional flag for a float. {0, 10, 4, 5} is an integer in [0, 10] that the move raised from 4
  // to 5; such a decision may rise further but not fall back.
  Var x, y;
  bool floatsAllowed;
  // Rows use -1 when the split cannot change the outcome, for instance because just one side is
  // able to move.
  int splitWay;  // the first draw of the generator in [0, 4), -1 for any
  // Whether the relation already holds after the move, before propagate has changed anything.
  bool satisfiedBefore;
  RuleStatus status;
  double x1, y1;  // the tentative values after propagate
};


// First row traced: 2 * 4 - 3 = 5 is the violation and y cannot rise, so x has to drop by 5 / 2 to
// 1.5, and rounding down gives 1, which leaves 2 - 3 = -1. In the row with -3x - y <= -4 the
// violation is -3 - 0 + 4 = 1, so x needs 1 + 1/3 and rounds up to 2. Rounding goes toward the
// satisfied side, so an integer repair may overshoot but does not fall short.
const LeqCase kCases[] = {
    {"2x - y <= 0, y at its upper bound 3, x = 4 movable: x = floor(1.5 + 1e-6)", false, 2, -1, 0, {0, 10, 4, 4},
     {0, 3, 3, 3}, true, -1, false, RuleStatus::Holds, 1, 3},
    {"x - y <= 0, x at its lower bound, y at its upper bound: rooms 0", false, 1, -1, 0, {5, 10, 5, 5},
     {0, 3, 3, 3}, true, -1, false, RuleStatus::Failed, 5, 3},
    {"x - y <= 0, x = 5, y = 3 both free, split (2, 0): x falls to 3", false, 1, -1, 0, {0, 10, 5, 5},
     {0, 10, 3, 3}, true, 0, false, RuleStatus::Holds, 3, 3},
    {"x - y <= 0, x = 5, y = 3 both free, split (0, 2): y rises to 5", false, 1, -1, 0, {0, 10, 5, 5},
     {0, 10, 3, 3}, true, 1, false, RuleStatus::Holds, 5, 5},
    {"x - y <= 0, x = 5, y = 3 both free, halves: x and y meet at 4", false, 1, -1, 0, {0, 10, 5, 5},
     {0, 10, 3, 3}, true, 2, false, RuleStatus::Holds, 4, 4},
    {"x - y <= 0, x raised by the move from 4 to 5: only y moves, to 5", false, 1, -1, 0, {0, 10, 4, 5},
     {0, 10, 3, 3}, true, -1, false, RuleStatus::Holds, 5, 5},
    {"room equal to the violation: y pushed to its upper bound", false, 1, -1, 0, {5, 10, 5, 5},
     {0, 5, 3, 3}, true, -1, false, RuleStatus::Holds, 5, 5},
    {"room below the violation by 1: failure, nothing moves", false, 1, -1, 0, {6, 10, 6, 6},
     {0, 5, 4, 4}, true, -1, false, RuleStatus::Failed, 6, 4},
    {"-3x - y <= -4, y raised by the move to 0, split (1, 0): x rises to 2 and y keeps the move's value", false,
     -3, -1, -4, {1, 3, 1, 1}, {-1, 1, -1, 0}, true, 0, false, RuleStatus::Holds, 2, 0},
    {"integer violation 0.7 truncates to 0: holds", false, 1, 1, -0.7, {0, 10, 0, 0}, {0, 10, 0, 0}, true, -1,
     true, RuleStatus::Holds, 0, 0},
    {"double violation 5e-7: holds within the tolerance", true, 1, -1, 0, {0, 10, 3.0000005, 3.0000005, true},
     {0, 10, 3, 3, true}, true, -1, true, RuleStatus::Holds, 3.0000005, 3},
    {"double violation 1e-3: y rises to x", true, 1, -1, 0, {0, 10, 3.001, 3.001, true},
     {0, 3.5, 3, 3, true}, true, 1, false, RuleStatus::Holds, 3.001, 3.001},
    {"float decisions while floats may not move: rooms 0", true, 1, -1, 0, {0, 10, 5, 5, true},
     {0, 10, 3, 3, true}, false, -1, false, RuleStatus::Failed, 5, 3},
    {"a float that may not move, an integer that may: the integer takes it", true, 1, -1, 0,
     {0, 10, 5.5, 5.5, true}, {0, 10, 3, 3}, false, -1, false, RuleStatus::Holds, 5.5, 6},
};

TEST(RuleLeqTest, PropagateCases) {
  for (const LeqCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LinearBench lb({c.x, c.y}, c.floatsAllowed);
    lb.startWith(c.isDouble ? makeLeq<double>(c.c0, c.c1, c.rhs) : makeLeq<long long>(c.c0, c.c1, c.rhs));
    lb.applyMove();
    // Set after the move and right before propagation, so that the split takes the draw the row
    // asks for: 0 loads the first term, 1 the second, 2 halves the violation.
    if (c.splitWay >= 0) lb.bench.random.setState(stateDrawing(4, static_cast<std::uint32_t>(c.splitWay)));
    testing_linear_rule::expectPropagation(lb, c.satisfiedBefore, c.status, {c.x1, c.y1});
  }
}

TEST(RuleLeqTest, TypesNodesAndFlags) {
  // Node numbers 3 and 7 differ from the positions 0 and 1, so a mix-up between the two would
  // show.
  const RuleLeq<long long> integral(1, -1, 0, 3, 7);
  const RuleLeq<double> real(1, -1, 0, 3, 7, makeRuleParameterBlock(true, {1}, {2}, {2}));
  EXPECT_EQ(integral.type(), RuleType::LeqInt);
  EXPECT_EQ(real.type(), RuleType::LeqDouble);
  EXPECT_EQ(integral.nbNodes(), 2);
  EXPECT_EQ(integral.node(0), 3u);
  EXPECT_EQ(integral.node(1), 7u);
  EXPECT_FALSE(integral.hasStructure());
  EXPECT_FALSE(integral.hasSubDagFunction());
  // The parameter block is what makes the difference here: the rule built without one reports
  // false.
  EXPECT_TRUE(real.hasSubDagFunction());
  // Outside a structure a rule is its own parent and carries no structure id.
  EXPECT_EQ(integral.parentRule(), &integral);
  EXPECT_EQ(integral.structureId(), Rule::kNoId);
}

// x - y <= 0 + 2 p with a boolean parameter p: the block moves the
// right-hand side; a general block reads NaN and fails.
TEST(RuleLeqTest, ParameterBlock) {
  // With p = 1 the right-hand side is 0 + 2 * 1 = 2 and 5 - 3 just meets it. With p = 0 it is 0,
  // the violation is 2, and x has to absorb all of it.
  const ParameterBlockCase cases[] = {
      {"p = 1: 5 - 3 <= 2 holds", false, 1, true, RuleStatus::Holds, 5},
      {"p = 0: x falls to 3", false, 0, false, RuleStatus::Holds, 3},
      {"a NaN block: unsatisfied, propagate fails, nothing moves", true, 1, false, RuleStatus::Failed, 5},
  };
  for (const ParameterBlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // x, y, then the parameter p (a boolean fixed by the test).
    LinearBench lb({{0, 10, 5, 5}, {0, 3, 3, 3}, {0, 1, c.p, c.p, false, true}}, true);
    lb.startWith(makeLeq<long long>(1, -1, 0, makeRuleParameterBlock(c.general, {2}, {2}, {})));
    lb.applyMove();
    expectParameterBlock(lb, c, 0);
    // y starts at its upper bound 3, the one direction that would help, so it stays put in all
    // three cases.
    EXPECT_EQ(lb.bench.t(1), 3);
  }
}

// Both terms read node 0, so the relation is 3x <= 0 with x = 5. Lowering x to 0 would satisfy it,
// yet the rule declines to repair a decision that appears twice and leaves x at 5.
TEST(RuleLeqTest, SameDecisionOnBothSidesIsNotRepaired) {
  LinearBench lb({{0, 10, 5, 5}}, true);
  lb.startWith(std::make_unique<RuleLeq<long long>>(1, 2, 0, 0, 0));
  const auto& rule = static_cast<const RuleLeq<long long>&>(lb.bench.rule(0));
  EXPECT_FALSE(rule.isRepairable(*lb.bench.network, 0, 0, 0));
  EXPECT_EQ(rule.propagate(*lb.bench.network), RuleStatus::Failed);
  EXPECT_EQ(lb.bench.t(0), 5);
}

// x0 - x1 <= 0, x1 - x2 <= 0, x2 - x3 <= 0 over integers in [0, 10], all at
// 0: a move raising x0 to 3 reaches evaluation with every decision at 3,
// each rule's change having queued the next rule; the rollback restores 0.
TEST(RuleLeqTest, ChangesCascadeThroughTheNetwork) {
  LinearBench lb({{0, 10, 0, 0}, {0, 10, 0, 0}, {0, 10, 0, 0}, {0, 10, 0, 0}}, true);
  std::vector<std::unique_ptr<Rule>> rules;
  // Rule i ties x(i) to x(i + 1), so the decision changed by one rule is the left term of the
  // next.
  for (NodeIndex i = 0; i < 3; ++i) rules.push_back(std::make_unique<RuleLeq<long long>>(1, -1, 0, i, i + 1));
  lb.bench.start(std::move(rules));
  // x0 was raised, so it may not fall back and x1 has to rise by the full violation of 3. The same
  // then happens to x2 and x3, which makes the result independent of the random split.
  lb.bench.move(0, 3);
  lb.bench.dag.evaluateUpToLevel({lb.bench.kernel.nbPriorities, false});
  for (NodeIndex i = 0; i < 4; ++i) EXPECT_EQ(lb.bench.t(i), 3) << "x" << i;
  EXPECT_EQ(lb.bench.network->totalNbFailures(), 0);
  // One propagation per rule: the cascade settles in a single pass along the chain.
  EXPECT_EQ(lb.bench.network->totalNbPropagatedRules(), 3);
  lb.bench.dag.rollback();
  for (NodeIndex i = 0; i < 4; ++i) EXPECT_EQ(lb.bench.t(i), 0) << "x" << i;
}

// Random small relations: what propagate may and may not do.
template <class T>
void runOracle(std::uint32_t seed) {
  using A = RuleArithmetic<T>;
  std::mt19937 gen(seed);
  const auto pick = [&](int lo, int hi) { return testing_linear_rule::pickInt(gen, lo, hi); };
  const bool isDouble = std::is_same_v<T, double>;
  testing_linear_rule::OracleTally tally;
  for (int round = 0; round < 400; ++round) {
    const std::vector<Var> vars = testing_linear_rule::drawVars(gen, 2, isDouble);
    // Zero is included, so some relations have a term that cannot help.
    const double c0 = pick(-3, 3), c1 = pick(-3, 3);
    // Only the double form gets right-hand sides ending in .5; the integer form keeps whole
    // numbers.
    const double rhs = pick(-6, 6) + (isDouble ? 0.5 * pick(0, 1) : 0);
    const bool floatsAllowed = pick(0, 1) == 1;
    std::ostringstream name;
    name << "round " << round << ": " << c0 << " v0 + " << c1 << " v1 <= " << rhs << " floats "
         << floatsAllowed << testing_linear_rule::describeVars(vars);
    SCOPED_TRACE(name.str());

    LinearBench lb(vars, floatsAllowed);
    lb.startWith(makeLeq<T>(c0, c1, rhs));
    lb.applyMove();
    // Seeded from gen, so the split varies between rounds while a given seed still replays the
    // same run.
    lb.bench.random.setState(static_cast<std::uint32_t>(gen()));
    const auto& rule = static_cast<const RuleLeq<T>&>(lb.bench.rule(0));
    const RulesNetwork& network = *lb.bench.network;
    // Violation and room are both taken before propagate runs, since it changes the tentative
    // values they are computed from.
    const double e = rule.violation(lb.bench.dag, 0, 1, rhs);
    // How much the two terms together can take off the left side. A violation of 2 with room 1
    // cannot be repaired; with room 2 it needs both terms pushed as far as they go.
    const double room = termSlack(network, 0, c0) + termSlack(network, 1, c1);
    // With coefficients of 1 or -1 a step of one in a decision changes the left side by exactly
    // one, so whole amounts need no rounding.
    const bool unit = std::fabs(c0) == 1 && std::fabs(c1) == 1;
    testing_linear_rule::propagateAndCheck<A>(lb, vars, floatsAllowed, rule, e, room, unit, tally);
  }
  // The instances reach both outcomes.
  EXPECT_GT(tally.nbRepaired, 20);
  // Guards against a draw that hardly ever fails or hardly ever repairs, which would leave half of
  // the checks idle.
  EXPECT_GT(tally.nbRefused, 20);
}

TEST(RuleLeqTest, OracleInteger) { runOracle<long long>(58); }
TEST(RuleLeqTest, OracleDouble) { runOracle<double>(59); }

}  // namespace rule_leq_test
}  // namespace vorlan
