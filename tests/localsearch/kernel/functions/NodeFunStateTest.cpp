/*
 * Builds small models around one fun_state node and checks how it judges the order of intervals
 * that carry states, with or without a table of transition times. StateModel holds the kernel, its
 * per-node structures and the Dag, and commits the item values in its constructor, so a test
 * starts from a committed state. One test reads that state directly; two others change an
 * interval, evaluate, and read the tentative value and counts before rolling back or committing.
 * The last test gives the node wrong children and compares the error text thrown while the Dag is
 * constructed.
 */
#include "localsearch/kernel/functions/NodeFunState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/ProfileModel.h"

namespace vorlan {
namespace node_fun_state_test {

using testing_interval::constant;
using testing_interval::kInt;
using testing_interval::Row;
using testing_interval::Spec;
using testing_profile::collectionOf;
using testing_profile::Model;
using testing_profile::Structures;

struct Item {
  std::int64_t state;
  double start, end;
  bool present = true;
};

// Node 0 the range (not read), nodes 1 .. 3 the function, node 4 the
// sequence (a set over the items), nodes 5 .. 4+n the intervals, then the
// fun_state (bounds [1, 1], a constraint) with constant states.
struct StateModel {
  // The initializers depend on the order of the members below: spec(n) reads n, and dag is a
  // reference into model. Keep n, model, dag declared in this order.
  StateModel(const std::vector<Item>& items, std::optional<StateTable> table)
      : n(static_cast<NodeIndex>(items.size())), model(spec(n), structures(items, std::move(table))), dag(*model.dag) {
    for (NodeIndex i = 0; i < n; ++i) {
      dag.setIntervalValue(5 + i, items[i].start, items[i].end, items[i].present);
      // Absent items are put in the sequence too, so an absent interval reaches the node as a
      // named one and makes its value undefined.
      dag.addSetElement(4, i);
    }
    // The tests read value() and committedCumulator(), which hold the item values only once they
    // are committed.
    dag.commit();
  }
  static Spec spec(NodeIndex n) {
    Spec s{{{kind::kInterval},
            {kind::kFunArg, {}, kInt},
            constant(1),
            {kind::kFunction, {1, 2}, kInt},
            {kind::kSet, {}, kInt, 0, 0}},
           {},
           5 + n};
    // The children come in a fixed order: range, function, sequence, then the intervals. Interval
    // i of the items is therefore child 3 + i and node 5 + i.
    Row node{kind::kFunState, {0, 3, 4}, KernelDag::kBooleanType, 1, 1};
    for (NodeIndex i = 0; i < n; ++i) {
      s.rows.push_back({kind::kInterval});
      node.children.push_back(5 + i);
    }
    s.rows.push_back(node);
    s.constraints = {5 + n};
    return s;
  }
  static Structures structures(const std::vector<Item>& items, std::optional<StateTable> table) {
    const auto n = static_cast<NodeIndex>(items.size());
    // One slot per node, 0 .. 5 + n; only the set and the fun_state get a structure here.
    Structures s(6 + n);
    s[4] = collectionOf(4, n);
    StateDataSet data;
    for (const Item& item : items) data.values.push_back(item.state);
    // All the intervals belong to the first group; the second group keeps its default, since the
    // states are given as constants in values.
    data.firstGroupSize = n;
    if (table) {
      std::vector<std::int64_t> largest;
      // Takes the largest transition time out of each state, so tableOf(2) gives {0, 2, 0}. An
      // empty row counts as 0, because max_element would return its end iterator, which must not
      // be dereferenced. This has to run before the table is moved into data.
      for (const auto& row : table->rows) largest.push_back(row.empty() ? 0 : *std::max_element(row.begin(), row.end()));
      data.extraValues = largest;
      data.table = std::move(table);
    }
    s[5 + n] = std::make_unique<NodeFunStateStructure>(data);
    return s;
  }
  NodeIndex node() const { return 5 + n; }
  // The cast is unchecked; it holds because node() is the kFunState row that spec() adds last.
  const NodeFunState& handler() const { return static_cast<const NodeFunState&>(dag.handler(node())); }

