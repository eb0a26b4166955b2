#include "scheduling/constraints/SConstantMatrix.h"

#include <algorithm>

#include "scheduling/constraints/SConstants.h"

namespace vorlan {

SConstantMatrix::SConstantMatrix(SModel& model, const std::vector<std::vector<std::int64_t>>& rowsIn,
                                 const std::vector<std::int32_t>& map)
    : SConstant(model),
      rows(rowsIn),
      indexMap(map),
      n(static_cast<std::int32_t>(map.empty() ? rowsIn.size() : map.size())) {
  for (const auto& row : rows) {
    for (std::int64_t v : row) {
      if (valueHull.empty()) {
        valueHull = {v, v};
      } else {
        valueHull.min = std::min(valueHull.min, v);
        valueHull.max = std::max(valueHull.max, v);
      }
    }
  }
}

std::int64_t SConstantMatrix::at(std::int32_t i, std::int32_t j) const noexcept {
  if (!indexMap.empty()) {
    i = indexMap[static_cast<std::size_t>(i)];
    j = indexMap[static_cast<std::size_t>(j)];
  }
  return rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

std::string SConstantMatrix::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "constant_matrix([";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) text += ", ";
    text += "[";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) text += ", ";
      text += formatValue(rows[r][c]);
    }
    text += "]";
  }
  text += "]";
  if (!indexMap.empty()) {
    text += ", map=[";
    for (std::size_t k = 0; k < indexMap.size(); ++k) {
      if (k > 0) text += ", ";
      text += std::to_string(indexMap[k]);
    }
    text += "]";
  }
  return text + ")";
}

}  // namespace vorlan
