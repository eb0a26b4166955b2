// Constraint tracking: the value of every node of the boolean sub-model of a
// kernel model (and, or, sums and scalar sums of booleans, compared with
// <=, >= or ==) as it would be if a chosen set of boolean decisions were
// flipped, without asking the commit engine.
//
// Two layers:
// - StaticConstraintNode: one per tracked kernel node and per model, built
//   once by the ConstraintNodeTable. It knows the kernel node and its index
//   in the table, and it creates the tracker.
// - DynamicConstraintNode: the tracker, one per static node and per search,
//   owned by an AutonomousStructure, which also holds the virtual flips and
//   the violated constraints.
//
// A flip is pushed upward at once, tracker by tracker (propagateChange): a
// tracker whose value changed, or whose abilities (whether it can be raised,
// whether it can be lowered) differ from the ones it last sent, calls
// childChanged of every tracked parent, which may change and climb further,
// depth first. A child can gain or lose an ability with its value unchanged
// (an or with a constant true child whose other child turns true, a
// comparison whose side moves while its truth stays): it then notifies its
// parents with equal old and new values, and they update only the
// child's memberships in their subsets. Static nodes are
// numbered by increasing kernel rank, so a child's tracker index is below
// its parent's, and the owner creates the trackers in index order: a
// tracker's constructor may read its children's trackers.
//
// Invariant outside a propagation: every tracker's value is the node's value
// under the committed decisions plus the owner's virtual flips, and its
// subsets hold exactly the children that can still move that value.
//
// Integer trackers work in the value space of 64-bit integers (largest:
// plus infinity, smallest plus one: minus infinity, smallest: undefined);
// doubles enter it through toTrackedValue.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class AutonomousStructure;
class ConstraintNodeTable;
class Dag;
class DynamicConstraintNode;
class IndexedPermutation;

// The tracker index of a child without a tracker.
inline constexpr std::uint32_t kNoTracker = 0xFFFFFFFFu;

// A double in the integer value space: NaN gives undefined, 2^63 and above
// plus infinity, -2^63 and below minus infinity, anything else is truncated
// toward zero.
inline std::int64_t toTrackedValue(double x) noexcept { return toInt64Saturated(x); }

// One per tracked kernel node. index_ is the node's position in the table
// of static nodes and equals its tracker index; childIndices_ holds the
// sorted tracker indices of the tracked children, filled by the table only
// when listsChildren answers true (else empty).
class StaticConstraintNode {
public:
  StaticConstraintNode(std::uint32_t index, NodeIndex node) : index_(index), node_(node) {}
  virtual ~StaticConstraintNode() = default;
  StaticConstraintNode(const StaticConstraintNode&) = delete;
  StaticConstraintNode& operator=(const StaticConstraintNode&) = delete;

  // This node's tracker for `owner`; the owner takes it over. The
  // children's trackers already exist in the owner.
  virtual std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const = 0;
  // Whether the table keeps childIndices for this node.
  virtual bool listsChildren(const ConstraintNodeTable& table) const;

  std::uint32_t index() const noexcept { return index_; }
  NodeIndex node() const noexcept { return node_; }
  std::span<const std::uint32_t> childIndices() const noexcept { return childIndices_; }

protected:
  // The answer of the n-ary classes (sums, scalar sums, and, or) to
  // listsChildren: true exactly when every child of the node is a leaf
  // (kernel rank 1).
  bool childrenAreLeaves(const ConstraintNodeTable& table) const;

private:
  friend class ConstraintNodeTable;

  std::uint32_t index_;
  NodeIndex node_;
  std::vector<std::uint32_t> childIndices_;
};

// The static node of a boolean decision; decision_ is its position in the
// kernel model's category of boolean decisions.
class StaticConstraintNodeBool final : public StaticConstraintNode {
public:
  StaticConstraintNodeBool(std::uint32_t index, NodeIndex node, std::uint32_t decision)
      : StaticConstraintNode(index, node), decision_(decision) {}

  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  // Always true.
  bool listsChildren(const ConstraintNodeTable& table) const override;

  std::uint32_t decision() const noexcept { return decision_; }

private:
  std::uint32_t decision_;
};

