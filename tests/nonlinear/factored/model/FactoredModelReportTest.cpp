/*
 * Checks the text reports of a factored model and the figures behind them, comparing whole strings
 * so that spacing, order and omitted parts are covered too. SmallModel has a few rows and all its
 * occurrence lists filled, while EveryKindModel has relations of each kind but leaves their
 * indexing to the test that needs it. TraceLog collects what the model traces, for the tests on
 * trace levels and on the domain row. Several tests build a bare model instead, to reach empty
 * ranges, infinite bounds or wide indices.
 */
#include "nonlinear/factored/model/FactoredModelReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

namespace vorlan::FactoredModelReportTest {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps every trace text the model sends.
class TraceLog final : public Traceable::Callback {
public:
  // Hands the owner to the base class, through which the model's trace texts arrive here. The
  // tests create a fresh log for each trace level, so texts of one level do not mix with those of
  // the next.
  explicit TraceLog(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { texts.push_back(text); }
  void trace(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

// Four variables (a float, a binary, a general integer, a fixed float), a
// linear and quadratic objective, one row of each kind but quadratic
// equalities, and one bilinear relation x3 = x0 * x2.
struct SmallModel {
  // Must precede the model, which is constructed from it and goes on reading it: a later test
  // changes workTicks after construction and expects the new value in the trace.
  NlpParameters parameters;
  FactoredModel model{parameters};

  SmallModel() {
    model.addFloatVariable(-1.0, 2.0);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(-3.0, 5.0);
    model.addFloatVariable(4.0, 4.0);
    QuadraticExpression objective;
    objective.constant = 1.5;
    objective.linearTerms = {{0, 2.0}};
    objective.quadraticTerms = {{0, 2, 3.0}};
    model.objective = SparseQuadraticFunction(objective);
    model.addLinearEq(LinearExpression{{{1, 1.0}, {2, 2.0}}, -3.0});
    model.addLinearIneq(LinearExpression{{{1, -1.0}, {3, 0.5}}, 1.0});
    // Together with the constant -4 this is the row x0^2 <= 4, printed later as "4 >=  + x0 x0"
    // with the constant moved to the other side.
    QuadraticExpression square;
    square.constant = -4.0;
    square.quadraticTerms = {{0, 0, 1.0}};
    model.addQuadraticIneq(square, false);
    model.addBilinearRelation(3, 0, 2);
    model.domain.objectiveLowerBound = -7.25;
    model.domain.objectiveUpperBound = 12.0;
    // The range of x2 contains 0, so the flag has to be set by hand. It makes x3 = x0 * x2 count
    // as a division and adds "denom" to the description of x2.
    model.domain.nonzero[2] = true;
    model.impliedInteger[0] = true;
    model.integralObjective = true;
    // From here on the constructor fills derived data, so it has to follow the variables, rows and
    // relations above. The reports take their kind counts, their "rel" and "ctr" figures and the
    // integrality marks of the rows from it.
    model.prepareQuadraticFunctions();
    model.countVariableKinds();
    model.buildLinearOccurrences();
    model.buildQuadraticOccurrences();
    model.indexRelations();
    model.computeIntegralLinearEqs();
    model.computeIntegralLinearIneqs();
    model.computeIntegralQuadraticIneqs();
  }
};

TEST(FactoredModelReportTest, SummaryOfASmallModel) {
  SmallModel m;
  // The largest support is 3, from the bilinear relation with its result and two factors. The
  // density is one quadratic term over the two variables in it, 1 / 2 = 0.5, and not over the
  // model's four variables. x0 is counted as a float although it is implied integer.
  EXPECT_EQ(m.model.summaryReport(),
            "  4 variables (2 float, 1 int, 1 bool)\n"
            "  4 constraints (13 nz, max supp = 3)\n"
            "  Obj has 1 linear nz and 1 quad nz, is integer, cte: 1.5, density: 0.5\n"
            "    1 linear equalities\n"
            "    1 linear inequalities\n"
            "    1 quadratic inequalities\n"
            "    1 bilinear relations (1 divisions)\n"
            "  Consistent structure\n"
            "  dual bound = -7.25");
}

TEST(FactoredModelReportTest, CoefficientsOfASmallModel) {
  SmallModel m;
  // Ranges are over magnitudes, so the -1 of the inequality lies inside [0.5, 2], and the
  // objective's 3 does not widen the constraint range. The right-hand sides are 3, 1 and 4. The
  // spans run from 0 for the fixed x3 to 8 for x2.
  EXPECT_EQ(m.model.coefficientsReport(),
            "***** Coefficients :\n"
            "Obj bnds in [-7.25e+00, 1.20e+01]\n"
            "Obj coef in [2.00e+00, 3.00e+00]\n"
            "Ctr coef in [5.00e-01, 2.00e+00]\n"
            "Ctr rhs  in [1.00e+00, 4.00e+00]\n"
            "Var span in [0.00e+00, 8.00e+00]");
}

TEST(FactoredModelReportTest, DetailedReportAndRelationsOfASmallModel) {
  SmallModel m;
  // Occurrences in the objective are not counted: x2 is in the objective, one linear row and the
  // bilinear relation, and shows "1 rel, 1 ctr". The mark in parentheses is 1 for the equality,
  // whose variables are both of integer kind with whole coefficients, and 0 for the other two
  // rows.
  EXPECT_EQ(m.model.detailedReport(),
            "***** Variables : 4\n"
            "x    0 f in [ -1.00e+00,   2.00e+00] s = 3.00e+00, 1 rel, 1 ctr, impl int\n"
            "x    1 b in [  0.00e+00,   1.00e+00] s = 1.00e+00, 2 ctr\n"
            "x    2 i in [ -3.00e+00,   5.00e+00] s = 8.00e+00, 1 rel, 1 ctr, denom\n"
            "x    3 f in [  4.00e+00,   4.00e+00] singleton, 1 rel, 1 ctr\n"
            "\n"
            "***** Objective : in [-7.25, 12]\n"
            "1.5 + 2 x0 + 3 x0 x2\n"
            "\n"
            "***** Linear equalities : 1\n"
            "3 ==  + x1 + 2 x2 (1)\n"
            "\n"
            "***** Linear inequalities : 1\n"
            "-1 >=  - x1 + 0.5 x3 (0)\n"
            "\n"
            "***** Quadratic inequalities : 1\n"
            "4 >=  + x0 x0 (0)");
  EXPECT_EQ(m.model.relationsReport(), "\n***** Relations : 1\nx3 = x0 * x2");
}

// x0 float, x1 binary, x2 general integer, x3 float kept away from 0, and
// x4..x18 floats; relations of every kind, added in a mixed order: two
// products (one dividing), two min relations of 3 and 2 operands, four
// comparisons over a float, a binary and two integers.
struct EveryKindModel {
  NlpParameters parameters;
  FactoredModel model{parameters};

  EveryKindModel() {
    model.addFloatVariable(-2.0, 3.0);
    model.addIntVariable(0.0, 1.0);
    model.addIntVariable(-3.0, 5.0);
    model.addFloatVariable(0.5, 4.0);
    for (int v = 4; v < 19; ++v) model.addFloatVariable(-10.0, 10.0);
    // Makes x3 usable as a divisor, so x14 = x0 * x3 and x3 * x6 = 2 count as divisions. x2 * x7 =
    // -1 does not, until a test sets the flag of x2.
    model.domain.nonzero[3] = true;
    // The arguments are the result, the operand, the comparison and the threshold. As the
    // relations report shows, 0 prints as >=, 1 as <= and 2 as ==.
    model.addComparisonRelation(15, 0, 0, 2.5);
    model.addBilinearRelation(14, 0, 3);
    model.addAbsRelation(13, 0);
    model.addProductRelation(6, 3, 2.0);
    model.addProductRelation(7, 2, -1.0);
    model.addUnaryRelation(4, 3, UnaryKind::Log);
    model.addOddPowerRelation(5, 0, 1);
    model.addTrigoRelation(8, 0, TrigoRelation::kSin);
    // The operands are given out of order on purpose of the check: the report prints them sorted,
    // as min(x0,x2,x3).
    MinRelation min3(9, {0, 3, 2});
    model.addMinRelation(min3);
    MinRelation min2(10, {2, 0});
    model.addMinRelation(min2);
    MaxRelation max2(11, {3, 0}, 1.5);
    model.addMaxRelation(max2);
    model.piecewiseRelations.emplace_back(12, 0, std::vector<double>{-2.0, 0.0, 3.0},
                                          std::vector<double>{1.0, 0.0, 3.0});
    model.addComparisonRelation(16, 1, 2, 1.0);
    model.addComparisonRelation(17, 2, 1, 4.0);
    model.addComparisonRelation(18, 2, 0, 0.0);
    model.countVariableKinds();
  }
};

TEST(FactoredModelReportTest, SummaryWritesALineForEveryRelationKind) {
  // The sizes listed below add up to 19 + 20 + 3 + 10 = 52, and the report prints 53, as the count
  // of an empty model is already 1. The constant 1.5 of the max relation is not an operand, so its
  // support stays 2. Comparisons are split by the kind of their operand: x1 is binary, x2 is used
  // twice, x0 is a float.
  EveryKindModel m;
  // Size: 1 per variable (19), 2 per binary relation (10 of them), 3 for
  // the bilinear relation, operands + 1 for min and max (4, 3, 3); the
  // piecewise relation was placed without its size.
  EXPECT_EQ(m.model.summaryReport(),
            "  19 variables (17 float, 1 int, 1 bool)\n"
            "  15 constraints (53 nz, max supp = 4)\n"
            "  Obj is cte, isn't integer, cte: 0, density: 0\n"
            "    1 unary relations\n"
            "    1 power relations\n"
            "    2 product relations (1 divisions)\n"
            "    1 trigo relations\n"
            "    2 min relations (supp: [2, 3])\n"
            "    1 max relations (supp: [2, 2])\n"
            "    1 piecewise relations\n"
            "    1 abs relations\n"
            "    1 bilinear relations (1 divisions)\n"
            "    4 comparison relations (1 bools, 2 int, 1 floats)\n"
            "  Consistent structure\n"
            "  dual bound = -inf");
  EXPECT_EQ(m.model.countRelations(), 15u);
  EXPECT_EQ(m.model.countDivisionProducts(), 1u);
  // Now x2 * x7 = -1 is a division too. The number is worked out from the domain at each call, so
  // the summary follows without any rebuilding.
  m.model.domain.nonzero[2] = true;
  EXPECT_EQ(m.model.countDivisionProducts(), 2u);
  EXPECT_NE(m.model.summaryReport().find("    2 product relations (2 divisions)\n"), std::string::npos);
}

TEST(FactoredModelReportTest, RelationsReportListsEveryKindInKindOrder) {
  EveryKindModel m;
  // Kinds come in a fixed order that differs from the order of insertion, and within a kind the
  // relations keep the order in which they were added. The argument 1 of the odd-power relation
  // shows as exponent 3.
  EXPECT_EQ(m.model.relationsReport(),
            "\n***** Relations : 15\n"
            "x9 = min(x0,x2,x3)\n"
            "x10 = min(x0,x2)\n"
            "x11 = max(x0,x3, 1.5)\n"
            "x12 = piecewise([-2,0,3,], [1,0,3,], 0)\n"
            "x15 = (x0 >= 2.5)\n"
            "x16 = (x1 == 1)\n"
            "x17 = (x2 <= 4)\n"
            "x18 = (x2 >= 0)\n"
            "x13 = |x0|\n"
            "x4 = log(x3)\n"
            "x8 = sin(x0)\n"
            "x5 = pow(x0, 3)\n"
            "x3 * x6 = 2\n"
            "x2 * x7 = -1\n"
            "x14 = x0 * x3");
  // writeRelations gives the list without the heading. Each relation starts with a newline, so the
  // heading can be put directly in front of it.
  std::ostringstream out;
  m.model.writeRelations(out);
  EXPECT_EQ("\n***** Relations : 15" + out.str(), m.model.relationsReport());
}

// The relation occurrences a variable description counts reach every kind
// once the relations are indexed.
TEST(FactoredModelReportTest, DescriptionsCountRelationOccurrencesOfEveryKind) {
  EveryKindModel m;
  // The constructor does not index the relations, so without this call the occurrence lists would
  // not be filled.
  m.model.indexRelations();
  // x0: min (twice), max, piecewise, comparison, abs, trigo, odd power,
  // bilinear; x3: min, max, unary, product, bilinear; x2: min (twice), two
  // comparisons, product.
  EXPECT_EQ(m.model.describeVariable(0), "x    0 f in [ -2.00e+00,   3.00e+00] s = 5.00e+00, 9 rel");
  // x3 shows "denom" because its nonzero flag is set; x2 has a range around 0 and no flag, so its
  // line lacks the word. The "ctr" part is left out where there are no row occurrences.
  EXPECT_EQ(m.model.describeVariable(3), "x    3 f in [  5.00e-01,   4.00e+00] s = 3.50e+00, 5 rel, denom");
  EXPECT_EQ(m.model.describeVariable(2), "x    2 i in [ -3.00e+00,   5.00e+00] s = 8.00e+00, 5 rel");
  EXPECT_EQ(m.model.describeVariable(1), "x    1 b in [  0.00e+00,   1.00e+00] s = 1.00e+00, 1 rel");
}

// The objective line for each combination of linear and quadratic terms,
// with the integrality word and the density.
struct ObjectiveCase {
  std::vector<QuadraticExpression::LinearTerm> linear;
  std::vector<QuadraticExpression::QuadraticTerm> quadratic;
  // Copied into the model as it stands, and the report prints it unchecked: the second case says
  // "is integer" although x0 is a float.
  bool integral;
  const char* line;
};

TEST(FactoredModelReportTest, ObjectiveLineForEachKindOfObjective) {
  const std::vector<ObjectiveCase> cases = {
      {{}, {}, false, "  Obj is cte, isn't integer, cte: 2, density: 0\n"},
      {{{0, 1.0}}, {}, true, "  Obj has 1 linear nz, is integer, cte: 2, density: 0\n"},
      {{}, {{0, 1, 1.0}, {1, 1, 2.0}, {0, 0, 1.0}}, false, "  Obj has 3 quad nz, isn't integer, cte: 2, density: 1.5\n"},
      {{{1, 4.0}, {0, 1.0}}, {{0, 1, 1.0}}, false,
       "  Obj has 2 linear nz and 1 quad nz, isn't integer, cte: 2, density: 0.5\n"},
  };
  // The density is again terms over variables: three terms on x0 and x1 give 3 / 2 = 1.5, and one
  // term gives 0.5.
  for (const ObjectiveCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    model.addFloatVariable(0.0, 1.0);
    model.addFloatVariable(0.0, 1.0);
    QuadraticExpression objective;
    objective.constant = 2.0;
    objective.linearTerms = c.linear;
    objective.quadraticTerms = c.quadratic;
    model.objective = SparseQuadraticFunction(objective);
    model.prepareQuadraticFunctions();
    model.integralObjective = c.integral;
    model.countVariableKinds();
    const std::string summary = model.summaryReport();
    const std::size_t start = summary.find("  Obj ");
    ASSERT_NE(start, std::string::npos) << summary;
    // Cuts out the objective line with its newline: the length is the newline's position plus one,
    // minus the start.
    EXPECT_EQ(summary.substr(start, summary.find('\n', start) + 1 - start), c.line) << summary;
  }
}

TEST(FactoredModelReportTest, EmptyModelPrintsNoRowLinesAndAnInconsistentStructure) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.domain.consistent = false;
  EXPECT_EQ(model.summaryReport(),
            "  0 variables (0 float, 0 int, 0 bool)\n"
            "  0 constraints (1 nz, max supp = 0)\n"
            "  Obj is cte, isn't integer, cte: 0, density: 0\n"
            "  Inconsistent structure\n"
            "  dual bound = -inf");
  // With no terms and no rows the coefficient and right-hand side lines are dropped. The span line
  // stays and shows the starting values, infinity and 0, which no variable has narrowed.
  EXPECT_EQ(model.coefficientsReport(),
            "***** Coefficients :\n"
            "Obj bnds in [-inf, inf]\n"
            "Var span in [inf, 0.00e+00]");
  // The detailed report ends in a newline here, after an objective without terms, while the
  // relations report is entirely empty and lacks even its heading.
  EXPECT_EQ(model.detailedReport(), "***** Variables : 0\n\n***** Objective : in [-inf, inf]\n");
  EXPECT_EQ(model.relationsReport(), "");
}

TEST(FactoredModelReportTest, KindLinesWithTheirFigures) {
  std::ostringstream out;
  // The writers print the figures they are given. A division count of 0 drops the parentheses, as
  // the second line shows against the third.
  writeKindLine(out, 3, " unary relations");
  writeDivisionKindLine(out, 5, " product relations", 0);
  writeDivisionKindLine(out, 5, " product relations", 2);
  writeSupportKindLine(out, 4, " min relations", 2, 7);
  writeComparisonKindLine(out, 6, 1, 2, 3);
  EXPECT_EQ(out.str(),
            "    3 unary relations\n"
            "    5 product relations\n"
            "    5 product relations (2 divisions)\n"
            "    4 min relations (supp: [2, 7])\n"
            "    6 comparison relations (1 bools, 2 int, 3 floats)\n");
}

// Which pieces logReport sends at each trace level: each one trace text
// ending in a newline.
TEST(FactoredModelReportTest, ReportPiecesAtEachVerbosity) {
  SmallModel m;
  // The reports carry no final newline of their own; logReport adds it, so the expected texts need
  // it as well.
  const std::string summary = m.model.summaryReport() + '\n';
  const std::string coefficients = m.model.coefficientsReport() + '\n';
  const std::string detailed = m.model.detailedReport() + '\n';
  const std::string relations = m.model.relationsReport() + '\n';
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {0, {}},
      {3, {}},
      {4, {summary}},
      {5, {summary}},
      {6, {summary, coefficients}},
      {9, {summary, coefficients}},
      {10, {summary, coefficients, detailed, relations}},
  };
  // Pieces are added at levels 4, 6 and 10, and the levels just below (3, 5 and 9) confirm each
  // threshold. At 10 the detailed report and the relations arrive as two separate texts.
  for (const auto& [level, expected] : cases) {
    TraceLog log(m.model);
    m.model.setTraceLevel(level);
    m.model.logReport();
    EXPECT_EQ(log.texts, expected) << "trace level " << level;
  }
}

TEST(FactoredModelReportTest, DescribeVariableFields) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  // Infinite bounds are printed as -1.00e+64 and 1.00e+64, and the span as their difference,
  // 2.00e+64.
  model.addFloatVariable(-kInf, kInf);
  model.addIntVariable(2.0, 2.0);
  model.addFloatVariable(0.001234, 123456.0);
  // Adds variables 3 to 12347, so that index 12346 exists and fills the five-character index
  // column, which shorter indices pad with blanks.
  for (std::uint64_t v = 0; v < 12345; ++v) model.addIntVariable(0.0, 1.0);
  model.domain.nonzero[0] = true;
  model.impliedInteger[0] = true;
  EXPECT_EQ(model.describeVariable(0), "x    0 f in [ -1.00e+64,   1.00e+64] s = 2.00e+64, denom, impl int");
  EXPECT_EQ(model.describeVariable(1), "x    1 i in [  2.00e+00,   2.00e+00] singleton");
  EXPECT_EQ(model.describeVariable(2), "x    2 f in [  1.23e-03,   1.23e+05] s = 1.23e+05");
  EXPECT_EQ(model.describeVariable(12346), "x12346 b in [  0.00e+00,   1.00e+00] s = 1.00e+00");
}

// The coefficient and constant intervals: magnitudes, a zero coefficient,
// rows without terms and the quadratic rows' ranges.
TEST(FactoredModelReportTest, CoefficientRangesOverEveryRowKind) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 3; ++v) model.addFloatVariable(-1.0, 1.0);
  // Starts as an empty interval, low at +infinity and high at -infinity, and a model without rows
  // leaves it so.
  CoefficientRanges ranges;
  model.computeCoefficientRanges(ranges);
  EXPECT_EQ(ranges.coefficientLow, kInf);
  EXPECT_EQ(ranges.coefficientHigh, -kInf);
  EXPECT_EQ(ranges.constantLow, kInf);
  EXPECT_EQ(ranges.constantHigh, -kInf);

  // The arguments are the constant, the coefficients and the variables. The coefficient 0 is not
  // skipped and pulls the low end to 0, while -3 enters as 3.
  model.addLinearEq(0.5, {-3.0, 0.0}, {0, 1});
  model.addLinearIneq(LinearExpression{{}, 7.0});  // no terms: constant only
  model.computeCoefficientRanges(ranges);
  EXPECT_EQ(ranges.coefficientLow, 0.0);
  EXPECT_EQ(ranges.coefficientHigh, 3.0);
  EXPECT_EQ(ranges.constantLow, 0.5);
  EXPECT_EQ(ranges.constantHigh, 7.0);

  QuadraticExpression e;
  e.constant = -20.0;
  e.linearTerms = {{2, -9.0}};
  e.quadraticTerms = {{0, 1, 0.25}};
  model.addQuadraticEq(e);
  // A new object shows that the result comes from all rows and not from values left by the earlier
  // calls. The linear coefficient -9 sets the high end to 9, the quadratic 0.25 lies inside the
  // range, and the constant -20 raises the upper end to 20.
  CoefficientRanges fresh;
  model.computeCoefficientRanges(fresh);
  EXPECT_EQ(fresh.coefficientLow, 0.0);
  EXPECT_EQ(fresh.coefficientHigh, 9.0);
  EXPECT_EQ(fresh.constantLow, 0.5);
  EXPECT_EQ(fresh.constantHigh, 20.0);
}

