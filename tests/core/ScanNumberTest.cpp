/*
 * Runs the number scanner over tables of texts and checks the whole outcome of each scan: the
 * kind, the distance the cursor moved, and both output values. Every table row goes through
 * expectScan, which also proves that the output not belonging to the kind stays untouched. The
 * last two tests skip the text and call scaleByPowerOfTen directly, comparing it with literals and
 * with strtod.
 */
#include "core/ScanNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace vorlan {
namespace scan_number_test {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The consumed count is measured in bytes from the start of the text and matters for failures too:
// a None row states where the scan gave up, not zero.
struct ScanCase {
  std::string_view text;
  NumberKind kind;
  std::size_t consumed;
  std::int64_t intValue = 0;  // for kInteger
  double doubleValue = 0.0;   // for kDouble and kOverflowedInteger
};

// Doubles compare bit for bit, so the sign of zero counts; any NaN matches a
// NaN of the same sign.
void expectSameDouble(double expected, double actual) {
  // NaN never equals itself and its payload bits may differ, so only NaN-ness and the sign are
  // compared.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
    EXPECT_EQ(std::signbit(expected), std::signbit(actual));
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
        << "expected " << expected << ", got " << actual;
  }
}

void expectScan(const ScanCase& c) {
  SCOPED_TRACE(::testing::Message() << "text \"" << c.text << "\"");
  const char* cursor = c.text.data();
  // Start values that no row expects. If the scan writes an output it should leave alone, the
  // switch below notices, for example when an Integer scan changes 678.0.
  std::int64_t intValue = 12345;
  double doubleValue = 678.0;
  const NumberKind kind = scanNumber(cursor, c.text.data() + c.text.size(), intValue, doubleValue);
  EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(kind));
  EXPECT_EQ(c.consumed, static_cast<std::size_t>(cursor - c.text.data()));
  switch (c.kind) {
    case NumberKind::Integer:
      EXPECT_EQ(c.intValue, intValue);
      expectSameDouble(678.0, doubleValue);
      break;
    case NumberKind::Double:
    // An integer too large for int64 is delivered through the double output, just like a real
    // double, and only the kind tells them apart.
    case NumberKind::OverflowedInteger:
      expectSameDouble(c.doubleValue, doubleValue);
      EXPECT_EQ(12345, intValue);
      break;
    case NumberKind::None:
      EXPECT_EQ(12345, intValue);
      expectSameDouble(678.0, doubleValue);
      break;
  }
}

TEST(ScanNumberTest, Integers) {
  // The scan stops at the first byte that cannot continue the number, so "0x10" is a 0 of length
  // 1. A leading zero does not mean octal, and "-0" is the plain integer 0 without its sign.
  const ScanCase cases[] = {
      {"0", NumberKind::Integer, 1, 0},
      {"12abc", NumberKind::Integer, 2, 12},
      {"0x10", NumberKind::Integer, 1, 0},
      {"007", NumberKind::Integer, 3, 7},
      {"+5", NumberKind::Integer, 2, 5},
      {"-42 7", NumberKind::Integer, 3, -42},
      {"-0", NumberKind::Integer, 2, 0},
      {"1-2", NumberKind::Integer, 1, 1},
      {"9223372036854775807", NumberKind::Integer, 19, kInt64Max},
      {"9223372036854775807x", NumberKind::Integer, 19, kInt64Max},
      {"9223372036854775806", NumberKind::Integer, 19, kInt64Max - 1},
      {"-9223372036854775808", NumberKind::Integer, 20, kInt64Min},
      {"-9223372036854775807", NumberKind::Integer, 20, kInt64Min + 1},
      {"1844674407370955161", NumberKind::Integer, 19, 1844674407370955161},
      // Bytes of 0x80 and above never continue a number.
      {"1\xB9", NumberKind::Integer, 1, 1},
  };
  for (const ScanCase& c : cases) expectScan(c);
}