  NodeIndex n;
  Model model;
  Dag& dag;
};

// Transition times among the states 0 .. 2: from 1 to 2 `t12`, else 0.
StateTable tableOf(std::int64_t t12) {
  StateTable t;
  t.rows = {{0, 0, 0}, {0, 0, t12}, {0, 0, 0}};
  return t;
}

TEST(NodeFunStateTest, ConflictsOfStateGroups) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::optional<StateTable> table;
    // NaN stands for an undefined value.
    double value;
    std::uint32_t falseCount, undefinedCount;
  };
  // With A ending at 5, T(1, 2) = 1 lets B start at 6 = 5 + 1, while T(1, 2) = 2 asks for 7 and
  // makes the pair a conflict. Without a table, touching at 5 is enough. An absent interval raises
  // the undefined count and not the false count, and an empty sequence holds trivially with value
  // 1.
  const std::vector<Case> cases = {
      {"A, B inside A, C overlapping A", {{1, 0, 10}, {2, 5, 6}, {1, 7, 20}}, std::nullopt, 0, 4, 0},
      {"A then B after a gap of 1, T(1, 2) = 1", {{1, 0, 5}, {2, 6, 9}}, tableOf(1), 1, 0, 0},
      {"A then B after a gap of 1, T(1, 2) = 2", {{1, 0, 5}, {2, 6, 9}}, tableOf(2), 0, 2, 0},
      {"touching intervals without transitions", {{1, 0, 5}, {2, 5, 9}}, std::nullopt, 1, 0, 0},
      {"overlapping intervals of one state form one group", {{1, 0, 5}, {1, 3, 9}}, std::nullopt, 1, 0, 0},
      {"an absent named interval", {{1, 0, 5}, {2, 6, 9, false}}, std::nullopt, std::nan(""), 0, 1},
      {"no interval", {}, std::nullopt, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateModel m(c.items, c.table);
    const NodeIndex node = m.node();
    const double v = m.dag.value(node);
    // NaN is unequal to itself, so the undefined case needs its own test beside ==.
    EXPECT_TRUE(v == c.value || (std::isnan(v) && std::isnan(c.value))) << v;
    EXPECT_EQ(m.handler().committedCumulator().falseCount(), c.falseCount);
    EXPECT_EQ(m.handler().committedCumulator().undefinedCount(), c.undefinedCount);
    // The violation is the number of false entries, except that an undefined value costs 1
    // although its false count is 0.
    EXPECT_EQ(m.dag.handler(node).intViolation(m.dag, node),
              std::isnan(c.value) ? 1.0 : static_cast<double>(c.falseCount));
    EXPECT_TRUE(m.dag.handler(node).isCorrectlyCommitted(m.dag, node));
  }
}

TEST(NodeFunStateTest, MovesFromAStateWithoutConflictTakeTheIncrementalPath) {
  // Free of conflict, with no slack between A and B: B starts at 7 = 5 + 2. C follows B with no
  // transition time, 12 >= 9, and D starts at 25, after 20 + 2 = 22.
  StateModel m({{1, 0, 5}, {2, 7, 9}, {1, 12, 20}, {2, 25, 30}}, tableOf(2));
  Dag& dag = m.dag;
  const NodeIndex node = m.node();
  ASSERT_EQ(dag.value(node), 1);
  struct Case {
    const char* name;
    NodeIndex interval;
    double start, end;
    double value;
    std::uint32_t falseCount;
  };
  // A ending at 6 would need B at 8 or later, but B starts at 7. D at 18 starts before C ends at
  // 20. C at [-10, -3) joins A ahead of B, which still starts 2 after A's end.
  const std::vector<Case> cases = {
      {"B starts later", 6, 8, 9, 1, 0},
      {"A ends later, into B's transition", 5, 0, 6, 0, 2},
      {"D starts inside C", 8, 18, 30, 0, 2},
      {"C moves before A", 7, -10, -3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dag.setIntervalValue(c.interval, c.start, c.end, true);
    dag.evaluateUpToLevel(EvaluationRequest{1, false});
    EXPECT_TRUE(m.handler().lastWasIncremental());
    EXPECT_EQ(dag.tValue(node), c.value);
    EXPECT_EQ(m.handler().tentativeCumulator().falseCount(), c.falseCount);
    // Each case is a move from the same committed state, so the change has to be undone before the
    // next one.
    dag.rollback();
  }
}

// A conflict with a group that runs past the triples the incremental pass
// looks at counts the whole group, as the full evaluation does.
TEST(NodeFunStateTest, TheIncrementalPassCountsTheLastGroupWhole) {
  StateTable table;
  table.rows = {{0, 0}, {3, 0}};  // 3 from state 1 to state 0
  // A ends at 5 and needs 3 before state 0, so the group starting at 16 is far enough. The gaps
  // inside the group, such as 18 to 21, do not split it, as no other state lies between.
  StateModel m({{1, 0, 5}, {0, 16, 18}, {0, 21, 22}, {0, 25, 27}}, table);
  Dag& dag = m.dag;
  const NodeIndex node = m.node();
  ASSERT_EQ(dag.value(node), 1);
  // A now ends at 16, 3 short of the state-0 group [16, 27) of 3.
  dag.setIntervalValue(5, 7, 16, true);
  dag.evaluateUpToLevel(EvaluationRequest{1, false});
  EXPECT_TRUE(m.handler().lastWasIncremental());
  EXPECT_EQ(dag.tValue(node), 0);
  EXPECT_EQ(m.handler().tentativeCumulator().falseCount(), 4u);
  dag.commit();
  // The commit must carry the tentative counts over, and the violation is then read from the
  // committed ones.
  EXPECT_EQ(m.handler().committedCumulator().falseCount(), 4u);
  EXPECT_EQ(dag.handler(node).intViolation(dag, node), 4);
}

TEST(NodeFunStateTest, ChildChecks) {
  const std::vector<Row> base = {{kind::kInterval}, {kind::kFunArg, {}, kInt}, constant(1),
                                 {kind::kFunction, {1, 2}, kInt}, {kind::kSet, {}, kInt, 0, 0}};
  struct Case {
    const char* name;
    Row node;
    std::int64_t nbStates;
    std::string opening, ending;
  };
  // Each row breaks one rule and satisfies the ones checked before it. In the last case child 3 is
  // a valid interval and nbStates = 1 makes child 4 a state expression, which node 0, an interval,
  // cannot be.
  const std::vector<Case> cases = {
      {"two children", {kind::kFunState, {0, 3}, kInt}, 0, "Node ", " must have at least 3 children."},
      {"no function", {kind::kFunState, {0, 0, 4}, kInt}, 0, "Child #1 of ", " must be an integer function."},
      {"no sequence", {kind::kFunState, {0, 3, 0}, kInt}, 0, "Child #2 of ",
       " must be a constant array or a collection."},
      {"no interval", {kind::kFunState, {0, 3, 4, 2}, kInt}, 0, "Child #3 of ", " must have interval value."},
      {"an interval state", {kind::kFunState, {0, 3, 4, 0, 0}, kInt}, 1, "Child #4 of ", " must have scalar value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> rows = base;
    rows.push_back(c.node);
    const NodeIndex node = 5;
    Structures s(6);
    s[4] = collectionOf(4, 1);
    StateDataSet data;
    data.firstGroupSize = 1;
    data.secondGroupSize = c.nbStates;
    data.values = {0};
    s[node] = std::make_unique<NodeFunStateStructure>(data);
    // The kernel is built outside the try block, so an error from building it is not mistaken for
    // the expected one.
    const auto kernel = testing_profile::kernelOf(Spec{rows, {}, node}, std::move(s));
    try {
      Dag dag(*kernel, nullptr, DagSettings{});
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      // The described node is the fun_state itself, even when the opening speaks of one of its
      // children.
      EXPECT_EQ(std::string(e.what()), c.opening + kernel->describeNode(node) + c.ending);
    }
  }
}

}  // namespace node_fun_state_test
}  // namespace vorlan
