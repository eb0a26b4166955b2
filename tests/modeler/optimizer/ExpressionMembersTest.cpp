// The members and simple slots of vorlan.VnExpression, through programs that
// build a model, and through the class operations where programs cannot
// reach them.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/BCollection.h"
#include "model/BInterval.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"

namespace vorlan::optimizer_test {
namespace expression_members_test {

// Compared whole, so the "error: " prefix that evaluate puts before a message is part of the
// constant. It is the answer once the optimizer's handle has been closed.
constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
// The refusal given while the model is still open to what needs a closed one: the type questions,
// isViolated, isUndefined, and reading or setting value.
constexpr const char* kPausedOrStopped =
    "error: This method is only allowed in states Paused or Stopped (the model must be closed and the solver "
    "must "
    "be paused or stopped).";
// The opposite refusal: setName and constrain give it once apiCheckedClose has run.
constexpr const char* kModelingOnly =
    "error: This method is only allowed in state Modeling (the model must not be closed).";

// One expression of every kind: x, y booleans; z an integer in [0, 5]; f a
// float in [0, 10]; l a list over 4 values; t an interval decision and o
// an optional one; k the constant 3; c = or(x, y), a constraint; a = array(x, y); e = a[z]; the
// objective minimize z. The helpers assign and link from inside functions.
constexpr const char* kProgram =
    "function build() {\n"
    "  x <- bool(); y <- bool(); z <- int(0, 5); f <- float(0, 10);\n"
    "  l <- list(4); t <- interval(0, 10); o <- optionalInterval(0, 10); k <- 3;\n"
    "  c <- or(x, y); a <- array(x, y); e <- at(a, z);\n"
    "  constraint c;\n"
    "  minimize z;\n"
    "}\n"
    "function setValue(v, value) { v.value = value; }\n"
    "function setName(v, name) { v.name = name; }\n"
    "function linked(v) { local w <- v; return w; }\n"
    "function assigned(v) { local w = v; return w; }\n"
    "function objective(v) { minimize v; }\n"
    "function maxObjective(v) { maximize v; }\n"
    "function constrain(v) { constraint v; }\n";

// A body is needed only so that an EXTERNAL_FUNCTION expression can exist. It ignores its three
// parameters, so registering it with a null data pointer is fine.
std::int64_t externalZero(BSolver*, const BArguments*, void*) { return 0; }

// One program expression and the exact text evaluate must give for it. Rows run in order on one
// module, so a row may depend on an assignment made by a row above it.
struct Case {
  std::string expression;
  std::string result;
};

// Tests reach the same expressions in two ways: by name through programs run in the module, and by
// solver index through the checked API. Comparing the two shows that a member reports what the
// solver holds.
class ExpressionMembersTest : public OptimizerFixture {
protected:
  // Loads the program, builds its model and adds the global `ext`, an
  // integer external function.
  VModule& build() {
    // The model is left open on return. Tests that read or assign values must call apiCheckedClose
    // themselves, while those that add names, constraints or objectives must do so before closing.
    VModule& m = load("m", kProgram);
    EXPECT_EQ(evaluate(m, "build()"), "nil");
    // The function is made in the fixture's own solver while the model is still open. The result
    // is a bare index, which the next line wraps in a node so that programs can use `ext` like
    // their own globals.
    const std::int32_t ext = apiCheckedCreateIntExternalFunction(&solver(), &externalZero, nullptr);
    setGlobal(m, "ext", Value::fromReference(vorlan->activeModel().newNode(ext)));
    return m;
  }
  // Gives the solver's index of a global. The value is held by a temporary until the whole return
  // expression is done, so the object is alive while its index is read.
  std::int32_t index(VModule& m, const char* name) { return indexOf(value(m, name).get()); }
  // Uses EXPECT, so a failing row does not stop the later ones. After a failed assignment the rows
  // that build on it fail too, so the first failure is the one to look at.
  void expectCases(VModule& m, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
  }
  // Dereferences the solver's solution without a check. The tests here call it only after closing
  // the model.
  BSolution& solution() { return *solver().solution(); }
};

// The kind questions of each expression; every question not listed is false.
TEST_F(ExpressionMembersTest, QuestionsAnswerByTypeOperatorAndLists) {
  // The two question groups differ in the state they need. The model is closed here because the
  // type questions are refused on an open one, and the other questions still answer after closing.
  VModule& m = build();
  apiCheckedClose(&solver());
  // Lists only the questions answered true. The loop below asks all twelve of every row, so a
  // question that wrongly turns true is caught as well as one that wrongly turns false.
  struct Row {
    const char* expression;
    std::set<std::string> trueQuestions;
  };
  // The kinds overlap: x is a boolean and so also an integer, and c, an or, is both of these plus
  // a constraint but no decision. No row expects isNamed, because linking a global such as x to an
  // expression does not name the expression.
  const Row rows[] = {
      {"x", {"isBool", "isInt", "isDecision"}},
      {"z", {"isInt", "isDecision", "isObjective"}},
      {"f", {"isDouble", "isDecision"}},
      {"l", {"isCollection", "isDecision"}},
      {"t", {"isInterval", "isDecision"}},
      {"k", {"isInt", "isConstant"}},
      {"c", {"isBool", "isInt", "isConstraint"}},
      {"a", {"isArray"}},
      {"ext", {"isFunction"}},
  };
  // isViolated and isUndefined are left out because their answers depend on the values in the
  // solution, not on the kind of expression.
  const char* questions[] = {"isDecision", "isConstraint", "isObjective", "isConstant",
                             "isNamed",    "isInt",        "isDouble",    "isBool",
                             "isArray",    "isCollection", "isInterval",  "isFunction"};
  for (const Row& row : rows) {
    for (const char* q : questions) {
      const std::string call = std::string(row.expression) + "." + q + "()";
      // count on a set is 0 or 1, so this expects "true" exactly for the listed questions. For x
      // and isInt it is 1 and gives "true"; for x and isDouble it is 0 and gives "false".
      EXPECT_EQ(evaluate(m, call), row.trueQuestions.count(q) != 0 ? "true" : "false") << call;
    }
  }
}

TEST_F(ExpressionMembersTest, TypeQuestionsNeedAClosedModelAndOthersDoNot) {
  VModule& m = build();
  // These need the closed model, so on the open one each gives the state error instead of an
  // answer, even for x, whose type is plain from bool().
  for (const char* q : {"isInt", "isDouble", "isBool", "isArray", "isCollection", "isInterval", "isFunction",
                        "isViolated", "isUndefined"}) {
    EXPECT_EQ(evaluate(m, std::string("x.") + q + "()"), kPausedOrStopped) << q;
  }
  // The first five are answered while the model is open. The last row shows the order of checks:
  // x.isBool() on this open model gives the state error, but x.isBool(1) gives the argument error,
  // so the count is checked before the state.
  expectCases(m, {
                     {"x.isDecision()", "true"},
                     {"c.isConstraint()", "true"},
                     {"z.isObjective()", "true"},
                     {"k.isConstant()", "true"},
                     {"x.isNamed()", "false"},
                     {"x.isBool(1)", "error: 0 argument(s) were expected but 1 were provided."},
                 });
}

TEST_F(ExpressionMembersTest, ViolationAndUndefinednessComeFromTheSolution) {
  VModule& m = build();
  apiCheckedClose(&solver());
  // Right after closing, x, y and z are 0: or(0, 0) is 0, so c is violated, and a[0] is x, so e is
  // defined. Setting x to 1 makes c true. Setting z to 4 indexes past the two elements of a, so e
  // has no value, while x itself stays defined.
  expectCases(m, {
                     {"c.isViolated()", "true"},
                     {"e.isUndefined()", "false"},
                     {"setValue(x, 1)", "nil"},
                     {"setValue(z, 4)", "nil"},
                     {"c.isViolated()", "false"},
                     {"e.isUndefined()", "true"},
                     {"x.isUndefined()", "false"},
                 });
}

TEST_F(ExpressionMembersTest, AnExpressionInsideALambdaIsNeverUndefined) {
  // The lambda hangs on the global g alone; the boolean and its objective do not refer to it.
  VModule& m = load("m", "function build() { g <- (i) => i + 1; x <- bool(); minimize x; }");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  apiCheckedClose(&solver());
  // operands[0] and operands[1] are parts of the lambda, which have no single value in a solution.
  // Both questions must still answer false for them instead of raising an error.
  expectCases(m, {
                     {"g.operands[0].isUndefined()", "false"},
                     {"g.operands[1].isUndefined()", "false"},
                     {"g.operands[1].isViolated()", "false"},
                 });
}

TEST_F(ExpressionMembersTest, OperatorIndexAndOperands) {
  VModule& m = build();
  const std::int32_t x = index(m, "x");
  const std::int32_t y = index(m, "y");
  // The operands of c and of a are the same x and y, yet the two lists compare unequal, while two
  // reads of c.operands compare equal. Equality thus goes by the expression the list belongs to,
  // not by its contents. With two operands the valid indices are 0 and 1, so index 2 is refused.
  expectCases(m, {
                     {"x.operator", "BOOL"},
                     {"k.operator", "CONST"},
                     {"c.operator", "OR"},
                     {"t.operator", "INTERVAL"},
                     {"ext.operator", "EXTERNAL_FUNCTION"},
                     {"x.index", std::to_string(x)},
                     {"c.nbOperands", "2"},
                     {"x.nbOperands", "0"},
                     {"c.operands.count()", "2"},
                     {"c.operands[1].index", std::to_string(y)},
                     {"c.operands == c.operands", "true"},
                     {"c.operands == a.operands", "false"},
                     {"c.operands[2]",
                      "error: Operands with index 2 does not exist. Only indices from 0 to 1 are currently "
                      "allowed."},
                 });
  // Only the operand read became exposed.
  EXPECT_FALSE(apiCheckedIsExposed(&solver(), x));
  // y was handed out by c.operands[1] above. x had only its operator, index and operand count read
  // through its global, and that does not expose it.
  EXPECT_TRUE(apiCheckedIsExposed(&solver(), y));
  // Reading the operator, the operand count and the operand list of c leaves c itself unexposed.
  EXPECT_FALSE(apiCheckedIsExposed(&solver(), index(m, "c")));
}

TEST_F(ExpressionMembersTest, NamesAreSetOnceAndReadBack) {
  VModule& m = build();
  // Both results are held at once. If the first were released before the second read, equal
  // payloads could come from a reused address and prove nothing.
  const HeldValue first = value(m, "x.name");
  const HeldValue second = value(m, "x.name");
  // Must be an ASSERT, because the static_cast below relies on the value really being a String.
  ASSERT_TRUE(first.get().isInstanceOf(&modeler.stringClass()));
  EXPECT_EQ(first.get().payload, second.get().payload);  // the interned empty String
  EXPECT_EQ(static_cast<VString*>(first.get().asReference()), modeler.intern(""));
  // The order matters. y is refused the name that x already holds and must remain unnamed; the
  // empty string and the integer are refused next; the free name "beta" then succeeds, so the
  // failed attempts left nothing behind that blocks it.
  expectCases(m, {
                     {"setName(x, \"alpha\")", "nil"},
                     {"x.name", "alpha"},
                     {"x.isNamed()", "true"},
                     {"setName(y, \"alpha\")", "error: An expression with name \"alpha\" already exists."},
                     {"y.isNamed()", "false"},
                     {"setName(y, \"\")", "error: Argument name cannot be an empty string."},
                     {"setName(y, 3)", "error: A value of type 'String' is expected but 'int' was found"},
                     {"setName(y, \"beta\")", "nil"},
                 });
  // The text form is the checked expression text.
  std::string text(64, '\0');
  // The 64 characters are the buffer the call writes into, and its return value is the length that
  // resize trims to. A much longer text for y would need a larger buffer here.
  text.resize(static_cast<std::size_t>(apiCheckedExpressionToString(&solver(), index(m, "y"), text.data(),
                                                                    static_cast<std::int32_t>(text.size()))));
  EXPECT_EQ(evaluate(m, "y"), text);
  // Without this the comparison above would also pass if both texts left the name out.
  EXPECT_NE(text.find("beta"), std::string::npos);
  apiCheckedClose(&solver());
  // z is unnamed and "gamma" is unused, so the closed model is the only ground left for refusing
  // this name.
  EXPECT_EQ(evaluate(m, "setName(z, \"gamma\")"), kModelingOnly);
}

TEST_F(ExpressionMembersTest, ReadingValuesGivesNumbersRangesAndValueObjects) {
  VModule& m = build();
  // Asked before closing, since the same expression gives a number once the model is closed.
  EXPECT_EQ(evaluate(m, "x.value"), kPausedOrStopped);
  apiCheckedClose(&solver());
  const HeldValue boolean = value(m, "x.value");
  EXPECT_TRUE(boolean.get().isInt());  // 0, never false
  EXPECT_EQ(boolean.get().asInt(), 0);
  // The range 2..5 includes its end but an interval stores the end excluded, so it reads back as
  // 2...6. A boolean set to true reads back as 1, and a constant has a value without being
  // assigned. An external function has none, which is an error and not nil.
  expectCases(m, {
                     {"setValue(x, true)", "nil"},
                     {"x.value", "1"},
                     {"setValue(f, 3)", "nil"},
                     {"f.value", "3"},
                     {"setValue(t, 2..5)", "nil"},
                     {"t.value", "2...6"},
                     {"k.value", "3"},
                     {"ext.value", "error: This expression doesn't have any value"},
                 });
  // The integer 3 was assigned to f and prints as "3", so the text alone cannot show that the
  // decision kept its double type.
  EXPECT_TRUE(value(m, "f.value").get().isDouble());

  // The array remembers the current generation; the collection of a
  // decision remembers 0 and the solution through which it is set.
  VHandle& handle = optimizer->handle();
  // The held value must outlive the reference taken from it below, because that reference points
  // into the object it keeps alive.
  const HeldValue array = value(m, "a.value");
  ASSERT_TRUE(array.get().isInstanceOf(&vorlan->vnClass(VnClass::Array)));
  const auto& arrayObject = *static_cast<VArray*>(array.get().asReference());
  EXPECT_EQ(arrayObject.generation(), handle.generation());
  // The value object keeps the solver's own array value, the same one the checked API returns for
  // this index, and not a copy of the elements.
  EXPECT_EQ(arrayObject.array(), apiCheckedSolutionArrayValue(&solution(), index(m, "a")));
  EXPECT_EQ(&arrayObject.handle(), &handle);

  const HeldValue collection = value(m, "l.value");
  ASSERT_TRUE(collection.get().isInstanceOf(&vorlan->vnClass(VnClass::Collection)));
  const auto& collectionObject = *static_cast<VCollection*>(collection.get().asReference());
  EXPECT_EQ(collectionObject.generation(), 0u);
  // The solution pointer is checked here because assigning to a decision's collection goes through
  // it.
  EXPECT_EQ(collectionObject.solution(), &solution());
  EXPECT_EQ(collectionObject.expression(), index(m, "l"));
  EXPECT_EQ(collectionObject.collection(), apiCheckedSolutionCollectionValue(&solution(), index(m, "l")));
}

TEST_F(ExpressionMembersTest, ACollectionThatIsNoDecisionRemembersTheGeneration) {
  // s is computed from l, so it is a collection that cannot be set directly. That separates it
  // from the list decision of the previous test, whose object remembers generation 0.
  VModule& m =
      load("m", "function build() { l <- list(4); s <- intersection(l, l); x <- bool(); minimize x; }");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  apiCheckedClose(&solver());
  const HeldValue collection = value(m, "s.value");
  ASSERT_TRUE(collection.get().isInstanceOf(&vorlan->vnClass(VnClass::Collection)));
  const auto& object = *static_cast<VCollection*>(collection.get().asReference());
  // The generation is read after the value was made, so this also shows that reading a value does
  // not move it on.
  EXPECT_EQ(object.generation(), optimizer->handle().generation());
  EXPECT_EQ(object.expression(), index(m, "s"));
}

TEST_F(ExpressionMembersTest, AssigningValuesFollowsTheValueKind) {
  VModule& m = build();
  apiCheckedClose(&solver());
  // The solution's own readers take unsigned indices while the API hands out signed ones. The
  // casts are done once here, as the indices do not change during the steps.
  const auto l = static_cast<std::uint32_t>(index(m, "l"));
  const auto t = static_cast<std::uint32_t>(index(m, "t"));
  const auto o = static_cast<std::uint32_t>(index(m, "o"));
  // Reads the list straight from the solution, so a mistake in the value member cannot hide one in
  // the assignment. Each value is followed by a space: 2, 0, 3 becomes "2 0 3 ", and an empty list
  // is the empty text.
  const auto listText = [&] {
    const BCollection* collection = solution().collectionValue(l);
    std::string text;
    for (std::uint32_t i = 0; i < collection->count(); ++i) text += std::to_string(collection->get(i)) + " ";
    return text;
  };
  // Gives the stored bounds with the end excluded, t first and then o: t set to 2..5 while o is
  // untouched reads "2 6, 0 0".
  const auto intervalText = [&] {
    const BInterval* interval = solution().intervalValue(t);
    const BInterval* optional = solution().intervalValue(o);
    return std::to_string(interval->start) + " " + std::to_string(interval->end) + ", " +
           std::to_string(optional->start) + " " + std::to_string(optional->end);
  };
  // The refusals quote the expression's text, so it is taken from the program before the steps run
  // and not written out in the table.
  const std::string xText = evaluate(m, "x");
  // The steps share one solution, and the list and both intervals are checked after each of them.
  // A step on one decision therefore also shows that the others did not move.
  struct Step {
    const char* statement;
    std::string result;
    std::string list;       // the list's values afterwards
    std::string intervals;  // the bounds of t and o afterwards
  };
  // In {5: 3, 9: true} the true counts as 1, giving "3 1 ". A map refused halfway does not bring
  // the old list back: after {0: 3, 1: "a"} and after {0, 7} the list is empty, although 3 and 0
  // were valid. A refused interval differs: t keeps 2 6 when it rejects the void range.
  const Step steps[] = {
      {"setValue(l, {2, 0, 3})", "nil", "2 0 3 ", "0 0, 0 0"},
      // Keys are ignored: the values come in the map's order.
      {"setValue(l, {5: 3, 9: true})", "nil", "3 1 ", "0 0, 0 0"},
      {"setValue(l, {0: 3, 1: \"a\"})",
       "error: Collections (list, set) can only contain integers but a value of type 'String' was found.", "",
       "0 0, 0 0"},
      {"setValue(l, {1, 2})", "nil", "1 2 ", "0 0, 0 0"},
      {"setValue(l, {})", "nil", "", "0 0, 0 0"},
      {"setValue(l, {0, 7})", "error: Value 7 is out of range (must be in [0..4)).", "", "0 0, 0 0"},
      {"setValue(t, 2..5)", "nil", "", "2 6, 0 0"},
      {"setValue(o, 3..4)", "nil", "", "2 6, 3 5"},
      // Every void range is the interval (1, 0), which only an optional
      // interval accepts.
      {"setValue(o, 5..2)", "nil", "", "2 6, 1 0"},
      {"setValue(t, 9..0)", "error: Cannot set a decision outside of its bounds", "", "2 6, 1 0"},
      {"setValue(x, \"s\")", "error: Cannot set value of expression " + xText + " to 'String' value.", "",
       "2 6, 1 0"},
      {"setValue(x, nil)", "error: Cannot set value of expression " + xText + " to 'nil' value.", "",
       "2 6, 1 0"},
      {"setValue(c, 1)", "error: Only decisions can be set.", "", "2 6, 1 0"},
      {"setValue(f, 2.5)", "nil", "", "2 6, 1 0"},
  };
  for (const Step& step : steps) {
    // Taken anew for each step, so the check below measures this statement alone.
    const std::uint64_t before = optimizer->handle().generation();
    EXPECT_EQ(evaluate(m, step.statement), step.result) << step.statement;
    EXPECT_EQ(listText(), step.list) << step.statement;
    EXPECT_EQ(intervalText(), step.intervals) << step.statement;
    // Bumped before the value is looked at, even when it is refused.
    EXPECT_EQ(optimizer->handle().generation(), before + 1) << step.statement;
  }
  // 2.5 has an exact binary form, so comparing doubles with equality is sound here.
  EXPECT_EQ(solution().doubleValue(static_cast<std::uint32_t>(index(m, "f"))), 2.5);
  // An integer given to a float decision is converted: 3 is stored and read back as the double
  // 3.0.
  ASSERT_EQ(evaluate(m, "setValue(f, 3)"), "nil");
  EXPECT_TRUE(value(m, "f.value").get().isDouble());
  EXPECT_EQ(value(m, "f.value").get().asDouble(), 3.0);
  // An integer decision takes a double through the double setter's rules.
  EXPECT_EQ(evaluate(m, "setValue(z, 2.5)"),
            "error: Cannot use this method. Expression of type integer but double was expected.");
}

TEST_F(ExpressionMembersTest, AssigningNeedsTheStoppedStateAndChangesNothingBefore) {
  VModule& m = build();
  const std::uint64_t before = optimizer->handle().generation();
  // The state check comes before the generation is moved. This is unlike the refused values of the
  // previous test, where the state was right and the generation rose by one even though the
  // assignment failed.
  EXPECT_EQ(evaluate(m, "setValue(x, 1)"), kPausedOrStopped);
  EXPECT_EQ(optimizer->handle().generation(), before);
}

TEST_F(ExpressionMembersTest, ContextIsThatOfAnExternalFunction) {
  VModule& m = build();
  const std::int32_t ext = index(m, "ext");
  // Asked on the open model: unlike value, context does not need the paused or stopped state.
  const HeldValue context = value(m, "ext.context");
  ASSERT_TRUE(context.get().isInstanceOf(&vorlan->vnClass(VnClass::ExternalContext)));
  const auto& object = *static_cast<VExternalContext*>(context.get().asReference());
  // The object refers to the attributes the solver keeps for this function, so it is the same
  // pointer as the API's and not a copy.
  EXPECT_EQ(object.attributes(), apiCheckedExpressionAttributes(&solver(), ext));
  EXPECT_EQ(object.expression(), ext);
  EXPECT_EQ(&object.handle(), &optimizer->handle());
  EXPECT_EQ(evaluate(m, "x.context"),
            "error: Cannot use this method. The expression doesn't support attributes.");
}

TEST_F(ExpressionMembersTest, StatementsAddObjectivesAndConstraints) {
  VModule& m = build();
  // build() has already run "minimize z", so the count is taken as a base and the new objectives
  // are expected after it.
  const std::int32_t objectives = apiCheckedObjectiveCount(&solver());
  const std::string lText = evaluate(m, "l");
  expectCases(m, {
                     {"objective(x)", "nil"},
                     {"maxObjective(f)", "nil"},
                     {"constrain(y)", "nil"},
                 });
  // An ASSERT because the following lines use positions objectives and objectives + 1, which exist
  // only if both statements added one. Objectives keep the order of their statements; direction 0
  // is minimize and 1 is maximize.
  ASSERT_EQ(apiCheckedObjectiveCount(&solver()), objectives + 2);
  EXPECT_EQ(apiCheckedObjective(&solver(), objectives), index(m, "x"));
  EXPECT_EQ(apiCheckedObjectiveDirection(&solver(), objectives), 0);
  EXPECT_EQ(apiCheckedObjective(&solver(), objectives + 1), index(m, "f"));
  EXPECT_EQ(apiCheckedObjectiveDirection(&solver(), objectives + 1), 1);
  EXPECT_TRUE(apiCheckedIsConstraint(&solver(), index(m, "y")));
  // z is an integer, so it can be an objective but not a constraint. rfind with position 0 tests
  // for a prefix; only the start and the reason are compared, leaving the expression text in
  // between free.
  const std::string constrainZ = evaluate(m, "constrain(z)");
  EXPECT_EQ(constrainZ.rfind("error: Cannot constraint ", 0), 0u) << constrainZ;
  EXPECT_NE(constrainZ.find("only boolean expressions can be constrained"), std::string::npos) << constrainZ;
  const std::string objectiveL = evaluate(m, "objective(l)");
  EXPECT_EQ(objectiveL.rfind("error: Cannot add ", 0), 0u) << objectiveL;
  EXPECT_NE(objectiveL.find("only boolean, integer or double expressions can be objectives."),
            std::string::npos)
      << objectiveL;
  // Other statement codes are declined.
  const HeldValue x = value(m, "x");
  // Called on the class's operation directly with a code that none of the program's statements
  // here use. It must return false and not throw.
  EXPECT_FALSE(vorlan->vnClass(VnClass::Expression).ops().modify(x.get().asReference(), 3));
  // Still two more than the base: neither the refused objective(l) nor the declined code added an
  // objective.
  EXPECT_EQ(apiCheckedObjectiveCount(&solver()), objectives + 2);
  apiCheckedClose(&solver());
  // x is boolean, so its type would be accepted; only the closed model stands in the way.
  EXPECT_EQ(evaluate(m, "constrain(x)"), kModelingOnly);
}

TEST_F(ExpressionMembersTest, LinkAndUnaryPlusKeepTheObjectAndAssignmentIsRefused) {
  VModule& m = build();
  const HeldValue x = value(m, "x");
  // The comparison is of the objects: unary plus hands back the very expression object it was
  // given and builds no new one.
  EXPECT_EQ(value(m, "+x").get(), x.get());
  EXPECT_EQ(value(m, "linked(x)").get(), x.get());
  EXPECT_EQ(
      evaluate(m, "assigned(x)"),
      "error: Cannot use the assignment operator '=' on type 'vorlan.VnExpression'. Try to use the link "
      "operator '<-' instead.");
}

// Expressions order by index alone; objects of other classes by their class.
TEST_F(ExpressionMembersTest, CompareOrdersByIndexWhateverTheOptimizer) {
  // Only created, never made active, so own still belongs to the fixture's optimizer. The RefPtrs
  // hold the nodes and the second optimizer until the comparisons are done.
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  VModel& own = vorlan->activeModel();
  const RefPtr<VNode> a3(own.newNode(3));
  const RefPtr<VNode> a5(own.newNode(5));
  const RefPtr<VNode> b3(other->model().newNode(3));
  const CompareOp compare = vorlan->vnClass(VnClass::Expression).ops().compare;
  // The two nodes wrap index 3 of different optimizers and still compare equal, so a zero from
  // compare does not mean the same expression once several optimizers are in play.
  EXPECT_EQ(compare(a3.get(), b3.get()), 0);
  EXPECT_LT(compare(a3.get(), a5.get()), 0);
  EXPECT_GT(compare(a5.get(), b3.get()), 0);
  VModel& model = own;
  // Where the two class objects lie in memory can differ from run to run, so the expected sign is
  // worked out here. The addresses are compared as integers because < on unrelated pointers has no
  // guaranteed result.
  const bool expressionClassFirst =
      reinterpret_cast<std::uintptr_t>(a3->vclass()) < reinterpret_cast<std::uintptr_t>(model.vclass());
  EXPECT_EQ(compare(a3.get(), &model), expressionClassFirst ? -1 : 1);
}

TEST_F(ExpressionMembersTest, EveryMemberRefusesADeletedOptimizer) {
  VModule& m = build();
  // The global x still holds its object; only the optimizer behind it is gone.
  optimizer->handle().close();
  // The model was never closed, so x.value, x.isInt() and setValue would otherwise give the state
  // error. Getting kInvalid shows that validity is checked before the state. The bare "x" covers
  // the conversion to text.
  for (const char* expression : {"x.operator",
                                 "x.index",
                                 "x.operands",
                                 "x.nbOperands",
                                 "x.name",
                                 "x.value",
                                 "x.context",
                                 "x.isDecision()",
                                 "x.isConstraint()",
                                 "x.isObjective()",
                                 "x.isConstant()",
                                 "x.isViolated()",
                                 "x.isUndefined()",
                                 "x.isNamed()",
                                 "x.isInt()",
                                 "x.isDouble()",
                                 "x.isBool()",
                                 "x.isArray()",
                                 "x.isCollection()",
                                 "x.isInterval()",
                                 "x.isFunction()",
                                 "+x",
                                 "x",
                                 "linked(x)",
                                 "assigned(x)",
                                 "setValue(x, 1)",
                                 "setName(x, \"n\")",
                                 "objective(x)",
                                 "maxObjective(x)",
                                 "constrain(x)"}) {
    EXPECT_EQ(evaluate(m, expression), kInvalid) << expression;
  }
  // The name's type is checked first.
  EXPECT_EQ(evaluate(m, "setName(x, 3)"), "error: A value of type 'String' is expected but 'int' was found");
}

TEST_F(ExpressionMembersTest, QuestionsCheckTheirReceiver) {
  VClass& expressionClass = vorlan->vnClass(VnClass::Expression);
  // Native functions find their receiver in the slot just before the arguments. The single element
  // is the receiver, here a model in place of an expression, and arguments + 1 with count 0 is an
  // empty argument list.
  Value arguments[] = {Value::fromReference(&vorlan->activeModel())};
  // The three stand for questions that need different states. None has been set up here, so the
  // receiver's type must be checked before the model's state.
  for (const char* q : {"isDecision", "isBool", "isUndefined"}) {
    std::size_t member = 0;
    ASSERT_TRUE(expressionClass.findMember(modeler.intern(q), member)) << q;
    auto* function = static_cast<BuiltinFunction*>(expressionClass.memberFunction(member));
    Value out;
    try {
      function->entry()(&out, function, arguments + 1, 0);
      // Reached only when the call returns normally, which would otherwise let the test pass
      // without checking anything.
      ADD_FAILURE() << q << ": no error";
    } catch (const ModelerError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Function 'vorlan.") + q +
                                           "' cannot be applied on type 'vorlan.VnModel'. Type "
                                           "'vorlan.VnExpression' is expected.");
    }
  }
}

TEST_F(ExpressionMembersTest, MembersAreRegisteredInTableOrder) {
  const VClass& expressionClass = vorlan->vnClass(VnClass::Expression);
  const std::vector<std::string> properties = {"operator", "index", "operands", "nbOperands",
                                               "name",     "value", "context"};
  const std::vector<std::string> methods = {
      "isDecision", "isConstraint", "isObjective", "isConstant", "isViolated",   "isUndefined", "isNamed",
      "isInt",      "isDouble",     "isBool",      "isArray",    "isCollection", "isInterval",  "isFunction"};
  // An ASSERT because the loop indexes the two lists by member position; with more members than
  // the expected 7 + 14 = 21 it would read past the end of methods.
  ASSERT_EQ(expressionClass.memberCount(), properties.size() + methods.size());
  for (std::size_t i = 0; i < expressionClass.memberCount(); ++i) {
    // Properties come first, so position 6 is context and position 7 is methods[7 - 7],
    // isDecision.
    const bool isProperty = i < properties.size();
    const std::string& name = isProperty ? properties[i] : methods[i - properties.size()];
    EXPECT_EQ(expressionClass.memberName(i)->view(), name);
    EXPECT_EQ(expressionClass.member(i).kind, isProperty ? MemberKind::Property : MemberKind::Method) << name;
    // Only name and value can be assigned.
    EXPECT_EQ(expressionClass.member(i).setter != nullptr, name == "name" || name == "value") << name;
  }
}

}  // namespace
}  // namespace vorlan::optimizer_test
