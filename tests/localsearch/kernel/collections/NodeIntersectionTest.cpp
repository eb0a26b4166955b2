/*
 * Checks the intersection node from three sides: as a node in a running Dag, as bare strategy
 * objects fed by hand, and as part of a compiled function body. The Dag tests build a small model
 * from rows, change decisions, evaluate, and compare tentative values before a commit or rollback
 * with committed values after it. The strategy tests fill value stores directly, so the order
 * matters: change the children, evaluate, commit the strategy and its result, then commit the
 * children. Several of them also set up a second strategy on the same state and expect the
 * incremental and full results to agree. Inside a function body there is no commit, and the result
 * is a plain vector whose order is part of the contract.
 */
#include "localsearch/kernel/collections/NodeIntersection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/IntersectionModel.h"
#include "localsearch/kernel/collections/NodeIntersectionStrategies.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace node_intersection_test {

using testing_intersection::IntersectionContext;
using testing_intersection::kBool;
using testing_intersection::kFloat;
using testing_intersection::kInt;
using testing_intersection::Limits;
using testing_intersection::Row;
using testing_intersection::setDomain;
using Kind = NodeIntersectionEval::Kind;

// NaN is how these tests write an undefined value: adding it to a store marks the store undefined,
// and removing it makes the store defined again.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first limit bounds the range for which the result may be a bitset; the second bounds the
// cost of a membership test and so steers the choice of strategy. Tests using this helper vary
// only the second.
Limits limitsWithThreshold(std::uint64_t threshold) { return Limits{500000, threshold}; }

// Takes a copy, so the caller's vector keeps its order. It is for results that may sit in a hash
// store, whose iteration order must not decide whether a test passes.
std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// --- Child checks ---

struct CheckCase {
  const char* name;
  std::vector<Row> rows;  // the intersection is the last row
  std::string expected;   // "" when accepted; else the message with D for the node's description
};

