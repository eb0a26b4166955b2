// Handlers of "at": the number at the position the integer indices give
// in an array-valued or list-valued operand, at(a, i1, ..., ik).
//
// The value is a scalar held in the Dag value pair. An index that is
// undefined, negative or past the end gives NaN, never an error. The five
// classes differ only in how they walk from the operand (child 0) to the
// element; the factory picks one from the operand's kind (atVariantFor):
//
//   NodeAt<0>  a list decision, one index: its current element
//   NodeAt<1>  an operand of the model's plain arrays (arrays, constant
//              and compact arrays, arrays of arrays of those), as many
//              indices as levels: arrays of arrays are walked through
//              their children, the leaf read from its constants or its
//              children's tentative values, with no view in between
//   NodeAt<4>  an array_fun_array, two indices: vector, then element
//   NodeAt<3>  any other collection (and the at-array kinds): walked
//              through the views of the designated nodes
//   NodeAt<2>  the remaining number arrays, one index: current element of
//              the operand's view
//
// The handlers hold no state. Evaluation allocates nothing. Only NodeAt<1>
// looks for decisions: through the element it selects (a decision of an
// array) or through its indices, steered by the monotone shape of a
// constant leaf when the move framework recorded one (ConstArrayShapes).
//
// Inside compiled function bodies each variant computes the same value
// from its operands as the evaluation frame sees them.
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The variant of NodeAt the factory builds for an at node, from the kind
// of its child 0 (0 to 4 as above). The node must have a child.
int atVariantFor(const KernelDag& kernel, NodeIndex node) noexcept;

// The number-array kinds: array, const_array, array_fun_arg, fun_array,
// pure_fun_array, array_fun_call, array_external_eval,
// array_black_box_eval, sort, at_scalar_array, at_fun_array, compact_array
// and the three cumuls.
bool isNumberArrayKind(NodeKind k) noexcept;

template <int N>
class NodeAt final : public NodeValue<double> {
  static_assert(N >= 0 && N <= 4, "five walking strategies");

public:
  // Throws KernelError:
  //   "Node <d> must have at least two children."
  //   "Node <d> has a wrong dimension."  (children != dimension(child 0) + 1)
  //   "Child #<p + 1> of <d> must be an integer."  (index p not boolean or integer)
  // then by variant: "Child #0 of <d> must be 1D indexable." (0, 2: not a
  // list nor a number array), "... must be an array with only value and
  // const arrays." (1: not a plain array), "... must be indexable." (3: no
  // array nor list), "... must be a fun array of arrays" (4: no
  // array_fun_array).
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& builder) override;

  // NodeAt<1> only; the others find nothing.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
};

extern template class NodeAt<0>;
extern template class NodeAt<1>;
extern template class NodeAt<2>;
extern template class NodeAt<3>;
extern template class NodeAt<4>;

}  // namespace vorlan
