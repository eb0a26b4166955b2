#include "model/operators/CollectionQueryOperators.h"

#include <memory>
#include <string>

#include "api/Errors.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/ArrayOperators.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kInterval = maskOf(ExprType::Interval);
constexpr TypeMask kOrdered = maskOf(ExprType::OrderedCollection);
constexpr TypeMask kUnordered = maskOf(ExprType::UnorderedCollection);

OperandRule unaryRule(TypeMask operand, ExprType result) { return OperandRule(1, 1, operand, 0, 0, result); }

OperandRule binaryRule(TypeMask operand0, TypeMask operand1, ExprType result) {
  return OperandRule(2, 2, operand0, operand1, 0, result);
}

// The rules shared by the three coverage tests: one family, or collection
// decisions of one kind and one domain size.
void addCoverageRules(Operator& descriptor) {
  descriptor.addRule(unaryRule(masks::kFamily, ExprType::Bool));
  descriptor.addRule(OperandRule(1, kUnbounded, kOrdered, kOrdered, kOrdered, ExprType::Bool)
                         .withChecker(std::make_unique<SameDomainChecker>(op::kList)));
  descriptor.addRule(OperandRule(1, kUnbounded, kUnordered, kUnordered, kUnordered, ExprType::Bool)
                         .withChecker(std::make_unique<SameDomainChecker>(op::kSet)));
}

}  // namespace

OpCount::OpCount() : Operator(op::kCount, "count") {
  addRule(unaryRule(kInterval, ExprType::Int));
  addRule(unaryRule(masks::kArray, ExprType::Int));
  addRule(unaryRule(masks::kCollection, ExprType::Int));
  addRule(unaryRule(masks::kFamily, ExprType::Int));
}

OpIndexOf::OpIndexOf() : Operator(op::kIndexOf, "indexOf") {
  addRule(binaryRule(kOrdered, masks::kIntegral, ExprType::Int));
}

OpContains::OpContains() : Operator(op::kContains, "contains") {
  addRule(binaryRule(kInterval, masks::kIntegral, ExprType::Bool));
  addRule(binaryRule(masks::kCollection, masks::kIntegral, ExprType::Bool));
  addRule(binaryRule(maskOf(ExprType::BoolArray, ExprType::IntArray), masks::kIntegral, ExprType::Bool)
              .withChecker(std::make_unique<ContainsOperatorChecker>()));
  addRule(binaryRule(masks::kFamily, masks::kIntegral, ExprType::Bool));
  addRule(binaryRule(kInterval, kInterval, ExprType::Bool));
}

OpFind::OpFind() : Operator(op::kFind, "find") {
  addRule(binaryRule(masks::kFamily, masks::kIntegral, ExprType::Int));
}

OpPartition::OpPartition() : OpSetAlgebra(op::kPartition, "partition") { addCoverageRules(*this); }

OpDisjoint::OpDisjoint() : OpSetAlgebra(op::kDisjoint, "disjoint") { addCoverageRules(*this); }

OpCover::OpCover() : OpSetAlgebra(op::kCover, "cover") { addCoverageRules(*this); }

void ContainsOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0 || constantArrayOf(propagator, model.operandAt(expr, 0)) != nullptr) return;
  throw BuilderError("Operand 0 of " + model.displayName(expr) + " must be a constant array.");
}

void registerCollectionQueryOperators(OperatorRegistry& registry) {
  static const OpCount countOp;
  static const OpIndexOf indexOfOp;
  static const OpContains containsOp;
  static const OpFind findOp;
  static const OpPartition partitionOp;
  static const OpDisjoint disjointOp;
  static const OpCover coverOp;
  registry.add(countOp);
  registry.add(indexOfOp);
  registry.add(containsOp);
  registry.add(findOp);
  registry.add(partitionOp);
  registry.add(disjointOp);
  registry.add(coverOp);
}

}  // namespace vorlan
