// The black-box constraints on the surrogates: the margin and its period,
// the shift of each operand, the violation measure, and the constraints and
// violation objectives written into an inner model, read back expression by
// expression.
#include "blackbox/surrogates/SurrogateConstraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "blackbox/surrogates/SurrogateTestModel.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace surrogate_constraints_test {

using surrogate_test_model::addEvaluation;
using surrogate_test_model::Arg;
using surrogate_test_model::onlyMembers;
using surrogate_test_model::SurrogateModel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The manager of a closed model, with its own box and generator.
struct Managed {
  // The constructor body runs after the members are initialised, so the generator is already
  // seeded when its state word goes to the box. The manager takes references to the problem, box
  // and generator held here; it is declared last and so is destroyed first. The parameters belong
  // to the caller and must outlive this struct.
  Managed(const BModel& model, BParameters& p) : problem(model), parameters(p) {
    box = std::make_unique<BbSearchBox>(problem, generator.stateWord());
    manager = std::make_unique<SurrogateManager>(problem, *box, parameters, generator);
  }
  BbProblem problem;
  BParameters& parameters;
  RandomGenerator generator{12};
  std::unique_ptr<BbSearchBox> box;
  std::unique_ptr<SurrogateManager> manager;
};

struct MarginCase {
  const char* label;
  bool use;
  // Bounds of each float argument, in order; their number is also the argument count of the call.
  // The expected margin is 0.001 times the narrowest range, so {0, 4}, {0, 5}, {-2, 2} gives 0.001
  // * 4 = 0.004.
  std::vector<std::pair<double, double>> floatBounds;
  double margin;
  // Depends on the argument count and not on the margin, so rows with the margin off still expect
  // one. The rows agree with 2 * sqrt(n) rounded up: n = 2 gives 2.83 and so 3, n = 9 gives 6.
  std::int64_t period;
};

TEST(SurrogateConstraintsTest, MarginAndPeriodAtConstruction) {
  const MarginCase cases[] = {
      {"margin off", false, {{0, 10}, {2, 3}}, 0.0, 3},
      {"narrowest range 1", true, {{0, 10}, {2, 3}}, 0.001, 3},
      {"one argument", true, {{-1, 7}}, 0.008, 2},
      {"three arguments", true, {{0, 4}, {0, 5}, {-2, 2}}, 0.004, 4},
      {"four arguments", true, {{0, 4}, {0, 5}, {-2, 2}, {0, 2}}, 0.002, 4},
      {"nine arguments", false, std::vector<std::pair<double, double>>(9, {0, 1}), 0.0, 6},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.label);
    SurrogateModel m;
    // The call is assembled by hand because every argument needs its own bounds, while makeCall
    // takes one range for all of them.
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f =
        m.model.createDoubleExternalFunction(nullptr, surrogate_test_model::squaresHost, &m.host, std::move(settings));
    const std::uint32_t call = m.model.createExpression(op::kCall);
    m.model.addOperand(call, f);
    for (const auto& [lo, hi] : c.floatBounds) m.model.addOperand(call, m.decision(Arg::Float, lo, hi));
    m.minimize(call);
    m.model.close();
    BCorvane owner;
    BParameters& parameters = owner.parameters();
    // Set before the manager exists, since this test checks the margin computed during
    // construction.
    parameters.setBool("bbUseConstraintsMargin", c.use);
    Managed t(m.model, parameters);
    const SurrogateConstraints& constraints = t.manager->constraints();
    // The margin is a product of decimal fractions, hence a tolerance. The next check is exact
    // because the initial margin must be the very same value, not one computed anew.
    EXPECT_NEAR(constraints.margin, c.margin, 1e-15);
    EXPECT_EQ(constraints.initialMargin, constraints.margin);
    EXPECT_EQ(constraints.period, c.period);
    EXPECT_EQ(constraints.satisfiedStreak, 0u);
    EXPECT_EQ(constraints.violatedStreak, 0u);
    EXPECT_EQ(constraints.manager, t.manager.get());
    EXPECT_EQ(constraints.problem, &t.problem);
  }
}