// The tracker of one static node. `randomState` is the 32-bit state of the
// caller's generator, advanced in place. `onlyRepairing` is passed down
// unchanged: when set, a tracker moves only through children that can move
// its value in the asked direction, with no random fallback, and a
// comparison refuses when its truth already is the asked one.
//
// A child can be raised when its tracker's nbIncreasing was non-zero at
// construction or the childCanIncrease flag it last sent says so; likewise
// for lowering. Every tracker sends nbIncreasing() != 0 and nbDecreasing()
// != 0 as its flags, and sends them again whenever they change, so outside
// a propagation a parent's memberships follow its children's current
// counts exactly.
class DynamicConstraintNode {
public:
  DynamicConstraintNode(AutonomousStructure& owner, const StaticConstraintNode& staticNode)
      : owner_(&owner), staticNode_(&staticNode) {}
  virtual ~DynamicConstraintNode() = default;
  DynamicConstraintNode(const DynamicConstraintNode&) = delete;
  DynamicConstraintNode& operator=(const DynamicConstraintNode&) = delete;

  // The static node that created this tracker.
  virtual const StaticConstraintNode& staticNode() const { return *staticNode_; }
  // The tracked value under the virtual flips: the sum of the integer sums,
  // 1 or 0 for comparisons, and, or and boolean decisions; 0 for the double
  // sums.
  virtual std::int64_t intValue() const = 0;
  // The tracked value as a double. The base converts intValue plainly: the
  // infinity and undefined codes become large finite doubles.
  virtual double doubleValue() const { return static_cast<double>(intValue()); }

  // Flips one boolean decision below the node, chosen by a random descent;
  // true when a flip happened.
  virtual bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) = 0;
  // Tries to raise (lower) the tracked value by flipping one boolean
  // decision below; true on success.
  virtual bool increase(std::uint32_t& randomState, bool onlyRepairing) = 0;
  virtual bool decrease(std::uint32_t& randomState, bool onlyRepairing) = 0;
  // The number of ways to raise (lower) the value; 0 when it cannot move so.
  virtual std::uint32_t nbIncreasing() const = 0;
  virtual std::uint32_t nbDecreasing() const = 0;
  // Chooses a tracked child to move so that this node moves up (increase)
  // or down; writes its tracker index and the direction the child must
  // move in. False when there is none; the base answers false.
  virtual bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                               bool& childIncrease);
  // A boolean tracker appends its own index to `out` when its decision can
  // move in the direction and the index is in `sortedList` (ascending).
  // Every other tracker, and the base, does nothing.
  virtual void collectMovableDecisions(bool increase, std::span<const std::uint32_t> sortedList,
                                       std::vector<std::uint32_t>& out) const;
  // Appends tracker indices that are both in the node's childIndices and in
  // `sortedList` (ascending); callers read only the first one appended. The
  // base does nothing.
  virtual void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                                     std::vector<std::uint32_t>& out, std::uint32_t max) const;
  // Self-test against a recomputation from the children; throws
  // KernelError naming the class, the failed test and the tracker index.
  virtual void check() const = 0;
  // The tracked child at `pos` changed its integer (double) value or its
  // abilities; the two flags say whether that child can now be raised and
  // lowered. Equal old and new values (an ability change alone) update the
  // child's memberships only, and the tracker passes on a change of its own
  // abilities.
  virtual void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                            bool childCanDecrease) = 0;
  // The base does nothing: integer trackers have no double children.
  virtual void childChangedDouble(std::uint32_t pos, double oldValue, double newValue, bool childCanIncrease,
                                  bool childCanDecrease);

  AutonomousStructure& owner() const noexcept { return *owner_; }

  // The abilities this tracker last sent to its parents (at construction:
  // the counts they read then).
  bool sentCanIncrease() const noexcept { return sentCanIncrease_; }
  bool sentCanDecrease() const noexcept { return sentCanDecrease_; }
  // Records nbIncreasing() != 0 and nbDecreasing() != 0 as the abilities
  // sent, the reading the parents take when they are built. The owner calls
  // it once the tracker is built.
  void recordSentAbilities();

  // Pushes a change of this tracker's integer value or abilities upward
  // (canIncrease, canDecrease: its own new abilities). Nothing when the two
  // values are equal and the abilities are those last sent. Otherwise the
  // abilities are recorded as sent; when the value changed and the node is
  // a constraint, `index` leaves the owner's violated constraints when
  // newValue is non-zero and enters them otherwise (whatever the level); an
  // ability change alone leaves the violated set alone. Then childChanged
  // of every tracked parent, in the node's parent order, with the two
  // values as they are (equal for an ability change alone).
  void propagateChange(NodeIndex node, std::uint32_t index, std::int64_t oldValue, std::int64_t newValue,
                       bool canIncrease, bool canDecrease);
  // The same for a double value: the values count as equal when they
  // compare equal (NaN never does); then childChangedDouble of every
  // tracked parent. Double nodes are no constraints, so the violated set is
  // left alone.
  void propagateDoubleChange(NodeIndex node, double oldValue, double newValue, bool canIncrease, bool canDecrease);

