// The arithmetic and function rules of the extractor, one graph per case:
// the node under test is the minimised objective over decisions x0 (float
// in [-4, 4]), x1 (float in [-4, 4]) and x2 (integer in [0, 5]), so the
// model's objective is the node's expression; the rows, the bounds and the
// outcome (a model, an invalid graph or "no model") are compared exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../dff/DffTestBuilder.h"
#include "ExtractionTestSupport.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace operator_extraction_rules_test {

using dff_test_builder::DffTestBuilder;
using extraction_test_support::extract;
using extraction_test_support::joined;
using extraction_test_support::quadraticText;
using extraction_test_support::rowTexts;
using N = DffNodeType;
using Node = std::uint64_t;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NoModel means that extraction stopped at an unsupported operator, whereas Invalid means that the
// graph itself has an undefined value, such as a division by the constant 0.
enum class Outcome { Model, Invalid, NoModel };

// Each case gets its own graph, so no node or bound carries over from one case to the next. The
// three decisions are added first and in this order, which is why the expected texts call them x0,
// x1 and x2, and why x3 there is a variable the extraction has added.
struct Graph {
  DffTestBuilder b;
  Node x0, x1, x2;
  Graph() {
    x0 = b.floatVar(-4, 4);
    x1 = b.floatVar(-4, 4);
    x2 = b.intVar(0, 5);
  }
  Node c(double v) { return b.constant(v); }
  // The meaning of the constants depends on the type. Sum takes one added constant, and Prod one
  // factor. SSum takes a coefficient for each operand and then the constant, so {3, -1, 4} over x0
  // and x1 is 3 x0 - x1 + 4. SMin and SMax use the SSum layout, while Min and Max take one
  // constant that competes with the operands.
  Node add(N type, std::vector<Node> operands, std::vector<double> constants = {}) {
    return b.add(type, operands, constants);
  }
};

// The last three fields are compared only when the outcome is Model, so the other cases leave
// objective and rows empty. The default of 3 variables is the number of decisions in Graph, and a
// case whose extraction adds a variable has to state 4.
struct Case {
  std::string name;
  std::function<Node(Graph&)> build;  // returns the node under test
  Outcome outcome;
  std::string objective;           // the model's objective (outcome Model)
  std::vector<std::string> rows;   // the model's rows (outcome Model)
  std::uint64_t nbVariables = 3;   // the model's variables (outcome Model)
};

// Comparing names instead of enum values makes a failed assertion print words. The default branch
// serves NoModel and gives the function a return on every path.
std::string outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Model: return "model";
    case Outcome::Invalid: return "invalid";
    default: return "no model";
  }
}

// Builds the graph, extracts it and compares from coarse to fine: first the outcome, then the
// abort message or the model's objective, rows and variable count.
void checkCase(const Case& c) {
  Graph g;
  const Node node = c.build(g);
  g.b.objective(node, true);
  const auto run = extract(g.b.build());
  // The invalid flag is tested first, so a run that sets both flags counts as Invalid.
  const Outcome got = run->invalidDff ? Outcome::Invalid : (run->noModel ? Outcome::NoModel : Outcome::Model);
  // A fatal assertion returns from this function only. A wrong outcome therefore never reaches the
  // reads of run->model below, and the calling loop still goes on to its next case.
  ASSERT_EQ(outcomeName(got), outcomeName(c.outcome)) << c.name << "\n" << dff_test_builder::nodesText(*run->dff);
  if (c.outcome == Outcome::NoModel) {
    // The message must name the node under test. An abort at one of its operands would give
    // another type or number and fail the case.
    const std::string expected = "Aborted due to unsupported operator " +
                                 std::string(nodeTypeName(run->dff->nodeType(node))) + " at node " +
                                 std::to_string(node) + "\n";
    // Only the first line of the trace is compared. Without a line break, find returns npos, npos
    // + 1 wraps to 0 and the text compared is empty, so the check fails instead of passing by
    // accident.
    EXPECT_EQ(run->trace.substr(0, run->trace.find('\n') + 1), expected) << c.name;
  }
  if (c.outcome != Outcome::Model) return;
  EXPECT_EQ(quadraticText(run->model->objective), c.objective) << c.name;
  // The rows are joined into one text, so a missing row, an extra row or a different order fails
  // as well as a wrong coefficient.
  EXPECT_EQ(joined(rowTexts(*run->model)), joined(c.rows)) << c.name;
  EXPECT_EQ(run->model->nbVariables, c.nbVariables) << c.name;
}

