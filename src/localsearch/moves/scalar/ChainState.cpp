/*
 * Holds the working state of one chain attempt: the decisions visited, the allowed step range, the
 * planned values and the start chosen by targeting or by chance. A start call (startChain or
 * startCycle) clears the visited list and draws the step mode; growth then alternates a
 * compensator in the last sum with a link through another sum of that compensator, until a closing
 * decision ends it. For the step, propagateChainDeltas must run first, since the narrowing methods
 * read the deltas and sum changes it stores, and finaliseStep turns the remaining range into one
 * signed step. Shifts are planned next, checked by isBalancedPlan, and written by writePlan, so a
 * rejected plan leaves the decision values untouched. The value type picks the sum lists once, in
 * the constructor, and the rest of the code is shared by the three types.
 */
#include "localsearch/moves/scalar/ChainState.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kChainInf = std::numeric_limits<double>::infinity();
// Stands both for "no compensator, so no delta" in propagateChainDeltas and for "no step possible"
// in finaliseStep; comparisons with it are false, which the negated tests below rely on.
constexpr double kChainNaN = std::numeric_limits<double>::quiet_NaN();
// Draws per compensator search, and passes of the closing search.
constexpr std::uint32_t kCompensatorDraws = 5;
// closePath multiplies the two limits: at most 5 passes of 5 draws, so 25 draws before it gives
// up.
constexpr std::uint32_t kClosingPasses = 5;

// The link of `decision`, moving in `direction`, at `position` of `sum`
// where its coefficient is c.
ChainLink decisionLink(NodeIndex decision, NodeIndex sum, std::uint32_t position, double c, ChainDirection direction,
                       bool inequality) {
  ChainLink link;
  link.decision = decision;
  link.position = position;
  link.coefficient = c;
  link.direction = direction;
  // Stored with the link because later steps ask which way the sum was pushed, not which way the
  // decision moved: compensators are drawn for the opposite direction.
  link.sumDirection = sumDirectionOf(direction, c);
  link.sum = sum;
  link.inequality = inequality;
  return link;
}

// min and max that ignore a NaN bound; a NaN x stays NaN.
double clampChainValue(double x, double lo, double hi) {
  if (std::isnan(x)) return x;
  if (!std::isnan(hi) && x > hi) x = hi;
  // The lower bound is applied last, so it wins if the two bounds ever cross.
  if (!std::isnan(lo) && x < lo) x = lo;
  return x;
}

// Strict and non-strict comparisons are treated alike, here and in the greater kinds, so the step
// range is computed up to the bound itself.
bool isChainLessKind(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}
bool isChainGreaterKind(NodeKind k) {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}
bool isChainEqualKind(NodeKind k) { return k == kind::kEq || k == kind::kDoubleEq; }

}  // namespace

// Fills in how far each decision moves per unit of step. With d = 1, coefficient 2 and compensator
// coefficient 4, the sum changes by 2 and the compensator by -2 / 4 = -0.5, which becomes the
// delta of the next link.
void propagateChainDeltas(ChainLinks& links, double d) {
  if (links.empty()) return;
  links[0].delta = d;
  for (std::size_t i = 0; i < links.size(); ++i) {
    ChainLink& link = links[i];
    link.sumChange = link.delta * link.coefficient;
    // Chosen so that coefficient times delta cancels sumChange exactly. A last link without
    // compensator gets NaN, and its sum keeps the change.
    link.compensatorDelta = link.hasCompensator() ? -link.sumChange / link.compensatorCoefficient : kChainNaN;
    if (i + 1 < links.size()) links[i + 1].delta = link.compensatorDelta;
  }
}

// Keeps plain pointers into the structure, its graph, its generator and its sum lists, so the
// structure must outlive this object.
ChainState::ChainState(BasicMoveStructure& structure, ChainValueType type)
    : structure_(&structure),
      kernel_(&structure.dag().kernel()),
      random_(&structure.random()),
      dag_(&structure.dag()),
      fields_(&structure.fixedFields()),
      type_(type) {
  // allSums_ recognises sums of the type, inequalitySums_ feeds untargeted chain starts, and
  // equalitySums_ feeds untargeted cycle starts whenever it is not empty.
  switch (type) {
    case ChainValueType::Bool:
      allSums_ = &fields_->sumsOfBools();
      inequalitySums_ = &fields_->notFixedBoolSums();
      equalitySums_ = &fields_->fixedOrUnitBoolSums();
      break;
    case ChainValueType::Int:
      allSums_ = &fields_->intSums();
      inequalitySums_ = &fields_->freeIntSums();
      equalitySums_ = &fields_->fixedIntSums();
      break;
    case ChainValueType::Float:
      allSums_ = &fields_->floatSums();
      inequalitySums_ = &fields_->freeFloatSums();
      equalitySums_ = &fields_->fixedFloatSums();
      break;
  }
}

// ---------------------------------------------------------------------------
// Sums, links and draws

