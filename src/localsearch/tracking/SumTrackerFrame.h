// What the four sum-like trackers share: the integer sum, the integer
// scalar sum, and their double twins.
//
// Each keeps two subsets of its child positions: childrenPosToIncrease, the
// positions through which its value can be raised, and
// childrenPosToDecrease, those through which it can be lowered. A child
// enters them by its own abilities turned by the sign of its weight: a
// child of positive weight raises the sum when it rises, one of negative
// weight when it falls, one of weight zero never moves it. A plain sum
// weighs every child +1.
//
// The repair operations read only the subsets and the weights' signs,
// never the value, so they are written once here over the subset
// representation S and the derived tracker D (which gives
// coefficientSign):
// - increase (decrease) makes up to three tries on a member drawn afresh
//   each time, asking its child to move the way that raises (lowers) the
//   sum; with an empty subset and onlyRepairing clear it asks one uniformly
//   drawn child instead;
// - pickRepairChild draws a member and tells the direction its child must
//   move;
// - flipRandom forwards to one uniformly drawn child.
// A node without children has nothing to draw from: these operations then
// answer false without touching the generator.
//
// Invariant outside a propagation: a tracked position p is in
// childrenPosToIncrease whenever its child can move so as to raise the sum
// (sign > 0 and the child can rise, or sign < 0 and it can fall), likewise
// for childrenPosToDecrease; an untracked position or one of sign 0 is in
// neither. A child's abilities are its nbIncreasing / nbDecreasing at
// construction and afterwards the flags of its last notification; a child
// notifies whenever its value or its abilities change (equal old and new
// values for new abilities alone, which move the value by nothing), so
// outside a propagation the subsets follow the children's current counts
// exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/ConstraintTracking.h"

namespace vorlan {

// The sum-like trackers seen through one class, whatever their subset
// representation: membership of a child position in either subset.
class SumLikeTracker : public DynamicConstraintNode {
public:
  using DynamicConstraintNode::DynamicConstraintNode;

  // Whether pos is in childrenPosToIncrease (childrenPosToDecrease).
  virtual bool raisesThrough(std::uint32_t pos) const = 0;
  virtual bool lowersThrough(std::uint32_t pos) const = 0;
};

// 64-bit two's-complement arithmetic with wrap-around, computed on unsigned
// words so that no signed overflow can occur; the conversion back gives the
// same wrapped value, defined since C++20.
inline std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrappingSub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrappingMul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

template <typename S, typename D>
class SumTrackerFrame : public SumLikeTracker {
public:
  SumTrackerFrame(AutonomousStructure& owner, const StaticConstraintNode& staticNode)
      : SumLikeTracker(owner, staticNode) {
    const std::uint32_t n = nbChildren();
    toIncrease_.init(n);
    toDecrease_.init(n);
  }
  ~SumTrackerFrame() override {
    toIncrease_.release();
    toDecrease_.release();
  }

  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override {
    const std::uint32_t n = nbChildren();
    if (n == 0) return false;
    return flipRandomInChild(drawBelow(randomState, n), randomState, onlyRepairing);
  }
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override {
    return moveSum(randomState, onlyRepairing, true);
  }
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override {
    return moveSum(randomState, onlyRepairing, false);
  }
  std::uint32_t nbIncreasing() const override { return toIncrease_.count(); }
  std::uint32_t nbDecreasing() const override { return toDecrease_.count(); }

  // A member of the subset of the wished direction; the child must move
  // the same way when its weight is positive, the other way otherwise. The
  // outputs are written only on success.
  bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                       bool& childIncrease) override {
    const S& subset = increase ? toIncrease_ : toDecrease_;
    if (subset.count() == 0) return false;
    const std::uint32_t pos = drawMember(subset, randomState);
    trackerIndex = childTrackerIndex(pos);
    childIncrease = (self().coefficientSign(pos) > 0) == increase;
    return true;
  }
  void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                             std::vector<std::uint32_t>& out, std::uint32_t max) const override {
    sampleCommonIndices(staticNode().childIndices(), randomState, sortedList, out, max);
  }

  bool raisesThrough(std::uint32_t pos) const override { return toIncrease_.contains(pos); }
  bool lowersThrough(std::uint32_t pos) const override { return toDecrease_.contains(pos); }

  const S& childrenPosToIncrease() const noexcept { return toIncrease_; }
  const S& childrenPosToDecrease() const noexcept { return toDecrease_; }

