// The domain converter: states the facts that node domains hold, and that
// no expression of the graph says, as explicit nodes.
//
// Engines that read only nodes and bounds would lose what the presolve
// learned in domains. For every node that has a non-empty domain (nodes
// present when the run starts, outside any lambda body and not marked for
// removal; the nodes it creates are not visited):
//  - an interval-valued node whose domain says more than its operands imply
//    gets bounded `start`, `end` and `length` parents while it may be
//    present, and a `presence` parent when whether it is void is settled;
//  - a list or set decision gets `contains(c, v)` fixed to 1 or 0 for each
//    value surely in or out, a bounded `count` parent when its count range
//    is narrower than its universe (and the values in and out) allow, and a
//    list `index_of(l, v)` fixed to p for each value known at position p;
//  - a computed collection or array (fun_array, pure_fun_array,
//    array_fun_array, sort, at_list, at_set, fun_distinct, distinct,
//    intersection, union) gets a bounded `count` parent when its count range
//    is narrower than its operands imply;
//  - a collection family gets `partition`, `disjoint` or `cover` fixed to
//    true (`cover` also to false) and integer sums of memberships or counts
//    for its occurrence ranges that are narrower than its operands imply;
//    where every term is known the sum would be a constant without
//    operands, and it is not made when the range holds that constant.
// An existing parent of the kind is tightened instead of a new one being
// made. Created nodes carry restriction marks 0; the keep marks say which
// bounds (and non-failability) are given from outside the operands, so the
// cleaner keeps them and the constraintifier states them.
//
// Skip lists, by node kind: a fact of a kind that is skipped is not stated,
// and the node itself gets keep marks 7 instead (it keeps its domain). The
// run never removes or replaces a node and reports no failure.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;
class PDomain;
class CollectionFamilyDomain;
struct IntervalBounds;

class DomainConverter final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit DomainConverter(PDag& dag) noexcept : dag_(&dag) {}

  // Converts every node present at the start, in index order, under
  // rounding toward minus infinity (restored on return).
  void run() override;
  std::string name() const override { return "DomainConverter"; }

  // Append kinds, in order, to one skip list; called before the run.
  void skipCountFor(const std::vector<NodeKind>& kinds);
  void skipContainsFor(const std::vector<NodeKind>& kinds);
  void skipStartFor(const std::vector<NodeKind>& kinds);
  void skipEndFor(const std::vector<NodeKind>& kinds);
  void skipLengthFor(const std::vector<NodeKind>& kinds);
  void skipPresenceFor(const std::vector<NodeKind>& kinds);
  // Whether the contains facts of kind k are left in the domains.
  bool skipsContainsFor(NodeKind k) const { return skips(containsSkipKinds_, k); }

private:
  // Which interval range a bounded parent states.
  enum class IntervalFact : std::uint8_t { Start, End, Length };

  void convertNode(PNode node);
  void convertInterval(PNode node, const IntervalBounds& bounds);
  void convertIntervalFact(PNode node, const IntervalBounds& bounds, IntervalFact fact);
  void convertPresence(PNode node, DoubleInterval voidRange);
  // own: the node's count range; inferred: what the operands (or the
  // universe) allow.
  void convertCount(PNode node, DoubleInterval own, DoubleInterval inferred);
  void convertCollectionDecision(PNode node);
  // False when the node's kind is skipped.
  bool convertContains(PNode node);
  void addContains(PNode collection, std::int64_t v, bool truth);
  void convertPositions(PNode list);
  void convertCollectionFamily(PNode family);
  void convertGlobalOccurrence(PNode family, DoubleInterval own, DoubleInterval inferred);
  void convertNbInValues(PNode family, const CollectionFamilyDomain& own, DoubleInterval inferred);
  void convertTotalOccurrence(PNode family, DoubleInterval own, DoubleInterval inferred);
  // Fixes the first parent of kind k (made when there is none) to x and
  // makes it not failable.
  void assertParent(PNode node, NodeKind k, double x);

  // The first parent of kind k, or the empty handle.
  PNode firstParent(PNode node, NodeKind k) const;
  // A new node of kind k over `node` alone, restriction marks 0.
  PNode addParent(PNode node, NodeKind k, SubValueType s);
  // The integer constant made for x by this run (one node per value).
  PNode intConstant(double x);
  static bool skips(const std::vector<NodeKind>& list, NodeKind k);
  // Adds `marks` to the node's keep marks.
  void keep(PNode node, std::uint8_t marks);

  PDag* dag_;  // not owned
  std::vector<NodeKind> countSkipKinds_;
  std::vector<NodeKind> containsSkipKinds_;
  std::vector<NodeKind> startSkipKinds_;
  std::vector<NodeKind> endSkipKinds_;
  std::vector<NodeKind> lengthSkipKinds_;
  std::vector<NodeKind> presenceSkipKinds_;
  std::unordered_map<std::int64_t, PNode> intConstants_;
};

}  // namespace vorlan
