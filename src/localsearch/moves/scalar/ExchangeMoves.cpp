/*
 * Trades values between numeric decisions, so that what one gives up another takes on. The integer
 * moves either swap the committed values of two decisions, drawn at random or related through the
 * expression graph, or change a decision and hand the opposite difference to a partner. The float
 * move picks two children of one sum and shifts them so that the sum keeps its value. Each apply
 * draws its decisions, checks them, then writes through setValue or a helper; false means that no
 * change was made.
 */
#include "localsearch/moves/scalar/ExchangeMoves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

void checkRate(std::uint32_t rate) {
  // The rate is a percentage and unsigned, so the upper end is the one to test; 100 itself passes.
  if (rate > 100) throw KernelError("Targeting rate must be smaller than 100.");
}

// The committed value lies in a non-empty domain; NaN bounds (or an upper
// bound below the lower one) read as the empty domain [1, -1].
bool holdsValue(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  double lower = kernel.minBound[node];
  double upper = kernel.maxBound[node];
  // Written as a negation so that a NaN bound, for which every comparison is false, also enters
  // the branch; `upper < lower` would let it through.
  if (!(upper >= lower)) {
    lower = 1;
    upper = -1;
  }
  const double v = dag.value(node);
  return lower <= upper && lower <= v && v <= upper;
}

// Compared with amounts measured in the sum's value, after multiplying by the coefficient, not
// with the decision's own shift.
constexpr double kExchangeTolerance = 1e-6;

