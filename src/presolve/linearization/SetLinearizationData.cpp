/*
 * Keeps the element table keyed by current node indices while the graph renumbers them, for as
 * long as the data object lives.
 */
#include "presolve/linearization/SetLinearizationData.h"

#include "presolve/graph/PDag.h"
#include "presolve/linearization/ListenerTables.h"

namespace vorlan {

void SetLinearizationListener::renumbered(const std::vector<std::uint32_t>& renumbering) {
  // The callback is empty because the values are set elements, not node indices.
  renumberTable(elements_, renumbering, [](std::int64_t&, std::uint32_t) {});
}

std::optional<std::int64_t> SetLinearizationListener::elementOf(std::uint32_t node) const {
  const auto found = elements_.find(node);
  if (found == elements_.end()) return std::nullopt;
  return found->second;
}

SetLinearizationData::SetLinearizationData(PDag& dag) : dag_(&dag) { dag_->addListener(&listener_); }

SetLinearizationData::~SetLinearizationData() { dag_->removeListener(&listener_); }

}  // namespace vorlan
