// The presolve graph: the mutable, typed expression graph on which the
// whole presolve works.
//
// Nodes are dense indices 0..nodeCount()-1 handled through PNode. The graph
// is stored column-wise: every node attribute is one vector indexed by node
// index, so a scan of one attribute over all nodes reads contiguous memory,
// and creating a node appends one element to every column.
//
// Invariants (checkInvariants verifies them):
//  - every column has nodeCount() entries; the data-set and domain columns
//    have either none (never needed yet) or nodeCount() entries;
//  - operands refer to existing nodes and the graph is acyclic;
//  - parentCount(i) is the number of operand slots, over all nodes, that
//    hold i; when i is not flagged ParentsStale its parent list holds
//    exactly one entry per such slot (in any order; sorted by parent index
//    right after a rebuild);
//  - a node is in constraints() exactly when flagged Constraint, once;
//    objectives() and objectiveDirections() have one entry per objective
//    (a node may repeat), each flagged Objective.
//
// Parent lists are maintained lazily: parentCount is exact at all times,
// dropping operand slots may leave a child's parent list as it is and flag
// it ParentsStale, and a reader of a stale list rebuilds every list first.
// Compaction and permutation renumber the nodes; every index held outside
// the graph must be translated in the NodeListener::renumbered notice.
//
// The graph owns its columns, data sets, domains and managers; it does not
// own its observers. It is used by one thread at a time, without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/datasets/PDataSet.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PNodeList.h"

namespace vorlan {

class PDag {
public:
  // An empty graph with the data-set and domain managers of its node types
  // registered.
  PDag();
  // A deep copy: columns, lists, data sets, domains and managers, with no
  // observer. Throws what the allocations throw; nothing leaks.
  PDag(const PDag& other);
  PDag& operator=(const PDag&) = delete;
  // Destroys the data sets, the data-set managers, the domains, the domain
  // managers, then the columns. Notifies nobody.
  ~PDag();

  std::unique_ptr<PDag> clone() const { return std::make_unique<PDag>(*this); }
  // Exchanges every member, the observer lists included. Handles keep
  // naming their graph object, which now holds the other content.
  void swap(PDag& other) noexcept;

  std::uint32_t nodeCount() const noexcept { return static_cast<std::uint32_t>(type_.size()); }
  PNode node(std::uint32_t i) noexcept { return {this, i}; }

  // --- Node creation ---
  // A new failable node without operands, default bounds of its sub value
  // type, restriction marks 7, its data set and domain made by the managers
  // of its type; sends NodeListener::added.
  PNode addNode(NodeKind type, SubValueType subValueType);
  // A new constant node, never shared: bool for 0 and 1, int otherwise;
  // value and bounds from v in the saturated encoding (INT64_MAX gives
  // +inf, -INT64_MAX -inf, INT64_MIN a NaN value); not failable, marks 0.
  PNode addIntConstant(std::int64_t v);
  // A new double constant node; a NaN gives empty bounds [1, -1].
  PNode addFloatConstant(double x);
  // A new node of the type of `source` (a node of this graph) with its
  // value, coefficients, data set and domain contents, bounds and
  // non-failability, without operands.
  PNode cloneNode(PNode source);

  // --- Constraints and objectives ---
  // Flags the node, appends it, intersects its bounds with [1, 1] and makes
  // it not failable; nothing when already a constraint.
  void addConstraint(PNode n);
  // Unflags the node and erases it from the list; nothing when not one.
  void removeConstraint(PNode n);
  // `to` takes `from`'s place in the constraint list (an entry of `to`
  // elsewhere is dropped); the flag moves; `to` becomes not failable with
  // bounds intersected with [1, 1]. Nothing when from == to or when `from`
  // is not a constraint.
  void moveConstraint(PNode from, PNode to);
  // Appends the node (repeats allowed) with its direction (0 minimize, 1
  // maximize); flags it and makes it not failable.
  void addObjective(PNode n, std::int32_t direction);
  const std::vector<std::uint32_t>& constraints() const noexcept { return constraints_; }
  const std::vector<std::uint32_t>& objectives() const noexcept { return objectives_; }
  const std::vector<std::int32_t>& objectiveDirections() const noexcept { return objectiveDirections_; }
  // Raw access for the rewrite primitives, which keep the flags in step.
  std::vector<std::uint32_t>& mutableConstraints() noexcept { return constraints_; }
  std::vector<std::uint32_t>& mutableObjectives() noexcept { return objectives_; }