TEST(OperatorExtractionRulesTest, ConstantsSumsAndScaledSums) {
  const std::vector<Case> cases = {
      {"Cte", [](Graph& g) { return g.c(5); }, Outcome::Model, "5", {}},
      {"Sum of two", [](Graph& g) { return g.add(N::Sum, {g.x0, g.x1}, {2}); }, Outcome::Model, "x0 + x1 + 2", {}},
      {"Sum of three merges a repeated operand",
       [](Graph& g) { return g.add(N::Sum, {g.x1, g.x0, g.x1}, {1}); }, Outcome::Model, "x0 + 2 x1 + 1", {}},
      {"Sum cancelling to a constant",
       [](Graph& g) {
         // This node is -x0, so the sum is x0 - x0 + 3 and only the constant may remain.
         const Node minus = g.add(N::SSum, {g.x0}, {-1, 0});
         return g.add(N::Sum, {g.x0, minus}, {3});
       },
       Outcome::Model, "3", {}},
      {"SSum", [](Graph& g) { return g.add(N::SSum, {g.x0, g.x1}, {3, -1, 4}); }, Outcome::Model, "3 x0 - x1 + 4", {}},
      {"SSum drops a zero coefficient",
       [](Graph& g) { return g.add(N::SSum, {g.x0, g.x1, g.x2}, {0, 2, 1, -1}); }, Outcome::Model, "2 x1 + x2 - 1",
       {}},
      {"SSum of a square scales it",
       [](Graph& g) {
         // The coefficients {3, 1, 0} apply to the square and to x1, so the quadratic term must be
         // scaled along with the linear one: 3 x0*x0 + x1.
         const Node sq = g.add(N::Pow, {g.x0, g.c(2)});
         return g.add(N::SSum, {sq, g.x1}, {3, 1, 0});
       },
       Outcome::Model, "x1 + 3 x0*x0", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(OperatorExtractionRulesTest, Products) {
  const std::vector<Case> cases = {
      {"one factor", [](Graph& g) { return g.add(N::Prod, {g.x0}, {3}); }, Outcome::Model, "3 x0", {}},
      {"two variables", [](Graph& g) { return g.add(N::Prod, {g.x0, g.x1}, {2}); }, Outcome::Model, "2 x0*x1", {}},
      {"affine times affine over different variables",
       [](Graph& g) {
         // (x0 + 1)(2 x1 - 1) expands to 2 x0*x1 - x0 + 2 x1 - 1. Each factor has a single
         // variable, so the product is multiplied out without an added variable.
         const Node a = g.add(N::Sum, {g.x0}, {1});
         const Node b = g.add(N::SSum, {g.x1}, {2, -1});
         return g.add(N::Prod, {a, b}, {1});
       },
       Outcome::Model, "-x0 + 2 x1 + 2 x0*x1 - 1", {}},
      {"constant factor", [](Graph& g) { return g.add(N::Prod, {g.c(4), g.x1}, {0.5}); }, Outcome::Model, "2 x1", {}},
      {"zero factor", [](Graph& g) { return g.add(N::Prod, {g.x0, g.c(0), g.x1}, {1}); }, Outcome::Model, "0", {}},
      {"three factors, one variable", [](Graph& g) { return g.add(N::Prod, {g.c(3), g.x1, g.c(2)}, {1}); },
       Outcome::Model, "6 x1", {}},
      // (2x + 4y + 1)(x + 2y) = 2 o^2 - 1/8 with o = x + 2y + 1/4.
      {"proportional forms",
       [](Graph& g) {
         // With u = x0 + 2 x1 the product is (2u + 1) u = 2u^2 + u = 2 (u + 1/4)^2 - 1/8. The row
         // defines x3 as u + 1/4, which leaves one square in place of three quadratic terms.
         const Node a = g.add(N::SSum, {g.x0, g.x1}, {2, 4, 1});
         const Node b = g.add(N::SSum, {g.x0, g.x1}, {1, 2, 0});
         return g.add(N::Prod, {a, b}, {1});
       },
       Outcome::Model, "2 x3*x3 - 0.125", {"x0 + 2 x1 - x3 + 0.25 = 0"}, 4},
      // Not proportional: the two-term operand becomes a variable.
      {"two-term operand replaced by a variable",
       [](Graph& g) {
         const Node a = g.add(N::Sum, {g.x0, g.x1}, {0});
         return g.add(N::Prod, {a, g.x2}, {1});
       },
       Outcome::Model, "x2*x3", {"x0 + x1 - x3 = 0"}, 4},
      {"x * x * y needs a square and a bilinear relation",
       [](Graph& g) { return g.add(N::Prod, {g.x0, g.x0, g.x1}, {1}); }, Outcome::NoModel, "", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(OperatorExtractionRulesTest, DivisionsAndPowers) {
  const std::vector<Case> cases = {
      {"by a constant", [](Graph& g) { return g.add(N::Div, {g.add(N::Sum, {g.x0}, {1}), g.c(4)}); }, Outcome::Model,
       "0.25 x0 + 0.25", {}},
      {"of zero", [](Graph& g) { return g.add(N::Div, {g.c(0), g.x0}); }, Outcome::Model, "0", {}},
      {"by the constant 0", [](Graph& g) { return g.add(N::Div, {g.x0, g.c(0)}); }, Outcome::Invalid, "", {}},
      {"1 / 0", [](Graph& g) { return g.add(N::Div, {g.c(1), g.c(0)}); }, Outcome::Invalid, "", {}},
      {"0 / 0 is undefined as well", [](Graph& g) { return g.add(N::Div, {g.c(0), g.c(0)}); }, Outcome::Invalid, "",
       {}},
      {"proportional over one variable",
       [](Graph& g) {
         // 2 (x0 + 1) / (x0 + 1) reduces to the constant 2, so neither a row nor a variable is
         // added.
         return g.add(N::Div, {g.add(N::SSum, {g.x0}, {2, 2}), g.add(N::Sum, {g.x0}, {1})});
       },
       Outcome::Model, "2", {}},
      {"5 / (2x) needs a product relation",
       [](Graph& g) { return g.add(N::Div, {g.c(5), g.add(N::SSum, {g.x0}, {2, 0})}); }, Outcome::NoModel, "", {}},
      {"x / y needs a bilinear relation", [](Graph& g) { return g.add(N::Div, {g.x0, g.x1}); }, Outcome::NoModel, "",
       {}},
      {"(3y)^2", [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x1}, {3, 0}), g.c(2)}); }, Outcome::Model,
       "9 x1*x1", {}},
      {"x^1", [](Graph& g) { return g.add(N::Pow, {g.x2, g.c(1)}); }, Outcome::Model, "x2", {}},
      {"2^3", [](Graph& g) { return g.add(N::Pow, {g.c(2), g.c(3)}); }, Outcome::Model, "8", {}},
      {"(-1)^0.5", [](Graph& g) { return g.add(N::Pow, {g.c(-1), g.c(0.5)}); }, Outcome::Invalid, "", {}},
      {"0^-1", [](Graph& g) { return g.add(N::Pow, {g.c(0), g.c(-1)}); }, Outcome::Invalid, "", {}},
      {"x^0.5 needs a square-root relation", [](Graph& g) { return g.add(N::Pow, {g.x0, g.c(0.5)}); },
       Outcome::NoModel, "", {}},
      {"x^3 needs a power relation", [](Graph& g) { return g.add(N::Pow, {g.x0, g.c(3)}); }, Outcome::NoModel, "", {}},
      {"x^y", [](Graph& g) { return g.add(N::Pow, {g.x0, g.x1}); }, Outcome::NoModel, "", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

// Folding that gives a NaN or an infinity makes the graph invalid: sqrt(-1) is NaN, log(0) is
// minus infinity and exp(1000) overflows a double. The same functions over a decision end in
// NoModel, because they would need a relation.
TEST(OperatorExtractionRulesTest, FunctionsOfConstantsFold) {
  const std::vector<Case> cases = {
      {"exp(0)", [](Graph& g) { return g.add(N::Exp, {g.c(0)}); }, Outcome::Model, "1", {}},
      {"log(1)", [](Graph& g) { return g.add(N::Log, {g.c(1)}); }, Outcome::Model, "0", {}},
      {"sqrt(6.25)", [](Graph& g) { return g.add(N::Sqrt, {g.c(6.25)}); }, Outcome::Model, "2.5", {}},
      {"log(0)", [](Graph& g) { return g.add(N::Log, {g.c(0)}); }, Outcome::Invalid, "", {}},
      {"sqrt(-1)", [](Graph& g) { return g.add(N::Sqrt, {g.c(-1)}); }, Outcome::Invalid, "", {}},
      {"exp(1000)", [](Graph& g) { return g.add(N::Exp, {g.c(1000)}); }, Outcome::Invalid, "", {}},
      {"cos(0)", [](Graph& g) { return g.add(N::Cos, {g.c(0)}); }, Outcome::Model, "1", {}},
      {"sin(0)", [](Graph& g) { return g.add(N::Sin, {g.c(0)}); }, Outcome::Model, "0", {}},
      {"abs(-3)", [](Graph& g) { return g.add(N::Abs, {g.c(-3)}); }, Outcome::Model, "3", {}},
      {"min(5, 3) of one constant", [](Graph& g) { return g.add(N::Min, {g.c(3)}, {5}); }, Outcome::Model, "3", {}},
      {"max(5, 3, 7): the relation's variable stays unused",
       [](Graph& g) { return g.add(N::Max, {g.c(3), g.c(7)}, {5}); }, Outcome::Model, "7", {}, 4},
      {"smin(5, 2 * 3)", [](Graph& g) { return g.add(N::SMin, {g.c(3)}, {2, 5}); }, Outcome::Model, "5", {}},
      {"smax(5, 2 * 3)", [](Graph& g) { return g.add(N::SMax, {g.c(3)}, {2, 5}); }, Outcome::Model, "6", {}},
      {"exp(x)", [](Graph& g) { return g.add(N::Exp, {g.x0}); }, Outcome::NoModel, "", {}},
      {"log(2x)", [](Graph& g) { return g.add(N::Log, {g.add(N::SSum, {g.x0}, {2, 0})}); }, Outcome::NoModel, "", {}},
      {"sin(x)", [](Graph& g) { return g.add(N::Sin, {g.x0}); }, Outcome::NoModel, "", {}},
      {"abs(x)", [](Graph& g) { return g.add(N::Abs, {g.x0}); }, Outcome::NoModel, "", {}},
      {"min(5, x, 3)", [](Graph& g) { return g.add(N::Min, {g.x0, g.c(3)}, {5}); }, Outcome::NoModel, "", {}},
      {"smax(x)", [](Graph& g) { return g.add(N::SMax, {g.x0}, {2, 5}); }, Outcome::NoModel, "", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

// abs(-0) and a NaN operand of a minimum: -0 becomes +0, NaN wins.
TEST(OperatorExtractionRulesTest, SignedZeroAndNaNConstants) {
  {
    Graph g;
    g.b.objective(g.add(N::Abs, {g.c(-0.0)}), true);
    const auto run = extract(g.b.build());
    // Leaves the test before run->model is read if there is no model to read.
    ASSERT_FALSE(run->noModel || run->invalidDff);
    EXPECT_EQ(run->model->objective.constant, 0.0);
    // The comparison above cannot tell the zeros apart, since -0.0 == 0.0 holds. Only the sign bit
    // shows that abs has cleared the sign.
    EXPECT_FALSE(std::signbit(run->model->objective.constant));
  }
  {
    Graph g;
    // Unlike the NaN of sqrt(-1), a NaN that enters as a constant is not rejected here: the graph
    // still yields a model, and the minimum of 5 and NaN is NaN.
    g.b.objective(g.add(N::Min, {g.c(kNaN)}, {5}), true);
    const auto run = extract(g.b.build());
    ASSERT_FALSE(run->noModel || run->invalidDff);
    EXPECT_TRUE(std::isnan(run->model->objective.constant));
  }
}

// The largest product arity is recorded for products of three factors.
TEST(OperatorExtractionRulesTest, ProductArityStatistic) {
  Graph g;
  g.b.objective(g.add(N::Prod, {g.c(3), g.x1, g.c(2)}, {1}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff);
  // The product has three operands, but two are constants and only x1 is a variable; the recorded
  // arity is 1.
  EXPECT_EQ(run->minlp.statistics.model.maxprod, 1);
}

// A quotient of two a*x over one variable is a constant where x is not 0:
// x gets the nonzero flag.
TEST(OperatorExtractionRulesTest, QuotientOverOneVariableMarksItNonzero) {
  Graph g;
  // 2 x0 / (4 x0) is 0.5 except at x0 = 0, and 0 lies inside the bounds [-4, 4].
  g.b.objective(g.add(N::Div, {g.add(N::SSum, {g.x0}, {2, 0}), g.add(N::SSum, {g.x0}, {4, 0})}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff);
  EXPECT_EQ(quadraticText(run->model->objective), "0.5");
  EXPECT_TRUE(run->model->domain.nonzero[0]);
  // x1 does not occur in the quotient, so its flag has to stay clear.
  EXPECT_FALSE(run->model->domain.nonzero[1]);
}

// A product of positive factors with a power among them is a pattern,
// exp of a sum of logarithms: it needs exp and log relations, so the
// pattern's root answers no model (its members are not translated).
TEST(OperatorExtractionRulesTest, PatternProductAnswersNoModel) {
  // This test uses its own decisions because those of Graph reach down to -4, while the pattern
  // needs positive factors.
  DffTestBuilder b;
  const Node x = b.floatVar(1, 4);
  const Node y = b.floatVar(1, 4);
  const Node z = b.floatVar(1, 4);
  const Node power = b.add(N::Pow, {y, b.constant(2.5)});
  // The lower bound is written by hand, since the builder call is given none for the power. It is
  // exact: y is at least 1, and 1^2.5 = 1.
  b.dff().lower[power] = 1;
  const Node product = b.add(N::Prod, {x, power, z}, {1});
  b.objective(product, true);
  const auto run = extract(b.build());
  EXPECT_TRUE(run->noModel);
  // The abort has to name the product. Naming the power would mean that a member had been
  // translated before its root.
  EXPECT_EQ(run->trace.substr(0, run->trace.find('\n') + 1),
            "Aborted due to unsupported operator Prod at node " + std::to_string(product) + "\n");
}

}  // namespace operator_extraction_rules_test
}  // namespace vorlan
