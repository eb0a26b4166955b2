// A tour over every customer written in the forms users give its length,
// for the tour form tests and the soundness oracle: the legs between
// consecutive positions and the closing leg distance[tour[n - 1]][tour[0]]
// (the canonical spelling) or read backwards, distance[tour[0]][tour[n -
// 1]]; or the modulo successor sum(0...n, i => distance[tour[i]][tour[(i +
// 1) % n]]) with the constant n or count(tour) as the divisor; or a modulo
// that skips a position, (i + 2) % n, which is no walk along the tour. A
// seeded matrix of rounded Euclidean distances, skewed or not, and the
// enumeration of every order give what the model states.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::tour_forms {

using Matrix = std::vector<std::vector<std::int64_t>>;

// Rounded Euclidean distances between random points; with `skew`, each
// leg from a lower to a higher index costs that much more.
inline Matrix randomMatrix(std::uint32_t seed, int n, std::int64_t skew) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i < n; ++i) p.emplace_back(coordinate(random), coordinate(random));
  Matrix d(n, std::vector<std::int64_t>(n, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      d[i][j] = std::llround(std::hypot(p[i].first - p[j].first, p[i].second - p[j].second)) + (i < j ? skew : 0);
    }
  }
  return d;
}

// The length of the tour visiting `order` as the model states it: the legs
// in order, then the closing leg as written.
inline std::int64_t tourLength(const Matrix& d, const std::vector<int>& order, bool reversed) {
  const std::size_t n = order.size();
  std::int64_t length = reversed ? d[order[0]][order[n - 1]] : d[order[n - 1]][order[0]];
  for (std::size_t i = 1; i < n; ++i) length += d[order[i - 1]][order[i]];
  return length;
}

// The shortest value of the model's tour length over every order.
inline std::int64_t bruteForce(const Matrix& d, bool reversed) {
  const int n = static_cast<int>(d.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = -1;
  do {
    const std::int64_t length = tourLength(d, order, reversed);
    if (best < 0 || length < best) best = length;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// How the model states the tour's length.
enum class Form {
  kCanonical,      // legs 1..n-1, then distance[tour[n - 1]][tour[0]]
  kReversed,       // legs 1..n-1, then distance[tour[0]][tour[n - 1]]
  kModuloN,        // sum(0...n, i => distance[tour[i]][tour[(i + 1) % n]])
  kModuloCount,    // the same with count(tour) as the divisor
  kModuloSkipping  // tour[(i + 2) % n]: not a walk along the tour
};

inline const char* text(Form f) {
  static const char* names[] = {"closing leg distance[tour[n - 1]][tour[0]]",
                                "closing leg distance[tour[0]][tour[n - 1]]", "modulo n successor",
                                "modulo count successor", "modulo skipping a position"};
  return names[int(f)];
}

// The tour, a list that holds every customer, and its length, minimised.
struct TourModel {
  int tour = -1;
  int length = -1;
};

// Writes the tour over `d` in form `form` through `w` (the writer
// interface of TimeWindowModels.h).
template <class Writer>
TourModel writeTour(Writer& w, const Matrix& d, Form form) {
  const int n = static_cast<int>(d.size());
  std::vector<int> rows;
  for (const auto& row : d) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  TourModel model;
  const int tour = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
  model.tour = tour;
  const int count = w.expression(VN_OPERATOR_COUNT, {tour});
  w.constraint(w.expression(VN_OPERATOR_EQ, {count, w.constant(n)}));
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  const auto sumOver = [&](int lo, int hi, int arg, int body) {
    return w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(lo), w.constant(hi)}),
                                          w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {arg, body})});
  };
  const int i = w.argument();
  if (form == Form::kCanonical || form == Form::kReversed) {
    const int leg = w.expression(VN_OPERATOR_AT,
                                 {matrix, at(tour, w.expression(VN_OPERATOR_SUB, {i, w.constant(1)})), at(tour, i)});
    const int legs = sumOver(1, n, i, leg);
    const int first = at(tour, w.constant(0));
    const int last = at(tour, w.constant(n - 1));
    const int closing = form == Form::kReversed ? w.expression(VN_OPERATOR_AT, {matrix, first, last})
                                                : w.expression(VN_OPERATOR_AT, {matrix, last, first});
    model.length = w.expression(VN_OPERATOR_SUM, {legs, closing});
  } else {
    const int step = w.constant(form == Form::kModuloSkipping ? 2 : 1);
    const int divisor = form == Form::kModuloCount ? count : w.constant(n);
    const int next = w.expression(VN_OPERATOR_MOD, {w.expression(VN_OPERATOR_SUM, {i, step}), divisor});
    model.length = sumOver(0, n, i, w.expression(VN_OPERATOR_AT, {matrix, at(tour, i), at(tour, next)}));
  }
  w.minimize(model.length);
  return model;
}

}  // namespace vorlan::test::tour_forms
