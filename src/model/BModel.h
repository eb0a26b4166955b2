// The model a host builds through the C interface and every engine reads once
// it is closed: a flat list of expression records identified by their index,
// with the lists of decisions, constraints and objectives, objective
// directions and thresholds, expression names, per-operator counters and the
// hooks of a model listener.
//
// The C interface checks arguments and states before calling in; the model
// trusts its caller except where a method documents an error. Not locked:
// while open it is changed by one thread; once closed it is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/ExprType.h"

namespace vorlan {

class BArguments;
class BDoubleDynamicArray;
class BExpressionData;
class BFunctionSettings;
class BIntDynamicArray;
class BSolver;
class ConsoleLogger;

inline constexpr std::uint32_t kNoExpression = 0xFFFFFFFF;

// Flags of an expression record.
namespace exprflags {
inline constexpr std::uint8_t kObjective = 1;
inline constexpr std::uint8_t kConstraint = 2;
inline constexpr std::uint8_t kArgumentDependent = 4;  // depends on a lambda argument
inline constexpr std::uint8_t kOutOfLine = 8;          // operands in an owned array
// The upper half holds four flags of the host's own, which the model keeps
// and never reads.
inline constexpr std::uint8_t kUserFlagsShift = 4;
inline constexpr std::uint8_t kUserFlagsMask = 0xF;
}  // namespace exprflags

// One expression. At most two operands sit inline; beyond that `payload.ops`
// points to an owned array whose slots after the operands hold 0 and whose
// last slot holds the end marker kNoExpression (the array is full when the
// slot at `operandCount` is the marker).
struct ExpressionRecord {
  union Payload {
    std::uint32_t inlineOps[2];
    std::uint32_t* ops;
    std::int64_t intValue;     // const expressions
    double doubleValue;        // const expressions of type double
    BExpressionData* data;     // operators with data (externalFunction, constArray)
  } payload;
  std::uint32_t operandCount;
  std::uint8_t op;
  std::uint8_t type;
  std::uint8_t flags;

  bool outOfLine() const noexcept { return (flags & exprflags::kOutOfLine) != 0; }
  const std::uint32_t* operands() const noexcept { return outOfLine() ? payload.ops : payload.inlineOps; }
  ExprType exprType() const noexcept { return static_cast<ExprType>(type); }
};

enum class ObjectiveDirection : std::uint32_t { Minimize = 0, Maximize = 1 };

// Host callbacks notified of model changes; null entries are skipped. They
// take the expression index as hosts know it, a signed 32-bit number, so
// that a host's functions are called through their own type.
struct ModelListenerCallbacks {
  using Callback = void (*)(std::int32_t expr, void* userData);
  Callback expressionCreated = nullptr;
  Callback constraintAdded = nullptr;
  Callback constraintRemoved = nullptr;
  Callback objectiveAdded = nullptr;
  Callback objectiveRemoved = nullptr;
  void* userData = nullptr;
};

// Slot and owning lambda of an argument-dependent expression.
struct FunctionSlot {
  std::uint32_t slot;
  std::uint32_t owner;
};

class BModel {
public:
  BModel();
  // Deep copy: operand arrays copied, data objects cloned, listener cleared.
  BModel(const BModel& other);
  BModel& operator=(const BModel&) = delete;
  ~BModel();

  // --- creation (each returns the new index and notifies the listener) ---
  std::uint32_t createExpression(std::uint8_t op);
  // Shared constants: one const expression per value (doubles compared bit
  // for bit, so 0.0 and -0.0 differ).
  std::uint32_t intConstant(std::int64_t value);
  std::uint32_t doubleConstant(double value);
  // Fresh constants, not shared.
  std::uint32_t newIntConstant(std::int64_t value);
  std::uint32_t newDoubleConstant(double value);
  std::uint32_t createIntConstArray(const std::int64_t* values, std::uint32_t n);
  std::uint32_t createDoubleConstArray(const double* values, std::uint32_t n);
  // Appends an externalFunction expression owning `data`.
  std::uint32_t addFunctionExpression(std::unique_ptr<BExpressionData> data);
  // Host functions (model/BNativeFunctionData.h): each builds the data object
  // for the index the new expression will have, with `function` (and
  // `gradient`) set, and appends it as addFunctionExpression does. Null
  // `settings` give the defaults of the return type. Nothing is appended when
  // building the object fails.
  std::uint32_t createIntExternalFunction(BSolver* optimizer,
                                          std::int64_t (*function)(BSolver*, const BArguments*, void*),
                                          void* userData, std::unique_ptr<BFunctionSettings> settings);
  std::uint32_t createDoubleExternalFunction(BSolver* optimizer, double (*function)(BSolver*, const BArguments*, void*),
                                             void* userData, std::unique_ptr<BFunctionSettings> settings);
  std::uint32_t createDoubleExternalFunctionWithGradient(
      BSolver* optimizer, double (*function)(BSolver*, const BArguments*, void*),
      void (*gradient)(BSolver*, const BArguments*, BDoubleDynamicArray*, void*), void* userData,
      std::unique_ptr<BFunctionSettings> settings);
  std::uint32_t createIntArrayExternalFunction(BSolver* optimizer,
                                               void (*function)(BSolver*, const BArguments*, BIntDynamicArray*, void*),
                                               void* userData, std::unique_ptr<BFunctionSettings> settings);
  std::uint32_t createDoubleArrayExternalFunction(
      BSolver* optimizer, void (*function)(BSolver*, const BArguments*, BDoubleDynamicArray*, void*), void* userData,
      std::unique_ptr<BFunctionSettings> settings);

