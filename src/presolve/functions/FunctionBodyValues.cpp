/*
 * Computes one body node at a time from operand values that the driver has already stored. A
 * node's slot leads to its position in the value array, and operands are read through that
 * mapping. NaN marks an undefined operand and passes through arithmetic by itself, while
 * comparisons, extrema and logical kinds test for it explicitly. Array reads bypass the slots for
 * the array itself and use them only for the indices.
 */
#include "presolve/functions/FunctionBodyValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "presolve/TolerantComparisons.h"
#include "presolve/functions/FunctionBody.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// The integer undefined code as a double: what the rounding kinds give for
// an undefined or out-of-range result.
constexpr double kRoundUndefined = -9223372036854775808.0;  // -2^63
constexpr double kTwoPow64 = 18446744073709551616.0;

// NaN fails both range comparisons, so it needs its own test. Results at or beyond 2^63 in
// magnitude do not fit a signed 64-bit integer and give the code too.
double roundedOrUndefined(double r) noexcept {
  return std::isnan(r) || r <= kRoundUndefined || r >= -kRoundUndefined ? kRoundUndefined : r;
}

double modulo(double a, double b) noexcept {
  const std::int64_t n = toInt64Saturated(a);
  const std::int64_t d = toInt64Saturated(b);
  // Besides division by zero, this keeps the undefined code out of the remainder, where the
  // smallest integer modulo -1 would overflow.
  if (n == kIntUndefined || d == 0 || d == kIntUndefined) return kNaN;
  return int64ToDouble(n % d);  // the remainder with the sign of n
}

bool isArrayKind(NodeKind k) noexcept {
  return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray || k == kind::kCollectionFamily ||
         k == kind::kCompactArray || k == kind::kIntervalArray;
}

}  // namespace

// The order and the array map are held by reference, so the body must outlive this object and stay
// unchanged. No slots exist yet; until the driver fills them, operands read as NaN.
FunctionBodyValues::FunctionBodyValues(const FunctionBody& body)
    : order(body.order),
      atArrays(body.atArrays),
      values(body.order.size(), kNaN),
      count(static_cast<std::uint32_t>(body.order.size())) {}

double FunctionBodyValues::operandValue(PNode node, std::uint32_t i) const {
  const auto it = slots.find(node.dag->operands(node.index)[i]);
  return it == slots.end() ? kNaN : values[it->second];
}

