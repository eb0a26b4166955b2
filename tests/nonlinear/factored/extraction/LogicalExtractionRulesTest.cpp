// The comparison, logical, rounding, remainder, piecewise and array rules
// of the extractor, one graph per case over the decisions x0, x1, x2
// (booleans), x3 (integer in [0, 4]), x4 (integer in [-3, 0]), x5 and x6
// (floats in [-4, 4]). The node under test is either the minimised
// objective or a constraint (the objective then being the constant 0); the
// model's objective, rows and changed bounds and the outcome are compared
// exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../dff/DffTestBuilder.h"
#include "../ExtractionTestSupport.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace logical_extraction_rules_test {

using dff_test_builder::DffTestBuilder;
using extraction_test_support::extract;
using extraction_test_support::joined;
using extraction_test_support::quadraticText;
using extraction_test_support::rowTexts;
using N = DffNodeType;
using Node = std::uint64_t;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinInt64 = -9.223372036854775808e18;

enum class Outcome { Model, Invalid, NoModel, Inconsistent };

struct Graph {
  DffTestBuilder b;
  std::vector<Node> x;
  Graph() {
    for (int k = 0; k < 3; ++k) x.push_back(b.intVar(0, 1));
    x.push_back(b.intVar(0, 4));
    x.push_back(b.intVar(-3, 0));
    x.push_back(b.floatVar(-4, 4));
    x.push_back(b.floatVar(-4, 4));
  }
  Node c(double v) { return b.constant(v); }
  Node add(N type, std::vector<Node> operands, std::vector<double> constants = {}) {
    return b.add(type, operands, constants);
  }
  Node constraint(Node n) {
    b.constraint(n);
    return n;
  }
};

struct Case {
  std::string name;
  // Builds the graph; returns the objective node (a constant for a case
  // about constraints).
  std::function<Node(Graph&)> build;
  Outcome outcome;
  std::string objective;
  std::vector<std::string> rows;
  std::uint64_t nbVariables = 7;
  // Bounds "x<v> in [lo, hi]" of the listed variables after extraction.
  std::vector<std::string> bounds = {};
  // The model's relations as they print themselves.
  std::vector<std::string> relations = {};
};

std::string outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Model: return "model";
    case Outcome::Invalid: return "invalid";
    case Outcome::Inconsistent: return "inconsistent";
    default: return "no model";
  }
}

std::string boundsText(const FactoredModel& model, std::uint64_t v) {
  return "x" + std::to_string(v) + (model.domain.integer[v] ? " integer" : "") + " in [" +
         extraction_test_support::number(model.domain.lowerBounds[v]) + ", " +
         extraction_test_support::number(model.domain.upperBounds[v]) + "]";
}

void checkCase(const Case& c) {
  Graph g;
  g.b.objective(c.build(g), true);
  const auto run = extract(g.b.build());
  Outcome got = Outcome::Model;
  if (run->invalidDff) {
    got = Outcome::Invalid;
  } else if (run->noModel) {
    got = Outcome::NoModel;
  } else if (!run->model->domain.consistent) {
    got = Outcome::Inconsistent;
  }
  ASSERT_EQ(outcomeName(got), outcomeName(c.outcome)) << c.name << "\n" << dff_test_builder::nodesText(*run->dff);
  if (c.outcome == Outcome::NoModel) {
    EXPECT_EQ(run->trace.rfind("Aborted due to unsupported operator ", 0), 0u) << c.name << ": " << run->trace;
  }
  if (c.outcome != Outcome::Model) return;
  EXPECT_EQ(quadraticText(run->model->objective), c.objective) << c.name;
  EXPECT_EQ(joined(rowTexts(*run->model)), joined(c.rows)) << c.name;
  EXPECT_EQ(run->model->nbVariables, c.nbVariables) << c.name;
  for (const std::string& expected : c.bounds) {
    const std::uint64_t v = std::stoull(expected.substr(1));
    EXPECT_EQ(boundsText(*run->model, v), expected) << c.name;
  }
  EXPECT_EQ(joined(extraction_test_support::relationTexts(*run->model)), joined(c.relations)) << c.name;
}

