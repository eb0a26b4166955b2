/*
 * Runs moves that disturb a constraint and then rebalance it within the same attempt. The set
 * partition move flips booleans in the Dag and keeps its own count per unit sum until each is back
 * at 1. The two float moves shift value among the terms of one sum, either refilling it greedily
 * or trading one term against another. The chain moves work on the trackers of the shared
 * autonomous structure: a start flips some decisions, runChain repairs, links and unflips, and
 * only an accepted chain is written to the Dag. Their flips stay in that structure until onOutcome
 * hears of a refusal.
 */
#include "localsearch/moves/packing/PackingPartitionMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/float/FloatSumDirection.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// All bits set, used as "no node": drawOperand returns it when nothing can be drawn, and pickTerm
// takes it to exclude nothing.
constexpr NodeIndex kNoPackingNode = ~NodeIndex{0};
// A room of this size or less counts as none, so that terms are not moved by rounding noise.
constexpr double kPackingRoomTolerance = 1e-6;
// The relative gap a filled knapsack may leave to its target.
constexpr double kKnapsackGapTolerance = 1e-9;

bool isFloatDecisionNode(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kFloat;
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveSetPartition

MoveSetPartition::MoveSetPartition(int copyCount, BasicMoveStructure& structure)
    : Move(copyCount, &structure.dag(), &structure.random(), true), fields_(&structure.fixedFields()) {
  name_ = "SetPartition";
  const std::uint32_t nbSums = fields_->unitBoolSums().count();
  // Between attempts each count is 1 and unbalanced_ is empty. The counts are never read from the
  // Dag; they rest on apply starting only from a feasible state.
  counts_.assign(nbSums, 1);
  unbalanced_.reset(nbSums);
  changed_.reset(dag().kernel().category(KernelCategory::BooleanDecisions).count());
}

// Keeps unbalanced_ equal to the set of sums whose count differs from 1, so the repair loop can
// draw from it and knows it is done when it is empty. Counts must not be changed elsewhere without
// restoring this.
void MoveSetPartition::shiftCount(std::uint32_t position, std::int32_t delta) {
  counts_[position] += delta;
  if (counts_[position] == 1) unbalanced_.remove(position);
  else unbalanced_.insert(position);
}

void MoveSetPartition::setDecision(NodeIndex decision, int value) {
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t position = kernel.category(KernelCategory::BooleanDecisions).indexOf(decision);
  // A decision gets one try per attempt, which keeps the repair from flipping it back and forth.
  // It is marked before the tests below, so a refused decision is not tried again either.
  if (changed_.contains(position)) return;
  changed_.insert(position);
  // A decision whose bounds forbid the value is left alone, so that the
  // counts never describe a value the decision cannot take.
  if (value < kernel.minBound[decision] || value > kernel.maxBound[decision]) return;
  const NodeCategory& unitSums = fields_->unitBoolSums();
  // The shift assumes that the decision currently holds the opposite value; setting a 1 to 1 again
  // would count it twice.
  const std::int32_t delta = value == 1 ? 1 : -1;
  const BoolSumLinks& links = fields_->boolSumLinksOf(decision);
  const std::vector<BoolSumLink>& table = fields_->boolSumLinks();
  for (std::uint32_t l = 0; l < links.count; ++l) {
    const NodeIndex sum = table[links.first + l].sum;
    // A decision may also appear in sums that are not unit sums; these have no count here.
    if (!unitSums.containsNode(sum)) continue;
    const std::uint32_t s = unitSums.indexOf(sum);
    shiftCount(s, delta);
    // A count of 2 is accepted because a later step can lower another operand. Raising an operand
    // of a sum already at 2 would give 3, and the whole flip is then taken back.
    if (counts_[s] <= 2) continue;
    // Too many operands at 1: undo this link and every earlier one.
    for (std::uint32_t back = l + 1; back-- > 0;) {
      // Runs from the failing link down to link 0, including the failing one, whose count was
      // already shifted. No value has been written yet, so restoring the counts is enough.
      const NodeIndex undone = table[links.first + back].sum;
      if (unitSums.containsNode(undone)) shiftCount(unitSums.indexOf(undone), -delta);
    }
    return;
  }
  setValue(decision, value);
  wrote_ = true;
}

// Draws an operand that can go down when `decrease` is set, else one that can go up, and turns the
// child position into a node.
NodeIndex MoveSetPartition::drawOperand(NodeIndex sum, bool decrease) {
  const std::uint32_t position = randomChildCandidate(dag(), random(), sum, decrease);
  return position == Node::kNoCandidate ? kNoPackingNode : dag().kernel().child(sum, position);
}

// Empties one unit sum and repairs what follows. Take x + y = 1 and y + z = 1 with x and z at 1:
// dropping x leaves the first sum at 0, raising y mends it but brings the second to 2, and
// lowering z restores both after two repairs.
bool MoveSetPartition::apply(HeuristicPulsar* /*pulsar*/) {
  // The counts start from 1 for each unit sum, which is true only when the current solution is
  // feasible.
  if (!dag().isFeasible()) return false;
  const NodeCategory& unitSums = fields_->unitBoolSums();
  const std::uint32_t n = unitSums.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  const NodeIndex start = unitSums.at(random().below(n));
  const NodeIndex out = drawOperand(start, true);
  if (out == kNoPackingNode) return false;
  wrote_ = false;
  setDecision(out, 0);

  // A step can pass without effect, when no operand is found or the drawn one was already tried.
  // The step limit therefore also ends attempts that are stuck.
  for (std::int32_t step = 0; step < repairLimit_ && unbalanced_.top() > 0; ++step) {
    const std::uint32_t s = unbalanced_.item(random().below(unbalanced_.top()));
    const NodeIndex sum = unitSums.at(s);
    if (counts_[s] >= 2) {
      const NodeIndex d = drawOperand(sum, true);
      if (d != kNoPackingNode) setDecision(d, 0);
    } else if (counts_[s] <= 0) {
      const NodeIndex d = drawOperand(sum, false);
      if (d != kNoPackingNode) setDecision(d, 1);
    }
  }

  changed_.setTop(0);
  // With all sums balanced the counts are 1 again, which holds whether the new values are kept or
  // dropped. The result is false if no value was written.
  if (unbalanced_.top() == 0) return wrote_;
  // Only the sums still listed differ from 1, so resetting these is enough to give the next
  // attempt its clean start.
  for (std::uint32_t i = 0; i < unbalanced_.top(); ++i) counts_[unbalanced_.item(i)] = 1;
  unbalanced_.setTop(0);
  return false;
}

// ---------------------------------------------------------------------------
// MoveFloatKnapsack

MoveFloatKnapsack::MoveFloatKnapsack(int copyCount, BasicMoveStructure& structure, std::uint32_t termLimit)
    : Move(copyCount, &structure.dag(), &structure.random(), false), structure_(&structure), termLimit_(termLimit) {
  name_ = "MoveFloatKnapsack";
}

void MoveFloatKnapsack::onOutcome(MoveOutcome outcome, bool record) {
  Move::onOutcome(outcome, record);
  candidates_.clear();
}

// Resets some terms of one sum to the end of their range that lies away from the target, then
// refills them in order of gain until the sum reaches the target. It succeeds only if the sum
// lands on it.
bool MoveFloatKnapsack::apply(HeuristicPulsar* /*pulsar*/) {
  candidates_.clear();
  order_.clear();
  gains_.clear();
  const BasicMoveFixedFields& fields = structure_->fixedFields();
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& sums = fields.fixedFloatSums();
  const std::uint32_t n = sums.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  const NodeIndex s = sums.at(random().below(n));
  lastSum_ = s;
  const std::uint32_t m = kernel.nbChildren(s);
  // Follows the value the sum will have, first with the terms reset and then as they are filled,
  // without asking the Dag again.
  double v = dag().value(s);

  const bool up = random().below(2) == 0;
  const double t = up ? 1.0 : -1.0;
  const double h = up ? kernel.maxBound[s] : kernel.minBound[s];

  const std::uint32_t c = std::min(termLimit_, m);
  // Picks a window of c consecutive children that cannot run past the end: with 10 children and c
  // = 4, the first position is 0 to 6.
  const std::uint32_t first = random().below(m - c + 1);
  const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
  const std::vector<double>& costs = fields.objectiveCoefficients();
  for (std::uint32_t p = first; p < first + c; ++p) {
    const NodeIndex o = kernel.child(s, p);
    if (!isFloatDecisionNode(kernel, o)) continue;
    const double cost = costs[decisions.indexOf(o)];
    // Only terms whose growth lowers the objective coefficient sum are taken. The negated test
    // also drops a NaN cost.
    if (!(cost < 0)) continue;
    const double a = operandCoefficient(kernel, s, p);
    if (!(a > 0)) continue;
    // Upward the term starts at its lower bound, downward at its upper bound, which leaves its
    // whole range for the filling.
    const double startValue = t * a > 0 ? kernel.minBound[o] : kernel.maxBound[o];
    v += (startValue - dag().value(o)) * a;
    candidates_.emplace_back(p, startValue);
    // The gain per unit of the sum, not per unit of the term: cost -6 with coefficient 2 gives 3.
    gains_.push_back(-cost / a);
  }
  // An infinite start bound makes the running value infinite or NaN, and no gap could be measured
  // from it.
  if (!std::isfinite(v) || candidates_.empty()) return false;

  order_.resize(candidates_.size());
  for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // Best gain first. Equal gains fall back on the child position, so the order does not depend on
  // how the sort treats ties.
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
    if (gains_[x] != gains_[y]) return gains_[x] > gains_[y];
    return candidates_[x].first < candidates_[y].first;
  });

  // The gap left between the sum and its target in the chosen direction;
  // a sum already past its target is not pushed further.
  const auto gapOf = [&](double value) { return std::max(0.0, t * (h - value)); };
  std::uint32_t walked = 0;
  bool open = true;  // the gap to the target
  // With target 10 and the sum reset to 4, a first term with coefficient 2 and range 0 to 2 is
  // filled and brings it to 8. A second with coefficient 1 and range 0 to 5 then stops at 2, which
  // closes the gap.
  for (; walked < order_.size() && open; ++walked) {
    const auto& [p, b] = candidates_[order_[walked]];
    const NodeIndex o = kernel.child(s, p);
    const double a = operandCoefficient(kernel, s, p);
    const double e = t * a > 0 ? kernel.maxBound[o] : kernel.minBound[o];
    const double full = (e - b) * a;
    const double gap = gapOf(v);
    // A term with an infinite far bound cannot pass this test for a finite gap, so it takes the
    // partial branch and gets a finite value.
    if (gap > std::fabs(full)) {
      setValue(o, e);
      v += full;
    } else {
      setValue(o, b + t * gap / a);
      v += t * gap;
      open = false;
    }
  }
  // Terms not reached must still be written at their start values, since the running value already
  // counts them there.
  for (; walked < order_.size(); ++walked) {
    const auto& [p, b] = candidates_[order_[walked]];
    setValue(kernel.child(s, p), b);
  }
  // Terms too few or too narrow leave the sum short of its target, and a
  // sum already past it stays there: the equality would be broken, so the
  // attempt fails.
  return std::fabs(h - v) <= kKnapsackGapTolerance * std::max(1.0, std::fabs(h));
}

