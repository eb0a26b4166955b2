// Comparison nodes: a boolean from two numeric children, with the amount by
// which a constrained comparison misses its required outcome.
//
// Two families. NodeComparison<long long> ("eq" ... "geq") compares the
// children's values truncated toward zero to int64 exactly; its violation
// counts as an integer violation. NodeComparison<double> ("double_eq" ...
// "double_geq") compares tolerantly and its violation counts as a double
// violation. The double tolerances follow the model evaluator's, which the
// final check of a solve re-runs: eq, leq and geq accept nearlyEqual under
// the node's comparisonScale; neq, lt and gt reject approxEqual(a, b, 1e-6)
// with no scale, so with a large scale eq and neq can both hold.
//
// The value is 1, 0 or NaN (an undefined child). The violation is 0 while
// the value lies in the node's bounds; otherwise 1 for an undefined child,
// else relationViolation of the children's values, never negative.
// Handlers own no data.
//
// Finders steer the value toward false, true or a change through the
// children's difference: lt and leq grow c1 - c2 toward false and shrink it
// toward true, gt and geq the reverse; eq and neq close the gap toward
// equality and move a random child away from it.
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeBoolean.h"

namespace vorlan {

template <class T>
class NodeComparison : public NodeBoolean {
public:
  // Two children; boolean or integer scalars for the integer family,
  // scalars for the double family.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double doubleViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;
  double doubleTentativeViolation(const Dag& dag, NodeIndex node) const override;
  // One step: the first child, the second child, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // A comparison recomputes its value from its two children and keeps no
  // state on them.
  bool followsChildren() const override { return false; }

  // How far a (first child) and b (second child) miss the relation, or its
  // negation when mustFail; may be negative or NaN.
  virtual double relationViolation(double a, double b, bool mustFail) const = 0;

  // The violation amount for the node's value `own` and the children's
  // values a and b.
  double comparisonViolation(const KernelDag& kernel, NodeIndex node, double own, double a, double b) const;

private:
  double committedViolation(const Dag& dag, NodeIndex node) const;
  double tentativeViolation(const Dag& dag, NodeIndex node) const;
};

#define VORLAN_COMPARISON_LEAF(Name)                                                \
  template <class T>                                                                \
  class Name final : public NodeComparison<T> {                                     \
  public:                                                                           \
    void accept(NodeVisitor& visitor, NodeIndex node) override;                     \
    /* computeTValue stored as the tentative value, without a second call */       \
    /* through the table of virtual functions */                                   \
    void evaluate(Dag& dag, NodeIndex node) override;                               \
    double computeTValue(Dag& dag, NodeIndex node) override;                        \
    double relationViolation(double a, double b, bool mustFail) const override;     \
    bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, \
                                NodeIndex node) override;                           \
    bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, \
                                NodeIndex node) override;                           \
    bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, \
                              NodeIndex node) override;                             \
  };                                                                                \
  extern template class Name<double>;                                               \
  extern template class Name<long long>;

VORLAN_COMPARISON_LEAF(NodeEq)
VORLAN_COMPARISON_LEAF(NodeNeq)
VORLAN_COMPARISON_LEAF(NodeLt)
VORLAN_COMPARISON_LEAF(NodeLeq)
VORLAN_COMPARISON_LEAF(NodeGt)
VORLAN_COMPARISON_LEAF(NodeGeq)

#undef VORLAN_COMPARISON_LEAF

extern template class NodeComparison<double>;
extern template class NodeComparison<long long>;

}  // namespace vorlan
