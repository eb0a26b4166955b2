// Every float expression class built through the engine's factory that
// creates it (or, for the classes the translation constructs itself,
// directly): no SError is raised, the result's defining expression is of
// the class with its kind, the result is no decision, and the model posts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/SFloatExpr.h"
#include "scheduling/expressions/SFloatUnaryExprs.h"

namespace vorlan {
namespace sfloatfactories {

// The operands a row builds over: x optional in (0.5, 2), y present in
// (1, 3), z present in (-2, 4) (across 0).
struct Operands {
  SFloatVar* x;
  SFloatVar* y;
  SFloatVar* z;
};

// One table entry. build creates the variable in the model it is given; kind and isClass say what
// that variable's defining expression has to be.
struct Row {
  std::string name;
  int kind;
  std::function<SFloatVar*(SModel&, const Operands&)> build;
  std::function<bool(const SExpr*)> isClass;
};

// T is used only inside the cast, so the class to expect is stored as a plain callable and rows
// for different classes fit in one vector. The cast also accepts a class derived from T, and the
// kind number is compared separately.
template <class T>
Row row(std::string name, int kind, std::function<SFloatVar*(SModel&, const Operands&)> build) {
  return {std::move(name), kind, std::move(build),
          [](const SExpr* e) { return dynamic_cast<const T*>(e) != nullptr; }};
}

// Serves the rows that have no factory call: creates the expression, registers it with the model
// and returns its result variable. result is read only after addExpression has run.
template <class T, class... A>
SFloatVar* constructed(SModel& model, A... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e->result;
}

std::vector<Row> rows() {
  using O = const Operands&;
  // Three rows expect the square with kind 6: besides the direct factory, a product of z with
  // itself and a power of 2.0 must both end there. The square root and the logarithm take z, which
  // reaches below 0, so an operand partly outside their domain must still be accepted.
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
  };
}

}  // namespace sfloatfactories

TEST(SModelFloatFactories, EveryFloatClassIsBuiltWithoutRefusal) {
  for (const sfloatfactories::Row& row : sfloatfactories::rows()) {
    SCOPED_TRACE(row.name);
    SModel model;
    const sfloatfactories::Operands operands{model.createFloatVar(true, 0.5, 2), model.createFloatVar(false, 1, 3),
                                             model.createFloatVar(false, -2, 4)};
    SFloatVar* r = nullptr;
    // The error is caught inside the loop, so a refused class is reported under its own name and
    // the remaining rows still run.
    try {
      r = row.build(model, operands);
    } catch (const SError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    // The lines below dereference r, so a null has to end the test here.
    ASSERT_NE(r, nullptr);
    const SExpr* e = r->definingExpression();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(row.isClass(e));
    EXPECT_EQ(e->exprKind(), row.kind);
    EXPECT_EQ(e->exprType(), SExprType::Float);
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    EXPECT_TRUE(stest::postExpressions(model));
  }
}

}  // namespace vorlan
