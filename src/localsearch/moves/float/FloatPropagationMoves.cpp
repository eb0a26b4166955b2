/*
 * Moves several float decisions together along one line, so that the comparisons they feed stay
 * unbroken, or sets one side of a comparison to the other side's value. The propagation moves run
 * one sequence on a FloatDeltaPropagator: addAndPropagate seeds the direction, repair adds
 * compensating decisions to it, and applyDirection writes the step that ratioTest allows. Inside
 * repair, findDecision searches downwards, propagate spreads its answer upwards as a trial, and
 * combineTrial folds that into the direction. addDelta logs changed constraints in touched_, from
 * which checkTouched updates violated_. This state outlives a call, so clear must run between
 * attempts; onOutcome does it. MoveFloatTight works through the targeting context instead.
 */
#include "localsearch/moves/float/FloatPropagationMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/evaluation/ViolationPartition.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/float/FloatSumDirection.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool nearZero(double x) { return approxEqual(x, 0.0, FloatDeltaPropagator::kTolerance); }

bool isDoubleComparison(NodeKind k) { return k == kind::kDoubleEq || k == kind::kDoubleGeq || k == kind::kDoubleLeq; }

bool isFloatNode(const KernelDag& kernel, NodeIndex node) { return kernel.valueType[node] == KernelDag::kFloatType; }

bool isFloatProduct(const KernelDag& kernel, NodeIndex node) {
  return kernel.kind[node] == kind::kProduct && isFloatNode(kernel, node) && kernel.nbChildren(node) <= 1;
}

bool isFloatSumNode(const KernelDag& kernel, NodeIndex node) {
  const NodeKind k = kernel.kind[node];
  return (k == kind::kSum || k == kind::kScalarSum) && isFloatNode(kernel, node);
}

// The parents of `node` whose priority level is at most the optimized one
// (all of them while the level is unset, that is at its top value).
std::uint32_t admissibleParentCount(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  // The clamp keeps the index inside the node's row, which has nbPriorities + 1 entries. With 3
  // priorities, node 2 owns entries 8 to 11, and an unset level reads entry 11.
  const std::uint32_t level = std::min(dag.optimizedPriority(), kernel.nbPriorities);
  return kernel.parentLevelEnd[static_cast<std::size_t>(node) * (kernel.nbPriorities + 1) + level];
}

}  // namespace

// ---------------------------------------------------------------------------
// FloatDeltaPropagator

bool FloatDeltaPropagator::RankOrder::operator()(NodeIndex a, NodeIndex b) const {
  const std::uint32_t ra = kernel->rank[a];
  const std::uint32_t rb = kernel->rank[b];
  // The index breaks ties because pending_ is a map: two nodes of equal rank would otherwise count
  // as the same key and their deltas would merge.
  return ra != rb ? ra < rb : a < b;
}

FloatDeltaPropagator::FloatDeltaPropagator(BasicMoveStructure& structure, TargetingManager& targeting)
    : structure_(&structure),
      targeting_(&targeting),
      pending_(RankOrder{&structure.dag().kernel()}),
      bestDelta_(kInfinity) {
  // Arrays and sets are sized once, here, and are indexed by node without a bounds check
  // afterwards.
  const std::uint32_t n = structure.dag().kernel().nbNodes;
  trial_.assign(n, 0.0);
  direction_.assign(n, 0.0);
  queued_.assign(n, false);
  violated_.reset(n);
  directionSet_.reset(n);
  trialSet_.reset(n);
}

Dag& FloatDeltaPropagator::dag() const noexcept { return structure_->dag(); }

RandomGenerator& FloatDeltaPropagator::random() const noexcept { return structure_->random(); }

bool FloatDeltaPropagator::isAdmissible(NodeIndex node) const {
  return dag().kernel().priority[node] <= dag().optimizedPriority();
}

void FloatDeltaPropagator::addDelta(NodeIndex node, double x, Layer layer) {
  if (nearZero(x)) return;
  std::vector<double>& values = layer == Layer::Direction ? direction_ : trial_;
  IndexedPermutation& set = layer == Layer::Direction ? directionSet_ : trialSet_;
  // Contributions add up, so a node reached by several paths ends with its total change. A first
  // path giving 2 and a second giving -2 bring it back to 0 and out of the set.
  values[node] += x;
  if (nearZero(values[node])) {
    // Dropped with its rounding residue, so that emptying a layer only
    // visits its set.
    values[node] = 0;
    set.remove(node);
  } else {
    set.insert(node);
  }
  // Logged even when the entry has just cancelled to 0, because checkTouched must then take the
  // comparison out of the violated set. A node can be logged more than once; checking it again
  // gives the same result.
  if (isConstraintNode(dag().kernel(), node)) touched_.push_back(node);
}

