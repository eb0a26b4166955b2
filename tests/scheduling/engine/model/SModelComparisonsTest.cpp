// The comparison factories: every decided answer and every built form, from
// the operands' domains, the tolerant float bounds they store, and the
// values of the built comparisons against the model layer's evaluator.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../SModelEvaluation.h"
#include "model/OperatorCodes.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SFactoryAnswerText.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolExprs.h"

namespace vorlan::sfactorytest {

using CmpPair = std::pair<std::string, std::string>;

// Each row builds its operands in the model it is handed and returns the actual answer's text
// beside the expected one. The rows walk through the outcomes of a comparison with a constant: an
// absent operand gives an absent answer, a decided comparison gives a constant or an answer tied
// to an optional operand, and an undecided one gives a built expression named by its class and
// arguments.
TEST(SModelComparisonsTest, ConstantFormsTable) {
  const std::vector<AnswerCase> cases = {
      {"eq absent", [](SModel& m) { return CmpPair{integerAnswer(m, m.createEqualConstant(absentIntVar(m), 3)), "absent"}; }},
      {"eq above range, optional", [](SModel& m) {
         // No value in 0..10 equals 11, yet x may still turn out absent, so a plain constant 0
         // would be wrong: the answer has value 0 and keeps x's presence open. The next row, with
         // a present operand, may answer with the constant itself.
         auto* x = intVar(m, true, 0, 10);
         return CmpPair{integerAnswer(m, m.createEqualConstant(x, 11)), optionalText(x, 0)};
       }},
      {"eq below range, present", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createEqualConstant(intVar(m, false, 0, 10), -1)), "const 0"};
       }},
      {"eq fixed present", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createEqualConstant(intVar(m, false, 4, 4), 4)), "const 1"};
       }},
      {"eq fixed optional", [](SModel& m) {
         // The value is certain, 4 == 4, but the presence is not, so the expected answer is 1 for
         // as long as x is present.
         auto* x = intVar(m, true, 4, 4);
         return CmpPair{integerAnswer(m, m.createEqualConstant(x, 4)), optionalText(x, 1)};
       }},
      {"eq enumerated", [](SModel& m) {
         auto* x = enumVar(m, false, 0, 5);
         return CmpPair{integerAnswer(m, m.createEqualConstant(x, 3)), "SBoolEnumEqCstExpr(" + name(x) + ",3)"};
       }},
      {"eq enumerated, value in a hole of the domain", [](SModel& m) {
         // The domain is 0, 1, 2, 4, 5, 6. The value 3 lies between its bounds but not in it, and
         // the row still expects a built expression: a hole does not decide the comparison when it
         // is created, only a value outside the bounds does.
         const SEnumDomain values = SEnumDomain::difference(SEnumDomain::range(0, 6), SEnumDomain::range(3, 3));
         auto* x = m.createEnumVarFromValues(values);
         return CmpPair{integerAnswer(m, m.createEqualConstant(x, 3)), "SBoolEnumEqCstExpr(" + name(x) + ",3)"};
       }},
      {"eq range", [](SModel& m) {
         auto* x = intVar(m, true, 0, 10);
         return CmpPair{integerAnswer(m, m.createEqualConstant(x, 5)), "SBoolIntegerEqCstExpr(" + name(x) + ",5)"};
       }},
      {"le absent", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createLessOrEqualConstant(absentIntVar(m), 3)), "absent"};
       }},
      {"le below", [](SModel& m) {
         // The smallest value, 4, already exceeds 3, so the comparison is false for each value of
         // x.
         auto* x = intVar(m, true, 4, 9);
         return CmpPair{integerAnswer(m, m.createLessOrEqualConstant(x, 3)), optionalText(x, 0)};
       }},
      {"le at max", [](SModel& m) {
         // The bound is inclusive: a maximum of 9 satisfies x <= 9, so equality at the top is
         // enough to decide true. One less, as in the row below, leaves 9 failing and 4..8
         // passing, and the expression has to be built.
         return CmpPair{integerAnswer(m, m.createLessOrEqualConstant(intVar(m, false, 4, 9), 9)), "const 1"};
       }},
      {"le built", [](SModel& m) {
         auto* x = intVar(m, false, 4, 9);
         return CmpPair{integerAnswer(m, m.createLessOrEqualConstant(x, 8)), "SBoolIntegerLeCstExpr(" + name(x) + ",8)"};
       }},
      {"ge absent", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createGreaterOrEqualConstant(absentIntVar(m), 3)), "absent"};
       }},
      {"ge above", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createGreaterOrEqualConstant(intVar(m, false, 4, 9), 10)), "const 0"};
       }},
      {"ge at min", [](SModel& m) {
         // This mirrors the maximum case: a minimum of 4 satisfies x >= 4, and since x is optional
         // the answer is 1 with x's presence.
         auto* x = intVar(m, true, 4, 9);
         return CmpPair{integerAnswer(m, m.createGreaterOrEqualConstant(x, 4)), optionalText(x, 1)};
       }},
      {"ge built", [](SModel& m) {
         auto* x = intVar(m, false, 4, 9);
         return CmpPair{integerAnswer(m, m.createGreaterOrEqualConstant(x, 5)), "SBoolIntegerGeCstExpr(" + name(x) + ",5)"};
       }},
      {"float le absent", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqualConstant(absentFloatVar(m), 3.0)), "absent"};
       }},
      {"float le above the widened bound", [](SModel& m) {
         // The bound 3.0 is relaxed upwards to about 3.00000006 before the test for false. The
         // minimum 3.0000001 lies just beyond it, so the answer is decided; a minimum of
         // 3.00000001 would not be enough.
         auto* x = floatVar(m, true, 3.0000001, 4);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqualConstant(x, 3.0)), optionalText(x, 0)};
       }},
      {"float le max at c is not below the lowered bound", [](SModel& m) {
         // Deciding true uses the bound moved the other way, to about 2.99999994. A maximum of
         // exactly 3 is not below that, so the expression is built although 3 <= 3 holds exactly.
         // The integer form decides the same situation at once.
         auto* x = floatVar(m, false, 2, 3);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqualConstant(x, 3.0)), "SBoolFloatLeCstExpr(" + name(x) + ")"};
       }},
      {"float le decided true", [](SModel& m) {
         // Here 2.9 is clearly under the lowered bound, so no expression is needed.
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqualConstant(floatVar(m, false, 2, 2.9), 3.0)), "const 1"};
       }},
      {"float ge absent", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatGreaterOrEqualConstant(absentFloatVar(m), 3.0)), "absent"};
       }},
      {"float ge below", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatGreaterOrEqualConstant(floatVar(m, false, 1, 2.9), 3.0)), "const 0"};
       }},
      {"float ge decided true", [](SModel& m) {
         // For >=, true needs a minimum above the raised bound: 3.0000001 is greater than about
         // 3.00000006.
         auto* x = floatVar(m, true, 3.0000001, 5);
         return CmpPair{integerAnswer(m, m.createFloatGreaterOrEqualConstant(x, 3.0)), optionalText(x, 1)};
       }},
      {"float ge min at c is not above the raised bound", [](SModel& m) {
         // A minimum equal to the constant stays within the tolerance, so this is built as well.
         // The text names only the operand; the stored bound is checked in
         // FloatFormsStoreTheWidenedBound.
         auto* x = floatVar(m, false, 3, 5);
         return CmpPair{integerAnswer(m, m.createFloatGreaterOrEqualConstant(x, 3.0)), "SBoolFloatGeCstExpr(" + name(x) + ")"};
       }},
  };
  checkAnswerTable(cases);
}

