// The members of vorlan.VnModel, read by programs that see the active
// optimizer's model as their global `model`.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"

namespace vorlan::optimizer_test {
namespace model_members_test {

// Binds the global `model` to an optimizer's model and compares what small programs read from it,
// or do to it, with expected text, errors included. program() loads a source and binds the global,
// build() fills the model, and expectCases() evaluates a list of expressions in order against that
// same model. Rows therefore share state, and a removal in one row decides what later rows see.
// Two tests run no program: they look at the members registered on the class, calling the native
// functions directly or comparing the member table.
constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
constexpr const char* kModelingOnly =
    "error: This method is only allowed in state Modeling (the model must not be closed).";
constexpr const char* kStoppedOnly =
    "error: This method is only allowed in state Stopped (the model must be closed and the solver must be "
    "stopped).";

// x, y: booleans; z: an integer in [0, 5]; one constraint or(x, y); the
// objectives minimize z and maximize sum(x, y).
constexpr const char* kProgram =
    "function build() {\n"
    "  x <- bool(); y <- bool(); z <- int(0, 5);\n"
    "  c <- or(x, y);\n"
    "  constraint c;\n"
    "  minimize z;\n"
    "  s <- sum(x, y);\n"
    "  maximize s;\n"
    "}\n";

// One expression to evaluate and the exact text it must give. A failed evaluation is text too,
// "error: " followed by the message, so refusals are listed like ordinary results.
struct Case {
  std::string expression;
  std::string result;
};

class ModelMembersTest : public OptimizerFixture {
protected:
  // Loads `source` with the global `model` bound to the active model.
  VModule& program(const char* source) {
    VModule& m = load("m", source);
    // Bound after loading and before build() is called. The build() functions here do not read
    // `model`; their modeling statements reach the active optimizer, whose model this reference
    // is, so both sides act on one model.
    setGlobal(m, "model", Value::fromReference(&vorlan->activeModel()));
    return m;
  }
  // The value is held by a temporary that lives until indexOf() has returned, and a plain integer
  // comes out, so the caller keeps no reference to the object.
  std::int32_t indexOfGlobal(VModule& m, const char* name) { return indexOf(value(m, name).get()); }
  void expectCases(VModule& m, const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets later rows run after a mismatch. As rows may change the
    // model, a single wrong removal can make several rows after it fail as well.
    for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
  }
};

// List elements are compared by index with the program's own globals, which checks the order as
// well as the sizes: decision 2 must be z, declared third, and objective 1 must be s, the second
// objective stated.
TEST_F(ModelMembersTest, ListsAndCountsFollowTheModel) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Read from the solver after the build, so the test does not fix how many expressions the
  // program creates in total.
  const std::string expressions = std::to_string(apiCheckedExpressionCount(&solver()));
  const std::string x = std::to_string(indexOfGlobal(m, "x"));
  expectCases(m, {
                     {"model.nbExpressions", expressions},
                     {"model.expressions.count()", expressions},
                     {"model.nbDecisions", "3"},
                     {"model.nbConstraints", "1"},
                     {"model.nbObjectives", "2"},
                     // int(0, 5): 2, or(x, y): 2, sum(x, y): 2.
                     {"model.nbOperands", "6"},
                     {"model.decisions.count()", "3"},
                     {"model.decisions[0].index", x},
                     {"model.decisions[2].index == z.index", "true"},
                     {"model.constraints[0].index == c.index", "true"},
                     {"model.objectives[0].index == z.index", "true"},
                     {"model.objectives[1].index == s.index", "true"},
                     {"model.expressions[" + x + "].index", x},
                     {"model.objectiveDirections[0]", "MINIMIZE"},
                     {"model.objectiveDirections[1]", "MAXIMIZE"},
                     {"model.objectiveDirections.count()", "2"},
                     {"model", "Model:  expressions = " + expressions +
                                   ", decisions = 3, constraints = 1, objectives = 2"},
                 });
}

// The message's upper limit is the current size minus one: three decisions give "0 to 2" and a
// single constraint gives "0 to 0". A negative index gets the same message as one that is too
// large.
TEST_F(ModelMembersTest, ListElementsCheckTheirIndices) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  const std::int32_t count = apiCheckedExpressionCount(&solver());
  expectCases(m,
              {
                  {"model.decisions[3]",
                   "error: Decision with index 3 does not exist. Only indices from 0 to 2 are currently "
                   "allowed."},
                  {"model.constraints[-1]",
                   "error: Constraint with index -1 does not exist. Only indices from 0 to 0 are currently "
                   "allowed."},
                  {"model.objectives[2]",
                   "error: Objective with index 2 does not exist. Only indices from 0 to 1 are currently "
                   "allowed."},
                  {"model.objectiveDirections[2]",
                   "error: Objective with index 2 does not exist. Only indices from 0 to 1 are currently "
                   "allowed."},
                  {"model.expressions[" + std::to_string(count) + "]",
                   "error: Expression with index " + std::to_string(count) +
                       " does not exist. Only indices from 0 to " + std::to_string(count - 1) +
                       " are currently allowed."},
              });
  // A second optimizer with nothing built in it, for the separate wording of an empty list, where
  // no range could be given. The RefPtr keeps it alive while the global refers to its model.
  const RefPtr<VVorlanOptimizer> empty(vorlan->createOptimizer());
  setGlobal(m, "model", Value::fromReference(&empty->model()));
  expectCases(m, {{"model.constraints[0]",
                   "error: Constraint with index 0 does not exist. The collection is empty."}});
}

