/*
 * Changes boolean decisions singly, in pairs inside a sum, towards a slack operand, or in opposite
 * directions below one expression. Each apply first checks that there are enough candidates, then
 * optionally asks the targeting manager for a decision, samples positions into the reused
 * positions_ buffer and flips tentatively. MoveKFlip supplies the sampling and targeting helpers
 * that MoveKSwap and MoveToSlack build on, while MoveSimpleKFlip and MoveKBalance stand alone.
 * Several moves return true without checking that a flip took place.
 */
#include "localsearch/moves/scalar/BooleanMoves.h"

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kMaxTargetingRate = 100;

bool isAdmissible(const Dag& dag, NodeIndex node) { return dag.kernel().priority[node] <= dag.optimizedPriority(); }

// The range test must come first, as it guards the lookup of the kind for an index that comes from
// targeting or a search.
bool isBooleanDecision(const KernelDag& kernel, NodeIndex node) {
  return node < kernel.nbNodes && kernel.kind[node] == kind::kBoolean;
}

// One step of the generator mapped to [0, 100), compared with the rate;
// nothing is drawn for a rate of 0.
bool percentDrawBelow(RandomGenerator& random, std::int64_t rate) {
  // The draw gives 0 to 99, so a rate of 30 passes for 0 to 29 and 100 passes every time. The
  // comparison is signed: a negative rate still spends a draw but cannot pass.
  return rate != 0 && static_cast<std::int64_t>(random.below(100)) < rate;
}

// The decision is usable only when this returns true; a targeted node of another kind counts as no
// target.
bool targetBooleanDecision(TargetingManager& targeting, const KernelDag& kernel, NodeIndex& decision) {
  return targeting.targetDecision(decision) && isBooleanDecision(kernel, decision);
}

// Runs inside the initializer list, so a bad rate throws before the move is built. A rate of
// exactly 100 is accepted.
std::uint32_t checkedTargetingRate(std::uint32_t rate) {
  if (rate > kMaxTargetingRate) throw KernelError("Targeting rate must be smaller than 100.");
  return rate;
}

}  // namespace

double booleanMoveBonus(std::uint32_t k) noexcept {
  if (k == 1) return 4.0;
  if (k == 2) return 2.0;
  return 1.0;
}

// ---------------------------------------------------------------------------
// MoveSimpleKFlip

MoveSimpleKFlip::MoveSimpleKFlip(std::uint32_t k, int copies, std::int32_t targetingRate,
                                 BasicMoveStructure& structure, TargetingManager& targeting)
    : Move(copies, &structure.dag(), &structure.random(), true),
      k_(k),
      targetingRate_(targetingRate),
      targeting_(&targeting) {
  // Later resizes stay within k, so sampling does not allocate during the search.
  positions_.reserve(k);
  name_ = makeMoveName(k, "SimpleFlip");
}

// Draws from the whole category of boolean decisions, where MoveKFlip uses the narrower freeBools
// list. It reports false when no decision was flipped.
bool MoveSimpleKFlip::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& booleans = kernel.category(KernelCategory::BooleanDecisions);
  const std::uint32_t n = booleans.countAt(dag().optimizedPriority());
  if (n < k_) return false;
  NodeIndex targeted = 0;
  const bool hasTarget =
      percentDrawBelow(random(), targetingRate_) && targetBooleanDecision(*targeting_, kernel, targeted);
  // The target takes one of the k flips: with k = 3, two more are sampled.
  const std::uint32_t m = hasTarget && k_ > 0 ? k_ - 1 : k_;
  positions_.resize(m);
  if (m > 0) random().sampleDistinct(n, m, positions_);
  bool changed = false;
  if (hasTarget) {
    flipBoolean(targeted);
    changed = true;
  }
  for (std::uint32_t p : positions_) {
    const NodeIndex decision = booleans.at(p);
    if (!isAdmissible(dag(), decision)) continue;
    flipBoolean(decision);
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// MoveKFlip

MoveKFlip::MoveKFlip(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                     TargetingManager& targeting)
    : MoveKFlip(k, copies, targetingRate, structure, &targeting, "Flip") {}

// Shared by the derived moves, which differ in base name and may pass a null manager, as
// MoveToSlack does. The helpers below test the pointer for that reason.
MoveKFlip::MoveKFlip(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                     TargetingManager* targeting, const char* baseName)
    : Move(copies, &structure.dag(), &structure.random(), true),
      k_(k),
      targetingRate_(checkedTargetingRate(targetingRate)),
      structure_(&structure),
      targeting_(targeting) {
  positions_.reserve(k);
  name_ = makeMoveName(k, baseName);
}

const BasicMoveFixedFields& MoveKFlip::fixedFields() const noexcept { return structure_->fixedFields(); }

// The pointer is tested before the draw, so a move without a manager leaves the random sequence
// untouched.
bool MoveKFlip::drawsTargeting() { return targeting_ != nullptr && percentDrawBelow(random(), targetingRate_); }

bool MoveKFlip::targetBoolean(NodeIndex& decision) {
  return targeting_ != nullptr && targetBooleanDecision(*targeting_, dag().kernel(), decision);
}

// Returns a reference to the shared buffer, which the next call overwrites. Positions are
// distinct, so m must not exceed n; callers check their candidate count first.
const std::vector<std::uint32_t>& MoveKFlip::sample(std::uint32_t n, std::uint32_t m) {
  positions_.resize(m);
  if (m > 0) random().sampleDistinct(n, m, positions_);
  return positions_;
}

// Targeted flips that succeed replace random ones: with k = 4 and one success, three positions are
// sampled. The subtraction cannot go below zero, since targetedFlips makes at most k flips.
bool MoveKFlip::apply(HeuristicPulsar*) {
  if (fixedFields().freeBools().size() < k_) return false;
  const std::uint32_t targeted = drawsTargeting() ? targetedFlips(k_) : 0;
  randomFlips(k_ - targeted);
  return true;
}

std::uint32_t MoveKFlip::targetedFlips(std::uint32_t attempts) {
  std::uint32_t flipped = 0;
  for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
    NodeIndex decision = 0;
    if (!targetBoolean(decision) || !isAdmissible(dag(), decision)) continue;
    // A lone flip changes the value of each sum that holds the decision, so one that belongs to a
    // fixed sum is passed over.
    if (fixedFields().recordOf(decision).nbFixedBoolSums > 0) continue;
    flipBoolean(decision);
    ++flipped;  // also when its bounds are equal
  }
  return flipped;
}