ChainDecisionLinks ChainState::linksOf(NodeIndex decision) const {
  // The record lists the inequality sums first; the last field is their count. Indices below it
  // are inequality sums and the rest equality sums, a split that appendDecisionLink and startCycle
  // use as index ranges.
  const DecisionSumRecord& r = fields_->recordOf(decision);
  switch (type_) {
    case ChainValueType::Bool:
      return {decision, r.boolSums, r.boolSumPositions, static_cast<std::uint32_t>(r.nbFreeBoolSums)};
    case ChainValueType::Int:
      return {decision, r.intSums, r.intSumPositions, static_cast<std::uint32_t>(r.nbFreeIntSums)};
    case ChainValueType::Float:
      break;
  }
  return {decision, r.floatSums, r.floatSumPositions, static_cast<std::uint32_t>(r.nbFreeFloatSums)};
}

double ChainState::coefficientAt(NodeIndex sum, std::uint32_t position) const {
  // Sums of any other kind carry no coefficients, so each child counts once.
  return kernel_->kind[sum] == kind::kScalarSum ? kernel_->coefficientsOf(sum)[position] : 1.0;
}

double ChainState::coefficientIn(NodeIndex decision, NodeIndex sum) const {
  const ChainDecisionLinks links = linksOf(decision);
  // A decision may occur several times in one sum, and its occurrences add up: with coefficients 2
  // and 3 the result is 5. A decision absent from the sum gives 0, which isBalancedPlan uses to
  // skip it.
  double total = 0;
  for (std::uint32_t i = 0; i < links.size(); ++i) {
    if (static_cast<NodeIndex>(links.sums[i]) == sum) total += coefficientAt(sum, links.positions[i]);
  }
  return total;
}