// ---------------------------------------------------------------------------
// MoveFloatBinPacking

MoveFloatBinPacking::MoveFloatBinPacking(int copyCount, BasicMoveStructure& structure, std::int32_t termLimit)
    : Move(copyCount, &structure.dag(), &structure.random(), false), structure_(&structure), termLimit_(termLimit) {
  name_ = "MoveFloatBinPacking";
}

// Tells how far a term can move in the given direction, in its own units. Its bounds give the
// first limit, and its equality sums can narrow it; 0 means that the term is of no use.
double MoveFloatBinPacking::room(NodeIndex sum, std::uint32_t position, int direction) {
  const KernelDag& kernel = dag().kernel();
  const NodeIndex child = kernel.child(sum, position);
  if (!isFloatDecisionNode(kernel, child)) return 0.0;
  const double value = dag().value(child);
  double result = direction > 0 ? kernel.maxBound[child] - value : value - kernel.minBound[child];
  if (!(result > kPackingRoomTolerance)) return 0.0;

  const DecisionSumRecord& record = structure_->fixedFields().recordOf(child);
  const auto nbLinks = static_cast<std::uint32_t>(record.floatSums.size());
  // The record lists its free sums first and the equality sums after them, so the index range from
  // here to the end holds the equality links.
  const auto firstEquality = static_cast<std::uint32_t>(record.nbFreeFloatSums);
  const std::uint32_t nbEquality = nbLinks - firstEquality;
  if (nbEquality == 0) return result;
  const std::uint32_t limit = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(termLimit_, 0)), nbEquality);
  const std::uint32_t start = firstEquality + random().below(nbEquality);

  const double a = operandCoefficient(kernel, sum, position);
  // The drawn sum's slack in the child's units; the same for every linked
  // sum measured.
  const double sumValue = dag().value(sum);
  // Whether the move raises or lowers the sum depends on both the direction and the coefficient's
  // sign: lowering a term with a negative coefficient raises the sum and uses up its room to the
  // upper bound.
  const double slack = direction * a > 0 ? kernel.maxBound[sum] - sumValue : sumValue - kernel.minBound[sum];
  // A slack of 6 with coefficient -2 allows 3 units of the term. A zero coefficient leaves the
  // result as it is, which avoids a division by zero.
  const double slackInUnits = a != 0 ? slack / std::fabs(a) : result;

  // The equality links from the drawn one to the end, then from the first
  // one back to the drawn one.
  std::uint32_t found = 0;
  // Returns true when the search is over, because the limit is reached or no room is left, and
  // false when the range ran out first. `found` is shared by both calls, so the limit covers them
  // together.
  const auto measure = [&](std::uint32_t from, std::uint32_t to) {
    while (found < limit) {
      const std::uint32_t p = firstAdmissibleFloatLink(dag(), record, from, to, sum);
      if (p == to) return false;
      ++found;
      result = std::min(result, slackInUnits);
      if (!(result > kPackingRoomTolerance)) {
        result = 0.0;
        return true;
      }
      from = p + 1;
    }
    return true;
  };
  // The second range is visited only if the first ended early, which makes the scan wrap around
  // the equality links from a random start.
  if (!measure(start, nbLinks)) measure(firstEquality, start);
  return result;
}