double FunctionBodyValues::evaluateNode(PNode node, double x) const {
  const std::uint32_t n = node.operandCount();
  const double k = node.value();
  auto v = [&](std::uint32_t i) { return operandValue(node, i); };
  auto compareInt = [&](bool (*cmp)(std::int64_t, std::int64_t)) {
    const double a = v(0), b = v(1);
    // Tested before the conversion, so that an undefined operand makes the comparison undefined
    // rather than true or false.
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return cmp(toInt64Saturated(a), toInt64Saturated(b)) ? 1.0 : 0.0;
  };
  // The same scheme on the doubles themselves, with the tolerant comparisons passed in below.
  auto compareDouble = [&](bool (*cmp)(double, double)) {
    const double a = v(0), b = v(1);
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return cmp(a, b) ? 1.0 : 0.0;
  };

  switch (node.type()) {
    case kind::kConstant:
      return k;
    case kind::kFunArg:
      return x;
    case kind::kSum: {
      double s = 0;
      for (std::uint32_t i = 0; i < n; ++i) s += v(i);
      return s + k;
    }
    case kind::kScalarSum: {
      double s = 0;
      for (std::uint32_t i = 0; i < n; ++i) s += node.coefficient(i) * v(i);
      return s + k;
    }
    case kind::kProduct: {
      double p = 1;
      for (std::uint32_t i = 0; i < n; ++i) p *= v(i);
      return p * k;
    }
    case kind::kMax:
    case kind::kScalarMax:
    case kind::kMin:
    case kind::kScalarMin: {
      const NodeKind t = node.type();
      const bool scaled = t == kind::kScalarMax || t == kind::kScalarMin;
      const bool largest = t == kind::kMax || t == kind::kScalarMax;
      // std::max and std::min keep their first argument when the second is NaN, so an undefined
      // operand would vanish from best; the flag remembers it. The node's own value k takes part
      // as a further operand.
      bool undefined = std::isnan(k);
      double best = k;
      for (std::uint32_t i = 0; i < n; ++i) {
        const double y = scaled ? node.coefficient(i) * v(i) : v(i);
        undefined = undefined || std::isnan(y);
        best = largest ? std::max(best, y) : std::min(best, y);
      }
      return undefined ? kNaN : best;
    }
    case kind::kAbs: {
      const double a = v(0);
      return a == 0 ? 0.0 : std::fabs(a);  // -0 gives +0
    }
    case kind::kNot: {
      const double a = v(0);
      return std::isnan(a) ? kNaN : 1 - a;
    }
    case kind::kAnd:
    case kind::kOr: {
      // and: 0 when some operand is 0; or: 1 when some operand is exactly 1.
      const double decisive = node.type() == kind::kAnd ? 0.0 : 1.0;
      bool met = false;
      for (std::uint32_t i = 0; i < n; ++i) {
        const double a = v(i);
        // An undefined operand wins over a decisive one: an and of 0 and NaN is NaN, whichever
        // comes first.
        if (std::isnan(a)) return a;
        met = met || a == decisive;
      }
      return met ? decisive : 1 - decisive;
    }
    case kind::kIf: {
      const double c = v(0);
      if (std::isnan(c)) return kNaN;
      // Only the chosen branch is read, so an undefined value in the other one does no harm. A
      // condition other than exactly 1 selects the last operand.
      return c == 1 ? v(1) : v(2);
    }
    case kind::kModulo:
      return modulo(v(0), v(1));
    case kind::kDoubleDivide:
      return v(0) / v(1);
    case kind::kDoublePow:
      return guardedPow(v(0), v(1));
    case kind::kDoubleCeil:
      // The 1e-6 shift absorbs small noise: 3.0000005 becomes 2.9999995 and rounds up to 3, not 4.
      // The floor below shifts the other way for the same reason.
      return roundedOrUndefined(std::ceil(v(0) - 1e-6));
    case kind::kDoubleFloor:
      return roundedOrUndefined(std::floor(v(0) + 1e-6));
    case kind::kDoubleRound:
      // Halves go upward: 2.5 gives 3 and -2.5 gives -2.
      return roundedOrUndefined(std::floor(v(0) + 0.5 + 1e-6));
    case kind::kEq:
      return compareInt(intEqual);
    case kind::kNeq:
      return compareInt(intNotEqual);
    case kind::kLeq:
      return compareInt(intLessEqual);
    case kind::kLt:
      return compareInt(intLess);
    case kind::kGeq:
      return compareInt(intGreaterEqual);
    case kind::kGt:
      return compareInt(intGreater);
    case kind::kDoubleEq:
      return compareDouble(approxEqualDefault);
    case kind::kDoubleNeq:
      return compareDouble(approxNotEqual);
    case kind::kDoubleLeq:
      return compareDouble(approxLessEqual);
    case kind::kDoubleLt:
      return compareDouble(approxLess);
    case kind::kDoubleGeq:
      return compareDouble(approxGreaterEqual);
    case kind::kDoubleGt:
      return compareDouble(approxGreater);
    case kind::kAt:
      return isArrayKind(node.operand(0).type()) ? lookup(node) : kNaN;
    default:
      return kNaN;
  }
}

// Follows the index operands through nested arrays down to a constant list.
double FunctionBodyValues::lookup(PNode at) const {
  PNode c = atArrays.at(at.index);
  // Operand 0 is the array, so indices start at 1. With indices 1 and 2 on an array of arrays, the
  // first step moves to inner array 1 and the second returns its value at position 2.
  for (std::uint32_t i = 1; i < at.operandCount(); ++i) {
    const double v = operandValue(at, i);
    // The range test must precede the cast, since converting a negative or too large double to an
    // unsigned integer is undefined. A fractional index is truncated.
    if (std::isnan(v) || v < 0 || v >= kTwoPow64) return kNaN;  // past 2^64 no list is long enough
    const auto p = static_cast<std::uint64_t>(v);
    switch (c.type()) {
      case kind::kArrayOfArrays:
        if (p >= c.operandCount()) return kNaN;
        c = c.operand(static_cast<std::uint32_t>(p));
        break;
      case kind::kConstArray:
      case kind::kCompactArray:
        return p < c.nbValues() ? c.valueAt(p) : kNaN;
      default:
        return kNaN;
    }
  }
  return kNaN;  // the indices end on an array, not a number
}

}  // namespace vorlan
