/*
 * Resolves what a node is worth to the code now running inside nested function calls. Both lookups
 * walk the frame chain outwards with the same step scan, and the nearest finished step wins. They
 * differ in the part of the slot they read and in the Dag read they fall back on.
 */
#include "localsearch/kernel/evaluation/EvaluationFrame.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {

namespace {

// The result slot of the first finished step of the frame's call that
// computes `node`; null when none does.
const ValueSlot* findInFrame(const EvaluationFrame& frame, NodeIndex node) noexcept {
  const CompiledSubDagFunction& f = *frame.function;
  // kNotStarted is the largest uint32, so it must become 0 before it bounds the loop.
  const std::uint32_t finished = frame.step == EvaluationFrame::kNotStarted ? 0 : frame.step;
  for (std::uint32_t i = 0; i < finished; ++i) {
    if (f.stepNode(i) == node) return &f.stepResult(i);
  }
  return nullptr;
}

}  // namespace

double EvaluationFrame::scalarValue(const EvaluationFrame* frame, NodeIndex node) noexcept {
  // Trails the loop variable, which is null at the end, so the outermost frame's Dag stays
  // reachable.
  const EvaluationFrame* last = frame;
  for (const EvaluationFrame* f = frame; f != nullptr; f = f->parent) {
    if (const ValueSlot* slot = findInFrame(*f, node)) return slot->scalar();
    last = f;
  }
  return last->dag->tValue(node);
}

const CollectionDataBase* EvaluationFrame::collectionValue(const EvaluationFrame* frame, NodeIndex node) noexcept {
  const EvaluationFrame* last = frame;
  for (const EvaluationFrame* f = frame; f != nullptr; f = f->parent) {
    if (const ValueSlot* slot = findInFrame(*f, node)) return slot->collection();
    last = f;
  }
  return collectionViewOf(*last->dag, node);
}

}  // namespace vorlan
