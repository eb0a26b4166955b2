// Bottom-up evaluation with an explicit work stack, the six scoped stores,
// operand reading and the generic folds of the aggregate operators.
#include "model/BSolutionPropagator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "model/SegmentAnalysis.h"

namespace vorlan {

// --- store accessors ---

bool BSolutionPropagator::PropagatedDataAccessor::read(BSolution& s, std::uint32_t e) { return s.isEvaluated(e); }
void BSolutionPropagator::PropagatedDataAccessor::write(BSolution& s, std::uint32_t e, bool v) {
  s.setEvaluatedBit(e, v);
}
std::int64_t BSolutionPropagator::IntValueDataAccessor::read(BSolution& s, std::uint32_t e) { return s.slotInt(e); }
void BSolutionPropagator::IntValueDataAccessor::write(BSolution& s, std::uint32_t e, std::int64_t v) {
  s.setSlotInt(e, v);
}
double BSolutionPropagator::DoubleValueDataAccessor::read(BSolution& s, std::uint32_t e) { return s.slotDouble(e); }
void BSolutionPropagator::DoubleValueDataAccessor::write(BSolution& s, std::uint32_t e, double v) {
  s.setSlotDouble(e, v);
}
bool BSolutionPropagator::BSnapshotDoubleComparer::operator()(double a, double b) const noexcept {
  return isSameDouble(a, b);
}
std::unique_ptr<BInterval>& BSolutionPropagator::IntervalValueDataIndexer::slot(BSolution& s, std::uint32_t e) {
  return s.intervalSlot(e);
}
std::unique_ptr<BCollection>& BSolutionPropagator::CollectionValueDataIndexer::slot(BSolution& s, std::uint32_t e) {
  return s.collectionSlot(e);
}
std::unique_ptr<BArray>& BSolutionPropagator::ArrayValueDataIndexer::slot(BSolution& s, std::uint32_t e) {
  return s.arraySlot(e);
}

namespace {

std::vector<std::uint32_t> ownersOf(const BModel& model) {
  std::vector<std::uint32_t> owners(model.expressionCount(), kNoExpression);
  for (const auto& [expr, slot] : model.functionOf()) owners[expr] = slot.owner;
  return owners;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order listed here. owners_
// must therefore stay declared ahead of the six stores, whose constructors receive it.
BSolutionPropagator::BSolutionPropagator(BSolution& solution)
    : solution_(solution),
      types_(solution.model()),
      owners_(ownersOf(solution.model())),
      evaluatedStore_(solution, owners_),
      intStore_(solution, owners_),
      doubleStore_(solution, owners_),
      intervalStore_(solution, owners_),
      collectionStore_(solution, owners_),
      arrayStore_(solution, owners_) {
  // One push or pop on scopes_ has to reach all six stores. A store missing from this list would
  // keep what a lambda use wrote in it after the use's scope closes.
  scopes_.addPart(&evaluatedStore_);
  scopes_.addPart(&intStore_);
  scopes_.addPart(&doubleStore_);
  scopes_.addPart(&intervalStore_);
  scopes_.addPart(&collectionStore_);
  scopes_.addPart(&arrayStore_);
}

// --- evaluation ---

// Leaves the work stack as it found it, also when an interruption passes.
struct BSolutionPropagator::Frame {
  BSolutionPropagator& p;
  std::size_t base;
  // On a normal return the stack is already down to base. After an abandoned run or an exception
  // the entries above it are dropped here, so the run further out finds its own entries on top
  // again.
  ~Frame() {
    p.workStack_.resize(base);
    p.frameBases_.pop_back();
  }
};

// Can be entered again while an outer run is at work, since a rule may apply a lambda and
// applyLambda calls back here. Each call sets its own base: with 5 entries on the stack the base
// is 5, e becomes the sixth, and the nested loop ends once 5 are left.
void BSolutionPropagator::evaluate(std::uint32_t e) {
  const std::size_t base = workStack_.size();
  frameBases_.push_back(static_cast<std::uint32_t>(base));
  Frame frame{*this, base};
  workStack_.push_back(e);
  propagate();
}

void BSolutionPropagator::evaluateModel() { evaluateModel(std::function<bool()>()); }

bool BSolutionPropagator::evaluateModel(const std::function<bool()>& abandon) {
  const std::size_t base = workStack_.size();
  frameBases_.push_back(static_cast<std::uint32_t>(base));
  Frame frame{*this, base};
  // From index 0 upward, so the last expressions are computed first.
  for (std::uint32_t e = 0; e < model().expressionCount(); ++e) {
    if (!model().isArgumentDependent(e)) workStack_.push_back(e);
  }
  // An empty function becomes a null pointer, which turns polling off; the overload without a
  // parameter relies on this.
  return run(abandon ? &abandon : nullptr);
}

void BSolutionPropagator::propagate() { run(nullptr); }

// An expression is computed on the visit that finds none of its operands missing. For a sum of two
// uncomputed operands, the first visit leaves three entries, the operands are worked off from the
// top, and the next visit to the sum calls its rule and pops it.
bool BSolutionPropagator::run(const std::function<bool()>* abandon) {
  const std::size_t base = frameBases_.empty() ? 0 : frameBases_.back();
  const BModel& m = model();
  std::uint32_t untilPoll = kAbandonPollPeriod;
  while (workStack_.size() > base) {
    // Only this loop's own steps count: the nested runs of an operator
    // (a lambda's body) end before the next step here.
    if (abandon != nullptr && --untilPoll == 0) {
      untilPoll = kAbandonPollPeriod;
      if ((*abandon)()) return false;
    }
    const std::uint32_t e = workStack_.back();
    // The mark made here lets pushNeededOperands drop the lambda on the next visit to an
    // expression that asked for it. Without it that expression would push the lambda again and
    // again and the loop would not end.
    if (m.op(e) == op::kLambdaFunction) {
      // Its body is evaluated per use, by the operator applying it.
      markEvaluated(e);
      workStack_.pop_back();
      continue;
    }
    // An operand shared by two waiting expressions can be on the stack twice; the copy reached
    // later is already computed and is just dropped.
    if (isEvaluated(e)) {
      workStack_.pop_back();
      continue;
    }
    const Operator& descriptor = operatorDescriptor(m.op(e));
    if (pushNeededOperands(descriptor, e)) continue;
    const OperandRule* rule = chooseRule(descriptor, e);
    // With no rule, or one without an evaluate function, e is marked all the same and its slot
    // keeps what it held. Unmarked, it would be pushed again by an expression that waits for it.
    if (rule != nullptr && rule->evaluate != nullptr) rule->evaluate(*this, e);
    markEvaluated(e);
    workStack_.pop_back();
  }
  return true;
}

bool BSolutionPropagator::pushNeededOperands(const Operator& descriptor, std::uint32_t e) {
  // The descriptor appends straight onto the work stack; what is already
  // computed is dropped again, keeping the order it gave (last on top).
  const std::size_t mark = workStack_.size();
  OperandCollector collector(*this, workStack_);
  descriptor.collectOperands(collector, e);
  // Taken after collecting, from an index: the collector may have grown the vector, which would
  // invalidate an iterator obtained earlier.
  const auto first = workStack_.begin() + static_cast<std::ptrdiff_t>(mark);
  workStack_.erase(std::remove_if(first, workStack_.end(), [this](std::uint32_t x) { return isEvaluated(x); }),
                   workStack_.end());
  return workStack_.size() > mark;
}

const OperandRule* BSolutionPropagator::chooseRule(const Operator& descriptor, std::uint32_t e) {
  const ExprType t = typeOf(e);
  // Most operators have exactly one rule of e's type that fits its operands.
  const OperandRule* candidate = nullptr;
  std::uint32_t matches = 0;
  for (const OperandRule& rule : descriptor.rules) {
    // Rules with a return policy are left to selectRule, and so are the cases of no match and of
    // several. Counting stops at two because a third match would change nothing.
    if (rule.returnPolicy || rule.resultType != t || countMismatches(rule, types_, e) != 0) continue;
    candidate = &rule;
    if (++matches > 1) break;
  }
  if (matches == 1) return candidate;
  return selectRule(descriptor.rules, types_, e).rule;
}

// --- stores ---

void BSolutionPropagator::setCollectionValue(std::uint32_t e, std::unique_ptr<BCollection> collection) {
  collectionStore_.write(e, std::move(collection));
  markEvaluated(e);
}

void BSolutionPropagator::setArrayValue(std::uint32_t e, std::unique_ptr<BArray> array) {
  arrayStore_.write(e, std::move(array));
  markEvaluated(e);
}

void BSolutionPropagator::setIntervalValue(std::uint32_t e, BInterval interval) {
  intervalStore_.write(e, std::make_unique<BInterval>(interval));
  markEvaluated(e);
}

void BSolutionPropagator::clearContainerValue(std::uint32_t e) {
  // The current type of e picks the store. Writing null drops the object of an earlier evaluation,
  // which would otherwise pass for the value of this one.
  if (types_.isArray(e) || types_.isFamily(e)) {
    arrayStore_.write(e, nullptr);
  } else {
    collectionStore_.write(e, nullptr);
  }
  markEvaluated(e);
}

// --- reading ---

bool BSolutionPropagator::isEvaluated(std::uint32_t e) const { return solution_.isEvaluated(e); }
std::int64_t BSolutionPropagator::intValue(std::uint32_t e) const { return solution_.slotInt(e); }
double BSolutionPropagator::doubleValue(std::uint32_t e) const { return solution_.slotDouble(e); }
const BInterval* BSolutionPropagator::intervalValue(std::uint32_t e) const { return solution_.slotInterval(e); }
const BCollection* BSolutionPropagator::collectionValue(std::uint32_t e) const { return solution_.slotCollection(e); }
const BArray* BSolutionPropagator::arrayValue(std::uint32_t e) const { return solution_.slotArray(e); }

std::int64_t BSolutionPropagator::readInteger(std::uint32_t e) const {
  if (typeOf(e) == ExprType::Double) return toInt64Saturated(doubleValue(e));
  return intValue(e);
}

double BSolutionPropagator::readDouble(std::uint32_t e) const {
  if (typeOf(e) == ExprType::Double) return doubleValue(e);
  const std::int64_t v = intValue(e);
  // The integer infinities stay the large numbers they are (+-2^63).
  return v == kIntUndefined ? std::nan("") : static_cast<double>(v);
}

bool BSolutionPropagator::isSameDouble(double a, double b) noexcept {
  return a == b && std::signbit(a) == std::signbit(b);
}

// --- folds ---

void BSolutionPropagator::foldOperands(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial,
                                       IntCombine combine) {
  const BModel& m = model();
  const std::uint32_t n = m.operandCount(e);
  // The value of an empty fold need not be the start of a non-empty one, hence two parameters.
  // Adding 2, 3 and 4 from initial 0 gives 9, and emptyValue plays no part. Undefined operands
  // reach combine as they are, so combine has to deal with them.
  std::int64_t result = emptyValue;
  if (n > 0) {
    result = initial;
    for (std::uint32_t j = 0; j < n; ++j) combine(result, readInteger(m.operandAt(e, j)));
  }
  setIntValue(e, result);
  markEvaluated(e);
}

void BSolutionPropagator::foldElements(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial,
                                       IntCombine combine) {
  const std::uint32_t source = model().operandAt(e, 0);
  // Stays undefined when the source holds no object; an existing but empty one gives emptyValue
  // instead. The result is stored after the loops, so an interruption thrown while polling leaves
  // e unmarked and a later evaluation starts over.
  std::int64_t result = kIntUndefined;
  InterruptPoller poller;
  if (types_.isCollection(source)) {
    if (const BCollection* c = collectionValue(source)) {
      const std::uint32_t n = c->count();
      result = n == 0 ? emptyValue : initial;
      for (std::uint32_t i = 0; i < n; ++i, poller.tick()) combine(result, c->get(i));
    }
  } else if (const BArray* a = arrayValue(source)) {
    const std::uint32_t n = a->count();
    result = n == 0 ? emptyValue : initial;
    for (std::uint32_t i = 0; i < n; ++i, poller.tick()) combine(result, arrayElementAsInt(*a, i));
  }
  setIntValue(e, result);
  markEvaluated(e);
}

void BSolutionPropagator::foldLambda(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial,
                                     IntCombine combine) {
  std::int64_t accumulator = initial;
  // The body is read inside the callback because its value is undone when the use's scope closes.
  // The accumulator lives outside the scopes and carries the result across them.
  const Iteration r = iterateLambda(e, [&](std::uint32_t body) { combine(accumulator, readInteger(body)); });
  setIntValue(e, r == Iteration::Undefined ? kIntUndefined : r == Iteration::Empty ? emptyValue : accumulator);
  markEvaluated(e);
}

void BSolutionPropagator::foldLambdaPerSegment(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial,
                                               IntCombine combine) {
  SegmentAnalysis analysis(*this, e);
  if (!analysis.usable()) {
    foldLambda(e, emptyValue, initial, combine);
    return;
  }
  // A usable analysis has at least one segment, so the result is never empty.
  std::int64_t accumulator = initial;
  // If the body is 7 on 400 points and 9 on the next 600, the maximum 9 can come from two
  // evaluations instead of 1000. A sum folded this way would give 16 rather than 8200, so it must
  // use foldLambda.
  analysis.forEachSegment([&](std::int64_t, std::uint32_t body) { combine(accumulator, readInteger(body)); });
  setIntValue(e, accumulator);
  markEvaluated(e);
}

// --- lambda iteration ---

BSolutionPropagator::Iteration BSolutionPropagator::iterateLambda(
    std::uint32_t e, const std::function<void(std::uint32_t body)>& visit) {
  const std::uint32_t iterable = model().operandAt(e, 0);
  const std::uint32_t lambda = model().operandAt(e, 1);
  const ExprType type = typeOf(iterable);
  InterruptPoller poller;
  if (type == ExprType::Interval) {
    const BInterval* interval = intervalValue(iterable);
    if (interval == nullptr || interval->isUndefined()) return Iteration::Undefined;
    const std::int64_t start = interval->start;
    const std::int64_t end = interval->end;
    // The end is exclusive: start 2 and end 5 visit 2, 3 and 4, while equal or reversed bounds
    // count as empty.
    if (end <= start) return Iteration::Empty;
    // One typing guard serves the whole loop, since the argument has the same type for each value;
    // applyLambda opens just a value scope per use. The guard must be open before the first use,
    // which evaluates the body under these types.
    LambdaTypeScope guard = openIntLambdaScope(*this, lambda);
    // v < end <= INT64_MAX, so ++v never overflows.
    for (std::int64_t v = start; v < end; ++v, poller.tick()) applyLambda(lambda, v, visit);
    return Iteration::Done;
  }
  if (inMask(masks::kCollection, type)) {
    const BCollection* c = collectionValue(iterable);
    if (c == nullptr) return Iteration::Undefined;
    if (c->count() == 0) return Iteration::Empty;
    LambdaTypeScope guard = openIntLambdaScope(*this, lambda);
    for (std::uint32_t i = 0; i < c->count(); ++i, poller.tick()) applyLambda(lambda, c->get(i), visit);
    return Iteration::Done;
  }
  const BArray* a = arrayValue(iterable);
  if (a == nullptr) return Iteration::Undefined;
  if (a->count() == 0) return Iteration::Empty;
  // Bool and int elements are bound through the integer overload, the others through the double
  // one. Guard and overload must agree, or rules would be chosen for a type whose slot was not
  // written.
  if (type == ExprType::BoolArray || type == ExprType::IntArray) {
    LambdaTypeScope guard = openIntLambdaScope(*this, lambda, elementTypeOf(type));
    for (std::uint32_t i = 0; i < a->count(); ++i, poller.tick()) applyLambda(lambda, arrayElementAsInt(*a, i), visit);
  } else {
    LambdaTypeScope guard = openDoubleLambdaScope(*this, lambda);
    for (std::uint32_t i = 0; i < a->count(); ++i, poller.tick()) {
      applyLambda(lambda, arrayElementAsDouble(*a, i), visit);
    }
  }
  return Iteration::Done;
}

void BSolutionPropagator::applyLambda(std::uint32_t lambda, std::int64_t v,
                                      const std::function<void(std::uint32_t body)>& visit) {
  // Opened before the argument is written, so that closing it undoes the argument, the body's
  // values and their evaluated marks. Were the marks to survive, evaluate would skip the body for
  // the next value and visit would see the old result.
  ValueScope scope(*this, lambda);
  const std::uint32_t argument = model().operandAt(lambda, 0);
  const std::uint32_t body = model().operandAt(lambda, 1);
  setIntValue(argument, v);
  // Marked so that run takes the bound value as it is instead of looking for a rule for the
  // argument.
  markEvaluated(argument);
  evaluate(body);
  visit(body);
}

void BSolutionPropagator::applyLambda(std::uint32_t lambda, double v,
                                      const std::function<void(std::uint32_t body)>& visit) {
  ValueScope scope(*this, lambda);
  const std::uint32_t argument = model().operandAt(lambda, 0);
  const std::uint32_t body = model().operandAt(lambda, 1);
  setDoubleValue(argument, v);
  markEvaluated(argument);
  evaluate(body);
  visit(body);
}


// --- typing guards ---

LambdaTypeScope::LambdaTypeScope(BSolutionPropagator& evaluator, std::uint32_t lambda, ExprType argumentType)
    : types_(evaluator.types()) {
  const BModel& m = evaluator.model();
  types_.openScope(lambda);
  try {
    const std::uint32_t argument = m.operandAt(lambda, 0);
    const std::uint32_t body = m.operandAt(lambda, 1);
    // The argument's type is set first because the body's type is inferred from it.
    types_.setInferredType(argument, argumentType);
    types_.inferType(body);
    bodyType_ = types_.typeOf(body);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the scope opened
    // above is closed here before the exception goes on.
    types_.closeScope();
    throw;
  }
}

LambdaTypeScope openIntLambdaScope(BSolutionPropagator& evaluator, std::uint32_t lambda, ExprType elementType) {
  // Values of a bool array keep the boolean type the lambda was checked with.
  return LambdaTypeScope(evaluator, lambda, elementType == ExprType::Bool ? ExprType::Bool : ExprType::Int);
}

LambdaTypeScope openDoubleLambdaScope(BSolutionPropagator& evaluator, std::uint32_t lambda) {
  return LambdaTypeScope(evaluator, lambda, ExprType::Double);
}

}  // namespace vorlan
