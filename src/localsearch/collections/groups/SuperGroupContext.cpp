/*
 * Links the super-group repair engine to the collections it works on. A move's changes enter
 * through propagate, which copies the gained and lost values of each changed set or list decision
 * and hands them to the engine. The engine calls back into this object for memberships, family
 * relations and edits, and most of those calls go on to the placement object. That placement also
 * holds this object as its enforcer, so control can re-enter the engine while a repair is running.
 * Both helpers are created on demand and must exist before the forwarding methods are called.
 */
#include "localsearch/collections/groups/SuperGroupContext.h"

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/CollectionDataVisits.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "model/NodeKinds.h"

namespace vorlan {

SuperGroupContext::SuperGroupContext(CollectionVarMoveStructure& structure) : structure_(&structure) {}

SuperGroupContext::~SuperGroupContext() = default;

bool SuperGroupContext::active() const noexcept { return structure_->fixedFields().nbSuperGroups() > 0; }

// Compares the stored pointers with the current ones, so repeated calls cost only the comparison.
// When either pointer changed, both helpers are replaced together, because the placement is
// constructed with the super groups and the list structure and the engine with the super groups.
// The group record is dereferenced here, so it must exist; propagate ensures that by testing
// active first.
void SuperGroupContext::ensureEngine() {
  const SuperGroupFixedFields* groups = structure_->fixedFields().superGroups();
  ListMoveStructure* lists = structure_->listMoveStructure;
  if (engine_ != nullptr && groups == groups_ && lists == lists_) return;
  groups_ = groups;
  lists_ = lists;
  engine_.reset();
  placement_ = std::make_unique<SuperGroupPlacement>(*structure_, groups_, this, lists_);
  engine_ = std::make_unique<SuperGroupImplications>(*groups_, *this);
}

std::uint32_t SuperGroupContext::superGroupState(const SuperGroup& group) {
  ensureEngine();
  return engine_->superGroupState(group);
}

bool SuperGroupContext::propagate() {
  if (!active()) return true;
  ensureEngine();
  const Dag& dag = structure_->dag();
  const KernelDag& kernel = dag.kernel();
  // The changes of the move itself, read before the repair adds its own.
  std::size_t used = 0;
  // The index used advances only when a decision really gained or lost a value, so an unchanged
  // one leaves its slot to the next. With decisions 4, 6 and 9 where 6 did not change, slot 0
  // holds 4 and slot 1 holds 9.
  for (const NodeIndex d : dag.commitEngine().modifiedDecisions()) {
    if (!kernel.isSet(d) && !kernel.isList(d)) continue;
    const CollectionData<double>* view = collectionDataOf<double>(dag, d);
    if (view == nullptr) continue;
    if (changes_.size() <= used) changes_.emplace_back();
    DecisionChange& change = changes_[used];
    change.decision = d;
    change.added.clear();
    change.removed.clear();
    view->forEachAddedValue([&](std::int64_t v) { change.added.push_back(v); });
    view->forEachRemovedValue([&](std::int64_t v) { change.removed.push_back(v); });
    if (!change.added.empty() || !change.removed.empty()) ++used;
  }
  if (used == 0) return true;
  placement_->reset();
  // The buffer keeps slots from earlier moves, so the span must stop at used. Feasibility is read
  // here, before the engine edits anything.
  return engine_->propagate(std::span<const DecisionChange>(changes_.data(), used), dag.isFeasible());
}

// Relies on the engine already built by propagate or superGroupState. The flag must be translated,
// not cast: kPresent is 0 and kAbsent is 1, the reverse of the bool.
bool SuperGroupContext::enforce(const SuperGroup& group, bool present) {
  return engine_->enforce(group, present ? SuperGroupImplications::kPresent : SuperGroupImplications::kAbsent);
}

// The bound is tested first because the kind array is indexed by node.
bool SuperGroupContext::isFamily(std::uint32_t node) const {
  const KernelDag& kernel = structure_->fixedFields().kernel();
  return node < kernel.nbNodes && kernel.kind[node] == kind::kCollectionFamily;
}

std::span<const std::uint32_t> SuperGroupContext::childrenOf(std::uint32_t family) const {
  return structure_->fixedFields().kernel().childrenOf(family);
}

bool SuperGroupContext::committedMembership(std::int64_t value, std::uint32_t collection) const {
  return placement_->committedMembership(value, collection);
}

bool SuperGroupContext::currentMembership(std::int64_t value, std::uint32_t collection) const {
  return placement_->currentMembership(value, collection);
}

std::int64_t SuperGroupContext::groupOf(std::uint32_t collection) const { return placement_->groupOf(collection); }

bool SuperGroupContext::belongsTo(std::uint32_t collection, std::uint32_t family) const {
  return placement_->belongsTo(collection, family);
}

// Looks at direct parents only; one parent of a requested kind is enough, and an id outside the
// graph has none.
bool SuperGroupContext::parentOfKind(std::uint32_t family, bool partition, bool disjoint, bool cover) const {
  const KernelDag& kernel = structure_->fixedFields().kernel();
  if (family >= kernel.nbNodes) return false;
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    const NodeKind k = kernel.kind[parent];
    if ((partition && k == kind::kPartition) || (disjoint && k == kind::kDisjoint) || (cover && k == kind::kCover)) {
      return true;
    }
  }
  return false;
}

