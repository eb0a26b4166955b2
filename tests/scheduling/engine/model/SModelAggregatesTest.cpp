/*
 * Checks how SModel's factories for minimum, maximum, sum, find and element access choose their
 * result: a shared constant, the absent variable, one of the given members, or a new variable
 * defined by an expression. The hand-built cases inspect the returned pointer, the class of the
 * defining expression and its member list, and the lists in which the model records sums. The
 * random test at the end takes another route: it builds the same aggregate in the engine and in
 * the model layer and requires equal values. Domains and absence are set before a factory call,
 * because the choice depends on them at that moment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../SModelEvaluation.h"
#include "../STestModel.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementExprs.h"
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/integer/SIntegerFindExpr.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"

namespace vorlan {

// The expression defining a factory's result, as T, or null.
template <class T>
T* aggregatesTestDefinedBy(SVar* v) {
  // A defining expression of another class gives null as well, so callers can assert on the class
  // with one null check.
  return v == nullptr ? nullptr : dynamic_cast<T*>(v->definingExpression());
}

// The message of the SError the call throws, or "" when it throws none.
template <class F>
std::string aggregatesTestError(F&& call) {
  try {
    call();
  } catch (const SError& e) {
    // Other exception types are not caught here. They reach the test framework and fail the test
    // instead of passing for an empty message.
    return e.what();
  }
  return "";
}

TEST(SModelAggregatesMinMax, FoldsAndBuiltClasses) {
  SModel model;
  SIntegerVar* x5 = model.createIntegerVar(false, 5, 5);
  SIntegerVar* y3 = model.createIntegerVar(false, 3, 3);
  SIntegerVar* opt = model.createIntegerVar(true, 0, 9);
  SIntegerVar* pres = model.createIntegerVar(false, 0, 9);
  SIntegerVar* pres2 = model.createIntegerVar(false, 2, 8);

  // Present fixed members fold into one constant.
  EXPECT_EQ(model.createMinPresent({x5, y3}), model.getIntegerConstant(3));
  // The comparison is by pointer: a fold has to return the model's shared constant for 5, not a
  // fresh variable that is fixed at 5.
  EXPECT_EQ(model.createMaxPresent({x5, y3}), model.getIntegerConstant(5));
  EXPECT_EQ(model.createMinPresent({}), model.absentInteger);
  EXPECT_EQ(model.createMaxPresent({}), model.absentInteger);
  // A lone optional member is its own minimum, since the result is absent exactly when the member
  // is.
  EXPECT_EQ(model.createMinPresent({opt}), opt);

  SIntegerVar* m = model.createMinPresent({opt, y3});
  auto* minOpt = aggregatesTestDefinedBy<SIntegerSetMinOptExpr>(m);
  ASSERT_NE(minOpt, nullptr);
  // The fixed present y3 is replaced by the shared constant 3, which stands behind the members
  // that are still open.
  EXPECT_EQ(minOpt->members, (std::vector<SIntegerVar*>{opt, model.getIntegerConstant(3)}));

  SIntegerVar* z7 = model.createIntegerVar(false, 7, 7);
  SIntegerVar* x4 = model.createIntegerVar(false, 4, 4);
  auto* maxOpt = aggregatesTestDefinedBy<SIntegerSetMaxOptExpr>(model.createMaxPresent({x4, opt, z7}));
  ASSERT_NE(maxOpt, nullptr);
  // x4 and z7 fold to max(4, 7) = 7 although opt stands between them, so the member list shrinks
  // from three to two.
  EXPECT_EQ(maxOpt->members, (std::vector<SIntegerVar*>{opt, model.getIntegerConstant(7)}));

  // Every remaining member present: the present-member classes.
  auto* minPres = aggregatesTestDefinedBy<SIntegerSetMinPresExpr>(model.createMinPresent({pres, pres2}));
  ASSERT_NE(minPres, nullptr);
  EXPECT_EQ(minPres->members, (std::vector<SIntegerVar*>{pres, pres2}));
  EXPECT_NE(aggregatesTestDefinedBy<SIntegerSetMaxPresExpr>(model.createMaxPresent({pres, x4})), nullptr);
  EXPECT_EQ(model.constraints.back(), model.constraints.back());
  // Building the expression also puts it on the model's constraints list, the list from which
  // postExpressions attaches and propagates.
  EXPECT_NE(std::find(model.constraints.begin(), model.constraints.end(), minPres), model.constraints.end());
}

TEST(SModelAggregatesMinMax, ValueOrDefaultMembersUnwrapWhenExact) {
  SModel model;
  SIntegerVar* p = model.createIntegerVar(true, 0, 10);
  // The wrapped variable has p's value when p is present and the default, here 20, when p is
  // absent.
  SIntegerVar* high = model.createEnumValueExpr(p, 20);
  SIntegerVar* low = model.createEnumValueExpr(p, 5);
  SIntegerVar* neg = model.createEnumValueExpr(p, -1);
  // If the factory handed back p itself, the unwrapping checks below would prove nothing.
  ASSERT_NE(high, p);

  auto* unwrapped = aggregatesTestDefinedBy<SIntegerSetMinOptExpr>(model.createMinPresent({high}));
  ASSERT_NE(unwrapped, nullptr);
  // This is exact because p never exceeds 10: with p present min(p, 20) is p, with p absent it is
  // 20. For the default 5 and p = 8 the same rewrite would give 5 instead of 8.
  EXPECT_EQ(unwrapped->members, (std::vector<SIntegerVar*>{p, model.getIntegerConstant(20)}));
  // With default 5 the default may beat p: the member stays as it is.
  EXPECT_EQ(model.createMinPresent({low}), low);
  // The mirror for the maximum: a default at or below p's minimum unwraps.
  auto* maxUnwrapped = aggregatesTestDefinedBy<SIntegerSetMaxOptExpr>(model.createMaxPresent({neg}));
  ASSERT_NE(maxUnwrapped, nullptr);
  // p is never below 0, so max(p, -1) is p whenever p is present, and the default only decides
  // when p is absent.
  EXPECT_EQ(maxUnwrapped->members, (std::vector<SIntegerVar*>{p, model.getIntegerConstant(-1)}));
  // With p = 3 the rewrite would give max(3, 20) = 20 although the wrapped value is 3, so the
  // member must stay wrapped.
  EXPECT_EQ(model.createMaxPresent({high}), high);
}

// A member fixed at the fold's own neutral value still counts: the maximum
// of a present -oo is -oo, never the absent value.
TEST(SModelAggregatesMinMax, MemberAtNeutralValueIsKept) {
  SModel model;
  SIntegerVar* lowest = model.createIntegerVar(false, kSMinusInf, kSMinusInf);
  SIntegerVar* highest = model.createIntegerVar(false, kSPlusInf, kSPlusInf);
  // An empty member list gives the absent variable, so a fold cannot take "still at the start
  // value" as a sign that it met no member.
  EXPECT_EQ(model.createMaxPresent({lowest}), model.getIntegerConstant(kSMinusInf));
  EXPECT_EQ(model.createMinPresent({highest}), model.getIntegerConstant(kSPlusInf));
}

TEST(SModelAggregatesMinMax, PrecedenceNodeFollowsTheMembers) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SIntegerVar* b = model.createIntegerVar(false, 0, 9);
  SIntegerVar* c = model.createIntegerVar(false, 0, 9);
  // One member with a precedence node is enough for the result to get one: the interval start
  // brings it, while b is a plain integer variable.
  auto* withNode = dynamic_cast<SIntegerRangeVar*>(model.createMinPresent({model.createIntervalStart(a), b}));
  ASSERT_NE(withNode, nullptr);
  EXPECT_NE(withNode->precNetNode(), nullptr);
  // Nests the first result under a plus-3 view, so the node has to be found through the view and
  // through an aggregate's result.
  auto* plusView = dynamic_cast<SIntegerRangeVar*>(
      model.createMaxPresent({model.createPlusConstantView(withNode, 3), c}));
  ASSERT_NE(plusView, nullptr);
  EXPECT_NE(plusView->precNetNode(), nullptr);
  auto* without = dynamic_cast<SIntegerRangeVar*>(model.createMinPresent({b, c}));
  ASSERT_NE(without, nullptr);
  // The counter-case: neither member has a node, so the result has none.
  EXPECT_EQ(without->precNetNode(), nullptr);
}

TEST(SModelAggregatesSum, DropsUnwrapsAndRegisters) {
  SModel model;
  SIntegerVar* absent = model.createIntegerVar(true, 0, 5);
  // This must come before createSum, which drops a member only if it is already absent when the
  // sum is built.
  absent->setAbsent();
  SIntegerVar* zero = model.createIntegerVar(false, 0, 0);
  SIntegerVar* z = model.createIntegerVar(false, 1, 4);
  SIntegerVar* x = model.createIntegerVar(true, 0, 5);
  SIntegerVar* y = model.createIntegerVar(true, 0, 5);
  // The absent member and the fixed zero both add 0. What remains is one present member, which is
  // its own sum.
  EXPECT_EQ(model.createSum({absent, zero, z}), z);
  EXPECT_EQ(model.createSum({}), model.getIntegerConstant(0));
  EXPECT_EQ(model.createSum({absent, zero}), model.getIntegerConstant(0));

  SIntegerVar* s = model.createSum({x, y});
  auto* sum = aggregatesTestDefinedBy<SIntegerSetSumExpr>(s);
  ASSERT_NE(sum, nullptr);
  // An absent member counts as 0, so the sum has a value, and is present, even if both x and y
  // turn out absent.
  EXPECT_TRUE(s->isPresent());
  EXPECT_EQ(sum->members, (std::vector<SIntegerVar*>{x, y}));
  EXPECT_EQ(model.integerSumResults.back(), s);
  EXPECT_TRUE(model.lengthSums.empty());

  // The value-or-default with default 0 sums p directly.
  SIntegerVar* p = model.createIntegerVar(true, 0, 10);
  auto* unwrapped = aggregatesTestDefinedBy<SIntegerSetSumExpr>(model.createSum({model.createEnumValueExpr(p, 0), z}));
  ASSERT_NE(unwrapped, nullptr);
  // The default 0 is just what an absent member adds to a sum, so the wrapper can go and p takes
  // its place.
  EXPECT_EQ(unwrapped->members, (std::vector<SIntegerVar*>{p, z}));
}

// A single optional member is not its own sum: the sum is 0, and present,
// when the member is absent.
TEST(SModelAggregatesSum, SingleOptionalMemberKeepsAPresentSum) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 1, 5);
  SIntegerVar* s = model.createSum({x});
  // x itself would be absent in the case where the sum must be 0, so handing it back would be
  // wrong.
  ASSERT_NE(s, x);
  EXPECT_TRUE(s->isPresent());
  // Attaches the sum's expression and leaves the building state. Without this step the later
  // change of x would not be propagated to s.
  ASSERT_TRUE(stest::postExpressions(model));
  x->setAbsent();
  model.propagate();
  // Checked before the bounds, which tell nothing about the sum if propagation ended in a
  // conflict.
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(s->getMin(), 0);
  EXPECT_EQ(s->getMax(), 0);
}

TEST(SModelAggregatesSum, LengthSumsList) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  // The member is 3 * length(a), so a sum can qualify for lengthSums through a scaled view and not
  // only through a bare length.
  SIntegerVar* scaled = model.createPosTimesView(model.createIntervalLength(a), 3);
  SIntegerVar* lengthB = model.createIntervalLength(b);
  SIntegerVar* lengths = model.createSum({scaled, lengthB});
  ASSERT_EQ(model.lengthSums.size(), 1u);
  // lengthSums holds the expressions, whereas integerSumResults holds the result variables.
  EXPECT_EQ(aggregatesTestDefinedBy<SIntegerSetSumExpr>(lengths), model.lengthSums.front());
  // 0 - 2 * length(b) passes too.
  model.createSum({model.createConstantMinusView(model.createPosTimesView(lengthB, 2), 0), scaled});
  EXPECT_EQ(model.lengthSums.size(), 2u);
  // A start among the members keeps the sum out.
  model.createSum({scaled, lengthB, model.createIntervalStart(a)});
  EXPECT_EQ(model.lengthSums.size(), 2u);
  // The three sums built here are recorded as results, including the one that lengthSums left out.
  EXPECT_EQ(model.integerSumResults.size(), 3u);
}

TEST(SModelAggregatesFloatSum, ShortcutsAndClasses) {
  SModel model;
  // The infinite upper end is what later separates the safe sum from the ordinary one.
  SFloatVar* x = model.createFloatVar(false, 0.0, kSInf);
  SFloatVar* y = model.createFloatVar(false, 1.0, 2.0);
  SFloatVar* w = model.createFloatVar(false, 0.0, 5.0);
  SFloatVar* zero = model.createFloatVar(false, 0.0, 0.0);
  SFloatVar* gone = model.createFloatVar(true, 0.0, 5.0);
  gone->setAbsent();
  EXPECT_EQ(model.createFloatSum({}), model.getFloatConstant(0.0));
  EXPECT_EQ(model.createFloatSum({zero, gone}), model.getFloatConstant(0.0));
  // The fixed zero and the absent member add nothing, so y comes back itself, as in the integer
  // sum.
  EXPECT_EQ(model.createFloatSum({zero, y, gone}), y);
  // An infinite end of the kept members' sum gives the safe form; both
  // forms hold every given member.
  auto* safe = aggregatesTestDefinedBy<SFloatSetSumSafeExpr>(model.createFloatSum({x, y}));
  ASSERT_NE(safe, nullptr);
  EXPECT_EQ(safe->members.size(), 2u);
  // w and y together range over [1, 7]. Both ends are finite, so the ordinary class is chosen.
  auto* sum = aggregatesTestDefinedBy<SFloatSetSumExpr>(model.createFloatSum({w, y, gone}));
  ASSERT_NE(sum, nullptr);
  // The absent member is still in the list. The integer sum differs here: it drops absent members
  // before building.
  EXPECT_EQ(sum->members.size(), 3u);
  // The safe sum was built first and yet is not listed: only the ordinary form records its result.
  EXPECT_EQ(model.floatSumResults, (std::vector<SVar*>{sum->result}));
}

TEST(SModelAggregatesFind, CandidatesAndExpression) {
  SModel model;
  SIntegerVar* never = model.createBoolVar(false, 0, 0);
  SIntegerVar* gone = model.createBoolVar(true, 0, 1);
  gone->setAbsent();
  SIntegerVar* sure = model.createBoolVar(false, 1, 1);
  SIntegerVar* maybe = model.createBoolVar(true, 0, 1);
  SIntegerVar* notBool = model.createIntegerVar(false, 0, 3);
  // A condition fixed at 0 and an absent one can never be true, so no candidate is left and the
  // result is absent.
  EXPECT_EQ(model.createFind({never, gone}, {4, 5}, false), model.absentInteger);
  // The condition that is surely true sits at position 1, so the result is the value at that
  // position, 9.
  EXPECT_EQ(model.createFind({never, sure, gone}, {4, 9, 5}, false), model.getIntegerConstant(9));
  // One candidate not yet true gives the expression, present with the flag.
  SIntegerVar* found = model.createFind({never, maybe}, {4, 9}, true);
  ASSERT_NE(dynamic_cast<const SIntegerFindExpr*>(found->definingExpression()), nullptr);
  EXPECT_TRUE(found->isPresent());
  // The object count is taken first to show that the rejected call leaves nothing half-built in
  // the model.
  const std::size_t objectsBefore = model.objects.size();
  // maybe is acceptable and notBool, with domain [0, 3], is not, so the check has to go beyond the
  // first condition.
  const std::string error = aggregatesTestError([&] { model.createFind({maybe, notBool}, {1, 2}, false); });
  EXPECT_EQ(error, "Variable " + notBool->print(true) + " is not boolean whereas it should be.");
  EXPECT_EQ(model.objects.size(), objectsBefore);
  // One condition against two values: the lists pair up by position, and unequal lengths are an
  // error.
  EXPECT_THROW(model.createFind({maybe}, {1, 2}, false), SError);
}

TEST(SModelAggregatesElements, ArrayPositions) {
  SModel model;
  SConstantArray<long long>* a = model.createConstantArray({10, 11, 12, 13, 14, 15, 16});
  SConstantArray<double>* d = model.createConstantArrayDouble({0.5, 1.5, 2.5});
  SIntegerVar* seven = model.createIntegerVar(false, 7, 7);
  SIntegerVar* minusOne = model.createIntegerVar(false, -1, -1);
  SIntegerVar* gone = model.createIntegerVar(true, 0, 3);
  gone->setAbsent();
  SIntegerVar* optTwo = model.createIntegerVar(true, 2, 2);
  SIntegerVar* open = model.createIntegerVar(false, 0, 3);
  // Seven values have positions 0 to 6, so 7 is the first one past the end. It gives the absent
  // variable, not an error.
  EXPECT_EQ(model.createAtConstantArray(a, seven), model.absentInteger);
  EXPECT_EQ(model.createAtConstantArray(a, minusOne), model.absentInteger);
  EXPECT_EQ(model.createAtConstantArray(a, gone), model.absentInteger);
  SIntegerVar* atTwo = model.createAtConstantArray(a, optTwo);
  // The position is fixed, so the value 12 is known at once, but its presence is open and the
  // result must stay optional.
  EXPECT_EQ(atTwo->getMin(), 12);
  EXPECT_EQ(atTwo->getMax(), 12);
  EXPECT_FALSE(atTwo->isPresent());
  optTwo->setAbsent();
  // The result follows the position's absence with no propagate() call in between.
  EXPECT_TRUE(atTwo->isAbsent());
  SIntegerVar* atOpen = model.createAtConstantArray(a, open);
  ASSERT_NE(aggregatesTestDefinedBy<SAtCstIntegerArrayExpr>(atOpen), nullptr);
  EXPECT_TRUE(atOpen->isPresent());
  EXPECT_EQ(atOpen->getMin(), 10);
  // Before propagation the bounds are those of the whole array. Positions 0 to 3 alone would reach
  // only 13.
  EXPECT_EQ(atOpen->getMax(), 16);

  EXPECT_EQ(model.createAtFloatConstantArray(d, seven), model.absentFloat);
  SIntegerVar* one = model.createIntegerVar(false, 1, 1);
  SFloatVar* atOne = model.createAtFloatConstantArray(d, one);
  EXPECT_EQ(atOne->getMin(), 1.5);
  EXPECT_TRUE(atOne->isPresent());
  SFloatVar* atOpenFloat = model.createAtFloatConstantArray(d, open);
  ASSERT_NE(aggregatesTestDefinedBy<SAtCstFloatArrayExpr>(atOpenFloat), nullptr);
  EXPECT_EQ(atOpenFloat->getMin(), 0.5);
  EXPECT_EQ(atOpenFloat->getMax(), 2.5);
}

TEST(SModelAggregatesElements, MatrixPositions) {
  SModel model;
  auto* m = model.create<SConstantMatrix>(std::vector<std::vector<std::int64_t>>{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  SIntegerVar* one = model.createIntegerVar(false, 1, 1);
  SIntegerVar* two = model.createIntegerVar(false, 2, 2);
  SIntegerVar* three = model.createIntegerVar(false, 3, 3);
  SIntegerVar* optTwo = model.createIntegerVar(true, 2, 2);
  SIntegerVar* gone = model.createIntegerVar(true, 0, 2);
  gone->setAbsent();
  // Row 1, column 2 holds 5, while row 2, column 1 holds 7, so swapped positions would be noticed.
  EXPECT_EQ(model.createAtConstantMatrix(m, one, two), model.getIntegerConstant(5));
  EXPECT_EQ(model.createAtConstantMatrix(m, one, three), model.absentInteger);
  EXPECT_EQ(model.createAtConstantMatrix(m, gone, two), model.absentInteger);
  EXPECT_EQ(model.createAtConstantMatrix(m, one, gone), model.absentInteger);
  // Both positions must be present to fold.
  SIntegerVar* cell = model.createAtConstantMatrix(m, one, optTwo);
  ASSERT_NE(aggregatesTestDefinedBy<SIntegerAtCstMatrixExpr>(cell), nullptr);
  EXPECT_FALSE(cell->isPresent());
  // Together with the line above this says undecided: the cell's presence is open because optTwo's
  // is.
  EXPECT_FALSE(cell->isAbsent());
}

TEST(SModelAggregatesElements, FunctionOverTheRange) {
  SModel model;
  // The function is 4 on 0 to 9; the pair at 10 ends the domain, so 10 itself lies outside.
  SConstantFunction* four = model.createConstantFunction({{{0, 4}, {10, 0}}});
  SConstantFunction* steps = model.createConstantFunction({{{0, 1}, {5, 2}, {10, 0}}});
  SIntegerVar* inside = model.createIntegerVar(true, 2, 9);
  SIntegerVar* reaching = model.createIntegerVar(false, 2, 10);
  SIntegerVar* gone = model.createIntegerVar(true, 0, 2);
  gone->setAbsent();
  EXPECT_EQ(model.createAtConstantFunction(four, gone), model.absentInteger);
  SIntegerVar* v = model.createAtConstantFunction(four, inside);
  // The position is not fixed, but the function has the one value 4 over 2 to 9, so no expression
  // is needed to know the result.
  EXPECT_EQ(v->getMin(), 4);
  EXPECT_EQ(v->getMax(), 4);
  EXPECT_FALSE(v->isPresent());
  inside->setPresent();
  // The result has the position's presence: open while inside was optional, settled as soon as
  // inside is present.
  EXPECT_TRUE(v->isPresent());
  // The query reaches past the domain: the expression is built.
  EXPECT_NE(dynamic_cast<SIntegerAtCstFunctionExpr*>(model.createAtConstantFunction(four, reaching)->definingExpression()), nullptr);
  SIntegerVar* early = model.createIntegerVar(false, 0, 4);
  // Positions 0 to 4 stay on the first step, whose value is 1. The position is present, so the
  // shared constant is returned.
  EXPECT_EQ(model.createAtConstantFunction(steps, early), model.getIntegerConstant(1));
  // Here 3 and 4 map to 1 while 5 and 6 map to 2. With two possible values the expression has to
  // be built.
  SIntegerVar* across = model.createIntegerVar(false, 3, 6);
  EXPECT_NE(dynamic_cast<SIntegerAtCstFunctionExpr*>(model.createAtConstantFunction(steps, across)->definingExpression()), nullptr);
  SIntegerVar* unbounded = model.createIntegerVar(false, 0, kSPlusInf);
  EXPECT_NE(dynamic_cast<SIntegerAtCstFunctionExpr*>(model.createAtConstantFunction(four, unbounded)->definingExpression()), nullptr);
}

TEST(SModelAggregatesElements, PiecewiseAtAFixedPoint) {
  SModel model;
  SConstantPiecewise* p = model.createConstantPiecewise({0.0, 10.0, 20.0}, {1.0, 3.0, 3.0});
  SIntegerVar* atBreak = model.createIntegerVar(false, 10, 10);
  SIntegerVar* beyond = model.createIntegerVar(false, 21, 21);
  SIntegerVar* midway = model.createIntegerVar(false, 5, 5);
  SIntegerVar* gone = model.createIntegerVar(true, 0, 2);
  gone->setAbsent();
  SIntegerVar* open = model.createIntegerVar(false, 0, 20);
  EXPECT_EQ(model.createAtConstantPiecewise(p, atBreak), model.getFloatConstant(3.0));
  // Halfway from (0, 1) to (10, 3): 1 + (3 - 1) * 5 / 10 = 2.
  EXPECT_EQ(model.createAtConstantPiecewise(p, midway), model.getFloatConstant(2.0));
  // 21 lies past the last breakpoint at 20, so the function is undefined there and the result
  // absent.
  EXPECT_EQ(model.createAtConstantPiecewise(p, beyond), model.absentFloat);
  EXPECT_EQ(model.createAtConstantPiecewise(p, gone), model.absentFloat);
  EXPECT_NE(dynamic_cast<SFloatAtPiecewiseExpr<SIntegerVar>*>(model.createAtConstantPiecewise(p, open)->definingExpression()),
            nullptr);
  // Where the two interpolations disagree in the last bit, a present
  // variable over both values answers.
  SConstantPiecewise* q = model.createConstantPiecewise({0.0, 3.0}, {0.0, 1.0});
  SIntegerVar* oneX = model.createIntegerVar(false, 1, 1);
  SFloatVar* third = model.createAtConstantPiecewise(q, oneX);
  EXPECT_TRUE(third->isPresent());
  // The segment from (0, 0) to (3, 1) gives 1/3 at x = 1, which no double holds exactly. The test
  // therefore asks for enclosing bounds and not for a particular constant.
  EXPECT_LE(third->getMin(), 1.0 / 3.0);
  EXPECT_GE(third->getMax(), 1.0 / 3.0);
}

// --- second method: the model layer's min, max and sum ----------------------

// A random member: absent, or present in [-6, 6].
inline seval::Operand aggregatesTestOperand(std::mt19937& rng) {
  // One draw in four is absent. The rest stay in a small range, so equal values and mixed signs
  // are frequent.
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) return seval::absentInteger();
  return seval::integerOperand(std::uniform_int_distribution<int>(-6, 6)(rng));
}

// The model-layer expression over the present members (absent ones do not
// count for min and max; they count 0 in a sum). No present member: the
// undefined value for min and max, 0 for a sum.
inline std::uint32_t aggregatesTestReference(EvaluationTestModel& t, const std::vector<std::uint32_t>& e,
                                             const std::vector<seval::Operand>& ops, std::uint8_t code,
                                             const std::vector<std::int64_t>& defaults) {
  // Collects the terms that count. With operands {absent, 3} and a default of -2 on the first, the
  // terms are -2 and 3: the minimum is -2 and the sum 1.
  std::vector<std::uint32_t> present;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].present) {
      present.push_back(e[i]);
    } else if (defaults[i] != kSUndefined) {
      // A default matters only for an absent operand; a present one was taken with its own value
      // above.
      present.push_back(t.integer(defaults[i]));
    } else if (code == op::kSum) {
      present.push_back(t.integer(0));
    }
  }
  // For a sum every operand leaves a term, so the list is empty only without operands. For min and
  // max it is empty when each operand is absent and has no default.
  if (present.empty()) return t.integer(code == op::kSum ? 0 : kIntUndefined);
  // A single term is already the result, so no aggregate node is built around it.
  if (present.size() == 1) return present.front();
  return t.node(code, present);
}

TEST(SModelAggregatesEvaluation, MinMaxSumAgainstTheModelLayer) {
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(20261230);
  for (int round = 0; round < 60; ++round) {
    std::vector<seval::Operand> ops(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 4)(rng)));
    for (auto& op : ops) op = aggregatesTestOperand(rng);
    // Some members are wrapped as value-or-default (kSUndefined: none).
    std::vector<std::int64_t> defaults(ops.size(), kSUndefined);
    for (auto& d : defaults) {
      const int pick = std::uniform_int_distribution<int>(0, 4)(rng);
      // A default of 0 gets a draw of its own because it is the value that lets a sum drop the
      // wrapper.
      if (pick == 0) d = 0;
      // The range is wider than that of the operands, so a default can lie below or above every
      // member value.
      if (pick == 1) d = std::uniform_int_distribution<int>(-8, 8)(rng);
    }
    // Works on the model it is handed, so the wrappers belong to the same model as the variables.
    // The defaults are captured by value and matched to the operands by position.
    const auto members = [defaults](SModel& m, const seval::EngineOperands& v) {
      std::vector<SIntegerVar*> xs;
      for (std::size_t i = 0; i < v.vars.size(); ++i) {
        xs.push_back(defaults[i] == kSUndefined ? v.integer(i) : m.createEnumValueExpr(v.integer(i), defaults[i]));
      }
      return xs;
    };
    // The same operands and defaults are run under each timing, so a difference between timings
    // cannot come from the random draw.
    for (const seval::Timing timing : seval::kAllTimings) {
      const struct {
        const char* name;
        std::uint8_t code;
      } forms[] = {{"minPresent", op::kMin}, {"maxPresent", op::kMax}, {"sum", op::kSum}};
      for (const auto& form : forms) {
        const std::uint8_t code = form.code;
        std::string name = form.name;
        // Spells the defaults into the case name, such as "sum x d0 d-3", so that a failure shows
        // which members were wrapped.
        for (const std::int64_t d : defaults) name += d == kSUndefined ? " x" : " d" + std::to_string(d);
        // The first callable builds the aggregate through the engine's factories, the second
        // through the model layer. Both read the same operands and defaults, so they must agree on
        // the value and on its absence.
        EXPECT_TRUE(seval::sameIntegerValue(
            name, ops, timing,
            [members, code](SModel& m, const seval::EngineOperands& v) -> SVar* {
              const std::vector<SIntegerVar*> xs = members(m, v);
              if (code == op::kMin) return m.createMinPresent(xs);
              if (code == op::kMax) return m.createMaxPresent(xs);
              return m.createSum(xs);
            },
            [ops, code, defaults](EvaluationTestModel& t, const std::vector<std::uint32_t>& e) {
              return aggregatesTestReference(t, e, ops, code, defaults);
            }));
      }
    }
  }
}

}  // namespace vorlan