protected:
  // Whether a child of the given weight sign with the given abilities can
  // raise (lower) the sum.
  static bool raises(int sign, bool childCanIncrease, bool childCanDecrease) noexcept {
    return (sign > 0 && childCanIncrease) || (sign < 0 && childCanDecrease);
  }
  static bool lowers(int sign, bool childCanIncrease, bool childCanDecrease) noexcept {
    return (sign < 0 && childCanIncrease) || (sign > 0 && childCanDecrease);
  }

  // At construction: enters tracked position pos into the subsets its
  // child's counts call for.
  void admitChild(std::uint32_t pos) {
    const DynamicConstraintNode* child = childTracker(pos);
    if (child == nullptr) return;
    const int sign = self().coefficientSign(pos);
    const bool up = child->nbIncreasing() != 0;
    const bool down = child->nbDecreasing() != 0;
    if (raises(sign, up, down)) toIncrease_.promote(pos);
    if (lowers(sign, up, down)) toDecrease_.promote(pos);
  }
  // After a change of the child at pos: both memberships from the flags it
  // sent.
  void refreshChild(std::uint32_t pos, bool childCanIncrease, bool childCanDecrease) {
    const int sign = self().coefficientSign(pos);
    if (raises(sign, childCanIncrease, childCanDecrease)) {
      toIncrease_.promote(pos);
    } else {
      toIncrease_.demote(pos);
    }
    if (lowers(sign, childCanIncrease, childCanDecrease)) {
      toDecrease_.promote(pos);
    } else {
      toDecrease_.demote(pos);
    }
  }
  // The self-test of one position: a tracked child whose current counts
  // call for a membership it lacks fails with `first` (increase subset) or
  // `second` (decrease subset) followed by the tracker index, and for the
  // first message also a blank and pos when withPosition is set. Extra
  // members are not reported.
  void checkChild(std::uint32_t pos, std::string_view first, std::string_view second, bool withPosition) const {
    const DynamicConstraintNode* child = childTracker(pos);
    if (child == nullptr) return;
    const int sign = self().coefficientSign(pos);
    const bool up = child->nbIncreasing() != 0;
    const bool down = child->nbDecreasing() != 0;
    if (raises(sign, up, down) && !toIncrease_.contains(pos)) {
      if (withPosition) failCheck(first, pos);
      failCheck(first);
    }
    if (lowers(sign, up, down) && !toDecrease_.contains(pos)) failCheck(second);
  }
  bool canIncreaseNow() const noexcept { return toIncrease_.count() != 0; }
  bool canDecreaseNow() const noexcept { return toDecrease_.count() != 0; }

  [[noreturn]] static void failFinalCheck(const char* message) { throw KernelError(message); }

private:
  const D& self() const noexcept { return static_cast<const D&>(*this); }

  // A uniformly drawn member of a non-empty subset, on the raw state.
  std::uint32_t drawMember(const S& subset, std::uint32_t& randomState) const {
    RandomGenerator rng(randomState);
    const std::uint32_t pos = subset.randomMember(rng, nbChildren());
    randomState = rng.state();
    return pos;
  }

  // increase (up) or decrease of the sum, as the header says.
  bool moveSum(std::uint32_t& randomState, bool onlyRepairing, bool up) {
    const S& subset = up ? toIncrease_ : toDecrease_;
    if (subset.count() != 0) {
      for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::uint32_t pos = drawMember(subset, randomState);
        DynamicConstraintNode* child = childTracker(pos);
        if (child == nullptr) continue;
        const bool childUp = (self().coefficientSign(pos) > 0) == up;
        if (childUp ? child->increase(randomState, onlyRepairing) : child->decrease(randomState, onlyRepairing)) {
          return true;
        }
      }
      return false;
    }
    if (onlyRepairing) return false;
    const std::uint32_t n = nbChildren();
    if (n == 0) return false;
    const std::uint32_t pos = drawBelow(randomState, n);
    const bool childUp = (self().coefficientSign(pos) > 0) == up;
    return childUp ? increaseChild(pos, randomState, false) : decreaseChild(pos, randomState, false);
  }

  static constexpr int kTries = 3;

  S toIncrease_;
  S toDecrease_;
};

}  // namespace vorlan
