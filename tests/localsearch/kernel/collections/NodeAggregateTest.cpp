/*
 * Checks the nodes that fold a collection into one number: sums, product, minimum, maximum and the
 * logical aggregates. Most tests build an AggregateModel, where aggregateNode gives the node of
 * one class over one collection, edit the decisions below it, then evaluate or commit and compare
 * with hand-computed values through expectValues. Both the tentative state left by an evaluation
 * and the committed state are read, and several tests ask refolded() whether a result came from
 * the changes alone. ScalarModel serves the constraint test, which needs its own bounds and
 * failable node.
 */
#include "localsearch/kernel/collections/NodeAggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/collections/AggregateModel.h"

namespace vorlan::node_aggregate_test {

using namespace testing_aggregate;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The values of the eight classes, in Class order.
using Values = std::array<double, kNbClasses>;

std::string valuesText(const Values& v) {
  std::string s;
  for (std::uint32_t c = 0; c < kNbClasses; ++c) s += std::string(className(c)) + "=" + std::to_string(v[c]) + " ";
  return s;
}

// Reads tentative values, so it serves after evaluate() as well as after commit(). NaN is a
// legitimate expected value and is unequal to itself, hence sameNumber instead of EXPECT_EQ. A
// mismatch does not stop the loop, so one run reports each wrong class.
void expectValues(const AggregateModel& m, std::size_t collection, const Values& expected, const std::string& where) {
  for (std::uint32_t c = 0; c < kNbClasses; ++c) {
    const NodeIndex node = aggregateNode(collection, c);
    EXPECT_TRUE(sameNumber(m.dag->tValue(node), expected[c]))
        << where << ": " << className(c) << " over the " << collectionName(kCollections[collection]) << " is "
        << m.dag->tValue(node) << ", expected " << expected[c];
  }
}

// A context over rows without list or set decisions, one node of which
// may be failable.
constexpr NodeIndex kNoFailable = ~NodeIndex{0};

// The position of a row is its node index, so children in the rows name earlier rows by position.
// A caller sets scalars, evaluates and commits on dag directly.
struct ScalarModel {
  ScalarModel(const std::vector<Row>& rows, NodeIndex failable) {
    KernelDagBuilder b;
    for (NodeIndex i = 0; i < rows.size(); ++i) {
      testing_engine::appendRowColumns(b, i, rows[i]);
      b.constantValues.push_back(rows[i].constant);
      b.structures.push_back(nullptr);
    }
    b.nbPriorities = 1;
    // The flags are sized to one per node before one of them may be set.
    b.failable.resize(static_cast<std::uint32_t>(rows.size()));
    if (failable != kNoFailable) b.failable.set(failable);
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel);
    // The node count comes from the kernel, because b was moved from when the kernel was built.
    // The commit engine is initialized only after the handler of every node has been created.
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) createNode(*dag, node);
    dag->commitEngine().initialize(*dag);
  }

  // Members are destroyed in reverse order, so the Dag built from *kernel goes before the kernel.
  // Keep this order of declaration.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The cast is unchecked: Handler must be the type the factory built for that node, as in
// NodeAggregateMin for a kMin node. A wrong pairing is undefined behaviour, not a test failure.
template <class Handler>
Handler& handlerAt(const AggregateModel& m, NodeIndex node) {
  return static_cast<Handler&>(m.dag->handler(node));
}

