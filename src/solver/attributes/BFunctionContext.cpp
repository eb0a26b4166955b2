/*
 * Holds the settings of an external function as named attributes and refuses the numbers that its
 * bounds and evaluation limit cannot take. The return type given to the constructor decides
 * whether the double or the integer bounds are defined, and the getters at the end depend on that
 * choice. Setters check one value at a time and then store through BMapAttributes; whether the
 * lower and upper bound fit together is judged only when the pair is read.
 */
#include "solver/attributes/BFunctionContext.h"

#include <cmath>
#include <limits>

#include "core/Errors.h"
#include "core/NumericConstants.h"

namespace vorlan {

namespace {

constexpr const char* kSurrogateEnabled = "surrogateEnabled";
constexpr const char* kEvaluationLimit = "evaluationLimit";
constexpr const char* kFromPavLanguage = "fromPavLanguage";
constexpr const char* kDoubleLowerBound = "doubleLowerBound";
constexpr const char* kDoubleUpperBound = "doubleUpperBound";
constexpr const char* kNanable = "nanable";
constexpr const char* kIntLowerBound = "intLowerBound";
constexpr const char* kIntUpperBound = "intUpperBound";

constexpr std::int32_t kMinEvaluationLimit = 1;
constexpr std::int64_t kLlongMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLlongMax = std::numeric_limits<std::int64_t>::max();
// Equals -(2^63 - 1), which makes the accepted range symmetric around zero.
constexpr std::int64_t kMinIntBound = kLlongMin + 1;
using numeric_constants::kInfinity;

bool returnsDoubles(ExprType t) {
  return t == ExprType::Double || t == ExprType::DoubleArray || t == ExprType::DoubleArrayN;
}

[[noreturn]] void refuseBelow(const char* what, std::int64_t minimum) {
  throw BuilderError(std::string("Cannot use this number as ") + what + ". (Must be greater than or equal to " +
                     std::to_string(minimum) + ").");
}

}  // namespace

// The default bounds are the widest accepted ones, and the default evaluation limit is the largest
// 32-bit integer. Only one family of bounds is added, so the names of the other stay undefined.
BFunctionContext::BFunctionContext(BSolver* owner, ExprType returnType) : BMapAttributes(owner) {
  addBool(kSurrogateEnabled, false);
  addInt(kEvaluationLimit, std::numeric_limits<std::int32_t>::max());
  addBool(kFromPavLanguage, false);
  if (returnsDoubles(returnType)) {
    addDouble(kDoubleLowerBound, -kInfinity);
    addDouble(kDoubleUpperBound, kInfinity);
    addBool(kNanable, true);
  } else {
    addLlong(kIntLowerBound, kMinIntBound);
    addLlong(kIntUpperBound, kLlongMax);
  }
}

// The check comes before the store, so a refused value such as 0 leaves the previous limit in
// place.
void BFunctionContext::setInt(const std::string& name, std::int32_t value) {
  if (name == kEvaluationLimit && value < kMinEvaluationLimit) refuseBelow("evaluation limit", kMinEvaluationLimit);
  BMapAttributes::setInt(name, value);
}

// Comparing with a single value is enough, as kLlongMin is the only 64-bit integer below
// kMinIntBound.
void BFunctionContext::setLlong(const std::string& name, std::int64_t value) {
  if (value == kLlongMin) {
    if (name == kIntLowerBound) refuseBelow("lower bound", kMinIntBound);
    if (name == kIntUpperBound) refuseBelow("upper bound", kMinIntBound);
  }
  BMapAttributes::setLlong(name, value);
}

// Infinities pass, being the defaults; only NaN is refused, and only for the two bounds.
void BFunctionContext::setDouble(const std::string& name, double value) {
  if (std::isnan(value)) {
    if (name == kDoubleLowerBound) throw BuilderError("Cannot use NaN (Not a Number) as lower bound.");
    if (name == kDoubleUpperBound) throw BuilderError("Cannot use NaN (Not a Number) as upper bound.");
  }
  BMapAttributes::setDouble(name, value);
}

// The name exists only for functions returning doubles, so isDefined must come first; for the
// others the answer is false.
bool BFunctionContext::isNanable() const { return isDefined(kNanable) && getBool(kNanable); }

// Crossed bounds collapse to the one empty range {1, -1}: 5 and 3 give {1, -1}, while 5 and 5 give
// {5, 5}. Needs a context built with the integer bounds.
std::pair<std::int64_t, std::int64_t> BFunctionContext::getIntBounds() const {
  const std::int64_t lo = getLlong(kIntLowerBound);
  const std::int64_t hi = getLlong(kIntUpperBound);
  if (hi < lo) return {1, -1};
  return {lo, hi};
}

std::pair<double, double> BFunctionContext::getDoubleBounds() const {
  const double lo = getDouble(kDoubleLowerBound);
  const double hi = getDouble(kDoubleUpperBound);
  if (!(hi >= lo)) return {1.0, -1.0};  // also when either is NaN
  return {lo, hi};
}

}  // namespace vorlan
