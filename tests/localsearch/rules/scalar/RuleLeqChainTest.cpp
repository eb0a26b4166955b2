// The leq chains on hand-made task lists: term t asks
// start[L[t]] + duration[L[t]] (+ setup[L[t]][L[t + 1]]) <= start[L[t + 1]],
// written c0 = 1, c1 = -1, right-hand side 0 with the durations (and the
// setups) negated as the chain's offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/scalar/ChainRuleBench.h"

namespace vorlan {
namespace RuleLeqChainTest {

using testing_chain_rules::ChainRuleBench;
using testing_chain_rules::DecisionSpec;
using testing_chain_rules::decisionNodes;
using testing_chain_rules::Ints;
using testing_chain_rules::positionsFrom;

std::vector<double> negated(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v) out.push_back(-x);
  return out;
}

// A chain over n tasks, one start decision per task (decisions 0 .. n - 1),
// terms (t, t + 1), durations as element constants read at t, an optional
// setup matrix read at (t, t + 1).
template <class T>
ChainRuleBench::Factory taskChain(std::uint32_t n, std::vector<double> durations,
                                  std::optional<ConstantMatrix> setup = std::nullopt) {
  return [=](RuleMatrixStore& store) {
    std::optional<ConstantMatrix> m = setup;
    if (m) {
      for (auto& row : m->rows) {
        for (auto& v : row) v = -v;
      }
    }
    const std::uint32_t id = m ? static_cast<std::uint32_t>(store.add(m)) : RuleChainBase::kNoMatrix;
    const std::vector<std::uint32_t> prev = positionsFrom(0, n - 1);
    const std::vector<std::uint32_t> next = positionsFrom(1, n - 1);
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleLeqChain<T>>(
        decisionNodes(0, n), prev, next, ChainRuleBench::kList, n, negated(durations), id, prev,
        m ? prev : std::vector<std::uint32_t>{}, m ? next : std::vector<std::uint32_t>{}, 1.0, -1.0, 0.0));
    return rules;
  };
}

template <class T>
const RuleLeqChain<T>& leqChain(const ChainRuleBench& bench) {
  return static_cast<const RuleLeqChain<T>&>(bench.rule());
}

TEST(RuleLeqChainTest, TypesNodesAndReport) {
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4), {0, 1, 2, 3}, {0, 2, 5, 6},
                       taskChain<long long>(4, {2, 3, 1, 2}));
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(chain.type())), "rule_leq_chain_int");
  EXPECT_TRUE(chain.hasStructure());
  EXPECT_EQ(chain.nbStructures(), 1);
  ASSERT_EQ(chain.nbNodes(), 5);
  for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(chain.node(i), ChainRuleBench::decision(static_cast<std::size_t>(i)));
  EXPECT_EQ(chain.node(4), ChainRuleBench::kList);
  EXPECT_EQ(chain.nbTerms(), 3u);
  EXPECT_EQ(chain.elementsByDecision().at(ChainRuleBench::decision(2)), std::vector<std::uint32_t>{2});
  EXPECT_EQ(chain.termsByPrevPosition().at(1), std::vector<std::uint32_t>{1});
  EXPECT_EQ(chain.termsByNextPosition().at(1), std::vector<std::uint32_t>{0});
  EXPECT_NE(bench.fixedFields->report().find("  * rule_leq_chain_int = 1"), std::string::npos);

  ChainRuleBench doubles(3, std::vector<DecisionSpec>(3), {0, 1, 2}, {0, 0, 0}, taskChain<double>(3, {0, 0, 0}));
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(doubles.rule().type())), "rule_leq_chain_double");
}

TEST(RuleLeqChainTest, ABrokenTermMovesTheLaterStart) {
  // Task 0 is bounded by [0, 1]: raised to 1 by the move it can go neither
  // down (the move raised it) nor up (its bound), so the exchange of tasks
  // 0 and 1 cannot be repaired and task 1's start moves to 1 + 1 = 2. Task 2
  // still starts late enough.
  std::vector<DecisionSpec> starts(4, DecisionSpec{0, 10});
  starts[0].hi = 1;
  ChainRuleBench bench(4, starts, {0, 1, 2, 3}, {0, 1, 7, 9}, taskChain<long long>(4, {1, 5, 1, 1}));
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 1);
  EXPECT_FALSE(chain.isSatisfied(*bench.network));
  EXPECT_FALSE(chain.isTermSatisfied(*bench.network, 0));
  EXPECT_FALSE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  EXPECT_FALSE(chain.isTermRepairableIfSwapped(*bench.network, 0));
  EXPECT_TRUE(chain.isTermRepairable(*bench.network, 0));
  const std::int64_t failures = bench.network->totalNbFailures();
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbFailures(), failures);
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{1, 2, 7, 9}));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{0, 1, 7, 9}));
}

