// Small helpers of the set moves that regroup the points of two sets: the
// cluster counts the move registry builds cluster moves for, the random
// direction coefficients of a projection, and the trimming by weight of a
// list of values that a collection would receive.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {

// Appends 1, 2, ..., min(maxArrays, 4), then maxArrays when it is above 4.
void clusterCounts(std::uint32_t maxArrays, std::vector<std::uint32_t>& out);

// Appends count coefficients: 1.0 alone when count is 1, else each the
// generator's uniform value in [0, 1] rounded to single precision, times
// 2, minus 1.
void randomCoefficients(std::uint32_t count, RandomGenerator& random, std::vector<double>& out);

// Removes values from the end of `values` until `amount` of weight has come
// off, never splitting a group: once a value of a group has come off, the
// values behind it keep coming off while they belong to the same group,
// even after the amount is reached; a value of another group, or a single
// value, stays once the amount is reached. With `putBack`, when more than
// the amount came off, the single values popped are tried again in the
// order popped: one whose weight keeps the removed weight at least the
// amount goes back at the end, and the step stops at an exact match.
// `weight(v)` gives a value's weight (Amount: std::int64_t or double),
// `groupOf(v)` its group, negative for none.
template <class Amount, class Weight, class GroupOf>
void trimByWeight(Amount amount, std::vector<std::uint32_t>& values, Weight&& weight, GroupOf&& groupOf,
                  bool putBack) {
  std::int64_t current = -1;
  std::vector<std::uint32_t> popped;
  while (amount > 0 || current >= 0) {
    if (values.empty()) break;
    const std::uint32_t v = values.back();
    const std::int64_t g = groupOf(v);
    if (g != current || g < 0) {
      if (amount <= 0) break;
      current = g;
    }
    values.pop_back();
    amount -= static_cast<Amount>(weight(v));
    if (g < 0) popped.push_back(v);
  }
  if (!putBack || !(amount < 0)) return;
  for (const std::uint32_t s : popped) {
    const Amount c = amount + static_cast<Amount>(weight(s));
    if (c <= 0) {
      values.push_back(s);
      amount = c;
      if (c == 0) break;
    }
  }
}

}  // namespace vorlan