  // --- Data sets, domains, default bounds ---
  // Replaces the node's data set by a fresh one of its (type, sub value
  // type), or by none when no manager is registered for that pair.
  void resetDataSet(std::uint32_t i);
  // Replaces the node's domain by a fresh one of its type (with refine and
  // an existing domain: a domain unconstrained for the node, sized like the
  // old one), or destroys it when the type has no domain manager.
  void resetDomain(std::uint32_t i, bool refine);
  // Writes [0, 1] for bool, [-inf, +inf] otherwise, without notification.
  void initBounds(std::uint32_t i);
  PDataSet* dataSet(std::uint32_t i) const noexcept { return dataSets_.empty() ? nullptr : dataSets_[i].get(); }
  PDomain* domain(std::uint32_t i) const noexcept { return domains_.empty() ? nullptr : domains_[i].get(); }
  // Null where none is registered.
  PDataSetManager* dataSetManager(NodeKind type, SubValueType subValueType) const noexcept {
    return dataSetManagers_.manager(type, subValueType);
  }
  PDomainManager* domainManager(NodeKind type) const noexcept { return domainManagers_.manager(type); }
  // The domain managers, for registering PDomainListeners with them.
  PDomainManagerTable& domainManagers() noexcept { return domainManagers_; }
  // Whether the lazy columns exist yet.
  bool hasDataSetColumn() const noexcept { return !dataSets_.empty(); }
  bool hasDomainColumn() const noexcept { return !domains_.empty(); }

  // --- Observers (not owned; notified in registration order) ---
  void addListener(NodeListener* listener) { listeners_.push_back(listener); }
  // Removes every occurrence.
  void removeListener(NodeListener* listener);
  const std::vector<NodeListener*>& listeners() const noexcept { return listeners_; }
  void addDomainListener(DomainListener* listener) { domainListeners_.push_back(listener); }
  void removeDomainListener(DomainListener* listener);
  const std::vector<DomainListener*>& domainListeners() const noexcept { return domainListeners_; }
  // Tells every DomainListener that the node's failable flag changed.
  void notifyFailabilityChanged(std::uint32_t i);
  // Tells every DomainListener that the node's bounds changed.
  void notifyBoundsChanged(std::uint32_t i);
  // Sends replaced(old, new) to every NodeListener.
  void notifyReplaced(std::uint32_t oldIndex, std::uint32_t newIndex);
  // Sends renumbered(map) to every NodeListener.
  void notifyRenumbered(const std::vector<std::uint32_t>& map);

