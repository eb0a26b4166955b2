/*
 * Answers questions about a model and edits its constraint and objective lists, turning host
 * numbers into model indices only after they are checked. Reads that go through readableModel
 * refuse a running optimizer, while edits go through editableModel and need the Modeling state.
 * After that gate come the range, existence and type checks, and then a single call on BModel,
 * which holds all the data; nothing is stored here. Refusals are thrown, so an edit that fails a
 * check leaves the lists as they were.
 */
#include "solver/checked/CheckedModelQueries.h"

#include <string>
#include <vector>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

std::int32_t sizeOf(const std::vector<std::uint32_t>& list) { return static_cast<std::int32_t>(list.size()); }

// The model of a readable optimizer.
const BModel& readableModel(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  return optimizer->model();
}

// The model of a readable optimizer, after the existence check of `expression`.
const BModel& modelWith(const BSolver* optimizer, std::int32_t expression) {
  const BModel& model = readableModel(optimizer);
  checkExpressionExists(*optimizer, expression);
  return model;
}

// The entry at `position` of a list of the readable optimizer's model,
// named `word` in the index check.
std::uint32_t entryAt(const BSolver* optimizer, const std::vector<std::uint32_t>& (BModel::*list)() const noexcept,
                      const char* word, std::int32_t position) {
  const std::vector<std::uint32_t>& entries = (readableModel(optimizer).*list)();
  // operator[] makes no range test of its own, so this check has to stand before it. In an empty
  // list no position is valid.
  checkIndex(word, position, static_cast<std::uint32_t>(entries.size()));
  return entries[static_cast<std::size_t>(position)];
}

BModel& editableModel(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkModeling(*optimizer);
  return optimizer->model();
}

// A constant is a constraint when it is the integer 0 or 1; any other
// expression when its operator can give a boolean.
bool canBeConstraint(const BModel& model, std::uint32_t e) {
  if (model.op(e) == op::kConst) {
    // The cast folds two tests into one: -1 becomes 18446744073709551615 and fails along with 2,
    // while 0 and 1 pass. A double constant is refused even when its value is 1.0.
    return model.type(e) != ExprType::Double && static_cast<std::uint64_t>(model.intValue(e)) <= 1;
  }
  // Judged by what the operator may give, so one that gives booleans or numbers depending on its
  // operands passes here.
  return (operatorDescriptor(model.op(e)).resultTypes & maskOf(ExprType::Bool)) != 0;
}

// Constants get no special case, unlike in canBeConstraint: the operator's possible types decide,
// whatever the value.
bool canBeObjective(const BModel& model, std::uint32_t e) {
  return (operatorDescriptor(model.op(e)).resultTypes & masks::kNumeric) != 0;
}

}  // namespace

// --- counts ---

std::int32_t apiCheckedExpressionCount(const BSolver* optimizer) {
  return static_cast<std::int32_t>(readableModel(optimizer).expressionCount());
}

std::int32_t apiCheckedDecisionCount(const BSolver* optimizer) { return sizeOf(readableModel(optimizer).decisions()); }

std::int32_t apiCheckedConstraintCount(const BSolver* optimizer) {
  return sizeOf(readableModel(optimizer).constraints());
}

std::int32_t apiCheckedObjectiveCount(const BSolver* optimizer) {
  return sizeOf(readableModel(optimizer).objectives());
}

std::int32_t apiCheckedOperandTotal(const BSolver* optimizer) {
  // The creation checks hold the total to 2000000000, which is below the signed 32-bit maximum of
  // 2147483647, so the cast keeps the value.
  return static_cast<std::int32_t>(readableModel(optimizer).operandTotal());
}

// --- list entries ---

std::int32_t apiCheckedDecision(const BSolver* optimizer, std::int32_t position) {
  return static_cast<std::int32_t>(entryAt(optimizer, &BModel::decisions, "Decision", position));
}

std::int32_t apiCheckedConstraint(const BSolver* optimizer, std::int32_t position) {
  return static_cast<std::int32_t>(entryAt(optimizer, &BModel::constraints, "Constraint", position));
}

std::int32_t apiCheckedObjective(const BSolver* optimizer, std::int32_t position) {
  return static_cast<std::int32_t>(entryAt(optimizer, &BModel::objectives, "Objective", position));
}

std::int32_t apiCheckedObjectiveDirection(const BSolver* optimizer, std::int32_t position) {
  // Called for its checks alone; the entry it returns is dropped. Once it has passed, the same
  // position can be used to read the direction.
  entryAt(optimizer, &BModel::objectives, "Objective", position);
  return static_cast<std::int32_t>(optimizer->model().objectiveDirection(static_cast<std::uint32_t>(position)));
}

// --- editing ---

void apiCheckedAddConstraint(BSolver* optimizer, std::int32_t expression) {
  BModel& model = editableModel(optimizer);
  // The limit comes before the existence test, so a full list is reported first, even for an
  // expression that is already a constraint.
  checkLimit(static_cast<std::uint32_t>(model.constraints().size()), kMaxListEntries, "constraints");
  checkExpressionExists(*optimizer, expression);
  const auto e = static_cast<std::uint32_t>(expression);
  if (!canBeConstraint(model, e)) {
    throw BuilderError("Cannot constraint " + model.displayName(e) + ": " +
                       "only boolean expressions can be constrained " +
                       "(such as 0, 1, bool, and, or, xor, not, eq, neq, geq, leq, gt, lt or if and at with boolean "
                       "terms).");
  }
  // Nothing above tests whether the expression is already constrained; a repeated add reaches the
  // model as it is.
  model.addConstraint(e);
}

