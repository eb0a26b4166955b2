/*
 * Checks the Graphviz text that DotExporter writes for small models, either as a whole or by
 * picking out node lines by their label. Graph builds a model from the operands up, and its dot()
 * closes and exports it. One node line can stand for several expressions that look alike: the
 * number in parentheses counts those expressions, while the number on an edge counts operand
 * links. The models are therefore shaped so that expressions merge or stay apart for one known
 * reason.
 */
#include "io/DotExporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "DocumentTestSolver.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace dot_exporter_test {

const std::string kHeader =
    "digraph {\n"
    "node [ style=filled , fixedsize=shape, width=1.2, height=0.6]\n"
    "graph [ splines=true ]\n";

// Builds a model through the solver that owns it. The helpers return the expression's index, so
// calls can be nested, with operands created before the expression that takes them.
class Graph {
public:
  BModel& model() { return solver.model(); }
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands = {}) {
    const std::uint32_t e = model().createExpression(code);
    for (const std::uint32_t x : operands) model().addOperand(e, x);
    return e;
  }
  std::uint32_t boolean() { return node(op::kBool); }
  std::uint32_t integer(std::int64_t value) { return model().intConstant(value); }
  std::uint32_t objective(std::uint32_t e) {
    model().addObjective(e, ObjectiveDirection::Minimize);
    return e;
  }
  std::uint32_t constraint(std::uint32_t e) {
    model().addConstraint(e);
    return e;
  }
  // Closes the model (so that every expression has its type) and writes
  // the graph.
  std::string dot() {
    // A model without an objective is exported still open, which is how the empty model gets
    // through, and a model already closed is not closed again.
    if (!model().closed() && !model().objectives().empty()) solver.close();
    std::ostringstream out;
    DotExporter(model(), out).write();
    return out.str();
  }
  DocumentTestSolver solver;
};

