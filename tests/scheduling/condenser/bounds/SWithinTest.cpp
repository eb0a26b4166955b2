/*
 * Checks how a disjunction of windows over one integer, one interval or one interval attribute
 * becomes a single within node, and how that node becomes an engine constraint. A case builds a
 * root constraint with the helpers of Graph, runs the condenser and reads the within nodes back
 * through withinNodes and rangesOf. The node itself holds only indices, so its windows or values
 * are looked up in tables owned by the condenser. The last test goes one step further and passes
 * the condenser to the translator, then searches the model's constraints.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SWithin.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/constraints/intervals/SWithinCts.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace swithin_test {

using condenser_test::LiteralGraph;
using Literal = SCondenser::Literal;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;
// Two of these add up to 2^63, one more than the largest 64-bit integer, which the overflow case
// below uses.
constexpr std::int64_t kTwo62 = std::int64_t{1} << 62;

// Prints ranges for failure messages and traces only; nothing is compared in this form.
std::string text(const Pairs& pairs) {
  std::ostringstream out;
  for (const auto& [lo, hi] : pairs) out << "[" << lo << ", " << hi << "] ";
  return out.str();
}

// Short builders for the shapes used in the cases. A helper only adds nodes and returns the new
// one; it becomes a root that must hold when the test passes it to constraint().
struct Graph : LiteralGraph {
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);

  PNode cmp(NodeKind k, PNode a, PNode b) { return boolean(k, {a, b}); }
  PNode c(std::int64_t v) { return constant(v); }
  PNode geq(PNode a, std::int64_t v) { return cmp(kind::kGeq, a, c(v)); }
  PNode leq(PNode a, std::int64_t v) { return cmp(kind::kLeq, a, c(v)); }
  PNode eq(PNode a, std::int64_t v) { return cmp(kind::kEq, a, c(v)); }
  PNode range(std::int64_t a, std::int64_t b) { return integer(kind::kRange, {c(a), c(b)}); }
  // The range excludes its upper end for an integer: contains(range(10, 20), x) allows 10 to 19,
  // and range(5, 5) allows nothing.
  PNode inRange(std::int64_t a, std::int64_t b, PNode y) { return boolean(kind::kContains, {range(a, b), y}); }
  PNode orOf(const std::vector<PNode>& ops) { return boolean(kind::kOr, ops); }
  PNode andOf(const std::vector<PNode>& ops) { return boolean(kind::kAnd, ops); }
  // Builds a * y + b, with the coefficient and the constant passed as doubles.
  PNode affine(PNode y, std::int64_t a, std::int64_t b) {
    return scalarSum({y}, {static_cast<double>(a)}, static_cast<double>(b));
  }
  PNode attribute(NodeKind k, PNode i) { return integer(k, {i}); }
  // The else branch is the constant 1, so the constraint holds by itself whenever cond is false.
  PNode ifThen(PNode cond, PNode then) { return boolean(kind::kIf, {cond, then, c(1)}); }
};

// The returned pointers are borrowed from the condenser and must not be used after it is gone.
std::vector<const CPNodeWithinCt*> withinNodes(const SCondenser& condenser) {
  std::vector<const CPNodeWithinCt*> nodes;
  for (const auto& n : condenser.cpNodes) {
    if (const auto* w = dynamic_cast<const CPNodeWithinCt*>(n.get())) nodes.push_back(w);
  }
  return nodes;
}

// rangeList is an index into the condenser's interval sets. An empty result therefore stands
// either for a node without a range list or for a list that allows nothing.
Pairs rangesOf(const SCondenser& condenser, const CPNodeWithinCt& node) {
  if (node.rangeList == CPNodeWithinCt::kNone) return {};
  return condenser.intervalSets()[node.rangeList].pairs;
}

// Used by the tests whose graphs contain no interval; the tests that have one in the graph run
// with the default settings.
SCondenser::RunSettings forced() {
  SCondenser::RunSettings s;
  s.force = 1;
  return s;
}

TEST(SWithinTest, NormalizingSortsDropsEmptiesAndMergesOverlaps) {
  // Each pair is input and expected output, with both ends included. [1, 3] and [3, 5] share the
  // value 3 and become [1, 5], but [1, 3] and [4, 5] stay apart although no integer lies between
  // them. [1, -1] has its ends reversed and is dropped as empty.
  const std::vector<std::pair<Pairs, Pairs>> cases = {
      {{{10, 19}, {3, 3}, {50, kPlusInf}}, {{3, 3}, {10, 19}, {50, kPlusInf}}},
      {{{5, kPlusInf}, {8, kPlusInf}}, {{5, kPlusInf}}},
      {{{4, kPlusInf}, {kMinusInf, 3}}, {{kMinusInf, 3}, {4, kPlusInf}}},
      {{{1, 3}, {4, 5}}, {{1, 3}, {4, 5}}},
      {{{1, 3}, {3, 5}, {1, -1}, {2, 2}}, {{1, 5}}},
      {{{1, -1}}, {}},
      {{{kMinusInf, kMinusInf}, {kMinusInf, 0}}, {{kMinusInf, 0}}},
  };
  for (const auto& [in, expected] : cases) {
    SCOPED_TRACE(text(in));
    EXPECT_EQ(normalizeRanges(in), expected) << text(normalizeRanges(in));
  }
  // Many ranges (the merge-sort size): the same as sorting by hand.
  Pairs many;
  // The starts run down from 120 to 3, so the input is in reverse order. Where i is a multiple of
  // 3 the range reaches into its neighbour: i = 3 gives [9, 13] and i = 4 gives [12, 13], which
  // have to merge.
  for (int i = 40; i > 0; --i) many.emplace_back(3 * i, 3 * i + (i % 3 == 0 ? 4 : 1));
  const Pairs merged = normalizeRanges(many);
  // Strictly greater means sorted and disjoint at once: neighbours may touch as 3 and 4 do, but
  // not share a value.
  for (std::size_t k = 1; k < merged.size(); ++k) EXPECT_GT(merged[k].first, merged[k - 1].second);
  for (const auto& [lo, hi] : many) {
    bool covered = false;
    // A range must lie inside a single merged one; being covered by two together does not count.
    for (const auto& [mlo, mhi] : merged) covered = covered || (mlo <= lo && hi <= mhi);
    EXPECT_TRUE(covered) << lo << " " << hi;
  }
}

// The integer recogniser: windows written as comparisons, ranges, affine
// bounds and conjunctions, and the shapes it leaves to the translation.
TEST(SWithinTest, IntegerWindowsInEveryWrittenForm) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> build;
    // False for shapes that must give no within node; ranges is then not looked at.
    bool accepted;
    Pairs ranges;
  };
  // The expected windows are the normalised union of the alternatives. 2x + 1 <= 9 gives x <= 4,
  // which overlaps [2, 7] and yields everything up to 7. An alternative that contradicts itself,
  // such as x >= 8 and x <= 3, adds no window, and if it is the only one the node is still
  // expected, with no windows.
  const std::vector<Case> cases = {
      {"or(x = 3, contains(range(10, 20), x), x >= 50)",
       [](Graph& g) { return g.orOf({g.eq(g.x, 3), g.inRange(10, 20, g.x), g.geq(g.x, 50)}); }, true,
       {{3, 3}, {10, 19}, {50, kPlusInf}}},
      {"or(x >= 5, x >= 8)", [](Graph& g) { return g.orOf({g.geq(g.x, 5), g.geq(g.x, 8)}); }, true, {{5, kPlusInf}}},
      {"or(x <= 3, x >= 4)", [](Graph& g) { return g.orOf({g.leq(g.x, 3), g.geq(g.x, 4)}); }, true,
       {{kMinusInf, 3}, {4, kPlusInf}}},
      {"or(and(x >= 2, x <= 7), 2x + 1 <= 9)",
       [](Graph& g) { return g.orOf({g.andOf({g.geq(g.x, 2), g.leq(g.x, 7)}), g.leq(g.affine(g.x, 2, 1), 9)}); },
       true, {{kMinusInf, 7}}},
      {"or(and(x >= 8, x <= 3), x = 1)",
       [](Graph& g) { return g.orOf({g.andOf({g.geq(g.x, 8), g.leq(g.x, 3)}), g.eq(g.x, 1)}); }, true, {{1, 1}}},
      {"or(and(x >= 8, x <= 3)): nothing allowed", [](Graph& g) { return g.orOf({g.andOf({g.geq(g.x, 8), g.leq(g.x, 3)})}); },
       true, {}},
      {"or(contains(range(5, 5), x), 9 = x)", [](Graph& g) { return g.orOf({g.inRange(5, 5, g.x), g.cmp(kind::kEq, g.c(9), g.x)}); },
       true, {{9, 9}}},
      {"or(3 < x, and(10 > x - 4))",
       [](Graph& g) {
         // 3 < x is x >= 4, and 10 > x - 4 is x <= 13. The two overlap and together cover every
         // integer, yet a node with the one unbounded window is still expected.
         return g.orOf({g.cmp(kind::kLt, g.c(3), g.x), g.andOf({g.cmp(kind::kGt, g.c(10), g.affine(g.x, 1, -4))})});
       },
       true, {{kMinusInf, kPlusInf}}},
      {"or(and(x <= 20, -x <= -12), x double_eq 0)",
       [](Graph& g) {
         // Dividing -x <= -12 by -1 turns the comparison round to x >= 12, so the conjunction is
         // [12, 20]. The single value 0 is written second but sorted first.
         return g.orOf({g.andOf({g.leq(g.x, 20), g.leq(g.affine(g.x, -1, 0), -12)}), g.cmp(kind::kDoubleEq, g.x, g.c(0))});
       },
       true, {{0, 0}, {12, 20}}},
      // Declined variants.
      {"or(x = 3, y = 4)",
       [](Graph& g) { return g.orOf({g.eq(g.x, 3), g.eq(g.dag.addNode(kind::kInteger, subvalue::kInt), 4)}); }, false, {}},
      {"or(x = 3, x >= y)",
       [](Graph& g) { return g.orOf({g.eq(g.x, 3), g.cmp(kind::kGeq, g.x, g.dag.addNode(kind::kInteger, subvalue::kInt))}); },
       false, {}},
      {"or(x = 3, x != 5)", [](Graph& g) { return g.orOf({g.eq(g.x, 3), g.cmp(kind::kNeq, g.x, g.c(5))}); }, false, {}},
      {"or(x - 2^62 >= 2^62, x = 1): a bound beyond the integers",
       [](Graph& g) { return g.orOf({g.cmp(kind::kGeq, g.affine(g.x, 1, -kTwo62), g.c(kTwo62)), g.eq(g.x, 1)}); },
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    g.constraint(c.build(g));
    // The constraint is added before the condenser is run, and every case has its own graph, so no
    // node or mark carries over.
    SCondenser condenser(g.dag, forced());
    ASSERT_TRUE(condenser.run());
    const auto nodes = withinNodes(condenser);
    ASSERT_EQ(nodes.size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    EXPECT_EQ(nodes[0]->expression, g.x);
    // The integer form names its subject by expression and leaves intervalVar unset; the interval
    // and attribute forms do the reverse.
    EXPECT_EQ(nodes[0]->intervalVar, CPNodeWithinCt::kNone);
    EXPECT_EQ(rangesOf(condenser, *nodes[0]), c.ranges) << text(rangesOf(condenser, *nodes[0]));
    // However many comparisons mention x, the node lists it as read once.
    ASSERT_EQ(nodes[0]->read.size(), 1u);
    EXPECT_EQ(nodes[0]->read[0], g.x);
  }
}

// Only a root that must hold is condensed, and never one an earlier step
// took.
TEST(SWithinTest, IntegerWindowsNeedARootThatHolds) {
  {
    Graph g;
    const PNode root = g.orOf({g.eq(g.x, 3), g.eq(g.x, 5)});
    // Below a negation the disjunction may be false, so replacing it by a constraint that enforces
    // it would change the meaning.
    g.boolean(kind::kNot, {root});
    SCondenser condenser(g.dag, forced());
    ASSERT_TRUE(condenser.run());
    EXPECT_TRUE(withinNodes(condenser).empty());
    EXPECT_FALSE(condenser.isCondensed(root));
  }
  {
    Graph g;
    const PNode root = g.constraint(g.orOf({g.eq(g.x, 3), g.eq(g.x, 5)}));
    SCondenser condenser(g.dag, forced());
    // The mark is set before the run to play the part of an earlier step; the root must then be
    // left alone although it has an accepted shape.
    condenser.markCondensed(root);
    ASSERT_TRUE(condenser.run());
    EXPECT_TRUE(withinNodes(condenser).empty());
  }
  {
    Graph g;
    const PNode root = g.orOf({g.eq(g.x, 3), g.eq(g.x, 5)});
    // Instead of a constraint, the bounds [1, 1] together with the cleared failable flag say that
    // the root is true in every solution, which is enough for it to be taken.
    g.dag.setBoundColumns(root.index, 1, 1);
    root.setFailable(false);
    SCondenser condenser(g.dag, forced());
    ASSERT_TRUE(condenser.run());
    EXPECT_EQ(withinNodes(condenser).size(), 1u);
    EXPECT_TRUE(condenser.isCondensed(root));
  }
}

// Interval windows and attribute windows, plain, under presence and under
// membership.
TEST(SWithinTest, IntervalAndAttributeWindows) {
  // AttributeValues is for alternatives that are all single values, kept as a list of integers; a
  // single wider alternative makes it AttributeRanges. Interval means that the windows limit the
  // whole interval, not one attribute.
  enum class Expect { None, Interval, AttributeRanges, AttributeValues };
  struct Case {
    const char* name;
    // Builds the root over interval i (optional or present as `present`
    // says) and list l over 4 values; `implication` states contains(l, 2)
    // => presence(i) in the logical network, `equivalence` both ways.
    std::function<PNode(Graph&, PNode i, PNode l)> build;
    bool present;
    bool implication;
    bool equivalence;
    Expect expect;
    Pairs pairs;
    std::vector<std::int64_t> values;
    // True when the node's variable is keyed by the interval together with the list, false when it
    // is the plain interval.
    bool onMembershipCopy;
  };
  const auto start = [](Graph& g, PNode i) { return g.attribute(kind::kStart, i); };
  const auto end = [](Graph& g, PNode i) { return g.attribute(kind::kEnd, i); };
  // For an interval the upper end of the range limits its end, so range(0, 10) is expected as the
  // window [0, 10], not [0, 9] as for an integer.
  const auto window = [](Graph& g, PNode i, std::int64_t a, std::int64_t b) {
    return g.boolean(kind::kIntervalContains, {g.range(a, b), i});
  };
  const std::vector<Case> cases = {
      {"or(interval_contains(range(0, 10), I), interval_contains(range(20, 30), I))",
       [&](Graph& g, PNode i, PNode) { return g.constraint(g.orOf({window(g, i, 0, 10), window(g, i, 20, 30)})); }, true,
       false, false, Expect::Interval, {{0, 10}, {20, 30}}, {}, false},
      {"or(and(start >= 5, end <= 9), start >= 20)",
       [&](Graph& g, PNode i, PNode) {
         // The conjunction joins a start and an end bound into the one window [5, 9]; a start
         // bound alone leaves its window open above.
         const PNode s = start(g, i);
         return g.constraint(g.orOf({g.andOf({g.geq(s, 5), g.leq(end(g, i), 9)}), g.geq(s, 20)}));
       },
       true, false, false, Expect::Interval, {{5, 9}, {20, kPlusInf}}, {}, false},
      {"or(start >= 20, end <= 9) plainly: rejected",
       [&](Graph& g, PNode i, PNode) { return g.constraint(g.orOf({g.geq(start(g, i), 20), g.leq(end(g, i), 9)})); }, true,
       false, false, Expect::None, {}, {}, false},
      {"if(contains(L, 2), or(start >= 20, end <= 9), 1), membership implying presence",
       [&](Graph& g, PNode i, PNode l) {
         // Membership implies presence but not the reverse, so the windows may only bind while L
         // holds 2. They go on the membership copy, since the plain interval could be present
         // without it.
         return g.constraint(g.ifThen(g.contains(l, 2), g.orOf({g.geq(start(g, i), 20), g.leq(end(g, i), 9)})));
       },
       false, true, false, Expect::Interval, {{kMinusInf, 9}, {20, kPlusInf}}, {}, true},
      {"if(contains(L, 2), or(...), 1), membership equivalent to presence",
       [&](Graph& g, PNode i, PNode l) {
         // Presence and membership are the same condition here, so the plain interval can carry
         // the windows and no copy is needed.
         return g.constraint(g.ifThen(g.contains(l, 2), g.orOf({window(g, i, 0, 4), window(g, i, 6, 12)})));
       },
       false, true, true, Expect::Interval, {{0, 4}, {6, 12}}, {}, false},
      {"if(contains(L, 2), or(...), 1) without a link to presence: rejected",
       [&](Graph& g, PNode i, PNode l) {
         // Without a known link, L may hold 2 while the interval is absent, and neither variable
         // expresses the guard.
         return g.constraint(g.ifThen(g.contains(l, 2), g.orOf({window(g, i, 0, 4), window(g, i, 6, 12)})));
       },
       false, false, false, Expect::None, {}, {}, false},
      {"if(presence(I), or(start = 3, start = 7), 1)",
       [&](Graph& g, PNode i, PNode) {
         // Both alternatives are single values, so the node gets the values 3 and 7 instead of
         // ranges.
         const PNode s = start(g, i);
         return g.constraint(g.ifThen(g.presence(i), g.orOf({g.eq(s, 3), g.eq(s, 7)})));
       },
       false, false, false, Expect::AttributeValues, {}, {3, 7}, false},
      {"if(presence(I), or(start = 3, start >= 7), 1)",
       [&](Graph& g, PNode i, PNode) {
         // start >= 7 is not a single value, so the value 3 is expected as the range [3, 3] beside
         // [7, +inf].
         const PNode s = start(g, i);
         return g.constraint(g.ifThen(g.presence(i), g.orOf({g.eq(s, 3), g.geq(s, 7)})));
       },
       false, false, false, Expect::AttributeRanges, {{3, 3}, {7, kPlusInf}}, {}, false},
      {"if(not(presence(I)), 1, or(length = 2, contains(range(5, 9), length)))",
       [&](Graph& g, PNode i, PNode) {
         // The guard is negated and the branches are swapped, which means the same as a presence
         // guard. The length is an integer, so range(5, 9) stops at 8.
         const PNode d = g.attribute(kind::kLength, i);
         return g.constraint(
             g.boolean(kind::kIf, {g.notOf(g.presence(i)), g.c(1), g.orOf({g.eq(d, 2), g.inRange(5, 9, d)})}));
       },
       false, false, false, Expect::AttributeRanges, {{2, 2}, {5, 8}}, {}, false},
      {"contains(L, 1) <= or(end = 4, end = 8) on a present interval",
       [&](Graph& g, PNode i, PNode l) {
         // Between 0/1 values, a <= b is the implication from a to b, so this is another way to
         // write a guard by membership.
         const PNode e = end(g, i);
         return g.constraint(g.cmp(kind::kLeq, g.contains(l, 1), g.orOf({g.eq(e, 4), g.eq(e, 8)})));
       },
       true, false, false, Expect::AttributeValues, {}, {4, 8}, true},
      // The comparison reads end(I) outright, whatever L holds: I is present
      // in every solution, and the window is the present interval's.
      {"contains(L, 1) <= or(...) on an optional interval it makes present",
       [&](Graph& g, PNode i, PNode l) {
         const PNode e = end(g, i);
         return g.constraint(g.cmp(kind::kLeq, g.contains(l, 1), g.orOf({g.eq(e, 4), g.eq(e, 8)})));
       },
       false, false, false, Expect::AttributeValues, {}, {4, 8}, true},
      {"if(presence(I), contains(L, 1) <= or(...), 1) on an optional interval: rejected",
       [&](Graph& g, PNode i, PNode l) {
         // The outer guard limits the comparison to solutions where the interval is present, so
         // nothing shows that the interval is present whenever L holds 1.
         const PNode e = end(g, i);
         return g.constraint(g.ifThen(g.presence(i), g.cmp(kind::kLeq, g.contains(l, 1), g.orOf({g.eq(e, 4), g.eq(e, 8)}))));
       },
       false, false, false, Expect::None, {}, {}, false},
      {"contains(L, 7) <= or(...): a value outside the list",
       [&](Graph& g, PNode i, PNode l) {
         // The list draws from the values 0 to 3, so it can never hold 7 and there is no
         // membership to attach the windows to.
         const PNode e = end(g, i);
         return g.constraint(g.cmp(kind::kLeq, g.contains(l, 7), g.orOf({g.eq(e, 4), g.eq(e, 8)})));
       },
       true, false, false, Expect::None, {}, {}, false},
      {"or(length <= 4, not(contains(L, 2))): one window",
       [&](Graph& g, PNode i, PNode l) {
         // The negated membership is a guard written as an alternative, which leaves a single
         // length window; no within node is expected for that.
         return g.constraint(g.orOf({g.leq(g.attribute(kind::kLength, i), 4), g.notOf(g.contains(l, 2))}));
       },
       true, false, false, Expect::None, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode i = c.present ? g.presentInterval() : g.interval();
    const PNode l = g.collection(kind::kList, 4);
    const PNode root = c.build(g, i, l);
    SCondenser condenser(g.dag, {});
    // The link is added directly to the logical network, after construction and before run(),
    // which is where it is needed. Literal(l, 2) is the membership of 2 and Literal(i, -1) the
    // presence of the interval; the flag between them adds the reverse direction.
    if (c.implication) condenser.logNet.addImplication(true, Literal(l, 2), c.equivalence, true, Literal(i, -1));
    ASSERT_TRUE(condenser.run());
    const auto nodes = withinNodes(condenser);
    ASSERT_EQ(nodes.size(), c.expect == Expect::None ? 0u : 1u);
    // (A rejected root may still be condensed by another step, such as the
    // membership bounds for the guarded length bound.)
    if (c.expect == Expect::None) continue;
    EXPECT_TRUE(condenser.isCondensed(root));
    const CPNodeWithinCt& n = *nodes[0];
    EXPECT_TRUE(n.expression.isEmpty());
    ASSERT_NE(n.intervalVar, CPNodeWithinCt::kNone);
    const SCondenser::VarKey key = condenser.intervalVars[n.intervalVar].key;
    // A copy and the plain variable have the same node in their key; only the collection part
    // tells them apart.
    EXPECT_EQ(key.node, i);
    EXPECT_EQ(key.hasCollection(), c.onMembershipCopy);
    if (c.expect == Expect::Interval) {
      EXPECT_EQ(n.attributeKind, kind::kInterval);
    } else {
      EXPECT_NE(n.attributeKind, kind::kInterval);
    }
    if (c.expect == Expect::AttributeValues) {
      // A node holds either a value set or a range list; the index of the other stays kNone.
      EXPECT_EQ(n.rangeList, CPNodeWithinCt::kNone);
      ASSERT_NE(n.valueSet, CPNodeWithinCt::kNone);
      EXPECT_EQ(condenser.intArrays()[n.valueSet].values, c.values);
    } else {
      EXPECT_EQ(n.valueSet, CPNodeWithinCt::kNone);
      EXPECT_EQ(rangesOf(condenser, n), c.pairs) << text(rangesOf(condenser, n));
    }
  }
}

// The built engine constraints: an integer within over the windows of an
// expression or an attribute (a value list as single-value windows), an
// interval within over the windows of an interval.
TEST(SWithinTest, NodesBuildTheEngineWithinConstraints) {
  struct Case {
    const char* name;
    std::function<void(Graph&, PNode i)> build;
    // Selects the engine constraint to expect: true for the interval within, false for the integer
    // within that serves both expressions and attributes.
    bool intervalForm;
    Pairs windows;
  };
  // The windows are compared as they stand in the engine's set. Values appear there as ranges of
  // one: 3 and 7 become [3, 3] and [7, 7].
  const std::vector<Case> cases = {
      {"or(x = 3, x >= 50)", [](Graph& g, PNode) { g.constraint(g.orOf({g.eq(g.x, 3), g.geq(g.x, 50)})); }, false,
       {{3, 3}, {50, kPlusInf}}},
      {"if(presence(I), or(start = 3, start = 7), 1)",
       [](Graph& g, PNode i) {
         const PNode s = g.attribute(kind::kStart, i);
         g.constraint(g.ifThen(g.presence(i), g.orOf({g.eq(s, 3), g.eq(s, 7)})));
       },
       false, {{3, 3}, {7, 7}}},
      {"or(interval_contains(range(0, 10), I), interval_contains(range(20, 30), I))",
       [](Graph& g, PNode i) {
         g.constraint(g.orOf({g.boolean(kind::kIntervalContains, {g.range(0, 10), i}),
                              g.boolean(kind::kIntervalContains, {g.range(20, 30), i})}));
       },
       true, {{0, 10}, {20, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    // x has a finite range in the model, but the expected window still runs from 50 to plus
    // infinity: it is not cut down to 100.
    g.x.setBounds({-100, 100});
    // The interval is added to every graph, also for the case that only mentions x, and it is
    // optional.
    const PNode i = g.interval();
    c.build(g, i);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    ASSERT_EQ(withinNodes(condenser).size(), 1u);
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    // The translator translates at construction. (The hand-built graph
    // keeps the default restriction marks on every node, so the inner
    // comparisons are translated too; only the within constraints count.)
    SchedulingTranslator translator(nullptr, condenser, model, {});
    // Both are filled while walking the constraints. Counting the matches makes sure that the set
    // examined afterwards belongs to the only within constraint.
    const SConstantIntervalSet* set = nullptr;
    std::size_t withins = 0;
    for (SConstraint* ct : model->constraints) {
      if (const auto* w = dynamic_cast<const SIntegerWithinCt*>(ct)) {
        EXPECT_FALSE(c.intervalForm);
        set = w->set;
        ++withins;
      }
      if (const auto* w = dynamic_cast<const SIntervalWithinCt*>(ct)) {
        EXPECT_TRUE(c.intervalForm);
        // The engine variable is reached in two steps: the condenser turns the key into its index,
        // and the translator turns that index into the engine's interval.
        EXPECT_EQ(w->interval, translator.intervalVarOf(condenser.intervalVarOf(SCondenser::VarKey(i))));
        set = w->set;
        ++withins;
      }
    }
    ASSERT_EQ(withins, 1u);
    // Stops the case before the pointer is used, in case the constraint was built without a set.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->intervals, c.windows);
  }
}

}  // namespace swithin_test
}  // namespace vorlan
