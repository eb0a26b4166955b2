/*
 * Checks the four two-operand boolean rules against the relations they enforce. A test builds a
 * small model of two or three decisions plus a sum, starts a bench on committed values, applies
 * moves as tentative values, and then calls isSatisfied or propagate and reads the tentative
 * values back. The hand-written cases name the expected status and result. The last test compares
 * the rules with a plain restatement of the relations over the full set of boolean states. Moves
 * must come after the bench is started and before propagate, since the direction of a move limits
 * which repairs are allowed.
 */
#include "localsearch/rules/scalar/RuleBool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/rules/RuleBench.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_bool_test {

using namespace testing_engine;
using testing_rule_bench::RuleBench;

// One value selects both the rule built by makeRule and the relation computed by holds, so a new
// enumerator needs an entry in each switch and in nameOf.
enum class Kind { Xor, Or, Nand, BoolLeq };

const char* nameOf(Kind k) {
  switch (k) {
    case Kind::Xor: return "xor";
    case Kind::Or: return "or";
    case Kind::Nand: return "nand";
    case Kind::BoolLeq: return "bool_leq";
  }
  // Reached only for a value outside the enumerators, since each case returns.
  return "";
}

// The two indices are node positions in the model, not values. The caller gets ownership and
// passes it on to the bench in a vector.
std::unique_ptr<Rule> makeRule(Kind k, NodeIndex a, NodeIndex b) {
  switch (k) {
    case Kind::Xor: return std::make_unique<RuleXor>(a, b);
    case Kind::Or: return std::make_unique<RuleOr>(a, b);
    case Kind::Nand: return std::make_unique<RuleNand>(a, b);
    case Kind::BoolLeq: return std::make_unique<RuleBoolLeq>(a, b);
  }
  return nullptr;
}

// The relation itself, on two values.
bool holds(Kind k, double a, double b) {
  // The arithmetic forms rely on operands being 0 or 1: 1 + 1 = 2 satisfies "or" (at least 1) and
  // breaks "nand" (at most 1), while 0 + 0 = 0 does the opposite.
  switch (k) {
    case Kind::Xor: return a != b;
    case Kind::Or: return a + b >= 1;
    case Kind::Nand: return a + b <= 1;
    case Kind::BoolLeq: return a <= b;
  }
  return false;
}

// Bounds of one decision together with the value it starts from and the value the move gives it.
// When the last two differ, their order tells whether the move raised or lowered the operand.
struct Operand {
  double lo, hi;
  double committed, tentative;
};

// Two decisions (booleans, or floats when `floats`) and their sum as the
// objective.
std::vector<ModelRow> pairModel(const Operand& a, const Operand& b, bool floats) {
  // Only the bounds of the operands are used here; the starting values are handed to the bench
  // separately. The decisions become nodes 0 and 1 and the sum node 2, which is why the tests
  // refer to the operands as 0 and 1.
  const NodeKind k = floats ? kind::kFloat : kind::kBoolean;
  const std::uint8_t type = floats ? KernelDag::kFloatType : KernelDag::kBooleanType;
  return {{k, type, a.lo, a.hi}, {k, type, b.lo, b.hi}, {kind::kSum, KernelDag::kFloatType, -kInf, kInf, {0, 1}}};
}

struct Case {
  const char* name;
  Kind kind;
  Operand a, b;
  bool floats;
  // Passed to the bench. The two nand cases over float decisions differ in this flag alone: with
  // it off propagate fails, with it on the same state is left alone.
  bool floatsAllowed;
  RuleStatus status;
  // Tentative values expected after propagate. For a status other than Holds they equal the values
  // the move gave.
  double aAfter, bAfter;
};

