// Small models for the tests of the linear rules: a few scalar decisions
// with bounds, a committed value and the tentative value the move gives
// them, and their sum as the objective. The checks of the oracles compare
// the values before and after a propagation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_linear_rule {

struct Var {
  double lo, hi;
  double committed, tentative;
  bool isFloat = false;
  bool isBool = false;  // a boolean decision (a parameter of the relation)
};

// The decisions in order (node i is vars[i]), then their sum.
inline std::vector<testing_engine::ModelRow> rowsOf(const std::vector<Var>& vars) {
  std::vector<testing_engine::ModelRow> rows;
  std::vector<NodeIndex> children;
  std::vector<double> ones;
  bool anyFloat = false;
  for (const Var& v : vars) {
    children.push_back(static_cast<NodeIndex>(rows.size()));
    ones.push_back(1);
    anyFloat = anyFloat || v.isFloat;
    if (v.isBool) {
      rows.push_back({kind::kBoolean, KernelDag::kBooleanType, v.lo, v.hi});
    } else {
      rows.push_back({v.isFloat ? kind::kFloat : kind::kInteger,
                      v.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType, v.lo, v.hi});
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  rows.push_back({kind::kScalarSum, anyFloat ? KernelDag::kFloatType : KernelDag::kIntegerType, -inf, inf,
                  children, ones});
  return rows;
}

inline std::vector<double> committedOf(const std::vector<Var>& vars) {
  std::vector<double> values;
  for (const Var& v : vars) values.push_back(v.committed);
  return values;
}

// The bench over the decisions, the move applied (tentative values set).
struct LinearBench {
  LinearBench(const std::vector<Var>& vars, bool floatsAllowed)
      : bench(rowsOf(vars), committedOf(vars), floatsAllowed), vars_(vars) {}
  // Starts the network on the one rule.
  void startWith(std::unique_ptr<Rule> rule) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::move(rule));
    bench.start(std::move(rules));
  }
  void applyMove() {
    for (std::size_t i = 0; i < vars_.size(); ++i) bench.move(static_cast<NodeIndex>(i), vars_[i].tentative);
  }
  std::vector<double> tentative() const {
    std::vector<double> values;
    for (std::size_t i = 0; i < vars_.size(); ++i) values.push_back(bench.t(static_cast<NodeIndex>(i)));
    return values;
  }

  testing_rule_bench::RuleBench bench;

private:
  std::vector<Var> vars_;
};

inline std::string describeVars(const std::vector<Var>& vars) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Var& v = vars[i];
    out << " v" << i << (v.isFloat ? " float" : " int") << "[" << v.lo << ", " << v.hi << "] " << v.committed
        << " -> " << v.tentative;
  }
  return out.str();
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every value that the propagation changed stays within its bounds, moves
// only the way the move left open (up only from a value not below the
// committed one, down only from one not above it) and is no float when
// floats may not move. Returns the first offence, empty when none.
inline std::string checkMoves(const std::vector<Var>& vars, const std::vector<double>& before,
                              const std::vector<double>& after, bool floatsAllowed) {
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (sameBits(before[i], after[i])) continue;
    std::ostringstream out;
    out << "v" << i << " " << before[i] << " -> " << after[i] << ": ";
    const Var& v = vars[i];
    if (v.isFloat && !floatsAllowed) return out.str() + "a float moved";
    if (!(after[i] >= v.lo && after[i] <= v.hi)) return out.str() + "out of bounds";
    if (after[i] > before[i] && before[i] < v.committed) return out.str() + "raised against the move";
    if (after[i] < before[i] && before[i] > v.committed) return out.str() + "lowered against the move";
    if (!v.isFloat && after[i] != std::floor(after[i])) return out.str() + "an integer took a fraction";
  }
  return {};
}

// A generator state whose first draw in [0, n) is `value`.
inline std::uint32_t stateDrawing(std::uint32_t n, std::uint32_t value) {
  for (std::uint32_t s = 0;; ++s) {
    RandomGenerator g(s);
    if (g.below(n) == value) return s;
  }
}

