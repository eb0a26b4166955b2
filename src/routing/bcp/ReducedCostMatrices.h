// The pricing input of the column generation: one square matrix of arc
// reduced costs per truck type.
//
// Every matrix has the same dimension N = n + 2 over the pricing vertices:
// 0 is the start depot, 1 the end depot and c + 2 customer c. Entry (a, b)
// of truck type k is the reduced cost of the arc from a to b for that truck
// type; +infinity forbids the arc. The master's rows (subsets, branching
// decisions) are applied to the matrices in place: each lowers the arcs it
// covers by its dual or closes arcs with +infinity. Lowering +infinity by a
// finite dual leaves +infinity, so the order of the updates does not
// matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

class ReducedCostMatrices {
public:
  static constexpr double kForbidden = std::numeric_limits<double>::infinity();

  ReducedCostMatrices() = default;
  // `truckTypes` matrices of dimension x dimension entries, all `value`.
  ReducedCostMatrices(std::int32_t truckTypes, std::int32_t dimension, double value = 0.0)
      : dimension_(dimension),
        matrices_(static_cast<std::size_t>(truckTypes),
                  std::vector<double>(static_cast<std::size_t>(dimension) * dimension, value)) {}

  std::int32_t nbTruckTypes() const noexcept { return static_cast<std::int32_t>(matrices_.size()); }
  // N, the number of pricing vertices (0 without truck types).
  std::int32_t dimension() const noexcept { return matrices_.empty() ? 0 : dimension_; }

  double& at(std::int32_t truckType, std::int32_t from, std::int32_t to) noexcept {
    return matrices_[static_cast<std::size_t>(truckType)][index(from, to)];
  }
  double at(std::int32_t truckType, std::int32_t from, std::int32_t to) const noexcept {
    return matrices_[static_cast<std::size_t>(truckType)][index(from, to)];
  }
  // Row `from` of a truck type's matrix: the costs of the arcs leaving it.
  const double* row(std::int32_t truckType, std::int32_t from) const noexcept {
    return matrices_[static_cast<std::size_t>(truckType)].data() + index(from, 0);
  }
  // The dense matrix of a truck type, row-major with stride dimension().
  const std::vector<double>& matrix(std::int32_t truckType) const noexcept {
    return matrices_[static_cast<std::size_t>(truckType)];
  }

  // Lowers one arc of one truck type by `value` (+infinity stays).
  void subtract(std::int32_t truckType, std::int32_t from, std::int32_t to, double value) noexcept {
    at(truckType, from, to) -= value;
  }
  // Lowers one arc of every truck type.
  void subtractAll(std::int32_t from, std::int32_t to, double value) noexcept {
    for (std::int32_t k = 0; k < nbTruckTypes(); ++k) subtract(k, from, to, value);
  }
  void forbid(std::int32_t truckType, std::int32_t from, std::int32_t to) noexcept {
    at(truckType, from, to) = kForbidden;
  }
  void forbidAll(std::int32_t from, std::int32_t to) noexcept {
    for (std::int32_t k = 0; k < nbTruckTypes(); ++k) forbid(k, from, to);
  }

  // Pricing vertex of customer c.
  static constexpr std::int32_t vertexOf(std::int32_t customer) noexcept { return customer + 2; }
  static constexpr std::int32_t kStartDepot = 0;
  static constexpr std::int32_t kEndDepot = 1;

private:
  std::size_t index(std::int32_t from, std::int32_t to) const noexcept {
    return static_cast<std::size_t>(from) * static_cast<std::size_t>(dimension_) + static_cast<std::size_t>(to);
  }

  std::int32_t dimension_ = 0;
  std::vector<std::vector<double>> matrices_;  // matrices_[k][from * dimension_ + to]
};

}  // namespace vorlan