  // --- operands ---
  std::uint32_t operandCount(std::uint32_t e) const { return records_[e].operandCount; }
  std::uint32_t operandAt(std::uint32_t e, std::uint32_t j) const { return records_[e].operands()[j]; }
  void addOperand(std::uint32_t e, std::uint32_t x);
  // Sets the count to n and returns the n slots for the caller to fill;
  // `reaches` then searches below every expression (assignOperands does
  // not cost that).
  std::uint32_t* resizeOperands(std::uint32_t e, std::uint32_t n);
  // Replaces the operands of e with the n given.
  void assignOperands(std::uint32_t e, const std::uint32_t* operands, std::uint32_t n);
  // Makes room for n operands (moves them out of line when n > 2).
  void reserveOperands(std::uint32_t e, std::uint32_t n);
  void setOperand(std::uint32_t e, std::uint32_t j, std::uint32_t x);
  // Whether `to` is `from` or one of its operands, directly or through
  // others; a search with an explicit stack over the expressions below
  // `from`, skipped when no expression has `to` as an operand.
  bool reaches(std::uint32_t from, std::uint32_t to) const;

  // --- constraints and objectives ---
  void addConstraint(std::uint32_t e);
  void removeConstraintAt(std::uint32_t position);
  void removeConstraint(std::uint32_t e);
  void addObjective(std::uint32_t e, ObjectiveDirection direction);
  void removeObjectiveAt(std::uint32_t position);
  void setIntObjectiveThreshold(std::uint32_t position, std::int64_t value);
  void setDoubleObjectiveThreshold(std::uint32_t position, double value);
  // The threshold, or the infinity of the objective's direction when unset.
  std::int64_t intObjectiveThreshold(std::uint32_t position) const;
  double doubleObjectiveThreshold(std::uint32_t position) const;
  // 0 unset, 1 integer 0 or 1, 2 other integer, 3 double.
  std::uint8_t thresholdKind(std::uint32_t position) const;

  // --- names and text ---
  // Throws BuilderError when another expression holds the name; e then ends
  // with no name.
  void setName(std::uint32_t e, const std::string& name);
  const std::string& name(std::uint32_t e) const;
  bool hasName(std::uint32_t e) const;
  // Removes every expression name.
  void clearNames() noexcept;
  // kNoExpression when no expression has that name.
  std::uint32_t expressionWithName(const std::string& name) const;
  // The name, or operator name + "#" + index (sum#12).
  std::string displayName(std::uint32_t e) const;
  std::string expressionToString(std::uint32_t e, std::int32_t budget) const;
  // "objective ", "constraint ", display name, ": ", text with budget 20.
  std::string roleLabel(std::uint32_t e) const;
  void printSummary(ConsoleLogger& logger) const;

  // --- decision domains ---
  std::int64_t clampToIntBounds(std::uint32_t e, std::int64_t v) const;
  double clampToFloatBounds(std::uint32_t e, double x) const;
  // (start, end) moved into the interval decision's domain; an empty value
  // is absent (0, -1) for optional intervals and reset to (0, 0) otherwise.
  std::pair<std::int64_t, std::int64_t> clampToIntervalDomain(std::uint32_t e,
                                                              std::pair<std::int64_t, std::int64_t>& value) const;

  // --- life cycle ---
  // Checks and types the whole model; throws BuilderError and stays open on
  // any failure.
  void close();
  void reopen();
  void checkObjectivesAndConstraints() const;
  // Marks argument-dependent expressions and fills functionOf().
  void analyseFunctions();

  void setListener(const ModelListenerCallbacks& listener) { listener_ = listener; }