TEST(RuleLeqChainTest, ARepairReachesTheTermsAfterIt) {
  // Moving task 1 later breaks the next term in turn, and task 2 moves too.
  // Exchanges are ruled out by the bounds: task 0 may not rise past 1, task
  // 1 may not start before 1, task 2 before 6, and task 2 takes 30.
  std::vector<DecisionSpec> starts{{0, 1}, {1, 20}, {6, 20}, {0, 50}};
  ChainRuleBench bench(4, starts, {0, 1, 2, 3}, {0, 1, 6, 40}, taskChain<long long>(4, {1, 5, 30, 1}));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 1);
  bench.evaluate();
  // 1 + 1 <= 2, 2 + 5 <= 7, 7 + 30 <= 40.
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{1, 2, 7, 40}));
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_TRUE(leqChain<long long>(bench).isSatisfied(*bench.network));
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, ATermThatHoldsOnceExchangedIsRepairedByTheExchange) {
  // Task 0 now starts at 3: 3 + 1 > 2, while task 1 first (2 + 1 <= 3) holds.
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4, DecisionSpec{0, 10}), {0, 1, 2, 3}, {0, 2, 4, 6},
                       taskChain<long long>(4, {1, 1, 1, 1}));
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 3);
  EXPECT_TRUE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{3, 2, 4, 6}));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{0, 2, 4, 6}));
}

TEST(RuleLeqChainTest, NoRepairFailsAndLeavesEverythingAlone) {
  // Task 0 at its upper bound 1 may not go down, task 1 at its upper bound
  // may not go up, and the exchanged order is no better.
  std::vector<DecisionSpec> starts(3, DecisionSpec{0, 10});
  starts[0].hi = 1;
  starts[1].hi = 1;
  ChainRuleBench bench(3, starts, {0, 1, 2}, {0, 1, 5}, taskChain<long long>(3, {1, 3, 1}));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 1);
  const std::int64_t failures = bench.network->totalNbFailures();
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbFailures(), failures + 1);
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2}));
  EXPECT_EQ(bench.tentativeValues(3), (std::vector<double>{1, 1, 5}));
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, SetupMatrixEntriesJoinTheOffsets) {
  ConstantMatrix setup(3);
  setup.rows = {{0, 4, 1}, {2, 0, 3}, {5, 6, 0}};
  // Task 0 may not start after 2, task 1 after 7, task 2 before 10.
  std::vector<DecisionSpec> starts{{0, 2}, {0, 7}, {10, 30}};
  // 0 + 1 + 4 <= 5, 5 + 2 + 3 <= 10.
  ChainRuleBench bench(3, starts, {0, 1, 2}, {0, 5, 10}, taskChain<long long>(3, {1, 2, 1}, setup));
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  EXPECT_DOUBLE_EQ(chain.termOffset(*bench.network, 0), -1 - 4);
  EXPECT_DOUBLE_EQ(chain.termOffset(*bench.network, 1), -2 - 3);
  // Exchanged, term 0 reads task 1 then task 0: -2 - setup[1][0].
  EXPECT_DOUBLE_EQ(chain.swappedTermOffset(*bench.network, 0), -2 - 2);
  EXPECT_DOUBLE_EQ(chain.termRightHandSide(*bench.network, 1), -5);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  // Task 0 at 2 (its bound): task 1 starts at 2 + 1 + 4 = 7, task 2 at
  // 7 + 2 + 3 = 12. The exchange of tasks 0 and 1 needs task 1 to end
  // before task 0 starts (5 + 2 + 2 > 2) and task 0 cannot rise; that of
  // tasks 1 and 2 needs 10 + 1 + 6 <= 7 and neither can move that way.
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 2);
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2}));
  EXPECT_EQ(bench.tentativeValues(3), (std::vector<double>{2, 7, 12}));
  bench.dag.rollback();
  // A new order reads other setups: 2 then 0 then 1 needs 10 + 1 + 5 <= s0.
  bench.setList({2, 0, 1});
  EXPECT_DOUBLE_EQ(chain.termOffset(*bench.network, 0), -1 - 5);
  EXPECT_DOUBLE_EQ(chain.termOffset(*bench.network, 1), -1 - 4);
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, OnlyTermsWithinTheListAreWalked) {
  // Three of four tasks in the list: the term reading position 3 is
  // inactive, and the task outside the list is never moved.
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4, DecisionSpec{0, 10}), {2, 0, 1}, {1, 0, 0, 0},
                       taskChain<long long>(4, {1, 1, 1, 1}));
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  EXPECT_FALSE(chain.isTermActive(*bench.network, 2));
  // Task 2 starts at 0 and ends at 1, task 0 at 1 and ends at 2: task 1
  // must start at 2.
  EXPECT_FALSE(chain.isSatisfied(*bench.network));
  bench.dag.setScalarValue(ChainRuleBench::decision(3), 5);  // no element in the list
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 2);
  bench.evaluate();
  const std::vector<double> values = bench.tentativeValues(4);
  EXPECT_EQ(values[3], 5);
  const Ints list = bench.tentativeList();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t t = 0; t + 1 < list.size(); ++t) {
    EXPECT_LE(values[static_cast<std::size_t>(list[t])] + 1, values[static_cast<std::size_t>(list[t + 1])]) << t;
  }
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, DoubleChainsCompareWithinTheTolerance) {
  std::vector<DecisionSpec> starts{{0, 1.5, true}, {0, 3, true}, {5, 10, true}};
  ChainRuleBench bench(3, starts, {0, 1, 2}, {0, 1.5, 5}, taskChain<double>(3, {1.5, 2.25, 0}));
  const RuleLeqChain<double>& chain = leqChain<double>(bench);
  // 1.5 + 1.5 exceeds 2.9999995 by 5e-7: within the tolerance. The next
  // term is broken by 0.2499995; its exchange would need task 2 to move
  // down (its bound) or task 1 up by 2 (past its bound).
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 1.5);
  bench.dag.setScalarValue(ChainRuleBench::decision(1), 2.9999995);
  EXPECT_TRUE(chain.isTermSatisfied(*bench.network, 0));
  EXPECT_FALSE(chain.isTermSatisfied(*bench.network, 1));
  EXPECT_FALSE(chain.isTermRepairableIfSwapped(*bench.network, 1));
  bench.evaluate();
  const std::vector<double> values = bench.tentativeValues(3);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], 2.9999995);
  EXPECT_NEAR(values[2], 5.2499995, 1e-12);
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2}));
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, AConstantOrderIsNeverExchanged) {
  // The order of the tasks is a constant array: the term that an exchange
  // would repair is repaired by moving the later starts instead.
  const std::vector<double> order{0, 1, 2, 3};
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4, DecisionSpec{0, 10}), {}, {0, 2, 4, 6},
                       taskChain<long long>(4, {1, 1, 1, 1}), 17, &order);
  const RuleLeqChain<long long>& chain = leqChain<long long>(bench);
  const CollectionData<double>& view = chain.structureIn(*bench.network).view();
  ASSERT_EQ(view.representation(), CollectionRepresentation::ConstArray);
  EXPECT_EQ(chain.structureIn(*bench.network).domainSize(), 4u);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 3);
  EXPECT_FALSE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  EXPECT_FALSE(chain.isTermRepairableIfSwapped(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{3, 4, 5, 6}));
  for (std::int64_t p = 0; p < 4; ++p) EXPECT_EQ(view.elementAt(p), p);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
}

