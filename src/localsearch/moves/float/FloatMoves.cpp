/*
 * Changes scalar decisions tentatively, either by redrawing k of them or by shifting an amount
 * between two operands of a float sum. An attempt of a k-flip may first take a decision and a
 * value from targeting, then samples positions for the remaining changes and reports whether the
 * commit engine holds a modified decision. The balance move uses targeting only to choose its
 * first decision, then looks for a sum and a partner, and lets transfer compute the amount. Failed
 * preconditions return false before anything is written.
 */
#include "localsearch/moves/float/FloatMoves.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/float/FloatSumDirection.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Lower levels count as admissible too: with optimized level 2, nodes of priority 0, 1 and 2 pass
// and one of priority 3 does not.
bool isFloatMoveAdmissible(const Dag& dag, NodeIndex node) {
  return dag.kernel().priority[node] <= dag.optimizedPriority();
}

}  // namespace

// Only full-scale flips earn more than 1: a divisor of 1 in the factory gives x = 1 and, for k =
// 1, a bonus of 4, while a divisor of 10 gives x = 0.1 and a bonus of 1.
double floatFlipBonus(std::uint32_t k, double x) noexcept {
  if (x < 1) return 1.0;
  if (k == 1) return 4.0;
  if (k == 2) return 2.0;
  return 1.0;
}

// ---------------------------------------------------------------------------
// FloatKFlipBase

FloatKFlipBase::FloatKFlipBase(int copyCount, std::uint32_t k, std::uint32_t rate, BasicMoveStructure& structure,
                               TargetingManager& targeting, double x, const char* base)
    : Move(copyCount, &structure.dag(), &structure.random(), false),
      k_(k),
      rate_(rate),
      targeting_(&targeting),
      x_(x) {
  // An attempt samples at most k positions, so the scratch vector does not have to grow during the
  // search.
  positions_.reserve(k);
  name_ = makeMoveNameWithParam(k, x, base);
}

bool FloatKFlipBase::isAdmissible(NodeIndex node) const { return isFloatMoveAdmissible(dag(), node); }

// A rate of 30 accepts the draws 0 to 29; from 100 on, every draw is accepted.
bool FloatKFlipBase::drawsTargeting() { return rate_ != 0 && random().below(100) < rate_; }

// A redraw can land on the value a decision already has, so having drawn something does not prove
// a change.
bool FloatKFlipBase::anyDecisionModified() const { return !dag().commitEngine().modifiedDecisions().empty(); }

// m is 0 when k is 1 and targeting supplied the decision; the emptied vector then makes the
// caller's loop do nothing.
void FloatKFlipBase::samplePositions(std::uint32_t n, std::uint32_t m) {
  positions_.resize(m);
  if (m > 0) random().sampleDistinct(n, m, positions_);
}

// ---------------------------------------------------------------------------
// MoveFloatSimpleKFlip

MoveFloatSimpleKFlip::MoveFloatSimpleKFlip(std::uint32_t k, int copyCount, std::uint32_t rate,
                                           BasicMoveStructure& structure, TargetingManager& targeting, double x)
    : FloatKFlipBase(copyCount, k, rate, structure, targeting, x, "FloatSimpleFlip") {}

