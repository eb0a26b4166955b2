/*
 * Builds local search steps along a line: decisions get a rate of change, the rates are carried
 * over to the float sums that hold them, and the longest step the bounds permit is tracked along
 * the way. A direction move calls start, which empties the shared record, then addDecision,
 * rebalance and applyStep, in that order, since applyStep multiplies by a step that has to be
 * settled by then. MoveFloatIncreaseInSum stands apart: it trades value between the operands of
 * one sum and does without the shared record.
 */
#include "localsearch/moves/float/FloatSumDirection.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

double operandCoefficient(const KernelDag& kernel, NodeIndex node, std::uint32_t position) {
  if (kernel.kind[node] != kind::kScalarSum) return 1.0;
  const auto coefficients = kernel.coefficientsOf(node);
  // A position past the stored coefficients reads as 0, so such an operand adds nothing to a sum's
  // change, and the scans that skip zero coefficients pass over it.
  return position < coefficients.size() ? coefficients[position] : 0.0;
}

double operandCoefficient(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return operandCoefficient(dag.kernel(), node, position);
}

std::uint32_t firstAdmissibleFloatLink(const Dag& dag, const DecisionSumRecord& links, std::uint32_t from,
                                       std::uint32_t count, NodeIndex excluded) {
  const auto size = static_cast<std::uint32_t>(links.floatSums.size());
  for (std::uint32_t p = from; p < count && p < size; ++p) {
    const std::int32_t sum = links.floatSums[p];
    if (sum < 0 || static_cast<NodeIndex>(sum) == excluded) continue;
    if (dag.kernel().priority[static_cast<NodeIndex>(sum)] <= dag.optimizedPriority()) return p;
  }
  return count;
}

// Walks the indices from left to right, with current as the sub-array reached so far. For at(A, 2,
// i, 5) the constant 2 moves current to child 2 of A, i then sets variablePosition to 1 and
// nbElements to the length of that child, and 5 is merely checked to be a constant. A second
// function argument, or none, gives false.
bool analyseArrayLookup(const KernelDag& kernel, NodeIndex at, ArrayLookupPattern& out) {
  const std::uint32_t nbOperands = kernel.nbChildren(at);
  if (nbOperands == 0) return false;
  const NodeIndex array = kernel.child(at, 0);
  out = ArrayLookupPattern{array, nbOperands - 1, 0, 0};
  if (array >= kernel.constantArrays.bitCount || !kernel.constantArrays.test(array) || nbOperands < 2) return false;
  NodeIndex current = array;
  bool found = false;
  for (std::uint32_t p = 1; p < nbOperands; ++p) {
    const NodeIndex operand = kernel.child(at, p);
    const NodeKind k = kernel.kind[operand];
    if (found) {
      if (k != kind::kConstant) return false;
      continue;
    }
    if (k == kind::kFunArg && kernel.valueType[operand] == KernelDag::kIntegerType) {
      found = true;
      out.variablePosition = p - 1;
      out.nbElements = isConstantArrayNode(kernel, current) ? arrayLength(kernel, current) : kernel.nbChildren(current);
      continue;
    }
    if (k != kind::kConstant || kernel.valueType[operand] == KernelDag::kFloatType) return false;
    // A constant index descends into a sub-array; a constant or compact
    // array has values, not operands, to descend into.
    const double index = kernel.extraAsDouble(operand);
    // Written as a negated comparison so that a NaN index fails too; a fractional index such as
    // 1.5 is refused by the floor test, which makes the cast below exact.
    if (!(index >= 0) || index >= kernel.nbChildren(current) || index != std::floor(index)) return false;
    current = kernel.child(current, static_cast<std::uint32_t>(index));
  }
  return found;
}

FloatSumDirection::FloatSumDirection(BasicMoveStructure& structure, TargetingManager& targeting)
    : structure_(&structure), targeting_(&targeting) {
  const std::uint32_t n = structure.fixedFields().floatSums().count();
  sumChange_.assign(n, 0.0);
  blocked_.reset(n);
  changed_.reset(n);
}