void FloatDeltaPropagator::addPending(NodeIndex node, double x) { pending_[node] += x; }

void FloatDeltaPropagator::propagate(Layer layer) {
  const KernelDag& kernel = dag().kernel();
  // As long as parents rank above their operands, the rank order lets a node collect the
  // contributions of all its paths before it is spread. If x changes by 1 and feeds x + y and 2x,
  // whose sum is t, then t is spread once, with 1 + 2 = 3.
  while (!pending_.empty()) {
    const auto first = pending_.begin();
    const NodeIndex n = first->first;
    const double x = first->second;
    // The node and its delta were copied out first, since erasing invalidates the iterator;
    // addPending may then insert freely into the map.
    pending_.erase(first);
    const std::uint32_t count = admissibleParentCount(dag(), n);
    const std::uint32_t start = kernel.parentStart[n];
    for (std::uint32_t j = 0; j < count; ++j) {
      const NodeIndex p = kernel.parents[start + j];
      const std::uint32_t i = kernel.parentPosition[start + j];
      const NodeKind k = kernel.kind[p];
      if (isFloatProduct(kernel, p)) {
        const double e = kernel.extraAsDouble(p);
        addDelta(p, e * x, layer);
        addPending(p, e * x);
      } else if (isFloatSumNode(kernel, p)) {
        const double e = k == kind::kScalarSum ? operandCoefficient(kernel, p, i) : 1.0;
        if (nearZero(e)) continue;
        addDelta(p, e * x, layer);
        addPending(p, e * x);
      } else if (isDoubleComparison(k)) {
        // Raising the second operand by 2 lowers the gap by 2, hence the sign. Nothing is made
        // pending, so a delta ends at the comparison.
        addDelta(p, i == 0 ? x : -x, layer);
      }
    }
  }
}

void FloatDeltaPropagator::addAndPropagate(NodeIndex decision, double x) {
  addDelta(decision, x, Layer::Direction);
  addPending(decision, x);
  propagate(Layer::Direction);
}

void FloatDeltaPropagator::enqueue(NodeIndex node, double delta, std::uint32_t depth) {
  // While a node waits, its first delta and depth stand and a later path to it is ignored. Once
  // popped it can be queued again, so one decision may be evaluated several times with different
  // deltas.
  if (queued_[node]) return;
  // A zero coefficient or factor gives no finite delta: the operand cannot
  // produce the wanted change.
  if (!std::isfinite(delta)) return;
  queued_[node] = true;
  queue_.push_back({node, delta, depth});
}

void FloatDeltaPropagator::dropQueue() {
  // The flags must go with the entries: a flag left set would make enqueue refuse that node in
  // later searches.
  for (const QueueEntry& e : queue_) queued_[e.node] = false;
  queue_.clear();
}

// Looks only at the bound that lies in the direction of delta: a decision at its upper bound can
// take -1 but not +1. How far it can go is left to ratioTest.
bool FloatDeltaPropagator::canMove(NodeIndex decision, double delta) const {
  const KernelDag& kernel = dag().kernel();
  const double v = dag().value(decision);
  if (delta > 0) return v < kernel.maxBound[decision] && !approxEqual(v, kernel.maxBound[decision], kTolerance);
  return v > kernel.minBound[decision] && !approxEqual(v, kernel.minBound[decision], kTolerance);
}

void FloatDeltaPropagator::evaluateCandidate(NodeIndex node, double delta, std::uint32_t depth, bool strict) {
  // A decision already in a layer is refused, so every repair step brings in a new one instead of
  // reworking an earlier choice.
  if (directionSet_.contains(node) || trialSet_.contains(node)) return;
  if (nearZero(delta) || !canMove(node, delta)) return;
  // The search is breadth-first, so depths never decrease. In strict mode the first candidate of a
  // deeper level therefore replaces the best whatever its size, and the result is the smallest
  // |delta| of the deepest level that had a candidate: 5 at depth 3 beats 1 at depth 2. On a tie
  // the earlier one stays.
  if (std::fabs(delta) < std::fabs(bestDelta_) || (strict && depth > bestDepth_)) {
    bestDelta_ = delta;
    bestDecision_ = node;
    bestDepth_ = depth;
  }
  ++candidates_;
}

