// 0/1 knapsacks for the api solve tests: drawn at random, built through the
// C interface, printed on failure, and solved by enumeration or by dynamic
// programming over the capacity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::minlp_knapsack_support {

// maximise sum values[i] x[i] subject to sum weights[i] x[i] <= capacity.
struct Knapsack {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> values;
  // Both optimum methods count on a capacity of 0 or more, where choosing nothing is feasible and
  // worth 0.
  std::int64_t capacity = 0;

  // The generator's state fixes the instance: each item takes its weight first, then its value, so
  // swapping the two draws changes the instances a seed gives.
  static Knapsack draw(std::mt19937& random, int items) {
    std::uniform_int_distribution<int> draw(1, 30);
    Knapsack k;
    std::int64_t total = 0;
    for (int i = 0; i < items; ++i) {
      k.weights.push_back(draw(random));
      k.values.push_back(draw(random));
      total += k.weights.back();
    }
    // Half the total weight, rounded down, so the items never all fit together: weights 7, 4 and
    // 10 give capacity 10.
    k.capacity = total / 2;
    return k;
  }

  // The objective's expression.
  int build(VnOptimizer* o) const {
    std::vector<int> weighted;
    std::vector<int> valued;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const int x = vn_create_expression(o, VN_OPERATOR_BOOL);
      weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, weights[i]), x));
      valued.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, values[i]), x));
    }
    const int n = static_cast<int>(weights.size());
    const int weight = vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), n);
    const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, valued.data(), n);
    // The constraint and the objective enter the model here, so this must run before vn_close.
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, capacity)));
    vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
    return value;
  }

  // Bit i of the mask selects item i: mask 5 takes items 0 and 2. The 32-bit mask needs fewer than
  // 32 items, and each further item doubles the work.
  std::int64_t bruteForceOptimum() const {
    std::int64_t best = 0;
    const std::size_t n = weights.size();
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::int64_t w = 0;
      std::int64_t v = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if ((mask >> i) & 1u) {
          w += weights[i];
          v += values[i];
        }
      }
      if (w <= capacity && v > best) best = v;
    }
    return best;
  }

  // best[c] = the best value within capacity c over the items seen so far.
  std::int64_t dynamicProgrammingOptimum() const {
    std::vector<std::int64_t> best(static_cast<std::size_t>(capacity) + 1, 0);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      // Capacities go downwards so that best[c - weight] still excludes this item. For an item of
      // weight 2 and value 4 alone, going upwards would set best[2] = 4, then best[4] = 8, taking
      // it twice.
      for (std::int64_t c = capacity; c >= weights[i]; --c) {
        const auto at = static_cast<std::size_t>(c);
        best[at] = std::max(best[at], best[at - static_cast<std::size_t>(weights[i])] + values[i]);
      }
    }
    // Every entry starts at 0, so the last one also covers choices that leave capacity unused.
    return best.back();
  }

  std::string text() const {
    std::ostringstream out;
    out << "capacity " << capacity << ", items (weight, value):";
    for (std::size_t i = 0; i < weights.size(); ++i) out << " (" << weights[i] << ", " << values[i] << ")";
    return out.str();
  }
};

inline std::ostream& operator<<(std::ostream& os, const Knapsack& k) { return os << k.text(); }

}  // namespace vorlan::test::minlp_knapsack_support
