// The base of every local-search move: a pool element that changes scalar
// decisions of the evaluation context and then, once the search loop has
// judged the change, commits it or rolls it back.
//
// The helpers below are the only way moves write scalar decisions: they
// keep decisions inside their bounds and their value type, mark what they
// change for the commit engine, and draw every random number from the
// move's generator, so that a seed replays the same moves.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/MoveStatistics.h"

namespace vorlan {

class Dag;
class RandomGenerator;

class Move : public PoolElement {
public:
  // The move starts its first period with `initialRate` entries in the draw
  // list. `dag` and `random` must outlive it; `flag` is kept negated for
  // derived moves (negatedFlag).
  Move(int initialRate, Dag* dag, RandomGenerator* random, bool flag);

  std::string name() const override { return name_; }
  ModifierKind kind() const override { return ModifierKind::Move; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return suspendable_; }
  double ratio() const override { return 1.0; }
  double bonus() const override { return 1.0; }
  std::uint64_t minAttemptsToDecrease() const override { return 50; }
  std::uint64_t minAttemptsToSuspend() const override { return suspensionThreshold_; }
  // Records the outcome when `record` is set; rolls back on rejected and
  // infeasible, commits on accepted and improved, and leaves the context
  // alone on any other value.
  void onOutcome(MoveOutcome outcome, bool record) override;
  // "Move :<name>", then the period's improvements, acceptances,
  // rejections, infeasibles and attempts, one line each; flushes.
  void printStatistics(std::ostream& os) override;
  // Whether the search may repeat an improving change of this move in the
  // same direction (the negated constructor flag).
  bool isAmplifiable() const noexcept { return negatedFlag_; }

  // Scalar decision helpers; `decision` is a boolean, integer or float
  // decision of the context's model.
  //
  // Flips a boolean decision's tentative value, unless it is fixed.
  void flipBoolean(NodeIndex decision);
  // Boolean and integer decisions take x truncated toward zero (in the
  // integer value space) and clamped to their bounds ([0, 1] for booleans);
  // float decisions x clamped. Marks the decision only when its tentative
  // value changes. Ignores non-scalar nodes.
  void setValue(NodeIndex decision, double x);
  // A random change of a decision at or below the optimized priority level:
  // booleans flip, integers take a uniform value of their bounds (one
  // generator step below 2^32 values, none for a single value, two steps
  // for wider domains), and float values a uniform value within `ratio`
  // times their bound width of the committed value (a perturbation when the
  // width is infinite).
  void randomizeValue(NodeIndex decision, double ratio);
  // Adds a normal draw to a float decision's committed value: the standard
  // deviation is a quarter of `scale` times the bound width, or `scale`
  // when the width is infinite; the result is kept within the bounds.
  // Another decision is randomized instead (ratio 1).
  void perturbFloat(NodeIndex decision, double scale);

protected:
  Dag& dag() const noexcept { return *dag_; }
  RandomGenerator& random() const noexcept { return *random_; }
  // The negation of the constructor's flag.
  bool negatedFlag() const noexcept { return negatedFlag_; }

  std::string name_;  // set by the derived move, usually with makeMoveName
  bool suspendable_ = false;
  std::uint64_t suspensionThreshold_ = 0;

private:
  Dag* dag_;
  RandomGenerator* random_;
  MoveStatistics statistics_;
  bool negatedFlag_;
};

// "<k>-<base>", as in "2-Flip".
std::string makeMoveName(unsigned k, const std::string& base);
// "<k>-<x>-<base>" with x in the default stream format, as in "3-0.25-Swap".
std::string makeMoveNameWithParam(unsigned k, double x, const std::string& base);

}  // namespace vorlan
