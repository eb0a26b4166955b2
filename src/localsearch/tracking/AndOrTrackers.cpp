/*
 * Tracks or-nodes and and-nodes over their children with one template, where the flag Or picks
 * which child value decides the node. The shared state is count_, the number of children holding
 * the deciding value, and subset_, the positions of children that can move off it. The constructor
 * fills both from the children, and childChanged then keeps them current and passes the node's own
 * change on through propagateChange. The moves (flipRandom, increase, decrease) and
 * pickRepairChild read that state to choose a child at random.
 */
#include "localsearch/tracking/AndOrTrackers.h"

#include <cassert>
#include <type_traits>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

namespace {

// A make-or-break operation tries at most this many children.
constexpr int kTries = 3;

// A uniformly drawn member of `subset` over n positions on the caller's
// state (no draw below two members); false when the subset is empty.
template <typename S>
bool drawMemberOf(const S& subset, std::uint32_t n, std::uint32_t& randomState, std::uint32_t& pos) {
  // An empty subset leaves both pos and randomState untouched, so callers must test the result
  // before using pos.
  if (subset.count() == 0) return false;
  RandomGenerator rng(randomState);
  pos = subset.randomMember(rng, n);
  // Writing the state back makes the next draw continue the sequence; without it a retry loop
  // would draw the same position again.
  randomState = rng.state();
  return true;
}

// A position drawn uniformly in [0, n) (no draw when n < 2); false without
// a draw when there is no child to choose from.
bool drawPosition(std::uint32_t n, std::uint32_t& randomState, std::uint32_t& pos) {
  if (n == 0) return false;
  RandomGenerator rng(randomState);
  pos = rng.below(n);
  randomState = rng.state();
  return true;
}

// The subset type is chosen at run time from the child count: the generic lambda receives a tag
// whose nested type names it, and the tracker is built for that type.
template <template <typename> class Tracker>
std::unique_ptr<DynamicConstraintNode> createOver(AutonomousStructure& owner, const StaticConstraintNode& node,
                                                  std::uint32_t childCount) {
  return withSubsetFor(childCount, [&](auto subset) -> std::unique_ptr<DynamicConstraintNode> {
    using S = typename decltype(subset)::type;
    return std::make_unique<Tracker<S>>(owner, node);
  });
}

[[noreturn]] void failCount() { throw KernelError("check() : 2"); }

}  // namespace

// --- Static nodes -------------------------------------------------------------

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeOr::createDynamic(AutonomousStructure& owner) const {
  return createOver<DynamicConstraintNodeOr>(owner, *this, owner.table().kernel().nbChildren(node()));
}

bool StaticConstraintNodeOr::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeAnd::createDynamic(AutonomousStructure& owner) const {
  return createOver<DynamicConstraintNodeAnd>(owner, *this, owner.table().kernel().nbChildren(node()));
}

bool StaticConstraintNodeAnd::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

// --- Or and and ------------------------------------------------------------------

template <typename S, bool Or>
DynamicConstraintNodeLogic<S, Or>::DynamicConstraintNodeLogic(AutonomousStructure& owner,
                                                              const StaticConstraintNode& staticNode)
    : DynamicConstraintNode(owner, staticNode) {
  const std::uint32_t n = nbChildren();
  // The subset must be sized for n positions before the loop promotes into it.
  subset_.init(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (isDeciding(childIntValue(i))) ++count_;
    const DynamicConstraintNode* child = childTracker(i);
    // Moving off the deciding value means decreasing under an or and increasing under an and,
    // hence the choice of counter. A child without a tracker is not promoted here.
    if (child != nullptr && (Or ? child->nbDecreasing() : child->nbIncreasing()) != 0) subset_.promote(i);
  }
}

template <typename S, bool Or>
DynamicConstraintNodeLogic<S, Or>::~DynamicConstraintNodeLogic() {
  // Pairs with the init in the constructor.
  subset_.release();
}

// With a deciding child present, one member of subset_ is moved off; with none, a random child is
// moved toward. There is a single attempt, so a refused child move fails the whole flip.
template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::flipRandom(std::uint32_t& randomState, bool onlyRepairing) {
  std::uint32_t p = 0;
  if (count_ > 0) {
    return drawMemberOf(subset_, nbChildren(), randomState, p) && moveOff(p, randomState, onlyRepairing);
  }
  return drawPosition(nbChildren(), randomState, p) && moveToward(p, randomState, onlyRepairing);
}

template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::towardDeciding(std::uint32_t& randomState, bool onlyRepairing) {
  // A node that already has a deciding child has nothing to repair in this direction. Without
  // onlyRepairing the call goes on and may bring a further child to the deciding value.
  if (count_ > 0 && onlyRepairing) return false;
  const std::uint32_t n = nbChildren();
  // Draws are independent, so a child may be tried twice; with n = 1 all the tries go to position
  // 0.
  for (int t = 0; t < kTries; ++t) {
    std::uint32_t p = 0;
    if (!drawPosition(n, randomState, p)) return false;
    if (moveToward(p, randomState, onlyRepairing)) return true;
  }
  return false;
}

