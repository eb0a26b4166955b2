/*
 * Counts, for each value 0 .. n - 1, how many members hold it and which one holds it first, and
 * keeps both current through a move. init builds the state from the members' contents;
 * childModified then notes which members changed, evaluate walks only those members' added and
 * removed values, and commit or rollback makes the two versions equal again. Owners are settled
 * after the counts, since the search for a new owner relies on the new counts. The sparse sets
 * record what a move touched, so closing the move can skip the rest.
 */
#include "localsearch/kernel/collections/NodeCollectionFamily.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The domain size of a list or set decision (0 without a descriptor).
std::uint32_t memberDomainSize(const KernelDag& k, NodeIndex member) noexcept {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(k.structure(member));
  return s != nullptr ? s->domainSize : 0;
}

// v as a value of the family, or -1 outside [0, n).
std::int64_t familyValue(std::int64_t v, std::uint32_t n) noexcept {
  // With n = 5, 4 stays 4, while 5 and -1 both give -1, which the callers skip. The cast keeps the
  // comparison signed.
  return v >= 0 && v < static_cast<std::int64_t>(n) ? v : -1;
}

}  // namespace

// The first member can speak for all because checkChildren rejects members whose domain sizes
// differ.
std::uint32_t familyDomainSize(const KernelDag& kernel, NodeIndex family) noexcept {
  return kernel.nbChildren(family) > 0 ? memberDomainSize(kernel, kernel.child(family, 0)) : 0;
}

// --- SparseIndexSet ---

void SparseIndexSet::reset(std::uint32_t capacity) {
  // Both arrays start as the identity, which is a valid permutation with its inverse; size 0 then
  // puts every index out.
  members_.resize(capacity);
  position_.resize(capacity);
  std::iota(members_.begin(), members_.end(), 0u);
  std::iota(position_.begin(), position_.end(), 0u);
  size_ = 0;
}

// Swaps i with the first index outside the set, then grows the set over it. With capacity 4 and
// nothing in, insert(2) turns 0 1 2 3 into 2 1 0 3 with size 1. An index already in is left alone;
// i must be below the capacity, as it is not checked.
void SparseIndexSet::insert(std::uint32_t i) noexcept {
  const std::uint32_t p = position_[i];
  if (p < size_) return;
  const std::uint32_t other = members_[size_];
  members_[size_] = i;
  position_[i] = size_;
  members_[p] = other;
  position_[other] = p;
  ++size_;
}

// Swaps i with the last member and shrinks the set. From 2 1 0 3 with size 2, remove(2) gives 1 2
// 0 3 with size 1. The last member changes place, so removing during a walk over the set could
// skip it.
void SparseIndexSet::remove(std::uint32_t i) noexcept {
  const std::uint32_t p = position_[i];
  if (p >= size_) return;
  --size_;
  const std::uint32_t last = members_[size_];
  members_[size_] = i;
  position_[i] = size_;
  members_[p] = last;
  position_[last] = p;
}

// --- NodeCollectionFamily ---

void NodeCollectionFamily::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  std::uint32_t previous = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    const NodeIndex member = k.child(node, p);
    if (k.kind[member] != kind::kList && k.kind[member] != kind::kSet) {
      throw KernelError("Child #" + std::to_string(p) + " of  " + k.describeNode(node) + " must be a collection.");
    }
    const std::uint32_t n = memberDomainSize(k, member);
    // Comparing each member with the one before it is enough to make all of them equal.
    if (p > 0 && n != previous) {
      throw KernelError("Child " + std::to_string(p) + " of " + k.describeNode(node) +
                        " has a different domainSize than other children.");
    }
    previous = n;
  }
}

