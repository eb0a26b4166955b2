/*
 * Finds new flows for a flow structure detected in the dag by solving a network problem, through
 * three kinds of local search move. Each move first fixes some booleans on or off in
 * FlowBoolState, which closes arcs; the network then takes its bounds from that state, receives
 * its costs and is solved, and writeBack puts the flows and boolean states into the dag. The
 * relaxed and diving moves compute whole flows, while the residual move computes a change to the
 * flow the dag holds. Moves built on one FlowMoveStructure share its networks and boolean state,
 * so each apply sets these up again before solving.
 */
#include "localsearch/flow/FlowMoves.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <ostream>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace {

// Slack for comparing doubles: a count of 3 still fits a capacity of 2.9999999, and a boolean cost
// smaller than this in size counts as no cost.
constexpr double kFlowMoveTolerance = 1e-6;

// One network node per flow node (its demand), one arc per flow arc
// [0, capacity] at its cost.
NetworkSimplex::Problem relaxedFlowProblem(const DetectedFlow& flow) {
  NetworkSimplex::Problem problem(flow.nbNodes(), flow.nbArcs());
  for (double demand : flow.demands) problem.addNode(demand);
  // RelaxedFlowNetwork later addresses network arcs by flow arc index, so they have to be added in
  // exactly this order.
  for (std::uint32_t i = 0; i < flow.nbArcs(); ++i) {
    problem.addArc(static_cast<std::uint32_t>(flow.arcSource[i]), static_cast<std::uint32_t>(flow.arcTarget[i]), 0,
                   flow.arcCapacity[i], flow.arcCost[i]);
  }
  return problem;
}

// Nodes of demand 0; per flow arc a forward and a backward arc, both empty
// until setUp gives them room.
NetworkSimplex::Problem residualFlowProblem(const DetectedFlow& flow) {
  NetworkSimplex::Problem problem(flow.nbNodes(), 2 * flow.nbArcs());
  // With demand 0 everywhere a solution is a circulation: it reroutes flow without changing the
  // net amount at any node, so demands met by the current flow stay met.
  for (std::uint32_t i = 0; i < flow.nbNodes(); ++i) problem.addNode(0);
  for (std::uint32_t i = 0; i < flow.nbArcs(); ++i) {
    const auto source = static_cast<std::uint32_t>(flow.arcSource[i]);
    const auto target = static_cast<std::uint32_t>(flow.arcTarget[i]);
    // The forward arc comes first in each pair, and forwardId and backwardId have to agree with
    // that order.
    problem.addArc(source, target, 0, 0, 0);
    problem.addArc(target, source, 0, 0, 0);
  }
  return problem;
}

// Cost modes of the relaxed and diving moves beside 0 (the arc costs).
constexpr std::int32_t kFlowCostBool = 1;
constexpr std::int32_t kFlowCostBoolNorm = 2;
constexpr std::int32_t kFlowCostRandom = 3;

// Boolean modes of the relaxed move.
constexpr std::int32_t kFlowBoolSwap = 0;
constexpr std::int32_t kFlowBoolFlip = 1;
constexpr std::int32_t kFlowBoolRatio = 2;

// Turns the residual move's cost mode into flag bits. The numbering differs from the kFlowCost
// constants: 3 selects boolean costs without arc costs here, but random costs in the relaxed move.
std::uint32_t residualCostFlags(std::int32_t costMode) {
  switch (costMode) {
    case 0:
      return ResidualFlowNetwork::kArcCosts;
    case 1:
      return ResidualFlowNetwork::kArcCosts | ResidualFlowNetwork::kBoolCosts;
    case 2:
      return ResidualFlowNetwork::kArcCosts | ResidualFlowNetwork::kBoolCosts |
             ResidualFlowNetwork::kNormalisedBoolCosts;
    case 3:
      return ResidualFlowNetwork::kBoolCosts;
    case 4:
      return ResidualFlowNetwork::kBoolCosts | ResidualFlowNetwork::kNormalisedBoolCosts;
    // An unknown mode leaves all costs at zero, so every feasible circulation is equally good to
    // the solver.
    default:
      return 0;
  }
}

// The position in the table is the mode number, so table order must follow the mode constants. An
// index outside the table yields an empty suffix; the negative test precedes the cast, which would
// turn -1 into a huge value.
const char* flowMoveSuffix(std::int32_t index, std::initializer_list<const char*> table) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return "";
  return table.begin()[index];
}

}  // namespace