// Child count and child types are checked separately. The count cases use an integer array that is
// a valid child, so only the number of children can be at fault, and the type cases put the bad
// child at position 0 and at position 1 to pin the index in the message. A range is rejected
// although its values are integers, while a boolean array counts as an integer array.
TEST(NodeIntersectionTest, ChildCountAndChildTypesAreChecked) {
  const std::vector<Row> integerArray = {{kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}}};
  const std::vector<CheckCase> cases = {
      {"one child", {{kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}}, {kind::kIntersection, kInt, 0, 9, {0}}},
       "NodeD must have exactly two children."},
      {"three children",
       {{kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}}, {kind::kIntersection, kInt, 0, 9, {0, 0, 0}}},
       "NodeD must have exactly two children."},
      {"float array first",
       {{kind::kConstArray, kFloat, 1, 3, {}, {1.5, 2}}, {kind::kConstArray, kInt, 1, 3, {}, {1, 2}},
        {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       "Child #0 of D must be an integer array or a collection."},
      {"float array second",
       {{kind::kConstArray, kInt, 1, 3, {}, {1, 2}}, {kind::kConstArray, kFloat, 1, 3, {}, {1.5, 2}},
        {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       "Child #1 of D must be an integer array or a collection."},
      {"range child",
       {{kind::kConstant, kInt, 0, 0}, {kind::kConstant, kInt, 3, 3}, {kind::kRange, kInt, 0, 3, {0, 1}},
        {kind::kConstArray, kInt, 1, 3, {}, {1, 2}}, {kind::kIntersection, kInt, 0, 9, {2, 3}}},
       "Child #0 of D must be an integer array or a collection."},
      {"boolean array and set",
       {{kind::kConstArray, kBool, 0, 1, {}, {0, 1}}, {kind::kSet, kInt, 0, 4, {}, {}, setDomain(1, 4)},
        {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       ""},
      {"list and integer array",
       {{kind::kList, kInt, 0, 4, {}, {}, testing_at::listDomain(0, 4)}, {kind::kConstArray, kInt, 1, 3, {}, {1, 2}},
        {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       ""},
  };
  for (const CheckCase& c : cases) {
    // The check needs only the kernel and a Dag on top of it. The handler is created by hand and
    // no values are computed, so a rejected row list never reaches evaluation.
    auto kernel = testing_intersection::kernelOf(c.rows);
    const auto node = static_cast<NodeIndex>(c.rows.size() - 1);
    Dag dag(*kernel);
    NodeIntersection handler(500000, 300);
    std::string expected = c.expected;
    // Only the first capital D is replaced. That is enough because neither message has an earlier
    // one: in "NodeD must have" and "Child #0 of D must be" it is the placeholder itself. An
    // accepted case has an empty string, finds nothing and stays empty.
    const std::size_t d = expected.find('D');
    if (d != std::string::npos) expected.replace(d, 1, kernel->describeNode(node));
    try {
      handler.checkChildren(dag, node);
      // Reached only when nothing was thrown. A case that expects a message then fails here,
      // because its expected text is not empty; without this line a missing exception would go
      // unnoticed.
      EXPECT_EQ(expected, "") << c.name;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), expected) << c.name;
    }
  }
}

// --- Values ---

// [3, 3, 5, 7] and the set {3, 7, 9}: {3, 7}, each once, ascending.
TEST(NodeIntersectionTest, AnArrayWithRepeatsAndASetGiveTheirCommonValuesOnceInAscendingOrder) {
  struct Case {
    std::uint64_t threshold;
    Kind kind;
  };
  // The same data runs under two strategies: threshold 300 allows membership tests in the children
  // and gives Contains, 0 allows none and gives Default. The values must not depend on that
  // choice.
  for (const Case& c : {Case{300, Kind::Contains}, Case{0, Kind::Default}}) {
    IntersectionContext m({{kind::kConstArray, kInt, 3, 7, {}, {3, 3, 5, 7}},
                           {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)},
                           {kind::kIntersection, kInt, 0, 9, {0, 1}}},
                          {{2, limitsWithThreshold(c.threshold)}});
    ASSERT_EQ(m.strategyOf(2), c.kind) << c.threshold;
    // The set starts empty, so there is nothing in common yet, although the array is already
    // filled.
    EXPECT_TRUE(m.tentative(2).empty());
    m.commitSet(1, {3, 7, 9});
    EXPECT_EQ(m.intersection(2).view().representation(), CollectionRepresentation::DenseRangeStore);
    // Compared without sorting: for the bounds 0 to 9 the result is a dense store, which lists its
    // values in ascending order.
    EXPECT_EQ(m.committed(2), (std::vector<double>{3, 7})) << c.threshold;
    EXPECT_EQ(m.tentative(2), (std::vector<double>{3, 7})) << c.threshold;
    // The array holds 3 twice, so a size of 3 here would mean that a repeat had been counted.
    EXPECT_EQ(m.intersection(2).view().size(), 2);
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  }
}

// The choice depends on what the children are and on the threshold. Where membership tests are
// cheap enough, Contains is expected; at threshold 0 two sets fall back to Classic, but a set with
// a constant array falls back to Default. An array of decisions gives Default even at 300, and
// there the strategy is not incremental.
TEST(NodeIntersectionTest, TheStrategyFollowsTheChildrensRepresentations) {
  struct Case {
    const char* name;
    std::vector<Row> rows;  // the intersection is the last row
    std::uint64_t threshold;
    Kind expected;
    bool incremental;
  };
  const Row set0{kind::kSet, kInt, 0, 9, {}, {}, setDomain(0, 10)};
  const std::vector<Case> cases = {
      {"two sets",
       {set0, {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)}, {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       300, Kind::Contains, true},
      {"two sets, no membership test cheap enough",
       {set0, {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)}, {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       0, Kind::Classic, true},
      {"a set and a constant array too costly to test",
       {set0, {kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}}, {kind::kIntersection, kInt, 0, 9, {0, 1}}}, 0,
       Kind::Default, true},
      {"a set and an array of decisions",
       {set0, {kind::kInteger, kInt, 0, 9}, {kind::kArray, kInt, 0, 9, {1}}, {kind::kIntersection, kInt, 0, 9, {0, 2}}},
       300, Kind::Default, false},
      {"two lists whose membership costs more than the threshold",
       {{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)},
        {kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(1, 10)}, {kind::kIntersection, kInt, 0, 9, {0, 1}}},
       5, Kind::Classic, true},
      {"a set and an intersection",
       {set0, {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)}, {kind::kIntersection, kInt, 0, 9, {0, 1}},
        {kind::kIntersection, kInt, 0, 9, {0, 2}}},
       300, Kind::Contains, true},
  };
  for (const Case& c : cases) {
    std::map<NodeIndex, Limits> limits;
    // Each row gets the limits, not just the last one, so in the nested case the inner
    // intersection is built under the same threshold as the outer one.
    for (NodeIndex i = 0; i < c.rows.size(); ++i) limits[i] = limitsWithThreshold(c.threshold);
    IntersectionContext m(c.rows, limits);
    const auto node = static_cast<NodeIndex>(c.rows.size() - 1);
    EXPECT_EQ(m.strategyOf(node), c.expected) << c.name;
    EXPECT_EQ(m.intersection(node).strategy()->incremental(), c.incremental) << c.name;
    // The result can be tracked by a parent exactly when the strategy is incremental. That is what
    // lets an intersection serve as a child of another one and still give the outer node the
    // Contains strategy.
    EXPECT_EQ(m.intersection(node).view().isTrackable(), c.incremental) << c.name;
  }
}

// The limit is compared with the distance between the bounds, not with the number of values. The
// bounds 0 and 10 cover eleven values but lie 10 apart, so a limit of 10 still gives the dense
// store and 9 gives the hash store; -5 to 5 behaves the same. Infinite bounds and empty ones (3 to
// 2) go to the hash store even with a limit of 500000.
TEST(NodeIntersectionTest, TheResultIsABitsetUpToTheLimitAndAHashStoreBeyond) {
  struct Case {
    double lo;
    double hi;
    std::uint64_t maxSize;
    CollectionRepresentation expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{0, 10, 10, CollectionRepresentation::DenseRangeStore},
                        Case{0, 10, 9, CollectionRepresentation::HashCountsStore},
                        Case{-5, 5, 10, CollectionRepresentation::DenseRangeStore},
                        Case{0, inf, 500000, CollectionRepresentation::HashCountsStore},
                        Case{3, 2, 500000, CollectionRepresentation::HashCountsStore}}) {
    IntersectionContext m({{kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}},
                           {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)},
                           {kind::kIntersection, kInt, c.lo, c.hi, {0, 1}}},
                          {{2, Limits{c.maxSize, 300}}});
    EXPECT_EQ(m.intersection(2).view().representation(), c.expected) << c.lo << " " << c.hi << " " << c.maxSize;
    m.commitSet(1, {2, 3});
    // With the bounds 3 to 2 no value can qualify, so the common values 2 and 3 are both dropped.
    const std::vector<double> expected = c.hi < c.lo ? std::vector<double>{} : std::vector<double>{2, 3};
    // Sorted first because some of these cases use the hash store.
    EXPECT_EQ(sorted(m.committed(2)), expected) << c.lo << " " << c.hi << " " << c.maxSize;
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  }
}

