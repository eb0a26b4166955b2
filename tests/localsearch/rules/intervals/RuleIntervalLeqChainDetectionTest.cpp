// The handlers of the interval chain passes on hand-made matches: a
// presolve graph holding the list, the intervals, the lambda argument and
// the index expressions, a match context whose capture slots name them,
// and a reader that answers what the precedence readers would.
#include "localsearch/rules/intervals/RuleIntervalChainDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {
namespace rule_interval_leq_chain_detection_test {

namespace slots = interval_chain_slots;

// Each read method hands back a public field as it stands and ignores the match context, so a test
// steers a detector by changing fields between building the graph and calling handle. An empty
// optional plays the part of a reader that could not read its piece.
class HandMadeReader final : public IntervalChainMatchReader {
public:
  std::optional<IntervalChainMatch> readChain(const PMatcherContext&) const override { return chain; }
  std::optional<std::int64_t> readOffset(const PMatcherContext&) const override { return offset; }
  std::optional<ConstantMatrix> readSetupMatrix(const PMatcherContext&, const IntervalChainMatch&,
                                                std::int64_t offsetValue) const override {
    // The refusal is tested first, so it wins even when a matrix is set. With neither field set,
    // the answer is a one-entry matrix that echoes the offset passed in: an offset of 2 comes back
    // as the matrix [2].
    if (noMatrix) return std::nullopt;
    if (matrix) return matrix;
    ConstantMatrix single(1);
    single.rows[0][0] = offsetValue;
    return single;
  }
  std::optional<std::vector<std::uint32_t>> readBatchData(const PMatcherContext&, PNode,
                                                          const IntervalChainMatch&) const override {
    return keys;
  }

  std::optional<IntervalChainMatch> chain;
  std::optional<std::int64_t> offset = 0;
  std::optional<ConstantMatrix> matrix;
  // A flag of its own is needed because an empty matrix field already means falling back to the
  // single offset.
  bool noMatrix = false;
  // Empty by default, so a match whose batch slot is filled gets no keys unless the test supplies
  // them.
  std::optional<std::vector<std::uint32_t>> keys;
};

// A list of capacity n, `intervals` interval decisions, the lambda
// argument v, the expression v + 1, and a match over the range [0, n - 1)
// for end(T[L[v]]) <= start(T[L[v + 1]]).
struct Graph {
  // Zero intervals stands for one interval per list position. The capacity must be at least 1,
  // because the range end n - 1 is computed unsigned and would wrap for 0.
  explicit Graph(std::uint32_t n, std::uint32_t intervals = 0) {
    list = addCollectionDecision(dag, kind::kList, n);
    for (std::uint32_t i = 0; i < (intervals == 0 ? n : intervals); ++i) {
      elements.push_back(addIntervalDecision(dag, 0, 100, false));
    }
    arg = dag.addNode(kind::kFunArg, subvalue::kInt);
    next = shifted(1);
    root = dag.addNode(kind::kFunAnd, subvalue::kBool);
    comparison = dag.addNode(kind::kLeq, subvalue::kBool);
    match.root = root;
    // Slots are addressed by number, so the vector must be longer than the highest slot a test
    // fills. A slot left alone keeps a default node, which stands for a part the pattern did not
    // capture.
    match.captures.resize(30);
    match.captures[slots::kRangeStart] = dag.addIntConstant(0);
    // The end is exclusive, which keeps v + 1 inside the list: for n = 4, v takes 0, 1 and 2, and
    // v + 1 stops at 3, the last position.
    match.captures[slots::kRangeEnd] = dag.addIntConstant(n - 1);
    match.captures[slots::kComparison] = comparison;
    IntervalChainMatch c;
    c.list = list;
    c.prevIndex = arg;
    c.nextIndex = next;
    // This is a copy. A test that shortens or alters the elements of the match leaves the graph's
    // own vector alone, so elementNodes() still lists the intervals as they were built.
    c.elements = elements;
    c.prevType = kind::kEnd;
    c.nextType = kind::kStart;
    reader.chain = c;
  }
  // v + k.
  PNode shifted(std::int64_t k) {
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    s.addOperand(arg);
    // The constant is stored as the sum node's own value and not as a second operand. For k = -1
    // the expression is -1 at v = 0, which is what the negative index case relies on.
    dag.setValue(s.index, static_cast<double>(k));
    return s;
  }
  std::vector<NodeIndex> elementNodes() const {
    std::vector<NodeIndex> v;
    for (const PNode& e : elements) v.push_back(e.index);
    return v;
  }

