// Handlers of functions that take or return arrays.
//
// NodeArrayFunction (kind array_function): a function whose body, its last
// child, is a one-dimensional numeric array; the children before it are
// its parameters, fun_arg (a number) or array_fun_arg (an array) nodes.
// It holds no value: the nodes that call it (array_fun_call,
// array_fun_array) run its compiled body, kept by the Dag's sub-DAG
// evaluation context.
//
// NodeFunArgArray (kind array_fun_arg): an array parameter. Its view reads
// a vector that stays empty in the Dag: calls bind the compiled body's
// parameter slots to their own arrays instead.
//
// NodeArrayFunCall (kind array_fun_call): child #0 an array function, the
// others its arguments, one per parameter; its value is the array the
// function returns for the arguments' tentative values, recomputed whole
// at each evaluation. An undefined result leaves the array empty and
// undefined.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/arrays/NodeResizableArray.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

class NodeArrayFunction final : public NodeSetAnyType {
public:
  // Throws KernelError: no child; a last child that is not a 1D numeric
  // array; a parameter that is neither a fun_arg nor an array_fun_arg.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Nothing: readers compile the body as a function child.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

class NodeFunArgArray final : public NodeIndexable<double> {
public:
  // An argument has no children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Binds the view to the node's vector.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

private:
  UndefinableVector<double> value_;
};

class NodeArrayFunCall final : public NodeResizableArray<double> {
public:
  // Throws KernelError, first failing check first: no child; child #0 not
  // an array function; a number of arguments other than the function's
  // parameters; an argument of a fun_arg parameter that is not a scalar,
  // of an array_fun_arg parameter that is not a 1D numeric array.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Step: nested function, each argument, then the node's vector.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Sizes the arguments, evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

private:
  std::vector<double> arguments_;
  UndefinableVector<double> result_;
};

}  // namespace vorlan