template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::offDeciding(std::uint32_t& randomState, bool onlyRepairing) {
  const std::uint32_t n = nbChildren();
  std::uint32_t p = 0;
  if (count_ > 0) {
    for (int t = 0; t < kTries; ++t) {
      if (drawMemberOf(subset_, n, randomState, p) && moveOff(p, randomState, onlyRepairing)) return true;
    }
    return false;
  }
  // With count_ at 0 the node is already off the deciding side, so a repairing call has no work
  // left. Otherwise one random child gets a single attempt.
  if (onlyRepairing) return false;
  return drawPosition(n, randomState, p) && moveOff(p, randomState, false);
}

template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::increase(std::uint32_t& randomState, bool onlyRepairing) {
  // Raising an or needs a deciding child, while raising an and needs its deciding children moved
  // off; decrease mirrors this.
  return Or ? towardDeciding(randomState, onlyRepairing) : offDeciding(randomState, onlyRepairing);
}

template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::decrease(std::uint32_t& randomState, bool onlyRepairing) {
  return Or ? offDeciding(randomState, onlyRepairing) : towardDeciding(randomState, onlyRepairing);
}

// Chooses a child to continue the repair in and moves nothing itself. For example, raising an and
// gives increase = true against Or = false, so a member of subset_ is drawn and childIncrease =
// !Or = true: the child must rise too.
template <typename S, bool Or>
bool DynamicConstraintNodeLogic<S, Or>::pickRepairChild(std::uint32_t& randomState, bool increase,
                                                        std::uint32_t& trackerIndex, bool& childIncrease) {
  std::uint32_t p = 0;
  if (increase == Or) {  // toward the deciding side
    if (count_ > 0 || !drawPosition(nbChildren(), randomState, p)) return false;
    const std::uint32_t index = childTrackerIndex(p);
    // A drawn child without a tracker cannot be descended into, so the pick fails, although the
    // draw may already have advanced randomState.
    if (index == kNoTracker) return false;
    trackerIndex = index;
    childIncrease = Or;
    return true;
  }
  if (count_ == 0 || !drawMemberOf(subset_, nbChildren(), randomState, p)) return false;
  trackerIndex = childTrackerIndex(p);
  childIncrease = !Or;
  return true;
}

template <typename S, bool Or>
void DynamicConstraintNodeLogic<S, Or>::sampleSharedDecisions(std::uint32_t& randomState,
                                                              std::span<const std::uint32_t> sortedList,
                                                              std::vector<std::uint32_t>& out,
                                                              std::uint32_t max) const {
  sampleCommonIndices(staticNode().childIndices(), randomState, sortedList, out, max);
}

// Recounts from the child values and compares. The count must match exactly, but the subset is
// tested one way: a tracked child able to move off must be in it, while extra members go
// unreported.
template <typename S, bool Or>
void DynamicConstraintNodeLogic<S, Or>::check() const {
  const std::uint32_t n = nbChildren();
  std::uint32_t deciding = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (isDeciding(childIntValue(i))) ++deciding;
    const DynamicConstraintNode* child = childTracker(i);
    if (child != nullptr && (Or ? child->nbDecreasing() : child->nbIncreasing()) != 0 && !subset_.contains(i)) {
      failCheck("check() : 1 ");
    }
  }
  if (deciding != count_) failCount();
}

template <typename S, bool Or>
void DynamicConstraintNodeLogic<S, Or>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                                     bool childCanIncrease, bool childCanDecrease) {
  // Kept because propagateChange needs the node's value from before the update as well as after.
  const std::uint32_t oldCount = count_;
  // Equal values: only the child's abilities changed, the count stays.
  if (oldValue != newValue) {
    // Any change of value is taken as crossing the deciding boundary, so a child must have just
    // two values; a change between two values on the same side would corrupt count_.
    if (isDeciding(newValue)) {
      ++count_;
    } else {
      assert(count_ > 0);
      --count_;
    }
  }
  if (Or ? childCanDecrease : childCanIncrease) {
    subset_.promote(pos);
  } else {
    subset_.demote(pos);
  }
  // Computed after both updates. If an or loses its last deciding child, count_ goes from 1 to 0,
  // the values passed are value(1) and value(0), and toward becomes true. The two abilities swap
  // places for an and, where toward means decreasing.
  const bool toward = count_ == 0 && nbChildren() > 0;
  const bool off = subset_.count() > 0;
  propagateChange(trackedNode(), trackerIndex(), value(oldCount), value(count_), Or ? toward : off,
                  Or ? off : toward);
}

#define VORLAN_ANDOR_TRACKER_INSTANTIATE(S) VORLAN_ANDOR_TRACKERS(, S)
// The member templates are defined in this source file, so the explicit instantiations for the
// listed subset types are what other translation units link against.
VORLAN_FOR_EACH_SUBSET(VORLAN_ANDOR_TRACKER_INSTANTIATE)
#undef VORLAN_ANDOR_TRACKER_INSTANTIATE
#undef VORLAN_ANDOR_TRACKERS

}  // namespace vorlan