// The node lines whose label starts with `label` followed by the line
// break of a Graphviz label.
std::vector<std::string> nodeLines(const std::string& graph, const std::string& label) {
  std::vector<std::string> lines;
  std::istringstream in(graph);
  std::string line;
  // The doubled backslash puts a backslash and an n in the marker, as the DOT text has them, so a
  // node stays on one line for getline. Including them makes the label match in full: "const" does
  // not pick up "constArray".
  const std::string marker = " [ label=\"" + label + "\\n";
  while (std::getline(in, line)) {
    if (line.find(marker) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(DotExporterTest, EmptyModelGivesTheHeaderAndTheClosingBrace) {
  Graph g;
  EXPECT_EQ(g.dot(), kHeader + "}\n");
}

TEST(DotExporterTest, ThreeBooleansUnderOneSummedObjective) {
  Graph g;
  const std::uint32_t a = g.boolean();
  const std::uint32_t b = g.boolean();
  const std::uint32_t c = g.boolean();
  // The three booleans have the same operator and the same user, so they share n0 with a count of
  // 3, and the edge from the sum carries all three links.
  g.objective(g.node(op::kSum, {a, b, c}));
  EXPECT_EQ(g.dot(), kHeader +
                         "n0 [ label=\"bool\\n( 3 ) \", color=\"/set310/1\", shape=star, peripheries=1 ];\n"
                         "n1 [ label=\"sum\\n( 1 ) \\nobjective \", color=\"/set310/2\", shape=box, peripheries=3 ];\n"
                         "n1 -> n0[ label = \"3\"];\n"
                         "}\n");
}

TEST(DotExporterTest, OperandTakenTwiceCountsTwoLinks) {
  Graph g;
  const std::uint32_t x = g.boolean();
  const std::uint32_t y = g.boolean();
  // Both operands of the product are x, so the edge from n2 reads 2 although n0 stands for a
  // single expression.
  g.objective(g.node(op::kSum, {g.node(op::kProd, {x, x}), y}));
  const std::string graph = g.dot();
  // bool n0 (x) and n1 (y) differ in their users; prod n2, sum n3.
  EXPECT_EQ(graph, kHeader +
                       "n0 [ label=\"bool\\n( 1 ) \", color=\"/set310/1\", shape=star, peripheries=1 ];\n"
                       "n1 [ label=\"bool\\n( 1 ) \", color=\"/set310/1\", shape=star, peripheries=1 ];\n"
                       "n2 [ label=\"prod\\n( 1 ) \", color=\"/set310/2\", shape=box, peripheries=1 ];\n"
                       "n3 [ label=\"sum\\n( 1 ) \\nobjective \", color=\"/set310/2\", shape=box, peripheries=3 ];\n"
                       "n2 -> n0[ label = \"2\"];\n"
                       "n3 -> n1[ label = \"1\"];\n"
                       "n3 -> n2[ label = \"1\"];\n"
                       "}\n");
}

// Two sums of one level merge when their users have the same signatures,
// whatever the number of users, and stay apart when a user's operator
// differs.
TEST(DotExporterTest, ExpressionsMergeWhenTheirUsersLookAlike) {
  // One variation of the model below: secondUser is the operator that constrains the second sum,
  // extraUser gives the first sum one more constraint, and sums holds the text expected in each
  // sum line, in output order.
  struct Case {
    const char* name;
    std::uint8_t secondUser;
    bool extraUser;
    std::vector<std::string> sums;
  };
  const std::string one = "( 1 ) \", color=\"/set310/2\", shape=box, peripheries=1 ];";
  const std::string two = "( 2 ) \", color=\"/set310/2\", shape=box, peripheries=1 ];";
  const std::vector<Case> cases = {
      {"same users", op::kLeq, false, {"sum\\n" + two}},
      {"same signatures, more users", op::kLeq, true, {"sum\\n" + two}},
      {"users of another operator", op::kGeq, false, {"sum\\n" + one, "sum\\n" + one}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const std::uint32_t x = g.boolean();
    const std::uint32_t y = g.boolean();
    const std::uint32_t z = g.boolean();
    const std::uint32_t first = g.node(op::kSum, {x, y});
    const std::uint32_t second = g.node(op::kSum, {y, z});
    // Both comparisons take this same constant, so their right-hand sides cannot be what keeps the
    // sums apart.
    const std::uint32_t three = g.integer(3);
    g.constraint(g.node(op::kLeq, {first, three}));
    g.constraint(g.node(c.secondUser, {second, three}));
    // The first sum now has two users against one for the second, but both are kLeq, so the sums
    // are still expected to merge.
    if (c.extraUser) g.constraint(g.node(op::kLeq, {first, g.integer(2)}));
    // dot() closes the model when it has an objective. Putting it on x adds no user to either sum,
    // which would disturb the comparison.
    g.objective(x);
    const std::vector<std::string> lines = nodeLines(g.dot(), "sum");
    ASSERT_EQ(lines.size(), c.sums.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Searches for part of the line because the node number in front of the label is not what is
      // tested here.
      EXPECT_NE(lines[i].find(c.sums[i]), std::string::npos) << lines[i];
    }
  }
}

// An integer decision sits one level above its bound constants: a sum over
// it is one level above a sum over booleans, and the two do not merge.
TEST(DotExporterTest, IntegerDecisionsSitAboveTheirBounds) {
  for (const bool integerDecision : {false, true}) {
    SCOPED_TRACE(integerDecision);
    Graph g;
    const std::uint32_t x = g.boolean();
    const std::uint32_t y = g.boolean();
    const std::uint32_t z = g.boolean();
    // The constants 0 and 1 are at the bottom, this decision is one level up, and the second sum
    // is then at level 2 while the first stays at level 1. With a boolean here, both sums are at
    // level 1.
    const std::uint32_t w = integerDecision ? g.node(op::kInt, {g.integer(0), g.integer(1)}) : g.boolean();
    const std::uint32_t first = g.node(op::kSum, {x, y});
    const std::uint32_t second = g.node(op::kSum, {w, z});
    g.objective(g.node(op::kSum, {first, second}));
    const std::vector<std::string> sums = nodeLines(g.dot(), "sum");
    std::vector<std::string> counts;
    // Cuts out the five characters of a count such as "( 2 )", which is enough for counts of one
    // digit.
    for (const std::string& line : sums) counts.push_back(line.substr(line.find("( "), 5));
    // The last entry is the objective sum on top. With four booleans the two lower sums share a
    // line counting 2; with the integer decision the three sums have a line each.
    const std::vector<std::string> expected =
        integerDecision ? std::vector<std::string>{"( 1 )", "( 1 )", "( 1 )"} : std::vector<std::string>{"( 2 )", "( 1 )"};
    EXPECT_EQ(counts, expected);
  }
}

TEST(DotExporterTest, ObjectiveAndConstraintAtOnce) {
  Graph g;
  const std::uint32_t x = g.boolean();
  const std::uint32_t negation = g.node(op::kNot, {x});
  g.constraint(negation);
  // The same expression takes both roles and must still give one line. It names both, and has the
  // 3 peripheries of an objective, not the 2 that the xor constraint has in the next test.
  g.objective(negation);
  const std::vector<std::string> lines = nodeLines(g.dot(), "not");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "n1 [ label=\"not\\n( 1 ) \\nobjective constraint \", color=\"/set310/1\", shape=hexagon, "
            "peripheries=3 ];");
}

// Colour by value type and shape by operator, one expression each.
TEST(DotExporterTest, ColoursFollowValueTypesAndShapesFollowOperators) {
  struct Case {
    const char* label;
    std::string attributes;
  };
  Graph g;
  const std::uint32_t x = g.boolean();
  const std::uint32_t flt = g.node(op::kFloat, {g.model().doubleConstant(0.5), g.model().doubleConstant(2.5)});
  const std::uint32_t interval = g.node(op::kInterval, {g.integer(0), g.integer(9)});
  const std::uint32_t list = g.node(op::kList, {g.integer(4)});
  const double values[] = {1.5, 2.5};
  // Nothing takes the array as an operand, yet it must still get a node line.
  g.model().createDoubleConstArray(values, 2);
  const std::uint32_t argument = g.node(op::kArgument);
  // The argument is both the lambda's first operand and the input of its body, which ties the two
  // together.
  const std::uint32_t lambda = g.node(op::kLambdaFunction, {argument, g.node(op::kAbs, {argument})});
  const std::uint32_t unused = g.node(op::kArgument);
  // This lambda is the operand of nothing. Its body uses kDist so that it adds no second kAbs
  // expression, as the table below expects exactly one "abs" line.
  g.node(op::kLambdaFunction, {unused, g.node(op::kDist, {unused, g.integer(4)})});
  g.constraint(g.node(op::kXor, {x, g.node(op::kNeq, {flt, g.model().doubleConstant(1.5)})}));
  // The inner sum over the list is what uses the first lambda, so that lambda gets its function
  // type when the model is closed.
  g.objective(g.node(op::kSum, {g.node(op::kStart, {interval}), g.node(op::kCount, {list}),
                                g.node(op::kSum, {list, lambda})}));
  const std::string graph = g.dot();
  const std::vector<Case> cases = {
      {"bool", "color=\"/set310/1\", shape=star, peripheries=1"},
      {"float", "color=\"/set310/3\", shape=star, peripheries=1"},
      {"interval", "color=\"/set310/4\", shape=box, peripheries=1"},
      {"list", "color=\"/set310/5\", shape=box, peripheries=1"},
      {"constArray", "color=\"/set310/6\", shape=box, peripheries=1"},
      // A lambda's body has no single type: its record stays untyped.
      {"abs", "color=\"/set310/9\", shape=box, peripheries=1"},
      {"neq", "color=\"/set310/1\", shape=diamond, peripheries=1"},
      {"xor", "color=\"/set310/1\", shape=hexagon, peripheries=2"},
      {"start", "color=\"/set310/2\", shape=box, peripheries=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> lines = nodeLines(graph, c.label);
    ASSERT_EQ(lines.size(), 1u) << graph;
    EXPECT_NE(lines[0].find(c.attributes), std::string::npos) << lines[0];
  }
  // The used lambda has the function type; the unused one stays untyped.
  const std::vector<std::string> lambdas = nodeLines(graph, "lambdaFunction");
  ASSERT_EQ(lambdas.size(), 2u) << graph;
  EXPECT_NE(lambdas[0].find("color=\"/set310/8\", shape=box"), std::string::npos) << lambdas[0];
  EXPECT_NE(lambdas[1].find("color=\"/set310/9\", shape=box"), std::string::npos) << lambdas[1];
  const std::vector<std::string> constants = nodeLines(graph, "const");
  // Without this check the loop would pass on an empty list, having tested nothing.
  ASSERT_FALSE(constants.empty());
  for (const std::string& line : constants) EXPECT_NE(line.find("shape=ellipse"), std::string::npos) << line;
}

// Refuses every character, as a full disk does.
class RefusingBuffer : public std::streambuf {
protected:
  // No buffer area is set, so characters written to the stream arrive here, and returning eof
  // reports the failure that makes the stream set its bad bit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(DotExporterTest, FailedWritesLeaveTheGivenStreamBad) {
  Graph g;
  g.objective(g.boolean());
  // Closed by hand because Graph::dot() writes to a stream of its own, while this test needs to
  // pass the refusing one.
  g.solver.close();
  RefusingBuffer buffer;
  std::ostream out(&buffer);
  DotExporter(g.model(), out).write();
  // write() is expected to return normally, so the state of the caller's stream is how the failure
  // is noticed.
  EXPECT_TRUE(out.bad());
}

}  // namespace dot_exporter_test
}  // namespace vorlan