// A draw in [lo, hi] of the oracles' generator.
inline int pickInt(std::mt19937& gen, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

// `n` random decisions of an oracle round: bounds within [-3, 7], integral
// committed values, a tentative value that the move changed or not, and for
// the double rules mostly floats, whose tentative value may take a quarter
// step up.
inline std::vector<Var> drawVars(std::mt19937& gen, int n, bool isDouble) {
  std::vector<Var> vars;
  for (int i = 0; i < n; ++i) {
    Var v;
    v.isFloat = isDouble && pickInt(gen, 0, 2) > 0;
    v.lo = pickInt(gen, -3, 2);
    v.hi = v.lo + pickInt(gen, 0, 5);
    v.committed = pickInt(gen, static_cast<int>(v.lo), static_cast<int>(v.hi));
    v.tentative = pickInt(gen, 0, 1) ? v.committed : pickInt(gen, static_cast<int>(v.lo), static_cast<int>(v.hi));
    if (v.isFloat && pickInt(gen, 0, 1)) v.tentative = std::min(v.hi, v.tentative + 0.25 * pickInt(gen, 0, 3));
    vars.push_back(v);
  }
  return vars;
}

// The outcomes an oracle met, so that it can check it reached both.
struct OracleTally {
  int nbRepaired = 0;
  int nbRefused = 0;
};

// One oracle round past the set-up: propagates `rule` over the bench with
// the move applied and checks what it did. `excess` is the rule's violation
// before (repaired when positive under the rule's arithmetic `A`), `room`
// the decisions' slack towards repair; with too little room the rule fails
// and moves nothing; the moves keep checkMoves; a unit-coefficient rule that
// holds is satisfied after. The rollback then restores the committed
// values.
template <class A>
void propagateAndCheck(LinearBench& lb, const std::vector<Var>& vars, bool floatsAllowed, const Rule& rule,
                       double excess, double room, bool unit, OracleTally& tally) {
  RulesNetwork& network = *lb.bench.network;
  const std::vector<double> before = lb.tentative();
  const bool roomShort = !A::leq(excess, 0) && A::less(room, excess);

  const RuleStatus status = rule.propagate(network);
  const std::vector<double> after = lb.tentative();
  EXPECT_EQ(checkMoves(vars, before, after, floatsAllowed), "");
  if (roomShort) {
    EXPECT_EQ(status, RuleStatus::Failed);
    for (std::size_t i = 0; i < vars.size(); ++i) EXPECT_TRUE(sameBits(before[i], after[i])) << "v" << i;
  }
  if (status == RuleStatus::Holds && unit) {
    EXPECT_TRUE(rule.isSatisfied(network));
  }
  if (status == RuleStatus::Holds && !A::leq(excess, 0)) ++tally.nbRepaired;
  if (status == RuleStatus::Failed) ++tally.nbRefused;

  lb.bench.dag.rollback();
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const auto node = static_cast<NodeIndex>(i);
    EXPECT_TRUE(sameBits(lb.bench.t(node), vars[i].committed)) << "v" << i;
    EXPECT_TRUE(sameBits(lb.bench.committed(node), vars[i].committed)) << "v" << i;
  }
}

// The checks of a hand-made case, the move applied: whether the rule holds
// before, what propagate returns, the decisions' tentative values after
// (decision i takes expected[i]) and, when the rule holds, that it is
// satisfied.
inline void expectPropagation(LinearBench& lb, bool satisfiedBefore, RuleStatus status,
                              const std::vector<double>& expected) {
  const Rule& rule = lb.bench.rule(0);
  EXPECT_EQ(rule.isSatisfied(*lb.bench.network), satisfiedBefore);
  EXPECT_EQ(rule.propagate(*lb.bench.network), status);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lb.bench.t(static_cast<NodeIndex>(i)), expected[i]) << "v" << i;
  }
  if (status == RuleStatus::Holds) {
    EXPECT_TRUE(rule.isSatisfied(*lb.bench.network));
  }
}

// A case of a rule with a block of boolean parameters: the parameter's
// value p, whether the block is general (it reads NaN), and what the rule
// gives with it.
struct ParameterBlockCase {
  const char* name;
  bool general;
  double p;
  bool satisfied;
  RuleStatus status;
  double moved;  // the tentative value of the decision the case watches, after propagate
};

// The checks of a parameter block case on the bench's first rule: whether
// it holds, what propagate returns, then the watched decision's value.
inline void expectParameterBlock(LinearBench& lb, const ParameterBlockCase& c, NodeIndex watched) {
  const Rule& rule = lb.bench.rule(0);
  EXPECT_EQ(rule.isSatisfied(*lb.bench.network), c.satisfied);
  EXPECT_EQ(rule.propagate(*lb.bench.network), c.status);
  EXPECT_EQ(lb.bench.t(watched), c.moved);
}

}  // namespace vorlan::testing_linear_rule
