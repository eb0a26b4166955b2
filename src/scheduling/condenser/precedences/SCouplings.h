// Couplings: items assigned to resources through a collection family F
// (member r is the set of items on resource r), each resource with an
// interval A[r], the interval of item c written at_interval(A, find(F, c)).
// The engine couples the resource intervals with the item slots: every
// item's interval is the interval of the resource whose set holds it.
//
// When the resource intervals fall into chains of precedences (groups),
// each group is coupled on its own and every item takes exactly one of its
// group intervals; the bounds and intensity conditions the model states on
// an item interval with a per-resource value are then kept per group.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"
#include "scheduling/condenser/cumulative/SIntensities.h"

namespace vorlan {

// The coupled item intervals of one (F, A) pair.
class CPNodeCouplingsExpr final : public SCondenser::CPNode {
 public:
  // The item roots (the at_interval nodes of items 0 .. k - 1, in item
  // order) become the defined nodes, the model nodes of the resource
  // intervals and of the resource sets the read nodes. With groups, the
  // group members are filled from the member groups; with two or more,
  // every item gets a default domain and an empty intensity list per group.
  CPNodeCouplingsExpr(const SCondenser& condenser, std::vector<std::uint32_t> resourceIntervals,
                      std::vector<std::uint32_t> resourceSets, const std::vector<PNode>& itemRoots,
                      std::uint32_t groupCount, std::vector<std::uint32_t> memberGroups);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Couplings); }
  // Below two groups, one engine coupling of every resource, its results
  // present and standing for the items. Otherwise one coupling per group,
  // its results narrowed to the item's domain in the group and carrying the
  // item's intensities there, and per item a master interval equal to
  // exactly one of its group intervals. True.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "couplings"; }

  std::uint32_t itemCount() const noexcept { return static_cast<std::uint32_t>(defined.size()); }
  std::uint32_t groupCount() const noexcept { return static_cast<std::uint32_t>(groupMembers.size()); }

  // Condenser interval variables of the resource intervals, in member order.
  std::vector<std::uint32_t> resourceIntervals;
  // Condenser set variables of the members of F, in member order.
  std::vector<std::uint32_t> resourceSets;
  // The group of every member; empty without groups.
  std::vector<std::uint32_t> memberGroups;
  // For every group, its member positions in member order.
  std::vector<std::vector<std::uint32_t>> groupMembers;
  // Per item, per group (two or more groups only): the bounds of the
  // item's interval when it sits in the group, and its intensity
  // conditions there.
  std::vector<std::vector<SCondenser::IntervalVar>> groupDomains;
  std::vector<std::vector<std::vector<IntensityFunction>>> groupIntensities;
};

// The coupling nodes created for each collection family, in creation
// order. Not owning: the condenser's node list owns the nodes.
class CouplingTable : public std::unordered_map<PNode, std::vector<CPNodeCouplingsExpr*>, SCondenser::PNodeHash> {};

// One recorded item interval at_interval(A, find(F, c)).
struct CouplingMatch {
  PNode family;
  PNode array;
  std::int64_t item = 0;
  PNode root;
};

// What an accepted run of coupling matches gives the node.
struct CouplingRun {
  std::vector<std::uint32_t> resourceIntervals;
  std::vector<std::uint32_t> resourceSets;
  std::vector<PNode> itemRoots;
};

// The interval each interval node must end before (by a must-hold
// precedence of non-negative delay), by node index; the first precedence
// recorded for an interval wins.
using SuccessorTable = std::unordered_map<std::uint32_t, std::uint32_t>;
SuccessorTable buildSuccessorTable(PDag& dag, const PDagTypeCounts& counts);

// The chains of precedences among the elements of an interval array.
struct ChainGroups {
  std::uint32_t count = 0;            // 0 when the grouping is refused
  std::vector<std::uint32_t> groupOf;  // per element
};
// Follows successors from every element without a predecessor, in element
// order; refused (0 groups) when an element is left without a group or
// when there are fewer than 3 elements per group beyond the first.
ChainGroups precedenceChainGroups(const SuccessorTable& successors, PNode intervalArray);

// The function of each group of the node from the function of each member:
// false when two members of a group have different functions.
bool groupRowFunctions(const CPNodeCouplingsExpr& node, const std::vector<std::uint32_t>& memberFunctions,
                       std::vector<std::uint32_t>& groupFunctions);

}  // namespace vorlan