// Candidates that are not admissible are dropped and not redrawn, so fewer than m flips may
// result.
void MoveKFlip::randomFlips(std::uint32_t m) {
  if (m == 0) return;
  const std::vector<NodeIndex>& candidates = fixedFields().freeBools();
  for (std::uint32_t p : sample(static_cast<std::uint32_t>(candidates.size()), m)) {
    if (isAdmissible(dag(), candidates[p])) flipBoolean(candidates[p]);
  }
}

// ---------------------------------------------------------------------------
// MoveKSwap

MoveKSwap::MoveKSwap(std::uint32_t k, int copies, std::uint32_t targetingRate, BasicMoveStructure& structure,
                     TargetingManager& targeting)
    : MoveKFlip(k, copies, targetingRate, structure, &targeting, "Swap") {}

bool MoveKSwap::apply(HeuristicPulsar*) {
  const std::vector<NodeIndex>& candidates = fixedFields().movableBools();
  const auto n = static_cast<std::uint32_t>(candidates.size());
  // Two decisions are needed per swap. The product is computed in 64 bits so that a large k cannot
  // wrap around and pass the test.
  if (n < 2 * std::uint64_t{k()}) return false;
  NodeIndex targeted = 0;
  bool hasTarget = drawsTargeting() && targetBoolean(targeted);
  if (hasTarget) {
    const DecisionSumRecord& record = fixedFields().recordOf(targeted);
    // A swap preserves the one sum its partner is drawn from, so a target in two or more fixed
    // sums would break another of them. A target without any sum has nothing to be paired in.
    hasTarget = record.nbFixedBoolSums <= 1 && !record.boolSums.empty();
  }
  // The reference stays valid through the swaps below because swapWithPartner does not sample
  // again.
  const std::vector<std::uint32_t>& positions = sample(n, hasTarget && k() > 0 ? k() - 1 : k());
  if (hasTarget) swapWithPartner(targeted);
  for (std::uint32_t p : positions) swapWithPartner(candidates[p]);
  return true;
}

void MoveKSwap::swapWithPartner(NodeIndex decision) {
  // A decision this attempt already changed is left alone: flipping it
  // again would undo an earlier pair and break its sum.
  if (!isAdmissible(dag(), decision) || dag().isDirty(decision)) return;
  const NodeIndex partner = drawPartner(decision);
  // A partner that is already changed cancels the whole pair; flipping only the decision would
  // shift the sum. Having no partner at all is different: the decision is then flipped alone.
  if (partner != kNoPartner && dag().isDirty(partner)) return;
  flipBoolean(decision);
  if (partner != kNoPartner) flipBoolean(partner);
}