// Narrower types are accepted in wider sums: a boolean may move in an integer sum, and booleans
// and integers in a float sum. A float decision is refused in bool and int chains.
bool ChainState::acceptsDecision(NodeIndex decision) const {
  const NodeKind k = kernel_->kind[decision];
  switch (type_) {
    case ChainValueType::Bool: return k == kind::kBoolean;
    case ChainValueType::Int: return k == kind::kBoolean || k == kind::kInteger;
    case ChainValueType::Float: break;
  }
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

bool ChainState::isVisited(NodeIndex decision) const {
  // A linear search, with one entry per decision met so far in the attempt.
  return std::find(visited.begin(), visited.end(), decision) != visited.end();
}

bool ChainState::coin() { return random_->below(2) == 1; }

// Returns a position in the sum, not a node, or -1 when the sum has no candidate for that
// direction.
std::int32_t ChainState::randomCandidate(NodeIndex sum, bool up) {
  const Node& handler = dag_->handler(sum);
  const std::uint32_t count = up ? handler.nbIncreaseCandidates(*dag_, sum) : handler.nbDecreaseCandidates(*dag_, sum);
  if (count == 0) return -1;
  // The handler draws from a copy of the generator state, which is stored back afterwards; without
  // that the next draw would start from the same state again.
  std::uint32_t state = random_->state();
  const std::uint32_t p =
      up ? handler.randomIncreaseCandidate(*dag_, state, sum) : handler.randomDecreaseCandidate(*dag_, state, sum);
  random_->setState(state);
  // A position past the last child is turned into -1 here, so callers can index the children with
  // a non-negative result.
  return p < kernel_->nbChildren(sum) ? static_cast<std::int32_t>(p) : -1;
}

std::uint32_t ChainState::compensationCount(const ChainLink& link) const {
  const Node& handler = dag_->handler(link.sum);
  // The candidates counted are those that move the sum back: if the link lowered it, those that
  // can raise it.
  return link.sumDirection == ChainDirection::Decrease ? handler.nbIncreaseCandidates(*dag_, link.sum)
                                                       : handler.nbDecreaseCandidates(*dag_, link.sum);
}

ChainDirection ChainState::initialDirection(NodeIndex decision) {
  const double c = dag_->value(decision);
  // At a bound only one direction is left, so no coin is drawn. A decision whose two bounds are
  // equal matches this first test and gets Increase.
  if (c == kernel_->minBound[decision]) return ChainDirection::Increase;
  if (c == kernel_->maxBound[decision]) return ChainDirection::Decrease;
  return coin() ? ChainDirection::Increase : ChainDirection::Decrease;
}

bool ChainState::askTargeting(TargetingManager& targeting, std::uint32_t rate) {
  // Cleared before anything can fail, so every false return leaves the attempt untargeted and
  // startChain or startCycle draws its own start. targetValue is read only when targetDecision is
  // set, so an older value there does no harm.
  targetDecision = kNoChainNode;
  // Scales a 32-bit draw to 0..99: rate 0 stops at the next test every time, rate 100 passes it
  // every time, and rate 25 passes for draws 0 to 24.
  const std::uint32_t draw = static_cast<std::uint32_t>((std::uint64_t{100} * random_->next()) >> 32);
  if (draw >= rate) return false;
  NodeIndex decision = 0;
  if (type_ == ChainValueType::Bool) {
    if (!targeting.targetDecision(decision) || decision >= kernel_->nbNodes ||
        kernel_->kind[decision] != kind::kBoolean) {
      return false;
    }
    targetDecision = decision;
    // For a boolean the target is the opposite of the current value, so the start direction
    // follows from it: 0 gives Increase and 1 gives Decrease.
    targetValue = 1.0 - dag_->value(decision);
    return true;
  }
  double value = 0;
  if (!targeting.targetValue(decision, &value) || decision >= kernel_->nbNodes) return false;
  const NodeKind k = kernel_->kind[decision];
  // Stricter than acceptsDecision for the float type: a boolean or integer target is dropped
  // there, though such decisions may still join a float chain as compensators.
  const bool kept = type_ == ChainValueType::Int ? (k == kind::kBoolean || k == kind::kInteger) : k == kind::kFloat;
  if (!kept) return false;
  targetDecision = decision;
  targetValue = value;
  return true;
}

// ---------------------------------------------------------------------------
// Step computation

void ChainState::narrowByDecision(NodeIndex decision, double delta) {
  // Converts the room of one decision into limits on the step. With value 3 in [0, 10] and delta
  // 2, the step stays within -1.5 and 3.5; with delta -2 the ends swap and it stays within -3.5
  // and 1.5.
  const double c = dag_->value(decision);
  if (std::isnan(c)) return;
  const double a = (kernel_->minBound[decision] - c) / delta;
  const double b = (kernel_->maxBound[decision] - c) / delta;
  if (delta > 0) {
    // A NaN end replaces the stored limit and then stays, since later comparisons with it are
    // false. A delta of 0 or NaN enters neither branch and leaves the range as it is.
    if (a > lower || std::isnan(a)) lower = a;
    if (b < upper || std::isnan(b)) upper = b;
  } else if (delta < 0) {
    if (b > lower || std::isnan(b)) lower = b;
    if (a < upper || std::isnan(a)) upper = a;
  }
}

void ChainState::narrowByLinks(const ChainLinks& links) {
  // An inner compensator is the decision of the next link, so this loop covers it; the compensator
  // of the last link has no link of its own and is handled after the loop.
  for (const ChainLink& link : links) narrowByDecision(link.decision, link.delta);
  if (!links.empty() && links.back().hasCompensator()) {
    narrowByDecision(links.back().compensator, links.back().compensatorDelta);
  }
}

void ChainState::narrowByComparisons(const ChainLink& link) {
  const NodeIndex s = link.sum;
  const double g = link.sumChange;
  for (NodeIndex parent : kernel_->parentsOf(s)) {
    // Parents that are not constraints put no limit on the sum, and neither do equalities or
    // comparisons with other than two operands.
    if (kernel_->constraintIndex[parent] == -1) continue;
    const NodeKind k = kernel_->kind[parent];
    if ((!isChainLessKind(k) && !isChainGreaterKind(k)) || kernel_->nbChildren(parent) != 2) continue;
    double lo = kernel_->minBound[s];
    double hi = kernel_->maxBound[s];
    const NodeIndex first = kernel_->child(parent, 0);
    const NodeIndex second = kernel_->child(parent, 1);
    const bool sFirst = first == s;
    // With s first, "first <= second" caps s by the second operand; with s
    // second, it floors s by the first. The greater kinds mirror that.
    const bool capsS = isChainLessKind(k) == sFirst;
    // The other operand is taken at its current value, as if it stayed put during the move.
    const double other = dag_->value(sFirst ? second : first);
    if (capsS) {
      if (other < hi || std::isnan(other)) hi = other;
    } else {
      if (other > lo || std::isnan(other)) lo = other;
    }
    // With the sum at 4, a cap of 10 from "sum <= 10" and a change of 2 per unit of step, the
    // upper limit becomes (10 - 4) / 2 = 3.
    const double f = dag_->value(s);
    // Ends the whole scan, not just this parent; limits taken from earlier parents remain.
    if (std::isnan(lo) || std::isnan(hi) || std::isnan(f)) return;
    const double a = (lo - f) / g;
    const double b = (hi - f) / g;
    if (g > 0) {
      if (a > lower || std::isnan(a)) lower = a;
      if (b < upper || std::isnan(b)) upper = b;
    } else if (g < 0) {
      if (b > lower || std::isnan(b)) lower = b;
      if (a < upper || std::isnan(a)) upper = a;
    }
  }
}

// Picks the far end of the range in the direction of the first link, so the chain moves as far as
// its limits allow. A range of [-2.5, 3.7] gives 3.7 upwards, or 3 for an integral first decision,
// and -2.5 or -2 downwards.
double ChainState::finaliseStep(const ChainLinks& links) {
  // An open range has no far end to pick. With both ends open the step is 1 or -1; with one open
  // end the range is made one unit wide, so [0, infinity) becomes [0, 1].
  if (lower == -kChainInf && upper == kChainInf) {
    lower = -1;
    upper = 1;
  } else {
    if (lower == -kChainInf) lower = upper - 1;
    else if (upper == kChainInf) upper = lower + 1;
    if (lower > upper) return step = kChainNaN;
  }
  const ChainLink& first = links.front();
  // Rounding goes towards 0 to stay inside the range, so an upper limit of 0.6 yields step 0,
  // which the move must still refuse as unusable.
  const bool integral = kernel_->valueType[first.decision] != KernelDag::kFloatType;
  if (first.direction == ChainDirection::Increase) {
    // Written as a negation so that a NaN limit also ends without a step.
    if (!(upper > 0)) return step = kChainNaN;
    return step = integral ? std::floor(upper) : upper;
  }
  if (!(lower < 0)) return step = kChainNaN;
  return step = integral ? std::ceil(lower) : lower;
}

// ---------------------------------------------------------------------------
// Value writes

double ChainState::shiftedValue(NodeIndex decision, bool up, double x) const {
  // In unit-step mode the computed amount is ignored and only the direction counts, whatever the
  // coefficients are; isBalancedPlan then decides whether the sums still balance.
  if (unitStep) x = up ? 1.0 : -1.0;
  const double committed = dag_->value(decision);
  const double lo = kernel_->minBound[decision];
  const double hi = kernel_->maxBound[decision];
  if (kernel_->valueClass[decision] == 0 && kernel_->valueType[decision] == KernelDag::kFloatType) {
    return clampChainValue(committed + x, lo, hi);
  }
  // Rounds towards 0 for an amount that agrees with the direction: 2.7 upwards becomes 2 and -2.7
  // downwards becomes -2. Rounding and clamping can both shorten a shift, so a chain that balances
  // on paper may not balance once planned.
  const std::int64_t n = up ? floorToInt64(x) : ceilToInt64(x);
  return clampChainValue(int64ToDouble(n) + committed, lo, hi);
}

void ChainState::shiftUp(NodeIndex decision, double x) {
  if (kernel_->valueType[decision] == KernelDag::kFloatType && kernel_->valueClass[decision] == 0) {
    dag_->commitEngine().setDecisionValue(*dag_, decision, shiftedValue(decision, true, x));
    return;
  }
  // Booleans, integers and float-typed decisions of a non-zero value class go through whole-number
  // shifts; the same split recurs in shiftedValue and writePlan.
  shiftInteger(decision, floorToInt64(unitStep ? 1.0 : x));
}

void ChainState::shiftDown(NodeIndex decision, double x) {
  if (kernel_->valueType[decision] == KernelDag::kFloatType && kernel_->valueClass[decision] == 0) {
    dag_->commitEngine().setDecisionValue(*dag_, decision, shiftedValue(decision, false, x));
    return;
  }
  shiftInteger(decision, ceilToInt64(unitStep ? -1.0 : x));
}

void ChainState::shiftInteger(NodeIndex decision, std::int64_t n) {
  // Starts from the current value and not from tValue, so a second shift of the same decision
  // replaces the first instead of adding to it.
  const double value =
      clampChainValue(int64ToDouble(n) + dag_->value(decision), kernel_->minBound[decision], kernel_->maxBound[decision]);
  ValuePair& pair = dag_->values(decision);
  // A shift that clamping or rounding reduced to nothing does not mark the decision as modified.
  if (pair.tValue == value) return;
  pair.tValue = value;
  dag_->commitEngine().markModified(*dag_, decision);
}

// Records the target value without touching the decision, which lets the whole plan be checked
// before any write. A direction of None adds no entry.
void ChainState::planShift(NodeIndex decision, ChainDirection direction, double x) {
  if (direction == ChainDirection::None) return;
  plan_.push_back({decision, shiftedValue(decision, direction == ChainDirection::Increase, x)});
}

// Plans the moving decision of each link; inner compensators are included because each is the
// decision of the following link. The end of the chain needs planLastCompensator as well.
void ChainState::planLinkDecisions(const ChainLinks& links) {
  for (const ChainLink& link : links) planShift(link.decision, link.direction, step * link.delta);
}

void ChainState::planLastCompensator(const ChainLinks& links) {
  // The chain must not be empty here.
  const ChainLink& last = links.back();
  if (last.hasCompensator()) planShift(last.compensator, last.compensatorDirection, step * last.compensatorDelta);
}

// Tests the planned values themselves, after rounding, clamping and unit steps, so it catches
// imbalances that the computed deltas do not show.
bool ChainState::isBalancedPlan(std::span<const ChainLinks* const> links) const {
  scratch_.clear();
  for (const PlannedValue& p : plan_) scratch_.push_back(p.decision);
  std::sort(scratch_.begin(), scratch_.end());
  // Two entries for one decision are refused even if their values agree, because writing the plan
  // would keep just the last one while the sums below would count both.
  if (std::adjacent_find(scratch_.begin(), scratch_.end()) != scratch_.end()) return false;
  for (const ChainLinks* chainLinks : links) {
    for (const ChainLink& link : *chainLinks) {
      // An inequality sum is allowed to change, so only the equality sums among the given links
      // are tested.
      if (link.inequality) continue;
      double change = 0;
      double scale = 1;
      // Runs over the whole plan and not just the link's two ends, since a decision planned
      // elsewhere in the chain may also occur in this sum. With coefficients 2 and 3, moves of +1
      // and -1 leave 2 - 3 = -1 and the plan is refused.
      for (const PlannedValue& p : plan_) {
        const double c = coefficientIn(p.decision, link.sum);
        if (c == 0) continue;
        const double term = c * (p.value - dag_->value(p.decision));
        change += term;
        scale = std::max(scale, std::fabs(term));
      }
      // The tolerance grows with the largest term, with a floor of 1e-9, so rounding noise on
      // large coefficients is accepted. The negated form also refuses a NaN change.
      if (!(std::fabs(change) <= 1e-9 * scale)) return false;
    }
  }
  return true;
}

// Meant to follow an accepted isBalancedPlan, as it performs no check of its own; it empties the
// plan once the values are written.
void ChainState::writePlan() {
  for (const PlannedValue& p : plan_) {
    if (kernel_->valueType[p.decision] == KernelDag::kFloatType && kernel_->valueClass[p.decision] == 0) {
      dag_->commitEngine().setDecisionValue(*dag_, p.decision, p.value);
      continue;
    }
    ValuePair& pair = dag_->values(p.decision);
    if (pair.tValue == p.value) continue;
    pair.tValue = p.value;
    dag_->commitEngine().markModified(*dag_, p.decision);
  }
  plan_.clear();
}

// ---------------------------------------------------------------------------
// Chain starts

bool ChainState::appendDecisionLink(ChainLinks& links, const ChainDecisionLinks& l, NodeIndex decision,
                                    ChainDirection direction, bool useEquality, std::int32_t excluded) {
  // The index range restricts the draw to equality sums or to inequality sums, and excluded is the
  // sum's node number, not its position in the list.
  const std::int32_t p = useEquality ? dag_->pickAdmissibleLink(*random_, l.sums, l.nbInequality, l.size(), excluded)
                                     : dag_->pickAdmissibleLink(*random_, l.sums, 0, l.nbInequality, excluded);
  if (p < 0) return false;
  const auto sum = static_cast<NodeIndex>(l.sums[p]);
  const std::uint32_t position = l.positions[p];
  const double c = coefficientAt(sum, position);
  // A zero coefficient would leave the sum unchanged, so there would be nothing to compensate and
  // later divisions by it would fail.
  if (c == 0) return false;
  links.push_back(decisionLink(decision, sum, position, c, direction, !useEquality));
  return true;
}

bool ChainState::appendStartLink(ChainLinks& links, NodeIndex decision, ChainDirection direction) {
  const ChainDecisionLinks l = linksOf(decision);
  // A start decision with an equality sum goes through that kind first, as such a sum needs
  // compensation; inequality sums are used when it has no other.
  if (!appendDecisionLink(links, l, decision, direction, l.nbEquality() > 0, -1)) return false;
  markVisited(decision);
  return true;
}

bool ChainState::startChain(ChainLinks& links) {
  // The step mode is drawn once per attempt, so all shifts of a chain use the same mode.
  // askTargeting has to run earlier, because this method reads targetDecision without resetting
  // it.
  visited.clear();
  unitStep = coin();
  links.clear();
  NodeIndex decision = 0;
  ChainDirection direction = ChainDirection::None;
  if (targetDecision == kNoChainNode) {
    // While the solution is infeasible, about half of the untargeted starts go to a violated
    // constraint; the others draw from the inequality sums as in the feasible case.
    if (!dag_->isFeasible() && coin()) return startFromViolatedConstraint(links);
    const std::uint32_t level = dag_->optimizedPriority();
    const std::uint32_t n = inequalitySums_->countAt(level);
    if (n == 0) return false;
    // An aggregated category spans several priorities and must be indexed with the level that
    // countAt used; other categories are indexed directly.
    const auto* aggregated = dynamic_cast<const AgregatedCategory*>(inequalitySums_);
    const NodeIndex sum = aggregated != nullptr ? aggregated->atPriority(random_->below(n), level)
                                                : inequalitySums_->at(random_->below(n));
    decision = kernel_->child(sum, random_->below(kernel_->nbChildren(sum)));
    direction = initialDirection(decision);
  } else {
    decision = targetDecision;
    if (linksOf(decision).size() == 0) return false;
    const double c = dag_->value(decision);
    // A target equal to the current value gives no direction, so the bounds or a coin decide.
    if (targetValue != c) direction = targetValue < c ? ChainDirection::Decrease : ChainDirection::Increase;
    else direction = initialDirection(decision);
  }
  startDecision = decision;
  return appendStartLink(links, decision, direction);
}

bool ChainState::startFromViolatedConstraint(ChainLinks& links) {
  const std::int32_t picked = dag_->commitEngine().pickViolatedConstraint(*random_);
  if (picked < 0) return false;
  const auto c = static_cast<NodeIndex>(picked);
  // The violated constraint may itself be a sum of this type, in which case its own bounds tell
  // which way to push it.
  if (allSums_->containsNode(c)) return startFromViolatedSum(links, c);
  const NodeKind k = kernel_->kind[c];
  if ((!isChainLessKind(k) && !isChainGreaterKind(k) && !isChainEqualKind(k)) || kernel_->nbChildren(c) != 2) return false;
  const NodeIndex a = kernel_->child(c, 0);
  const NodeIndex b = kernel_->child(c, 1);
  const double ga = dag_->value(a);
  const double gb = dag_->value(b);
  const bool aSum = allSums_->containsNode(a);
  const bool bSum = allSums_->containsNode(b);
  const auto violated = [&](NodeIndex side) {
    return isConstraintNode(*kernel_, side) && dag_->handler(side).isViolatedCommitted(*dag_, side);
  };
  using D = ChainDirection;
  // The direction each operand needs for the comparison to hold. For a violated "a <= b", a must
  // fall or b must rise; for an equality with a = 7 and b = 5, a falls or b rises.
  const D needA = isChainGreaterKind(k) ? D::Increase : isChainLessKind(k) ? D::Decrease : (gb > ga ? D::Increase : D::Decrease);
  const D needB = isChainLessKind(k) ? D::Increase : isChainGreaterKind(k) ? D::Decrease : (ga > gb ? D::Increase : D::Decrease);
  const bool floatType = type_ == ChainValueType::Float;
  // An operand already at the bound it would have to cross cannot help; for floats, being within
  // the tolerance of that bound counts as being there.
  const auto eligible = [&](NodeIndex side, D need) {
    const double v = dag_->value(side);
    const double bound = need == D::Increase ? kernel_->maxBound[side] : kernel_->minBound[side];
    if (floatType && approxEqual(v, bound, 1e-6)) return false;
    return need == D::Increase ? v < bound : v > bound;
  };
  // With two sums to choose from, a side that is itself a violated constraint comes before a side
  // that merely has room to move, and a coin settles ties.
  if (aSum && bSum) {
    const bool va = violated(a);
    const bool vb = violated(b);
    if (va && vb) return coin() ? startFromViolatedSum(links, a) : startFromViolatedSum(links, b);
    if (va) return startFromViolatedSum(links, a);
    if (vb) return startFromViolatedSum(links, b);
    const bool ea = eligible(a, needA);
    const bool eb = eligible(b, needB);
    if (ea && eb) return coin() ? startInSum(links, a, needA) : startInSum(links, b, needB);
    if (ea) return startInSum(links, a, needA);
    if (eb) return startInSum(links, b, needB);
    return false;
  }
  if (aSum) {
    if (violated(a)) return startFromViolatedSum(links, a);
    const D need = isChainEqualKind(k) ? (ga >= gb ? D::Decrease : D::Increase) : needA;
    return startInSum(links, a, need);
  }
  if (bSum) {
    if (violated(b)) return startFromViolatedSum(links, b);
    const D need = isChainEqualKind(k) ? (ga < gb ? D::Decrease : D::Increase) : needB;
    return startInSum(links, b, need);
  }
  return false;
}

// Pushes the sum back towards its range: a value of 12 with maximum 10 gives Decrease. When
// neither bound is clearly broken, as for a float overshoot within the tolerance, a coin picks the
// direction.
bool ChainState::startFromViolatedSum(ChainLinks& links, NodeIndex sum) {
  const double v = dag_->value(sum);
  const double lo = kernel_->minBound[sum];
  const double hi = kernel_->maxBound[sum];
  const bool floatType = type_ == ChainValueType::Float;
  if (v > hi && !(floatType && approxEqual(v, hi, 1e-6))) return startInSum(links, sum, ChainDirection::Decrease);
  if (v < lo && !(floatType && approxEqual(v, lo, 1e-6))) return startInSum(links, sum, ChainDirection::Increase);
  return startInSum(links, sum, coin() ? ChainDirection::Decrease : ChainDirection::Increase);
}

bool ChainState::startInSum(ChainLinks& links, NodeIndex sum, ChainDirection sumDirection) {
  const std::int32_t p = randomCandidate(sum, sumDirection == ChainDirection::Increase);
  return addFirstLink(links, sum, static_cast<std::uint32_t>(p), sumDirection);
}

bool ChainState::addFirstLink(ChainLinks& links, NodeIndex sum, std::uint32_t position, ChainDirection sumDirection) {
  // The candidate search found nothing for the wanted direction.
  if (position == kNoChainNode) return false;
  const NodeIndex decision = kernel_->child(sum, position);
  if (!acceptsDecision(decision)) return false;
  const double c = coefficientAt(sum, position);
  if (c == 0) return false;
  startDecision = decision;
  // The decision moves so that the sum moves in sumDirection.
  links.push_back(
      decisionLink(decision, sum, position, c, sumDirectionOf(sumDirection, c), inequalitySums_->containsNode(sum)));
  markVisited(decision);
  return true;
}

// ---------------------------------------------------------------------------
// Compensators and growth

std::int32_t ChainState::drawCompensator(const ChainLink& link) {
  // Draws blindly and discards visited decisions, so it can return -1 even though an unvisited
  // candidate exists.
  const bool up = link.sumDirection == ChainDirection::Decrease;
  for (std::uint32_t draw = 0; draw < kCompensatorDraws; ++draw) {
    const std::int32_t p = randomCandidate(link.sum, up);
    if (p < 0 || isVisited(kernel_->child(link.sum, static_cast<std::uint32_t>(p)))) continue;
    return p;
  }
  return -1;
}

std::int32_t ChainState::chooseCompensator(const ChainLink& link) {
  std::int32_t best = drawCompensator(link);
  if (best < 0) return -1;
  const double e = link.sumDirection == ChainDirection::Decrease ? 1.0 : -1.0;
  const auto score = [&](std::int32_t p) {
    const auto position = static_cast<std::uint32_t>(p);
    const NodeIndex decision = kernel_->child(link.sum, position);
    // The objective change per unit of compensation. To raise the sum by 1, a decision with cost 6
    // and coefficient 2 scores 3, while one with cost 4 and coefficient -2 must fall and scores
    // -2, so it is preferred.
    const double cost = fields_->objectiveCoefficients()[fields_->recordOf(decision).index];
    return e * cost / coefficientAt(link.sum, position);
  };
  double bestScore = score(best);
  // Compares the first find with one to three further draws. The small random sample favours cheap
  // compensators without settling on the same one each time.
  const std::uint32_t passes = random_->below(3) + 1;
  for (std::uint32_t pass = 0; pass < passes; ++pass) {
    const std::int32_t p = drawCompensator(link);
    if (p < 0) continue;
    if (p != best) {
      const double s = score(p);
      if (s < bestScore) {
        best = p;
        bestScore = s;
      }
    }
  }
  return best;
}

bool ChainState::linkCompensator(ChainLink& link) {
  const std::int32_t p = chooseCompensator(link);
  if (p < 0) return false;
  const auto position = static_cast<std::uint32_t>(p);
  const double c = coefficientAt(link.sum, position);
  link.compensator = kernel_->child(link.sum, position);
  link.compensatorPosition = position;
  link.compensatorCoefficient = c;
  // The compensator must push the sum the opposite way: after a rise, a coefficient of 3 means
  // Decrease and a coefficient of -3 means Increase.
  link.compensatorDirection = c > 0 ? flipDirection(link.sumDirection) : link.sumDirection;
  markVisited(link.compensator);
  return true;
}

bool ChainState::extend(ChainLinks& links, NodeIndex decision, ChainDirection direction, NodeIndex previousSum,
                        bool previousInequality) {
  const ChainDecisionLinks l = linksOf(decision);
  // The sum through which the decision was reached is its only one, so the chain cannot go on from
  // here.
  if (l.size() <= 1) return false;
  const auto excluded = static_cast<std::int32_t>(previousSum);
  // Prefers an equality sum, unless the only one is the sum just left. A decision with one
  // equality sum continues through it when reached by an inequality, and through an inequality sum
  // when reached by that equality.
  const bool useEquality = l.nbEquality() > 0 && !(l.nbEquality() == 1 && !previousInequality);
  return appendDecisionLink(links, l, decision, direction, useEquality, excluded);
}

bool ChainState::growChain(ChainLinks& links) {
  if (!linkCompensator(links.back())) return false;
  const ChainLink& last = links.back();
  // extend takes these fields by value, which matters because appending a link may reallocate the
  // vector and invalidate last.
  return extend(links, last.compensator, last.compensatorDirection, last.sum, last.inequality);
}

bool ChainState::closePath(ChainLink& link) {
  const bool up = link.sumDirection == ChainDirection::Decrease;
  for (std::uint32_t pass = 0; pass < kClosingPasses; ++pass) {
    for (std::uint32_t draw = 0; draw < kCompensatorDraws; ++draw) {
      const std::int32_t p = randomCandidate(link.sum, up);
      if (p < 0) continue;
      const auto position = static_cast<std::uint32_t>(p);
      const NodeIndex decision = kernel_->child(link.sum, position);
      if (isVisited(decision)) continue;
      const std::uint32_t q = linksOf(decision).nbEquality();
      // The closing decision must not disturb another equality sum. Reached through an inequality
      // it may have none; reached through an equality it may have one, the link's own sum.
      const bool accepted = link.inequality ? q == 0 : q == 1;
      // Only an unsuitable decision ends the pass early; an empty draw or a visited decision just
      // uses up one draw.
      if (!accepted) break;  // the pass ends at once
      const double c = coefficientAt(link.sum, position);
      link.compensator = decision;
      link.compensatorPosition = position;
      link.compensatorCoefficient = c;
      link.compensatorDirection = c > 0 ? flipDirection(link.sumDirection) : link.sumDirection;
      markVisited(decision);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Cycles

bool ChainState::startCycle(ChainLinks& a, ChainLinks& b) {
  visited.clear();
  unitStep = coin();
  a.clear();
  b.clear();
  // Without equality sums of the type a cycle starts from any sum;
  // otherwise from an equality sum, whose value the cycle is meant to keep.
  const bool cycleFlag = equalitySums_->count() == 0;
  NodeIndex decision = 0;
  ChainDirection direction = ChainDirection::None;
  if (targetDecision == kNoChainNode) {
    const Category& from = cycleFlag ? *allSums_ : *equalitySums_;
    const std::uint32_t level = dag_->optimizedPriority();
    const std::uint32_t n = from.countAt(level);
    if (n == 0) return false;
    const auto* aggregated = dynamic_cast<const AgregatedCategory*>(&from);
    const std::uint32_t member = random_->below(n);
    const NodeIndex sum = aggregated != nullptr ? aggregated->atPriority(member, level) : from.at(member);
    decision = kernel_->child(sum, random_->below(kernel_->nbChildren(sum)));
    direction = initialDirection(decision);
  } else {
    decision = targetDecision;
    const double c = dag_->value(decision);
    if (targetValue != c) direction = targetValue < c ? ChainDirection::Decrease : ChainDirection::Increase;
    else direction = initialDirection(decision);
  }
  startDecision = decision;
  const ChainDecisionLinks l = linksOf(decision);
  const std::uint32_t n = l.size();
  const std::uint32_t i = l.nbInequality;
  const std::uint32_t e = n - i;
  // A cycle leaves its start decision through two sums, so a decision with fewer cannot start one.
  if (n <= 1) return false;
  std::int32_t pa = -1;
  std::int32_t pb = -1;
  // Without equality sums, two different inequality sums are drawn; passing the first as excluded
  // keeps the second distinct.
  if (e == 0) {
    pa = dag_->pickAdmissibleLink(*random_, l.sums, 0, i, -1);
    if (pa >= 0) pb = dag_->pickAdmissibleLink(*random_, l.sums, 0, i, l.sums[pa]);
  } else if (e == 1) {
    // The single equality sum always goes to chain b and an inequality sum to chain a; the index
    // ranges do not overlap, so nothing needs excluding.
    pa = dag_->pickAdmissibleLink(*random_, l.sums, 0, i, -1);
    if (pa >= 0) pb = dag_->pickAdmissibleLink(*random_, l.sums, i, n, -1);
  } else if (cycleFlag) {
    pa = dag_->pickAdmissibleLink(*random_, l.sums, 0, n, -1);
    if (pa >= 0) pb = dag_->pickAdmissibleLink(*random_, l.sums, 0, n, l.sums[pa]);
  } else {
    // With two or more equality sums, both chains leave through different ones, so both disturbed
    // sums get compensated within the cycle.
    pa = dag_->pickAdmissibleLink(*random_, l.sums, i, n, -1);
    if (pa >= 0) pb = dag_->pickAdmissibleLink(*random_, l.sums, i, n, l.sums[pa]);
  }
  if (pa < 0 || pb < 0) return false;
  const auto makeLink = [&](std::int32_t p, ChainLink& link) {
    const auto sum = static_cast<NodeIndex>(l.sums[p]);
    const std::uint32_t position = l.positions[p];
    const double c = coefficientAt(sum, position);
    if (c == 0) return false;
    link = decisionLink(decision, sum, position, c, direction, static_cast<std::uint32_t>(p) < i);
    return true;
  };
  ChainLink la;
  ChainLink lb;
  // Both links are built before either is appended, so a zero coefficient in one leaves both
  // chains empty.
  if (!makeLink(pa, la) || !makeLink(pb, lb)) return false;
  a.push_back(la);
  b.push_back(lb);
  markVisited(decision);
  return true;
}

bool ChainState::growCycle(ChainLinks& a, ChainLinks& b, std::uint32_t k) {
  // The start and the closing decision are two of the k, so k - 2 growth steps remain: k = 4 grows
  // twice and k = 2 closes at once. Writing g + 2 < k avoids unsigned wrap-around for small k.
  for (std::uint32_t g = 0; g + 2 < k; ++g) {
    const std::uint32_t ca = compensationCount(a.back());
    const std::uint32_t cb = compensationCount(b.back());
    if (ca == 0 || cb == 0) return false;
    // Grows the chain whose end sum has fewer candidates, with a coin on equal counts. A count of
    // 0 at either end stops the attempt, since that sum could not be compensated.
    const bool growA = ca < cb || (ca == cb && coin());
    if (!growChain(growA ? a : b)) return false;
  }
  return true;
}

bool ChainState::closeCycle(ChainLinks& a, ChainLinks& b) {
  ChainLink& la = a.back();
  ChainLink& lb = b.back();
  // Each end sum needs a push opposite to the one it received, and one decision has to deliver
  // both.
  const ChainDirection na = flipDirection(la.sumDirection);
  const ChainDirection nb = flipDirection(lb.sumDirection);
  const SharedChild shared =
      structure_->findSharedChild(la.sum, lb.sum, na == ChainDirection::Increase, nb == ChainDirection::Increase);
  if (!shared.found()) return false;
  const auto pa = static_cast<std::uint32_t>(shared.positionA);
  const auto pb = static_cast<std::uint32_t>(shared.positionB);
  const NodeIndex decision = kernel_->child(la.sum, pa);
  // A decision already in the chains would move twice, and only its last
  // shift would stay.
  if (isVisited(decision)) return false;
  const double ga = coefficientAt(la.sum, pa);
  const double gb = coefficientAt(lb.sum, pb);
  // Translates each sum's need into a direction for the shared decision. If both sums must fall
  // and its coefficients are 2 and -1, the first asks for Decrease and the second for Increase.
  const ChainDirection da = ga <= 0 ? flipDirection(na) : na;
  const ChainDirection db = gb <= 0 ? flipDirection(nb) : nb;
  // One decision cannot move both ways, so a conflict fails as soon as either end is an equality
  // sum. Between two inequality sums it is accepted, and chain b's direction is stored in both
  // links.
  if (da != db && (!la.inequality || !lb.inequality)) return false;
  la.compensator = decision;
  la.compensatorPosition = pa;
  la.compensatorCoefficient = ga;
  la.compensatorDirection = db;
  lb.compensator = decision;
  lb.compensatorPosition = pb;
  lb.compensatorCoefficient = gb;
  lb.compensatorDirection = db;
  // Both links now name the same compensator, so it should enter the plan once; isBalancedPlan
  // refuses a plan that holds it twice.
  markVisited(decision);
  return true;
}

}  // namespace vorlan
