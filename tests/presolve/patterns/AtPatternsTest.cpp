/*
 * Checks how AtPattern and AtDeepPattern decide whether a lookup node fits: what counts as an
 * array, how constant indices are passed over and how the free ones are paired with index
 * patterns. Small helpers build the sub-patterns, Graph builds the nodes, and expectMatches runs
 * one pattern over a table of cases, each with its own graph and context. Captures in a
 * PMatcherContext show which node took which place. canOccur is checked apart from matching, as it
 * judges a graph by the counts of its node types.
 */
#include "presolve/patterns/AtPatterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace at_patterns_test {

using namespace kind;

PPatternPtr typeIs(std::initializer_list<NodeKind> kinds) {
  return std::make_shared<const PTypePattern>(std::vector<NodeKind>(kinds));
}
// Binds slot to the node that p is tested on. A slot that is already bound accepts only the same
// node again, which the sameElement pattern below relies on.
PPatternPtr captured(std::uint32_t slot, const PPatternPtr& p) {
  return std::make_shared<const PAndPattern>(std::vector<PPatternPtr>{std::make_shared<const PSubMatchFilter>(slot), p});
}
// Leaves the node open, for places where only the capture or the pairing is of interest.
PPatternPtr anything() { return std::make_shared<const PTrueFilter>(); }
// A key joins a node kind with a sub value type, so bool constants have to be listed beside the
// int ones. A float constant has a third key and is refused.
PPatternPtr intConstants() {
  return std::make_shared<const PTypeAndSubValueTypePattern>(
      std::vector<std::uint16_t>{typeKeyOf(kConstant, subvalue::kBool), typeKeyOf(kConstant, subvalue::kInt)});
}
// Int tables only: a const_array of bool or float has another key and does not match.
PPatternPtr intConstArrays() {
  return std::make_shared<const PTypeAndSubValueTypePattern>(std::vector<std::uint16_t>{typeKeyOf(kConstArray, subvalue::kInt)});
}

struct Graph {
  PDag dag;

  PNode arg() { return dag.addNode(kFunArg, subvalue::kInt); }
  PNode decision() { return dag.addNode(kInteger, subvalue::kInt); }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // The values become coefficients of this one node and not operands, so no constant nodes join
  // the graph.
  PNode constArray(std::initializer_list<double> values) {
    const PNode n = dag.addNode(kConstArray, subvalue::kInt);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  // The order of operands matters for a lookup: the array comes first, then the indices from the
  // outermost to the innermost, so M[i][3] is {M, i, 3}.
  PNode op(NodeKind k, std::initializer_list<PNode> operands, SubValueType s = subvalue::kInt) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
};

struct MatchCase {
  const char* what;
  std::function<PNode(Graph&)> build;
  bool matches;
};

void expectMatches(const PPattern& pattern, std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases) {
    // A new graph and context per case keep nodes and captures from reaching the next one. The
    // graph has to live until the node has been printed in the failure text.
    Graph g;
    const PNode node = c.build(g);
    PMatcherContext context;
    context.root = node;
    EXPECT_EQ(pattern.match(node, context), c.matches) << c.what << ": " << node.toString();
  }
}

