// The black-box problem built from small models with one surrogate-enabled
// host function: what it reads of the call, the objectives and the
// constraints, the model copy without them, the conversions between
// function and solution points, the violation assessment against a direct
// computation, and the best infeasible point.
#include "blackbox/BbProblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "core/Errors.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_problem_test {

// NaN compares unequal even to itself, so expectations on it go through std::isnan instead of
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Host functions; the user data counts the calls.
double sumOfArguments(BSolver*, const BArguments* args, void* user) {
  // The user pointer is the address of Maker::calls, so a test that finds 0 there has proved that
  // nothing evaluated the function.
  ++*static_cast<int*>(user);
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}
// The two elements differ for a nonzero argument, which lets a test tell which array index a value
// came from: 1.25 gives 1.25 and 2.5.
void firstAndTwice(BSolver*, const BArguments* args, BDoubleDynamicArray* result, void* user) {
  ++*static_cast<int*>(user);
  result->add(args->getDouble(0));
  result->add(2 * args->getDouble(0));
}

// Builds a user model through the model's own construction calls.
struct Maker {
  // Operands are attached in list order, so kSub over {x, y} is x - y. They exist before the
  // expression that reads them, which makes an expression built here younger than its operands.
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  // The two operands are the bounds, lower one first; intVar follows the same layout with integer
  // constants.
  std::uint32_t floatVar(double lo, double hi) {
    return node(op::kFloat, {model.doubleConstant(lo), model.doubleConstant(hi)});
  }
  std::uint32_t intVar(std::int64_t lo, std::int64_t hi) {
    return node(op::kInt, {model.intConstant(lo), model.intConstant(hi)});
  }
  std::uint32_t boolVar() { return node(op::kBool, {}); }
  std::uint32_t real(double x) { return model.doubleConstant(x); }
  // A double host function summing its arguments, surrogates enabled.
  std::uint32_t sumFunction() {
    // The settings are moved into the model by the create call, so they have to be complete before
    // it.
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    return model.createDoubleExternalFunction(nullptr, sumOfArguments, &calls, std::move(settings));
  }
  std::uint32_t arrayFunction() {
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::DoubleArray);
    settings->setSurrogateEnabled(true);
    return model.createDoubleArrayExternalFunction(nullptr, firstAndTwice, &calls, std::move(settings));
  }
  // Operand 0 of a call is the function and the arguments follow, so argument i of the call is
  // operand i + 1 of the expression.
  std::uint32_t call(std::uint32_t f, std::initializer_list<std::uint32_t> args) {
    const std::uint32_t c = model.createExpression(op::kCall);
    model.addOperand(c, f);
    for (std::uint32_t a : args) model.addOperand(c, a);
    return c;
  }
  // The returned index lets a test look for the constraint in the constraint list of the copy.
  std::uint32_t constraint(std::uint8_t code, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t c = node(code, {a, b});
    model.addConstraint(c);
    return c;
  }

  // The model's host functions keep the address of this counter, so a Maker has to stay where it
  // is once a function is created. Declared before the model, the counter is also destroyed after
  // it.
  int calls = 0;
  BModel model;
};

// Turns a null pointer into an empty vector, so that a table of steps can write "no best
// infeasible point" as {}.
std::vector<double> coordinatesOf(const Point* point) {
  return point == nullptr ? std::vector<double>{} : point->coordinates;
}

// --- construction ---

