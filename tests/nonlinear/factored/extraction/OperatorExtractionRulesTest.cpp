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

#include "../../dff/DffTestBuilder.h"
#include "../ExtractionTestSupport.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace operator_extraction_rules_test {

using dff_test_builder::DffTestBuilder;
using extraction_test_support::extract;
using extraction_test_support::joined;
using extraction_test_support::quadraticText;
using extraction_test_support::relationTexts;
using extraction_test_support::rowTexts;
using N = DffNodeType;
using Node = std::uint64_t;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// In the cases below, -kInf is the constant of a Max that must not change the result, and both
// signs mark the open side of a node's bounds in the pole cases.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Invalid means the expression has no usable value, as with 1 / 0. NoModel means the extractor
// declines a graph it cannot express, as with x^y.
enum class Outcome { Model, Invalid, NoModel };

// One graph with the three decisions already in it. A case builds its node on top of them, so
// variables the extractor introduces are numbered from x3.
struct Graph {
  DffTestBuilder b;
  Node x0, x1, x2;
  // The creation order fixes the names in the expected texts: the first variable prints as x0, the
  // second as x1, the third as x2. Reordering these lines would break the expected strings.
  Graph() {
    x0 = b.floatVar(-4, 4);
    x1 = b.floatVar(-4, 4);
    x2 = b.intVar(0, 5);
  }
  Node c(double v) { return b.constant(v); }
  // The meaning of the constants depends on the type. Sum takes one added term, Prod one
  // multiplier, and Min and Max one extra operand. SSum, SMin and SMax take a coefficient per
  // operand followed by a last constant: SSum over x0, x1 with 3, -1, 4 is 3 x0 - x1 + 4, and SMin
  // over the constant 3 with 2, 5 is min(2 * 3, 5) = 5.
  Node add(N type, std::vector<Node> operands, std::vector<double> constants = {}) {
    return b.add(type, operands, constants);
  }
};

// An aggregate filled by position, so a new field belongs at the end with a default; otherwise the
// existing brace lists would shift.
struct Case {
  std::string name;
  // Called once with a fresh Graph; the returned id must belong to that graph, because it becomes
  // the objective and is looked up again in the extracted graph.
  std::function<Node(Graph&)> build;  // returns the node under test
  Outcome outcome;
  std::string objective;           // the model's objective (outcome Model)
  std::vector<std::string> rows;   // the model's rows (outcome Model)
  // Three is the count when the extractor adds nothing, since x0, x1 and x2 count even if the node
  // does not use them. Each introduced variable raises it by one.
  std::uint64_t nbVariables = 3;   // the model's variables (outcome Model)
  std::vector<std::string> relations = {};  // the model's relations (outcome Model)
};

// Turns outcomes into words so that a failed comparison prints "invalid" rather than a raw enum
// value.
std::string outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Model: return "model";
    case Outcome::Invalid: return "invalid";
    default: return "no model";
  }
}

// The cases are about the forms the rules build: their operator nodes get
// finite bounds, as the graph's bound propagation leaves them where the
// values stay finite (an unbounded node whose operand reaches a pole of
// its function is refused; see InfiniteValuesAtAPoleAreRefused).
std::unique_ptr<LightDff> withFiniteOperatorBounds(std::unique_ptr<LightDff> dff) {
  for (std::uint64_t i = 0; i < dff->nbNodes; ++i) {
    // Variables keep the box they were declared with, and constants keep the bounds the builder
    // gave them. All other nodes, inner operands included, are overwritten below.
    if (dff->variableOfNode[i] != kDffNone || dff->nodeType(i) == dffCode(N::Cte)) continue;
    // The interval is wide and straddles 0, so it tells the extractor nothing about a node's sign.
    // Tests that depend on particular node bounds therefore call extract directly instead of going
    // through this helper.
    dff->lower[i] = -1e6;
    dff->upper[i] = 1e6;
  }
  return dff;
}

