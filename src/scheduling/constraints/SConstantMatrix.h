// The constant square matrix of the engine model: transition times between
// the items of a resource or the elements of a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/SValues.h"

namespace vorlan {

// A square matrix of 64-bit values with an optional index map: its size is
// the map's length when there is one, else the number of rows, and entry
// (i, j) reads rows[map[i]][map[j]] (rows[i][j] without a map).
class SConstantMatrix final : public SConstant {
 public:
  SConstantMatrix(SModel& model, const std::vector<std::vector<std::int64_t>>& rows,
                  const std::vector<std::int32_t>& indexMap = {});

  SConstantType constantType() const override { return SConstantType::Matrix; }
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return n; }
  bool hasIndexMap() const noexcept { return !indexMap.empty(); }
  // Positions within [0, size()); not checked.
  std::int64_t at(std::int32_t i, std::int32_t j) const noexcept;

  std::vector<std::vector<std::int64_t>> rows;
  std::vector<std::int32_t> indexMap;
  std::int32_t n;
  // The hull of every stored entry ([1, -1] when there is none).
  SIntRange valueHull;
};

}  // namespace vorlan