// Only the expressions a list element hands out become exposed.
TEST_F(ModelMembersTest, ListElementsMarkTheirExpressionExposed) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  const std::int32_t count = apiCheckedExpressionCount(&solver());
  // Rescans indices 0 to count - 1 at each call and returns the exposed ones in ascending order,
  // so two snapshots can be compared as plain vectors.
  const auto exposed = [&] {
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < count; ++i) {
      if (apiCheckedIsExposed(&solver(), i)) indices.push_back(i);
    }
    return indices;
  };
  // Fetching the globals for their indices must not expose anything itself; the assertion that
  // follows confirms this before the reads under test begin.
  const std::int32_t x = indexOfGlobal(m, "x");
  const std::int32_t y = indexOfGlobal(m, "y");
  const std::int32_t c = indexOfGlobal(m, "c");
  const std::int32_t s = indexOfGlobal(m, "s");
  ASSERT_EQ(exposed(), std::vector<std::int32_t>{});
  // A view alone, its count and the directions expose nothing.
  EXPECT_EQ(evaluate(m, "model.decisions.count() + model.objectiveDirections.count()"), "5");
  EXPECT_EQ(exposed(), std::vector<std::int32_t>{});
  EXPECT_EQ(evaluate(m, "model.decisions[1].index"), std::to_string(y));
  // Reading one element marks that element alone: y is exposed, while x and z in the same list are
  // not.
  EXPECT_EQ(exposed(), std::vector<std::int32_t>{y});
  evaluate(m, "model.constraints[0]");
  evaluate(m, "model.objectives[1]");
  evaluate(m, "model.expressions[" + std::to_string(x) + "]");
  // The scan yields ascending indices, so the expected list is sorted instead of relying on the
  // order in which the program's expressions were created.
  std::vector<std::int32_t> expected{x, y, c, s};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(exposed(), expected);
}

TEST_F(ModelMembersTest, ViewsAreNewPerReadAndEqualPerList) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Both views are held at the same time. If the first were released before the second read, the
  // second could be placed at the same address and the pointer comparison would prove nothing.
  const HeldValue first = value(m, "model.decisions");
  const HeldValue second = value(m, "model.decisions");
  EXPECT_NE(first.get().payload, second.get().payload);
  expectCases(m, {
                     {"model.decisions == model.decisions", "true"},
                     {"model.decisions == model.constraints", "false"},
                     {"model.objectives == model.objectiveDirections", "false"},
                     {"model.expressions != model.expressions", "false"},
                 });
}