TEST(AtPatternsTest, AtPatternShapes) {
  // The arguments are the condition on the innermost arrays, the condition on their elements, the
  // pattern for fixed indices and the list for free ones; nullptr sets no condition. One entry in
  // the list asks for exactly one free index: at(M, 1, x) passes over 1 and gives x to the entry,
  // while at(c, 3) has no index left for it.
  const AtPattern oneIndex(nullptr, nullptr, intConstants(), {typeIs({kFunArg})});
  expectMatches(oneIndex, {
      {"at(c, x)", [](Graph& g) { return g.op(kAt, {g.constArray({1, 2}), g.arg()}); }, true},
      {"at(M, 1, x) over rows of any kind",
       [](Graph& g) { return g.op(kAt, {g.op(kArray, {g.decision()}), g.constant(1), g.arg()}); }, true},
      {"at(M, x, y): the second free index is one too many",
       [](Graph& g) { return g.op(kAt, {g.op(kArrayOfArrays, {g.constArray({1})}), g.arg(), g.arg()}); }, false},
      {"at(c, 3): no free index", [](Graph& g) { return g.op(kAt, {g.constArray({1, 2, 3, 4}), g.constant(3)}); }, false},
      {"at(c, d): the free index has the wrong shape", [](Graph& g) { return g.op(kAt, {g.constArray({1}), g.decision()}); },
       false},
      {"at_interval", [](Graph& g) { return g.op(kAtInterval, {g.op(kIntervalArray, {}), g.arg()}); }, true},
      {"at over a non-array", [](Graph& g) { return g.op(kAt, {g.decision(), g.arg()}); }, false},
      {"not an indexing node", [](Graph& g) { return g.op(kSum, {g.constArray({1}), g.arg()}); }, false},
  });
  // With two entries the array must be of a kind that can be nested. A plain array is refused
  // although both indices fit, while an array_of_arrays passes even without rows. In at(M, x, 2,
  // y) the 2 between the free indices is passed over.
  const AtPattern twoIndices(nullptr, nullptr, intConstants(), {typeIs({kFunArg}), typeIs({kFunArg})});
  expectMatches(twoIndices, {
      {"at(array, x, y): two free indices need nested arrays",
       [](Graph& g) { return g.op(kAt, {g.op(kArray, {g.decision()}), g.arg(), g.arg()}); }, false},
      {"at(array_of_arrays, x, 2, y)",
       [](Graph& g) { return g.op(kAt, {g.op(kArrayOfArrays, {}), g.arg(), g.constant(2), g.arg()}); }, true},
      {"at(interval_array, x, y)", [](Graph& g) { return g.op(kAt, {g.op(kIntervalArray, {}), g.arg(), g.arg()}); }, true},
  });
}

// Free indices are paired with index patterns in any order, and only the
// captures of the pairing that succeeds reach the context.
TEST(AtPatternsTest, IndexPatternsArePairedByBacktracking) {
  Graph g;
  const PNode x = g.arg();
  const PNode d = g.decision();
  const PNode rows = g.op(kArrayOfArrays, {g.constArray({1})});
  // Slot 0 is open to any node and slot 1 only to an argument, so for x and d there is one valid
  // outcome: slot 0 holds d and slot 1 holds x. The second pattern has the same entries in the
  // other order.
  const AtPattern pattern(nullptr, nullptr, intConstants(), {captured(0, anything()), captured(1, typeIs({kFunArg}))});
  const AtPattern swapped(nullptr, nullptr, intConstants(), {captured(1, typeIs({kFunArg})), captured(0, anything())});
  struct Case {
    const char* what;
    const AtPattern* pattern;
    PNode node;
    PNode slot0, slot1;
  };
  // In the first case x takes the open entry, which leaves d with the argument entry, and that
  // fails. The choice is undone, slot 0 included, then x takes the second entry and d the first.
  // In the last case 0 would fit anything(), but as a fixed index it is not offered to the list.
  const Case cases[] = {
      {"the first index takes the first pattern, which has to be undone", &pattern, g.op(kAt, {rows, x, d}), d, x},
      {"each index takes the first pattern in list order", &pattern, g.op(kAt, {rows, d, x}), d, x},
      {"only the second pattern fits the first index", &swapped, g.op(kAt, {rows, d, x}), d, x},
      {"the fixed index is passed over", &swapped, g.op(kAt, {rows, x, g.constant(0), d}), d, x},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    context.root = c.node;
    ASSERT_TRUE(c.pattern->match(c.node, context)) << c.what;
    EXPECT_EQ(context.capture(0), c.slot0) << c.what;
    EXPECT_EQ(context.capture(1), c.slot1) << c.what;
  }
  // Neither index is an argument, so one entry stays without a partner. Whatever was tried on the
  // way, a failed match has to leave both slots unbound.
  const PNode noPairing = g.op(kAt, {rows, d, d});
  PMatcherContext context;
  context.root = noPairing;
  EXPECT_FALSE(pattern.match(noPairing, context));
  EXPECT_FALSE(context.isBound(0));
  EXPECT_FALSE(context.isBound(1));
}