TEST(BbProblemTest, OnlyObjectiveIsTheCall) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  const std::uint32_t y = m.intVar(0, 5);
  const std::uint32_t c = m.call(m.sumFunction(), {x, y});
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  ASSERT_NE(problem.function(), nullptr);
  const BbFunction& f = *problem.function();
  EXPECT_EQ(problem.argumentExpressions(), (std::vector<std::uint32_t>{x, y}));
  EXPECT_EQ(problem.objectives(), (std::vector<std::uint32_t>{c}));
  EXPECT_EQ(problem.objectiveCount(), 1u);
  EXPECT_EQ(f.callExpression, c);
  ASSERT_EQ(f.returnSlots.size(), 1u);
  EXPECT_EQ(f.returnSlots[0].expression, c);
  // -1 marks a slot that holds the value of the call itself; slots of an array function carry the
  // element index there instead.
  EXPECT_EQ(f.returnSlots[0].arrayIndex, -1);
  // objectiveSlot leads from an objective to its return slot, and objectiveOfSlot leads back from
  // the slot to the objective.
  EXPECT_EQ(f.objectiveSlot, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(f.objectiveOfSlot(0), 0u);
  // The flag is 1 for an objective to minimize and 0 for one to maximize.
  EXPECT_EQ(f.minimizeObjective, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(problem.constraintNodes().empty());
  EXPECT_TRUE(problem.allDecisionsAreArguments());
  EXPECT_FALSE(problem.recompleteAfterEvaluation());

  // The copy minimizes the constant 0 with threshold 0.
  const BModel& copy = problem.modelCopy();
  EXPECT_TRUE(copy.closed());
  ASSERT_EQ(copy.objectives().size(), 1u);
  const std::uint32_t o = copy.objectives()[0];
  EXPECT_EQ(copy.op(o), op::kConst);
  EXPECT_TRUE(inMask(masks::kIntegral, copy.type(o)));
  EXPECT_EQ(copy.intValue(o), 0);
  EXPECT_EQ(copy.objectiveDirection(0), ObjectiveDirection::Minimize);
  EXPECT_EQ(copy.intObjectiveThreshold(0), 0);
  // The count starts at the number of constraint nodes plus the constraints kept in the copy, here
  // 0 + 0. Status 2 and an infinite amount are the worst values, so that the first point with a
  // lower status can replace them.
  EXPECT_EQ(problem.bestViolationCount(), 0u);
  EXPECT_EQ(problem.bestViolationStatus(), 2);
  EXPECT_EQ(problem.bestViolationAmount(), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(problem.bestChanged());
  EXPECT_EQ(problem.bestInfeasiblePoint(), nullptr);
  // The user model itself is unchanged.
  EXPECT_EQ(m.model.objectives(), (std::vector<std::uint32_t>{c}));
}

// The copy never calls the user function; the descriptor still does.
TEST(BbProblemTest, CopyHasTheHostFunctionDetached) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 4);
  const std::uint32_t y = m.floatVar(0, 4);
  const std::uint32_t c = m.call(m.sumFunction(), {x, y});
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  BSolution& s = problem.assess(SolutionPoint({1.5, 2.0}));
  // Expression indices are the same in the user model and the copy, so c can be looked up in a
  // solution of the copy. With the host function detached, the call has the value NaN there.
  EXPECT_TRUE(std::isnan(s.doubleValue(c)));
  EXPECT_EQ(m.calls, 0);

  const Point point({1.5, 2.0});
  const BBlackBoxArgumentValues arguments(*problem.function(), point);
  // evaluate goes through the descriptor and reaches the real function: 1.5 + 2.0 = 3.5, and the
  // counter moves from 0 to 1.
  const FunctionPoint evaluated = problem.function()->evaluate(point, arguments);
  EXPECT_EQ(evaluated.returnValues, (std::vector<double>{3.5}));
  EXPECT_EQ(m.calls, 1);
}

TEST(BbProblemTest, ReturnValueObjectiveFirstAnalyticSecond) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 10);
  const std::uint32_t y = m.floatVar(0, 10);
  const std::uint32_t c = m.call(m.sumFunction(), {x, y});
  const std::uint32_t d = m.node(op::kSub, {x, y});
  m.model.addObjective(c, ObjectiveDirection::Maximize);
  m.model.addObjective(d, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  const BbFunction& f = *problem.function();
  // kBbNone marks an objective that is not a return value and so has no slot.
  EXPECT_EQ(f.objectiveSlot, (std::vector<std::uint32_t>{0, kBbNone}));
  EXPECT_EQ(f.minimizeObjective, (std::vector<std::uint32_t>{0, 1}));
  const BModel& copy = problem.modelCopy();
  // Only the return-value objective is taken out, so d moves from position 1 in the user model to
  // position 0 in the copy. objectiveValues has to put its value back at position 1.
  EXPECT_EQ(copy.objectives(), (std::vector<std::uint32_t>{d}));
  EXPECT_EQ(copy.objectiveDirection(0), ObjectiveDirection::Minimize);

  // The first value comes from the point's return values, the second from
  // the assessed decisions.
  const FunctionPoint point({7.0, 2.5}, {42.0});
  // 42 could not come from the function, which would give 7 + 2.5 = 9.5, so it must have been read
  // from the point. The second value is 7 - 2.5 = 4.5.
  EXPECT_EQ(problem.objectiveValues(point), (std::vector<double>{42.0, 4.5}));
  EXPECT_EQ(m.calls, 0);
}

// With no return-value objective the copy keeps its objectives as they are.
TEST(BbProblemTest, AnalyticObjectivesStayInTheCopy) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 10);
  const std::uint32_t y = m.floatVar(0, 10);
  const std::uint32_t c = m.call(m.sumFunction(), {x, y});
  // This constraint is the sole user of the call. It leaves the copy, while the two objectives,
  // which do not read the call, stay.
  m.constraint(op::kLeq, c, m.real(4));
  const std::uint32_t d = m.node(op::kSub, {x, y});
  m.model.addObjective(y, ObjectiveDirection::Maximize);
  m.model.addObjective(d, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  EXPECT_EQ(problem.function()->objectiveSlot, (std::vector<std::uint32_t>{kBbNone, kBbNone}));
  EXPECT_EQ(problem.modelCopy().objectives(), (std::vector<std::uint32_t>{y, d}));
  EXPECT_EQ(problem.modelCopy().objectiveDirection(0), ObjectiveDirection::Maximize);
  EXPECT_TRUE(problem.modelCopy().constraints().empty());
  // The return value 4 plays no part here: the objectives are y = 3 and x - y = 1 - 3 = -2, in the
  // order of the user model.
  EXPECT_EQ(problem.objectiveValues(FunctionPoint({1.0, 3.0}, {4.0})), (std::vector<double>{3.0, -2.0}));
}

