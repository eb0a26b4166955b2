// The value evaluator of a solution.
//
// Computes the value of any expression from the solution's decision values,
// bottom-up over the expression graph with an explicit work stack (no
// recursion, so arbitrarily deep models evaluate), calling for each
// expression the evaluate function of its operator's rule. Before that it
// computes the operands the operator asks for (Operator::collectOperands):
// all of them for most operators, fewer for iif, whose unselected branch is
// never computed. Values are written through six scoped stores
// (ValueStores.h) so that the body of a lambda can be evaluated once per
// argument value and its values restored when each use ends; the embedded
// type propagator types the body for each use the same way.
//
// Evaluation never throws for bad values: undefined inputs, overflow,
// division by zero and the like give the undefined integer, NaN or an
// infinity. Two exceptions pass through `evaluate`: InterruptionError, when
// the host asked the calling thread to stop while a long fold iterates
// (folds poll the request every few thousand points), or when an external
// function is interrupted; and BuilderError for a corrupt operator code.
// Every scope opened during the evaluation is closed again when one passes.
//
// One thread at a time: the evaluator belongs to its solution.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BInterval.h"
#include "model/BModelPropagator.h"
#include "model/BSnapshot.h"
#include "model/ExprType.h"
#include "model/ValueStores.h"

namespace vorlan {

class BModel;
class BSolution;
class Operator;
struct OperandRule;

class BSolutionPropagator {
public:
  // --- accessors and indexers of the six stores over the solution ---
  struct PropagatedDataAccessor {
    using Value = bool;
    static Value read(BSolution& s, std::uint32_t e);
    static void write(BSolution& s, std::uint32_t e, Value v);
    // A flag is only ever set; setting a set flag is no change.
    static bool same(Value stored, Value incoming) { return stored == incoming; }
  };
  struct IntValueDataAccessor {
    using Value = std::int64_t;
    static Value read(BSolution& s, std::uint32_t e);
    static void write(BSolution& s, std::uint32_t e, Value v);
    static bool same(Value stored, Value incoming) { return stored == incoming; }
  };
  // Equal and of the same sign: -0.0 replacing 0.0 is a change, and a NaN
  // is always one.
  struct BSnapshotDoubleComparer {
    bool operator()(double a, double b) const noexcept;
  };
  struct DoubleValueDataAccessor {
    using Value = double;
    static Value read(BSolution& s, std::uint32_t e);
    static void write(BSolution& s, std::uint32_t e, Value v);
    static bool same(Value stored, Value incoming) { return BSnapshotDoubleComparer()(stored, incoming); }
  };
  struct IntervalValueDataIndexer {
    using Object = BInterval;
    static std::unique_ptr<Object>& slot(BSolution& s, std::uint32_t e);
  };
  struct CollectionValueDataIndexer {
    using Object = BCollection;
    static std::unique_ptr<Object>& slot(BSolution& s, std::uint32_t e);
  };
  struct ArrayValueDataIndexer {
    using Object = BArray;
    static std::unique_ptr<Object>& slot(BSolution& s, std::uint32_t e);
  };

  // Combine step of an integer fold: updates the accumulator in place.
  using IntCombine = void (*)(std::int64_t& accumulator, std::int64_t value);

  // Outcome of a lambda iteration.
  enum class Iteration : std::uint8_t {
    Undefined,  // the iterable has no value
    Empty,      // nothing to iterate
    Done,       // the body was visited for every value
  };

  // Built by the solution after every rebuild; `solution` owns it.
  explicit BSolutionPropagator(BSolution& solution);
  BSolutionPropagator(const BSolutionPropagator&) = delete;
  BSolutionPropagator& operator=(const BSolutionPropagator&) = delete;

  BSolution& solution() noexcept { return solution_; }
  BModel& model() noexcept { return types_.model(); }
  BModelPropagator& types() noexcept { return types_; }
  // The type of e for the current lambda uses.
  ExprType typeOf(std::uint32_t e) const { return types_.typeOf(e); }

  // --- evaluation ---
  // Computes e and every operand it needs that is not computed yet.
  void evaluate(std::uint32_t e);
  // Computes every expression that is not argument-dependent, in one run
  // of the work stack (the solution's infeasibility count).
  void evaluateModel();
  // The same, asking `abandon` after every kAbandonPollPeriod steps of the
  // run (an expression taken off the work stack); when it answers true the
  // run stops between two expressions and the result is false. The values
  // computed so far stay, each one right for the current decisions.
  bool evaluateModel(const std::function<bool()>& abandon);
  static constexpr std::uint32_t kAbandonPollPeriod = 4096;
  // Runs the work stack down to the innermost frame base.
  void propagate();

  // --- value scopes: all six stores together ---
  void openScope(std::uint32_t key) { scopes_.push(key); }
  void closeScope() { scopes_.pop(); }
  std::uint32_t depth() const { return evaluatedStore_.depth(); }
  // Debug view: the number of changes the six stores hold for undo.
  std::size_t loggedChanges() const noexcept {
    return evaluatedStore_.logSize() + intStore_.logSize() + doubleStore_.logSize() + intervalStore_.logSize() +
           collectionStore_.logSize() + arrayStore_.logSize();
  }

  // --- stores (each logs per the owner rule above) ---
  void setIntValue(std::uint32_t e, std::int64_t v) { intStore_.write(e, v); }
  void setDoubleValue(std::uint32_t e, double x) { doubleStore_.write(e, x); }
  void markEvaluated(std::uint32_t e) { evaluatedStore_.write(e, true); }
  // Take ownership of the object (none makes the value undefined) and mark
  // e evaluated.
  void setCollectionValue(std::uint32_t e, std::unique_ptr<BCollection> collection);
  void setArrayValue(std::uint32_t e, std::unique_ptr<BArray> array);
  // Stores a copy of the pair, undefined bounds included, and marks e.
  void setIntervalValue(std::uint32_t e, BInterval interval);
  // No object in the array store (arrays and families) or the collection
  // store (others); marks e.
  void clearContainerValue(std::uint32_t e);

