// The extraction driver on hand-made graphs, with a small table of rules of
// its own (constants, sums, two-factor products, constraint comparisons):
// order, requirement levels, patterns, conditional nodes, the objective
// rule, the size limit, stop requests, the messages, the listener and the
// building function.
#include "nonlinear/factored/extraction/ModelExtractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../dff/DffTestBuilder.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/extraction/ExtractionListener.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace vorlan {
namespace model_extractor_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
// Stands for an objective bound that is not known. In the multi-objective tests such a bound
// yields no bounding row for that objective.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The terms are stored exactly as passed and nothing is normalised here, so a caller has to write
// them in the form it wants tested. With the default quadratic argument, makeExpression(1.0, {{2,
// 2.0}}) is the affine expression 2 x_2 + 1.
QuadraticExpression makeExpression(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                                   std::vector<QuadraticExpression::QuadraticTerm> quadratic = {}) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  return e;
}

// --- A table of simple rules for the driver ---------------------------------

void ruleConstant(ModelExtractor& x, std::uint64_t node) { x.expressions[node].constant = x.dff->coef(node, 0); }

// Reads the operands' expressions directly, so it depends on the driver translating operands
// before their parents. The node's own constant is stored first and the operands' constants are
// then added to it. Normalising waits until the end because two operands may bring the same
// variable.
void ruleSum(ModelExtractor& x, std::uint64_t node) {
  QuadraticExpression& e = x.expressions[node];
  e.constant = x.dff->coef(node, 0);
  for (std::uint64_t k = 0; k < x.dff->nbOperands(node); ++k) e.addScaled(1.0, x.expressions[x.dff->operand(node, k)]);
  e.normalize();
}

// An SSum with n operands carries n + 1 numbers: the coefficient of operand k at index k, then the
// constant at index n. In smallLinearModel the numbers 2, 3, -1, 1 over x, y, z therefore read as
// 2x + 3y - z + 1.
void ruleScaledSum(ModelExtractor& x, std::uint64_t node) {
  QuadraticExpression& e = x.expressions[node];
  const std::uint64_t n = x.dff->nbOperands(node);
  e.constant = x.dff->coef(node, n);
  for (std::uint64_t k = 0; k < n; ++k) e.addScaled(x.dff->coef(node, k), x.expressions[x.dff->operand(node, k)]);
  e.normalize();
}

// Two affine operands only.
void ruleProduct(ModelExtractor& x, std::uint64_t node) {
  // The return matters as much as the answer: the code below reads a first and a second operand,
  // and a product with another number of factors would either lack one or have factors left out of
  // the result.
  if (x.dff->nbOperands(node) != 2) {
    x.answerNoModel(node);
    return;
  }
  const QuadraticExpression& a = x.expressions[x.dff->firstOperand(node)];
  const QuadraticExpression& b = x.expressions[x.dff->secondOperand(node)];
  // Expands c (a0 + A)(b0 + B) piece by piece: the constant is c a0 b0, the terms of A are scaled
  // by c b0, those of B by c a0, and the outer product gives A times B. For 2 (x + 1)(y + 3) this
  // makes 6 + 6x + 2y + 2xy. Quadratic terms of the operands are not read, so the rule relies on
  // factors having been asked to be affine, requirement level 1.
  const double c = x.dff->coef(node, 0);
  QuadraticExpression& e = x.expressions[node];
  e.constant = c * a.constant * b.constant;
  for (const auto& t : a.linearTerms) e.addTerm(t.variable, c * t.coefficient * b.constant);
  for (const auto& t : b.linearTerms) e.addTerm(t.variable, c * t.coefficient * a.constant);
  e.addOuterProduct(a.linearTerms, b.linearTerms, c);
  e.normalize();
}

// difference = first - second (Leq, Eq) or second - first (Geq); only as a
// constraint.
void ruleComparison(ModelExtractor& x, std::uint64_t node) {
  // A comparison used as a value, such as a term of the objective, would need a variable for its
  // truth value. This small table has no such rule, so the answer is "no model".
  if (!x.dff->isConstraint[node]) {
    x.answerNoModel(node);
    return;
  }
  // Rows have the form "expression <= 0", so a Geq has to swap its sides. For v >= 1 the scales
  // are -1 and +1, giving 1 - v <= 0, while x + y <= 8 keeps its order and gives x + y - 8 <= 0.
  const bool reversed = x.dff->nodeType(node) == dffCode(N::Geq);
  QuadraticExpression& e = x.expressions[node];
  e.addScaled(reversed ? -1.0 : 1.0, x.expressions[x.dff->firstOperand(node)]);
  e.addScaled(reversed ? 1.0 : -1.0, x.expressions[x.dff->secondOperand(node)]);
  e.normalize();
  // An equality can keep either sign, so Eq shares the order of Leq. Both inequality kinds end in
  // the same call because the direction was already settled by the scales above.
  if (x.dff->nodeType(node) == dffCode(N::Eq)) {
    x.addEquality(e);
  } else {
    x.addInequality(e);
  }
}

// Any other operator of the tests: a fresh variable, after checking that
// the operand met the level asked.
void ruleFreshVariable(ModelExtractor& x, std::uint64_t node) {
  // The operands' expressions must still be held when the rule runs, as they are checked here
  // against the level computed for them. EXPECT rather than ASSERT lets the translation go on
  // after a failed check, so the nodes above are still built.
  for (std::uint64_t k = 0; k < x.dff->nbOperands(node); ++k) {
    const std::uint64_t o = x.dff->operand(node, k);
    EXPECT_TRUE(meetsRequirement(x.expressions[o], x.requirement[o])) << "operand " << o << " of node " << node;
  }
  // The node's expression becomes the single new variable, which satisfies the strictest
  // requirement level. No relation ties it to the operands, so tests using this rule can count
  // variables and rows but cannot expect an Exp or Div relation in the model.
  x.expressions[node].addVariable(x.addFreeVariable());
}

// Marks the graph invalid but still gives the node an expression. That is what lets a test check
// that the translation runs to its end before the abort is reported.
void ruleInvalid(ModelExtractor& x, std::uint64_t node) {
  x.markInvalid();
  ruleFreshVariable(x, node);
}

void ruleThrow(ModelExtractor&, std::uint64_t) { throw std::runtime_error("rule failed"); }

// A type left out of the table has a null rule, which makes the driver answer "no model" for an
// ordinary operator such as Exp or Log. Pow is left out as well: it can appear in these tests as a
// factor of a pattern, where the rule for the pattern's root covers it.
ExtractionRules testRules() {
  ExtractionRules r;
  r.byType[dffCode(N::Cte)] = ruleConstant;
  r.byType[dffCode(N::Sum)] = ruleSum;
  r.byType[dffCode(N::SSum)] = ruleScaledSum;
  r.byType[dffCode(N::Prod)] = ruleProduct;
  r.byType[dffCode(N::Eq)] = ruleComparison;
  r.byType[dffCode(N::Leq)] = ruleComparison;
  r.byType[dffCode(N::Geq)] = ruleComparison;
  r.byType[dffCode(N::Sqrt)] = ruleFreshVariable;
  r.byType[dffCode(N::If)] = ruleFreshVariable;
  r.byType[dffCode(N::Div)] = ruleFreshVariable;
  r.pattern = ruleFreshVariable;
  return r;
}