bool MoveFloatSimpleKFlip::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& scalars = kernel.aggregate(KernelAggregate::ScalarDecisions);
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = scalars.countAt(level);
  // Fewer than k candidates could not give k distinct positions. k itself must be at least 1, as
  // in the factory's loop, because k() - 1 below is unsigned.
  if (n < k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  // The order matters: the node is inspected only after targetValue has reported a proposal.
  const bool hasTarget = drawsTargeting() && targeting().targetValue(targeted, &target) &&
                         isScalarDecisionNode(kernel, targeted);
  samplePositions(n, hasTarget ? k() - 1 : k());
  if (hasTarget && isAdmissible(targeted)) {
    targeting().context().betweenVisitor().applyTargetValue(*this, targeted, target, true);
  }
  for (const std::uint32_t position : positions_) randomizeValue(scalars.atPriority(position, level), relativeSize());
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveFloatNormalKFlip

MoveFloatNormalKFlip::MoveFloatNormalKFlip(int copyCount, std::uint32_t k, std::uint32_t rate,
                                           BasicMoveStructure& structure, TargetingManager& targeting, double x)
    : FloatKFlipBase(copyCount, k, rate, structure, targeting, x, "FloatNormalFlip") {}

bool MoveFloatNormalKFlip::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& floats = kernel.category(KernelCategory::FloatDecisions);
  const std::uint32_t n = floats.countAt(dag().optimizedPriority());
  if (n < k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  // Stricter than the simple flip: a proposed boolean or integer decision is ignored here, and all
  // k changes are then sampled.
  const bool hasTarget =
      drawsTargeting() && targeting().targetValue(targeted, &target) && kernel.kind[targeted] == kind::kFloat;
  samplePositions(n, hasTarget ? k() - 1 : k());
  if (hasTarget) targeting().context().betweenVisitor().applyTargetValue(*this, targeted, target, true);
  for (const std::uint32_t position : positions_) perturbFloat(floats.at(position), relativeSize());
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveFloatBalance

MoveFloatBalance::MoveFloatBalance(std::uint32_t rate, BasicMoveStructure& structure, TargetingManager& targeting)
    : Move(1, &structure.dag(), &structure.random(), false),
      rate_(rate),
      structure_(&structure),
      targeting_(&targeting) {
  name_ = "FloatBalance";
}

bool MoveFloatBalance::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& scalars = kernel.aggregate(KernelAggregate::ScalarDecisions);
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = scalars.countAt(level);
  if (n == 0) return false;
  NodeIndex b = 0;
  bool chosen = false;
  if (rate_ != 0 && random().below(100) < rate_) {
    // Only the decision is wanted, not a value, hence the null pointer. A rejected proposal is
    // overwritten by the uniform draw below.
    chosen = targeting_->targetValue(b, nullptr) && isScalarDecisionNode(kernel, b);
  }
  if (!chosen) b = scalars.atPriority(random().below(n), level);
  if (!isFloatMoveAdmissible(dag(), b)) return false;

  const DecisionSumRecord& record = structure_->fixedFields().recordOf(b);
  const auto count = static_cast<std::uint32_t>(record.floatSums.size());
  if (count == 0) return false;
  // Scans the links in a circle from a random start, so no sum is favoured by its place: with 3
  // links and a start of 2, the order is 2, 0, 1. Negative entries are skipped, and link stays at
  // count when nothing fits.
  const std::uint32_t first = random().below(count);
  std::uint32_t link = count;
  for (std::uint32_t step = 0; step < count; ++step) {
    const std::uint32_t candidate = (first + step) % count;
    const std::int32_t sum = record.floatSums[candidate];
    if (sum >= 0 && isFloatMoveAdmissible(dag(), static_cast<NodeIndex>(sum))) {
      link = candidate;
      break;
    }
  }
  if (link == count) return false;

  const auto s = static_cast<NodeIndex>(record.floatSums[link]);
  const std::uint32_t c = kernel.nbChildren(s);
  const std::uint32_t p = record.floatSumPositions[link];
  const std::uint32_t q = random().other(c, p);
  // A term paired with itself could not balance anything.
  if (q == p) return false;
  const NodeIndex e = kernel.child(s, q);
  // An operand of a sum need not be a decision, and only a decision can be given a value.
  if (!isSettableDecisionKind(kernel.kind[e]) || !isFloatMoveAdmissible(dag(), e)) return false;
  const double cb = operandCoefficient(kernel, s, p);
  const double ce = operandCoefficient(kernel, s, q);
  // The downward direction is tried only if the upward one fails, which is possible because
  // transfer returns false before writing.
  return transfer(b, cb, e, ce, 1.0) || transfer(b, cb, e, ce, -1.0);
}

namespace {

// The largest multiple of step not above amount (amount >= 0), with a
// tolerance for the rounding of amount itself.
double floorToWholeMultiple(double amount, double step) { return std::floor(amount / step + 1e-9) * step; }

}  // namespace

// The amount is measured in units of the sum and limited by the smaller room. With t = 1, cb = 2,
// vb = 3 and a maximum of 10, g is 14; with ce = -1, ve = 4 and a maximum of 9, h is 5. So o = 5,
// b goes to 5.5 and e to 9, and the sum stays at 2.
bool MoveFloatBalance::transfer(NodeIndex b, double cb, NodeIndex e, double ce, double t) {
  const KernelDag& kernel = dag().kernel();
  const double vb = dag().value(b);
  const double ve = dag().value(e);
  const double boundB = t * cb > 0 ? kernel.maxBound[b] : kernel.minBound[b];
  const double g = (boundB - vb) * t * cb;
  const double t2 = -t;
  const double boundE = t2 * ce > 0 ? kernel.maxBound[e] : kernel.minBound[e];
  const double h = t2 * ce * (boundE - ve);
  double o = std::min(h, g);
  // A zero coefficient gives a room of 0, or NaN with an infinite bound; both are refused here,
  // before the divisions below.
  if (std::isnan(h) || std::isnan(g) || std::isnan(o) || approxEqual(o, 0.0, 1e-6)) return false;
  // The smaller room is infinite only when both are, so any finite amount fits and one is drawn.
  if (std::isinf(o)) o = std::fabs(random().normal());
  // A boolean or integer decision moves by whole units: its share of the
  // amount is cut down to a multiple of its coefficient, or the sum would
  // lose the part that the decision's truncation drops.
  const bool integralB = kernel.valueType[b] != KernelDag::kFloatType;
  const bool integralE = kernel.valueType[e] != KernelDag::kFloatType;
  if (integralB) o = floorToWholeMultiple(o, std::fabs(cb));
  if (integralE) {
    o = floorToWholeMultiple(o, std::fabs(ce));
    // With coefficients 2 and 3, a room of 7 is cut to 6 and stays 6, which suits both. A room of
    // 5 is cut to 4, then to 3, which is no multiple of 2, so the transfer is refused.
    if (integralB && !approxEqual(floorToWholeMultiple(o, std::fabs(cb)), o, 1e-12)) return false;
  }
  // Tested again because the cuts can leave nothing: a room of 1.5 with a coefficient of 2 becomes
  // 0.
  if (!(o > 0) || approxEqual(o, 0.0, 1e-6)) return false;
  setValue(b, vb + o / (t * cb));
  setValue(e, ve + o / (t2 * ce));
  return true;
}

}  // namespace vorlan
