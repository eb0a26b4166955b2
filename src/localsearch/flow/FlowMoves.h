// Large-neighbourhood moves over a detected min-cost-flow sub-model.
//
// The flow part of the model is treated as a min-cost-flow problem and
// re-optimised by the network simplex; the resulting arc flows are written
// back into the float and boolean decisions as tentative values
// (DetectedFlow::writeBack), and the search loop judges the change as for
// any move.
//
//   MoveFlowResidual  a min-cost circulation on the residual graph of the
//                     current arc flows;
//   MoveFlowRelaxed   decides some booleans first (a boolean swap or flip,
//                     random fixing, or none), then solves the whole flow
//                     with the arcs of the switched-off booleans closed;
//   MoveFlowDiving    solves the flow again and again, switching booleans
//                     on one at a time until every cardinality group
//                     (sumBool) holds.
//
// Every move of one task shares one FlowMoveStructure: the two networks are
// built once and each attempt only changes arc bounds and costs, so that
// the simplex restarts from its previous tree. No move throws on its own:
// every failure makes apply return false; the search's interruption, raised
// by the pulsar inside the simplex, passes through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "algorithms/NetworkSimplex.h"
#include "localsearch/moves/scalar/BooleanMoves.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BasicMoveStructure;
class Dag;
class HeuristicPulsar;
class RandomGenerator;
class TargetingManager;
struct DetectedFlow;

// The decided part of the flow's booleans: each is on, off or free
// (kFlowBoolOn, kFlowBoolOff, kFlowBoolFree), the arcs of off booleans are
// closed, and each sumBool counts its booleans that are on.
class FlowBoolState {
public:
  explicit FlowBoolState(const DetectedFlow& flow);

  // Every boolean free, no arc closed, every count 0.
  void reset();
  // Off, with every arc of the boolean closed.
  void switchOff(std::uint32_t b);
  // Already on: true; off: false. A free boolean whose sumBools have no
  // room left is refused (false, nothing changes); otherwise it is on, its
  // sumBools count it, and a sumBool that becomes full switches its free
  // members off.
  bool switchOn(std::uint32_t b);
  // Reset, then the forced-true booleans on and the forced-false ones off;
  // false when they conflict.
  bool applyForced();
  // applyForced, then every flow boolean that the current move modified is
  // fixed to its tentative value; false on a conflict.
  bool fixModified(const Dag& dag);
  // applyForced, then each boolean is left free with a chance of
  // (ratio + 1) in 100 (always above 99) and fixed to its tentative value
  // otherwise; false on a conflict.
  bool fixRandom(const Dag& dag, RandomGenerator& rng, std::int32_t ratio);

  std::span<const std::int32_t> states() const noexcept { return state_; }
  std::int32_t state(std::uint32_t b) const { return state_[b]; }
  bool isClosed(std::uint32_t arc) const { return closed_[arc] != 0; }
  double count(std::uint32_t sumBool) const { return count_[sumBool]; }

private:
  // Fixes boolean b to its tentative value: 1 switches it on, another value
  // switches a free one off and refuses an on one.
  bool fixToTentative(const Dag& dag, std::uint32_t b);

  const DetectedFlow* flow_;
  std::vector<std::int32_t> state_;  // per boolean
  std::vector<std::uint8_t> closed_;  // per arc
  std::vector<double> count_;  // per sumBool
};

// The whole flow network: network node i is flow node i (its demand), network
// arc i is flow arc i with bounds [0, capacity] and its arc cost.
class RelaxedFlowNetwork {
public:
  explicit RelaxedFlowNetwork(const DetectedFlow& flow);

  // Closed arcs get bounds [0, 0] and cost 0, open ones [0, capacity] and
  // their arc cost.
  void setCapacities(const FlowBoolState& boolState);
  // Adds the cost of every free boolean (|cost| >= 1e-6) to each of its
  // arcs, per unit of capacity when `normalised` (and the capacity exceeds
  // 1e-6).
  void addBoolCosts(bool normalised, const FlowBoolState& boolState);
  // Every arc cost an integer in [0, 999] drawn from `rng`, arc by arc.
  void setRandomCosts(RandomGenerator& rng);
  // False when the simplex ends other than optimal or a flow is not finite;
  // the flows are then stale.
  bool solve(NetworkSimplex::Callback* callback);

  const std::vector<double>& flows() const noexcept { return flows_; }
  bool flowsValid() const noexcept { return flowsValid_; }
  const NetworkSimplex& simplex() const noexcept { return simplex_; }

private:
  const DetectedFlow* flow_;
  bool flowsValid_ = false;
  std::vector<double> flows_;  // per flow arc
  NetworkSimplex simplex_;
};

