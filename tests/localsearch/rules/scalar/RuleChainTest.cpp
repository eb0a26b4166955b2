// The chain structure and the shared chain operations, through a test chain
// of unit-coefficient "x[prev] + offset <= x[next]" terms over a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/rules/scalar/TestLeqChain.h"

namespace vorlan {
namespace RuleChainTest {

using testing_chain::ChainBench;
using testing_chain::ChainSpec;
using testing_chain::TestLeqChain;
using testing_chain::show;
using Ints = std::vector<std::int64_t>;

// Terms (t, t + 1) for t < n - 1, offset data[element at t].
ChainSpec consecutive(std::uint32_t n, std::vector<double> data = {}) {
  ChainSpec spec;
  // Written as t + 1 < n so that n = 0 gives no terms; n - 1 would wrap around on an unsigned
  // count. n = 1 gives none either, and n = 4 gives (0, 1), (1, 2), (2, 3).
  for (std::uint32_t t = 0; t + 1 < n; ++t) {
    spec.prev.push_back(t);
    spec.next.push_back(t + 1);
  }
  if (!data.empty()) {
    spec.data = std::move(data);
    // Data is looked up through the previous position, so an offset belongs to the element
    // standing there and moves with it when two elements are exchanged.
    spec.indicesData = spec.prev;
  }
  return spec;
}

std::vector<double> zeros(std::uint32_t n) { return std::vector<double>(n, 0.0); }

// --- The structure.

TEST(RuleChainTest, PositionsAreCachedOnFirstLookupAndWipedAtTheNextPass) {
  ChainBench bench(5, 0, 10, {3, 1, 4}, zeros(5), consecutive(5));
  RuleChainStructure& s = bench.structure();
  EXPECT_FALSE(s.cacheOff());
  EXPECT_FALSE(s.cacheDirty());
  EXPECT_EQ(s.domainSize(), 5u);
  EXPECT_EQ(s.toString(), "rule_chain_structure: ");
  // The first lookup fills the cache entry and sets the dirty flag. Element 4 is third in {3, 1,
  // 4}, hence position 2.
  EXPECT_EQ(s.positionOf(4), 2);
  EXPECT_EQ(s.cachedPosition(4), 2);
  EXPECT_TRUE(s.cacheDirty());
  // An absent element is cached as -1.
  EXPECT_EQ(s.positionOf(0), -1);
  EXPECT_EQ(s.cachedPosition(0), -1);
  // Element 1 is in the list, at position 1, but has not been looked up: a lookup fills the entry
  // of its own element and leaves the others at kNoPosition.
  EXPECT_EQ(s.cachedPosition(1), RuleChainStructure::kNoPosition);
  EXPECT_EQ(s.positionOf(7), -1);  // no element of the order
  // Gives the reset a queued range and skip term to drop, besides the two cached positions.
  s.pushRange(TermRange{0, 1}.word(), 1);
  s.resetForPass();
  EXPECT_FALSE(s.cacheDirty());
  EXPECT_TRUE(s.pendingRanges.empty());
  EXPECT_TRUE(s.skipTerms.empty());
  for (std::uint32_t e = 0; e < 5; ++e) EXPECT_EQ(s.cachedPosition(e), RuleChainStructure::kNoPosition) << e;
}

TEST(RuleChainTest, APassWithoutLookupsLeavesTheCacheClean) {
  ChainBench bench(4, 0, 10, {0, 1, 2, 3}, zeros(4), consecutive(4));
  RuleChainStructure& s = bench.structure();
  // The dirty flag follows lookups, so a reset with none before it must not raise it.
  s.resetForPass();
  EXPECT_FALSE(s.cacheDirty());
}

TEST(RuleChainTest, AnExchangeRefreshesTheCachedPositionsOfBothElements) {
  ChainBench bench(6, 0, 10, {5, 4, 3, 2, 1, 0}, zeros(6), consecutive(6));
  RuleChainStructure& s = bench.structure();
  // Both lookups must come before the exchange: they put the old positions in the cache, so the
  // checks below show that the entries were rewritten and not filled for the first time. In the
  // reversed list element e stands at position 5 - e.
  EXPECT_EQ(s.positionOf(3), 2);
  EXPECT_EQ(s.positionOf(0), 5);
  ASSERT_TRUE(bench.dag.swapListElements(ChainBench::kList, 2, 5));
  // Takes the two exchanged positions, not the elements, and is called once the list already holds
  // the new order: position 2 now has element 0 and position 5 has element 3.
  s.updatePositions(2, 5);
  // The cache is read directly before positionOf is called, since a lookup could itself fill the
  // entry and hide a missed update.
  EXPECT_EQ(s.cachedPosition(0), 2);
  EXPECT_EQ(s.cachedPosition(3), 5);
  EXPECT_EQ(s.positionOf(0), 2);
  EXPECT_EQ(s.positionOf(3), 5);
  bench.dag.rollback();
}

TEST(RuleChainTest, TwoRulesOnTheOrderTurnTheCacheOff) {
  // Same bench as in the previous test except for the last argument, which is what turns the cache
  // off here.
  ChainBench bench(6, 0, 10, {5, 4, 3, 2, 1, 0}, zeros(6), consecutive(6), 1);
  RuleChainStructure& s = bench.structure();
  EXPECT_TRUE(s.cacheOff());
  EXPECT_EQ(s.positionOf(3), 2);
  EXPECT_EQ(s.cachedPosition(3), RuleChainStructure::kNoPosition);
  ASSERT_TRUE(bench.dag.swapListElements(ChainBench::kList, 2, 5));
  // With the cache off this must leave the entries at kNoPosition.
  s.updatePositions(2, 5);
  EXPECT_EQ(s.cachedPosition(0), RuleChainStructure::kNoPosition);
  // Read from the list itself.
  EXPECT_EQ(s.positionOf(3), 5);
  EXPECT_EQ(s.positionOf(0), 2);
  bench.dag.rollback();
}

// --- Term ranges, scheduling and the walk.

TEST(RuleChainTest, OnlyTermsWithinTheListAreActive) {
  ChainBench bench(5, 0, 10, {0, 1, 2}, zeros(5), consecutive(5));
  const TestLeqChain& chain = bench.chain();
  RuleChainStructure& s = bench.structure();
  // Counts the terms of the spec, active or not. Term t needs position t + 1 in the list, so with
  // three elements terms 0 and 1 are active and 2 and 3 are not.
  EXPECT_EQ(chain.nbTerms(), 4u);
  EXPECT_TRUE(chain.isTermActive(*bench.network, 0));
  EXPECT_TRUE(chain.isTermActive(*bench.network, 1));
  EXPECT_FALSE(chain.isTermActive(*bench.network, 2));
  EXPECT_FALSE(chain.isTermActive(*bench.network, 3));
  // Element 2 sits at position 2: term 1 reads it as next, term 2 (inactive)
  // as previous.
  const TermRange r = chain.rangeForNodeChange(s, ChainBench::decision(2));
  EXPECT_EQ(r.first, 1u);
  EXPECT_EQ(r.last, 1u);
}

TEST(RuleChainTest, DecisionsOutsideTheActiveTermsAreNotWatched) {
  // Element 4 is not in the list; node 6 is the objective, no element's.
  ChainBench bench(5, 0, 10, {0, 1, 2}, zeros(5), consecutive(5));
  const TestLeqChain& chain = bench.chain();
  RuleChainStructure& s = bench.structure();
  for (const NodeIndex node : {ChainBench::decision(4), ChainBench::decision(3), NodeIndex{6}}) {
    EXPECT_FALSE(chain.watchesNode(s, node)) << node;
    // Scheduling an unwatched node is allowed and queues nothing, so the caller need not test
    // watchesNode first.
    chain.schedule(*bench.network, node);
    EXPECT_TRUE(s.pendingRanges.empty()) << node;
  }
  EXPECT_TRUE(chain.watchesNode(s, ChainBench::kList));
  EXPECT_TRUE(chain.watchesNode(s, ChainBench::decision(2)));
}

TEST(RuleChainTest, EachSchedulingPushesOneRangeAndEachPropagationWalksOne) {
  // The values already satisfy the three terms, so propagation repairs nothing and queues nothing
  // new; the queue sizes below then show exactly what each call consumed.
  ChainBench bench(4, 0, 10, {0, 1, 2, 3}, {0, 1, 2, 3}, consecutive(4));
  const TestLeqChain& chain = bench.chain();
  RuleChainStructure& s = bench.structure();
  // Element 1 is next in term 0 and previous in term 1, giving the range 0..1. Element 3 is at the
  // end of the list, so term 2 alone reads it, giving 2..2.
  chain.schedule(*bench.network, ChainBench::decision(1));
  chain.schedule(*bench.network, ChainBench::decision(3));
  // The two vectors run in parallel: skipTerms[i] belongs to pendingRanges[i].
  ASSERT_EQ(s.pendingRanges.size(), 2u);
  ASSERT_EQ(s.skipTerms.size(), 2u);
  EXPECT_EQ(TermRange::ofWord(s.pendingRanges[0]).first, 0u);
  EXPECT_EQ(TermRange::ofWord(s.pendingRanges[0]).last, 1u);
  EXPECT_EQ(TermRange::ofWord(s.pendingRanges[1]).first, 2u);
  EXPECT_EQ(TermRange::ofWord(s.pendingRanges[1]).last, 2u);
  EXPECT_EQ(s.skipTerms[0], RuleChainStructure::kNoSkip);
  EXPECT_EQ(chain.propagate(*bench.network), RuleStatus::Holds);
  EXPECT_EQ(s.pendingRanges.size(), 1u);
  EXPECT_EQ(chain.propagate(*bench.network), RuleStatus::Holds);
  EXPECT_TRUE(s.pendingRanges.empty());
  // An empty range walks nothing.
  s.pushRange(TermRange{2, 1}.word(), RuleChainStructure::kNoSkip);
  EXPECT_EQ(chain.propagate(*bench.network), RuleStatus::Holds);
  EXPECT_TRUE(s.pendingRanges.empty());
}

TEST(RuleChainTest, ATermSatisfiedOnceExchangedIsRepairedByTheExchangeAlone) {
  // x = (5, 1): term 0 (element 0 then element 1) is broken; exchanged it holds.
  ChainBench bench(2, 0, 10, {0, 1}, {0, 1}, consecutive(2));
  // Breaks term 0, as 5 <= 1 is false. With the elements exchanged the term reads 1 <= 5, so no
  // value has to change.
  bench.dag.setScalarValue(ChainBench::decision(0), 5);
  const TestLeqChain& chain = bench.chain();
  RuleChainStructure& s = bench.structure();
  s.pushRange(TermRange{0, 0}.word(), RuleChainStructure::kNoSkip);
  EXPECT_EQ(chain.propagate(*bench.network), RuleStatus::Holds);
  EXPECT_EQ(bench.tentativeList(), (Ints{1, 0}));
  EXPECT_EQ(bench.dag.tValue(ChainBench::decision(0)), 5);
  EXPECT_EQ(bench.dag.tValue(ChainBench::decision(1)), 1);
  // Both decisions were rescheduled with the term skipped.
  ASSERT_EQ(s.pendingRanges.size(), 2u);
  // The skipped term is the one just exchanged. The range pushed above has been consumed, so both
  // entries come from the repair.
  EXPECT_EQ(s.skipTerms[0], 0);
  EXPECT_EQ(s.skipTerms[1], 0);
  bench.dag.rollback();
}

TEST(RuleChainTest, AnUnrepairableTermFailsBeforeTheLowerTermsAreWalked) {
  // Bounds [0, 3]; offsets 5 at element 1: term 1 (1 -> 2) can hold neither
  // way; term 0 (0 -> 1) is broken too but comes after in the walk.
  std::vector<double> data = {0, 5, 5};
  ChainBench bench(3, 0, 3, {0, 1, 2}, {0, 0, 3}, consecutive(3, data));
  // Term 1 asks 0 + 5 <= 3, or 3 + 5 <= 0 once exchanged. Even the lowest value plus 5 exceeds the
  // upper bound 3, so moving values cannot help. Term 0 asks 3 <= 0.
  bench.dag.setScalarValue(ChainBench::decision(0), 3);
  const TestLeqChain& chain = bench.chain();
  RuleChainStructure& s = bench.structure();
  s.pushRange(TermRange{0, 1}.word(), RuleChainStructure::kNoSkip);
  EXPECT_EQ(chain.propagate(*bench.network), RuleStatus::Failed);
  // The walk goes from the last term of the range down to the first and stops at the failing one,
  // so term 0 is left broken and both values and list are unchanged.
  EXPECT_EQ(s.currentTerm, 1);
  EXPECT_EQ(bench.tentativeValues(), (std::vector<double>{3, 0, 3}));
  EXPECT_EQ(bench.tentativeList(), (Ints{0, 1, 2}));
  bench.dag.rollback();
}

TEST(RuleChainTest, OffsetsAddTheElementConstantAndTheMatrixEntry) {
  struct Case {
    bool withData, withMatrix;
    double offset0, swapped0;
  };
  // Elements 0, 1 at positions 0, 1; data (2, 7); matrix rows {{0, 3}, {4, 0}}.
  for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, 2, 7}, Case{false, true, 3, 4},
                        Case{true, true, 5, 11}}) {
    // An empty vector makes consecutive() leave out the data altogether, which is the case without
    // an element constant.
    ChainSpec spec = consecutive(2, c.withData ? std::vector<double>{2, 7} : std::vector<double>{});
    if (c.withMatrix) {
      ConstantMatrix m(2);
      m.rows = {{0, 3}, {4, 0}};
      spec.matrix = m;
    }
    ChainBench bench(2, 0, 20, {0, 1}, {0, 20}, spec);
    // Offset of the pair (0, 1): data[0] + m[0][1] = 2 + 3 = 5. Exchanged, the pair is (1, 0):
    // data[1] + m[1][0] = 7 + 4 = 11. The matrix is not symmetric, so mixing up row and column
    // would show.
    EXPECT_EQ(bench.chain().termOffset(*bench.network, 0), c.offset0) << c.withData << c.withMatrix;
    EXPECT_EQ(bench.chain().swappedTermOffset(*bench.network, 0), c.swapped0) << c.withData << c.withMatrix;
  }
  // An element beyond the matrix reads no entry.
  ChainSpec spec = consecutive(3);
  ConstantMatrix m(2);
  m.rows = {{0, 3}, {4, 0}};
  spec.matrix = m;
  ChainBench bench(3, 0, 20, {2, 0, 1}, {0, 0, 20}, spec);
  // Term 0 pairs element 2 with element 0, and the matrix has rows for 0 and 1 alone, so the
  // offset is 0. Term 1 pairs 0 with 1 and reads m[0][1] = 3.
  EXPECT_EQ(bench.chain().termOffset(*bench.network, 0), 0);
  EXPECT_EQ(bench.chain().termOffset(*bench.network, 1), 3);
}

