/*
 * Turns lists into sets and at_lists into at_sets, one connected group at a time. run() takes the
 * groups from lsGroups, puts their members through lsNodeEligible, and calls lsConvert only once
 * the whole group has passed. Families take part in the walk and the test but are not reset
 * themselves: they stay in place above operands whose kind has changed.
 */
#include "presolve/actions/rewriters/ListSetifier.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool lsIsGroupKind(NodeKind k) {
  return k == kind::kList || k == kind::kCollectionFamily || k == kind::kAtList;
}

// A parent that reads only which values the collection holds.
bool lsReadsValuesOnly(PNode parent) {
  const NodeKind k = parent.type();
  if (k == kind::kCollectionFamily) return true;
  if (k == kind::kListAdjSum) return false;                          // adds consecutive elements
  if (k == kind::kSort && parent.operandCount() != 1) return false;  // ties keep the reading order
  return isCollectionScanKind(k);
}

bool lsFamilyParentAllowed(NodeKind k) {
  using namespace kind;
  return k == kPartition || k == kDisjoint || k == kFamilyContains || k == kCover || k == kFind || k == kAtList;
}

// The connected components of the list, family and at_list nodes, each
// started at its lowest list.
std::vector<std::vector<PNode>> lsGroups(PDag& dag) {
  std::vector<std::vector<PNode>> groups;
  // Indexed by node index and sized once, which holds because the walk adds no node to the graph.
  std::vector<bool> visited(dag.nodeCount(), false);
  std::vector<PNode> stack;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    // Only a list starts a group, so an at_list or family connected to no list is never examined
    // or converted.
    if (dag.type(i) != kind::kList || visited[i]) continue;
    std::vector<PNode> group{dag.node(i)};
    visited[i] = true;
    stack.push_back(dag.node(i));
    // Marks a node when it is pushed, not when it is popped, so a list reached through two
    // families enters the group once.
    const auto visit = [&](PNode y) {
      if (visited[y.index] || !lsIsGroupKind(y.type())) return;
      visited[y.index] = true;
      group.push_back(y);
      stack.push_back(y);
    };
    while (!stack.empty()) {
      const PNode x = stack.back();
      stack.pop_back();
      // Both directions are needed: parents lead from a list up to its family, operands from there
      // down to the sibling lists.
      for (const PNode p : x.parents()) visit(p);
      for (const PNode o : x.operands()) visit(o);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

bool lsNodeEligible(PNode x) {
  if (x.type() == kind::kCollectionFamily) {
    for (const PNode p : x.parents()) {
      if (!lsFamilyParentAllowed(p.type())) return false;
    }
    return true;
  }
  if (const auto* domain = dynamic_cast<const CollectionDomain*>(x.domain())) {
    const DoubleInterval count = domain->count();
    // A count of [0, 0] makes positions irrelevant, while [0, 3] does not. An empty count interval
    // is not read as an empty list, so recorded positions still disqualify the node.
    const bool alwaysEmpty = !count.isEmpty() && count.hi <= 0;
    if (!alwaysEmpty && domain->hasPositions()) return false;
  }
  for (const PNode p : x.parents()) {
    if (!lsReadsValuesOnly(p)) return false;
  }
  return true;
}

std::int64_t lsValueCount(PNode x) {
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(x.dataSet());
  return size == nullptr ? 0 : size->domainSize;
}

// Resets x in place to `target` over the same n values, keeping what its
// former domain knew (count and value statuses; an eligible list records
// no position that could be lost).
void lsConvert(PNode x, NodeKind target, bool keepOperands) {
  const std::int64_t n = lsValueCount(x);
  // Cloned before the reset, which gives x the domain of its new kind.
  std::unique_ptr<PDomain> kept;
  if (PDomain* d = x.domain()) kept = d->manager().clone(*d);
  const std::vector<PNode> operands(x.operands().begin(), x.operands().end());
  resetNodeWith(x, target, subvalue::kInt, [&] {
    if (keepOperands) {
      for (const PNode o : operands) x.addOperand(o);
    }
    if (auto* data = dynamic_cast<DomainSizeDataSet*>(x.dataSet())) data->domainSize = n;
    // The new domain is given its n values first, so that the kept facts are transferred to one of
    // the right size.
    if (auto* set = dynamic_cast<SetDomain*>(x.domain())) {
      set->init(n);
      set->notifyChanged(x);
    } else if (auto* at = dynamic_cast<AtCollectionDomain*>(x.domain())) {
      at->init(n);
    }
    if (kept && x.domain()) (void)kept->transferTo(x, x.domain());
  });
}

}  // namespace

void ListSetifier::run() {
  for (const std::vector<PNode>& group : lsGroups(dag_)) {
    bool eligible = true;
    for (const PNode x : group) {
      if (!lsNodeEligible(x)) {
        eligible = false;
        break;
      }
    }
    if (!eligible) continue;
    for (const PNode x : group) {
      // A list is reset without operands, whereas an at_list keeps its own in their order, as an
      // at_set still needs them.
      if (x.type() == kind::kList) lsConvert(x, kind::kSet, false);
      if (x.type() == kind::kAtList) lsConvert(x, kind::kAtSet, true);
    }
  }
}

}  // namespace vorlan