TEST(LogicalExtractionRulesTest, Comparisons) {
  const std::vector<Case> cases = {
      // Float comparisons reach out by the model's window 2e-6 max(1, s, m)
      // less the LP solver's room of 1e-7: m is the constant side, or the
      // smaller of the two sides' ranges.
      {"x <= 3 as a constraint reaches 3 + 5.9e-6",
       [](Graph& g) { g.constraint(g.add(N::Leq, {g.x[5], g.c(3)})); return g.c(0); }, Outcome::Model, "0",
       {"x5 - 3.00001 <= 0"}},
      {"x >= y as a constraint reaches 7.9e-6 over ranges of 4",
       [](Graph& g) { g.constraint(g.add(N::Geq, {g.x[5], g.x[6]})); return g.c(0); }, Outcome::Model, "0",
       {"-x5 + x6 - 7.9e-06 <= 0"}},
      {"x + 1000 <= 1003 takes the scale of its constants",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::Sum, {g.x[5]}, {1000}), g.c(1003)}));
         return g.c(0);
       },
       Outcome::Model, "0", {"x5 - 3.00201 <= 0"}},
      {"x = 2y + 1 as a constraint: a slack within the window keeps an equality",
       [](Graph& g) {
         g.constraint(g.add(N::Eq, {g.x[5], g.add(N::SSum, {g.x[6]}, {2, 1})}));
         return g.c(0);
       },
       Outcome::Model, "0", {"x5 - 2 x6 + x7 - 1 = 0"}, 8, {"x7 in [-7.9e-06, 7.9e-06]"}},
      // In a model with integers a side that is never negative is held by
      // the relative form (1 - 2e-6) A - B <= 2e-6 max(1, s) less the
      // room, beside the constant row where A's magnitude takes it past
      // the constant margin: here 7.9e-6 + 1.6e-5 against 1.59e-5.
      {"x + 4 <= y + 4 keeps the relative row and the constant one",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::Sum, {g.x[5]}, {4}), g.add(N::Sum, {g.x[6]}, {4})}));
         return g.c(0);
       },
       Outcome::Model, "0", {"0.999998 x5 - x6 - 1.59e-05 <= 0", "x5 - x6 - 1.59e-05 <= 0"}},
      // A capacity c b of a binary, c >= max(1, s): the row holds the
      // model's window at b = 0 (A <= 7.9e-6 / f) and at b = 1 (f A <= 8
      // less the room 1e-7) at once.
      {"x + 4 <= 8 b holds the window at both values of b",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::Sum, {g.x[5]}, {4}), g.add(N::SSum, {g.x[0]}, {8, 0})}));
         return g.c(0);
       },
       Outcome::Model, "0", {"-7.99999 x0 + 0.999998 x5 + 3.99998 <= 0"}},
      {"integers against a float constant stay exact",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::SSum, {g.x[3], g.x[4]}, {2, 1, 0}), g.c(3)}));
         return g.c(0);
       },
       Outcome::Model, "0", {"2 x3 + x4 - 3 <= 0"}},
      {"integer x == y stays exact", [](Graph& g) { g.constraint(g.add(N::Eq, {g.x[3], g.x[4]})); return g.c(0); },
       Outcome::Model, "0", {"x3 - x4 = 0"}},
      {"integer x < y as a constraint", [](Graph& g) { g.constraint(g.add(N::Lt, {g.x[3], g.x[4]})); return g.c(0); },
       Outcome::Model, "0", {"x3 - x4 + 1 <= 0"}},
      {"integer x > y as a constraint", [](Graph& g) { g.constraint(g.add(N::Gt, {g.x[3], g.x[4]})); return g.c(0); },
       Outcome::Model, "0", {"-x3 + x4 + 1 <= 0"}},
      {"1 != 1 as a constraint cannot hold",
       [](Graph& g) { g.constraint(g.add(N::Neq, {g.c(1), g.c(1)})); return g.c(0); }, Outcome::Model, "0",
       {"-1 = 0"}},
      {"1 != 2 as a constraint always holds",
       [](Graph& g) { g.constraint(g.add(N::Neq, {g.c(1), g.c(2)})); return g.c(0); }, Outcome::Model, "0", {}},
      {"difference 1e-7 counts as equal", [](Graph& g) { return g.add(N::Eq, {g.c(1e-7), g.c(0)}); }, Outcome::Model,
       "1", {}},
      {"difference 1e-5 does not", [](Graph& g) { return g.add(N::Eq, {g.c(1e-5), g.c(0)}); }, Outcome::Model, "0", {}},
      {"3 > 2 between floats", [](Graph& g) { return g.add(N::Gt, {g.c(3), g.c(2)}); }, Outcome::Model, "1", {}},
      {"2 > 2 between floats", [](Graph& g) { return g.add(N::Gt, {g.c(2), g.c(2)}); }, Outcome::Model, "0", {}},
      {"2 <= 2 + 1e-7", [](Graph& g) { return g.add(N::Leq, {g.c(2 + 1e-7), g.c(2)}); }, Outcome::Model, "1", {}},
      {"x <= 3 as a value is the binary [x <= 3]", [](Graph& g) { return g.add(N::Leq, {g.x[5], g.c(3)}); },
       Outcome::Model, "x7", {}, 8, {"x7 integer in [0, 1]"}, {"x7 = (x5 <= 3)"}},
      {"-2x + 4 <= 0 as a value is [x >= 2]",
       [](Graph& g) { return g.add(N::Leq, {g.add(N::SSum, {g.x[5]}, {-2, 4}), g.c(0)}); }, Outcome::Model, "x7",
       {}, 8, {}, {"x7 = (x5 >= 2)"}},
      {"integer 2x == 3 as a value is false: no integer meets its threshold 1.5",
       [](Graph& g) { return g.add(N::Eq, {g.add(N::SSum, {g.x[3]}, {2, 0}), g.c(3)}); }, Outcome::Model, "0", {}, 7,
       {}, {}},
      {"integer 3.5x == -3e-6 as a value goes through a variable: -8.6e-7 lies within the bands of 0",
       [](Graph& g) { return g.add(N::Eq, {g.add(N::SSum, {g.x[3]}, {3.5, 0}), g.c(-3e-6)}); }, Outcome::Model, "x8",
       {"3.5 x3 - x7 + 3e-06 = 0"}, 9, {}, {"x8 = (x7 == 0)"}},
      {"x == 1.5 as a value", [](Graph& g) { return g.add(N::Eq, {g.add(N::SSum, {g.x[5]}, {2, 0}), g.c(3)}); },
       Outcome::Model, "x7", {}, 8, {}, {"x7 = (x5 == 1.5)"}},
      // Between floats in [-4, 4] the model's window 2e-6 max(1, |x|, |y|)
      // lies between its reading at magnitude 1 and at 4: the truth b is
      // held between [d == 0] and d within 8e-6 (the band of 2e-6 past the
      // thresholds -+6e-6), d = x - y.
      {"x != y as a value: 1 - b, [x - y == 0] <= b <= [x - y <= 6e-6] and [x - y >= -6e-6]",
       [](Graph& g) { return g.add(N::Neq, {g.x[5], g.x[6]}); }, Outcome::Model, "-x9 + 1",
       {"x5 - x6 - x7 = 0", "x8 - x9 <= 0", "x9 - x10 <= 0", "x9 - x11 <= 0"}, 12, {},
       {"x8 = (x7 == 0)", "x10 = (x7 <= 6e-06)", "x11 = (x7 >= -6e-06)"}},
      {"integer x < y as a value is [x - y + 1 <= 0]",
       [](Graph& g) { return g.add(N::Lt, {g.x[3], g.x[4]}); }, Outcome::Model, "x8", {"x3 - x4 - x7 + 1 = 0"}, 9,
       {}, {"x8 = (x7 <= 0)"}},
      {"float x < y as a constraint: b = 0, [y - x <= 0] <= b <= [y - x <= 6e-6]",
       [](Graph& g) { g.constraint(g.add(N::Lt, {g.x[5], g.x[6]})); return g.c(0); }, Outcome::Model, "0",
       {"-x5 + x6 - x7 = 0", "-x9 = 0", "x8 - x9 <= 0", "x9 - x10 <= 0"}, 11, {},
       {"x8 = (x7 <= 0)", "x10 = (x7 <= 6e-06)"}},
      {"equal indicators exist once", [](Graph& g) {
         return g.add(N::Sum, {g.add(N::Leq, {g.x[5], g.c(3)}), g.add(N::Geq, {g.c(3), g.x[5]})}, {0});
       },
       Outcome::Model, "2 x7", {}, 8, {}, {"x7 = (x5 <= 3)"}},
      // Binary fractions of integers lie on a lattice 2^-p Z: the difference
      // is scaled by 2^p and compared as an integer (an implied integer
      // within the sides' reach), one integer apart on each side.
      {"1.5 b - n < -1 as a value is [3 b - 2 n + 3 <= 0] over an integer",
       [](Graph& g) { return g.add(N::Lt, {g.add(N::SSum, {g.x[0], g.x[3]}, {1.5, -1, 0}), g.c(-1)}); },
       Outcome::Model, "x8", {"3 x0 - 2 x3 - x7 + 3 = 0"}, 9, {"x7 integer in [-14, 14]"}, {"x8 = (x7 <= 0)"}},
      {"-3 > 1.5 b - n - 0.25 m as a constraint is 6 b - 4 n - m + 13 <= 0",
       [](Graph& g) {
         g.constraint(g.add(N::Gt, {g.c(-3), g.add(N::SSum, {g.x[0], g.x[3], g.x[4]}, {1.5, -1, -0.25, 0})}));
         return g.c(0);
       },
       Outcome::Model, "0", {"6 x0 - 4 x3 - x4 + 13 <= 0"}},
      {"0.5 b <= 0.25 n as a value is [2 b - n <= 0] over an integer",
       [](Graph& g) {
         return g.add(N::Leq, {g.add(N::SSum, {g.x[0]}, {0.5, 0}), g.add(N::SSum, {g.x[3]}, {0.25, 0})});
       },
       Outcome::Model, "x8", {"2 x0 - x3 - x7 = 0"}, 9, {"x7 integer in [-7, 7]"}, {"x8 = (x7 <= 0)"}},
      // Against a constant the side is compared as the model compares it,
      // within 2e-6 max(1, |side|, 1).
      {"a decimal weight keeps the continuous comparison: 0.1 n + m < 1 is 1 - [0.1 n + m >= 1]",
       [](Graph& g) { return g.add(N::Lt, {g.add(N::SSum, {g.x[3], g.x[4]}, {0.1, 1, 0}), g.c(1)}); },
       Outcome::Model, "-x8 + 1", {"0.1 x3 + x4 - x7 = 0"}, 9, {"x7 in [-1e+64, 1e+64]"}, {"x8 = (x7 >= 1)"}},
  };
  for (const Case& c : cases) checkCase(c);
}

