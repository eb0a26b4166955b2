/*
 * Drives a user-supplied function from the fixing of its arguments. attach subscribes a listener
 * to each open argument, initialPropagation counts those already fixed, and propagateOperand marks
 * the others as they become fixed. Both end in evaluate, which calls the function once the count
 * is complete and passes the outcome to the base's applyAnswer or applyFailure. The marks and
 * their count are the state that ties these steps together.
 */
#include "scheduling/expressions/SExternalExpr.h"

#include <cmath>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sexternal {

// Subscribes the listener to the changes that can fix `v`.
void subscribe(SVar* v, SListener* listener) {
  // The listener sits on several lists of one variable and may be woken more than once, or before
  // the variable is fixed; propagateOperand ignores such calls. A variable type without a case
  // here gets no subscription, so fixing it would not wake the expression.
  switch (v->type()) {
    case SVarType::Integer: {
      auto* x = static_cast<SIntegerVar*>(v);
      x->addPresenceListener(listener);
      x->addBoundsListener(listener);
      x->addFixedListener(listener);
      return;
    }
    case SVarType::Float: {
      auto* x = static_cast<SFloatVar*>(v);
      x->addPresenceListener(listener);
      x->addBoundsListener(listener);
      x->addFixedListener(listener);
      return;
    }
    case SVarType::Interval: {
      auto* a = static_cast<SIntervalVar*>(v);
      a->addPresenceListener(listener);
      a->addBoundsListener(listener);
      a->addFixedListener(listener);
      return;
    }
    case SVarType::Function: {
      // Both profiles are kept, and the function must end exactly known.
      auto* f = static_cast<SFunctionVar*>(v);
      f->upperNeeded = 1;
      f->lowerNeeded = 1;
      f->variableBounded = 1;
      f->addMinProfileListener(listener);
      f->addMaxProfileListener(listener);
      return;
    }
    case SVarType::List: {
      auto* l = static_cast<SListVar*>(v);
      l->presenceListeners.push_back(listener);
      l->headListeners.push_back(listener);
      l->lazyPresenceListeners.push_back(listener);
      l->lazyHeadListeners.push_back(listener);
      return;
    }
    case SVarType::Set: {
      auto* s = static_cast<SSetVar*>(v);
      s->subscribe(listener);
      s->subscribeLazy(listener);
      return;
    }
  }
}

// The trace line of a failed call; the first failure of an expression is
// traced at level 1, the others at level 2.
void traceFailure(const SExpr& expression, std::uint64_t failures, const std::string& message) {
  // The count already includes the current failure, so the first one arrives as 1. A null stream
  // means there is nothing to write.
  if (std::ostream* os = trace(TraceChannel::Scheduling, failures == 1 ? 1 : 2)) {
    *os << "External function of " << expression.resultVar()->print(false) << " failed (" << message
        << "): the branch is infeasible." << std::endl;
  }
}

}  // namespace sexternal

void SExternalIntegerExpr::applyAnswer(const SExternalResult<long long>& answer) {
  if (!answer.defined) {
    result->setAbsent();
    return;
  }
  result->setPresent();
  // Making the result present can itself raise a conflict, and the range is then left alone.
  if (model->conflict != nullptr) return;
  result->setRange(answer.value, answer.value);
}

void SExternalIntegerExpr::applyFailure() {
  // Presence comes first because the empty range is meant to hit a present result; an absent one
  // would stand for an undefined value, not a failure.
  result->setPresent();
  if (model->conflict != nullptr) return;
  result->setRange(1, -1);
}

void SExternalFloatExpr::applyAnswer(const SExternalResult<double>& answer) {
  if (!answer.defined) {
    result->setAbsent();
    return;
  }
  result->setPresent();
  if (model->conflict != nullptr) return;
  // Comparisons with NaN are false, so a range with NaN ends could slip through bound tests. The
  // empty range is given explicitly instead.
  if (std::isnan(answer.value)) {
    result->setRange(1.0, -1.0);
  } else {
    result->setRange(answer.value, answer.value);
  }
}

void SExternalFloatExpr::applyFailure() {
  result->setPresent();
  if (model->conflict != nullptr) return;
  result->setRange(1.0, -1.0);
}

