/*
 * Keeps the value of integer sums and scalar sums up to date as their children change. A static
 * node creates its dynamic tracker over a subset representation chosen from the child count; the
 * constructor computes the value from all children and enters each into the frame's two subsets.
 * From then on childChanged applies only the difference, refreshes the child's memberships and
 * passes the change on to the parents. The self-tests recompute the whole sum and compare it with
 * the maintained one.
 */
#include "localsearch/tracking/SumTrackers.h"

#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

namespace {

// The tracker T<S> over the subset the node's child count selects.
template <template <typename> class T, typename Static>
std::unique_ptr<DynamicConstraintNode> createSumOverSubset(AutonomousStructure& owner, const Static& staticNode) {
  // The child count is known only at run time while S is a template parameter, so the callback
  // receives a type tag and is instantiated for each representation. The explicit return type
  // gives all those instances one common result.
  return withSubsetFor(owner.table().kernel().nbChildren(staticNode.node()),
                       [&](auto type) -> std::unique_ptr<DynamicConstraintNode> {
                         using S = typename decltype(type)::type;
                         return std::make_unique<T<S>>(owner, staticNode);
                       });
}

}  // namespace

// ---------------------------------------------------------------------------
// Static nodes

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeSum::createDynamic(AutonomousStructure& owner) const {
  return createSumOverSubset<DynamicConstraintNodeSum>(owner, *this);
}

bool StaticConstraintNodeSum::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeScalarSum::createDynamic(AutonomousStructure& owner) const {
  return createSumOverSubset<DynamicConstraintNodeScalarSum>(owner, *this);
}

bool StaticConstraintNodeScalarSum::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

// ---------------------------------------------------------------------------
// Sum

template <typename S>
DynamicConstraintNodeSum<S>::DynamicConstraintNodeSum(AutonomousStructure& owner,
                                                      const StaticConstraintNodeSum& staticNode)
    : Frame(owner, staticNode), value_(0) {
  // The frame's constructor has already sized both subsets, so admitChild may promote positions
  // from here on.
  value_ = recompute();
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) this->admitChild(i);
}

template <typename S>
std::int64_t DynamicConstraintNodeSum<S>::recompute() const {
  std::int64_t s = this->constantTerm();
  const std::uint32_t n = this->nbChildren();
  // Constant children count too: their value enters the sum although they never enter a subset.
  for (std::uint32_t i = 0; i < n; ++i) s = wrappingAdd(s, this->childIntValue(i));
  return s;
}

template <typename S>
void DynamicConstraintNodeSum<S>::check() const {
  const std::int64_t s = recompute();
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    this->checkChild(i, "DynamicConstraintNodeSum::check() : 1 ", "DynamicConstraintNodeSum::check() : 2 ", true);
  }
  // Reached only when all memberships passed, so a missing member is reported ahead of a wrong
  // value.
  if (s != value_) Frame::failFinalCheck("DynamicConstraintNodeSum::check() : 2");
}

template <typename S>
void DynamicConstraintNodeSum<S>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                               bool childCanIncrease, bool childCanDecrease) {
  const std::int64_t before = value_;
  // Adds the difference alone: with value 10 and a child going from 3 to 5, the result is 12.
  // Equal old and new values leave it unchanged.
  value_ = wrappingAdd(value_, wrappingSub(newValue, oldValue));
  // Must precede the propagation, which sends the parents abilities read from the subsets just
  // refreshed.
  this->refreshChild(pos, childCanIncrease, childCanDecrease);
  this->propagateChange(this->trackedNode(), this->trackerIndex(), before, value_, this->canIncreaseNow(),
                        this->canDecreaseNow());
}

// ---------------------------------------------------------------------------
// Scalar sum

template <typename S>
DynamicConstraintNodeScalarSum<S>::DynamicConstraintNodeScalarSum(AutonomousStructure& owner,
                                                                  const StaticConstraintNodeScalarSum& staticNode)
    : Frame(owner, staticNode), value_(this->constantTerm()) {
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    value_ = wrappingAdd(value_, wrappingMul(this->childCoefficient(i), this->childIntValue(i)));
    this->admitChild(i);
  }
}

template <typename S>
int DynamicConstraintNodeScalarSum<S>::coefficientSign(std::uint32_t pos) const noexcept {
  const std::int64_t c = this->childCoefficient(pos);
  // The sign is taken by comparison on all 64 bits. Narrowing the coefficient to int could lose
  // it: 4294967296 would usually become 0, and the child would drop out of both subsets.
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

template <typename S>
void DynamicConstraintNodeScalarSum<S>::check() const {
  std::int64_t s = this->constantTerm();
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    // Uses the same wrapping operations as childChanged; plain signed arithmetic would be
    // undefined on overflow.
    s = wrappingAdd(s, wrappingMul(this->childCoefficient(i), this->childIntValue(i)));
    this->checkChild(i, "check() : 1 ", "check() : 2 ", false);
  }
  if (s != value_) Frame::failFinalCheck("check() : 2");
}

template <typename S>
void DynamicConstraintNodeScalarSum<S>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                                     bool childCanIncrease, bool childCanDecrease) {
  const std::int64_t before = value_;
  // With coefficient -2, value 10 and a child going from 3 to 5, the difference 2 contributes -4
  // and gives 6. Multiplication distributes over subtraction modulo 2^64, so this agrees with a
  // full recomputation even after wrapping.
  value_ = wrappingAdd(value_, wrappingMul(wrappingSub(newValue, oldValue), this->childCoefficient(pos)));
  this->refreshChild(pos, childCanIncrease, childCanDecrease);
  this->propagateChange(this->trackedNode(), this->trackerIndex(), before, value_, this->canIncreaseNow(),
                        this->canDecreaseNow());
}

// The empty first argument drops the extern, turning the header's declarations into the explicit
// instantiations. The member templates are defined in this source file, so a representation left
// out of the list would fail to link.
#define VORLAN_SUM_TRACKERS_MAKE(S) VORLAN_SUM_TRACKERS(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_SUM_TRACKERS_MAKE)
#undef VORLAN_SUM_TRACKERS_MAKE
#undef VORLAN_SUM_TRACKERS

}  // namespace vorlan
