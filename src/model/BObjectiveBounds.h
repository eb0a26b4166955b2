// Objective bounds: one bound per objective of a model plus a count that says
// whether the bounds are usable at all.
//
// Primal bounds are the objective values of the best solution a solver task
// knows; dual bounds are the proven limits no solution can pass. Tasks
// publish both, monitors compare them to decide when to stop, the solution
// object fills primal bounds from its values and presolve merges dual bounds.
//
// Every cell is stored on the side that keeps the bound valid: an integer
// objective's bound set from a double is rounded down for a primal bound of
// a minimised objective and up for its dual bound (the reverse when
// maximising), and an integer bound read as a double is rounded outward in
// the same way. Comparisons are tolerant (1e-6, relative) unless named
// "Exact".
//
// Cells hold a signed 64-bit integer for a boolean or integer objective and a
// double for a double objective. Integer cells use the integer value space:
// kIntPlusInfinity, kIntMinusInfinity and kIntUndefined; a double cell is
// undefined when it is NaN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class BModel;

// The double an integer bound stands for, on the side that keeps the bound
// valid: the reserved codes give NaN and the infinities; any other v gives
// the nearest double at or above v when sign > 0, at or below v otherwise.
// Independent of the thread's rounding mode.
double intBoundToDouble(std::int64_t v, std::int32_t sign) noexcept;

// Tolerant comparison of two double bounds under effective sign `sign` (the
// smaller of sign * a and sign * b is the better): +1 when a is better, -1
// when b is, 0 when they are equal within `tol` (approxEqual). Two NaNs are
// equal; a NaN is worse than any number.
int compareDoubleBounds(double a, double b, std::int32_t sign, double tol) noexcept;

// compareDoubleBounds without the tolerance or the NaN rules: +1 when
// sign * b > sign * a, -1 when sign * b < sign * a, else 0 (so a NaN operand
// gives 0).
int compareDoubleBoundsExact(double a, double b, std::int32_t sign) noexcept;

// The tolerance of the tolerant comparisons.
inline constexpr double kBoundTolerance = 1e-6;

// Base of BPrimalBounds and BDualBounds.
//
// Contract: the model outlives the bounds, and its objectives (count, types
// and directions) do not change while the bounds are used; every objective
// index passed in is below objectiveCount(), and every `count` is at most the
// objective count of both records involved.
class BObjectiveBounds {
public:
  // The count of a primal bound that comes from no solution at all.
  static constexpr std::uint32_t kNoSolution = 0xFFFFFFFF;

  virtual ~BObjectiveBounds() = default;
  BObjectiveBounds(const BObjectiveBounds&) = default;
  BObjectiveBounds& operator=(const BObjectiveBounds&) = default;

  const BModel& model() const noexcept { return *model_; }
  // +1 for primal bounds, -1 for dual bounds.
  std::int32_t sign() const noexcept { return sign_; }
  std::uint32_t objectiveCount() const noexcept { return static_cast<std::uint32_t>(values_.size()); }

  // Primal bounds: the infeasibility of the solution the values come from
  // (0 feasible, kNoSolution when there is none). Dual bounds: the number of
  // inconsistencies found; non-zero proves the model infeasible.
  std::uint32_t infeasibility() const noexcept { return infeasibility_; }
  void setInfeasibility(std::uint32_t count) noexcept { infeasibility_ = count; }

  // Whether objective i has an integer cell (boolean or integer objective).
  bool isIntObjective(std::uint32_t i) const;
  // +sign for a minimised objective, -sign for a maximised one: a value v is
  // better than w when effectiveSign * v < effectiveSign * w.
  std::int32_t effectiveSign(std::uint32_t i) const;

  // Raw cells, without conversion: intCell for an integer objective,
  // doubleCell for a double one.
  std::int64_t intCell(std::uint32_t i) const;
  double doubleCell(std::uint32_t i) const;

  // Every cell to the worst value of its objective: effectiveSign times
  // plus infinity (kIntPlusInfinity for an integer objective).
  void resetToInfinity();

  // Stores v; a double objective gets intBoundToDouble(v, effectiveSign).
  void setInt(std::uint32_t i, std::int64_t v);
  // Stores x; an integer objective gets x rounded towards the valid side
  // (ceilToInt64 when effectiveSign < 0, floorToInt64 otherwise).
  void setDouble(std::uint32_t i, double x);
  // The cell as a double (an integer cell through intBoundToDouble).
  double getDouble(std::uint32_t i) const;

  // Compares the stored value c of objective i with v or x: +1 when c is
  // better, -1 when the argument is better, 0 when they are equal (or both
  // undefined). An undefined value is worse than any defined one. For a
  // double objective compareInt rounds the cell as setDouble would.
  int compareInt(std::uint32_t i, std::int64_t v) const;
  int compareIntExact(std::uint32_t i, std::int64_t v) const;
  int compareDouble(std::uint32_t i, double x) const;
  int compareDoubleExact(std::uint32_t i, double x) const;

  // Tolerant comparison over the first `count` objectives: the smaller
  // infeasibility wins; two equal non-zero counts are equal; otherwise the
  // first objective that differs beyond the tolerance decides. +1 when this
  // is better, -1 when other is, 0 when equal.
  int compareObjectives(const BObjectiveBounds& other, std::uint32_t count) const;
  // compareObjectives over every objective, then, for feasible bounds that
  // tie, the exact values in objective order.
  int compare(const BObjectiveBounds& other) const;

  // Takes, objective by objective over the first `count`, the better of the
  // two cells (an undefined cell never replaces a defined one) and the
  // larger infeasibility count. Returns whether anything changed, including
  // the count leaving 0.
  bool improveWith(const BObjectiveBounds& other, std::uint32_t count);

  // The count followed by " infeas" (primal) or " inconsistencies" (dual)
  // when it is non-zero, else the values in objective order joined by ", ".
  std::string toString() const;

protected:
  // One cell per objective of `model` at this moment, reset to infinity.
  BObjectiveBounds(const BModel& model, std::int32_t sign, std::uint32_t infeasibility);

private:
  // The cell of integer objective i with a double cell rounded as setDouble.
  std::int64_t cellAsInt(std::uint32_t i) const;

  const BModel* model_;
  std::int32_t sign_;
  std::vector<std::uint64_t> values_;  // int64 or double bits, by objective type
  std::uint32_t infeasibility_;
};

// Objective values of the best known solution; a new record knows none
// (kNoSolution).
class BPrimalBounds : public BObjectiveBounds {
public:
  explicit BPrimalBounds(const BModel& model) : BObjectiveBounds(model, 1, kNoSolution) {}
};

// Proven limits on every objective; a new record has found no inconsistency.
class BDualBounds : public BObjectiveBounds {
public:
  explicit BDualBounds(const BModel& model) : BObjectiveBounds(model, -1, 0) {}
};

// The proof an exact vertex of a pure LP carries to the held solution
// (SolutionSlot::exactRowsBound), one entry per objective: the objective
// values of the point it is for, a safe bound of each objective over the
// exact rows, and the point's reach (SolutionSlot::reach: the best values
// a point the model accepts may show beside it by the rows' windows).
struct ExactRowsProof {
  std::vector<double> values;
  std::vector<double> exactBounds;
  std::vector<double> reach;
};

}  // namespace vorlan
