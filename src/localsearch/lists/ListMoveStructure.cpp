/*
 * Sets up and takes down the state that list moves share, and grows a block of positions to take
 * in later members of ordered groups. The constructor hands plain pointers to its own members to
 * the commit engine's listener lists and to the collection move structure; the destructor takes
 * the same pointers out again, so the context and its Dag must still be alive then. Block growth
 * edits no list: it reads tentative positions inside the picker's free zone and writes the block
 * record on success alone.
 */
#include "localsearch/lists/ListMoveStructure.h"

#include <algorithm>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

namespace {

// Sizes the per-list vectors to the number of list decisions; entry i of latenessOfList belongs to
// lists.at(i). The cache keeps plain pointers to the Dag and the dimensions, so both must outlive
// it.
RouteScheduleCache makeScheduleCache(const Dag& dag, const RoutingDimensions& dimensions) {
  RouteScheduleCache cache;
  cache.dag = &dag;
  cache.dimensions = &dimensions;
  const NodeCategory& lists = dag.kernel().category(KernelCategory::ListDecisions);
  const std::uint32_t count = lists.count();
  cache.earliestEnds.resize(count);
  cache.latestStarts.resize(count);
  cache.latenessOfList.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) cache.latenessOfList.push_back(dimensions.uniqueLatenessOfList(lists.at(i)));
  return cache;
}

}  // namespace


// The routing structure is read-only for every task; the listener re-times
// decisions of this task's Dag only, through the dimensions' queries.
ListMoveStructure::ListMoveStructure(const RoutingStructure& routing, CollectionVarMoveStructure& context)
    : routing_(&routing),
      context_(&context),
      picker_(context.dag(), context.random(), context.fixedFields()),
      editor_(context.dag(), picker_, context.random(), context.fixedFields(), context.fixedFields(),
              routing.valueBound()),
      couples_{&routing.couples(), this},
      rng_(&context.random()),
      schedule_(makeScheduleCache(context.dag(), routing.dimensions())),
      darp_(*this),
      listener_(context.dag(), const_cast<RoutingDimensions&>(routing.dimensions()), context.random()) {
  // The flag records the outcome of this test, so that the destructor undoes exactly the
  // registrations made here.
  if (routing.dimensions().hasListEntries()) {
    CommitEngine& engine = context.dag().commitEngine();
    engine.evalListeners().push_back(&listener_);
    engine.commitListeners().push_back(&listener_);
    engine.rollbackListeners().push_back(&listener_);
    registered_ = true;
  }
  // Registered whether or not the dimensions hold list entries, which is why the destructor
  // removes it outside its registered_ branch.
  context.dag().commitEngine().commitListeners().push_back(&darp_);
  context.dimensionsListener = &listener_;
  context.listMoveStructure = this;
}

ListMoveStructure::~ListMoveStructure() {
  if (registered_) {
    CommitEngine& engine = context_->dag().commitEngine();
    const auto erase = [](auto& listeners, const void* listener) {
      listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                     [listener](const auto* l) { return static_cast<const void*>(l) == listener; }),
                      listeners.end());
    };
    // The base parts of listener_ can lie at different addresses, so the cast to the matching base
    // has to come before the comparison as const void*. Passing &listener_ uncast could match
    // nothing and leave a dangling entry in the list.
    erase(engine.evalListeners(), static_cast<const EvalListener*>(&listener_));
    erase(engine.commitListeners(), static_cast<const CommitListener*>(&listener_));
    erase(engine.rollbackListeners(), static_cast<const RollbackListener*>(&listener_));
  }
  {
    auto& listeners = context_->dag().commitEngine().commitListeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), static_cast<CommitListener*>(&darp_)),
                    listeners.end());
  }
  // Cleared only while it still points here, so a pointer stored since by another structure
  // survives.
  if (context_->listMoveStructure == this) context_->listMoveStructure = nullptr;
  if (context_->dimensionsListener == &listener_) context_->dimensionsListener = nullptr;
}

Dag& ListMoveStructure::dag() const noexcept { return context_->dag(); }

const CollectionVarFixedFields& ListMoveStructure::fixedFields() const noexcept { return context_->fixedFields(); }

// A shifted block must not cut through an ordered group: the later members
// of every group met in the block are pulled in, which may grow the block
// past its bound; then a block of one value, grown the same way, is the
// fallback. Ordered groups are never detected yet, so every value answers
// "no group" and a block keeps its length.
bool ListMoveStructure::extendBlockToGroups(NodeIndex list, ListSegment& block, std::uint32_t maxLength) const {
  const std::uint32_t length = block.length;
  if (length == 0) return true;
  if (tryExtend(list, block, length, maxLength)) return true;
  // A single value has no smaller retry: the second attempt would test the same length under a
  // bound no larger.
  if (length == 1) return false;
  return tryExtend(list, block, 1, std::min(maxLength, length));
}

bool ListMoveStructure::tryExtend(NodeIndex list, ListSegment& block, std::uint32_t length,
                                  std::uint32_t maxLength) const {
  const ListFreeZone zone = picker_.freeZone(list);
  const std::uint64_t b = block.start;
  if (!zone.exists() || b < zone.prefix || length < 1 || maxLength < length || b + length > zone.end()) {
    return false;
  }
  const NodeListVar& node = static_cast<const NodeListVar&>(dag().handler(list));
  const CollectionVarFixedFields& fields = fixedFields();
  std::uint64_t e = b + length - 1;
  std::vector<const ValueGroup*> met;
  // The inclusive end e moves during the loop, so positions pulled in are scanned for further
  // groups too. With b = 4 and length 2, a member at 7 moves e from 5 to 7 and positions 6 and 7
  // are visited next; with maxLength 3 the test 7 - 4 >= 3 refuses the block.
  for (std::uint64_t i = b; i <= e; ++i) {
    const double x = node.tentativeElementAt(static_cast<std::int64_t>(i));
    if (!(x >= 0)) continue;  // an undefined item belongs to no group
    const ValueGroup* group = fields.orderedGroupOf(static_cast<std::uint32_t>(x), list);
    if (group == nullptr || std::find(met.begin(), met.end(), group) != met.end()) continue;
    met.push_back(group);
    for (const std::uint32_t v : group->values) {
      const std::int64_t p = node.tentativePositionOf(v);
      if (p < 0 || static_cast<std::uint64_t>(p) <= e) continue;  // absent, or already inside
      e = static_cast<std::uint64_t>(p);
      if (e >= zone.end() || e - b >= maxLength) return false;
    }
  }
  block = ListSegment{list, collectionDataOf<double>(dag(), list), block.start,
                      static_cast<std::uint32_t>(e - b + 1)};
  return true;
}

}  // namespace vorlan