TEST_F(ModelMembersTest, CloseAndOpenMoveTheModelAndBumpTheGenerationEvenWhenRefused) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  const std::vector<Case> steps = {
      {"model.isClosed()", "false"}, {"model.open()", kStoppedOnly},   {"model.close()", "nil"},
      {"model.isClosed()", "true"},  {"model.close()", kModelingOnly}, {"model.open()", "nil"},
      {"model.isClosed()", "false"}, {"model.close()", "nil"},
  };
  // Rise of the generation for the step at the same position. A refused open() or close() counts 1
  // like a successful one and isClosed() counts 0, so the eight steps add 5 in total.
  const std::vector<int> bumps = {0, 1, 1, 0, 1, 1, 0, 1};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Taken afresh before each step, so a wrong rise in one step is reported there and does not
    // shift the expectations of the steps after it.
    const std::uint64_t before = optimizer->handle().generation();
    EXPECT_EQ(evaluate(m, steps[i].expression), steps[i].result) << steps[i].expression;
    EXPECT_EQ(optimizer->handle().generation(), before + static_cast<std::uint64_t>(bumps[i]))
        << steps[i].expression;
  }
  // The last step is a successful close(), which leaves the solver in the state that open()
  // requires.
  EXPECT_EQ(solver().state(), VnState::Stopped);
}

// removeConstraint is overloaded, so an argument that suits no overload is reported with its
// types. 2147483648 is 2^31, one more than a 32-bit position can hold, and is refused in that same
// way rather than as a missing index.
TEST_F(ModelMembersTest, RemoveConstraintTakesAnExpressionOrAPosition) {
  VModule& m = program(
      "function build() {\n"
      "  x <- bool(); y <- bool(); z <- bool();\n"
      "  constraint x; constraint y; constraint z;\n"
      "  minimize x;\n"
      "}\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  VModel& otherModel = other->model();
  // Created directly in the other solver. Its index may also exist in the active model, so the
  // refusal has to rest on which optimizer owns the node, not on the index.
  const RefPtr<VNode> foreign(
      otherModel.newNode(apiCheckedCreateExpression(&other->handle().solver(), op::kBool)));
  setGlobal(m, "foreign", Value::fromReference(foreign.get()));
  const std::string y = std::to_string(indexOfGlobal(m, "y"));
  // The list goes from [x, y, z] to [x, z] when y is removed. true then acts as position 1 and
  // removes z, leaving [x]. The refused calls that follow change nothing, so the count is still 1
  // until position 0 empties the list.
  expectCases(
      m, {
             {"model.removeConstraint(y)", "nil"},
             {"model.nbConstraints", "2"},
             // Removing an expression that is no constraint changes nothing.
             {"model.removeConstraint(y)", "nil"},
             {"model.constraints[1].index == z.index", "true"},
             {"model.removeConstraint(true)", "nil"},
             {"model.constraints[0].index == x.index", "true"},
             {"model.removeConstraint(1)",
              "error: Constraint with index 1 does not exist. Only indices from 0 to 0 are currently "
              "allowed."},
             {"model.removeConstraint(foreign)",
              "error: The given element does not belong to the same Vorlan Optimizer instance."},
             {"model.removeConstraint(2147483648)",
              "error: Cannot find an overloaded function for 'vorlan.removeConstraint' with 1 arguments of "
              "types: int"},
             {"model.removeConstraint(\"c\")",
              "error: Cannot find an overloaded function for 'vorlan.removeConstraint' with 1 arguments of "
              "types: String"},
             {"model.removeConstraint(0.0)",
              "error: Cannot find an overloaded function for 'vorlan.removeConstraint' with 1 arguments of "
              "types: double"},
             {"model.removeConstraint(0, x)",
              "error: Cannot find an overloaded function for 'vorlan.removeConstraint' with 2 arguments of "
              "types: int, vorlan.VnExpression"},
             {"model.nbConstraints", "1"},
             {"model.removeConstraint(0)", "nil"},
             {"model.removeConstraint(0)",
              "error: Constraint with index 0 does not exist. The collection is empty."},
         });
  // An index the model does not have.
  const RefPtr<VNode> missing(vorlan->activeModel().newNode(1000));
  // A node can be made for an index without an expression behind it. The program creates far fewer
  // than 1000, so the call itself has to notice that the expression is absent.
  setGlobal(m, "missing", Value::fromReference(missing.get()));
  EXPECT_EQ(evaluate(m, "model.removeConstraint(missing)"),
            "error: The given expression does not exist in this instance of Vorlan Optimizer.");
  // The constraint list is empty by now, yet removeConstraint(0) must give the state error instead
  // of the empty collection message: the state is checked before the position.
  ASSERT_EQ(evaluate(m, "model.close()"), "nil");
  EXPECT_EQ(evaluate(m, "model.removeConstraint(x)"), kModelingOnly);
  EXPECT_EQ(evaluate(m, "model.removeConstraint(0)"), kModelingOnly);
}

// Objectives and directions are parallel lists. Removing position 0 from [minimize z, maximize s]
// must leave s paired with MAXIMIZE, not with the direction of the removed entry.
TEST_F(ModelMembersTest, RemoveObjectiveRemovesOnePositionWithItsDirection) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // 4294967296 is 2^32, which would become the valid position 0 if it were cut to 32 bits; the
  // expected error shows that the range is checked first. The refused index 5 leaves both
  // objectives in place.
  expectCases(
      m, {
             {"model.removeObjective(5)",
              "error: Objective with index 5 does not exist. Only indices from 0 to 1 are currently "
              "allowed."},
             {"model.nbObjectives", "2"},
             {"model.removeObjective(0)", "nil"},
             {"model.nbObjectives", "1"},
             {"model.objectiveDirections[0]", "MAXIMIZE"},
             {"model.objectives[0].index == s.index", "true"},
             {"model.removeObjective(1)",
              "error: Objective with index 1 does not exist. Only indices from 0 to 0 are currently "
              "allowed."},
             {"model.removeObjective(4294967296)", "error: The integer for argument #0 is out of bounds."},
             {"model.removeObjective()", "error: 1 argument(s) were expected but 0 were provided."},
             {"model.isClosed(1)", "error: 0 argument(s) were expected but 1 were provided."},
             {"model.close(1, 2)", "error: 0 argument(s) were expected but 2 were provided."},
         });
}