TEST(FactoredModelReportTest, CountsOverRowsAndRelations) {
  SmallModel m;
  EXPECT_EQ(m.model.countRelations(), 1u);
  std::uint64_t constraints = 0;
  // The result goes into the argument: one equality, one linear inequality, one quadratic
  // inequality and one bilinear relation make 4.
  m.model.countConstraints(constraints);
  EXPECT_EQ(constraints, 4u);
  std::uint64_t support = 0;
  m.model.maxConstraintSupport(support);
  EXPECT_EQ(support, 3u);
  EXPECT_EQ(m.model.countDivisionBilinears(), 1u);
  // x1 = x0 * x3 is not yet a division although x3 is fixed at 4: the count looks at the nonzero
  // flag and not at the bounds.
  m.model.addBilinearRelation(1, 0, 3);
  EXPECT_EQ(m.model.countDivisionBilinears(), 1u);
  m.model.domain.nonzero[3] = true;
  EXPECT_EQ(m.model.countDivisionBilinears(), 2u);
  EXPECT_EQ(m.model.countRelations(), 2u);
}

TEST(FactoredModelReportTest, DomainRowColumnsAndThresholds) {
  SmallModel m;
  // Adds x4 to x6 to the four variables of the small model, whose spans 3, 1, 8 and 0 add up to
  // 12. Their bounds are then overwritten to hit the special cases of the sum and of the fixed
  // count.
  for (int k = 0; k < 3; ++k) m.model.addFloatVariable(0.0, 0.0);
  FactoredDomain& domain = m.model.domain;
  // x4: an infinite width, out of the span sum, not fixed; x5: crossed at
  // +infinity, fixed; x6: relative width 2e-9 / 4, fixed.
  domain.lowerBounds[4] = -kInf;
  domain.upperBounds[4] = 1.0;
  domain.lowerBounds[5] = kInf;
  domain.upperBounds[5] = 1.0;
  domain.lowerBounds[6] = 4.0;
  domain.upperBounds[6] = 4.0 + 2e-9;
  // The work column adds both counters, 40 + 2 = 42. They are set after the model was built, which
  // works because the model reads them when it traces.
  m.parameters.workTicks = 40;
  m.model.fbbt->ticks = 2;
  m.parameters.solveStartMicroseconds = statisticsClockMicroseconds();
  std::ostringstream head;
  // The span column is 12 plus the width of x6, which is added although x6 counts as fixed. The
  // width of x5 would be 1 minus infinity and stays out of the sum.
  head << "[FBBT] " << "         -7.25" << "            12" << "           inf" << std::setw(14)
       << 12.0 + ((4.0 + 2e-9) - 4.0) << "         inf" << "         42";
  const struct {
    int level;
    bool fromModule;
    bool written;
  } cases[] = {{5, true, false}, {6, true, true}, {8, false, false}, {9, false, true}, {12, true, true}};
  // A row from a module is written from level 6 on and any other from level 9 on, so 5 and 8 leave
  // the log empty.
  for (const auto& c : cases) {
    TraceLog log(m.model);
    m.model.setTraceLevel(c.level);
    m.model.traceDomainSummary("FBBT", c.fromModule);
    ASSERT_EQ(log.texts.size(), c.written ? 1u : 0u) << "level " << c.level;
    if (!c.written) continue;
    const std::string& row = log.texts[0];
    // After the checked head come 8 characters of time, four columns of 10 and the newline.
    ASSERT_EQ(row.size(), head.str().size() + 8 + 40 + 1) << row;
    EXPECT_EQ(row.substr(0, head.str().size()), head.str());
    // The time column is checked by the test below; here only its width.
    EXPECT_EQ(row.substr(head.str().size(), 8).size(), 8u) << row;
    // The first figure is the 7 variables and the last is the 3 fixed ones: x3, x5 and x6.
    EXPECT_EQ(row.substr(head.str().size() + 8), "         7         4        15         3\n");
  }
}