Dag& FloatSumDirection::dag() const noexcept { return structure_->dag(); }
const BasicMoveFixedFields& FloatSumDirection::fixedFields() const noexcept { return structure_->fixedFields(); }
RandomGenerator& FloatSumDirection::random() const noexcept { return structure_->random(); }
NodeIndex FloatSumDirection::sumNode(std::uint32_t i) const { return fixedFields().floatSums().at(i); }

namespace {

constexpr double kDirectionTolerance = 1e-6;
constexpr double kDirectionMinRoom = 2e-6;

}  // namespace

bool FloatSumDirection::isAdmissible(NodeIndex node) const {
  return dag().kernel().priority[node] <= dag().optimizedPriority();
}

void FloatSumDirection::limitStep(double r) {
  // A NaN compares false with everything, so without this branch the test below would drop it.
  // Kept in step_, it survives later limits until clear, and rebalance then reports failure
  // through isfinite.
  if (std::isnan(r) || std::isnan(step_)) {
    step_ = std::numeric_limits<double>::quiet_NaN();
  } else if (r < step_) {
    step_ = r;
  }
}

void FloatSumDirection::addDecision(NodeIndex d, double x, bool strict) {
  const KernelDag& kernel = dag().kernel();
  deltas_[d] = x;
  if (!approxEqual(x, 0.0, kDirectionTolerance)) {
    const double v = dag().value(d);
    // Numerator and divisor share their sign while v lies within its bounds, so the limit is not
    // negative: with v = 3, bounds [0, 10] and x = -2 it is (0 - 3) / -2 = 1.5.
    limitStep(x > 0 ? (kernel.maxBound[d] - v) / x : (kernel.minBound[d] - v) / x);
  }
  if (!isScalarDecisionNode(kernel, d)) return;
  const DecisionSumRecord& record = fixedFields().recordOf(d);
  const AgregatedCategory& sums = fixedFields().floatSums();
  for (std::size_t k = 0; k < record.floatSums.size(); ++k) {
    const std::int32_t sum = record.floatSums[k];
    if (sum < 0 || !isAdmissible(static_cast<NodeIndex>(sum))) continue;
    const std::uint32_t i = sums.indexOf(static_cast<NodeIndex>(sum));
    if (i >= sumChange_.size()) continue;
    const double c = operandCoefficient(kernel, static_cast<NodeIndex>(sum), record.floatSumPositions[k]);
    setSumChange(i, sumChange_[i] + c * x, strict);
  }
}

void FloatSumDirection::setSumChange(std::uint32_t i, double y, bool strict) {
  const KernelDag& kernel = dag().kernel();
  const NodeIndex s = sumNode(i);
  const double v = dag().value(s);
  const double l = kernel.minBound[s];
  const double u = kernel.maxBound[s];
  sumChange_[i] = y;
  // A sum whose change cancels out no longer counts as blocked or changed, but a limit it put on
  // step_ earlier remains, since limitStep does not raise the step.
  if (approxEqual(y, 0.0, kDirectionTolerance)) {
    blocked_.remove(i);
    changed_.remove(i);
    return;
  }
  changed_.insert(i);
  const double magnitude = std::fabs(y);
  const bool violated =
      (v > u && !approxEqual(v, u, kDirectionTolerance)) || (v < l && !approxEqual(v, l, kDirectionTolerance));
  if (violated) {
    // A sum already outside its bounds is not treated as blocked: with v = -3, l = 0 and y = 1.5
    // it may move for (0 + 3) / 1.5 = 2 units of step, until it reaches l.
    blocked_.remove(i);
    limitStep(y > 0 ? (l - v) / magnitude : (v - u) / magnitude);
    return;
  }
  // Room is measured on the side the sum is heading for: with v = 4, u = 10 and y = 3 the step is
  // limited to 6 / 3 = 2. In strict mode a sum resting on a bound blocks even when y leads away
  // from it.
  const double room = y > 0 ? u - v : v - l;
  if (room < kDirectionMinRoom ||
      (strict && (approxEqual(v, l, kDirectionTolerance) || approxEqual(v, u, kDirectionTolerance)))) {
    blocked_.insert(i);
  } else {
    blocked_.remove(i);
    limitStep(room / magnitude);
  }
}

