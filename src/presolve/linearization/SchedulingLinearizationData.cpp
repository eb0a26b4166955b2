/*
 * Records what the scheduling literals stand for in two hash tables keyed by node index, and keeps
 * those keys right while the graph changes. Links are filed as the literals are made and looked up
 * by index later; in between, the registered listener receives each renumbering and rebuilds both
 * tables from it.
 */
#include "presolve/linearization/SchedulingLinearizationData.h"

#include "presolve/graph/PDag.h"
#include "presolve/linearization/ListenerTables.h"

namespace vorlan {

void SchedulingLinearizationListener::renumbered(const std::vector<std::uint32_t>& renumbering) {
  // The node field always equals the key it is filed under.
  renumberTable(literalLinks_, renumbering,
                [](SchedulingLiteralLink& link, std::uint32_t node) { link.node = static_cast<std::int32_t>(node); });
  renumberTable(orderLinks_, renumbering,
                [](SchedulingOrderLink& link, std::uint32_t node) { link.node = static_cast<std::int32_t>(node); });
}

void SchedulingLinearizationListener::addLiteralLink(std::uint32_t node, std::int32_t expression, std::int32_t value) {
  literalLinks_.try_emplace(node, SchedulingLiteralLink{expression, value, static_cast<std::int32_t>(node)});
}

void SchedulingLinearizationListener::addOrderLink(std::uint32_t node, std::int32_t expression, std::int32_t before,
                                                   std::int32_t after) {
  orderLinks_.try_emplace(node, SchedulingOrderLink{expression, before, after, static_cast<std::int32_t>(node)});
}

// The link is returned by value, so it survives a later rebuild of the table, but its node field
// then still holds the index from before that renumbering.
SchedulingLiteralLink SchedulingLinearizationListener::literalOf(std::uint32_t node) const {
  const auto found = literalLinks_.find(node);
  return found == literalLinks_.end() ? SchedulingLiteralLink{} : found->second;
}

SchedulingOrderLink SchedulingLinearizationListener::orderOf(std::uint32_t node) const {
  const auto found = orderLinks_.find(node);
  return found == orderLinks_.end() ? SchedulingOrderLink{} : found->second;
}

// The graph is given the address of a member, so this object has to stay in one place for as long
// as it is registered.
SchedulingLinearizationData::SchedulingLinearizationData(PDag& dag) : dag_(&dag) { dag_->addListener(&listener_); }

SchedulingLinearizationData::~SchedulingLinearizationData() { dag_->removeListener(&listener_); }

}  // namespace vorlan
