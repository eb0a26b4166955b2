/*
 * Checks how a lambda's body is gathered into lists of nodes. `order` must place users before
 * their operands, `nodes` also lists the arrays read by `at` nodes, and `closed` tells whether the
 * body is free of decisions and of other lambdas' arguments. Hand-built graphs pin the exact
 * lists, and random ones are compared with a plain graph walk. An `ArraySubDagCache` is made for
 * one graph and passed to each collection over it, so bodies that read the same array share its
 * entry.
 */
#include "presolve/functions/FunctionBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace function_body_test {

using Nodes = std::vector<PNode>;

// Without operands this makes a leaf, such as an argument or a decision. For a function node the
// operands are the argument, then the body.
PNode add(PDag& dag, NodeKind type, std::initializer_list<PNode> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  for (PNode o : operands) n.addOperand(o);
  return n;
}

PNode constArray(PDag& dag, std::initializer_list<double> xs) {
  const PNode a = dag.addNode(kind::kConstArray, subvalue::kInt);
  for (double x : xs) a.addCoefficient(x);
  return a;
}

// The cache comes by reference, so what one collection stores is there for the next.
FunctionBody collect(ArraySubDagCache& cache, PNode function) {
  FunctionBody body;
  collectFunctionBody(cache, body, function);
  return body;
}

// Empty when every node of `order` comes before each of its operands that
// is also in `order`; else the first offending pair.
std::string topologicalViolation(const Nodes& order) {
  std::unordered_map<std::uint32_t, std::size_t> position;
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i].index] = i;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (PNode z : order[i].operands()) {
      const auto it = position.find(z.index);
      // Operands missing from `order`, such as arrays read by `at`, are skipped. The test is `<=`,
      // so a node that is its own operand also counts as a violation.
      if (it != position.end() && it->second <= i) {
        return order[i].refText() + " is placed after its operand " + z.refText();
      }
    }
  }
  return {};
}

TEST(FunctionBodyTest, ABodyThatIsItsArgumentHoldsTheArgumentOnce) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  // Argument and body are the same node here, so first and last place in the order coincide and
  // the node must not be listed twice.
  const PNode f = add(dag, kind::kFunction, {x, x});
  ArraySubDagCache cache(dag);
  const FunctionBody body = collect(cache, f);
  EXPECT_EQ(body.order, Nodes{x});
  EXPECT_EQ(body.nodes, Nodes{x});
  EXPECT_TRUE(body.closed);
  EXPECT_TRUE(body.atArrays.empty());
}

// s = y + p, y = |z|, z = x - 5, p = q + 1, q = 2y. The walk meets y again
// (from q) after it ranked z, so the ranks alone would place z before y.
TEST(FunctionBodyTest, OrderIsTopologicalOnADiamond) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  const PNode z = add(dag, kind::kSum, {x});
  const PNode y = add(dag, kind::kAbs, {z});
  const PNode q = add(dag, kind::kProduct, {y});
  const PNode p = add(dag, kind::kSum, {q});
  const PNode s = add(dag, kind::kSum, {y, p});
  const PNode f = add(dag, kind::kFunction, {x, s});
  ArraySubDagCache cache(dag);
  const FunctionBody body = collect(cache, f);
  // q reads y, so y has to wait until after q although the walk met it right after s; z then
  // follows y.
  EXPECT_EQ(body.order, (Nodes{s, p, q, y, z, x}));
  EXPECT_EQ(topologicalViolation(body.order), "");
  // `nodes` keeps the order of first meeting, level by level: s, then y and p, then z and q. It is
  // therefore not a valid evaluation order, as y stands before its user q.
  EXPECT_EQ(body.nodes, (Nodes{s, y, p, z, q, x}));
  EXPECT_TRUE(body.closed);
}

// s = b + c, c = |b|: b is met again from c and ranked after it.
TEST(FunctionBodyTest, ANodeMetAgainIsRankedAfterItsLatestUser) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  const PNode one = dag.addIntConstant(1);
  const PNode b = add(dag, kind::kSum, {x, one});
  const PNode c = add(dag, kind::kAbs, {b});
  const PNode s = add(dag, kind::kSum, {b, c});
  ArraySubDagCache cache(dag);
  const FunctionBody body = collect(cache, add(dag, kind::kFunction, {x, s}));
  EXPECT_EQ(body.order, (Nodes{s, c, b, one, x}));
  // x is met before `one`, being the first operand of b, yet it is listed last: the argument
  // closes both lists.
  EXPECT_EQ(body.nodes, (Nodes{s, b, c, one, x}));
}

