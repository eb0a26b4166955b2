/*
 * Files each created variable under its node index in one of three tables, which share the same
 * insertion, lookup and rekeying code. The record owns the listener and keeps it registered on the
 * graph for its whole lifetime, so the keys follow renumberings. The lists of a structure are
 * stored by model index instead and need no such update.
 */
#include "presolve/actions/linearizations/RoutingLinearizationRecord.h"

#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/linearization/ListenerTables.h"

namespace vorlan {

void RoutingLinearizationListener::renumbered(const std::vector<std::uint32_t>& renumbering) {
  // The node field always equals the key the entry is filed under.
  const auto rekey = [](LinkedVariable& v, std::uint32_t node) { v.node = static_cast<std::int32_t>(node); };
  renumberTable(arcVars_, renumbering, rekey);
  renumberTable(assignmentVars_, renumbering, rekey);
  renumberTable(permutationArcVars_, renumbering, rekey);
}

bool RoutingLinearizationListener::addAssignmentVar(std::uint32_t node, std::int32_t structure, std::int32_t list,
                                                    std::int32_t customer) {
  return file(assignmentVars_, node, structure, list, customer);
}

bool RoutingLinearizationListener::addArcVar(std::uint32_t node, std::int32_t structure, std::int32_t origin,
                                             std::int32_t destination) {
  return file(arcVars_, node, structure, origin, destination);
}

bool RoutingLinearizationListener::addPermutationArcVar(std::uint32_t node, std::int32_t list, std::int32_t origin,
                                                        std::int32_t destination) {
  return file(permutationArcVars_, node, list, origin, destination);
}

LinkedVariable RoutingLinearizationListener::find(const Table& table, std::uint32_t node) {
  const auto found = table.find(node);
  return found == table.end() ? LinkedVariable{} : found->second;
}

bool RoutingLinearizationListener::file(Table& table, std::uint32_t node, std::int32_t a, std::int32_t b,
                                        std::int32_t c) {
  // The first entry wins: after node 7 is filed with (0, 3, 5), filing it again with (1, 2, 2)
  // returns false and changes nothing.
  return table.try_emplace(node, LinkedVariable{a, b, c, static_cast<std::int32_t>(node)}).second;
}

RoutingLinearizationRecord::RoutingLinearizationRecord(PDag& dag) : dag_(&dag) { dag_->addListener(&listener_); }

// Runs before the listener member is destroyed, so the graph is not left with a pointer to a dead
// object.
RoutingLinearizationRecord::~RoutingLinearizationRecord() { dag_->removeListener(&listener_); }

void RoutingLinearizationRecord::recordStructureLists(std::int32_t structure, std::span<const PNode> lists) {
  // An empty span also counts as stored: it files an empty vector, and later calls for that
  // structure are then ignored.
  if (listsOfStructure_.contains(structure)) return;
  std::vector<std::int32_t> expressions;
  expressions.reserve(lists.size());
  for (const PNode list : lists) expressions.push_back(static_cast<std::int32_t>(list.modelIndex()));
  listsOfStructure_.emplace(structure, std::move(expressions));
}

}  // namespace vorlan