// Tries up to termLimit_ neighbouring terms from a random start, wrapping at the end, and takes
// the first with room. The excluded term uses up one try. `shift` is signed and is written only on
// success, so it is negative for direction -1.
std::int32_t MoveFloatBinPacking::pickTerm(NodeIndex sum, int direction, NodeIndex excluded, double& shift) {
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t m = kernel.nbChildren(sum);
  if (m == 0 || termLimit_ <= 0) return -1;
  const std::uint32_t start = random().below(m);
  const std::uint32_t limit = std::min(static_cast<std::uint32_t>(termLimit_), m);
  for (std::uint32_t i = 0; i < limit; ++i) {
    const std::uint32_t p = (start + i) % m;
    if (kernel.child(sum, p) == excluded) continue;
    const double r = room(sum, p, direction);
    if (r > 0) {
      shift = direction * r;
      return static_cast<std::int32_t>(p);
    }
  }
  return -1;
}

// Raises one term and lowers another by amounts that cancel in the sum, so the sum keeps its value
// apart from rounding.
bool MoveFloatBinPacking::apply(HeuristicPulsar* /*pulsar*/) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& sums = structure_->fixedFields().floatSums();
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = sums.countAt(level);
  if (n == 0) return false;
  const NodeIndex s = sums.atPriority(random().below(n), level);
  lastSum_ = s;

  double gi = 0;
  const std::int32_t i = pickTerm(s, 1, kNoPackingNode, gi);
  if (i < 0) return false;
  const NodeIndex nodeI = kernel.child(s, static_cast<std::uint32_t>(i));
  double fj = 0;
  // The first term is excluded, otherwise the same one could be raised and lowered at once.
  const std::int32_t j = pickTerm(s, -1, nodeI, fj);
  if (j < 0) return false;
  const NodeIndex nodeJ = kernel.child(s, static_cast<std::uint32_t>(j));

  const double ai = operandCoefficient(kernel, s, static_cast<std::uint32_t>(i));
  const double aj = operandCoefficient(kernel, s, static_cast<std::uint32_t>(j));
  // Raising one term and lowering the other keeps the sum only when their
  // coefficients share a sign; the smaller of the two changes of the sum
  // is the one used up.
  if (!(ai * aj > 0)) return false;
  double di = 0;
  double dj = 0;
  // Compares what each term can do to the sum. With ai = 2, gi = 3, aj = 1 and fj = -4 the effects
  // are 6 and 4, so the second is the limit: di = 2 and dj = -4, and 2 * 2 - 4 leaves the sum
  // unchanged.
  if (std::fabs(ai) * gi > std::fabs(aj) * -fj) {
    di = -aj * fj / ai;
    dj = fj;
  } else {
    di = gi;
    dj = -ai * gi / aj;
  }
  const double newI = dag().value(nodeI) + di;
  // Terms without finite bounds can have infinite room on both sides, and the shift is then no
  // usable value.
  if (!std::isfinite(newI)) return false;
  setValue(nodeI, newI);
  const double newJ = dag().value(nodeJ) + dj;
  if (!std::isfinite(newJ)) return false;
  setValue(nodeJ, newJ);
  return true;
}