protected:
  // What the trackers read of their owner.
  Dag& dag() const noexcept;
  const KernelDag& kernel() const noexcept;
  const ConstraintNodeTable& table() const noexcept;
  // The tracker of index i (i below the number of trackers created so far).
  DynamicConstraintNode& tracker(std::uint32_t i) const noexcept;
  IndexedPermutation& flippedDecisions() const noexcept;
  IndexedPermutation& violatedConstraints() const noexcept;

  // Kernel facts of this tracker's node.
  NodeIndex trackedNode() const noexcept { return staticNode_->node(); }
  std::uint32_t trackerIndex() const noexcept { return staticNode_->index(); }
  std::uint32_t nbChildren() const noexcept { return kernel().nbChildren(trackedNode()); }

  // The kernel constant of the node (its constant term), in the value space.
  std::int64_t constantTerm() const noexcept;
  // The tracker index of the child at pos, kNoTracker when untracked.
  std::uint32_t childTrackerIndex(std::uint32_t pos) const noexcept;
  // The child's tracker, or null when untracked.
  DynamicConstraintNode* childTracker(std::uint32_t pos) const noexcept;
  // The child tracker's value, or for an untracked child (a constant) its
  // committed value, converted to the value space (childIntValue) or
  // unchanged (childDoubleValue).
  std::int64_t childIntValue(std::uint32_t pos) const noexcept;
  double childDoubleValue(std::uint32_t pos) const noexcept;
  // The kernel coefficient of the child at pos, in the value space.
  std::int64_t childCoefficient(std::uint32_t pos) const noexcept;
  // The child tracker's flipRandom, increase and decrease; false when the
  // child is untracked.
  bool flipRandomInChild(std::uint32_t pos, std::uint32_t& randomState, bool onlyRepairing) const;
  bool increaseChild(std::uint32_t pos, std::uint32_t& randomState, bool onlyRepairing) const;
  bool decreaseChild(std::uint32_t pos, std::uint32_t& randomState, bool onlyRepairing) const;

  // sampleSharedDecisions of the n-ary trackers over `childIndices` (sorted,
  // length m): nothing when m is 0; else draws an index of the list (no
  // draw when m < 2), then appends the values common to both lists in
  // increasing order (galloping alternately in the two), stopping as soon
  // as `out` holds more than `max` values. When it ran out with fewer than
  // `max` values, the entries after the drawn index are collected once
  // more.
  static void sampleCommonIndices(std::span<const std::uint32_t> childIndices, std::uint32_t& randomState,
                                  std::span<const std::uint32_t> sortedList, std::vector<std::uint32_t>& out,
                                  std::uint32_t max);
  // Whether x is in the ascending list (binary search).
  static bool sortedContains(std::span<const std::uint32_t> sortedList, std::uint32_t x) noexcept;
  // One draw in [0, n) from the state (none when n < 2).
  static std::uint32_t drawBelow(std::uint32_t& randomState, std::uint32_t n) noexcept;

  // Throws KernelError with `prefix` followed by the tracker index (and,
  // in the second form, a blank and the child position): the messages of
  // the self-tests, e.g. "DynamicConstraintNodeSum::check() : 1 " then
  // "7 2".
  [[noreturn]] void failCheck(std::string_view prefix) const;
  [[noreturn]] void failCheck(std::string_view prefix, std::uint32_t pos) const;

private:
  // Whether the abilities differ from those last sent; records them.
  bool abilitiesChanged(bool canIncrease, bool canDecrease) noexcept;

  AutonomousStructure* owner_;
  const StaticConstraintNode* staticNode_;
  bool sentCanIncrease_ = false;
  bool sentCanDecrease_ = false;
};

}  // namespace vorlan
