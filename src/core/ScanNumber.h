// Reading one number literal from the front of a byte range.
//
// The modeler's text readers and the core's configuration parser read numbers
// with scanNumber; the JSON reader shares its final conversion,
// scaleByPowerOfTen. Everything here is inline because the core library
// needs the scanner and cannot link against the modeler library.
//
// The conversion is deliberately cheap rather than correctly rounded: at most
// 19 significant digits are kept in a 64-bit mantissa, later digits only move
// the decimal exponent or are dropped, and the exponent is applied with one or
// two multiplications or divisions by a table of powers of ten. Every reader
// that goes through these functions therefore agrees on the value of a text.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vorlan {

// The class of the text scanNumber read; the numbering is part of the
// contract (readers report it as is).
enum class NumberKind : std::uint8_t {
  None = 0,               // not a number
  OverflowedInteger = 1,  // integer literal beyond 64 bits, approximated in the double
  Integer = 2,            // integer literal, exact in the int64
  Double = 3,             // floating literal, in the double
};

namespace detail {

// 10^0 .. 10^308, each the nearest double (the compiler rounds decimal
// literals correctly).
inline constexpr std::array<double, 309> kPowersOfTen = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
    1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39,
    1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49,
    1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69,
    1e70, 1e71, 1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79,
    1e80, 1e81, 1e82, 1e83, 1e84, 1e85, 1e86, 1e87, 1e88, 1e89,
    1e90, 1e91, 1e92, 1e93, 1e94, 1e95, 1e96, 1e97, 1e98, 1e99,
    1e100, 1e101, 1e102, 1e103, 1e104, 1e105, 1e106, 1e107, 1e108, 1e109,
    1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119,
    1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129,
    1e130, 1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139,
    1e140, 1e141, 1e142, 1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149,
    1e150, 1e151, 1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159,
    1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168, 1e169,
    1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179,
    1e180, 1e181, 1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189,
    1e190, 1e191, 1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199,
    1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207, 1e208, 1e209,
    1e210, 1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219,
    1e220, 1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229,
    1e230, 1e231, 1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249,
    1e250, 1e251, 1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259,
    1e260, 1e261, 1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269,
    1e270, 1e271, 1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279,
    1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287, 1e288, 1e289,
    1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298, 1e299,
    1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308
};

// (2^63 - 1) / 10: a mantissa below it takes any further digit and stays
// within int64; at it, only digits up to the bound's last digit fit.
inline constexpr std::uint64_t kMantissaLimit = 922337203685477580ULL;

// Decimal exponents beyond this magnitude give 0 or infinity for any 19-digit
// mantissa; exponent digits stop accumulating there.
inline constexpr std::int64_t kExponentLimit = 616;

inline constexpr int kEndOfRange = -1;

// The byte at the cursor, taken as signed so that bytes 0x80 and above never
// match a digit, sign or letter; kEndOfRange at the end.
inline int peekByte(const char* cursor, const char* end) noexcept {
  return cursor < end ? static_cast<signed char>(*cursor) : kEndOfRange;
}

inline bool isDigitByte(int c) noexcept { return c >= '0' && c <= '9'; }

// Consumes bytes while they equal the next byte of `literal`; true when all
// of it matched. The bytes of a partial match stay consumed.
inline bool matchLiteral(const char*& cursor, const char* end,
                         std::string_view literal) noexcept {
  for (char expected : literal) {
    if (peekByte(cursor, end) != expected) return false;
    ++cursor;
  }
  return true;
}

}  // namespace detail

// The double of mantissa * 10^exponent by the shared two-step scaling:
// 0 when mantissa is 0 or exponent < -616; mantissa / 1e308 / 10^(-308 -
// exponent) for exponent in [-616, -308); mantissa / 10^-exponent for
// [-308, 0); mantissa * 10^exponent for [0, 308]; +infinity above 308.
// Not correctly rounded in general; the steps define the value.
inline double scaleByPowerOfTen(std::uint64_t mantissa, std::int64_t exponent) noexcept {
  using detail::kPowersOfTen;
  if (mantissa == 0 || exponent < -detail::kExponentLimit) return 0.0;
  const double m = static_cast<double>(mantissa);
  if (exponent < -308) return m / kPowersOfTen[308] / kPowersOfTen[-308 - exponent];
  if (exponent < 0) return m / kPowersOfTen[-exponent];
  if (exponent <= 308) return m * kPowersOfTen[exponent];
  return std::numeric_limits<double>::infinity();
}

