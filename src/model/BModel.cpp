/*
 * Keeps a whole optimization model as one vector of records, in which an expression is named by
 * its index and its operands are indices of other records. Creation appends a record, fills its
 * payload, counts the operator and then tells the listener; operand edits, constraint and
 * objective lists and names work on those indices afterwards. close() rejects cyclic graphs,
 * infers types and then checks objectives and constraints, and reopen() drops the inferred types.
 * Operand arrays and data objects are owned through raw pointers in the records, so copying,
 * resizing and destruction must keep one owner for each.
 */
#include "model/BModel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_set>

#include <tsl/hopscotch_map.h>

#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "core/ReserveForAppend.h"
#include "model/BExpressionData.h"
#include "model/BFunctionData.h"
#include "model/BModelPropagator.h"
#include "model/BNativeFunctionData.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

constexpr std::size_t kOperatorCodeCount = 66;
constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
// One above the smallest 64-bit integer, because the smallest itself stands for undefined.
constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min() + 1;
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

// Mixes the 64 bits of a constant (sign-propagating shifts, products modulo 2^64).
struct ConstantHash {
  std::size_t operator()(std::int64_t x) const noexcept {
    std::int64_t h = x ^ (x >> 30);
    // Multiplying as unsigned makes the wrap-around well defined; signed overflow would be
    // undefined behaviour.
    h = static_cast<std::int64_t>(static_cast<std::uint64_t>(h) * 0xbf58476d1ce4e5b9ULL);
    h = h ^ (h >> 27);
    h = static_cast<std::int64_t>(static_cast<std::uint64_t>(h) * 0x94d049bb133111ebULL);
    h = h ^ (h >> 31);
    return static_cast<std::size_t>(h);
  }
};

using ConstantMap = tsl::hopscotch_map<std::int64_t, std::uint32_t, ConstantHash>;

ConstantMap makeConstantMap() {
  ConstantMap map(16);
  map.max_load_factor(0.9f);
  return map;
}

std::int64_t bitsOf(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Capacity of an out-of-line operand array: the slot after the operands that
// holds the end marker, plus one.
std::uint32_t arrayCapacity(const ExpressionRecord& r) {
  // Unused slots hold 0, so the scan from the first free slot stops at the marker in the last one.
  // With 2 operands in an 11-slot array it runs from slot 2 to slot 10 and returns 11.
  std::uint32_t k = r.operandCount;
  while (r.payload.ops[k] != kNoExpression) ++k;
  return k + 1;
}

// An array of this many slots takes one operand fewer, since the last slot is the end marker. The
// marker is the sole record of the capacity, so it must not be overwritten by an operand.
std::uint32_t* newOperandArray(std::uint32_t slots) {
  auto* a = new std::uint32_t[slots];
  std::fill(a, a + slots, 0U);
  a[slots - 1] = kNoExpression;
  return a;
}

// True for the operators whose payload is an owned data object; copying and freeing both rely on
// this test to tell such a pointer from a number or inline operands.
bool holdsData(std::uint8_t opCode) { return opCode == op::kExternalFunction || opCode == op::kConstArray; }

}  // namespace

// Integers and doubles need separate maps because both are keyed by 64 bits: the integer 0 and the
// double 0.0 have the same key but are different expressions.
struct BModel::ConstantMaps {
  ConstantMap ints = makeConstantMap();
  ConstantMap doubles = makeConstantMap();
};

// The counts are indexed directly by operator code, so every code in use must be below
// kOperatorCodeCount.
BModel::BModel() : constants_(std::make_unique<ConstantMaps>()), operatorCounts_(kOperatorCodeCount, 0) {}