// Picks one sum that holds the decision, then an operand of it that can move the opposite way.
// Without a link, an admissible sum or such an operand, the result is kNoPartner.
NodeIndex MoveKSwap::drawPartner(NodeIndex decision) {
  const BoolSumLinks& links = fixedFields().boolSumLinksOf(decision);
  const std::uint32_t nbLinks = links.count;
  if (nbLinks == 0) return kNoPartner;
  const BoolSumLink* sums = fixedFields().boolSumLinks().data() + links.first;
  // The fixed sums follow the free ones; a decision in one is paired there.
  std::uint32_t link = nbLinks - 1;
  if (!links.inFixedSum) {
    // From a random link on, wrapping around once.
    link = random().below(nbLinks);
    // Counts the links visited, so reaching nbLinks means a full turn without an admissible sum.
    // With three links and a start at 2, the order is 2, 0, 1.
    std::uint32_t step = 0;
    for (; step < nbLinks; ++step) {
      if (isAdmissible(dag(), static_cast<NodeIndex>(sums[link].sum))) break;
      if (++link == nbLinks) link = 0;
    }
    if (step == nbLinks) return kNoPartner;
  }
  const auto sum = static_cast<NodeIndex>(sums[link].sum);
  const std::uint32_t position = sums[link].position;
  // Candidate sets describe the committed state, so the partner has the
  // other committed value and the sum keeps its value.
  const bool raises = dag().handler(sum).isIncreaseCandidate(dag(), sum, position);
  // A decision going from 0 to 1 needs a partner going from 1 to 0, so `raises` is passed as the
  // request for a decrease candidate.
  const std::uint32_t partner = randomChildCandidate(dag(), random(), sum, raises);
  return partner == Node::kNoCandidate ? kNoPartner : dag().kernel().child(sum, partner);
}

// ---------------------------------------------------------------------------
// MoveToSlack

MoveToSlack::MoveToSlack(std::uint32_t k, int copies, BasicMoveStructure& structure)
    : MoveKFlip(k, copies, 0, structure, nullptr, "MoveToSlack") {}

// Moves the 1 of randomly drawn sums onto their slack operand. For operands x = 1, y = 0 and slack
// = 0, x drops to 0 and the slack rises to 1, so the sum keeps its value. It runs only while some
// constraint is violated.
bool MoveToSlack::apply(HeuristicPulsar*) {
  if (dag().commitEngine().nbViolatedConstraints() == 0) {
    statistics().disabled = true;  // cleared when the period closes
    return false;
  }
  const std::vector<SumSlack>& slacks = fixedFields().unitSumSlacks();
  if (slacks.empty()) return false;
  const KernelDag& kernel = dag().kernel();
  for (std::uint32_t repetition = 0; repetition < k(); ++repetition) {
    const auto [sum, slackPosition] = slacks[random().below(static_cast<std::uint32_t>(slacks.size()))];
    const std::uint32_t drawn = randomChildCandidate(dag(), random(), sum, true);
    // The slack already holds the 1 here, and flipping it would empty the sum, so the repetition
    // is given up.
    if (drawn == slackPosition) continue;
    if (drawn != Node::kNoCandidate) flipBoolean(kernel.child(sum, drawn));
    const NodeIndex slack = kernel.child(sum, slackPosition);
    // The test keeps a slack that is already at 1 from being lowered by the flip.
    if (dag().value(slack) == 0) flipBoolean(slack);
  }
  return true;
}

// ---------------------------------------------------------------------------
// MoveKBalance

MoveKBalance::MoveKBalance(std::uint32_t k, int copies, BasicMoveStructure& structure)
    : Move(copies, &structure.dag(), &structure.random(), true), k_(k) {
  positions_.reserve(k);
  name_ = makeMoveName(k, "Balance");
}

// For each sampled node, looks for one decision that lowers it and one that raises it, and flips
// both so that their effects tend to offset each other.
bool MoveKBalance::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& valued = kernel.aggregate(KernelAggregate::FormerDecisionsAndExpressions);
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = valued.countAt(level);
  if (n < k_) return false;
  positions_.resize(k_);
  if (k_ > 0) random().sampleDistinct(n, k_, positions_);
  bool changed = false;
  for (std::uint32_t p : positions_) {
    const NodeIndex node = valued.atPriority(p, level);
    if (!isAdmissible(dag(), node)) continue;
    NodeIndex lowering = 0;
    NodeIndex raising = 0;
    // The searches advance a plain copy of the generator's state. It is written back even when
    // they fail; otherwise the next draws would repeat the same numbers.
    std::uint32_t state = random().state();
    const bool found =
        dag().findDecreasingDecision(node, lowering, state) && dag().findIncreasingDecision(node, raising, state);
    random().setState(state);
    // An integer found by the searches cannot be flipped as a boolean.
    if (!found || !isBooleanDecision(kernel, lowering) || !isBooleanDecision(kernel, raising)) continue;
    // Flipping the same decision twice would restore its value while still counting as a change.
    if (lowering == raising) continue;
    flipBoolean(lowering);
    flipBoolean(raising);
    changed = true;
  }
  return changed;
}

}  // namespace vorlan