// A comparison left on a continuous argument names, in the verbose trace,
// the node that keeps it off every binary lattice; a lattice comparison
// traces nothing.
TEST(LogicalExtractionRulesTest, ContinuousComparisonsNameWhatKeepsThemOffALattice) {
  const struct {
    const char* name;
    std::function<Node(Graph&)> build;
    std::string trace;
  } cases[] = {
      {"a float decision", [](Graph& g) { return g.add(N::Lt, {g.add(N::SSum, {g.x[5], g.x[3]}, {1.5, 1, 0}), g.c(1)}); },
       "Comparison at node 9 compared within its tolerance: node 5 (Float) lies on no binary lattice\n"},
      {"a decimal weight", [](Graph& g) { return g.add(N::Lt, {g.add(N::SSum, {g.x[3], g.x[4]}, {0.1, 1, 0}), g.c(1)}); },
       "Comparison at node 9 compared within its tolerance: node 7 (SSum) lies on no binary lattice\n"},
      {"a float branch of an iif", [](Graph& g) { return g.add(N::Lt, {g.add(N::If, {g.x[0], g.x[5], g.x[3]}), g.c(2)}); },
       "Comparison at node 9 compared within its tolerance: node 5 (Float) lies on no binary lattice\n"},
      {"binary fractions", [](Graph& g) { return g.add(N::Lt, {g.add(N::SSum, {g.x[0], g.x[3]}, {1.5, -1, 0}), g.c(-1)}); },
       ""},
  };
  for (const auto& c : cases) {
    Graph g;
    g.b.objective(c.build(g), true);
    const auto run = extract(g.b.build());
    ASSERT_FALSE(run->noModel) << c.name;
    const std::size_t at = run->trace.find("Comparison at node");
    const std::string line = at == std::string::npos ? "" : run->trace.substr(at, run->trace.find('\n', at) + 1 - at);
    EXPECT_EQ(line, c.trace) << c.name << ": " << run->trace;
  }
}