TEST(SurrogateConstraintsTest, ShiftMovesSurrogateOperandsToTheSafeSide) {
  SurrogateModel m;
  m.minimize(m.makeCall({Arg::Float}, 0, 1));
  m.model.close();
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  Managed t(m.model, parameters);
  SurrogateConstraints& constraints = t.manager->constraints();
  EXPECT_EQ(constraints.margin, 0.0);
  // Set by hand, as the margin is 0 here. A quarter is exact in binary, so the shifts can be
  // compared with EXPECT_EQ.
  constraints.margin = 0.25;
  struct Case {
    std::uint8_t code;
    double first;
    double second;
  };
  // A shift makes the comparison harder to satisfy. For geq with operands 1.0 and 0.6 the plain
  // comparison holds, but 1.0 - 0.25 >= 0.6 + 0.25 does not. Equality, disequality and a code that
  // is no comparison get no shift.
  const Case cases[] = {{op::kGeq, -0.25, 0.25}, {op::kGt, -0.25, 0.25}, {op::kLeq, 0.25, -0.25},
                        {op::kLt, 0.25, -0.25},  {op::kEq, 0.0, 0.0},    {op::kNeq, 0.0, 0.0},
                        {op::kSum, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    // Three operands, to show that the position after the second is shifted like the second: the
    // first operand is one side, the later ones the other.
    const BbConstraintNode node{c.code, {{0, 0}, {1, 0}, {2, 0}}};
    EXPECT_EQ(constraints.shift(node, 0), c.first);
    EXPECT_EQ(constraints.shift(node, 1), c.second);
    EXPECT_EQ(constraints.shift(node, 2), c.second);
  }
}

TEST(SurrogateConstraintsTest, ViolationTable) {
  struct Case {
    std::uint8_t code;
    double x;
    double y;
    double violation;  // NaN: NaN expected
  };
  // Differences within about 1e-6 count as equal. That clears eq and geq at 5e-7 and 1e-7, but
  // makes neq report 1 and the strict operators report 3e-6, even for 1.0 > 1.0 - 5e-7, which
  // holds exactly. Beyond the tolerance the violation is the plain distance: 1.0 > 2.0 gives 1.
  // The NaN rows must stay NaN and not turn into a satisfied 0.
  const Case cases[] = {
      {op::kEq, 1.0, 3.5, 2.5},        {op::kEq, 3.5, 1.0, 2.5},          {op::kEq, 1.0, 1.0 + 5e-7, 0.0},
      {op::kEq, kNaN, 1.0, kNaN},      {op::kNeq, 2.0, 2.0, 1.0},         {op::kNeq, 2.0, 2.0 + 1e-6, 1.0},
      {op::kNeq, 2.0, 2.1, 0.0},       {op::kGeq, 1.0, 3.0, 2.0},         {op::kGeq, 3.0, 1.0, 0.0},
      {op::kGeq, 1.0, kNaN, kNaN},     {op::kLeq, 3.0, 1.0, 2.0},         {op::kLeq, 1.0, 3.0, 0.0},
      {op::kLeq, kNaN, 1.0, kNaN},     {op::kGt, 1.0, 1.0, 3e-6},         {op::kGt, 1.0, 1.0 - 5e-7, 3e-6},
      {op::kGt, 1.0, 2.0, 1.0},        {op::kGt, 2.0, 1.0, 0.0},          {op::kLt, 4.0, 4.0, 3e-6},
      {op::kLt, 5.0, 4.0, 1.0},        {op::kLt, 4.0, 5.0, 0.0},          {op::kGeq, 1.0, 1.0 + 1e-7, 0.0},
      {op::kSum, 1.0, 9.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + ": " + std::to_string(c.x) + ", " + std::to_string(c.y));
    const BbConstraintNode node{c.code, {{0, 1}, {1, 0}}};
    const double v = SurrogateConstraints::violation(node, {c.x, c.y});
    // NaN is unequal to everything, itself included, so EXPECT_NEAR could not confirm an expected
    // NaN.
    if (std::isnan(c.violation)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_NEAR(v, c.violation, 1e-12);
    }
  }
  // Strictly between equal values: above the zero tolerance.
  EXPECT_GT(SurrogateConstraints::violation(BbConstraintNode{op::kGt, {}}, {1.0, 1.0}), 1e-6);
}

// The constraint nodes of a two-argument model with the RBF cubic member
// fitted: every operator, return values on either side.
struct NodeModel {
  // The order of the constrain calls is a contract: shapes() lists its entries in the same order,
  // and the tests address nodes by index, 0 for leq up to 5 for lt. A new constraint has to be
  // added in both places, and the counts of 6 adjusted.
  NodeModel() {
    c = m.makeCall({Arg::Float, Arg::Float}, 0, 2);
    x = m.arguments[0];
    y = m.arguments[1];
    limit = m.real(1.5);
    m.constrain(op::kLeq, c, limit);
    m.constrain(op::kGeq, x, c);
    m.constrain(op::kEq, c, y);
    m.constrain(op::kNeq, c, m.real(0.25));
    m.constrain(op::kGt, c, x);
    m.constrain(op::kLt, y, c);
    // The objective is the sum of the two arguments, so the black-box function enters this model
    // through the constraints alone.
    m.minimize(m.node(op::kSum, {x, y}));
    m.model.close();
  }
  SurrogateModel m;
  // Expression indices in the outer model. The tests compare them directly with indices in the
  // inner model, which therefore has to keep the same numbering for these expressions.
  std::uint32_t c = 0, x = 0, y = 0, limit = 0;
};

// Expected operand: -1 the return value, otherwise the model expression.
struct NodeShape {
  std::uint8_t code;
  // Signed and 64 bits wide, so that every 32-bit expression index fits beside the negative
  // markers.
  std::int64_t first;
  std::int64_t second;
};

class ConstraintExpressions {
public:
  // The parameters come first because the manager creates its members and its margin from them
  // when it is built. With a single member enabled, the ranking has one possible outcome and the
  // current surrogate is known to be the cubic one.
  explicit ConstraintExpressions(bool margin) {
    parameters.setBool("bbUseConstraintsMargin", margin);
    onlyMembers(parameters, {"bbRbfCubicSurrogate"});
    t = std::make_unique<Managed>(n.m.model, parameters);
    // Six points exceed the three that the cubic member needs in two dimensions, and all lie
    // within the argument range [0, 2]. The last one, i = 5, is (1.5, 0.15) with value 2.7.
    for (int i = 0; i < 6; ++i) addEvaluation(t->problem, {0.3 * i, 2.0 - 0.37 * i}, {0.2 + 0.1 * i * i});
    // Without this step no member is ranked, and currentSurrogate throws instead of returning a
    // surrogate.
    t->manager->set(0).fitAndRank(t->manager->selectFitPoints());
  }
  // One entry for each constraint of NodeModel, in the order they were added there. The constant
  // of the neq node has no saved index, so it is marked -2 and recognised by its value.
  std::vector<NodeShape> shapes() const {
    return {{op::kLeq, -1, n.limit}, {op::kGeq, n.x, -1}, {op::kEq, -1, n.y},
            {op::kNeq, -1, -2},                            {op::kGt, -1, n.x},  {op::kLt, n.y, -1}};
  }

  // Declaration order matters: the manager in t refers to the model in n and to the parameters of
  // owner, so t must be destroyed before both.
  NodeModel n;
  BCorvane owner;
  BParameters& parameters = owner.parameters();
  std::unique_ptr<Managed> t;
};

// Checks that `e` in the inner model is the operand `expected` (see
// NodeShape; -2: a constant 0.25) of a node with operator `code`, at operand
// position j.
void expectOperand(const BModel& inner, std::uint32_t e, std::int64_t expected, std::uint32_t firstNew,
                   double shift) {
  // The sum is expected even when the shift is 0, as in the run without a margin and for eq and
  // neq. A failed ASSERT leaves this helper only; the calling test goes on with its next check.
  if (expected == -1) {
    // sum(prediction, shift): a new expression over the prediction.
    ASSERT_EQ(inner.op(e), op::kSum);
    ASSERT_EQ(inner.operandCount(e), 2u);
    // firstNew is the expression count taken before the constraints were added, so an index at or
    // above it proves that the prediction was built by that call.
    EXPECT_GE(inner.operandAt(e, 0), firstNew);
    const std::uint32_t constant = inner.operandAt(e, 1);
    EXPECT_EQ(inner.op(constant), op::kConst);
    EXPECT_EQ(inner.constantAsDouble(constant), shift);
  } else if (expected == -2) {
    EXPECT_EQ(inner.op(e), op::kConst);
    EXPECT_EQ(inner.constantAsDouble(e), 0.25);
  } else {
    // An operand that is not a return value must be the existing expression itself, neither copied
    // nor wrapped in a sum.
    EXPECT_EQ(e, static_cast<std::uint32_t>(expected));
  }
}

TEST(SurrogateConstraintsTest, HardConstraintsCompareShiftedPredictions) {
  for (bool margin : {false, true}) {
    SCOPED_TRACE(margin ? "margin" : "no margin");
    ConstraintExpressions c(margin);
    SurrogateConstraints& constraints = c.t->manager->constraints();
    // Replaces the margin derived from the argument ranges by a value that is exact in binary, so
    // the constants can be compared exactly.
    if (margin) constraints.margin = 0.125;
    ASSERT_EQ(c.t->problem.constraintNodes().size(), 6u);
    BbInnerSolve inner(c.t->problem, nullptr);
    BModel& model = inner.model();
    // The inner model may already hold constraints, so the new ones are found at an offset from
    // this count.
    const std::size_t before = model.constraints().size();
    const std::uint32_t firstNew = model.expressionCount();
    constraints.addBbConstraints(inner.solver(), false);
    ASSERT_EQ(model.constraints().size(), before + 6);
    EXPECT_TRUE(model.objectives().empty());
    const std::vector<NodeShape> shapes = c.shapes();
    for (std::size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      const std::uint32_t e = model.constraints()[before + k];
      ASSERT_EQ(model.op(e), shapes[k].code);
      ASSERT_EQ(model.operandCount(e), 2u);
      const BbConstraintNode& node = *c.t->problem.constraintNodes()[k];
      expectOperand(model, model.operandAt(e, 0), shapes[k].first, firstNew, constraints.shift(node, 0));
      expectOperand(model, model.operandAt(e, 1), shapes[k].second, firstNew, constraints.shift(node, 1));
    }
    // The shifts as written: x >= s - m reads s(x) + m on operand 1 of geq.
    if (margin) {
      // These two checks compare with a literal. The loop above takes its expected value from
      // shift() itself and would not notice a wrong sign there.
      const std::uint32_t geq = model.constraints()[before + 1];
      EXPECT_EQ(model.constantAsDouble(model.operandAt(model.operandAt(geq, 1), 1)), 0.125);
      const std::uint32_t leq = model.constraints()[before];
      EXPECT_EQ(model.constantAsDouble(model.operandAt(model.operandAt(leq, 0), 1)), 0.125);
    }
  }
}

TEST(SurrogateConstraintsTest, SoftConstraintsBecomeViolationObjectives) {
  ConstraintExpressions c(true);
  SurrogateConstraints& constraints = c.t->manager->constraints();
  constraints.margin = 0.5;
  BbInnerSolve inner(c.t->problem, nullptr);
  BModel& model = inner.model();
  const std::size_t constraintsBefore = model.constraints().size();
  const std::uint32_t firstNew = model.expressionCount();
  constraints.addBbConstraints(inner.solver(), true);
  EXPECT_EQ(model.constraints().size(), constraintsBefore);
  ASSERT_EQ(model.objectives().size(), 6u);
  const std::vector<NodeShape> shapes = c.shapes();
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // The objectives come in the order of the constraint nodes, so index k selects the same node
    // in both lists.
    EXPECT_EQ(model.objectiveDirection(static_cast<std::uint32_t>(k)), ObjectiveDirection::Minimize);
    const std::uint32_t o = model.objectives()[k];
    const BbConstraintNode& node = *c.t->problem.constraintNodes()[k];
    const double s0 = constraints.shift(node, 0);
    const double s1 = constraints.shift(node, 1);
    std::uint32_t difference = 0;
    bool swapped = false;
    switch (shapes[k].code) {
      case op::kEq:
        ASSERT_EQ(model.op(o), op::kAbs);
        difference = model.operandAt(o, 0);
        break;
      // The objective is the equality itself, which is 1 when the constraint is broken and 0
      // otherwise. It contains no difference, so the loop goes on to the next node.
      case op::kNeq: {
        ASSERT_EQ(model.op(o), op::kEq);
        expectOperand(model, model.operandAt(o, 0), shapes[k].first, firstNew, s0);
        expectOperand(model, model.operandAt(o, 1), shapes[k].second, firstNew, s1);
        continue;
      }
      // The four inequalities become max(difference, 0), so a satisfied one adds nothing. For c <=
      // 1.5 with prediction 1.9 and shift 0.5 the objective is 1.9 + 0.5 - 1.5 = 0.9. The strict
      // operators have the same form as geq and leq.
      default:
        ASSERT_EQ(model.op(o), op::kMax);
        ASSERT_EQ(model.operandCount(o), 2u);
        EXPECT_EQ(model.op(model.operandAt(o, 1)), op::kConst);
        EXPECT_EQ(model.constantAsDouble(model.operandAt(o, 1)), 0.0);
        difference = model.operandAt(o, 0);
        swapped = shapes[k].code == op::kGeq || shapes[k].code == op::kGt;
        break;
    }
    // sub(x, y), or sub(y, x) for geq and gt.
    ASSERT_EQ(model.op(difference), op::kSub);
    expectOperand(model, model.operandAt(difference, swapped ? 1 : 0), shapes[k].first, firstNew, s0);
    expectOperand(model, model.operandAt(difference, swapped ? 0 : 1), shapes[k].second, firstNew, s1);
  }
}

