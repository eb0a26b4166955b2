// Integer minimum, maximum and remainder: with a constant and of two
// integer operands. The minimum and maximum forms add precedence arcs
// between their operands and their result when the model is closed.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"

namespace vorlan {

// The range x is narrowed to so that x % a (truncated) can fall in r's
// range; a != 0. [1, -1] when nothing qualifies.
SIntRange moduloSupport(SIntRange r, SIntRange x, std::int64_t a);

class SIntegerMinCstExpr final : public SIntegerRangeExpr {
 public:
  SIntegerMinCstExpr(SModel& model, SIntegerVar* x, std::int64_t c);
  int exprKind() const override { return 10; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
  std::int64_t c;
};

class SIntegerMaxCstExpr final : public SIntegerRangeExpr {
 public:
  SIntegerMaxCstExpr(SModel& model, SIntegerVar* x, std::int64_t c);
  int exprKind() const override { return 11; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
  std::int64_t c;
};

// x % |c|; a modulus of 0 makes the result and x absent.
class SIntegerModuloCstExpr final : public SIntegerRangeExpr {
 public:
  SIntegerModuloCstExpr(SModel& model, SIntegerVar* x, std::int64_t c);
  int exprKind() const override { return 12; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
  std::int64_t c;  // the modulus: the saturating absolute value of the given constant
};

class SIntegerBinaryMinExpr final : public SIntegerRangeBinaryExpr {
 public:
  SIntegerBinaryMinExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return 35; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

class SIntegerBinaryMaxExpr final : public SIntegerRangeBinaryExpr {
 public:
  SIntegerBinaryMaxExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return 36; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

class SIntegerBinaryModuloExpr final : public SIntegerRangeBinaryExpr {
 public:
  SIntegerBinaryModuloExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return 37; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

}  // namespace vorlan
