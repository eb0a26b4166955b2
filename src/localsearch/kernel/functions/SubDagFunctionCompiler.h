// The compilation of a sub-DAG into a CompiledSubDagFunction.
//
// A compiler walks the nodes of each output's share of the order, children
// first, checks each node's children (Node::checkChildren, KernelError) and
// asks its handler to register its step (Node::registerInSubDag). A handler's registration is beginStep with its
// callback; registerNode for each child it reads, in the order its
// callback expects them (registerFunctionChild for a function-valued
// child); then registerScalarOutput or registerCollectionOutput.
// Decisions, constants, fun_arg nodes and array nodes register nothing:
// readers resolve them as inputs.
//
// Resolving an input n (registerNode), first rule that applies:
// 1. n is a parameter of this compilation: a parameter slot, bound at call
//    time (until then it designates the context's unbound value);
// 2. n has an output slot in this compilation or an enclosing one: the
//    context's cell (scalar) or readable record of n;
// 3. n is an array node: the context's children-array record of n;
// 4. otherwise n is read from the Dag: the view its handler holds when the
//    handler holds a collection, else n's tentative value.
// A parameter of an enclosing function read inside a nested one falls
// under rule 2, 3 or 4, but its slot is listed under that parameter too,
// so binding the outer argument redirects it.
//
// A node of an output's share whose handler registers no step, and that
// is not one of the kinds above, cannot be computed inside a function:
// compile throws KernelError "Node <description> cannot be evaluated
// inside a function body." rather than let readers see the Dag's value.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {

class SubDagEvaluationContext;
class SubDagFunctionDefinition;

class SubDagFunctionCompiler {
public:
  // The body of a function node: its children but the last are the
  // parameters, the last is the one output; the order is the node's own
  // definition in the kernel model.
  SubDagFunctionCompiler(SubDagEvaluationContext& context, NodeIndex functionNode, SubDagFunctionCompiler* parent);
  // A definition: its parameters, order, root shares and outputs, copied.
  SubDagFunctionCompiler(SubDagEvaluationContext& context, const SubDagFunctionDefinition& definition);

  // Once per compiler.
  std::unique_ptr<CompiledSubDagFunction> compile();

  // --- Registration, from Node::registerInSubDag.
  void beginStep(NodeIndex node, SubDagStepCallback callback);
  void registerNode(NodeIndex node);
  void registerScalarOutput(NodeIndex node);
  void registerCollectionOutput(NodeIndex node);
  void registerFunctionChild(NodeIndex functionNode);

  const KernelDag& kernel() const noexcept;
  SubDagEvaluationContext& context() const noexcept { return *context_; }

private:
  bool isDefined(NodeIndex node) const noexcept;
  ValueSlot resolve(NodeIndex node, std::uint32_t slotIndex, bool isOutputCopy);
  void checkStepRegistered(NodeIndex node, std::uint32_t stepsBefore) const;

  SubDagFunctionCompiler* parent_;
  SubDagEvaluationContext* context_;
  std::vector<NodeIndex> order_;
  std::vector<NodeIndex> rootEnds_;
  std::vector<NodeIndex> outputs_;
  std::vector<NodeIndex> parameters_;
  // The parameters, sorted: a lookup per registered node costs a search, not
  // a scan (a floats repair's function takes every float as a parameter).
  std::vector<NodeIndex> sortedParameters_;
  std::unordered_map<NodeIndex, std::vector<std::uint32_t>> parameterSlotIndices_;
  std::unordered_map<NodeIndex, std::vector<std::uint32_t>> parameterOutputIndices_;
  std::vector<NodeIndex> stepNodes_;
  std::vector<ValueSlot> slots_;
  std::vector<std::uint32_t> stepSlotOffsets_;
  std::vector<SubDagStepCallback> stepCallbacks_;
  std::vector<std::uint32_t> stepBoundaries_;
  std::vector<ValueSlot> outputSlots_;
  std::vector<std::unique_ptr<CompiledSubDagFunction>> nested_;
  std::unordered_set<NodeIndex> definedNodes_;
  bool compiled_ = false;
};

}  // namespace vorlan
