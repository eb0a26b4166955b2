// The scalar nodes that read intervals, each from the tentative interval of
// its children (an interval child is one whose value class is interval):
//
//   start, end, length    NodeStart, NodeEnd, NodeLength (integers): the
//                         start, the end, end - start of a defined present
//                         interval; NaN for an absent or undefined one
//   presence              NodePresence: 1 present, 0 absent, NaN undefined
//   before(a, b)          NodeBefore: 1 when a ends at or before b starts,
//                         else 0; NaN unless both are defined and present
//   interval_eq(a, b)     NodeIntervalEq: 1 when both bounds are equal,
//                         else 0; NaN unless both are defined and present
//   interval_contains(a, b)  NodeIntervalContains: 1 when a is present and
//                         holds b (a.start <= b.start, b.end <= a.end),
//                         else 0; NaN when either is undefined or b is
//                         absent
//
// Each reads its children's views (found at init) and computes its value
// with the same function in the Dag and in the step of a function body,
// where the children are the frame's interval cells.
#pragma once

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The values of the readers on given intervals.
double intervalStartValue(const IntervalCell& a) noexcept;
double intervalEndValue(const IntervalCell& a) noexcept;
double intervalLengthValue(const IntervalCell& a) noexcept;
double intervalPresenceValue(const IntervalCell& a) noexcept;
double intervalBeforeValue(const IntervalCell& a, const IntervalCell& b) noexcept;
double intervalEqValue(const IntervalCell& a, const IntervalCell& b) noexcept;
double intervalContainsValue(const IntervalCell& a, const IntervalCell& b) noexcept;

// A reader of one interval: Value computes the node's value from it.
template <class Base, double (*Value)(const IntervalCell&) noexcept>
class NodeUnaryIntervalReader : public Base {
public:
  // "Node <d> must have exactly one child.", then "Child #1 of <d> must be
  // an interval."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Finds the child's view, then the value.
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

private:
  IntervalOperandViews operands_;
};

// A reader of two intervals.
template <double (*Value)(const IntervalCell&, const IntervalCell&) noexcept>
class NodeBinaryIntervalReader : public NodeBoolean {
public:
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

private:
  IntervalOperandViews operands_;
};

class NodeStart final : public NodeUnaryIntervalReader<NodeValue<long long>, intervalStartValue> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeEnd final : public NodeUnaryIntervalReader<NodeValue<long long>, intervalEndValue> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeLength final : public NodeUnaryIntervalReader<NodeValue<long long>, intervalLengthValue> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodePresence final : public NodeUnaryIntervalReader<NodeBoolean, intervalPresenceValue> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeBefore final : public NodeBinaryIntervalReader<intervalBeforeValue> {
public:
  // "Node <d> must have exactly two children.", "Child #1 of <d> must be
  // an interval.", "Child #2 of  <d> must be an interval." (two blanks),
  // the children's classes read from their kinds.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeIntervalEq final : public NodeBinaryIntervalReader<intervalEqValue> {
public:
  // As NodeBefore.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeIntervalContains final : public NodeBinaryIntervalReader<intervalContainsValue> {
public:
  // "Node <d> must have exactly two children.", "Child #1 of <d> must be
  // an interval.", "Child #2 of <d> must be an interval."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

}  // namespace vorlan
