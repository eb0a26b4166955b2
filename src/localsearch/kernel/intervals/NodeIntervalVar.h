// The interval decision (kind interval): an interval the search sets
// directly, through Dag::setIntervalValue, within the domain its interval
// descriptor (NodeIntervalStructure) gives: the ranges of its start, end
// and length and whether it is always present, always absent or optional.
//
// The handler has no children and computes nothing; it holds the committed
// and tentative interval of NodeInterval. At init it takes the domain's
// interval nearest to the present-less [0, 0): clampToIntervalDomain with
// start 0, end 0 and presence false.
#pragma once

#include "localsearch/kernel/intervals/NodeInterval.h"

namespace vorlan {

class NodeIntervalStructure;

// The interval of the domain nearest to (start, end, present), the rule of
// the decision defaults: an always-absent domain gives (min start, max end,
// absent); otherwise start is clamped into [min start, max start], end is
// min(max end, start + max length, max(end, min end, start + min length)),
// and the interval is present when the domain is always present, else it
// keeps `present`. A NaN start or end proposes nothing (it is passed
// over by the clamps). A null descriptor stands for an optional interval over
// every start and end, of any non-negative length.
IntervalCell clampToIntervalDomain(const NodeIntervalStructure* domain, double start, double end,
                                   bool present) noexcept;

// The interval descriptor of `node`; null when the model gives none.
const NodeIntervalStructure* intervalDomainOf(const KernelDag& kernel, NodeIndex node) noexcept;

class NodeIntervalVar final : public NodeInterval {
public:
  // A decision takes no children: nothing to check, evaluate or register.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Both intervals := Dag::intervalDefault(node, 0, 0, false), then the view.
  void init(Dag& dag, NodeIndex node) override;

  // Stores the tentative interval; false, changing nothing, when start and
  // end are the tentative ones (NaN equal to NaN) and so is the presence.
  // Callers go through Dag::setIntervalValue, which marks the node.
  bool setTentativeInterval(double start, double end, bool present) noexcept;
};

}  // namespace vorlan
