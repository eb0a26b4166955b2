// A 0-1 knapsack of one or more capacity rows over 64-bit integer data,
// with its text for a failure's message, its LP file, the value of a point
// and its optimum by enumeration of every subset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::test {

// maximise sum values[i] x[i] subject to sum weights[r][i] x[i] <= capacities[r].
struct MultiRowKnapsack {
  std::vector<std::vector<std::int64_t>> weights;
  std::vector<std::int64_t> capacities;
  std::vector<std::int64_t> values;

  std::string text() const {
    std::ostringstream out;
    out << "values:";
    for (const std::int64_t v : values) out << " " << v;
    for (std::size_t r = 0; r < weights.size(); ++r) {
      out << "; row " << r << " <= " << capacities[r] << ":";
      for (const std::int64_t w : weights[r]) out << " " << w;
    }
    return out.str();
  }

  std::string lp() const {
    std::ostringstream out;
    out << "Maximize\n obj:";
    for (std::size_t i = 0; i < values.size(); ++i) out << " + " << values[i] << " x" << i;
    out << "\nSubject To\n";
    for (std::size_t r = 0; r < weights.size(); ++r) {
      out << " capacity_" << r << ":";
      for (std::size_t i = 0; i < values.size(); ++i) out << " + " << weights[r][i] << " x" << i;
      out << " <= " << capacities[r] << "\n";
    }
    out << "Binary\n";
    for (std::size_t i = 0; i < values.size(); ++i) out << " x" << i << "\n";
    out << "End\n";
    return out.str();
  }

  // The objective at the point, whether it holds the rows or not.
  std::int64_t valueOf(const std::vector<std::int64_t>& x) const {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < x.size(); ++i) value += x[i] * values[i];
    return value;
  }

  // The value of the point, none where it is not 0-1 or breaks a row.
  std::optional<std::int64_t> valueAt(const std::vector<std::int64_t>& x) const {
    for (const std::int64_t v : x) {
      if (v != 0 && v != 1) return std::nullopt;
    }
    for (std::size_t r = 0; r < weights.size(); ++r) {
      std::int64_t total = 0;
      for (std::size_t i = 0; i < x.size(); ++i) total += x[i] * weights[r][i];
      if (total > capacities[r]) return std::nullopt;
    }
    return valueOf(x);
  }

  std::int64_t optimum() const {
    const std::size_t n = values.size();
    std::int64_t best = 0;
    std::vector<std::int64_t> x(n);
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      for (std::size_t i = 0; i < n; ++i) x[i] = (mask >> i) & 1u;
      if (const std::optional<std::int64_t> v = valueAt(x)) best = std::max(best, *v);
    }
    return best;
  }
};

}  // namespace vorlan::test