// With two variables the order of the checks matters: the same variable twice, then a present
// fixed side, which reduces to the constant form, then bounds that decide the answer, and last the
// general expression. Unlike the constant forms, bounds that decide the answer yield a constant
// only when both operands are present.
TEST(SModelComparisonsTest, TwoVariableFormsTable) {
  const std::vector<AnswerCase> cases = {
      {"eq same", [](SModel& m) {
         // A variable equals itself whatever its value, so only its presence is left open.
         auto* x = intVar(m, true, 0, 5);
         return CmpPair{integerAnswer(m, m.createEqual(x, x)), optionalText(x, 1)};
       }},
      {"eq y fixed", [](SModel& m) {
         auto* x = intVar(m, true, 0, 5);
         return CmpPair{integerAnswer(m, m.createEqual(x, intVar(m, false, 4, 4))), "SBoolIntegerEqCstExpr(" + name(x) + ",4)"};
       }},
      {"eq x fixed", [](SModel& m) {
         // Equality is symmetric, so a fixed left side gives the same constant form on y.
         auto* y = intVar(m, true, 0, 5);
         return CmpPair{integerAnswer(m, m.createEqual(intVar(m, false, 4, 4), y)), "SBoolIntegerEqCstExpr(" + name(y) + ",4)"};
       }},
      {"eq optional fixed y is no constant", [](SModel& m) {
         // Although y can only be 4, it may be absent. Rewriting to x == 4 would lose y's
         // presence, so the form that reads both variables is required.
         auto* x = intVar(m, false, 0, 5);
         auto* y = intVar(m, true, 4, 4);
         return CmpPair{integerAnswer(m, m.createEqual(x, y)), "SBoolBinaryIntegerEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"eq disjoint present", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createEqual(intVar(m, false, 0, 3), intVar(m, false, 4, 9))), "const 0"};
       }},
      {"eq disjoint optional", [](SModel& m) {
         // The ranges cannot meet, but x is optional. The result would have to follow the
         // operands' presences, so the general expression is built instead of a constant.
         auto* x = intVar(m, true, 0, 3);
         auto* y = intVar(m, false, 4, 9);
         return CmpPair{integerAnswer(m, m.createEqual(x, y)), "SBoolBinaryIntegerEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"eq both enumerated", [](SModel& m) {
         auto* x = enumVar(m, false, 0, 5);
         auto* y = enumVar(m, false, 0, 5);
         return CmpPair{answerOrError([&] { return integerAnswer(m, m.createEqual(x, y)); }),
                        "SBoolBinaryIntegerEnumEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"eq first enumerated", [](SModel& m) {
         auto* x = enumVar(m, false, 0, 5);
         auto* y = intVar(m, false, 0, 5);
         return CmpPair{answerOrError([&] { return integerAnswer(m, m.createEqual(x, y)); }),
                        "SBoolEnumIntegerEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"eq second enumerated", [](SModel& m) {
         // The operands change places in the expected text: the mixed expression takes the
         // enumerated variable first, whichever side it was passed on.
         auto* x = intVar(m, false, 0, 5);
         auto* y = enumVar(m, false, 0, 5);
         return CmpPair{answerOrError([&] { return integerAnswer(m, m.createEqual(x, y)); }),
                        "SBoolEnumIntegerEqExpr(" + name(y) + "," + name(x) + ")"};
       }},
      {"eq built", [](SModel& m) {
         auto* x = intVar(m, false, 0, 5);
         auto* y = intVar(m, true, 3, 9);
         return CmpPair{integerAnswer(m, m.createEqual(x, y)), "SBoolBinaryIntegerEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"le same", [](SModel& m) {
         auto* x = intVar(m, false, 0, 5);
         return CmpPair{integerAnswer(m, m.createLessOrEqual(x, x)), "const 1"};
       }},
      {"le y fixed", [](SModel& m) {
         auto* x = intVar(m, false, 0, 9);
         return CmpPair{integerAnswer(m, m.createLessOrEqual(x, intVar(m, false, 7, 7))), "SBoolIntegerLeCstExpr(" + name(x) + ",7)"};
       }},
      {"le x fixed", [](SModel& m) {
         // Moving the fixed side across turns 3 <= y into y >= 3, hence the other expression
         // class.
         auto* y = intVar(m, false, 0, 9);
         return CmpPair{integerAnswer(m, m.createLessOrEqual(intVar(m, false, 3, 3), y)), "SBoolIntegerGeCstExpr(" + name(y) + ",3)"};
       }},
      {"le decided true", [](SModel& m) {
         // The largest x, 5, equals the smallest y, which is enough for <=.
         return CmpPair{integerAnswer(m, m.createLessOrEqual(intVar(m, false, 0, 5), intVar(m, false, 5, 9))), "const 1"};
       }},
      {"le decided false", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createLessOrEqual(intVar(m, false, 6, 9), intVar(m, false, 0, 5))), "const 0"};
       }},
      {"le optional is built", [](SModel& m) {
         // These are the bounds of the row that decided true; the optional x alone makes the
         // difference.
         auto* x = intVar(m, true, 0, 5);
         auto* y = intVar(m, false, 5, 9);
         return CmpPair{integerAnswer(m, m.createLessOrEqual(x, y)), "SBoolBinaryIntegerLeExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"lt same", [](SModel& m) {
         auto* x = intVar(m, true, 0, 5);
         return CmpPair{integerAnswer(m, m.createLess(x, x)), optionalText(x, 0)};
       }},
      {"lt y fixed", [](SModel& m) {
         // Strict comparisons have no constant form of their own here: over integers, x < 10
         // becomes x <= 9.
         auto* x = intVar(m, false, 0, 20);
         return CmpPair{integerAnswer(m, m.createLess(x, intVar(m, false, 10, 10))), "SBoolIntegerLeCstExpr(" + name(x) + ",9)"};
       }},
      {"lt x fixed", [](SModel& m) {
         // In the same way 3 < y becomes y >= 4, with the constant moved up by one and the side
         // exchanged.
         auto* y = intVar(m, false, 0, 20);
         return CmpPair{integerAnswer(m, m.createLess(intVar(m, false, 3, 3), y)), "SBoolIntegerGeCstExpr(" + name(y) + ",4)"};
       }},
      {"lt decided true", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createLess(intVar(m, false, 0, 4), intVar(m, false, 5, 9))), "const 1"};
       }},
      {"lt decided false at equal bounds", [](SModel& m) {
         // The smallest x, 5, is not below the largest y, 5, so touching bounds decide a strict
         // comparison as false.
         return CmpPair{integerAnswer(m, m.createLess(intVar(m, false, 5, 9), intVar(m, false, 0, 5))), "const 0"};
       }},
      {"lt built", [](SModel& m) {
         // With these bounds <= would already be true, but 5 < 5 fails while 0 < 5 holds, so <
         // stays undecided.
         auto* x = intVar(m, false, 0, 5);
         auto* y = intVar(m, false, 5, 9);
         return CmpPair{integerAnswer(m, m.createLess(x, y)), "SBoolBinaryIntegerLtExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"float eq same", [](SModel& m) {
         auto* x = floatVar(m, true, 0, 5);
         return CmpPair{integerAnswer(m, m.createFloatEqual(x, x)), optionalText(x, 1)};
       }},
      {"float eq within tolerance", [](SModel& m) {
         // Both sides are fixed and differ by 1e-8. They are too close to be called different, and
         // the factory does not answer a constant 1 either: the expression is left to settle it.
         auto* x = floatVar(m, false, 1.0, 1.0);
         auto* y = floatVar(m, false, 1.00000001, 1.00000001);
         return CmpPair{integerAnswer(m, m.createFloatEqual(x, y)), "SBoolBinaryFloatEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"float eq apart", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatEqual(floatVar(m, false, 1.0, 1.0), floatVar(m, false, 1.1, 1.1))), "const 0"};
       }},
      {"float eq apart but optional", [](SModel& m) {
         // The values are 0.1 apart, as in the row above, but an optional operand again rules out
         // the constant.
         auto* x = floatVar(m, true, 1.0, 1.0);
         auto* y = floatVar(m, false, 1.1, 1.1);
         return CmpPair{integerAnswer(m, m.createFloatEqual(x, y)), "SBoolBinaryFloatEqExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"float le same", [](SModel& m) {
         auto* x = floatVar(m, false, 0, 5);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(x, x)), "const 1"};
       }},
      {"float le y fixed", [](SModel& m) {
         auto* x = floatVar(m, false, 0, 5);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(x, floatVar(m, false, 3, 3))), "SBoolFloatLeCstExpr(" + name(x) + ")"};
       }},
      {"float le x fixed", [](SModel& m) {
         auto* y = floatVar(m, false, 0, 5);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(floatVar(m, false, 3, 3), y)), "SBoolFloatGeCstExpr(" + name(y) + ")"};
       }},
      {"float le decided true", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(floatVar(m, false, 0, 1), floatVar(m, false, 2, 3))), "const 1"};
       }},
      {"float le decided false", [](SModel& m) {
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(floatVar(m, false, 2, 3), floatVar(m, false, 0, 1))), "const 0"};
       }},
      {"float le built", [](SModel& m) {
         auto* x = floatVar(m, false, 0, 2);
         auto* y = floatVar(m, false, 1, 3);
         return CmpPair{integerAnswer(m, m.createFloatLessOrEqual(x, y)), "SBoolBinaryFloatLeExpr(" + name(x) + "," + name(y) + ")"};
       }},
      {"interval eq same", [](SModel& m) {
         auto* a = itv(m, true, 0, 5, 0, 10);
         return CmpPair{integerAnswer(m, m.createIntervalEqual(a, a)), optionalText(a, 1)};
       }},
      {"interval eq lengths apart", [](SModel& m) {
         // The start and end ranges are identical, so only the lengths, 2..3 against 5..8, can
         // prove that the intervals differ.
         auto* a = m.createIntervalVar(false, 0, 20, 0, 40, 2, 3);
         auto* b = m.createIntervalVar(false, 0, 20, 0, 40, 5, 8);
         return CmpPair{integerAnswer(m, m.createIntervalEqual(a, b)), "const 0"};
       }},
      {"interval eq lengths apart but optional", [](SModel& m) {
         auto* a = m.createIntervalVar(true, 0, 20, 0, 40, 2, 3);
         auto* b = m.createIntervalVar(false, 0, 20, 0, 40, 5, 8);
         // Only the class name is expected here, without operands.
         return CmpPair{answerOrError([&] { return integerAnswer(m, m.createIntervalEqual(a, b)); }),
                        std::string("SBoolBinaryIntervalEqExpr")};
       }},
  };
  checkAnswerTable(cases);
}