// The residual graph of the current arc flows: per flow arc a forward arc
// (room left) and a backward arc (flow that may be taken off), over nodes of
// demand 0, so that the simplex finds an improving circulation.
class ResidualFlowNetwork {
public:
  // Cost flags of setUp.
  static constexpr std::uint32_t kArcCosts = 1;
  static constexpr std::uint32_t kBoolCosts = 2;
  static constexpr std::uint32_t kNormalisedBoolCosts = 4;

  explicit ResidualFlowNetwork(const DetectedFlow& flow);

  // Reads the committed flows and sets the residual bounds and costs; the
  // arcs of closed booleans are forced empty. False when the committed
  // solution is no flow of the network (a value the arcs cannot carry, a
  // flow above its capacity or below 0).
  bool setUp(const Dag& dag, std::uint32_t costFlags, const FlowBoolState& boolState);
  // Runs the simplex; on success the new flows are the committed ones plus
  // the circulation. False when the simplex ends other than optimal or a
  // flow is not finite.
  bool solve(NetworkSimplex::Callback* callback);

  const std::vector<double>& newFlows() const noexcept { return newFlows_; }
  const std::vector<double>& dagFlow() const noexcept { return dagFlow_; }
  const NetworkSimplex& simplex() const noexcept { return simplex_; }

private:
  const DetectedFlow* flow_;
  std::vector<double> newFlows_;  // per flow arc
  std::vector<double> dagFlow_;  // per flow arc
  // Network arcs of flow arc i: 2i forward, 2i + 1 backward.
  static std::uint32_t forwardId(std::uint32_t i) noexcept { return 2 * i; }
  static std::uint32_t backwardId(std::uint32_t i) noexcept { return 2 * i + 1; }
  // Per flow arc, reused by setUp: the residual costs and capacities.
  std::vector<double> forwardCost_;
  std::vector<double> backwardCost_;
  std::vector<double> forwardUpper_;
  std::vector<double> backwardUpper_;
  NetworkSimplex simplex_;
};

// What the flow moves of one task share. `flow` must outlive it.
struct FlowMoveStructure {
  // Builds both networks and the boolean state (reset).
  explicit FlowMoveStructure(const DetectedFlow& flow);

  const DetectedFlow* flow;
  RelaxedFlowNetwork relaxed;
  ResidualFlowNetwork residual;
  FlowBoolState boolState;
};

// Lets the search tick during the simplex: every pivot pulses the pulsar
// (null: nothing) and never stops the run.
class MoveFlowCallback final : public NetworkSimplex::Callback {
public:
  explicit MoveFlowCallback(HeuristicPulsar* pulsar) : pulsar_(pulsar) {}
  bool onPivot() override;

private:
  HeuristicPulsar* pulsar_;
};

// "flowRes" + cost suffix ("_Arc", "_ArcBool", "_ArcBoolNorm", "_Bool",
// "_BoolNorm") + boolean suffix ("_ratio", "_none"); a value outside a
// table adds nothing.
std::string flowResidualMoveName(std::int32_t costMode, std::int32_t boolMode);
// "flow" + cost suffix ("_Arc", "_Bool", "_BoolNorm", "_Random") + boolean
// suffix ("_swap", "_flip", "_ratio", "_none").
std::string flowRelaxedMoveName(std::int32_t costMode, std::int32_t boolMode);
// "flowDive" + cost suffix ("_Arc", "_Bool", "_BoolNorm") + "_Mv" + "_Cb".
std::string flowDivingMoveName(std::int32_t costMode, bool mostViolated, bool cheapestFirst);

class MoveFlowResidual final : public Move {
public:
  // Cost modes: 0 arc costs; 1 arc and boolean costs; 2 arc costs and
  // boolean costs per unit of capacity; 3 boolean costs; 4 boolean costs per
  // unit. Boolean modes: 0 random fixing at `ratio`, 1 only the forced
  // booleans. Not amplifiable.
  MoveFlowResidual(int copies, Dag& dag, RandomGenerator& random, FlowMoveStructure& structure,
                   std::int32_t costMode, std::int32_t boolMode, std::int32_t ratio);

  // False when the committed solution violates a constraint, when the
  // booleans conflict (mode 0), when the committed solution is no flow of the
  // network, or when the simplex fails. Else writes the committed flows
  // plus the optimal circulation.
  bool apply(HeuristicPulsar* pulsar) override;

  std::int32_t costMode() const noexcept { return costMode_; }
  std::int32_t boolMode() const noexcept { return boolMode_; }
  std::int32_t flowRatio() const noexcept { return ratio_; }

private:
  FlowMoveStructure* structure_;
  std::int32_t costMode_;
  std::int32_t boolMode_;
  std::int32_t ratio_;
};