void NodeCollectionFamily::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  // A family without members has no values.
  domainSize_ = familyDomainSize(k, node);
  const std::uint32_t n = domainSize_;
  members_.clear();
  // A member without a number view keeps its null entry, so that an index in members_ stays equal
  // to the child position used for owners and by childModified.
  for (NodeIndex member : k.childrenOf(node)) members_.push_back(collectionDataOf<double>(dag, member));
  modifiedMembers_.reset(count);
  ownerChangedValues_.reset(n);
  countChangedValues_.reset(n);

  committedCounts_.assign(n, 0);
  tentativeCounts_.assign(n, 0);
  committedOwners_.assign(n, -1);
  tentativeOwners_.assign(n, -1);
  for (std::uint32_t j = 0; j < count; ++j) {
    if (members_[j] == nullptr) continue;
    members_[j]->forEachElement([&](double x) {
      const std::int64_t v = familyValue(toInt64Saturated(x), n);
      if (v < 0) return;
      ++committedCounts_[v];
      ++tentativeCounts_[v];
      std::int32_t& owner = committedOwners_[v];
      // Keeps the smallest position among the holders of v.
      if (owner == -1 || owner > static_cast<std::int32_t>(j)) owner = static_cast<std::int32_t>(j);
    });
  }
  countChangedValues_.clear();
  uncoveredValues_.reset(n);
  committedOverCovered_ = 0;
  committedUncovered_ = 0;
  // With n = 5 and members {0, 2} and {2, 3}, the counts are 1 0 2 1 0 and the owners 0 -1 0 1 -1:
  // one value is over-covered, two are uncovered, so there are 3 violations. No value can be in
  // both groups, so the sum counts none twice.
  for (std::uint32_t v = 0; v < n; ++v) {
    if (committedCounts_[v] == 0) {
      uncoveredValues_.insert(v);
      ++committedUncovered_;
    }
    if (committedCounts_[v] > 1) ++committedOverCovered_;
  }
  committedViolations_ = committedOverCovered_ + committedUncovered_;
  tentativeOverCovered_ = committedOverCovered_;
  tentativeUncovered_ = committedUncovered_;
  tentativeViolations_ = committedViolations_;

  hasPartitionParent_ = hasDisjointParent_ = hasCoverParent_ = false;
  for (NodeIndex parent : k.parentsOf(node)) {
    hasPartitionParent_ |= k.kind[parent] == kind::kPartition;
    hasDisjointParent_ |= k.kind[parent] == kind::kDisjoint;
    hasCoverParent_ |= k.kind[parent] == kind::kCover;
  }
  evaluated_ = false;

  // The family's own value is the slice of the kernel's child list that belongs to this node,
  // count ids from childStart on.
  ConstArrayFields<NodeId> fields;
  fields.count = count;
  fields.first = k.children.data() + k.childStart[node];
  view_.copyFrom(CollectionData<NodeId>::ofConstArray(fields));
}

// tentativeOwners_ is read only for values in the changed set; its other entries may date from
// earlier moves.
std::int32_t NodeCollectionFamily::tentativeOwnerOf(std::uint32_t v) const noexcept {
  if (v >= domainSize_) return -1;
  return ownerChangedValues_.contains(v) ? tentativeOwners_[v] : committedOwners_[v];
}

// evaluate and updateOwners visit only the positions noted here. A repeated notice for the same
// member changes nothing.
void NodeCollectionFamily::childModified(Dag&, NodeIndex, std::uint32_t position, NodeIndex) {
  modifiedMembers_.insert(position);
}

void NodeCollectionFamily::updateCount(std::int64_t value, bool added) noexcept {
  const std::int64_t v = familyValue(value, domainSize_);
  if (v < 0) return;
  std::int32_t& count = tentativeCounts_[v];
  const std::int32_t old = count;
  count += added ? 1 : -1;
  countChangedValues_.insert(static_cast<std::uint32_t>(v));
  // Each difference is 1, 0 or -1 as the count crosses a threshold: 1 to 2 gives over = 1, 1 to 0
  // gives under = 1, 2 to 3 gives neither. A value that passes from one member to another adds up
  // to zero in whichever order its two changes arrive.
  const std::int32_t over = static_cast<std::int32_t>(count > 1) - static_cast<std::int32_t>(old > 1);
  const std::int32_t under = static_cast<std::int32_t>(count < 1) - static_cast<std::int32_t>(old < 1);
  tentativeOverCovered_ += over;
  tentativeUncovered_ += under;
  tentativeViolations_ += over + under;
}

