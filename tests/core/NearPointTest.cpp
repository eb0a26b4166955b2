// nearPointOf against exact rationals (GMP's C++ classes):
//  - random square and wider systems of integer coefficients and sides in
//    quarters, the point their exact solution rounded to doubles (values
//    such as 1/3): a proof is found where the basis is well inside its
//    bounds, and every proof is true: the exact point of the chosen basis
//    (solved in rationals) lies within the shift in every moved column,
//    inside its bounds, on every row;
//  - rows that have no point though the given one meets them within 1e-12
//    (three lines through nearly one point, an equality pair 2^-40 apart),
//    exact points past a bound or a strict row, and a row whose only
//    column is at a bound: none.
// Each failure prints the system.
#include "core/NearPoint.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmpxx.h>
#include <gtest/gtest.h>

namespace vorlan {
namespace near_point_test {

using Rational = mpq_class;

std::string describe(const std::vector<NearRow>& rows, const std::vector<double>& x, const std::vector<double>& lower,
                     const std::vector<double>& upper) {
  std::ostringstream out;
  out.precision(17);
  for (const NearRow& r : rows) {
    for (const auto& [column, a] : r.terms) out << (a < 0 ? " - " : " + ") << std::fabs(a) << " x" << column;
    double constant = 0;
    for (const double c : r.constant) constant += c;
    out << " + " << constant << (r.kind == NearRow::Kind::Equal ? " = 0" : r.kind == NearRow::Kind::AtMost ? " <= 0" : " < 0")
        << "\n";
  }
  for (std::size_t j = 0; j < x.size(); ++j) out << " x" << j << " = " << x[j] << " in [" << lower[j] << ", " << upper[j] << "]\n";
  return out.str();
}

// The exact value of a row at rational values.
Rational valueAt(const NearRow& r, const std::vector<Rational>& x) {
  Rational v = 0;
  for (const double c : r.constant) v += Rational(c);
  for (const auto& [column, a] : r.terms) v += Rational(a) * x[column];
  return v;
}

// Solves the rows `active` (at 0) for the columns `moved`, the others at x,
// in rationals; none when singular.
std::optional<std::vector<Rational>> solveBasis(const std::vector<NearRow>& rows, const std::vector<std::size_t>& active,
                                                const std::vector<std::uint32_t>& moved, const std::vector<double>& x) {
  const std::size_t m = moved.size();
  if (active.size() != m) return std::nullopt;
  std::vector<Rational> point(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) point[j] = Rational(x[j]);
  std::vector<std::vector<Rational>> a(m, std::vector<Rational>(m + 1, 0));
  for (std::size_t r = 0; r < m; ++r) {
    std::vector<Rational> fixed = point;
    for (const std::uint32_t c : moved) fixed[c] = 0;
    a[r][m] = -valueAt(rows[active[r]], fixed);
    for (const auto& [column, coefficient] : rows[active[r]].terms) {
      for (std::size_t c = 0; c < m; ++c) {
        if (moved[c] == column) a[r][c] += Rational(coefficient);
      }
    }
  }
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    while (pivot < m && a[pivot][c] == 0) ++pivot;
    if (pivot == m) return std::nullopt;
    std::swap(a[c], a[pivot]);
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const Rational f = a[r][c] / a[c][c];
      for (std::size_t q = c; q <= m; ++q) a[r][q] -= f * a[c][q];
    }
  }
  for (std::size_t c = 0; c < m; ++c) point[moved[c]] = a[c][m] / a[c][c];
  return point;
}

NearRow row(std::vector<std::pair<std::uint32_t, double>> terms, double constant,
            NearRow::Kind kind = NearRow::Kind::Equal) {
  NearRow r;
  r.terms = std::move(terms);
  if (constant != 0) r.constant.push_back(constant);
  r.kind = kind;
  return r;
}

