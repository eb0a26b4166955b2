// The collection family (kind collection_family): list and set decisions
// over the same values 0 .. n - 1 (n, the domain size), grouped so that the
// partition, disjoint and cover constraints and the family queries read
// one shared counting structure.
//
// For every value the family knows how many members hold it and which
// member is the first (smallest position) to hold it, its owner; and it
// keeps three counters: over-covered (values held more than once),
// uncovered (values held by none) and violations (their sum: the values
// not held exactly once). Everything exists in a committed and a tentative
// version. Its own value, as a collection, is the array of its members'
// node ids.
//
// A move costs time proportional to the members' changes: evaluate walks
// the values each modified member added and removed since the last commit
// (the members' views list them), updates the counts and counters of those
// values and proposes new owners; only a value whose owner left it is
// searched for among the following members. Commit and rollback copy the
// whole count vector when n <= 16 or at least one value in 16 changed,
// else only the changed values.
//
// Invariants between moves: tentative counts and counters equal the
// committed ones; the modified members, the count-changed values and the
// owner-changed values are empty; committed owner of v is the smallest
// position of a member holding v, -1 when none; the uncovered set holds
// exactly the values of committed count 0.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// A set of the indices 0 .. capacity - 1 with O(1) insert, remove, test
// and clear: the members are the first size() entries of a permutation of
// the indices, and each index knows its place in it.
class SparseIndexSet {
public:
  // Capacity n, every index out.
  void reset(std::uint32_t capacity);
  void insert(std::uint32_t i) noexcept;
  void remove(std::uint32_t i) noexcept;
  bool contains(std::uint32_t i) const noexcept { return position_[i] < size_; }
  void clear() noexcept { size_ = 0; }
  std::uint32_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint32_t capacity() const noexcept { return static_cast<std::uint32_t>(members_.size()); }
  // The members, in permutation order.
  const std::uint32_t* begin() const noexcept { return members_.data(); }
  const std::uint32_t* end() const noexcept { return members_.data() + size_; }

private:
  std::vector<std::uint32_t> members_;   // a permutation of 0 .. capacity - 1
  std::vector<std::uint32_t> position_;  // position_[members_[p]] == p
  std::uint32_t size_ = 0;
};

// The number of values of a family node: the domain size of its first
// member's descriptor, 0 for a family without members.
std::uint32_t familyDomainSize(const KernelDag& kernel, NodeIndex family) noexcept;

class NodeCollectionFamily final : public NodeStaticArray<NodeId> {
public:
  // A family without members is accepted. Otherwise every member is a
  // list or a set, and all have the domain size of the first.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // Recomputes every value's count and first owner from the members'
  // committed contents and compares them with the committed state.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Nothing to register: the family queries read the members themselves
  // inside function bodies.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // A family is an array of collections.
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }

  // n: the domain size of the first member, 0 for a family without one.
  std::uint32_t domainSize() const noexcept { return domainSize_; }
  std::uint32_t nbMembers() const noexcept { return static_cast<std::uint32_t>(members_.size()); }
  // The committed owner of v: the position of the first member holding
  // it, -1 when none holds it or v >= n.
  std::int32_t ownerOf(std::uint32_t v) const noexcept { return v < domainSize_ ? committedOwners_[v] : -1; }
  // The owner of v in the tentative state.
  std::int32_t tentativeOwnerOf(std::uint32_t v) const noexcept;
  std::int32_t committedCount(std::uint32_t v) const noexcept { return committedCounts_[v]; }
  std::int32_t tentativeCount(std::uint32_t v) const noexcept { return tentativeCounts_[v]; }
  // Values of committed count 0.
  const SparseIndexSet& uncoveredValues() const noexcept { return uncoveredValues_; }
  // Once evaluated in the current move: the values whose tentative owner
  // differs from the committed one (empty between moves).
  const SparseIndexSet& ownerChangedValues() const noexcept { return ownerChangedValues_; }

  std::int32_t committedViolations() const noexcept { return committedViolations_; }
  std::int32_t committedOverCovered() const noexcept { return committedOverCovered_; }
  std::int32_t committedUncovered() const noexcept { return committedUncovered_; }
  std::int32_t tentativeViolations() const noexcept { return tentativeViolations_; }
  std::int32_t tentativeOverCovered() const noexcept { return tentativeOverCovered_; }
  std::int32_t tentativeUncovered() const noexcept { return tentativeUncovered_; }

  // Some parent of the node in the kernel model is a partition (disjoint,
  // cover) node.
  bool hasPartitionParent() const noexcept { return hasPartitionParent_; }
  bool hasDisjointParent() const noexcept { return hasDisjointParent_; }
  bool hasCoverParent() const noexcept { return hasCoverParent_; }

  // Below this many values, or when at least one value in
  // kWholeCopyRatio changed, commit and rollback copy the whole count
  // vector.
  static constexpr std::uint32_t kWholeCopyDomain = 16;
  static constexpr std::uint32_t kWholeCopyRatio = 16;

private:
  void updateCount(std::int64_t v, bool added) noexcept;
  // k: a member position, or -1 to ask for a search.
  void proposeOwner(std::uint32_t v, std::int32_t k) noexcept;
  void updateOwners();
  bool copiesWholeCounts() const noexcept;
  // The tentative state back to the committed one; the modified members
  // are kept.
  void restoreTentative() noexcept;

  std::uint32_t domainSize_ = 0;
  std::vector<std::int32_t> committedCounts_;
  SparseIndexSet uncoveredValues_;
  std::vector<std::int32_t> committedOwners_;
  SparseIndexSet ownerChangedValues_;
  std::vector<std::int32_t> tentativeOwners_;  // valid for the owner-changed values only
  std::vector<std::int32_t> tentativeCounts_;
  std::int32_t committedViolations_ = 0;
  std::int32_t committedOverCovered_ = 0;
  std::int32_t committedUncovered_ = 0;
  std::int32_t tentativeViolations_ = 0;
  std::int32_t tentativeOverCovered_ = 0;
  std::int32_t tentativeUncovered_ = 0;
  bool hasPartitionParent_ = false;
  bool hasDisjointParent_ = false;
  bool hasCoverParent_ = false;
  std::vector<std::int32_t> sortedModified_;  // scratch of updateOwners
  SparseIndexSet modifiedMembers_;
  SparseIndexSet countChangedValues_;
  // The members' views, in child order.
  std::vector<const CollectionData<double>*> members_;
  // Set by evaluate until the next commit or rollback: a second
  // evaluation in the same move starts again from the committed state.
  bool evaluated_ = false;
};

}  // namespace vorlan
