/*
 * Forwards reads of a list decision to its handler in the Dag, keeping the solution code
 * independent of the handler class. Each read goes through one cast, whose node kind is checked by
 * assert only.
 */
#include "localsearch/kernel/solution/ListDecisionReads.h"

#include <cassert>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"

namespace vorlan {

namespace {

const NodeListVar& listVar(const Dag& dag, NodeIndex list) {
  assert(dag.kernel().isList(list));
  return static_cast<const NodeListVar&>(dag.handler(list));
}

}  // namespace

std::uint32_t committedListLength(const Dag& dag, NodeIndex list) { return listVar(dag, list).committedLength(); }

double committedListElement(const Dag& dag, NodeIndex list, std::uint32_t position) {
  return listVar(dag, list).committedElementAt(position);
}

std::uint32_t tentativeListLength(const Dag& dag, NodeIndex list) { return listVar(dag, list).tentativeLength(); }

double tentativeListElement(const Dag& dag, NodeIndex list, std::uint32_t position) {
  return listVar(dag, list).tentativeElementAt(position);
}

void forEachChangedListPosition(const Dag& dag, NodeIndex list, PositionCallback f) {
  // Only the position is handed on; the callback fetches the elements itself, as
  // ListTransaction::recordCommit does.
  for (const ListChangeEntry& change : listVar(dag, list).changes()) f(static_cast<std::uint32_t>(change.position));
}

}  // namespace vorlan
