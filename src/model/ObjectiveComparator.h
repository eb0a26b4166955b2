// Objective comparison for a solution or for a task's best bounds.
//
// Answers three questions over the current state (the objective values and
// infeasibility of a solution, or else the cells and count of primal
// bounds) and the dual bounds: the status of the current state, the gap of
// each objective, and whether a candidate is better than the current state.
// Gaps are relative (relativeDifference), so the tolerance is scale-free;
// objectives that both sides already solve within the tolerance count as
// ties, which keeps tasks from trading solutions that differ only in noise
// below the gap limit.
#pragma once

#include <cstdint>

namespace vorlan {

class BDualBounds;
struct ExactRowsProof;
class BModel;
class BObjectiveBounds;
class BPrimalBounds;
class BSolution;
enum class SolutionStatus : std::int32_t;  // defined with BSolution

// (x - y) / max(1, |x|, |y|): the signed difference relative to the larger
// magnitude, or to 1 near 0. +1 when x is +inf or y is -inf (both equal
// infinities included), -1 when x is -inf or y is +inf.
double relativeDifference(double x, double y) noexcept;

// Not owning: the bounds and the solution must outlive the comparator, and
// the model's objectives must not change while it is used. Every objective
// index is below the model's objective count, every `count` at most it.
class ObjectiveComparator {
public:
  // Without a solution the current state is `primal`, which is then
  // required; with one, `primal` may be null and the current state is read
  // from the solution (which evaluates what it needs on demand).
  ObjectiveComparator(const BPrimalBounds* primal, const BDualBounds& dual, BSolution* solution = nullptr);

  // The current value of objective i as a double; an integer value rounded
  // outward as a primal bound.
  double primalValue(std::uint32_t i) const;
  // The dual bound of objective i, never better than the current value.
  double boundValue(std::uint32_t i) const;
  // Relative gap between a value a and a bound b under direction sign c (+1
  // minimise, -1 maximise): 1 when either is NaN, 0 when the bound reaches
  // the value, else relativeDifference(c * a, c * b).
  static double gapBetween(double a, double b, std::int32_t c) noexcept;
  // +inf when the model is proven inconsistent or the current state is
  // infeasible; else the gap of the current value to boundValue.
  double gap(std::uint32_t i) const;
  // Inconsistent, Infeasible, Feasible (some objective's gap above
  // `tolerance`, and not proven on the exact rows) or Optimal.
  SolutionStatus status(double tolerance) const;
  // Whether a solution's objective i is the optimum of a pure LP's exact
  // rows under `tolerance` (its ExactRowsProof): the objective keeps the
  // value the proof is for, the proof's safe bound of the exact rows
  // closes the gap on it, and the dual bound, proven under the rows'
  // windows, exceeds it by no more than the point's reach (what those
  // windows allow a point beside it) within `tolerance`. In `maximize x,
  // x + 1000 <= 1001.5` the vertex 1.5 is published, the bound stays
  // 1.502 (the model accepts x = 1.502), and the vertex is optimal. False
  // for primal bounds without a solution.
  bool provenOnExactRows(std::uint32_t i, double tolerance) const;
  // The same test for objective i of `proof` at the value it names, `dual`
  // the dual bound, `c` the direction (+1 minimise, -1 maximise): what a
  // gap monitor, which holds no solution, asks of the held point's proof.
  static bool closedOnExactRows(const ExactRowsProof& proof, std::uint32_t i, double dual, std::int32_t c,
                                double tolerance) noexcept;

  // Whether the primal bound of objective i is at least as good as the
  // objective's threshold (false when the primal bounds come from an
  // infeasible solution). Requires primal bounds.
  bool thresholdReached(std::uint32_t i) const;
  // Whether the current state is feasible, the model not proven
  // inconsistent, and each of the first `count` objectives is within
  // `tolerance` or has reached its threshold.
  bool allObjectivesDone(std::uint32_t count, double tolerance) const;

  // The better of a and b for objective i (b on ties, and b whenever the
  // current state is infeasible).
  std::int64_t betterInt(std::int64_t a, std::int64_t b, std::uint32_t i) const;
  double betterDouble(double a, double b, std::uint32_t i) const;

  // Compares the candidate `other` with the current state over the first
  // `count` objectives: +1 when the current state is better, -1 when the
  // candidate is, 0 when they count as equal. Infeasibility counts decide
  // first; then objectives solved within `tolerance` by both are ties, and
  // the first objective open on either side decides: by reaching the
  // tolerance, then by value within 1e-6, then by exact value.
  int compareBounds(const BObjectiveBounds& other, std::uint32_t count, double tolerance) const;

private:
  const BModel& model() const noexcept;
  // +1 for a minimised objective, -1 for a maximised one.
  std::int32_t direction(std::uint32_t i) const;
  std::uint32_t currentInfeasibility() const;
  // The current raw value of integer objective i.
  std::int64_t currentInt(std::uint32_t i) const;
  bool isIntObjective(std::uint32_t i) const;

  const BPrimalBounds* primal_;  // may be null when solution_ is set
  const BDualBounds* dual_;
  BSolution* solution_;  // null: the current state is primal_
};

}  // namespace vorlan