TEST(LogicalExtractionRulesTest, IfAndNot) {
  const std::vector<Case> cases = {
      {"constant true condition", [](Graph& g) { return g.add(N::If, {g.c(1), g.x[5], g.x[6]}); }, Outcome::Model,
       "x5", {}},
      {"constant false condition", [](Graph& g) { return g.add(N::If, {g.c(0), g.x[5], g.x[6]}); }, Outcome::Model,
       "x6", {}},
      {"NaN condition counts as true", [](Graph& g) { return g.add(N::If, {g.c(kNaN), g.x[5], g.x[6]}); },
       Outcome::Model, "x5", {}},
      {"boolean condition, constant branches",
       [](Graph& g) { return g.add(N::If, {g.x[0], g.c(3), g.c(5)}); }, Outcome::Model, "-2 x0 + 5", {}},
      {"float condition becomes binary", [](Graph& g) { return g.add(N::If, {g.x[5], g.c(3), g.c(5)}); },
       Outcome::Model, "-2 x5 + 5", {}, 7, {"x5 integer in [0, 1]"}},
      {"equal branches", [](Graph& g) { return g.add(N::If, {g.x[0], g.x[6], g.x[6]}); }, Outcome::Model, "x6", {}},
      {"as a constraint",
       [](Graph& g) { g.constraint(g.add(N::If, {g.x[0], g.c(1), g.c(0)})); return g.c(0); }, Outcome::Model, "0",
       {"x0 - 1 = 0"}},
      {"a variable branch needs a bilinear relation",
       [](Graph& g) { return g.add(N::If, {g.x[0], g.x[5], g.c(2)}); }, Outcome::Model, "-2 x0 + x7 + 2", {}, 8, {},
       {"x7 = x0 * x5"}},
      {"if c then 2 else y: 2c + y - c y",
       [](Graph& g) { return g.add(N::If, {g.x[0], g.c(2), g.x[5]}); }, Outcome::Model, "2 x0 + x5 - x7", {}, 8, {},
       {"x7 = x0 * x5"}},
      {"if c then x else y: y + c (x - y)",
       [](Graph& g) { return g.add(N::If, {g.x[0], g.x[5], g.x[6]}); }, Outcome::Model, "x6 + x8",
       {"x5 - x6 - x7 = 0"}, 9, {}, {"x8 = x0 * x7"}},
      {"not x", [](Graph& g) { return g.add(N::Not, {g.x[1]}); }, Outcome::Model, "-x1 + 1", {}},
      {"not 1", [](Graph& g) { return g.add(N::Not, {g.c(1)}); }, Outcome::Model, "0", {}},
      {"not x as a constraint", [](Graph& g) { g.constraint(g.add(N::Not, {g.x[1]})); return g.c(0); },
       Outcome::Model, "0", {}, 7, {"x1 integer in [0, 0]"}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(LogicalExtractionRulesTest, AndOrXor) {
  const std::vector<Case> cases = {
      {"and as a value", [](Graph& g) { return g.add(N::And, {g.x[0], g.x[1]}); }, Outcome::Model, "x7",
       {"-x0 + x7 <= 0", "-x1 + x7 <= 0", "x0 + x1 - x7 - 1 <= 0"}, 8, {"x7 integer in [0, 1]"}},
      {"and with a constant 1", [](Graph& g) { return g.add(N::And, {g.x[0], g.c(1)}); }, Outcome::Model, "x7",
       {"-x0 + x7 <= 0", "x0 - x7 <= 0"}, 8},
      {"and with a constant 0", [](Graph& g) { return g.add(N::And, {g.x[0], g.c(0)}); }, Outcome::Model, "0", {}},
      {"and as a constraint fixes its operands",
       [](Graph& g) { g.constraint(g.add(N::And, {g.x[0], g.x[5]})); return g.c(0); }, Outcome::Model, "0", {}, 7,
       {"x0 integer in [1, 1]", "x5 integer in [1, 1]"}},
      {"and(x, 0) as a constraint", [](Graph& g) { g.constraint(g.add(N::And, {g.x[0], g.c(0)})); return g.c(0); },
       Outcome::Inconsistent, "", {}},
      {"or as a value", [](Graph& g) { return g.add(N::Or, {g.x[0], g.x[1]}); }, Outcome::Model, "x7",
       {"x0 - x7 <= 0", "x1 - x7 <= 0", "-x0 - x1 + x7 <= 0"}, 8},
      {"or with a constant 1", [](Graph& g) { return g.add(N::Or, {g.x[0], g.c(1)}); }, Outcome::Model, "1", {}},
      {"or as a constraint",
       [](Graph& g) { g.constraint(g.add(N::Or, {g.x[0], g.x[5], g.c(0)})); return g.c(0); }, Outcome::Model, "0",
       {"-x0 - x5 + 1 <= 0"}, 7, {"x5 integer in [-4, 4]"}},
      {"or covered by a partition equality",
       [](Graph& g) {
         g.constraint(g.add(N::Eq, {g.add(N::Sum, {g.x[0], g.x[1], g.x[2]}, {0}), g.c(1)}));
         return g.add(N::Or, {g.x[2], g.x[0], g.x[1]});
       },
       Outcome::Model, "1", {"x0 + x1 + x2 - 1 = 0"}},
      {"or covered by a partition inequality",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::Sum, {g.x[0], g.x[1], g.x[2]}, {0}), g.c(1)}));
         return g.add(N::Or, {g.x[0], g.x[1], g.x[2]});
       },
       Outcome::Model, "x0 + x1 + x2", {"x0 + x1 + x2 - 1 <= 0"}},
      {"or over part of a partition inequality",
       [](Graph& g) {
         g.constraint(g.add(N::Leq, {g.add(N::Sum, {g.x[0], g.x[1], g.x[2]}, {0}), g.c(1)}));
         return g.add(N::Or, {g.x[0], g.x[1]});
       },
       Outcome::Model, "x7", {"x0 + x1 + x2 - 1 <= 0", "x0 - x7 <= 0", "x1 - x7 <= 0", "-x0 - x1 + x7 <= 0"}, 8},
      {"xor", [](Graph& g) { return g.add(N::Xor, {g.x[0], g.x[1]}, {1}); }, Outcome::Model, "x7",
       {"x0 + x1 - x7 - 2 x8 + 1 = 0"}, 9, {"x7 integer in [0, 1]", "x8 integer in [0, 1]"}},
      {"xor as a constraint",
       [](Graph& g) {
         g.constraint(g.add(N::Xor, {g.x[0], g.x[1], g.c(1)}, {0}));
         return g.c(0);
       },
       Outcome::Model, "0", {"x0 + x1 - x7 - 2 x8 + 1 = 0"}, 9, {"x7 integer in [1, 1]", "x8 integer in [0, 2]"}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(LogicalExtractionRulesTest, RoundingAndRemainders) {
  const std::vector<Case> cases = {
      {"round(2.5)", [](Graph& g) { return g.add(N::Round, {g.c(2.5)}); }, Outcome::Model, "3", {}},
      {"floor(-0.0000001)", [](Graph& g) { return g.add(N::Floor, {g.c(-1e-7)}); }, Outcome::Model, "0", {}},
      {"ceil(2.0000001)", [](Graph& g) { return g.add(N::Ceil, {g.c(2.0000001)}); }, Outcome::Model, "2", {}},
      {"ceil(2.1)", [](Graph& g) { return g.add(N::Ceil, {g.c(2.1)}); }, Outcome::Model, "3", {}},
      {"floor of an integer", [](Graph& g) { return g.add(N::Floor, {g.x[3]}); }, Outcome::Model, "x3", {}},
      // A rounded float is an integer y within the rounding tolerance's band
      // around x (1e-6, as the model rounds), both ends closed.
      {"round of a float: x - 1/2 - 1e-6 <= y <= x + 1/2 - 1e-6",
       [](Graph& g) { return g.add(N::Round, {g.x[5]}); }, Outcome::Model, "x7",
       {"-x5 + x7 - 0.500001 <= 0", "x5 - x7 - 0.499999 <= 0"}, 8, {"x7 integer in [-1e+15, 1e+15]"}},
      {"floor of a float: x - 1 + 1e-6 <= y <= x + 1e-6",
       [](Graph& g) { return g.add(N::Floor, {g.x[5]}); }, Outcome::Model, "x7",
       {"-x5 + x7 - 1e-06 <= 0", "x5 - x7 - 0.999999 <= 0"}, 8, {"x7 integer in [-1e+15, 1e+15]"}},
      {"ceil of a float: x - 1e-6 <= y <= x + 1 - 1e-6",
       [](Graph& g) { return g.add(N::Ceil, {g.x[5]}); }, Outcome::Model, "x7",
       {"x5 - x7 - 1e-06 <= 0", "-x5 + x7 - 0.999999 <= 0"}, 8, {"x7 integer in [-1e+15, 1e+15]"}},
      {"7 mod -3", [](Graph& g) { return g.add(N::Mod, {g.c(7), g.c(-3)}); }, Outcome::Model, "1", {}},
      {"-7 mod 3", [](Graph& g) { return g.add(N::Mod, {g.c(-7), g.c(3)}); }, Outcome::Model, "-1", {}},
      {"7.9 mod 3.5 truncates", [](Graph& g) { return g.add(N::Mod, {g.c(7.9), g.c(3.5)}); }, Outcome::Model, "1",
       {}},
      {"0 mod x", [](Graph& g) { return g.add(N::Mod, {g.c(0), g.x[3]}); }, Outcome::Model, "0", {}},
      {"7 mod 0", [](Graph& g) { return g.add(N::Mod, {g.c(7), g.c(0)}); }, Outcome::Invalid, "", {}},
      {"0 mod 0", [](Graph& g) { return g.add(N::Mod, {g.c(0), g.c(0)}); }, Outcome::Invalid, "", {}},
      {"7 mod 0.5 (truncated to 0)", [](Graph& g) { return g.add(N::Mod, {g.c(7), g.c(0.5)}); }, Outcome::Invalid,
       "", {}},
      {"7 mod -2^63", [](Graph& g) { return g.add(N::Mod, {g.c(7), g.c(kMinInt64)}); }, Outcome::Invalid, "", {}},
      {"-2^63 mod 3", [](Graph& g) { return g.add(N::Mod, {g.c(kMinInt64), g.c(3)}); }, Outcome::Invalid, "", {}},
      {"x mod 0", [](Graph& g) { return g.add(N::Mod, {g.x[3], g.c(0)}); }, Outcome::Invalid, "", {}},
      {"nonnegative x mod 3", [](Graph& g) { return g.add(N::Mod, {g.x[3], g.c(3)}); }, Outcome::Model, "x7",
       {"x3 - x7 - 3 x8 = 0", "x7 - 2 <= 0"}, 9, {"x7 integer in [0, 1e+64]", "x8 integer in [-1e+15, 1e+15]"}},
      {"nonpositive 2x mod -2",
       [](Graph& g) { return g.add(N::Mod, {g.add(N::SSum, {g.x[4]}, {2, 0}), g.c(-2)}); }, Outcome::Model, "x7",
       {"2 x4 - x7 + 2 x8 = 0", "-x7 - 1 <= 0"}, 9, {"x7 integer in [-1e+64, 0]"}},
      {"x mod 3 over a sign-changing x needs a bilinear relation",
       [](Graph& g) { return g.add(N::Mod, {g.x[5], g.c(3)}); }, Outcome::Model, "x7",
       {"x5 - x7 - 3 x8 = 0", "-x7 - 2 <= 0", "x7 - 2 <= 0"}, 10, {"x9 in [0, 1e+64]"}, {"x9 = x5 * x7"}},
      {"x mod y, x >= 0 and y <= 0: x - r - y q = 0, -y + r + 1 <= 0",
       [](Graph& g) { return g.add(N::Mod, {g.x[3], g.x[4]}); }, Outcome::Model, "x7",
       {"x3 - x7 - x9 = 0", "x4 + x7 + 1 <= 0"}, 10, {"x7 integer in [0, 1e+64]"}, {"x9 = x4 * x8"}},
      {"-x mod y over a sign-changing y: |y| by an absolute-value relation",
       [](Graph& g) { return g.add(N::Mod, {g.add(N::SSum, {g.x[3]}, {-1, 0}), g.x[5]}); }, Outcome::Model, "x7",
       {"-x3 - x7 - x9 = 0", "-x10 - x7 + 1 <= 0"}, 11, {"x7 integer in [-1e+64, 0]"},
       {"x10 = |x5|", "x9 = x5 * x8"}},
  };
  for (const Case& c : cases) checkCase(c);
}

TEST(LogicalExtractionRulesTest, PiecewiseAndArrays) {
  const auto pw = [](Graph& g, double a) {
    const Node xs = g.add(N::CteA, {}, {0, 1, 3});
    const Node ys = g.add(N::CteA, {}, {0, 2, 3});
    return g.add(N::Pw, {xs, ys, g.c(a)});
  };
  const auto cteA = [](Graph& g) { return g.add(N::CteA, {}, {10, 20, 30}); };
  const std::vector<Case> cases = {
      {"piecewise at a breakpoint", [&](Graph& g) { return pw(g, 1); }, Outcome::Model, "2", {}},
      {"piecewise inside a segment", [&](Graph& g) { return pw(g, 2); }, Outcome::Model, "2.5", {}},
      {"piecewise beyond the last breakpoint", [&](Graph& g) { return pw(g, 5); }, Outcome::Model, "4", {}},
      {"piecewise of a variable is a piecewise relation", [](Graph& g) {
         return g.add(N::Pw, {g.add(N::CteA, {}, {0, 1}), g.add(N::CteA, {}, {0, 2}), g.x[5]});
       },
       Outcome::Model, "x7", {}, 8, {}, {"x7 = piecewise([0,1,], [0,2,], 5)"}},
      {"piecewise over arrays of different lengths", [](Graph& g) {
         return g.add(N::Pw, {g.add(N::CteA, {}, {0, 1}), g.add(N::CteA, {}, {0, 2, 4}), g.c(0.5)});
       },
       Outcome::NoModel, "", {}},
      {"[10, 20, 30] at 2", [&](Graph& g) { return g.add(N::At, {cteA(g), g.c(2)}); }, Outcome::Model, "30", {}},
      {"[10, 20, 30] at 1.7", [&](Graph& g) { return g.add(N::At, {cteA(g), g.c(1.7)}); }, Outcome::Model, "20", {}},
      {"[10, 20, 30] at 3", [&](Graph& g) { return g.add(N::At, {cteA(g), g.c(3)}); }, Outcome::Invalid, "", {}},
      {"[10, 20, 30] at -0.5", [&](Graph& g) { return g.add(N::At, {cteA(g), g.c(-0.5)}); }, Outcome::Invalid, "",
       {}},
      {"[10, 20, 30] at x: the selectors [x == i]", [&](Graph& g) { return g.add(N::At, {cteA(g), g.x[3]}); },
       Outcome::Model, "10 x7 + 20 x8 + 30 x9", {"x7 + x8 + x9 - 1 = 0", "-x3 + x8 + 2 x9 = 0"}, 10, {},
       {"x7 = (x3 == 0)", "x8 = (x3 == 1)", "x9 = (x3 == 2)"}},
      {"[10, 20, 30] at 2x - 1: the selectors [x == (i + 1) / 2]",
       [&](Graph& g) { return g.add(N::At, {cteA(g), g.add(N::SSum, {g.x[3]}, {2, -1})}); }, Outcome::Model,
       "10 x7 + 20 x8 + 30 x9", {"x7 + x8 + x9 - 1 = 0", "-2 x3 + x8 + 2 x9 + 1 = 0"}, 10, {},
       {"x7 = (x3 == 0.5)", "x8 = (x3 == 1)", "x9 = (x3 == 1.5)"}},
      {"[x, 2y, 3] at z", [](Graph& g) {
         const Node array = g.add(N::OneDArr, {g.x[5], g.add(N::SSum, {g.x[6]}, {2, 0}), g.c(3)});
         return g.add(N::At, {array, g.x[3]});
       },
       Outcome::Model, "3 x9 + x5*x7 + 2 x6*x8", {"x7 + x8 + x9 - 1 = 0"}, 10, {},
       {"x7 = (x3 == 0)", "x8 = (x3 == 1)", "x9 = (x3 == 2)"}},
      {"[10, 20, 30] at x0 + 2 x1 over a partition x0 + x1 + x2 = 1",
       [&](Graph& g) {
         g.constraint(g.add(N::Eq, {g.add(N::Sum, {g.x[0], g.x[1], g.x[2]}, {0}), g.c(1)}));
         return g.add(N::At, {cteA(g), g.add(N::SSum, {g.x[0], g.x[1]}, {1, 2, 0})});
       },
       Outcome::Model, "20 x0 + 30 x1 + 10 x2", {"x0 + x1 + x2 - 1 = 0"}},
      {"a partition binary naming no element cannot be 1",
       [&](Graph& g) {
         g.constraint(g.add(N::Eq, {g.add(N::Sum, {g.x[0], g.x[1]}, {0}), g.c(1)}));
         return g.add(N::At, {cteA(g), g.add(N::SSum, {g.x[0], g.x[1]}, {1, 5, 0})});
       },
       Outcome::Model, "20 x0", {"x0 + x1 - 1 = 0"}, 7, {"x1 integer in [0, 0]"}},
      {"one-dimensional array at 1",
       [](Graph& g) {
         const Node a = g.add(N::OneDArr, {g.x[5], g.add(N::Sum, {g.x[6]}, {1})});
         return g.add(N::At, {a, g.c(1)});
       },
       Outcome::Model, "x6 + 1", {}},
      {"read that must hold",
       [&](Graph& g) {
         g.constraint(g.add(N::At, {g.add(N::CteA, {}, {1, 0}), g.c(1)}));
         return g.c(0);
       },
       Outcome::Model, "0", {"-1 = 0"}},
  };
  for (const Case& c : cases) checkCase(c);
}

// A three-dimensional constant array read at constant indices: the cell's
// value times its selector, a binary that the fixed index selectors force
// to 1; indices naming no cell read outside the array.
TEST(LogicalExtractionRulesTest, MultiDimensionalArrayAtConstantIndices) {
  struct Read {
    std::vector<double> indices;
    Outcome outcome;
    std::string objective;
  };
  const std::vector<Read> reads = {
      {{1, 0, 1}, Outcome::Model, "6 x10"},
      {{0, 1, 0}, Outcome::Model, "3 x10"},
      {{1, 2, 0}, Outcome::Invalid, ""},
  };
  for (const Read& r : reads) {
    Graph g;
    std::vector<Node> planes;
    double v = 1;
    for (int i = 0; i < 2; ++i) {
      std::vector<Node> rows;
      for (int j = 0; j < 2; ++j, v += 2) rows.push_back(g.add(N::CteA, {}, {v, v + 1}));
      planes.push_back(g.add(N::NDArr, rows));
    }
    const Node cube = g.add(N::NDArr, planes);
    std::vector<Node> operands = {cube};
    for (const double i : r.indices) operands.push_back(g.c(i));
    g.b.objective(g.add(N::At, operands), true);
    const auto run = extract(g.b.build());
    ASSERT_EQ(run->invalidDff, r.outcome == Outcome::Invalid);
    if (r.outcome != Outcome::Model) continue;
    ASSERT_FALSE(run->noModel);
    EXPECT_EQ(quadraticText(run->model->objective), r.objective);
    EXPECT_EQ(joined(rowTexts(*run->model)),
              joined({"-x7 + x10 <= 0", "-x8 + x10 <= 0", "-x9 + x10 <= 0", "x7 + x8 + x9 - x10 - 2 <= 0"}));
    for (std::uint64_t s = 7; s < 10; ++s) {
      EXPECT_EQ(boundsText(*run->model, s), "x" + std::to_string(s) + " in [1, 1]");
    }
    EXPECT_EQ(boundsText(*run->model, 10), "x10 integer in [0, 1]");
  }
}

// An array whose cells outnumber twice the graph is read as a variable
// with the read's bounds, counted as a relaxed node; a cell of a small
// two-dimensional array is selected by the product of its two selectors.
TEST(LogicalExtractionRulesTest, MultiDimensionalArrayTooLargeIsRelaxed) {
  {
    Graph g;
    std::vector<Node> rows;
    for (int i = 0; i < 2; ++i) {
      rows.push_back(g.add(N::CompA, {}));
      g.b.dff().floatArrays.emplace(rows.back(), DffFloatArray::fromValues(std::vector<double>(5000, i + 0.5)));
    }
    const Node at = g.add(N::At, {g.add(N::NDArr, rows), g.c(1), g.c(7)});
    g.b.dff().lower[at] = 0.5;
    g.b.dff().upper[at] = 1.5;
    g.b.objective(at, true);
    const auto run = extract(g.b.build());
    ASSERT_FALSE(run->invalidDff || run->noModel);
    EXPECT_EQ(quadraticText(run->model->objective), "x7");
    EXPECT_EQ(joined(rowTexts(*run->model)), "");
    EXPECT_EQ(boundsText(*run->model, 7), "x7 in [0.5, 1.5]");
    EXPECT_EQ(run->context.nbRelaxedNodes, 1u);
  }
  {
    Graph g;
    const Node grid = g.add(N::NDArr, {g.add(N::CteA, {}, {1, 2}), g.add(N::CteA, {}, {3, 4})});
    g.b.objective(g.add(N::At, {grid, g.c(1), g.c(0)}), true);
    const auto run = extract(g.b.build());
    ASSERT_FALSE(run->invalidDff || run->noModel);
    EXPECT_EQ(quadraticText(run->model->objective), "3 x9");
    EXPECT_EQ(joined(rowTexts(*run->model)), "");
    EXPECT_EQ(joined(extraction_test_support::relationTexts(*run->model)), "x9 = x7 * x8\n");
    EXPECT_EQ(boundsText(*run->model, 7), "x7 in [1, 1]");
    EXPECT_EQ(boundsText(*run->model, 8), "x8 in [1, 1]");
  }
}

// A compressed array read at a constant index gives the value of the run
// holding it; past the end the graph is invalid.
TEST(LogicalExtractionRulesTest, CompressedArrayAtConstantIndex) {
  for (const double index : {0.0, 2.0, 4.0, 5.0}) {
    Graph g;
    const Node a = g.add(N::CompA, {});
    const std::vector<double> values = {1.5, 1.5, 7, 7, 7};
    g.b.dff().floatArrays.emplace(a, DffFloatArray::fromValues(values));
    g.b.objective(g.add(N::At, {a, g.c(index)}), true);
    const auto run = extract(g.b.build());
    if (index >= 5.0) {
      EXPECT_TRUE(run->invalidDff) << index;
      continue;
    }
    ASSERT_FALSE(run->invalidDff || run->noModel) << index;
    EXPECT_EQ(quadraticText(run->model->objective), extraction_test_support::number(values[std::size_t(index)]));
  }
}

// The graph's evaluator leaves a remainder by 0 undefined; the extraction
// of the same constant remainder marks the graph invalid, so that it gives
// no model instead of a finite value.
// A compressed array read at 10 - x: per run the indicators [I >= s_r]
// and [I <= e_r - 1] as comparisons on x with the kinds exchanged for the
// negative coefficient, one binary per run, and the index held within the
// selected run.
TEST(LogicalExtractionRulesTest, CompressedArrayAtAVariableIndex) {
  Graph g;
  const Node runs = g.add(N::CompA, {});
  g.b.dff().floatArrays.emplace(runs, DffFloatArray::fromValues(std::vector<double>{1, 1, 5, 5, 5, 7, 7, 7, 7, 7, 7}));
  g.b.objective(g.add(N::At, {runs, g.add(N::SSum, {g.x[3]}, {-1, 10})}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->invalidDff || run->noModel);
  EXPECT_EQ(quadraticText(run->model->objective), "x9 + 5 x12 + 7 x15");
  EXPECT_EQ(joined(extraction_test_support::relationTexts(*run->model)),
            joined({"x7 = (x3 <= 10)", "x8 = (x3 >= 9)", "x10 = (x3 <= 8)", "x11 = (x3 >= 6)", "x13 = (x3 <= 5)",
                    "x14 = (x3 >= -0)"}));
  EXPECT_EQ(joined(rowTexts(*run->model)),
            joined({"x7 + x8 - x9 - 1 = 0", "x10 + x11 - x12 - 1 = 0", "x13 + x14 - x15 - 1 = 0",
                    "x9 + x12 + x15 - 1 = 0", "x3 + 2 x12 + 5 x15 - 10 <= 0", "-x3 - x9 - 4 x12 - 10 x15 + 10 <= 0"}));
}

// A three-index read of a 2 x 2 x 2 array at (1, x, 1): the cells of other
// constant positions are skipped; each remaining cell's selector d is
// below its three selectors and above their sum minus 2.
TEST(LogicalExtractionRulesTest, MultiDimensionalArrayAtAVariableIndex) {
  Graph g;
  std::vector<Node> planes;
  double v = 1;
  for (int i = 0; i < 2; ++i) {
    std::vector<Node> rows;
    for (int j = 0; j < 2; ++j, v += 2) rows.push_back(g.add(N::CteA, {}, {v, v + 1}));
    planes.push_back(g.add(N::NDArr, rows));
  }
  const Node cube = g.add(N::NDArr, planes);
  g.b.objective(g.add(N::At, {cube, g.c(1), g.x[0], g.c(1)}), true);
  const auto run = extract(g.b.build());
  ASSERT_FALSE(run->invalidDff || run->noModel);
  // Cell (1, 0, 1) holds 6, cell (1, 1, 1) holds 8.
  EXPECT_EQ(quadraticText(run->model->objective), "6 x10 + 8 x14");
  EXPECT_EQ(joined(extraction_test_support::relationTexts(*run->model)),
            joined({"x8 = (x0 == 0)", "x12 = (x0 == 1)"}));
  EXPECT_EQ(joined(rowTexts(*run->model)),
            joined({"-x7 + x10 <= 0", "-x8 + x10 <= 0", "-x9 + x10 <= 0", "x7 + x8 + x9 - x10 - 2 <= 0",
                    "-x11 + x14 <= 0", "-x12 + x14 <= 0", "-x13 + x14 <= 0", "x11 + x12 + x13 - x14 - 2 <= 0"}));
}

// With the linearising switch a piecewise function of a variable is a
// selection of segments: a binary per segment of non-zero width (the
// vertical jump gets none), tied to [lo <= x] and [x <= hi], exactly one
// of them, and E = sum (C_i + s_i x) z_i.
TEST(LogicalExtractionRulesTest, LinearisedPiecewiseSelectsOneSegment) {
  const auto linearise = [](NlpParameters& p) { p.minlpLinearizePiecewise = true; };
  {
    Graph g;
    const Node f = g.add(N::Pw, {g.add(N::CteA, {}, {0, 1, 1, 3}), g.add(N::CteA, {}, {0, 2, 5, 9}), g.x[5]});
    g.b.objective(f, true);
    const auto run = extract(g.b.build(), linearise);
    ASSERT_FALSE(run->invalidDff || run->noModel);
    EXPECT_EQ(quadraticText(run->model->objective), "3 x10 + 2 x5*x7 + 2 x5*x10");
    EXPECT_EQ(joined(rowTexts(*run->model)),
              joined({"-x7 + x8 + x9 - 1 = 0", "-x10 + x11 + x12 - 1 = 0", "x7 + x10 - 1 = 0"}));
    const std::vector<ComparisonRelation>& c = run->model->comparisonRelations;
    ASSERT_EQ(c.size(), 4u);
    // Segment [0, 1): from 0 + slack to 1 - gap; the last one [1, 3] from
    // 1 + slack to 3 itself.
    EXPECT_EQ(c[0].threshold, toleranceSlack(0, 1e-6));
    EXPECT_EQ(c[1].threshold, 1 - toleranceGap(1, 1e-6));
    EXPECT_EQ(c[2].threshold, 1 + toleranceSlack(1, 1e-6));
    EXPECT_EQ(c[3].threshold, 3.0);
    EXPECT_EQ(c[0].kind, 0u);
    EXPECT_EQ(c[1].kind, 1u);
    EXPECT_TRUE(run->model->piecewiseRelations.empty());
  }
  {
    // An integer argument: segments [0, 1] and (last) [2, 4].
    Graph g;
    const Node f = g.add(N::Pw, {g.add(N::CteA, {}, {0, 2, 4}), g.add(N::CteA, {}, {0, 4, 2}), g.x[3]});
    g.b.objective(f, true);
    const auto run = extract(g.b.build(), linearise);
    ASSERT_FALSE(run->invalidDff || run->noModel);
    EXPECT_EQ(quadraticText(run->model->objective), "6 x10 + 2 x3*x7 - x3*x10");
    EXPECT_EQ(joined(extraction_test_support::relationTexts(*run->model)),
              joined({"x8 = (x3 >= 0)", "x9 = (x3 <= 1)", "x11 = (x3 >= 2)", "x12 = (x3 <= 4)"}));
  }
}

TEST(LogicalExtractionRulesTest, RemainderByZeroIsUndefinedLikeTheEvaluator) {
  DffTestBuilder b;
  const Node x = b.intVar(0, 3);
  const Node mod = b.add(N::Mod, {b.constant(7), b.constant(0)});
  b.objective(b.add(N::Sum, {mod, x}, {0}), true);
  auto dff = b.build();
  const NlpParameters parameters;
  DffSolution point(*dff);
  DffEvaluator evaluator(parameters, point);
  evaluator.evaluate();
  EXPECT_TRUE(std::isnan(point.values[mod]));
  const auto run = extract(std::move(dff));
  EXPECT_TRUE(run->invalidDff);
  EXPECT_EQ(run->trace.substr(0, run->trace.find('\n') + 1), "Aborted due to invalid DFF\n");
}

// max [x0, [-2] at x0, x1] at x0 x1 over booleans: the read [-2] at x0
// fails at x0 = 1, yet the outer read takes it only at x0 = x1 = 1, so
// x0 = 1, x1 = 0 (value 1) stays a point of the model. A cell that may
// fail and is read only through the array becomes a variable with its
// bounds, its own read (which would force x0 = 0) left out; a cell that
// cannot fail keeps its read.
TEST(LogicalExtractionRulesTest, AnArrayCellThatMayFailConstrainsNothingWhereItIsNotRead) {
  struct Case {
    bool failable;
    std::uint64_t relaxed;
    std::vector<std::string> rows;  // the maximised objective is negated
    std::string objective;
  };
  const Case cases[] = {
      {true, 1, {"x4 + x5 + x6 - 1 = 0", "-x2 + x0*x1 = 0"}, "2 x5 - x0*x4 - x1*x6"},
      // x3 = [x0 == 0] forced to 1: the read fixes x0 to 0.
      {false, 0, {"x3 - 1 = 0", "-x0 = 0", "x4 + x5 + x6 - 1 = 0", "-x2 + x0*x1 = 0"},
       "-x0*x4 - x1*x6 + 2 x3*x5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failable ? "cell may fail" : "cell cannot fail");
    DffTestBuilder b;
    const Node x0 = b.intVar(0, 1);
    const Node x1 = b.intVar(0, 1);
    const Node cell = b.add(N::At, {b.add(N::CteA, {}, {-2}), x0});
    const Node array = b.add(N::OneDArr, {x0, cell, x1});
    b.objective(b.add(N::At, {array, b.add(N::Prod, {x1, x0}, {1})}), false);
    auto dff = b.build();
    dff->isFailable[cell] = c.failable;
    dff->lower[cell] = -2;
    dff->upper[cell] = -2;
    const auto run = extract(std::move(dff));
    ASSERT_FALSE(run->invalidDff || run->noModel);
    EXPECT_EQ(run->context.nbRelaxedNodes, c.relaxed);
    EXPECT_EQ(joined(rowTexts(*run->model)), joined(c.rows));
    EXPECT_EQ(quadraticText(run->model->objective), c.objective);
  }
}

// The exact sum of the doubles in `parts` (products given as their two-
// product halves), rounded once: a nonoverlapping expansion grown by two-sum
// steps, read from its smallest part up.
double exactSum(const std::vector<double>& parts) {
  std::vector<double> expansion;
  for (const double x : parts) {
    double q = x;
    std::vector<double> kept;
    for (const double part : expansion) {
      const double sum = q + part;
      const double bv = sum - q;
      const double error = (q - (sum - bv)) + (part - bv);
      q = sum;
      if (error != 0.0) kept.push_back(error);
    }
    if (q != 0.0) kept.push_back(q);
    expansion = std::move(kept);
  }
  double total = 0.0;
  for (const double part : expansion) total += part;
  return total;
}

// a * x as its two halves, appended to `parts`.
void appendProduct(std::vector<double>& parts, double a, double x) {
  const double p = a * x;
  parts.push_back(p);
  parts.push_back(std::fma(a, x, -p));
}

// Equalities and inequalities a y + c k op 0 of terms from 1e8 to 1e13,
// k a fixed integer (a constant node, or an integer variable of one value)
// and y a float fixed at a double the model reads within its window
// (fl(a y) + fl(c k) within 2e-6 of 0): the exact value of the row at that
// point lies up to a few units in the last place of the terms away, far
// past the window from 1e10 on, and the rows extracted must still hold the
// point (an equality through a slack within its bounds, an inequality at
// most 0), or the presolve and the searches prove the model empty where it
// has a point (-641489855741.6001 y0 - 962234783612.40015 k at k = 3 and
// y0 = -4.5 was found INCONSISTENT). The instance is printed on failure.
TEST(LogicalExtractionRulesTest, RowsOfFarTermsHoldThePointsTheModelReadsInTheirWindow) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> exponent(8.0, 13.0);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  const double ratios[] = {1.5, 0.75, 3.0, 2.5, 1.25, 0.3, 7.1};
  std::uniform_int_distribution<int> ratio(0, 6);
  std::uniform_int_distribution<int> multiple(1, 7);
  std::uniform_int_distribution<int> form(0, 3);
  int checked = 0;
  int pastTheWindow = 0;
  for (int draw = 0; draw < 3000 && checked < 600; ++draw) {
    const double a = std::copysign(unit(rng) * std::pow(10.0, exponent(rng)), multiple(rng) % 2 == 0 ? 1.0 : -1.0);
    const double c = a * ratios[ratio(rng)];
    const double k = multiple(rng);
    const double ck = c * k;
    // The double nearest -c k / a, or a neighbour the model reads within
    // its window.
    double y = -ck / a;
    bool found = false;
    for (int step = 0; step < 8 && !found; ++step) {
      const double at = y;
      const double read = a * at + ck;
      if (std::fabs(read) <= 2e-6) {
        found = true;
        break;
      }
      y = std::nextafter(y, read > 0 ? (a > 0 ? -1e300 : 1e300) : (a > 0 ? 1e300 : -1e300));
    }
    if (!found) continue;
    const int shape = form(rng);
    const bool equality = shape < 2;
    const bool variableK = shape % 2 == 1;
    DffTestBuilder b;
    const Node yNode = b.floatVar(y, y);
    const Node kNode = variableK ? b.intVar(k, k) : b.constant(k);
    const Node sum = b.add(N::SSum, {yNode, kNode}, {a, c, 0});
    const Node row = b.add(equality ? N::Eq : N::Leq, {sum, b.constant(0)});
    b.constraint(row);
    b.objective(b.constant(0), true);
    auto dff = b.build();
    dff->lower[sum] = -4e-6;
    dff->upper[sum] = 4e-6;
    std::vector<double> exactParts;
    appendProduct(exactParts, a, y);
    appendProduct(exactParts, c, k);
    const double exact = exactSum(exactParts);
    if (std::fabs(exact) > 2e-6) ++pastTheWindow;
    std::ostringstream instance;
    instance.precision(17);
    instance << (equality ? "equality " : "inequality ") << a << " y + " << c << " k, k = " << k
             << (variableK ? " (a variable)" : " (a constant)") << ", y = " << y << ", exact value " << exact;
    const auto run = extract(std::move(dff));
    ASSERT_FALSE(run->invalidDff || run->noModel) << instance.str();
    const FactoredModel& model = *run->model;
    ASSERT_TRUE(model.domain.consistent) << instance.str();
    const auto valueOf = [&](std::uint64_t v, bool& known) {
      known = true;
      if (v == 0) return y;
      if (variableK && v == 1) return k;
      known = false;
      return 0.0;
    };
    for (const SparseLinearEq& r : model.linearEqs) {
      std::vector<double> parts{r.constant};
      double slackCoefficient = 0.0;
      std::uint64_t slack = 0;
      for (std::uint64_t t = 0; t < r.nbTerms; ++t) {
        bool known = false;
        const double x = valueOf(r.indices[t], known);
        if (known) {
          appendProduct(parts, r.coefficients[t], x);
        } else {
          ASSERT_EQ(slackCoefficient, 0.0) << instance.str() << ": two free terms in " << r.toString();
          slackCoefficient = r.coefficients[t];
          slack = r.indices[t];
        }
      }
      const double rest = exactSum(parts);
      if (slackCoefficient == 0.0) {
        EXPECT_EQ(rest, 0.0) << instance.str() << ": " << r.toString();
        continue;
      }
      const double s = -rest / slackCoefficient;
      EXPECT_GE(s, model.domain.lowerBounds[slack]) << instance.str() << ": " << r.toString();
      EXPECT_LE(s, model.domain.upperBounds[slack]) << instance.str() << ": " << r.toString();
    }
    for (const SparseLinearIneq& r : model.linearIneqs) {
      std::vector<double> parts{r.constant};
      for (std::uint64_t t = 0; t < r.nbTerms; ++t) {
        bool known = false;
        const double x = valueOf(r.indices[t], known);
        ASSERT_TRUE(known) << instance.str() << ": " << r.toString();
        appendProduct(parts, r.coefficients[t], x);
      }
      EXPECT_LE(exactSum(parts), 0.0) << instance.str() << ": " << r.toString();
    }
    ++checked;
  }
  EXPECT_GE(checked, 600);
  // The draws reach past the window in exact arithmetic, where the exact
  // rows alone would leave the point out.
  EXPECT_GE(pastTheWindow, 100);
}

// The model accepts k x3 == t (or k x3 <= t) over doubles within 2e-6
// max(1, |k x3|, |t|): an integral row misses an integer x3 off it by 1 or
// more, which that window holds once it passes 1. Every x3 in [0, 4] the
// model accepts must meet the rows (a slack within its bounds) but for the
// room the window leaves to the LP/MIP library's tolerances (1e-7 and
// 1e-12 of the magnitudes); a point within 1e-5 of the window's edge,
// which the row reads at the smaller side's magnitude, is not judged.
// Below 1 the row stays exact, with no slack. -473302922578 (267174 + x3) ==
// -1.2645612824854488e17, read as an exact integral row, was called
// inconsistent where x3 = 4 meets it within a window of 2.5e11.
TEST(LogicalExtractionRulesTest, AnIntegralRowKeepsTheModelsWindowPastOne) {
  const double weights[] = {1, 7, 1000, 1e5, 1.2e5, 1.3e5, 2.5e5, 1e6, 473302922578, 1e15, 2.5e15};
  const double offsets[] = {1, 3, 8, 1000};
  for (const bool equality : {true, false}) {
    for (const double k : weights) {
      for (const double offset : offsets) {
        const double t = equality ? 4 * k + offset : 4 * k - offset;
        const std::string name = std::string(equality ? "==" : "<=") + " k " + extraction_test_support::number(k) +
                                 " t " + extraction_test_support::number(t);
        Graph g;
        const Node side = g.add(N::SSum, {g.x[3]}, {k, 0});
        g.constraint(g.add(equality ? N::Eq : N::Leq, {side, g.c(t)}));
        g.b.objective(g.c(0), true);
        const auto run = extract(g.b.build());
        ASSERT_TRUE(run->model->domain.consistent) << name;
        const FactoredModel& m = *run->model;
        const auto accepted = [&](long double x) {
          const long double a = static_cast<long double>(k) * x;
          const long double d = a - static_cast<long double>(t);
          const long double window = 2e-6L * std::max({1.0L, std::fabs(a), std::fabs(static_cast<long double>(t))});
          const long double inside = window * (1 - 1e-5L);
          return equality ? std::fabs(d) <= inside : d <= inside;
        };
        // The least and largest activity of a row with x3 at x, the other
        // variables over their bounds.
        const auto activity = [&](const SparseLinearFunction& row, long double x, long double& lo, long double& hi,
                                  long double& size) {
          lo = hi = row.constant;
          size = std::fabs(static_cast<long double>(row.constant));
          for (std::size_t i = 0; i < row.indices.size(); ++i) {
            const std::uint64_t v = row.indices[i];
            const long double c = row.coefficients[i];
            const long double l = v == g.x[3] ? x : m.domain.lowerBounds[v];
            const long double u = v == g.x[3] ? x : m.domain.upperBounds[v];
            lo += std::min(c * l, c * u);
            hi += std::max(c * l, c * u);
            size += std::max(std::fabs(c * l), std::fabs(c * u));
          }
        };
        const auto room = [](long double size) { return 1.01e-7L + 1.01e-12L * size; };
        for (int x = 0; x <= 4; ++x) {
          if (!accepted(x)) continue;
          for (const SparseLinearEq& row : m.linearEqs) {
            long double lo = 0, hi = 0, size = 0;
            activity(row, x, lo, hi, size);
            EXPECT_TRUE(lo <= room(size) && hi >= -room(size))
                << name << ": x3 = " << x << " is accepted, the row " << row.toString() << " misses it";
          }
          for (const SparseLinearIneq& row : m.linearIneqs) {
            long double lo = 0, hi = 0, size = 0;
            activity(row, x, lo, hi, size);
            EXPECT_TRUE(lo <= room(size)) << name << ": x3 = " << x << " is accepted, the row " << row.toString()
                                             << " misses it";
          }
        }
        if (2e-6 * std::max(4 * k, std::fabs(t)) * 1.001 < 1.0) {
          EXPECT_EQ(m.nbVariables, 7u) << name << ": the exact row takes no slack\n" << joined(rowTexts(m));
          EXPECT_EQ(m.linearEqs.size() + m.linearIneqs.size(), 1u) << name << "\n" << joined(rowTexts(m));
        }
      }
    }
  }
}

}  // namespace logical_extraction_rules_test
}  // namespace vorlan