// at(call, 0) in a constraint, at(call, 1) as objective: two slots, the
// constraint's first even though the objective's `at` is the older
// expression; the `at`s are no constraint nodes.
TEST(BbProblemTest, ArrayFunctionSlotsComeFromConstraintsThenObjectives) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 3);
  const std::uint32_t c = m.call(m.arrayFunction(), {x});
  // Element 1 is created before element 0 on purpose: ordering the slots by the age of the
  // expressions would then give a different result from taking constraints first.
  const std::uint32_t at1 = m.node(op::kAt, {c, m.model.intConstant(1)});
  const std::uint32_t at0 = m.node(op::kAt, {c, m.model.intConstant(0)});
  const std::uint32_t three = m.real(3);
  const std::uint32_t leq = m.constraint(op::kLeq, at0, three);
  const std::uint32_t other = m.constraint(op::kGeq, x, m.real(0.5));
  m.model.addObjective(at1, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  const BbFunction& f = *problem.function();
  ASSERT_EQ(f.returnSlots.size(), 2u);
  EXPECT_EQ(f.returnSlots[0].expression, at0);
  EXPECT_EQ(f.returnSlots[0].arrayIndex, 0);
  EXPECT_EQ(f.returnSlots[1].expression, at1);
  EXPECT_EQ(f.returnSlots[1].arrayIndex, 1);
  EXPECT_EQ(f.slotOfExpression(at0).position, 0u);
  // The one objective reads slot 1, because the constraint has already taken slot 0.
  EXPECT_EQ(f.objectiveSlot, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(f.objectiveOfSlot(1), 0u);

  ASSERT_EQ(problem.constraintNodes().size(), 1u);
  const BbConstraintNode& node = *problem.constraintNodes()[0];
  EXPECT_EQ(node.operatorCode, op::kLeq);
  ASSERT_EQ(node.operands.size(), 2u);
  EXPECT_EQ(node.operands[0].expression, at0);
  // fromModel 0 means that the operand's value comes from the function's return values; 1 means
  // that it is read from the assessed model copy.
  EXPECT_EQ(node.operands[0].fromModel, 0u);
  EXPECT_EQ(node.operands[1].expression, three);
  EXPECT_EQ(node.operands[1].fromModel, 1u);
  EXPECT_EQ(problem.modelCopy().constraints(), (std::vector<std::uint32_t>{other}));
  EXPECT_NE(leq, other);
  // One constraint node plus one constraint left in the copy.
  EXPECT_EQ(problem.bestViolationCount(), 2u);

  // The evaluated values at the two slots, then the objective from slot 1.
  const Point point({1.25});
  const FunctionPoint evaluated = f.evaluate(point, BBlackBoxArgumentValues(f, point));
  // The return values follow the slots: 1.25 for element 0 and 2 * 1.25 = 2.5 for element 1.
  EXPECT_EQ(evaluated.returnValues, (std::vector<double>{1.25, 2.5}));
  EXPECT_EQ(problem.objectiveValues(evaluated), (std::vector<double>{2.5}));
}

// Every expression above the call becomes a node, in expression order; only
// return values are operands with fromModel 0, and a return value used twice
// has one slot.
TEST(BbProblemTest, ExpressionsAboveTheCallBecomeNodesInOrder) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  const std::uint32_t z = m.floatVar(0, 1);
  const std::uint32_t c = m.call(m.sumFunction(), {x});
  // The sum is no constraint itself, but it reads the call and so becomes a node of its own ahead
  // of the comparison over it.
  const std::uint32_t s = m.node(op::kSum, {c, z});
  const std::uint32_t four = m.real(4);
  const std::uint32_t leq = m.constraint(op::kLeq, s, four);
  const std::uint32_t geq = m.constraint(op::kGeq, c, x);
  const std::uint32_t plain = m.constraint(op::kLeq, z, m.real(0.75));
  m.model.addObjective(z, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  const auto& nodes = problem.constraintNodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->operatorCode, op::kSum);
  EXPECT_EQ(nodes[0]->operands[0].expression, c);
  EXPECT_EQ(nodes[0]->operands[0].fromModel, 0u);
  EXPECT_EQ(nodes[0]->operands[1].expression, z);
  EXPECT_EQ(nodes[0]->operands[1].fromModel, 1u);
  EXPECT_EQ(nodes[1]->operatorCode, op::kLeq);
  EXPECT_EQ(nodes[1]->operands[0].expression, s);
  // The sum depends on the call and still counts as a model value, because it is not itself a
  // return value of the function.
  EXPECT_EQ(nodes[1]->operands[0].fromModel, 1u);
  EXPECT_EQ(nodes[1]->operands[1].expression, four);
  EXPECT_EQ(nodes[2]->operatorCode, op::kGeq);
  EXPECT_EQ(nodes[2]->operands[0].fromModel, 0u);
  EXPECT_EQ(nodes[2]->operands[1].expression, x);
  EXPECT_EQ(nodes[2]->operands[1].fromModel, 1u);
  EXPECT_EQ(problem.function()->returnSlots.size(), 1u);
  EXPECT_EQ(problem.function()->slotOfExpression(c).position, 0u);
  EXPECT_EQ(problem.modelCopy().constraints(), (std::vector<std::uint32_t>{plain}));
  EXPECT_NE(leq, geq);
  // Three nodes and the one plain constraint. The intermediate sum is included in this starting
  // count, although a sum has no violation of its own.
  EXPECT_EQ(problem.bestViolationCount(), 4u);
  // z is free; a node reads it through the sum.
  EXPECT_FALSE(problem.allDecisionsAreArguments());
  EXPECT_TRUE(problem.recompleteAfterEvaluation());
}

