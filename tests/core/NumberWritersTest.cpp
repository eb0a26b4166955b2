/*
 * Checks the writers that put numbers as text straight into a stream buffer. The expected texts
 * cover rounding, signs, special values and the ends of the integer ranges. A buffer with limited
 * room then shows that a refused character ends in an exception, not in silently shortened output.
 */
#include "core/NumberWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <sstream>

namespace vorlan {
namespace number_writers_test {

std::string doubleText(double x) {
  std::stringbuf out;
  writeDoubleText(out, x);
  return out.str();
}

TEST(NumberWritersTest, DoubleTexts) {
  struct Case {
    double x;
    const char* text;
  };
  // Doubles are written with up to 15 significant digits and no trailing zeros, so 0.1 stays "0.1"
  // and 1/3 stops after fifteen threes. The sign survives on zero and on NaN.
  const Case cases[] = {
      {0.1, "0.1"},
      {1e20, "1e+20"},
      {1.0 / 3.0, "0.333333333333333"},
      {-0.0, "-0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {123456789012345678.0, "1.23456789012346e+17"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
      {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(doubleText(c.x), c.text);
}

TEST(NumberWritersTest, IntegerTexts) {
  struct Case {
    std::int64_t v;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-7, "-7"},
      {9, "9"},
      {10, "10"},
      {9999999999, "9999999999"},
      {10000000000, "10000000000"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    std::stringbuf out;
    writeInt64Text(out, c.v);
    EXPECT_EQ(out.str(), c.text);
  }
  std::stringbuf out;
  writeUInt64Text(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out.str(), "18446744073709551615");
}

TEST(NumberWritersTest, EveryDigitCountMatchesToString) {
  std::uint64_t v = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    // Probes both sides of each change in length: for v = 1000 these are 1000, 999 and 1007. The
    // first round includes 0.
    for (std::uint64_t probe : {v, v - 1, v + 7}) {
      std::stringbuf out;
      writeUInt64Text(out, probe);
      EXPECT_EQ(out.str(), std::to_string(probe));
    }
    // 10^19 is the largest power of ten that fits in 64 bits; one more step would wrap.
    if (digits < 20) v *= 10;
  }
}

// Accepts `room` characters, then refuses everything.
struct LimitedBuffer : std::streambuf {
  explicit LimitedBuffer(int room) : room(room) {}
  int room;
  std::string text;
  // With no put area set, each character comes through here, which makes the count in room exact.
  int_type overflow(int_type c) override {
    if (room == 0) return traits_type::eof();
    --room;
    text += traits_type::to_char_type(c);
    return c;
  }
};

TEST(NumberWritersTest, RefusedCharacterThrowsStreamFailure) {
  LimitedBuffer none(0);
  // Caught by hand, because EXPECT_THROW alone would not let the message and the code be checked.
  try {
    writeInt64Text(none, 42);
    FAIL() << "no exception";
  } catch (const std::ios_base::failure& e) {
    EXPECT_NE(std::string(e.what()).find("I/O stream error"), std::string::npos);
    EXPECT_EQ(e.code(), std::make_error_code(std::io_errc::stream));
  }
  LimitedBuffer two(2);
  EXPECT_THROW(writeDoubleText(two, 0.125), std::ios_base::failure);
  // Of "0.125" the first two characters fit, and the third is the one that throws.
  EXPECT_EQ(two.text, "0.");  // what was written stays written
}

}  // namespace
}  // namespace vorlan