  // --- Columns, by node index. Setters write the column only: no
  // notification, no check; the callers keep the invariants. ---
  std::uint32_t modelIndex(std::uint32_t i) const noexcept { return modelIndex_[i]; }
  void setModelIndex(std::uint32_t i, std::uint32_t m) noexcept { modelIndex_[i] = m; }
  NodeKind type(std::uint32_t i) const noexcept { return type_[i]; }
  SubValueType subValueType(std::uint32_t i) const noexcept { return subValueType_[i]; }
  void setTypeColumns(std::uint32_t i, NodeKind type, SubValueType subValueType) noexcept {
    type_[i] = type;
    subValueType_[i] = subValueType;
  }
  std::uint8_t flags(std::uint32_t i) const noexcept { return flags_[i]; }
  bool testFlag(std::uint32_t i, PNodeFlag f) const noexcept { return (flags_[i] & bit(f)) != 0; }
  void setFlag(std::uint32_t i, PNodeFlag f) noexcept { flags_[i] = static_cast<std::uint8_t>(flags_[i] | bit(f)); }
  void clearFlag(std::uint32_t i, PNodeFlag f) noexcept { flags_[i] = static_cast<std::uint8_t>(flags_[i] & ~bit(f)); }
  // Clears the bit on every node.
  void clearFlagOnAll(PNodeFlag f) noexcept;
  // Sets or clears the failable flag of an existing node, notifying the
  // DomainListeners on a change; returns whether it changed.
  bool setFailableFlag(std::uint32_t i, bool failable);
  double lower(std::uint32_t i) const noexcept { return lower_[i]; }
  double upper(std::uint32_t i) const noexcept { return upper_[i]; }
  void setBoundColumns(std::uint32_t i, double lo, double hi) noexcept {
    lower_[i] = lo;
    upper_[i] = hi;
  }
  std::uint8_t restrictionMarks(std::uint32_t i) const noexcept { return restrictionMarks_[i]; }
  void setRestrictionMarks(std::uint32_t i, std::uint8_t m) noexcept { restrictionMarks_[i] = m; }
  std::uint8_t keepMarks(std::uint32_t i) const noexcept { return keepMarks_[i]; }
  void setKeepMarks(std::uint32_t i, std::uint8_t m) noexcept { keepMarks_[i] = m; }
  std::uint64_t parentCount(std::uint32_t i) const noexcept { return parentCount_[i]; }
  void setParentCount(std::uint32_t i, std::uint64_t c) noexcept { parentCount_[i] = c; }
  const PNodeList& operands(std::uint32_t i) const noexcept { return operands_[i]; }
  PNodeList& mutableOperands(std::uint32_t i) noexcept { return operands_[i]; }
  const PCoeffList& coefficients(std::uint32_t i) const noexcept { return coefficients_[i]; }
  PCoeffList& mutableCoefficients(std::uint32_t i) noexcept { return coefficients_[i]; }
  // The parent list, rebuilt first (every list of the graph) when this one
  // is stale.
  const PNodeList& parents(std::uint32_t i);
  // The parent list as stored, stale or not.
  const PNodeList& storedParents(std::uint32_t i) const noexcept { return parents_[i]; }
  PNodeList& mutableParents(std::uint32_t i) noexcept { return parents_[i]; }
  double value(std::uint32_t i) const noexcept { return value_[i]; }
  void setValue(std::uint32_t i, double x) noexcept { value_[i] = x; }
  // The map of the last compaction or permutation (old index -> new index,
  // kNoNode for a dropped node); meaningful only during the notice.
  const std::vector<std::uint32_t>& renumbering() const noexcept { return renumbering_; }

  // --- Restructuring (PDagRestructure.cpp) ---
  // Recomputes the parent lists of nodes 0..n-1 from their operand lists
  // (ascending parent order), then clears ParentsStale on every node.
  // Parent counts are not touched.
  void rebuildParents(std::uint32_t n);
  void rebuildParents() { rebuildParents(nodeCount()); }
  // Every operand slot holding `from` holds `to`; from's parents and
  // parent count move to `to`; sends replaced(from, to) when `from` had a
  // parent. Roles, bounds and flags are the caller's.
  void transferParents(PNode from, PNode to);
  // Removes the first entry `parent` of the node's stored parent list and
  // decrements its parent count; nothing when not listed.
  void removeParent(std::uint32_t node, std::uint32_t parent);
  // Drops every node flagged MarkedForRemoval (with its constraint and
  // objective entries), renumbers the others in order, rebuilds the parent
  // lists and sends renumbered. DomainListeners are not told.
  void compact();
  // Reorders every node: new node i is old node order[i]. `order` must be
  // a permutation of all indices. Clears MarkedForRemoval and ParentsStale,
  // rebuilds the parent lists and sends renumbered.
  void permute(std::span<const std::uint32_t> order);
  // Map operand indices of nodes 0..n-1, constraints, objectives through
  // renumbering(); the last two drop entries of marked nodes.
  void renumberOperands(std::uint32_t n);
  void renumberConstraints();
  void renumberObjectives();
  void clearRemovalMarks() noexcept { clearFlagOnAll(PNodeFlag::MarkedForRemoval); }
  void clearParentsStale() noexcept { clearFlagOnAll(PNodeFlag::ParentsStale); }

  // --- Hand-over ---
  // The columns the local search builds its kernel model from.
  struct ReleasedColumns {
    std::vector<NodeKind> types;
    std::vector<SubValueType> subValueTypes;
    std::vector<PNodeList> operands;
    std::vector<PCoeffList> coefficients;
    std::vector<double> values;
    std::vector<std::uint32_t> constraints;
    std::vector<std::uint32_t> objectives;
    std::vector<std::int32_t> objectiveDirections;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<std::uint8_t> restrictionMarks;
    std::vector<std::uint8_t> keepMarks;
    std::vector<std::uint8_t> flags;
  };
  // Moves those columns out and leaves the graph without nodes: the other
  // columns, the data sets and the domains are released; managers and
  // observers stay. Notifies nobody.
  ReleasedColumns releaseColumns();

