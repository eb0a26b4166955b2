/*
 * Turns numbers into characters pushed one at a time into a stream buffer. Integers are produced
 * from the leading digit down: the digit count selects the first power of ten, and each division
 * yields one character, so no digit buffer or reversal is needed. Signed values reduce to the
 * unsigned path after their sign, while doubles are formatted in a local array first.
 */
#include "core/NumberWriters.h"

#include <cmath>
#include <cstdio>
#include <ios>
#include <string>

namespace vorlan {

namespace {

// Entry i is 10^i; 10^19 is the largest power of ten that 64 bits hold, matching the 20-digit
// maximum.
constexpr std::uint64_t kPow10[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// Number of decimal digits of v, by a tree of comparisons.
int digitCount(std::uint64_t v) {
  if (v < kPow10[10]) {
    if (v < kPow10[5]) {
      // Zero lands here and counts as one digit, so it prints as "0" rather than nothing.
      if (v < kPow10[1]) return 1;
      if (v < kPow10[2]) return 2;
      if (v < kPow10[3]) return 3;
      return v < kPow10[4] ? 4 : 5;
    }
    if (v < kPow10[6]) return 6;
    if (v < kPow10[7]) return 7;
    if (v < kPow10[8]) return 8;
    return v < kPow10[9] ? 9 : 10;
  }
  if (v < kPow10[15]) {
    if (v < kPow10[11]) return 11;
    if (v < kPow10[12]) return 12;
    if (v < kPow10[13]) return 13;
    return v < kPow10[14] ? 14 : 15;
  }
  if (v < kPow10[16]) return 16;
  if (v < kPow10[17]) return 17;
  if (v < kPow10[18]) return 18;
  return v < kPow10[19] ? 19 : 20;
}

void putText(std::streambuf& out, const char* text) {
  for (; *text != '\0'; ++text) putCharChecked(out, *text);
}

}  // namespace

void putCharChecked(std::streambuf& out, char c) {
  using Traits = std::streambuf::traits_type;
  if (Traits::eq_int_type(out.sputc(c), Traits::eof())) {
    throw std::ios_base::failure("I/O stream error", std::make_error_code(std::io_errc::stream));
  }
}

void writeDoubleText(std::streambuf& out, double x) {
  if (std::isnan(x)) {
    putText(out, std::signbit(x) ? "-nan" : "nan");
    return;
  }
  if (std::isinf(x)) {
    putText(out, x < 0 ? "-inf" : "inf");
    return;
  }
  // The longest result, such as -1.23456789012345e-308, takes 22 characters plus the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", x);
  putText(out, text);
}

void writeInt64Text(std::streambuf& out, std::int64_t v) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(v);
  if (v < 0) {
    putCharChecked(out, '-');
    magnitude = 0 - magnitude;  // two's complement negation, defined for INT64_MIN
  }
  writeUInt64Text(out, magnitude);
}

void writeUInt64Text(std::streambuf& out, std::uint64_t v) {
  // For 305: 305 / 100 writes 3, the remainder 5 / 10 writes the inner 0, then 5 / 1 writes 5.
  for (int d = digitCount(v) - 1; d >= 0; --d) {
    const std::uint64_t p = kPow10[d];
    putCharChecked(out, static_cast<char>('0' + v / p));
    v %= p;
  }
}

}  // namespace vorlan
