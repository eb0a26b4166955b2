// The fixed-position rules and the count-term rule over lists and sets:
// each shape below is built alone in a graph, every rule runs on it, and
// the records are compared with those the shape should give (none for the
// shapes a rule must not take).
#include "presolve/routing/RoutingPatterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace routing_patterns_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
// The value expected when a constant is NaN: the "L[1] == NaN" case wants this number in the
// match, so a NaN must give one fixed integer rather than make the rule skip the equality.
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

// A fresh graph for one shape, holding two lists before anything else is built. Member order
// matters: b is constructed on dag, and both lists are made through b, so dag must stay first and
// b second.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode list = rewrite_test::namedList(b, "L", 8);
  // The second list lets a case use the count of a list other than the one indexed, which must not
  // pass for a position from the end.
  PNode other = rewrite_test::namedList(b, "M", 8);

  PNode at(PNode l, PNode position) { return b.op(kind::kAt, kI, {l, position}); }
  PNode eq(PNode x, PNode y) { return b.op(kind::kEq, kB, {x, y}); }
  // The list is the first operand and the value sought the second, so indexOf(L, 7) == 3 says the
  // same as L[3] == 7.
  PNode indexOf(PNode l, PNode value) { return b.op(kind::kIndexOf, kI, {l, value}); }
  PNode count(PNode l) { return b.op(kind::kCount, kI, {l}); }
  // count(l) + k.
  PNode fromEnd(PNode l, double k) { return b.op(kind::kSum, kI, {count(l)}, k, {}); }
  // A call adds a decision to the graph, so a case that needs the same set in both the sum and the
  // expected terms keeps the node in a local instead of calling this twice.
  PNode set(const std::string& name) { return b.named(addCollectionDecision(dag, kind::kSet, 8), name); }
};

// --- fixed positions ---------------------------------------------------------------

struct FixedCase {
  std::string shape;
  std::function<PNode(Graph&)> build;  // the equality, or the node the rules must not take
  // No case in the table sets both this and fromBack; when both are false, neither rule may record
  // anything.
  bool fromFront;                      // recorded by the front rule (else by none or the end rule)
  bool fromBack;                       // recorded by the end rule
  // Zero-based. From the back it counts from the last item, so count(L) - 1 is position 0 and
  // count(L) - 3 is position 2: for count(L) + k the position is -k - 1. When no match is expected
  // the 0 is only a filler and is not compared.
  std::int64_t position;
  std::int64_t value;
};

