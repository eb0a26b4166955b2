// The inner solve before its solve: the copy it works on (no objectives, the
// search box applied), and the distance expressions and max-min distance
// objective it is given, read back operator by operator.
#include "blackbox/BbInnerSolve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/BbSmallModel.h"
#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_inner_solve_test {

using bb_small_model::SmallModel;

// x float [0, 8] and k int [0, 5] the arguments; w float [0, 1] free with
// the constraint w <= 0.5 and the maximized objective w beside the call.
struct InnerModel {
  // The two arguments are created before w, so the box arrays and points in the tests below give x
  // at index 0 and k at index 1.
  InnerModel() {
    x = m.floatVar(0, 8);
    k = m.intVar(0, 5);
    w = m.floatVar(0, 1);
    m.model.addConstraint(m.node(op::kLeq, {w, m.model.doubleConstant(0.5)}));
    // The call goes in as the first objective and w as the second. BbProblem's copy drops the
    // call, which is why the tests count a single objective in that copy.
    m.model.addObjective(m.call({x, k}), ObjectiveDirection::Minimize);
    m.model.addObjective(w, ObjectiveDirection::Maximize);
    // The model is complete and closed before BbProblem is built from it.
    m.model.close();
    problem = std::make_unique<BbProblem>(m.model);
  }

  // Members are destroyed in reverse order, so declaring m before problem makes the problem go
  // away before the model it was built from.
  SmallModel m;
  std::uint32_t x = 0, k = 0, w = 0;
  std::unique_ptr<BbProblem> problem;
};

// The expression e written in prefix form: operators by code, constants by
// value, decisions by their letter in `names`.
std::string prefix(const BModel& model, std::uint32_t e, const std::vector<std::pair<std::uint32_t, char>>& names) {
  // Names are looked up before the operator, so a decision prints as its letter and the recursion
  // does not descend into its bound operands. A decision missing from the list would print as "?"
  // followed by its bounds.
  for (const auto& [d, c] : names) {
    if (d == e) return std::string(1, c);
  }
  // The "i" prefix keeps integer constants apart from doubles: the exponent 2 prints as "i2",
  // while the coordinate 3 of the integer decision k prints as "3" because it is stored as a
  // double.
  if (model.op(e) == op::kConst) {
    return model.type(e) == ExprType::Double ? pointNumberText(model.doubleValue(e))
                                             : "i" + std::to_string(model.intValue(e));
  }
  // An operator outside the switch keeps the "?", so an unexpected expression shows up as a text
  // mismatch.
  const char* name = "?";
  switch (model.op(e)) {
    case op::kSum: name = "sum"; break;
    case op::kSub: name = "sub"; break;
    case op::kPow: name = "pow"; break;
    case op::kNeq: name = "neq"; break;
    case op::kAbs: name = "abs"; break;
    case op::kMin: name = "min"; break;
    default: break;
  }
  std::string text = std::string(name) + "(";
  // Operands are printed in their stored order, so the comparisons below also fix the order of
  // coordinates and of points.
  for (std::uint32_t j = 0; j < model.operandCount(e); ++j) {
    if (j > 0) text += ", ";
    text += prefix(model, model.operandAt(e, j), names);
  }
  return text + ")";
}

TEST(BbInnerSolveTest, StartsFromTheCopyWithoutObjectivesAndInTheBox) {
  InnerModel t;
  ASSERT_EQ(t.problem->modelCopy().objectives().size(), 1u);  // w alone
  std::uint32_t state = 1;
  BbSearchBox box(*t.problem, &state);
  // Bounds are written straight into the box, in argument order. The 1.5 for the integer k is
  // deliberately fractional, to show what the inner model does with it.
  box.lower = {2, 1.5};
  box.upper = {3, 4};
  box.reduced = true;

  for (const BbSearchBox* b : {static_cast<const BbSearchBox*>(nullptr), static_cast<const BbSearchBox*>(&box)}) {
    BbInnerSolve inner(*t.problem, b);
    BModel& model = inner.model();
    // The inner model must still be open, since an operation adds its own objective before
    // solving.
    EXPECT_FALSE(model.closed());
    EXPECT_TRUE(model.objectives().empty());
    // Constraints and decisions are compared as expression indices. Because they match, t.x, t.k
    // and t.w can be used to address the inner model in the lines below.
    EXPECT_EQ(model.constraints(), t.problem->modelCopy().constraints());
    EXPECT_EQ(model.decisions(), t.problem->modelCopy().decisions());
    // Operands 0 and 1 of a decision are its lower and upper bound; constantAsDouble lets the
    // float and the integer decision be read the same way.
    const double xLower = model.constantAsDouble(model.operandAt(t.x, 0));
    const double xUpper = model.constantAsDouble(model.operandAt(t.x, 1));
    const double kLower = model.constantAsDouble(model.operandAt(t.k, 0));
    const double kUpper = model.constantAsDouble(model.operandAt(t.k, 1));
    if (b == nullptr) {
      EXPECT_EQ(std::vector<double>({xLower, xUpper, kLower, kUpper}), std::vector<double>({0, 8, 0, 5}));
    } else {
      // x takes the box range [2, 3] unchanged. For k the range [1.5, 4] becomes [2, 4], as 2 is
      // the smallest integer not below 1.5.
      EXPECT_EQ(std::vector<double>({xLower, xUpper, kLower, kUpper}), std::vector<double>({2, 3, 2, 4}));
    }
    // The free decision is never bounded by the box.
    EXPECT_EQ(model.constantAsDouble(model.operandAt(t.w, 1)), 1.0);
  }
  // The problem's copy keeps its objective.
  EXPECT_EQ(t.problem->modelCopy().objectives().size(), 1u);
}