// An expression created before the call and given it as an operand later
// depends on it like any other: it and the constraint over it are nodes, and
// the constraint leaves the copy.
TEST(BbProblemTest, ExpressionOlderThanTheCallCanDependOnIt) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  // The sum is created empty and gets its operands once the call exists. Its index is then below
  // the call's, so looking only at expressions with higher indices than the call would miss it.
  const std::uint32_t s = m.model.createExpression(op::kSum);
  const std::uint32_t c = m.call(m.sumFunction(), {x});
  m.model.addOperand(s, c);
  m.model.addOperand(s, x);
  const std::uint32_t leq = m.constraint(op::kLeq, s, m.real(1.5));
  m.model.addObjective(x, ObjectiveDirection::Minimize);
  m.model.close();
  // Guards the premise of the test: if the indices came out the other way, the checks below would
  // prove nothing about older expressions.
  ASSERT_LT(s, c);

  BbProblem problem(m.model);
  const auto& nodes = problem.constraintNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->operatorCode, op::kSum);
  EXPECT_EQ(nodes[0]->operands[0].expression, c);
  EXPECT_EQ(nodes[0]->operands[0].fromModel, 0u);
  EXPECT_EQ(nodes[1]->operatorCode, op::kLeq);
  EXPECT_EQ(nodes[1]->operands[0].expression, s);
  EXPECT_TRUE(problem.modelCopy().constraints().empty());
  EXPECT_NE(leq, s);
}

// A free decision only in model constraints leaves the nodes independent of
// it.
TEST(BbProblemTest, FreeDecisionOutsideTheNodesNeedsNoRecompletion) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  const std::uint32_t w = m.intVar(0, 3);
  const std::uint32_t c = m.call(m.sumFunction(), {x});
  // The inner sum is a model value, but it reads only x, which is an argument. It therefore adds
  // no free decision to the node.
  m.constraint(op::kLeq, c, m.node(op::kSum, {x, m.real(1)}));
  m.constraint(op::kGeq, w, m.model.intConstant(1));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  // The two answers differ on purpose: w is a decision outside the call, which makes the first
  // false, but no node reads w, which keeps the second false as well.
  EXPECT_FALSE(problem.allDecisionsAreArguments());
  EXPECT_FALSE(problem.recompleteAfterEvaluation());
  EXPECT_EQ(problem.decisionPositions().at(x), 0u);
  EXPECT_EQ(problem.decisionPositions().at(w), 1u);
}

// --- conversions ---

// Arguments in another order than the decisions: positions follow the
// decision list, and point -> solution -> point gives the point back.
TEST(BbProblemTest, PointsRoundTripThroughSolutionSpace) {
  Maker m;
  const std::uint32_t a = m.intVar(-5, 5);
  const std::uint32_t b = m.boolVar();
  const std::uint32_t x = m.floatVar(-1, 1);
  // The arguments run x, a, b while the decisions were created as a, b, x, so a conversion that
  // skipped the reordering would fail here.
  const std::uint32_t c = m.call(m.sumFunction(), {x, a, b});
  m.constraint(op::kLeq, m.node(op::kSum, {a, x}), m.real(2.5));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  EXPECT_TRUE(problem.allDecisionsAreArguments());
  // decisionPosition takes an argument index and gives a place in the decision list: argument 0 is
  // x, which is decision 2.
  EXPECT_EQ(problem.decisionPosition(0), 2u);
  EXPECT_EQ(problem.decisionPosition(1), 0u);
  EXPECT_EQ(problem.decisionPosition(2), 1u);

  // The fixed seed gives the same points on each run with the same standard library, so a failing
  // trial can be repeated.
  std::mt19937 rng(84106);
  std::uniform_int_distribution<int> aDist(-5, 5);
  std::uniform_int_distribution<int> bDist(0, 1);
  std::uniform_real_distribution<double> xDist(-1, 1);
  for (int trial = 0; trial < 50; ++trial) {
    const double av = aDist(rng);
    const double bv = bDist(rng);
    const double xv = xDist(rng);
    SCOPED_TRACE("point (" + std::to_string(xv) + ", " + std::to_string(av) + ", " + std::to_string(bv) + ")");
    const FunctionPoint fp({xv, av, bv});
    const SolutionPoint sp = problem.toSolutionPoint(fp);
    EXPECT_EQ(sp.status, 0);
    EXPECT_EQ(sp.coordinates, (std::vector<double>{av, bv, xv}));
    const FunctionPoint back = problem.toFunctionPoint(sp);
    // Exact equality is right here, since the conversion only reorders the coordinates and does no
    // arithmetic on them.
    EXPECT_EQ(back.coordinates, fp.coordinates);
    EXPECT_TRUE(back.returnValues.empty());

    const SolutionPoint assessed = problem.toAssessedSolutionPoint(fp);
    EXPECT_EQ(assessed.coordinates, sp.coordinates);
    // Status 1 means that the copy's constraints hold, 2 that one is violated. With a = 3 and x =
    // -0.75 the sum is 2.25 and the status 1; with a = 2 and x = 0.75 it is 2.75 and the status 2.
    EXPECT_EQ(assessed.status, av + xv <= 2.5 ? 1 : 2);
  }
  EXPECT_EQ(m.calls, 0);
}