// --- Two decision arrays: term t asks end[L[t]] <= start[L[t + 1]], the
// ends being decisions 0 .. n - 1 and the starts decisions n .. 2n - 1.

template <class T>
ChainRuleBench::Factory endStartChain(std::uint32_t n, std::vector<std::uint32_t> prev,
                                      std::vector<std::uint32_t> next) {
  return [=](RuleMatrixStore&) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleLeqChainDuo<T>>(decisionNodes(0, n), decisionNodes(n, n), prev, next,
                                                         ChainRuleBench::kList, n, std::vector<double>{},
                                                         RuleChainBase::kNoMatrix, std::vector<std::uint32_t>{},
                                                         std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{},
                                                         1.0, -1.0, 0.0));
    return rules;
  };
}

template <class T>
const RuleLeqChainDuo<T>& duoChain(const ChainRuleBench& bench) {
  return static_cast<const RuleLeqChainDuo<T>&>(bench.rule());
}

// Ends then starts of four tasks, each in [0, 10] unless given.
std::vector<DecisionSpec> endsAndStarts(std::vector<std::pair<std::size_t, DecisionSpec>> given = {}) {
  std::vector<DecisionSpec> specs(8, DecisionSpec{0, 10});
  for (const auto& [i, spec] : given) specs[i] = spec;
  return specs;
}

