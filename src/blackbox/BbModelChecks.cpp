/*
 * Walks a closed model once, in index order, and throws a BuilderError at the first expression
 * that breaks a rule of surrogate modeling. Small predicates recognize the surrogate function and
 * its call; a memoized walk over operands then tells which expressions have such a call beneath
 * them, and those go through the operator rules. The call's own arguments are checked when the
 * scan meets the call. The counts of functions and calls are compared after the scan, so a rule on
 * a single expression is reported before a wrong count.
 */
#include "blackbox/BbModelChecks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace bb_model_checks {

// The cast gives null both for an expression without data and for data of another type, so either
// case counts as no surrogate function.
bool isSurrogateFunction(const BModel& model, std::uint32_t e) {
  if (model.op(e) != op::kExternalFunction) return false;
  const auto* data = dynamic_cast<const BNativeFunctionData*>(model.data(e));
  return data != nullptr && data->nativeFunctionUsesSurrogate();
}

bool isSurrogateCall(const BModel& model, std::uint32_t e) {
  return model.op(e) == op::kCall && model.operandCount(e) > 0 && isSurrogateFunction(model, model.operandAt(e, 0));
}

bool isComparison(std::uint8_t code) {
  return code == op::kEq || code == op::kNeq || code == op::kGeq || code == op::kLeq || code == op::kGt ||
         code == op::kLt;
}

// The external function itself is accepted because it is operand 0 of the call and
// checkCallArguments tests all the operands.
bool isAcceptedArgument(std::uint8_t code) {
  return code == op::kBool || code == op::kFloat || code == op::kInt || code == op::kExternalFunction;
}

// Whether some operand of e is a surrogate call or depends on one, through
// operands. memo: 0 unknown, 1 no, 2 yes. The closed model has no cycle;
// the walk keeps its own stack, as models can be deep.
bool dependsOnSurrogateCall(const BModel& model, std::uint32_t e, std::vector<std::uint8_t>& memo) {
  // An answer found for one root serves later ones. A call does not count as depending on itself:
  // with at(call, 0), the call gets 1 if its arguments hold no other call, and the at gets 2.
  if (memo[e] != 0) return memo[e] == 2;
  struct Frame {
    std::uint32_t expression;
    std::uint32_t next;
  };
  std::vector<Frame> stack{{e, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::uint32_t x = frame.expression;
    if (frame.next == model.operandCount(x)) {
      memo[x] = 1;
      stack.pop_back();
      continue;
    }
    // The operand is read and next advanced before the push below, which may reallocate the stack
    // and leave frame dangling.
    const std::uint32_t o = model.operandAt(x, frame.next++);
    if (isSurrogateCall(model, o) || memo[o] == 2) {
      // Everything on the stack reaches the call through this operand.
      for (const Frame& f : stack) memo[f.expression] = 2;
      return true;
    }
    if (memo[o] == 0) stack.push_back({o, 0});
  }
  return false;
}

// The rules on an expression that depends on a surrogate call.
void checkAroundCall(const BModel& model, std::uint32_t e) {
  const std::uint8_t code = model.op(e);
  const std::string& name = operatorName(code);
  if (isComparison(code)) {
    if ((model.flags(e) & exprflags::kConstraint) == 0) {
      throw BuilderError("Operator " + name + " containing the call must be directly constrained.");
    }
    return;
  }
  // The call must be operand 0 here; an at that merely has the call in its index fails this first
  // test.
  if (code == op::kAt) {
    if (model.operandCount(e) < 1 || !isSurrogateCall(model, model.operandAt(e, 0))) {
      throw BuilderError("Operator " + name + " can only be used directly on the call.");
    }
    if (model.operandCount(e) < 2 || model.op(model.operandAt(e, 1)) != op::kConst) {
      throw BuilderError("The index of the " + name + " operator used on the call must be a constant value.");
    }
    return;
  }
  throw BuilderError("Operator of type " + name + " cannot currently contains a call.");
}

void checkCallArguments(const BModel& model, std::uint32_t call) {
  for (std::uint32_t j = 0; j < model.operandCount(call); ++j) {
    if (!isAcceptedArgument(model.op(model.operandAt(call, j)))) {
      throw BuilderError(
          "Only bool, float and integer variables are accepted as function call arguments when surrogate "
          "modeling is enabled");
    }
  }
  // Operand 0 is the function, so two operands mean one decision.
  if (model.operandCount(call) < 2) throw BuilderError("At least one decision must be passed to the function's call");
}

}  // namespace bb_model_checks

void checkSurrogateModel(const BModel& model) {
  using namespace bb_model_checks;
  std::uint32_t functions = 0;
  std::uint32_t calls = 0;
  // Shared by the whole scan, so that operands common to several expressions are not walked again
  // for each of them.
  std::vector<std::uint8_t> memo(model.expressionCount(), 0);
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    const std::uint8_t code = model.op(e);
    if (isSurrogateFunction(model, e)) ++functions;
    if (code == op::kList || code == op::kSet || code == op::kInterval || code == op::kOptionalInterval) {
      throw BuilderError("Surrogate modeling feature is not currently compatible with operator " +
                         operatorName(code));
    }
    // A surrogate call nested in another call's arguments is refused here, since a call is neither
    // a comparison nor an at.
    if (dependsOnSurrogateCall(model, e, memo)) checkAroundCall(model, e);
    if (isSurrogateCall(model, e)) {
      checkCallArguments(model, e);
      ++calls;
    }
  }
  if (functions != 1) throw BuilderError("The model should have exactly one external function with surrogate modeling");
  if (calls != 1) throw BuilderError("External function with surrogate modeling should be called exactly once");
}

}  // namespace vorlan