TEST(BbInnerSolveTest, DistanceExpressionsByNorm) {
  InnerModel t;
  BbInnerSolve inner(*t.problem, nullptr);
  BModel& model = inner.model();
  const std::vector<std::pair<std::uint32_t, char>> names{{t.x, 'x'}, {t.k, 'k'}};
  const std::vector<std::uint32_t>& arguments = t.problem->argumentExpressions();
  // The point lists one coordinate for each argument expression, so 1.5 is paired with x and 3
  // with k.
  const Point p({1.5, 3});
  const std::string squared = "sum(pow(sub(x, 1.5), i2), pow(sub(k, 3), i2))";
  EXPECT_EQ(prefix(model, squaredDistanceExpression(model, arguments, p), names), squared);
  struct Case {
    std::uint32_t norm;
    std::string expected;
  };
  // Norm 0 counts differing coordinates, norm 1 adds absolute differences, and norm 2 adds squares
  // without taking a root. Norm 7 shows that another value also gets the squared form. For x = 2.5
  // and k = 5 the three forms give 2, 1 + 2 = 3 and 1 + 4 = 5.
  const Case cases[] = {
      {0, "sum(neq(x, 1.5), neq(k, 3))"},
      {1, "sum(abs(sub(x, 1.5)), abs(sub(k, 3)))"},
      {2, squared},
      {7, squared},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prefix(model, distanceExpression(model, arguments, p, c.norm), names), c.expected) << "norm " << c.norm;
  }
}

TEST(BbInnerSolveTest, MaxMinDistanceObjectiveOverValidThenInvalidPoints) {
  InnerModel t;
  const std::vector<std::pair<std::uint32_t, char>> names{{t.x, 'x'}, {t.k, 'k'}};
  {
    // Nothing evaluated: the maximized constant 0.0.
    BbInnerSolve inner(*t.problem, nullptr);
    BModel& model = inner.model();
    // With no evaluated point there is no distance to take a minimum of, yet the model still
    // receives an objective, whose index is returned.
    const std::uint32_t o = addMaxMinDistanceObjective(model, *t.problem, 2);
    ASSERT_EQ(model.objectives(), (std::vector<std::uint32_t>{o}));
    EXPECT_EQ(model.objectiveDirection(0), ObjectiveDirection::Maximize);
    EXPECT_EQ(model.op(o), op::kConst);
    EXPECT_EQ(model.type(o), ExprType::Double);
    EXPECT_EQ(model.doubleValue(o), 0.0);
  }
  BbFunction& f = *t.problem->function();
  // The NaN value sends the second point to the invalid list. Registration order is therefore (1,
  // 2), (3, 4), (5, 0), while the expected minimum lists the valid (1, 2) and (5, 0) first and the
  // invalid (3, 4) last.
  f.registerEvaluation(FunctionPoint({1, 2}, {5.0}));
  f.registerEvaluation(FunctionPoint({3, 4}, {std::numeric_limits<double>::quiet_NaN()}));
  f.registerEvaluation(FunctionPoint({5, 0}, {6.0}));
  ASSERT_EQ(f.validPoints.size(), 2u);
  ASSERT_EQ(f.invalidPoints.size(), 1u);
  struct Case {
    std::uint32_t norm;
    std::string expected;
  };
  // Under norm 2 the position x = 3, k = 2 has squared distances 4, 8 and 4 to the three points,
  // so the objective is worth 4 there. On an evaluated point it drops to 0, which is why it is
  // maximized.
  const Case cases[] = {
      {2, "min(sum(pow(sub(x, 1), i2), pow(sub(k, 2), i2)), sum(pow(sub(x, 5), i2), pow(sub(k, 0), i2)), "
          "sum(pow(sub(x, 3), i2), pow(sub(k, 4), i2)))"},
      {1, "min(sum(abs(sub(x, 1)), abs(sub(k, 2))), sum(abs(sub(x, 5)), abs(sub(k, 0))), "
          "sum(abs(sub(x, 3)), abs(sub(k, 4))))"},
  };
  for (const Case& c : cases) {
    // Each norm gets its own inner solve; objectives added for the previous norm would otherwise
    // still be in the model.
    BbInnerSolve inner(*t.problem, nullptr);
    BModel& model = inner.model();
    // Added after whatever the operation added before it.
    model.addObjective(t.w, ObjectiveDirection::Minimize);
    const std::uint32_t o = addMaxMinDistanceObjective(model, *t.problem, c.norm);
    // The earlier objective keeps index 0 and the distance objective follows it, so it ranks
    // second.
    ASSERT_EQ(model.objectives(), (std::vector<std::uint32_t>{t.w, o})) << "norm " << c.norm;
    EXPECT_EQ(model.objectiveDirection(1), ObjectiveDirection::Maximize);
    EXPECT_EQ(prefix(model, o, names), c.expected) << "norm " << c.norm;
  }
}

}  // namespace bb_inner_solve_test
}  // namespace vorlan