template <class Base, class T>
SExternalExpr<Base, T>::SExternalExpr(SModel& model, SExternalEvaluator<T>&& evaluator,
                                      const std::vector<SVar*>& operands)
    : Base(model), function(std::move(evaluator)), arguments(operands) {
  // A moved-from std::function is valid but unspecified, so this assignment is what guarantees the
  // caller's is empty.
  evaluator = nullptr;
}

// There is one saved copy, and a second save overwrites it. The evaluations and failures counters
// are left out, so they keep growing across restores.
template <class Base, class T>
void SExternalExpr<Base, T>::save() {
  savedFixedArguments = fixedArguments;
  savedFixedBitCount = fixedBitCount;
  savedNbFixedArguments = nbFixedArguments;
}

// The marks and their count must return together, since evaluate trusts the count without looking
// at the bits. Going back to a state saved before initialPropagation also brings back a bit count
// of 0, which makes propagateOperand idle again when there are arguments.
template <class Base, class T>
void SExternalExpr<Base, T>::restore() {
  fixedArguments = savedFixedArguments;
  fixedBitCount = savedFixedBitCount;
  nbFixedArguments = savedNbFixedArguments;
}

template <class Base, class T>
std::string SExternalExpr<Base, T>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *this->result, verbose);
  if (!verbose) return text;
  text += " = external(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ", ";
    text += arguments[i]->print(false);
  }
  return text + ")";
}

template <class Base, class T>
void SExternalExpr<Base, T>::attach() {
  using Listener = SListenerV2<SExternalExpr<Base, T>, std::uint32_t, SVar*>;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    SVar* v = arguments[i];
    // A variable fixed by now is counted by initialPropagation and needs no listener.
    if (v->isFixed()) continue;
    // The listener carries the position as well as the variable, so a variable passed twice gets a
    // listener and a bit for each place.
    SListener* listener = this->model->addListener(std::make_unique<Listener>(
        this, &SExternalExpr<Base, T>::propagateOperand, "propagateOperand", static_cast<std::uint32_t>(i), v));
    sexternal::subscribe(v, listener);
  }
}

// Argument 37 is bit 5 of word 1. The caller must know that the bit is clear, because a second
// call for the same argument would still raise the count.
template <class Base, class T>
void SExternalExpr<Base, T>::markArgument(std::uint32_t i) {
  fixedArguments[i / 32] |= std::uint32_t{1} << (i % 32);
  ++nbFixedArguments;
}

template <class Base, class T>
void SExternalExpr<Base, T>::initialPropagation() {
  const auto n = static_cast<std::uint32_t>(arguments.size());
  // Rounds up to whole words: 33 arguments take 2.
  fixedArguments.assign((n + 31) / 32, 0);
  fixedBitCount = n;
  nbFixedArguments = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (arguments[i]->isFixed()) markArgument(i);
  }
  // With no arguments the count is complete at once, and the function is called here.
  evaluate();
}

template <class Base, class T>
void SExternalExpr<Base, T>::propagateOperand(std::uint32_t i, SVar* v) {
  // Before the first propagation the arguments are counted there.
  if (fixedBitCount != arguments.size()) return;
  // Once all arguments are marked, every further call stops here, which keeps the function from
  // running again until a restore clears a mark.
  if (isArgumentMarked(i) || !v->isFixed()) return;
  markArgument(i);
  evaluate();
}

template <class Base, class T>
void SExternalExpr<Base, T>::evaluate() {
  if (static_cast<std::size_t>(nbFixedArguments) != arguments.size()) return;
  // Counted before the call, so calls that throw are included.
  ++evaluations;
  SExternalResult<T> answer;
  try {
    answer = function(arguments);
  } catch (const InterruptionError&) {
    throw;
  } catch (const std::exception& e) {
    sexternal::traceFailure(*this, ++failures, e.what());
    this->applyFailure();
    return;
  } catch (...) {
    sexternal::traceFailure(*this, ++failures, "an exception of unknown type");
    this->applyFailure();
    return;
  }
  // Outside the try block, so an exception raised while applying the answer is not taken for a
  // failure of the function.
  this->applyAnswer(answer);
}

// The template bodies live in this file, so another pair of base and value type needs its own
// instantiation here.
template class SExternalExpr<SExternalIntegerExpr, long long>;
template class SExternalExpr<SExternalFloatExpr, double>;

}  // namespace vorlan