TEST(AtPatternsTest, ConditionsOnTheInnermostArraysAndTheirElements) {
  Graph g;
  const PNode e = g.decision();
  const PNode f = g.decision();
  const PNode x = g.arg();
  // The element condition uses the same slot for each element: the first binds slot 3 and the
  // later ones must be that very node. So {e, e, e} matches and {e, f, e} fails on f.
  const AtPattern sameElement(nullptr, captured(3, anything()), intConstants(), {typeIs({kFunArg})});
  const AtPattern rowsAreConstArrays(typeIs({kConstArray}), nullptr, intConstants(), {typeIs({kFunArg})});
  struct Case {
    const char* what;
    const AtPattern* pattern;
    PNode node;
    bool matches;
  };
  // Under an array_of_arrays the conditions apply to the rows and their elements, with slot 3
  // shared across rows. {e} and {e, e} agree and match; {e} and {f} bind e in the first row and
  // fail in the second.
  const Case cases[] = {
      {"every element the captured one", &sameElement, g.op(kAt, {g.op(kArray, {e, e, e}), x}), true},
      {"a second element differs", &sameElement, g.op(kAt, {g.op(kArray, {e, f, e}), x}), false},
      {"the innermost arrays are the rows",  &sameElement,
       g.op(kAt, {g.op(kArrayOfArrays, {g.op(kArray, {e}), g.op(kArray, {e, e})}), g.constant(0), x}), true},
      {"one row holds another element", &sameElement,
       g.op(kAt, {g.op(kArrayOfArrays, {g.op(kArray, {e}), g.op(kArray, {f})}), x, g.constant(0)}), false},
      {"rows of constant arrays", &rowsAreConstArrays,
       g.op(kAt, {g.op(kArrayOfArrays, {g.constArray({1}), g.constArray({2})}), g.constant(1), x}), true},
      {"a row that is no constant array", &rowsAreConstArrays,
       g.op(kAt, {g.op(kArrayOfArrays, {g.constArray({1}), g.op(kArray, {e})}), g.constant(1), x}), false},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    context.root = c.node;
    EXPECT_EQ(c.pattern->match(c.node, context), c.matches) << c.what;
  }
  PMatcherContext context;
  const PNode at = g.op(kAt, {g.op(kArray, {e, e}), x});
  // The shared element stays in slot 3 after the match, where the code that uses the pattern can
  // pick it up.
  ASSERT_TRUE(sameElement.match(at, context));
  EXPECT_EQ(context.capture(3), e);
}

TEST(AtPatternsTest, SubMatchAndArrayKinds) {
  Graph g;
  const PNode at = g.op(kAt, {g.constArray({1, 2}), g.arg()});
  const AtPattern pattern(nullptr, nullptr, intConstants(), {typeIs({kFunArg})});
  PMatcherContext context;
  // withSubMatch(5) adds a capture of the lookup node itself, not of one of its indices.
  ASSERT_TRUE(pattern.withSubMatch(5).match(at, context));
  EXPECT_EQ(context.capture(5), at);

  // The array test on its own, without an index or a lookup around it.
  const POrPattern arrays = AtPattern::anyArrayKindPattern();
  for (const NodeKind k : {kArrayOfArrays, kIntervalArray, kArray, kCompactArray, kConstArray}) {
    PMatcherContext c;
    EXPECT_TRUE(arrays.match(g.dag.addNode(k, subvalue::kInt), c)) << static_cast<int>(k);
  }
  for (const NodeKind k : {kList, kAt, kInteger}) {
    PMatcherContext c;
    EXPECT_FALSE(arrays.match(g.dag.addNode(k, subvalue::kInt), c)) << static_cast<int>(k);
  }
}

