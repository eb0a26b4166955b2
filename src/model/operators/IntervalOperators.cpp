#include "model/operators/IntervalOperators.h"

#include <memory>
#include <string>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

// One interval operand, read into an integer or boolean.
OperandRule intervalReader(ExprType result) {
  return OperandRule(1, 1, maskOf(ExprType::Interval), 0, 0, result);
}

}  // namespace

OpStart::OpStart() : Operator(op::kStart, "start") { addRule(intervalReader(ExprType::Int)); }

OpEnd::OpEnd() : Operator(op::kEnd, "end") { addRule(intervalReader(ExprType::Int)); }

OpLength::OpLength() : Operator(op::kLength, "length") { addRule(intervalReader(ExprType::Int)); }

OpPresence::OpPresence() : Operator(op::kPresence, "presence") { addRule(intervalReader(ExprType::Bool)); }

OpHull::OpHull() : Operator(op::kHull, "hull") {
  constexpr TypeMask kInterval = maskOf(ExprType::Interval);
  addRule(OperandRule(0, kUnbounded, kInterval, kInterval, kInterval, ExprType::Interval));
  addRule(OperandRule(1, 1, maskOf(ExprType::IntervalArray), 0, 0, ExprType::Interval)
              .withChecker(std::make_unique<HullOperatorChecker>()));
  // In the checker position the lambda check does not take part in choosing
  // the rule: any iterable with a function takes this rule, and a bad lambda
  // is then reported against it.
  addRule(OperandRule(2, 2, masks::kIterable, maskOf(ExprType::Function), 0, ExprType::Interval)
              .withChecker(std::make_unique<IterableLambdaDiscriminator>(kInterval)));
}

void HullOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0) return;
  const std::uint32_t array = model.operandAt(expr, 0);
  if (model.op(array) == op::kArray) return;
  throw BuilderError("Operand 0 of " + model.displayName(expr) +
                     " must be a fixed size array. Operator provided: " + operatorName(model.op(array)) + ".");
}

void registerIntervalOperators(OperatorRegistry& registry) {
  static const OpStart startOp;
  static const OpEnd endOp;
  static const OpLength lengthOp;
  static const OpPresence presenceOp;
  static const OpHull hullOp;
  registry.add(startOp);
  registry.add(endOp);
  registry.add(lengthOp);
  registry.add(presenceOp);
  registry.add(hullOp);
}

}  // namespace vorlan