TEST(SurrogateConstraintsTest, PredictedOperandIsTheShiftedPrediction) {
  ConstraintExpressions c(true);
  SurrogateConstraints& constraints = c.t->manager->constraints();
  constraints.margin = 0.01;
  const Surrogate& surrogate = c.t->manager->currentSurrogate(c.n.c);
  const FunctionPoint point({0.7, 1.1});
  // The unshifted prediction at a point that was not evaluated; the expectations below differ from
  // it by the margin or not at all.
  const double p = surrogate.predict(point);
  ASSERT_FALSE(std::isnan(p));
  const auto& nodes = c.t->problem.constraintNodes();
  EXPECT_DOUBLE_EQ(constraints.predictedOperand(point, *nodes[0], 0), p + 0.01);  // leq, left
  EXPECT_DOUBLE_EQ(constraints.predictedOperand(point, *nodes[1], 1), p + 0.01);  // geq, right
  EXPECT_DOUBLE_EQ(constraints.predictedOperand(point, *nodes[2], 0), p);         // eq
  EXPECT_DOUBLE_EQ(constraints.predictedOperand(point, *nodes[4], 0), p - 0.01);  // gt, left
  EXPECT_DOUBLE_EQ(constraints.predictedOperand(point, *nodes[5], 1), p - 0.01);  // lt, right
  // The predictions of the evaluated points are their values: the fit
  // interpolates.
  const FunctionPoint& evaluated = *c.t->problem.function()->validPoints[2];
  // The eq node has shift 0, so the operand is the bare prediction. Point 2 is (0.6, 1.26) with
  // value 0.6.
  EXPECT_NEAR(constraints.predictedOperand(evaluated, *nodes[2], 0), evaluated.returnValues[0], 1e-9);
}

}  // namespace surrogate_constraints_test
}  // namespace vorlan