TEST(AtPatternsTest, CanOccur) {
  const AtPattern oneIndex(nullptr, nullptr, intConstants(), {typeIs({kFunArg})});
  const AtPattern twoIndices(nullptr, nullptr, intConstants(), {typeIs({kFunArg}), typeIs({kFunArg})});
  const AtPattern onCompact(typeIs({kCompactArray}), nullptr, intConstants(), {typeIs({kFunArg})});
  // This one asks for an int const_array and so fails on at(M, x, y), where M has no rows. deepTwo
  // sets no condition on the array, so its expected values are those of oneIndex.
  const AtDeepPattern deep(intConstArrays(), intConstants(), typeIs({kFunArg}));
  const AtDeepPattern deepTwo(nullptr, intConstants(), typeIs({kFunArg}));
  struct Case {
    const char* what;
    std::function<void(Graph&)> build;
    bool oneIndex, twoIndices, onCompact, deep;
  };
  // True only means that the needed kinds are present: at(M, x, y) gives true for oneIndex,
  // although a match would fail on the second free index, as counts do not tell how nodes are
  // joined. False rules a match out: at(c, x) has no nested array for twoIndices, and without a
  // fun_arg no index entry can be filled.
  const Case cases[] = {
      {"at(c, x)", [](Graph& g) { g.op(kAt, {g.constArray({1}), g.arg()}); }, true, false, false, true},
      {"no indexing node", [](Graph& g) { g.op(kSum, {g.constArray({1}), g.arg()}); }, false, false, false, false},
      {"at(M, x, y)", [](Graph& g) { g.op(kAt, {g.op(kArrayOfArrays, {}), g.arg(), g.arg()}); }, true, true, false, false},
      {"no argument", [](Graph& g) { g.op(kAt, {g.constArray({1}), g.constant(0)}); }, false, false, false, false},
  };
  for (const Case& c : cases) {
    Graph g;
    c.build(g);
    // Made after build, so that the counts take in the nodes of the case.
    const PDagTypeCounts counts(g.dag);
    EXPECT_EQ(oneIndex.canOccur(counts), c.oneIndex) << c.what;
    EXPECT_EQ(twoIndices.canOccur(counts), c.twoIndices) << c.what;
    EXPECT_EQ(onCompact.canOccur(counts), c.onCompact) << c.what;
    EXPECT_EQ(deep.canOccur(counts), c.deep) << c.what;
    EXPECT_EQ(deepTwo.canOccur(counts), c.oneIndex) << c.what;
  }
}

// --- AtDeepPattern ---

TEST(AtPatternsTest, DeepPatternLooksThroughConstantTables) {
  // The first argument applies to the outer table: a[p[q[i]]] matches although q reads a
  // compact_array, which intConstArrays refuses. Inner lookups only have to be of a sort that can
  // be looked through, and the index at the end of the chain must fit the third argument.
  const AtDeepPattern pattern(intConstArrays(), intConstants(), captured(0, typeIs({kFunArg})));
  // For a[p[i]] the free index is itself a lookup, over {1, 0}; it is looked through to i, an
  // argument, so the case matches. A float lookup or one over decisions is not looked through, so
  // it would have to fit the leaf pattern itself and, being no argument, fails.
  expectMatches(pattern, {
      {"a[i]", [](Graph& g) { return g.op(kAt, {g.constArray({4, 5}), g.arg()}); }, true},
      {"a[p[i]]", [](Graph& g) { return g.op(kAt, {g.constArray({4, 5}), g.op(kAt, {g.constArray({1, 0}), g.arg()})}); },
       true},
      {"a[p[q[i]]] over a compact array",
       [](Graph& g) {
         const PNode q = g.op(kAt, {g.dag.addNode(kCompactArray, subvalue::kInt), g.arg()});
         return g.op(kAt, {g.constArray({4, 5}), g.op(kAt, {g.constArray({1, 0}), q})});
       },
       true},
      {"M[i][3]",
       [](Graph& g) {
         return g.op(kAt, {g.op(kArrayOfArrays, {g.constArray({1, 2, 3, 4}), g.constArray({5})}), g.arg(), g.constant(3)});
       },
       true},
      {"M[i][3] with a row that is no constant array",
       [](Graph& g) {
         // With nested arrays it is the rows that must be int const_arrays; a single array row
         // among them is enough to refuse the lookup.
         return g.op(kAt, {g.op(kArrayOfArrays, {g.constArray({1}), g.op(kArray, {g.decision()})}), g.arg(), g.constant(3)});
       },
       false},
      {"a[i][j]: two free indices", [](Graph& g) { return g.op(kAt, {g.op(kArrayOfArrays, {}), g.arg(), g.arg()}); }, false},
      {"a[p[i]] with a float lookup",
       [](Graph& g) { return g.op(kAt, {g.constArray({4}), g.op(kAt, {g.constArray({1}), g.arg()}, subvalue::kFloat)}); },
       false},
      {"a[x[i]]: the lookup reads decisions",
       [](Graph& g) { return g.op(kAt, {g.constArray({4}), g.op(kAt, {g.op(kArray, {g.decision()}), g.arg()})}); }, false},
      {"a[3]: no free index", [](Graph& g) { return g.op(kAt, {g.constArray({4, 5, 6, 7}), g.constant(3)}); }, false},
      {"a[i] over a float table",
       [](Graph& g) {
         return g.op(kAt, {g.dag.addNode(kConstArray, subvalue::kFloat), g.arg()}, subvalue::kFloat);
       },
       false},
  });

  // The leaf reached through the lookups is the one captured.
  Graph g;
  const PNode i = g.arg();
  const PNode at = g.op(kAt, {g.constArray({4, 5}), g.op(kAt, {g.constArray({1, 0}), i})});
  PMatcherContext context;
  // The wrapped pattern must give the same result and keep the capture: slot 0 holds i, not the
  // inner lookup.
  ASSERT_TRUE(trueFilteredAtDeep(pattern).match(at, context));
  EXPECT_EQ(context.capture(0), i);
}