class MoveFlowRelaxed final : public Move {
public:
  // The boolean part is a k-swap (mode 0) or a k-flip (mode 1) over the
  // structure's booleans with the targeting rate (which must not exceed
  // 100: KernelError "Targeting rate must be smaller than 100."), random
  // fixing at `ratio` (mode 2) or only the forced booleans (mode 3). Cost
  // modes: 0 arc costs; 1 arc costs plus boolean costs; 2 plus boolean
  // costs per unit of capacity; 3 random costs. Not amplifiable.
  MoveFlowRelaxed(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& basic,
                  TargetingManager& targeting, std::int32_t ratio, FlowMoveStructure& structure,
                  std::int32_t costMode, std::int32_t boolMode);

  // False when the boolean part makes no change (modes 0 and 1), when the
  // booleans conflict, or when the flow has no optimum with the closed arcs.
  bool apply(HeuristicPulsar* pulsar) override;
  double bonus() const override { return booleanMoveBonus(k_); }

  std::uint32_t k() const noexcept { return k_; }
  std::int32_t costMode() const noexcept { return costMode_; }
  std::int32_t boolMode() const noexcept { return boolMode_; }
  std::int32_t flowRatio() const noexcept { return ratio_; }

private:
  std::uint32_t k_;
  // The boolean moves that decide the booleans of modes 0 and 1; they
  // write into the same context with the same generator.
  MoveKSwap swap_;
  std::unique_ptr<MoveKFlip> flip_;
  std::int32_t ratio_;
  FlowMoveStructure* structure_;
  std::int32_t costMode_;
  std::int32_t boolMode_;
};

class MoveFlowDiving final : public Move {
public:
  // Cost modes: 0 arc costs; 1 plus boolean costs; 2 plus boolean costs
  // per unit of capacity. `mostViolated` dives into the sumBool of largest
  // excess, `cheapestFirst` switches on its cheapest boolean first. Not
  // amplifiable.
  MoveFlowDiving(int copies, Dag& dag, RandomGenerator& random, FlowMoveStructure& structure,
                 std::int32_t costMode, bool mostViolated, bool cheapestFirst, std::uint32_t maxDives);

  // False when the flow has no optimum, when no boolean of a violated
  // sumBool can be switched on, or after more than the maximum of dives.
  bool apply(HeuristicPulsar* pulsar) override;

  std::int32_t costMode() const noexcept { return costMode_; }
  bool mostViolated() const noexcept { return mostViolated_; }
  bool cheapestFirst() const noexcept { return cheapestFirst_; }
  std::uint32_t maxDives() const noexcept { return maxDives_; }

  // Switches on one free, used boolean of a violated sumBool (the list of
  // violated ones must not be empty); -1 when none is accepted.
  std::int32_t pickBoolean();

private:
  FlowMoveStructure* structure_;
  std::int32_t costMode_;
  bool mostViolated_;
  bool cheapestFirst_;
  std::uint32_t maxDives_;
  std::vector<std::uint8_t> used_;  // per boolean
  std::vector<double> count_;  // per sumBool: used members
  std::vector<std::int32_t> violated_;
  std::vector<std::int32_t> candidates_;
};

// The builders of the move registry, one record of options each.
struct FlowRelaxedOptions {
  std::uint32_t k = 8;
  int weight = 1;
  std::uint32_t targetingRate = 0;
  BasicMoveStructure* basic = nullptr;
  TargetingManager* targeting = nullptr;
  std::int32_t ratio = 10;
  FlowMoveStructure* structure = nullptr;
  std::int32_t selection = 0;
  std::int32_t mode = 0;
};
struct FlowResidualOptions {
  int weight = 1;
  std::int32_t ratio = 10;
  Dag* dag = nullptr;
  RandomGenerator* random = nullptr;
  FlowMoveStructure* structure = nullptr;
  std::int32_t selection = 0;
  std::int32_t mode = 0;
};
struct FlowDivingOptions {
  int weight = 1;
  Dag* dag = nullptr;
  RandomGenerator* random = nullptr;
  FlowMoveStructure* structure = nullptr;
  std::int32_t selection = 0;
  bool mostViolated = false;
  bool cheapestFirst = false;
  std::uint32_t depth = 30;
};

std::unique_ptr<MoveFlowRelaxed> buildFlowRelaxedMove(const FlowRelaxedOptions& options);
std::unique_ptr<MoveFlowResidual> buildFlowResidualMove(const FlowResidualOptions& options);
std::unique_ptr<MoveFlowDiving> buildFlowDivingMove(const FlowDivingOptions& options);

}  // namespace vorlan