bool FloatSumDirection::canMove(NodeIndex d, double x) const {
  const KernelDag& kernel = dag().kernel();
  // A second delta for d would overwrite the first while the sums kept both contributions, so the
  // two records would disagree. The refusal also bounds rebalance, where each round uses up one
  // more decision.
  if (!isSettableDecisionKind(kernel.kind[d]) || deltas_.count(d) != 0) return false;
  if (!(x < 0) && !(x > 0)) return false;
  if (!isScalarDecisionNode(kernel, d)) return true;
  const double v = dag().value(d);
  const bool isFloat = kernel.kind[d] == kind::kFloat;
  const double bound = x < 0 ? kernel.minBound[d] : kernel.maxBound[d];
  const bool beyond = x < 0 ? v > bound : v < bound;
  // A float within the tolerance of its bound counts as stuck there, while an integer or boolean
  // needs just a strict inequality.
  return beyond && !(isFloat && approxEqual(v, bound, kDirectionTolerance));
}

std::pair<std::int64_t, double> FloatSumDirection::pickRebalancingOperand(std::uint32_t i) {
  const KernelDag& kernel = dag().kernel();
  const NodeIndex s = sumNode(i);
  const double y = sumChange_[i];
  const std::uint32_t n = kernel.nbChildren(s);
  if (n == 0) return {-1, 0.0};
  // The scan starts at a random operand and wraps around. It ends after five improvements, the
  // first candidate included, so on a long sum the result need not have the largest coefficient.
  const std::uint32_t first = random().below(n);
  std::int64_t best = -1;
  double bestDelta = 0;
  double bestMagnitude = 0;
  std::uint32_t improvements = 0;
  for (std::uint32_t step = 0; step < n && improvements < 5; ++step) {
    const std::uint32_t p = (first + step) % n;
    const double c = operandCoefficient(kernel, s, p);
    // A zero coefficient cannot cancel anything.
    if (c == 0) continue;
    const NodeIndex d = kernel.child(s, p);
    // For y = 6 and c = -2 the delta is 3, and c * 3 = -6 brings the sum's change to 0.
    const double delta = -y / c;
    if (!canMove(d, delta)) continue;
    if (best < 0 || std::fabs(c) > bestMagnitude) {
      best = d;
      bestDelta = delta;
      bestMagnitude = std::fabs(c);
      ++improvements;
    }
  }
  return {best, bestDelta};
}

bool FloatSumDirection::rebalance(std::uint32_t stallLimit, bool strict) {
  const KernelDag& kernel = dag().kernel();
  std::uint32_t stalls = 0;
  while (blocked_.top() > 0 && stalls < stallLimit) {
    const std::uint32_t b = blocked_.top();
    const std::uint32_t first = random().below(b);
    std::uint32_t chosen = blocked_.item(first);
    std::uint32_t fewest = kernel.nbChildren(sumNode(chosen));
    for (std::uint32_t j = 1; j < std::min<std::uint32_t>(b, 5); ++j) {
      const std::uint32_t candidate = blocked_.item((first + j) % b);
      const std::uint32_t size = kernel.nbChildren(sumNode(candidate));
      if (size < fewest) {
        fewest = size;
        chosen = candidate;
      }
    }
    const auto [operand, delta] = pickRebalancingOperand(chosen);
    if (operand < 0) break;
    addDecision(static_cast<NodeIndex>(operand), delta, strict);
    // Cancelling one change can block other sums that share the operand, so the count may stay or
    // grow. Stalls add up over the whole call, and a good round does not reset them.
    if (blocked_.top() >= b) ++stalls;
  }
  return std::isfinite(step_) && blocked_.top() == 0 && !deltas_.empty();
}

