// Descriptors of the boolean-valued operators and the conditional: the
// comparisons eq, neq, geq, leq, gt and lt (infix), not (prefix "!"), the
// folds and, or and xor (call form) and iif (call form).
//
// Comparisons take two integral or two numeric operands; eq, neq, lt and gt
// also compare two intervals. iif is boolean, integer or double after its
// branches.
#pragma once

#include "model/Operator.h"

namespace vorlan {

// a == b
class OpEq final : public OpComparison {
public:
  OpEq();
};

// a != b
class OpNeq final : public OpComparison {
public:
  OpNeq();
};

// a >= b (no interval rule)
class OpGeq final : public OpComparison {
public:
  OpGeq();
};

// a <= b (no interval rule)
class OpLeq final : public OpComparison {
public:
  OpLeq();
};

// a > b
class OpGt final : public OpComparison {
public:
  OpGt();
};

// a < b
class OpLt final : public OpComparison {
public:
  OpLt();
};

// iif(condition, then, else). Printed in call form; its precedence 9 puts it
// in parentheses as the operand of an infix or prefix operator.
class OpIf final : public Operator {
public:
  OpIf();
  // Needs the condition, then only the branch it selects (1 selects `then`,
  // any other value `else`); the condition alone when it is undefined. The
  // other branch is never computed for this expression.
  void collectOperands(OperandCollector& collector, std::uint32_t expr) const override;
};

// !x
class OpNot final : public OpUnary {
public:
  OpNot();
};

// and, or and xor fold booleans given as operands, as one bool array, or as
// an iterable and a lambda function. A lambda rule is chosen on operand types
// alone; its check then demands a one-argument lambda with a boolean body.
class OpAnd final : public OpNary {
public:
  OpAnd();
};

class OpOr final : public OpNary {
public:
  OpOr();
};

class OpXor final : public OpNary {
public:
  OpXor();
};

}  // namespace vorlan
