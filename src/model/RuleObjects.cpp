/*
 * Validates the operands of an expression against the rules of its operator and throws
 * BuilderError with a readable message at the first breach. The lambda discriminator can also
 * answer quietly through test, while its check repeats the same steps to find which one failed.
 * The checkers hold no changing state: they read the model and ask the propagator for types and
 * domain sizes. Missing operands are passed over in silence, so operand counts have to be enforced
 * elsewhere.
 */
#include "model/RuleObjects.h"


#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// A constant read as an integer: a double truncated toward zero and
// saturated (NaN reads as undefined, which no domain size accepts).
std::int64_t truncatedValue(const BModel& m, std::uint32_t c) {
  return m.type(c) == ExprType::Double ? toInt64Saturated(m.doubleValue(c)) : m.intValue(c);
}

}  // namespace

// --- IterableLambdaDiscriminator ---

ExprType IterableLambdaDiscriminator::bodyType(BModelPropagator& p, std::uint32_t expr) const {
  // The body's type depends on what the lambda is applied to, so the argument is typed with the
  // iterable's element type first. Callers must already have established that the lambda has
  // exactly two operands.
  const BModel& m = p.model();
  const std::uint32_t lambda = m.operandAt(expr, lambdaOperand_);
  const std::uint32_t iterable = m.operandAt(expr, iterableOperand_);
  return typeLambdaBody(p, lambda, m.operandAt(lambda, 0), elementTypeOf(p.typeOf(iterable)), m.operandAt(lambda, 1));
}

bool IterableLambdaDiscriminator::test(BModelPropagator& p, std::uint32_t expr) const {
  const BModel& m = p.model();
  // Too few operands counts as a match here, so a wrong operand count is not reported as a wrong
  // lambda.
  if (m.operandCount(expr) < lambdaOperand_ + 1) return true;
  const std::uint32_t lambda = m.operandAt(expr, lambdaOperand_);
  // This has to precede bodyType, which reads operands 0 and 1 of the lambda unchecked.
  if (m.op(lambda) != op::kLambdaFunction || m.operandCount(lambda) != 2) return false;
  return inMask(returnTypes_, bodyType(p, expr));
}

void IterableLambdaDiscriminator::check(BModelPropagator& p, std::uint32_t expr) const {
  const BModel& m = p.model();
  if (m.operandCount(expr) < lambdaOperand_ + 1) return;
  const std::uint32_t lambda = m.operandAt(expr, lambdaOperand_);
  const std::string position = std::to_string(lambdaOperand_);
  if (m.op(lambda) != op::kLambdaFunction) {
    throw BuilderError("Operand " + position + " of " + m.displayName(expr) +
                       " must be a lambda function. Operator provided: " + operatorName(m.op(lambda)) + ".");
  }
  if (m.operandCount(lambda) != 2) {
    // The body is one of the operands, hence the minus one: a lambda with 3 operands is reported
    // as having 2 arguments.
    throw BuilderError("Operand " + position + " of " + m.displayName(expr) +
                       " must be a function with exactly 1 argument but " +
                       std::to_string(m.operandCount(lambda) - 1) + " provided.");
  }
  const ExprType body = bodyType(p, expr);
  if (!inMask(returnTypes_, body)) {
    throw BuilderError("The function " + m.displayName(lambda) + " must return a value of type " +
                       typeListText(returnTypes_) + ". Type provided: " + typeListText(maskOf(body)) + ".");
  }
}

// --- DecisionBoundsChecker ---

void DecisionBoundsChecker::check(BModelPropagator& p, std::uint32_t expr) const {
  const BModel& m = p.model();
  if (m.operandCount(expr) < 2) return;
  const std::uint32_t lo = m.operandAt(expr, 0);
  const std::uint32_t hi = m.operandAt(expr, 1);
  if (m.op(lo) != op::kConst || m.op(hi) != op::kConst) {
    throw BuilderError("Boundaries of " + m.displayName(expr) + " must be constants.");
  }
  const std::string inconsistent =
      "Boundaries of " + m.displayName(expr) + " are inconsistent (lower bound > upper bound).";
  // Integers are compared as integers because doubles cannot tell large neighbours apart: 2^53 + 1
  // and 2^53 both become 2^53. The double comparison below serves bounds such as 2 and 1.5. Equal
  // bounds pass both.
  if (p.isIntegral(lo) && p.isIntegral(hi) && m.intValue(lo) > m.intValue(hi)) throw BuilderError(inconsistent);
  if (p.isNumericScalar(lo) && p.isNumericScalar(hi) && m.constantAsDouble(lo) > m.constantAsDouble(hi)) {
    throw BuilderError(inconsistent);
  }
}

// --- CollectionDomainChecker ---

void CollectionDomainChecker::check(BModelPropagator& p, std::uint32_t expr) const {
  const BModel& m = p.model();
  if (m.operandCount(expr) == 0) return;
  const std::uint32_t d = m.operandAt(expr, 0);
  if (m.op(d) != op::kConst) throw BuilderError("Domain size of " + m.displayName(expr) + " must be constant");
  // Truncation comes before the range test, so 1.9 counts as 1 and passes, while 0.9 counts as 0
  // and is refused.
  const std::int64_t size = truncatedValue(m, d);
  if (size < 1) throw BuilderError("Domain size of " + m.displayName(expr) + " must be strictly positive.");
  if (size > kMaxDomainSize) {
    throw BuilderError("Domain size of " + m.displayName(expr) + " must be smaller than " +
                       std::to_string(kMaxDomainSize) + ".");
  }
}

// --- SameDomainChecker ---

void SameDomainChecker::check(BModelPropagator& p, std::uint32_t expr) const {
  const BModel& m = p.model();
  std::uint32_t reference = 0;
  for (std::uint32_t i = 0; i < m.operandCount(expr); ++i) {
    const std::uint32_t x = m.operandAt(expr, i);
    // The operator is tested first so that a domain size is requested only for an operand known to
    // be a collection decision.
    if (m.op(x) != collectionOperator_) {
      throw BuilderError("Operand " + std::to_string(i) + " of " + m.displayName(expr) +
                         " must be a collection variable (list or set) but '" + operatorName(m.op(x)) +
                         "' was found.");
    }
    const std::uint32_t size = p.collectionDomainSize(x);
    // Operand 0 sets the reference, so sizes 5, 5, 7 fail at operand 2 with 5 expected and 7
    // found. A single operand passes.
    if (i == 0) {
      reference = size;
    } else if (size != reference) {
      throw BuilderError("Operand " + std::to_string(i) + " of " + m.displayName(expr) +
                         " must be a collection of range " + std::to_string(reference) + " (as previous operands)" +
                         " but " + std::to_string(size) + " was found.");
    }
  }
}

}  // namespace vorlan
