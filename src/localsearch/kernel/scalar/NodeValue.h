// Base of the scalar-valued handlers: the node's value is the double of its
// value pair, computed from the children by computeTValue.
//
// Life cycle: init sets value and tValue to computeTValue; evaluate sets
// tValue to it (children that did not change in the move have tValue ==
// value); commit and rollback copy the 8 bytes across as they are, so NaN
// payloads and the sign of zero survive.
//
// T names the logical value type of the classes built on the base (double
// for float operators, long long for integer and boolean ones); the storage
// is a double either way.
#pragma once

#include <iosfwd>

#include "localsearch/kernel/dag/Node.h"

namespace vorlan {

// Violation amount of the scalar value x of `node` against its bounds: 0
// or 1 for NaN (0 when the node is failable, unless it is a checked
// objective); for floats and non-scalars
// the distance beyond a bound not within the closeness tolerance (1e-8 for
// a former decision, else 1e-6); for booleans and integers the exact
// distance in the integer value space, infinite beyond an infinite bound.
double scalarViolation(const KernelDag& kernel, NodeIndex node, double x) noexcept;

template <class T>
class NodeValue : public Node {
public:
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double doubleViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;
  double doubleTentativeViolation(const Dag& dag, NodeIndex node) const override;
  void init(Dag& dag, NodeIndex node) override;

  // The node's value computed from its children's tentative values.
  virtual double computeTValue(Dag& dag, NodeIndex node) = 0;
};

extern template class NodeValue<double>;
extern template class NodeValue<long long>;

}  // namespace vorlan
