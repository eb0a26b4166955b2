// Bulk copies of the argument interface, the ownership rules of tagged
// values, and the matching of a call's arguments against an evaluation point.
#include "model/BArguments.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"

namespace vorlan {

namespace {

// One past the last argument a bulk copy reads; start when start >= count.
// Computed without overflowing start + n.
std::uint32_t argumentRangeEnd(std::uint32_t count, std::uint32_t start, std::uint32_t n) {
  // With count 5, start 3 and n 10 the end is 3 + min(10, 2) = 5. A start of 7 returns 7, which
  // leaves the caller's loop empty; without this test count - start would wrap around to a huge
  // number.
  if (start >= count) return start;
  return start + std::min(n, count - start);
}

bool isIntegral(PublicType t) { return t == PublicType::Bool || t == PublicType::Int; }

// Compared unsigned, so that negative values stay integers.
PublicType intTag(std::int64_t v) {
  // 0 and 1 are tagged Bool and 2 is Int; -1 converts to the largest unsigned word and so is Int
  // as well.
  return static_cast<std::uint64_t>(v) <= 1 ? PublicType::Bool : PublicType::Int;
}

// The answer for an interval that is absent or asked of a value with another tag.
constexpr BInterval kUndefinedIntervalArgument{kIntUndefined, kIntUndefined};

PublicType publicTypeOf(ExprType t) {
  switch (t) {
    case ExprType::Bool:
      return PublicType::Bool;
    case ExprType::Int:
      return PublicType::Int;
    case ExprType::Double:
      return PublicType::Double;
    case ExprType::Interval:
      return PublicType::Interval;
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return PublicType::Collection;
    case ExprType::Function:
      return PublicType::Function;
    default:
      break;
  }
  // Array types and families are recognised by mask rather than by a case of their own; whatever
  // is left maps to None.
  return inMask(masks::kArray | masks::kFamily, t) ? PublicType::Array : PublicType::None;
}

}  // namespace

// --- interface ---

void BArguments::copyIntervals(BInterval* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = argumentRangeEnd(count(), start, n);
  for (std::uint32_t i = start; i < end; ++i) {
    // An argument of another type leaves its output slot untouched, so slots keep their positions
    // and the caller should fill the buffer beforehand if it must tell skipped entries apart.
    if (type(i) == PublicType::Interval) out[i - start] = getInterval(i);
  }
}

void BArguments::copyDoubles(double* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = argumentRangeEnd(count(), start, n);
  for (std::uint32_t i = start; i < end; ++i) {
    if (type(i) == PublicType::Double) out[i - start] = getDouble(i);
  }
}

void BArguments::copyInts(std::int64_t* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = argumentRangeEnd(count(), start, n);
  for (std::uint32_t i = start; i < end; ++i) {
    // Bool arguments are copied too, as the integers 0 and 1, since the tag only reflects how
    // small the value is.
    if (isIntegral(type(i))) out[i - start] = getInt(i);
  }
}

// --- operands of an expression ---

std::uint32_t BOperandsArguments::operand(std::uint32_t i) const {
  // Argument 0 is the operand at first_, so operands before it are not visible through this
  // interface.
  return evaluator_->model().operandAt(expression_, first_ + i);
}

PublicType BOperandsArguments::type(std::uint32_t i) const { return publicTypeOf(evaluator_->typeOf(operand(i))); }

std::int64_t BOperandsArguments::getInt(std::uint32_t i) const { return evaluator_->intValue(operand(i)); }

double BOperandsArguments::getDouble(std::uint32_t i) const { return evaluator_->doubleValue(operand(i)); }

BInterval BOperandsArguments::getInterval(std::uint32_t i) const {
  // The evaluator may answer null, which becomes the undefined interval; otherwise the interval is
  // returned by value and the caller holds no pointer into the evaluator.
  const BInterval* interval = evaluator_->intervalValue(operand(i));
  return interval != nullptr ? *interval : kUndefinedIntervalArgument;
}

const BCollection* BOperandsArguments::getCollection(std::uint32_t i) const {
  return evaluator_->collectionValue(operand(i));
}

const BArray* BOperandsArguments::getArray(std::uint32_t i) const { return evaluator_->arrayValue(operand(i)); }

// --- tagged values ---

BTaggedValue BTaggedValue::ofInt(std::int64_t v) noexcept {
  // The tag follows from the value, so ofInt(1) yields a Bool and ofInt(2) an Int; both keep it in
  // the same payload field.
  Payload payload;
  payload.intValue = v;
  return BTaggedValue(intTag(v), payload);
}

BTaggedValue BTaggedValue::ofDouble(double x) noexcept {
  Payload payload;
  payload.doubleValue = x;
  return BTaggedValue(PublicType::Double, payload);
}

BTaggedValue BTaggedValue::ofInterval(const BInterval& interval) {
  Payload payload;
  // The payload holds a pointer, so the interval lives on the heap and belongs to the tagged value
  // until release deletes it. This allocation can throw, which is why the function is not
  // noexcept.
  payload.interval = new BInterval(interval);
  return BTaggedValue(PublicType::Interval, payload);
}

BTaggedValue BTaggedValue::ofCollection(std::unique_ptr<BCollection> collection) noexcept {
  Payload payload;
  // Ownership passes to the tagged value. A null pointer is accepted and stays null under the
  // Collection tag; clonePayload tests for it.
  payload.collection = collection.release();
  return BTaggedValue(PublicType::Collection, payload);
}

BTaggedValue BTaggedValue::ofArray(std::unique_ptr<BArray> array) noexcept {
  Payload payload;
  payload.array = array.release();
  return BTaggedValue(PublicType::Array, payload);
}

BTaggedValue::Payload BTaggedValue::clonePayload() const {
  // Starts from a bitwise copy, which is complete for numbers. For the three owning tags the
  // pointer must then be replaced by a fresh clone, or two values would delete the same object.
  Payload payload = payload_;
  switch (type_) {
    case PublicType::Array:
      payload.array = payload_.array != nullptr ? payload_.array->clone().release() : nullptr;
      break;
    case PublicType::Collection:
      payload.collection = payload_.collection != nullptr ? payload_.collection->clone().release() : nullptr;
      break;
    case PublicType::Interval:
      // No null test is needed as long as the Interval tag is set through ofInterval, which always
      // allocates.
      payload.interval = new BInterval(*payload_.interval);
      break;
    default:
      break;
  }
  return payload;
}

// Deletes the owned object, if the tag says there is one, and leaves the integer 0 tagged Bool.
// Resetting matters because the value may be released again, by an assignment or by the
// destructor; the second call then finds nothing to free. Deleting a null array or collection has
// no effect.
void BTaggedValue::release() noexcept {
  switch (type_) {
    case PublicType::Array:
      delete payload_.array;
      break;
    case PublicType::Collection:
      delete payload_.collection;
      break;
    case PublicType::Interval:
      delete payload_.interval;
      break;
    default:
      break;
  }
  type_ = PublicType::Bool;
  payload_.intValue = 0;
}

BTaggedValue::BTaggedValue(const BTaggedValue& other) : type_(other.type_), payload_(other.clonePayload()) {}

BTaggedValue::BTaggedValue(BTaggedValue&& other) noexcept : type_(other.type_), payload_(other.payload_) {
  // The source keeps no owned object, so destroying it frees nothing.
  other.type_ = PublicType::Bool;
  other.payload_.intValue = 0;
}

BTaggedValue& BTaggedValue::operator=(const BTaggedValue& other) {
  if (this == &other) return *this;
  const Payload copy = other.clonePayload();  // before releasing: may throw
  release();
  type_ = other.type_;
  payload_ = copy;
  return *this;
}

BTaggedValue& BTaggedValue::operator=(BTaggedValue&& other) noexcept {
  // Without this test a self-move would release the object and then copy the reset state back,
  // losing the value.
  if (this == &other) return *this;
  release();
  type_ = other.type_;
  payload_ = other.payload_;
  // Ownership has moved, so the source must drop its tag and pointer; otherwise both destructors
  // would delete the object.
  other.type_ = PublicType::Bool;
  other.payload_.intValue = 0;
  return *this;
}

BTaggedValue::~BTaggedValue() { release(); }

std::int64_t BTaggedValue::intValue() const noexcept {
  // Reading under another tag would interpret a pointer or a double's bits as an integer, so it
  // answers the undefined code instead.
  return isIntegral(type_) ? payload_.intValue : kIntUndefined;
}

double BTaggedValue::doubleValue() const noexcept {
  // NaN marks a value that is not a double. An Int is not converted: ofInt(3) answers NaN here.
  return type_ == PublicType::Double ? payload_.doubleValue : std::numeric_limits<double>::quiet_NaN();
}

BInterval BTaggedValue::intervalValue() const noexcept {
  return type_ == PublicType::Interval ? *payload_.interval : kUndefinedIntervalArgument;
}

const BCollection* BTaggedValue::collection() const noexcept {
  // The pointer stays owned by this value and is valid only until it is assigned, moved from or
  // destroyed. Null means another tag or an empty Collection.
  return type_ == PublicType::Collection ? payload_.collection : nullptr;
}

const BArray* BTaggedValue::array() const noexcept {
  return type_ == PublicType::Array ? payload_.array : nullptr;
}

// --- dynamic arguments ---

void BDynamicArguments::addCollection(std::unique_ptr<BCollection> collection) {
  // The temporary owns the collection before the vector grows, so a failed allocation still frees
  // it.
  values_.push_back(BTaggedValue::ofCollection(std::move(collection)));
}

void BDynamicArguments::addArray(std::unique_ptr<BArray> array) {
  values_.push_back(BTaggedValue::ofArray(std::move(array)));
}

// --- evaluation-point arguments ---

void BEvaluationPointArguments::addIntArgument(std::int64_t v) {
  // The same rule as intTag, expressed in ExprType: 0 and 1 are Bool, everything else, negatives
  // included, is Int.
  argumentTypes_.push_back(static_cast<std::uint64_t>(v) <= 1 ? ExprType::Bool : ExprType::Int);
  argumentValues_.push_back(v);
}

void BEvaluationPointArguments::addDoubleArgument(double x) {
  argumentTypes_.push_back(ExprType::Double);
  // Doubles share the 64-bit integer slots by bit pattern, not by conversion; doubleArgument
  // reverses this exactly, keeping fractions and the sign of zero.
  argumentValues_.push_back(std::bit_cast<std::int64_t>(x));
}

void BEvaluationPointArguments::setIntArgument(std::uint32_t k, std::int64_t v) {
  // k must name an argument already added. The type is rewritten along with the value, so changing
  // 1 to 5 turns Bool into Int, and a double slot can become an integer one.
  argumentTypes_[k] = static_cast<std::uint64_t>(v) <= 1 ? ExprType::Bool : ExprType::Int;
  argumentValues_[k] = v;
}

void BEvaluationPointArguments::setDoubleArgument(std::uint32_t k, double x) {
  argumentTypes_[k] = ExprType::Double;
  argumentValues_[k] = std::bit_cast<std::int64_t>(x);
}

double BEvaluationPointArguments::doubleArgument(std::uint32_t k) const {
  return std::bit_cast<double>(argumentValues_[k]);
}

// Compares counts first, then each position, stopping at the first difference. Integers and
// doubles never match each other, so 1 and 1.0 differ, and any argument that is neither makes the
// match fail. Two empty lists match.
bool BEvaluationPointArguments::matches(const BArguments& arguments) const {
  const std::uint32_t n = nbArguments();
  if (arguments.count() != n) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    const ExprType mine = argumentTypes_[k];
    const PublicType theirs = arguments.type(k);
    if (inMask(masks::kIntegral, mine) && isIntegral(theirs)) {
      // Bool and Int are not told apart here; the values alone decide.
      if (arguments.getInt(k) != argumentValues_[k]) return false;
    } else if (mine == ExprType::Double && theirs == PublicType::Double) {
      const double a = doubleArgument(k);
      const double b = arguments.getDouble(k);
      // 0.0 and -0.0 compare equal, so the sign bits are tested as well to keep them distinct. A
      // point holding NaN matches nothing, not even the same NaN.
      if (!(a == b) || std::signbit(a) != std::signbit(b)) return false;  // NaN fails a == b
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vorlan
