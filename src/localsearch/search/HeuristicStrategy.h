// The acceptance policy of the search loop, split into small strategies.
//
// The loop never judges an attempt itself: it asks its ordered list of
// strategies, and the first one whose decide operation reports that it
// handled the case gives the outcome; later strategies are not asked, and
// an attempt nobody handles is rejected. Every strategy is notified around
// every attempt whatever the decision (before, on-decided, after), so a
// strategy that never decides may still keep statistics or change the
// context between iterations.
//
// Shared conventions of the deciding strategies (helpers in
// StrategySupport.h):
// - a strategy that needs tentative values asks the context to evaluate up
//   to a level, stopping at the first violation exactly when the committed
//   solution violates nothing; a failed evaluation is answered "infeasible";
// - level 0 holds the constraints, objective i sits at level i + 1 (capped
//   at the model's highest level);
// - a move is compared with the committed values; a sequence, an
//   initializer or the repair phase, whose changes are already committed
//   into a transaction pushed on the context, with the snapshot saved in
//   the layer below the current one. A sequence is never re-evaluated.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "localsearch/moves/Modifier.h"

namespace vorlan {

class Initializer;
class LoadableSolution;
class Move;

// What a decide operation is judging.
enum class AttemptKind : std::uint8_t { Move, Sequence, Initializer, Repair };

// Answers of decidePriorityChange.
enum class PriorityAnswer : std::int32_t {
  ChangeAndReload = 0,  // change the level and reload the best solution
  ChangeOnly = 1,       // change the level only (the loop's initial answer)
  Keep = 2,             // keep the current level
};

class HeuristicStrategy {
public:
  virtual ~HeuristicStrategy() = default;

  // At the start of every run of the loop.
  virtual void startRun() {}
  // At the start of every main-loop iteration and of every initializer pass.
  virtual void startIteration() {}

  // Decide operations: true when the strategy handled the case, the outcome
  // then being written to `outcome`. Called after the modifier changed the
  // context and before the commit or rollback. A sequence is a pool
  // element of kind Sequence.
  virtual bool decideMove(Move& /*move*/, MoveOutcome& /*outcome*/) { return false; }
  virtual bool decideSequence(PoolElement& /*sequence*/, MoveOutcome& /*outcome*/) { return false; }
  virtual bool decideInitializer(Initializer& /*initializer*/, MoveOutcome& /*outcome*/) { return false; }
  virtual bool decideRepair(MoveOutcome& /*outcome*/) { return false; }
  // The loop wants to change the optimized priority from `current` to
  // `next`; `answer` holds the answer so far (ChangeOnly at first).
  virtual bool decidePriorityChange(std::uint32_t /*current*/, std::uint32_t /*next*/, PriorityAnswer& /*answer*/) {
    return false;
  }

  // After the decision, before the commit or rollback.
  virtual void onMoveDecided(Move& /*move*/, MoveOutcome /*outcome*/) {}
  virtual void onSequenceDecided(PoolElement& /*sequence*/, MoveOutcome /*outcome*/) {}
  virtual void onInitializerDecided(Initializer& /*initializer*/, MoveOutcome /*outcome*/) {}
  virtual void onRepairDecided(MoveOutcome /*outcome*/) {}

  // Before a move is applied.
  virtual void beforeMove(Move& /*move*/) {}
  // After the commit or rollback.
  virtual void afterMove(Move& /*move*/, MoveOutcome /*outcome*/) {}
  virtual void afterSequence(PoolElement& /*sequence*/, MoveOutcome /*outcome*/) {}
  virtual void afterInitializer(Initializer& /*initializer*/, MoveOutcome /*outcome*/) {}
  virtual void afterRepair(MoveOutcome /*outcome*/) {}

  // At the end of every run.
  virtual void endRun() {}
  // The strategy's own lines of the loop's report.
  virtual void print(std::ostream& /*os*/) {}
  // A better solution received from elsewhere is about to be loaded; any
  // false answer of acceptSolution stops the load.
  virtual void offerSolution(LoadableSolution& /*solution*/) {}
  virtual bool acceptSolution(LoadableSolution& /*solution*/) { return true; }

protected:
  // The answer of most strategies to a priority change: change the level
  // and reload the best solution, handled.
  static bool standardPriorityAnswer(PriorityAnswer& answer) noexcept {
    answer = PriorityAnswer::ChangeAndReload;
    return true;
  }
};

// A strategy that judges the four kinds of attempt by one rule: the four
// decide operations forward to decide(kind, outcome), and a priority change
// gets the standard answer.
class AttemptDecidingStrategy : public HeuristicStrategy {
public:
  bool decideMove(Move& /*move*/, MoveOutcome& outcome) final { return decide(AttemptKind::Move, outcome); }
  bool decideSequence(PoolElement& /*sequence*/, MoveOutcome& outcome) final {
    return decide(AttemptKind::Sequence, outcome);
  }
  bool decideInitializer(Initializer& /*initializer*/, MoveOutcome& outcome) final {
    return decide(AttemptKind::Initializer, outcome);
  }
  bool decideRepair(MoveOutcome& outcome) final { return decide(AttemptKind::Repair, outcome); }
  bool decidePriorityChange(std::uint32_t /*current*/, std::uint32_t /*next*/, PriorityAnswer& answer) override {
    return standardPriorityAnswer(answer);
  }

protected:
  virtual bool decide(AttemptKind kind, MoveOutcome& outcome) = 0;
};

}  // namespace vorlan