// Integer decisions take the coordinate truncated toward zero; values outside
// the bounds raise the model's error.
TEST(BbProblemTest, AssessTruncatesIntegersAndChecksBounds) {
  Maker m;
  const std::uint32_t k = m.intVar(-5, 5);
  const std::uint32_t x = m.floatVar(-1, 1);
  const std::uint32_t c = m.call(m.sumFunction(), {k, x});
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();
  BbProblem problem(m.model);

  struct Case {
    double k;
    std::int64_t expected;
  };
  // The negative cases separate truncation from rounding down: -2.9 has to give -2, not -3, and
  // -0.5 has to give 0, not -1.
  for (const Case& t : {Case{2.9, 2}, Case{-2.9, -2}, Case{5.0, 5}, Case{-0.5, 0}}) {
    SCOPED_TRACE(t.k);
    BSolution& s = problem.assess(SolutionPoint({t.k, 0.25}));
    EXPECT_EQ(s.intValue(k), t.expected);
    EXPECT_EQ(s.doubleValue(x), 0.25);
    EXPECT_TRUE(s.isAssigned(k));
    EXPECT_TRUE(s.isAssigned(x));
  }
  // The first and third points break the integer bounds, above and below; -6.5 is still outside -5
  // after truncation to -6. The second point breaks the bound of the float decision.
  for (const std::vector<double>& bad : {std::vector<double>{6.0, 0.0}, std::vector<double>{0.0, 1.5},
                                         std::vector<double>{-6.5, 0.0}}) {
    // A try block is used instead of EXPECT_THROW because the message is compared too. The line
    // after the call is reached only when no error was raised, and reports that.
    try {
      problem.assess(SolutionPoint(bad));
      ADD_FAILURE() << "no error for (" << bad[0] << ", " << bad[1] << ")";
    } catch (const BuilderError& error) {
      EXPECT_STREQ(error.what(), "Cannot set a decision outside of its bounds");
    }
  }
}

