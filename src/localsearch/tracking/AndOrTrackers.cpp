#include "localsearch/tracking/AndOrTrackers.h"

#include <cassert>
#include <type_traits>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/moves/MoveStructures.h"

namespace vorlan {

namespace {

// A make-or-break operation tries at most this many children.
constexpr int kTries = 3;

// A uniformly drawn member of `subset` over n positions on the caller's
// state (no draw below two members); false when the subset is empty.
template <typename S>
bool drawMemberOf(const S& subset, std::uint32_t n, std::uint32_t& randomState, std::uint32_t& pos) {
  if (subset.count() == 0) return false;
  RandomGenerator rng(randomState);
  pos = subset.randomMember(rng, n);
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

// --- Or -------------------------------------------------------------------------

template <typename S>
DynamicConstraintNodeOr<S>::DynamicConstraintNodeOr(AutonomousStructure& owner, const StaticConstraintNode& staticNode)
    : DynamicConstraintNode(owner, staticNode) {
  const std::uint32_t n = nbChildren();
  childrenPosToDecrease_.init(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (childIntValue(i) != 0) ++truesCount_;
    const DynamicConstraintNode* child = childTracker(i);
    if (child != nullptr && child->nbDecreasing() != 0) childrenPosToDecrease_.promote(i);
  }
}

template <typename S>
DynamicConstraintNodeOr<S>::~DynamicConstraintNodeOr() {
  childrenPosToDecrease_.release();
}

template <typename S>
std::uint32_t DynamicConstraintNodeOr<S>::nbIncreasing() const {
  return truesCount_ == 0 ? nbChildren() : 0;
}

template <typename S>
bool DynamicConstraintNodeOr<S>::flipRandom(std::uint32_t& randomState, bool onlyRepairing) {
  std::uint32_t p = 0;
  if (truesCount_ > 0) {
    return drawMemberOf(childrenPosToDecrease_, nbChildren(), randomState, p) &&
           decreaseChild(p, randomState, onlyRepairing);
  }
  return drawPosition(nbChildren(), randomState, p) && increaseChild(p, randomState, onlyRepairing);
}

template <typename S>
bool DynamicConstraintNodeOr<S>::increase(std::uint32_t& randomState, bool onlyRepairing) {
  if (truesCount_ > 0 && onlyRepairing) return false;
  const std::uint32_t n = nbChildren();
  for (int t = 0; t < kTries; ++t) {
    std::uint32_t p = 0;
    if (!drawPosition(n, randomState, p)) return false;
    if (increaseChild(p, randomState, onlyRepairing)) return true;
  }
  return false;
}

template <typename S>
bool DynamicConstraintNodeOr<S>::decrease(std::uint32_t& randomState, bool onlyRepairing) {
  const std::uint32_t n = nbChildren();
  std::uint32_t p = 0;
  if (truesCount_ > 0) {
    for (int t = 0; t < kTries; ++t) {
      if (drawMemberOf(childrenPosToDecrease_, n, randomState, p) && decreaseChild(p, randomState, onlyRepairing)) {
        return true;
      }
    }
    return false;
  }
  if (onlyRepairing) return false;
  return drawPosition(n, randomState, p) && decreaseChild(p, randomState, false);
}

template <typename S>
bool DynamicConstraintNodeOr<S>::pickRepairChild(std::uint32_t& randomState, bool increase,
                                                 std::uint32_t& trackerIndex, bool& childIncrease) {
  std::uint32_t p = 0;
  if (increase) {
    if (truesCount_ > 0 || !drawPosition(nbChildren(), randomState, p)) return false;
    const std::uint32_t index = childTrackerIndex(p);
    if (index == kNoTracker) return false;
    trackerIndex = index;
    childIncrease = true;
    return true;
  }
  if (truesCount_ == 0 || !drawMemberOf(childrenPosToDecrease_, nbChildren(), randomState, p)) return false;
  trackerIndex = childTrackerIndex(p);
  childIncrease = false;
  return true;
}

template <typename S>
void DynamicConstraintNodeOr<S>::sampleSharedDecisions(std::uint32_t& randomState,
                                                       std::span<const std::uint32_t> sortedList,
                                                       std::vector<std::uint32_t>& out, std::uint32_t max) const {
  sampleCommonIndices(staticNode().childIndices(), randomState, sortedList, out, max);
}

template <typename S>
void DynamicConstraintNodeOr<S>::check() const {
  const std::uint32_t n = nbChildren();
  std::uint32_t trues = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (childIntValue(i) != 0) ++trues;
    const DynamicConstraintNode* child = childTracker(i);
    if (child != nullptr && child->nbDecreasing() != 0 && !childrenPosToDecrease_.contains(i)) {
      failCheck("check() : 1 ");
    }
  }
  if (trues != truesCount_) failCount();
}

template <typename S>
void DynamicConstraintNodeOr<S>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                              bool /*childCanIncrease*/, bool childCanDecrease) {
  const std::uint32_t oldCount = truesCount_;
  // Equal values: only the child's abilities changed, the count stays.
  if (oldValue != newValue) {
    if (newValue != 0) {
      ++truesCount_;
    } else {
      assert(truesCount_ > 0);
      --truesCount_;
    }
  }
  if (childCanDecrease) {
    childrenPosToDecrease_.promote(pos);
  } else {
    childrenPosToDecrease_.demote(pos);
  }
  const bool canIncrease = truesCount_ == 0 && nbChildren() > 0;
  propagateChange(trackedNode(), trackerIndex(), oldCount > 0 ? 1 : 0, truesCount_ > 0 ? 1 : 0, canIncrease,
                  childrenPosToDecrease_.count() > 0);
}

// --- And ------------------------------------------------------------------------

template <typename S>
DynamicConstraintNodeAnd<S>::DynamicConstraintNodeAnd(AutonomousStructure& owner,
                                                      const StaticConstraintNode& staticNode)
    : DynamicConstraintNode(owner, staticNode) {
  const std::uint32_t n = nbChildren();
  childrenPosToIncrease_.init(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (childIntValue(i) == 0) ++falsesCount_;
    const DynamicConstraintNode* child = childTracker(i);
    if (child != nullptr && child->nbIncreasing() != 0) childrenPosToIncrease_.promote(i);
  }
}

template <typename S>
DynamicConstraintNodeAnd<S>::~DynamicConstraintNodeAnd() {
  childrenPosToIncrease_.release();
}

template <typename S>
std::uint32_t DynamicConstraintNodeAnd<S>::nbDecreasing() const {
  return falsesCount_ == 0 ? nbChildren() : 0;
}

template <typename S>
bool DynamicConstraintNodeAnd<S>::flipRandom(std::uint32_t& randomState, bool onlyRepairing) {
  std::uint32_t p = 0;
  if (falsesCount_ > 0) {
    return drawMemberOf(childrenPosToIncrease_, nbChildren(), randomState, p) &&
           increaseChild(p, randomState, onlyRepairing);
  }
  return drawPosition(nbChildren(), randomState, p) && decreaseChild(p, randomState, onlyRepairing);
}

template <typename S>
bool DynamicConstraintNodeAnd<S>::increase(std::uint32_t& randomState, bool onlyRepairing) {
  const std::uint32_t n = nbChildren();
  std::uint32_t p = 0;
  if (falsesCount_ > 0) {
    for (int t = 0; t < kTries; ++t) {
      if (drawMemberOf(childrenPosToIncrease_, n, randomState, p) && increaseChild(p, randomState, onlyRepairing)) {
        return true;
      }
    }
    return false;
  }
  if (onlyRepairing) return false;
  return drawPosition(n, randomState, p) && increaseChild(p, randomState, false);
}

template <typename S>
bool DynamicConstraintNodeAnd<S>::decrease(std::uint32_t& randomState, bool onlyRepairing) {
  if (falsesCount_ > 0 && onlyRepairing) return false;
  const std::uint32_t n = nbChildren();
  for (int t = 0; t < kTries; ++t) {
    std::uint32_t p = 0;
    if (!drawPosition(n, randomState, p)) return false;
    if (decreaseChild(p, randomState, onlyRepairing)) return true;
  }
  return false;
}

template <typename S>
bool DynamicConstraintNodeAnd<S>::pickRepairChild(std::uint32_t& randomState, bool increase,
                                                  std::uint32_t& trackerIndex, bool& childIncrease) {
  std::uint32_t p = 0;
  if (increase) {
    if (falsesCount_ == 0 || !drawMemberOf(childrenPosToIncrease_, nbChildren(), randomState, p)) return false;
    trackerIndex = childTrackerIndex(p);
    childIncrease = true;
    return true;
  }
  if (falsesCount_ > 0 || !drawPosition(nbChildren(), randomState, p)) return false;
  const std::uint32_t index = childTrackerIndex(p);
  if (index == kNoTracker) return false;
  trackerIndex = index;
  childIncrease = false;
  return true;
}

template <typename S>
void DynamicConstraintNodeAnd<S>::sampleSharedDecisions(std::uint32_t& randomState,
                                                        std::span<const std::uint32_t> sortedList,
                                                        std::vector<std::uint32_t>& out, std::uint32_t max) const {
  sampleCommonIndices(staticNode().childIndices(), randomState, sortedList, out, max);
}

template <typename S>
void DynamicConstraintNodeAnd<S>::check() const {
  const std::uint32_t n = nbChildren();
  std::uint32_t falses = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (childIntValue(i) == 0) ++falses;
    const DynamicConstraintNode* child = childTracker(i);
    if (child != nullptr && child->nbIncreasing() != 0 && !childrenPosToIncrease_.contains(i)) {
      failCheck("check() : 1 ");
    }
  }
  if (falses != falsesCount_) failCount();
}

template <typename S>
void DynamicConstraintNodeAnd<S>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                               bool childCanIncrease, bool /*childCanDecrease*/) {
  const std::uint32_t oldCount = falsesCount_;
  // Equal values: only the child's abilities changed, the count stays.
  if (oldValue != newValue) {
    if (newValue == 0) {
      ++falsesCount_;
    } else {
      assert(falsesCount_ > 0);
      --falsesCount_;
    }
  }
  if (childCanIncrease) {
    childrenPosToIncrease_.promote(pos);
  } else {
    childrenPosToIncrease_.demote(pos);
  }
  const bool canDecrease = falsesCount_ == 0 && nbChildren() > 0;
  propagateChange(trackedNode(), trackerIndex(), oldCount == 0 ? 1 : 0, falsesCount_ == 0 ? 1 : 0,
                  childrenPosToIncrease_.count() > 0, canDecrease);
}

#define VORLAN_ANDOR_TRACKER_INSTANTIATE(S) VORLAN_ANDOR_TRACKERS(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_ANDOR_TRACKER_INSTANTIATE)
#undef VORLAN_ANDOR_TRACKER_INSTANTIATE
#undef VORLAN_ANDOR_TRACKERS

}  // namespace vorlan
