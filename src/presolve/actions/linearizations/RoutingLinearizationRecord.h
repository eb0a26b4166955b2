// What the routing and permutation linearizations record so that a
// solution of the linearized graph can be read back in terms of the
// model's routing structures and lists.
//
// Each boolean they create stands for one fact: customer c is served by
// the truck of list L of routing structure r (an assignment variable), the
// arc (i, j) is used in routing structure r (an arc variable), or j follows
// i in the permutation list L (a permutation arc variable). The listener
// keeps the three tables by the variable's node index and follows the
// graph's renumberings; the record adds the list decisions of each
// linearized structure and the counts of the problems linearized.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "presolve/graph/NodeListener.h"

namespace vorlan {

class PDag;

// One created variable. `node` is the key the entry is filed under; the
// meaning of a, b, c depends on the table:
//   assignment variables:      routing structure, list of the truck, customer
//   arc variables:             routing structure, arc origin, arc destination
//   permutation arc variables: list of the permutation, arc origin, arc destination
// Lists are model expression indices. Every field is -1 for an absent entry.
struct LinkedVariable {
  std::int32_t a = -1;
  std::int32_t b = -1;
  std::int32_t c = -1;
  std::int32_t node = -1;
  bool operator==(const LinkedVariable&) const = default;
};

// The counts of routing and permutation problems the linearization turned
// into boolean and integer decisions.
struct LinearizedRoutingCounts {
  std::uint64_t heterogeneousFleet = 0;
  std::uint64_t homogeneousFleet = 0;
  std::uint64_t permutation = 0;
};

// Only renumbering concerns it: the three tables are rebuilt from the
// renumbering, each entry of a kept node under its new index (its node field
// updated), those of dropped nodes gone.
class RoutingLinearizationListener final : public NodeListener {
public:
  using Table = std::unordered_map<std::uint32_t, LinkedVariable>;

  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>& renumbering) override;

  // File an entry under `node`; an entry already filed there is kept and
  // the new one dropped. Returns whether the entry was filed.
  bool addAssignmentVar(std::uint32_t node, std::int32_t structure, std::int32_t list, std::int32_t customer);
  bool addArcVar(std::uint32_t node, std::int32_t structure, std::int32_t origin, std::int32_t destination);
  bool addPermutationArcVar(std::uint32_t node, std::int32_t list, std::int32_t origin, std::int32_t destination);

  // Copies of the entries filed under `node`, all -1 when there is none.
  LinkedVariable assignmentVar(std::uint32_t node) const { return find(assignmentVars_, node); }
  LinkedVariable arcVar(std::uint32_t node) const { return find(arcVars_, node); }
  LinkedVariable permutationArcVar(std::uint32_t node) const { return find(permutationArcVars_, node); }

  const Table& assignmentVars() const noexcept { return assignmentVars_; }
  const Table& arcVars() const noexcept { return arcVars_; }
  const Table& permutationArcVars() const noexcept { return permutationArcVars_; }

private:
  static LinkedVariable find(const Table& table, std::uint32_t node);
  static bool file(Table& table, std::uint32_t node, std::int32_t a, std::int32_t b, std::int32_t c);

  Table assignmentVars_;
  Table arcVars_;
  Table permutationArcVars_;
};

class RoutingLinearizationRecord {
public:
  using StructureLists = std::unordered_map<std::int32_t, std::vector<std::int32_t>>;

  // Creates the listener and registers it on `dag`, which must outlive the
  // record.
  explicit RoutingLinearizationRecord(PDag& dag);
  RoutingLinearizationRecord(const RoutingLinearizationRecord&) = delete;
  RoutingLinearizationRecord& operator=(const RoutingLinearizationRecord&) = delete;
  // Removes the listener from the graph before freeing it.
  ~RoutingLinearizationRecord();

  // Stores the model expression index of each of `lists`, in order, under
  // `structure` (-1 for a list the presolve made); a vector already stored
  // for `structure` is kept unchanged.
  void recordStructureLists(std::int32_t structure, std::span<const PNode> lists);
  const StructureLists& listsOfStructure() const noexcept { return listsOfStructure_; }

  bool addAssignmentVar(PNode variable, std::int32_t structure, std::int32_t list, std::int32_t customer) {
    return listener_.addAssignmentVar(variable.index, structure, list, customer);
  }
  bool addArcVar(PNode variable, std::int32_t structure, std::int32_t origin, std::int32_t destination) {
    return listener_.addArcVar(variable.index, structure, origin, destination);
  }
  bool addPermutationArcVar(PNode variable, std::int32_t list, std::int32_t origin, std::int32_t destination) {
    return listener_.addPermutationArcVar(variable.index, list, origin, destination);
  }
  LinkedVariable assignmentVar(std::uint32_t node) const { return listener_.assignmentVar(node); }
  LinkedVariable arcVar(std::uint32_t node) const { return listener_.arcVar(node); }
  LinkedVariable permutationArcVar(std::uint32_t node) const { return listener_.permutationArcVar(node); }

  const RoutingLinearizationListener& listener() const noexcept { return listener_; }

  LinearizedRoutingCounts& counts() noexcept { return counts_; }
  const LinearizedRoutingCounts& counts() const noexcept { return counts_; }

private:
  PDag* dag_;  // not owned
  RoutingLinearizationListener listener_;
  StructureLists listsOfStructure_;
  LinearizedRoutingCounts counts_;
};

}  // namespace vorlan
