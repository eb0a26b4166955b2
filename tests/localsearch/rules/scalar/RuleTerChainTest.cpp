// The ter chains on hand-made lists of four elements.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/rules/scalar/ChainRuleBench.h"
#include "localsearch/rules/scalar/RuleChainStructure.h"
#include "localsearch/rules/scalar/RuleTerChain.h"

namespace vorlan {
namespace RuleTerChainTest {

using testing_chain_rules::ChainRuleBench;
using testing_chain_rules::DecisionSpec;
using testing_chain_rules::decisionNodes;
using testing_chain_rules::Ints;

struct TerSpec {
  double a = 1, b = 1, c = 1, k = 0;
  std::vector<std::uint32_t> prev, next, third;
  std::vector<double> data;  // read at prev
  bool thirdFromFirstArray = false;  // z from the decisions themselves
};

template <class T>
ChainRuleBench::Factory terChain(std::uint32_t n, const TerSpec& spec) {
  return [=](RuleMatrixStore&) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleTerChain<T>>(
        decisionNodes(0, n), decisionNodes(spec.thirdFromFirstArray ? 0 : n, n), spec.prev, spec.next, spec.third,
        ChainRuleBench::kList, n, spec.data, RuleChainBase::kNoMatrix,
        spec.data.empty() ? std::vector<std::uint32_t>{} : spec.prev, std::vector<std::uint32_t>{},
        std::vector<std::uint32_t>{}, spec.a, spec.b, spec.c, spec.k));
    return rules;
  };
}

template <class T>
const RuleTerChain<T>& terOf(const ChainRuleBench& bench) {
  return static_cast<const RuleTerChain<T>&>(bench.rule());
}

// start[L[t]] + wait[L[t]] <= start[L[t + 1]]: x and y the starts
// (decisions 0 .. 3), z the waits (decisions 4 .. 7) read at t.
TerSpec startsAndWaits() {
  TerSpec spec;
  spec.a = 1;
  spec.b = -1;
  spec.c = 1;
  spec.prev = {0, 1, 2};
  spec.next = {1, 2, 3};
  spec.third = {0, 1, 2};
  return spec;
}

TEST(RuleTerChainTest, TypesNodesAndScheduling) {
  ChainRuleBench bench(4, std::vector<DecisionSpec>(8, DecisionSpec{0, 10}), {0, 1, 2, 3},
                       {0, 2, 4, 6, 1, 1, 1, 1}, terChain<long long>(4, startsAndWaits()));
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(chain.type())), "rule_ter_chain_int");
  EXPECT_TRUE(chain.hasStructure());
  ASSERT_EQ(chain.nbNodes(), 9);
  for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(chain.node(i), ChainRuleBench::decision(static_cast<std::size_t>(i)));
  EXPECT_EQ(chain.node(8), ChainRuleBench::kList);
  EXPECT_EQ(chain.termsByThirdPosition().at(2), std::vector<std::uint32_t>{2});
  EXPECT_EQ(chain.elementsByThirdDecision().at(ChainRuleBench::decision(5)), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  EXPECT_NE(bench.fixedFields->report().find("  * rule_ter_chain_int = 1"), std::string::npos);

  // The start of the first element is read by term 0 only. A change of
  // the element at position 2 walks every term reading position 2 (1 and
  // 2), whether its start or its wait changed.
  RuleChainStructure& s = chain.structureIn(*bench.network);
  const auto scheduled = [&](NodeIndex node) {
    s.resetForPass();
    chain.schedule(*bench.network, node);
    EXPECT_EQ(s.pendingRanges.size(), 1u);
    const TermRange r = s.pendingRanges.empty() ? RuleChainBase::emptyRange() : TermRange::ofWord(s.pendingRanges.front());
    return std::pair<std::uint32_t, std::uint32_t>{r.first, r.last};
  };
  EXPECT_EQ(scheduled(ChainRuleBench::decision(0)), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(scheduled(ChainRuleBench::decision(6)), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  EXPECT_EQ(scheduled(ChainRuleBench::decision(2)), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  // The wait of the last element is read by no term.
  s.resetForPass();
  chain.schedule(*bench.network, ChainRuleBench::decision(7));
  EXPECT_TRUE(s.pendingRanges.empty());

  ChainRuleBench doubles(4, std::vector<DecisionSpec>(8, DecisionSpec{0, 10}), {0, 1, 2, 3},
                         {0, 2, 4, 6, 1, 1, 1, 1}, terChain<double>(4, startsAndWaits()));
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(doubles.rule().type())), "rule_ter_chain_double");
}

TEST(RuleTerChainTest, ATermThatHoldsOnceExchangedIsRepairedByTheExchange) {
  // Element 0 now starts at 3: 3 + 1 > 2; element 1 first: 2 + 1 <= 3, its
  // own wait following it to position 0.
  ChainRuleBench bench(4, std::vector<DecisionSpec>(8, DecisionSpec{0, 10}), {0, 1, 2, 3},
                       {0, 2, 4, 6, 1, 1, 1, 1}, terChain<long long>(4, startsAndWaits()));
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 3);
  const RuleTerChain<long long>::Triple swapped = chain.swappedTermTriple(*bench.network, 0);
  EXPECT_EQ(swapped.x, ChainRuleBench::decision(1));
  EXPECT_EQ(swapped.y, ChainRuleBench::decision(0));
  EXPECT_EQ(swapped.z, ChainRuleBench::decision(5));
  EXPECT_TRUE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(8), (std::vector<double>{3, 2, 4, 6, 1, 1, 1, 1}));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
}