void NodeCollectionFamily::proposeOwner(std::uint32_t v, std::int32_t k) noexcept {
  if (v >= domainSize_) return;
  // Naming the committed owner withdraws the pending change, because the set is meant to hold only
  // values whose owner differs.
  if (k == committedOwners_[v]) {
    ownerChangedValues_.remove(v);
    return;
  }
  // An open owner (-1) accepts any proposal, and a proposal of -1 replaces any position; between
  // two positions the smaller wins.
  const std::int32_t current = ownerChangedValues_.contains(v) ? tentativeOwners_[v] : committedOwners_[v];
  if (current != -1 && k >= current) return;  // the smaller owner stays
  ownerChangedValues_.insert(v);
  tentativeOwners_[v] = k;
}

// Removals go first over all the modified members, additions second. In the other order, the -1 of
// a leaving owner would overwrite a member already proposed, and the search below, which starts
// after the old owner, would miss that member if its position is smaller.
void NodeCollectionFamily::updateOwners() {
  sortedModified_.assign(modifiedMembers_.begin(), modifiedMembers_.end());
  std::sort(sortedModified_.begin(), sortedModified_.end());
  for (std::int32_t i : sortedModified_) {
    if (members_[i] == nullptr) continue;
    members_[i]->forEachRemovedValue([&](std::int64_t value) {
      const std::int64_t v = familyValue(value, domainSize_);
      // The committed owner is the smallest holder, so for a member that held v this passes only
      // when the member is the owner itself. Another holder leaving does not change who is first.
      if (v >= 0 && committedOwners_[v] >= i) proposeOwner(static_cast<std::uint32_t>(v), -1);
    });
  }
  for (std::int32_t i : sortedModified_) {
    if (members_[i] == nullptr) continue;
    members_[i]->forEachAddedValue([&](std::int64_t value) {
      const std::int64_t v = familyValue(value, domainSize_);
      if (v >= 0) proposeOwner(static_cast<std::uint32_t>(v), i);
    });
  }
  const auto count = static_cast<std::int32_t>(members_.size());
  for (std::uint32_t v : ownerChangedValues_) {
    const std::int32_t j = committedOwners_[v];
    const std::int32_t e = tentativeOwners_[v];
    // No committed owner: the smallest adding member owns v. No holder
    // left: no owner. A single holder proposed: it is the owner.
    if (j == -1 || tentativeCounts_[v] == 0 || (tentativeCounts_[v] == 1 && e != -1)) continue;
    // What remains is a value that may have a holder not yet proposed. If 1 owned v, 2 holds it
    // too and the move takes v from 1 to 4, then e = 4 and the search over 2 and 3 finds 2. A
    // proposed e below j leaves the range empty, so e stands.
    const std::int32_t last = e == -1 ? count : e;
    for (std::int32_t p = j + 1; p < last; ++p) {
      if (members_[p] != nullptr && members_[p]->containsIndex(v)) {
        tentativeOwners_[v] = p;
        break;
      }
    }
  }
  sortedModified_.clear();
}

void NodeCollectionFamily::evaluate(Dag&, NodeIndex) {
  // The members' changes are listed against the committed state: a second
  // evaluation in the same move starts from it again.
  if (evaluated_) restoreTentative();
  evaluated_ = true;
  // The counts of all the modified members must be final before updateOwners reads
  // tentativeCounts_.
  for (std::uint32_t i : modifiedMembers_) {
    if (members_[i] == nullptr) continue;
    members_[i]->forEachAddedValue([&](std::int64_t v) { updateCount(v, true); });
    members_[i]->forEachRemovedValue([&](std::int64_t v) { updateCount(v, false); });
  }
  updateOwners();
}