// Copying records_ first duplicates the raw pointers, so until the loop below has passed a record,
// that record still shares its payload with the source. The listener is not among the members
// taken over.
BModel::BModel(const BModel& other)
    : constants_(std::make_unique<ConstantMaps>(*other.constants_)),
      indexOfName_(other.indexOfName_),
      nameOfIndex_(other.nameOfIndex_),
      records_(other.records_),
      objectiveDirections_(other.objectiveDirections_),
      decisions_(other.decisions_),
      constraints_(other.constraints_),
      objectives_(other.objectives_),
      objectiveThresholds_(other.objectiveThresholds_),
      thresholdKinds_(other.thresholdKinds_),
      operatorCounts_(other.operatorCounts_),
      operandTotal_(other.operandTotal_),
      operandCeiling_(other.operandCeiling_),
      closed_(other.closed_),
      functionOf_(other.functionOf_) {
  stepEvalMinSize = other.stepEvalMinSize;
  stepEvalEnabled = other.stepEvalEnabled;
  // Make every owned pointer independent; on failure release what was copied.
  std::size_t done = 0;
  try {
    for (; done < records_.size(); ++done) {
      ExpressionRecord& r = records_[done];
      if (r.outOfLine()) {
        // The whole capacity is copied, with spare slots and end marker, since addOperand on the
        // copy looks for that marker.
        const std::uint32_t slots = arrayCapacity(other.records_[done]);
        auto* a = new std::uint32_t[slots];
        std::copy(other.records_[done].payload.ops, other.records_[done].payload.ops + slots, a);
        r.payload.ops = a;
      } else if (holdsData(r.op) && r.payload.data != nullptr) {
        r.payload.data = r.payload.data->clone().release();
        if (auto* function = dynamic_cast<BFunctionData*>(r.payload.data)) function->attachModel(this);
      }
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the cleanup happens here. Records
    // from `done` on still point at the source's payloads and must be dropped before freeing, or
    // the source would lose its data.
    records_.resize(done);
    for (ExpressionRecord& r : records_) freePayload(r);
    throw;
  }
}

BModel::~BModel() {
  for (ExpressionRecord& r : records_) freePayload(r);
}

// Frees what the record owns, if anything; constants and inline operands own nothing. The flags
// and operand count stay as they were, so the record must not be read as an expression afterwards.
void BModel::freePayload(ExpressionRecord& r) {
  if (r.outOfLine()) {
    delete[] r.payload.ops;
  } else if (holdsData(r.op)) {
    delete r.payload.data;
  }
  r.payload.data = nullptr;
}

// --- creation ---

std::uint32_t BModel::append(std::uint8_t opCode, ExprType type) {
  ExpressionRecord r{};
  r.payload.intValue = 0;
  r.operandCount = 0;
  r.op = opCode;
  r.type = code(type);
  r.flags = 0;
  // Growing the vector may move the records, which invalidates references and inline operand
  // pointers but not indices. Counting and notifying are left to the callers, so that a listener
  // is called only after the payload is filled in.
  records_.push_back(r);
  return static_cast<std::uint32_t>(records_.size() - 1);
}

void BModel::notify(ModelListenerCallbacks::Callback callback, std::uint32_t e) const {
  if (callback != nullptr) callback(static_cast<std::int32_t>(e), listener_.userData);
}

// The type stays Untyped until inference runs in close(). Decisions are also listed in decisions_,
// in creation order.
std::uint32_t BModel::createExpression(std::uint8_t opCode) {
  const Operator& descriptor = operatorDescriptor(opCode);
  const std::uint32_t e = append(opCode, ExprType::Untyped);
  if (descriptor.isDecision) decisions_.push_back(e);
  ++operatorCounts_[opCode];
  notify(listener_.expressionCreated, e);
  return e;
}

// Equal values share one expression through the map, whereas newIntConstant makes a new one at
// each call and leaves the map alone.
std::uint32_t BModel::intConstant(std::int64_t value) {
  auto it = constants_->ints.find(value);
  if (it != constants_->ints.end()) return it->second;
  const std::uint32_t e = newIntConstant(value);
  constants_->ints.emplace(value, e);
  return e;
}

std::uint32_t BModel::doubleConstant(double value) {
  // Keying by bit pattern keeps 0.0 and -0.0 apart and lets a NaN be found again, which comparing
  // doubles would not do.
  const std::int64_t key = bitsOf(value);
  auto it = constants_->doubles.find(key);
  if (it != constants_->doubles.end()) return it->second;
  const std::uint32_t e = newDoubleConstant(value);
  constants_->doubles.emplace(key, e);
  return e;
}

std::uint32_t BModel::newIntConstant(std::int64_t value) {
  // The unsigned cast tests for 0 and 1 in one comparison: -1 becomes 2^64 - 1 and so is Int, as
  // is 2.
  const ExprType t = static_cast<std::uint64_t>(value) <= 1 ? ExprType::Bool : ExprType::Int;
  const std::uint32_t e = append(op::kConst, t);
  records_[e].payload.intValue = value;
  ++operatorCounts_[op::kConst];
  notify(listener_.expressionCreated, e);
  return e;
}

std::uint32_t BModel::newDoubleConstant(double value) {
  const std::uint32_t e = append(op::kConst, ExprType::Double);
  records_[e].payload.doubleValue = value;
  ++operatorCounts_[op::kConst];
  notify(listener_.expressionCreated, e);
  return e;
}

std::uint32_t BModel::createIntConstArray(const std::int64_t* values, std::uint32_t n) {
  auto data = std::make_unique<BIntConstArrayData>(values, n);
  // The type follows from the values: {0, 1, 1} gives a bool array and {0, 2} an int array. With n
  // == 0 no value exceeds 1, so the result is a bool array.
  const ExprType t = data->valueType();
  reserveForAppend(records_);  // so that append cannot fail after release
  const std::uint32_t e = append(op::kConstArray, t);
  records_[e].payload.data = data.release();
  ++operatorCounts_[op::kConstArray];
  notify(listener_.expressionCreated, e);
  return e;
}

std::uint32_t BModel::createDoubleConstArray(const double* values, std::uint32_t n) {
  auto data = std::make_unique<BDoubleConstArrayData>(values, n);
  reserveForAppend(records_);
  const std::uint32_t e = append(op::kConstArray, ExprType::DoubleArray);
  records_[e].payload.data = data.release();
  ++operatorCounts_[op::kConstArray];
  notify(listener_.expressionCreated, e);
  return e;
}

// Common last step of the external function creators. Space is reserved before the data is
// released, so a failed allocation cannot leak it, and the object learns its model before the
// listener hears of the expression.
std::uint32_t BModel::addFunctionExpression(std::unique_ptr<BExpressionData> data) {
  reserveForAppend(records_);
  const std::uint32_t e = append(op::kExternalFunction, ExprType::Function);
  records_[e].payload.data = data.release();
  if (auto* function = dynamic_cast<BFunctionData*>(records_[e].payload.data)) function->attachModel(this);
  ++operatorCounts_[op::kExternalFunction];
  notify(listener_.expressionCreated, e);
  return e;
}

std::uint32_t BModel::createIntExternalFunction(BSolver* optimizer,
                                                std::int64_t (*function)(BSolver*, const BArguments*, void*),
                                                void* userData, std::unique_ptr<BFunctionSettings> settings) {
  // expressionCount() is the index the new expression is about to get, because
  // addFunctionExpression appends the next record. Nothing may be appended between the two.
  auto data = std::make_unique<BExternalFunctionData<std::int64_t>>(optimizer, userData, expressionCount(),
                                                                    std::move(settings));
  data->setFunction(function);
  return addFunctionExpression(std::move(data));
}

std::uint32_t BModel::createDoubleExternalFunction(BSolver* optimizer,
                                                   double (*function)(BSolver*, const BArguments*, void*),
                                                   void* userData, std::unique_ptr<BFunctionSettings> settings) {
  return createDoubleExternalFunctionWithGradient(optimizer, function, nullptr, userData, std::move(settings));
}

std::uint32_t BModel::createDoubleExternalFunctionWithGradient(
    BSolver* optimizer, double (*function)(BSolver*, const BArguments*, void*),
    void (*gradient)(BSolver*, const BArguments*, BDoubleDynamicArray*, void*), void* userData,
    std::unique_ptr<BFunctionSettings> settings) {
  auto data =
      std::make_unique<BExternalFunctionData<double>>(optimizer, userData, expressionCount(), std::move(settings));
  data->setFunction(function, gradient);
  return addFunctionExpression(std::move(data));
}

std::uint32_t BModel::createIntArrayExternalFunction(
    BSolver* optimizer, void (*function)(BSolver*, const BArguments*, BIntDynamicArray*, void*), void* userData,
    std::unique_ptr<BFunctionSettings> settings) {
  auto data = std::make_unique<BArrayExternalFunctionData<std::int64_t>>(optimizer, userData, expressionCount(),
                                                                         std::move(settings));
  data->setFunction(function);
  return addFunctionExpression(std::move(data));
}

std::uint32_t BModel::createDoubleArrayExternalFunction(
    BSolver* optimizer, void (*function)(BSolver*, const BArguments*, BDoubleDynamicArray*, void*), void* userData,
    std::unique_ptr<BFunctionSettings> settings) {
  auto data = std::make_unique<BArrayExternalFunctionData<double>>(optimizer, userData, expressionCount(),
                                                                   std::move(settings));
  data->setFunction(function);
  return addFunctionExpression(std::move(data));
}

// --- operands ---

void BModel::addOperand(std::uint32_t e, std::uint32_t x) {
  // operandCeiling_ stays above every operand index in the model. It is not lowered when operands
  // are replaced, so it is a bound and not an exact maximum; reaches() depends on it.
  operandCeiling_ = std::max(operandCeiling_, x + 1);
  ExpressionRecord& r = records_[e];
  const std::uint32_t n = r.operandCount;
  if (!r.outOfLine()) {
    if (n < 2) {
      r.payload.inlineOps[n] = x;
    } else {
      // Two operands fit in the record; the third moves them all to an array of 4 slots, three for
      // operands and one for the marker.
      std::uint32_t* a = newOperandArray(4);
      a[0] = r.payload.inlineOps[0];
      a[1] = r.payload.inlineOps[1];
      a[2] = x;
      r.payload.ops = a;
      r.flags |= exprflags::kOutOfLine;
    }
  } else if (r.payload.ops[n] != kNoExpression) {
    // A slot that is not the marker is free, so the operand goes in without allocating.
    r.payload.ops[n] = x;
  } else {
    // The array is full when slot n is the marker. Doubling gives 6 slots for the 4th operand,
    // which then also take the 5th, and 10 slots for the 6th. An array never has its marker below
    // slot 3, so 2 * n always leaves room for x and a new marker.
    std::uint32_t* a = newOperandArray(2 * n);
    std::copy(r.payload.ops, r.payload.ops + n, a);
    delete[] r.payload.ops;
    a[n] = x;
    r.payload.ops = a;
  }
  ++r.operandCount;
  ++operandTotal_;
}

// Discards the old operands and returns n zeroed slots for the caller to fill. Index 0 is a real
// expression, so every slot has to be written.
std::uint32_t* BModel::resizeOperands(std::uint32_t e, std::uint32_t n) {
  ExpressionRecord& r = records_[e];
  // Allocated before anything is changed, so a failed allocation leaves the record intact.
  std::uint32_t* fresh = n > 2 ? newOperandArray(n + 1) : nullptr;
  if (r.outOfLine()) delete[] r.payload.ops;
  // Shrinking from 5 operands to 2 adds 2^32 - 3, which wraps round to subtracting 3.
  operandTotal_ += n - r.operandCount;  // modulo 2^32, as the count is
  if (n > 0) operandCeiling_ = std::numeric_limits<std::uint32_t>::max();  // the caller's slots are unknown
  r.operandCount = n;
  if (n <= 2) {
    r.payload.inlineOps[0] = 0;
    r.payload.inlineOps[1] = 0;
    r.flags &= static_cast<std::uint8_t>(~exprflags::kOutOfLine);
    // This pointer leads into the record itself, so appending an expression may invalidate it;
    // fill the slots first.
    return r.payload.inlineOps;
  }
  r.payload.ops = fresh;
  r.flags |= exprflags::kOutOfLine;
  return fresh;
}

// Makes room for n operands in total while keeping the present ones. The record may thus be out of
// line with fewer than three operands, so the flag, not the count, tells where operands are.
void BModel::reserveOperands(std::uint32_t e, std::uint32_t n) {
  ExpressionRecord& r = records_[e];
  if (n <= 2 || n <= r.operandCount) return;
  std::uint32_t* a = newOperandArray(n + 1);
  // operands() gives the inline slots or the old array, so the copy must come before the array is
  // deleted and the payload replaced.
  std::copy(r.operands(), r.operands() + r.operandCount, a);
  if (r.outOfLine()) delete[] r.payload.ops;
  r.payload.ops = a;
  r.flags |= exprflags::kOutOfLine;
}

void BModel::assignOperands(std::uint32_t e, const std::uint32_t* operands, std::uint32_t n) {
  // resizeOperands raises the ceiling to its maximum because it cannot see what will be written.
  // Here the operands are known, so the old ceiling is put back and raised only as far as they
  // require, which keeps the shortcut in reaches() working.
  const std::uint32_t ceiling = operandCeiling_;
  // This may delete the old array of e, so `operands` must not point into it.
  std::uint32_t* slots = resizeOperands(e, n);
  operandCeiling_ = ceiling;
  for (std::uint32_t j = 0; j < n; ++j) {
    slots[j] = operands[j];
    operandCeiling_ = std::max(operandCeiling_, operands[j] + 1);
  }
}

// Replaces an existing operand: j must be below the operand count, and neither that count nor
// operandTotal_ changes.
void BModel::setOperand(std::uint32_t e, std::uint32_t j, std::uint32_t x) {
  operandCeiling_ = std::max(operandCeiling_, x + 1);
  ExpressionRecord& r = records_[e];
  if (r.outOfLine()) {
    r.payload.ops[j] = x;
  } else {
    r.payload.inlineOps[j] = x;
  }
}

bool BModel::reaches(std::uint32_t from, std::uint32_t to) const {
  if (from == to) return true;
  // No operand has an index at or above the ceiling, so nothing can lead to `to`. With a ceiling
  // of 7, a new expression 7 is ruled out without a search.
  if (to >= operandCeiling_) return false;
  std::unordered_set<std::uint32_t> seen{from};
  std::vector<std::uint32_t> stack{from};
  while (!stack.empty()) {
    const ExpressionRecord& r = records_[stack.back()];
    stack.pop_back();
    const std::uint32_t* operands = r.operands();
    for (std::uint32_t j = 0; j < r.operandCount; ++j) {
      const std::uint32_t x = operands[j];
      if (x == to) return true;
      // Pushing an expression only when first seen visits shared operands once and ends the search
      // even if the graph has a cycle.
      if (seen.insert(x).second) stack.push_back(x);
    }
  }
  return false;
}

// --- constraints and objectives ---

void BModel::addConstraint(std::uint32_t e) {
  ExpressionRecord& r = records_[e];
  // The flag keeps each expression in constraints_ at most once; adding it again changes nothing
  // and does not notify.
  if (r.flags & exprflags::kConstraint) return;
  r.flags |= exprflags::kConstraint;
  constraints_.push_back(e);
  notify(listener_.constraintAdded, e);
}

// The position must be within constraints_. Later constraints move down by one, so positions held
// elsewhere change.
void BModel::removeConstraintAt(std::uint32_t position) {
  const std::uint32_t e = constraints_[position];
  ExpressionRecord& r = records_[e];
  if (!(r.flags & exprflags::kConstraint)) return;
  r.flags &= static_cast<std::uint8_t>(~exprflags::kConstraint);
  constraints_.erase(constraints_.begin() + position);
  notify(listener_.constraintRemoved, e);
}

void BModel::removeConstraint(std::uint32_t e) {
  ExpressionRecord& r = records_[e];
  if (!(r.flags & exprflags::kConstraint)) return;
  r.flags &= static_cast<std::uint8_t>(~exprflags::kConstraint);
  // The flag test above ensures that the search finds e; erasing at end() would be undefined.
  constraints_.erase(std::find(constraints_.begin(), constraints_.end(), e));
  notify(listener_.constraintRemoved, e);
}

// Unlike a constraint, one expression may be listed as an objective several times. objectives_ and
// objectiveDirections_ must stay parallel.
void BModel::addObjective(std::uint32_t e, ObjectiveDirection direction) {
  records_[e].flags |= exprflags::kObjective;
  objectives_.push_back(e);
  objectiveDirections_.push_back(direction);
  notify(listener_.objectiveAdded, e);
}

void BModel::removeObjectiveAt(std::uint32_t position) {
  const std::uint32_t e = objectives_[position];
  objectives_.erase(objectives_.begin() + position);
  objectiveDirections_.erase(objectiveDirections_.begin() + position);
  // The threshold vectors may be shorter than the objective list, as adding an objective does not
  // extend them. Erasing the same position keeps the later thresholds with their objectives.
  if (position < objectiveThresholds_.size()) {
    objectiveThresholds_.erase(objectiveThresholds_.begin() + position);
    thresholdKinds_.erase(thresholdKinds_.begin() + position);
  }
  // Another entry may name the same expression, so the flag is cleared only when the last one has
  // gone.
  const bool still = std::find(objectives_.begin(), objectives_.end(), e) != objectives_.end();
  if (still) {
    records_[e].flags |= exprflags::kObjective;
  } else {
    records_[e].flags &= static_cast<std::uint8_t>(~exprflags::kObjective);
  }
  notify(listener_.objectiveRemoved, e);
}

void BModel::setIntObjectiveThreshold(std::uint32_t position, std::int64_t value) {
  // Covers all objectives and this position, so a threshold may be set before its objective is
  // added. New entries have kind 0, meaning unset.
  const std::size_t size = std::max<std::size_t>(objectives_.size(), std::size_t{position} + 1);
  if (objectiveThresholds_.size() < size) {
    objectiveThresholds_.resize(size, 0);
    thresholdKinds_.resize(size, 0);
  }
  objectiveThresholds_[position] = static_cast<std::uint64_t>(value);
  // Kind 1 marks the values 0 and 1, kind 2 any other integer: -5 turns into a huge unsigned
  // number and gets 2. Kind 3 marks a double.
  thresholdKinds_[position] = static_cast<std::uint64_t>(value) <= 1 ? 1 : 2;
}

void BModel::setDoubleObjectiveThreshold(std::uint32_t position, double value) {
  const std::size_t size = std::max<std::size_t>(objectives_.size(), std::size_t{position} + 1);
  if (objectiveThresholds_.size() < size) {
    objectiveThresholds_.resize(size, 0);
    thresholdKinds_.resize(size, 0);
  }
  // The bits are stored unchanged in the integer vector, and doubleObjectiveThreshold copies them
  // back; only the kind tells which reading applies.
  objectiveThresholds_[position] = static_cast<std::uint64_t>(bitsOf(value));
  thresholdKinds_[position] = 3;
}

std::uint8_t BModel::thresholdKind(std::uint32_t position) const {
  return position < thresholdKinds_.size() ? thresholdKinds_[position] : 0;
}

// Nothing is converted between kinds: a position whose threshold is unset or a double yields an
// infinity, negative for a minimized objective and positive otherwise. The position must be that
// of an existing objective.
std::int64_t BModel::intObjectiveThreshold(std::uint32_t position) const {
  const std::uint8_t kind = thresholdKind(position);
  if (kind == 1 || kind == 2) return static_cast<std::int64_t>(objectiveThresholds_[position]);
  return objectiveDirections_[position] != ObjectiveDirection::Minimize ? kPlusInfinity : kMinusInfinity;
}

double BModel::doubleObjectiveThreshold(std::uint32_t position) const {
  if (thresholdKind(position) == 3) {
    double x;
    std::memcpy(&x, &objectiveThresholds_[position], sizeof x);
    return x;
  }
  const double inf = std::numeric_limits<double>::infinity();
  return objectiveDirections_[position] != ObjectiveDirection::Minimize ? inf : -inf;
}

// --- names and text ---

void BModel::setName(std::uint32_t e, const std::string& name) {
  const bool taken = indexOfName_.count(name) != 0;
  auto own = nameOfIndex_.find(e);
  if (!taken && own == nameOfIndex_.end()) {
    indexOfName_.emplace(name, e);
    nameOfIndex_.emplace(e, name);
    return;
  }
  // Dropping the expression's own entry before the second check lets it be given the name it
  // already has. Both maps are changed together so that they stay inverse to each other.
  if (own != nameOfIndex_.end()) {
    indexOfName_.erase(own->second);
    nameOfIndex_.erase(own);
  }
  if (indexOfName_.count(name) != 0) {
    throw BuilderError("An expression with name \"" + name + "\" already exists.");
  }
  indexOfName_.emplace(name, e);
  nameOfIndex_.emplace(e, name);
}

const std::string& BModel::name(std::uint32_t e) const {
  // Static, so that the reference returned for an unnamed expression stays valid.
  static const std::string kEmpty;
  auto it = nameOfIndex_.find(e);
  return it == nameOfIndex_.end() ? kEmpty : it->second;
}

bool BModel::hasName(std::uint32_t e) const { return nameOfIndex_.count(e) != 0; }

void BModel::clearNames() noexcept {
  indexOfName_.clear();
  nameOfIndex_.clear();
}

std::uint32_t BModel::expressionWithName(const std::string& name) const {
  auto it = indexOfName_.find(name);
  return it == indexOfName_.end() ? kNoExpression : it->second;
}

std::string BModel::displayName(std::uint32_t e) const {
  auto it = nameOfIndex_.find(e);
  if (it != nameOfIndex_.end()) return it->second;
  // An unnamed expression 12 is shown as its operator's name followed by "#12".
  return operatorName(records_[e].op) + "#" + std::to_string(e);
}

std::string BModel::expressionToString(std::uint32_t e, std::int32_t budget) const {
  std::ostringstream out;
  printExpression(*this, e, budget, out);
  return out.str();
}

// An expression that is both gets both words, objective first.
std::string BModel::roleLabel(std::uint32_t e) const {
  std::string label;
  if (records_[e].flags & exprflags::kObjective) label += "objective ";
  if (records_[e].flags & exprflags::kConstraint) label += "constraint ";
  return label + displayName(e) + ": " + expressionToString(e, 20);
}

void BModel::printSummary(ConsoleLogger& log) const {
  const auto count = [this](std::uint8_t o) { return operatorCounts_[o]; };
  log.boldUnderline().print("Model").resetStyle().print(":");
  // The short form stays on one line and leaves it open, while the long form ends its last line.
  if (log.level < 2) {
    log.print("  expressions = ").print(expressionCount());
    log.print(", decisions = ").print(static_cast<std::uint32_t>(decisions_.size()));
    log.print(", constraints = ").print(static_cast<std::uint32_t>(constraints_.size()));
    log.print(", objectives = ").print(static_cast<std::uint32_t>(objectives_.size()));
    return;
  }
  log.endLine();
  log.print("  expressions = ").print(expressionCount()).print(", ").print("operands = ").print(operandTotal_);
  log.endLine();
  log.print("  decisions = ").print(static_cast<std::uint32_t>(decisions_.size()));
  log.print(" (bool = ").print(count(op::kBool));
  log.print(", int = ").print(count(op::kInt));
  log.print(", float = ").print(count(op::kFloat));
  log.print(", interval = ").print(count(op::kInterval));
  log.print(", optional interval = ").print(count(op::kOptionalInterval));
  log.print(", list = ").print(count(op::kList));
  log.print(", set = ").print(count(op::kSet)).print(")");
  log.endLine();
  log.print("  constraints = ").print(static_cast<std::uint32_t>(constraints_.size())).print(", ");
  log.print("objectives = ").print(static_cast<std::uint32_t>(objectives_.size())).print(", ");
  log.print("constants = ").print(count(op::kConst));
  log.endLine();
}

// --- decision domains ---

std::int64_t BModel::clampToIntBounds(std::uint32_t e, std::int64_t v) const {
  std::int64_t lo = 0, hi = 1;
  // A bool decision has the fixed range 0 to 1. For others the first two operands are the bounds,
  // so 12 in the range 3 to 10 becomes 10.
  if (records_[e].op != op::kBool && type(e) != ExprType::Bool) {
    lo = intValue(operandAt(e, 0));
    hi = intValue(operandAt(e, 1));
  }
  return v < lo ? lo : (v > hi ? hi : v);
}

double BModel::clampToFloatBounds(std::uint32_t e, double x) const {
  const double lo = constantAsDouble(operandAt(e, 0));
  const double hi = constantAsDouble(operandAt(e, 1));
  // Both comparisons are false for a NaN, which is therefore returned unchanged.
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

std::pair<std::int64_t, std::int64_t> BModel::clampToIntervalDomain(
    std::uint32_t e, std::pair<std::int64_t, std::int64_t>& value) const {
  // A pair is reversed only when both ends are defined. An optional interval then yields {0, -1}
  // at once; any other becomes {0, 0}, also in the caller's pair, and is clamped below.
  if (value.first != kUndefined && value.second != kUndefined && value.first > value.second) {
    if (records_[e].op == op::kOptionalInterval) return {0, -1};
    value = {0, 0};
  }
  const std::int64_t lo = intValue(operandAt(e, 0));
  const std::int64_t hi = intValue(operandAt(e, 1));
  // With the domain 5 to 20, (3, 12) becomes (5, 12), while (25, 30) lies beyond it and collapses
  // to (20, 20). The undefined value is the smallest integer, so an undefined start with end 12
  // also gives (5, 12).
  if (value.second < lo) return {lo, lo};
  if (value.first > hi) return {hi, hi};
  return {std::max(value.first, lo), std::min(value.second, hi)};
}

// --- life cycle ---

void BModel::compact() {
  const std::size_t spare = records_.capacity() - records_.size();
  // Shrinks once the spare room reaches a fifth of the size: 1000 records with 200 spare are
  // shrunk, with 199 they are not. The records may move, but their indices hold.
  if (static_cast<std::uint32_t>(5 * spare) >= records_.size()) records_.shrink_to_fit();
}

namespace {

// State of one cycle check, discarded after it: `done` marks expressions
// whose operand graph is known to be free of cycles, `onPath` those on the
// current search path, which `path` lists from the starting expression.
struct CycleCheckState {
  std::vector<bool> done;
  std::vector<bool> onPath;
  std::vector<std::uint32_t> path;
  const BModel* model;
};

}  // namespace

// Depth-first search with an explicit path (and, beside it, the next operand
// to visit of each expression on it), so that chains of millions of
// expressions need no call stack. Each expression is visited once.
void BModel::detectCycles() const {
  const std::uint32_t n = expressionCount();
  CycleCheckState state{std::vector<bool>(n, false), std::vector<bool>(n, false), {}, this};
  std::vector<std::uint32_t> nextOperand;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (state.done[root]) continue;
    state.onPath[root] = true;
    state.path.push_back(root);
    nextOperand.push_back(0);
    while (!state.path.empty()) {
      const std::uint32_t e = state.path.back();
      std::uint32_t& next = nextOperand.back();
      // With all operands visited and no cycle met, e is finished and leaves the path. Constants
      // and data expressions have no operands and get here at once.
      if (next == records_[e].operandCount) {
        state.onPath[e] = false;
        state.done[e] = true;
        state.path.pop_back();
        nextOperand.pop_back();
        continue;
      }
      // The counter is advanced before anything is pushed, because the push_back below may move
      // nextOperand and leave `next` dangling.
      const std::uint32_t x = records_[e].operands()[next++];
      // Meeting an expression still on the path closes a cycle; this includes one that is its own
      // operand.
      if (state.onPath[x]) {
        std::string message =
            "A cycle of length " + std::to_string(state.path.size()) + " was detected in the model : ";
        for (const std::uint32_t step : state.path) message += "\n  - " + state.model->displayName(step);
        throw BuilderError(message);
      }
      // A finished operand, such as a subexpression shared by two parents, is not searched again.
      if (!state.done[x]) {
        state.onPath[x] = true;
        state.path.push_back(x);
        nextOperand.push_back(0);
      }
    }
  }
}

void BModel::close() {
  compact();
  // Cycles are rejected before types are inferred, and the final check comes last because it reads
  // the inferred types. closed_ is set only once nothing has thrown.
  detectCycles();
  analyseFunctions();
  {
    BModelPropagator propagator(*this);
    propagator.inferModel();
  }
  checkObjectivesAndConstraints();
  closed_ = true;
}

void BModel::reopen() {
  closed_ = false;
  for (ExpressionRecord& r : records_) {
    // These get their type at creation from their value or data, so it is kept; the others are
    // typed again by the next close().
    if (r.op == op::kConst || r.op == op::kExternalFunction || r.op == op::kConstArray) continue;
    r.type = 0;
    // Only this flag is cleared. The out-of-line flag must survive, since it tells how the payload
    // is to be read and freed, as must the constraint and objective flags.
    r.flags &= static_cast<std::uint8_t>(~exprflags::kArgumentDependent);
  }
}

void BModel::checkObjectivesAndConstraints() const {
  if (objectives_.empty()) throw BuilderError("At least one objective is required in the model.");
  for (std::uint32_t e : objectives_) {
    if (!inMask(masks::kNumeric, type(e))) {
      throw BuilderError(displayName(e) + " is not a valid objective: " +
                         "only boolean, integer or double expressions can be objectives but an expression of type " +
                         typeListText(maskOf(type(e))) + " was found.");
    }
  }
  for (std::uint32_t e : constraints_) {
    // The type must be exactly Bool: the integer constant 1 passes because it is typed Bool, while
    // the constant 2 is Int and throws.
    if (type(e) != ExprType::Bool) {
      throw BuilderError(displayName(e) + " is not a valid constraint: " +
                         "only boolean expressions can be constrained but an expression of type " +
                         typeListText(maskOf(type(e))) + " was found.");
    }
  }
}

// Returns the full text length whatever was copied, so a call with size 0 or a null buffer just
// measures. The copy ends in a null character only if size exceeds that length: a text of 5
// characters needs a size of 6.
std::int32_t copyTextOut(char* buffer, const std::string& text, std::int32_t size) {
  if (size > 0 && buffer != nullptr) std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size));
  return static_cast<std::int32_t>(text.size());
}

}  // namespace vorlan
