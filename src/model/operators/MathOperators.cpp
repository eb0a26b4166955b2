// Operand rules of the math function operators.
#include "model/operators/MathOperators.h"

#include "model/OperatorCodes.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

// Rule 1 passes an integral operand through; rule 2 rounds the operand
// types in `roundedTypes`.
void addRoundingRules(Operator& op, TypeMask roundedTypes) {
  op.addRule(OperandRule(1, 1, masks::kIntegral, 0, 0, ExprType::Int));
  op.addRule(OperandRule(1, 1, roundedTypes, 0, 0, ExprType::Int));
}

void addUnaryDoubleRule(Operator& op) { op.addRule(OperandRule(1, 1, masks::kNumeric, 0, 0, ExprType::Double)); }

}  // namespace

OpCeil::OpCeil() : Operator(op::kCeil, "ceil") { addRoundingRules(*this, maskOf(ExprType::Double)); }

// floor's rounding rule also lists the integral types; rule 1 takes them first.
OpFloor::OpFloor() : Operator(op::kFloor, "floor") { addRoundingRules(*this, masks::kNumeric); }

OpRound::OpRound() : Operator(op::kRound, "round") { addRoundingRules(*this, maskOf(ExprType::Double)); }

OpSqrt::OpSqrt() : Operator(op::kSqrt, "sqrt") { addUnaryDoubleRule(*this); }

OpLog::OpLog() : Operator(op::kLog, "log") { addUnaryDoubleRule(*this); }

OpExp::OpExp() : Operator(op::kExp, "exp") { addUnaryDoubleRule(*this); }

OpPow::OpPow() : Operator(op::kPow, "pow") {
  addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double));
}

OpCos::OpCos() : Operator(op::kCos, "cos") { addUnaryDoubleRule(*this); }

OpSin::OpSin() : Operator(op::kSin, "sin") { addUnaryDoubleRule(*this); }

OpTan::OpTan() : Operator(op::kTan, "tan") { addUnaryDoubleRule(*this); }

void registerMathOperators(OperatorRegistry& registry) {
  static const OpCeil ceil;
  static const OpFloor floor;
  static const OpRound round;
  static const OpSqrt sqrt;
  static const OpLog log;
  static const OpExp exp;
  static const OpPow pow;
  static const OpCos cos;
  static const OpSin sin;
  static const OpTan tan;
  registry.add(ceil);
  registry.add(floor);
  registry.add(round);
  registry.add(sqrt);
  registry.add(log);
  registry.add(exp);
  registry.add(pow);
  registry.add(cos);
  registry.add(sin);
  registry.add(tan);
}

}  // namespace vorlan