  PDag dag;
  PNode list, arg, next, root, comparison;
  std::vector<PNode> elements;
  PMatcherContext match;
  HandMadeReader reader;
};

// Half open: range(1, 3) is {1, 2}, and equal bounds give an empty vector.
std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

// The constructor gets the row count as the only size and the rows are then replaced as a whole,
// so pass as many columns as rows.
ConstantMatrix matrixOf(const std::vector<std::vector<std::int64_t>>& rows) {
  ConstantMatrix m(rows.size());
  m.rows = rows;
  return m;
}

TEST(RuleIntervalLeqChainDetectionTest, AChainOverTheWholeListGivesOneChainRule) {
  // Capacity 2 is the smallest that gives a term: the range [0, 1) yields the previous position 0
  // and the next position 1. Capacity 5 yields four terms.
  for (const std::uint32_t n : {2u, 5u}) {
    SCOPED_TRACE("capacity " + std::to_string(n));
    Graph g(n);
    DetectedRules detected;
    RuleIntervalLeqChainDetector detector;
    ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
    ASSERT_EQ(detected.rules.size(), 1u);
    // The checked cast proves the class of the rule. Later tests cast statically and lean on this
    // one.
    const auto* chain = dynamic_cast<const RuleIntervalLeqChain*>(detected.rules[0].get());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->type(), RuleType::IntervalLeqChain);
    EXPECT_EQ(chain->indicesPrev(), range(0, n - 1));
    EXPECT_EQ(chain->indicesNext(), range(1, n));
    EXPECT_EQ(chain->prevType(), kind::kEnd);
    EXPECT_EQ(chain->nextType(), kind::kStart);
    EXPECT_EQ(chain->decisions(), g.elementNodes());
    EXPECT_EQ(chain->listId(), g.list.index);
    EXPECT_EQ(chain->domainSize(), n);
    // The reader's default offset of 0 arrives as a one-entry matrix, which ends up in the setup
    // and is not kept as a matrix.
    EXPECT_EQ(chain->matrixId(), RuleChainBase::kNoMatrix);
    EXPECT_EQ(chain->setup(), 0);
    EXPECT_TRUE(chain->useOffsets());
    EXPECT_TRUE(chain->hasTrivialIndices());
  }
}