// A common value outside the node's bounds is dropped by every strategy,
// whatever the store: none is written past the bitset.
TEST(NodeIntersectionTest, CommonValuesOutsideTheBoundsAreDroppedByEveryStrategyAndStore) {
  struct Case {
    std::uint64_t threshold;
    std::uint64_t maxSize;
    Kind kind;
  };
  // Three thresholds pick the three strategies, and each runs with both stores: the bounds 2 and 6
  // lie 4 apart, which fits under 500000 but not under 0.
  for (const Case& c : {Case{0, 500000, Kind::Default}, Case{0, 0, Kind::Default}, Case{5, 500000, Kind::Classic},
                        Case{5, 0, Kind::Classic}, Case{300, 500000, Kind::Contains}, Case{300, 0, Kind::Contains}}) {
    IntersectionContext m({{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)},
                           {kind::kConstArray, kInt, 1, 8, {}, {1, 5, 8, 8}},
                           {kind::kIntersection, kInt, 2, 6, {0, 1}}},
                          {{2, Limits{c.maxSize, c.threshold}}});
    ASSERT_EQ(m.strategyOf(2), c.kind) << c.threshold;
    // The list shares 8, 1 and 5 with the array. 1 lies below the lower bound 2 and 8 above the
    // upper bound 6, so only 5 remains.
    m.commitList(0, {8, 1, 5});
    EXPECT_EQ(m.committed(2), (std::vector<double>{5})) << c.threshold << " " << c.maxSize;
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
    // 6 is within the bounds but not in the constant array; 9 in neither.
    m.writeList(0, {6, 9, 1});
    m.evaluate();
    EXPECT_TRUE(m.tentative(2).empty()) << c.threshold << " " << c.maxSize;
    m.dag->rollback();
    // No evaluation follows the rollback: undoing the move must itself bring back the committed
    // result.
    EXPECT_EQ(m.tentative(2), (std::vector<double>{5}));
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  }
}

TEST(NodeIntersectionTest, EmptyBoundsGiveAnEmptyResultForEveryStrategy) {
  // The lower bound 4 exceeds the upper bound 3, so each value is out of range. The thresholds are
  // those that selected Default, Classic and Contains in the test above.
  for (std::uint64_t threshold : {0, 5, 300}) {
    IntersectionContext m({{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)},
                           {kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}},
                           {kind::kIntersection, kInt, 4, 3, {0, 1}}},
                          {{2, limitsWithThreshold(threshold)}});
    m.commitList(0, {1, 2, 3});
    EXPECT_TRUE(m.committed(2).empty()) << threshold;
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2)) << threshold;
  }
}

// Empty bounds and an undefined child: empty and undefined, whatever the
// strategy, in a full evaluation as in an update.
TEST(NodeIntersectionTest, EmptyBoundsKeepAnUndefinedChildsMark) {
  for (Kind kind : {Kind::Default, Kind::Classic, Kind::Contains}) {
    SetValueRecord a = SetValueRecord::hash(true);
    SetValueRecord b = SetValueRecord::hash(true);
    for (double x : {1, 2}) a.add(x);
    for (double x : {1.0, 2.0, kNaN}) b.add(x);
    a.commit();
    b.commit();
    CollectionData<double> first(a.store());
    CollectionData<double> second(b.store());
    std::unique_ptr<NodeIntersectionEval> eval;
    if (kind == Kind::Default) {
      eval = std::make_unique<NodeIntersectionDefaultEval>();
    } else if (kind == Kind::Classic) {
      eval = std::make_unique<NodeIntersectionClassicEval>();
    } else {
      eval = std::make_unique<NodeIntersectionContainsEval>();
    }
    // The bounds are 5 and 4, hence empty. setUp evaluates in full and leaves its result
    // committed, which is why the committed fields can be read right after it.
    eval->setUp({{0, &first, false, true, true}, {1, &second, false, true, true}}, 5, 4, true, 500000, 300);
    EXPECT_GT(eval->result().store().committedUndefined, 0u) << static_cast<int>(kind);
    // Both counters are unsigned, so their sum is zero only if each one is zero. The check
    // therefore holds without knowing which kind of store was chosen.
    EXPECT_EQ(eval->result().store().committedCount + eval->result().store().committedCounts.size(), 0u);
    // The second child was the only undefined one, so removing its NaN must clear the result's
    // mark, even though empty bounds leave no values to update.
    b.remove(kNaN);
    eval->evaluateIncremental();
    EXPECT_EQ(eval->result().store().tentativeUndefined, 0u) << static_cast<int>(kind);
    // The strategy and its result are committed separately, and the children only afterwards, so
    // that the next change starts from a committed state on all sides.
    eval->commit();
    eval->result().commit();
    a.commit();
    b.commit();
    // This time the first child turns undefined, so the mark has to follow either child and not
    // just the one that had it at the start.
    a.add(kNaN);
    eval->evaluateIncremental();
    EXPECT_GT(eval->result().store().tentativeUndefined, 0u) << static_cast<int>(kind);
  }
}