// ---------------------------------------------------------------------------
// FlowBoolState

FlowBoolState::FlowBoolState(const DetectedFlow& flow) : flow_(&flow) { reset(); }

// Frees every boolean, reopens every arc and zeroes the number of booleans switched on per sum
// group. The constructor relies on it to size the three vectors.
void FlowBoolState::reset() {
  state_.assign(flow_->nbBools(), kFlowBoolFree);
  closed_.assign(flow_->nbArcs(), 0);
  count_.assign(flow_->sumBoolCapacity.size(), 0.0);
}

// An arc is closed as soon as one of its booleans is off, and only reset opens it again. The
// caller must make sure that b is not already on, because the group counts are not lowered here.
void FlowBoolState::switchOff(std::uint32_t b) {
  state_[b] = kFlowBoolOff;
  for (std::int32_t arc : flow_->boolArcs[b]) closed_[static_cast<std::size_t>(arc)] = 1;
}

// Repeating the call for a boolean that is on succeeds without counting it twice; one that is off
// cannot be turned on before the next reset.
bool FlowBoolState::switchOn(std::uint32_t b) {
  if (state_[b] == kFlowBoolOn) return true;
  if (state_[b] == kFlowBoolOff) return false;
  const std::set<std::int32_t>& groups = flow_->boolSumBools[b];
  // All groups are tested before anything is written, so a refusal leaves the state untouched.
  for (std::int32_t k : groups) {
    if (count_[k] + 1 > flow_->sumBoolCapacity[k] + kFlowMoveTolerance) return false;
  }
  state_[b] = kFlowBoolOn;
  for (std::int32_t k : groups) {
    count_[k] += 1;
    // A group that has just become full forces its remaining free members off. With capacity 2 and
    // one member on, the second passes the test above (2 is not over 2), raises the count to 2,
    // and the other free members are closed.
    if (flow_->sumBoolCapacity[k] > count_[k] + kFlowMoveTolerance) continue;
    for (std::int32_t member : flow_->sumBoolMembers[k]) {
      if (state_[member] == kFlowBoolFree) switchOff(static_cast<std::uint32_t>(member));
    }
  }
  return true;
}

// Starts over from a clean state, so earlier fixings are lost; it has to run before any other
// fixing. False means the forced values contradict each other or a group capacity, and the state
// then keeps what was fixed up to the conflict.
bool FlowBoolState::applyForced() {
  reset();
  for (std::int32_t b : flow_->forcedTrue) {
    if (!switchOn(static_cast<std::uint32_t>(b))) return false;
  }
  // Forced-true booleans went first, so some of these may already be off through a full group,
  // which is no conflict.
  for (std::int32_t b : flow_->forcedFalse) {
    if (state_[b] == kFlowBoolOn) return false;
    if (state_[b] == kFlowBoolFree) switchOff(static_cast<std::uint32_t>(b));
  }
  return true;
}

// Fixes b to its tentative value in the dag, where exactly 1 means on and anything else means off.
// False reports a clash with what is already fixed, such as a value of 1 for a boolean that a full
// group has turned off.
bool FlowBoolState::fixToTentative(const Dag& dag, std::uint32_t b) {
  if (dag.tValue(static_cast<NodeIndex>(flow_->boolNodes[b])) == 1) return switchOn(b);
  if (state_[b] == kFlowBoolOn) return false;
  if (state_[b] == kFlowBoolFree) switchOff(b);
  return true;
}

// Fixes just the booleans whose dag nodes are dirty and leaves the others to the solver, unless
// forced values or full groups decide them. The change to be kept must therefore be in the dag
// before this call.
bool FlowBoolState::fixModified(const Dag& dag) {
  if (!applyForced()) return false;
  for (std::uint32_t b = 0; b < flow_->nbBools(); ++b) {
    if (!dag.isDirty(static_cast<NodeIndex>(flow_->boolNodes[b]))) continue;
    if (!fixToTentative(dag, b)) return false;
  }
  return true;
}