std::int64_t FloatSumDirection::tightnessBalance() const {
  const KernelDag& kernel = dag().kernel();
  std::int64_t balance = 0;
  auto count = [&](double v, double l, double u, double c) {
    // Needs a finite step_, so rebalance has to succeed first. An entry going from one bound to
    // the other counts +1 and -1; one that goes from the interior to a bound counts +1.
    const double reached = v + c * step_;
    if (approxEqual(reached, l, kDirectionTolerance) || approxEqual(reached, u, kDirectionTolerance)) ++balance;
    if (approxEqual(v, l, kDirectionTolerance) || approxEqual(v, u, kDirectionTolerance)) --balance;
  };
  for (const auto& [d, x] : deltas_) count(dag().value(d), kernel.minBound[d], kernel.maxBound[d], x);
  for (std::uint32_t p = 0; p < changed_.top(); ++p) {
    const std::uint32_t i = changed_.item(p);
    const NodeIndex s = sumNode(i);
    count(dag().value(s), kernel.minBound[s], kernel.maxBound[s], sumChange_[i]);
  }
  return balance;
}

void FloatSumDirection::applyStep(Move& move) {
  const KernelDag& kernel = dag().kernel();
  for (const auto& [d, x] : deltas_) {
    const double v = dag().value(d);
    switch (kernel.kind[d]) {
      case kind::kInteger:
        // The tolerance absorbs rounding before the floor: a product of 2.9999999 becomes 3
        // instead of 2.
        move.setValue(d, std::floor(x * step_ + kDirectionTolerance) + v);
        break;
      case kind::kFloat:
        move.setValue(d, x * step_ + v);
        break;
      case kind::kBoolean:
        move.flipBoolean(d);
        break;
      default:
        break;
    }
  }
}

void FloatSumDirection::clear() {
  for (std::uint32_t p = 0; p < changed_.top(); ++p) sumChange_[changed_.item(p)] = 0.0;
  changed_.setTop(0);
  blocked_.setTop(0);
  deltas_.clear();
  step_ = std::numeric_limits<double>::infinity();
}

FloatDirectionMove::FloatDirectionMove(FloatSumDirection& direction, std::uint32_t rate, bool strict, const char* name)
    : Move(1, &direction.dag(), &direction.random(), false),
      direction_(&direction),
      rate_(rate),
      strict_(strict ? 1 : 0) {
  name_ = name;
}

void FloatDirectionMove::onOutcome(MoveOutcome outcome, bool record) {
  Move::onOutcome(outcome, record);
  // The record is shared, so the deltas of this attempt must be gone before another move fills it;
  // start clears it as well.
  direction_->clear();
}

bool FloatDirectionMove::start(NodeIndex& d, double& x) {
  const KernelDag& kernel = dag().kernel();
  direction_->clear();
  const NodeCategory& floats = kernel.category(KernelCategory::FloatDecisions);
  const std::uint32_t n = floats.countAt(dag().optimizedPriority());
  if (n == 0) return false;
  bool chosen = false;
  if (rate_ != 0 && random().below(100) < rate_) {
    double unused = 0;
    chosen = direction_->targeting().targetValue(d, &unused) && kernel.kind[d] == kind::kFloat;
  }
  if (!chosen) d = floats.at(random().below(n));
  if (kernel.kind[d] != kind::kFloat || kernel.priority[d] > dag().optimizedPriority()) return false;
  const bool up = direction_->canMove(d, 1);
  const bool down = direction_->canMove(d, -1);
  if (up && down) {
    x = 2.0 * random().below(2) - 1.0;
  } else if (down) {
    x = -1;
  } else if (up) {
    x = 1;
  } else {
    return false;
  }
  return true;
}

