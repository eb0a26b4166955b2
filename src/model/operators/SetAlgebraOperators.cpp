#include "model/operators/SetAlgebraOperators.h"

#include <memory>

#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kBoolArray = maskOf(ExprType::BoolArray);
constexpr TypeMask kIntegralArray = maskOf(ExprType::BoolArray, ExprType::IntArray);
constexpr TypeMask kDoubleArray = maskOf(ExprType::DoubleArray);
constexpr TypeMask kFunction = maskOf(ExprType::Function);
// Operands whose elements are integers, held as 64-bit values.
constexpr TypeMask kCountable = kIntegralArray | masks::kCollection;

// Sort keys: the lambda's body must be numeric. The discriminator takes part
// in choosing the rule.
OperandRule sortByKeyRule(TypeMask sorted, ExprType result) {
  return OperandRule(2, 2, sorted, kFunction, 0, result)
      .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(masks::kNumeric));
}

}  // namespace

OpUnion::OpUnion() : Operator(op::kUnion, "union") {
  addRule(OperandRule(0, kUnbounded, kCountable, kCountable, kCountable, ExprType::UnorderedCollection));
}

OpIntersection::OpIntersection() : Operator(op::kIntersection, "intersection") {
  constexpr TypeMask kInterval = maskOf(ExprType::Interval);
  addRule(OperandRule(1, kUnbounded, kInterval, kInterval, kInterval, ExprType::Interval));
  addRule(OperandRule(2, 2, kCountable, kCountable, 0, ExprType::UnorderedCollection));
}

OpDistinct::OpDistinct() : Operator(op::kDistinct, "distinct") {
  addRule(OperandRule(1, 1, kCountable, 0, 0, ExprType::UnorderedCollection));
  // Checker position: any iterable with a function takes this rule, and a
  // lambda of the wrong form or type is reported against it.
  addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::UnorderedCollection)
              .withChecker(std::make_unique<IterableLambdaDiscriminator>(masks::kIntegral)));
}

OpSort::OpSort() : Operator(op::kSort, "sort") {
  addRule(OperandRule(1, 1, kBoolArray, 0, 0, ExprType::BoolArray));
  addRule(OperandRule(1, 1, kIntegralArray, 0, 0, ExprType::IntArray));
  addRule(OperandRule(1, 1, kDoubleArray, 0, 0, ExprType::DoubleArray));
  addRule(OperandRule(1, 1, masks::kCollection, 0, 0, ExprType::IntArray));
  addRule(sortByKeyRule(kBoolArray, ExprType::BoolArray));
  addRule(sortByKeyRule(kIntegralArray, ExprType::IntArray));
  addRule(sortByKeyRule(kDoubleArray, ExprType::DoubleArray));
  addRule(sortByKeyRule(masks::kCollection, ExprType::IntArray));
}

std::uint32_t OpSort::dimensions(BModelPropagator&, std::uint32_t) const { return 1; }

void registerSetAlgebraOperators(OperatorRegistry& registry) {
  static const OpUnion unionOp;
  static const OpIntersection intersectionOp;
  static const OpDistinct distinctOp;
  static const OpSort sortOp;
  registry.add(unionOp);
  registry.add(intersectionOp);
  registry.add(distinctOp);
  registry.add(sortOp);
}

}  // namespace vorlan