// --- Incremental strategies ---

TEST(NodeIntersectionTest, ContainsStrategyFollowsAddedAndRemovedValues) {
  IntersectionContext m({{kind::kSet, kInt, 0, 9, {}, {}, setDomain(0, 10)},
                         {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)},
                         {kind::kIntersection, kInt, 0, 9, {0, 1}}});
  ASSERT_EQ(m.strategyOf(2), Kind::Contains);
  m.commitSet(0, {1, 2, 3});
  m.commitSet(1, {2, 3, 4});
  EXPECT_EQ(m.committed(2), (std::vector<double>{2, 3}));
  struct Step {
    NodeIndex set;
    double value;
    bool add;
    std::vector<double> expected;
  };
  // Starting from {1, 2, 3} and {2, 3, 4}, 4 enters the first set and becomes common, 3 leaves the
  // second, and 2 leaves the first. Removing 2 from the second set then changes nothing, since it
  // was no longer common. Finally 1 enters the second set and is common because the first has held
  // it since the start.
  for (const Step& s : {Step{0, 4, true, {2, 3, 4}}, Step{1, 3, false, {2, 4}}, Step{0, 2, false, {4}},
                        Step{1, 2, false, {4}}, Step{1, 1, true, {1, 4}}}) {
    if (s.add) {
      m.dag->addSetElement(s.set, s.value);
    } else {
      m.dag->removeSetElement(s.set, s.value);
    }
    m.evaluate();
    EXPECT_EQ(m.tentative(2), s.expected) << s.set << " " << s.value;
    // Before the commit the check holds only if the move left the result as it was. That happens
    // in the fourth step, where {4} stays {4}; in the others the committed values lag behind the
    // children.
    EXPECT_EQ(m.intersection(2).isCorrectlyCommitted(*m.dag, 2), m.tentative(2) == m.committed(2));
    m.dag->commit();
    EXPECT_EQ(m.committed(2), s.expected);
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  }
  // Both sets gain 7 in one move: it enters once.
  m.dag->addSetElement(0, 7);
  m.dag->addSetElement(1, 7);
  m.evaluate();
  EXPECT_EQ(m.tentative(2), (std::vector<double>{1, 4, 7}));
  // 7 is reported as new by both sets, and by then each finds it in the other. The size shows that
  // the second report did not count it again.
  EXPECT_EQ(m.intersection(2).view().size(), 3);
  m.dag->rollback();
  EXPECT_EQ(m.tentative(2), (std::vector<double>{1, 4}));
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
}

TEST(NodeIntersectionTest, IsCorrectlyCommittedHoldsAfterCommitAndNotBetweenAChangingEvaluationAndCommit) {
  IntersectionContext m({{kind::kSet, kInt, 0, 9, {}, {}, setDomain(0, 10)},
                         {kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}},
                         {kind::kIntersection, kInt, 0, 9, {0, 1}}});
  m.commitSet(0, {1});
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  m.dag->addSetElement(0, 2);
  m.evaluate();
  // The children already hold {1, 2} in common while the committed result is still {1}, so the
  // check must fail until the commit below.
  EXPECT_FALSE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  m.dag->commit();
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
}

// A list decision and a constant filter with membership in the list
// costlier than the threshold: the classic strategy with one counted child;
// a value outside the constant array is never counted.
TEST(NodeIntersectionTest, ClassicStrategyWithAConstantFilterCountsOnlyAcceptedValues) {
  IntersectionContext m({{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)},
                         {kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}},
                         {kind::kIntersection, kInt, 0, 9, {0, 1}}},
                        {{2, limitsWithThreshold(5)}});
  ASSERT_EQ(m.strategyOf(2), Kind::Classic);
  // The cast is unchecked. It is valid only because the ASSERT above ends the test if another
  // strategy was chosen.
  const auto& classic = static_cast<const NodeIntersectionClassicEval&>(*m.intersection(2).strategy());
  m.commitList(0, {2, 5});
  EXPECT_EQ(m.committed(2), (std::vector<double>{2}));
  // The constant array acts as a filter and is not counted, so the list alone is enough: a count
  // of 1 makes 2 a member. 5 is in the list too, but the filter refuses it before it is counted.
  EXPECT_EQ(classic.countOf(2), 1u);
  EXPECT_EQ(classic.countOf(5), 0u);
  m.commitList(0, {2, 5, 3});
  EXPECT_EQ(m.committed(2), (std::vector<double>{2, 3}));
  // One move in which 2 and 3 leave, 1 enters and the refused 5 stays. The rollback below has to
  // restore the counts of both values that left.
  m.writeList(0, {5, 1});
  m.evaluate();
  EXPECT_EQ(m.tentative(2), (std::vector<double>{1}));
  m.dag->rollback();
  EXPECT_EQ(m.tentative(2), (std::vector<double>{2, 3}));
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
}