// ---------------------------------------------------------------------------
// TrackedChainMove

TrackedChainMove::TrackedChainMove(int copyCount, AutonomousStructure& structure, std::uint32_t rate,
                                   std::uint32_t stepLimit, std::uint32_t linkDelay, std::uint32_t flipLimit,
                                   std::uint32_t violationSlack, std::uint32_t failureLimit)
    : Move(copyCount, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      rate_(rate),
      stepLimit_(stepLimit),
      linkDelay_(linkDelay),
      flipLimit_(flipLimit),
      violationSlack_(violationSlack),
      failureLimit_(failureLimit) {}

// The trackers hold the chain's flips apart from the Dag, so a refused move has to take them back
// here. Otherwise the next chain would start with flips that the solution does not have.
void TrackedChainMove::onOutcome(MoveOutcome outcome, bool record) {
  if (outcome == MoveOutcome::Rejected || outcome == MoveOutcome::Infeasible) structure_->unflipAll();
  Move::onOutcome(outcome, record);
}

bool TrackedChainMove::drawTargeting() {
  // The rate is a percentage: 25 accepts the draws 0 to 24. A rate of 0 returns before drawing, so
  // it does not advance the generator.
  return rate_ != 0 && random().below(100) < rate_;
}

// The tracker draws from a copy of the generator's state. Writing the state back afterwards keeps
// later draws from repeating the same numbers; the other sampling calls below follow the same
// pattern.
bool TrackedChainMove::repair(std::uint32_t index, bool onlyRepairing) {
  std::uint32_t state = random().state();
  const bool done = structure_->tracker(index).increase(state, onlyRepairing);
  random().setState(state);
  return done;
}

// Turns the targeted decision into a tracker index, or kNoTracker when there is no target, it is
// not a boolean decision or it is not tracked.
std::uint32_t TrackedChainMove::targetedTracker() {
  NodeIndex decision = 0;
  if (!structure_->targeting().targetDecision(decision)) return kNoTracker;
  const KernelDag& kernel = dag().kernel();
  // The range test has to come first, because the node is used as an index after it.
  if (decision >= kernel.nbNodes || !isBooleanDecision(kernel, decision)) return kNoTracker;
  const std::uint32_t position = kernel.category(KernelCategory::BooleanDecisions).indexOf(decision);
  const std::int32_t index = structure_->table().indexOfNode(decision);
  if (structure_->boolTracker(position) == nullptr || index < 0) return kNoTracker;
  return static_cast<std::uint32_t>(index);
}

std::uint32_t TrackedChainMove::drawTrackedParent(std::uint32_t index) {
  const KernelDag& kernel = dag().kernel();
  const NodeIndex node = structure_->tracker(index).staticNode().node();
  const std::span<const NodeIndex> parents = kernel.parentsOf(node);
  if (parents.empty()) return kNoTracker;
  // A single parent is drawn. If that one is not tracked the climb ends, even when another parent
  // is.
  const NodeIndex parent = parents[random().below(static_cast<std::uint32_t>(parents.size()))];
  const std::int32_t parentIndex = structure_->table().indexOfNode(parent);
  return parentIndex < 0 ? kNoTracker : static_cast<std::uint32_t>(parentIndex);
}

// Goes down from a constraint, one repairable child at a time, to a node that has decisions among
// its children. linkTrackers needs such nodes to look for a shared decision.
std::uint32_t TrackedChainMove::walkToDecisions(std::uint32_t index) {
  std::uint32_t current = index;
  // A false constraint is walked toward true, a true one toward false.
  bool increase = structure_->tracker(current).intValue() == 0;
  // The rank limit bounds the depth, so the walk ends even if it meets no decisions.
  for (std::uint32_t depth = 0; depth <= ConstraintNodeTable::kMaxTrackedRank; ++depth) {
    DynamicConstraintNode& tracker = structure_->tracker(current);
    if (!tracker.staticNode().childIndices().empty()) return current;
    std::uint32_t state = random().state();
    std::uint32_t next = kNoTracker;
    bool childIncrease = false;
    const bool walked = tracker.pickRepairChild(state, increase, next, childIncrease);
    random().setState(state);
    if (!walked || next >= structure_->nbTrackers()) return kNoTracker;
    current = next;
    // The wanted direction can change from one level to the next, so it is taken from the child
    // just picked.
    increase = childIncrease;
  }
  return kNoTracker;
}

// Looks for a decision shared by the nodes below both constraints and steps on it, so that one
// flip acts on both. It fails when either walk fails, when both end on the same node or when
// nothing is shared.
bool TrackedChainMove::linkTrackers(std::uint32_t first, std::uint32_t second) {
  const std::uint32_t a = walkToDecisions(first);
  if (a == kNoTracker) return false;
  const std::uint32_t b = walkToDecisions(second);
  if (b == kNoTracker || a == b) return false;
  scratch_.clear();
  std::uint32_t state = random().state();
  structure_->tracker(a).sampleSharedDecisions(state, structure_->tracker(b).staticNode().childIndices(), scratch_,
                                               1);
  random().setState(state);
  if (scratch_.empty()) return false;
  return structure_->repairStep(scratch_.front(), true);
}

// Prefers the violated constraint with the fewest ways to be repaired. For options 0, 5, 2, 2 in
// scan order it returns the first 2; those with 0 cannot be repaired and are passed over.
std::uint32_t TrackedChainMove::pickRepairableViolated() {
  const IndexedPermutation& violated = structure_->violatedConstraints();
  const std::uint32_t count = violated.top();
  if (count == 0) return kNoTracker;
  const std::uint32_t start = random().below(count);
  std::uint32_t best = kNoTracker;
  std::uint32_t fewest = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The limit counts only once a candidate is known. Until then the scan goes on through the
    // whole list.
    if (i > kScanLimit && fewest != 0) break;
    const std::uint32_t index = violated.item((start + i) % count);
    const std::uint32_t options = structure_->tracker(index).nbIncreasing();
    if (options != 0 && (fewest == 0 || options < fewest)) {
      fewest = options;
      best = index;
    }
  }
  return best;
}

