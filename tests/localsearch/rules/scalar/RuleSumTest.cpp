/*
 * Checks the rule that keeps a weighted sum of booleans within the bounds of its sum node. A
 * SumModel describes the terms, the constant and the bounds; it is turned into model rows and
 * committed values, and SumBench starts the rule on them and applies the move. Tests then call
 * propagate directly and read the terms' tentative values. A table pins chosen situations, and a
 * random test compares the rule with an enumeration of the flips the move allows.
 */
#include "localsearch/rules/scalar/RuleSum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "localsearch/rules/RuleBench.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_sum_test {

using namespace testing_engine;
using testing_rule_bench::RuleBench;

struct Term {
  double coefficient;
  double lo, hi;  // the boolean's bounds
  // The value before the move and the value after it. Their difference decides which way the term
  // may still go: one lowered from 1 to 0 may not be raised again.
  double committed, tentative;
};

// The position of a term is also its node index, and the sum node comes right after the last term.
struct SumModel {
  std::vector<Term> terms;
  double constant;
  // These bounds are the constraint itself: "at least 2 of 3" is written as [2, 3], and "at most
  // 1" as [0, 1].
  double lb, ub;  // the sum node's bounds
};

// The booleans of the terms, then their weighted sum, the objective.
std::vector<ModelRow> rowsOf(const SumModel& m) {
  std::vector<ModelRow> rows;
  std::vector<NodeIndex> children;
  std::vector<double> coefficients;
  for (const Term& t : m.terms) {
    // Taken before the row is pushed, so the size is the index the row is about to get.
    children.push_back(static_cast<NodeIndex>(rows.size()));
    coefficients.push_back(t.coefficient);
    rows.push_back({kind::kBoolean, KernelDag::kBooleanType, t.lo, t.hi});
  }
  // Added last, because it refers to the booleans by the indices collected above.
  rows.push_back({kind::kScalarSum, KernelDag::kIntegerType, m.lb, m.ub, children, coefficients, m.constant});
  return rows;
}

// Covers the booleans only; the sum node gets no value here.
std::vector<double> committedOf(const SumModel& m) {
  std::vector<double> values;
  for (const Term& t : m.terms) values.push_back(t.committed);
  return values;
}

// The bench with the rule on the sum node and the move applied.
struct SumBench {
  explicit SumBench(const SumModel& m) : bench(rowsOf(m), committedOf(m), true, {sumNode(m)}) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleSum>(bench.kernel, sumNode(m)));
    bench.start(std::move(rules));
    // Terms whose tentative value equals the committed one are passed through move as well.
    for (std::size_t i = 0; i < m.terms.size(); ++i) bench.move(static_cast<NodeIndex>(i), m.terms[i].tentative);
  }
  static NodeIndex sumNode(const SumModel& m) { return static_cast<NodeIndex>(m.terms.size()); }
  const Rule& rule() const { return bench.rule(0); }
  // Calls the rule directly rather than through an evaluation of the network, so a test sees the
  // status of this one call.
  RuleStatus propagate() { return rule().propagate(*bench.network); }

  // Declared last but used by the constructor and both accessors; it owns the kernel that the rule
  // is built from and the network it runs on.
  RuleBench bench;
};

std::string describe(const SumModel& m) {
  std::ostringstream out;
  out << m.constant;
  for (const Term& t : m.terms) {
    out << " + " << t.coefficient << " * x[" << t.lo << ", " << t.hi << "] " << t.committed << " -> "
        << t.tentative;
  }
  out << " in [" << m.lb << ", " << m.ub << "]";
  return out.str();
}

// Coefficient 1, bounds [0, 1], 0 before and after the move: it can rise and add 1 to the sum.
constexpr Term kFreeAt0{1, 0, 1, 0, 0};
// Same term with upper bound 0, so it can never help.
constexpr Term kFixedAt0{1, 0, 0, 0, 0};

struct Case {
  const char* name;
  SumModel model;
  RuleStatus status;
  // Expected tentative values of the terms, in term order, without the sum node.
  std::vector<double> after;
};

