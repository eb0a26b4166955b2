/*
 * Keeps an argument node passive: no compiled step is registered and nothing is initialised, while
 * computeTValue reads back the tentative value already stored in the dag, so an evaluation cannot
 * overwrite a binding.
 */
#include "localsearch/kernel/functions/NodeFunArg.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

void NodeFunArg::checkChildren(const Dag& dag, NodeIndex node) const { checkNoChildren(dag, node); }

bool NodeFunArg::isCorrectlyCommitted(Dag&, NodeIndex) { return true; }

void NodeFunArg::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunArg::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeFunArg::init(Dag&, NodeIndex) {}

double NodeFunArg::computeTValue(Dag& dag, NodeIndex node) { return dag.tValue(node); }

}  // namespace vorlan
