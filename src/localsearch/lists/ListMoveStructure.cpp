#include "localsearch/lists/ListMoveStructure.h"

#include <algorithm>

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"
#include "localsearch/kernel/CommitEngine.h"
#include "localsearch/kernel/Dag.h"

namespace vorlan {

namespace {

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

bool DarpStructure::empty() const noexcept { return owner_->routing().darpData().empty(); }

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
  if (routing.dimensions().hasListEntries()) {
    CommitEngine& engine = context.dag().commitEngine();
    engine.evalListeners().push_back(&listener_);
    engine.commitListeners().push_back(&listener_);
    engine.rollbackListeners().push_back(&listener_);
    registered_ = true;
  }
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
    erase(engine.evalListeners(), static_cast<const EvalListener*>(&listener_));
    erase(engine.commitListeners(), static_cast<const CommitListener*>(&listener_));
    erase(engine.rollbackListeners(), static_cast<const RollbackListener*>(&listener_));
  }
  if (context_->listMoveStructure == this) context_->listMoveStructure = nullptr;
  if (context_->dimensionsListener == &listener_) context_->dimensionsListener = nullptr;
}

Dag& ListMoveStructure::dag() const noexcept { return context_->dag(); }

const CollectionVarFixedFields& ListMoveStructure::fixedFields() const noexcept { return context_->fixedFields(); }

}  // namespace vorlan
