// The array-access check of the failability refinement: an access cannot
// read outside its array when its index is at least 0 and the difference
// graph proves it below the array's size.
#include "presolve/AtGraph.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

void AtFailableEngine::refineAt(PNode node) {
  if (!node.isFailable() || !isIndexingKind(node.type()) || node.operandCount() > 2 || node.operandCount() < 2) return;
  const PNode array = node.operand(0);
  const PNode index = node.operand(1);
  if (array.isFailable() || index.isFailable()) return;
  const DoubleInterval i = index.getBounds();
  if (!(i.lo <= i.hi) || !(i.lo >= 0)) return;
  if (array.hasUnknownArrayProperty()) return;

  AtGraph& graph = *atGraph_;
  FailabilityInferenceContext& context = *context_;
  bool proven = false;
  if (context.hasAtCredit() && graph.isCommitted()) {
    // The check runs on the graph with the relations of every enclosing
    // argument frame added, then returns it to its committed state.
    const std::int64_t before = graph.updateCount();
    for (const AtGraph::ConstraintList& frame : context.atFrames) graph.addConstraintList(frame);
    if (graph.nodeCount() > 0) (void)graph.propagate();
    graph.addToUpdateCount(graph.committedSize());
    proven = graph.isLess(index, array);
    graph.restore();
    context.atCreditUsed += graph.updateCount() - before;
  } else if (context.hasAtCredit()) {
    // A graph never committed cannot be restored: it is only asked.
    proven = graph.isLess(index, array);
  } else {
    proven = graph.isLess(index, array);
    if (!proven && context.inference != nullptr) notifyInferenceIncomplete(*context.inference);
  }
  if (proven) node.setFailable(false);
}

}  // namespace vorlan
