// Handlers of the calls of external functions, the functions the host
// program supplies.
//
//   external, array_external   NodeExternal                the function: a
//                                                         leaf whose structure
//                                                         holds the function,
//                                                         its range and
//                                                         whether it may fail
//   external_eval              NodeExternalEval<T>         a call returning a
//                                                         number
//   array_external_eval        NodeExternalArrayEval<T>    a call returning an
//                                                         array
//
// T is double for float functions (value type 2) and long long for
// integer and boolean ones. Child 0 of a call is the function, children 1
// .. n - 1 its arguments in order, of any value class. Every evaluation
// calls the host function once with the arguments' tentative values
// (ExternalArguments.h): at init, whenever the engine evaluates the call in
// a move, and at every run of a compiled function holding the call. No
// result is kept beyond the node's own value. The host function runs on
// the evaluating thread without any lock: every search thread may call it
// at the same time.
//
// A result the function may not return (see NodeExternalStructure) throws
// BuilderError out of the evaluation; the call's committed value stays,
// an array call's tentative vector is left empty.
#pragma once

#include "localsearch/kernel/arrays/NodeResizableArray.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The checked result of the external function leaf `function` (kind
// external) on args[0 .. count - 1], packed by their value types (a type
// above 2 drops its argument); an integer result as its double.
double evaluateHostFunction(const Dag& dag, NodeIndex function, const double* args, const std::uint8_t* types,
                            std::uint32_t count);

// The function leaf: no state, no evaluation.
class NodeExternal final : public Node {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
};

// Both call handlers throw KernelError from checkChildren: "Node " +
// description + " must contain at least one child." without children;
// "Child of " + description + " must be an int external callback." (a
// double, an int array, a double array external callback) when child 0 is
// not a function of the call's kind and value type.
template <class T>
class NodeExternalEval final : public NodeValue<T> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: each argument in order, then the node's value.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // The checked result of the function, an integer as its double.
  double computeTValue(Dag& dag, NodeIndex node) override;
};

template <class T>
class NodeExternalArrayEval final : public NodeResizableArray<double> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // Calls the function into the tentative vector (an external array is
  // never undefined).
  void evaluate(Dag& dag, NodeIndex node) override;
  // evaluate, commit, then the view over the vectors.
  void init(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: each argument in order, then the node's vector.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

extern template class NodeExternalEval<double>;
extern template class NodeExternalEval<long long>;
extern template class NodeExternalArrayEval<double>;
extern template class NodeExternalArrayEval<long long>;

}  // namespace vorlan