// The list [4, 2, 9] and the array [2, 2, 9, 9, 9] under the classic
// strategy. No array view lists its changes element by element, so the
// test plays the array's part: it changes an element in the Dag and hands
// the strategy the value that left and the value that entered.
TEST(NodeIntersectionTest, ClassicStrategyKeepsAValueWhileACopyRemainsInAChildWithRepeats) {
  // There is no intersection row here. The Dag only supplies the two children, a list at node 0
  // and an array at node 6 over the five decisions 1 to 5; the strategy is set up by hand.
  IntersectionContext m({{kind::kList, kInt, 0, 9, {}, {}, testing_at::listDomain(0, 10)},
                         {kind::kInteger, kInt, 0, 9},
                         {kind::kInteger, kInt, 0, 9},
                         {kind::kInteger, kInt, 0, 9},
                         {kind::kInteger, kInt, 0, 9},
                         {kind::kInteger, kInt, 0, 9},
                         {kind::kArray, kInt, 0, 9, {1, 2, 3, 4, 5}}});
  m.commitList(0, {4, 2, 9});
  const std::vector<double> start = {2, 2, 9, 9, 9};
  for (NodeIndex p = 0; p < 5; ++p) m.dag->setScalarValue(1 + p, start[p]);
  m.dag->commit();
  const auto* list = collectionDataOf<double>(*m.dag, 0);
  const auto* array = collectionDataOf<double>(*m.dag, 6);
  NodeIntersectionClassicEval classic;
  // The two children are described differently: the last two flags are on for the list and off for
  // the array, which cannot report its own changes.
  classic.setUp({{0, list, false, true, true}, {6, array, false, false, false}}, 0, 9, true, 500000, 300);
  // Reads the tentative values, so it can be called between a change and its commit. The values
  // come in ascending order without sorting, as the expected vectors require.
  auto members = [&] {
    std::vector<double> out;
    CollectionData<double>(classic.result().store()).forEachTentative([&](double x) { out.push_back(x); });
    return out;
  };
  EXPECT_EQ(members(), (std::vector<double>{2, 9}));
  struct Step {
    NodeIndex position;
    double now;
    std::vector<double> expected;
    std::uint32_t countOfTwo;
  };
  // Position 0 turns from 2 to 7 and the copy at position 1 keeps 2 in the result, with a count of
  // 2. Position 1 then turns to 8, the array has no 2 left, and the count drops to the 1 that the
  // list gives. Position 2 turns from 9 to 4: 4 enters because the list has it, and 9 stays thanks
  // to its two other copies.
  for (const Step& s : {Step{0, 7, {2, 9}, 2}, Step{1, 8, {9}, 1}, Step{2, 4, {4, 9}, 1}}) {
    // Has to be read before the write below, since the strategy must be told which value left.
    const double before = m.dag->tValue(1 + s.position);
    m.dag->setScalarValue(1 + s.position, s.now);
    // The first argument is the child's position in the list given to setUp, so 1 means the array;
    // it is not the node index 6.
    classic.removeChildValue(1, before);
    classic.addChildValue(1, s.now);
    EXPECT_EQ(members(), s.expected) << "position " << s.position;
    EXPECT_EQ(classic.countOf(2), s.countOfTwo) << "position " << s.position;
    classic.commit();
    classic.result().commit();
    m.dag->commit();
    EXPECT_TRUE(classic.isCommitted());
    // The full evaluation agrees.
    NodeIntersectionClassicEval fresh;
    // Set up after the commit from the same two children, so it computes the current state from
    // nothing and shows any drift in the counts kept by the incremental strategy.
    fresh.setUp({{0, list, false, true, true}, {6, array, false, false, false}}, 0, 9, true, 500000, 300);
    std::vector<double> full;
    CollectionData<double>(fresh.result().store()).forEachTentative([&](double x) { full.push_back(x); });
    EXPECT_EQ(full, s.expected);
  }
}

// --- Undefined children ---