  // --- read access ---
  std::uint32_t expressionCount() const noexcept { return static_cast<std::uint32_t>(records_.size()); }
  const ExpressionRecord& record(std::uint32_t e) const { return records_[e]; }
  ExpressionRecord& record(std::uint32_t e) { return records_[e]; }
  const std::vector<ExpressionRecord>& records() const noexcept { return records_; }
  std::uint8_t op(std::uint32_t e) const { return records_[e].op; }
  ExprType type(std::uint32_t e) const { return records_[e].exprType(); }
  void setType(std::uint32_t e, ExprType t) { records_[e].type = code(t); }
  std::uint8_t flags(std::uint32_t e) const { return records_[e].flags; }
  void setFlags(std::uint32_t e, std::uint8_t flags) { records_[e].flags = flags; }
  // The host's four flags, 0 to 15.
  std::uint8_t userFlags(std::uint32_t e) const {
    return static_cast<std::uint8_t>(records_[e].flags >> exprflags::kUserFlagsShift);
  }
  // Clears the host's flags given in `clear`, then sets those given in `set`;
  // only the low four bits of each count.
  void changeUserFlags(std::uint32_t e, std::uint32_t clear, std::uint32_t set) {
    std::uint8_t& flags = records_[e].flags;
    flags &= static_cast<std::uint8_t>(~((clear & exprflags::kUserFlagsMask) << exprflags::kUserFlagsShift));
    flags |= static_cast<std::uint8_t>((set & exprflags::kUserFlagsMask) << exprflags::kUserFlagsShift);
  }
  bool isArgumentDependent(std::uint32_t e) const {
    return (records_[e].flags & exprflags::kArgumentDependent) != 0;
  }
  std::int64_t intValue(std::uint32_t e) const { return records_[e].payload.intValue; }
  double doubleValue(std::uint32_t e) const { return records_[e].payload.doubleValue; }
  // A const expression's value as a double (integer constants converted).
  double constantAsDouble(std::uint32_t e) const {
    return type(e) == ExprType::Double ? doubleValue(e) : static_cast<double>(intValue(e));
  }
  BExpressionData* data(std::uint32_t e) const { return records_[e].payload.data; }

  const std::vector<std::uint32_t>& decisions() const noexcept { return decisions_; }
  const std::vector<std::uint32_t>& constraints() const noexcept { return constraints_; }
  const std::vector<std::uint32_t>& objectives() const noexcept { return objectives_; }
  ObjectiveDirection objectiveDirection(std::uint32_t position) const { return objectiveDirections_[position]; }
  std::uint32_t operatorCount(std::uint8_t op) const { return op < operatorCounts_.size() ? operatorCounts_[op] : 0; }
  std::uint32_t operandTotal() const noexcept { return operandTotal_; }
  bool closed() const noexcept { return closed_; }

  const std::unordered_map<std::uint32_t, FunctionSlot>& functionOf() const noexcept { return functionOf_; }
  std::unordered_map<std::uint32_t, FunctionSlot>& functionOf() noexcept { return functionOf_; }

  // Settings of the step evaluation, copied from the solver's parameters.
  std::uint32_t stepEvalMinSize = 100;
  bool stepEvalEnabled = true;

private:
  struct ConstantMaps;

  std::uint32_t append(std::uint8_t op, ExprType type);
  void notify(ModelListenerCallbacks::Callback callback, std::uint32_t e) const;
  // Throws BuilderError naming the search path when an expression is,
  // directly or through others, one of its own operands.
  void detectCycles() const;
  void compact();
  void freePayload(ExpressionRecord& r);

  std::unique_ptr<ConstantMaps> constants_;
  std::unordered_map<std::string, std::uint32_t> indexOfName_;
  std::unordered_map<std::uint32_t, std::string> nameOfIndex_;
  std::vector<ExpressionRecord> records_;
  std::vector<ObjectiveDirection> objectiveDirections_;
  std::vector<std::uint32_t> decisions_;
  std::vector<std::uint32_t> constraints_;
  std::vector<std::uint32_t> objectives_;
  std::vector<std::uint64_t> objectiveThresholds_;  // int64 or double bits
  std::vector<std::uint8_t> thresholdKinds_;
  std::vector<std::uint32_t> operatorCounts_;
  std::uint32_t operandTotal_ = 0;
  // Every operand of every expression is below it: the expressions from
  // it on are nobody's operands. Only grows.
  std::uint32_t operandCeiling_ = 0;
  bool closed_ = false;
  ModelListenerCallbacks listener_;
  std::unordered_map<std::uint32_t, FunctionSlot> functionOf_;
};

// Copies `text` to a host buffer as strncpy does (no terminating zero when
// the text fills it) and returns the text's full length.
std::int32_t copyTextOut(char* buffer, const std::string& text, std::int32_t size);

}  // namespace vorlan