// The weight of the child at `position`: its coefficient in a scalar sum,
// 1 in a sum.
double coefficientAt(const KernelDag& kernel, NodeIndex sum, std::uint32_t position) {
  const auto row = kernel.coefficientsOf(sum);
  return position < row.size() ? row[position] : 1.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveIntKExchange

MoveIntKExchange::MoveIntKExchange(std::uint32_t k, int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                                   TargetingManager& targeting)
    : IntegerMoveBase(copyCount, k, rate, structure, targeting) {
  checkRate(rate);
  name_ = makeMoveName(k, "IntExchange");
  // apply draws two positions for each of the k exchanges.
  positions_.reserve(2 * std::size_t{k});
}

// Both committed values are read before either write, and nothing is written unless both decisions
// pass the check.
bool MoveIntKExchange::exchangeValues(NodeIndex x, NodeIndex y) {
  if (!holdsValue(dag(), x) || !holdsValue(dag(), y)) return false;
  const double vx = dag().value(x);
  const double vy = dag().value(y);
  setValue(x, vy);
  setValue(y, vx);
  return true;
}

bool MoveIntKExchange::apply(HeuristicPulsar*) {
  const std::uint32_t n = nbIntegerDecisions();
  if (n < 2 * k()) return false;
  samplePositions(n, 2 * k());
  for (std::uint32_t i = 0; i < k(); ++i) {
    // The sample is split in halves: with k = 2, positions 0 and 2 form one pair, 1 and 3 the
    // other. A refused pair is skipped without stopping the rest, which is why the result comes
    // from anyDecisionModified.
    exchangeValues(integerDecision(positions_[i]), integerDecision(positions_[i + k()]));
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntKExchangeRelatives

MoveIntKExchangeRelatives::MoveIntKExchangeRelatives(std::uint32_t k, std::uint32_t j, int copyCount,
                                                     std::uint32_t rate, BasicMoveStructure& structure,
                                                     TargetingManager& targeting)
    : IntegerMoveBase(copyCount, k, rate, structure, targeting), levels_(j) {
  checkRate(rate);
  // x meets up to k partners, hence k + 1 in the name: k = 2 gives "Int3ExchangeRelatives",
  // combined with the level count j.
  name_ = makeMoveName(j, "Int" + std::to_string(k + 1) + "ExchangeRelatives");
}

bool MoveIntKExchangeRelatives::isAdmissibleInteger(NodeIndex node) const {
  return isIntegerDecision(node) && isAdmissible(node);
}

// Tells whether a parent brings new relatives within reach. A single-child parent never does and
// one with more than three children is accepted unscanned; with two or three, a sibling must be an
// integer decision or have children of its own. So the parent of x and a constant does not count,
// while the parent of x and another integer decision does.
bool MoveIntKExchangeRelatives::countsAsLevel(NodeIndex parent, std::uint32_t position) const {
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t m = kernel.nbChildren(parent);
  if (m == 1) return false;
  if (m > 3) return true;
  for (std::uint32_t p = 0; p < m; ++p) {
    if (p == position) continue;
    const NodeIndex other = kernel.child(parent, p);
    if (kernel.nbChildren(other) > 0 || isIntegerDecision(other)) return true;
  }
  return false;  // the child beside constants (or the like)
}

// Walks up through random parents until `levels_` of them have counted or a root is reached;
// parents that do not count are crossed for free. Returns the node reached and the child position
// it was entered from, which stays kNone when no step was taken.
std::pair<NodeIndex, std::uint32_t> MoveIntKExchangeRelatives::climb(NodeIndex x) {
  const KernelDag& kernel = dag().kernel();
  NodeIndex node = x;
  std::uint32_t position = kNone;
  std::uint32_t counted = 0;
  while (counted < levels_) {
    const std::uint32_t nbParents = kernel.nbParents(node);
    if (nbParents == 0) break;
    // `parents` and `parentPosition` are parallel arrays, so one index gives both the parent and
    // the place of `node` among its children.
    const std::uint32_t at = kernel.parentStart[node] + random().below(nbParents);
    const NodeIndex parent = kernel.parents[at];
    position = kernel.parentPosition[at];
    if (countsAsLevel(parent, position)) ++counted;
    node = parent;
  }
  return {node, position};
}

// Walks down from `top` to an admissible integer decision, without backtracking; kNone when the
// path ends elsewhere. `excluded` applies at `top` alone and keeps the walk out of the branch the
// climb came from.
NodeIndex MoveIntKExchangeRelatives::descend(NodeIndex top, std::uint32_t excluded) {
  const KernelDag& kernel = dag().kernel();
  NodeIndex node = top;
  for (;;) {
    const std::uint32_t m = kernel.nbChildren(node);
    if (m == 0) return kNone;
    const bool atTop = node == top;
    if (m > 3) {
      // Wide nodes get one draw instead of a scan. Redrawing the excluded position ends because at
      // least three others remain.
      std::uint32_t p = random().below(m);
      while (atTop && p == excluded) p = random().below(m);
      const NodeIndex child = kernel.child(node, p);
      if (isAdmissibleInteger(child)) return child;
      if (kernel.nbChildren(child) == 0) return kNone;
      node = child;
      continue;
    }
    // Narrow nodes are scanned circularly from a random start, e.g. 2, 0, 1 for m = 3 and start 2.
    // The first child that is an admissible integer or has children wins; other leaves are passed
    // over.
    const std::uint32_t start = random().below(m);
    NodeIndex next = kNone;
    for (std::uint32_t i = 0; i < m; ++i) {
      const std::uint32_t p = (start + i) % m;
      if (atTop && p == excluded) continue;
      const NodeIndex child = kernel.child(node, p);
      if (isAdmissibleInteger(child)) return child;
      if (kernel.nbChildren(child) > 0) {
        next = child;
        break;
      }
    }
    if (next == kNone) return kNone;
    node = next;
  }
}

bool MoveIntKExchangeRelatives::apply(HeuristicPulsar*) {
  const std::uint32_t n = nbIntegerDecisions();
  if (n < k()) return false;
  const NodeIndex x = integerDecision(random().below(n));
  const auto [top, excluded] = climb(x);
  for (std::uint32_t i = 0; i < k(); ++i) {
    const NodeIndex y = descend(top, excluded);
    // The first failure ends the rounds, but exchanges already written stay.
    if (y == kNone || !holdsValue(dag(), x) || !holdsValue(dag(), y)) break;
    const double vx = dag().value(x);
    const double vy = dag().value(y);
    setValue(x, vy);
    setValue(y, vx);
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveIntKExchangeSum

MoveIntKExchangeSum::MoveIntKExchangeSum(std::uint32_t k, int copyCount, std::uint32_t rate,
                                         BasicMoveStructure& structure, TargetingManager& targeting)
    : MoveIntKSwap(k, copyCount, rate, structure, targeting) {
  name_ = makeMoveName(k, "IntExchangeSum");
}

bool MoveIntKExchangeSum::apply(HeuristicPulsar*) {
  const auto n = static_cast<std::uint32_t>(swapCandidates().size());
  // Each of the k changed decisions needs a partner, hence twice k candidates.
  if (n < 2 * k()) return false;
  NodeIndex targeted = 0;
  double target = 0;
  const bool hasTarget = drawsTargeting() && targetInteger(targeted, &target) && isSwapCandidate(targeted);
  // The targeted decision takes one of the k places, so one position fewer is drawn.
  samplePositions(n, hasTarget ? k() - 1 : k());
  if (hasTarget && isAdmissible(targeted)) {
    setValue(targeted, target);
    // The partner receives old minus new: moving the target from 3 to 5 passes -2.
    movePartner(targeted, dag().value(targeted) - target);
  }
  for (const std::uint32_t position : positions_) {
    const NodeIndex d = swapCandidates()[position];
    if (!isAdmissible(d)) continue;
    randomizeValue(d, 1.0);
    // Same sign as for the target, with the new value read back as the tentative one, so
    // randomizeValue has to come first.
    movePartner(d, dag().value(d) - dag().tValue(d));
  }
  return anyDecisionModified();
}

// ---------------------------------------------------------------------------
// MoveFloatExchange

MoveFloatExchange::MoveFloatExchange(std::uint32_t rate, BasicMoveStructure& structure)
    : Move(kCopyCount, &structure.dag(), &structure.random(), false), fields_(&structure.fixedFields()), rate_(rate) {
  checkRate(rate);
  name_ = "FloatExchangeInSum";
}

bool MoveFloatExchange::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& sums = fields_->floatSums();
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = sums.countAt(level);
  if (n == 0) return false;
  const NodeIndex sum = sums.atPriority(random().below(n), level);
  const std::uint32_t m = kernel.nbChildren(sum);
  if (m <= 1) return false;
  std::uint32_t j = random().below(m);
  // With a chance of `rate_` percent the random child gives way to an extreme one; a rate of 0
  // skips this draw altogether.
  if (rate_ != 0 && random().below(100) < rate_) {
    // The first child holding the smallest (0) or the largest (1) value.
    const bool largest = random().below(2) == 1;
    double best = dag().value(kernel.child(sum, 0));
    j = 0;
    for (std::uint32_t p = 1; p < m; ++p) {
      const double v = dag().value(kernel.child(sum, p));
      if (largest ? v > best : v < best) {
        best = v;
        j = p;
      }
    }
  }
  if (kernel.kind[kernel.child(sum, j)] != kind::kFloat) return false;
  const Node& handler = dag().handler(sum);
  const bool up = handler.isIncreaseCandidate(dag(), sum, j);
  const bool down = handler.isDecreaseCandidate(dag(), sum, j);
  if (up && down) {
    const int a = random().below(2) == 0 ? 1 : -1;
    // The second direction is tried when the first fails. That works because exchange writes
    // nothing until all its checks have passed.
    return exchange(sum, j, a) || exchange(sum, j, -a);
  }
  if (up) return exchange(sum, j, 1);
  if (down) return exchange(sum, j, -1);
  return false;
}

// Moves x so that its term changes the sum by direction * t, and y so that its term changes it by
// the opposite. Example: direction 1, b = 2, vx = 1, x at most 4 gives room 6; g = -1, vy = 0, y
// at most 5 gives h = 5. With t = 2.5, x becomes 2.25 and y 2.5, and 2x - y stays 2.
bool MoveFloatExchange::exchange(NodeIndex sum, std::uint32_t position, int direction) {
  const KernelDag& kernel = dag().kernel();
  const NodeIndex x = kernel.child(sum, position);
  const double b = coefficientAt(kernel, sum, position);
  const double vx = dag().value(x);
  // The sign of direction * b tells which way x itself moves, hence which bound limits it; a
  // negative coefficient reverses it.
  const double room = direction * b > 0 ? std::fabs((kernel.maxBound[x] - vx) * b)
                                        : std::fabs((vx - kernel.minBound[x]) * b);
  if (approxEqual(room, 0, kExchangeTolerance)) return false;
  const Node& handler = dag().handler(sum);
  // The handler draws from a copy of the generator state, which must be stored back or later draws
  // would repeat the same numbers.
  std::uint32_t state = random().state();
  const std::uint32_t k = direction == 1 ? handler.randomDecreaseCandidate(dag(), state, sum)
                                         : handler.randomIncreaseCandidate(dag(), state, sum);
  random().setState(state);
  // x cannot compensate itself; drawing it ends the attempt rather than drawing again.
  if (k == Node::kNoCandidate || k == position) return false;
  const NodeIndex y = kernel.child(sum, k);
  if (kernel.kind[y] != kind::kFloat) return false;
  const double g = coefficientAt(kernel, sum, k);
  const double vy = dag().value(y);
  const double h = direction * g > 0 ? std::fabs((vy - kernel.minBound[y]) * g)
                                     : std::fabs((kernel.maxBound[y] - vy) * g);
  const double most = std::min(h, room);
  // One unbounded side is fine since the minimum is finite, but with both infinite there is no
  // range to scale the random fraction by.
  if (approxEqual(most, 0, kExchangeTolerance) || std::isinf(most)) return false;
  const double t = static_cast<float>(random().uniform(0.0, 1.0)) * most;
  // Dividing by the coefficient turns the amount t of the sum back into a shift of the decision.
  setValue(x, vx + t / (direction * b));
  setValue(y, vy - t / (direction * g));
  return true;
}

}  // namespace vorlan
