// Type inference over a model.
//
// Gives every expression its value type and checks every expression's
// operands against its operator's rules; all operand errors of a model are
// raised here as BuilderError. Works bottom-up with an explicit work stack,
// so arbitrarily deep models need no recursion.
//
// Expressions that depend on a lambda argument have no single type: the body
// of a lambda is typed again at each use. Their types live in a table indexed
// by slot, and every change made while a lambda's type scope is open is
// logged in the scope of the lambda that owns the expression, so that closing
// that scope restores the previous types.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/BSnapshot.h"
#include "model/ExprType.h"

namespace vorlan {

class BArray;
class BModel;

// Types of argument-dependent expressions, with scoped undo. Types of other
// expressions are final and live in the model's records.
//
// Invariant: the log entries of scope k are logSlots_[scopeMarks_[k] ..
// scopeMarks_[k + 1]), the last scope's running to the end of the log.
class BIsolatedFunctionalAccessorSnapshot final : public BModelSnapshot {
public:
  explicit BIsolatedFunctionalAccessorSnapshot(BModel& model);

  ExprType typeOf(std::uint32_t e) const;
  void setType(std::uint32_t e, ExprType t);

  void push(std::uint32_t key) override;
  void pop() override;
  std::uint32_t depth() const override { return static_cast<std::uint32_t>(scopeKeys_.size()); }

  // Current type of an argument-dependent expression's slot.
  ExprType slotType(std::uint32_t slot) const { return static_cast<ExprType>(slotTypes_[slot]); }
  std::size_t logSize() const noexcept { return logSlots_.size(); }

private:
  BModel& model_;
  std::vector<std::uint64_t> scopeMarks_;
  std::vector<std::uint32_t> scopeKeys_;
  std::vector<std::uint32_t> logSlots_;
  std::vector<std::uint8_t> logOldTypes_;
  std::vector<std::uint8_t> slotTypes_;
};

class BModelPropagator {
public:
  explicit BModelPropagator(BModel& model);
  virtual ~BModelPropagator() = default;
  BModelPropagator(const BModelPropagator&) = delete;
  BModelPropagator& operator=(const BModelPropagator&) = delete;

  BModel& model() noexcept { return model_; }
  const BModel& model() const noexcept { return model_; }

  // Types every expression that is not argument-dependent (the close step).
  void inferModel();
  // Types `e` and every untyped expression below it, running the checks.
  void inferType(std::uint32_t e);
  // Runs the work stack down to the innermost frame base.
  void propagate();

  // The scope type for argument-dependent expressions, the record otherwise.
  ExprType typeOf(std::uint32_t e) const { return types_.typeOf(e); }
  void setInferredType(std::uint32_t e, ExprType t) { types_.setType(e, t); }

  void openScope(std::uint32_t key) { scopes_.push(key); }
  void closeScope() { scopes_.pop(); }
  BCompositeSnapshot& scopes() noexcept { return scopes_; }
  const BIsolatedFunctionalAccessorSnapshot& types() const noexcept { return types_; }

  bool isIntegral(std::uint32_t e) const { return inMask(masks::kIntegral, typeOf(e)); }
  bool isFloat(std::uint32_t e) const { return typeOf(e) == ExprType::Double; }
  bool isInterval(std::uint32_t e) const { return typeOf(e) == ExprType::Interval; }
  bool isArray(std::uint32_t e) const { return inMask(masks::kArray, typeOf(e)); }
  bool isNumericArray(std::uint32_t e) const {
    return inMask(maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::BoolArrayN, ExprType::IntArrayN),
                  typeOf(e));
  }
  bool isCollection(std::uint32_t e) const { return inMask(masks::kCollection, typeOf(e)); }
  bool isFamily(std::uint32_t e) const { return inMask(masks::kFamily, typeOf(e)); }
  bool isNumericScalar(std::uint32_t e) const { return inMask(masks::kNumeric, typeOf(e)); }
  // At least two operands, operand 0 iterable, operand 1 a lambda function.
  bool isLambdaOverIterable(std::uint32_t e) const;

  std::uint32_t dimensions(std::uint32_t e);

  // --- Queries of the presolve converter ---
  // A reduction over an iterable through a lambda: isLambdaOverIterable.
  bool isFunctionalForm(std::uint32_t e) const { return isLambdaOverIterable(e); }
  // A reduction over one array, collection or family operand of at most
  // one dimension.
  bool isAggregate(std::uint32_t e);
  // The value the model alone fixes for array expression e
  // (constantArrayOf), or null.
  std::unique_ptr<BArray> constantArrayView(std::uint32_t e);
  // The length of array expression e when known without evaluating it
  // (constantArrayLength); `length` is written only on true.
  bool staticLength(std::uint32_t e, std::int64_t& length);
  // Types what is untyped at and below e, after the arguments of a lambda
  // got their types for one use: inferType.
  void propagateFrom(std::uint32_t e) { inferType(e); }
  // The constant domain size of a list or set decision.
  std::uint32_t collectionDomainSize(std::uint32_t e) const;

private:
  BModel& model_;
  std::vector<std::uint32_t> workStack_;
  std::vector<std::uint32_t> frameBases_;
  BIsolatedFunctionalAccessorSnapshot types_;
  BCompositeSnapshot scopes_;
};

// Opens a type scope for the lifetime of a C++ scope; closes it also when
// typing inside throws.
class TypeScope {
public:
  TypeScope(BModelPropagator& propagator, std::uint32_t key) : propagator_(propagator) {
    propagator_.openScope(key);
  }
  ~TypeScope() { propagator_.closeScope(); }
  TypeScope(const TypeScope&) = delete;
  TypeScope& operator=(const TypeScope&) = delete;

private:
  BModelPropagator& propagator_;
};

// The type of `body` when `argument` takes `argumentType`, for one use of
// the lambda `lambda`: typed inside a scope that is closed again.
ExprType typeLambdaBody(BModelPropagator& propagator, std::uint32_t lambda, std::uint32_t argument,
                        ExprType argumentType, std::uint32_t body);

}  // namespace vorlan