TEST(NodeIntersectionTest, AnUndefinedElementMakesTheResultUndefinedAndViolatedUnlessFailable) {
  // Nodes 2 and 3 are failable in both runs, so the undefined element reaches the intersection
  // without violating anything on the way. Only the intersection's own marking, node 5, differs.
  for (bool failable : {false, true}) {
    // at([1, 2], i) is NaN for i = 5.
    IntersectionContext m({{kind::kConstArray, kInt, 1, 2, {}, {1, 2}},
                           {kind::kInteger, kInt, 0, 5},
                           {kind::kAt, kInt, 1, 2, {0, 1}},
                           {kind::kArray, kInt, 1, 2, {2}},
                           {kind::kConstArray, kInt, 1, 3, {}, {1, 2, 3}},
                           {kind::kIntersection, kInt, 0, 9, {3, 4}}},
                          {}, failable ? std::vector<NodeIndex>{2, 3, 5} : std::vector<NodeIndex>{2, 3});
    NodeIntersection& node = m.intersection(5);
    // The index starts at 0, so the element is 1, which the constant array contains.
    EXPECT_EQ(m.committed(5), (std::vector<double>{1}));
    m.dag->setScalarValue(1, 5);
    m.evaluate();
    EXPECT_TRUE(node.view().isUndefined());
    EXPECT_EQ(node.isViolatedTentative(*m.dag, 5), !failable);
    // The move is evaluated but not committed, so the committed state still counts as defined and
    // not violated. The tentative and committed answers must stay apart until the commit.
    EXPECT_FALSE(node.isViolatedCommitted(*m.dag, 5));
    m.dag->commit();
    EXPECT_TRUE(node.view().hasUndefined());
    EXPECT_EQ(node.isViolatedCommitted(*m.dag, 5), !failable);
    // An undefined result is still a correct one: the check compares the committed state with the
    // children and does not ask for a defined value.
    EXPECT_TRUE(node.isCorrectlyCommitted(*m.dag, 5));
    m.dag->setScalarValue(1, 1);
    m.evaluate();
    EXPECT_FALSE(node.view().isUndefined());
    // Index 1 selects the element 2, so the result becomes {2} and does not fall back to the {1}
    // held before the undefined state.
    EXPECT_EQ(m.tentative(5), (std::vector<double>{2}));
    m.dag->commit();
    EXPECT_FALSE(node.isViolatedCommitted(*m.dag, 5));
    EXPECT_TRUE(node.isCorrectlyCommitted(*m.dag, 5));
  }
}

// Two children standing for set-valued nodes (tracked hash stores the test
// fills), under both incremental strategies: a child turning undefined and
// defined again, and both children undefined at once.
struct StoreStep {
  const char* name;
  // Changes made to the two children in one move. Values not mentioned stay as the previous steps
  // left them, so the steps build on each other and cannot be reordered.
  std::vector<double> addFirst, removeFirst, addSecond, removeSecond;
  bool undefined;
  std::vector<double> expected;  // when defined
};

// Any kind other than Contains gives Classic; the callers pass only these two.
std::unique_ptr<NodeIntersectionEval> incrementalStrategy(Kind kind) {
  if (kind == Kind::Contains) return std::make_unique<NodeIntersectionContainsEval>();
  return std::make_unique<NodeIntersectionClassicEval>();
}

std::vector<double> sortedMembers(const SetValueRecord& record) {
  std::vector<double> out;
  // The const_cast is there only to build a view on the store; the values are read and the record
  // is left unchanged. Sorting makes the comparison independent of the store's order.
  CollectionData<double>(const_cast<SetValueRecord&>(record).store()).forEachTentative(
      [&](double x) { out.push_back(x); });
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NodeIntersectionTest, IncrementalStrategiesFollowChildrenTurningUndefinedAndBack) {
  // The children start as {1, 2, 3} and {2, 3, 4}. In the second step 5 enters while the first
  // child becomes defined, but the second child lacks it, so {2, 3} returns. After the third step
  // both hold 2 to 5. In the last step the first child loses 2 in the same move that makes it
  // defined again, leaving {3, 4, 5}: a strategy must not simply restore the members it had before
  // the undefined state.
  const std::vector<StoreStep> steps = {
      {"first undefined", {kNaN}, {}, {}, {}, true, {}},
      {"first defined again with 5", {5}, {kNaN}, {}, {}, false, {2, 3}},
      {"both gain 5 and 4 enters the first", {4}, {}, {5}, {}, false, {2, 3, 4, 5}},
      {"both undefined", {kNaN}, {}, {kNaN}, {}, true, {}},
      {"second defined, first still undefined", {}, {}, {}, {kNaN}, true, {}},
      {"first defined, without 2", {}, {kNaN, 2}, {}, {}, false, {3, 4, 5}},
  };
  // threshold 300: the children are tested in place; 0: copied.
  for (Kind kind : {Kind::Contains, Kind::Classic}) {
    for (std::int64_t threshold : {std::int64_t{300}, std::int64_t{0}}) {
      SetValueRecord a = SetValueRecord::hash(true);
      SetValueRecord b = SetValueRecord::hash(true);
      for (double x : {1, 2, 3}) a.add(x);
      for (double x : {2, 3, 4}) b.add(x);
      a.commit();
      b.commit();
      CollectionData<double> first(a.store());
      CollectionData<double> second(b.store());
      // The strategy receives pointers to the two views, which look into a and b. All four are
      // declared before the strategy, so they outlive it.
      const std::vector<IntersectionChild> children = {{0, &first, false, true, true}, {1, &second, false, true, true}};
      auto eval = incrementalStrategy(kind);
      eval->setUp(children, 0, 9, true, 500000, threshold);
      ASSERT_EQ(sortedMembers(eval->result()), (std::vector<double>{2, 3}));
      for (const StoreStep& s : steps) {
        for (double x : s.removeFirst) a.remove(x);
        for (double x : s.addFirst) a.add(x);
        for (double x : s.removeSecond) b.remove(x);
        for (double x : s.addSecond) b.add(x);
        // Runs while the changes of a and b are still uncommitted, since those pending changes are
        // what an incremental strategy follows. Committing the children first would leave it
        // nothing to read.
        eval->evaluateIncremental();
        const bool undefined = eval->result().store().tentativeUndefined > 0;
        EXPECT_EQ(undefined, s.undefined) << s.name << ", threshold " << threshold;
        // The members are compared only for a defined result; while it is undefined, the steps
        // leave the expected values empty and the contents unchecked.
        if (!s.undefined) {
          EXPECT_EQ(sortedMembers(eval->result()), s.expected) << s.name << ", threshold " << threshold;
        }
        eval->commit();
        eval->result().commit();
        a.commit();
        b.commit();
        EXPECT_TRUE(eval->isCommitted()) << s.name;
        // A full evaluation of the same state agrees.
        auto fresh = incrementalStrategy(kind);
        fresh->setUp(children, 0, 9, true, 500000, threshold);
        // The committed mark is read here because setUp commits what it computes, whereas the
        // incremental strategy was checked through its tentative mark.
        EXPECT_EQ(fresh->result().store().committedUndefined > 0, s.undefined) << s.name;
        if (!s.undefined) {
          EXPECT_EQ(sortedMembers(fresh->result()), s.expected) << s.name;
        }
      }
    }
  }
}

