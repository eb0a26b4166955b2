/*
 * Checks the detection of folds over a list whose running value restarts at some elements, meaning
 * that one branch of the step's condition ignores the running value. Each case builds a small
 * presolve graph, states the entry it should give, and compares that with what detectResets
 * returns. An entry is spread over parallel vectors: the list, the condition, the branch that
 * restarts and the nodes through which the condition reads the element. The rejected cases each
 * change one part of an accepted shape, which marks the limits of the pattern.
 */
#include "localsearch/collections/values/ResetDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace reset_detection_test {

// A list L, a constant array D, an integer and a float decision, and the
// step's arguments: the element (or position) e and the running value p.
struct Graph {
  // All step functions built on one graph share the argument nodes e and p, so conditions can be
  // created before the function that contains them.
  Graph() {
    list = dag.addNode(kind::kList, subvalue::kInt);
    table = dag.addNode(kind::kConstArray, subvalue::kInt);
    decision = dag.addNode(kind::kInteger, subvalue::kInt);
    floatDecision = dag.addNode(kind::kFloat, subvalue::kFloat);
    e = dag.addNode(kind::kFunArg, subvalue::kInt);
    p = dag.addNode(kind::kFunArg, subvalue::kInt);
  }
  PNode add(NodeKind k, std::vector<PNode> operands, SubValueType sub = subvalue::kInt) {
    const PNode n = dag.addNode(k, sub);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode at(PNode array, PNode index) { return add(kind::kAt, {array, index}); }
  PNode sum(PNode a, PNode b) { return add(kind::kSum, {a, b}); }
  PNode eq(PNode a, PNode b) { return add(kind::kEq, {a, b}, subvalue::kBool); }
  // fun_array(iterated, (e, p) => if(condition, then, else)).
  PNode funArray(PNode iterated, PNode condition, PNode thenBranch, PNode elseBranch,
                 NodeKind root = kind::kFunArray) {
    // The operand order is fixed: condition, then-branch, else-branch. Whether a restart happens
    // when the condition holds depends on which of the last two lacks p.
    const PNode body = add(kind::kIf, {condition, thenBranch, elseBranch});
    const PNode step = add(kind::kFunction, {e, p, body});
    // The root kind is a parameter so that the same step can be tried under another form of
    // fun_array.
    return add(root, {iterated, step});
  }
  // Iterating over positions instead of elements means that the step has to read the element as
  // L[e].
  PNode range() { return add(kind::kRange, {constant(0), add(kind::kCount, {list})}); }

  PDag dag;
  PNode list, table, decision, floatDecision, e, p;
};

// The default value means that nothing should be found, which is what the rejected cases return.
struct Expected {
  bool found = false;
  bool resetWhenTrue = false;
  // Which nodes the condition reads the element through, from the case.
  std::vector<std::uint32_t> elements;
  std::uint32_t condition = 0;
};

struct Case {
  const char* name;
  // The expected entry contains node indexes that exist only once the graph is built, so each case
  // builds and returns it in one go.
  std::function<Expected(Graph&)> build;
};

TEST(ResetDetectionTest, StepFunctionsThatRestartAtSomeElementsAreFound) {
  const std::vector<Case> cases = {
      {"(v, p) => if(v = 0, 0, p + D[v]) restarts where the condition holds",
       [](Graph& g) {
         // With p = 7, the element 0 gives 0 and the element 3 gives 7 + D[3]: the then-branch
         // forgets p, so the restart is on the true side.
         const PNode c = g.eq(g.e, g.constant(0));
         g.funArray(g.list, c, g.constant(0), g.sum(g.p, g.at(g.table, g.e)));
         return Expected{true, true, {g.e.index}, c.index};
       }},
      {"(v, p) => if(v = 0, p + 1, 0) restarts where it fails",
       [](Graph& g) {
         // Here p is in the then-branch and the constant in the else-branch, so the restart
         // happens at every element other than 0 and the flag is false.
         const PNode c = g.eq(g.e, g.constant(0));
         g.funArray(g.list, c, g.sum(g.p, g.constant(1)), g.constant(0));
         return Expected{true, false, {g.e.index}, c.index};
       }},
      {"pure and array forms of fun_array count too",
       [](Graph& g) {
         const PNode c = g.eq(g.e, g.constant(0));
         g.funArray(g.list, c, g.constant(0), g.sum(g.p, g.constant(1)), kind::kPureFunArray);
         return Expected{true, true, {g.e.index}, c.index};
       }},
      {"a start value as third operand",
       [](Graph& g) {
         const PNode c = g.eq(g.e, g.constant(0));
         const PNode array = g.funArray(g.list, c, g.constant(0), g.sum(g.p, g.constant(1)));
         // The start value is appended to the fun_array node after the iterated list and the step,
         // and it must not change the entry.
         array.addOperand(g.constant(4));
         return Expected{true, true, {g.e.index}, c.index};
       }},
      {"every read of the element in the condition is kept, in scan order",
       [](Graph& g) {
         // Both comparisons read the same node e, and its index is expected twice, so the reads
         // are not merged.
         const PNode c = g.add(kind::kOr, {g.eq(g.e, g.constant(0)), g.eq(g.e, g.constant(3))}, subvalue::kBool);
         g.funArray(g.list, c, g.constant(0), g.sum(g.p, g.constant(1)));
         return Expected{true, true, {g.e.index, g.e.index}, c.index};
       }},
      {"range(0, count(L)) with (i, p) => if(L[i] = 0, 0, p + D[L[i]])",
       [](Graph& g) {
         // The reported element is this L[i] node, not the position e. The L[i] in the else-branch
         // is a separate node and stays out of the entry, because only reads in the condition
         // count.
         const PNode read = g.at(g.list, g.e);
         const PNode c = g.eq(read, g.constant(0));
         g.funArray(g.range(), c, g.constant(0), g.sum(g.p, g.at(g.table, g.at(g.list, g.e))));
         return Expected{true, true, {read.index}, c.index};
       }},
      {"p in both branches", [](Graph& g) {
         // Every element carries p on, so there is no restart.
         g.funArray(g.list, g.eq(g.e, g.constant(0)), g.sum(g.p, g.constant(2)), g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
      {"p in no branch", [](Graph& g) {
         // The value never depends on p, so there is no running value to restart.
         g.funArray(g.list, g.eq(g.e, g.constant(0)), g.constant(0), g.at(g.table, g.e));
         return Expected{};
       }},
      {"a branch that is p itself does not use it", [](Graph& g) {
         g.funArray(g.list, g.eq(g.e, g.constant(0)), g.constant(0), g.p);
         return Expected{};
       }},
      {"a branch reading a decision", [](Graph& g) {
         // The added amount would change with the decision and not just with the element.
         g.funArray(g.list, g.eq(g.e, g.constant(0)), g.constant(0), g.sum(g.p, g.decision));
         return Expected{};
       }},
      {"a condition reading a float decision", [](Graph& g) {
         g.funArray(g.list, g.add(kind::kEq, {g.e, g.floatDecision}, subvalue::kBool), g.constant(0),
                    g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
      {"a condition reading p", [](Graph& g) {
         // Whether a step restarts would depend on the value accumulated so far, so the element
         // alone could not tell.
         g.funArray(g.list, g.eq(g.e, g.p), g.constant(0), g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
      {"a range condition reading the position itself", [](Graph& g) {
         // The test is on the position, so its outcome would be the same whatever element the list
         // holds there.
         g.funArray(g.range(), g.eq(g.e, g.constant(0)), g.constant(0), g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
      {"a range without count", [](Graph& g) {
         // The bound is a constant, so the positions are not tied to the length of L even though
         // the condition reads L[e].
         const PNode r = g.add(kind::kRange, {g.constant(0), g.constant(5)});
         g.funArray(r, g.eq(g.at(g.list, g.e), g.constant(0)), g.constant(0), g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
      {"a range over the count of a set", [](Graph& g) {
         // The shape matches the accepted range case except that a set takes the place of the
         // list.
         const PNode set = g.dag.addNode(kind::kSet, subvalue::kInt);
         const PNode r = g.add(kind::kRange, {g.constant(0), g.add(kind::kCount, {set})});
         g.funArray(r, g.eq(g.at(set, g.e), g.constant(0)), g.constant(0), g.sum(g.p, g.constant(1)));
         return Expected{};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const Expected expected = c.build(g);
    const ResetCandidates found = detectResets(g.dag);
    // The sizes are asserted before any [0] access, since reading an entry of an empty result
    // would be undefined.
    ASSERT_EQ(found.size(), expected.found ? 1u : 0u);
    ASSERT_EQ(found.conditions.size(), found.size());
    ASSERT_EQ(found.resetWhenTrue.size(), found.size());
    ASSERT_EQ(found.conditionElements.size(), found.size());
    if (!expected.found) continue;
    EXPECT_EQ(found.lists[0], g.list.index);
    EXPECT_EQ(found.conditions[0], expected.condition);
    EXPECT_EQ(found.resetWhenTrue[0], expected.resetWhenTrue);
    EXPECT_EQ(found.conditionElements[0], expected.elements);
  }
}

TEST(ResetDetectionTest, TwoExpressionsGiveTwoEntriesInNodeOrder) {
  Graph g;
  const PNode first = g.eq(g.e, g.constant(0));
  g.funArray(g.list, first, g.sum(g.p, g.constant(1)), g.constant(0));
  const PNode second = g.eq(g.e, g.constant(2));
  g.funArray(g.list, second, g.constant(0), g.sum(g.p, g.constant(1)));
  const ResetCandidates found = detectResets(g.dag);
  ASSERT_EQ(found.size(), 2u);
  // The entries follow the order in which the expressions were added. The first has its constant
  // in the else-branch and the second in the then-branch, which gives the flags false and true at
  // the same positions as their conditions.
  EXPECT_EQ(found.conditions, (std::vector<std::uint32_t>{first.index, second.index}));
  EXPECT_EQ(found.resetWhenTrue, (std::vector<bool>{false, true}));
}

}  // namespace reset_detection_test
}  // namespace vorlan