std::optional<FloatPropagationCandidate> FloatDeltaPropagator::findDecision(NodeIndex node, double x, bool strict) {
  const KernelDag& kernel = dag().kernel();
  candidates_ = 0;
  bestDelta_ = kInfinity;
  bestDecision_ = static_cast<std::uint32_t>(-1);
  bestDepth_ = 0;
  enqueue(node, x, 0);
  while (!queue_.empty()) {
    const QueueEntry e = queue_.front();
    queue_.pop_front();
    queued_[e.node] = false;
    const NodeKind k = kernel.kind[e.node];
    if (k == kind::kFloat) {
      evaluateCandidate(e.node, e.delta, e.depth, strict);
      if (candidates_ >= kMaxCandidates || queue_.empty()) {
        dropQueue();
        if (bestDecision_ == static_cast<std::uint32_t>(-1)) return std::nullopt;
        return FloatPropagationCandidate{bestDecision_, bestDelta_};
      }
      continue;
    }
    if (isFloatProduct(kernel, e.node)) {
      if (kernel.nbChildren(e.node) == 1) {
        // Inverts the multiplication done by propagate: to change a product of factor 2 by 6, its
        // operand must change by 3.
        enqueue(kernel.child(e.node, 0), e.delta / kernel.extraAsDouble(e.node), e.depth + 1);
      }
    } else if (isFloatSumNode(kernel, e.node)) {
      const std::uint32_t m = kernel.nbChildren(e.node);
      if (m > 0) {
        // A drawn start gives the operands of a long sum a chance beyond the first 50. With 200
        // operands and a draw of 180, positions 180 to 199 and then 0 to 29 are queued.
        const std::uint32_t first = m == 1 ? 0 : random().below(m);
        const std::uint32_t count = std::min(m, kMaxSumOperands);
        for (std::uint32_t j = 0; j < count; ++j) {
          const std::uint32_t position = (first + j) % m;
          // Each operand is asked to produce the whole change alone, so the entries are
          // alternatives, not shares of the delta.
          const double c = k == kind::kScalarSum ? operandCoefficient(kernel, e.node, position) : 1.0;
          enqueue(kernel.child(e.node, position), e.delta / c, e.depth + 1);
        }
      }
    } else if (isDoubleComparison(k)) {
      // A gap grows by 4 when the first operand rises by 4 or when the second falls by 4.
      enqueue(kernel.child(e.node, 0), e.delta, e.depth + 1);
      enqueue(kernel.child(e.node, 1), -e.delta, e.depth + 1);
    }
  }
  // The queue ran empty after a node that is no decision.
  return std::nullopt;
}

void FloatDeltaPropagator::setViolated(NodeIndex node, bool violated) {
  if (violated) {
    violated_.insert(node);
  } else {
    violated_.remove(node);
  }
}

void FloatDeltaPropagator::checkTouched(bool strict) {
  const KernelDag& kernel = dag().kernel();
  for (const NodeIndex c : touched_) {
    const NodeKind k = kernel.kind[c];
    if (!isDoubleComparison(k)) continue;
    const double b = direction_[c];
    // The gap comes from the current node values, while b is its change per unit step; no step has
    // been taken yet.
    const double g = dag().value(kernel.child(c, 0)) - dag().value(kernel.child(c, 1));
    bool violated = false;
    // A start comparison is not exempt in strict mode: it falls through to the margin test below,
    // like any comparison outside strict mode.
    if (strict && !nearZero(b) && startSet_.count(c) == 0) {
      violated = true;
    } else if (!nearZero(b)) {
      // The gap after a step s is g + s b: an upper limit (eq, leq) breaks
      // for a growing gap, a lower limit (eq, geq) for a shrinking one, when
      // the gap starts within the margin of the limit or beyond it.
      const double limit = -kMargin / b;
      // For double_leq with b = 1 the limit is -2e-6: a gap of 0 or 5 counts as violated, a gap of
      // -1 does not, since there is room for a step. With b = -1 the gap moves to the allowed side
      // and no branch applies.
      if (b > 0 && (k == kind::kDoubleEq || k == kind::kDoubleLeq)) {
        violated = g >= limit || approxEqual(g, limit, kTolerance);
      } else if (b < 0 && (k == kind::kDoubleEq || k == kind::kDoubleGeq)) {
        violated = g <= limit || approxEqual(g, limit, kTolerance);
      }
    }
    // Also called with false, which is how a comparison whose delta was cancelled leaves the
    // violated set.
    setViolated(c, violated);
  }
  touched_.clear();
}