// A dynamic_cast to the wrong type gives null, so each line fails if the factory picked another
// handler. The int and double sums are two instances of one template and must not be swapped.
TEST(NodeAggregateTest, TheFactoryBuildsTheHandlerOfEachKind) {
  AggregateModel m;
  const std::size_t set = 0;
  EXPECT_NE(dynamic_cast<NodeAggregateSum<long long>*>(&m.dag->handler(aggregateNode(set, kIntSum))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateSum<double>*>(&m.dag->handler(aggregateNode(set, kDoubleSum))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateProduct*>(&m.dag->handler(aggregateNode(set, kProduct))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateMin*>(&m.dag->handler(aggregateNode(set, kMin))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateMax*>(&m.dag->handler(aggregateNode(set, kMax))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateAnd*>(&m.dag->handler(aggregateNode(set, kAnd))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateOr*>(&m.dag->handler(aggregateNode(set, kOr))), nullptr);
  EXPECT_NE(dynamic_cast<NodeAggregateXor*>(&m.dag->handler(aggregateNode(set, kXor))), nullptr);
}

// The child indices refer to the rows built below: 0 is a set, 1 an integer decision, 2 the
// aggregate under test. An empty message means that the check must pass without throwing.
TEST(NodeAggregateTest, ChildChecksNameTheNode) {
  const struct {
    std::vector<NodeIndex> children;
    const char* message;
  } cases[] = {
      {{}, "Node % must have one child."},
      {{0, 0}, "Node % must have one child."},
      {{1}, "Child #0 of % must be iterable."},  // an integer decision
      {{0}, ""},                                 // a set
  };
  for (std::uint32_t c = 0; c < kNbClasses; ++c) {
    for (const auto& check : cases) {
      std::vector<Row> rows = {setRow(4), intRow(0, 3), aggregateRow(c, 0)};
      // The children are replaced before the kernel is built, so each malformed list reaches
      // checkChildren as kernel data.
      rows[2].children = check.children;
      const auto kernel = kernelOf(rows);
      Dag dag(*kernel);
      // Only the handler of node 2 is created here; the check has to manage without handlers for
      // its children.
      Node& handler = createNode(dag, 2);
      std::string message;
      try {
        handler.checkChildren(dag, 2);
      } catch (const KernelError& e) {
        message = e.what();
      }
      std::string expected = check.message;
      // The description of the node depends on its class, so it is filled in for the "%" at run
      // time. The empty message has no "%" and stays empty.
      if (const std::size_t at = expected.find('%'); at != std::string::npos) {
        expected.replace(at, 1, kernel->describeNode(2));
      }
      EXPECT_EQ(message, expected) << className(c);
    }
  }
}

// The logical classes look for exact 0 and 1. Over {2, 0, 5} And is 0 because of the 0, while Or
// is 0 because no element is 1. Over [3, 6), which holds 3, 4 and 5, the sum is 12, the product
// 60, and And is 1 because no element is 0.
TEST(NodeAggregateTest, SetsListsAndRangesFoldTheirElements) {
  const double n = kNaN;
  const struct {
    std::vector<std::int64_t> members;  // of the set, and the list in this order
    double a, b;                        // the range [a, b)
    // One expectation covers both set and list, since they get the same members and no class here
    // depends on their order.
    Values set, range;
  } cases[] = {
      // The empty fold of each class.
      {{}, 5, 2, {0, 0, 1, n, n, 1, 0, 0}, {0, 0, 1, n, n, 1, 0, 0}},
      {{2, 0, 5}, 3, 6, {7, 7, 0, 0, 5, 0, 0, 0}, {12, 12, 60, 3, 5, 1, 0, 0}},
      {{1}, 2, 2, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, n, n, 1, 0, 0}},
      {{1, 0}, 0, 2, {1, 1, 0, 0, 1, 0, 1, 1}, {1, 1, 0, 0, 1, 0, 1, 1}},
      {{7, 1, 3}, -2, 1, {11, 11, 21, 1, 7, 1, 1, 1}, {-3, -3, 0, -2, 0, 0, 0, 0}},
      {{4}, n, 3, {4, 4, 4, 4, 4, 1, 0, 0}, {n, n, n, n, n, n, n, n}},  // an undefined range
  };
  // One model runs through all the cases, so each case is also a move from the state committed by
  // the case before it, such as from an empty range to [3, 6).
  AggregateModel m;
  for (const auto& c : cases) {
    m.setSet(kSet, c.members);
    m.setList(kList, c.members);
    m.dag->setScalarValue(kA, c.a);
    m.dag->setScalarValue(kB, c.b);
    m.dag->commit();
    const std::string where = text(c.members) + " [" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")";
    expectValues(m, 0, c.set, where);
    expectValues(m, 1, c.set, where);
    expectValues(m, 2, c.range, where);
    // An empty string means that no node reported a committed state differing from its own check.
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << where;
  }
}

TEST(NodeAggregateTest, ArraysFoldTheirElementsAndCountOnlyExactTruthValues) {
  // The constant array {1, 0.5, 1, -0, 2}: 0.5 and 2 are neither 0 nor 1.
  AggregateModel m;
  // The values hold right after construction, with no commit by the test. The sum is 1 + 0.5 + 1 -
  // 0 + 2 = 4.5, And is 0 because -0 counts as 0, Or is 1, and Xor is 0 with two elements equal to
  // 1.
  expectValues(m, 5, {4.5, 4.5, 0, -0.0, 2, 0, 1, 0}, "constant array");
  // -0.0 == 0.0 holds, so a comparison by value cannot tell the sign of the minimum; it is checked
  // on its own.
  EXPECT_TRUE(std::signbit(m.dag->value(aggregateNode(5, kMin))));

  const struct {
    double f0, f1;
    Values values;
  } cases[] = {
      {1, 0.5, {1.5, 1.5, 0.5, 0.5, 1, 1, 1, 1}},  // xor over {1, 0.5} is 1
      {1, 1, {2, 2, 1, 1, 1, 1, 1, 0}},
      {0.0, -0.0, {0, 0, 0, -0.0, -0.0, 0, 0, 0}},  // of +0 and -0 the later wins
      {-0.0, 0.0, {0, 0, 0, 0.0, 0.0, 0, 0, 0}},
      {2.5, -4, {-1.5, -1.5, -10, -4, 2.5, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    m.dag->setScalarValue(kF0, c.f0);
    m.dag->setScalarValue(kF1, c.f1);
    m.dag->commit();
    const std::string where = "floats " + std::to_string(c.f0) + ", " + std::to_string(c.f1);
    expectValues(m, 4, c.values, where);
    // The two zero cases differ only in the order of +0 and -0, which shows in nothing but the
    // sign bit of the extremes.
    for (std::uint32_t k : {kMin, kMax}) {
      EXPECT_EQ(std::signbit(m.dag->value(aggregateNode(4, k))), std::signbit(c.values[k])) << where;
    }
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << where;
  }
}

// The cumulator keeps the number of zeros apart from the product of the other elements. For {2, 0,
// 5} it holds one zero and 10, and the value is 0. When the 0 leaves, the count drops to none and
// the value is 10 at once, with no division by zero and no pass over the rest.
TEST(NodeAggregateTest, AProductLosingItsZeroNeedsNoRefold) {
  AggregateModel m;
  m.setSet(kSet, {2, 0, 5});
  m.dag->commit();
  const NodeIndex product = aggregateNode(0, kProduct);
  auto& h = handlerAt<NodeAggregateProduct>(m, product);
  EXPECT_EQ(m.dag->value(product), 0);
  EXPECT_EQ(h.committedCumulator().zeroCount(), 1u);
  EXPECT_EQ(h.committedCumulator().product(), 10);
  m.dag->removeSetElement(kSet, 0);
  m.evaluate();
  EXPECT_EQ(m.dag->tValue(product), 10);
  EXPECT_FALSE(h.refolded());
  EXPECT_EQ(h.tentativeCumulator().zeroCount(), 0u);
  // The rollback must bring back the zero count as well as the value, or the next move would start
  // from a wrong record.
  m.dag->rollback();
  EXPECT_EQ(m.dag->value(product), 0);
  EXPECT_EQ(h.tentativeCumulator().zeroCount(), 1u);
}

// From {2, 5, 6}, removing 5 cannot change the minimum, but removing 2 leaves no record of the
// next one, so {5, 6} is folded anew. If 1 is added while 2 leaves, 1 is below everything that was
// there and the answer is known without a refold.
TEST(NodeAggregateTest, AnExtremeRefoldsOnlyWhenItMayHaveLeft) {
  const struct {
    const char* move;
    std::vector<std::int64_t> add, remove;
    double min;
    bool refolded;
  } cases[] = {
      {"remove another element", {}, {5}, 2, false},
      {"remove the minimum", {}, {2}, 5, true},
      {"add a smaller one and remove the minimum", {1}, {2}, 1, false},
      {"add a larger one", {7}, {}, 2, false},
      {"remove every element", {}, {2, 5, 6}, kNaN, true},
  };
  for (const auto& c : cases) {
    // A fresh model for each case makes {2, 5, 6} the committed state that each move starts from.
    AggregateModel m;
    m.setSet(kSet, {2, 5, 6});
    m.setList(kList, {6, 2, 5});
    m.dag->commit();
    for (std::int64_t v : c.add) {
      m.dag->addSetElement(kSet, static_cast<double>(v));
      // Appending takes two steps: the list is lengthened by one, then the new last position,
      // which is the old length, gets its value.
      const auto length = static_cast<std::uint32_t>(m.listElements(kList).size());
      m.dag->truncateList(kList, length + 1);
      m.dag->setListElement(kList, length, static_cast<double>(v));
    }
    for (std::int64_t v : c.remove) m.dag->removeSetElement(kSet, static_cast<double>(v));
    // The list is rewritten without the removed values. The elements are read after the additions,
    // so these are kept: {6, 2, 5} with 1 added and 2 removed becomes {6, 5, 1}.
    std::vector<std::int64_t> kept;
    for (std::int64_t v : m.listElements(kList)) {
      if (std::find(c.remove.begin(), c.remove.end(), v) == c.remove.end()) kept.push_back(v);
    }
    m.setList(kList, kept);
    m.evaluate();
    for (std::size_t collection : {0, 1}) {
      const NodeIndex node = aggregateNode(collection, kMin);
      const std::string where = std::string(c.move) + " on the " + collectionName(kCollections[collection]);
      EXPECT_TRUE(sameNumber(m.dag->tValue(node), c.min)) << where;
      // The list must decide like the set, although it was assigned as a whole: the elements that
      // stay do not count as having left.
      EXPECT_EQ(handlerAt<NodeAggregateMin>(m, node).refolded(), c.refolded) << where;
    }
    m.dag->commit();
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "") << c.move;
  }
}

// A node evaluated again in the same move must not fold the move's
// changes a second time.
TEST(NodeAggregateTest, AnEvaluationRepeatedInOneMoveFoldsTheChangesOnce) {
  // The move turns {1, 2, 4} into {2, 4, 6}, so the sum goes from 7 to 7 + 6 - 1 = 12. Folding the
  // same changes again on top of that would give 17.
  AggregateModel m;
  m.setSet(kSet, {1, 2, 4});
  m.dag->commit();
  m.dag->addSetElement(kSet, 6);
  m.dag->removeSetElement(kSet, 1);
  m.evaluate();
  const Values expected = {12, 12, 48, 2, 6, 1, 0, 0};
  for (std::uint32_t c = 0; c < kNbClasses; ++c) {
    const NodeIndex node = aggregateNode(0, c);
    // This calls the handler directly, after m.evaluate() has already brought the node up to date.
    m.dag->handler(node).evaluate(*m.dag, node);
  }
  expectValues(m, 0, expected, "{2, 4, 6} evaluated twice");
  // The commit must take over the state of one folding too, so the values are compared again
  // afterwards.
  m.dag->commit();
  expectValues(m, 0, expected, "{2, 4, 6} committed");
  EXPECT_EQ(m.firstIncorrectlyCommitted(), "");
}

// From [0, 10) with sum 45, the move to [5, 15) adds 60 and removes 10, which gives 95. A disjoint
// target is still reached by adding and removing, so refolded() stays false in each case.
TEST(NodeAggregateTest, RangeMovesFoldOnlyTheDifference) {
  const struct {
    double a0, b0, a1, b1;
    double sum;
  } cases[] = {
      {0, 10, 5, 15, 95},   // adds 10 .. 14, removes 0 .. 4
      {0, 10, 12, 17, 70},  // disjoint
      {0, 10, 10, 0, 0},    // absent: removes everything
      {4, 4, 1, 3, 3},
  };
  for (const auto& c : cases) {
    // Each case needs its own committed start range, so the model is not shared.
    AggregateModel m;
    m.dag->setScalarValue(kA, c.a0);
    m.dag->setScalarValue(kB, c.b0);
    m.dag->commit();
    m.dag->setScalarValue(kA, c.a1);
    m.dag->setScalarValue(kB, c.b1);
    m.evaluate();
    for (std::uint32_t k : {kIntSum, kDoubleSum}) {
      const NodeIndex node = aggregateNode(2, k);
      EXPECT_EQ(m.dag->tValue(node), c.sum) << className(k) << " " << c.a1 << " " << c.b1;
    }
    EXPECT_FALSE(handlerAt<NodeAggregateSum<long long>>(m, aggregateNode(2, kIntSum)).refolded());
    EXPECT_FALSE(handlerAt<NodeAggregateXor>(m, aggregateNode(2, kXor)).refolded());
  }
}

// Equal bounds lo and hi fix the value the constraint must take. And fixed to 1 is violated once
// per element equal to 0, so {1, 0, 0} gives 2; And fixed to 0 gives 1 when it holds. Or mirrors
// this: fixed to 0 it counts the elements equal to 1, and fixed to 1 it gives 1 when there are
// none, as for {0, 0, 2}.
TEST(NodeAggregateTest, LogicalAggregatesAsConstraintsCountTheirViolations) {
  const struct {
    NodeKind kind;
    double lo, hi;
    bool failable;
    double x0, x1, x2;
    double value, violation;
  } cases[] = {
      {kind::kAggregateAnd, 1, 1, false, 1, 0, 0, 0, 2},  // two false elements
      {kind::kAggregateAnd, 1, 1, false, 1, 1, 1, 1, 0},
      {kind::kAggregateAnd, 0, 0, false, 1, 1, 1, 1, 1},  // must fail
      {kind::kAggregateAnd, 0, 0, false, 1, 0, 1, 0, 0},
      {kind::kAggregateOr, 0, 0, false, 1, 1, 0, 1, 2},   // two true elements
      {kind::kAggregateOr, 1, 1, false, 0, 0, 2, 0, 1},   // must hold
      {kind::kAggregateOr, 1, 1, false, 0, 1, 0, 1, 0},
      {kind::kAggregateAnd, 1, 1, false, 1, kNaN, 0, kNaN, 1},  // undefined
      {kind::kAggregateAnd, 1, 1, true, 1, kNaN, 0, kNaN, 0},   // undefined, failable
      {kind::kAggregateOr, 0, 0, false, kNaN, 1, 1, kNaN, 1},
  };
  for (const auto& c : cases) {
    // Nodes 0 to 2 are the integers, node 3 the array over them and node 4 the aggregate; the
    // indices used below rely on this order.
    std::vector<Row> rows = {intRow(-3, 3), intRow(-3, 3), intRow(-3, 3),
                             Row{kind::kArray, kInt, -3, 3, {0, 1, 2}}, Row{c.kind, kBool, c.lo, c.hi, {3}}};
    rows[4].constraint = true;
    const std::string where = std::string(kernelKindName(c.kind)) + " in [" + std::to_string(c.lo) + ", " +
                              std::to_string(c.hi) + "] over " + std::to_string(c.x0) + ", " +
                              std::to_string(c.x1) + ", " + std::to_string(c.x2);
    // An undefined aggregate counts as one violation, unless its node is failable, in which case
    // it counts as none.
    ScalarModel m(rows, c.failable ? 4 : kNoFailable);
    m.dag->setScalarValue(0, c.x0);
    m.dag->setScalarValue(1, c.x1);
    m.dag->setScalarValue(2, c.x2);
    m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
    const Node& h = m.dag->handler(4);
    EXPECT_TRUE(sameNumber(m.dag->tValue(4), c.value)) << where;
    // The tentative violation is read between evaluation and commit, the committed one after it;
    // both must agree with the table.
    EXPECT_EQ(h.intTentativeViolation(*m.dag, 4), c.violation) << where;
    m.dag->commit();
    EXPECT_EQ(h.intViolation(*m.dag, 4), c.violation) << where;
    // The whole violation is reported through the integer part, so the double part stays 0.
    EXPECT_EQ(h.doubleViolation(*m.dag, 4), 0) << where;
  }
}

// A child that turns undefined makes every class NaN; once it is defined
// again, after that state was committed or rolled back, each class gives
// the fold of the new value.
TEST(NodeAggregateTest, AnUndefinedChildGivesNaNAndTheFoldOnceDefinedAgain) {
  // Over {1, 2, 3} sum and product are both 6, and Xor is 1 with a single element equal to 1. Over
  // {0, 1, 2} the 0 brings product and And to 0.
  const Values range14 = {6, 6, 6, 1, 3, 1, 1, 1};  // [1, 4)
  const Values range03 = {3, 3, 0, 0, 2, 0, 1, 1};  // [0, 3)
  const Values undefined = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  for (bool commitUndefined : {true, false}) {
    AggregateModel m;
    m.dag->setScalarValue(kA, 1);
    m.dag->setScalarValue(kB, 4);
    m.dag->commit();
    expectValues(m, 2, range14, "[1, 4)");
    m.dag->setScalarValue(kA, kNaN);
    m.evaluate();
    expectValues(m, 2, undefined, "[NaN, 4)");
    // Committing leaves NaN as the state the next move starts from, while rolling back returns to
    // [1, 4). The two paths must end in the same values.
    if (commitUndefined) {
      m.dag->commit();
      EXPECT_EQ(m.firstIncorrectlyCommitted(), "");
    } else {
      m.dag->rollback();
    }
    // After a rollback the sum can follow from the difference: 6 + 0 - 3 = 3. After a committed
    // NaN there is no defined range to take a difference from, and the result must still be 3.
    m.dag->setScalarValue(kA, 0);
    m.dag->setScalarValue(kB, 3);
    m.evaluate();
    expectValues(m, 2, range03, commitUndefined ? "[0, 3) after a committed NaN" : "[0, 3) after a rollback");
    m.dag->commit();
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "");
  }
}

// The end stays at 4, so -infinity makes a present range without a first element, which is
// undefined, while +infinity lies above the end and gives the empty fold.
TEST(NodeAggregateTest, APresentRangeWithAnInfiniteBoundIsUndefined) {
  AggregateModel m;
  m.dag->setScalarValue(kA, 1);
  m.dag->setScalarValue(kB, 4);
  m.dag->commit();
  const Values undefined = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const Values empty = {0, 0, 1, kNaN, kNaN, 1, 0, 0};
  const struct {
    double a;
    Values values;
  } cases[] = {
      {-kInf, undefined},
      {kInf, empty},  // start above end: absent, no element
      {1, {6, 6, 6, 1, 3, 1, 1, 1}},
      {kInf, empty},
      {-kInf, undefined},
  };
  // The order of the cases matters: each is committed in the same model, so the range goes from
  // undefined to empty, to [1, 4), and back through empty to undefined.
  for (const auto& c : cases) {
    m.dag->setScalarValue(kA, c.a);
    m.evaluate();
    expectValues(m, 2, c.values, "[" + std::to_string(c.a) + ", 4)");
    m.dag->commit();
    EXPECT_EQ(m.firstIncorrectlyCommitted(), "");
  }
  // The last committed start is -infinity, so this move goes straight from undefined to a finite
  // range: 2 + 3 = 5 and 2 * 3 = 6.
  m.dag->setScalarValue(kA, 2);
  m.evaluate();
  expectValues(m, 2, {5, 5, 6, 2, 3, 1, 0, 0}, "[2, 4)");
}

TEST(NodeAggregateTest, CompiledStepsFoldWithoutTouchingTheNode) {
  AggregateModel m;
  m.setSet(kSet, {3, 1});
  m.dag->setScalarValue(kA, 2);
  m.dag->setScalarValue(kB, 5);
  m.dag->setScalarValue(kX0, 1);
  m.dag->setScalarValue(kX1, 0);
  m.dag->setScalarValue(kX2, 1);
  m.dag->commit();
  // The compiled step of each class over each collection must agree with the committed value of
  // its node.
  for (std::size_t k = 0; k < kCollections.size(); ++k) {
    for (std::uint32_t c = 0; c < kNbClasses; ++c) {
      const NodeIndex node = aggregateNode(k, c);
      EXPECT_TRUE(sameNumber(m.compiled(node).evaluate(0, nullptr), m.dag->value(node)))
          << className(c) << " over the " << collectionName(kCollections[k]);
    }
  }
  // An undefined range: the step writes NaN; the node keeps its records.
  const NodeIndex sum = aggregateNode(2, kIntSum);
  m.dag->setScalarValue(kA, kNaN);
  EXPECT_TRUE(std::isnan(m.compiled(sum).evaluate(0, nullptr)));
  // The NaN bound was set without evaluating the model, and running the step must not have changed
  // the node. Its cumulator still holds the sum over [2, 5), which is 2 + 3 + 4 = 9.
  EXPECT_EQ(handlerAt<NodeAggregateSum<long long>>(m, sum).tentativeCumulator().value(), 9);
  // Drops the NaN bound, so the model is left in its committed state.
  m.dag->rollback();
}

}  // namespace vorlan::node_aggregate_test
