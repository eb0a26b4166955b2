// Operand rules and printer data of the logical and comparison operators.
#include "model/operators/LogicalOperators.h"

#include <memory>

#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kBool = maskOf(ExprType::Bool);
constexpr TypeMask kInterval = maskOf(ExprType::Interval);

void setPrinting(Operator& op, const char* symbol, std::int32_t precedence, Associativity associativity) {
  op.symbol = symbol;
  op.precedence = precedence;
  op.associativity = associativity;
}

// Integral before numeric, so two integral operands compare as integers.
void addComparisonRules(Operator& op, bool comparesIntervals, const char* symbol, std::int32_t precedence) {
  op.addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Bool));
  op.addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Bool));
  if (comparesIntervals) op.addRule(OperandRule(2, 2, kInterval, kInterval, 0, ExprType::Bool));
  setPrinting(op, symbol, precedence, Associativity::Left);
}

void addBooleanFoldRules(Operator& op) {
  op.addRule(OperandRule(0, kUnbounded, kBool, kBool, kBool, ExprType::Bool));
  op.addRule(OperandRule(1, 1, maskOf(ExprType::BoolArray), 0, 0, ExprType::Bool));
  // Checked once chosen rather than discriminated: no other rule takes an
  // iterable and a function, so a lambda of the wrong shape is an error.
  op.addRule(OperandRule(2, 2, masks::kIterable, maskOf(ExprType::Function), 0, ExprType::Bool)
                 .withChecker(std::make_unique<IterableLambdaDiscriminator>(kBool)));
}

}  // namespace

OpEq::OpEq() : OpComparison(op::kEq, "eq") { addComparisonRules(*this, true, "==", 5); }

OpNeq::OpNeq() : OpComparison(op::kNeq, "neq") { addComparisonRules(*this, true, "!=", 5); }

OpGeq::OpGeq() : OpComparison(op::kGeq, "geq") { addComparisonRules(*this, false, ">=", 4); }

OpLeq::OpLeq() : OpComparison(op::kLeq, "leq") { addComparisonRules(*this, false, "<=", 4); }

OpGt::OpGt() : OpComparison(op::kGt, "gt") { addComparisonRules(*this, true, ">", 4); }

OpLt::OpLt() : OpComparison(op::kLt, "lt") { addComparisonRules(*this, true, "<", 4); }

OpIf::OpIf() : Operator(op::kIf, "iif") {
  addRule(OperandRule(3, 3, kBool, kBool, kBool, ExprType::Bool));
  addRule(OperandRule(3, 3, kBool, masks::kIntegral, masks::kIntegral, ExprType::Int));
  addRule(OperandRule(3, 3, kBool, masks::kNumeric, masks::kNumeric, ExprType::Double));
  setPrinting(*this, "", 9, Associativity::Right);
}

OpNot::OpNot() : OpUnary(op::kNot, "not") {
  addRule(OperandRule(1, 1, kBool, 0, 0, ExprType::Bool));
  setPrinting(*this, "!", 1, Associativity::Right);
}

OpAnd::OpAnd() : OpNary(op::kAnd, "and") {
  addBooleanFoldRules(*this);
  setPrinting(*this, "&&", 6, Associativity::Left);
}

OpOr::OpOr() : OpNary(op::kOr, "or") {
  addBooleanFoldRules(*this);
  setPrinting(*this, "||", 7, Associativity::Left);
}

OpXor::OpXor() : OpNary(op::kXor, "xor") { addBooleanFoldRules(*this); }

void registerLogicalOperators(OperatorRegistry& registry) {
  static const OpEq eq;
  static const OpNeq neq;
  static const OpGeq geq;
  static const OpLeq leq;
  static const OpGt gt;
  static const OpLt lt;
  static const OpIf iif;
  static const OpNot negation;
  static const OpAnd conjunction;
  static const OpOr disjunction;
  static const OpXor exclusiveOr;
  registry.add(eq);
  registry.add(neq);
  registry.add(geq);
  registry.add(leq);
  registry.add(gt);
  registry.add(lt);
  registry.add(iif);
  registry.add(negation);
  registry.add(conjunction);
  registry.add(disjunction);
  registry.add(exclusiveOr);
}

}  // namespace vorlan