TEST(RuleTerChainTest, AConstantOrderIsNeverExchanged) {
  // As above with the order a constant array: the start of element 1 and
  // the wait of element 0 share the excess instead.
  const std::vector<double> order{0, 1, 2, 3};
  ChainRuleBench bench(4, std::vector<DecisionSpec>(8, DecisionSpec{0, 10}), {}, {0, 2, 4, 6, 1, 1, 1, 1},
                       terChain<long long>(4, startsAndWaits()), 17, &order);
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 3);
  EXPECT_FALSE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  EXPECT_FALSE(chain.isTermRepairableIfSwapped(*bench.network, 0));
  const std::int64_t failures = bench.network->totalNbFailures();
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbFailures(), failures);
  const CollectionData<double>& view = chain.structureIn(*bench.network).view();
  for (std::int64_t p = 0; p < 4; ++p) EXPECT_EQ(view.elementAt(p), p);
  const std::vector<double> v = bench.tentativeValues(8);
  EXPECT_EQ(v[0], 3);
  for (std::size_t t = 0; t < 3; ++t) EXPECT_LE(v[t] + v[4 + t], v[t + 1]) << t;
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
}

TEST(RuleTerChainTest, ALongerWaitMovesTheNextStart) {
  // The wait of element 1 grows by 2: element 2 starts 2 later, and so does
  // element 3. Bounds rule out every other move and every exchange: the
  // start of element 1 is fixed at 2, that of element 2 within [4, 6],
  // that of element 3 from 6 on, the wait of element 2 fixed at 2, that of
  // element 3 from 1 on.
  std::vector<DecisionSpec> specs(8, DecisionSpec{0, 10});
  specs[1] = {2, 2};
  specs[2] = {4, 6};
  specs[3] = {6, 10};
  specs[6] = {2, 2};
  specs[7] = {1, 10};
  ChainRuleBench bench(4, specs, {0, 1, 2, 3}, {0, 2, 4, 6, 1, 2, 2, 1}, terChain<long long>(4, startsAndWaits()));
  bench.dag.setScalarValue(ChainRuleBench::decision(5), 4);
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(8), (std::vector<double>{0, 2, 6, 8, 1, 4, 2, 1}));
  EXPECT_TRUE(terOf<long long>(bench).isSatisfied(*bench.network));
  bench.dag.rollback();
}

// Loads of three consecutive elements: l[L[t]] + l[L[t + 1]] + l[L[t + 2]]
// <= 10 + bonus[L[t]], all from one decision array.
TerSpec threeConsecutive(std::vector<double> bonus) {
  TerSpec spec;
  spec.k = 10;
  spec.prev = {0, 1};
  spec.next = {1, 2};
  spec.third = {2, 3};
  spec.data = std::move(bonus);
  spec.thirdFromFirstArray = true;
  return spec;
}