// With every child undefined the membership strategy scans nothing: the
// result is undefined and empty.
TEST(NodeIntersectionTest, EveryChildUndefinedGivesAnEmptyUndefinedResult) {
  SetValueRecord a = SetValueRecord::hash(true);
  SetValueRecord b = SetValueRecord::hash(true);
  for (double x : {1.0, 2.0, kNaN}) a.add(x);
  for (double x : {2.0, kNaN}) b.add(x);
  a.commit();
  b.commit();
  CollectionData<double> first(a.store());
  CollectionData<double> second(b.store());
  NodeIntersectionContainsEval eval;
  eval.setUp({{0, &first, false, true, true}, {1, &second, false, true, true}}, 0, 9, true, 500000, 300);
  // The mark is a count with one for each undefined child, not a flag. With two undefined
  // children, one of them becoming defined leaves 1, and the result stays undefined.
  EXPECT_EQ(eval.result().store().committedUndefined, 2u);
  // 2 is in both children, yet it must not appear while they are undefined.
  EXPECT_TRUE(sortedMembers(eval.result()).empty());
}

// init may run again: everything is rebuilt from the children's values.
TEST(NodeIntersectionTest, ARepeatedInitRebuildsTheStrategyFromTheCurrentValues) {
  IntersectionContext m({{kind::kSet, kInt, 0, 9, {}, {}, setDomain(0, 10)},
                         {kind::kSet, kInt, 0, 9, {}, {}, setDomain(1, 10)},
                         {kind::kIntersection, kInt, 0, 9, {0, 1}}});
  m.commitSet(0, {1, 2, 3});
  m.commitSet(1, {3, 4});
  // Only tested for null, to show that a strategy existed before the second init. It is not used
  // afterwards, since init may replace the object.
  const NodeIntersectionEval* before = m.intersection(2).strategy();
  ASSERT_NE(before, nullptr);
  m.intersection(2).init(*m.dag, 2);
  EXPECT_EQ(m.strategyOf(2), Kind::Contains);
  EXPECT_EQ(m.committed(2), (std::vector<double>{3}));
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
  // 2 is already in the first set, so it must enter the result. This shows that the rebuilt
  // strategy still follows changes and did not merely compute the right start values.
  m.dag->addSetElement(1, 2);
  m.evaluate();
  EXPECT_EQ(m.tentative(2), (std::vector<double>{2, 3}));
  m.dag->commit();
  EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2));
}

// A list with an undefined position when the result is computed in full
// (here by a new init): the result is undefined; once the position is
// filled the next evaluation, though the list reports only the value that
// entered, recomputes the result, which is defined again.
TEST(NodeIntersectionTest, AResultUndefinedByAnUndefinedListElementIsRecomputedOnceTheElementIsWritten) {
  for (std::uint64_t threshold : {std::uint64_t{5}, std::uint64_t{300}}) {
    IntersectionContext m({{kind::kList, kInt, 0, 4, {}, {}, testing_at::listDomain(0, 5)},
                           {kind::kSet, kInt, 0, 4, {}, {}, setDomain(1, 5)},
                           {kind::kIntersection, kInt, 0, 9, {0, 1}}},
                          {{2, limitsWithThreshold(threshold)}});
    m.commitSet(1, {1, 2, 3});
    m.commitList(0, {1, 2});
    // The list holds two elements, so a length of 3 lengthens it here: positions 0 and 1 keep 1
    // and 2, and position 2 has no value yet.
    m.dag->truncateList(0, 3);
    m.dag->commit();
    m.intersection(2).init(*m.dag, 2);
    EXPECT_TRUE(m.intersection(2).view().hasUndefined()) << threshold;
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2)) << threshold;
    // Writes 3 at position 2. The set contains 1, 2 and 3, so the full result is {1, 2, 3};
    // handling only the new 3 would not bring back 1 and 2, which the undefined result did not
    // hold.
    m.dag->setListElement(0, 2, 3);
    m.evaluate();
    EXPECT_FALSE(m.intersection(2).view().isUndefined()) << threshold;
    EXPECT_EQ(m.tentative(2), (std::vector<double>{1, 2, 3})) << threshold;
    m.dag->commit();
    EXPECT_TRUE(m.intersection(2).isCorrectlyCommitted(*m.dag, 2)) << threshold;
  }
}