// Builds the node in a new graph, makes it the objective, extracts, and compares the outcome first
// and the model's parts afterwards. A non-fatal mismatch in one part still lets the remaining
// parts be reported.
void checkCase(const Case& c) {
  Graph g;
  const Node node = c.build(g);
  g.b.objective(node, true);
  const auto run = extract(withFiniteOperatorBounds(g.b.build()));
  // The invalid flag is tested first, so a run with both flags set counts as Invalid.
  const Outcome got = run->invalidDff ? Outcome::Invalid : (run->noModel ? Outcome::NoModel : Outcome::Model);
  // A fatal assertion returns from this function only: the caller's loop goes on with its next
  // case, and the model is not read after an unexpected outcome. The node listing is added because
  // the expected texts alone do not show the graph.
  ASSERT_EQ(outcomeName(got), outcomeName(c.outcome)) << c.name << "\n" << dff_test_builder::nodesText(*run->dff);
  if (c.outcome == Outcome::NoModel) {
    // The message names the type and id of the case's own node, so an abort caused by one of its
    // operands would not match.
    const std::string expected = "Aborted due to unsupported operator " +
                                 std::string(nodeTypeName(run->dff->nodeType(node))) + " at node " +
                                 std::to_string(node) + "\n";
    // Only the first line of the trace is compared. If the trace has no newline, find gives npos,
    // npos + 1 wraps to 0, and the empty string fails the comparison.
    EXPECT_EQ(run->trace.substr(0, run->trace.find('\n') + 1), expected) << c.name;
  }
  if (c.outcome != Outcome::Model) return;
  // Comparing text holds numbers to their printed digits: log 2 is expected as 0.693147.
  EXPECT_EQ(quadraticText(run->model->objective), c.objective) << c.name;
  // Joining gives one string per list, so the order of the rows matters as well as their content;
  // the same holds for the relations below.
  EXPECT_EQ(joined(rowTexts(*run->model)), joined(c.rows)) << c.name;
  EXPECT_EQ(run->model->nbVariables, c.nbVariables) << c.name;
  EXPECT_EQ(joined(relationTexts(*run->model)), joined(c.relations)) << c.name;
}

