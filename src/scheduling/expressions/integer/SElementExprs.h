// Element expressions over constant tables: result = array[index] over an
// integer or float constant array, and result = M[row][col] over a constant
// square matrix. Positions count from 0.
//
// The valid positions of a table of n entries are V = [0, n - 1] (empty for
// n = 0). An index value outside V is legitimate: it makes the result
// absent. The result is present exactly when the index is present and its
// value lies in V (both indexes for the matrix).
//
// Propagation keeps, for the result's lower and upper bound, one position
// of the index domain whose entry lies inside the result's range (a
// support), so that most index changes cost two membership tests. Full
// scans run at posting and when a bound of the result moves: they collect
// the unsupported positions of an enumerated index and remove them in one
// removal, and narrow a range index at its ends, never moving an end that
// lies outside V.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

template <class T>
class SConstantArray;
class SConstantMatrix;
class SIntegerEnumVar;
class SIntegerVar;

// The index conventions every element expression shares.
namespace selement {

// The index seen as an enumerated variable when it is one, else null.
SIntegerEnumVar* enumView(SIntegerVar* index);
// Not absent, range not empty and meeting [0, n - 1].
bool indexMeets(const SIntegerVar* index, std::int64_t n);
// Present, and its range empty or within [0, n - 1].
bool indexInside(const SIntegerVar* index, std::int64_t n);
// Whether position p is still a value of the index.
bool indexContains(const SIntegerVar* index, const SIntegerEnumVar* enumIndex, std::int64_t p);
// Removes the values a to b from the index: as one removal from an
// enumerated domain; a range index only loses an end (its minimum rises to
// b + 1 when it is at least a, else its maximum falls to a - 1 when it is at
// most b). True when the index changed; an empty pair changes nothing.
bool removeIndexRange(SIntegerVar* index, SIntegerEnumVar* enumIndex, std::int64_t a, std::int64_t b);

// The engine's greatest and least values of an integer (T integral) or a
// float (T = double) entry: where a search for a least or a greatest entry
// starts.
template <class T>
constexpr T mostValue() {
  if constexpr (std::is_same_v<T, double>) {
    return kSInf;
  } else {
    return kSPlusInf;
  }
}

template <class T>
constexpr T leastValue() {
  if constexpr (std::is_same_v<T, double>) {
    return -kSInf;
  } else {
    return kSMinusInf;
  }
}

}  // namespace selement

// The bases by result type: an integer and a float element.
class SAtCstIntegerExpr : public SIntegerRangeExpr {
 public:
  using SIntegerRangeExpr::SIntegerRangeExpr;
};

class SAtCstFloatExpr : public SFloatExpr {
 public:
  using SFloatExpr::SFloatExpr;
};

// result = array[index] over a constant array of T (long long or double).
template <class Base, class T>
class SAtCstExpr final : public Base {
 public:
  // Creates the optional result; makes it absent when the index does not
  // meet V, present when the index lies inside V, and within the array's
  // value hull otherwise.
  SAtCstExpr(SModel& model, SConstantArray<T>* array, SIntegerVar* index);

  int exprKind() const override;
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  // Listener routines.
  bool propagateResult();
  bool propagateIndex();
  void pushIndex();

  // Scans the index for the supported position with the least (greatest)
  // entry and moves the result's bound onto it. With full, the scan visits
  // every position and narrows a range index's ends; without, it stops at
  // the first entry equal to the result's current bound.
  bool scanMin(bool full);
  bool scanMax(bool full);

  SConstantArray<T>* array;
  SIntegerVar* index;
  SIntegerEnumVar* enumIndex;
  std::int64_t minSupport = -1;
  std::int64_t maxSupport = -1;
  std::int64_t savedMinSupport = -1;
  std::int64_t savedMaxSupport = -1;

 private:
  // Scratch list of the positions a scan removes.
  std::vector<std::int64_t> removals;

  std::int64_t n() const;
  bool supported(T entry) const;
  bool decideResultPresence();
  bool restrictIndexByResult();
  // The first (last) supported position of [from, to], scanning upward
  // (downward); -1 when none.
  std::int64_t firstSupported(std::int64_t from, std::int64_t to) const;
  std::int64_t lastSupported(std::int64_t from, std::int64_t to) const;
  template <bool Least>
  bool scan(bool full);
};

using SAtCstIntegerArrayExpr = SAtCstExpr<SAtCstIntegerExpr, long long>;
using SAtCstFloatArrayExpr = SAtCstExpr<SAtCstFloatExpr, double>;

extern template class SAtCstExpr<SAtCstIntegerExpr, long long>;
extern template class SAtCstExpr<SAtCstFloatExpr, double>;

// result = M[row][col] over a constant square matrix (cells read through
// the matrix's index map).
class SIntegerAtCstMatrixExpr final : public SIntegerRangeExpr {
 public:
  SIntegerAtCstMatrixExpr(SModel& model, SConstantMatrix* matrix, SIntegerVar* row, SIntegerVar* col);

  int exprKind() const override { return 1; }
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  bool propagateResult();
  bool propagateIndex();
  bool propagateIndex1();
  bool propagateIndex2();
  void pushIndex();

  bool scanMin(bool full);
  bool scanMax(bool full);

  SConstantMatrix* matrix;
  SIntegerVar* row;
  SIntegerVar* col;
  SIntegerEnumVar* enumRow;
  SIntegerEnumVar* enumCol;
  std::int64_t minSupportRow = -1;
  std::int64_t maxSupportRow = -1;
  std::int64_t minSupportCol = -1;
  std::int64_t maxSupportCol = -1;
  std::int64_t savedMinSupportRow = -1;
  std::int64_t savedMaxSupportRow = -1;
  std::int64_t savedMinSupportCol = -1;
  std::int64_t savedMaxSupportCol = -1;

 private:
  std::int64_t n() const;
  std::int64_t cell(std::int64_t r, std::int64_t c) const;
  bool supported(std::int64_t value) const;
  bool decideResultPresence();
  bool restrictIndexByResult();
  // The one-sided removal of an absent result: a row inside V removes V
  // from the column, else a column inside V removes V from the row.
  bool removeByAbsentResult();
  // Intersects the index's range with the hull widened by its values
  // outside V, when the other index is present and inside V.
  bool restrictIndexToHull(SIntegerVar* index, const SIntegerVar* other, SIntRange hull);
  // Whether row r (column c) still holds a cell inside the result's range.
  bool rowHasSupport(std::int64_t r) const;
  bool columnHasSupport(std::int64_t c) const;
  // Moves the ends of a range index (first) onto supported lines, when the
  // other index is present and inside V; onlyMoved limits it to the ends
  // that moved since the last notification.
  bool tightenEnds(SIntegerVar* index, const SIntegerVar* other, bool isRow, bool onlyMoved);
  // The values inside V of an enumerated index without support leave it.
  bool filterEnumerated(SIntegerEnumVar* index, bool isRow);
  bool propagateIndexSide(bool isRow);
  template <bool Least>
  bool scan(bool full);
};

}  // namespace vorlan
