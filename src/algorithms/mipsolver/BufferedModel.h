// The facade's own copy of every row and column attribute. Callers change
// these arrays between solves; the transfer hands them to the solver as
// whole arrays when a solve or a query needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver {

// Invariants: the three row arrays have one length and the five column
// arrays another; isMip is true exactly when some integrality byte is
// nonzero, and then mipWitness is the first such column (else -1), so that
// columns made continuous one after another cost one scan in all, not one
// each from column 0. dirty is set when
// a kind, bound, cost or integrality changed since the last bounds push.
struct BufferedModel {
  std::vector<BoundKind> rowKinds;
  std::vector<double> rowLowers;
  std::vector<double> rowUppers;
  std::vector<BoundKind> columnKinds;
  std::vector<double> columnLowers;
  std::vector<double> columnUppers;
  std::vector<double> costs;
  std::vector<Integrality> integralities;
  bool isMip = false;
  std::int32_t mipWitness = -1;
  bool dirty = false;

  void clear();
  void appendRow(BoundKind kind, double lower, double upper);
  void appendColumn(BoundKind kind, double lower, double upper, double cost, Integrality integrality);
  // Append n free rows, or n free continuous columns with cost 0. When an
  // allocation fails the arrays are cut back to their former length and the
  // failure is passed on.
  void appendFreeRows(std::size_t n);
  void appendFreeColumns(std::size_t n);
  // Removes the entries whose flag is set (flags has one entry per row or
  // column); the others keep their order.
  void eraseRows(const std::vector<bool>& erased);
  void eraseColumns(const std::vector<bool>& erased);
  // Makes isMip and mipWitness exact from the integrality bytes, reading
  // them from column `from` on: every column before it must be continuous.
  void recomputeMip(std::size_t from = 0);
  // Keeps isMip and mipWitness exact after the integrality byte of `column`
  // (alone) changed.
  void integralityChanged(std::int32_t column);
};

// The kind implied by a pair of bounds, as when a model is read back from
// the solver: (-inf, u) is Upper unless u is +inf (Free); (l, +inf) is Lower;
// unequal bounds are Ranged, equal ones Fixed.
BoundKind kindFromBounds(double lower, double upper);

// The bounds a kind puts in force: -inf and +inf where the kind leaves a side
// free. Bytes other than 1, 2, 3, 7 and 8 count as free. Returns false for
// Invalid.
bool boundsInForce(BoundKind kind, double storedLower, double storedUpper, double& lower, double& upper);

}  // namespace vorlan::mipsolver