bool FloatDeltaPropagator::combineTrial(NodeIndex c, bool strict) {
  const double t = trial_[c];
  const double r = direction_[c];
  // The trial has no usable effect on c, for instance when its paths to c cancel out, so no
  // scaling could repair it.
  if (nearZero(t) || nearZero(r)) {
    zeroLayer(Layer::Trial);
    return false;
  }
  // findDecision derives its delta along a single path, whereas t is the effect summed over all
  // paths; the factor corrects the difference. If moving x by 3 changes c by 9 and c has -6 to
  // cancel, the factor is 6/9 and x moves by 2.
  const double factor = -r / t;
  const std::uint32_t top = trialSet_.top();
  for (std::uint32_t p = 0; p < top; ++p) {
    const NodeIndex n = trialSet_.item(p);
    const double x = factor * trial_[n];
    if (n == c) {
      // c's change is cancelled exactly, not up to the rounding of x.
      direction_[c] = 0;
      directionSet_.remove(c);
      // c bypasses addDelta here, so it is logged by hand; otherwise checkTouched would leave it
      // in the violated set.
      touched_.push_back(c);
      continue;
    }
    addDelta(n, x, Layer::Direction);
  }
  zeroLayer(Layer::Trial);
  // Runs after the whole trial is merged, because it judges comparisons by their final direction.
  checkTouched(strict);
  return true;
}

bool FloatDeltaPropagator::repair(bool strict) {
  const KernelDag& kernel = dag().kernel();
  checkTouched(strict);
  std::uint32_t stalls = 0;
  // Must end: a step either shrinks the violated set or adds to stalls, and stalls is never reset
  // within a repair.
  while (violated_.top() > 0 && stalls < kMaxStalls) {
    const std::uint32_t k = violated_.top();
    // The drawn start varies which comparison is taken among those of equal smallest rank, as only
    // a strictly smaller rank replaces c.
    const std::uint32_t first = random().below(k);
    NodeIndex c = violated_.item(first);
    for (std::uint32_t j = 1; j < k; ++j) {
      const NodeIndex candidate = violated_.item((first + j) % k);
      if (kernel.rank[candidate] < kernel.rank[c]) c = candidate;
    }
    const std::optional<FloatPropagationCandidate> found = findDecision(c, -direction_[c], strict);
    if (!found) break;
    addDelta(found->decision, found->delta, Layer::Trial);
    addPending(found->decision, found->delta);
    propagate(Layer::Trial);
    // The trial logged comparisons whose direction has not changed yet. combineTrial logs them
    // again as it alters the direction.
    touched_.clear();
    if (!combineTrial(c, strict)) break;
    if (violated_.top() >= k) ++stalls;
  }
  return violated_.top() == 0;
}

double FloatDeltaPropagator::ratioTest() const {
  const KernelDag& kernel = dag().kernel();
  double step = kInfinity;
  const std::uint32_t top = directionSet_.top();
  for (std::uint32_t p = 0; p < top; ++p) {
    const NodeIndex n = directionSet_.item(p);
    if (!isAdmissible(n)) return 0;
    const double c = direction_[n];
    if (nearZero(c)) continue;
    double allowed = kInfinity;
    const NodeKind k = kernel.kind[n];
    const double v = dag().value(n);
    if (k == kind::kFloat) {
      // Distance and c have the same sign within the bounds, so the quotient is not negative. At
      // value 3 in [0, 10], c = 2 allows (10 - 3) / 2 = 3.5 and c = -2 allows (0 - 3) / -2 = 1.5.
      allowed = c > 0 ? (kernel.maxBound[n] - v) / c : (kernel.minBound[n] - v) / c;
    } else if (isDoubleComparison(k)) {
      // The step that brings the gap to zero: operands 4 and 10 with c = 2 give (10 - 4) / 2 = 3.
      // A broken comparison moving back towards its limit also stops there.
      allowed = (dag().value(kernel.child(n, 1)) - dag().value(kernel.child(n, 0))) / c;
      if (std::isnan(allowed)) return allowed;
      // A gap moving away from zero is never reached by a forward step (a
      // negative step is where it had been crossed); a gap at zero blocks
      // only the side of its limit.
      if (allowed < 0) allowed = kInfinity;
      if (allowed == 0) {
        const bool blocks = k == kind::kDoubleEq || (k == kind::kDoubleLeq ? c > 0 : c < 0);
        if (!blocks) allowed = kInfinity;
      }
    }
    // Returned at once, since std::min(step, allowed) would keep step and lose the NaN.
    if (std::isnan(allowed)) return allowed;
    step = std::min(step, allowed);
  }
  // Still infinite when the direction is empty or nothing limits it; applyDirection refuses such a
  // step.
  return step;
}