TEST(NearPoint, RandomSystemsAtTheirRoundedVertexGetTrueProofs) {
  int proofs = 0;
  constexpr int kSystems = 400;
  for (int seed = 0; seed < kSystems; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed) * 7919u + 1);
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int m = pick(1, 8);
    const int n = m + pick(0, 3);
    // Rows of integer coefficients over the first m columns (the rest held
    // at quarters), sides in quarters, solved exactly.
    std::vector<NearRow> rows(static_cast<std::size_t>(m));
    std::vector<std::vector<Rational>> a(static_cast<std::size_t>(m), std::vector<Rational>(static_cast<std::size_t>(m) + 1));
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = m; j < n; ++j) x[static_cast<std::size_t>(j)] = pick(-40, 40) / 4.0;
    for (int i = 0; i < m; ++i) {
      NearRow& r = rows[static_cast<std::size_t>(i)];
      r.kind = pick(0, 3) == 0 ? NearRow::Kind::AtMost : NearRow::Kind::Equal;
      const double constant = pick(-400, 400) / 4.0;
      double held = constant;  // with the held columns' terms
      for (int j = 0; j < n; ++j) {
        const int coefficient = j < m && j == i ? pick(1, 5) : pick(0, 2) == 0 ? pick(-5, 5) : 0;
        if (coefficient == 0) continue;
        r.terms.emplace_back(static_cast<std::uint32_t>(j), coefficient);
        if (j < m) a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = coefficient;
        else held += coefficient * x[static_cast<std::size_t>(j)];
      }
      r.constant.push_back(constant);
      a[static_cast<std::size_t>(i)][static_cast<std::size_t>(m)] = -held;
    }
    // Gaussian elimination in rationals: the exact point of the rows.
    bool singular = false;
    for (int c = 0; c < m && !singular; ++c) {
      int pivot = c;
      while (pivot < m && a[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(c)] == 0) ++pivot;
      if (pivot == m) {
        singular = true;
        break;
      }
      std::swap(a[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(pivot)]);
      for (int r = 0; r < m; ++r) {
        if (r == c) continue;
        const Rational f = a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] /
                           a[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)];
        for (int q = c; q <= m; ++q) {
          a[static_cast<std::size_t>(r)][static_cast<std::size_t>(q)] -=
              f * a[static_cast<std::size_t>(c)][static_cast<std::size_t>(q)];
        }
      }
    }
    if (singular) continue;
    std::vector<double> lower(static_cast<std::size_t>(n)), upper(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const auto u = static_cast<std::size_t>(j);
      if (j < m) x[u] = Rational(a[u][static_cast<std::size_t>(m)] / a[u][u]).get_d();
      // Bounds well away, or (one system in six) the point on a bound.
      lower[u] = pick(0, 5) == 0 ? x[u] : x[u] - pick(1, 10);
      upper[u] = x[u] + pick(1, 10);
    }
    // An inactive row: slack by a quarter or more at x.
    NearRow extra;
    extra.kind = NearRow::Kind::Below;
    extra.terms.emplace_back(0, 1.0);
    extra.constant.push_back(-(std::floor(x[0]) + pick(1, 4)));
    rows.push_back(extra);
    // One system in two: a row x meets exactly (a degenerate vertex), on a
    // column the basis may take: it holds at x*, kept in the basis or left
    // untouched.
    if (pick(0, 1) == 0) {
      const auto c = static_cast<std::uint32_t>(pick(0, n - 1));
      rows.push_back(row({{c, 1.0}}, -x[c], pick(0, 1) == 0 ? NearRow::Kind::AtMost : NearRow::Kind::Equal));
    }
    const std::string what = "seed " + std::to_string(seed) + ":\n" + describe(rows, x, lower, upper);
    const std::optional<NearPoint> point = nearPointOf(rows, x, lower, upper, 128);
    if (!point) continue;
    ++proofs;
    // The proof holds: the exact point of its basis is near, in the
    // bounds, on every row.
    std::vector<Rational> exact(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) exact[j] = Rational(x[j]);
    if (point->shift > 0) {
      const std::optional<std::vector<Rational>> solved = solveBasis(rows, point->rows, point->moved, x);
      ASSERT_TRUE(solved.has_value()) << what;
      exact = *solved;
    }
    for (std::size_t j = 0; j < x.size(); ++j) {
      EXPECT_LE(abs(exact[j] - Rational(x[j])), Rational(point->shift)) << "x" << j << "; " << what;
      EXPECT_GE(exact[j], Rational(lower[j])) << "x" << j << "; " << what;
      EXPECT_LE(exact[j], Rational(upper[j])) << "x" << j << "; " << what;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Rational v = valueAt(rows[i], exact);
      const int sign = sgn(v);
      if (rows[i].kind == NearRow::Kind::Equal) {
        EXPECT_EQ(sign, 0) << "row " << i << "; " << what;
      } else if (rows[i].kind == NearRow::Kind::AtMost) {
        EXPECT_LE(sign, 0) << "row " << i << "; " << what;
      } else {
        EXPECT_LT(sign, 0) << "row " << i << "; " << what;
      }
    }
  }
  // Most systems are proven: only a point on a bound, which leaves its
  // column out of the basis, refuses one.
  EXPECT_GT(proofs, kSystems / 2);
  std::printf("[ tally    ] %d systems, %d proven\n", kSystems, proofs);
}

