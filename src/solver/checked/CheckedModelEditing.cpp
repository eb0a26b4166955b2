#include "solver/checked/CheckedModelEditing.h"

#include <string>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "solver/checked/CheckedModelOperations.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr const char* kBufferSize = "bufferSize";
constexpr const char* kCount = "count";
constexpr const char* kOperands = "operands";

// The flag apiCheckedSetExpressionFlag sets.
constexpr std::int32_t kFirstUserFlag = 1;

// The model of an optimizer in Modeling, after the existence check of
// `expression`.
BModel& editableModelWith(BSolver& optimizer, std::int32_t expression) {
  checkModeling(optimizer);
  checkExpressionExists(optimizer, expression);
  return optimizer.model();
}

// The same for reading: any state but Running.
const BModel& readableModelWith(const BSolver& optimizer, std::int32_t expression) {
  checkNotRunning(optimizer);
  checkExpressionExists(optimizer, expression);
  return optimizer.model();
}

// The number of operands a call appends to `e`: not negative, within the
// model's operand total and the operator's operand count.
std::uint32_t checkAppendable(const BModel& model, std::uint32_t e, std::int32_t count) {
  checkPositive(count, kCount);
  const auto k = static_cast<std::uint32_t>(count);
  checkOperandTotal(model, k);
  checkOperandCount(operatorDescriptor(model.op(e)), std::uint64_t{model.operandCount(e)} + k);
  return k;
}

// The rules of decisions about to get the `k` operands `added`: the domain
// size of a list or set getting its first operand alone; the bounds of an
// int or float decision getting its second, with the first or together
// with it. Operands beyond the second are not looked at.
void checkDecisionOperands(const BModel& model, std::uint32_t e, const std::uint32_t* added, std::uint32_t k) {
  const std::uint8_t code = model.op(e);
  const std::uint32_t held = model.operandCount(e);
  if ((code == op::kList || code == op::kSet) && held == 0 && k == 1) checkDomainSize(model, code, added[0]);
  if (code != op::kInt && code != op::kFloat) return;
  std::uint32_t lower = 0;
  if (held == 1 && k == 1) {
    lower = model.operandAt(e, 0);
  } else if (held == 0 && k == 2) {
    lower = added[0];
  } else {
    return;
  }
  const std::uint32_t upper = added[k - 1];
  if (code == op::kInt) {
    checkIntBounds(model, lower, upper);
  } else {
    checkFloatBounds(model, lower, upper);
  }
}

// The model must stay free of cycles: x may become an operand of e only
// when e is not x and not below x.
void checkNoCycle(const BModel& model, std::uint32_t e, std::uint32_t x) {
  if (model.reaches(x, e)) {
    throw BuilderError("An expression cannot be one of its own operands, directly or through other expressions.");
  }
}

void append(BModel& model, std::uint32_t e, const std::uint32_t* operands, std::uint32_t k) {
  for (std::uint32_t i = 0; i < k; ++i) model.addOperand(e, operands[i]);
}

// Appends to `expression` a constant operand per value of the host array
// `values`: every value passes `checkValue` (given its array position)
// before the first constant is made with `constant`.
template <typename Value>
void appendConstants(BSolver* optimizer, std::int32_t expression, const Value* values, std::int32_t count,
                     void (*checkValue)(Value, std::int32_t), std::uint32_t (BModel::*constant)(Value)) {
  checkOptimizer(optimizer);
  checkArgument(values, kOperands);
  BModel& model = editableModelWith(*optimizer, expression);
  const auto e = static_cast<std::uint32_t>(expression);
  const std::uint32_t k = checkAppendable(model, e, count);
  for (std::uint32_t i = 0; i < k; ++i) checkValue(values[i], static_cast<std::int32_t>(i));
  for (std::uint32_t i = 0; i < k; ++i) model.addOperand(e, (model.*constant)(values[i]));
}

}  // namespace

// --- operands ---

void apiCheckedSetOperand(BSolver* optimizer, std::int32_t expression, std::int32_t position,
                          std::int32_t operand) {
  checkOptimizer(optimizer);
  BModel& model = editableModelWith(*optimizer, expression);
  checkExpressionExists(*optimizer, operand);
  const auto e = static_cast<std::uint32_t>(expression);
  checkIndex("Operands", position, model.operandCount(e));
  const auto p = static_cast<std::uint32_t>(position);
  const auto x = static_cast<std::uint32_t>(operand);
  checkOperandType(model, operatorDescriptor(model.op(e)), p, x);
  checkNoCycle(model, e, x);
  model.setOperand(e, p, x);
}

void apiCheckedAddOperand(BSolver* optimizer, std::int32_t expression, std::int32_t operand) {
  checkOptimizer(optimizer);
  BModel& model = editableModelWith(*optimizer, expression);
  checkExpressionExists(*optimizer, operand);
  const auto e = static_cast<std::uint32_t>(expression);
  const auto x = static_cast<std::uint32_t>(operand);
  checkAppendable(model, e, 1);
  checkOperandType(model, operatorDescriptor(model.op(e)), model.operandCount(e), x);
  checkDecisionOperands(model, e, &x, 1);
  checkNoCycle(model, e, x);
  model.addOperand(e, x);
}