TEST(FunctionBodyTest, ClosednessFollowsDecisionsForeignArgumentsAndArrays) {
  struct Case {
    const char* name;
    // Builds the body's result over the argument x.
    std::function<PNode(PDag&, PNode)> body;
    bool closed;
  };
  // A foreign argument has the same kind as x, so only the node's identity tells them apart.
  // Decisions count at any depth and also inside an array that is read, while constants never open
  // a body.
  const Case cases[] = {
      {"constant data", [](PDag& d, PNode x) { return add(d, kind::kSum, {x, d.addIntConstant(3)}); }, true},
      {"a decision", [](PDag& d, PNode x) { return add(d, kind::kSum, {x, add(d, kind::kInteger)}); }, false},
      {"a decision below the argument's user",
       [](PDag& d, PNode x) { return add(d, kind::kAbs, {add(d, kind::kMax, {x, add(d, kind::kFloat)})}); }, false},
      {"an enclosing lambda's argument",
       [](PDag& d, PNode x) { return add(d, kind::kSum, {x, add(d, kind::kFunArg)}); }, false},
      {"a constant array", [](PDag& d, PNode x) { return add(d, kind::kAt, {constArray(d, {1, 2}), x}); }, true},
      {"an array of decisions",
       [](PDag& d, PNode x) {
         return add(d, kind::kAt, {add(d, kind::kArray, {add(d, kind::kInteger), d.addIntConstant(2)}), x});
       },
       false},
      {"an array of constants",
       [](PDag& d, PNode x) {
         return add(d, kind::kAt, {add(d, kind::kArray, {d.addIntConstant(1), d.addIntConstant(2)}), x});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode x = add(dag, kind::kFunArg);
    const PNode f = add(dag, kind::kFunction, {x, c.body(dag, x)});
    // Each case has its own graph and cache, so no entry carries over from the case before.
    ArraySubDagCache cache(dag);
    EXPECT_EQ(collect(cache, f).closed, c.closed);
  }
}

// s = at(a, x) + at(a, x + 1) with a = array(v, 4), v a decision.
TEST(FunctionBodyTest, AnArrayReadTwiceIsListedOnceAndStaysOutOfTheOrder) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  const PNode v = add(dag, kind::kInteger);
  const PNode four = dag.addIntConstant(4);
  const PNode a = add(dag, kind::kArray, {v, four});
  const PNode next = add(dag, kind::kSum, {x, dag.addIntConstant(1)});
  const PNode at1 = add(dag, kind::kAt, {a, x});
  const PNode at2 = add(dag, kind::kAt, {a, next});
  const PNode s = add(dag, kind::kSum, {at1, at2});
  ArraySubDagCache cache(dag);
  const FunctionBody body = collect(cache, add(dag, kind::kFunction, {x, s}));
  EXPECT_FALSE(body.closed);
  // The array and what lies below it follow the first `at` that reads it; at2 adds nothing for the
  // array again.
  EXPECT_EQ(body.nodes, (Nodes{s, at1, a, v, four, at2, next, next.operand(1), x}));
  // a, v and four are missing here: the array is reached through `atArrays` instead, where both
  // reads map to the same node.
  EXPECT_EQ(body.order, (Nodes{s, at1, at2, next, next.operand(1), x}));
  EXPECT_EQ(body.atArrays, (std::unordered_map<std::uint32_t, PNode>{{at1.index, a}, {at2.index, a}}));
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.entry(a).decisionFree);
  EXPECT_EQ(cache.entry(a).nodes, (Nodes{a, v, four}));

  // A second body reading the same array reuses the entry.
  const PNode y = add(dag, kind::kFunArg);
  // The decision v must count against this body too, although the array's entry already exists.
  const FunctionBody other = collect(cache, add(dag, kind::kFunction, {y, add(dag, kind::kAt, {a, y})}));
  EXPECT_FALSE(other.closed);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(FunctionBodyTest, AnArraySubGraphIsWalkedBreadthFirstOnce) {
  PDag dag;
  const PNode c = dag.addIntConstant(7);
  const PNode inner = add(dag, kind::kArray, {c, c});
  // `inner` appears twice as an operand and holds c twice, so both kinds of sharing must collapse
  // to one listing each.
  const PNode outer = add(dag, kind::kArrayOfArrays, {inner, constArray(dag, {1}), inner});
  ArraySubDagCache cache(dag);
  const ArraySubDag sub = cache.compute(outer);
  EXPECT_TRUE(sub.decisionFree);
  EXPECT_EQ(sub.nodes, (Nodes{outer, inner, outer.operand(1), c}));
  EXPECT_EQ(cache.size(), 0u);  // compute stores nothing
}

// Random bodies over shared nodes: decisions, foreign arguments and arrays
// (some holding decisions) mixed in. Checked against a brute-force walk.
class RandomBody {
public:
  // New nodes take operands only from those already in the pools, so the graph has no cycles. A
  // decision is present in about one body in three and a foreign argument in about one in four.
  // Both are added before the arrays, so that an array can hold them. At least one node is made,
  // so the root is never the argument itself, and the root need not reach the argument.
  explicit RandomBody(std::mt19937& rng) : rng_(rng) {
    argument = add(dag, kind::kFunArg);
    scalars_ = {argument, dag.addIntConstant(pick(-3, 3)), dag.addIntConstant(pick(-3, 3))};
    if (pick(0, 2) == 0) scalars_.push_back(add(dag, kind::kInteger));
    if (pick(0, 3) == 0) scalars_.push_back(add(dag, kind::kFunArg));
    arrays_ = {constArray(dag, {1, 2, 3}), add(dag, kind::kArray, {any(), any()})};
    const int n = pick(1, 10);
    for (int i = 0; i < n; ++i) scalars_.push_back(makeNode());
    root = scalars_.back();
    function = add(dag, kind::kFunction, {argument, root});
  }

  PDag dag;
  PNode argument;
  PNode root;
  PNode function;

private:
  // The generator belongs to the caller and advances across bodies, so each round gets a different
  // graph. The standard leaves the distribution's algorithm open, so a seed repeats the same
  // graphs only with the same library.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Mostly recent nodes, so that bodies are deep and share operands.
  PNode any() {
    const int n = static_cast<int>(scalars_.size());
    // Half of the picks come from the last three nodes, the rest from the whole pool. With 8
    // nodes, that is index 5 to 7 or index 0 to 7.
    return scalars_[static_cast<std::size_t>(pick(0, 1) == 0 ? pick(std::max(0, n - 3), n - 1) : pick(0, n - 1))];
  }
  PNode makeNode() {
    switch (pick(0, 4)) {
      case 0:
        return add(dag, kind::kAbs, {any()});
      case 1:
        return add(dag, kind::kSum, {any(), any(), any()});
      case 2:
        return add(dag, kind::kMax, {any(), any()});
      case 3:
        return add(dag, kind::kIf, {any(), any(), any()});
      default:
        return add(dag, kind::kAt, {arrays_[static_cast<std::size_t>(pick(0, 1))], any()});
    }
  }

  std::mt19937& rng_;
  Nodes scalars_;
  Nodes arrays_;
};

bool isDecision(NodeKind k) { return k == kind::kInteger || k == kind::kFloat || k == kind::kBoolean; }

// Every node reachable from `from` through operands, `from` included.
std::unordered_set<std::uint32_t> reachable(PNode from) {
  std::unordered_set<std::uint32_t> seen{from.index};
  Nodes stack{from};
  while (!stack.empty()) {
    const PNode x = stack.back();
    stack.pop_back();
    for (PNode z : x.operands()) {
      if (seen.insert(z.index).second) stack.push_back(z);
    }
  }
  return seen;
}

TEST(FunctionBodyTest, RandomBodiesMatchABruteForceWalk) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 400; ++round) {
    RandomBody g(rng);
    ArraySubDagCache cache(g.dag);
    const FunctionBody body = collect(cache, g.function);
    // Prints the round and the graph with each failure, as the graph cannot be read from the
    // test's source.
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + toString(g.dag));

    // The body: reachable from the root without entering arrays read by
    // `at` nodes; the argument is a leaf.
    std::unordered_set<std::uint32_t> walked{g.root.index};
    Nodes stack{g.root};
    bool closed = true;
    while (!stack.empty()) {
      const PNode x = stack.back();
      stack.pop_back();
      // Has to come before the kind check below, which would otherwise count the lambda's own
      // argument as a foreign one and report the body open.
      if (x == g.argument) continue;
      if (isDecision(x.type()) || x.type() == kind::kFunArg) closed = false;
      const bool at = x.type() == kind::kAt;
      if (at) {
        // The array is searched for decisions but its nodes do not join `walked`, just as they
        // must stay out of `order`.
        for (std::uint32_t i : reachable(x.operand(0))) closed = closed && !isDecision(g.dag.type(i));
      }
      // Operand 0 of an `at` is the array, so the walk goes on from its indices.
      for (std::uint32_t i = at ? 1 : 0; i < x.operandCount(); ++i) {
        if (walked.insert(x.operand(i).index).second) stack.push_back(x.operand(i));
      }
    }
    // The root may not depend on the argument, in which case the walk misses it; the order is
    // expected to hold it regardless.
    walked.insert(g.argument.index);

    EXPECT_EQ(body.closed, closed);
    std::unordered_set<std::uint32_t> ordered;
    for (PNode n : body.order) ordered.insert(n.index);
    EXPECT_EQ(ordered, walked);
    // Comparing sets hides duplicates, so the equal length is what proves that each node is listed
    // once.
    EXPECT_EQ(body.order.size(), walked.size());
    EXPECT_EQ(body.order.front(), g.root);
    EXPECT_EQ(body.order.back(), g.argument);
    EXPECT_EQ(body.nodes.back(), g.argument);
    EXPECT_EQ(topologicalViolation(body.order), "");
    // Stops at the first failing round, so the log shows one graph rather than hundreds.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace vorlan