// The time column: hundredths of a second since the start, floored.
TEST(FactoredModelReportTest, DomainRowTimeIsFlooredToHundredths) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.setTraceLevel(6);
  // Places the start 12.345678 s in the past. Flooring gives 12.34 where rounding would give
  // 12.35, so the two can be told apart.
  const std::int64_t start = statisticsClockMicroseconds() - 12'345'678;
  parameters.solveStartMicroseconds = start;
  TraceLog log(model);
  model.traceDomainSummary("X", true);
  // Read after the row was written, so it is no smaller than the elapsed time the row was based
  // on.
  const std::int64_t after = statisticsClockMicroseconds() - start;
  ASSERT_EQ(log.texts.size(), 1u);
  // Counts back from the end: 41 characters are the four columns of 10 and the newline, and the 8
  // before them are the time.
  const std::string time = log.texts[0].substr(log.texts[0].size() - 41 - 8, 8);
  // Two decimals, right-aligned in eight characters, and the hundredths
  // floored: at least the 12.34 s set, at most the time elapsed once the
  // line was written, however long the machine kept this thread waiting.
  ASSERT_EQ(time.find('.'), 5u) << log.texts[0];
  const double shown = std::stod(time);
  EXPECT_GE(shown, 12.34) << log.texts[0];
  // One hundredth of a second is 1e4 microseconds: 12,360,000 elapsed give 1236 and so a limit of
  // 12.36.
  EXPECT_LE(shown, std::floor(static_cast<double>(after) / 1e4) / 100.0) << log.texts[0];
}

}  // namespace vorlan::FactoredModelReportTest