bool SuperGroupContext::underCover(std::uint32_t family) const { return parentOfKind(family, false, false, true); }

bool SuperGroupContext::underPartitionOrDisjoint(std::uint32_t family) const {
  return parentOfKind(family, true, true, false);
}

bool SuperGroupContext::underCoverOrPartition(std::uint32_t family) const {
  return parentOfKind(family, true, false, true);
}

std::int64_t SuperGroupContext::committedChildOf(std::uint32_t family, std::int64_t value) const {
  // The value is narrowed to 32 bits below. Without this test 0x100000005 would be looked up as 5.
  if (value < 0 || value > 0xFFFFFFFFll) return PendingPlacement::kNone;
  const auto* handler = dynamic_cast<const NodeCollectionFamily*>(structure_->dag().handlerOrNull(family));
  const std::span<const std::uint32_t> children = childrenOf(family);
  if (handler != nullptr) {
    // The owner is a position among the children, not a node id: owner 2 with children 10, 14 and
    // 19 gives 19. A negative or too large position means no child.
    const std::int32_t owner = handler->ownerOf(static_cast<std::uint32_t>(value));
    if (owner < 0 || static_cast<std::size_t>(owner) >= children.size()) return PendingPlacement::kNone;
    return children[static_cast<std::size_t>(owner)];
  }
  // Without a family handler, the children are tried in order and the first committed holder is
  // returned.
  for (const std::uint32_t c : children) {
    if (committedMembership(value, c)) return c;
  }
  return PendingPlacement::kNone;
}

// Returns its own vector, so a caller can remove the value from the listed collections while
// looping over it.
std::vector<std::uint32_t> SuperGroupContext::childrenHolding(std::uint32_t family, std::int64_t value) const {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t c : childrenOf(family)) {
    if (currentMembership(value, c)) out.push_back(c);
  }
  return out;
}

// The int is passed on unchanged and compared by the engine with RemoveResult, where 0 means
// removed; do not treat it as a bool.
int SuperGroupContext::removeValue(std::int64_t value, std::uint32_t collection) {
  return placement_->removeValue(value, collection);
}

bool SuperGroupContext::insertValue(std::int64_t value, std::uint32_t collection) {
  return placement_->insertValue(value, collection);
}

// Copies the placement into one reused buffer, so the reference holds only until the next call
// overwrites it. Required collections, the required family and the removals are not part of the
// request.
const PlacementRequest& SuperGroupContext::requestOf(const PendingPlacement& placement) {
  request_.value = placement.value;
  request_.group = placement.group;
  request_.forbiddenFamilies.assign(placement.forbiddenFamilies.begin(), placement.forbiddenFamilies.end());
  request_.forbiddenCollections.assign(placement.forbiddenCollections.begin(), placement.forbiddenCollections.end());
  return request_;
}

std::int64_t SuperGroupContext::chooseCollection(const PendingPlacement& placement, std::int64_t family) {
  return placement_->chooseCollection(requestOf(placement), family);
}

bool SuperGroupContext::canReceive(const PendingPlacement& placement, std::uint32_t collection) {
  return placement_->canReceive(requestOf(placement), collection);
}

}  // namespace vorlan