// The rule compares what is missing with what the terms can still give. At least 2 of 3: with
// three free terms the room is 3, any two would do, and the choice is left open; with two free
// terms the room is exactly 2, so both are flipped; with one it is 1, and the rule fails. In 2 x1
// - x2 <= 0 at (1, 0) the excess is 2 and x1 alone removes it, but x2 could also move, so nothing
// is flipped. Once the move has lowered x2, only x1 remains and it falls.
TEST(RuleSumTest, PropagateFlipsEveryHelpfulTermOnlyWhenEachIsNeeded) {
  const std::vector<Case> cases = {
      {"at least 2 of 3, all free", {{kFreeAt0, kFreeAt0, kFreeAt0}, 0, 2, 3}, RuleStatus::LeftAlone, {0, 0, 0}},
      {"at least 2 of 3, two free", {{kFreeAt0, kFreeAt0, kFixedAt0}, 0, 2, 3}, RuleStatus::Holds, {1, 1, 0}},
      {"at least 2 of 3, one free", {{kFreeAt0, kFixedAt0, kFixedAt0}, 0, 2, 3}, RuleStatus::Failed, {0, 0, 0}},
      {"a movable term of coefficient 0",
       {{kFreeAt0, {0, 0, 1, 1, 1}, kFreeAt0}, 0, 2, 2},
       RuleStatus::LeftAlone,
       {0, 1, 0}},
      {"2 x1 - x2 <= 0", {{{2, 0, 1, 1, 1}, {-1, 0, 1, 0, 0}}, 0, -1, 0}, RuleStatus::LeftAlone, {1, 0}},
      {"2 x1 - x2 <= 0, x2 lowered by the move",
       {{{2, 0, 1, 1, 1}, {-1, 0, 1, 1, 0}}, 0, -1, 0},
       RuleStatus::Holds,
       {0, 0}},
      {"at most 1 of 3, x1 raised by the move",
       {{{1, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {1, 0, 1, 1, 1}}, 0, 0, 1},
       RuleStatus::Holds,
       {1, 0, 0}},
      {"a constant term", {{kFreeAt0, kFreeAt0}, 1, 3, 3}, RuleStatus::Holds, {1, 1}},
      {"already within bounds", {{{1, 0, 1, 0, 1}, kFreeAt0}, 0, 1, 1}, RuleStatus::Holds, {1, 0}},
      // Flipping the one helpful term would jump over the bound: nothing is
      // flipped and the choice stays with the search.
      {"3 x1 + x2 + x3 = 2, only x1 free",
       {{{3, 0, 1, 0, 0}, kFixedAt0, kFixedAt0}, 0, 2, 2},
       RuleStatus::LeftAlone,
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SumBench sum(c.model);
    EXPECT_EQ(sum.propagate(), c.status);
    // Also run for failed and left-alone cases, where the values have to be those the move set.
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(sum.bench.t(static_cast<NodeIndex>(i)), c.after[i]);
  }
}

TEST(RuleSumTest, TheRuleWatchesTheOperandsOfItsSum) {
  const SumModel m{{kFreeAt0, kFreeAt0, kFreeAt0}, 0, 2, 3};
  SumBench sum(m);
  const auto& rule = static_cast<const RuleSum&>(sum.rule());
  // The rule watches the three booleans and not the sum node, which is reachable only through
  // sumNode().
  EXPECT_EQ(rule.nbNodes(), 3);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(rule.node(i), static_cast<NodeIndex>(i));
  EXPECT_EQ(rule.sumNode(), 3u);
  EXPECT_EQ(rule.parentRule(), &rule);
  EXPECT_FALSE(rule.hasStructure());
  EXPECT_FALSE(rule.hasSubDagFunction());
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(rule.type())), "rule_sum");
}

