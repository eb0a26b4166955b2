// Operand rules and printer data of the arithmetic operators.
#include "model/operators/ArithmeticOperators.h"

#include <memory>

#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kDouble = maskOf(ExprType::Double);
constexpr TypeMask kFunction = maskOf(ExprType::Function);
// What an integer fold can run over without a lambda.
constexpr TypeMask kCountable =
    maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::UnorderedCollection, ExprType::OrderedCollection);

// The six rules shared by sum, prod, max and min; they differ only in the
// smallest operand count of the variadic integer rule.
void addAggregateRules(Operator& op, std::uint32_t variadicMin) {
  op.addRule(OperandRule(variadicMin, kUnbounded, masks::kIntegral, masks::kIntegral, masks::kIntegral, ExprType::Int));
  op.addRule(OperandRule(1, kUnbounded, masks::kNumeric, masks::kNumeric, masks::kNumeric, ExprType::Double));
  op.addRule(OperandRule(1, 1, kCountable, 0, 0, ExprType::Int));
  op.addRule(OperandRule(1, 1, maskOf(ExprType::DoubleArray), 0, 0, ExprType::Double));
  // The two lambda rules have equal masks: only the body's type tells them apart.
  op.addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::Int)
                 .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(masks::kIntegral)));
  op.addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::Double)
                 .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(kDouble)));
}

// An integral rule followed by a double rule, both over exactly `count` operands.
void addIntegralThenDoubleRules(Operator& op, std::uint32_t count) {
  op.addRule(OperandRule(count, count, masks::kIntegral, masks::kIntegral, 0, ExprType::Int));
  op.addRule(OperandRule(count, count, masks::kNumeric, masks::kNumeric, 0, ExprType::Double));
}

void setInfix(Operator& op, const char* symbol, std::int32_t precedence) {
  op.symbol = symbol;
  op.precedence = precedence;
  op.associativity = Associativity::Left;
}

}  // namespace

OpSum::OpSum() : OpNary(op::kSum, "sum") {
  addAggregateRules(*this, 0);
  setInfix(*this, "+", 3);
}

OpSub::OpSub() : OpBinary(op::kSub, "sub") {
  addIntegralThenDoubleRules(*this, 2);
  setInfix(*this, "-", 3);
}

OpProd::OpProd() : OpNary(op::kProd, "prod") {
  addAggregateRules(*this, 0);
  setInfix(*this, "*", 2);
}

OpMax::OpMax() : OpNary(op::kMax, "max") { addAggregateRules(*this, 1); }

OpMin::OpMin() : OpNary(op::kMin, "min") { addAggregateRules(*this, 1); }

OpAbs::OpAbs() : Operator(op::kAbs, "abs") {
  addRule(OperandRule(1, 1, masks::kIntegral, 0, 0, ExprType::Int));
  addRule(OperandRule(1, 1, kDouble, 0, 0, ExprType::Double));
}

OpDist::OpDist() : Operator(op::kDist, "dist") { addIntegralThenDoubleRules(*this, 2); }

OpDiv::OpDiv() : OpBinary(op::kDiv, "div") {
  addRule(OperandRule(2, 2, masks::kNumeric, masks::kNumeric, 0, ExprType::Double));
  setInfix(*this, "/", 2);
}

OpMod::OpMod() : OpBinary(op::kMod, "mod") {
  addRule(OperandRule(2, 2, masks::kIntegral, masks::kIntegral, 0, ExprType::Int));
  setInfix(*this, "%", 2);
}

void registerArithmeticOperators(OperatorRegistry& registry) {
  static const OpSum sum;
  static const OpSub sub;
  static const OpProd prod;
  static const OpMax max;
  static const OpMin min;
  static const OpAbs abs;
  static const OpDist dist;
  static const OpDiv div;
  static const OpMod mod;
  registry.add(sum);
  registry.add(sub);
  registry.add(prod);
  registry.add(max);
  registry.add(min);
  registry.add(abs);
  registry.add(dist);
  registry.add(div);
  registry.add(mod);
}

}  // namespace vorlan