// Collects the trace lines of an owner.
class TraceRecorder final : public Traceable::Callback {
public:
  // Attaches to the owner through the base class. Both overloads of trace write into the same
  // list, so messages passed as strings and as literals keep their common order.
  explicit TraceRecorder(Traceable* owner) : Traceable::Callback(owner) {}
  void trace(const std::string& text) override { lines.push_back(text); }
  void trace(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// One extraction of a graph by hand: the model, its trace, the extractor.
struct Extraction {
  // The order of the members below matters: the model is built from the parameters member, and the
  // recorder attaches to the model, so both must come after what they use. The graph is held by
  // pointer and has to outlive this object. The first objective is chosen by default, and
  // verbosity 2 is the level at which the messages appear.
  Extraction(const LightDff& graph, NlpParameters parameters_ = {}, std::int32_t verbosity = 2,
             ExtractionRules rules_ = testRules())
      : parameters(parameters_), rules(rules_), model(parameters), recorder(&model) {
    context.dff = &graph;
    if (graph.nbObjectives > 0) context.objectiveNode = graph.objectives[0];
    model.setTraceLevel(verbosity);
  }
  // The extractor is created at the first call, because its constructor already reads the context
  // and narrows the model's objective bounds. A test must therefore set up the context and the
  // model before calling this or run(). Later calls return the same object, so flags, expressions
  // and indexes can be inspected after the run.
  ModelExtractor& extractor() {
    if (!extractor_) extractor_ = std::make_unique<ModelExtractor>(context, model, statistics, rules);
    return *extractor_;
  }
  void run() { extractor().run(); }

  NlpParameters parameters;
  ExtractionRules rules;
  MinlpStatistics statistics;
  DffObjectiveContext context;
  FactoredModel model;
  TraceRecorder recorder;
  std::unique_ptr<ModelExtractor> extractor_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l;
  return all;
}

// min 2x + 3y - z + 1 subject to x + y <= 8, x, y in [0, 10], z integer
// in [0, 5].
std::unique_ptr<LightDff> smallLinearModel(bool minimize = true) {
  // The nodes are numbered in order of creation: x, y, z are 0 to 2, the objective is 3, the sum
  // 4, the constant 5 and the row 6. Tests set the objective's bounds through index 3, so
  // inserting a node before it would break them.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto z = b.intVar(0, 5);
  const auto objective = b.add(N::SSum, {x, y, z}, {2.0, 3.0, -1.0, 1.0});
  const auto sum = b.add(N::Sum, {x, y}, {0.0});
  const auto limit = b.constant(8.0);
  const auto row = b.add(N::Leq, {sum, limit});
  b.constraint(row);
  b.objective(objective, minimize);
  return b.build();
}

TEST(ModelExtractorTest, RequirementLevelsAcceptTheirShapes) {
  struct Case {
    std::string name;
    QuadraticExpression e;
    // Accepted by levels 0 .. 4.
    std::vector<bool> accepted;
  };
  // The levels grow stricter: 0 takes anything, 1 an affine expression, 2 a scaled variable plus a
  // constant, 3 a scaled variable without constant, 4 a bare variable. Constants, zero included,
  // pass at all five levels. The order of this table matters, as the checks after the loop pick
  // entries by index.
  const std::vector<Case> cases = {
      {"constant", makeExpression(3.0, {}), {true, true, true, true, true}},
      {"empty", makeExpression(0.0, {}), {true, true, true, true, true}},
      {"x", makeExpression(0.0, {{2, 1.0}}), {true, true, true, true, true}},
      {"2x", makeExpression(0.0, {{2, 2.0}}), {true, true, true, true, false}},
      {"x + 1", makeExpression(1.0, {{2, 1.0}}), {true, true, true, false, false}},
      {"2x + 1", makeExpression(1.0, {{2, 2.0}}), {true, true, true, false, false}},
      {"x + y", makeExpression(0.0, {{2, 1.0}, {3, 1.0}}), {true, true, false, false, false}},
      {"xy", makeExpression(0.0, {}, {{2, 3, 1.0}}), {true, false, false, false, false}},
      {"x + xy", makeExpression(0.0, {{2, 1.0}}, {{2, 3, 1.0}}), {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    for (std::int16_t level = 0; level <= 4; ++level) {
      EXPECT_EQ(meetsRequirement(c.e, level), c.accepted[level]) << c.name << " at level " << level;
    }
  }
  // Entries 2, 3, 5, 6 and 7 are x, 2x, 2x + 1, x + y and xy. They sit on the borders between
  // shapes: 2x is scaled but not exactly one variable, and x + y is affine but not a single
  // shifted variable.
  EXPECT_TRUE(isExactlyOneVariable(cases[2].e));
  EXPECT_FALSE(isExactlyOneVariable(cases[3].e));
  EXPECT_TRUE(isScaledVariable(cases[3].e));
  EXPECT_TRUE(isShiftedScaledVariable(cases[5].e));
  EXPECT_FALSE(isShiftedScaledVariable(cases[6].e));
  EXPECT_TRUE(isAffineExpression(cases[6].e));
  EXPECT_FALSE(isAffineExpression(cases[7].e));
}

TEST(ModelExtractorTest, ExtractsLinearModelWithSummaryLine) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  run.run();
  const FactoredModel& m = run.model;
  // The size is asserted, not just expected, since the checks below describe three variables. The
  // sum x + y has one parent and adds no variable of its own.
  ASSERT_EQ(m.nbVariables, 3u);
  EXPECT_EQ(m.domain.integer, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(m.domain.upperBounds, (std::vector<double>{10.0, 10.0, 5.0}));
  EXPECT_EQ(m.objective.constant, 1.0);
  EXPECT_EQ(m.objective.linearVariables, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(m.objective.linearCoefficients, (std::vector<double>{2.0, 3.0, -1.0}));
  ASSERT_EQ(m.linearIneqs.size(), 1u);
  // The right-hand side moves into the row's constant: x + y <= 8 is stored as x + y - 8 <= 0.
  EXPECT_EQ(m.linearIneqs[0].constant, -8.0);
  EXPECT_EQ(m.linearIneqs[0].indices, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_FALSE(m.linearIneqs[0].isObjectiveBound);
  // Three variables, two row terms, three objective terms.
  EXPECT_EQ(m.size, 8u);
  EXPECT_EQ(run.recorder.lines,
            (std::vector<std::string>{"NLP model extracted : 3 vars, 1 ctr, 8 nz, dual bound = -inf\n"}));
  // All three failure flags must be off. The end of a run alone says nothing about success, since
  // an aborted extraction also returns normally and prints its summary.
  EXPECT_FALSE(run.extractor().invalidDff || run.extractor().sizeLimitHit || run.extractor().noModel);
  // Every expression released, and the live count with them.
  EXPECT_EQ(run.extractor().liveTerms, 0);
  for (std::uint64_t n = 0; n < graph->nbNodes; ++n) EXPECT_TRUE(run.extractor().expressions[n].empty()) << n;
  EXPECT_TRUE(m.listeners.empty());
  EXPECT_EQ(m.originNodes, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(ModelExtractorTest, MaximisedObjectiveIsNegatedAndBoundPrintedBack) {
  auto graph = smallLinearModel(false);
  // The node's bounds are in the user's direction, while the model minimises -f. The interval [-5,
  // 20] therefore becomes [-20, 5], with its ends negated and exchanged. The summary line undoes
  // the change of sign and prints the dual bound as 20.
  graph->lower[3] = -5.0;
  graph->upper[3] = 20.0;
  Extraction run(*graph);
  run.run();
  EXPECT_EQ(run.model.objective.constant, -1.0);
  EXPECT_EQ(run.model.objective.linearCoefficients, (std::vector<double>{-2.0, -3.0, 1.0}));
  EXPECT_EQ(run.model.domain.objectiveLowerBound, -20.0);
  EXPECT_EQ(run.model.domain.objectiveUpperBound, 5.0);
  EXPECT_EQ(run.recorder.lines,
            (std::vector<std::string>{"NLP model extracted : 3 vars, 1 ctr, 8 nz, dual bound = 20\n"}));
}

TEST(ModelExtractorTest, ObjectiveBoundsTakeTheNodeBoundsOnlyWithoutLiftedNodes) {
  auto graph = smallLinearModel(true);
  graph->lower[3] = -5.0;
  graph->upper[3] = 20.0;
  // Without lifted nodes the model's interval [-7, 15] is intersected with the node's [-5, 20],
  // giving [-5, 15]. With lifted nodes the node's bounds are left out and [-7, 15] stays. The
  // model's bounds are set first because creating the extractor is the step that combines them; no
  // run is needed.
  for (const std::uint64_t lifted : {0u, 3u}) {
    Extraction run(*graph);
    run.model.domain.objectiveLowerBound = -7.0;
    run.model.domain.objectiveUpperBound = 15.0;
    run.context.nbLiftedNodes = lifted;
    run.extractor();
    EXPECT_EQ(run.model.domain.objectiveLowerBound, lifted == 0 ? -5.0 : -7.0) << lifted;
    EXPECT_EQ(run.model.domain.objectiveUpperBound, 15.0) << lifted;
  }
}

// Three objectives over x, y, z: f0 = x + 1, f1 = 2y, f2 = z, with the
// directions given.
std::unique_ptr<LightDff> threeObjectives(const std::vector<bool>& minimize) {
  // The variables x, y, z become model variables 0, 1, 2, and the three objectives share no
  // operand, so each row or objective can be recognised by its variable. The SSum's two numbers
  // are the coefficient 2 and the constant 0.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto z = b.floatVar(0, 10);
  const auto f0 = b.add(N::Sum, {x}, {1.0});
  const auto f1 = b.add(N::SSum, {y}, {2.0, 0.0});
  const auto f2 = b.add(N::Sum, {z}, {0.0});
  b.objective(f0, minimize[0]);
  b.objective(f1, minimize[1]);
  b.objective(f2, minimize[2]);
  return b.build();
}

TEST(ModelExtractorTest, OneObjectiveIsExtractedAndEarlierOnesBecomeBoundingRows) {
  struct Case {
    std::string name;
    std::uint32_t k;
    // Number of objectives already solved. Those below e are bounded from their optimal value.
    // Objective e itself, when it lies before the one being solved, is bounded from its entry in
    // bounds.
    std::uint32_t e;
    bool flag;
    bool stabilization;
    std::vector<bool> minimize;
    std::vector<double> bounds;
    // Expected objective: coefficients of x, y, z and constant.
    std::vector<double> objective;
    // Expected rows: variable, coefficient, constant (row <= 0).
    struct Row {
      std::uint64_t variable;
      double coefficient;
      double constant;
    };
    std::vector<Row> rows;
  };
  const double f0 = 100.0;
  const double g = 1e-4;
  const double t = 1e-6;
  // The tolerances written out as numbers: with f0 = 100 and a gap of 1e-4, m is about 0.01, and o
  // is about 1e-6, the smaller of the two tolerances. A minimised first objective may thus rise to
  // about 100.009999, and the row x + 1 - 100.009999 <= 0 has the constant -99.009999.
  const double m = (1 - 1.5e-8) * g * f0;
  const double o = (1 + 1.5e-8) * std::min(g, t);
  // Stabilising moves the limit halfway toward the bound: with a bound of 50, (100.01 + 50) / 2 =
  // 75.005 and the row constant is -74.005. A bound of 200 lies on the wrong side of a minimised
  // value of 100, so the plain limit stays. For a maximised objective the same 200 is usable: (200
  // + 99.99) / 2 = 149.995, and the row -(x + 1) + 149.995 <= 0 has the constant 148.995.
  const std::vector<Case> cases = {
      {"second objective, first bounded", 1, 1, true, false, {true, true, true}, {50.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {{0, 1.0, 1.0 - (f0 + m - o)}}},
      {"stabilised toward the bound", 1, 1, true, true, {true, true, true}, {50.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {{0, 1.0, 1.0 - ((f0 + m - o) + o + 50.0) / 2.0}}},
      {"stabilisation needs room", 1, 1, true, true, {true, true, true}, {200.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {{0, 1.0, 1.0 - (f0 + m - o)}}},
      {"maximised earlier objective", 1, 1, true, false, {false, true, true}, {200.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {{0, -1.0, -1.0 + (f0 - m + o)}}},
      {"maximised and stabilised", 1, 1, true, true, {false, true, true}, {200.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {{0, -1.0, -1.0 + (200.0 - o + (f0 - m + o)) / 2.0}}},
      {"no rows without the flag", 1, 1, false, true, {true, true, true}, {50.0, 3.0, 4.0},
       {0.0, 2.0, 0.0, 0.0}, {}},
      {"objective e bounded by its bound", 2, 1, true, false, {true, true, false}, {50.0, 3.0, 4.0},
       {0.0, 0.0, -1.0, 0.0}, {{0, 1.0, 1.0 - (f0 + m - o)}, {1, 2.0, -3.0}}},
      {"maximised objective e", 2, 1, true, false, {true, false, true}, {50.0, 3.0, 4.0},
       {0.0, 0.0, 1.0, 0.0}, {{0, 1.0, 1.0 - (f0 + m - o)}, {1, -2.0, 3.0}}},
      {"infinite bound of objective e", 2, 1, true, false, {true, true, true}, {50.0, kInf, 4.0},
       {0.0, 0.0, 1.0, 0.0}, {{0, 1.0, 1.0 - (f0 + m - o)}}},
      {"first objective alone", 0, 0, true, false, {true, true, true}, {50.0, 3.0, 4.0},
       {1.0, 0.0, 0.0, 1.0}, {}},
  };
  for (const Case& c : cases) {
    const auto graph = threeObjectives(c.minimize);
    NlpParameters p;
    p.gapLimit = g;
    p.epsilonFeas = t;
    p.minlpMultiobjectiveStabilization = c.stabilization;
    Extraction run(*graph, p);
    run.context.objectiveIndex = c.k;
    // The node has to be changed together with the index, because the constructor of Extraction
    // has already chosen the node of objective 0.
    run.context.objectiveNode = graph->objectives[c.k];
    run.context.nbKnownObjectives = c.e;
    // The cases have at most one solved objective, so the values 7 and 8 must not be used. If the
    // extraction read the wrong entry, they would show up in a row's constant.
    run.context.optimalValues = {f0, 7.0, 8.0};
    run.context.objectiveBounds = c.bounds;
    run.context.boundEarlierObjectives = c.flag;
    run.run();
    const FactoredModel& model = run.model;
    // The sparse objective is spread over three slots that start at 0, so one comparison checks
    // the coefficients present, the absence of the others and, in the fourth slot, the constant.
    std::vector<double> objective(3, 0.0);
    for (std::uint64_t i = 0; i < model.objective.nbLinear; ++i) {
      objective[model.objective.linearVariables[i]] = model.objective.linearCoefficients[i];
    }
    objective.push_back(model.objective.constant);
    EXPECT_EQ(objective, c.objective) << c.name;
    ASSERT_EQ(model.linearIneqs.size(), c.rows.size()) << c.name;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      const SparseLinearIneq& row = model.linearIneqs[r];
      ASSERT_EQ(row.nbTerms, 1u) << c.name << " row " << r;
      EXPECT_EQ(row.indices[0], c.rows[r].variable) << c.name << " row " << r;
      EXPECT_EQ(row.coefficients[0], c.rows[r].coefficient) << c.name << " row " << r;
      // The constant is compared with a tolerance of a few units in the last place, because the
      // extraction may add up the same terms in another order than the formulas above.
      // Coefficients are simple numbers and are compared exactly.
      EXPECT_DOUBLE_EQ(row.constant, c.rows[r].constant) << c.name << " row " << r;
      EXPECT_TRUE(row.isObjectiveBound) << c.name << " row " << r;
    }
  }
}

TEST(ModelExtractorTest, ObjectivesSharingANodeEachGetTheirRule) {
  // Objectives 0 and 1 are the same node x + 2y: solving objective 1 (the
  // node names objective 0 only) must still make it the model objective,
  // and objective 0 its bounding row.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto f = b.add(N::SSum, {x, y}, {1.0, 2.0, 0.0});
  b.objective(f, true);
  b.objective(f, false);
  const auto graph = b.build();
  // Checks the premise of the test: the map from nodes to objectives holds one entry per node,
  // here the first objective. A driver that looked up the objective through this map alone would
  // never find objective 1.
  ASSERT_EQ(graph->objectiveOfNode[f], 0u);
  Extraction run(*graph);
  run.context.objectiveIndex = 1;
  run.context.objectiveNode = f;
  run.context.nbKnownObjectives = 1;
  run.context.optimalValues = {4.0};
  run.context.objectiveBounds = {-kInf, kInf};
  run.context.boundEarlierObjectives = true;
  run.run();
  // Objective 1 is maximised, so x + 2y appears negated as the objective, while the bounding row
  // of the minimised objective 0 keeps the original signs. Two uses of one node thus give opposite
  // coefficients.
  EXPECT_EQ(run.model.objective.linearCoefficients, (std::vector<double>{-1.0, -2.0}));
  ASSERT_EQ(run.model.linearIneqs.size(), 1u);
  EXPECT_TRUE(run.model.linearIneqs[0].isObjectiveBound);
  EXPECT_EQ(run.model.linearIneqs[0].coefficients, (std::vector<double>{1.0, 2.0}));
}

TEST(ModelExtractorTest, EarlierObjectiveValuesAreReadWithABoundsCheck) {
  // Neither the bound nor the optimal value of objective 0 is given.
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {{{1.0}, {}}, {{}, {1.0, 2.0}}};
  const auto graph = threeObjectives({true, true, true});
  for (const auto& [optimalValues, bounds] : cases) {
    Extraction run(*graph);
    run.context.objectiveIndex = 1;
    run.context.objectiveNode = graph->objectives[1];
    run.context.nbKnownObjectives = 1;
    run.context.optimalValues = optimalValues;
    run.context.objectiveBounds = bounds;
    run.context.boundEarlierObjectives = true;
    EXPECT_THROW(run.run(), std::out_of_range) << optimalValues.size() << " values, " << bounds.size() << " bounds";
    EXPECT_TRUE(run.model.listeners.empty());
  }
}

TEST(ModelExtractorTest, NodesAboveTheObjectiveLevelAreSkipped) {
  // A node only objective 2 needs, of a type without rule: translating it
  // would answer "no model".
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto f0 = b.add(N::Sum, {x}, {0.0});
  const auto f1 = b.add(N::Sum, {y}, {0.0});
  const auto later = b.add(N::Exp, {y});
  b.objective(f0, true);
  b.objective(f1, true);
  b.objective(later, true);
  auto levels = b.build();
  // The group is set by hand, and the two runs fix where the limit lies: at objective index 0 a
  // node of group 2 is skipped, at index 1 it is translated and, having no rule, answers "no
  // model".
  levels->objectiveGroup[later] = 2;
  for (const std::uint32_t k : {0u, 1u}) {
    Extraction run(*levels);
    run.context.objectiveIndex = k;
    run.context.objectiveNode = levels->objectives[k];
    run.run();
    EXPECT_EQ(run.extractor().noModel, k == 1) << k;
    // Exp is the only parent of y besides f1: when skipped it never
    // releases y.
    EXPECT_EQ(run.extractor().processedParents[y], k == 1 ? 2u : 1u) << k;
  }
}

TEST(ModelExtractorTest, SizeLimitFollowsTheGraphKindAndTheMinlpSwitch) {
  struct Case {
    std::string name;
    bool isLp;
    bool isLinear;
    std::int32_t lpLimit, milpLimit, limit;
    std::int32_t minlp;
    bool hit;
  };
  // The model reaches size 8; its largest measure is 8 as well.
  const std::vector<Case> cases = {
      {"general, under", false, false, 1000, 1000, 8, 1, false},
      {"general, over", false, false, 1000, 1000, 7, 1, true},
      {"general limit ignored for an LP", true, true, 1000, 1000, 1, 1, false},
      {"LP, over", true, true, 7, 1000, 1000, 1, true},
      {"MILP, over", false, true, 1000, 7, 1000, 1, true},
      {"MILP limit ignored for a general graph", false, false, 1000, 1, 1000, 1, false},
      {"minlp 2 never limits", false, false, 0, 0, 0, 2, false},
      {"minlp 0 limits", false, false, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    auto graph = smallLinearModel();
    // The flags are forced by hand on the same graph, so the measure of 8 stays the same and only
    // the choice of the limit changes from case to case.
    graph->isLp = c.isLp;
    graph->isLinear = c.isLinear;
    NlpParameters p;
    p.minlpLPSizeLimit = c.lpLimit;
    p.minlpMILPSizeLimit = c.milpLimit;
    p.minlpSizeLimit = c.limit;
    p.minlp = c.minlp;
    Extraction run(*graph, p);
    run.run();
    EXPECT_EQ(run.extractor().sizeLimitHit, c.hit) << c.name;
    if (c.hit) {
      ASSERT_FALSE(run.recorder.lines.empty()) << c.name;
      // The reason for the abort comes first in the trace; the summary line may still follow it,
      // so the test looks at the first line and not at the whole list.
      EXPECT_EQ(run.recorder.lines.front(), "Aborted due to size limit\n") << c.name;
    } else {
      EXPECT_EQ(joined(run.recorder.lines).find("Aborted"), std::string::npos) << c.name;
    }
  }
}

TEST(ModelExtractorTest, LiveTermsCountAgainstTheSizeLimit) {
  // s = x1 + ... + x20 held as an expression until its only parent, the
  // objective s * w, is translated after every variable.
  DffTestBuilder b;
  std::vector<std::uint64_t> xs;
  for (int i = 0; i < 20; ++i) xs.push_back(b.floatVar(0, 1));
  const auto w = b.floatVar(0, 1);
  // With a single parent, the sum stays an expression and gets no variable. Its 20 terms are thus
  // invisible in the model's size, and they show up only in the live count.
  const auto s = b.add(N::Sum, xs, {0.0});
  const auto product = b.add(N::Prod, {s, w}, {1.0});
  b.objective(product, true);
  const auto graph = b.build();
  // The model's size never passes 21 variables + 20 objective terms = 41;
  // with the 21 live terms of the variables' expressions, and later of s
  // and w, the measure reaches 42.
  for (const std::int32_t limit : {41, 42}) {
    NlpParameters p;
    p.minlpSizeLimit = limit;
    Extraction run(*graph, p, 2);
    run.run();
    EXPECT_EQ(run.extractor().sizeLimitHit, limit == 41) << limit;
    if (limit == 42) {
      EXPECT_EQ(run.model.size, 41u);
      // The product of a sum of 20 variables and w expands into 20 quadratic terms x_i w, which
      // together with the 21 variables make the final size of 41.
      EXPECT_EQ(run.model.objective.nbQuadratic, 20u);
      EXPECT_EQ(run.extractor().liveTerms, 0);
    }
  }
}

TEST(ModelExtractorTest, SharedSumBecomesAVariableWithItsOrigin) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(0, 2);
  const auto s = b.add(N::Sum, {x, y}, {0.5});
  // The sum has two parents, and that is what gives it a variable: its terms appear once, in the
  // defining equality, instead of being copied into both rows.
  const auto c1 = b.add(N::Leq, {s, b.constant(2.0)});
  const auto c2 = b.add(N::Geq, {s, b.constant(1.0)});
  b.constraint(c1);
  b.constraint(c2);
  b.objective(b.add(N::Sum, {x}, {0.0}), true);
  auto graph = b.build();
  // The bounds are handed to the new variable as they stand on the node. They are the true range
  // of x + y + 0.5 for x in [0, 1] and y in [0, 2].
  graph->lower[s] = 0.5;
  graph->upper[s] = 3.5;
  Extraction run(*graph);
  run.run();
  const FactoredModel& m = run.model;
  ASSERT_EQ(m.nbVariables, 3u);
  EXPECT_EQ(m.domain.lowerBounds[2], 0.5);
  EXPECT_EQ(m.domain.upperBounds[2], 3.5);
  EXPECT_EQ(m.originNodes[2], static_cast<std::int64_t>(s));
  // x + y + 0.5 - v = 0, then v - 2 <= 0 and 1 - v <= 0.
  ASSERT_EQ(m.linearEqs.size(), 1u);
  EXPECT_EQ(m.linearEqs[0].indices, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(m.linearEqs[0].coefficients, (std::vector<double>{1.0, 1.0, -1.0}));
  EXPECT_EQ(m.linearEqs[0].constant, 0.5);
  ASSERT_EQ(m.linearIneqs.size(), 2u);
  // Both comparisons refer to variable 2 alone, the one standing for the sum. The second row has
  // the coefficient -1 because a Geq is stored as second minus first.
  EXPECT_EQ(m.linearIneqs[0].indices, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(m.linearIneqs[1].coefficients, (std::vector<double>{-1.0}));
  EXPECT_EQ(run.extractor().liveTerms, 0);
}

TEST(ModelExtractorTest, RequirementLevelsOfOperators) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(1, 2);
  const auto two = b.constant(2.0);
  const auto p1 = b.add(N::Prod, {x}, {1.0});
  const auto p2 = b.add(N::Prod, {x, y}, {1.0});
  const auto p3 = b.add(N::Prod, {p1, p2, y}, {1.0});
  const auto d1 = b.add(N::Div, {p3, two});
  const auto d2 = b.add(N::Div, {d1, p1});
  const auto e = b.add(N::Exp, {d2});
  b.objective(b.add(N::Sum, {e}, {0.0}), true);
  const auto graph = b.build();
  NlpParameters p;
  // With pattern detection off, the levels come from the operators alone. The requirements are
  // computed without a run, so the graph may contain products and an Exp that the test rules could
  // not translate.
  p.minlpDetectPatterns = false;
  Extraction run(*graph, p);
  run.extractor().computeRequirements();
  // A node's level is the maximum over what its parents ask. For p1, the product with three
  // factors asks for 3 and the denominator of d2 for 2, so 3 wins. The numerator d1 gets 2 since
  // its denominator p1 is not constant, whereas p3 is divided by the constant 2 and gets 0.
  const auto& r = run.extractor().requirement;
  EXPECT_EQ(r[x], 1);   // operand of p1 (0) and p2 (1)
  EXPECT_EQ(r[p1], 3);  // operand of p3 (3 or more factors) and denominator of d2 (2)
  EXPECT_EQ(r[p2], 3);
  EXPECT_EQ(r[y], 3);   // operand of p2 (1) and p3 (3)
  EXPECT_EQ(r[p3], 0);  // divided by a constant
  EXPECT_EQ(r[two], 0);
  EXPECT_EQ(r[d1], 2);
  EXPECT_EQ(r[d2], 4);  // argument of exp
  EXPECT_EQ(r[e], 0);
}

TEST(ModelExtractorTest, ProcessingOrderByClassThenRank) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);                       // 0, class 0
  const auto y = b.floatVar(0, 1);                       // 1, class 0
  const auto prod = b.add(N::Prod, {x, y}, {1.0});       // 2, class 3
  const auto sum = b.add(N::Sum, {x, y}, {0.0});         // 3, class 1
  const auto c = b.constant(1.0);                        // 4, class 0
  const auto row = b.add(N::Leq, {sum, c});              // 5, class 2
  const auto test = b.add(N::Leq, {prod, c});            // 6, class 4
  const auto exp = b.add(N::Exp, {x});                   // 7, class 4
  const auto sum2 = b.add(N::Sum, {sum, c}, {0.0});      // 8, class 1, rank 2
  const auto row2 = b.add(N::Leq, {prod, sum2});         // 9, class 3 (from prod)
  b.constraint(row);
  b.constraint(row2);
  b.objective(b.add(N::Sum, {exp, test}, {0.0}), true);  // 10, class 4
  const auto graph = b.build();
  Extraction run(*graph);
  // exp (rank 1) comes before test (rank 2) within class 4.
  const std::vector<std::uint64_t> expected = {x, y, c, sum, sum2, row, prod, row2, exp, test, 10};
  EXPECT_EQ(run.extractor().processingOrder(), expected);
}

// The class of a node by its type alone (before the operands raise it).
std::uint32_t typeClass(const LightDff& d, std::uint64_t n) {
  switch (static_cast<N>(d.types[n])) {
    case N::Float:
    case N::Int:
    case N::Cte:
      return 0;
    case N::Sum:
    case N::SSum:
      return 1;
    case N::Prod:
      return 3;
    case N::Leq:
    case N::Eq:
      return d.isConstraint[n] ? 2 : 4;
    default:
      return 4;
  }
}

TEST(ModelExtractorTest, ProcessingOrderOracleOnRandomGraphs) {
  // The fixed seed makes the same 200 graphs appear in every run, so a failing instance can be
  // reproduced. The printed instance text lists leaves and nodes in order of creation.
  std::mt19937 rng(6315);
  const std::vector<N> inner = {N::Sum, N::SSum, N::Prod, N::Leq, N::Eq, N::Exp, N::Min};
  for (int trial = 0; trial < 200; ++trial) {
    DffTestBuilder b;
    std::ostringstream instance;
    const int leaves = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < leaves; ++i) {
      const int kind = static_cast<int>(rng() % 3);
      if (kind == 0) b.floatVar(0, 1);
      if (kind == 1) b.intVar(0, 3);
      if (kind == 2) b.constant(static_cast<double>(rng() % 5));
      instance << "leaf" << kind << " ";
    }
    const int nodes = static_cast<int>(rng() % 15);
    for (int i = 0; i < nodes; ++i) {
      const N type = inner[rng() % inner.size()];
      // The count is taken before the node is added, so operands are drawn from existing nodes.
      // This keeps the graph free of cycles and gives operands smaller indices than their parents,
      // which the second computation below relies on. The same operand may be drawn twice.
      const std::uint64_t count = b.dff().nbNodes;
      std::vector<std::uint64_t> ops;
      const std::uint64_t arity = (type == N::Leq || type == N::Eq) ? 2 : type == N::Exp ? 1 : 1 + rng() % 3;
      for (std::uint64_t k = 0; k < arity; ++k) ops.push_back(rng() % count);
      std::vector<double> constants;
      if (type == N::SSum) constants.assign(arity + 1, 1.0);
      if (type == N::Sum || type == N::Prod || type == N::Min) constants = {1.0};
      const std::uint64_t node = b.add(type, ops, constants);
      // About half of the comparisons become constraints, the others stay values. Either sort may
      // later be drawn as an operand, so a constraint can also raise or be raised within a larger
      // expression.
      if ((type == N::Leq || type == N::Eq) && rng() % 2 == 0) b.constraint(node);
      instance << nodeTypeName(dffCode(type)) << (b.dff().isConstraint[node] ? "!" : "") << "(";
      for (const std::uint64_t o : ops) instance << o << " ";
      instance << ") ";
    }
    // The last node is the objective, and it may be a leaf when no inner node was drawn. Many
    // nodes are then not reachable from it, yet the order must still contain them all.
    b.objective(b.dff().nbNodes - 1, true);
    const auto graph = b.build();
    Extraction run(*graph);
    const std::vector<std::uint64_t> order = run.extractor().processingOrder();
    // Classes by a second computation: the type's class raised to the
    // operands' in index order (operands have smaller indices here).
    std::vector<std::uint32_t> cls(graph->nbNodes);
    for (std::uint64_t n = 0; n < graph->nbNodes; ++n) {
      cls[n] = typeClass(*graph, n);
      for (std::uint64_t k = 0; k < graph->operandCount[n]; ++k) cls[n] = std::max(cls[n], cls[graph->operand(n, k)]);
    }
    ASSERT_EQ(order.size(), graph->nbNodes) << instance.str();
    // The value nbNodes marks a node not seen in the order. Together with the check of the order's
    // length this also catches a repeated node: with the right length, one repetition means
    // another node is missing.
    std::vector<std::uint64_t> position(graph->nbNodes, graph->nbNodes);
    for (std::uint64_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    for (std::uint64_t n = 0; n < graph->nbNodes; ++n) {
      ASSERT_LT(position[n], graph->nbNodes) << "node " << n << " missing: " << instance.str();
      for (std::uint64_t k = 0; k < graph->operandCount[n]; ++k) {
        // This is the property the rules depend on: an expression must exist before a parent reads
        // it. It is checked apart from the sorting below, since an order could satisfy one and
        // break the other.
        EXPECT_LT(position[graph->operand(n, k)], position[n]) << "node " << n << ": " << instance.str();
      }
    }
    // Popped keys never decrease, so the order is sorted by (class, rank).
    for (std::uint64_t i = 1; i < order.size(); ++i) {
      // The classes come from the second computation above and the ranks from the graph. Pairs
      // compare by class first, then by rank, and neighbours with equal pairs are accepted in
      // either order.
      const auto before = std::make_pair(cls[order[i - 1]], graph->rankOfNode[order[i - 1]]);
      const auto after = std::make_pair(cls[order[i]], graph->rankOfNode[order[i]]);
      EXPECT_LE(before, after) << "positions " << i - 1 << ", " << i << ": " << instance.str();
    }
  }
}

TEST(ModelExtractorTest, PatternsAreProductsOfPositiveSingleUseFactors) {
  struct Case {
    std::string name;
    std::function<std::uint64_t(DffTestBuilder&)> build;  // returns the product
    bool pattern;
  };
  // Builds a graph builder for each variant. The inner lambda captures by value, since it is
  // stored in the table and runs after the parameters of this call are gone.
  auto withPow = [](double lowerOfX, bool reuseZ) {
    return [=](DffTestBuilder& b) {
      const auto x = b.floatVar(lowerOfX, 5);
      const auto y = b.floatVar(1, 5);
      const auto z = b.floatVar(1, 5);
      const auto pw = b.add(N::Pow, {y, b.constant(2.5)});
      // The lower bound of the power is set by hand, because detection judges a factor's sign by
      // the bounds on its node. Without it, the pattern could be rejected for the power instead of
      // for the property under test.
      b.dff().lower[pw] = 1.0;
      const auto prod = b.add(N::Prod, {x, pw, z}, {3.0});
      // A second objective that reads z gives z another parent outside the product. That alone
      // must stop the pattern from being formed, though all factors are positive.
      if (reuseZ) b.objective(b.add(N::Sum, {z}, {0.0}), true);
      return prod;
    };
  };
  const std::vector<Case> cases = {
      {"x * y^2.5 * z", withPow(1.0, false), true},
      {"a factor with lower bound 0", withPow(0.0, false), false},
      {"a factor with two parents", withPow(1.0, true), false},
      {"x * y * z, no power", [](DffTestBuilder& b) {
         const auto x = b.floatVar(1, 5);
         const auto y = b.floatVar(1, 5);
         const auto z = b.floatVar(1, 5);
         return b.add(N::Prod, {x, y, z}, {1.0});
       }, false},
      {"two factors", [](DffTestBuilder& b) {
         const auto x = b.floatVar(1, 5);
         const auto pw = b.add(N::Pow, {x, b.constant(2.5)});
         b.dff().lower[pw] = 1.0;
         return b.add(N::Prod, {x, pw}, {1.0});
       }, false},
  };
  for (const Case& c : cases) {
    DffTestBuilder b;
    const auto prod = c.build(b);
    b.objective(b.add(N::Sum, {prod}, {0.0}), true);
    const auto graph = b.build();
    Extraction run(*graph);
    ModelExtractor& x = run.extractor();
    // Detection is called by itself, without a run, so the product with three factors and the Pow
    // need no rule.
    x.detectPatterns();
    EXPECT_EQ(run.statistics.model.patterns, c.pattern ? 1 : 0) << c.name;
    for (std::uint64_t n = 0; n < graph->nbNodes; ++n) {
      // The members are the direct operands of the product. For x * y^2.5 * z these are x, the
      // power and z; y and the exponent belong to the power and are not members.
      const bool member = c.pattern && n != prod && std::find(graph->operands.begin() + graph->operandStart[prod],
                                                              graph->operands.begin() + graph->operandStart[prod] +
                                                                  graph->operandCount[prod],
                                                              n) != graph->operands.begin() + graph->operandStart[prod] +
                                                                        graph->operandCount[prod];
      EXPECT_EQ(x.patternRoot[n], c.pattern && n == prod) << c.name << " node " << n;
      EXPECT_EQ(x.patternMember[n], member) << c.name << " node " << n;
      // The root and its members share the pattern's index, 0 for the first one found. The largest
      // 32-bit value stands for "in no pattern", so 0 cannot be mistaken for it.
      EXPECT_EQ(x.patternIndex[n], (member || (c.pattern && n == prod)) ? 0u : 4294967295u) << c.name << " node " << n;
    }
  }
  // Switched off, nothing is detected.
  DffTestBuilder b;
  const auto prod = withPow(1.0, false)(b);
  b.objective(b.add(N::Sum, {prod}, {0.0}), true);
  const auto graph = b.build();
  NlpParameters p;
  p.minlpDetectPatterns = false;
  Extraction run(*graph, p);
  run.extractor().detectPatterns();
  EXPECT_FALSE(run.extractor().patternRoot[prod]);
  EXPECT_EQ(run.statistics.model.patterns, 0);
}

// If(c, a, b) where a = x + y is used by the If only and b = x + 2 also by
// a constraint.
std::unique_ptr<LightDff> conditionalGraph(std::uint64_t& a, std::uint64_t& b2) {
  // Both branches are returned by index so the test can change their bounds and flags after the
  // build. The row on b2 gives it a use outside the If, which is what makes it needed whatever the
  // condition is.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(0, 1);
  const auto c = b.intVar(0, 1);
  a = b.add(N::Sum, {x, y}, {0.0});
  b2 = b.add(N::Sum, {x}, {2.0});
  const auto choice = b.add(N::If, {c, a, b2});
  const auto row = b.add(N::Leq, {b2, b.constant(5.0)});
  b.constraint(row);
  b.objective(b.add(N::Sum, {choice}, {0.0}), true);
  return b.build();
}

TEST(ModelExtractorTest, ConditionalNodesAndGuardedRelaxation) {
  std::uint64_t a = 0;
  std::uint64_t b2 = 0;
  auto graph = conditionalGraph(a, b2);
  // The node is marked as able to fail and given the bounds its relaxed variable will take. Only a
  // has the mark, so b2 serves as the comparison.
  graph->isFailable[a] = true;
  graph->lower[a] = 0.0;
  graph->upper[a] = 2.0;
  for (const bool safe : {true, false}) {
    NlpParameters p;
    p.minlpSafeCondNodes = safe;
    Extraction run(*graph, p);
    run.run();
    const ModelExtractor& x = run.extractor();
    EXPECT_TRUE(x.conditional[a]) << safe;
    EXPECT_FALSE(x.conditional[b2]) << safe;
    // Node 0 is x. It is an operand of the conditional a but also of b2, and one unconditional use
    // is enough to make it unconditional.
    EXPECT_FALSE(x.conditional[0]) << safe;
    EXPECT_EQ(run.context.nbRelaxedNodes, safe ? 1u : 0u) << safe;
    // Relaxed: a variable of its own with the node's bounds and no row
    // tying it to x + y.
    // x + 2 is an If branch too: a variable and its row in both cases.
    EXPECT_EQ(run.model.linearEqs.size(), safe ? 1u : 2u) << safe;
  }
}

TEST(ModelExtractorTest, NodeVariablesOfNodesWithoutGraphVariable) {
  struct Case {
    std::string name;
    double lower, upper;
    bool integer;
    bool constraint;
    // Expected: the new variable's bounds, and the expression's constant
    // and term count.
    double variableLower, variableUpper;
    double constant;
    std::uint64_t terms;
  };
  // The fixed integer node still receives a variable with bounds [2, 2], but its expression is the
  // constant 2, so parents gain no term. A constraint node has to be true, so its lower bound is
  // raised from 0 to 1, and its expression nevertheless stays the variable itself.
  const std::vector<Case> cases = {
      {"float node", 0.0, 4.0, false, false, 0.0, 4.0, 0.0, 1},
      {"fixed integer node", 2.0, 2.0, true, false, 2.0, 2.0, 2.0, 0},
      {"constraint node", 0.0, 1.0, true, true, 1.0, 1.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    DffTestBuilder b;
    const auto x = b.floatVar(0, 1);
    const auto node = b.add(N::Sum, {x}, {0.0}, c.integer);
    b.objective(b.add(N::Sum, {x}, {0.0}), true);
    if (c.constraint) b.constraint(node);
    auto graph = b.build();
    graph->lower[node] = c.lower;
    graph->upper[node] = c.upper;
    Extraction run(*graph);
    ModelExtractor& extractor = run.extractor();
    // Calling the method outside a run means that its surroundings are prepared by hand: the
    // graph's variable x takes index 0, so the new one must be 1, and the current node is set as
    // the driver would have done.
    run.model.addFloatVariable(0, 1);  // the graph variable x
    extractor.currentNode = node;
    extractor.useNodeVariable(node);
    ASSERT_EQ(run.model.nbVariables, 2u) << c.name;
    EXPECT_EQ(run.context.nbRelaxedNodes, 1u) << c.name;
    EXPECT_EQ(run.model.domain.integer[1], c.integer) << c.name;
    EXPECT_EQ(run.model.domain.lowerBounds[1], c.variableLower) << c.name;
    EXPECT_EQ(run.model.domain.upperBounds[1], c.variableUpper) << c.name;
    const QuadraticExpression& e = extractor.expressions[node];
    EXPECT_EQ(e.constant, c.constant) << c.name;
    ASSERT_EQ(e.termCount(), c.terms) << c.name;
    if (c.terms == 1) {
      EXPECT_TRUE(isExactlyOneVariable(e) && e.linearTerms[0].variable == 1) << c.name;
    }
  }
}

TEST(ModelExtractorTest, ExternalCallsGetAVariableAndReadOnlyOperatorsNothing) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto ext = b.add(N::Ext);
  const auto call = b.add(N::ExtCall, {ext, x});
  const auto array = b.add(N::CteA, {}, {1.0, 2.0});
  const auto lift = b.add(N::Lift);
  // None of these four node types has a rule in the test table, yet the run must not answer "no
  // model": the driver handles them itself. Only the external call counts as a relaxed node, and
  // its variable takes the bounds [-1, 3] set on the node.
  b.objective(b.add(N::Sum, {call, array, lift}, {0.5}), true);
  auto graph = b.build();
  graph->lower[call] = -1.0;
  graph->upper[call] = 3.0;
  Extraction run(*graph);
  run.run();
  EXPECT_FALSE(run.extractor().noModel);
  EXPECT_EQ(run.context.nbRelaxedNodes, 1u);
  ASSERT_EQ(run.model.nbVariables, 2u);
  EXPECT_EQ(run.model.domain.upperBounds[1], 3.0);
  EXPECT_EQ(run.model.originNodes[1], static_cast<std::int64_t>(call));
  // The array and the placeholder read as 0.
  EXPECT_EQ(run.model.objective.constant, 0.5);
  EXPECT_EQ(run.model.objective.linearVariables, (std::vector<std::uint64_t>{1}));
}

TEST(ModelExtractorTest, StopBeforeTranslationSkipsEverything) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  int asked = 0;
  // The first question is answered with a stop, so exactly one is asked. Not even the graph's
  // variables are added and no line is printed, neither the reason nor the summary.
  StopCallback<void> stop(&run.model, [&asked] {
    ++asked;
    return true;
  });
  run.run();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(run.model.nbVariables, 0u);
  EXPECT_TRUE(run.recorder.lines.empty());
  EXPECT_TRUE(run.model.listeners.empty());
}

TEST(ModelExtractorTest, StopDuringTranslationIsSeenAtItsEnd) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  int asked = 0;
  // The first answer is false and lets the translation begin, the second is true. On this small
  // graph the second question comes at the end, so all three variables exist and the abort line is
  // followed by the usual summary.
  StopCallback<void> stop(&run.model, [&asked] { return ++asked > 1; });
  run.run();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(run.model.nbVariables, 3u);
  ASSERT_EQ(run.recorder.lines.size(), 2u);
  EXPECT_EQ(run.recorder.lines[0], "Aborted due to time limit\n");
  EXPECT_EQ(run.recorder.lines[1].rfind("NLP model extracted : ", 0), 0u);
}

TEST(ModelExtractorTest, InvalidConstantFinishesTranslationThenAborts) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto d = b.add(N::Div, {x, b.constant(0.0)});
  const auto after = b.add(N::Sum, {x}, {1.0});
  b.objective(b.add(N::Sum, {d, after}, {0.0}), true);
  const auto graph = b.build();
  ExtractionRules rules = testRules();
  // The rule marks any Div as invalid without looking at its operands, so the zero denominator
  // only illustrates the case; the outcome does not depend on it.
  rules.byType[dffCode(N::Div)] = ruleInvalid;
  Extraction run(*graph, NlpParameters{}, 2, rules);
  run.run();
  EXPECT_TRUE(run.extractor().invalidDff);
  // The two terms are the fresh variable of the division and x from the other operand of the sum,
  // which shows that nodes after the invalid one were translated.
  EXPECT_EQ(run.model.objective.nbLinear, 2u);  // the objective after the division was still built
  ASSERT_EQ(run.recorder.lines.size(), 2u);
  EXPECT_EQ(run.recorder.lines[0], "Aborted due to invalid DFF\n");
}

TEST(ModelExtractorTest, OperatorWithoutRuleAnswersNoModel) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto e = b.add(N::Exp, {x});
  const auto later = b.add(N::Log, {e});
  b.objective(b.add(N::Sum, {later}, {0.0}), true);
  const auto graph = b.build();
  Extraction run(*graph);
  run.run();
  EXPECT_TRUE(run.extractor().noModel);
  ASSERT_FALSE(run.recorder.lines.empty());
  // The message names the operator and its node: x is node 0, Exp is node 1. Log has no rule
  // either, so its absence from the trace proves that translation ended at the first unsupported
  // operator.
  EXPECT_EQ(run.recorder.lines[0], "Aborted due to unsupported operator Exp at node 1\n");
  // Translation stopped at the Exp node: one line only for it.
  EXPECT_EQ(joined(run.recorder.lines).find("Log"), std::string::npos);
  // Silent below verbosity 2.
  Extraction quiet(*graph, NlpParameters{}, 1);
  quiet.run();
  EXPECT_TRUE(quiet.extractor().noModel);
  EXPECT_TRUE(quiet.recorder.lines.empty());
}

TEST(ModelExtractorTest, CountLinesOnlyBesideTheDefaultDualStrategy) {
  // x * y^2.5 * z, a pattern, plus If(c, u + v, w) whose guarded branch
  // u + v is relaxed.
  DffTestBuilder b;
  const auto x = b.floatVar(1, 5);
  const auto y = b.floatVar(1, 5);
  const auto z = b.floatVar(1, 5);
  const auto exponent = b.constant(2.5);
  const auto pw = b.add(N::Pow, {y, exponent});
  const auto prod = b.add(N::Prod, {x, pw, z}, {1.0});
  const auto u = b.floatVar(0, 1);
  const auto v = b.floatVar(0, 1);
  const auto guarded = b.add(N::Sum, {u, v}, {0.0});
  const auto condition = b.intVar(0, 1);
  const auto w = b.floatVar(0, 1);
  const auto choice = b.add(N::If, {condition, guarded, w});
  b.objective(b.add(N::Sum, {prod, choice}, {0.0}), true);
  auto graph = b.build();
  graph->lower[pw] = 1.0;
  graph->isFailable[guarded] = true;
  for (const std::int32_t strategy : {3, 0}) {
    NlpParameters p;
    p.dualStrategy = strategy;
    Extraction run(*graph, p);
    // No node of this graph is lifted; the number is put in the context by hand, and the line
    // "Lifted nodes : 2" shows that it is read from there. The counts of patterns and relaxed
    // nodes come from the run itself.
    run.context.nbLiftedNodes = 2;
    run.run();
    std::vector<std::string> expected;
    if (strategy != 3) expected = {"Found 1 patterns\n", "Lifted nodes : 2\n", "Relaxed nodes : 1\n"};
    // Seven graph variables, the pattern's, the relaxed branch's and the
    // If's; the objective's two terms.
    expected.push_back("NLP model extracted : 10 vars, 0 ctr, 12 nz, dual bound = -inf\n");
    EXPECT_EQ(run.recorder.lines, expected) << strategy;
  }
}

// --- The listener -------------------------------------------------------

TEST(ModelExtractorTest, ListenerKeepsPartitionRows) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint64_t, double>> terms;
    double constant;
    bool equality;
    bool kept;
  };
  // Variables 0..2 binary, 3 integer in [0, 2], 4 a float in [0, 1].
  const std::vector<Case> cases = {
      {"x1 + x2 + x3 - 1 = 0", {{0, 1.0}, {1, 1.0}, {2, 1.0}}, -1.0, true, true},
      {"x3 in [0, 2]", {{0, 1.0}, {1, 1.0}, {3, 1.0}}, -1.0, true, false},
      {"a float in [0, 1]", {{0, 1.0}, {4, 1.0}}, -1.0, true, false},
      {"x1 + x2 - 1 <= 0", {{0, 1.0}, {1, 1.0}}, -1.0, false, true},
      {"x1 - 1 = 0, one term", {{0, 1.0}}, -1.0, true, false},
      {"2 x1 + x2 - 1 = 0", {{0, 2.0}, {1, 1.0}}, -1.0, true, false},
      {"x1 + x2 - 2 = 0", {{0, 1.0}, {1, 1.0}}, -2.0, true, false},
  };
  for (const Case& c : cases) {
    DffTestBuilder b;
    b.objective(b.add(N::Sum, {b.floatVar(0, 1)}, {0.0}), true);
    const auto graph = b.build();
    Extraction run(*graph);
    FactoredModel& m = run.model;
    for (int i = 0; i < 3; ++i) m.addIntVariable(0, 1);
    m.addIntVariable(0, 2);
    m.addFloatVariable(0, 1);
    {
      // The listener adds itself to the model's list when constructed and leaves it when
      // destroyed, so the inner scope decides which rows it sees. The variables are added before,
      // and what it collected stays in the extractor afterwards.
      ModelExtractor::ModelListener listener(m, run.extractor());
      ASSERT_EQ(m.listeners.size(), 1u);
      LinearExpression row;
      for (const auto& [v, a] : c.terms) row.terms.push_back({v, a});
      row.constant = c.constant;
      if (c.equality) {
        m.addLinearEq(row);
      } else {
        m.addLinearIneq(row);
      }
    }
    EXPECT_TRUE(m.listeners.empty()) << c.name;
    const ModelExtractor& x = run.extractor();
    EXPECT_EQ(x.partitionEqs.size(), c.kept && c.equality ? 1u : 0u) << c.name;
    EXPECT_EQ(x.partitionIneqs.size(), c.kept && !c.equality ? 1u : 0u) << c.name;
    if (c.kept && c.equality) {
      // The kept copy must name the same variables as the row stored in the model, not the terms
      // as they were passed in.
      EXPECT_EQ(x.partitionEqs[0].indices, m.linearEqs[0].indices) << c.name;
    }
  }
}

// Every notified relation kind lands in its index under its key; a later
// relation of an equal key is not indexed (the first one's entry stays).
TEST(ModelExtractorTest, ListenerIndexesTheNotifiedRelations) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  FactoredModel& m = run.model;
  for (int i = 0; i < 12; ++i) m.addFloatVariable(-10, 10);
  const ModelExtractor& x = run.extractor();
  {
    // The listener fills the extractor's indexes while relations are added. Its scope ends before
    // the checks, which shows that the entries belong to the extractor and survive the listener.
    ModelExtractor::ModelListener listener(m, run.extractor());
    m.addAbsRelation(5, 1);
    m.addAbsRelation(6, 1);  // equal key: not indexed
    m.addBilinearRelation(7, 4, 2);
    m.addBilinearRelation(8, 2, 4);  // equal operands: not indexed
    m.addComparisonRelation(9, 3, 1, 2.5);
    m.addComparisonRelation(10, 3, 1, std::numeric_limits<double>::quiet_NaN());
    m.addComparisonRelation(11, 3, 1, std::numeric_limits<double>::quiet_NaN());  // NaN keys are equal
    m.addProductRelation(6, 2, 4.0);
    m.addTrigoRelation(8, 3, 1);
    m.addUnaryRelation(9, 2, UnaryKind::Log);
    m.addPowerRelation(10, 2, 2.5);
    m.addBilinearRelation(11, 3, 3);  // a square: notified as a unary relation
  }
  EXPECT_TRUE(m.listeners.empty());
  using P = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(x.absIndex, (std::map<std::uint64_t, std::uint64_t>{{1, 5}}));
  // Operands are put in increasing order, so 4 times 2 is found under (2, 4), and the later
  // relation with 2 and 4 has the same key and leaves the value 7.
  EXPECT_EQ(x.bilinearByOperands, (std::map<P, std::uint64_t>{{{2, 4}, 7}}));
  // These two maps are keyed by an operand and the product, and give the other operand. Since
  // products 7 and 8 are different variables, both relations have entries here, although the map
  // by operands holds just the first.
  EXPECT_EQ(x.bilinearByFirst, (std::map<P, std::uint64_t>{{{2, 7}, 4}, {{2, 8}, 4}}));
  EXPECT_EQ(x.bilinearBySecond, (std::map<P, std::uint64_t>{{{4, 7}, 2}, {{4, 8}, 2}}));
  ASSERT_EQ(x.comparisonIndex.size(), 2u);
  EXPECT_EQ(x.comparisonIndex.at(RelationKey{3, 1, 2.5}), 9u);
  // Under the ordinary comparison of doubles a NaN equals nothing, and a map could not find such a
  // key again. The key's own ordering treats NaNs as equal, so the lookup gives 10, and the
  // relation for 11 added no entry.
  EXPECT_EQ(x.comparisonIndex.at(RelationKey{3, 1, std::numeric_limits<double>::quiet_NaN()}), 10u);
  // For x_6 x_2 = 4 the smaller variable is the first one, whatever the order of the arguments.
  // Either factor leads to its partner and to the constant of the product.
  EXPECT_EQ(x.productByFirst, (std::map<std::uint64_t, ModelExtractor::ProductPartner>{{2, {6, 4.0}}}));
  EXPECT_EQ(x.productBySecond, (std::map<std::uint64_t, ModelExtractor::ProductPartner>{{6, {2, 4.0}}}));
  ASSERT_EQ(x.trigoIndex.size(), 1u);
  EXPECT_EQ(x.trigoIndex.at(RelationKey{3, 1, 0.0}), 8u);
  ASSERT_EQ(x.unaryIndex.size(), 3u);
  // The second part of the key is the kind of the function: 1 for the logarithm, 4 for a power, 3
  // for a square. The third part holds the exponent of a power and is 0 for kinds without a
  // parameter.
  EXPECT_EQ(x.unaryIndex.at(RelationKey{2, 1, 0.0}), 9u);
  EXPECT_EQ(x.unaryIndex.at(RelationKey{2, 4, 2.5}), 10u);
  EXPECT_EQ(x.unaryIndex.at(RelationKey{3, 3, 0.0}), 11u);
}

// The get-or-create operations find what the listener indexed and create
// only what is missing.
TEST(ModelExtractorTest, GetOrCreateOperationsReuseEqualRelations) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  FactoredModel& m = run.model;
  for (int i = 0; i < 3; ++i) m.addFloatVariable(-10, 10);
  ModelExtractor& x = run.extractor();
  // The listener has to stay alive through the whole test. A new relation enters the indexes
  // through it, and without it a second request would not find the first one and would create a
  // duplicate.
  ModelExtractor::ModelListener listener(m, x);
  // The first request creates x_3 = x_0 x_2, the next free index after the three variables. The
  // reversed request below must find the same variable and leave the number of relations at 1.
  const std::uint64_t z = x.getProduct(2, 0);
  EXPECT_EQ(z, 3u);
  EXPECT_EQ(x.getProduct(0, 2), z);
  EXPECT_EQ(m.bilinearRelations.size(), 1u);
  // x_3 = x_0 * x_2: the quotient of 3 by 0 is 2, by 2 is 0.
  EXPECT_EQ(x.getQuotient(3, 0), 2u);
  EXPECT_EQ(x.getQuotient(3, 2), 0u);
  EXPECT_EQ(m.bilinearRelations.size(), 1u);
  const std::uint64_t q = x.getQuotient(1, 0);  // x_1 = x_0 * q, new
  EXPECT_EQ(q, 4u);
  EXPECT_EQ(m.bilinearRelations.back().toString(), "x1 = x0 * x4");
  const std::uint64_t square = x.getProduct(1, 1);
  EXPECT_EQ(x.getUnary(1, 3), square);
  EXPECT_EQ(m.unaryRelations.back().toString(), "x5 = x1^2");
  // The exponent 1/2 is served as a unary function of kind 2, the square root. Whichever of the
  // two calls is evaluated first creates the relation and the other finds it, so only one is added
  // to the square.
  EXPECT_EQ(x.getPower(1, 0.5), x.getUnary(1, 2));
  EXPECT_EQ(m.unaryRelations.size(), 2u);
  // Powers other than 1/2 wait in pendingPowers, one variable per key.
  const std::uint64_t cube = x.getPower(1, 3.0);
  EXPECT_EQ(x.getPower(1, 3.0), cube);
  EXPECT_EQ(x.pendingPowers.size(), 1u);
  // x_1 w = 6, then 3 / x_1 = (1/2) w, and from the other side x_1 = 6 / w.
  const auto [w, f] = x.getProductPartner(1, 6.0);
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(x.getProductPartner(1, 3.0), (ModelExtractor::ProductPartner{w, 0.5}));
  // From the side of w, the stored product x_1 w = 6 gives 12 / w = (12 / 6) x_1, hence the
  // partner 1 with factor 2. A different constant changes the factor and needs no second relation.
  EXPECT_EQ(x.getProductPartner(w, 12.0), (ModelExtractor::ProductPartner{1, 2.0}));
  EXPECT_EQ(m.productRelations.size(), 1u);
  const std::uint64_t b = x.getComparison(0, 1, 2.0);
  EXPECT_EQ(x.getComparison(0, 1, 2.0), b);
  // Changing either the second argument or the constant makes another key. Together with the first
  // request this gives the three relations counted below, and the repeated request adds none.
  EXPECT_NE(x.getComparison(0, 0, 2.0), b);
  EXPECT_NE(x.getComparison(0, 1, 2.5), b);
  EXPECT_EQ(m.comparisonRelations.size(), 3u);
  EXPECT_TRUE(m.domain.isBinary(b));
  const std::uint64_t sine = x.getTrigo(0, 1);
  EXPECT_EQ(x.getTrigo(0, 1), sine);
  EXPECT_NE(x.getTrigo(0, 0), sine);
  const std::uint64_t a = x.getAbs(2);
  EXPECT_EQ(x.getAbs(2), a);
  EXPECT_EQ(m.absRelations.size(), 1u);
  EXPECT_EQ(m.trigoRelations.size(), 2u);
}

// The terms a pattern gives its variable factors count among the live
// terms: after the run the count equals the terms the expressions hold.
TEST(ModelExtractorTest, PatternFactorsKeepTheLiveTermCountExact) {
  DffTestBuilder b;
  const auto x = b.floatVar(1, 4);
  const auto y = b.floatVar(1, 4);
  const auto z = b.floatVar(1, 4);
  const auto power = b.add(N::Pow, {y, b.constant(2.5)});
  b.dff().lower[power] = 1;
  const auto product = b.add(N::Prod, {x, power, z}, {1});
  b.objective(b.add(N::Sum, {product, b.floatVar(0, 1)}, {0}), true);
  const auto graph = b.build();
  // Uses the standard rules instead of the test table, because the test table's pattern rule just
  // creates a variable and does not give terms to the factors.
  Extraction run(*graph, NlpParameters{}, 2, standardExtractionRules());
  run.run();
  ASSERT_FALSE(run.extractor().noModel || run.extractor().invalidDff);
  EXPECT_EQ(run.statistics.model.patterns, 1);
  std::int64_t held = 0;
  // Recounts the terms from the expressions themselves. The count kept along the way must match
  // even if some terms remain, so the test compares the two numbers and does not ask for 0. The
  // cast matches the signed type of the live count.
  for (const QuadraticExpression& e : run.extractor().expressions) held += static_cast<std::int64_t>(e.termCount());
  EXPECT_EQ(run.extractor().liveTerms, held);
}

TEST(ModelExtractorTest, ListenerLeavesOtherListenersInPlace) {
  const auto graph = smallLinearModel();
  Extraction run(*graph);
  ModelExtractor::ModelListener first(run.model, run.extractor());
  {
    ModelExtractor::ModelListener second(run.model, run.extractor());
    // The second entry for the same listener checks that leaving removes every occurrence of its
    // address, not just the first. The entries are then first, second, second, third, and after
    // the scope just the first may remain.
    run.model.listeners.push_back(&second);  // registered twice
    ModelExtractor::ModelListener third(run.model, run.extractor());
    ASSERT_EQ(run.model.listeners.size(), 4u);
  }
  EXPECT_EQ(run.model.listeners, (std::vector<FactoredModelListener*>{&first}));
}

TEST(ModelExtractorTest, ListenerSeesTheRowsOfTheExtractionAndLeavesWithRun) {
  // x1 + x2 + x3 = 1 over booleans, as a constraint of the graph.
  DffTestBuilder b;
  const auto x1 = b.intVar(0, 1);
  const auto x2 = b.intVar(0, 1);
  const auto x3 = b.intVar(0, 1);
  const auto sum = b.add(N::Sum, {x1, x2, x3}, {0.0});
  // The sum has one parent and integer terms, so the comparison gives the single row x1 + x2 + x3
  // - 1 = 0 without an extra variable. The listener registered by the run must see it as a
  // partition row.
  const auto row = b.add(N::Eq, {sum, b.constant(1.0)});
  b.constraint(row);
  b.objective(b.add(N::SSum, {x1, x2, x3}, {1.0, 2.0, 3.0, 0.0}), true);
  const auto graph = b.build();
  Extraction run(*graph);
  run.run();
  ASSERT_EQ(run.extractor().partitionEqs.size(), 1u);
  EXPECT_EQ(run.extractor().partitionEqs[0].indices, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(run.extractor().partitionEqs[0].constant, -1.0);
  EXPECT_TRUE(run.model.listeners.empty());
}

TEST(ModelExtractorTest, ListenerLeavesWhenAnExceptionLeavesTheExtraction) {
  const auto graph = smallLinearModel();
  ExtractionRules rules = testRules();
  rules.byType[dffCode(N::Leq)] = ruleThrow;
  Extraction run(*graph, NlpParameters{}, 2, rules);
  // A starting value lets the test see that the time is added to and not overwritten, and that
  // this also holds when an exception ends the run. The check allows equality because the elapsed
  // time may be too small to count.
  run.statistics.time.extract = 5;
  EXPECT_THROW(run.run(), std::runtime_error);
  EXPECT_TRUE(run.model.listeners.empty());
  EXPECT_GE(run.statistics.time.extract, 5);
}

// --- The building function -------------------------------------------------

TEST(ModelExtractorTest, BuildFactoredModelReturnsTheFinalizedModel) {
  const auto graph = smallLinearModel();
  MinlpContext minlp;
  DffObjectiveContext context;
  context.dff = graph.get();
  context.objectiveNode = graph->objectives[0];
  int asked = 0;
  const ExtractionRules rules = testRules();
  auto model = buildFactoredModel(context, minlp, [&asked] {
    ++asked;
    return false;
  }, rules);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->nbVariables, 3u);
  // The two floats x and y count as continuous, and z, an integer in [0, 5], as general rather
  // than binary.
  EXPECT_EQ(model->nbContinuous, 2);  // counted by finalize
  EXPECT_EQ(model->nbGeneralIntegers, 1u);
  // Neither the stop predicate nor the listener may remain attached, since the model outlives the
  // call and the predicate refers to a local variable of the caller.
  EXPECT_TRUE(model->Stoppable::callbacks().empty());
  EXPECT_TRUE(model->listeners.empty());
  EXPECT_EQ(model->traceLevel(), 0);
  // The model points to the caller's parameters and holds no copy of them, so the context passed
  // in has to outlive the model.
  EXPECT_EQ(model->parameters, &minlp.parameters);
  // At least the model's stop poll before translation, the end check and
  // the building function's own question (finalize may poll as well).
  EXPECT_GE(asked, 3);
}

TEST(ModelExtractorTest, BuildFactoredModelGivesNothingOnFailure) {
  struct Case {
    std::string name;
    std::function<void(NlpParameters&, ExtractionRules&)> setUp;
    bool stop;
  };
  // One case for each way to fail: a stop, the size limit, an invalid graph and an operator
  // without rule. The limit of 2 lies below the three variables alone. Setting the Sum rule to
  // null removes the translation of x + y, which the row needs.
  const std::vector<Case> cases = {
      {"stop requested", [](NlpParameters&, ExtractionRules&) {}, true},
      {"size limit", [](NlpParameters& p, ExtractionRules&) { p.minlpSizeLimit = 2; }, false},
      {"invalid constant", [](NlpParameters&, ExtractionRules& r) { r.byType[dffCode(N::Sum)] = ruleInvalid; },
       false},
      {"no model", [](NlpParameters&, ExtractionRules& r) { r.byType[dffCode(N::Sum)] = nullptr; }, false},
  };
  for (const Case& c : cases) {
    const auto graph = smallLinearModel();
    MinlpContext minlp;
    ExtractionRules rules = testRules();
    c.setUp(minlp.parameters, rules);
    DffObjectiveContext context;
    context.dff = graph.get();
    context.objectiveNode = graph->objectives[0];
    const bool stop = c.stop;
    EXPECT_EQ(buildFactoredModel(context, minlp, [stop] { return stop; }, rules), nullptr) << c.name;
  }
}

// A stop answered at any one question of the extraction, even a passing
// one that the predicate does not repeat at the end, gives no model; and
// nothing of the attempt keeps the predicate once the call is over.
TEST(ModelExtractorTest, BuildFactoredModelStoppedAtAnyQuestionGivesNothing) {
  const auto graph = smallLinearModel();
  const ExtractionRules rules = testRules();
  std::int64_t questions = 0;
  {
    MinlpContext minlp;
    DffObjectiveContext context;
    context.dff = graph.get();
    context.objectiveNode = graph->objectives[0];
    // The counter grows from 1, so the comparison with 0 is never true and the extraction
    // completes. The number of questions it asked is then the range of positions at which the
    // loops below place a stop.
    ASSERT_NE(buildFactoredModel(context, minlp, [&questions] { return ++questions < 0; }, rules), nullptr);
  }
  ASSERT_GE(questions, 3);
  for (const bool lasting : {true, false}) {
    for (std::int64_t n = 1; n <= questions; ++n) {
      MinlpContext minlp;
      DffObjectiveContext context;
      context.dff = graph.get();
      context.objectiveNode = graph->objectives[0];
      // The question number shared with the predicate: a copy kept by the
      // model or its callback after the call would hold a second reference.
      auto asked = std::make_shared<std::int64_t>(0);
      const auto model = buildFactoredModel(context, minlp, [asked, n, lasting] {
        ++*asked;
        // A lasting stop stays true from question n on, whereas a passing one is true at n alone
        // and false again afterwards. The passing kind fails if the building function forgets a
        // stop it was given earlier and trusts the last answer.
        return lasting ? *asked >= n : *asked == n;
      }, rules);
      EXPECT_EQ(model, nullptr) << (lasting ? "lasting" : "passing") << " stop at question " << n;
      // The lambda passed in is gone at the end of the statement, so the local pointer must be the
      // sole owner left. A count of 2 would mean that some object still holds the predicate.
      EXPECT_EQ(asked.use_count(), 1) << n;
    }
  }
}

TEST(ModelExtractorTest, StandardRulesExtractTheLinearModel) {
  const ExtractionRules& rules = standardExtractionRules();
  // Comparing addresses shows that the table is one shared object and not a fresh copy for each
  // call.
  EXPECT_EQ(&rules, &standardExtractionRules());  // registered once
  // The driver's own types carry no rule; the arithmetic ones do.
  for (const N type : {N::Float, N::Int, N::ExtCall, N::CteA, N::OneDArr, N::NDArr, N::CompA, N::Lift, N::Ext}) {
    EXPECT_EQ(rules.byType[dffCode(type)], nullptr) << nodeTypeName(dffCode(type));
  }
  for (const N type : {N::Cte, N::Sum, N::SSum, N::Prod, N::Leq, N::Eq}) {
    EXPECT_NE(rules.byType[dffCode(type)], nullptr) << nodeTypeName(dffCode(type));
  }
  const auto graph = smallLinearModel(false);
  MinlpContext minlp;
  DffObjectiveContext context;
  context.dff = graph.get();
  context.objectiveNode = graph->objectives[0];
  // The rules argument is left out here, so the default table is used, and the same small graph
  // goes through the standard rules from end to end.
  const auto model = buildFactoredModel(context, minlp, [] { return false; });
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->nbVariables, 3u);
  EXPECT_EQ(model->objective.constant, -1.0);
  EXPECT_EQ(model->objective.linearCoefficients, (std::vector<double>{-2.0, -3.0, 1.0}));
  ASSERT_EQ(model->linearIneqs.size(), 1u);
  // x + y <= 8 between floats reaches 8 + 2e-6 * 8 less the LP solver's
  // room of 1e-7 and the rounding's 1e-12 of 8.
  EXPECT_DOUBLE_EQ(model->linearIneqs[0].constant, -(8.0 + 16e-6 - (1e-7 + 8e-12)));
  EXPECT_EQ(model->linearIneqs[0].coefficients, (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(model->linearEqs.empty());
}

}  // namespace model_extractor_test
}  // namespace vorlan