  // --- reading stored values (no evaluation) ---
  bool isEvaluated(std::uint32_t e) const;
  std::int64_t intValue(std::uint32_t e) const;
  double doubleValue(std::uint32_t e) const;
  const BInterval* intervalValue(std::uint32_t e) const;
  const BCollection* collectionValue(std::uint32_t e) const;
  const BArray* arrayValue(std::uint32_t e) const;
  // e as an integer: an integral value as stored; a double truncated
  // toward zero (NaN undefined, beyond +-2^63 the integer infinities).
  std::int64_t readInteger(std::uint32_t e) const;
  // e as a double: a double as stored; an integral value converted as the
  // number it is (undefined gives NaN, the infinities +-2^63).
  double readDouble(std::uint32_t e) const;
  // Equal and of the same sign bit: 0.0 and -0.0 differ, NaN matches nothing.
  static bool isSameDouble(double a, double b) noexcept;

  // --- integer folds (store the result in e and mark it) ---
  // Over the operands; emptyValue when there is none.
  void foldOperands(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial, IntCombine combine);
  // Over the elements of the single array or collection operand; undefined
  // when it has no value, emptyValue when it has no element.
  void foldElements(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial, IntCombine combine);
  // Over the lambda (operand 1) applied to each value of the iterable
  // (operand 0); undefined or emptyValue as for foldElements.
  void foldLambda(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial, IntCombine combine);

  // As foldLambda, for combine steps that a repeated value leaves unchanged
  // (min, max, and, or): over a long interval whose segment analysis
  // succeeds, the body is evaluated and combined once per segment.
  void foldLambdaPerSegment(std::uint32_t e, std::int64_t emptyValue, std::int64_t initial, IntCombine combine);

  // The lambda iteration behind foldLambda: binds the argument of the
  // lambda (operand 1 of e) to each value of the iterable (operand 0) in
  // turn, evaluates the body and calls visit(body) while the use's scope is
  // open. Polls the interruption request.
  Iteration iterateLambda(std::uint32_t e, const std::function<void(std::uint32_t body)>& visit);
  // One use of `lambda` (with its typing guard open) at the integer or
  // double value v: stores v in the argument, evaluates the body and calls
  // visit(body) before the use's scope closes.
  void applyLambda(std::uint32_t lambda, std::int64_t v, const std::function<void(std::uint32_t body)>& visit);
  void applyLambda(std::uint32_t lambda, double v, const std::function<void(std::uint32_t body)>& visit);

private:
  struct Frame;

  // Pushes the operands e still needs, as its descriptor names them; true
  // when there was at least one.
  bool pushNeededOperands(const Operator& descriptor, std::uint32_t e);
  // propagate, polling `abandon` when not null (see evaluateModel); false
  // when it answered true.
  bool run(const std::function<bool()>* abandon);
  // The rule chosen for e under the current types.
  const OperandRule* chooseRule(const Operator& descriptor, std::uint32_t e);

  BSolution& solution_;
  BModelPropagator types_;
  std::vector<std::uint32_t> workStack_;
  std::vector<std::uint32_t> frameBases_;
  std::vector<std::uint32_t> owners_;  // owning lambda per expression, or kNoExpression
  BSharedFunctionalAccessorSnapshot<PropagatedDataAccessor> evaluatedStore_;
  BSharedFunctionalAccessorSnapshot<IntValueDataAccessor> intStore_;
  BSharedFunctionalAccessorSnapshot<DoubleValueDataAccessor> doubleStore_;
  BSharedFunctionalIndexerSnapshot<IntervalValueDataIndexer> intervalStore_;
  BSharedFunctionalIndexerSnapshot<CollectionValueDataIndexer> collectionStore_;
  BSharedFunctionalIndexerSnapshot<ArrayValueDataIndexer> arrayStore_;
  BCompositeSnapshot scopes_;
};

// Opens a value scope for one lambda use; closes it also when evaluation
// inside throws.
class ValueScope {
public:
  ValueScope(BSolutionPropagator& evaluator, std::uint32_t key) : evaluator_(evaluator) { evaluator_.openScope(key); }
  ~ValueScope() { evaluator_.closeScope(); }
  ValueScope(const ValueScope&) = delete;
  ValueScope& operator=(const ValueScope&) = delete;

private:
  BSolutionPropagator& evaluator_;
};

// The lambda typing guard: a type scope keyed by the lambda in which its
// argument has the given type and its body is typed; closed when the guard
// ends, also by an exception.
class LambdaTypeScope {
public:
  LambdaTypeScope(BSolutionPropagator& evaluator, std::uint32_t lambda, ExprType argumentType);
  ~LambdaTypeScope() { types_.closeScope(); }
  LambdaTypeScope(const LambdaTypeScope&) = delete;
  LambdaTypeScope& operator=(const LambdaTypeScope&) = delete;

  ExprType bodyType() const noexcept { return bodyType_; }

private:
  BModelPropagator& types_;
  ExprType bodyType_ = ExprType::Untyped;
};

// The integer argument guard: the argument typed integer (boolean when the
// values come from a bool array, as the lambda was typed at close).
LambdaTypeScope openIntLambdaScope(BSolutionPropagator& evaluator, std::uint32_t lambda,
                                   ExprType elementType = ExprType::Int);
LambdaTypeScope openDoubleLambdaScope(BSolutionPropagator& evaluator, std::uint32_t lambda);

}  // namespace vorlan
