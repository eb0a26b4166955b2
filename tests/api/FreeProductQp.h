// The nonconvex QP free_qp in LP format, whose product has a free factor:
// maximise 3x - 4z + w/2 + x^2/2 + xy over four rows, y free. The optimum
// is 61.5625 at x = 6.75, y = 2.875, z = 0.375, w = 1.25.
//
// Beside it, the random problems of its form and their exact optima:
//
//   maximise (a x + b y + c z + g w) / 2 + [ s x^2 + e x y + t w^2 ] / 2
//   c1: x + y + z <= r1     c2: x - y >= -r2     c3: x + w <= r3
//   c4: y + k z = r4        0 <= x <= u, y free, z >= 0, w >= 0
//
// with integers throughout (the linear coefficients in halves). The only
// direction along which the rows let the points run off is (0, -k, 1, 0),
// y falling with z rising, and a draw is kept only when the objective
// falls along it from every point (its slope there, -k (b + e x) + c over
// two, negative for x = 0 and at x's largest value): the maximum is then
// finite and reached. The problems whose slope falls only slowly keep the
// free factor's far boxes in the search.
//
// The exact optimum enumerates the KKT candidates in rational arithmetic: a
// maximum lies in the relative interior of a face of the polyhedron, where
// it is a stationary point of the objective on the face's affine hull; on
// a face whose stationarity system (the objective's Hessian and the
// gradients of a set of rows taken as equalities) is singular the
// objective is constant along a direction of the face, and moving along it
// to the face's boundary (the polyhedron holds no line) reaches a smaller
// face at the same value. So every set of rows taken as equalities whose
// system is regular is solved exactly, and the best of the solutions that
// satisfy every row exactly is the optimum.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