TEST(ScanNumberTest, OverflowedIntegers) {
  // The bound depends on the sign: 9223372036854775808 overflows here, yet is a valid integer with
  // a minus in front. One further down, -9223372036854775809 has no exact double and rounds to
  // -9223372036854775808.0.
  const ScanCase cases[] = {
      {"9223372036854775808", NumberKind::OverflowedInteger, 19, 0, 9223372036854775808.0},
      {"-9223372036854775809", NumberKind::OverflowedInteger, 20, 0, -9223372036854775808.0},
      {"18446744073709551616", NumberKind::OverflowedInteger, 20, 0, 18446744073709551616.0},
      {"100000000000000000000;", NumberKind::OverflowedInteger, 21, 0, 1e20},
      // A digit after the bound's last digit turns it into an overflow.
      {"92233720368547758070", NumberKind::OverflowedInteger, 20, 0, 92233720368547758070.0},
  };
  for (const ScanCase& c : cases) expectScan(c);
}

TEST(ScanNumberTest, Doubles) {
  // Values out of range are still doubles: "1e400" becomes infinity and "1e-700" becomes zero.
  // Only "inf" is matched, so "+infinity" consumes 4 bytes and leaves "inity". Unlike the integer
  // "-0", both "-0.0" and "-0e5" keep the sign of zero.
  const ScanCase cases[] = {
      {"1.5e3", NumberKind::Double, 5, 0, 1500.0},
      {".5", NumberKind::Double, 2, 0, 0.5},
      {"1.", NumberKind::Double, 2, 0, 1.0},
      {"2.50x", NumberKind::Double, 4, 0, 2.5},
      {"1.23", NumberKind::Double, 4, 0, 1.23},
      {"-0.0", NumberKind::Double, 4, 0, -0.0},
      {"-0e5", NumberKind::Double, 4, 0, -0.0},
      {"1e-6", NumberKind::Double, 4, 0, 1e-6},
      {"3E+2", NumberKind::Double, 4, 0, 300.0},
      {"-2.5E-1,", NumberKind::Double, 7, 0, -0.25},
      {"1e5.5", NumberKind::Double, 3, 0, 1e5},
      {"inf", NumberKind::Double, 3, 0, kInf},
      {"-inf", NumberKind::Double, 4, 0, -kInf},
      {"+infinity", NumberKind::Double, 4, 0, kInf},
      {"nan", NumberKind::Double, 3, 0, kNaN},
      {"-nan", NumberKind::Double, 4, 0, -kNaN},
      {"1e-700", NumberKind::Double, 6, 0, 0.0},
      {"1e400", NumberKind::Double, 5, 0, kInf},
      {"-1e400", NumberKind::Double, 6, 0, -kInf},
      {"0e999", NumberKind::Double, 5, 0, 0.0},
      {"1e-310", NumberKind::Double, 6, 0, 1e-310},
      {"5e-324", NumberKind::Double, 6, 0, std::numeric_limits<double>::denorm_min()},
      // Digits beyond the 64-bit mantissa are dropped.
      {"0.12345678901234567890123", NumberKind::Double, 25, 0, 0.1234567890123456789},
      // The int64 bound followed by a fraction or exponent is a double.
      {"9223372036854775807.5", NumberKind::Double, 21, 0, 9223372036854775808.0},
      {"9223372036854775807e0", NumberKind::Double, 21, 0, 9223372036854775808.0},
      {"18446744073709551616e-10", NumberKind::Double, 24, 0, 1844674407.3709551616},
      // The exponent stops growing far outside the double range.
      {"1e99999999999999999999999", NumberKind::Double, 25, 0, kInf},
      {"1e-99999999999999999999999", NumberKind::Double, 26, 0, 0.0},
  };
  for (const ScanCase& c : cases) expectScan(c);
}

