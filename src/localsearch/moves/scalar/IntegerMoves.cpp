/*
 * Draws integer decisions and sets new tentative values for them by a step, a redraw, a jump to a
 * bound or a paired step in a sum. Each apply refuses when there are too few decisions, may ask
 * for a targeted proposal, samples distinct positions into a shared scratch vector, then changes
 * the decisions found there. The base class does the drawing and targeting, and the subclasses
 * choose the values. Targeting must come before sampling, because its outcome decides how many
 * positions are drawn.
 */
#include "localsearch/moves/scalar/IntegerMoves.h"

#include <string>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Expects lower not to exceed upper. A NaN fails both tests and comes back unchanged.
double clampTo(double x, double lower, double upper) {
  if (x < lower) return lower;
  if (x > upper) return upper;
  return x;
}

}  // namespace

// ---------------------------------------------------------------------------
// IntegerMoveBase

IntegerMoveBase::IntegerMoveBase(int copyCount, std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                                 TargetingManager& targeting)
    : Move(copyCount, &structure.dag(), &structure.random(), false),
      k_(k),
      rate_(rate),
      fields_(&structure.fixedFields()),
      targeting_(&targeting) {
  // The moves below sample at most k positions, so later resizes stay within this capacity.
  positions_.reserve(k);
}

double IntegerMoveBase::bonus() const {
  if (k_ == 1) return 4.0;
  if (k_ == 2) return 2.0;
  return 1.0;
}

bool IntegerMoveBase::isAdmissible(NodeIndex node) const {
  // Smaller level numbers are optimized earlier: while level 1 is optimized, nodes of levels 0 and
  // 1 pass and those of level 2 do not.
  return dag().kernel().priority[node] <= dag().optimizedPriority();
}

bool IntegerMoveBase::isIntegerDecision(NodeIndex node) const {
  return dag().kernel().kind[node] == kind::kInteger;
}

std::uint32_t IntegerMoveBase::nbIntegerDecisions() const {
  // The count is also the exclusive limit for the positions given to integerDecision.
  return dag().kernel().category(KernelCategory::IntegerDecisions).countAt(dag().optimizedPriority());
}

NodeIndex IntegerMoveBase::integerDecision(std::uint32_t position) const {
  return dag().kernel().category(KernelCategory::IntegerDecisions).at(position);
}

bool IntegerMoveBase::drawsTargeting() { return rate_ != 0 && random().below(100) < rate_; }

bool IntegerMoveBase::targetInteger(NodeIndex& decision, double* value) {
  NodeIndex proposed = 0;
  // The proposal goes to a local first, so `decision` is written only on success. `value` is
  // handed straight to the manager and may have been overwritten even when this returns false, so
  // callers must test the result before reading it.
  if (!targeting_->targetValue(proposed, value) || !isIntegerDecision(proposed)) return false;
  decision = proposed;
  return true;
}

void IntegerMoveBase::samplePositions(std::uint32_t n, std::uint32_t m) {
  positions_.resize(m);
  // m is 0 when k is 1 and a proposal takes the only place; the list is then empty and nothing is
  // drawn. Otherwise n must be at least m for the positions to be distinct.
  if (m > 0) random().sampleDistinct(n, m, positions_);
}

bool IntegerMoveBase::targetAndSample(std::uint32_t n, NodeIndex& targeted, double& target) {
  const bool hasTarget = drawsTargeting() && targetInteger(targeted, &target);
  // With k = 3, a proposal leaves 2 positions to sample, and no proposal leaves 3. k must be at
  // least 1, since the subtraction is unsigned. The sample does not exclude the targeted decision,
  // so a move can meet it twice.
  samplePositions(n, hasTarget ? k() - 1 : k());
  return hasTarget;
}

bool IntegerMoveBase::anyDecisionModified() const { return !dag().commitEngine().modifiedDecisions().empty(); }

// ---------------------------------------------------------------------------
// MoveIntSmallFlip

