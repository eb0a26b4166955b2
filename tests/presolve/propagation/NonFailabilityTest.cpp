/*
 * Builds small graphs by hand, calls propagateNonFailability on one node and checks which operands
 * lose their failable flag and which interval operands become present. The first test is a table:
 * each case gets its own graph, sets the node's flag, runs an optional hook and attaches the
 * listener last, so the recorded events come from the call alone. The two sort tests look one
 * level deeper, at whether the elements of an array operand are reached as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace non_failability_test {

using graph_test::RecordingDomainListener;
using Strings = std::vector<std::string>;

struct Built {
  PDag dag;
  PNode node;
  std::vector<PNode> operands;
};

// A node of `kind` over fresh failable operands of the given kinds;
// `prepare` adjusts the graph before the call.
struct Case {
  const char* name;
  NodeKind kind;
  std::vector<NodeKind> operandKinds;
  // One entry per operand, in operand order. Operands start out failable, so a false entry stands
  // for a change and also makes the test expect one failability event.
  std::vector<bool> failableAfter;
  std::vector<bool> presentAfter = {};  // interval operands only, in order
  bool nodeFailable = false;
  std::function<void(Built&)> prepare = nullptr;
};

// Null for a node whose domain is of another class, so it is called here with kInterval nodes.
IntervalDomain* intervalDomain(PNode n) { return dynamic_cast<IntervalDomain*>(n.domain()); }

// A present interval of one to three elements.
void makeNonEmpty(PNode interval) {
  intervalDomain(interval)->requirePresent(interval);
  intervalDomain(interval)->restrictLength(interval, {1, 3});
}

TEST(NonFailabilityTest, OperandsWhoseFailureWouldFailTheNodeBecomeNonFailable) {
  using namespace kind;
  // Captures the range by value, because the returned hook runs after this call's parameters are
  // gone. Operand 0 is the condition of an if.
  const auto condition = [](double lo, double hi) {
    return [lo, hi](Built& b) { b.operands[0].setBounds({lo, hi}); };
  };
  // An if needs its condition in any event, but a branch only once the condition selects it: [0,
  // 0] clears the last operand, [1, 1] the middle one and [0, 1] neither. In the second
  // compact_array_sum case the length of 1 to 3 set by makeNonEmpty is what makes the other two
  // operands needed.
  const Case cases[] = {
      {"double_divide", kDoubleDivide, {kFloat, kFloat}, {false, false}},
      {"double_cos", kDoubleCos, {kFloat}, {false}},
      {"failable sum", kSum, {kInteger, kInteger}, {true, true}, {}, true},
      {"piecewise", kPiecewise, {kConstArray, kConstArray, kFloat}, {false, false, false}},
      {"at over an array", kAt, {kArray, kInteger}, {false, false}},
      {"at_set", kAtSet, {kArrayOfArrays, kInteger}, {false, false}},
      {"count of a list", kCount, {kList}, {false}},
      {"if, undecided condition", kIf, {kBoolean, kInteger, kInteger}, {false, true, true}, {}, false,
       condition(0, 1)},
      {"if, condition fixed to 0", kIf, {kBoolean, kInteger, kInteger}, {false, true, false}, {}, false,
       condition(0, 0)},
      {"if, condition fixed to 1", kIf, {kBoolean, kInteger, kInteger}, {false, false, true}, {}, false,
       condition(1, 1)},
      {"fun_sum", kFunSum, {kRange, kFunction}, {false, true}},
      {"fun_product", kFunProduct, {kRange, kFunction}, {false, true}},
      {"array_fun_array", kArrayFunArray, {kRange, kArrayFunction}, {false, true}},
      {"fun_hull", kFunHull, {kRange, kIntervalFunction}, {false, true}},
      {"start of a maybe-absent interval", kStart, {kInterval}, {false}, {true}},
      {"interval_eq", kIntervalEq, {kInterval, kInterval}, {false, false}, {true, true}},
      {"interval_contains", kIntervalContains, {kInterval, kInterval, kInteger}, {false, false, true},
       {false, true}},
      {"presence reads an absent interval", kPresence, {kInterval}, {false}, {false}},
      {"compact_array_sum, count may be 0", kCompactArraySum, {kInterval, kInteger, kCompactArray},
       {false, true, true}, {false}},
      {"compact_array_sum, count at least 1", kCompactArraySum, {kInterval, kInteger, kCompactArray},
       {false, false, false}, {true}, false, [](Built& b) { makeNonEmpty(b.operands[0]); }},
      {"compact_array_min", kCompactArrayMin, {kInterval, kInteger, kCompactArray}, {false, false, false}, {false}},
      {"array", kArray, {kInteger, kInteger}, {true, true}},
      {"external", kExternal, {kInteger}, {true}},
      {"compact_array", kCompactArray, {kInteger}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    for (const NodeKind k : c.operandKinds) {
      const SubValueType sub = k == kBoolean ? subvalue::kBool : k == kFloat ? subvalue::kFloat : subvalue::kInt;
      b.operands.push_back(b.dag.addNode(k, sub));
    }
    b.node = b.dag.addNode(c.kind, subvalue::kInt);
    for (const PNode o : b.operands) b.node.addOperand(o);
    b.node.setFailable(c.nodeFailable);
    if (c.prepare) c.prepare(b);
    RecordingDomainListener listener;
    b.dag.addDomainListener(&listener);

    b.node.propagateNonFailability();
    Strings expectedEvents;
    // The whole event list is compared, so flags must be cleared in operand order and nothing else
    // may be reported. With the condition fixed to 0, {false, true, false} expects events for
    // operands 0 and 2, in that order.
    for (std::size_t i = 0; i < b.operands.size(); ++i) {
      EXPECT_EQ(b.operands[i].isFailable(), c.failableAfter[i]) << "operand " << i;
      if (!c.failableAfter[i]) expectedEvents.push_back("failability #" + std::to_string(b.operands[i].index));
    }
    EXPECT_EQ(listener.events, expectedEvents);
    // Counted apart from i, since presentAfter has no entries for operands of other kinds.
    std::size_t intervals = 0;
    for (const PNode o : b.operands) {
      if (o.type() != kInterval) continue;
      ASSERT_LT(intervals, c.presentAfter.size());
      // A void range of [0, 0] means the interval is present, [0, 1] that it may still be absent.
      const DoubleInterval presence = intervalDomain(o)->bounds().void_;
      const DoubleInterval expected = c.presentAfter[intervals++] ? DoubleInterval{0, 0} : DoubleInterval{0, 1};
      EXPECT_EQ(doubleIntervalText(presence), doubleIntervalText(expected)) << "interval #" << o.index;
    }

    listener.events.clear();
    b.node.propagateNonFailability();
    EXPECT_TRUE(listener.events.empty()) << "a second call changes nothing";
    // The listener is declared after b and so is destroyed first; the graph must not keep a
    // pointer to it.
    b.dag.removeDomainListener(&listener);
  }
}

// With the array as single operand, its flag is cleared in both runs, but x and y are reached only
// while the array's sub-child flag is set. After clearFailableSubChild they keep the failable flag
// they were created with, hence the negation in the expectations.
TEST(NonFailabilityTest, SortReachesTheArrayElementsOnlyWhileTheyMayFail) {
  for (const bool elementsMayFail : {true, false}) {
    SCOPED_TRACE(elementsMayFail ? "failable_sub_child = true" : "failable_sub_child = false");
    PDag dag;
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
    const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
    array.addOperand(x);
    array.addOperand(y);
    auto* domain = dynamic_cast<ArrayDomain*>(array.domain());
    ASSERT_NE(domain, nullptr);
    if (!elementsMayFail) domain->clearFailableSubChild(array);
    const PNode sort = dag.addNode(kind::kSort, subvalue::kInt);
    sort.addOperand(array);
    sort.setFailable(false);

    sort.propagateNonFailability();
    EXPECT_FALSE(array.isFailable());
    EXPECT_EQ(x.isFailable(), !elementsMayFail);
    EXPECT_EQ(y.isFailable(), !elementsMayFail);
  }
}

// A second operand stops the descent: x stays failable although clearFailableSubChild is not
// called here.
TEST(NonFailabilityTest, SortOfSeveralOperandsOnlyClearsTheFirst) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  array.addOperand(x);
  const PNode key = dag.addNode(kind::kFunction, subvalue::kInt);
  const PNode sort = dag.addNode(kind::kSort, subvalue::kInt);
  sort.addOperand(array);
  sort.addOperand(key);
  sort.setFailable(false);
  sort.propagateNonFailability();
  EXPECT_FALSE(array.isFailable());
  EXPECT_TRUE(x.isFailable());
  EXPECT_TRUE(key.isFailable());
}

}  // namespace
}  // namespace vorlan