bool NodeCollectionFamily::copiesWholeCounts() const noexcept {
  // With 160 values, 10 changed ones give 16 * 10 = 160 and the whole vector is copied; 9 give 144
  // and only those are. The product is taken in 64 bits so that it cannot wrap. Both ways end in
  // the same state, as the other entries are already equal.
  return domainSize_ <= kWholeCopyDomain ||
         static_cast<std::uint64_t>(kWholeCopyRatio) * countChangedValues_.size() >= domainSize_;
}

void NodeCollectionFamily::commit(Dag&, NodeIndex) {
  const auto setUncovered = [this](std::uint32_t v) {
    if (tentativeCounts_[v] == 0) {
      uncoveredValues_.insert(v);
    } else {
      uncoveredValues_.remove(v);
    }
  };
  // The choice depends on the number of changed values, so the changed sets are cleared only once
  // all the copies are done.
  if (copiesWholeCounts()) {
    committedCounts_ = tentativeCounts_;
    for (std::uint32_t v = 0; v < domainSize_; ++v) setUncovered(v);
  } else {
    for (std::uint32_t v : countChangedValues_) {
      committedCounts_[v] = tentativeCounts_[v];
      setUncovered(v);
    }
  }
  committedViolations_ = tentativeViolations_;
  committedOverCovered_ = tentativeOverCovered_;
  committedUncovered_ = tentativeUncovered_;
  for (std::uint32_t v : ownerChangedValues_) committedOwners_[v] = tentativeOwners_[v];
  ownerChangedValues_.clear();
  modifiedMembers_.clear();
  countChangedValues_.clear();
  evaluated_ = false;
}

void NodeCollectionFamily::restoreTentative() noexcept {
  if (copiesWholeCounts()) {
    tentativeCounts_ = committedCounts_;
  } else {
    for (std::uint32_t v : countChangedValues_) tentativeCounts_[v] = committedCounts_[v];
  }
  tentativeViolations_ = committedViolations_;
  tentativeOverCovered_ = committedOverCovered_;
  tentativeUncovered_ = committedUncovered_;
  // Emptying the owner set is enough to undo the owners, since tentativeOwners_ is not read for
  // values outside it. modifiedMembers_ stays because evaluate calls this and then walks those
  // members again.
  countChangedValues_.clear();
  ownerChangedValues_.clear();
}

void NodeCollectionFamily::rollback(Dag&, NodeIndex) {
  restoreTentative();
  modifiedMembers_.clear();
  evaluated_ = false;
}

// The members are visited in ascending position, so the first one seen holding v is its owner. The
// three counters and the uncovered set are not compared here.
bool NodeCollectionFamily::isCorrectlyCommitted(Dag&, NodeIndex) {
  const std::uint32_t n = domainSize_;
  std::vector<std::int32_t> counts(n, 0);
  std::vector<std::int32_t> owners(n, -1);
  for (std::uint32_t j = 0; j < members_.size(); ++j) {
    if (members_[j] == nullptr) continue;
    members_[j]->forEachCommitted([&](double x) {
      const std::int64_t v = familyValue(toInt64Saturated(x), n);
      if (v < 0) return;
      ++counts[v];
      if (owners[v] == -1) owners[v] = static_cast<std::int32_t>(j);
    });
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    if (counts[v] != committedCounts_[v] || owners[v] != committedOwners_[v]) return false;
    const std::int32_t owner = committedOwners_[v];
    if (owner == -1) {
      // A second test that asks the recorded owner's view directly whether it holds v. The
      // position is checked before it is used as an index.
      if (committedCounts_[v] != 0) return false;
    } else if (committedCounts_[v] == 0 || owner >= static_cast<std::int32_t>(members_.size()) ||
               members_[owner] == nullptr || !members_[owner]->hasMemberIndex(v)) {
      return false;
    }
  }
  return true;
}

void NodeCollectionFamily::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeCollectionFamily::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

}  // namespace vorlan