TEST(ScanNumberTest, NotANumber) {
  // A failed scan does not move the cursor back: "1e" is None with 2 bytes consumed, although "1"
  // alone would be an integer. Leading spaces are not skipped, and the words for infinity and NaN
  // are matched in lower case only.
  const ScanCase cases[] = {
      {"", NumberKind::None, 0},        {"+", NumberKind::None, 1},
      {"-", NumberKind::None, 1},       {"+-1", NumberKind::None, 1},
      {".", NumberKind::None, 1},       {"-.e1", NumberKind::None, 2},
      {"e5", NumberKind::None, 0},      {"1e", NumberKind::None, 2},
      {"1e+", NumberKind::None, 3},     {"2.5E-x", NumberKind::None, 5},
      {"Inf", NumberKind::None, 0},     {"NaN", NumberKind::None, 0},
      {"inx", NumberKind::None, 2},     {"-na", NumberKind::None, 3},
      {" 1", NumberKind::None, 0},      {"\xB1", NumberKind::None, 0},
      {"abc", NumberKind::None, 0},
  };
  for (const ScanCase& c : cases) expectScan(c);
}

TEST(ScanNumberTest, StopsAtEndOfRange) {
  const std::string_view text = "1234.5e6";
  // The views share one buffer, so more of the number follows each end. A scan that read past its
  // end would find those bytes and report a longer number. The 7-byte view ends right after the
  // "e", which leaves the exponent without digits.
  for (const ScanCase& c : {ScanCase{text.substr(0, 2), NumberKind::Integer, 2, 12},
                            ScanCase{text.substr(0, 5), NumberKind::Double, 5, 0, 1234.0},
                            ScanCase{text.substr(0, 7), NumberKind::None, 7}}) {
    expectScan(c);
  }
}

TEST(ScanNumberTest, LongDigitRuns) {
  // 401 integer digits: the digits past the mantissa count as powers of ten
  // and a negative exponent brings the value back.
  const std::string hundreds = "1" + std::string(400, '0');
  const std::string scaled = hundreds + "e-400";
  // A ScanCase only views its text, so the strings are named locals that outlive the call. Without
  // the exponent, 1e400 exceeds the double range and gives infinity.
  expectScan({hundreds, NumberKind::OverflowedInteger, hundreds.size(), 0, kInf});
  expectScan({scaled, NumberKind::Double, scaled.size(), 0, 1.0});
  // Leading fraction zeros do not use up the mantissa's 19 digits.
  const std::string tiny = "0." + std::string(20, '0') + "25";
  // The value is 25 with 22 fraction digits, 25e-22, which is 2.5e-21.
  expectScan({tiny, NumberKind::Double, tiny.size(), 0, 2.5e-21});
}

TEST(ScanNumberTest, ScaleByPowerOfTen) {
  struct Case {
    std::uint64_t mantissa;
    std::int64_t exponent;
    double expected;
  };
  // A zero mantissa gives zero for any exponent, even 500, where the power of ten itself has no
  // finite double. The range ends between 1e308 and 2e308, and at the low end 5e-324 must survive
  // as the smallest subnormal.
  const Case cases[] = {
      {0, 500, 0.0},        {0, -700, 0.0},        {7, -617, 0.0},
      {1, 0, 1.0},          {3, -1, 0.3},          {25, -2, 0.25},
      {1, 308, 1e308},      {1, 309, kInf},        {2, 308, kInf},
      {1, -308, 1e-308},    {1, -310, 1e-310},     {5, -324, 5e-324},
      {1, -616, 0.0},       {123, 2, 12300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mantissa << "e" << c.exponent);
    expectSameDouble(c.expected, scaleByPowerOfTen(c.mantissa, c.exponent));
  }
}

TEST(ScanNumberTest, PowersOfTenAreCorrectlyRounded) {
  // 1e308 is the largest power of ten that a double holds. The comparison is exact, so an error in
  // the last bit fails.
  for (int k = 0; k <= 308; ++k) {
    const std::string text = "1e" + std::to_string(k);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), scaleByPowerOfTen(1, k)) << text;
  }
}

}  // namespace
}  // namespace vorlan