TEST(RuleBoolTest, PropagateRepairsFailsOrLeavesTheChoice) {
  const std::vector<Case> cases = {
      {"or, a fixed at 0, b free", Kind::Or, {0, 0, 0, 0}, {0, 1, 0, 0}, false, true, RuleStatus::Holds, 0, 1},
      {"or, both free", Kind::Or, {0, 1, 0, 0}, {0, 1, 0, 0}, false, true, RuleStatus::LeftAlone, 0, 0},
      {"or, both fixed at 0", Kind::Or, {0, 0, 0, 0}, {0, 0, 0, 0}, false, true, RuleStatus::Failed, 0, 0},
      {"or, a lowered by the move", Kind::Or, {0, 1, 1, 0}, {0, 1, 0, 0}, false, true, RuleStatus::Holds, 0, 1},
      {"xor, a raised by the move", Kind::Xor, {0, 1, 0, 1}, {0, 1, 1, 1}, false, true, RuleStatus::Holds, 1, 0},
      {"xor, both untouched", Kind::Xor, {0, 1, 1, 1}, {0, 1, 1, 1}, false, true, RuleStatus::LeftAlone, 1, 1},
      {"xor, both moved", Kind::Xor, {0, 1, 0, 1}, {0, 1, 0, 1}, false, true, RuleStatus::Failed, 1, 1},
      {"xor, b fixed, a free", Kind::Xor, {0, 1, 0, 0}, {0, 0, 0, 0}, false, true, RuleStatus::Holds, 1, 0},
      {"nand, floats forbidden", Kind::Nand, {0, 1, 1, 1}, {0, 1, 1, 1}, true, false, RuleStatus::Failed, 1, 1},
      {"nand, floats allowed", Kind::Nand, {0, 1, 1, 1}, {0, 1, 1, 1}, true, true, RuleStatus::LeftAlone, 1, 1},
      {"nand, b raised by the move", Kind::Nand, {0, 1, 1, 1}, {0, 1, 0, 1}, false, true, RuleStatus::Holds, 0, 1},
      {"bool_leq, only a may fall", Kind::BoolLeq, {0, 1, 1, 1}, {0, 0, 0, 0}, false, true, RuleStatus::Holds, 0, 0},
      {"bool_leq, only b may rise", Kind::BoolLeq, {1, 1, 1, 1}, {0, 1, 0, 0}, false, true, RuleStatus::Holds, 1, 1},
      {"bool_leq, both may", Kind::BoolLeq, {0, 1, 1, 1}, {0, 1, 0, 0}, false, true, RuleStatus::LeftAlone, 1, 0},
      {"bool_leq, neither may", Kind::BoolLeq, {1, 1, 1, 1}, {0, 0, 0, 0}, false, true, RuleStatus::Failed, 1, 0},
  };
  // In "xor, a raised by the move", a goes from 0 to 1 while b stays at 1. The relation breaks, a
  // may not be lowered again because the move raised it, and so b falls to 0. When both operands
  // could be changed, as in "or, both free", the rule does not choose and reports LeftAlone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bench starts from the committed values, so the moves below are seen as changes from
    // them. Starting from the tentative values would erase the direction of each move.
    RuleBench bench(pairModel(c.a, c.b, c.floats), {c.a.committed, c.b.committed}, c.floatsAllowed);
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(makeRule(c.kind, 0, 1));
    bench.start(std::move(rules));
    bench.move(0, c.a.tentative);
    bench.move(1, c.b.tentative);
    EXPECT_EQ(bench.rule(0).propagate(*bench.network), c.status);
    EXPECT_EQ(bench.t(0), c.aAfter);
    EXPECT_EQ(bench.t(1), c.bAfter);
  }
}

// A satisfied pair is left as it is: no value written, nothing marked.
TEST(RuleBoolTest, ASatisfiedPairIsLeftUntouched) {
  const std::vector<std::pair<Kind, std::array<double, 2>>> cases = {
      {Kind::Xor, {0, 1}}, {Kind::Or, {1, 0}}, {Kind::Nand, {0, 0}}, {Kind::BoolLeq, {0, 1}}};
  for (const auto& [k, values] : cases) {
    SCOPED_TRACE(nameOf(k));
    // The last two numbers are not used: pairModel reads only the bounds, and the starting values
    // come from the table.
    const Operand free{0, 1, 0, 0};
    RuleBench bench(pairModel(free, free, false), {values[0], values[1]});
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(makeRule(k, 0, 1));
    bench.start(std::move(rules));
    // Counted after the start, so whatever the start itself marks cannot be mistaken for a mark
    // made by propagate.
    const std::size_t marked = bench.dag.commitEngine().modifiedDecisions().size();
    EXPECT_TRUE(bench.rule(0).isSatisfied(*bench.network));
    EXPECT_EQ(bench.rule(0).propagate(*bench.network), RuleStatus::Holds);
    EXPECT_EQ(bench.t(0), values[0]);
    EXPECT_EQ(bench.t(1), values[1]);
    EXPECT_EQ(bench.dag.commitEngine().modifiedDecisions().size(), marked);
  }
}