// An argument that is not a decision, or no argument at all, has no
// decision position: the project's error names the argument.
TEST(BbProblemTest, ArgumentThatIsNoDecisionHasNoPosition) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  // A sum of two constants is a valid argument but has no place in the decision list.
  const std::uint32_t e = m.node(op::kSum, {m.real(2), m.real(3)});
  const std::uint32_t c = m.call(m.sumFunction(), {x, e});
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();
  BbProblem problem(m.model);
  EXPECT_EQ(problem.decisionPosition(0), 0u);
  // Argument 1 exists without being a decision; argument 2 is one past the last. Each has its own
  // message, and the first also names the expression index.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {1, "Argument 1 of the black-box call (expression " + std::to_string(e) + ") is not a decision."},
      {2, "Argument 2 does not exist: the black-box call has 2 arguments."},
  };
  for (const auto& [argument, message] : cases) {
    try {
      problem.decisionPosition(argument);
      ADD_FAILURE() << "no error for argument " << argument;
    } catch (const VorlanError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// --- violations ---

TEST(BbProblemTest, ViolationOfEachOperator) {
  struct Case {
    std::uint8_t code;
    double x;
    double y;
    double expected;  // NaN: NaN expected
  };
  // Equality measures the distance, >= and <= the shortfall. != gives 1 when the sides are close,
  // and 0 otherwise, NaN included. A strict comparison of close sides gives 3e-6, large enough not
  // to be taken for satisfied. A sum gives 0 as it compares nothing. For 1e9 against 1e9 + 1,
  // equality still reports 1: the distance is not excused by the size of the operands.
  const Case cases[] = {
      {op::kEq, 3, 1, 2},          {op::kEq, 1, 3, 2},           {op::kEq, 1, 1 + 1e-7, 0},
      {op::kEq, kNaN, 1, kNaN},    {op::kNeq, 2, 2, 1},          {op::kNeq, 2, 2 + 1e-7, 1},
      {op::kNeq, 2, 3, 0},         {op::kNeq, kNaN, 3, 0},       {op::kGeq, 1, 3, 2},
      {op::kGeq, 3, 1, 0},         {op::kGeq, 1, 1 + 1e-6, 0},   {op::kGeq, kNaN, 1, kNaN},
      {op::kLeq, 3, 1, 2},         {op::kLeq, 1, 3, 0},          {op::kLeq, 1, kNaN, kNaN},
      {op::kGt, 2, 2, 3e-6},       {op::kGt, 2, 2 + 1e-7, 3e-6}, {op::kGt, 1, 3, 2},
      {op::kGt, 3, 1, 0},          {op::kLt, 2, 2, 3e-6},        {op::kLt, 3, 1, 2},
      {op::kLt, 1, 3, 0},          {op::kLt, kNaN, 3, kNaN},     {op::kSum, 1, 5, 0},
      {op::kEq, 1e9, 1e9 + 1, 1},  {op::kLeq, 1e9 + 10000, 1e9, 10000},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE("code " + std::to_string(t.code) + " x " + std::to_string(t.x) + " y " + std::to_string(t.y));
    // The expression indices belong to no model. violation gets both operand values directly, so
    // where they would come from makes no difference here.
    const BbConstraintNode node{t.code, {{0, 0}, {1, 1}}};
    const double v = violation(node, {t.x, t.y});
    if (std::isnan(t.expected)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_DOUBLE_EQ(v, t.expected);
    }
  }
}

// The direct computation the assessment is checked against.
double expectedViolation(std::uint8_t code, double x, double y) {
  // Closeness is absolute up to magnitude 1 and relative above it: at 1e9 two values count as
  // close up to 2000 apart. A NaN operand makes the comparison false, so != then reports no
  // violation.
  const bool close = std::fabs(x - y) <= 2e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
  double v = 0;
  if (code == op::kEq) v = std::fabs(x - y);
  if (code == op::kNeq) v = close ? 1 : 0;
  // NaN has to be passed on explicitly, since x >= y is false for NaN and the result should not
  // depend on that branch.
  if (code == op::kGeq || code == op::kGt) v = std::isnan(x - y) ? kNaN : (x >= y ? 0 : y - x);
  if (code == op::kLeq || code == op::kLt) v = std::isnan(x - y) ? kNaN : (x <= y ? 0 : x - y);
  // This has to come after the two lines above, which give 0 for equal sides; a strict comparison
  // needs a violation in that case.
  if ((code == op::kGt || code == op::kLt) && close) v = 3e-6;
  // Violations up to 2e-6 become 0, while the 3e-6 of a strict comparison survives. NaN fails the
  // test and is returned as it is.
  return std::fabs(v) <= 2e-6 * std::max(1.0, std::fabs(v)) ? 0 : v;
}

// Random points and return values on a model with every comparison, some
// with the return value first and some second, and two model constraints:
// the count, the largest violation and the status against a direct
// computation.
TEST(BbProblemTest, AssessViolationsMatchesADirectComputation) {
  Maker m;
  const std::uint32_t x1 = m.floatVar(0, 1);
  const std::uint32_t x2 = m.floatVar(0, 1);
  const std::uint32_t k = m.intVar(0, 3);
  const std::uint32_t c = m.call(m.sumFunction(), {x1, x2, k});
  const std::uint8_t codes[] = {op::kEq, op::kNeq, op::kGeq, op::kLeq, op::kGt, op::kLt};
  const double constants[] = {2.0, 2.0, 2.5, 1.0, 2.0, 3.0};
  // The return value is operand 0 in these six constraints and operand 1 in the next six, so both
  // sides are tried for each comparison.
  for (int i = 0; i < 6; ++i) m.constraint(codes[i], c, m.real(constants[i]));
  for (int i = 0; i < 6; ++i) m.constraint(codes[i], x1, c);
  m.constraint(op::kLeq, m.node(op::kSum, {x1, x2}), m.real(1.1));
  m.constraint(op::kGeq, k, m.model.intConstant(1));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();

  BbProblem problem(m.model);
  ASSERT_EQ(problem.constraintNodes().size(), 12u);
  EXPECT_EQ(problem.modelCopy().constraints().size(), 2u);
  // The 12 nodes plus the two constraints that do not read the call.
  EXPECT_EQ(problem.bestViolationCount(), 14u);

  std::mt19937 rng(47106);
  const double grid[] = {0, 0.25, 0.5, 0.75, 1};
  // 2 + 1e-7 lies next to the constant 2, and 0.5 + 1e-7 next to a grid value of x1, so near-equal
  // operands turn up often enough to exercise the tolerance.
  const double values[] = {0, 0.25, 1, 2, 2 + 1e-7, 2.5, 3, 0.5 + 1e-7, kNaN};
  std::uniform_int_distribution<int> gridPick(0, 4);
  std::uniform_int_distribution<int> valuePick(0, 8);
  std::uniform_int_distribution<int> kPick(0, 3);
  for (int trial = 0; trial < 200; ++trial) {
    const double v1 = grid[gridPick(rng)];
    const double v2 = grid[gridPick(rng)];
    const double kv = kPick(rng);
    // Each node gets a return value of its own, although all of them read the same call. The
    // callback allows this, and it mixes violated and satisfied nodes freely in one trial.
    std::vector<double> nodeValue(12);
    for (double& v : nodeValue) v = values[valuePick(rng)];
    std::ostringstream instance;
    instance << "x1 " << v1 << " x2 " << v2 << " k " << kv << " return values";
    for (double v : nodeValue) instance << ' ' << v;
    SCOPED_TRACE(instance.str());

    const FunctionPoint fp({v1, v2, kv}, {0.0});
    const SolutionPoint sp = problem.toSolutionPoint(fp);
    const auto& nodes = problem.constraintNodes();
    const BbViolationAssessment r =
        problem.assessViolations(fp, sp, [&](const FunctionPoint& point, const BbConstraintNode& node, std::uint32_t j) {
          // The evaluated point is handed on by reference, so its address must be the one passed
          // in.
          EXPECT_EQ(&point, &fp);
          // The callback is asked for return values only; operands from the model are read without
          // it.
          EXPECT_EQ(node.operands[j].fromModel, 0u);
          for (std::size_t i = 0; i < nodes.size(); ++i) {
            // Nodes are recognized by address. Their position matches the order in which the loops
            // above created the constraints, so nodeValue[i] belongs to codes[i % 6].
            if (nodes[i].get() == &node) return nodeValue[i];
          }
          ADD_FAILURE() << "unknown node";
          return 0.0;
        });

    // Sums of grid values are multiples of 0.25, so they never fall near 1.1 and an exact
    // comparison is enough here.
    std::uint32_t modelViolations = (v1 + v2 <= 1.1 ? 0 : 1) + (kv >= 1 ? 0 : 1);
    std::uint32_t nodeViolations = 0;
    double largest = 0;
    for (int i = 0; i < 12; ++i) {
      const double x = i < 6 ? nodeValue[i] : v1;
      const double y = i < 6 ? constants[i] : nodeValue[i];
      const double v = expectedViolation(codes[i % 6], x, y);
      // NaN is not equal to 0, so a node whose violation is NaN is counted as violated.
      if (v == 0) continue;
      ++nodeViolations;
      // The comparison is false for NaN, so such a node raises the count but leaves the largest
      // amount alone.
      if (v > largest) largest = v;
    }
    EXPECT_EQ(r.count, modelViolations + nodeViolations);
    // The amount covers the nodes only; a violated model constraint shows in the count and the
    // status, not here.
    EXPECT_NEAR(r.amount, largest, 1e-6);
    // A model constraint outranks the nodes: 2 if one is violated, 1 if only nodes are, 0 if
    // nothing is. These numbers are not those of a solution point, where 1 stands for constraints
    // that hold.
    EXPECT_EQ(r.status, modelViolations != 0 ? 2 : (nodeViolations != 0 ? 1 : 0));
  }
}

// Nodes within 1e-6 of satisfied and no model constraint violated: nothing
// is violated.
TEST(BbProblemTest, NodesWithinToleranceAreSatisfied) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 1);
  const std::uint32_t c = m.call(m.sumFunction(), {x});
  m.constraint(op::kEq, c, m.real(1));
  m.constraint(op::kLeq, c, m.real(1));
  m.constraint(op::kGeq, c, m.real(1));
  m.constraint(op::kLeq, x, m.real(0.5));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();
  BbProblem problem(m.model);

  // Each value is at most 1e-6 from 1, so all three comparisons count as satisfied, and x = 0.25
  // keeps the model constraint. The amount has to be exactly 0, with no small remainder left in
  // it.
  for (double value : {1.0, 1 + 1e-6, 1 - 1e-6}) {
    SCOPED_TRACE(value);
    const FunctionPoint fp({0.25}, {value});
    const BbViolationAssessment r = problem.assessViolations(
        fp, problem.toSolutionPoint(fp),
        [](const FunctionPoint& p, const BbConstraintNode&, std::uint32_t) { return p.returnValues[0]; });
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.amount, 0.0);
    EXPECT_EQ(r.status, 0);
  }
}