TEST(RuleIntervalLeqChainDetectionTest, DroppedMatches) {
  struct Case {
    const char* name;
    std::function<void(Graph&)> change;
  };
  // Each change spoils one thing in a graph that is otherwise accepted, so a refusal can be traced
  // to it. For capacity 4, a range end of 9 is the first one refused, as 2 x 4 = 8 arguments are
  // still allowed.
  const std::vector<Case> cases = {
      {"fewer intervals than the list's capacity", [](Graph& g) { g.reader.chain->elements.pop_back(); }},
      {"an element that is no interval decision",
       [](Graph& g) { g.reader.chain->elements[1] = g.dag.addNode(kind::kInteger, subvalue::kInt); }},
      {"no chain", [](Graph& g) { g.reader.chain.reset(); }},
      {"the chain reads no list", [](Graph& g) { g.reader.chain->list = g.elements[0]; }},
      {"no offset", [](Graph& g) { g.reader.offset.reset(); }},
      {"no matrix", [](Graph& g) { g.reader.noMatrix = true; }},
      {"a negative index", [](Graph& g) { g.reader.chain->prevIndex = g.shifted(-1); }},
      {"no range end", [](Graph& g) { g.match.captures[slots::kRangeEnd] = PNode{}; }},
      // A range wider than twice the capacity is no chain over the list,
      // and its position vectors would grow with the range.
      {"a range over 2 x capacity + 1 arguments",
       [](Graph& g) { g.match.captures[slots::kRangeEnd] = g.dag.addIntConstant(9); }},
      {"a range of 10^12 arguments",
       [](Graph& g) { g.match.captures[slots::kRangeEnd] = g.dag.addIntConstant(1000000000000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes edit the graph and its reader in place, so every case needs a graph of its own.
    Graph g(4);
    c.change(g);
    DetectedRules detected;
    RuleIntervalLeqChainDetector detector;
    EXPECT_FALSE(detector.handle(g.match, g.reader, detected));
    // A refused match must also leave no half-built rule behind in the shared result.
    EXPECT_TRUE(detected.rules.empty());
  }
}

TEST(RuleIntervalLeqChainDetectionTest, ARangeOfTwiceTheCapacityIsKept) {
  Graph g(4);
  // Exactly 2 x 4 arguments, the widest range accepted. The positions are not cut down to the
  // capacity: all of 0 to 7 are kept.
  g.match.captures[slots::kRangeEnd] = g.dag.addIntConstant(8);
  DetectedRules detected;
  RuleIntervalLeqChainDetector detector;
  ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
  const auto& chain = static_cast<const RuleIntervalLeqChain&>(*detected.rules[0]);
  EXPECT_EQ(chain.indicesPrev(), range(0, 8));
}

TEST(RuleIntervalLeqChainDetectionTest, ASingleOffsetBecomesTheSetup) {
  // end(T[L[v]]) + 2 <= start(T[L[v + 1]]): the relation's right-hand side
  // is -2.
  Graph g(3);
  g.reader.offset = 2;
  DetectedRules detected;
  RuleIntervalLeqChainDetector detector;
  ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
  const auto& chain = static_cast<const RuleIntervalLeqChain&>(*detected.rules[0]);
  EXPECT_EQ(chain.setup(), -2);
  EXPECT_EQ(chain.matrixId(), RuleChainBase::kNoMatrix);
  // A single entry is folded into the setup, so nothing is registered among the shared matrices.
  EXPECT_EQ(detected.matrices->size(), 0u);
}

TEST(RuleIntervalLeqChainDetectionTest, EqualSetupMatricesShareOneId) {
  const ConstantMatrix m = matrixOf({{0, 1, 2}, {3, 0, 4}, {5, 6, 0}});
  DetectedRules detected;
  // The graph and the detector are new in each round and only the detected rules live on, so the
  // sharing of the matrix has to come from that result. The rules are read after both graphs are
  // gone.
  for (int chainNumber = 0; chainNumber < 2; ++chainNumber) {
    Graph g(3);
    g.reader.matrix = m;
    // The row is read at v and the column at v + 1. Over the range [0, 2) this gives the rows {0,
    // 1} and the columns {1, 2} expected below.
    g.match.captures[slots::kMatrixRow] = g.arg;
    g.match.captures[slots::kMatrixColumn] = g.next;
    RuleIntervalLeqChainDetector detector;
    ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
  }
  ASSERT_EQ(detected.rules.size(), 2u);
  const auto& first = static_cast<const RuleIntervalLeqChain&>(*detected.rules[0]);
  const auto& second = static_cast<const RuleIntervalLeqChain&>(*detected.rules[1]);
  EXPECT_EQ(first.matrixId(), 0u);
  EXPECT_EQ(second.matrixId(), 0u);
  EXPECT_EQ(detected.matrices->size(), 1u);
  EXPECT_EQ(first.indicesData2D0(), range(0, 2));
  EXPECT_EQ(first.indicesData2D1(), range(1, 3));
}

TEST(RuleIntervalLeqChainDetectionTest, AnEqualityStatedBackwardsIsTurnedRound) {
  // start(T[L[v + 1]]) == end(T[L[v]]) - 3 read as prev = v + 1, next = v:
  // the terms become end(T[L[v]]) - start(T[L[v + 1]]) = 3.
  Graph g(3);
  // Taken as stated, the terms would read start - end = -3. Negating both sides swaps the roles of
  // the two intervals and turns the right-hand side into 3.
  g.reader.offset = 3;
  g.reader.chain->prevIndex = g.next;
  g.reader.chain->nextIndex = g.arg;
  g.reader.chain->prevType = kind::kStart;
  g.reader.chain->nextType = kind::kEnd;
  // The comparison must be an equality for the turn: negating a "less or equal" would reverse its
  // direction, and the chain could no longer express it.
  const PNode eq = g.dag.addNode(kind::kEq, subvalue::kBool);
  g.match.captures[slots::kComparison] = eq;
  DetectedRules detected;
  RuleIntervalLeqChainDetector detector;
  ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
  const auto& chain = static_cast<const RuleIntervalLeqChain&>(*detected.rules[0]);
  EXPECT_EQ(chain.indicesPrev(), range(0, 2));
  EXPECT_EQ(chain.indicesNext(), range(1, 3));
  EXPECT_EQ(chain.prevType(), kind::kEnd);
  EXPECT_EQ(chain.nextType(), kind::kStart);
  EXPECT_EQ(chain.setup(), 3);
  // Not an equality: left as stated.
  Graph h(3);
  // Only the indices are swapped here, and the comparison stays the graph's "leq". The previous
  // positions therefore remain v + 1, which is {1, 2} over the range [0, 2).
  h.reader.chain->prevIndex = h.next;
  h.reader.chain->nextIndex = h.arg;
  DetectedRules other;
  RuleIntervalLeqChainDetector again;
  ASSERT_TRUE(again.handle(h.match, h.reader, other));
  EXPECT_EQ(static_cast<const RuleIntervalLeqChain&>(*other.rules[0]).indicesPrev(), range(1, 3));
}

TEST(RuleIntervalLeqChainDetectionTest, SuspendedChains) {
  struct Case {
    const char* name;
    std::int64_t constant;  // in slot 27; INT64_MIN: none
    bool strict;            // slot 28 holds an "lt"
    bool offsetTerms;       // slot 18 filled
    bool withSuspension;    // slot 26 holds the compact-array sum
    bool kept;
    double setup;
  };
  constexpr std::int64_t kNone = INT64_MIN;
  // The setup is the negated delay, and a strict comparison asks for one unit more because the
  // values are integers: 3 gives -3, and strictly -4. The sign is judged after that step, so -1
  // with a strict comparison becomes 0 and is kept, while a plain -2 is dropped. A constant and
  // offset terms exclude each other.
  const std::vector<Case> cases = {
      {"delay 3", 3, false, false, true, true, -3},
      {"delay 3, strict", 3, true, false, true, true, -4},
      {"no constant, offset terms", kNone, false, true, true, true, 0},
      {"a negative constant", -2, false, false, true, false, 0},
      {"-1, strict: 0", -1, true, false, true, true, 0},
      {"a constant and offset terms", 3, false, true, true, false, 0},
      {"no step function", 3, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g(3);
    // The node is made in every case but captured only in some. It has no operands, as the checks
    // below need just its number.
    const PNode suspension = g.dag.addNode(kind::kCompactArraySum, subvalue::kInt);
    if (c.constant != kNone) g.match.captures[slots::kSuspensionConstant] = g.dag.addIntConstant(c.constant);
    if (c.strict) g.match.captures[slots::kSuspensionComparison] = g.dag.addNode(kind::kLt, subvalue::kBool);
    if (c.offsetTerms) g.match.captures[slots::kOffsetTerm] = g.arg;
    if (c.withSuspension) g.match.captures[slots::kSuspension] = suspension;
    DetectedRules detected;
    RuleIntervalLeqSuspendedChainDetector detector;
    ASSERT_EQ(detector.handle(g.match, g.reader, detected), c.kept);
    ASSERT_EQ(detected.rules.size(), c.kept ? 1u : 0u);
    // A dropped case has no rule to look at, so reading the first one would be out of bounds.
    if (!c.kept) continue;
    const auto* chain = dynamic_cast<const RuleIntervalLeqSuspendedChain*>(detected.rules[0].get());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->setup(), c.setup);
    // Despite its name, the accessor returns the node of the sum over the compact array and not
    // the array itself.
    EXPECT_EQ(chain->compactArray(), suspension.index);
    EXPECT_EQ(chain->useOffsets(), c.offsetTerms);
    EXPECT_EQ(chain->indicesPrev(), range(0, 2));
  }
}

TEST(RuleIntervalLeqChainDetectionTest, OrEqualChainsKeepTheBatchKeys) {
  {
    Graph g(3);
    g.match.captures[slots::kBatch] = g.dag.addNode(kind::kEq, subvalue::kBool);
    // One key per interval. The first two share a key and could form a batch, while the third
    // could not join them.
    g.reader.keys = std::vector<std::uint32_t>{7, 7, 8};
    DetectedRules detected;
    RuleIntervalLeqOrEqChainDetector detector;
    ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
    const auto* chain = dynamic_cast<const RuleIntervalLeqOrEqChain*>(detected.rules[0].get());
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->batchData().has_value());
    EXPECT_EQ(*chain->batchData(), (std::vector<std::uint32_t>{7, 7, 8}));
    // With keys the positions of the batch test are always there.
    EXPECT_EQ(chain->indicesData2D0(), range(0, 2));
    EXPECT_EQ(chain->indicesData2D1(), range(1, 3));
  }
  {
    // The batch part gives no keys: dropped.
    Graph g(3);
    // The slot is filled but the reader's keys stay empty. A chain without keys would accept more
    // than the match states, so it may not be built as a fallback.
    g.match.captures[slots::kBatch] = g.dag.addNode(kind::kEq, subvalue::kBool);
    DetectedRules detected;
    RuleIntervalLeqOrEqChainDetector detector;
    EXPECT_FALSE(detector.handle(g.match, g.reader, detected));
    EXPECT_TRUE(detected.rules.empty());
  }
  {
    // No batch part: no keys, and the keys of a previous match are gone.
    Graph g(3);
    DetectedRules detected;
    RuleIntervalLeqOrEqChainDetector detector;
    // The keys live in the detector between calls, so the leftover of an earlier match can be
    // planted directly.
    detector.keys = std::vector<std::uint32_t>{1};
    ASSERT_TRUE(detector.handle(g.match, g.reader, detected));
    const auto& chain = static_cast<const RuleIntervalLeqOrEqChain&>(*detected.rules[0]);
    EXPECT_FALSE(chain.batchData().has_value());
  }
}

TEST(RuleIntervalLeqChainDetectionTest, IndexExpressions) {
  Graph g(3);
  PDag& dag = g.dag;
  // The expression 2 * v + 1, with the coefficient kept beside the operand and the constant as the
  // node's value: at v = 4 it gives 9.
  const PNode twice = dag.addNode(kind::kScalarSum, subvalue::kInt);
  twice.addOperand(g.arg);
  twice.appendCoefficients(std::vector<double>{2});
  dag.setValue(twice.index, 1);
  const PNode product = dag.addNode(kind::kProduct, subvalue::kInt);
  product.addOperand(g.arg);
  product.addOperand(dag.addIntConstant(3));
  // The value of a product is not added to it: at v = 4 the result is 4 * 3 = 12 and not 13.
  dag.setValue(product.index, 1);
  const PNode other = addIntervalDecision(dag, 0, 10, false);
  EXPECT_EQ(RuleIntervalChainDetectorBase::indexValue(g.arg, 4), 4);
  EXPECT_EQ(RuleIntervalChainDetectorBase::indexValue(g.next, 4), 5);
  EXPECT_EQ(RuleIntervalChainDetectorBase::indexValue(twice, 4), 9);
  EXPECT_EQ(RuleIntervalChainDetectorBase::indexValue(product, 4), 12);
  // An interval decision is no index expression, yet it yields 0 and not an empty result.
  EXPECT_EQ(RuleIntervalChainDetectorBase::indexValue(other, 4), 0);
  // Nested deeper than the walk goes: no value.
  PNode deep = g.arg;
  // The sums carry no constant, so only their depth can be the reason for the missing value.
  for (int i = 0; i < 12; ++i) {
    const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
    s.addOperand(deep);
    deep = s;
  }
  EXPECT_FALSE(RuleIntervalChainDetectorBase::indexValue(deep, 4).has_value());
}

}  // namespace rule_interval_leq_chain_detection_test
}  // namespace vorlan