TEST(RuleBoolTest, TheRuleWatchesItsTwoOperandsAndCarriesItsType) {
  const RuleXor x(3, 7);
  EXPECT_EQ(x.nbNodes(), 2);
  EXPECT_EQ(x.node(0), 3u);
  EXPECT_EQ(x.node(1), 7u);
  // An index past the last operand, here 5 with two operands, yields the second operand.
  EXPECT_EQ(x.node(5), 7u);
  EXPECT_EQ(x.parentRule(), &x);
  EXPECT_FALSE(x.hasStructure());
  EXPECT_FALSE(x.hasSubDagFunction());
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(x.type())), "rule_xor");
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(RuleOr(0, 1).type())), "rule_or");
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(RuleNand(0, 1).type())), "rule_nand");
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(RuleBoolLeq(0, 1).type())), "rule_bool_leq");
}

TEST(RuleBoolTest, XorIsSatisfiedByANaN) {
  const Operand free{0, 1, 0, 0};
  RuleBench bench(pairModel(free, free, true), {0, 0});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(makeRule(Kind::Xor, 0, 1));
  bench.start(std::move(rules));
  // The NaNs are written straight into the tentative values, without a move. NaN compares unequal
  // to itself, so a relation written as a != b holds, whereas one written as a + b == 1 would not.
  bench.dag.values(0).tValue = std::numeric_limits<double>::quiet_NaN();
  bench.dag.values(1).tValue = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(bench.rule(0).isSatisfied(*bench.network));
}

// Through the network: a move raises x0; xor(x0, x1) lowers x1, which
// queues xor(x1, x2), which raises x2. A rollback restores all three.
TEST(RuleBoolTest, ARepairQueuesTheRulesWatchingTheChangedOperand) {
  // Nodes 0 to 2 are the decisions and node 3 is their sum. The start 0, 1, 0 satisfies both
  // rules, so the move is the only cause of the repairs.
  std::vector<ModelRow> rows(3, ModelRow{kind::kBoolean, KernelDag::kBooleanType, 0, 1});
  rows.push_back({kind::kSum, KernelDag::kFloatType, -kInf, kInf, {0, 1, 2}});
  RuleBench bench(rows, {0, 1, 0});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleXor>(0, 1));
  rules.push_back(std::make_unique<RuleXor>(1, 2));
  bench.start(std::move(rules));
  bench.move(0, 1);
  // Here the repairs come from evaluating the model and not from a direct call to propagate. The
  // sum ends at 1 + 0 + 1 = 2, so it reflects the repaired values and not just the move.
  bench.dag.evaluateUpToLevel({bench.kernel.nbPriorities, false});
  EXPECT_EQ(bench.t(0), 1);
  EXPECT_EQ(bench.t(1), 0);
  EXPECT_EQ(bench.t(2), 1);
  EXPECT_EQ(bench.t(3), 2);
  EXPECT_EQ(bench.network->totalNbFailures(), 0);
  bench.dag.rollback();
  EXPECT_EQ(bench.t(0), 0);
  EXPECT_EQ(bench.t(1), 1);
  EXPECT_EQ(bench.t(2), 0);
  EXPECT_EQ(bench.t(3), 1);
}

