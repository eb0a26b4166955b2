/*
 * Shadows the comparisons at the top of a tracked sub-model and the boolean decisions at its
 * bottom while flips are tried out. A wish to change a comparison's truth is turned into a
 * direction for its slack, then into a raise or lower of a child, and a flip is made when such a
 * request reaches a boolean tracker. That tracker records the decision in the owner's set of
 * flipped decisions and propagates the change; a comparison takes it in through childChanged or
 * childChangedDouble, which update the side's abilities and the slack and inform the parents. The
 * old truth must be read before the slack is touched, since it is derived from the slack and not
 * stored.
 */
#include "localsearch/tracking/ComparisonTrackers.h"

#include <cmath>
#include <type_traits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

namespace {

// The tolerance of the double comparisons: approxEqual(slack, 0, 1e-6).
constexpr double kTolerance = 1e-6;

bool nearZero(double slack) noexcept { return approxEqual(slack, 0.0, kTolerance); }

// b - a in wrap-around 64-bit arithmetic.
std::int64_t wrappedDifference(std::int64_t b, std::int64_t a) noexcept {
  // Unsigned subtraction is defined on overflow, where signed subtraction would be undefined
  // behaviour.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a));
}

// Wraps like wrappedDifference, so adding child changes one at a time ends on the same 64 bits as
// subtracting the final values. The exact equality test in check relies on this.
std::int64_t wrappedSum(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace

bool comparisonHolds(ComparisonSense sense, std::int64_t slack) noexcept {
  switch (sense) {
    case ComparisonSense::kLeq: return slack >= 0;
    case ComparisonSense::kGeq: return slack <= 0;
    case ComparisonSense::kEq: return slack == 0;
  }
  // Reached only for a sense outside the three enumerators, which then reads as false.
  return false;
}

bool comparisonHolds(ComparisonSense sense, double slack) noexcept {
  switch (sense) {
    // The sign test accepts large and infinite slacks, and nearZero adds a thin band on the wrong
    // side: a slack of 5 holds by sign, one of -1e-6 by tolerance. Inside that band a <= b, a >= b
    // and a == b are all true.
    case ComparisonSense::kLeq: return slack >= 0 || nearZero(slack);
    case ComparisonSense::kGeq: return slack <= 0 || nearZero(slack);
    case ComparisonSense::kEq: return nearZero(slack);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Comparison trackers

template <typename Traits>
DynamicConstraintNodeComparison<Traits>::DynamicConstraintNodeComparison(AutonomousStructure& owner,
                                                                         const StaticConstraintNode& staticNode)
    : DynamicConstraintNode(owner, staticNode), slack_(recomputedSlack()) {
  // The slack is already set from the children's values, so the child trackers must be ready
  // before this one is built. An untracked side has no tracker here and keeps its false flags.
  for (std::uint32_t pos = 0; pos < 2; ++pos) {
    if (const DynamicConstraintNode* side = childTracker(pos)) {
      recordSide(pos, side->nbIncreasing() != 0, side->nbDecreasing() != 0);
    }
  }
}

template <typename Traits>
void DynamicConstraintNodeComparison<Traits>::recordSide(std::uint32_t pos, bool canIncrease,
                                                         bool canDecrease) noexcept {
  sideCanIncrease_[pos] = canIncrease;
  sideCanDecrease_[pos] = canDecrease;
}

// Works from the recorded flags, unlike sideCount, which asks the child trackers. That lets
// afterSlackChange derive the abilities without querying the sides during a notification.
template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::slackCanMove(bool slackUp) const noexcept {
  // The slack is b - a: it rises with b and falls with a.
  return slackUp ? sideCanIncrease_[1] || sideCanDecrease_[0] : sideCanDecrease_[1] || sideCanIncrease_[0];
}

template <typename Traits>
typename Traits::Slack DynamicConstraintNodeComparison<Traits>::recomputedSlack() const noexcept {
  if constexpr (std::is_same_v<Slack, double>) {
    return childDoubleValue(1) - childDoubleValue(0);
  } else {
    return wrappedDifference(childIntValue(1), childIntValue(0));
  }
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::raiseMovesSlackUp() const noexcept {
  switch (Traits::kSense) {
    case ComparisonSense::kLeq: return true;
    case ComparisonSense::kGeq: return false;
    // For an eq this is asked only while the comparison is false, so the answer at slack 0 is not
    // used. With a = 5 and b = 2 the slack is -3 and has to rise.
    case ComparisonSense::kEq: return slack_ < 0;
  }
  return false;
}

// The slack is not changed here, which is why the method can be const: it follows when the moved
// child notifies this tracker. Raising the slack through side 0 means lowering a.
template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::moveSide(std::uint32_t pos, bool slackUp, std::uint32_t& randomState,
                                                       bool onlyRepairing) const {
  // The slack is b - a: it rises with b and falls with a.
  const bool childUp = pos == 1 ? slackUp : !slackUp;
  return childUp ? increaseChild(pos, randomState, onlyRepairing) : decreaseChild(pos, randomState, onlyRepairing);
}

template <typename Traits>
std::uint32_t DynamicConstraintNodeComparison<Traits>::sideCount(std::uint32_t pos, bool slackUp) const {
  const DynamicConstraintNode* side = childTracker(pos);
  // An untracked side offers no moves, so it adds nothing to the sums in nbIncreasing and
  // nbDecreasing.
  if (side == nullptr) return 0;
  const bool childUp = pos == 1 ? slackUp : !slackUp;
  return childUp ? side->nbIncreasing() : side->nbDecreasing();
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::moveSides(bool slackUp, std::uint32_t& randomState,
                                                        bool onlyRepairing) const {
  const std::uint32_t c = drawBelow(randomState, 2);
  if (c == 1 && childTrackerIndex(1) != kNoTracker && moveSide(1, slackUp, randomState, onlyRepairing)) return true;
  return moveSide(0, slackUp, randomState, onlyRepairing);
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::increase(std::uint32_t& randomState, bool onlyRepairing) {
  // A <= or >= that holds may still be pushed further when not only repairing: with a = 2 and b =
  // 5, raising b widens the margin. An eq that holds has no such further direction and refuses.
  if (holds() && (onlyRepairing || Traits::kSense == ComparisonSense::kEq)) return false;
  return moveSides(raiseMovesSlackUp(), randomState, onlyRepairing);
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::decrease(std::uint32_t& randomState, bool onlyRepairing) {
  if constexpr (Traits::kSense == ComparisonSense::kEq) {
    // An eq that is already false has nothing to lower. One that holds has no preferred direction,
    // so a random flip below either side is used.
    if (!holds()) return false;
    return flipRandom(randomState, onlyRepairing);
  } else {
    // Mirror of increase: a comparison that is already false is pushed deeper only when not
    // restricted to repairs.
    if (!holds() && onlyRepairing) return false;
    return moveSides(!raiseMovesSlackUp(), randomState, onlyRepairing);
  }
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::flipRandom(std::uint32_t& randomState, bool onlyRepairing) {
  const std::uint32_t c = drawBelow(randomState, 2);
  if (flipRandomInChild(c, randomState, onlyRepairing)) return true;
  // The other side is tried only after the first one failed, so at most one side is flipped per
  // call.
  return flipRandomInChild(1 - c, randomState, onlyRepairing);
}

template <typename Traits>
std::uint32_t DynamicConstraintNodeComparison<Traits>::nbIncreasing() const {
  // Counts moves toward the other truth only. Zero here does not mean that increase refuses: a <=
  // that holds can still be pushed when not only repairing.
  if (holds()) return 0;
  const bool slackUp = raiseMovesSlackUp();
  return sideCount(0, slackUp) + sideCount(1, slackUp);
}

template <typename Traits>
std::uint32_t DynamicConstraintNodeComparison<Traits>::nbDecreasing() const {
  if (!holds()) return 0;
  if constexpr (Traits::kSense == ComparisonSense::kEq) {
    // Both directions of both sides count. If a can only fall, in 1 way, and b can rise in 2 ways
    // and fall in 3, the result is 1 + 0 + 2 + 3 = 6.
    return sideCount(0, true) + sideCount(0, false) + sideCount(1, true) + sideCount(1, false);
  } else {
    const bool slackUp = !raiseMovesSlackUp();
    return sideCount(0, slackUp) + sideCount(1, slackUp);
  }
}

template <typename Traits>
bool DynamicConstraintNodeComparison<Traits>::pickRepairChild(std::uint32_t& randomState, bool increase,
                                                              std::uint32_t& trackerIndex, bool& childIncrease) {
  // Nothing to repair when the truth is already the wanted one. The output arguments stay
  // untouched on this and the other false return.
  if (holds() == increase) return false;
  std::uint32_t c = drawBelow(randomState, 2);
  std::uint32_t index = childTrackerIndex(c);
  // The coin may land on a constant side; the tracked one then replaces it. The choice looks at
  // tracking alone, not at whether the child can move in the direction returned.
  if (index == kNoTracker) {
    c = 1 - c;
    index = childTrackerIndex(c);
    if (index == kNoTracker) return false;
  }
  trackerIndex = index;
  // Either direction can break an equality, so a second coin picks it; no other case draws twice.
  if (Traits::kSense == ComparisonSense::kEq && !increase) {
    childIncrease = drawBelow(randomState, 2) == 1;
    return true;
  }
  const bool slackUp = increase ? raiseMovesSlackUp() : !raiseMovesSlackUp();
  // For a <= b that must become true the slack has to rise: c = 1 asks to raise b, c = 0 to lower
  // a.
  childIncrease = c == 1 ? slackUp : !slackUp;
  return true;
}

template <typename Traits>
void DynamicConstraintNodeComparison<Traits>::check() const {
  const Slack recomputed = recomputedSlack();
  if constexpr (std::is_same_v<Slack, double>) {
    // The kept double slack is a running sum that gathers rounding errors, so it is compared
    // within a tolerance, while the integer form must match exactly.
    if (!approxEqual(recomputed, slack_, kTolerance)) failCheck(Traits::kCheckMessage);
  } else {
    if (recomputed != slack_) failCheck(Traits::kCheckMessage);
  }
}

// The abilities sent are the counts the parents read (nbIncreasing and
// nbDecreasing non-zero), taken from the abilities the sides sent: a
// comparison moves only toward the other truth, through a side that can
// move the slack the needed way (any way for an eq that holds). One whose
// truth stays tells its parents when its sides gain or lose a way.
template <typename Traits>
void DynamicConstraintNodeComparison<Traits>::afterSlackChange(bool before) {
  // Expects the slack and the side flags to be updated already, since holds and slackCanMove read
  // them. If b falls by 3 from a slack of 1, a <= b goes from 1 to 0 at slack -2, and it can
  // increase if b can rise or a can fall.
  const bool after = holds();
  bool canIncrease = false;
  bool canDecrease = false;
  if (!after) {
    canIncrease = slackCanMove(raiseMovesSlackUp());
  } else if constexpr (Traits::kSense == ComparisonSense::kEq) {
    canDecrease = slackCanMove(true) || slackCanMove(false);
  } else {
    canDecrease = slackCanMove(!raiseMovesSlackUp());
  }
  propagateChange(trackedNode(), trackerIndex(), before ? 1 : 0, after ? 1 : 0, canIncrease, canDecrease);
}

template <typename Traits>
void DynamicConstraintNodeComparison<Traits>::childChanged(std::uint32_t pos, std::int64_t oldValue,
                                                           std::int64_t newValue, bool childCanIncrease,
                                                           bool childCanDecrease) {
  if constexpr (std::is_same_v<Slack, double>) {
    childChangedDouble(pos, static_cast<double>(oldValue), static_cast<double>(newValue), childCanIncrease,
                       childCanDecrease);
  } else {
    // Taken before the slack changes; afterwards the old truth could no longer be recovered.
    const bool before = holds();
    recordSide(pos, childCanIncrease, childCanDecrease);
    // Side 0 enters the slack negatively, so its operands are swapped: a going from 4 to 6 gives 4
    // - 6 = -2.
    const std::int64_t delta = pos == 1 ? wrappedDifference(newValue, oldValue) : wrappedDifference(oldValue, newValue);
    slack_ = wrappedSum(slack_, delta);
    afterSlackChange(before);
  }
}

template <typename Traits>
void DynamicConstraintNodeComparison<Traits>::childChangedDouble(std::uint32_t pos, double oldValue, double newValue,
                                                                 bool childCanIncrease, bool childCanDecrease) {
  if constexpr (std::is_same_v<Slack, double>) {
    const bool before = holds();
    recordSide(pos, childCanIncrease, childCanDecrease);
    // Equal values bring only new abilities of the side (an infinite side
    // would turn the slack into NaN).
    if (!(oldValue == newValue)) {
      const double delta = newValue - oldValue;
      slack_ = pos == 1 ? slack_ + delta : slack_ - delta;
    }
    afterSlackChange(before);
  }
}

template <typename Traits>
std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeComparison<Traits>::createDynamic(
    AutonomousStructure& owner) const {
  return std::make_unique<DynamicConstraintNodeComparison<Traits>>(owner, *this);
}

// The member templates are defined in this source file, so other translation units link against
// these instances. A new Traits type needs a line in both groups.
template class DynamicConstraintNodeComparison<LeqTraits>;
template class DynamicConstraintNodeComparison<GeqTraits>;
template class DynamicConstraintNodeComparison<EqTraits>;
template class DynamicConstraintNodeComparison<DoubleLeqTraits>;
template class DynamicConstraintNodeComparison<DoubleGeqTraits>;
template class DynamicConstraintNodeComparison<DoubleEqTraits>;
template class StaticConstraintNodeComparison<LeqTraits>;
template class StaticConstraintNodeComparison<GeqTraits>;
template class StaticConstraintNodeComparison<EqTraits>;
template class StaticConstraintNodeComparison<DoubleLeqTraits>;
template class StaticConstraintNodeComparison<DoubleGeqTraits>;
template class StaticConstraintNodeComparison<DoubleEqTraits>;

// ---------------------------------------------------------------------------
// Boolean decisions

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeBool::createDynamic(AutonomousStructure& owner) const {
  return std::make_unique<DynamicConstraintNodeBool>(owner, *this);
}

bool DynamicConstraintNodeBool::isFlipped() const noexcept {
  // Looked up on each call, so when the owner removes a decision from the set the tracker's value
  // reverts without any update here.
  return owner().flippedDecisions().contains(boolNode().decision());
}

bool DynamicConstraintNodeBool::committedValue() const noexcept {
  // A NaN compares unequal to 0, so it reads as true.
  return dag().value(trackedNode()) != 0;
}

// A single decision leaves nothing to choose, so neither the random state nor the repair
// restriction plays a part.
bool DynamicConstraintNodeBool::flipRandom(std::uint32_t&, bool) {
  const std::uint32_t decision = boolNode().decision();
  if (flippedDecisions().contains(decision)) return false;
  const bool w = committedValue();
  // Inserted before propagating, so that intValue already gives the new value to anything that
  // reads this tracker during the propagation.
  flippedDecisions().insert(decision);
  // The decision was not flipped, so its old value is the committed one. With w = 1 this sends 1
  // to 0, can increase, cannot decrease. These flags mirror nbIncreasing and nbDecreasing; a
  // second flip is still refused while the decision is in the set.
  propagateChange(trackedNode(), trackerIndex(), w ? 1 : 0, w ? 0 : 1, w, !w);
  return true;
}

bool DynamicConstraintNodeBool::increase(std::uint32_t& randomState, bool onlyRepairing) {
  // Tests the value under the flips. A decision that is 0 because it was flipped passes this test
  // and is then refused by flipRandom.
  if (intValue() == 1) return false;
  return flipRandom(randomState, onlyRepairing);
}

bool DynamicConstraintNodeBool::decrease(std::uint32_t& randomState, bool onlyRepairing) {
  if (intValue() == 0) return false;
  return flipRandom(randomState, onlyRepairing);
}

void DynamicConstraintNodeBool::collectMovableDecisions(bool increase, std::span<const std::uint32_t> sortedList,
                                                        std::vector<std::uint32_t>& out) const {
  // A decision already at the wanted value cannot move that way. Otherwise its tracker index, not
  // its decision number, is appended, and what out already holds is kept.
  if ((intValue() == 1) == increase) return;
  if (sortedContains(sortedList, trackerIndex())) out.push_back(trackerIndex());
}

void DynamicConstraintNodeBool::sampleSharedDecisions(std::uint32_t&, std::span<const std::uint32_t> sortedList,
                                                      std::vector<std::uint32_t>& out, std::uint32_t) const {
  // Unlike collectMovableDecisions, this ignores the current value. One leaf adds at most one
  // entry, so no random draw is needed.
  if (sortedContains(sortedList, trackerIndex())) out.push_back(trackerIndex());
}

}  // namespace vorlan
