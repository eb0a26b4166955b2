/*
 * Checks which sums StockSumIndex records and where each settable node occurs below the stocks. An
 * occurrence names the stock, the position of the sum among the stock's children and the position
 * of the term in that sum; the occurrences lie in one flat list cut into rows by rowStart. The
 * index is built either from a TargetingIndex or from a bitset of marked nodes, and the tests
 * compare its lists with tables worked out by hand.
 */
#include "localsearch/moves/stock/StockSumIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/targeting/TargetingIndex.h"

namespace vorlan {
namespace stock_sum_index_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr std::uint8_t B = KernelDag::kBooleanType;
constexpr std::uint8_t I = KernelDag::kIntegerType;
constexpr std::uint8_t F = KernelDag::kFloatType;

// Coefficient k belongs to child k, so the two lists must have the same length.
Row scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients) {
  return {kind::kScalarSum, F, -100, 100, std::move(children), std::move(coefficients)};
}
Row stock(std::vector<NodeIndex> children) { return {kind::kStock, F, -100, 100, std::move(children)}; }

// 0 boolean, 1 integer, 2 float, 3 constant 5;
// 4 = 2·x0 + 3·x1, 5 = x2 + 4·c3, 6 = scalar_sum of nothing, 7 = sum(0, 1);
// 8 = stock(4, 5, 6, 1), 9 = stock(5, 4, 7).
KernelSpec stockModel() {
  // A row's position is its node index, and the stocks come last so that a test can cut them off
  // without renumbering the rest. Each stock also has a child that is no scalar sum, node 1 in
  // stock 8 and node 7 in stock 9, and neither adds an occurrence.
  return {{{kind::kBoolean, B, 0, 1},
           {kind::kInteger, I, 0, 10},
           {kind::kFloat, F, 0, 10},
           {kind::kConstant, I, 5, 5, {}, {}, 5},
           scalarSum({0, 1}, {2, 3}),
           scalarSum({2, 3}, {1, 4}),
           scalarSum({}, {}),
           {kind::kSum, I, 0, 11, {0, 1}},
           stock({4, 5, 6, 1}),
           stock({5, 4, 7})}};
}

using Rows = std::vector<std::vector<StockSumOccurrence>>;

// Nodes without occurrences still get an empty row, so row n is always node n.
Rows rowsOf(const StockSumIndex& index, std::uint32_t nbNodes) {
  Rows rows;
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    rows.emplace_back(index.occurrencesOf(node).begin(), index.occurrencesOf(node).end());
  }
  return rows;
}

// Tables are compared as text, so a failure prints them in readable form; the row of node 0 reads
// "0: (8,0,0) (9,1,0)".
std::string show(const Rows& rows) {
  std::string text;
  for (std::size_t node = 0; node < rows.size(); ++node) {
    text += std::to_string(node) + ":";
    for (const StockSumOccurrence& o : rows[node]) {
      text += " (" + std::to_string(o.stock) + "," + std::to_string(o.sumPosition) + "," +
              std::to_string(o.termPosition) + ")";
    }
    text += "\n";
  }
  return text;
}

TEST(StockSumIndexTest, ListsTheStocksInNodeOrder) {
  const KernelDag kernel = buildKernel(stockModel());
  const TargetingIndex targeting(kernel);
  const StockSumIndex index(kernel, targeting);
  EXPECT_EQ(index.stocks(), (std::vector<NodeIndex>{8, 9}));
}

// Without marked nodes the constant keeps sum 5 out of the bitset and its
// term out of the table; marking it brings both in.
TEST(StockSumIndexTest, SumsAndOccurrencesFollowTheSettableTerms) {
  // rowStart has one entry more than there are nodes: the occurrences of node n run from
  // rowStart[n] up to, but not including, rowStart[n + 1].
  struct Case {
    std::vector<NodeIndex> marked;
    std::uint32_t sumWord;
    Rows rows;
    std::vector<std::uint32_t> rowStart;
  };
  // For x2, {8, 1, 0} means stock 8, its child 1 (sum 5), term 0. The empty sum 6 is in the bitset
  // but adds no occurrence. Marking constant 3 adds two occurrences, so the row starts after it
  // rise from 6 to 8.
  const Case cases[] = {
      {{},
       (1u << 4) | (1u << 6),
       {{{8, 0, 0}, {9, 1, 0}}, {{8, 0, 1}, {9, 1, 1}}, {{8, 1, 0}, {9, 0, 0}}, {}, {}, {}, {}, {}, {}, {}},
       {0, 2, 4, 6, 6, 6, 6, 6, 6, 6, 6}},
      {{3},
       (1u << 4) | (1u << 5) | (1u << 6),
       {{{8, 0, 0}, {9, 1, 0}},
        {{8, 0, 1}, {9, 1, 1}},
        {{8, 1, 0}, {9, 0, 0}},
        {{8, 1, 1}, {9, 0, 1}},
        {}, {}, {}, {}, {}, {}},
       {0, 2, 4, 6, 8, 8, 8, 8, 8, 8, 8}},
  };
  const KernelDag kernel = buildKernel(stockModel());
  for (const Case& c : cases) {
    KernelBitset marked;
    // The bitset must be sized to the kernel before bits are set.
    marked.resize(kernel.nbNodes);
    for (const NodeIndex node : c.marked) marked.set(node);
    const StockSumIndex index(kernel, marked);
    ASSERT_EQ(index.sums().words.size(), 1u);
    EXPECT_EQ(index.sums().words[0], c.sumWord) << c.marked.size();
    EXPECT_EQ(index.rowStart(), c.rowStart);
    EXPECT_EQ(show(rowsOf(index, kernel.nbNodes)), show(c.rows));
    EXPECT_EQ(index.occurrences().size(), index.rowStart().back());
  }
}

TEST(StockSumIndexTest, AModelWithoutStocksHasEmptyListsAndZeroRowStarts) {
  KernelSpec spec = stockModel();
  spec.rows.resize(8);  // drop both stocks
  const KernelDag kernel = buildKernel(spec);
  const TargetingIndex targeting(kernel);
  const StockSumIndex index(kernel, targeting);
  EXPECT_TRUE(index.stocks().empty());
  EXPECT_TRUE(index.occurrences().empty());
  // Eight nodes are left, which makes nine row starts.
  EXPECT_EQ(index.rowStart(), std::vector<std::uint32_t>(9, 0));
  // The sum bitset does not depend on the stocks.
  EXPECT_EQ(index.sums().words, (std::vector<std::uint32_t>{(1u << 4) | (1u << 6)}));
}

// 40 nodes: two words, and no bit past the last node even though every
// node from 33 on is an indexed sum.
TEST(StockSumIndexTest, TheSumBitsetHasOneBitPerNode) {
  KernelSpec spec;
  spec.rows.push_back({kind::kBoolean, B, 0, 1});
  while (spec.rows.size() < 40) spec.rows.push_back(scalarSum({0}, {1}));
  const KernelDag kernel = buildKernel(spec);
  const TargetingIndex targeting(kernel);
  const StockSumIndex index(kernel, targeting);
  EXPECT_EQ(index.sums().bitCount, 40u);
  // Node 0 is the boolean, so bit 0 is clear and nodes 1 to 31 fill the first word; nodes 32 to 39
  // are the low eight bits of the second.
  EXPECT_EQ(index.sums().words, (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFu}));
}

}  // namespace
}  // namespace vorlan