// Rule order of every method: count, arguments, receiver, validity.
TEST_F(ModelMembersTest, MethodsCheckTheirReceiverAfterTheirArguments) {
  VClass& modelClass = vorlan->vnClass(VnClass::Model);
  // `message` has no "error: " prefix because it is compared with the exception's own text, not
  // with the output of evaluate().
  struct Call {
    const char* method;
    std::vector<Value> arguments;  // receiver first
    const char* message;
  };
  const Value notAModel = Value::fromInt(7);
  // The two removeObjective rows fix the order of the checks. With a valid 0 the wrong receiver is
  // reported; with 0.5 both receiver and argument are wrong, and the argument's error comes first.
  const std::vector<Call> calls = {
      {"isClosed",
       {notAModel},
       "Function 'vorlan.isClosed' cannot be applied on type 'int'. Type 'vorlan.VnModel' is expected."},
      {"close",
       {notAModel},
       "Function 'vorlan.close' cannot be applied on type 'int'. Type 'vorlan.VnModel' is expected."},
      {"open",
       {notAModel},
       "Function 'vorlan.open' cannot be applied on type 'int'. Type 'vorlan.VnModel' is expected."},
      {"removeObjective",
       {notAModel, Value::fromInt(0)},
       "Function 'vorlan.removeObjective' cannot be applied on type 'int'. Type 'vorlan.VnModel' is "
       "expected."},
      {"removeObjective",
       {notAModel, Value::fromDouble(0.5)},
       "An integer is expected for argument #0 but 'double' was provided."},
      {"removeConstraint",
       {notAModel, Value::fromInt(0)},
       "Function 'vorlan.removeConstraint' cannot be applied on type 'int'. Type 'vorlan.VnModel' is "
       "expected."},
  };
  for (const Call& call : calls) {
    std::size_t member = 0;
    ASSERT_TRUE(modelClass.findMember(modeler.intern(call.method), member)) << call.method;
    auto* function = static_cast<BuiltinFunction*>(modelClass.memberFunction(member));
    // A copy, because the table is const while the native entry takes a pointer to mutable values.
    std::vector<Value> arguments = call.arguments;
    Value out;
    try {
      // The entry expects a pointer to the first real argument, with the receiver in the slot just
      // before it, and a count without the receiver. For {7, 0} it gets the address of 0 and a
      // count of 1.
      function->entry()(&out, function, arguments.data() + 1,
                        static_cast<std::int64_t>(arguments.size() - 1));
      ADD_FAILURE() << call.method << ": no error";
    } catch (const ModelerError& e) {
      EXPECT_STREQ(e.what(), call.message) << call.method;
    }
  }
}