bool FloatDeltaPropagator::applyDirection(Move& move) {
  const double s = ratioTest();
  if (std::isnan(s) || std::isinf(s) || nearZero(s)) return false;
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t top = directionSet_.top();
  for (std::uint32_t p = 0; p < top; ++p) {
    const NodeIndex d = directionSet_.item(p);
    const NodeKind k = kernel.kind[d];
    // Sums, products and comparisons also sit in the direction, but only decisions are written;
    // the others follow from them.
    if (k != kind::kBoolean && k != kind::kInteger && k != kind::kFloat) continue;
    move.setValue(d, s * direction_[d] + dag().value(d));
  }
  return !dag().commitEngine().modifiedDecisions().empty();
}

void FloatDeltaPropagator::zeroLayer(Layer layer) {
  std::vector<double>& values = layer == Layer::Direction ? direction_ : trial_;
  IndexedPermutation& set = layer == Layer::Direction ? directionSet_ : trialSet_;
  // Visiting the members is enough because addDelta keeps the entries outside the set at exactly
  // 0. The set is emptied last, as the loop reads it.
  for (std::uint32_t p = 0; p < set.top(); ++p) values[set.item(p)] = 0;
  set.setTop(0);
}

// The best candidate and its counters are left alone, since findDecision resets them at its start.
void FloatDeltaPropagator::clear() {
  startSet_.clear();
  zeroLayer(Layer::Direction);
  zeroLayer(Layer::Trial);
  violated_.setTop(0);
  touched_.clear();
  pending_.clear();
  dropQueue();
}

// ---------------------------------------------------------------------------
// The moves

FloatPropagationMoveBase::FloatPropagationMoveBase(int copyCount, FloatDeltaPropagator& propagator,
                                                   std::uint32_t rate, bool strict, const char* name)
    : Move(copyCount, &propagator.dag(), &propagator.random(), false),
      propagator_(&propagator),
      rate_(rate),
      strict_(strict ? 1 : 0) {
  name_ = name;
}

void FloatPropagationMoveBase::onOutcome(MoveOutcome outcome, bool record) {
  Move::onOutcome(outcome, record);
  // apply can return false with a half-built direction and does not clean up itself. Left in
  // place, those deltas would mix with the next attempt's and bar their decisions from being
  // chosen.
  propagator_->clear();
}

MoveFloatPropagation::MoveFloatPropagation(int copyCount, FloatDeltaPropagator& propagator, std::uint32_t rate,
                                           bool strict)
    : FloatPropagationMoveBase(copyCount, propagator, rate, strict, "MoveFloatPropagation") {}

bool MoveFloatPropagation::apply(HeuristicPulsar*) {
  FloatDeltaPropagator& p = propagator();
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& floats = kernel.category(KernelCategory::FloatDecisions);
  const std::uint32_t n = floats.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  NodeIndex d = 0;
  bool chosen = false;
  if (targetingRate() != 0 && random().below(100) < targetingRate()) {
    chosen = p.targeting().targetValue(d, nullptr) && kernel.kind[d] == kind::kFloat;
  }
  // Also the fallback when targeting fails or yields a decision that is not a float, so d may be
  // overwritten here.
  if (!chosen) d = floats.at(random().below(n));
  if (kernel.kind[d] != kind::kFloat || kernel.valueStructure(d) != 0 || !p.isAdmissible(d)) return false;
  const double v = dag().value(d);
  const double lo = kernel.minBound[d];
  const double hi = kernel.maxBound[d];
  // Only the sign matters to the choice made here; the length of the move comes from ratioTest. A
  // decision whose bounds coincide gets 1, then an allowed step of 0, and the attempt fails.
  double x = 0;
  if (v <= lo || approxEqual(v, lo, FloatDeltaPropagator::kTolerance)) {
    x = 1;
  } else if (v >= hi || approxEqual(v, hi, FloatDeltaPropagator::kTolerance)) {
    x = -1;
  } else {
    x = 2.0 * random().below(2) - 1.0;
  }
  p.addAndPropagate(d, x);
  // This move registers no start comparison, so in strict mode the repair must bring every
  // affected comparison's delta back to 0.
  if (!p.repair(strict())) return false;
  return p.applyDirection(*this);
}

