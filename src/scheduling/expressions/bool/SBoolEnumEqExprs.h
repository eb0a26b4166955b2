#pragma once

#include <string>

#include "scheduling/expressions/bool/SBoolBinaryExprs.h"

namespace vorlan {

class SIntegerEnumVar;
class SIntegerVar;

// b = (x == y) with x enumerated and y a range variable: the bitset of x
// decides b earlier than the ranges alone and, with b true, both ends of y
// land on values of x.
class SBoolEnumIntegerEqExpr final : public SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerVar> {
 public:
  SBoolEnumIntegerEqExpr(SModel& model, SIntegerEnumVar* x, SIntegerVar* y);
  int exprKind() const override { return 7; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
  bool narrowFromResult();
};

// b = (x == y) over two enumerated variables: with b true each narrowed
// operand keeps the common values only.
class SBoolBinaryIntegerEnumEqExpr final : public SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerEnumVar> {
 public:
  SBoolBinaryIntegerEnumEqExpr(SModel& model, SIntegerEnumVar* x, SIntegerEnumVar* y);
  int exprKind() const override { return 8; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

 private:
  bool removeOnFalse();
};

}  // namespace vorlan
