// The model's constant tables and list-transition rules (each an object of
// the model, outside the constraints list) and the registration of
// constraints built elsewhere.
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// The copy goes element by element through the iterator pair because std::int64_t may be long
// rather than long long, and vectors of the two types do not convert into each other.
SConstantArray<long long>* SModel::createConstantArray(const std::vector<std::int64_t>& values) {
  return create<SConstantArray<long long>>(std::vector<long long>(values.begin(), values.end()));
}

SConstantArray<double>* SModel::createConstantArrayDouble(const std::vector<double>& values) {
  return create<SConstantArray<double>>(values);
}

// createSuspendedIntervalCumul reads minValue and maxValue of such a table: with both at 0 the
// pulse is dropped, and a negative minimum in a non-empty range is refused with SError.
SConstantFunction* SModel::createConstantFunction(const SStepFunction& function) {
  return create<SConstantFunction>(function);
}

SConstantPiecewise* SModel::createConstantPiecewise(const std::vector<double>& xs, const std::vector<double>& ys) {
  return create<SConstantPiecewise>(xs, ys);
}

SListTransition* SModel::createListTransitionConstant(const STransitionValue& value) {
  return create<SListTransitionConstant>(value);
}

// The condition must have the constant rule type, while createListTransitionConstant returns the
// base pointer, so its result needs a downcast before it can be passed here. The two branches
// accept any rule, which lets conditionals nest.
SListTransition* SModel::createListTransitionIif(SListTransitionConstant* condition, SListTransition* thenRule,
                                                 SListTransition* elseRule) {
  return create<SListTransitionIif>(condition, thenRule, elseRule);
}

SListTransition* SModel::createListTransitionAnd(const std::vector<SListTransition*>& children) {
  return create<SListTransitionAnd>(children);
}

SListTransition* SModel::createListTransitionOr(const std::vector<SListTransition*>& children) {
  return create<SListTransitionOr>(children);
}

SListTransition* SModel::createListTransitionUnary(std::uint8_t operand, std::uint8_t comparator,
                                                   const SListTransitionTerm& term) {
  return create<SListTransitionUnary>(operand, comparator, term);
}

// The three codes share one integer type, so the compiler accepts them in any order; keep from,
// to, comparator.
SListTransition* SModel::createListTransitionBinary(std::uint8_t from, std::uint8_t to, std::uint8_t comparator,
                                                    const SListTransitionTerm& term) {
  return create<SListTransitionBinary>(from, to, comparator, term);
}

SListTransition* SModel::createListTransitionUnarySuspended(std::uint8_t operand, SConstantFunction* function,
                                                            std::uint8_t comparator, const SListTransitionTerm& term) {
  return create<SListTransitionUnarySuspended>(operand, function, comparator, term);
}

SListTransition* SModel::createListTransitionBinarySuspended(std::uint8_t from, std::uint8_t to,
                                                             SConstantFunction* function, std::uint8_t comparator,
                                                             const SListTransitionTerm& term) {
  return create<SListTransitionBinarySuspended>(from, to, function, comparator, term);
}

void SModel::addConstraint(SConstraint* ct) { constraints.push_back(ct); }

// The same pointer goes into both lists. Calling addConstraint for it as well would put it in
// constraints twice, since nothing here looks for duplicates.
void SModel::addAlternative(SConstraint* ct) {
  constraints.push_back(ct);
  alternatives.push_back(ct);
}

void SModel::addListTransitionConstraint(SConstraint* ct) {
  constraints.push_back(ct);
  listTransitions.push_back(ct);
}

// Like the other typed registrations, this appends to the general list first and then to its own,
// and leaves the constraint's flags untouched.
void SModel::addStateConstraint(SConstraint* ct) {
  constraints.push_back(ct);
  states.push_back(ct);
}

}  // namespace vorlan
