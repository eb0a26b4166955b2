/*
 * Keeps the running totals of double sums, plain or with coefficients, up to date under virtual
 * flips by applying each child's change instead of summing again. The constructor builds the total
 * from the children; later childChanged or childChangedDouble adjusts it, refreshes the child's
 * memberships and hands the old and new totals to the parents. check compares the kept total with
 * a fresh sum. createDynamic selects the subset representation from the node's number of children,
 * and the explicit instances made here supply the code for it.
 */
#include "localsearch/tracking/DoubleSumTrackers.h"

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

int doubleCoefficientSign(double c) noexcept {
  if (approxEqual(c, 0, 1e-6)) return 0;
  if (c > 0) return 1;
  if (c < 0) return -1;
  return 0;  // NaN
}

namespace {

template <template <typename> class T, typename Static>
std::unique_ptr<DynamicConstraintNode> createDoubleSumOverSubset(AutonomousStructure& owner, const Static& staticNode) {
  // The representation S is chosen at run time from the child count, but T<S> needs it at compile
  // time, so the lambda receives a type tag and reads S from it. Its explicit return type is
  // needed because each S makes a different class, all returned as the base pointer.
  return withSubsetFor(owner.table().kernel().nbChildren(staticNode.node()),
                       [&](auto type) -> std::unique_ptr<DynamicConstraintNode> {
                         using S = typename decltype(type)::type;
                         return std::make_unique<T<S>>(owner, staticNode);
                       });
}

}  // namespace

// ---------------------------------------------------------------------------
// Double sum

template <typename S>
DynamicConstraintNodeDoubleSum<S>::DynamicConstraintNodeDoubleSum(AutonomousStructure& owner,
                                                                  const StaticConstraintNodeDoubleSum& staticNode)
    : Frame(owner, staticNode), value_(this->kernel().extraAsDouble(this->trackedNode())) {
  // value_ already holds the node's constant, and the children's trackers must exist by now. A
  // constant of 1.5 with children 1, 0 and 1 ends at 3.5.
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    value_ = this->childDoubleValue(i) + value_;
    this->admitChild(i);
  }
}

template <typename S>
void DynamicConstraintNodeDoubleSum<S>::check() const {
  double s = this->kernel().extraAsDouble(this->trackedNode());
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    s = s + this->childDoubleValue(i);
    this->checkChild(i, "check() : 1 ", "check() : 2 ", true);
  }
  // Repeated updates round differently from a fresh sum, so exact equality could fail on a correct
  // tracker; in doubles 0.1 + 0.2 already differs from 0.3.
  if (!approxEqual(value_, s, 1e-6)) Frame::failFinalCheck("DynamicConstraintNodeSum::check() : 2");
}

template <typename S>
void DynamicConstraintNodeDoubleSum<S>::childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue,
                                                     bool childCanIncrease, bool childCanDecrease) {
  // The old total is saved because the parents adjust their own value by the difference. For a
  // total of 3.5 and a child going from 1 to 0, the update gives (0 + 3.5) - 1 = 2.5, and the
  // parents receive 3.5 and 2.5.
  const double before = value_;
  // Equal values bring only new abilities; the arithmetic would not be
  // exact for them (rounding, infinities).
  if (oldValue != newValue) value_ = (int64ToDouble(newValue) + value_) - int64ToDouble(oldValue);
  // The memberships are refreshed before propagating, so that the abilities sent upward take the
  // child's new flags into account.
  this->refreshChild(pos, childCanIncrease, childCanDecrease);
  this->propagateDoubleChange(this->trackedNode(), before, value_, this->canIncreaseNow(), this->canDecreaseNow());
}

template <typename S>
void DynamicConstraintNodeDoubleSum<S>::childChangedDouble(std::uint32_t pos, double oldValue, double newValue,
                                                           bool childCanIncrease, bool childCanDecrease) {
  const double before = value_;
  // A NaN in either value passes this test and makes the total NaN.
  if (!(oldValue == newValue)) value_ = (newValue - oldValue) + value_;
  this->refreshChild(pos, childCanIncrease, childCanDecrease);
  this->propagateDoubleChange(this->trackedNode(), before, value_, this->canIncreaseNow(), this->canDecreaseNow());
}

// ---------------------------------------------------------------------------
// Double scalar sum

