// Everything that changes the current solution of a local search is a
// Modifier: a move, a sequence of move stages, an initializer or a
// repairer. The search loop applies a modifier to the evaluation context,
// judges the resulting state and hands the outcome back to the modifier,
// which then commits or rolls back.
//
// Moves and sequences are PoolElements: they live in a Pool, carry attempt
// statistics and expose the parameters from which the adaptive selector
// computes their share of the draws.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vorlan {

class HeuristicPulsar;
struct MoveStatistics;

enum class ModifierKind : std::uint8_t {
  Move = 0,
  Sequence = 1,
  Initializer = 2,
  Repairer = 3,
};

// What the search loop made of an applied modifier. Values outside 0..3
// change nothing but the attempt count.
enum class MoveOutcome : int {
  Rejected = 0,    // feasible, evaluated, not accepted
  Infeasible = 1,  // infeasible, or the modifier was not applicable
  Accepted = 2,    // accepted without improvement
  Improved = 3,    // improved (and accepted)
};

// True for the outcomes that keep the change (accepted, improved).
constexpr bool keepsChange(MoveOutcome outcome) noexcept {
  return outcome == MoveOutcome::Accepted || outcome == MoveOutcome::Improved;
}
// True for the outcomes that discard the change (rejected, infeasible).
constexpr bool discardsChange(MoveOutcome outcome) noexcept {
  return outcome == MoveOutcome::Rejected || outcome == MoveOutcome::Infeasible;
}

class Modifier {
public:
  virtual ~Modifier() = default;
  // Performs the change on the evaluation context; true when something
  // changed. Long computations call `pulsar` to let the search tick and to
  // be interrupted.
  virtual bool apply(HeuristicPulsar* pulsar) = 0;
  virtual std::string name() const = 0;
  virtual ModifierKind kind() const = 0;
};

// The element type of a Pool.
class PoolElement : public Modifier {
public:
  // Closes the statistics period (see MoveStatistics::resetPeriod).
  virtual void resetPeriod() = 0;
  virtual MoveStatistics& statistics() = 0;
  virtual bool isSuspendable() const = 0;
  // Cost ratio: below 0.99 the element counts as slow.
  virtual double ratio() const = 0;
  // Multiplier of the element's quality.
  virtual double bonus() const = 0;
  // Period attempts needed before the selector may lower the rate.
  virtual std::uint64_t minAttemptsToDecrease() const = 0;
  // Period attempts needed before the selector may suspend the element.
  virtual std::uint64_t minAttemptsToSuspend() const = 0;
  // Records the outcome in the statistics when `record` is set, then
  // commits or rolls back the change by outcome.
  virtual void onOutcome(MoveOutcome outcome, bool record) = 0;
  // Writes the element's statistics lines.
  virtual void printStatistics(std::ostream& os) = 0;
  // What tells the element apart from another of the same name in the
  // printed move table ("strict=1" for the strict instance of a float
  // direction or propagation move); empty for the others.
  virtual std::string tableTag() const { return {}; }
};

}  // namespace vorlan