MoveFloatMortage::MoveFloatMortage(FloatSumDirection& direction, std::uint32_t rate, bool strict)
    : FloatDirectionMove(direction, rate, strict, "MoveFloatMortage") {}

bool MoveFloatMortage::apply(HeuristicPulsar*) {
  NodeIndex d = 0;
  double x = 0;
  if (!start(d, x)) return false;
  FloatSumDirection& r = direction();
  r.addDecision(d, x, strict());
  // The order matters: the balance is read after rebalance has made the step finite. Leaving two
  // bounds and reaching one gives -1 and passes; leaving three and reaching one gives -2 and is
  // refused.
  if (!r.rebalance(20, strict()) || r.tightnessBalance() < -1) return false;
  r.applyStep(*this);
  return true;
}

MoveFloatClique::MoveFloatClique(FloatSumDirection& direction, std::uint32_t rate, bool strict)
    : FloatDirectionMove(direction, rate, strict, "MoveFloatClique") {}

bool MoveFloatClique::apply(HeuristicPulsar*) {
  NodeIndex d = 0;
  double x = 0;
  if (!start(d, x)) return false;
  FloatSumDirection& r = direction();
  const KernelDag& kernel = dag().kernel();
  const std::uint32_t level = dag().optimizedPriority();
  // d serves to select a sum and the change c; it gets no delta here and joins the move if the
  // scan below picks it like the others.
  const DecisionSumRecord& record = r.fixedFields().recordOf(d);
  NodeIndex s = 0;
  double c = 0;
  bool found = false;
  for (std::size_t k = 0; k < record.floatSums.size() && !found; ++k) {
    const std::int32_t sum = record.floatSums[k];
    if (sum < 0 || kernel.priority[static_cast<NodeIndex>(sum)] > level) continue;
    const auto node = static_cast<NodeIndex>(sum);
    const double change = operandCoefficient(kernel, node, record.floatSumPositions[k]) * x;
    const double v = dag().value(node);
    const double l = kernel.minBound[node];
    const double u = kernel.maxBound[node];
    if ((change < 0 && v > l && !approxEqual(v, l, kDirectionTolerance)) ||
        (change > 0 && v < u && !approxEqual(v, u, kDirectionTolerance))) {
      s = node;
      c = change;
      found = true;
    }
  }
  if (!found) return false;
  const std::uint32_t wanted = 2 + random().below(10);
  const std::uint32_t m = kernel.nbChildren(s);
  const std::uint32_t first = random().below(m);
  const std::uint32_t scanned = std::min<std::uint32_t>(m, 40);
  std::uint32_t added = 0;
  for (std::uint32_t step = 0; step < scanned && added < wanted; ++step) {
    const std::uint32_t p = (first + step) % m;
    const double f = operandCoefficient(kernel, s, p);
    if (f == 0) continue;
    const NodeIndex e = kernel.child(s, p);
    // Each operand gets c / f, so each adds the same c to the sum: with c = 3 and f = 2 the delta
    // is 1.5, and four such operands together change the sum by 12 per unit step.
    if (!r.canMove(e, c / f)) continue;
    r.addDecision(e, c / f, strict());
    ++added;
  }
  if (r.deltas().empty()) return false;
  if (!r.rebalance(4, strict())) return false;
  r.applyStep(*this);
  return true;
}

MoveFloatIncreaseInSum::MoveFloatIncreaseInSum(std::uint32_t rate, BasicMoveStructure& structure,
                                               TargetingManager& targeting)
    : Move(1, &structure.dag(), &structure.random(), false),
      rate_(rate),
      structure_(&structure),
      targeting_(&targeting) {
  name_ = "FloatIncreaseInSum";
}

