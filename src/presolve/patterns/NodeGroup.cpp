#include "presolve/patterns/NodeGroup.h"

#include "model/NodeKinds.h"
#include "presolve/RelationGraph.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

NodeGroup::NodeGroup(std::size_t nodeCount) : members_((nodeCount + 31) / 32, 0u), links_(nodeCount) {}

void NodeGroup::insert(std::uint32_t node) noexcept {
  members_[node >> 5] |= 1u << (node & 31u);
  ++count_;
}

void NodeGroup::add(std::uint32_t node) {
  if (contains(node)) return;
  insert(node);
  work_.clear();
  work_.push_back(node);
  for (std::size_t next = 0; next < work_.size(); ++next) {
    std::vector<std::uint32_t>& linked = links_[work_[next]];
    for (std::uint32_t j : linked) {
      if (contains(j)) continue;
      insert(j);
      work_.push_back(j);
    }
    linked.clear();  // a member's links are spent; keep the storage
  }
}

void NodeGroup::absorb(std::uint32_t a, std::uint32_t b) {
  if (contains(a)) {
    add(b);
  } else if (contains(b)) {
    add(a);
  } else {
    links_[a].push_back(b);
    links_[b].push_back(a);
  }
}

void NodeGroup::absorbRelations(const RelationGraph& relations) {
  for (const DifferenceRelation& r : relations.equalities) absorb(r.first.node.index, r.second.node.index);
  for (const DifferenceRelation& r : relations.inequalities) absorb(r.first.node.index, r.second.node.index);
}

PAndPattern valueTypePattern() {
  return PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
}

}  // namespace vorlan
