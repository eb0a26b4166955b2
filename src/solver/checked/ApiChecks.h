// The argument and state checks of the C interface, and the conversions the
// exports share.
//
// An export checks before it acts, in a fixed order: the null check of its
// first handle, the null and empty checks of its other arguments in argument
// order (a pointer and its count together), the state check, then limits,
// enumerations and indices, then values. The first failed check throws
// (ApiError unless stated); nothing has changed by then. Only the C
// interface enforces the solver states: the solver objects accept every
// call. States are read once per check, without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "model/ExprType.h"

namespace vorlan {

class BAttributes;
class BModel;
class BSolver;

// --- arguments ---
// "Argument optimizer cannot be null."
void checkOptimizer(const BSolver* optimizer);
// "Argument <name> cannot be null."
void checkArgument(const void* pointer, const char* name);
// "Argument <name> cannot be an empty string." (also for a null text)
void checkNotEmpty(const char* text, const char* name);
// A pointer and its element count: a null pointer with a positive count
// fails the argument-null check of `pointerName`, a negative count the
// positive check of `countName`.
void checkArray(const void* pointer, std::int64_t count, const char* pointerName, const char* countName);
// A caller buffer for a text and its size: only a negative size fails (the
// positive check of `sizeName`). A null buffer of any size is a request for
// the text's length, which copyTextOut answers without copying.
void checkTextBuffer(std::int64_t size, const char* sizeName);

// --- states ---
// Modeling: state Modeling with the model open.
void checkModeling(const BSolver& optimizer);
void checkStopped(const BSolver& optimizer);
void checkPausedOrStopped(const BSolver& optimizer);
void checkModelingOrStopped(const BSolver& optimizer);
void checkNotRunning(const BSolver& optimizer);
// The same on the owner of a container; containers without owner pass.
void checkOwnerNotRunning(const BAttributes& attrs);
void checkOwnerModelingOrStopped(const BAttributes& attrs);

// The state check of an export that changes the state, made one step with
// the change: takes the solver's claim (BSolver::tryClaim), then runs the
// Modeling or the Stopped check, and holds the claim for the lifetime of
// the scope. When another state change holds the claim, from another
// thread or from host code that change runs, the check refuses with its
// own message, as it would once that change has moved the state on.
class StateChangeClaim {
public:
  enum class From { Modeling, Stopped };

  StateChangeClaim(BSolver& optimizer, From allowed);
  ~StateChangeClaim();
  StateChangeClaim(const StateChangeClaim&) = delete;
  StateChangeClaim& operator=(const StateChangeClaim&) = delete;

private:
  BSolver& optimizer_;
};

// --- indices, limits, enumerations, values ---
// "The given expression does not exist in this instance of Vorlan
// Optimizer." unless 0 <= expression < the model's expression count.
void checkExpressionExists(const BSolver& optimizer, std::int32_t expression);
// The same over a model (a solution's, which may have no optimizer).
void checkExpressionExists(const BModel& model, std::int32_t expression);
// 0 <= index < count, else "<word> with index <index> does not exist. "
// followed by "Only indices from 0 to <count - 1> are currently allowed." or,
// for count 0, "The collection is empty.".
void checkIndex(const char* word, std::int64_t index, std::uint32_t count);
// Positions in collections, arrays, arguments and evaluation points: 0 <=
// position < count, else BuilderError "Index out of bounds. Indices go from
// 0 to <count - 1> but <position> provided.", count - 1 written as an
// unsigned 32-bit number (an empty container says 4294967295).
void checkPosition(std::int32_t position, std::uint32_t count);
// first <= code <= last, else BuilderError "Invalid enum member for <enumName>"
// (the name given with its final point, "VnCallbackType.").
void checkEnum(std::int32_t code, std::int32_t first, std::int32_t last, const char* enumName);
// count < limit, else BuilderError "Number of <things> cannot exceed <limit>."
void checkLimit(std::uint32_t count, std::uint32_t limit, const char* things);
// The model holds fewer than kMaxExpressions expressions (BuilderError).
inline constexpr std::uint32_t kMaxExpressions = 2000000000;
void checkExpressionLimit(const BSolver& optimizer);
// "<name> must be positive." unless value >= 0.
void checkPositive(std::int64_t value, const char* name);
// "<name> must be strictly positive." unless value > 0.
void checkStrictlyPositive(std::int64_t value, const char* name);

// --- conversions ---
// The bit of internal value type t in a type mask.
constexpr TypeMask typeMaskBit(std::uint8_t t) noexcept { return TypeMask{1} << (t & 31u); }
constexpr TypeMask maskUnion(TypeMask a, TypeMask b) noexcept { return a | b; }

// Public expression type codes: one bit per kind.
namespace publictype {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kBool = 1;
inline constexpr std::int32_t kInt = 2;
inline constexpr std::int32_t kDouble = 4;
inline constexpr std::int32_t kArray = 8;
inline constexpr std::int32_t kCollection = 16;
inline constexpr std::int32_t kFunction = 32;
inline constexpr std::int32_t kInterval = 64;
}  // namespace publictype

// The public code of an internal value type: arrays and families are
// arrays, lists and sets collections; untyped and unknown codes give 0.
constexpr std::int32_t toPublicExpressionType(std::uint8_t internal) noexcept {
  switch (static_cast<ExprType>(internal)) {
    case ExprType::Bool: return publictype::kBool;
    case ExprType::Int: return publictype::kInt;
    case ExprType::Double: return publictype::kDouble;
    case ExprType::Interval: return publictype::kInterval;
    case ExprType::BoolArray:
    case ExprType::IntArray:
    case ExprType::DoubleArray:
    case ExprType::IntervalArray:
    case ExprType::BoolArrayN:
    case ExprType::IntArrayN:
    case ExprType::DoubleArrayN:
    case ExprType::IntervalArrayN:
    case ExprType::UnorderedFamily:
    case ExprType::OrderedFamily: return publictype::kArray;
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection: return publictype::kCollection;
    case ExprType::Function: return publictype::kFunction;
    case ExprType::Untyped: return publictype::kNone;
  }
  return publictype::kNone;
}

}  // namespace vorlan
