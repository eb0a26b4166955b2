#include "localsearch/kernel/scalar/NodeConstant.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

void NodeConstant::checkChildren(const Dag& dag, NodeIndex node) const { checkNoChildren(dag, node); }

void NodeConstant::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// A constant needs no evaluation step: its value pair is set at init.
void NodeConstant::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeConstant::init(Dag& dag, NodeIndex node) {
  const double v = dag.kernel().extraAsDouble(node);
  dag.values(node) = ValuePair{v, v};
}

double NodeConstant::computeTValue(Dag& dag, NodeIndex node) { return dag.kernel().extraAsDouble(node); }

}  // namespace vorlan
