// Amplification of improving changes: right after an improving move (or
// sequence) is committed, the search tries to go further the same way.
//
// The change of the numeric decisions is the direction; the committed point
// after the improvement is factor 1 of it. The factor doubles while each
// step improves (2, 4, 8, ... of the direction from the point before the
// improvement), then a short bisection between the last two factors refines
// it. Every step is evaluated like a move and kept only when it strictly
// improves the violation measure or, on a feasible state, the objectives up
// to the target one: an amplification never degrades and never wanders on
// a plateau. Integer decisions are rounded, so a fractional factor still
// lands on integer values.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Dag;
class Heuristic;

// The change of the integer and float decisions made by one improvement.
// Invariant: scalarDecisions and scalarDeltas have the same length.
struct AmplifyDirection {
  std::vector<NodeIndex> scalarDecisions;
  std::vector<double> scalarDeltas;  // change of each decision, in its units

  bool empty() const noexcept { return scalarDecisions.empty(); }
  void clear() noexcept {
    scalarDecisions.clear();
    scalarDeltas.clear();
  }
  void add(NodeIndex decision, double delta) {
    scalarDecisions.push_back(decision);
    scalarDeltas.push_back(delta);
  }
};

// Appends the pending move's changes (tentative - committed) of every
// modified integer or float decision; booleans and collections add nothing.
void recordMoveDirection(const Dag& dag, AmplifyDirection& direction);

// Appends the changes (committed now - value before) of the integer and
// float decisions recorded by the context's current transaction; nothing
// when the current layer is no transaction.
void recordTransactionDirection(const Dag& dag, AmplifyDirection& direction);

// Moves every decision of the direction to committed + factor x delta
// (floats clamped to their bounds, nothing for NaN; integers rounded to the
// nearest, clamped) and evaluates. Commits and returns true when the
// violation measure gets better or, with equal measures on a feasible state
// and an optimized priority above 0, when the first objective of 0 ..
// targetObjective that changes gets significantly better; rolls back and
// returns false otherwise (everything equal included).
bool amplifyStep(Dag& dag, const AmplifyDirection& direction, double factor, std::uint32_t targetObjective);

// The factor search over absolute factors, the current one starting at 1:
// `step(s)` tries the move by s from the current factor and says whether it
// was kept. Doubles the factor while steps succeed, then bisects while the
// bracket is wider than 1e-4 (relative) and at most five steps (counting
// from 1, one per kept doubling and one per bisection round) were made.
// Returns the final factor; 1 means nothing was kept.
template <class Step>
double searchAmplifyFactor(Step&& step) {
  double current = 1;
  double low = 0;
  double high = 2;
  int count = 1;
  while (step(high - current)) {
    low = current;
    ++count;
    current = high;
    high = 2 * high;
    if (std::isinf(current)) {
      low = current;
      break;
    }
  }
  while (!approxEqual(high, low, 1e-4) && count <= 5) {
    const double up = (high + current) / 2;
    const double down = (low + current) / 2;
    ++count;
    if (step(up - current)) {
      low = current;
      current = up;
    } else if (step(down - current)) {
      high = current;
      current = down;
    } else {
      low = down;
      high = up;
    }
  }
  return current;
}

// Repeats the committed direction by searchAmplifyFactor; true when some
// step was kept.
bool amplify(Dag& dag, const AmplifyDirection& direction, std::uint32_t targetObjective);

// The strategy that amplifies every improving amplifiable move and every
// improving sequence (sequences are always amplifiable). It decides nothing
// but priority changes (standard answer) and prints nothing.
class AmplifyStrategy final : public HeuristicStrategy {
public:
  // Both must outlive the strategy.
  AmplifyStrategy(Heuristic& heuristic, Dag& dag) : heuristic_(heuristic), dag_(dag) {}

  void startIteration() override { direction_.clear(); }
  void onMoveDecided(Move& move, MoveOutcome outcome) override;
  void onSequenceDecided(PoolElement& sequence, MoveOutcome outcome) override;
  void afterMove(Move& move, MoveOutcome outcome) override;
  void afterSequence(PoolElement& sequence, MoveOutcome outcome) override;
  void afterInitializer(Initializer& initializer, MoveOutcome outcome) override;
  void afterRepair(MoveOutcome outcome) override;
  bool decidePriorityChange(std::uint32_t, std::uint32_t, PriorityAnswer& answer) override {
    return standardPriorityAnswer(answer);
  }

  const AmplifyDirection& direction() const noexcept { return direction_; }

private:
  // Amplifies a non-empty direction, then traces the reached objectives
  // at `traceLevel`.
  void amplifyAndTrace(std::int32_t traceLevel);

  Heuristic& heuristic_;
  Dag& dag_;
  AmplifyDirection direction_;
};

}  // namespace vorlan