// --- the best infeasible point ---

// A sequence of evaluations: each is better only by status, then count,
// then an amount smaller beyond the tolerance; a feasible point ends the
// bookkeeping and becomes the function's best.
TEST(BbProblemTest, BestInfeasiblePointOnlyMovesToBetterPoints) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 10);
  const std::uint32_t y = m.floatVar(0, 10);
  const std::uint32_t c = m.call(m.sumFunction(), {x, y});
  m.constraint(op::kLeq, c, m.real(5));
  m.constraint(op::kGeq, c, m.real(1));
  // Written over x and y directly, this constraint does not read the call, so it stays in the copy
  // and can raise the status to 2.
  m.constraint(op::kLeq, m.node(op::kSum, {x, y}), m.real(15));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.close();
  BbProblem problem(m.model);
  BbFunction& f = *problem.function();
  EXPECT_EQ(problem.bestViolationCount(), 3u);

  struct Step {
    double x;
    double y;
    double value;
    bool changed;
    std::uint32_t count;
    double amount;
    std::int32_t status;
    std::vector<double> best;  // coordinates of the best infeasible point
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The first value, 9, exceeds the limit 5 by 4, and 7 exceeds it by 2. The point (9, 9) breaks
  // the model constraint with 18 > 15; its node violation is only 1, since 0 falls short of 1, yet
  // it loses because status is compared before amount. After the feasible point the three figures
  // stay 0 and no infeasible point is kept.
  const Step steps[] = {
      {1, 1, 9, true, 1, 4, 1, {1, 1}},                    // first, status 1 beats 2
      {2, 2, 12, false, 1, 4, 1, {1, 1}},                  // larger amount
      {3, 3, 7, true, 1, 2, 1, {3, 3}},                    // smaller amount
      {3.5, 3.5, 7 + 1e-7, false, 1, 2, 1, {3, 3}},        // same amount within tolerance
      {3.25, 3.25, 7 - 1e-7, false, 1, 2, 1, {3, 3}},      // likewise
      {9, 9, 0, false, 1, 2, 1, {3, 3}},                   // a model constraint too
      {0.5, 0.5, kNaN, false, 1, 2, 1, {3, 3}},            // invalid point
      {4, 4, 3, false, 0, 0, 0, {}},                       // feasible
      {5, 5, 100, false, 0, 0, 0, {}},                     // after a feasible one
      {0.25, 0.25, inf, false, 0, 0, 0, {}},               // invalid again
  };
  std::uint32_t feasibleIndex = kBbNone;
  for (const Step& step : steps) {
    SCOPED_TRACE("point (" + std::to_string(step.x) + ", " + std::to_string(step.y) + ") value " +
                 std::to_string(step.value));
    const FunctionPoint fp({step.x, step.y}, {step.value});
    // The registration comes first because noteEvaluation receives only the decisions and has to
    // find the return value in the function's latest evaluation.
    f.registerEvaluation(fp);
    // The index counts valid points only. The NaN point before it went to the invalid ones, so the
    // eighth step ends up at index 6.
    if (!f.lastInvalid && step.value == 3) feasibleIndex = static_cast<std::uint32_t>(f.validPoints.size() - 1);
    problem.noteEvaluation(problem.toSolutionPoint(fp));
    // The feasible step clears the best infeasible point and still reports no change: the flag
    // speaks only of a better infeasible point.
    EXPECT_EQ(problem.bestChanged(), step.changed);
    EXPECT_EQ(problem.bestViolationCount(), step.count);
    EXPECT_EQ(problem.bestViolationStatus(), step.status);
    EXPECT_NEAR(problem.bestViolationAmount(), step.amount, 1e-12);
    EXPECT_EQ(coordinatesOf(problem.bestInfeasiblePoint()), step.best);
  }
  EXPECT_EQ(f.validPoints.size() + f.invalidPoints.size(), 10u);
  // The NaN and the infinite return value.
  EXPECT_EQ(f.invalidPoints.size(), 2u);
  // The later value of 100 violates a constraint, so the best stays at the feasible point with
  // value 3.
  EXPECT_EQ(f.bestIndex, feasibleIndex);
  EXPECT_EQ(f.bestObjectiveValues, (std::vector<double>{3.0}));
  EXPECT_EQ(m.calls, 0);
}