TEST(AtPatternsTest, DeepPatternOverIntervalArrays) {
  // The form without an array argument is for interval tables. The outer lookup has to read an
  // interval_array, while an inner one may still read a constant table, as in intervals[p[i]].
  const AtDeepPattern pattern(intConstants(), typeIs({kFunArg}));
  expectMatches(pattern, {
      {"intervals[i]", [](Graph& g) { return g.op(kAtInterval, {g.op(kIntervalArray, {}), g.arg()}); }, true},
      {"intervals[p[i]]",
       [](Graph& g) { return g.op(kAtInterval, {g.op(kIntervalArray, {}), g.op(kAt, {g.constArray({0}), g.arg()})}); },
       true},
      {"a constant table is no interval table", [](Graph& g) { return g.op(kAt, {g.constArray({1}), g.arg()}); }, false},
  });
}

TEST(AtPatternsTest, LookedThroughLookups) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    bool lookedThrough;
  };
  // Needed are the kind at, a bool or int result, a table that is no plain array of decisions, and
  // at least one index. The number of free indices is not judged: at(M, x, y) is true here, while
  // AtDeepPattern refuses a[i][j].
  const Case cases[] = {
      {"int at over a const_array", [](Graph& g) { return g.op(kAt, {g.constArray({1}), g.arg()}); }, true},
      {"bool at over a compact_array",
       [](Graph& g) { return g.op(kAt, {g.dag.addNode(kCompactArray, subvalue::kBool), g.arg()}, subvalue::kBool); }, true},
      {"int at over an array_of_arrays",
       [](Graph& g) { return g.op(kAt, {g.op(kArrayOfArrays, {}), g.arg(), g.arg()}); }, true},
      {"int at over an interval_array", [](Graph& g) { return g.op(kAt, {g.op(kIntervalArray, {}), g.arg()}); }, true},
      {"float at", [](Graph& g) { return g.op(kAt, {g.constArray({1}), g.arg()}, subvalue::kFloat); }, false},
      {"at over decisions", [](Graph& g) { return g.op(kAt, {g.op(kArray, {g.decision()}), g.arg()}); }, false},
      {"at without an index", [](Graph& g) { return g.op(kAt, {g.constArray({1})}); }, false},
      {"at_scalar_array", [](Graph& g) { return g.op(kAtScalarArray, {g.constArray({1}), g.arg()}); }, false},
  };
  for (const Case& c : cases) {
    Graph g;
    EXPECT_EQ(isLookedThroughLookup(c.build(g)), c.lookedThrough) << c.what;
  }
  // A default PNode stands for no node; the answer has to be false, without reading a type from
  // it.
  EXPECT_FALSE(isLookedThroughLookup(PNode{}));
}

}  // namespace at_patterns_test
}  // namespace vorlan
