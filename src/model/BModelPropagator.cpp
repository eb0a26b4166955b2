/*
 * Each expression stays on an explicit work stack until its operands are typed; then its
 * operator's rules are checked and give its type. Types are read and written through one snapshot,
 * which puts final ones in the model's records and keeps those of argument-dependent expressions
 * in a slot table with an undo log. typeLambdaBody opens a scope, types one use of a lambda and
 * lets the scope undo it. The model's functionOf table must be filled before a propagator is
 * built, since the slot table is sized once from it.
 */
#include "model/BModelPropagator.h"

#include "core/Errors.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "model/operators/ArrayOperators.h"

namespace vorlan {

// --- type snapshot ---

BIsolatedFunctionalAccessorSnapshot::BIsolatedFunctionalAccessorSnapshot(BModel& model)
    : model_(model), slotTypes_(model.functionOf().size(), 0) {
  // Slots index the table directly, so they must lie between 0 and functionOf().size() - 1.
  for (const auto& [expr, slot] : model.functionOf()) slotTypes_[slot.slot] = code(model.type(expr));
}

ExprType BIsolatedFunctionalAccessorSnapshot::typeOf(std::uint32_t e) const {
  if (!model_.isArgumentDependent(e)) return model_.type(e);
  return static_cast<ExprType>(slotTypes_[model_.functionOf().at(e).slot]);
}

void BIsolatedFunctionalAccessorSnapshot::setType(std::uint32_t e, ExprType t) {
  const ExprType old = typeOf(e);
  if (t == old) return;
  if (!model_.isArgumentDependent(e)) {
    model_.setType(e, t);  // final: never logged
    return;
  }
  const FunctionSlot& fs = model_.functionOf().at(e);
  // The search starts at the outermost scope: if an owner's key is open twice, the outer scope
  // gets the log entry and the change outlives the inner one.
  std::size_t scope = 0;
  while (scope < scopeKeys_.size() && scopeKeys_[scope] != fs.owner) ++scope;
  if (scope == scopeKeys_.size()) {
    model_.setType(e, t);  // no scope of its owner is open: a persistent default
  } else {
    // Log the old type at the end of the owner's group, so that it is undone
    // when the owner's scope closes and survives inner scopes.
    const std::size_t at = scope + 1 < scopeMarks_.size() ? scopeMarks_[scope + 1] : logSlots_.size();
    // With scopes A and B at marks 0 and 2 and three entries logged, a change owned by A goes in
    // at 2 and B's mark becomes 3, so B still covers just its own entry.
    logSlots_.insert(logSlots_.begin() + static_cast<std::ptrdiff_t>(at), fs.slot);
    logOldTypes_.insert(logOldTypes_.begin() + static_cast<std::ptrdiff_t>(at), code(old));
    for (std::size_t later = scope + 1; later < scopeMarks_.size(); ++later) ++scopeMarks_[later];
  }
  slotTypes_[fs.slot] = code(t);
}

void BIsolatedFunctionalAccessorSnapshot::push(std::uint32_t key) {
  scopeMarks_.push_back(logSlots_.size());
  scopeKeys_.push_back(key);
}

void BIsolatedFunctionalAccessorSnapshot::pop() {
  const std::size_t mark = scopeMarks_.back();
  // Undone newest first, so a slot changed twice in this scope ends with the type it had before
  // the first change.
  for (std::size_t i = logSlots_.size(); i > mark; --i) slotTypes_[logSlots_[i - 1]] = logOldTypes_[i - 1];
  logSlots_.resize(mark);
  logOldTypes_.resize(mark);
  scopeMarks_.pop_back();
  scopeKeys_.pop_back();
}

// --- propagator ---

BModelPropagator::BModelPropagator(BModel& model) : model_(model), types_(model) { scopes_.addPart(&types_); }

void BModelPropagator::inferModel() {
  // The base makes a run started while a rule is being applied stop above the outer run's pending
  // entries.
  frameBases_.push_back(static_cast<std::uint32_t>(workStack_.size()));
  for (std::uint32_t e = model_.expressionCount(); e-- > 0;) {
    if (!model_.isArgumentDependent(e)) workStack_.push_back(e);
  }
  propagate();
  frameBases_.pop_back();
}

void BModelPropagator::inferType(std::uint32_t e) {
  frameBases_.push_back(static_cast<std::uint32_t>(workStack_.size()));
  workStack_.push_back(e);
  propagate();
  frameBases_.pop_back();
}

void BModelPropagator::propagate() {
  const std::uint32_t base = frameBases_.back();
  while (workStack_.size() > base) {
    const std::uint32_t e = workStack_.back();
    const Operator& descriptor = operatorDescriptor(model_.op(e));
    // An operand shared by several expressions can be on the stack more than once; later copies
    // are dropped here.
    if (typeOf(e) != ExprType::Untyped) {
      workStack_.pop_back();
      continue;
    }
    // A lambda's operands are not visited: its body is typed at each use.
    if (model_.op(e) != op::kLambdaFunction) {
      bool pushed = false;
      // Pushed last to first so that operand 0 is typed first. With untyped operands a and b, the
      // stack goes from [s] to [s, b, a]; s is met again once both are typed and then pushes
      // nothing.
      for (std::uint32_t j = model_.operandCount(e); j-- > 0;) {
        const std::uint32_t x = model_.operandAt(e, j);
        if (typeOf(x) == ExprType::Untyped) {
          workStack_.push_back(x);
          pushed = true;
        }
      }
      if (pushed) continue;
    }
    workStack_.pop_back();
    ExprType type = ExprType::Untyped;
    if (!descriptor.rules.empty()) {
      const OperandRuleChoice choice = selectRule(descriptor.rules, *this, e);
      const OperandRule& rule = *choice.rule;
      if (choice.fullMatch) {
        if (rule.checker) rule.checker->check(*this, e);
      } else {
        checkRule(rule, *this, e);
      }
      type = rule.returnPolicy ? rule.returnPolicy->resultType(*this, e) : rule.resultType;
    }
    if (type == ExprType::Untyped) {
      // Its parent would push it again and again.
      throw BuilderError("The type of " + model_.displayName(e) + " cannot be inferred.");
    }
    setInferredType(e, type);
  }
}

bool BModelPropagator::isLambdaOverIterable(std::uint32_t e) const {
  operatorDescriptor(model_.op(e));
  return model_.operandCount(e) >= 2 && inMask(masks::kIterable, typeOf(model_.operandAt(e, 0))) &&
         model_.op(model_.operandAt(e, 1)) == op::kLambdaFunction;
}

std::uint32_t BModelPropagator::dimensions(std::uint32_t e) {
  return operatorDescriptor(model_.op(e)).dimensions(*this, e);
}

bool BModelPropagator::isAggregate(std::uint32_t e) {
  if (model_.operandCount(e) != 1) return false;
  const std::uint32_t x = model_.operandAt(e, 0);
  constexpr TypeMask kIterables = masks::kArray | masks::kCollection | masks::kFamily;
  return inMask(kIterables, typeOf(x)) && dimensions(x) < 2;
}

std::unique_ptr<BArray> BModelPropagator::constantArrayView(std::uint32_t e) { return constantArrayOf(*this, e); }

bool BModelPropagator::staticLength(std::uint32_t e, std::int64_t& length) {
  return constantArrayLength(*this, e, length);
}

std::uint32_t BModelPropagator::collectionDomainSize(std::uint32_t e) const {
  // Operand 0 must be an integer constant, as its payload is read directly and narrowed to 32
  // bits.
  return static_cast<std::uint32_t>(model_.intValue(model_.operandAt(e, 0)));
}

ExprType typeLambdaBody(BModelPropagator& propagator, std::uint32_t lambda, std::uint32_t argument,
                        ExprType argumentType, std::uint32_t body) {
  // The result is read before the scope's destructor restores the old types. A body that does not
  // depend on an argument keeps its type for later uses.
  TypeScope scope(propagator, lambda);
  propagator.setInferredType(argument, argumentType);
  propagator.inferType(body);
  return propagator.typeOf(body);
}

}  // namespace vorlan