namespace detail {

// A double result: the sign goes on last, so "-0.0" is negative zero.
inline NumberKind finishDouble(double magnitude, bool negative, NumberKind kind,
                               double& doubleValue) noexcept {
  doubleValue = negative ? -magnitude : magnitude;
  return kind;
}

// The cursor is on 'e' or 'E' after a mantissa and its exponent so far.
inline NumberKind scanExponent(const char*& cursor, const char* end, std::uint64_t m,
                               std::int64_t e, bool negative, double& doubleValue) noexcept {
  ++cursor;
  int c = peekByte(cursor, end);
  bool negativeExponent = false;
  if (c == '+' || c == '-') {
    negativeExponent = c == '-';
    c = peekByte(++cursor, end);
  }
  if (!isDigitByte(c)) return NumberKind::None;
  std::int64_t x = 0;
  for (; isDigitByte(c); c = peekByte(++cursor, end)) {
    // Bounds x however many digits follow. A total outside the range scales
    // to 0 or infinity; when the mantissa alone already put e outside it
    // (hundreds of digits), the exponent is ignored altogether.
    const std::int64_t total = negativeExponent ? e - x : e + x;
    if (total >= -kExponentLimit && total <= kExponentLimit) x = 10 * x + (c - '0');
  }
  e = negativeExponent ? e - x : e + x;
  return finishDouble(scaleByPowerOfTen(m, e), negative, NumberKind::Double, doubleValue);
}

// The cursor is on '.'; `sawDigits` tells whether an integer part was read.
inline NumberKind scanFraction(const char*& cursor, const char* end, std::uint64_t m,
                               std::int64_t e, bool sawDigits, bool negative,
                               double& doubleValue) noexcept {
  ++cursor;
  int c = peekByte(cursor, end);
  for (; isDigitByte(c); c = peekByte(++cursor, end)) {
    sawDigits = true;
    if (m < kMantissaLimit) {
      m = 10 * m + static_cast<std::uint64_t>(c - '0');
      --e;
    }
  }
  if (!sawDigits) return NumberKind::None;  // a lone '.'
  if (c == 'e' || c == 'E') return scanExponent(cursor, end, m, e, negative, doubleValue);
  return finishDouble(scaleByPowerOfTen(m, e), negative, NumberKind::Double, doubleValue);
}

// "inf" or "nan" after an optional sign; the cursor is on 'i' or 'n'.
inline NumberKind scanNamedValue(const char*& cursor, const char* end, bool negative,
                                 double& doubleValue) noexcept {
  const bool infinite = peekByte(cursor, end) == 'i';
  if (!matchLiteral(cursor, end, infinite ? "inf" : "nan")) return NumberKind::None;
  const double magnitude = infinite ? std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::quiet_NaN();
  // copysign rather than negation: the sign bit of a NaN must be set reliably.
  doubleValue = std::copysign(magnitude, negative ? -1.0 : 1.0);
  return NumberKind::Double;
}

}  // namespace detail

// Reads a number from the front of [cursor, end) and advances cursor over the
// bytes it consumed. Accepted: an optional '+' or '-', then decimal digits with
// an optional '.' fraction and/or an exponent ('e' or 'E', optional sign, at
// least one digit), or a '.' followed by fraction digits, or "inf" or "nan" in
// lower case. Reading stops at the first byte that cannot continue the number;
// nothing after it is examined. Results:
//   kInteger: digits only, within the int64 range (both ends included);
//             the value goes to intValue.
//   kOverflowedInteger: digits only, beyond int64; the approximate value goes
//             to doubleValue.
//   kDouble:  with fraction, exponent, "inf" or "nan"; the value goes to
//             doubleValue ("-0.0" is negative zero, "-nan" has its sign bit set).
//   kNone:    empty range, a lone sign, '.' without digits, an exponent mark
//             without digits, or anything else. The cursor may have moved
//             over the part that looked like a number ("1e", "+", "in").
// The output that the kind does not name is left unchanged.
[[nodiscard]] inline NumberKind scanNumber(const char*& cursor, const char* end,
                                           std::int64_t& intValue,
                                           double& doubleValue) noexcept {
  using namespace detail;
  int c = peekByte(cursor, end);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = peekByte(++cursor, end);
  }
  if (!isDigitByte(c)) {
    if (c == '.') return scanFraction(cursor, end, 0, 0, false, negative, doubleValue);
    if (c == 'i' || c == 'n') return scanNamedValue(cursor, end, negative, doubleValue);
    return NumberKind::None;
  }

  // The last digit of the int64 bound: ...807 when positive, ...808 when negative.
  const int boundDigit = negative ? 8 : 7;
  std::uint64_t m = 0;
  std::int64_t e = 0;
  bool overflowed = false;
  for (; isDigitByte(c); c = peekByte(cursor, end)) {
    const int d = c - '0';
    ++cursor;
    if (overflowed) {
      ++e;  // past 19 digits each digit only scales
    } else if (m < kMantissaLimit || (m == kMantissaLimit && d < boundDigit)) {
      m = 10 * m + static_cast<std::uint64_t>(d);
    } else if (m == kMantissaLimit && d == boundDigit) {
      const int next = peekByte(cursor, end);
      if (!isDigitByte(next) && next != '.' && next != 'e' && next != 'E') {
        intValue = negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
        return NumberKind::Integer;
      }
      overflowed = true;
      ++e;
    } else {
      overflowed = true;
      ++e;
    }
  }
  if (c == '.') return scanFraction(cursor, end, m, e, true, negative, doubleValue);
  if (c == 'e' || c == 'E') return scanExponent(cursor, end, m, e, negative, doubleValue);
  if (overflowed) {
    return finishDouble(scaleByPowerOfTen(m, e), negative, NumberKind::OverflowedInteger,
                        doubleValue);
  }
  // m <= 2^63 - 1 here, so the negation cannot overflow.
  const auto magnitude = static_cast<std::int64_t>(m);
  intValue = negative ? -magnitude : magnitude;
  return NumberKind::Integer;
}

}  // namespace vorlan
