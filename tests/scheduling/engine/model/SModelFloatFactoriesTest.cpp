// Every float expression class built through the engine's factory that
// creates it (or, for the classes the translation constructs itself,
// directly): no SError is raised, the result's defining expression is of
// the class with its kind, the result is no decision, and the model posts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"
#include "scheduling/expressions/float/SFloatPowerExprs.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/float/SFloatTrigExprs.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"

namespace vorlan {
namespace sfloatfactories {

// The operands a row builds over: x optional in (0.5, 2), y present in
// (1, 3), z present in (-2, 4) (across 0), w present in (-1, +inf), b an
// optional boolean and i an integer in (0, 20).
struct Operands {
  SFloatVar* x;
  SFloatVar* y;
  SFloatVar* z;
  SFloatVar* w;
  SIntegerVar* b;
  SIntegerVar* i;
};

// One expected outcome: the name only labels failures, kind is compared with the expression's own
// exprKind, and build makes the operand expression in whatever model it is handed.
struct Row {
  std::string name;
  int kind;
  std::function<SFloatVar*(SModel&, const Operands&)> build;
  // Hides the class behind a plain function, so rows for different expression classes fit in one
  // vector.
  std::function<bool(const SExpr*)> isClass;
};

// T appears in no parameter, so each call must name it. That class is what the row expects as the
// defining expression, whichever factory build goes through.
template <class T>
Row row(std::string name, int kind, std::function<SFloatVar*(SModel&, const Operands&)> build) {
  // The cast also accepts a class derived from T, which is why the kind number is stored and
  // compared separately. A null pointer yields false.
  return {std::move(name), kind, std::move(build),
          [](const SExpr* e) { return dynamic_cast<const T*>(e) != nullptr; }};
}

// The direct route for classes that have no factory row here. It creates the expression, registers
// it in the model and only then reads its result, so the caller gets a variable just as it would
// from a factory.
template <class T, class... A>
SFloatVar* constructed(SModel& model, A... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e->result;
}

// Several classes appear more than once because different calls must end in the same expression. z
// * z and pow(z, 2) both become the square, and pow(z, -1) becomes 2.5 / z's class with kind 3.
// Dividing y by z, whose range crosses 0, is expected as a product of kind 2, while x / y with y
// in (1, 3) stays a division of kind 4.
std::vector<Row> rows() {
  using O = const Operands&;
  // The operand ranges choose the class, so changing them can break a row. The sum of x, y and z
  // expects kind 25, while swapping x for the unbounded w expects 26. Exponents split by sign and
  // by being whole: 2.5, -0.5, 3 and -2 give kinds 13, 14, 15 and 16.
  return {
      row<SFloatBinaryPlusExpr>("SFloatBinaryPlusExpr", 1, [](SModel& m, O o) { return m.createFloatPlus(o.x, o.y); }),
      row<SFloatBinaryTimesExpr>("SFloatBinaryTimesExpr", 2,
                                 [](SModel& m, O o) { return m.createFloatTimes(o.x, o.y); }),
      row<SFloatBinaryDivideExpr>("SFloatBinaryDivideExpr", 4,
                                  [](SModel& m, O o) { return m.createFloatDivide(o.x, o.y); }),
      row<SFloatAbsExpr>("SFloatAbsExpr", 5, [](SModel& m, O o) { return m.createFloatAbs(o.z); }),
      row<SFloatSquareExpr>("SFloatSquareExpr", 6, [](SModel& m, O o) { return m.createFloatSquare(o.z); }),
      row<SFloatSquareExpr>("SFloatSquareExpr (x * x)", 6, [](SModel& m, O o) { return m.createFloatTimes(o.z, o.z); }),
      row<SFloatSquareExpr>("SFloatSquareExpr (pow 2)", 6, [](SModel& m, O o) { return m.createPow(o.z, 2.0); }),
      row<SFloatSqrtExpr>("SFloatSqrtExpr", 7, [](SModel& m, O o) { return constructed<SFloatSqrtExpr>(m, o.z); }),
      row<SFloatExpExpr>("SFloatExpExpr", 11, [](SModel& m, O o) { return m.createExp(o.z); }),
      row<SFloatLogExpr>("SFloatLogExpr", 12, [](SModel& m, O o) { return m.createLog(o.z); }),
      row<SFloatValueExpr>("SFloatValueExpr", 0,
                           [](SModel& m, O o) { return constructed<SFloatValueExpr>(m, o.x, 7.5); }),
      row<SFloatCosExpr>("SFloatCosExpr", 8, [](SModel& m, O o) { return m.createCos(o.z); }),
      row<SFloatSinExpr>("SFloatSinExpr", 9, [](SModel& m, O o) { return m.createSin(o.z); }),
      row<SFloatTanExpr>("SFloatTanExpr", 10, [](SModel& m, O o) { return m.createTan(o.z); }),
      row<SFloatCstDivideFloatExpr>("SFloatCstDivideFloatExpr", 3,
                                    [](SModel& m, O o) { return m.createConstantDivide(2.5, o.z); }),
      row<SFloatCstDivideFloatExpr>("SFloatCstDivideFloatExpr (pow -1)", 3,
                                    [](SModel& m, O o) { return m.createPow(o.z, -1.0); }),
      row<SFloatBinaryTimesExpr>("SFloatBinaryTimesExpr (x / y, y across 0)", 2,
                                 [](SModel& m, O o) { return m.createFloatDivide(o.y, o.z); }),
      row<SFloatPowPosFloatExpr>("SFloatPowPosFloatExpr", 13, [](SModel& m, O o) { return m.createPow(o.z, 2.5); }),
      row<SFloatPowNegFloatExpr>("SFloatPowNegFloatExpr", 14, [](SModel& m, O o) { return m.createPow(o.z, -0.5); }),
      row<SFloatPowPosIntExpr>("SFloatPowPosIntExpr", 15, [](SModel& m, O o) { return m.createPow(o.z, 3.0); }),
      row<SFloatPowNegIntExpr>("SFloatPowNegIntExpr", 16, [](SModel& m, O o) { return m.createPow(o.z, -2.0); }),
      row<SFloatCstPowPosFloatExpr>("SFloatCstPowPosFloatExpr", 17,
                                    [](SModel& m, O o) { return m.createConstantPow(2.5, o.y); }),
      row<SFloatMinCstExpr>("SFloatMinCstExpr", 18, [](SModel& m, O o) { return m.createFloatMinConstant(o.z, 1.0); }),
      row<SFloatMaxCstExpr>("SFloatMaxCstExpr", 19, [](SModel& m, O o) { return m.createFloatMaxConstant(o.z, 1.0); }),
      row<SFloatBinaryMinExpr>("SFloatBinaryMinExpr", 20, [](SModel& m, O o) { return m.createFloatMin(o.y, o.z); }),
      row<SFloatBinaryMaxExpr>("SFloatBinaryMaxExpr", 21, [](SModel& m, O o) { return m.createFloatMax(o.y, o.z); }),
      row<SFloatIfExpr>("SFloatIfExpr", 22, [](SModel& m, O o) { return m.createFloatIf(o.b, o.y, o.z); }),
      row<SFloatSetMinExpr>("SFloatSetMinExpr", 23,
                            [](SModel& m, O o) { return m.createFloatMinPresent({o.x, o.y, o.z}); }),
      row<SFloatSetMaxExpr>("SFloatSetMaxExpr", 24,
                            [](SModel& m, O o) { return m.createFloatMaxPresent({o.x, o.y, o.z}); }),
      row<SFloatSetSumExpr>("SFloatSetSumExpr", 25, [](SModel& m, O o) { return m.createFloatSum({o.x, o.y, o.z}); }),
      row<SFloatSetSumSafeExpr>("SFloatSetSumSafeExpr", 26,
                                [](SModel& m, O o) { return m.createFloatSum({o.y, o.w, o.z}); }),
      row<SFloatAtPiecewiseExpr<SIntegerVar>>("SFloatAtPiecewiseExpr<SIntegerVar>", 29, [](SModel& m, O o) {
        // The operand i covers 0 to 20, the same span as the first list, so its value is not
        // settled by one piece.
        return m.createAtConstantPiecewise(m.createConstantPiecewise({0, 10, 20}, {0, 100, 0}), o.i);
      }),
      row<SFloatAtPiecewiseExpr<SFloatVar>>("SFloatAtPiecewiseExpr<SFloatVar>", 30, [](SModel& m, O o) {
        // Here z runs from -2 to 4, inside the span -5 to 10 and on both sides of the middle entry
        // 0.
        return m.createFloatAtConstantPiecewise(m.createConstantPiecewise({-5, 0, 10}, {1, 4, -2}), o.z);
      }),
  };
}

}  // namespace sfloatfactories

TEST(SModelFloatFactories, EveryFloatClassIsBuiltWithoutRefusal) {
  for (const sfloatfactories::Row& row : sfloatfactories::rows()) {
    SCOPED_TRACE(row.name);
    // A fresh model for each row keeps expressions of earlier rows out of this one, so the posting
    // at the end covers this row alone.
    SModel model;
    // The values fill the struct in field order. The first four share one type, so a swapped pair
    // would still compile and quietly change which class a row gets.
    const sfloatfactories::Operands operands{model.createFloatVar(true, 0.5, 2),    model.createFloatVar(false, 1, 3),
                                             model.createFloatVar(false, -2, 4),    model.createFloatVar(false, -1, kSInf),
                                             model.createIntegerVar(true, 0, 1), model.createIntegerVar(false, 0, 20)};
    SFloatVar* r = nullptr;
    try {
      r = row.build(model, operands);
    } catch (const SError& e) {
      ADD_FAILURE() << e.what();
      // ADD_FAILURE does not leave the test, and r is still null here, so the loop moves on to the
      // next row.
      continue;
    }
    // Unlike the expectations below, a failed assertion ends the whole test, since the following
    // lines dereference the pointer; later rows then do not run.
    ASSERT_NE(r, nullptr);
    const SExpr* e = r->definingExpression();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(row.isClass(e));
    EXPECT_EQ(e->exprKind(), row.kind);
    EXPECT_EQ(e->exprType(), SExprType::Float);
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    // Posting comes last, so the checks above see the expression as the factory left it.
    EXPECT_TRUE(stest::postExpressions(model));
  }
}

}  // namespace vorlan