namespace vorlan::test {

inline constexpr const char* kFreeProductLp =
    "Maximize\n"
    " obj: 3 x - 4 z + 0.5 w + [ x ^ 2 + 2 x * y ] / 2\n"
    "Subject To\n"
    " c1: x + y + z <= 10\n"
    " c2: x - y >= -2.5\n"
    " c3: x + w <= 8\n"
    " c4: y + 3 z = 4\n"
    "Bounds\n"
    " 0 <= x <= 40\n"
    " y free\n"
    "End\n";
inline constexpr double kFreeProductOptimum = 61.5625;

namespace free_product_qp {

using Rational = boost::multiprecision::cpp_rational;

// The variables in the order x, y, z, w.
inline constexpr std::size_t kVariables = 4;

struct Problem {
  // Twice the linear coefficients of x, y, z, w.
  std::array<int, kVariables> linear{};
  // The bracket's coefficients of x^2, x y and w^2.
  int square = 0;
  int product = 0;
  int wSquare = 0;
  int r1 = 0;
  int r2 = 0;
  int r3 = 0;
  int k = 1;
  int r4 = 0;
  int upper = 0;
};

// The problem's LP file.
inline std::string lpText(const Problem& p) {
  std::ostringstream out;
  static const char* const kNames[kVariables] = {"x", "y", "z", "w"};
  out << "Maximize\n obj:";
  bool first = true;
  for (std::size_t j = 0; j < kVariables; ++j) {
    if (p.linear[j] == 0) continue;
    const double value = p.linear[j] / 2.0;
    out << (value < 0 ? " - " : first ? " " : " + ") << (value < 0 ? -value : value) << ' ' << kNames[j];
    first = false;
  }
  out << (first ? " " : " + ") << "[";
  bool firstInBracket = true;
  const auto term = [&out, &firstInBracket](int coefficient, const char* text) {
    if (coefficient == 0) return;
    out << (coefficient < 0 ? " - " : firstInBracket ? " " : " + ") << (coefficient < 0 ? -coefficient : coefficient)
        << ' ' << text;
    firstInBracket = false;
  };
  // The product first: its coefficient is positive, and the LP reader
  // takes no sign before a bracket's first term.
  term(p.product, "x * y");
  term(p.square, "x ^ 2");
  term(p.wSquare, "w ^ 2");
  out << " ] / 2\n";
  out << "Subject To\n";
  out << " c1: x + y + z <= " << p.r1 << "\n";
  out << " c2: x - y >= " << -p.r2 << "\n";
  out << " c3: x + w <= " << p.r3 << "\n";
  out << " c4: y + " << p.k << " z = " << p.r4 << "\n";
  out << "Bounds\n 0 <= x <= " << p.upper << "\n y free\nEnd\n";
  return out.str();
}

// Twice the objective at v.
inline Rational twiceObjective(const Problem& p, const std::array<Rational, kVariables>& v) {
  Rational f = 0;
  for (std::size_t j = 0; j < kVariables; ++j) f += p.linear[j] * v[j];
  f += p.square * v[0] * v[0] + p.product * v[0] * v[1] + p.wSquare * v[3] * v[3];
  return f;
}

// a . v <= b, or a . v = b.
struct Row {
  std::array<int, kVariables> a{};
  int b = 0;
  bool equality = false;
};

inline std::vector<Row> rows(const Problem& p) {
  return {
      {{1, 1, 1, 0}, p.r1, false},     // c1
      {{-1, 1, 0, 0}, p.r2, false},    // c2
      {{1, 0, 0, 1}, p.r3, false},     // c3
      {{0, 1, p.k, 0}, p.r4, true},    // c4
      {{-1, 0, 0, 0}, 0, false},       // x >= 0
      {{1, 0, 0, 0}, p.upper, false},  // x <= upper
      {{0, 0, -1, 0}, 0, false},       // z >= 0
      {{0, 0, 0, -1}, 0, false},       // w >= 0
  };
}

// The solution of the square system m u = r, or nothing when m is singular.
inline std::optional<std::vector<Rational>> solve(std::vector<std::vector<Rational>> m, std::vector<Rational> r) {
  const std::size_t n = r.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    while (pivot < n && m[pivot][col] == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    std::swap(m[pivot], m[col]);
    std::swap(r[pivot], r[col]);
    for (std::size_t row = 0; row < n; ++row) {
      if (row == col || m[row][col] == 0) continue;
      const Rational factor = m[row][col] / m[col][col];
      for (std::size_t j = col; j < n; ++j) m[row][j] -= factor * m[col][j];
      r[row] -= factor * r[col];
    }
  }
  for (std::size_t i = 0; i < n; ++i) r[i] /= m[i][i];
  return r;
}

struct Optimum {
  Rational value;  // the objective's (not twice it)
  std::array<Rational, kVariables> point;
};

// The exact maximum over the feasible points, or nothing when none is
// feasible (see the header's comment).
inline std::optional<Optimum> exactOptimum(const Problem& p) {
  const std::vector<Row> all = rows(p);
  // The Hessian of twice the objective and its gradient's constant part.
  std::array<std::array<int, kVariables>, kVariables> hessian{};
  hessian[0][0] = 2 * p.square;
  hessian[0][1] = hessian[1][0] = p.product;
  hessian[3][3] = 2 * p.wSquare;
  std::optional<Optimum> best;
  const std::size_t count = all.size();
  for (unsigned mask = 0; mask < (1u << count); ++mask) {
    bool skip = false;
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < count; ++i) {
      const bool in = (mask >> i) & 1u;
      if (all[i].equality && !in) skip = true;
      if (in) active.push_back(i);
    }
    if (skip || active.size() > kVariables) continue;
    // Stationarity: H v + linear = sum lambda_i a_i, and a_i v = b_i.
    const std::size_t n = kVariables + active.size();
    std::vector<std::vector<Rational>> m(n, std::vector<Rational>(n, 0));
    std::vector<Rational> r(n, 0);
    for (std::size_t i = 0; i < kVariables; ++i) {
      for (std::size_t j = 0; j < kVariables; ++j) m[i][j] = hessian[i][j];
      for (std::size_t q = 0; q < active.size(); ++q) m[i][kVariables + q] = -all[active[q]].a[i];
      r[i] = -p.linear[i];
    }
    for (std::size_t q = 0; q < active.size(); ++q) {
      for (std::size_t j = 0; j < kVariables; ++j) m[kVariables + q][j] = all[active[q]].a[j];
      r[kVariables + q] = all[active[q]].b;
    }
    const std::optional<std::vector<Rational>> u = solve(std::move(m), std::move(r));
    if (!u) continue;
    std::array<Rational, kVariables> v;
    for (std::size_t j = 0; j < kVariables; ++j) v[j] = (*u)[j];
    bool feasible = true;
    for (const Row& row : all) {
      Rational activity = 0;
      for (std::size_t j = 0; j < kVariables; ++j) activity += row.a[j] * v[j];
      feasible = feasible && (row.equality ? activity == row.b : activity <= row.b);
    }
    if (!feasible) continue;
    const Rational value = twiceObjective(p, v) / 2;
    if (!best || value > best->value) best = Optimum{value, v};
  }
  return best;
}

// Whether twice the objective falls along (0, -k, 1, 0) by at least 1 per
// unit from every point: at x = 0 and at x's largest value (upper, and r3
// with w >= 0), the slope being linear in x.
inline bool fallsAlongTheFreeDirection(const Problem& p) {
  const int largest = std::min(p.upper, p.r3);
  for (const int x : {0, largest}) {
    const int slope = -p.k * (p.linear[1] + p.product * x) + p.linear[2];
    if (slope > -1) return false;
  }
  return true;
}

// A problem of the family with a feasible point and a finite maximum.
inline Problem draw(std::mt19937& random) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (;;) {
    Problem p;
    p.linear = {pick(-2, 8), pick(-2, 2), pick(-10, -1), pick(-2, 4)};
    p.square = pick(-1, 2);
    p.product = pick(1, 6);
    p.wSquare = pick(-1, 1);
    p.r1 = pick(5, 12);
    p.r2 = pick(1, 4);
    p.r3 = pick(3, 10);
    p.k = pick(1, 4);
    p.r4 = pick(2, 8);
    p.upper = pick(8, 40);
    if (!fallsAlongTheFreeDirection(p)) continue;
    if (!exactOptimum(p)) continue;
    return p;
  }
}

}  // namespace free_product_qp
}  // namespace vorlan::test