TEST(RuleChainTest, WithNoPendingRangeEveryActiveTermIsTested) {
  struct Case {
    Ints list;
    // Indexed by element, not by position: list {2, 1, 0} with values {0, 1, 2, 0} reads 2, 1, 0
    // and breaks at term 0. An empty list has no active term and so holds.
    std::vector<double> values;
    bool satisfied;
  };
  // Terms (0,1), (1,2), (2,3) over 4 elements.
  const std::vector<Case> cases = {
      {{0, 1, 2, 3}, {0, 1, 2, 3}, true},
      {{0, 1, 2, 3}, {0, 1, 5, 3}, false},  // term 2 broken
      {{0, 1, 2}, {0, 1, 2, 0}, true},      // term 2 inactive
      {{2, 1, 0}, {0, 1, 2, 0}, false},
      {{}, {3, 2, 1, 0}, true},
  };
  for (const Case& c : cases) {
    ChainBench bench(4, 0, 10, c.list, c.values, consecutive(4));
    // An empty queue is what selects the test of all active terms, so it is checked first.
    ASSERT_TRUE(bench.structure().pendingRanges.empty());
    EXPECT_EQ(bench.chain().isSatisfied(*bench.network), c.satisfied) << show(c.list);
  }
  // With a range queued only its terms count.
  ChainBench bench(4, 0, 10, {0, 1, 2, 3}, {0, 1, 5, 3}, consecutive(4));
  // These are the values of the failing case above, but the broken term 2 (5 <= 3) lies outside
  // the queued range 0..1.
  bench.structure().pushRange(TermRange{0, 1}.word(), RuleChainStructure::kNoSkip);
  EXPECT_TRUE(bench.chain().isSatisfied(*bench.network));
}

}  // namespace RuleChainTest
}  // namespace vorlan
