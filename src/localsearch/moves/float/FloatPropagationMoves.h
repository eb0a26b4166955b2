// Moves that follow linear relations between float decisions through the
// float expressions and the float comparisons they feed.
//
// FloatDeltaPropagator works on a linear reading of the float part of the
// kernel model. A node's delta is its change per unit step. A delta spreads
// to the parents of a node through float sums (sum: 1, scalar_sum: the
// operand's coefficient) and float products of at most one operand (their
// constant factor), and into double_eq, double_geq and double_leq, whose
// delta is the change of their gap (first operand minus second operand);
// other kinds stop it. The other way, a breadth-first search downwards
// finds a float decision whose change gives a wanted delta at a node.
//
// Two layers of deltas are kept: the direction of the move and the trial
// of one repair step. A move builds a direction, repairs every comparison
// the direction would break by combining trials into it, then takes the
// largest step along the direction that keeps decisions in their bounds
// and comparisons unbroken.
//
//   MoveFloatPropagation   starts from one float decision;
//   MoveFloatPropagation2  starts from a float comparison and moves a float
//                          decision that changes its gap;
//   MoveFloatTight         makes one side of a float comparison equal to
//                          the other side's value through targeting.
//
// Tolerances: "about equal" is approxEqual within 1e-6; the comparison
// margin is 2e-6. A node is admissible when its priority level is at most
// the optimized one. Every attempt only writes tentative values; the search
// loop judges it and Move::onOutcome commits or rolls back.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveStructure;
class Dag;
class TargetingManager;

// A decision found by FloatDeltaPropagator::findDecision and the delta it
// must take.
struct FloatPropagationCandidate {
  NodeIndex decision = 0;
  double delta = 0;
};

class FloatDeltaPropagator {
public:
  // Which layer of deltas an operation writes.
  enum class Layer : std::uint8_t { Direction, Trial };

  static constexpr double kTolerance = 1e-6;
  static constexpr double kMargin = 2e-6;
  // Operands of one sum queued by a search, and accepted candidates that
  // end a search.
  static constexpr std::uint32_t kMaxSumOperands = 50;
  static constexpr std::uint32_t kMaxCandidates = 200;
  // Repair steps that do not reduce the violated comparisons before the
  // repair gives up.
  static constexpr std::uint32_t kMaxStalls = 20;

  // Every vector and set is sized to the model's nodes. `structure` and
  // `targeting` must outlive the propagator.
  FloatDeltaPropagator(BasicMoveStructure& structure, TargetingManager& targeting);
  FloatDeltaPropagator(const FloatDeltaPropagator&) = delete;
  FloatDeltaPropagator& operator=(const FloatDeltaPropagator&) = delete;

