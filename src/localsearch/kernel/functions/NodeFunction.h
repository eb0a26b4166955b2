// Handlers of lambdas: the function definition and its scalar call.
//
// NodeFunction (kind function): the children are the function's argument
// nodes (fun_arg) followed by its body, a scalar node. Its compiled body is
// kept by the Dag's sub-DAG evaluation context. In the Dag its value is the
// body's tentative value at the argument nodes' own values; the commit
// engine takes a function node as changed whenever it is evaluated, so a
// change inside the body reaches every call.
//
// NodeFunCall (kind scalar_fun_call): child #0 is a function node, the
// others its arguments, as many as the function has parameters. Its value
// is the function applied to the arguments' tentative values; inside a
// compiled body its step applies the nested compilation of the function,
// with the caller's frame as the enclosing one.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// The function node's body evaluated on args[0 .. count - 1] (bound to its
// parameters in order), outside any running call; NaN for a node that has
// no compiled body. `types` are the arguments' value types: for an external
// function leaf they pick each argument's tag (evaluateHostFunction); a
// lambda does not need them.
double evaluateExternalCall(Dag& dag, NodeIndex function, const double* args, const std::uint8_t* types,
                            std::uint32_t count);

class NodeFunction final : public NodeValue<double> {
public:
  // At least one child; a scalar last child; fun_arg nodes before it.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Nothing: a function is compiled on its own, and a reader that calls it
  // registers it as a function child.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // The tentative value of the body.
  double computeTValue(Dag& dag, NodeIndex node) override;
};

class NodeFunCall final : public NodeValue<double> {
public:
  // At least one child; child #0 a function node whose parameter count is
  // the number of arguments.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the nested function, each argument, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Records the arguments' value types, then the value.
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

  const std::vector<std::uint8_t>& argumentTypes() const noexcept { return argumentTypes_; }

private:
  std::vector<double> arguments_;           // scratch of computeTValue
  std::vector<std::uint8_t> argumentTypes_;  // the value type of each argument child
};

}  // namespace vorlan
