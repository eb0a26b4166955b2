/*
 * Tests the folds of a lambda over a collection: sums, product, extremes and logical folds. Most
 * tests append a fold to a common set of input rows, build a model from them, commit a first
 * state, make a move and then look at the value and at the path the handler took: a full refold,
 * the collection's changes, or the array lookups. For lambdas that read an array at a position
 * given by the element, the handler keeps an index from positions to elements; its updates stay
 * pending until the commit, and the tests look at both. Other tests cover child checks, compiled
 * steps and violations.
 */
#include "localsearch/kernel/functions/NodeFunNary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/FunNaryModel.h"
#include "localsearch/kernel/dag/NodeFactory.h"

namespace vorlan::node_fun_nary_test {

using namespace testing_fun_nary;

using IntSum = NodeFunNary<long long, SumCumulator<long long>>;
using Record = IntSum::IndexRecord;

// NaN equals NaN here, and +0 equals -0, so this is looser than a comparison of bits.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The inputs, then one fold of class c over the collection with the lambda.
NodeIndex appendFold(std::vector<Row>& rows, std::uint32_t c, NodeIndex collection, NodeIndex function) {
  // The children must already be in rows. The returned index stays valid as later rows are
  // appended behind it.
  rows.push_back(foldRow(c, collection, function));
  return static_cast<NodeIndex>(rows.size() - 1);
}

// ---- Child checks

struct CheckCase {
  const char* label;
  std::vector<NodeIndex> children;
  const char* message;
};

TEST(NodeFunNaryTest, MalformedChildrenAreRefusedWithTheirMessage) {
  // The message names the node as describeNode gives it (d).
  const CheckCase cases[] = {
      {"one child", {kSet}, "Node d must have two children."},
      {"three children", {kSet, kF1, kF1}, "Node d must have two children."},
      {"a scalar first child", {kA, kF1}, "Child #0 of d must be iterable."},
      {"a second child that is no function", {kSet, kA}, "Child #1 of d must be a function."},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows = inputRows();
    rows.push_back(Row{kind::kFunMin, kFloat, -kInf, kInf, c.children});
    const std::unique_ptr<KernelDag> kernel = testing_sort::kernelOf(rows);
    Dag dag(*kernel);
    const auto node = static_cast<NodeIndex>(rows.size() - 1);
    std::string expected = c.message;
    // Searching for d between two spaces skips the d that ends "Child"; adding 1 steps over the
    // leading space, so exactly that one letter is replaced.
    expected.replace(expected.find(" d ") + 1, 1, kernel->describeNode(node));
    const NodeFunMin handler;
    try {
      // The handler is called directly, and the line after it is reached only when nothing was
      // thrown, which counts as a failure.
      handler.checkChildren(dag, node);
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

// ---- Factory

TEST(NodeFunNaryTest, TheFactoryBuildsTheClassOfEachKind) {
  std::vector<Row> rows = inputRows();
  std::vector<NodeIndex> nodes;
  // One fold per class in class order, so nodes[c] is the fold of class c. A cast to any other
  // handler class gives null, which also tells the two sums apart although they share a template.
  for (std::uint32_t c = 0; c < kNbClasses; ++c) nodes.push_back(appendFold(rows, c, kSet, kF3));
  FunNaryModel m(rows);
  EXPECT_NE(dynamic_cast<NodeFunSum<long long>*>(&m.dag->handler(nodes[kIntSum])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunSum<double>*>(&m.dag->handler(nodes[kDoubleSum])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunProduct*>(&m.dag->handler(nodes[kProduct])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunMin*>(&m.dag->handler(nodes[kMin])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunMax*>(&m.dag->handler(nodes[kMax])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunAnd*>(&m.dag->handler(nodes[kAnd])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunOr*>(&m.dag->handler(nodes[kOr])), nullptr);
  EXPECT_NE(dynamic_cast<NodeFunXor*>(&m.dag->handler(nodes[kXor])), nullptr);
  for (std::uint32_t c = 0; c < kNbClasses; ++c) EXPECT_TRUE(hasNodeHandler(kindOf(c))) << className(c);
}

// ---- Array lookups

TEST(NodeFunNaryTest, ArrayLookupsAreRecognisedByTheirBody) {
  const std::unique_ptr<KernelDag> kernel = testing_sort::kernelOf(inputRows());
  NodeIndex array = 0;
  NodeIndex index = 0;
  ASSERT_TRUE(isArrayLookupFunction(*kernel, kF1, &array, &index));
  EXPECT_EQ(array, static_cast<NodeIndex>(kArrayA));
  EXPECT_EQ(index, static_cast<NodeIndex>(kP1));
  ASSERT_TRUE(isArrayLookupFunction(*kernel, kF2, &array, &index));
  // The index reported is the node p + 1, not the parameter itself: a lookup may shift its
  // argument.
  EXPECT_EQ(index, static_cast<NodeIndex>(kP2Plus1));
  EXPECT_FALSE(isArrayLookupFunction(*kernel, kF3));  // not an at
  EXPECT_FALSE(isArrayLookupFunction(*kernel, kF4));

  // An index reading a decision: x => A[x - c].
  std::vector<Row> rows = inputRows();
  // Here the position depends on a decision as well as on the element: element 5 reads A[5] while
  // c is 0 and A[3] once c is 2, so positions recorded per element would go stale without any
  // change of the collection.
  rows.push_back(Row{kind::kAt, kInt, -kInf, kInf, {kArrayA, kP4MinusC}});
  // The size is read before the push, so size() - 1 is the row of the lookup just added.
  rows.push_back(Row{kind::kFunction, kInt, -kInf, kInf, {kP4, static_cast<NodeIndex>(rows.size() - 1)}});
  const std::unique_ptr<KernelDag> withDecision = testing_sort::kernelOf(rows);
  EXPECT_FALSE(isArrayLookupFunction(*withDecision, static_cast<NodeIndex>(rows.size() - 1)));
}

TEST(NodeFunNaryTest, TheFullEvaluationRecordsOnePositionPerElement) {
  struct Case {
    NodeIndex function;
    // A record holds the position read, then the element: under x => A[x + 1], element 2 gives {3,
    // 2}.
    std::vector<Record> records;
  };
  const Case cases[] = {
      {kF1, {{2, 2}, {4, 4}, {5, 5}}},
      {kF2, {{3, 2}, {5, 4}, {6, 5}}},
      {kF3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(functionName(c.function));
    std::vector<Row> rows = inputRows();
    const NodeIndex node = appendFold(rows, kIntSum, kList, c.function);
    FunNaryModel m(rows);
    m.commitList(kList, {2, 4, 5});
    IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);
    // Called directly on the handler, so the pending records can be inspected before a commit
    // would apply them.
    h.evaluateFull(*m.dag, node);
    EXPECT_EQ(h.pendingInserts(), c.records);
    EXPECT_TRUE(h.pendingRemovals().empty());
    // A full evaluation asks for the index to be built anew instead of patched, even for kF3,
    // which records no position.
    EXPECT_TRUE(h.rebuildIndex());
    EXPECT_EQ(h.tentativeCumulator().value(), h.computeTValue(*m.dag, node));
    // Drops the pending records; the evaluation is not meant to become the committed state.
    m.dag->rollback();
  }
}

TEST(NodeFunNaryTest, AChangeOfAReadPositionMovesTheSumWithoutCallingTheFunction) {
  std::vector<Row> rows = inputRows();
  const NodeIndex node = appendFold(rows, kIntSum, kSet, kF1);
  FunNaryModel m(rows);
  // With all entries at 1 the sum over three elements is 3, so a change of one entry shows
  // directly in the result.
  for (NodeIndex j = 0; j < kArrayLength; ++j) m.dag->setScalarValue(kY0 + j, 1);
  m.commitSet(kSet, {1, 3, 5});
  ASSERT_EQ(m.dag->value(node), 3);
  IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);

  struct Case {
    NodeIndex position;
    double value;
    double sum;
  };
  // A[3] going from 1 to -2 moves the sum by -3, from 3 to 0. No element of {1, 3, 5} reads
  // position 7, so the sum stays 3, still by way of the lookup path.
  const Case cases[] = {{3, -2, 0}, {7, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // A copy, not a reference: the comparison after the rollback would otherwise compare the index
    // with itself.
    const auto before = h.positionIndex();
    m.dag->setScalarValue(kY0 + c.position, c.value);
    m.evaluate();
    EXPECT_EQ(h.lastPath(), IntSum::Path::Lookup);
    EXPECT_EQ(m.dag->tValue(node), c.sum);
    m.dag->rollback();
    EXPECT_EQ(h.positionIndex(), before);
    EXPECT_EQ(m.dag->value(node), 3);
  }
}

TEST(NodeFunNaryTest, ElementsEnteringAndLeavingAreRecordedAndAppliedAtCommit) {
  std::vector<Row> rows = inputRows();
  const NodeIndex node = appendFold(rows, kIntSum, kRange, kF1);
  FunNaryModel m(rows);
  m.dag->setScalarValue(kA, 3);
  m.dag->setScalarValue(kB, 8);
  m.evaluate();
  m.dag->commit();
  IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);
  // The range goes from [3, 8) to [4, 10) in one move: 8 and 9 enter, 3 leaves, and 4 to 7 stay
  // without being recorded.
  m.dag->setScalarValue(kB, 10);
  m.dag->setScalarValue(kA, 4);
  m.evaluate();
  EXPECT_EQ(h.lastPath(), IntSum::Path::Changes);
  EXPECT_EQ(h.pendingInserts(), (std::vector<Record>{{8, 8}, {9, 9}}));
  EXPECT_EQ(h.pendingRemovals(), (std::vector<Record>{{3, 3}}));
  m.dag->commit();
  // Once committed, the patched index must equal one built from scratch over the new elements.
  EXPECT_EQ(heldIndex(m, node, kIntSum), FunNaryModel::indexOf(kF1, {4, 5, 6, 7, 8, 9}));
}

TEST(NodeFunNaryTest, AnIntegerSumFollowsARangeThatMoves) {
  std::vector<Row> rows = inputRows();
  const NodeIndex node = appendFold(rows, kIntSum, kRange, kF3);
  FunNaryModel m(rows);
  m.dag->setScalarValue(kA, 0);
  m.dag->setScalarValue(kB, 3);
  m.evaluate();
  m.dag->commit();
  // 0 + 1 + 4 = 5 over [0, 3). The move to [1, 4) drops the term 0 and adds 9, giving 14.
  ASSERT_EQ(m.dag->value(node), 5);
  m.dag->setScalarValue(kA, 1);
  m.dag->setScalarValue(kB, 4);
  m.evaluate();
  EXPECT_EQ(m.dag->tValue(node), 14);
  const IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);
  EXPECT_EQ(h.lastPath(), IntSum::Path::Changes);
}

// ---- Constant arrays

// Rows: the inputs, a constant float array, x => x over floats, then the
// fold of class c of that lambda over the array.
std::vector<Row> identityOverConstants(std::uint32_t c, std::vector<double> constants) {
  std::vector<Row> rows = inputRows();
  const auto array = static_cast<NodeIndex>(rows.size());
  rows.push_back(Row{kind::kConstArray, kFloat, -kInf, kInf, {}, std::move(constants)});
  rows.push_back(Row{kind::kFunArg, kFloat});
  // A sum of one term with coefficient 1 returns x unchanged, so the fold's terms are the
  // constants themselves.
  rows.push_back(Row{kind::kScalarSum, kFloat, -kInf, kInf, {array + 1}, {1}});
  rows.push_back(Row{kind::kFunction, kFloat, -kInf, kInf, {array + 1, array + 2}});
  // The fold goes last; the caller finds it as the last row.
  rows.push_back(foldRow(c, array, array + 3));
  return rows;
}

TEST(NodeFunNaryTest, FoldsOverConstantsFollowTheCumulatorRules) {
  struct Case {
    const char* label;
    std::uint32_t c;
    std::vector<double> constants;
    double value;
  };
  // Doubles near 1e16 are 2 apart, so adding 1e16, 1 and -1e16 plainly would give 0; the sum has
  // to keep what rounding drops. In a product the zero wins over NaN, unlike in plain
  // multiplication, while a true term does not save an or from an undefined one.
  const Case cases[] = {
      {"terms that cancel exactly", kDoubleSum, {1e16, 1, -1e16}, 1},
      {"a zero factor beside an undefined one", kProduct, {0, kNaN, 2}, 0},
      {"an undefined term of a sum", kDoubleSum, {1, kNaN}, kNaN},
      {"an undefined term of an or", kOr, {1, kNaN}, kNaN},
      {"no term", kAnd, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Row> rows = identityOverConstants(c.c, c.constants);
    FunNaryModel m(rows);
    const auto node = static_cast<NodeIndex>(rows.size() - 1);
    // Read without any move, so building the model must already have given the fold its value.
    EXPECT_TRUE(sameNumber(m.dag->value(node), c.value)) << m.dag->value(node);
    EXPECT_TRUE(sameNumber(computeTValue(m, node, c.c), c.value));
  }
}

TEST(NodeFunNaryTest, AnElementHeldTwiceIsIndexedTwiceAndMovesTwice) {
  std::vector<Row> rows = inputRows();
  const auto array = static_cast<NodeIndex>(rows.size());
  rows.push_back(Row{kind::kConstArray, kInt, -kInf, kInf, {}, {3, 3, 5}});
  const NodeIndex node = appendFold(rows, kIntSum, array, kF1);
  FunNaryModel m(rows);
  IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);
  h.evaluateFull(*m.dag, node);
  // A repeated element gets one record per occurrence; merging them would make the fold count its
  // term once.
  EXPECT_EQ(h.pendingInserts(), (std::vector<Record>{{3, 3}, {3, 3}, {5, 5}}));
  m.dag->rollback();
  EXPECT_EQ(heldIndex(m, node, kIntSum), (FunNaryModel::indexOf(kF1, {3, 3, 5})));
  // The index maps a position to its elements and each element to its count: position 3 is read by
  // element 3, twice.
  EXPECT_EQ(heldIndex(m, node, kIntSum).at(3).at(3), 2u);
  m.dag->setScalarValue(kY0 + 3, 2);
  m.dag->setScalarValue(kY0 + 5, -1);
  m.evaluate();
  EXPECT_EQ(h.lastPath(), IntSum::Path::Lookup);
  // Both occurrences of 3 follow the change: 2 + 2 - 1 = 3.
  EXPECT_EQ(m.dag->tValue(node), 3);
}

TEST(NodeFunNaryTest, AnIntegerSumPastTwoToThe53RefoldsAndRoundsLikeAFullFold) {
  std::vector<Row> rows = inputRows();
  const NodeIndex node = appendFold(rows, kIntSum, kRange, kF3);
  FunNaryModel m(rows);
  // Squares near 2^53: their sums round.
  const double a = 94906265;  // added first and removed after, the sum would end 2 above
  m.dag->setScalarValue(kA, a);
  m.dag->setScalarValue(kB, a + 3);
  m.evaluate();
  m.dag->commit();
  const IntSum& h = foldHandler<long long, SumCumulator<long long>>(m, node);
  m.dag->setScalarValue(kA, a + 1);
  m.dag->setScalarValue(kB, a + 4);
  m.evaluate();
  // The range moves by one as in the small test above, which followed the changes; here the fold
  // has to start over, because adding and removing rounded terms would not end at the value of a
  // full fold.
  EXPECT_EQ(h.lastPath(), IntSum::Path::Full);
  // The brackets fix the order of the additions to that of the range.
  const double expected = ((a + 1) * (a + 1) + (a + 2) * (a + 2)) + (a + 3) * (a + 3);
  EXPECT_EQ(m.dag->tValue(node), expected);
  m.dag->commit();
  EXPECT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node));
}

// ---- Compiled steps

TEST(NodeFunNaryTest, AFoldInsideALambdaFoldsItsOwnRangeAtEachCall) {
  // S => sum over x in S of (x => sum over y in [0, x) of y * y).
  std::vector<Row> rows = inputRows();
  const auto p = static_cast<NodeIndex>(rows.size());
  rows.push_back(Row{kind::kFunArg, kInt});                              // p
  rows.push_back(Row{kind::kConstant, kInt, 0, 0, {}, {}, 0});           // p + 1: 0
  // The upper bound is the lambda's parameter, so the inner fold has a different collection for
  // each element of the outer one.
  rows.push_back(Row{kind::kRange, kInt, -kInf, kInf, {p + 1, p}});      // p + 2: [0, x)
  rows.push_back(foldRow(kIntSum, p + 2, kF3));                          // p + 3
  rows.push_back(Row{kind::kFunction, kInt, -kInf, kInf, {p, p + 3}});   // p + 4
  const NodeIndex node = appendFold(rows, kIntSum, kSet, p + 4);
  FunNaryModel m(rows);
  // Reference for the inner fold: inner(3) = 0 + 1 + 4 = 5 and inner(5) = 30, so the set {0, 1, 5}
  // gives 0 + 0 + 30 = 30.
  auto inner = [](double x) {
    double s = 0;
    for (double y = 0; y < x; ++y) s += y * y;
    return s;
  };
  // The sets follow one another in the same model, each committed before the next. Going from {2,
  // 4, 6, 7} to {7} has to bring 1 + 14 + 55 + 91 = 161 down to 91.
  const std::vector<std::vector<std::int64_t>> sets = {{}, {3}, {0, 1, 5}, {2, 4, 6, 7}, {7}};
  for (const std::vector<std::int64_t>& members : sets) {
    SCOPED_TRACE(members.size());
    m.placeSet(kSet, members);
    m.evaluate();
    double expected = 0;
    for (std::int64_t x : members) expected += inner(static_cast<double>(x));
    EXPECT_EQ(m.dag->tValue(node), expected);
    // Compared before the commit, so the compiled step must read the tentative set.
    EXPECT_EQ(m.compiled(node).evaluate(0, nullptr), expected);
    m.dag->commit();
    EXPECT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node));
  }
}

// ---- Extremes

TEST(NodeFunNaryTest, AnExtremeRefoldsOnlyWhenItsExtremeMayHaveLeft) {
  using Min = NodeFunNary<double, MinCumulator>;
  using Max = NodeFunNary<double, MaxCumulator>;
  struct Case {
    const char* label;
    std::uint32_t c;
    std::vector<std::int64_t> from;
    std::vector<std::int64_t> to;
    double value;
    bool refolds;
  };
  // f(x) = A[x] with A[j] = j: the identity on the set's values.
  const Case cases[] = {
      {"min over {1, 2} without 1", kMin, {1, 2}, {2}, 2, true},
      {"min over {1, 2} without 2", kMin, {1, 2}, {1}, 1, false},
      {"max over {1, 2} without 2, with 3", kMax, {1, 2}, {1, 3}, 3, false},
      {"max over {1, 2} without 2", kMax, {1, 2}, {1}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows = inputRows();
    const NodeIndex node = appendFold(rows, c.c, kSet, kF1);
    FunNaryModel m(rows);
    for (NodeIndex j = 0; j < kArrayLength; ++j) m.dag->setScalarValue(kY0 + j, j);
    m.commitSet(kSet, c.from);
    m.placeSet(kSet, c.to);
    m.evaluate();
    EXPECT_EQ(m.dag->tValue(node), c.value);
    // Each cumulator makes its own handler type with its own Path, so the handler has to be
    // fetched with the type that matches c.
    const bool refolded = c.c == kMin ? foldHandler<double, MinCumulator>(m, node).lastPath() == Min::Path::Full
                                      : foldHandler<double, MaxCumulator>(m, node).lastPath() == Max::Path::Full;
    EXPECT_EQ(refolded, c.refolds);
  }
}

// ---- Empty and undefined collections

TEST(NodeFunNaryTest, EmptyAndUndefinedCollectionsGiveTheFoldsOfNoTerm) {
  // Indexed by class number, as is the second table below; a new or reordered class needs both
  // tables changed. Extremes of no term are undefined, while the sums, the product and the logical
  // folds give their neutral values.
  const double empty[] = {0, 0, 1, kNaN, kNaN, 1, 0, 0};
  for (std::uint32_t c = 0; c < kNbClasses; ++c) {
    SCOPED_TRACE(className(c));
    std::vector<Row> rows = inputRows();
    const NodeIndex node = appendFold(rows, c, kRange, kF3);
    FunNaryModel m(rows);
    m.dag->setScalarValue(kA, 4);
    m.dag->setScalarValue(kB, 4);
    m.evaluate();
    EXPECT_TRUE(sameNumber(m.dag->tValue(node), empty[c]));
    m.dag->commit();
    // An undefined bound makes the collection undefined, which must not be mistaken for an empty
    // one: the and of no term is 1, but here it has to be NaN.
    m.dag->setScalarValue(kB, kNaN);
    m.evaluate();
    EXPECT_TRUE(std::isnan(m.dag->tValue(node)));
    m.dag->commit();
    // Defined again: [1, 4) gives 1, 4, 9.
    m.dag->setScalarValue(kA, 1);
    m.dag->setScalarValue(kB, 4);
    m.evaluate();
    // 1 + 4 + 9 = 14 and 1 * 4 * 9 = 36. All three terms count as true, and an odd number of them
    // makes the xor 1.
    const double folded[] = {14, 14, 36, 1, 9, 1, 1, 1};
    EXPECT_EQ(m.dag->tValue(node), folded[c]);
  }
}

// ---- Violations

TEST(NodeFunNaryTest, LogicalFoldsAreViolatedByTheirCountedResults) {
  struct Case {
    const char* label;
    std::uint32_t c;
    double minBound;
    double maxBound;
    std::vector<std::int64_t> members;  // f(x) = A[x + 1]: 0 for x < 3, 1 for x in 3 .. 6, NaN for 7
    bool failable;
    double value;
    double violation;
  };
  // The violation counts terms: an and that must hold is off by its false terms, an or that must
  // fail by its true ones. For {0, 4, 5} two terms are true, so the or is off by 2. An and that
  // holds or an or that fails against its bounds counts 1, as does the undefined and, unless it is
  // failable, which gives 0.
  const Case cases[] = {
      {"and that must hold, three false", kAnd, 1, 1, {0, 1, 2, 4, 5}, false, 0, 3},
      {"and that must hold, one undefined", kAnd, 1, 1, {4, 7}, false, kNaN, 1},
      {"failable and, one undefined", kAnd, 1, 1, {4, 7}, true, kNaN, 0},
      {"and that must fail, holding", kAnd, 0, 0, {4, 5}, false, 1, 1},
      {"or that must fail, two true", kOr, 0, 0, {0, 4, 5}, false, 1, 2},
      {"or that must hold, failing", kOr, 1, 1, {0, 1}, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows = inputRows();
    const NodeIndex node = appendFold(rows, c.c, kSet, kF2);  // x => A[x + 1]
    // Equal bounds state what is required of the fold: 1, 1 that it holds and 0, 0 that it fails.
    // They are set before the model is built from the rows.
    rows[node].lo = c.minBound;
    rows[node].hi = c.maxBound;
    FunNaryModel m(rows, c.failable ? std::vector<NodeIndex>{node} : std::vector<NodeIndex>{});
    // Member 7 reads A[8], the one NaN entry; members 0 to 2 read A[1] to A[3], which are 0.
    for (NodeIndex j = 0; j < kArrayLength; ++j) m.dag->setScalarValue(kY0 + j, j < 4 ? 0 : j == 8 ? kNaN : 1);
    m.placeSet(kSet, c.members);
    m.evaluate();
    EXPECT_TRUE(sameNumber(m.dag->tValue(node), c.value));
    // The tentative violation is read while the move is open, the committed one after the commit;
    // both must give the same count.
    EXPECT_EQ(m.dag->handler(node).intTentativeViolation(*m.dag, node), c.violation);
    m.dag->commit();
    EXPECT_EQ(m.dag->handler(node).intViolation(*m.dag, node), c.violation);
  }
}

}  // namespace vorlan::node_fun_nary_test
