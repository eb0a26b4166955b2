/*
 * Checks a relation a*x + b*y + c*z <= k over three nodes: its verdict, the values its repair
 * leaves, and when it refuses. A bench is built from variables that hold bounds, a committed value
 * and a moved value. The rule is started first, the move is applied next, and propagate then works
 * on the tentative values. The hand-made cases spell out their end values, while the random rounds
 * judge propagate against the excess and the room measured just before it. Generator states are
 * set from fixed seeds or chosen ways, so a failing split can be replayed.
 */
#include "localsearch/rules/scalar/RuleTer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/rules/scalar/LinearRuleModel.h"
#include "localsearch/rules/scalar/RuleLeq.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"

namespace vorlan {
namespace rule_ter_test {

using testing_linear_rule::expectParameterBlock;
using testing_linear_rule::LinearBench;
using testing_linear_rule::ParameterBlockCase;
using testing_linear_rule::Var;
using testing_linear_rule::stateDrawing;

// One row of the propagation table: the relation, its three variables and the expected outcome. A
// variable reads as lower bound, upper bound, committed value, value after the move, then an
// optional mark for a float.
struct TerCase {
  const char* name;
  bool isDouble;
  double a, b, c, k;
  Var x, y, z;
  // When false, float nodes must stay where they are, so an excess can go to integer terms alone.
  bool floatsAllowed;
  bool satisfiedBefore;
  RuleStatus status;
  // Tentative values expected after propagate; in the failing rows they equal the moved values,
  // since a refusal must leave nothing half repaired.
  double x1, y1, z1;
};

// Where a row starts with an excess, it can be checked by hand. In the last one 6 + 4 + 4 exceeds
// 10 by 4; x went up from 4 to 6 and may not come back, z sits at its bound 4, so y alone falls
// from 4 to 0. In the row with the integer z, 6 - 3.5 - 2 leaves 0.5 for z, which rounds down to
// 0.
const TerCase kCases[] = {
    {"only z may fall and its room equals the excess: z at its lower bound", false, 1, 1, 1, 10, {4, 10, 4, 4},
     {4, 10, 4, 4}, {2, 10, 4, 4}, true, false, RuleStatus::Holds, 4, 4, 2},
    {"total room 1 below the excess: failure, nothing moves", false, 1, 1, 1, 10, {4, 10, 4, 4}, {4, 10, 4, 4},
     {3, 10, 4, 4}, true, false, RuleStatus::Failed, 4, 4, 4},
    {"x - y <= 0 with x unable to fall and ub(y) above 5: y solved to 5", false, 1, -1, 0, 0, {5, 10, 5, 5},
     {0, 8, 3, 3}, {0, 10, 1, 1}, true, false, RuleStatus::Holds, 5, 5, 1},
    {"3x <= 11.9999997 with x = 5: solved 3.9999999 rounds to 4", false, 3, 0, 0, 11.9999997, {0, 10, 5, 5},
     {0, 10, 1, 1}, {0, 10, 1, 1}, true, false, RuleStatus::Holds, 4, 1, 1},
    {"double: an excess of 5e-7 counts as satisfied", true, 1, 1, 1, 6, {0, 10, 3.0000005, 3.0000005, true},
     {0, 10, 2, 2, true}, {0, 10, 1, 1, true}, true, true, RuleStatus::Holds, 3.0000005, 2, 1},
    {"double: floats may not move, only the integer z takes the excess", true, 1, 1, 1, 6,
     {0, 10, 3.5, 3.5, true}, {0, 10, 2, 2, true}, {0, 10, 1, 1}, false, false, RuleStatus::Holds, 3.5, 2, 0},
    {"double: floats may not move and z lacks room", true, 1, 1, 1, 5, {0, 10, 3.5, 3.5, true},
     {0, 10, 2, 2, true}, {0, 10, 1, 1}, false, false, RuleStatus::Failed, 3.5, 2, 1},
    {"x raised by the move and z at its lower bound: y takes the excess", false, 1, 1, 1, 10, {0, 10, 4, 6},
     {0, 10, 4, 4}, {4, 10, 4, 4}, true, false, RuleStatus::Holds, 6, 0, 4},
};

// Ties x, y and z to nodes 0, 1 and 2, so the variables given to the bench must come in that
// order. The result is a pointer to the base class because the integer and the double rule are
// unrelated types, and the conditional in PropagateCases needs one common type.
template <class T>
std::unique_ptr<Rule> makeTer(double a, double b, double c, double k,
                              std::unique_ptr<RuleParameterBlock> block = nullptr) {
  return std::make_unique<RuleTer<T>>(a, b, c, k, 0, 1, 2, std::move(block));
}

TEST(RuleTerTest, PropagateCases) {
  for (const TerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LinearBench lb({c.x, c.y, c.z}, c.floatsAllowed);
    lb.startWith(c.isDouble ? makeTer<double>(c.a, c.b, c.c, c.k) : makeTer<long long>(c.a, c.b, c.c, c.k));
    // The move comes after the start: which way a node may still go depends on its moved value
    // compared with its committed one.
    lb.applyMove();
    testing_linear_rule::expectPropagation(lb, c.satisfiedBefore, c.status, {c.x1, c.y1, c.z1});
  }
}

// x + y + z <= 10 at (4, 4, 4) in [0, 10], untouched by the move: the
// excess 2 is shared among the three; every way of the split ends at a
// sum of 10. Way 9 shares (1, 1, 0): x and y fall by 1, z stays.
TEST(RuleTerTest, ThreeTermShareEveryWay) {
  for (std::uint32_t way = 0; way < 13; ++way) {
    SCOPED_TRACE(testing::Message() << "way " << way);
    LinearBench lb({{0, 10, 4, 4}, {0, 10, 4, 4}, {0, 10, 4, 4}}, true);
    lb.startWith(makeTer<long long>(1, 1, 1, 10));
    // Picks a state made for this way, so that all thirteen splits are reached by construction and
    // not by luck.
    lb.bench.random.setState(stateDrawing(13, way));
    EXPECT_EQ(lb.bench.rule(0).propagate(*lb.bench.network), RuleStatus::Holds);
    EXPECT_EQ(lb.bench.t(0) + lb.bench.t(1) + lb.bench.t(2), 10);
    // The sum alone would accept 5 + 3 + 2; with positive coefficients no term has a reason to
    // rise above its 4.
    for (NodeIndex i = 0; i < 3; ++i) EXPECT_LE(lb.bench.t(i), 4);
    if (way == 9) {
      EXPECT_EQ(lb.bench.t(0), 3);
      EXPECT_EQ(lb.bench.t(1), 3);
      EXPECT_EQ(lb.bench.t(2), 4);
    }
  }
}

TEST(RuleTerTest, TypesNodesAndFlags) {
  const RuleTer<long long> integral(1, 2, 3, 4, 5, 6, 7);
  // The same numbers with a parameter block: the block is what turns hasSubDagFunction on, as the
  // two checks below show.
  const RuleTer<double> real(1, 2, 3, 4, 5, 6, 7, makeRuleParameterBlock(true, {1}, {2}, {2}));
  EXPECT_EQ(integral.type(), RuleType::TerInt);
  EXPECT_EQ(real.type(), RuleType::TerDouble);
  EXPECT_EQ(integral.nbNodes(), 3);
  EXPECT_EQ(integral.node(0), 5u);
  EXPECT_EQ(integral.node(1), 6u);
  EXPECT_EQ(integral.node(2), 7u);
  EXPECT_FALSE(integral.hasStructure());
  EXPECT_FALSE(integral.hasSubDagFunction());
  EXPECT_TRUE(real.hasSubDagFunction());
  EXPECT_EQ(integral.parentRule(), &integral);
}

// Node 3 is the parameter p, which adds 2p to the limit of 10 while the three terms sum to 12.
// With p = 1 the limit is 12 and nothing moves. With p = 0 the excess is 2; x and y are at their
// lower bound 4, so z falls from 4 to 2.
TEST(RuleTerTest, ParameterBlock) {
  const ParameterBlockCase cases[] = {
      {"p = 1: 12 <= 10 + 2 holds", false, 1, true, RuleStatus::Holds, 4},
      {"p = 0: only z may fall and takes the excess", false, 0, false, RuleStatus::Holds, 2},
      {"a NaN block: unsatisfied, propagate fails, nothing moves", true, 1, false, RuleStatus::Failed, 4},
  };
  for (const ParameterBlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinearBench lb({{4, 10, 4, 4}, {4, 10, 4, 4}, {0, 10, 4, 4}, {0, 1, c.p, c.p, false, true}}, true);
    lb.startWith(makeTer<long long>(1, 1, 1, 10, makeRuleParameterBlock(c.general, {2}, {3}, {})));
    expectParameterBlock(lb, c, 2);
  }
}

// Node 0 stands for both x and z, so the sum is 5 + 5 + 5 = 15 against a limit of 5. Setting both
// nodes to 0 would satisfy the relation, so the refusal does not come from a lack of room: a share
// given to one term would shift the other as well.
TEST(RuleTerTest, NodeInTwoTermsIsNotRepaired) {
  LinearBench lb({{0, 10, 5, 5}, {0, 10, 5, 5}}, true);
  lb.startWith(std::make_unique<RuleTer<long long>>(1, 1, 1, 5, 0, 1, 0));
  const auto& rule = static_cast<const RuleTer<long long>&>(lb.bench.rule(0));
  EXPECT_FALSE(rule.canRepair(*lb.bench.network, 0, 1, 0, 5));
  // With a limit of 15 there is no excess, and the shared node no longer matters.
  EXPECT_TRUE(rule.canRepair(*lb.bench.network, 0, 1, 0, 15));
  EXPECT_EQ(rule.propagate(*lb.bench.network), RuleStatus::Failed);
  EXPECT_EQ(lb.bench.t(0), 5);
  EXPECT_EQ(lb.bench.t(1), 5);
}

// x + y - z <= 0 and z - w <= 0, committed (0, 2, 2, 2) in [0, 10]: a move
// raising x to 5 reaches evaluation with both relations holding, whatever
// the shares; the rollback restores every value.
TEST(RuleTerTest, ChangesReachTheOtherRules) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    LinearBench lb({{0, 10, 0, 0}, {0, 10, 2, 2}, {0, 10, 2, 2}, {0, 10, 2, 2}}, true);
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleTer<long long>>(1, 1, -1, 0, 0, 1, 2));
    // Node 2 links the two relations. Raising x to 5 leaves an excess of 5; if y falls to 0 and z
    // rises to 5, the second relation breaks until w reaches 5 too.
    rules.push_back(std::make_unique<RuleLeq<long long>>(1, -1, 0, 2, 3));
    lb.bench.start(std::move(rules));
    lb.bench.random.setState(seed);
    lb.bench.move(0, 5);
    lb.bench.dag.evaluateUpToLevel({lb.bench.kernel.nbPriorities, false});
    EXPECT_EQ(lb.bench.t(0), 5);
    EXPECT_LE(lb.bench.t(0) + lb.bench.t(1), lb.bench.t(2));
    EXPECT_LE(lb.bench.t(2), lb.bench.t(3));
    EXPECT_EQ(lb.bench.network->totalNbFailures(), 0);
    lb.bench.dag.rollback();
    EXPECT_EQ(lb.tentative(), (std::vector<double>{0, 2, 2, 2}));
  }
}