// Position i of the class is compared with row i here, so inserting or moving a member shifts the
// rows after it and needs the same change in this table.
TEST_F(ModelMembersTest, MembersAreRegisteredInTableOrder) {
  const VClass& modelClass = vorlan->vnClass(VnClass::Model);
  const std::vector<std::pair<std::string, MemberKind>> expected = {
      {"expressions", MemberKind::Property},
      {"decisions", MemberKind::Property},
      {"constraints", MemberKind::Property},
      {"objectives", MemberKind::Property},
      {"objectiveDirections", MemberKind::Property},
      {"nbDecisions", MemberKind::Property},
      {"nbConstraints", MemberKind::Property},
      {"nbObjectives", MemberKind::Property},
      {"nbExpressions", MemberKind::Property},
      {"nbOperands", MemberKind::Property},
      {"removeConstraint", MemberKind::Method},
      {"removeObjective", MemberKind::Method},
      {"isClosed", MemberKind::Method},
      {"close", MemberKind::Method},
      {"open", MemberKind::Method},
  };
  // Must stop the test on a mismatch, since the loop uses the expected size to index the class's
  // members.
  ASSERT_EQ(modelClass.memberCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(modelClass.memberName(i)->view(), expected[i].first);
    EXPECT_EQ(modelClass.member(i).kind, expected[i].second) << expected[i].first;
    // A null setter is what makes the properties read-only for programs; the methods are held to
    // the same condition.
    EXPECT_EQ(modelClass.member(i).setter, nullptr) << expected[i].first;
  }
}

TEST_F(ModelMembersTest, EveryMemberRefusesADeletedOptimizer) {
  VModule& m = program(kProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Taken while the optimizer is still valid, because reading the list afterwards fails. The last
  // rows then check that a view obtained earlier refuses its element access and its count too.
  const HeldValue view = value(m, "model.decisions");
  setGlobal(m, "view", view.get());
  // Closes the optimizer but keeps the objects: `model`, `view` and `x` stay bound, so the calls
  // reach live objects that must themselves report that they are no longer valid.
  optimizer->handle().close();
  // The bare "model" row covers conversion to text, which has to refuse like the named members.
  for (const char* expression :
       {"model.expressions", "model.decisions", "model.constraints", "model.objectives",
        "model.objectiveDirections", "model.nbDecisions", "model.nbConstraints", "model.nbObjectives",
        "model.nbExpressions", "model.nbOperands", "model.removeConstraint(0)", "model.removeConstraint(x)",
        "model.removeObjective(0)", "model.isClosed()", "model.close()", "model.open()", "model", "view[0]",
        "view.count()"}) {
    EXPECT_EQ(evaluate(m, expression), kInvalid) << expression;
  }
}

}  // namespace
}  // namespace vorlan::optimizer_test