void apiCheckedAddOperands(BSolver* optimizer, std::int32_t expression, const std::int32_t* operands,
                           std::int32_t count) {
  checkOptimizer(optimizer);
  checkArgument(operands, kOperands);
  BModel& model = editableModelWith(*optimizer, expression);
  const auto e = static_cast<std::uint32_t>(expression);
  const std::uint32_t k = checkAppendable(model, e, count);
  const Operator& descriptor = operatorDescriptor(model.op(e));
  const std::uint32_t held = model.operandCount(e);
  for (std::uint32_t i = 0; i < k; ++i) {
    checkExpressionExists(*optimizer, operands[i]);
    checkOperandType(model, descriptor, held + i, static_cast<std::uint32_t>(operands[i]));
  }
  // The operands passed the existence check, so none is negative; an int and
  // its unsigned variant may be read through each other.
  const auto* added = reinterpret_cast<const std::uint32_t*>(operands);
  checkDecisionOperands(model, e, added, k);
  for (std::uint32_t i = 0; i < k; ++i) checkNoCycle(model, e, added[i]);
  append(model, e, added, k);
}

void apiCheckedAddIntOperands(BSolver* optimizer, std::int32_t expression, const std::int64_t* operands,
                              std::int32_t count) {
  appendConstants(optimizer, expression, operands, count, checkIntConstant, &BModel::intConstant);
}

void apiCheckedAddDoubleOperands(BSolver* optimizer, std::int32_t expression, const double* operands,
                                 std::int32_t count) {
  appendConstants(optimizer, expression, operands, count, checkDoubleConstant, &BModel::doubleConstant);
}

void apiCheckedReserveOperands(BSolver* optimizer, std::int32_t expression, std::int32_t count) {
  checkOptimizer(optimizer);
  BModel& model = editableModelWith(*optimizer, expression);
  // A negative count would ask for some four billion slots.
  checkPositive(count, kCount);
  model.reserveOperands(static_cast<std::uint32_t>(expression), static_cast<std::uint32_t>(count));
}

// --- host flags ---

std::int32_t apiCheckedExpressionFlags(const BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  return readableModelWith(*optimizer, expression).userFlags(static_cast<std::uint32_t>(expression));
}

void apiCheckedSetExpressionFlags(BSolver* optimizer, std::int32_t expression, std::int32_t clear,
                                  std::int32_t set) {
  checkOptimizer(optimizer);
  readableModelWith(*optimizer, expression);
  optimizer->model().changeUserFlags(static_cast<std::uint32_t>(expression), static_cast<std::uint32_t>(clear),
                                     static_cast<std::uint32_t>(set));
}

void apiCheckedSetExpressionFlag(BSolver* optimizer, std::int32_t expression) {
  apiCheckedSetExpressionFlags(optimizer, expression, 0, kFirstUserFlag);
}

void apiCheckedMarkExposed(BSolver* optimizer, std::int32_t expression) {
  apiCheckedSetExpressionFlag(optimizer, expression);
}

bool apiCheckedIsExposed(const BSolver* optimizer, std::int32_t expression) {
  return (apiCheckedExpressionFlags(optimizer, expression) & kFirstUserFlag) != 0;
}

// --- names and texts ---

std::int32_t apiCheckedExpressionName(const BSolver* optimizer, std::int32_t expression, char* buffer,
                                      std::int32_t bufferSize) {
  checkOptimizer(optimizer);
  checkTextBuffer(bufferSize, kBufferSize);
  const BModel& model = readableModelWith(*optimizer, expression);
  return copyTextOut(buffer, model.name(static_cast<std::uint32_t>(expression)), bufferSize);
}

void apiCheckedSetExpressionName(BSolver* optimizer, std::int32_t expression, const char* name) {
  checkOptimizer(optimizer);
  checkNotEmpty(name, "name");
  editableModelWith(*optimizer, expression).setName(static_cast<std::uint32_t>(expression), name);
}

std::int32_t apiCheckedExpressionToString(const BSolver* optimizer, std::int32_t expression, char* buffer,
                                          std::int32_t bufferSize) {
  checkOptimizer(optimizer);
  checkTextBuffer(bufferSize, kBufferSize);
  const BModel& model = readableModelWith(*optimizer, expression);
  return copyTextOut(buffer, model.roleLabel(static_cast<std::uint32_t>(expression)), bufferSize);
}

std::int32_t apiCheckedModelToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize) {
  checkOptimizer(optimizer);
  checkTextBuffer(bufferSize, kBufferSize);
  checkNotRunning(*optimizer);
  // The short form, which a logger below verbosity 2 writes.
  const std::string text = plainText([&](ConsoleLogger& logger) { optimizer->model().printSummary(logger); });
  return copyTextOut(buffer, text, bufferSize);
}

}  // namespace vorlan