bool MoveFloatIncreaseInSum::apply(HeuristicPulsar*) {
  const KernelDag& kernel = dag().kernel();
  const AgregatedCategory& sums = structure_->fixedFields().floatSums();
  const std::uint32_t level = dag().optimizedPriority();
  const std::uint32_t n = sums.countAt(level);
  if (n == 0) return false;
  const NodeIndex s = sums.atPriority(random().below(n), level);
  const std::uint32_t m = kernel.nbChildren(s);
  if (m <= 1 || kernel.priority[s] > level) return false;
  std::uint32_t j = random().below(m);
  if (rate_ != 0 && random().below(100) < rate_) {
    const bool largest = random().below(2) == 1;
    // Operands that are not floats compete for the extreme value too; if one wins, the kind test
    // after this block ends the attempt. On a tie the first one stays.
    j = 0;
    double extreme = dag().value(kernel.child(s, 0));
    for (std::uint32_t p = 1; p < m; ++p) {
      const double v = dag().value(kernel.child(s, p));
      if (largest ? v > extreme : v < extreme) {
        extreme = v;
        j = p;
      }
    }
  }
  if (kernel.kind[kernel.child(s, j)] != kind::kFloat) return false;
  // redistribute tests everything before it sets a value, so after a failure the second direction
  // starts from unchanged values.
  return redistribute(s, j, -1) || redistribute(s, j, 1);
}

bool MoveFloatIncreaseInSum::redistribute(NodeIndex s, std::uint32_t j, double a) {
  const KernelDag& kernel = dag().kernel();
  const auto bad = [](double x) { return std::isnan(x) || std::isinf(x) || approxEqual(x, 0.0, kDirectionTolerance); };
  const NodeIndex x = kernel.child(s, j);
  const double b = operandCoefficient(kernel, s, j);
  const double vx = dag().value(x);
  // Room is expressed in units of the sum's term, not of x. A coefficient of 0 gives 0 or NaN
  // here, and bad refuses both, which protects the division by b below.
  double room = a * b > 0 ? std::fabs((kernel.maxBound[x] - vx) * b) : std::fabs((vx - kernel.minBound[x]) * b);
  if (bad(room)) return false;
  const std::uint32_t m = kernel.nbChildren(s);
  std::uint32_t others = 0;
  for (std::uint32_t p = 0; p < m; ++p) {
    if (p != j && kernel.kind[kernel.child(s, p)] == kind::kFloat) ++others;
  }
  if (others < 1) return false;
  const auto e = static_cast<double>(others);
  for (std::uint32_t p = 0; p < m; ++p) {
    const NodeIndex y = kernel.child(s, p);
    if (p == j || kernel.kind[y] != kind::kFloat) continue;
    const double f = operandCoefficient(kernel, s, p);
    const double vy = dag().value(y);
    // Each other operand takes t / e, so its own room counts e times. Example with a = 1, b = 2
    // and x = 1 in [0, 4]: room is 6; two others with coefficient 1, minimum 0 and values 5 and 2
    // give 10 and 4, so room becomes 4. For t = 2, x rises by 1 and both others fall by 1, which
    // leaves the sum as it was.
    const double g =
        a * f > 0 ? std::fabs((vy - kernel.minBound[y]) * f * e) : std::fabs((kernel.maxBound[y] - vy) * f * e);
    if (bad(g)) return false;
    room = std::min(room, g);
  }
  const auto r = static_cast<float>(random().uniform(0.0, 1.0));
  const double t = r * room;
  if (std::isnan(t) || std::isinf(t)) return false;
  setValue(x, vx + t / (a * b));
  for (std::uint32_t p = 0; p < m; ++p) {
    const NodeIndex y = kernel.child(s, p);
    if (p == j || kernel.kind[y] != kind::kFloat) continue;
    const double f = operandCoefficient(kernel, s, p);
    setValue(y, dag().value(y) - t / (a * f * e));
  }
  return true;
}

}  // namespace vorlan