// --- Inside function bodies ---

std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       NodeIndex root) {
  // The order is fixed: reset first, then the parameters, then the root whose value the function
  // returns, and makeDefinition last, once all of it is known.
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  builder.addRoot(root);
  return builder.makeDefinition();
}

// In a function body the result is a vector, not a set store, so its order can be seen. It follows
// the second array [3, 3, 1, 7], with a repeated value kept at its first place: x = 7 gives [3, 1,
// 7], although the first array is [7, 1, 3].
TEST(NodeIntersectionTest, InsideAFunctionTheCommonValuesComeInTheSecondChildsOrder) {
  using testing_subdag::ModelRow;
  // The parameter and the intersection get infinite bounds, so no value is dropped and the cases
  // show the order alone.
  const double inf = testing_subdag::kInf;
  struct Case {
    double x;
    std::vector<double> expected;
    bool undefined;
  };
  // [x, 1, 3] and [3, 3, 1, 7].
  const KernelDag k = testing_subdag::kernelOf({
      {kind::kFunArg, kInt, -inf, inf},                       // 0 x
      {kind::kConstant, kInt, 1, 1, {}, {}, 1},               // 1
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},               // 2
      {kind::kConstant, kInt, 7, 7, {}, {}, 7},               // 3
      {kind::kArray, kInt, -inf, inf, {0, 1, 2}},             // 4
      {kind::kArray, kInt, 1, 7, {2, 2, 1, 3}},               // 5
      {kind::kIntersection, kInt, -inf, inf, {4, 5}},         // 6
      {kind::kConstant, kInt, 0, 0},
  });
  auto dag = testing_subdag::makeBareDag(k);
  auto definition = definitionOf(k, {0}, 6);
  CompiledSubDagFunction* f = dag->subDagContext().getOrCompileSubDagFunction(*definition);
  for (const Case& c : {Case{5, {3, 1}, false}, Case{7, {3, 1, 7}, false}, Case{1, {3, 1}, false},
                        Case{kNaN, {}, true}}) {
    // The function is compiled once and run for each case, so the argument has to be bound again
    // before each evaluation. The 1 is the number of arguments and matches the single parameter,
    // node 0.
    f->bindArguments(&c.x, 1);
    UndefinableVector<double> result;
    f->evaluateArray(result, nullptr);
    EXPECT_EQ(result.undefined, c.undefined) << c.x;
    if (!c.undefined) {
      EXPECT_EQ(result.values, c.expected) << c.x;
    }
  }
}

TEST(NodeIntersectionTest, TheFrameEvaluationIsUndefinedForANaNInEitherChild) {
  struct Case {
    std::vector<double> first;
    std::vector<double> second;
    bool firstUndefined;
    std::vector<double> expected;
    bool undefined;
  };
  // A NaN in either child makes the result undefined. So does the first child's own flag in the
  // fourth case, although its values are all numbers. An empty child is not undefined: the last
  // case gives an empty, defined result.
  const std::vector<Case> cases = {
      {{5, 1, 3}, {3, 3, 1, 7}, false, {3, 1}, false},
      {{5, kNaN, 3}, {3, 3, 1, 7}, false, {}, true},
      {{5, 1, 3}, {3, kNaN}, false, {}, true},
      {{5, 1, 3}, {3, 1}, true, {}, true},
      {{}, {3, 1}, false, {}, false},
  };
  for (const Case& c : cases) {
    UndefinableVector<double> a{c.first, c.firstUndefined};
    UndefinableVector<double> b{c.second, false};
    const auto first = CollectionData<double>::ofVector(VectorFields<double>{&a});
    const auto second = CollectionData<double>::ofVector(VectorFields<double>{&b});
    // The output starts with a leftover 42. Since the expected vectors do not contain it, the
    // evaluation must replace the old contents and not append to them; the empty child shows this
    // even when nothing is written.
    UndefinableVector<double> out{{42}, false};
    NodeIntersection::evaluateInFrame(first, second, 0, 10, out);
    EXPECT_EQ(out.undefined, c.undefined);
    if (!c.undefined) {
      EXPECT_EQ(out.values, c.expected);
    }
  }
  // Values outside the bounds are dropped, as the node's own evaluation does.
  UndefinableVector<double> a{{5, 1, 3}, false};
  UndefinableVector<double> b{{3, 3, 1, 7}, false};
  UndefinableVector<double> out;
  // With the lower bound 2, the common values 3 and 1 shrink to 3. 5 and 7 are within the bounds
  // but each is in one child only.
  NodeIntersection::evaluateInFrame(CollectionData<double>::ofVector(VectorFields<double>{&a}),
                                    CollectionData<double>::ofVector(VectorFields<double>{&b}), 2, 10, out);
  EXPECT_EQ(out.values, (std::vector<double>{3}));
}

}  // namespace node_intersection_test
}  // namespace vorlan