// A decided answer on an optional operand is a variable in its own right, fixed in value but open
// in presence. The shared constant 0 could not serve, because it would stay present when x becomes
// absent.
TEST(SModelComparisonsTest, OptionalFalseFollowsTheOperandsPresence) {
  SModel m;
  SIntegerVar* x = intVar(m, true, 0, 10);
  SIntegerVar* r = m.createEqualConstant(x, 11);
  ASSERT_NE(r, m.getIntegerConstant(0));
  EXPECT_FALSE(r->isPresenceFixed());
  EXPECT_EQ(r->getRange(), (SIntRange{0, 0}));
  // No propagate() call stands between this and the check: the answer's presence has to change
  // together with x's.
  x->setAbsent();
  EXPECT_TRUE(r->isAbsent());
}

// The tables compare texts that leave out the float bound, so this test reads it from the
// expression itself.
TEST(SModelComparisonsTest, FloatFormsStoreTheWidenedBound) {
  struct Row {
    double c;
    double up;
    double down;
  };
  // The tolerance is relative for the large constants and absolute for 0.5. For 1000 the bounds
  // are about 1000.00002 and 999.99998; for 0.5 they are 0.50000002 and 0.49999998.
  const double q = 1 - 2e-8;
  // For -1000 multiplication and division trade places: dividing by q moves a negative number
  // down, so the upper bound is -1000 * q, about -999.99998. Using the positive formula would
  // tighten the comparison instead of relaxing it.
  const std::vector<Row> rows = {{1000, 1000 / q, 1000 * q}, {0.5, 0.5 + 2e-8, 0.5 - 2e-8}, {-1000, -1000 * q, -1000 / q}};
  for (const Row& row : rows) {
    SModel m;
    // The range reaches well past each constant on both sides, so neither comparison is decided
    // and both expressions exist to be inspected.
    SFloatVar* x = floatVar(m, false, -5000, 5000);
    // The cast yields null for any other class, which the assertions below catch before the bound
    // is read.
    auto* le = dynamic_cast<SBoolFloatLeCstExpr*>(m.createFloatLessOrEqualConstant(x, row.c)->definingExpression());
    auto* ge = dynamic_cast<SBoolFloatGeCstExpr*>(m.createFloatGreaterOrEqualConstant(x, row.c)->definingExpression());
    ASSERT_NE(le, nullptr) << row.c;
    ASSERT_NE(ge, nullptr) << row.c;
    EXPECT_DOUBLE_EQ(le->c, row.up) << row.c;
    EXPECT_DOUBLE_EQ(ge->c, row.down) << row.c;
  }
}

}  // namespace vorlan::sfactorytest