// Expects flips already made by the start and repairs until nothing is violated or a limit is hit.
// `startViolations` must be counted before those flips, because it is the measure for both the
// unflipping and the final acceptance.
bool TrackedChainMove::runChain(std::uint32_t startViolations) {
  const IndexedPermutation& flips = structure_->flippedDecisions();
  const IndexedPermutation& violated = structure_->violatedConstraints();
  std::uint32_t failures = 0;
  std::uint32_t steps = 0;
  while (failures <= failureLimit_) {
    if (violated.top() == 0) break;
    // With a flip limit of 4, 2 violations at the start and a slack of 3, flips are taken back
    // while there are at least 4 of them and at least 5 violations. A long chain may thus go on as
    // long as it stays close to the start.
    while (flips.top() >= flipLimit_ && flips.top() > 0 && violated.top() >= startViolations + violationSlack_) {
      structure_->unflipRandom();
    }
    if (flips.top() == 0) return false;
    // Taking flips back can itself remove the last violation, so this is tested again before
    // another step.
    if (violated.top() == 0) break;
    // The first linkDelay_ steps only repair. After that a link is tried first and a repair
    // follows only if it fails, so a successful link never counts as a failure.
    if (steps < linkDelay_ || !linkingStep()) {
      const std::uint32_t kept = pickRepairableViolated();
      if (kept == kNoTracker || !repair(kept, true)) ++failures;
    }
    ++steps;
    // Tested after the increment, so a limit of 10 allows 11 steps.
    if (steps > stepLimit_) break;
  }
  // As many violations as at the start are acceptable, more are not, and a chain without flips has
  // nothing to offer.
  if (flips.top() == 0 || violated.top() > startViolations) return false;
  // The Dag first sees the chain here, so a chain refused above has written nothing to it.
  for (std::uint32_t i = 0; i < flips.top(); ++i) flipBoolean(structure_->decisionNode(flips.item(i)));
  return true;
}