MoveIntSmallFlip::MoveIntSmallFlip(int copyCount, std::uint32_t k, std::int32_t step, std::uint32_t rate,
                                   BasicMoveStructure& structure, TargetingManager& targeting)
    : IntegerMoveBase(copyCount, k, rate, structure, targeting), step_(step) {
  // k comes before the step: k = 2 and step 5 give "2-5-IntSmallFlip".
  name_ = std::to_string(k) + "-" + std::to_string(step) + "-IntSmallFlip";
}

bool MoveIntSmallFlip::apply(HeuristicPulsar*) {
  const std::uint32_t n = nbIntegerDecisions();
  if (n < k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  const bool hasTarget = targetAndSample(n, targeted, target);
  // The proposal is applied as given, clamped to the decision's bounds.
  if (hasTarget) setValue(targeted, target);
  const KernelDag& kernel = dag().kernel();
  for (const std::uint32_t position : positions_) {
    const NodeIndex d = integerDecision(position);
    const double lower = kernel.minBound[d];
    const double upper = kernel.maxBound[d];
    const double v = dag().value(d);
    double direction = 1;
    // A step outward from a bound would be clamped back to no change, so the direction is forced
    // inward there. If both bounds are equal, this first test wins and the clamp below keeps the
    // value.
    if (v == lower) {
      direction = 1;
    } else if (v == upper) {
      direction = -1;
    } else {
      direction = random().below(2) == 0 ? 1 : -1;
    }
    // With bounds 0 to 10, value 8 and step 5, going up gives 13, clamped to 10, and going down
    // gives 3.
    dag().setScalarValue(d, clampTo(v + direction * step_, lower, upper));
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntSimpleKFlip

MoveIntSimpleKFlip::MoveIntSimpleKFlip(std::uint32_t k, int copyCount, std::uint32_t rate,
                                       BasicMoveStructure& structure, TargetingManager& targeting)
    : IntegerMoveBase(copyCount, k, rate, structure, targeting) {
  name_ = makeMoveName(k, "IntSimpleFlip");
}

bool MoveIntSimpleKFlip::apply(HeuristicPulsar*) {
  const std::uint32_t n = nbIntegerDecisions();
  if (n < k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  const bool hasTarget = targetAndSample(n, targeted, target);
  // The targeted decision takes the proposed value instead of a redraw, and is set before the
  // sampled ones.
  if (hasTarget) setValue(targeted, target);
  for (const std::uint32_t position : positions_) randomizeValue(integerDecision(position), 1.0);
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntFlipToBound

MoveIntFlipToBound::MoveIntFlipToBound(std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                                       TargetingManager& targeting)
    : IntegerMoveBase(kCopyCount, k, rate, structure, targeting) {
  name_ = makeMoveName(k, "IntFlipToBound");
}

bool MoveIntFlipToBound::apply(HeuristicPulsar*) {
  const std::uint32_t n = nbIntegerDecisions();
  if (n < k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  const bool hasTarget = targetAndSample(n, targeted, target);
  const KernelDag& kernel = dag().kernel();
  if (hasTarget) {
    // The proposal only gives a direction here: with bounds 0 to 10, value 4 and proposal 6, the
    // decision goes to 10. A proposal equal to the value changes nothing, yet still takes one of
    // the k places.
    const double v = dag().value(targeted);
    if (target > v) {
      dag().setScalarValue(targeted, kernel.maxBound[targeted]);
    } else if (target < v) {
      dag().setScalarValue(targeted, kernel.minBound[targeted]);
    }
  }
  for (const std::uint32_t position : positions_) {
    const NodeIndex d = integerDecision(position);
    if (!isAdmissible(d)) continue;
    const double lower = kernel.minBound[d];
    const double upper = kernel.maxBound[d];
    const double v = dag().value(d);
    double bound = upper;
    if (v == lower) {
      bound = upper;
    } else if (v == upper) {
      bound = lower;
    } else {
      bound = random().below(2) == 1 ? lower : upper;
    }
    dag().setScalarValue(d, bound);
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntKSwap

MoveIntKSwap::MoveIntKSwap(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                           TargetingManager& targeting)
    : IntegerMoveBase(copyCount, k, rate, structure, targeting) {
  // 100 itself is accepted and makes every attempt ask for a target.
  if (rate > 100) throw KernelError("Targeting rate must be smaller than 100.");
  name_ = makeMoveName(k, "IntSwap");
}

// Positions sampled for a swap index this list, not the category of integer decisions, so they
// must be resolved through it.
const std::vector<NodeIndex>& MoveIntKSwap::swapCandidates() const { return fields().movableInts(); }

bool MoveIntKSwap::isSwapCandidate(NodeIndex decision) const {
  // The kind is tested first, so the sum record is looked up only for integer decisions.
  if (!isIntegerDecision(decision)) return false;
  const DecisionSumRecord& record = fields().recordOf(decision);
  return record.nbFixedIntSums <= 1 && !record.intSums.empty();
}

bool MoveIntKSwap::apply(HeuristicPulsar*) {
  const auto n = static_cast<std::uint32_t>(swapCandidates().size());
  // Each step can change a decision and its partner, so k = 3 asks for at least 6 candidates.
  if (n < 2 * k()) return false;
  NodeIndex targeted = 0;
  // Only a decision is requested, since the step computes its own value. A proposal that is not a
  // swap candidate is dropped and all k positions are sampled.
  const bool hasTarget = drawsTargeting() && targetInteger(targeted, nullptr) && isSwapCandidate(targeted);
  samplePositions(n, hasTarget ? k() - 1 : k());
  if (hasTarget) swapStep(targeted);
  for (const std::uint32_t position : positions_) swapStep(swapCandidates()[position]);
  return anyDecisionModified();
}

void MoveIntKSwap::swapStep(NodeIndex decision) {
  // The candidate list is not cut at the optimized level, so the level is tested for each decision
  // here.
  if (!isAdmissible(decision)) return;
  const KernelDag& kernel = dag().kernel();
  const double v = dag().value(decision);
  double change = 1;
  if (v == kernel.minBound[decision]) {
    change = 1;
  } else if (v == kernel.maxBound[decision]) {
    change = -1;
  } else {
    change = random().below(2) == 0 ? 1 : -1;
  }
  setValue(decision, v + change);
  // A decision going from 4 to 5 asks for a partner change of -1.
  movePartner(decision, -change);
}

void MoveIntKSwap::movePartner(NodeIndex decision, double amount) {
  const DecisionSumRecord& record = fields().recordOf(decision);
  const auto links = static_cast<std::uint32_t>(record.intSums.size());
  if (links == 0) return;
  // This choice stands, without a draw or a level test, when the links include a fixed sum, so it
  // depends on the order of links in the record.
  std::uint32_t link = links - 1;
  if (static_cast<std::uint32_t>(record.nbFreeIntSums) >= links) {
    // No fixed sum among the links: the first admissible one from a drawn
    // start.
    const std::uint32_t start = random().below(links);
    std::uint32_t tried = 0;
    // Walks the links once around: with 3 links and start 2 the order is 2, 0, 1. The count of
    // tries ends the loop, and reaching `links` means that no sum was admissible.
    for (link = start; tried < links; ++tried, link = link + 1 == links ? 0 : link + 1) {
      if (isAdmissible(static_cast<NodeIndex>(record.intSums[link]))) break;
    }
    if (tried == links) return;
  }
  const auto sum = static_cast<NodeIndex>(record.intSums[link]);
  // The two record lists run in parallel: the same index gives the sum and the decision's operand
  // position in it.
  const std::uint32_t position = record.intSumPositions[link];
  const Node& handler = dag().handler(sum);
  std::uint32_t state = random().state();
  // A decision that can raise the sum gets a partner from the candidates that can lower it, and
  // the other way round.
  const std::uint32_t partner = handler.isIncreaseCandidate(dag(), sum, position)
                                    ? handler.randomDecreaseCandidate(dag(), state, sum)
                                    : handler.randomIncreaseCandidate(dag(), state, sum);
  // Written back before the early return below, so numbers used by a draw that found no partner
  // are not handed out again.
  random().setState(state);
  if (!isAdmissible(decision) || partner == Node::kNoCandidate) return;
  // The partner is an operand position in the sum, not a node, so it must be translated before its
  // value is read.
  const NodeIndex e = dag().kernel().child(sum, partner);
  setValue(e, dag().value(e) + amount);
}

}  // namespace vorlan
