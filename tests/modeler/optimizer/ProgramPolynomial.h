// A seeded random polynomial that tests write as program text and evaluate
// directly, so a program's function can be checked value by value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vorlan::program_polynomial {

// A random polynomial in x (double) and y (integer), in Horner form over x
// with each coefficient a polynomial in y; its program text and its direct
// evaluation perform the same operations in the same order.
struct Polynomial {
  std::vector<std::vector<double>> c;  // c[i][j]: coefficient of x^i y^j

  explicit Polynomial(std::uint32_t seed) {
    std::mt19937 random(seed);
    // Eighths have exact short decimal forms, so the program's literals
    // are the very coefficients.
    std::uniform_int_distribution<int> eighths(-24, 24);
    std::uniform_int_distribution<int> degree(1, 3);
    c.resize(static_cast<std::size_t>(degree(random)) + 1);
    for (auto& row : c) {
      row.resize(static_cast<std::size_t>(degree(random)) + 1);
      for (double& v : row) v = eighths(random) / 8.0;
    }
  }

  static std::string number(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return std::string("(") + buffer + ")";
  }
  std::string rowText(const std::vector<double>& row) const {
    std::string text = number(row.back());
    for (std::size_t j = row.size() - 1; j-- > 0;) text = number(row[j]) + " + y * (" + text + ")";
    return text;
  }
  std::string text() const {
    std::string t = rowText(c.back());
    for (std::size_t i = c.size() - 1; i-- > 0;) t = "(" + rowText(c[i]) + ") + x * (" + t + ")";
    return t;
  }
  static double row(const std::vector<double>& r, double y) {
    double v = r.back();
    for (std::size_t j = r.size() - 1; j-- > 0;) v = r[j] + y * v;
    return v;
  }
  double at(double x, std::int64_t yInt) const {
    const auto y = static_cast<double>(yInt);
    double v = row(c.back(), y);
    for (std::size_t i = c.size() - 1; i-- > 0;) v = row(c[i], y) + x * v;
    return v;
  }
};

}  // namespace vorlan::program_polynomial