// Keeps a random share of the booleans free and fixes the rest to their tentative values. Any
// failed fixing abandons the whole attempt.
bool FlowBoolState::fixRandom(const Dag& dag, RandomGenerator& rng, std::int32_t ratio) {
  if (!applyForced()) return false;
  if (ratio > 99) return true;
  for (std::uint32_t b = 0; b < flow_->nbBools(); ++b) {
    const auto r = static_cast<std::int32_t>(rng.below(100));
    // A higher ratio frees more: with ratio 30, draws 0 to 30 skip the boolean and draws 31 to 99
    // fix it. Above 99 no draw could fix anything, hence the early return.
    if (r <= ratio) continue;
    if (!fixToTentative(dag, b)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// RelaxedFlowNetwork

RelaxedFlowNetwork::RelaxedFlowNetwork(const DetectedFlow& flow)
    : flow_(&flow), flows_(flow.nbArcs(), 0.0), simplex_(relaxedFlowProblem(flow)) {}

// Rewrites the bounds and cost of every arc, which wipes costs from an earlier round. It must run
// before addBoolCosts or setRandomCosts, or their work is overwritten.
void RelaxedFlowNetwork::setCapacities(const FlowBoolState& boolState) {
  NetworkSimplex::Problem& problem = simplex_.problem();
  for (std::uint32_t i = 0; i < flow_->nbArcs(); ++i) {
    const bool closed = boolState.isClosed(i);
    problem.setBounds(i, 0, closed ? 0.0 : flow_->arcCapacity[i]);
    problem.setCost(i, closed ? 0.0 : flow_->arcCost[i]);
  }
  flowsValid_ = false;
}

// Spreads the cost of each free boolean over its arcs as a cost per unit of flow, on top of the
// arc cost. Fixed booleans are skipped, since their cost no longer depends on the flow.
void RelaxedFlowNetwork::addBoolCosts(bool normalised, const FlowBoolState& boolState) {
  NetworkSimplex::Problem& problem = simplex_.problem();
  for (std::uint32_t b = 0; b < flow_->nbBools(); ++b) {
    if (boolState.state(b) != kFlowBoolFree) continue;
    const double cost = flow_->boolCost[b];
    if (std::fabs(cost) < kFlowMoveTolerance) continue;
    for (std::int32_t arc : flow_->boolArcs[b]) {
      const auto id = static_cast<std::uint32_t>(arc);
      double share = cost;
      const double upper = problem.upper(id);
      // Normalised, a full arc pays the boolean cost once: cost 10 on an arc of capacity 5 gives 2
      // per unit. Otherwise each unit pays the full 10. The bound comes from the problem, so
      // setCapacities must have run.
      if (normalised && upper > kFlowMoveTolerance) share /= upper;
      problem.setCost(id, problem.cost(id) + share);
    }
  }
  flowsValid_ = false;
}

// Replaces the arc costs instead of adding to them. Closed arcs get a cost as well, without effect
// because their upper bound is 0.
void RelaxedFlowNetwork::setRandomCosts(RandomGenerator& rng) {
  NetworkSimplex::Problem& problem = simplex_.problem();
  for (std::uint32_t i = 0; i < flow_->nbArcs(); ++i) {
    problem.setCost(i, static_cast<double>(rng.below(1000)));
  }
  flowsValid_ = false;
}

// Any status but Optimal is a failure. flowsValid_ is raised only after all flows were copied and
// found finite; the setters above lower it, as a change of bounds or costs outdates the flows.
bool RelaxedFlowNetwork::solve(NetworkSimplex::Callback* callback) {
  if (simplex_.run(callback) != NetworkSimplex::Status::Optimal) return false;
  for (std::uint32_t i = 0; i < flow_->nbArcs(); ++i) {
    const double f = simplex_.flow(i);  // the lower bound included
    if (!std::isfinite(f)) return false;
    flows_[i] = f;
  }
  flowsValid_ = true;
  return true;
}

// ---------------------------------------------------------------------------
// ResidualFlowNetwork

ResidualFlowNetwork::ResidualFlowNetwork(const DetectedFlow& flow)
    : flow_(&flow),
      newFlows_(flow.nbArcs(), 0.0),
      dagFlow_(flow.nbArcs(), 0.0),
      simplex_(residualFlowProblem(flow)) {}

// Builds the problem of changing the dag's current flow. An arc of capacity 10 carrying 4 gets
// room for 6 more on its forward arc and for 4 less on its backward arc. After a false return the
// bounds may be partly rewritten while the costs are still the previous ones, so solve must not
// follow.
bool ResidualFlowNetwork::setUp(const Dag& dag, std::uint32_t costFlags, const FlowBoolState& boolState) {
  if (!flow_->computeDagFlow(dag, dagFlow_)) return false;
  const std::uint32_t nbArcs = flow_->nbArcs();
  const bool arcCosts = (costFlags & kArcCosts) != 0;
  // Bounds first; the costs are gathered and written once per arc.
  std::vector<double>& forwardCost = forwardCost_;
  std::vector<double>& backwardCost = backwardCost_;
  std::vector<double>& forwardUpper = forwardUpper_;
  std::vector<double>& backwardUpper = backwardUpper_;
  forwardCost.assign(nbArcs, 0.0);
  backwardCost.assign(nbArcs, 0.0);
  forwardUpper.assign(nbArcs, 0.0);
  backwardUpper.assign(nbArcs, 0.0);
  NetworkSimplex::Problem& problem = simplex_.problem();
  for (std::uint32_t i = 0; i < nbArcs; ++i) {
    const double c = dagFlow_[i];
    const double d = flow_->arcCapacity[i] - c;
    // Deviations within the tolerance are accepted as rounding; beyond it the current flow is no
    // valid starting point and the set-up gives up.
    if (d < -kFlowMoveTolerance) {
      if (std::ostream* os = trace(TraceChannel::Ls, 9)) *os << "arc " << i << " has a dagFlow greater than capacity" << std::endl;
      return false;
    }
    if (c < -kFlowMoveTolerance) {
      if (std::ostream* os = trace(TraceChannel::Ls, 9)) *os << "arc " << i << " has a negative dagFlow" << std::endl;
      return false;
    }
    // Clamping keeps a tiny negative remainder from becoming an upper bound below the lower bound
    // 0.
    forwardUpper[i] = std::max(0.0, d);
    backwardUpper[i] = std::max(0.0, c);
    if (boolState.isClosed(i)) {
      // All current flow leaves the arc, and none enters.
      problem.setBounds(forwardId(i), 0, 0);
      // Equal lower and upper bounds force the cancellation: an arc carrying 4 must send back
      // exactly 4 and ends at 0.
      problem.setBounds(backwardId(i), backwardUpper[i], backwardUpper[i]);
      continue;
    }
    problem.setBounds(forwardId(i), 0, forwardUpper[i]);
    problem.setBounds(backwardId(i), 0, backwardUpper[i]);
    if (arcCosts && std::fabs(flow_->arcCost[i]) > kFlowMoveTolerance) {
      // Taking back a unit refunds its cost, hence the minus sign on the backward side. A
      // direction without room keeps cost 0.
      if (d > kFlowMoveTolerance) forwardCost[i] += flow_->arcCost[i];
      if (c > kFlowMoveTolerance) backwardCost[i] -= flow_->arcCost[i];
    }
  }
  if ((costFlags & kBoolCosts) != 0) {
    const bool normalised = (costFlags & kNormalisedBoolCosts) != 0;
    for (std::uint32_t b = 0; b < flow_->nbBools(); ++b) {
      if (boolState.state(b) != kFlowBoolFree) continue;
      const double cost = flow_->boolCost[b];
      if (std::fabs(cost) < kFlowMoveTolerance) continue;
      // The current value decides which direction matters: for a boolean that is on, removing flow
      // earns its cost back, and for one that is off, adding flow incurs it.
      const bool on = dag.value(static_cast<NodeIndex>(flow_->boolNodes[b])) == 1;
      for (std::int32_t arc : flow_->boolArcs[b]) {
        const auto i = static_cast<std::uint32_t>(arc);
        if (boolState.isClosed(i)) continue;
        const double upper = on ? backwardUpper[i] : forwardUpper[i];
        // Normalising divides by the room in that direction: cost 12 with 4 units to remove
        // refunds 3 per unit, so emptying the arc refunds 12.
        const double share = normalised && upper > kFlowMoveTolerance ? cost / upper : cost;
        if (on) {
          backwardCost[i] -= share;
        } else {
          forwardCost[i] += share;
        }
      }
    }
  }
  // Every arc is written, zeros included, so that no cost of an earlier set-up survives.
  for (std::uint32_t i = 0; i < nbArcs; ++i) {
    problem.setCost(forwardId(i), forwardCost[i]);
    problem.setCost(backwardId(i), backwardCost[i]);
  }
  return true;
}

// Uses the dagFlow_ read by setUp, so the two calls belong together. On failure newFlows_ may be
// partly overwritten and must not be used.
bool ResidualFlowNetwork::solve(NetworkSimplex::Callback* callback) {
  if (simplex_.run(callback) != NetworkSimplex::Status::Optimal) return false;
  for (std::uint32_t i = 0; i < flow_->nbArcs(); ++i) {
    const double forward = simplex_.flow(forwardId(i));  // lower bounds included
    const double backward = simplex_.flow(backwardId(i));
    if (!std::isfinite(forward) || !std::isfinite(backward)) return false;
    // Turns the change back into a whole flow: 4 now, 3 forward and 1 backward give 6.
    newFlows_[i] = dagFlow_[i] + forward - backward;
  }
  return true;
}

// ---------------------------------------------------------------------------
// FlowMoveStructure and the callback

FlowMoveStructure::FlowMoveStructure(const DetectedFlow& detected)
    : flow(&detected), relaxed(detected), residual(detected), boolState(detected) {}

// Keeps the search's pulse going during a long solve. The pulsar may be null, and the result is
// false whatever the pulse does.
bool MoveFlowCallback::onPivot() {
  if (pulsar_ != nullptr) pulsar_->pulse();
  return false;
}

// ---------------------------------------------------------------------------
// Names

std::string flowResidualMoveName(std::int32_t costMode, std::int32_t boolMode) {
  // Cost mode 2 with boolean mode 0 gives "flowRes_ArcBoolNorm_ratio".
  return std::string("flowRes") + flowMoveSuffix(costMode, {"_Arc", "_ArcBool", "_ArcBoolNorm", "_Bool", "_BoolNorm"}) +
         flowMoveSuffix(boolMode, {"_ratio", "_none"});
}

// The last suffix, "_none", stands for mode 3, which apply handles in its default branch.
std::string flowRelaxedMoveName(std::int32_t costMode, std::int32_t boolMode) {
  return std::string("flow") + flowMoveSuffix(costMode, {"_Arc", "_Bool", "_BoolNorm", "_Random"}) +
         flowMoveSuffix(boolMode, {"_swap", "_flip", "_ratio", "_none"});
}

std::string flowDivingMoveName(std::int32_t costMode, bool mostViolated, bool cheapestFirst) {
  std::string name = std::string("flowDive") + flowMoveSuffix(costMode, {"_Arc", "_Bool", "_BoolNorm"});
  if (mostViolated) name += "_Mv";
  if (cheapestFirst) name += "_Cb";
  return name;
}

// ---------------------------------------------------------------------------
// MoveFlowResidual

MoveFlowResidual::MoveFlowResidual(int copies, Dag& dag, RandomGenerator& random, FlowMoveStructure& structure,
                                   std::int32_t costMode, std::int32_t boolMode, std::int32_t ratio)
    : Move(copies, &dag, &random, true),
      structure_(&structure),
      costMode_(costMode),
      boolMode_(boolMode),
      ratio_(ratio) {
  name_ = flowResidualMoveName(costMode, boolMode);
}

// Every false return comes before writeBack, so a failed attempt writes no flow.
bool MoveFlowResidual::apply(HeuristicPulsar* pulsar) {
  Dag& context = dag();
  // The move starts from the flow in the dag, so it is tried only while no constraint is violated.
  if (context.commitEngine().nbViolatedConstraints() != 0) return false;
  FlowBoolState& boolState = structure_->boolState;
  if (boolMode_ == 0) {
    if (!boolState.fixRandom(context, random(), ratio_)) return false;
  } else {
    boolState.applyForced();  // a conflict leaves the state as far as it got
  }
  ResidualFlowNetwork& network = structure_->residual;
  if (!network.setUp(context, residualCostFlags(costMode_), boolState)) return false;
  MoveFlowCallback callback(pulsar);
  if (!network.solve(&callback)) return false;
  structure_->flow->writeBack(network.newFlows(), boolState.states(), context);
  return true;
}

// ---------------------------------------------------------------------------
// MoveFlowRelaxed

MoveFlowRelaxed::MoveFlowRelaxed(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& basic,
                                 TargetingManager& targeting, std::int32_t ratio, FlowMoveStructure& structure,
                                 std::int32_t costMode, std::int32_t boolMode)
    : Move(copies, &basic.dag(), &basic.random(), true),
      k_(k),
      swap_(k, copies, targetingRate, basic, targeting),
      ratio_(ratio),
      structure_(&structure),
      costMode_(costMode),
      boolMode_(boolMode) {
  // flip_ stays null in the other modes; apply dereferences it only in flip mode.
  if (boolMode == kFlowBoolFlip) flip_ = std::make_unique<MoveKFlip>(k, copies, targetingRate, basic, targeting);
  name_ = flowRelaxedMoveName(costMode, boolMode);
}

// Decides the booleans first, then solves for a completely new flow that respects them. In the
// swap and flip modes the inner move changes the dag first, and a later failure returns without
// undoing that change here.
bool MoveFlowRelaxed::apply(HeuristicPulsar* pulsar) {
  Dag& context = dag();
  FlowBoolState& boolState = structure_->boolState;
  switch (boolMode_) {
    case kFlowBoolSwap:
      if (!swap_.apply(pulsar)) return false;
      // Pins the booleans the swap has just touched, so the solver adapts the flow to the swap
      // instead of overriding it.
      if (!boolState.fixModified(context)) return false;
      break;
    case kFlowBoolFlip:
      if (!flip_->apply(pulsar)) return false;
      if (!boolState.fixModified(context)) return false;
      break;
    case kFlowBoolRatio:
      if (!boolState.fixRandom(context, random(), ratio_)) return false;
      break;
    default:
      // Only the forced values are fixed, and a conflict among them does not stop the move.
      boolState.applyForced();
      break;
  }
  RelaxedFlowNetwork& network = structure_->relaxed;
  // Bounds come first because the boolean costs are added to the costs written here and normalised
  // by these bounds. Cost mode 0 keeps the plain arc costs.
  network.setCapacities(boolState);
  if (costMode_ == kFlowCostBool) {
    network.addBoolCosts(false, boolState);
  } else if (costMode_ == kFlowCostBoolNorm) {
    network.addBoolCosts(true, boolState);
  } else if (costMode_ == kFlowCostRandom) {
    network.setRandomCosts(random());
  }
  MoveFlowCallback callback(pulsar);
  if (!network.solve(&callback)) return false;
  structure_->flow->writeBack(network.flows(), boolState.states(), context);
  return true;
}

// ---------------------------------------------------------------------------
// MoveFlowDiving

MoveFlowDiving::MoveFlowDiving(int copies, Dag& dag, RandomGenerator& random, FlowMoveStructure& structure,
                               std::int32_t costMode, bool mostViolated, bool cheapestFirst, std::uint32_t maxDives)
    : Move(copies, &dag, &random, true),
      structure_(&structure),
      costMode_(costMode),
      mostViolated_(mostViolated),
      cheapestFirst_(cheapestFirst),
      maxDives_(maxDives),
      used_(structure.flow->nbBools(), 0),
      count_(structure.flow->sumBoolCapacity.size(), 0.0) {
  name_ = flowDivingMoveName(costMode, mostViolated, cheapestFirst);
}

// Solves the relaxation, which does not know the limits on how many booleans a group may use, and
// repairs it step by step. While a group is over its capacity, one of its used booleans is
// switched on and the network is solved again. Once enough are on to fill the group, switchOn
// closes the arcs of its other free members.
bool MoveFlowDiving::apply(HeuristicPulsar* pulsar) {
  const DetectedFlow& flow = *structure_->flow;
  FlowBoolState& boolState = structure_->boolState;
  RelaxedFlowNetwork& network = structure_->relaxed;
  boolState.applyForced();
  MoveFlowCallback callback(pulsar);
  std::uint32_t dives = 0;
  for (;;) {
    // Each round starts again from the arc costs, otherwise the boolean costs would pile up from
    // dive to dive.
    network.setCapacities(boolState);
    if (costMode_ == kFlowCostBool) {
      network.addBoolCosts(false, boolState);
    } else if (costMode_ == kFlowCostBoolNorm) {
      network.addBoolCosts(true, boolState);
    }
    if (!network.solve(&callback)) return false;
    const std::vector<double>& flows = network.flows();
    // These counts cover the booleans used by the present flows, unlike those in FlowBoolState,
    // which cover the booleans switched on.
    std::fill(count_.begin(), count_.end(), 0.0);
    for (std::uint32_t b = 0; b < flow.nbBools(); ++b) {
      used_[b] = flow.isBoolUsed(b, boolState.states(), flows) ? 1 : 0;
      if (used_[b] == 0) continue;
      for (std::int32_t k : flow.boolSumBools[b]) count_[k] += 1;
    }
    violated_.clear();
    for (std::size_t k = 0; k < count_.size(); ++k) {
      // The indices are collected in ascending order, which pickBoolean relies on for ties.
      if (count_[k] > flow.sumBoolCapacity[k] + kFlowMoveTolerance) violated_.push_back(static_cast<std::int32_t>(k));
    }
    if (violated_.empty()) {
      flow.writeBack(flows, boolState.states(), dag());
      return true;
    }
    if (pickBoolean() < 0) return false;
    // The limit is on repairs, not solves: with maxDives_ 3 the network is solved at most four
    // times, and a fourth repair ends the move.
    if (++dives > maxDives_) return false;
  }
}

// Switches on one boolean of a violated group and returns it, or returns -1 if none can be. It
// needs violated_ to be non-empty, and used_ and count_ to come from the latest solve.
std::int32_t MoveFlowDiving::pickBoolean() {
  const DetectedFlow& flow = *structure_->flow;
  FlowBoolState& boolState = structure_->boolState;
  RandomGenerator& rng = random();
  std::int32_t k = violated_[rng.below(static_cast<std::uint32_t>(violated_.size()))];
  if (mostViolated_) {
    double best = count_[k] - flow.sumBoolCapacity[k];
    for (std::int32_t other : violated_) {
      const double excess = count_[other] - flow.sumBoolCapacity[other];
      // The strict comparison keeps the drawn group on a tie. With excesses 1, 3 and 3, drawing
      // the third keeps it, while drawing the first moves to the second.
      if (excess > best) {
        best = excess;
        k = other;
      }
    }
  }
  candidates_.clear();
  for (std::int32_t b : flow.sumBoolMembers[k]) {
    // Only free booleans that carry use now qualify; those already on are settled.
    if (boolState.state(static_cast<std::uint32_t>(b)) == kFlowBoolFree && used_[b] != 0) candidates_.push_back(b);
  }
  if (cheapestFirst_) {
    // The stable sort leaves booleans of equal cost in member order, so this branch draws no
    // random number.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [&flow](std::int32_t a, std::int32_t b) { return flow.boolCost[a] < flow.boolCost[b]; });
    for (std::int32_t b : candidates_) {
      // switchOn can refuse if another group of this boolean has no room; it then changes nothing
      // and the next candidate is tried.
      if (boolState.switchOn(static_cast<std::uint32_t>(b))) return b;
    }
    return -1;
  }
  while (!candidates_.empty()) {
    const std::uint32_t at = rng.below(static_cast<std::uint32_t>(candidates_.size()));
    const std::int32_t b = candidates_[at];
    if (boolState.switchOn(static_cast<std::uint32_t>(b))) return b;
    // Overwriting the refused candidate with the last one removes it cheaply, so each is tried at
    // most once and the loop ends.
    candidates_[at] = candidates_.back();
    candidates_.pop_back();
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveFlowRelaxed> buildFlowRelaxedMove(const FlowRelaxedOptions& o) {
  // The pointers in the options are dereferenced unchecked, so all must be set. The move keeps the
  // structure's address, so the structure must outlive it.
  return std::make_unique<MoveFlowRelaxed>(o.k, o.weight, o.targetingRate, *o.basic, *o.targeting, o.ratio,
                                           *o.structure, o.selection, o.mode);
}

// Here selection becomes the cost mode, mode the boolean mode and weight the number of copies;
// dag, random and structure must not be null.
std::unique_ptr<MoveFlowResidual> buildFlowResidualMove(const FlowResidualOptions& o) {
  return std::make_unique<MoveFlowResidual>(o.weight, *o.dag, *o.random, *o.structure, o.selection, o.mode, o.ratio);
}

// depth becomes the limit on dives. The constructor sizes its work vectors from structure->flow,
// so the detected flow must be complete by now.
std::unique_ptr<MoveFlowDiving> buildFlowDivingMove(const FlowDivingOptions& o) {
  return std::make_unique<MoveFlowDiving>(o.weight, *o.dag, *o.random, *o.structure, o.selection, o.mostViolated,
                                          o.cheapestFirst, o.depth);
}

}  // namespace vorlan