// Random weighted sums of two to four booleans (fixed seed): isSatisfied is
// the bound test on tentative values; propagate moves terms only within
// their bounds and the way the move allows, changes nothing unless it
// reports a repair, leaves the sum within bounds when it does, and fails
// only when no allowed change of the terms brings the sum within bounds; a
// rollback restores the committed values.
TEST(RuleSumTest, OracleOnRandomSumsOfBooleans) {
  std::mt19937 random(20261219);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int failed = 0, repaired = 0, leftAlone = 0;
  for (int instance = 0; instance < 2000; ++instance) {
    SumModel m;
    const int n = draw(2, 4);
    for (int i = 0; i < n; ++i) {
      Term t{static_cast<double>(draw(-3, 3)), 0, 1, 0, 0};
      // Half of the draws leave the boolean free; the others fix it at 0 or at 1. The two tests
      // exclude each other, so the bounds stay ordered.
      const int b = draw(0, 3);
      if (b == 0) t.hi = 0;
      if (b == 1) t.lo = 1;
      t.committed = draw(static_cast<int>(t.lo), static_cast<int>(t.hi));
      // Drawn separately from the committed value, so a free term may be raised, lowered or
      // untouched by the move.
      t.tentative = draw(static_cast<int>(t.lo), static_cast<int>(t.hi));
      m.terms.push_back(t);
    }
    m.constant = draw(-2, 2);
    m.lb = draw(-6, 6);
    // A width of 0 turns the bounds into an equality, where flips can jump over the target.
    m.ub = m.lb + draw(0, 3);
    SCOPED_TRACE(describe(m));
    const auto sumOf = [&](const std::vector<double>& x) {
      double s = m.constant;
      for (int i = 0; i < n; ++i) s += m.terms[static_cast<std::size_t>(i)].coefficient * x[static_cast<std::size_t>(i)];
      return s;
    };
    const auto within = [&](double s) { return m.lb <= s && s <= m.ub; };
    std::vector<double> before;
    for (const Term& t : m.terms) before.push_back(t.tentative);
    // Every assignment the move allows: each term keeps its value or takes
    // the other one when it may move that way.
    bool repairable = false;
    // Bit i of mask set means term i is flipped. With at most four terms this is 16 assignments,
    // and mask 0 stands for leaving all of them as they are.
    for (int mask = 0; mask < (1 << n); ++mask) {
      std::vector<double> x = before;
      bool allowed = true;
      for (int i = 0; i < n; ++i) {
        if ((mask >> i & 1) == 0) continue;
        const Term& t = m.terms[static_cast<std::size_t>(i)];
        // A term at 0 may rise unless the move lowered it: 0 committed and 0 tentative may rise, 1
        // committed and 0 tentative may not. The line below mirrors this for a term at 1.
        const bool rise = t.tentative < t.hi && t.tentative >= t.committed;
        const bool fall = t.tentative > t.lo && t.tentative <= t.committed;
        allowed = allowed && (rise || fall);
        // Flips 0 to 1 and 1 to 0, even for a term that may not move; such an assignment is
        // discarded through allowed.
        x[static_cast<std::size_t>(i)] = 1 - t.tentative;
      }
      repairable = repairable || (allowed && within(sumOf(x)));
    }
    SumBench sum(m);
    // Compared before propagate, which may change the tentative values.
    ASSERT_EQ(sum.rule().isSatisfied(*sum.bench.network), within(sumOf(before)));
    const RuleStatus status = sum.propagate();
    std::vector<double> after;
    for (int i = 0; i < n; ++i) after.push_back(sum.bench.t(static_cast<NodeIndex>(i)));
    for (int i = 0; i < n; ++i) {
      const Term& t = m.terms[static_cast<std::size_t>(i)];
      const double v = after[static_cast<std::size_t>(i)];
      EXPECT_GE(v, t.lo);
      EXPECT_LE(v, t.hi);
      // A raised value is legitimate only if the move had not lowered that term.
      if (v > t.tentative) {
        EXPECT_GE(t.tentative, t.committed);
      }
      if (v < t.tentative) {
        EXPECT_LE(t.tentative, t.committed);
      }
    }
    // Holds covers a sum that was already within bounds as well as one that was repaired.
    if (status == RuleStatus::Holds) {
      EXPECT_TRUE(within(sumOf(after)));
      ++repaired;
    } else {
      EXPECT_EQ(after, before);
    }
    // The check goes one way. Failed has to mean that no allowed flip works, but LeftAlone makes
    // no promise: with 3 x1 = 2 and x1 free no assignment fits, and the rule still leaves it
    // alone.
    if (status == RuleStatus::Failed) {
      EXPECT_FALSE(repairable);
      ++failed;
    }
    if (status == RuleStatus::LeftAlone) ++leftAlone;
    // Comes after the values are copied into after, because it discards both the move and the
    // repair.
    sum.bench.dag.rollback();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(sum.bench.t(static_cast<NodeIndex>(i)), m.terms[static_cast<std::size_t>(i)].committed);
    }
  }
  // The draw reaches every outcome.
  EXPECT_GT(failed, 0);
  // Without these counts, a change in the draw could leave an outcome untested while the test
  // still passed.
  EXPECT_GT(repaired, 0);
  EXPECT_GT(leftAlone, 0);
}

}  // namespace rule_sum_test
}  // namespace vorlan
