// Integer expressions of two integer operands: the shared base (operands,
// the attach guard reading the logical network) and the sum and product.
// The minimum, maximum and remainder forms are in SIntegerMinMaxExprs.h.
#pragma once

#include <string>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SIntegerRangeBinaryExpr : public SIntegerRangeExpr {
 public:
  // The base part only; the derived constructor narrows the result and ties
  // its presence (pair rule).
  SIntegerRangeBinaryExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);

  // The attach guard: records the presence implications between x and y
  // from the logical network; makes the result absent and answers false
  // when an operand is absent or the two can never be present together.
  bool checkOperands();

  // The presence rules run before the range part, from the operands' side
  // and from the result's (the latter after the pull-first rule). Each
  // answers whether it changed something and sets go to whether the range
  // part is to run.
  bool presenceFromOperandsPart(bool& go);
  bool presenceFromResultPart(bool& go);

  SIntegerVar* x;
  SIntegerVar* y;
  bool xImpliesY = false;
  bool yImpliesX = false;
};

class SIntegerBinaryPlusExpr final : public SIntegerRangeBinaryExpr {
 public:
  SIntegerBinaryPlusExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return 33; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

class SIntegerBinaryTimesExpr final : public SIntegerRangeBinaryExpr {
 public:
  SIntegerBinaryTimesExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return 34; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

}  // namespace vorlan
