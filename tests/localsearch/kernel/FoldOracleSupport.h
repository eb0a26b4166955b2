// Helpers of the oracles of the folds over a collection (the aggregates and
// the folds of a function): the eight handler classes, the fold of a class
// written out without cumulators, a bitwise comparison that takes every
// NaN as equal, and the text of a list of numbers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::fold_oracle_support {

// The eight handler classes, in the order their nodes follow a collection.
enum Class : std::uint32_t { kIntSum, kDoubleSum, kProduct, kMin, kMax, kAnd, kOr, kXor, kNbClasses };

inline const char* className(std::uint32_t c) {
  static const char* const names[] = {"integer sum", "double sum", "product", "min", "max", "and", "or", "xor"};
  return names[c];
}

// The same bits, any NaN matching any other.
inline bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The fold of class c over `terms`, written out without cumulators.
inline double plainFold(std::uint32_t c, const std::vector<double>& terms) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  bool anyNaN = false;
  bool anyZero = false;
  std::uint32_t ones = 0;
  for (double y : terms) {
    anyNaN = anyNaN || std::isnan(y);
    anyZero = anyZero || y == 0;
    ones += y == 1 ? 1 : 0;
  }
  switch (c) {
    case kIntSum:
    case kDoubleSum: {
      double s = 0;
      for (double y : terms) s += y;
      return s;
    }
    case kProduct: {
      if (anyZero) return 0.0;
      double p = 1;
      for (double y : terms) p *= y;
      return p;
    }
    case kMin:
    case kMax: {
      if (terms.empty() || anyNaN) return nan;
      double e = terms[0];
      for (double y : terms) {
        if (c == kMin ? !(e < y) : !(e > y)) e = y;  // the later of equal ones
      }
      return e;
    }
    case kAnd: return anyNaN ? nan : anyZero ? 0.0 : 1.0;
    case kOr: return anyNaN ? nan : ones > 0 ? 1.0 : 0.0;
    default: return anyNaN ? nan : static_cast<double>(ones % 2);
  }
}

// "{a, b, c}".
inline std::string numbersText(const std::vector<double>& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

}  // namespace vorlan::fold_oracle_support