  BasicMoveStructure& structure() const noexcept { return *structure_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  Dag& dag() const noexcept;
  RandomGenerator& random() const noexcept;

  // Adds x to the node's entry of the layer unless x is about 0; the
  // layer's set holds the node exactly while its entry is not about 0. A
  // constraint node is appended to the touched list.
  void addDelta(NodeIndex node, double x, Layer layer);
  // Adds x to the node's pending entry.
  void addPending(NodeIndex node, double x);
  // Spreads the pending deltas upwards into the layer, smallest rank first,
  // through the parents at the optimized priority level.
  void propagate(Layer layer);
  // addDelta into the direction, then propagate it from the decision.
  void addAndPropagate(NodeIndex decision, double x);
  // A float decision that can move by the delta that gives `node` the delta
  // x, found breadth-first; the smallest |delta| among at most 200 accepted
  // candidates, or (strict) a deeper one. None when the search finds none.
  std::optional<FloatPropagationCandidate> findDecision(NodeIndex node, double x, bool strict);
  // Sorts the touched comparisons into violated or not, then empties the
  // touched list. In strict mode any comparison outside the start set with
  // a non-zero direction is violated; otherwise a comparison is violated
  // when its direction moves its gap across its limit from within the
  // margin (or from beyond it).
  void checkTouched(bool strict);
  // Repairs the violated comparisons, hardest first (smallest rank); true
  // when none is left. Ends after 20 steps that did not reduce them.
  bool repair(bool strict);
  // Scales the trial so that it cancels the direction of comparison c and
  // adds it to the direction; false (trial dropped) when either delta of c
  // is about 0.
  bool combineTrial(NodeIndex c, bool strict);
  // The largest step along the direction: bounded by the bounds of its
  // decisions and by the step at which a comparison's gap, moving towards
  // zero, reaches it (a gap at zero blocks the side of its limit); 0 when a
  // member is inadmissible, NaN when some allowance is NaN.
  double ratioTest() const;
  // Sets every decision of the direction to its committed value plus the
  // step times its delta; false when the step is about 0, NaN or infinite,
  // or nothing changed.
  bool applyDirection(Move& move);
  // Empties the start set, the direction, the trial, the violated set and
  // the pending and touched lists.
  void clear();

  // The comparisons a move started from; strict mode lets them change.
  void addStart(NodeIndex comparison) { startSet_.insert(comparison); }
  const std::set<NodeIndex>& startSet() const noexcept { return startSet_; }
  double direction(NodeIndex node) const noexcept { return direction_[node]; }
  double trial(NodeIndex node) const noexcept { return trial_[node]; }
  const IndexedPermutation& directionSet() const noexcept { return directionSet_; }
  const IndexedPermutation& trialSet() const noexcept { return trialSet_; }
  const IndexedPermutation& violated() const noexcept { return violated_; }
  const std::vector<NodeIndex>& touched() const noexcept { return touched_; }
  bool hasPending() const noexcept { return !pending_.empty(); }

  bool isAdmissible(NodeIndex node) const;

private:
  struct RankOrder {
    const KernelDag* kernel;
    bool operator()(NodeIndex a, NodeIndex b) const;
  };
  struct QueueEntry {
    NodeIndex node;
    double delta;
    std::uint32_t depth;
  };

  void enqueue(NodeIndex node, double delta, std::uint32_t depth);
  void dropQueue();
  void evaluateCandidate(NodeIndex node, double delta, std::uint32_t depth, bool strict);
  bool canMove(NodeIndex decision, double delta) const;
  void setViolated(NodeIndex node, bool violated);
  void zeroLayer(Layer layer);

  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
  std::vector<double> trial_;
  std::vector<double> direction_;
  std::vector<NodeIndex> touched_;
  std::vector<bool> queued_;
  std::deque<QueueEntry> queue_;
  std::map<NodeIndex, double, RankOrder> pending_;
  IndexedPermutation violated_;
  IndexedPermutation directionSet_;
  IndexedPermutation trialSet_;
  std::uint32_t candidates_ = 0;
  double bestDelta_;
  std::uint32_t bestDecision_ = static_cast<std::uint32_t>(-1);
  std::uint32_t bestDepth_ = 0;
  std::set<NodeIndex> startSet_;
};

// What both propagation moves share: the propagator (not owned), the
// targeting rate and the strict flag; ratio 0.1, and onOutcome clears the
// propagator after Move::onOutcome.
class FloatPropagationMoveBase : public Move {
public:
  double ratio() const override { return 0.1; }
  void onOutcome(MoveOutcome outcome, bool record) override;
  FloatDeltaPropagator& propagator() const noexcept { return *propagator_; }
  std::uint32_t targetingRate() const noexcept { return rate_; }
  bool strict() const noexcept { return strict_ != 0; }
  // Both instances of a propagation move carry its name: the table shows
  // the flag.
  std::string tableTag() const override { return strict_ != 0 ? "strict=1" : "strict=0"; }

protected:
  FloatPropagationMoveBase(int copyCount, FloatDeltaPropagator& propagator, std::uint32_t rate, bool strict,
                           const char* name);

private:
  FloatDeltaPropagator* propagator_;
  std::uint32_t rate_;
  std::uint8_t strict_;
};

class MoveFloatPropagation final : public FloatPropagationMoveBase {
public:
  // Named "MoveFloatPropagation"; base flag 0.
  MoveFloatPropagation(int copyCount, FloatDeltaPropagator& propagator, std::uint32_t rate, bool strict);
  // One float decision (targeted in rate percent of the attempts, else
  // drawn) moved upwards from its lower bound, downwards from its upper
  // bound, else in a drawn direction; then repaired and stepped.
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveFloatPropagation2 final : public FloatPropagationMoveBase {
public:
  // Named "MoveFloatPropagation2"; base flag 0. The rate is not read.
  MoveFloatPropagation2(int copyCount, FloatDeltaPropagator& propagator, std::uint32_t rate, bool strict);
  // A drawn float comparison's gap moved up or down by a float decision
  // below it; then repaired and stepped.
  bool apply(HeuristicPulsar* pulsar) override;
};

class MoveFloatTight final : public Move {
public:
  // Named "MoveFloatTight"; base flag 0. `structure` and `targeting` must
  // outlive the move.
  MoveFloatTight(int copyCount, std::uint32_t rate, BasicMoveStructure& structure, TargetingManager& targeting);
  // A float comparison (in rate percent of the attempts the last
  // double comparison met among the violated constraints, scanned from a
  // drawn position) has one side, drawn, set to the other side's value by
  // the decision the targeting context finds. False when the sides are
  // about equal, the side is fixed, or nothing changes.
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t targetingRate() const noexcept { return rate_; }

private:
  std::uint32_t rate_;
  BasicMoveStructure* structure_;
  TargetingManager* targeting_;
};

}  // namespace vorlan