// ---------------------------------------------------------------------------
// MoveEjectionChain

MoveEjectionChain::MoveEjectionChain(int copyCount, AutonomousStructure& structure, std::uint32_t rate,
                                     std::uint32_t stepLimit, std::uint32_t linkDelay, std::uint32_t flipLimit,
                                     std::uint32_t violationSlack, std::uint32_t failureLimit)
    : TrackedChainMove(copyCount, structure, rate, stepLimit, linkDelay, flipLimit, violationSlack, failureLimit) {
  name_ = makeMoveName(stepLimit, "EjectionChain");
}

// Steps on the targeted decision and then on randomly drawn ancestors, one level at a time. A flip
// limit of 4 means the target and at most three nodes above it; an untracked parent ends the climb
// early.
void MoveEjectionChain::targetedStart() {
  std::uint32_t current = targetedTracker();
  if (current == kNoTracker) return;
  structure().repairStep(current, true);
  for (std::uint32_t i = 1; i < flipLimit(); ++i) {
    current = drawTrackedParent(current);
    if (current == kNoTracker) return;
    structure().repairStep(current, true);
  }
}

bool MoveEjectionChain::linkingStep() {
  AutonomousStructure& s = structure();
  const IndexedPermutation& violated = s.violatedConstraints();
  const std::uint32_t count = violated.top();
  // Two different violated constraints are needed; the second index is drawn to differ from the
  // first.
  if (count < 2) return false;
  const std::uint32_t a = random().below(count);
  const std::uint32_t b = random().other(count, a);
  return linkTrackers(violated.item(a), violated.item(b));
}