  // --- Debug ---
  // Verifies every invariant listed at the top of this file; throws
  // std::logic_error naming the first violation. Linear in the graph size;
  // for tests and debugging.
  void checkInvariants() const;

private:
  static constexpr std::uint8_t bit(PNodeFlag f) noexcept { return static_cast<std::uint8_t>(f); }

  void allocateDataSetColumn();
  void allocateDomainColumn();
  void destroyContents() noexcept;
  void notifyAdded(std::uint32_t i);
  // Moves the data sets and domains of the kept nodes to their new places
  // (compaction).
  template <class Column>
  static void compactColumn(Column& column, const std::vector<std::uint32_t>& renumbering, std::uint32_t kept);

  std::vector<std::uint32_t> constraints_;
  std::vector<std::uint32_t> objectives_;
  std::vector<std::int32_t> objectiveDirections_;
  std::vector<std::uint32_t> modelIndex_;
  std::vector<NodeKind> type_;
  std::vector<SubValueType> subValueType_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> renumbering_;
  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<std::uint8_t> restrictionMarks_;
  std::vector<std::uint8_t> keepMarks_;
  std::vector<std::uint64_t> parentCount_;
  std::vector<PNodeList> parents_;
  std::vector<PNodeList> operands_;
  std::vector<PCoeffList> coefficients_;
  std::vector<double> value_;
  std::vector<std::unique_ptr<PDataSet>> dataSets_;       // empty, or one per node
  PDataSetManagerTable dataSetManagers_;                  // by type, then sub value type
  std::vector<std::unique_ptr<PDomain>> domains_;         // empty, or one per node
  PDomainManagerTable domainManagers_;                    // by type
  std::vector<NodeListener*> listeners_;                  // not owned
  std::vector<DomainListener*> domainListeners_;          // not owned
};

// --- PNode column accessors ---
inline NodeKind PNode::type() const noexcept { return dag->type(index); }
inline SubValueType PNode::subValueType() const noexcept { return dag->subValueType(index); }
inline std::uint32_t PNode::modelIndex() const noexcept { return dag->modelIndex(index); }
inline double PNode::value() const noexcept { return dag->value(index); }
inline std::uint8_t PNode::flags() const noexcept { return dag->flags(index); }
inline bool PNode::hasFlag(PNodeFlag flag) const noexcept { return dag->testFlag(index, flag); }
inline std::uint8_t PNode::restrictionMarks() const noexcept { return dag->restrictionMarks(index); }
inline std::uint8_t PNode::keepMarks() const noexcept { return dag->keepMarks(index); }
inline std::uint64_t PNode::parentCount() const noexcept { return dag->parentCount(index); }
inline std::uint32_t PNode::operandCount() const noexcept { return dag->operands(index).size(); }
inline PNode PNode::operand(std::uint32_t i) const noexcept { return {dag, dag->operands(index)[i]}; }
inline PNodeRange PNode::operands() const noexcept { return {dag, dag->operands(index).view()}; }
inline std::uint32_t PNode::coefficientCount() const noexcept { return dag->coefficients(index).size(); }
inline double PNode::coefficient(std::uint32_t i) const noexcept { return dag->coefficients(index)[i]; }
inline std::span<const double> PNode::coefficients() const noexcept { return dag->coefficients(index).view(); }
inline std::int64_t PNode::getIntCoefficient(std::uint32_t i) const noexcept { return toInt64Saturated(coefficient(i)); }
inline std::int64_t PNode::getIntValue() const noexcept { return toInt64Saturated(value()); }
inline PNodeRange PNode::parents() const { return {dag, dag->parents(index).view()}; }
inline DoubleInterval PNode::getBounds() const noexcept { return makeDoubleInterval(lower(), upper()); }
inline double PNode::lower() const noexcept { return dag->lower(index); }
inline double PNode::upper() const noexcept { return dag->upper(index); }
inline PDataSet* PNode::dataSet() const noexcept { return dag->dataSet(index); }
inline PDomain* PNode::domain() const noexcept { return dag->domain(index); }

}  // namespace vorlan