// Random small relations: what propagate may and may not do.
template <class T>
void runOracle(std::uint32_t seed) {
  using A = RuleArithmetic<T>;
  std::mt19937 gen(seed);
  const auto pick = [&](int lo, int hi) { return testing_linear_rule::pickInt(gen, lo, hi); };
  const bool isDouble = std::is_same_v<T, double>;
  testing_linear_rule::OracleTally tally;
  for (int round = 0; round < 600; ++round) {
    const std::vector<Var> vars = testing_linear_rule::drawVars(gen, 3, isDouble);
    // Zero is among the coefficients, so terms that can contribute nothing are covered as well.
    const double a = pick(-3, 3), b = pick(-3, 3), c = pick(-3, 3);
    const double k = pick(-8, 8) + (isDouble ? 0.5 * pick(0, 1) : 0);
    const bool floatsAllowed = pick(0, 1) == 1;
    std::ostringstream name;
    name << "round " << round << ": " << a << " v0 + " << b << " v1 + " << c << " v2 <= " << k << " floats "
         << floatsAllowed << testing_linear_rule::describeVars(vars);
    SCOPED_TRACE(name.str());

    LinearBench lb(vars, floatsAllowed);
    lb.startWith(makeTer<T>(a, b, c, k));
    lb.applyMove();
    // The split seed comes from the same generator as the case, so a round depends on nothing but
    // the seed of the test.
    lb.bench.random.setState(static_cast<std::uint32_t>(gen()));
    const auto& rule = static_cast<const RuleTer<T>&>(lb.bench.rule(0));
    const RulesNetwork& network = *lb.bench.network;
    // Excess and room are taken before propagate runs, because it changes the very values they are
    // computed from.
    const double e = rule.excess(lb.bench.dag, 0, 1, 2, k);
    const double room = termSlack(network, 0, a) + termSlack(network, 1, b) + termSlack(network, 2, c);
    const bool unit = std::fabs(a) == 1 && std::fabs(b) == 1 && std::fabs(c) == 1;
    testing_linear_rule::propagateAndCheck<A>(lb, vars, floatsAllowed, rule, e, room, unit, tally);
  }
  // Guards against an oracle that passes without testing much: both outcomes must occur more than
  // 20 times in the 600 rounds.
  EXPECT_GT(tally.nbRepaired, 20);
  EXPECT_GT(tally.nbRefused, 20);
}

TEST(RuleTerTest, OracleInteger) { runOracle<long long>(122); }
TEST(RuleTerTest, OracleDouble) { runOracle<double>(123); }

}  // namespace rule_ter_test
}  // namespace vorlan