// Each equality is tried with its sides in both orders and through both at and indexOf, because
// the rules must reduce all of these forms to the same list, position and value.
TEST(RoutingPatternsTest, FixedPositionsFromTheFrontAndFromTheBack) {
  const std::vector<FixedCase> cases = {
      {"L[3] == 7", [](Graph& g) { return g.eq(g.at(g.list, g.b.constant(3)), g.b.constant(7)); }, true, false, 3, 7},
      {"7 == L[3]", [](Graph& g) { return g.eq(g.b.constant(7), g.at(g.list, g.b.constant(3))); }, true, false, 3, 7},
      {"indexOf(L, 7) == 3", [](Graph& g) { return g.eq(g.indexOf(g.list, g.b.constant(7)), g.b.constant(3)); }, true,
       false, 3, 7},
      {"3 == indexOf(L, 7)", [](Graph& g) { return g.eq(g.b.constant(3), g.indexOf(g.list, g.b.constant(7))); }, true,
       false, 3, 7},
      // Constants round to the nearest integer, halves up.
      {"L[2.5] == 6.4", [](Graph& g) { return g.eq(g.at(g.list, g.b.constant(2.5)), g.b.constant(6.4)); }, true, false,
       3, 6},
      {"L[1] == NaN", [](Graph& g) { return g.eq(g.at(g.list, g.b.constant(1)), g.b.constant(rewrite_test::kNaN)); },
       true, false, 1, kSmallest},
      {"L[count(L) - 1] == 7", [](Graph& g) { return g.eq(g.at(g.list, g.fromEnd(g.list, -1)), g.b.constant(7)); },
       false, true, 0, 7},
      {"7 == L[count(L) - 2]", [](Graph& g) { return g.eq(g.b.constant(7), g.at(g.list, g.fromEnd(g.list, -2))); },
       false, true, 1, 7},
      {"indexOf(L, 5) == count(L) - 3",
       [](Graph& g) { return g.eq(g.indexOf(g.list, g.b.constant(5)), g.fromEnd(g.list, -3)); }, false, true, 2, 5},
      {"count(L) - 1 == indexOf(L, 5)",
       [](Graph& g) { return g.eq(g.fromEnd(g.list, -1), g.indexOf(g.list, g.b.constant(5))); }, false, true, 0, 5},
      // Not a fixed position: a decision position or value, another list's
      // count, another relation.
      {"L[x] == 7", [](Graph& g) { return g.eq(g.at(g.list, g.b.integer("x", 0, 7)), g.b.constant(7)); }, false, false,
       0, 0},
      {"L[3] == y", [](Graph& g) { return g.eq(g.at(g.list, g.b.constant(3)), g.b.integer("y", 0, 7)); }, false, false,
       0, 0},
      {"L[count(M) - 1] == 7", [](Graph& g) { return g.eq(g.at(g.list, g.fromEnd(g.other, -1)), g.b.constant(7)); },
       false, false, 0, 0},
      {"indexOf(L, 7) == L[2]",
       [](Graph& g) { return g.eq(g.indexOf(g.list, g.b.constant(7)), g.at(g.list, g.b.constant(2))); }, false, false,
       0, 0},
      {"L[3] != 7",
       [](Graph& g) { return g.b.op(kind::kNeq, kB, {g.at(g.list, g.b.constant(3)), g.b.constant(7)}); }, false,
       false, 0, 0},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.shape);
    // Built anew for each case, so nodes of an earlier shape cannot add matches to this one.
    Graph g;
    const PNode root = c.build(g);
    std::vector<FixedPositionMatch> front;
    std::vector<FixedPositionMatch> back;
    // Both rules share one matcher, so each shape is also shown to the rule that should ignore it.
    // The result vectors are declared before the matcher and so outlive it.
    PMatcher matcher(g.dag);
    addFixedPositionRule(matcher, front);
    addFixedPositionFromEndRule(matcher, back);
    // The vectors are read only after this call, which runs the registered rules over the graph.
    matcher.matchAll();
    // A fatal check, so a wrong count ends the whole test here and the remaining cases do not run.
    ASSERT_EQ(front.size(), c.fromFront ? 1u : 0u);
    ASSERT_EQ(back.size(), c.fromBack ? 1u : 0u);
    // After the size checks this visits the single expected match. For a shape that matches
    // nothing it walks back, which is empty by then, so no field is compared.
    for (const FixedPositionMatch& m : c.fromFront ? front : back) {
      EXPECT_EQ(m.root, root);
      EXPECT_EQ(m.list, g.list);
      EXPECT_EQ(m.position, c.position);
      EXPECT_EQ(m.value, c.value);
    }
  }
}

