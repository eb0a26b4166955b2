// Exact demand arithmetic and scoped ownership for the capacity-cut
// separation entries.
//
// A rounded capacity inequality is only valid when its vehicle count
// k(S) = ceil(demand(S) / Q) is not overestimated: one vehicle too many
// turns x(E(S)) <= |S| - k(S) into a cut that removes feasible routes.
// Demands such as 0.1, 0.2 and a capacity of 0.3 do not add up exactly in
// binary floating point (0.1 + 0.2 > 0.3), and neither a quotient nor a
// repeated addition of Q recovers from that. The separation entries
// therefore first bring demands and capacity to whole numbers by the
// smallest power of ten that makes all of them integral (decimal data), and
// count vehicles on 64-bit integers. Whole numbers stored in doubles also
// add up exactly, so the set heuristics, which steer by repeated additions
// of Q as doubles, see the same exact sums. Data that no power of ten makes
// integral keep their values, and their vehicle counts allow a relative
// slack of 1e-9 of Q before another vehicle is counted, so that rounding
// can only ever weaken a cut, never invalidate it.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/MaxFlow.h"
#include "routing/capcuts/NodeListTable.h"

namespace vorlan::rcc_support {

// Whether v is a whole number whose sums over a few thousand terms stay
// exact in a double.
inline bool isWholeDemand(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= 4.0e15; }

// The vehicle count of a set of total demand `demand` for capacity Q > 0:
// the smallest k >= 1 with demand <= k Q; 0 for a zero demand unless
// atLeastOne. Whole demand and capacity are counted on 64-bit integers;
// other values by repeated addition with a slack of 1e-9 Q.
inline std::int32_t vehicleCount(double demand, double capacity, bool atLeastOne) {
  if (demand == 0.0) return atLeastOne ? 1 : 0;
  if (!(demand > capacity)) return 1;
  if (std::isinf(capacity)) return 1;
  if (isWholeDemand(demand) && isWholeDemand(capacity) && capacity >= 1.0) {
    const auto d = static_cast<std::int64_t>(demand);
    const auto q = static_cast<std::int64_t>(capacity);
    return static_cast<std::int32_t>((d + q - 1) / q);
  }
  const double slack = 1e-9 * capacity;
  std::int32_t k = 1;
  double bound = capacity;
  while (demand > bound + slack) {
    ++k;
    bound += capacity;
  }
  return k;
}

// Demands and capacity of one separation call in exact units: multiplied
// by the smallest power of ten (up to 10^6) that makes all of them whole,
// or left as they are when none does. Scaling every demand and the capacity
// by the same factor changes no vehicle count and no ranking by demand.
class CapacityUnits {
 public:
  // The capacity must be positive (see usable()).
  CapacityUnits(std::int32_t n, const double* demands, double capacity) : demands_(static_cast<std::size_t>(n) + 2, 0.0) {
    usable_ = capacity > 0.0;
    if (!usable_) return;
    double scale = 1.0;
    bool whole = false;
    for (int power = 0; power <= 6 && !whole; ++power, scale *= 10.0) {
      whole = wholeAfterScaling(capacity, scale);
      for (std::int32_t i = 1; i <= n && whole; ++i) whole = wholeAfterScaling(demands[i], scale);
      if (whole) break;
    }
    if (whole) {
      double total = 0.0;
      for (std::int32_t i = 1; i <= n; ++i) total += std::fabs(std::nearbyint(demands[i] * scale));
      whole = total <= 4.0e15;
    }
    exact_ = whole;
    if (!exact_) scale = 1.0;
    capacity_ = exact_ ? std::nearbyint(capacity * scale) : capacity;
    for (std::int32_t i = 1; i <= n; ++i) demands_[i] = exact_ ? std::nearbyint(demands[i] * scale) : demands[i];
  }

  // False for a capacity that is not positive (or NaN): no vehicle count
  // exists and the callers separate nothing.
  bool usable() const { return usable_; }
  bool exact() const { return exact_; }
  // 1-based demands in the units of capacity().
  const double* demands() const { return demands_.data(); }
  double capacity() const { return capacity_; }

  // k(S) of the customers list[1..size] (0 for zero demand unless atLeastOne).
  std::int32_t vehicleCountOf(const std::int32_t* list, std::int32_t size, bool atLeastOne) const {
    double demand = 0.0;
    for (std::int32_t i = 1; i <= size; ++i) demand += demands_[list[i]];
    return vehicleCount(demand, capacity_, atLeastOne);
  }

 private:
  static bool wholeAfterScaling(double v, double scale) {
    if (!std::isfinite(v)) return false;
    const double scaled = v * scale;
    return std::fabs(scaled - std::nearbyint(scaled)) <= 1e-6 && std::fabs(scaled) <= 4.0e15;
  }

  std::vector<double> demands_;
  double capacity_ = 0.0;
  bool exact_ = false;
  bool usable_ = false;
};

// Scoped owners of the raw structures, so that an allocation failure
// (thrown by the pool and table operations) frees what a call holds.
struct OwnedTable {
  NodeListTable* table = nullptr;
  OwnedTable() = default;
  explicit OwnedTable(std::int32_t rows) { LTAB_Create(&table, rows); }
  OwnedTable(const OwnedTable&) = delete;
  OwnedTable& operator=(const OwnedTable&) = delete;
  ~OwnedTable() { LTAB_Free(&table); }
};

struct OwnedMatrix {
  double** matrix = nullptr;
  std::uint32_t rows = 0;
  OwnedMatrix() = default;
  // A rows x columns matrix cleared to zero.
  OwnedMatrix(std::uint32_t rowCount, std::uint32_t columns) : matrix(MemGetDoubleMatrix(rowCount, columns)), rows(rowCount) {
    if (matrix == nullptr) throw std::bad_alloc();
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (matrix[r] == nullptr) throw std::bad_alloc();
      for (std::uint32_t c = 0; c < columns; ++c) matrix[r][c] = 0.0;
    }
  }
  OwnedMatrix(const OwnedMatrix&) = delete;
  OwnedMatrix& operator=(const OwnedMatrix&) = delete;
  ~OwnedMatrix() { MemReleaseMatrix(matrix, rows); }
};

struct OwnedNetwork {
  MaxFlowNetwork* network = nullptr;
  OwnedNetwork(std::int32_t nodes, std::int32_t arcs) { MXF_NewNetwork(&network, nodes, arcs); }
  OwnedNetwork(const OwnedNetwork&) = delete;
  OwnedNetwork& operator=(const OwnedNetwork&) = delete;
  ~OwnedNetwork() { MXF_DeleteNetwork(&network); }
};

}  // namespace vorlan::rcc_support