void apiCheckedRemoveConstraint(BSolver* optimizer, std::int32_t position) {
  BModel& model = editableModel(optimizer);
  // The position is compared with the list's size at this moment and counts constraints, not
  // expressions.
  checkIndex("Constraint", position, static_cast<std::uint32_t>(model.constraints().size()));
  model.removeConstraintAt(static_cast<std::uint32_t>(position));
}

void apiCheckedRemoveConstraintWithExpression(BSolver* optimizer, std::int32_t expression) {
  BModel& model = editableModel(optimizer);
  checkExpressionExists(*optimizer, expression);
  // Existence is all that is checked, not whether the expression is a constraint; that case is
  // left to the model.
  model.removeConstraint(static_cast<std::uint32_t>(expression));
}

void apiCheckedAddObjective(BSolver* optimizer, std::int32_t expression, std::int32_t direction) {
  BModel& model = editableModel(optimizer);
  checkLimit(static_cast<std::uint32_t>(model.objectives().size()), kMaxListEntries, "objectives");
  checkExpressionExists(*optimizer, expression);
  const auto e = static_cast<std::uint32_t>(expression);
  if (!canBeObjective(model, e)) {
    throw BuilderError("Cannot add " + model.displayName(e) + " to the objective list: " +
                       "only boolean, integer or double expressions can be objectives.");
  }
  // Must come before the cast to ObjectiveDirection. It is the last check, so an unsuitable
  // expression is reported ahead of a bad direction.
  checkEnum(direction, 0, 1, "VnObjectiveDirection.");
  // The host's number is cast with no translation, here and in apiCheckedObjectiveDirection, so
  // the enum's numeric values are part of what hosts see and must not be renumbered.
  model.addObjective(e, static_cast<ObjectiveDirection>(direction));
}

void apiCheckedRemoveObjective(BSolver* optimizer, std::int32_t position) {
  BModel& model = editableModel(optimizer);
  checkIndex("Objective", position, static_cast<std::uint32_t>(model.objectives().size()));
  model.removeObjectiveAt(static_cast<std::uint32_t>(position));
}

// --- per expression ---

std::int32_t apiCheckedExpressionWithName(const BSolver* optimizer, const char* name) {
  checkOptimizer(optimizer);
  // The name is tested before the state, so an empty name is reported even while the optimizer
  // runs.
  checkNotEmpty(name, "name");
  checkNotRunning(*optimizer);
  const std::uint32_t e = optimizer->model().expressionWithName(name);
  // kNoExpression marks a failed lookup and must be caught before the cast, or it would go out as
  // an index.
  if (e == kNoExpression) throw ApiError(std::string("No operator found with name '") + name + "'.");
  return static_cast<std::int32_t>(e);
}

bool apiCheckedIsObjective(const BSolver* optimizer, std::int32_t expression) {
  const BModel& model = modelWith(optimizer, expression);
  // Reads a mark on the expression itself, which avoids searching the objective list.
  return (model.flags(static_cast<std::uint32_t>(expression)) & exprflags::kObjective) != 0;
}

bool apiCheckedIsConstraint(const BSolver* optimizer, std::int32_t expression) {
  const BModel& model = modelWith(optimizer, expression);
  return (model.flags(static_cast<std::uint32_t>(expression)) & exprflags::kConstraint) != 0;
}

bool apiCheckedIsDecision(const BSolver* optimizer, std::int32_t expression) {
  const BModel& model = modelWith(optimizer, expression);
  // Being a decision follows from the operator, so no flag is consulted.
  return operatorDescriptor(model.op(static_cast<std::uint32_t>(expression))).isDecision;
}

std::int32_t apiCheckedExpressionOperator(const BSolver* optimizer, std::int32_t expression) {
  return modelWith(optimizer, expression).op(static_cast<std::uint32_t>(expression));
}

std::int32_t apiCheckedExpressionType(const BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  // Stricter than the other reads, because an inferred type is known only once the model is
  // closed.
  checkPausedOrStopped(*optimizer);
  checkExpressionExists(*optimizer, expression);
  // Internal type values are translated for the host, not cast as directions are.
  return toPublicExpressionType(optimizer->model().record(static_cast<std::uint32_t>(expression)).type);
}

std::int32_t apiCheckedOperandCount(const BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  checkExpressionExists(*optimizer, expression);
  return static_cast<std::int32_t>(optimizer->model().operandCount(static_cast<std::uint32_t>(expression)));
}

std::int32_t apiCheckedOperand(const BSolver* optimizer, std::int32_t expression, std::int32_t position) {
  const BModel& model = modelWith(optimizer, expression);
  const auto e = static_cast<std::uint32_t>(expression);
  // Bounded by this expression's own operand count, so an expression without operands has no valid
  // position.
  checkIndex("Operands", position, model.operandCount(e));
  return static_cast<std::int32_t>(model.operandAt(e, static_cast<std::uint32_t>(position)));
}

}  // namespace vorlan