// Every bound, committed and tentative value of both operands, for every
// rule: isSatisfied is the relation; propagate moves at most one operand,
// within its bounds and only the way the move allows; it fails only when no
// allowed change of the operands restores the relation, and a success
// leaves the relation holding; a rollback restores the committed values.
TEST(RuleBoolTest, OracleOverEveryStateOfTwoBooleans) {
  // Each fixed range gives one state and the free range gives 2 * 2 = 4, so there are 6 operand
  // states, and 6 * 6 pairs for each of the 4 rules.
  const std::array<std::array<double, 2>, 3> bounds = {{{0, 0}, {1, 1}, {0, 1}}};
  std::vector<Operand> operands;
  for (const auto& [lo, hi] : bounds) {
    for (double c = lo; c <= hi; ++c) {
      for (double t = lo; t <= hi; ++t) operands.push_back({lo, hi, c, t});
    }
  }
  // An operand that the move left alone may go either way; a raised one may only go further up and
  // a lowered one further down. With values 0 and 1, an operand that actually moved is already at
  // its limit and cannot be changed again.
  const auto mayRise = [](const Operand& o) { return o.tentative < o.hi && o.tentative >= o.committed; };
  const auto mayFall = [](const Operand& o) { return o.tentative > o.lo && o.tentative <= o.committed; };
  int checked = 0;
  for (const Kind k : {Kind::Xor, Kind::Or, Kind::Nand, Kind::BoolLeq}) {
    for (const Operand& a : operands) {
      for (const Operand& b : operands) {
        std::ostringstream instance;
        instance << nameOf(k) << " a [" << a.lo << ", " << a.hi << "] " << a.committed << " -> " << a.tentative
                 << ", b [" << b.lo << ", " << b.hi << "] " << b.committed << " -> " << b.tentative;
        SCOPED_TRACE(instance.str());
        RuleBench bench(pairModel(a, b, false), {a.committed, b.committed});
        std::vector<std::unique_ptr<Rule>> rules;
        rules.push_back(makeRule(k, 0, 1));
        bench.start(std::move(rules));
        bench.move(0, a.tentative);
        bench.move(1, b.tentative);
        const Rule& rule = bench.rule(0);
        // Asked before propagate, which may change the tentative values that the relation is
        // compared on.
        ASSERT_EQ(rule.isSatisfied(*bench.network), holds(k, a.tentative, b.tentative));
        // The values each operand may take: its own, and the other one when
        // the move allows that direction.
        const auto reachable = [&](const Operand& o) {
          std::vector<double> values{o.tentative};
          if (mayRise(o)) values.push_back(o.tentative + 1);
          if (mayFall(o)) values.push_back(o.tentative - 1);
          return values;
        };
        // Staying put is among the reachable values, so a pair that already satisfies the relation
        // counts as repairable. For xor with both operands moved from 0 to 1, each can reach only
        // 1, no pair differs, and propagate must fail.
        bool repairable = false;
        for (const double x : reachable(a)) {
          for (const double y : reachable(b)) repairable = repairable || holds(k, x, y);
        }
        const RuleStatus status = rule.propagate(*bench.network);
        const double x = bench.t(0);
        const double y = bench.t(1);
        // At least one operand keeps its tentative value, even where changing both would also
        // restore the relation.
        EXPECT_TRUE(x == a.tentative || y == b.tentative);
        for (const auto& [o, v] : {std::pair{a, x}, std::pair{b, y}}) {
          EXPECT_GE(v, o.lo);
          EXPECT_LE(v, o.hi);
          if (v > o.tentative) {
            EXPECT_TRUE(mayRise(o));
          }
          if (v < o.tentative) {
            EXPECT_TRUE(mayFall(o));
          }
        }
        if (status == RuleStatus::Holds) {
          EXPECT_TRUE(holds(k, x, y));
        }
        // Covers both Failed and LeftAlone: neither may leave a partial change behind.
        if (status != RuleStatus::Holds) {
          EXPECT_EQ(x, a.tentative);
          EXPECT_EQ(y, b.tentative);
        }
        EXPECT_EQ(status == RuleStatus::Failed, !repairable);
        bench.dag.rollback();
        EXPECT_EQ(bench.t(0), a.committed);
        EXPECT_EQ(bench.t(1), b.committed);
        ++checked;
      }
    }
  }
  // Guards against loops that silently skip states: 4 * 6 * 6 = 144.
  EXPECT_EQ(checked, 4 * 6 * 6);
}

}  // namespace rule_bool_test
}  // namespace vorlan