TEST(RuleTerChainTest, ThreePositionsExchangedForTheBonusOfTheNewFirst) {
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4, DecisionSpec{0, 10}), {0, 1, 2, 3}, {4, 3, 3, 1},
                       terChain<long long>(4, threeConsecutive({0, 2, 0, 0})));
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  EXPECT_EQ(chain.nbTerms(), 2u);
  EXPECT_EQ(chain.maxIndex(1), 3u);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 6);
  // 6 + 3 + 3 > 10; with element 1 first, 3 + 6 + 3 <= 10 + 2.
  EXPECT_TRUE(chain.isTermSatisfiedIfSwapped(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{1, 0, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{6, 3, 3, 1}));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.rollback();
}

TEST(RuleTerChainTest, ThreePositionsRepairedOnTheOneNodeWithRoom) {
  // Element 0 raised to 6 cannot go down, element 1 sits at its lower
  // bound: element 2 takes the whole excess and falls to 10 - 6 - 3 = 1.
  // Exchanged, element 1's malus would need 4 units where element 2 has 3.
  std::vector<DecisionSpec> specs(4, DecisionSpec{0, 10});
  specs[1].lo = 3;
  ChainRuleBench bench(4, specs, {0, 1, 2, 3}, {4, 3, 3, 1}, terChain<long long>(4, threeConsecutive({0, -2, 0, 0})));
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 6);
  EXPECT_FALSE(chain.isTermRepairableIfSwapped(*bench.network, 0));
  EXPECT_TRUE(chain.isTermRepairable(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{6, 3, 1, 1}));
  bench.dag.rollback();
  EXPECT_EQ(bench.tentativeValues(4), (std::vector<double>{4, 3, 3, 1}));
}

TEST(RuleTerChainTest, ThePositionsBeyondTheListLeaveTheirTermsInactive) {
  // Three elements in the list: the second term reads position 3.
  ChainRuleBench bench(4, std::vector<DecisionSpec>(4, DecisionSpec{0, 10}), {0, 1, 2}, {4, 3, 3, 9},
                       terChain<long long>(4, threeConsecutive({0, 0, 0, 0})));
  const RuleTerChain<long long>& chain = terOf<long long>(bench);
  EXPECT_TRUE(chain.isTermActive(*bench.network, 0));
  EXPECT_FALSE(chain.isTermActive(*bench.network, 1));
  EXPECT_TRUE(chain.isSatisfied(*bench.network));
  bench.dag.setScalarValue(ChainRuleBench::decision(2), 5);
  bench.evaluate();
  const std::vector<double> v = bench.tentativeValues(4);
  const Ints list = bench.tentativeList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_LE(v[0] + v[1] + v[2], 10);
  EXPECT_EQ(v[3], 9);
  bench.dag.rollback();
}

TEST(RuleTerChainTest, DoubleChainsMoveFloatsWithoutRounding) {
  // Float starts and waits; element 0 waits 1.5 and element 1 starts at
  // 1.75: element 0 starting at 0.2500005 (an excess of 5e-7) holds; at
  // 0.5 element 1's start moves to 2 (bounds rule out the other moves and
  // the exchange).
  std::vector<DecisionSpec> specs(8, DecisionSpec{0, 10, true});
  specs[0] = {0, 0.5, true};
  specs[1] = {1.75, 10, true};
  specs[4] = {1.5, 1.5, true};
  ChainRuleBench bench(4, specs, {0, 1, 2, 3}, {0, 1.75, 4, 6, 1.5, 1, 1, 1}, terChain<double>(4, startsAndWaits()));
  const RuleTerChain<double>& chain = terOf<double>(bench);
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 0.2500005);
  EXPECT_TRUE(chain.isTermSatisfied(*bench.network, 0));
  bench.dag.rollback();
  bench.dag.setScalarValue(ChainRuleBench::decision(0), 0.5);
  EXPECT_FALSE(chain.isTermSatisfied(*bench.network, 0));
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2, 3}));
  const std::vector<double> v = bench.tentativeValues(8);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 4);
  bench.dag.rollback();
}

}  // namespace RuleTerChainTest
}  // namespace vorlan