bool MoveEjectionChain::apply(HeuristicPulsar* /*pulsar*/) {
  AutonomousStructure& s = structure();
  if (s.trackedConstraints().empty()) return false;
  const std::uint32_t startViolations = s.violatedConstraints().top();
  if (drawTargeting()) targetedStart();
  // Reached without targeting, and also when targeting flipped nothing. The chain then starts with
  // flipLimit() steps on one drawn constraint, since runChain gives up without a flip.
  if (s.flippedDecisions().top() == 0) {
    const std::uint32_t drawn = s.drawTrackedConstraint();
    for (std::uint32_t i = 0; i < flipLimit(); ++i) s.repairStep(drawn, true);
  }
  return runChain(startViolations);
}

// ---------------------------------------------------------------------------
// MoveBinPacking

MoveBinPacking::MoveBinPacking(int copyCount, AutonomousStructure& structure, std::uint32_t rate,
                               std::uint32_t stepLimit, std::uint32_t linkDelay, std::uint32_t flipLimit,
                               std::uint32_t violationSlack, std::uint32_t failureLimit)
    : TrackedChainMove(copyCount, structure, rate, stepLimit, linkDelay, flipLimit, violationSlack, failureLimit),
      start_(kNoTracker) {
  name_ = makeMoveName(stepLimit, "BinPacking");
}

// Unlike the ejection chain, this climbs first and flips afterwards: it follows drawn parents
// until none is tracked, then repairs only that topmost node, flipLimit() - 1 times. The Dag has
// no cycles, so the climb ends.
std::uint32_t MoveBinPacking::targetedStart() {
  std::uint32_t current = targetedTracker();
  if (current == kNoTracker) return kNoTracker;
  for (;;) {
    const std::uint32_t parent = drawTrackedParent(current);
    if (parent == kNoTracker) break;
    current = parent;
  }
  for (std::uint32_t i = 1; i < flipLimit(); ++i) repair(current, false);
  return current;
}

// Each link ties the chain's starting constraint to another violated one, so start_ must be set
// before runChain. Drawing the start itself counts as no link, and runChain falls back on a
// repair.
bool MoveBinPacking::linkingStep() {
  const IndexedPermutation& violated = structure().violatedConstraints();
  if (start_ == kNoTracker || violated.top() == 0) return false;
  const std::uint32_t other = structure().drawViolatedConstraint();
  if (other == start_) return false;
  return linkTrackers(start_, other);
}

bool MoveBinPacking::apply(HeuristicPulsar* /*pulsar*/) {
  AutonomousStructure& s = structure();
  // Cleared so that a start from an earlier attempt cannot be linked in this one.
  start_ = kNoTracker;
  if (s.trackedConstraints().empty()) return false;
  const std::uint32_t startViolations = s.violatedConstraints().top();
  if (drawTargeting()) start_ = targetedStart();
  if (s.flippedDecisions().top() == 0) {
    const std::uint32_t drawn = s.drawTrackedConstraint();
    for (std::uint32_t i = 0; i < flipLimit(); ++i) s.repairStep(drawn, false);
    // Replaces a targeted start that produced no flip, so that links refer to the constraint the
    // flips were made for.
    start_ = drawn;
  }
  return runChain(startViolations);
}

}  // namespace vorlan