namespace vorlan {

namespace smodel_comparisons_test {

using seval::EngineOperands;
using seval::Operand;
using seval::Timing;


// Float operands on a grid of quarters in [-3, 3], so that no two values lie
// within the comparisons' tolerance unless they are equal; absent one time
// in five.
Operand cmpEvalFloat(std::mt19937& rng) {
  std::uniform_int_distribution<int> quarter(-12, 12);
  // The presence is drawn first, and an absent operand draws no value, so changing this order
  // changes all later operands of a seeded run.
  if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) return seval::absentFloat();
  return seval::floatOperand(quarter(rng) / 4.0);
}

// One comparison written twice, once through the engine's factories and once as a node of the
// reference model. Both builders must use the same operand positions and the same constant, or the
// two values are not comparable.
struct CmpEvalCase {
  std::string name;
  seval::EngineBuild engine;
  seval::ReferenceBuild reference;
};

// The closures are returned and run later, so they capture c by value; a reference to the
// parameter would dangle.
std::vector<CmpEvalCase> cmpEvalIntegerCases(std::int64_t c) {
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  const std::string k = std::to_string(c);
  return {
      {"x == " + k, [c](SModel& m, E v) { return m.createEqualConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return t.node(op::kEq, {e[0], t.integer(c)}); }},
      {"x <= " + k, [c](SModel& m, E v) { return m.createLessOrEqualConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return t.node(op::kLeq, {e[0], t.integer(c)}); }},
      {"x >= " + k, [c](SModel& m, E v) { return m.createGreaterOrEqualConstant(v.integer(0), c); },
       [c](EvaluationTestModel& t, R e) { return t.node(op::kGeq, {e[0], t.integer(c)}); }},
      {"x == y", [](SModel& m, E v) { return m.createEqual(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return t.node(op::kEq, {e[0], e[1]}); }},
      {"x <= y", [](SModel& m, E v) { return m.createLessOrEqual(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return t.node(op::kLeq, {e[0], e[1]}); }},
      {"x < y", [](SModel& m, E v) { return m.createLess(v.integer(0), v.integer(1)); },
       [](EvaluationTestModel& t, R e) { return t.node(op::kLt, {e[0], e[1]}); }},
  };
}

std::vector<CmpEvalCase> cmpEvalFloatCases(double c) {
  using E = const EngineOperands&;
  using R = const std::vector<std::uint32_t>&;
  // std::to_string prints six decimals, so 0.25 appears as "x <= 0.250000" in the case name.
  const std::string k = std::to_string(c);
  return {
      {"x <= " + k, [c](SModel& m, E v) { return m.createFloatLessOrEqualConstant(v.real(0), c); },
       [c](EvaluationTestModel& t, R e) { return t.node(op::kLeq, {e[0], t.real(c)}); }},
      {"x >= " + k, [c](SModel& m, E v) { return m.createFloatGreaterOrEqualConstant(v.real(0), c); },
       [c](EvaluationTestModel& t, R e) { return t.node(op::kGeq, {e[0], t.real(c)}); }},
      {"x == y", [](SModel& m, E v) { return m.createFloatEqual(v.real(0), v.real(1)); },
       [](EvaluationTestModel& t, R e) { return t.node(op::kEq, {e[0], e[1]}); }},
      {"x <= y", [](SModel& m, E v) { return m.createFloatLessOrEqual(v.real(0), v.real(1)); },
       [](EvaluationTestModel& t, R e) { return t.node(op::kLeq, {e[0], e[1]}); }},
  };
}

TEST(SModelComparisonsEvaluation, IntegerComparisonsMatchTheModel) {
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may give other numbers in another one.
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<std::int64_t> constant(-7, 7);
  for (int round = 0; round < 40; ++round) {
    // Braced initialisers are evaluated from left to right, so operand 0 is drawn before operand
    // 1.
    const std::vector<Operand> ops = {seval::randomSmallInteger(rng), seval::randomSmallInteger(rng)};
    // The constant is drawn once per round and shared by the three constant cases. The list is a
    // temporary that the range-for keeps alive.
    for (const CmpEvalCase& c : cmpEvalIntegerCases(constant(rng))) {
      for (Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameIntegerValue(c.name, ops, timing, c.engine, c.reference));
      }
    }
  }
}

TEST(SModelComparisonsEvaluation, FloatComparisonsMatchTheModel) {
  std::mt19937 rng(4417);
  std::uniform_int_distribution<int> quarter(-12, 12);
  for (int round = 0; round < 40; ++round) {
    const std::vector<Operand> ops = {cmpEvalFloat(rng), cmpEvalFloat(rng)};
    // The constant comes from the same grid of quarters as the operands, so two numbers are equal
    // or at least 0.25 apart, far more than the tolerance.
    for (const CmpEvalCase& c : cmpEvalFloatCases(quarter(rng) / 4.0)) {
      for (Timing timing : seval::kAllTimings) {
        EXPECT_TRUE(seval::sameIntegerValue(c.name, ops, timing, c.engine, c.reference));
      }
    }
  }
}

}  // namespace smodel_comparisons_test

}  // namespace vorlan