struct RefusedCase {
  const char* name;
  std::vector<NearRow> rows;
  std::vector<double> x, lower, upper;
};

TEST(NearPoint, RowsWithoutAProvenPointAreRefused) {
  const double third = 1.0 / 3.0;
  const RefusedCase cases[] = {
      // x0 = 1/3, x1 = 1/3 from two lines, the third 1e-13 off them: no
      // point, while the rounded one meets all three within 1e-12.
      {"three lines through nearly one point",
       {row({{0, 3}, {1, 0}}, -1), row({{0, 0}, {1, 3}}, -1), row({{0, 3}, {1, 3}}, -2 - 1e-13)},
       {third, third},
       {-10, -10},
       {10, 10}},
      // One column, two equalities 2^-40 apart.
      {"an equality pair 2^-40 apart", {row({{0, 3}}, -1), row({{0, 3}}, -1 - 0x1p-40)}, {third}, {-1, -1}, {1, 1}},
      // The exact point 1/3 is past the upper bound (the double nearest
      // 1/3, below it), x one double below that bound.
      {"the exact point past a bound", {row({{0, 3}}, -1)}, {std::nextafter(third, 0.0)}, {-1}, {third}},
      // x0 + x1 = 2/3 exactly at x1 = 1/3, with x0 < 1/3 strict and x0 near
      // it: the strict row is inactive, and its margin is the shift's.
      {"a strict row the shift may cross",
       {row({{0, 3}}, -1), row({{0, 1}}, -third, NearRow::Kind::Below)},
       {third},
       {-1},
       {1}},
      // A row over a column at its bound only: nothing is moved, and the
      // point 1/3 just past that bound is not sought.
      {"no column to move", {row({{0, 3}}, -1)}, {third}, {third}, {1}},
  };
  for (const RefusedCase& c : cases) {
    EXPECT_FALSE(nearPointOf(c.rows, c.x, c.lower, c.upper, 128).has_value())
        << c.name << ":\n" << describe(c.rows, c.x, c.lower, c.upper);
  }
}

TEST(NearPoint, APointOnItsRowsIsItsOwnProofAndAStopEndsTheSearch) {
  // x0 = 0.25 on 4 x0 - 1 = 0 exactly: no shift, nothing moved.
  const std::vector<NearRow> rows = {row({{0, 4}}, -1), row({{0, 1}}, -1, NearRow::Kind::AtMost)};
  const std::optional<NearPoint> point = nearPointOf(rows, {0.25}, {0}, {1}, 128);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->shift, 0.0);
  EXPECT_TRUE(point->moved.empty());
  // 1/3: a proof, unless stopped.
  const std::vector<NearRow> third = {row({{0, 3}}, -1)};
  EXPECT_TRUE(nearPointOf(third, {1.0 / 3.0}, {0}, {1}, 128).has_value());
  EXPECT_FALSE(nearPointOf(third, {1.0 / 3.0}, {0}, {1}, 128, [] { return true; }).has_value());
  // More active rows than the basis allows.
  EXPECT_FALSE(nearPointOf(third, {1.0 / 3.0}, {0}, {1}, 0).has_value());
}

}  // namespace near_point_test
}  // namespace vorlan
