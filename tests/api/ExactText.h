// The exact decimal texts of the soundness tests' values: a 128-bit integer
// in full, a double at 17 significant digits, so that a printed instance
// reads back as the one that failed.
#pragma once

#include <cstdio>
#include <string>

namespace vorlan::test::exact_text {

inline std::string text(__int128 v) {
  if (v == 0) return "0";
  std::string digits;
  const bool negative = v < 0;
  for (__int128 m = negative ? -v : v; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + m % 10));
  return (negative ? "-" : "") + digits;
}

inline std::string number(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

}  // namespace vorlan::test::exact_text