TEST(RuleLeqChainTest, DuoTypesAndNodes) {
  ChainRuleBench bench(4, endsAndStarts(), {0, 1, 2, 3}, {2, 4, 6, 8, 0, 2, 4, 6},
                       endStartChain<long long>(4, positionsFrom(0, 3), positionsFrom(1, 3)));
  const RuleLeqChainDuo<long long>& chain = duoChain<long long>(bench);
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(chain.type())), "rule_leq_chain_duo_int");
  ASSERT_EQ(chain.nbNodes(), 9);
  for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(chain.node(i), ChainRuleBench::decision(static_cast<std::size_t>(i)));
  EXPECT_EQ(chain.node(8), ChainRuleBench::kList);
  EXPECT_EQ(chain.elementsByPrevDecision().at(ChainRuleBench::decision(1)), std::vector<std::uint32_t>{1});
  EXPECT_EQ(chain.elementsByNextDecision().at(ChainRuleBench::decision(5)), std::vector<std::uint32_t>{1});
  EXPECT_EQ(chain.elementsByPrevDecision().count(ChainRuleBench::decision(5)), 0u);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  // Term 1 reads the end of task 1 and the start of task 2; exchanged, the
  // end of task 2 and the start of task 1.
  EXPECT_EQ(chain.prevDecisionOf(*bench.network, 1), ChainRuleBench::decision(1));
  EXPECT_EQ(chain.nextDecisionOf(*bench.network, 1), ChainRuleBench::decision(6));
  EXPECT_EQ(chain.swappedPrevDecisionOf(*bench.network, 1), ChainRuleBench::decision(2));
  EXPECT_EQ(chain.swappedNextDecisionOf(*bench.network, 1), ChainRuleBench::decision(5));
  EXPECT_NE(bench.fixedFields->report().find("  * rule_leq_chain_duo_int = 1"), std::string::npos);

  ChainRuleBench doubles(4, endsAndStarts(), {0, 1, 2, 3}, {2, 4, 6, 8, 0, 2, 4, 6},
                         endStartChain<double>(4, positionsFrom(0, 3), positionsFrom(1, 3)));
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(doubles.rule().type())), "rule_leq_chain_duo_double");
}

TEST(RuleLeqChainTest, DuoMovesTheNextStart) {
  // Task 0 ends later; the exchange would need task 1 to end (at its lower
  // bound 4) before task 0 starts (at its upper bound 0).
  ChainRuleBench bench(4, endsAndStarts({{1, {4, 10}}, {4, {0, 0}}}), {0, 1, 2, 3}, {2, 4, 6, 8, 0, 2, 4, 6},
                       endStartChain<long long>(4, positionsFrom(0, 3), positionsFrom(1, 3)));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 3);
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(8), (std::vector<double>{3, 4, 6, 8, 0, 3, 4, 6}));
  EXPECT_TRUE(duoChain<long long>(bench).isSatisfied(*bench.network));
  bench.dag.rollback();
}

TEST(RuleLeqChainTest, DuoExchangeReadsTheOtherSideOfEachElement) {
  // Task 0 now ends at 5, after task 1 starts; task 1 ends at 3 before task
  // 0 starts at 4, so the exchange holds. Task 0 then precedes task 2,
  // which must start at 5 (the bounds of task 2's end and task 0's start
  // rule out a second exchange).
  ChainRuleBench bench(4, endsAndStarts({{2, {6, 10}}, {4, {0, 4}}}), {0, 1, 2, 3}, {2, 3, 6, 8, 4, 2, 4, 6},
                       endStartChain<long long>(4, positionsFrom(0, 3), positionsFrom(1, 3)));
  const RuleLeqChainDuo<long long>& chain = duoChain<long long>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 5);
  EXPECT_TRUE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(8), (std::vector<double>{5, 3, 6, 8, 4, 2, 5, 6}));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
}

TEST(RuleLeqChainTest, DuoExchangeReschedulesTheTermsReadingTheNewPositionsOnTheNextSide) {
  // Terms (0, 1) and (2, 1): after tasks 0 and 1 exchange positions, the
  // second term reads the start of task 0, which only the next side of
  // task 0 leads to.
  ChainRuleBench bench(3, std::vector<DecisionSpec>(6, DecisionSpec{0, 10}), {0, 1, 2}, {1, 2, 3, 2, 5, 0},
                       endStartChain<long long>(3, {0, 2}, {1, 1}));
  const RuleLeqChainDuo<long long>& chain = duoChain<long long>(bench);
  ASSERT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 6);
  ASSERT_TRUE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  const std::int64_t failures = bench.network->totalNbFailures();
  bench.evaluate();
  ASSERT_EQ(bench.network->totalNbFailures(), failures);
  const Ints list = bench.tentativeList();
  const std::vector<double> v = bench.tentativeValues(6);
  const auto end = [&](std::size_t p) { return v[static_cast<std::size_t>(list[p])]; };
  const auto start = [&](std::size_t p) { return v[3 + static_cast<std::size_t>(list[p])]; };
  EXPECT_LE(end(0), start(1)) << testing::PrintToString(list) << testing::PrintToString(v);
  EXPECT_LE(end(2), start(1)) << testing::PrintToString(list) << testing::PrintToString(v);
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
}

}  // namespace RuleLeqChainTest
}  // namespace vorlan
