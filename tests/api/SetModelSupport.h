// Helpers of the tests that solve random set models through the C interface
// and check them against an enumeration: a table summed, minimised or
// maximised over a set (the extrema defaulted for an empty set), the contents of the sets as masks of their values
// read back (counts, sums, defaulted extrema, a partition), and the best
// value over every content of the sets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::set_models {

// op(s, i => table[i]) for op sum, min or max.
inline int overSet(VnOptimizer* o, VnOperator op, int s, const std::vector<std::int64_t>& table) {
  const int array = vn_create_int_const_array(o, table.data(), static_cast<int>(table.size()));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int lambda =
      vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, vn_create_expression_2(o, VN_OPERATOR_AT, array, i));
  return vn_create_expression_2(o, op, s, lambda);
}

// iif(count(s) > 0, op(s, i => table[i]), otherwise) for op max (with
// `max`) or min.
inline int defaultedExtremum(VnOptimizer* o, int s, const std::vector<std::int64_t>& table, bool max,
                             std::int64_t otherwise) {
  const int nonEmpty =
      vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, s), vn_create_int_constant(o, 0));
  const int extremum = overSet(o, max ? VN_OPERATOR_MAX : VN_OPERATOR_MIN, s, table);
  return vn_create_expression_3(o, VN_OPERATOR_IF, nonEmpty, extremum, vn_create_int_constant(o, otherwise));
}

// Sets over the values 0 .. n - 1, set s given by masks[s] (bit v for the
// value v).
struct Contents {
  const std::vector<unsigned>& masks;
  int n;

  bool in(int s, std::int64_t v) const { return ((masks[static_cast<std::size_t>(s)] >> v) & 1u) != 0; }

  std::int64_t count(int s) const {
    std::int64_t c = 0;
    for (int v = 0; v < n; ++v) c += in(s, v) ? 1 : 0;
    return c;
  }

  // Every value in exactly one set.
  bool partitioned() const {
    for (int v = 0; v < n; ++v) {
      int holders = 0;
      for (std::size_t s = 0; s < masks.size(); ++s) holders += in(static_cast<int>(s), v) ? 1 : 0;
      if (holders != 1) return false;
    }
    return true;
  }

  // The sum of table[v] over the values v of set s.
  std::int64_t sum(int s, const std::vector<std::int64_t>& table) const {
    std::int64_t value = 0;
    for (int v = 0; v < n; ++v) value += in(s, v) ? table[static_cast<std::size_t>(v)] : 0;
    return value;
  }

  // The greatest (with `max`) or least table[v] over the values v of set
  // s; `otherwise` when s is empty.
  std::int64_t extremumOr(int s, const std::vector<std::int64_t>& table, bool max, std::int64_t otherwise) const {
    std::optional<std::int64_t> best;
    for (int v = 0; v < n; ++v) {
      if (!in(s, v)) continue;
      const std::int64_t x = table[static_cast<std::size_t>(v)];
      best = !best ? x : (max ? std::max(*best, x) : std::min(*best, x));
    }
    return best.value_or(otherwise);
  }
};

// The best of `evaluate(masks)` (the greatest with `maximize`, else the
// least) over every content of k sets over the values 0 .. n - 1; none
// when `evaluate` gives none for every content.
template <class Evaluate>
std::optional<std::int64_t> bestOverContents(int n, int k, bool maximize, Evaluate evaluate) {
  std::optional<std::int64_t> best;
  const unsigned perSet = 1u << n;
  std::uint64_t total = 1;
  for (int s = 0; s < k; ++s) total *= perSet;
  std::vector<unsigned> masks(static_cast<std::size_t>(k), 0);
  for (std::uint64_t code = 0; code < total; ++code) {
    std::uint64_t rest = code;
    for (unsigned& mask : masks) {
      mask = static_cast<unsigned>(rest % perSet);
      rest /= perSet;
    }
    const std::optional<std::int64_t> value = evaluate(masks);
    if (value && (!best || (maximize ? *value > *best : *value < *best))) best = value;
  }
  return best;
}

}  // namespace vorlan::test::set_models
