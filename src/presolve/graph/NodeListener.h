// Observer of the structure of one presolve graph.
//
// A listener is registered by appending its pointer to the graph's listener
// list (PDag::addListener; not owned, not copied with the graph) and is
// told, synchronously and in registration order, of every structural
// change. It must remove itself (PDag::removeListener) before it dies and
// must not register or unregister listeners of the same graph while being
// notified. A listener may throw; the exception interrupts the notifying
// operation.
//
// Bound and failability changes are not structural: they go to the graph's
// DomainListeners (presolve/domains/PDomain.h).
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"

namespace vorlan {

class NodeListener {
public:
  virtual ~NodeListener() = default;

  // The node was created with its initial columns (PDag::addNode).
  virtual void added(PNode node) = 0;
  // The node is about to be removed: it is flagged for removal and still
  // fully readable; the compaction follows.
  virtual void removed(PNode node) = 0;
  // The node's type or sub value type changed in place.
  virtual void typeChanged(PNode node, NodeKind formerType, SubValueType formerSubValueType) = 0;
  // Every operand slot that held oldNode now holds newNode.
  virtual void replaced(PNode oldNode, PNode newNode) = 0;
  // The nodes were renumbered: renumbering[old index] is the new index, or
  // kNoNode for a node that was dropped. The map is valid only during the
  // call.
  virtual void renumbered(const std::vector<std::uint32_t>& renumbering) = 0;
};

}  // namespace vorlan
