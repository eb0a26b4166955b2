// Dual reductions of a factored model: the lock code of every variable
// (which direction of change every row, relation and the objective
// tolerate) and the pass that fixes a variable at the bound all of them
// prefer.
//
// Lock codes: kLockedDown (0) every occurrence gains when the variable
// increases, kLockedUp (1) when it decreases, kNoLock (2) the variable
// occurs nowhere, kLockedBoth (3) neither direction is free. An occurrence
// in a linear or quadratic equality, in any relation, or in a quadratic
// term of a quadratic inequality locks both ways: those are never free of
// one direction for certain. A linear term of an inequality f <= 0 locks
// upward for a positive coefficient and downward for a negative one; the
// objective (minimised) locks upward when its partial derivative is >= 0
// over the box, downward when it is <= 0 there, both ways when its sign
// changes, and not at all when it is 0 over the box.
//
// Fixing a variable whose code is kLockedUp at its lower bound (kLockedDown
// at its upper bound) keeps an optimal solution: moving that variable of
// any solution to the bound keeps every row satisfied and does not raise
// the objective. The derivative ranges are rounded outward.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class FactoredModel;

class VariableLockAnalysis {
public:
  static constexpr std::uint16_t kLockedDown = 0;
  static constexpr std::uint16_t kLockedUp = 1;
  static constexpr std::uint16_t kNoLock = 2;
  static constexpr std::uint16_t kLockedBoth = 3;

  // Over a model that must outlive it.
  explicit VariableLockAnalysis(const FactoredModel& model) : model_(&model) {}

  // Recomputes every code from the rows, the relations, the objective and
  // the current box (the model's indexes must be current); a variable
  // whose code differs from the last computation is queued.
  void compute();
  // Empties the queue and clears the membership bits.
  void drainQueue();

  std::vector<std::uint16_t> codes;
  std::vector<std::uint64_t> queue;
  std::vector<bool> queued;

private:
  const FactoredModel* model_;
};

class DualTighteningStructure {
public:
  // Over a model that must outlive it.
  explicit DualTighteningStructure(FactoredModel& model) : model_(&model), locks_(model) {}

  // One pass: compute and drain the locks, fix every unfixed variable of
  // code kLockedUp at its lower bound and of code kLockedDown at its upper
  // bound when that bound is finite (of magnitude 4.5e15 or more only when
  // dbbtLevel is above 2), then propagate when something was fixed.
  // `fixed` is the number of variables fixed.
  void run();

  const VariableLockAnalysis& locks() const noexcept { return locks_; }

  std::uint64_t fixed = 0;

private:
  FactoredModel* model_;
  VariableLockAnalysis locks_;
};

}  // namespace vorlan