// Several equalities in one graph: a rule must record all of its matches, in the order the nodes
// were created, and leave those of the other rule alone.
TEST(RoutingPatternsTest, EveryFixedPositionOfAGraphIsRecordedInNodeOrder) {
  Graph g;
  const PNode first = g.eq(g.at(g.list, g.b.constant(0)), g.b.constant(4));
  // In the indexOf form the roles swap: the constant inside the call, 2, is the value, and the one
  // compared with it, 5, is the position.
  const PNode second = g.eq(g.indexOf(g.other, g.b.constant(2)), g.b.constant(5));
  // Reads as M[count(M) - 1] == 1, so the end rule should give position 0 and value 1, and the
  // front rule should pass over it.
  const PNode third = g.eq(g.b.constant(1), g.at(g.other, g.fromEnd(g.other, -1)));
  std::vector<FixedPositionMatch> front;
  std::vector<FixedPositionMatch> back;
  PMatcher matcher(g.dag);
  addFixedPositionRule(matcher, front);
  addFixedPositionFromEndRule(matcher, back);
  matcher.matchAll();
  ASSERT_EQ(front.size(), 2u);
  EXPECT_EQ(front[0].root, first);
  EXPECT_EQ(front[0].list, g.list);
  EXPECT_EQ(front[0].position, 0);
  EXPECT_EQ(front[0].value, 4);
  EXPECT_EQ(front[1].root, second);
  EXPECT_EQ(front[1].list, g.other);
  EXPECT_EQ(front[1].position, 5);
  EXPECT_EQ(front[1].value, 2);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].root, third);
  EXPECT_EQ(back[0].list, g.other);
  EXPECT_EQ(back[0].position, 0);
  EXPECT_EQ(back[0].value, 1);
}

// --- count terms over lists and sets ---------------------------------------------------

struct CountCase {
  std::string shape;
  // Handed to addCountTermsRule as its last argument: 0 asks for counts of lists, 1 for counts of
  // sets.
  int useSets;
  // Builds the sum; fills the collections and coefficients of the terms
  // expected, in operand order (no term expected: no match).
  std::function<PNode(Graph&, std::vector<PNode>&, std::vector<double>&)> build;
};

TEST(RoutingPatternsTest, CountTermsOverListsOrOverSets) {
  const std::vector<CountCase> cases = {
      {"sum(count(L), count(M), 5), lists", 0,
       [](Graph& g, std::vector<PNode>& lists, std::vector<double>& coefs) {
         lists = {g.list, g.other};
         // A plain sum has no coefficients of its own, so each term is expected with 1. The
         // constant 5 gives no term.
         coefs = {1.0, 1.0};
         return g.b.op(kind::kSum, kI, {g.count(g.list), g.count(g.other)}, 5, {});
       }},
      {"2 count(S1) + 3 count(S2), sets", 1,
       [](Graph& g, std::vector<PNode>& sets, std::vector<double>& coefs) {
         const PNode s1 = g.set("S1");
         const PNode s2 = g.set("S2");
         sets = {s1, s2};
         coefs = {2.0, 3.0};
         return g.b.op(kind::kScalarSum, kI, {g.count(s1), g.count(s2)}, 0, {2, 3});
       }},
      {"2 count(L) + 3 count(M), sets asked", 1,
       [](Graph& g, std::vector<PNode>&, std::vector<double>&) {
         // The output vectors are left unnamed and empty, which tells the loop below to expect no
         // match.
         return g.b.op(kind::kScalarSum, kI, {g.count(g.list), g.count(g.other)}, 0, {2, 3});
       }},
      {"2 count(S1) + 3 count(S2), lists asked", 0,
       [](Graph& g, std::vector<PNode>&, std::vector<double>&) {
         return g.b.op(kind::kScalarSum, kI, {g.count(g.set("S1")), g.count(g.set("S2"))}, 0, {2, 3});
       }},
      // Only the terms of the kind asked are kept, in operand order.
      {"x + 4 count(S1) + 6 count(L) + 5 count(S2), sets", 1,
       [](Graph& g, std::vector<PNode>& sets, std::vector<double>& coefs) {
         const PNode s1 = g.set("S1");
         const PNode s2 = g.set("S2");
         sets = {s1, s2};
         coefs = {4.0, 5.0};
         // Coefficients pair with operands by index: x has 1, S1 has 4, L has 6 and S2 has 5.
         // Dropping x and L must not shift the pairing, so the sets keep 4 and 5.
         return g.b.op(kind::kScalarSum, kI, {g.b.integer("x", 0, 9), g.count(s1), g.count(g.list), g.count(s2)}, 0,
                       {1, 4, 6, 5});
       }},
      {"x + 4 count(S1) + 6 count(L) + 5 count(S2), lists", 0,
       [](Graph& g, std::vector<PNode>& lists, std::vector<double>& coefs) {
         lists = {g.list};
         coefs = {6.0};
         return g.b.op(kind::kScalarSum, kI, {g.b.integer("x", 0, 9), g.count(g.set("S1")), g.count(g.list),
                                               g.count(g.set("S2"))},
                       0, {1, 4, 6, 5});
       }},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    std::vector<PNode> collections;
    std::vector<double> coefs;
    const PNode sum = c.build(g, collections, coefs);
    std::vector<CountTermsMatch> out;
    PMatcher matcher(g.dag);
    addCountTermsRule(matcher, out, c.useSets);
    matcher.matchAll();
    // This must come before any access to out[0], since a shape with no expected term leaves out
    // empty.
    if (collections.empty()) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sum, sum);
    // Fatal, because the loop below indexes items by the expected size.
    ASSERT_EQ(out[0].items.size(), collections.size());
    for (std::size_t k = 0; k < collections.size(); ++k) {
      EXPECT_EQ(out[0].items[k].list, collections[k]);
      EXPECT_EQ(out[0].items[k].count.type(), kind::kCount);
      // The recorded count node must be the one taken over this same collection, so that the
      // term's two node fields agree.
      EXPECT_EQ(out[0].items[k].count.operand(0), collections[k]);
      // Exact comparison is fine here, as small whole numbers are held exactly in a double.
      EXPECT_EQ(out[0].items[k].coef, coefs[k]);
    }
  }
}

