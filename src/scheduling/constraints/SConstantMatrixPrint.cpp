// The listing form of the constant matrix: the class rows one per line under
// the declaration, long rows and long matrices cut after 31 entries.
#include <sstream>

#include "scheduling/constraints/SConstantMatrix.h"

namespace vorlan {

// Listings show at most this many entries of a row and rows of a matrix.
static constexpr std::size_t kMatrixPrintLimit = 31;

static void matrixPrintRow(std::ostringstream& out, const std::vector<std::int64_t>& row) {
  out << "[";
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c == kMatrixPrintLimit) {
      out << ", ...";
      break;
    }
    if (c > 0) out << ", ";
    out << row[c];
  }
  out << "]";
}

std::string SConstantMatrix::print(bool verbose) const {
  const std::string name = "M" + std::to_string(id);
  if (!verbose) return name;
  const std::string pad = sObjectPrintPadding(*this);
  std::ostringstream out;
  out << name << pad;
  if (n == 0) {
    out << "constant_matrix()";
    return out.str();
  }
  out << "constant_matrix(\n";
  if (!indexMap.empty()) {
    out << pad << "       [";
    for (std::size_t k = 0; k < indexMap.size(); ++k) {
      if (k == kMatrixPrintLimit) {
        out << ", ...";
        break;
      }
      if (k > 0) out << ", ";
      out << indexMap[k];
    }
    out << "],\n";
  }
  out << pad << "       [";
  matrixPrintRow(out, rows.front());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (r == kMatrixPrintLimit) {
      for (int line = 0; line < 3; ++line) out << "\n" << pad << "        ...";
      break;
    }
    out << "\n" << pad << "        ";
    matrixPrintRow(out, rows[r]);
  }
  out << "])";
  if (closure != nullptr) out << " + SP";
  return out.str();
}

}  // namespace vorlan
