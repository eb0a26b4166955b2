/*
 * Edits the row and column arrays of the model in step, so that entry i of each row array, or j of
 * each column array, keeps describing the same row or column. The appends and erasures touch every
 * array of their group, and the functions that bring in, remove or change integer columns also
 * keep isMip and mipWitness exact. Apart from clear, nothing here writes dirty, so marking a
 * change for the next push is left to the caller. Two free functions translate between bound kinds
 * and pairs of bounds.
 */
#include "algorithms/mipsolver/BufferedModel.h"

#include "core/NumericConstants.h"

#include <cmath>
#include <limits>

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;

// Compacts in place: kept trails i, so no unread entry is overwritten. Flags {0, 1, 0, 1} on {a,
// b, c, d} leave {a, c}. The flags are read unchecked and need at least as many entries as values.
template <typename T>
void eraseFlagged(std::vector<T>& values, const std::vector<bool>& erased) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!erased[i]) values[kept++] = values[i];
  }
  values.resize(kept);
}

}  // namespace

void BufferedModel::clear() {
  rowKinds.clear();
  rowLowers.clear();
  rowUppers.clear();
  columnKinds.clear();
  columnLowers.clear();
  columnUppers.clear();
  costs.clear();
  integralities.clear();
  isMip = false;
  mipWitness = -1;
  dirty = false;
}

void BufferedModel::appendRow(BoundKind kind, double lower, double upper) {
  rowKinds.push_back(kind);
  rowLowers.push_back(lower);
  rowUppers.push_back(upper);
}

void BufferedModel::appendColumn(BoundKind kind, double lower, double upper, double cost,
                                 Integrality integrality) {
  columnKinds.push_back(kind);
  columnLowers.push_back(lower);
  columnUppers.push_back(upper);
  costs.push_back(cost);
  integralities.push_back(integrality);
  // A new column has the highest index, so an existing witness remains the first one.
  if (!isMip && integrality != Integrality::Continuous) {
    isMip = true;
    mipWitness = static_cast<std::int32_t>(integralities.size()) - 1;
  }
}

void BufferedModel::appendFreeRows(std::size_t n) {
  const std::size_t rows = rowKinds.size();
  try {
    rowKinds.resize(rows + n, BoundKind::Free);
    rowLowers.resize(rows + n, -kInf);
    rowUppers.resize(rows + n, kInf);
  } catch (...) {
    // Shrinking allocates nothing, and arrays that had not grown yet already have this length.
    rowKinds.resize(rows);
    rowLowers.resize(rows);
    rowUppers.resize(rows);
    throw;
  }
}

void BufferedModel::appendFreeColumns(std::size_t n) {
  const std::size_t columns = columnKinds.size();
  try {
    columnKinds.resize(columns + n, BoundKind::Free);
    columnLowers.resize(columns + n, -kInf);
    columnUppers.resize(columns + n, kInf);
    costs.resize(columns + n, 0.0);
    integralities.resize(columns + n, Integrality::Continuous);
  } catch (...) {
    columnKinds.resize(columns);
    columnLowers.resize(columns);
    columnUppers.resize(columns);
    costs.resize(columns);
    integralities.resize(columns);
    throw;
  }
}

void BufferedModel::eraseRows(const std::vector<bool>& erased) {
  eraseFlagged(rowKinds, erased);
  eraseFlagged(rowLowers, erased);
  eraseFlagged(rowUppers, erased);
}

void BufferedModel::eraseColumns(const std::vector<bool>& erased) {
  eraseFlagged(columnKinds, erased);
  eraseFlagged(columnLowers, erased);
  eraseFlagged(columnUppers, erased);
  eraseFlagged(costs, erased);
  eraseFlagged(integralities, erased);
  // Erasing moves later columns down: with integer columns 2 and 5, erasing 0 and 2 turns column 5
  // into column 3, the new witness.
  recomputeMip();
}

void BufferedModel::recomputeMip(std::size_t from) {
  isMip = false;
  mipWitness = -1;
  for (std::size_t j = from; j < integralities.size(); ++j) {
    if (integralities[j] != Integrality::Continuous) {
      isMip = true;
      mipWitness = static_cast<std::int32_t>(j);
      return;
    }
  }
}

void BufferedModel::integralityChanged(std::int32_t column) {
  const bool integer = integralities[static_cast<std::size_t>(column)] != Integrality::Continuous;
  if (integer) {
    // An integer column behind the witness changes nothing.
    if (!isMip || column < mipWitness) {
      isMip = true;
      mipWitness = column;
    }
  } else if (column == mipWitness) {
    // Everything before the witness was continuous and the witness has just become so, hence the
    // scan starts behind it. With integer columns 2 and 7, clearing 2 scans from 3 and finds 7.
    recomputeMip(static_cast<std::size_t>(column) + 1);
  }
}

// Infinity is tested by equality with kInf, so other huge values count as finite. Crossed bounds
// such as (5, 3) come out as Ranged.
BoundKind kindFromBounds(double lower, double upper) {
  if (lower == -kInf) return upper == kInf ? BoundKind::Free : BoundKind::Upper;
  if (upper == kInf) return BoundKind::Lower;
  return upper != lower ? BoundKind::Ranged : BoundKind::Fixed;
}

bool boundsInForce(BoundKind kind, double storedLower, double storedUpper, double& lower, double& upper) {
  // Set before the switch, so Invalid also leaves both outputs at the infinities.
  lower = -kInf;
  upper = kInf;
  switch (kind) {
    case BoundKind::Lower:
      lower = storedLower;
      return true;
    case BoundKind::Upper:
      upper = storedUpper;
      return true;
    case BoundKind::Ranged:
    case BoundKind::Fixed:
      lower = storedLower;
      upper = storedUpper;
      return true;
    case BoundKind::Invalid:
      return false;
    default:
      return true;  // bytes 0, 4, 5, 6 and unknown ones: free
  }
}

}  // namespace vorlan::mipsolver