// The last evaluated point's best-feasible update follows its objectives:
// a later feasible point with a smaller value replaces the best.
TEST(BbProblemTest, FeasibleEvaluationsUpdateTheFunctionsBest) {
  Maker m;
  const std::uint32_t x = m.floatVar(0, 10);
  const std::uint32_t c = m.call(m.sumFunction(), {x});
  m.constraint(op::kLeq, c, m.real(5));
  m.model.addObjective(c, ObjectiveDirection::Minimize);
  m.model.addObjective(x, ObjectiveDirection::Maximize);
  m.model.close();
  BbProblem problem(m.model);
  BbFunction& f = *problem.function();

  struct Step {
    double x;
    double value;
    std::uint32_t bestIndex;
    std::uint32_t lastViolated;
  };
  // Value 6 breaks the limit 5, so index 0 stays best, but the point keeps index 1 in the list and
  // the next one is 2. At equal value 3, x = 2.5 loses to 3, 3.5 beats it, and 3.25 loses to 3.5.
  const Step steps[] = {{1, 4, 0, 0}, {2, 6, 0, 1}, {3, 3, 2, 0}, {2.5, 3, 2, 0}, {3.5, 3, 4, 0}, {3.25, 3, 4, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.x);
    const FunctionPoint fp({step.x}, {step.value});
    f.registerEvaluation(fp);
    problem.noteEvaluation(problem.toSolutionPoint(fp));
    EXPECT_EQ(f.bestIndex, step.bestIndex);
    EXPECT_EQ(f.lastViolated, step.lastViolated);
  }
  // A tie on the first objective is settled by the maximized second one.
  EXPECT_EQ(f.bestObjectiveValues, (std::vector<double>{3.0, 3.5}));
}

}  // namespace bb_problem_test
}  // namespace vorlan