MoveFloatPropagation2::MoveFloatPropagation2(int copyCount, FloatDeltaPropagator& propagator, std::uint32_t rate,
                                             bool strict)
    : FloatPropagationMoveBase(copyCount, propagator, rate, strict, "MoveFloatPropagation2") {}

bool MoveFloatPropagation2::apply(HeuristicPulsar*) {
  FloatDeltaPropagator& p = propagator();
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& comparisons = p.structure().fixedFields().doubleComparisons();
  const std::uint32_t n = comparisons.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  const NodeIndex c = comparisons.at(random().below(n));
  if (!isConstraintNode(kernel, c)) return false;
  // Registered before repair runs: in strict mode the gap change wanted here would otherwise be
  // treated as a violation and cancelled.
  p.addStart(c);
  const double x = random().below(2) == 0 ? 1.0 : -1.0;
  const std::optional<FloatPropagationCandidate> found = p.findDecision(c, x, strict());
  if (!found) return false;
  p.addAndPropagate(found->decision, found->delta);
  if (!p.repair(strict())) return false;
  return p.applyDirection(*this);
}

MoveFloatTight::MoveFloatTight(int copyCount, std::uint32_t rate, BasicMoveStructure& structure,
                               TargetingManager& targeting)
    : Move(copyCount, &structure.dag(), &structure.random(), false),
      rate_(rate),
      structure_(&structure),
      targeting_(&targeting) {
  name_ = "MoveFloatTight";
}

bool MoveFloatTight::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const NodeCategory& comparisons = structure_->fixedFields().doubleComparisons();
  const std::uint32_t n = comparisons.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  NodeIndex c = 0;
  bool chosen = false;
  if (rate_ != 0 && random().below(100) < rate_) {
    const CommitEngine& engine = dag().commitEngine();
    const std::uint32_t m = engine.nbViolatedConstraints();
    const std::uint32_t drawn = m <= 1 ? 0 : random().below(m);
    // Runs from the position after the drawn one round to the drawn one, without stopping at a
    // match. With m = 4 and a draw of 1 it visits 2, 3, 0, 1, so the drawn constraint wins if it
    // qualifies. With m = 0 the modulo is never evaluated.
    for (std::uint32_t j = 1; j <= m; ++j) {
      const NodeIndex candidate = engine.violationPartition().at((drawn + j) % m);
      if (isDoubleComparison(kernel.kind[candidate])) {
        c = candidate;
        chosen = true;
      }
    }
  }
  if (!chosen) c = comparisons.at(random().below(n));
  // Needed for a comparison taken from the violated constraints, which were not filtered by
  // priority above.
  if (kernel.priority[c] > dag().optimizedPriority()) return false;

  const std::uint32_t r = random().below(2);
  NodeIndex side = kernel.child(c, r);
  NodeIndex other = kernel.child(c, 1 - r);
  // A constant cannot be moved, so the drawn roles are exchanged and the other side is brought to
  // the constant's value.
  if (kernel.kind[side] == kind::kConstant) std::swap(side, other);
  if (approxEqual(kernel.minBound[side], kernel.maxBound[side], 1e-6)) return false;
  const double target = dag().value(other);
  if (approxEqual(dag().value(side), target, 1e-6)) return false;

  TargetingContext& context = targeting_->context();
  NodeIndex decision = 0;
  double value = 0;
  if (!context.findDecisionForValue(side, target, decision, &value)) return false;
  const NodeKind k = kernel.kind[decision];
  if (k != kind::kBoolean && k != kind::kInteger && k != kind::kFloat) return false;
  context.betweenVisitor().applyTargetValue(*this, decision, value, false);
  return !dag().commitEngine().modifiedDecisions().empty();
}

}  // namespace vorlan
