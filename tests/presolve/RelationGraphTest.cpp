/*
 * Checks how a RelationGraph reduces and prints relations between terms, where a term is a node
 * seen as its value, size, start, end or presence. Each test builds a small PDag, fills the
 * relation lists by hand, runs one operation and compares what is left, or its text, with literal
 * expectations. Node indexes follow the order of addNode calls and show up both in the sort order
 * and in texts such as "#2 integer(  )", so adding or moving a node in a test changes its expected
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "presolve/RelationGraph.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace relation_graph_test {

// Stands for an offset or bound that carries no information: the tests expect normalization to
// drop such an entry without letting it displace a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Members are initialized in declaration order, so dag has to stay first and the nodes get the
// indexes a = 0, b = 1, x = 2. The filter masks and expected texts below depend on these numbers.
struct Graph {
  PDag dag;
  PNode a = dag.addNode(kind::kInterval, subvalue::kInt);
  PNode b = dag.addNode(kind::kInterval, subvalue::kInt);
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
};

RelationTerm term(std::int32_t kind, PNode node) { return {kind, node}; }

// Reads as first + offset <= second, so a larger offset is the stronger statement: x + 4 <= s
// implies x + 1 <= s.
DifferenceRelation inequality(RelationTerm first, double offset, RelationTerm second) {
  return {first, second, offset, DifferenceRelation::kLessEq};
}

// Bounds the value term of the node. A bound on another term kind, such as the size, has to be
// written out as an initializer list.
BoundRelation bound(PNode node, double value, std::int32_t op) { return {term(RelationTerm::kValue, node), value, op}; }

// Seven inequalities share four ordered pairs. For (endA, startB) the offsets 0, 3 and NaN leave
// 3, and for (x, startA) 1 and 4 leave 4. (startB, endA) is a pair of its own because the order of
// the terms counts, so its -2 survives.
TEST(RelationGraphTest, NormalizeDifferencesKeepsTheLargestOffsetPerOrderedPairOfTerms) {
  Graph g;
  const RelationTerm endA = term(RelationTerm::kEnd, g.a);
  const RelationTerm startA = term(RelationTerm::kStart, g.a);
  const RelationTerm startB = term(RelationTerm::kStart, g.b);
  const RelationTerm x = term(RelationTerm::kValue, g.x);
  RelationGraph relations;
  relations.inequalities = {inequality(x, 1, startA),    inequality(endA, 0, startB),   inequality(startB, -2, endA),
                            inequality(endA, 3, startB), inequality(startA, 7, startB), inequality(endA, kNaN, startB),
                            inequality(x, 4, startA)};
  relations.equalities = {{x, startB, 2, DifferenceRelation::kEqual}, {x, startB, 5, DifferenceRelation::kEqual}};
  relations.normalizeDifferences();

  struct Expected {
    RelationTerm first;
    double offset;
    RelationTerm second;
  };
  // By first term (node index, kind), then second term.
  const std::vector<Expected> expected = {{startA, 7, startB}, {endA, 3, startB}, {startB, -2, endA}, {x, 4, startA}};
  // Stops the test on a wrong size, since the loop below indexes both vectors by the expected
  // length.
  ASSERT_EQ(relations.inequalities.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(relations.inequalities[i].first, expected[i].first) << i;
    EXPECT_EQ(relations.inequalities[i].second, expected[i].second) << i;
    EXPECT_EQ(relations.inequalities[i].offset, expected[i].offset) << i;
  }
  // Equalities go through the same reduction: offsets 2 and 5 on one pair leave the larger.
  ASSERT_EQ(relations.equalities.size(), 1u);
  EXPECT_EQ(relations.equalities[0].offset, 5);
}

// Tightest means the largest lower bound and the smallest upper bound: 2, 5 and NaN leave 5, while
// 9, 4 and NaN leave 4. Of the equal bounds 3 and 6 the larger stays.
TEST(RelationGraphTest, NormalizeBoundsKeepsTheTightestBoundPerTerm) {
  Graph g;
  RelationGraph relations;
  relations.lowerBounds = {bound(g.x, 2, BoundRelation::kAtLeast), bound(g.a, 1, BoundRelation::kAtLeast),
                           bound(g.x, 5, BoundRelation::kAtLeast), bound(g.x, kNaN, BoundRelation::kAtLeast)};
  relations.upperBounds = {bound(g.x, 9, BoundRelation::kAtMost), bound(g.x, 4, BoundRelation::kAtMost),
                           bound(g.x, kNaN, BoundRelation::kAtMost)};
  relations.equalBounds = {bound(g.x, 3, BoundRelation::kEqual), bound(g.x, 6, BoundRelation::kEqual)};
  // A size bound is a term of its own, beside the value bound of the node.
  relations.lowerBounds.push_back({term(RelationTerm::kSize, g.x), 0, BoundRelation::kAtLeast});
  relations.normalizeBounds();

  // One entry each for the value of a, the value of x and the size of x. The bound on a was added
  // second but comes first, since the result is ordered by node index and then by term kind, value
  // before size.
  ASSERT_EQ(relations.lowerBounds.size(), 3u);
  EXPECT_EQ(relations.lowerBounds[0].term.node, g.a);
  EXPECT_EQ(relations.lowerBounds[1].term, term(RelationTerm::kValue, g.x));
  EXPECT_EQ(relations.lowerBounds[1].value, 5);
  EXPECT_EQ(relations.lowerBounds[2].term, term(RelationTerm::kSize, g.x));
  ASSERT_EQ(relations.upperBounds.size(), 1u);
  EXPECT_EQ(relations.upperBounds[0].value, 4);
  ASSERT_EQ(relations.equalBounds.size(), 1u);
  EXPECT_EQ(relations.equalBounds[0].value, 6);
}

// The mask is indexed by node index and an index beyond its end counts as false. The offsets 1 to
// 4 are all different, so they identify which relations survived.
TEST(RelationGraphTest, KeepFirstTermsInFiltersByTheFirstNodeAndKeepsTheOrder) {
  Graph g;
  const RelationTerm x = term(RelationTerm::kValue, g.x);
  const RelationTerm endA = term(RelationTerm::kEnd, g.a);
  const RelationTerm startB = term(RelationTerm::kStart, g.b);
  std::vector<DifferenceRelation> relations = {inequality(x, 1, endA), inequality(endA, 2, startB),
                                               inequality(startB, 3, x), inequality(x, 4, startB)};
  // Node a (index 0) and x (index 2, past the end of the set) are out.
  RelationGraph::keepFirstTermsIn(relations, {false, true});
  // The relation with offset 4 also mentions b, but as its second term, which does not save it.
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(relations[0].offset, 3);

  // The filter works in place and has already shortened the vector, so the input is set up again.
  // This mask admits x alone, and offsets 1 and 4 must keep their relative order.
  relations = {inequality(x, 1, endA), inequality(endA, 2, startB), inequality(x, 4, startB)};
  RelationGraph::keepFirstTermsIn(relations, {false, false, true});
  ASSERT_EQ(relations.size(), 2u);
  EXPECT_EQ(relations[0].offset, 1);
  EXPECT_EQ(relations[1].offset, 4);
}

// The nodes are created in the order of their expected numbers, #0 to #7. Operands are printed as
// index and kind without their own operands, which keeps the text of a node to one level.
TEST(RelationGraphTest, NodeTextShowsTheConstantPartOperandsAndDataSet) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.addOperand(x);
  sum.addOperand(y);
  dag.setValue(sum.index, 5);
  PNode scaled = dag.addNode(kind::kScalarSum, subvalue::kFloat);
  scaled.addOperand(x);
  // Coefficients pair up with operands by position, so this one is printed in front of x as "2 #0
  // integer".
  scaled.addCoefficient(2);
  // 0.1 has no exact double, and the expected text shows it with 17 significant digits.
  dag.setValue(scaled.index, 0.1);
  PNode wide = dag.addNode(kind::kMax, subvalue::kInt);
  // Operands alternate x, y over eight places. The text keeps the first three and the last three
  // and puts "..." in place of the two in the middle.
  for (int i = 0; i < 8; ++i) wide.addOperand(i % 2 == 0 ? x : y);
  dag.setValue(wide.index, -3);
  // A constant without operands is printed alone, with no trailing comma.
  PNode lonely = dag.addNode(kind::kMin, subvalue::kInt);
  dag.setValue(lonely.index, 7);
  const PNode contains = dag.addNode(kind::kContains, subvalue::kBool);
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);  // carries a data set

  struct Case {
    PNode node;
    const char* text;
  };
  const Case cases[] = {
      {x, "#0 integer(  )"},
      {sum, "#2 sum( 5, #0 integer, #1 integer )"},
      {scaled, "#3 scalar_sum( 0.10000000000000001, 2 #0 integer )"},
      {wide,
       "#4 max( -3, #0 integer, #1 integer, #0 integer, ..., #1 integer, "
       "#0 integer, #1 integer )"},
      {lonely, "#5 min( 7 )"},
      {contains, "#6 contains(  )"},
      {list, "#7 list(  ){ domain_size = 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(relationNodeText(c.node), c.text);
}

// The expected texts are assembled from the node texts a and x, so the test is about what
// surrounds them: the term wrapper, the sign of the offset and the operator.
TEST(RelationGraphTest, RelationTextsNameTheTermsAndWriteTheOffsetSign) {
  Graph g;
  const std::string a = "#0 interval(  )";
  const std::string x = "#2 integer(  )";
  struct TermCase {
    std::int32_t kind;
    std::string text;
  };
  // A value term is the bare node text; the other kinds wrap it in their name.
  const TermCase terms[] = {{RelationTerm::kValue, a},
                            {RelationTerm::kSize, "SIZE(" + a + ")"},
                            {RelationTerm::kStart, "START(" + a + ")"},
                            {RelationTerm::kEnd, "END(" + a + ")"},
                            {RelationTerm::kPresence, "PRESENCE(" + a + ")"}};
  for (const TermCase& c : terms) EXPECT_EQ(relationTermText(term(c.kind, g.a)), c.text);

  const RelationTerm endA = term(RelationTerm::kEnd, g.a);
  const RelationTerm vx = term(RelationTerm::kValue, g.x);
  // A negative offset becomes a minus sign and its magnitude, and a zero offset vanishes. Offsets
  // are printed in a shorter form than node constants: 1e6 reads 1e+06.
  EXPECT_EQ(relationText(inequality(endA, -2.5, vx)), "END(" + a + ") - 2.5 <= " + x);
  EXPECT_EQ(relationText(inequality(endA, 3, vx)), "END(" + a + ") + 3 <= " + x);
  EXPECT_EQ(relationText(inequality(endA, 0, vx)), "END(" + a + ") <= " + x);
  EXPECT_EQ(relationText(DifferenceRelation{vx, endA, 1e6, DifferenceRelation::kEqual}),
            x + " + 1e+06 == END(" + a + ")");
  EXPECT_EQ(relationText(bound(g.x, 5, BoundRelation::kEqual)), x + " == 5");
  EXPECT_EQ(relationText(bound(g.x, 0.25, BoundRelation::kAtMost)), x + " <= 0.25");
  EXPECT_EQ(relationText(bound(g.x, -std::numeric_limits<double>::infinity(), BoundRelation::kAtLeast)),
            x + " >= -inf");
}

// Relations that agree in term kinds, operator and node shapes are printed once, through the first
// of them, with a count of the others. Offsets and node indexes do not separate groups.
TEST(RelationGraphTest, ToStringFoldsRelationsOfTheSameShape) {
  PDag dag;
  std::vector<PNode> intervals;
  for (int i = 0; i < 20; ++i) intervals.push_back(dag.addNode(kind::kInterval, subvalue::kInt));
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  // No constant is set on this node, yet its text shows one: "sum( 0, #20 integer )".
  PNode shifted = dag.addNode(kind::kSum, subvalue::kInt);
  shifted.addOperand(x);
  RelationGraph relations;
  for (int i = 0; i < 10; ++i) {
    // Ten relations on different intervals with offsets 0 to 9 fold into one line. The first has
    // offset 0, so the line shows no offset and ends in [+9 relations].
    relations.inequalities.push_back(
        inequality(term(RelationTerm::kEnd, intervals[2 * i]), i, term(RelationTerm::kStart, intervals[2 * i + 1])));
  }
  // Another term kind, another operator, another shape: groups of their own.
  relations.inequalities.push_back(
      inequality(term(RelationTerm::kStart, intervals[0]), 0, term(RelationTerm::kStart, intervals[1])));
  relations.equalities.push_back({term(RelationTerm::kEnd, intervals[0]), term(RelationTerm::kStart, intervals[1]), 0,
                                  DifferenceRelation::kEqual});
  // These two differ in their offset alone and fold, giving [+1 relations].
  relations.inequalities.push_back(inequality(term(RelationTerm::kValue, x), 0, term(RelationTerm::kValue, shifted)));
  relations.inequalities.push_back(inequality(term(RelationTerm::kValue, x), 1, term(RelationTerm::kValue, shifted)));
  relations.lowerBounds.push_back(bound(x, 2, BoundRelation::kAtLeast));
  relations.upperBounds.push_back(bound(x, 9, BoundRelation::kAtMost));
  // Same operator as the bound on x, but a sum instead of an integer, so it gets its own line.
  relations.upperBounds.push_back(bound(shifted, 4, BoundRelation::kAtMost));

  // Bounds come first, then inequalities, then equalities, and within a list the groups follow
  // their first member. The equality was added before the last two inequalities and is still
  // printed after them.
  const std::string text = relations.toString();
  const std::string expected =
      "#20 integer(  ) >= 2\n"
      "#20 integer(  ) <= 9\n"
      "#21 sum( 0, #20 integer ) <= 4\n"
      "END(#0 interval(  )) <= START(#1 interval(  )) [+9 relations]\n"
      "START(#0 interval(  )) <= START(#1 interval(  ))\n"
      "#20 integer(  ) <= #21 sum( 0, #20 integer ) [+1 relations]\n"
      "END(#0 interval(  )) == START(#1 interval(  ))\n";
  EXPECT_EQ(text, expected);
  // An empty graph gives an empty string, without a stray newline.
  EXPECT_EQ(RelationGraph().toString(), "");
}

}  // namespace
}  // namespace vorlan