TEST(OperatorExtractionRulesTest, ConstantsSumsAndScaledSums) {
  // The expected texts show the printing order: linear terms by variable index, then products,
  // then the constant. Zero coefficients vanish, as in 0 x0 + 2 x1 + x2 - 1, and a constant form
  // prints as its number alone.
  const std::vector<Case> cases = {
      {"Cte", [](Graph& g) { return g.c(5); }, Outcome::Model, "5", {}},
      {"Sum of two", [](Graph& g) { return g.add(N::Sum, {g.x0, g.x1}, {2}); }, Outcome::Model, "x0 + x1 + 2", {}},
      {"Sum of three merges a repeated operand",
       [](Graph& g) { return g.add(N::Sum, {g.x1, g.x0, g.x1}, {1}); }, Outcome::Model, "x0 + 2 x1 + 1", {}},
      {"Sum cancelling to a constant",
       [](Graph& g) {
         // This is -1 * x0 + 0, so the sum becomes x0 - x0 + 3 and the variable must disappear
         // rather than stay with coefficient 0.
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
         // The square stays a quadratic term of the objective: no variable or relation is added,
         // and the 3 multiplies x0*x0 directly.
         const Node sq = g.add(N::Pow, {g.x0, g.c(2)});
         return g.add(N::SSum, {sq, g.x1}, {3, 1, 0});
       },
       Outcome::Model, "x1 + 3 x0*x0", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(OperatorExtractionRulesTest, Products) {
  // Constant factors are folded before the product is shaped: 3 * x1 * 2 is the linear 6 x1, and a
  // single 0 makes the whole product 0. Two remaining factors can stay a quadratic term, while
  // three or more variable factors need relations, and with them new variables.
  const std::vector<Case> cases = {
      {"one factor", [](Graph& g) { return g.add(N::Prod, {g.x0}, {3}); }, Outcome::Model, "3 x0", {}},
      {"two variables", [](Graph& g) { return g.add(N::Prod, {g.x0, g.x1}, {2}); }, Outcome::Model, "2 x0*x1", {}},
      {"affine times affine over different variables",
       [](Graph& g) {
         // Both operands have one variable, so the product is expanded in place: (x0 + 1)(2 x1 -
         // 1) = 2 x0*x1 - x0 + 2 x1 - 1, with no new variable.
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
         // Dividing out the leading 2 gives 2 (x + 2y + 1/2)(x + 2y + 0). The new variable is
         // centred between the constants 1/2 and 0, so the factors are o + 1/4 and o - 1/4, and
         // the product is 2 (o^2 - 1/16). One square replaces a product of two forms.
         const Node a = g.add(N::SSum, {g.x0, g.x1}, {2, 4, 1});
         const Node b = g.add(N::SSum, {g.x0, g.x1}, {1, 2, 0});
         return g.add(N::Prod, {a, b}, {1});
       },
       Outcome::Model, "2 x3*x3 - 0.125", {"x0 + 2 x1 - x3 + 0.25 = 0"}, 4},
      // Not proportional: the two-term operand becomes a variable.
      {"two-term operand replaced by a variable",
       [](Graph& g) {
         // Unlike the affine case above, this operand holds two variables. A row defines x3 = x0 +
         // x1, and a single product x2*x3 remains.
         const Node a = g.add(N::Sum, {g.x0, g.x1}, {0});
         return g.add(N::Prod, {a, g.x2}, {1});
       },
       Outcome::Model, "x2*x3", {"x0 + x1 - x3 = 0"}, 4},
      {"x * x * y: the square of x, then its product with y",
       [](Graph& g) { return g.add(N::Prod, {g.x0, g.x0, g.x1}, {1}); }, Outcome::Model, "x4", {}, 5,
       {"x3 = x0^2", "x4 = x1 * x3"}},
      {"x * x * x is a pending power",
       [](Graph& g) { return g.add(N::Prod, {g.x0, g.x0, g.x0}, {2}); }, Outcome::Model, "2 x3", {}, 4,
       {"x3 = pow(x0, 3)"}},
      {"2 x * 3 y * z folds from the front of the sorted list",
       [](Graph& g) {
         // The coefficients are pulled out first, 0.5 * 2 * 3 = 3, and end up in the objective, so
         // the relations carry none. The factors are given as x2, x1, x0 but multiplied in index
         // order: x0 * x1 first, then x2.
         return g.add(N::Prod, {g.add(N::SSum, {g.x2}, {2, 0}), g.add(N::SSum, {g.x1}, {3, 0}), g.x0}, {0.5});
       },
       Outcome::Model, "3 x4", {}, 5, {"x3 = x0 * x1", "x4 = x2 * x3"}},
      {"x * y * x * y: two squares and one product of them",
       [](Graph& g) { return g.add(N::Prod, {g.x0, g.x1, g.x0, g.x1}, {1}); }, Outcome::Model, "x5", {}, 6,
       {"x3 = x0^2", "x4 = x1^2", "x5 = x3 * x4"}},
  };
  for (const Case& c : cases) checkCase(c);
}

// Several operands here can be 0, such as x0 in [-4, 4] under x^-1 or x2 in [0, 5] under x^-3.
// These cases yield a model because checkCase gives the operator nodes finite bounds; with an
// infinite bound they would fall under the pole rule tested further down.
TEST(OperatorExtractionRulesTest, DivisionsAndPowers) {
  // Reciprocals appear as product relations. For 5 / (2x) the number goes into the relation, x0 *
  // x3 = 2.5, whereas 3 / (x + 1) keeps its 3 in the objective. A coefficient leaves a power only
  // where its own power is real: (-2x)^3 gives -8 x^3 and (4 x2)^0.5 gives 2 sqrt(x2), but
  // (-2)^0.5 is not real, so -2x is first defined as a variable by a row.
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
         // The operands 2x + 2 and x + 1 are proportional in the constant too, so the quotient is
         // the number 2 and needs neither variable nor relation.
         return g.add(N::Div, {g.add(N::SSum, {g.x0}, {2, 2}), g.add(N::Sum, {g.x0}, {1})});
       },
       Outcome::Model, "2", {}},
      {"5 / (2x): x w = 2.5",
       [](Graph& g) { return g.add(N::Div, {g.c(5), g.add(N::SSum, {g.x0}, {2, 0})}); }, Outcome::Model, "x3", {}, 4,
       {"x0 * x3 = 2.5"}},
      {"3 / (x + 1): the denominator becomes a variable y, y w = 1",
       [](Graph& g) { return g.add(N::Div, {g.c(3), g.add(N::Sum, {g.x0}, {1})}); }, Outcome::Model, "3 x4",
       {"x0 - x3 + 1 = 0"}, 5, {"x3 * x4 = 1"}},
      {"x / y: the quotient q with x = y q", [](Graph& g) { return g.add(N::Div, {g.x0, g.x1}); }, Outcome::Model,
       "x3", {}, 4, {"x0 = x1 * x3"}},
      {"2x / (4y)", [](Graph& g) {
         // The coefficients form 2 / 4 = 0.5 in front, and the relation links the bare variables:
         // x0 = x1 * x3.
         return g.add(N::Div, {g.add(N::SSum, {g.x0}, {2, 0}), g.add(N::SSum, {g.x1}, {4, 0})});
       },
       Outcome::Model, "0.5 x3", {}, 4, {"x0 = x1 * x3"}},
      {"(x + 1) / (2x) = 1/2 + (1/2) / x",
       [](Graph& g) { return g.add(N::Div, {g.add(N::Sum, {g.x0}, {1}), g.add(N::SSum, {g.x0}, {2, 0})}); },
       Outcome::Model, "0.5 x3 + 0.5", {}, 4, {"x0 * x3 = 1"}},
      {"(x + 1) / (x + 2) = 1 - 1 / (x + 2)",
       [](Graph& g) { return g.add(N::Div, {g.add(N::Sum, {g.x0}, {1}), g.add(N::Sum, {g.x0}, {2})}); },
       Outcome::Model, "-x4 + 1", {"x0 - x3 + 2 = 0"}, 5, {"x3 * x4 = 1"}},
      {"(x + 1) / y: the numerator becomes a variable",
       [](Graph& g) { return g.add(N::Div, {g.add(N::Sum, {g.x0}, {1}), g.x1}); }, Outcome::Model, "x4",
       {"x0 - x3 + 1 = 0"}, 5, {"x3 = x1 * x4"}},
      {"(3y)^2", [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x1}, {3, 0}), g.c(2)}); }, Outcome::Model,
       "9 x1*x1", {}},
      {"x^1", [](Graph& g) { return g.add(N::Pow, {g.x2, g.c(1)}); }, Outcome::Model, "x2", {}},
      {"2^3", [](Graph& g) { return g.add(N::Pow, {g.c(2), g.c(3)}); }, Outcome::Model, "8", {}},
      {"(-1)^0.5", [](Graph& g) { return g.add(N::Pow, {g.c(-1), g.c(0.5)}); }, Outcome::Invalid, "", {}},
      {"0^-1", [](Graph& g) { return g.add(N::Pow, {g.c(0), g.c(-1)}); }, Outcome::Invalid, "", {}},
      {"x^0.5 is the square root", [](Graph& g) { return g.add(N::Pow, {g.x0, g.c(0.5)}); }, Outcome::Model, "x3",
       {}, 4, {"x3 = sqrt(x0)"}},
      {"x^3 is an odd power", [](Graph& g) { return g.add(N::Pow, {g.x0, g.c(3)}); }, Outcome::Model, "x3", {}, 4,
       {"x3 = pow(x0, 3)"}},
      {"(-2x)^3 = -8 x^3", [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x0}, {-2, 0}), g.c(3)}); },
       Outcome::Model, "-8 x3", {}, 4, {"x3 = pow(x0, 3)"}},
      {"(-2x)^0.5 takes the base as a variable first",
       [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x0}, {-2, 0}), g.c(0.5)}); }, Outcome::Model, "x4",
       {"-2 x0 - x3 = 0"}, 5, {"x4 = sqrt(x3)"}},
      {"x^-1: x w = 1", [](Graph& g) { return g.add(N::Pow, {g.x0, g.c(-1)}); }, Outcome::Model, "x3", {}, 4,
       {"x0 * x3 = 1"}},
      {"(2x)^-1: x w = 1/2", [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x0}, {2, 0}), g.c(-1)}); },
       Outcome::Model, "x3", {}, 4, {"x0 * x3 = 0.5"}},
      {"(2x)^2.5 = 2^2.5 x^2.5", [](Graph& g) { return g.add(N::Pow, {g.add(N::SSum, {g.x2}, {4, 0}), g.c(0.5)}); },
       Outcome::Model, "2 x3", {}, 4, {"x3 = sqrt(x2)"}},
      {"x^-3 and x^3 pair into one product relation",
       [](Graph& g) { return g.add(N::Sum, {g.add(N::Pow, {g.x2, g.c(-3)}), g.add(N::Pow, {g.x2, g.c(3)})}, {0}); },
       Outcome::Model, "x3 + x4", {}, 5, {"x4 = pow(x2, 3)", "x3 * x4 = 1"}},
      {"x^-2 alone: its reciprocal partner w = x^2",
       [](Graph& g) { return g.add(N::Pow, {g.x2, g.c(-2)}); }, Outcome::Model, "x3", {}, 5,
       {"x4 = x2^2", "x3 * x4 = 1"}},
      {"x^y", [](Graph& g) { return g.add(N::Pow, {g.x0, g.x1}); }, Outcome::NoModel, "", {}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(OperatorExtractionRulesTest, FunctionsOfConstantsFold) {
  // A constant operand is evaluated at once. A value that is undefined or not finite makes the
  // graph invalid: log(0) is -infinity, sqrt(-1) is not real, and exp(1000) exceeds the range of a
  // double. Max over the operands 3 and 7 still adds a fourth variable although the result is the
  // constant 7, while Min over one constant adds none.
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
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(OperatorExtractionRulesTest, FunctionsOfVariablesAreRelations) {
  // Coefficients leave a function where an identity permits it: log(2x) = log x + log 2, sqrt(4x)
  // = 2 sqrt(x), |-3x| = 3 |x|. log(-2) does not exist, so -2x becomes x3 and the log x4. For
  // smax(2x, 5) the numbering is the reverse: the result is x3 and the scaled operand x4.
  // Constants merge into one, so smin(x, 2 * 3, 4) keeps min(6, 4) = 4, and a -infinity constant
  // leaves no trace in a maximum.
  const std::vector<Case> cases = {
      {"exp(x)", [](Graph& g) { return g.add(N::Exp, {g.x0}); }, Outcome::Model, "x3", {}, 4, {"x3 = exp(x0)"}},
      {"log(2x) = log(x) + log 2", [](Graph& g) { return g.add(N::Log, {g.add(N::SSum, {g.x0}, {2, 0})}); },
       Outcome::Model, "x3 + 0.693147", {}, 4, {"x3 = log(x0)"}},
      {"log(-2x) takes the operand as a variable",
       [](Graph& g) { return g.add(N::Log, {g.add(N::SSum, {g.x0}, {-2, 0})}); }, Outcome::Model, "x4",
       {"-2 x0 - x3 = 0"}, 5, {"x4 = log(x3)"}},
      {"sqrt(4x) = 2 sqrt(x)", [](Graph& g) { return g.add(N::Sqrt, {g.add(N::SSum, {g.x2}, {4, 0})}); },
       Outcome::Model, "2 x3", {}, 4, {"x3 = sqrt(x2)"}},
      {"sin(x)", [](Graph& g) { return g.add(N::Sin, {g.x0}); }, Outcome::Model, "x3", {}, 4, {"x3 = sin(x0)"}},
      {"cos(x) + tan(x)",
       [](Graph& g) { return g.add(N::Sum, {g.add(N::Cos, {g.x0}), g.add(N::Tan, {g.x0})}, {0}); }, Outcome::Model,
       "x3 + x4", {}, 5, {"x3 = cos(x0)", "x4 = tan(x0)"}},
      {"abs(x)", [](Graph& g) { return g.add(N::Abs, {g.x0}); }, Outcome::Model, "x3", {}, 4, {"x3 = |x0|"}},
      {"abs(-3x) = 3 |x|", [](Graph& g) { return g.add(N::Abs, {g.add(N::SSum, {g.x0}, {-3, 0})}); },
       Outcome::Model, "3 x3", {}, 4, {"x3 = |x0|"}},
      {"min(5, x, 3): one operand, constant 3",
       [](Graph& g) { return g.add(N::Min, {g.x0, g.c(3)}, {5}); }, Outcome::Model, "x3", {}, 4,
       {"x3 = min(x0, 3)"}},
      {"max(y, x, x) sorts and merges its operands",
       [](Graph& g) { return g.add(N::Max, {g.x1, g.x0, g.x0}, {-kInf}); }, Outcome::Model, "x3", {}, 4,
       {"x3 = max(x0,x1)"}},
      {"smax(2x, 5): the scaled operand is a variable t = 2x",
       [](Graph& g) { return g.add(N::SMax, {g.x0}, {2, 5}); }, Outcome::Model, "x3", {"2 x0 - x4 = 0"}, 5,
       {"x3 = max(x4, 5)"}},
      {"smin(x, 2 * 3, 4): a constant operand folds, the relation has no variable",
       [](Graph& g) { return g.add(N::SMin, {g.x0, g.c(3)}, {1, 2, 4}); }, Outcome::Model, "x3", {}, 4,
       {"x3 = min(x0, 4)"}},
  };
  for (const Case& c : cases) checkCase(c);
}

// abs(-0) and a NaN operand of a minimum: -0 becomes +0, NaN wins.
TEST(OperatorExtractionRulesTest, SignedZeroAndNaNConstants) {
  {
    Graph g;
    g.b.objective(g.add(N::Abs, {g.c(-0.0)}), true);
    const auto run = extract(g.b.build());
    // The model is read below, so a run without one has to stop the test here.
    ASSERT_FALSE(run->noModel || run->invalidDff);
    EXPECT_EQ(run->model->objective.constant, 0.0);
    // -0.0 == 0.0 is true, so the equality above accepts either zero; the sign bit is what tells
    // them apart.
    EXPECT_FALSE(std::signbit(run->model->objective.constant));
  }
  {
    Graph g;
    g.b.objective(g.add(N::Min, {g.c(kNaN)}, {5}), true);
    const auto run = extract(g.b.build());
    ASSERT_FALSE(run->noModel || run->invalidDff);
    // NaN differs from itself, so an equality check could not pass. The run still counts as a
    // model, unlike sqrt(-1), which is invalid.
    EXPECT_TRUE(std::isnan(run->model->objective.constant));
  }
}

// The largest product arity is recorded for products of three factors.
TEST(OperatorExtractionRulesTest, ProductArityStatistic) {
  Graph g;
  g.b.objective(g.add(N::Prod, {g.c(3), g.x1, g.c(2)}, {1}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff);
  // The node has three operands, but two are constants; the expected 1 matches the single variable
  // left in 6 x1.
  EXPECT_EQ(run->minlp.statistics.model.maxprod, 1);
}

// A quotient of two a*x over one variable is a constant where x is not 0:
// x gets the nonzero flag.
TEST(OperatorExtractionRulesTest, QuotientOverOneVariableMarksItNonzero) {
  Graph g;
  // The quotient is 2x / 4x = 0.5, and x0 ranges over [-4, 4], so the point x0 = 0, where the
  // quotient is undefined, lies inside the box.
  g.b.objective(g.add(N::Div, {g.add(N::SSum, {g.x0}, {2, 0}), g.add(N::SSum, {g.x0}, {4, 0})}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff);
  EXPECT_EQ(quadraticText(run->model->objective), "0.5");
  // Since x0 is gone from the objective, this flag keeps the excluded point in the model. x1 takes
  // no part in the quotient and must stay unmarked.
  EXPECT_TRUE(run->model->domain.nonzero[0]);
  EXPECT_FALSE(run->model->domain.nonzero[1]);
}

// A product of positive factors with a power among them is a pattern,
// exp of a sum of logarithms: x y^2.5 z = exp(log x + 2.5 log y + log z),
// one log relation per factor and one exp relation.
TEST(OperatorExtractionRulesTest, PatternProductIsTheExpOfASumOfLogarithms) {
  // A separate builder is used because logarithms need positive factors, which the shared Graph's
  // boxes do not give. It also has three variables, so introduced ones start at x3.
  DffTestBuilder b;
  const Node x = b.floatVar(1, 4);
  const Node y = b.floatVar(1, 4);
  const Node z = b.floatVar(1, 4);
  const Node power = b.add(N::Pow, {y, b.constant(2.5)});
  // Gives the power node a positive lower bound, y^2.5 at y = 1, so that it counts as a positive
  // factor.
  b.dff().lower[power] = 1;
  const Node product = b.add(N::Prod, {x, power, z}, {3});
  b.objective(product, true);
  const auto run = extract(b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff) << run->trace;
  // The multiplier 3 stays a coefficient instead of adding log 3 to the sum. With x = 1, y = 4, z
  // = 1: x4 = log 4 = 1.386, x6 = 2.5 * 1.386 = 3.466, x7 = exp(x6) = 32, and the objective is 96
  // = 3 * 4^2.5.
  EXPECT_EQ(quadraticText(run->model->objective), "3 x7");
  // x6 is the exponent, defined by this row as the sum of the logarithms x3, x4 and x5, each
  // weighted by the power of its factor.
  EXPECT_EQ(joined(rowTexts(*run->model)), "x3 + 2.5 x4 + x5 - x6 = 0\n");
  EXPECT_EQ(joined(relationTexts(*run->model)),
            joined({"x3 = log(x0)", "x4 = log(x1)", "x5 = log(x2)", "x7 = exp(x6)"}));
}

// A factor of negative coefficient gets a shifted copy t = -a x first, and
// a constant base folds into the sum's constant:
// (-2x)^1.5 2^3 w = exp(1.5 log t + 3 log 2 + log w).
TEST(OperatorExtractionRulesTest, PatternFactorsOfConstantOrNegativeBase) {
  // There are two decisions here, so the introduced variables start at x2: the copy t, the logs x3
  // and x4, the sum x5 and the exp x6.
  DffTestBuilder b;
  const Node x = b.floatVar(-4, -1);
  const Node w = b.floatVar(1, 4);
  const Node negated = b.add(N::SSum, {x}, {-2, 0});
  // With x in [-4, -1], -2x lies in [2, 8]; these bounds show that the base is positive although
  // its variable is negative.
  b.dff().lower[negated] = 2;
  b.dff().upper[negated] = 8;
  const Node power = b.add(N::Pow, {negated, b.constant(1.5)});
  const Node constantPower = b.add(N::Pow, {b.constant(2), b.constant(3)});
  // Any positive lower bound that holds will do: the smallest value of the power is 2^1.5, about
  // 2.83, so 1 is valid though not tight.
  b.dff().lower[power] = 1;
  // 2^3 is exactly 8, so both bounds of this node are set to that value.
  b.dff().lower[constantPower] = 8;
  b.dff().upper[constantPower] = 8;
  const Node product = b.add(N::Prod, {power, constantPower, w}, {1});
  b.objective(product, true);
  const auto run = extract(b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff) << run->trace;
  EXPECT_EQ(quadraticText(run->model->objective), "x6");
  // The first row defines the copy, x2 = -2 x0. In the second, the constant power adds 3 log 2 =
  // 2.07944 and no log relation of its own.
  EXPECT_EQ(joined(rowTexts(*run->model)), "2 x0 + x2 = 0\n1.5 x3 + x4 - x5 + 2.07944 = 0\n");
  EXPECT_EQ(joined(relationTexts(*run->model)), joined({"x3 = log(x2)", "x4 = log(x1)", "x6 = exp(x5)"}));
  // The copy gets the general range [0, 1e32], not the [2, 8] of the graph node it stands for; the
  // row tying it to x0 is what narrows it.
  EXPECT_EQ(run->model->domain.lowerBounds[2], 0.0);
  EXPECT_EQ(run->model->domain.upperBounds[2], 1e32);
}

// log at 0, a division by 0 and a negative power of 0 give infinities,
// values of the model that the factored model (every variable finite)
// cannot hold: a node whose graph bounds leave it unbounded while its
// operand's range holds 0 answers "no model"; an operand kept away from
// 0, or a node the graph bounds (so that no infinite value is feasible),
// is extracted.
TEST(OperatorExtractionRulesTest, InfiniteValuesAtAPoleAreRefused) {
  // A refusal takes two things together: an infinite bound on the node and an operand range that
  // holds 0. The cases change one of them at a time.
  struct PoleCase {
    std::string name;
    N type;
    double operandLower, operandUpper;  // of x, the operand reaching the pole
    double nodeLower, nodeUpper;        // the node's graph bounds
    bool refused;
  };
  // log(x) over [0, 4] is refused with lower bound -infinity but extracted with -5. Over [-2, -1]
  // the node is unbounded, yet the range misses 0, so it is extracted too. Finite bounds elsewhere
  // are the function's own range: x^-2 over [0.5, 2] runs from 2^-2 = 0.25 to 0.5^-2 = 4.
  const std::vector<PoleCase> cases = {
      {"log(x), x in [0, 4]", N::Log, 0, 4, -kInf, std::log(4.0), true},
      {"log(x), x in [1e-3, 4]", N::Log, 1e-3, 4, std::log(1e-3), std::log(4.0), false},
      {"log(x) >= -5 by the graph's bounds, x in [0, 4]", N::Log, 0, 4, -5, std::log(4.0), false},
      {"log(x), x in [-2, -1]: never a value", N::Log, -2, -1, -kInf, kInf, false},
      {"1 / x, x in [0, 4]", N::Div, 0, 4, 0.25, kInf, true},
      {"1 / x, x in [-1, 1]", N::Div, -1, 1, -kInf, kInf, true},
      {"1 / x, x in [1, 4]", N::Div, 1, 4, 0.25, 1, false},
      {"x^-2, x in [0, 2]", N::Pow, 0, 2, 0.25, kInf, true},
      {"x^-2, x in [0.5, 2]", N::Pow, 0.5, 2, 0.25, 4, false},
  };
  for (const PoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DffTestBuilder b;
    const Node x = b.floatVar(c.operandLower, c.operandUpper);
    Node node = 0;
    if (c.type == N::Log) {
      node = b.add(N::Log, {x});
    } else if (c.type == N::Div) {
      node = b.add(N::Div, {b.constant(1), x});
    } else {
      node = b.add(N::Pow, {x, b.constant(-2)});
    }
    // The bounds are indexed by node id, so they are set after the node exists and before build()
    // hands the graph over.
    b.dff().lower[node] = c.nodeLower;
    b.dff().upper[node] = c.nodeUpper;
    b.objective(node, true);
    // Extracted without withFiniteOperatorBounds, which would overwrite the bounds under test and
    // leave nothing to refuse.
    const auto run = extract(b.build());
    // A pole reached by a variable is not an invalid graph, in contrast to the constant quotient 1
    // / 0: other values of x still give finite results.
    EXPECT_FALSE(run->invalidDff);
    EXPECT_EQ(run->noModel, c.refused);
    if (c.refused) {
      // This message differs from the unsupported operator one: the type itself is supported, and
      // only its infinite value is the reason for stopping.
      EXPECT_EQ(run->trace.substr(0, run->trace.find('\n') + 1),
                "Aborted due to unsupported infinite value of " + std::string(nodeTypeName(dffCode(c.type))) +
                    " at node " + std::to_string(node) + "\n");
    }
  }
}

// x / (2x) has no pole: it is 1/2 wherever it is defined (0 / 0 fails),
// so even an unbounded node over a range holding 0 is extracted.
TEST(OperatorExtractionRulesTest, AProportionalQuotientHasNoPole) {
  DffTestBuilder b;
  const Node x = b.floatVar(-1, 1);
  // The denominator 2x spans [-2, 2] and holds 0, as in the refused 1 / x over [-1, 1]. Here the
  // node's bounds are left as the builder sets them, so acceptance comes from the cancellation x /
  // (2x) = 0.5 and not from finite bounds.
  b.objective(b.add(N::Div, {x, b.add(N::SSum, {x}, {2, 0})}), true);
  const auto run = extract(b.build());
  ASSERT_FALSE(run->noModel || run->invalidDff) << run->trace;
  EXPECT_EQ(quadraticText(run->model->objective), "0.5");
}

}  // namespace operator_extraction_rules_test
}  // namespace vorlan
