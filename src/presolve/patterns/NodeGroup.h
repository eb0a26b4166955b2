// Node groups: sets of presolve-graph nodes that grow by connectivity.
//
// A group starts from a few seed nodes and absorbs every node that a chain
// of two-node relations links to a member. Membership is one bit per node.
// A relation whose two ends are both outside the group is parked as one
// entry in the link list of each end; the lists are followed only when an
// end joins, and a list is emptied as soon as its node joins, so every link
// is followed at most once whatever the order in which relations are met.
//
// PConnectedNodesToGroupPattern lets a pattern tree ask for members, and
// valueTypePattern is the operand filter of the relation rules (scalar
// boolean and integer nodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class RelationGraph;

class NodeGroup {
public:
  // An empty group over the node indices 0 .. nodeCount - 1: no member,
  // every link list empty.
  explicit NodeGroup(std::size_t nodeCount);

  // Number of members.
  std::uint32_t count() const noexcept { return count_; }
  // Number of node indices the group covers.
  std::size_t nodeCount() const noexcept { return links_.size(); }
  // Whether `node` is a member; `node` must be below nodeCount().
  bool contains(std::uint32_t node) const noexcept { return (members_[node >> 5] >> (node & 31u)) & 1u; }
  // The nodes that join as soon as `node` joins (empty for a member).
  const std::vector<std::uint32_t>& links(std::uint32_t node) const noexcept { return links_[node]; }

  // Adds `node` and every node transitively linked to it, in breadth-first
  // order. Does nothing when `node` is already a member.
  void add(std::uint32_t node);
  // Grows the group through the two-node relations of `relations`, the
  // equalities first, then the inequalities, each list in order: a relation
  // with one member end adds the other end, one with no member end links
  // its two ends. Afterwards every node connected to a member of the group
  // before the call by a chain of these relations is a member.
  void absorbRelations(const RelationGraph& relations);

private:
  // Sets the bit of a non-member and counts it.
  void insert(std::uint32_t node) noexcept;
  void absorb(std::uint32_t a, std::uint32_t b);

  std::uint32_t count_ = 0;
  // Bit i mod 32 of word i / 32 is set when node i is a member.
  std::vector<std::uint32_t> members_;
  // links_[i]: nodes to add when i joins; emptied (storage kept) when it does.
  std::vector<std::vector<std::uint32_t>> links_;
  // Breadth-first work list of add(), kept to reuse its storage.
  std::vector<std::uint32_t> work_;
};

// The group accessor of PConnectedNodesToGroupPattern used by default: a
// plain pointer to a group that outlives the pattern.
struct NodeGroupRef {
  const NodeGroup* group;
  const NodeGroup& operator()() const noexcept { return *group; }
};

// Matches the nodes whose index is a member of a group; looks at nothing
// else of the node. The group is not owned and must outlive every copy of
// the pattern. `Access` yields the group: `access()` returns a NodeGroup
// reference.
template <class Access = NodeGroupRef>
class PConnectedNodesToGroupPattern : public PPattern {
public:
  explicit PConnectedNodesToGroupPattern(Access access) : access_(access) {}
  explicit PConnectedNodesToGroupPattern(const NodeGroup& group)
    requires std::is_same_v<Access, NodeGroupRef>
      : access_{&group} {}

  bool match(const PNode& node, PMatcherContext&) const override {
    const NodeGroup& group = access_();
    return node.index < group.nodeCount() && group.contains(node.index);
  }
  bool canOccur(const PDagTypeCounts&) const override { return true; }

private:
  Access access_;
};

// The operand filter of the relation rules: a new conjunction of the
// scalar value class test and the boolean-or-integer sub value type test,
// matching exactly the scalar boolean and integer nodes.
PAndPattern valueTypePattern();

}  // namespace vorlan