template <typename S>
DynamicConstraintNodeDoubleScalarSum<S>::DynamicConstraintNodeDoubleScalarSum(
    AutonomousStructure& owner, const StaticConstraintNodeDoubleScalarSum& staticNode)
    : Frame(owner, staticNode), value_(this->kernel().extraAsDouble(this->trackedNode())) {
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    // The coefficient is used with its full fraction and sign: a constant of 1 with coefficients
    // 2.5 and -4 and both children at 1 gives -0.5.
    value_ = this->childDoubleValue(i) * coefficient(i) + value_;
    this->admitChild(i);
  }
}

template <typename S>
void DynamicConstraintNodeDoubleScalarSum<S>::check() const {
  double s = this->kernel().extraAsDouble(this->trackedNode());
  const std::uint32_t n = this->nbChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    this->checkChild(i, "DynamicConstraintNodeDoubleScalarSum::check() : 1 ",
                     "DynamicConstraintNodeDoubleScalarSum::check() : 2 ", false);
    // Each term is added whatever the sign class of its coefficient, matching the constructor;
    // leaving out those classed as zero would make the two totals drift apart.
    s = s + this->childDoubleValue(i) * coefficient(i);
  }
  if (!approxEqual(value_, s, 1e-6)) Frame::failFinalCheck("DynamicConstraintNodeDoubleScalarSum::check() : 2");
}

template <typename S>
void DynamicConstraintNodeDoubleScalarSum<S>::childChanged(std::uint32_t pos, std::int64_t oldValue,
                                                           std::int64_t newValue, bool childCanIncrease,
                                                           bool childCanDecrease) {
  // The casts are exact up to 2^53 in magnitude. Beyond that, two different integers can become
  // the same double, and the call then updates only the memberships.
  childChangedDouble(pos, static_cast<double>(oldValue), static_cast<double>(newValue), childCanIncrease,
                     childCanDecrease);
}

template <typename S>
void DynamicConstraintNodeDoubleScalarSum<S>::childChangedDouble(std::uint32_t pos, double oldValue, double newValue,
                                                                 bool childCanIncrease, bool childCanDecrease) {
  // With a coefficient of -4 and a total of 3, a child going from 0 to 1 gives (1 - 0) * -4 + 3 =
  // -1: raising this child lowers the total, which is why its coefficient's sign matters to the
  // subsets.
  const double before = value_;
  // Equal values bring only new abilities (an infinite difference or
  // coefficient would turn the value into NaN).
  if (!(oldValue == newValue)) value_ = (newValue - oldValue) * coefficient(pos) + value_;
  this->refreshChild(pos, childCanIncrease, childCanDecrease);
  this->propagateDoubleChange(this->trackedNode(), before, value_, this->canIncreaseNow(), this->canDecreaseNow());
}

#define VORLAN_DOUBLE_SUM_TRACKERS_MAKE(S) VORLAN_DOUBLE_SUM_TRACKERS(, S)
// Has to stay below the member definitions, since an explicit instantiation covers only members
// defined before it. The header declares these instances extern, so other sources that use them
// link against the ones made here.
VORLAN_FOR_EACH_SUBSET(VORLAN_DOUBLE_SUM_TRACKERS_MAKE)
#undef VORLAN_DOUBLE_SUM_TRACKERS_MAKE
#undef VORLAN_DOUBLE_SUM_TRACKERS

// ---------------------------------------------------------------------------
// Static nodes

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeDoubleSum::createDynamic(AutonomousStructure& owner) const {
  // Passing *this keeps the concrete static type, which the tracker's constructor requires.
  return createDoubleSumOverSubset<DynamicConstraintNodeDoubleSum>(owner, *this);
}

// On false, childIndices() stays empty, and sampleCommonIndices given that list returns without a
// draw.
bool StaticConstraintNodeDoubleSum::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

std::unique_ptr<DynamicConstraintNode> StaticConstraintNodeDoubleScalarSum::createDynamic(
    AutonomousStructure& owner) const {
  return createDoubleSumOverSubset<DynamicConstraintNodeDoubleScalarSum>(owner, *this);
}

bool StaticConstraintNodeDoubleScalarSum::listsChildren(const ConstraintNodeTable& table) const {
  return childrenAreLeaves(table);
}

}  // namespace vorlan