// --- used indicator ----------------------------------------------------------------

TEST(RoutingPatternsTest, UsedIndicatorIsTheCountTestOfTheList) {
  struct Case {
    const char* shape;
    NodeKind comparison;
    // Whether count(L) is the left operand. With false, kLt and constant 0 the test built is 0 <
    // count(L).
    bool countFirst;
    double constant;
    bool used;
  };
  // A count is a whole number and never negative, so > 0, >= 1 and != 0 all say that the list is
  // not empty. The last three cases differ: >= 2 fails for a list of one item, 0 > count(L) can
  // never hold, and < 1 is true exactly when the list is empty.
  const Case cases[] = {
      {"count(L) > 0", kind::kGt, true, 0, true},        {"0 < count(L)", kind::kLt, false, 0, true},
      {"count(L) >= 1", kind::kGeq, true, 1, true},      {"1 <= count(L)", kind::kLeq, false, 1, true},
      {"count(L) != 0", kind::kNeq, true, 0, true},      {"0 != count(L)", kind::kNeq, false, 0, true},
      {"count(L) >. 0", kind::kDoubleGt, true, 0, true}, {"0 <. count(L)", kind::kDoubleLt, false, 0, true},
      {"count(L) >= 2", kind::kGeq, true, 2, false},     {"0 > count(L)", kind::kGt, false, 0, false},
      {"count(L) < 1", kind::kLt, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Graph g;
    const PNode count = g.count(g.list);
    const PNode k = g.b.constant(c.constant);
    // The operands are swapped but the comparison kind is not, so each mirrored case names its own
    // mirrored kind in the table.
    const PNode test = g.b.op(c.comparison, kB, c.countFirst ? std::vector<PNode>{count, k} : std::vector<PNode>{k, count});
    std::vector<UsedIndicatorMatch> out;
    PMatcher matcher(g.dag);
    addUsedIndicatorRule(matcher, out);
    matcher.matchAll();
    if (!c.used) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    // The match must point at the comparison itself, not at the count node inside it.
    EXPECT_EQ(out[0].indicator, test);
    EXPECT_EQ(out[0].list, g.list);
  }
}

}  // namespace routing_patterns_test
}  // namespace vorlan
