// The failability questions of the bound calculation. The node questions
// use the local rule by kind; the engines that search through nested `if`
// nodes and the difference graph are not written yet, and until they are
// each engine question answers "may fail" wherever a proof would be needed,
// so no failable flag is ever cleared without one. The one engine case
// decided here needs no search: an `if` whose condition cannot fail and is
// fixed evaluates exactly its chosen branch.
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/LocalFailability.h"

namespace vorlan {

void notifyInferenceIncomplete(FailabilityContext& inference) {
  auto& listeners = inference.failabilityListeners();
  for (std::size_t k = 0; k < listeners.size(); ++k) listeners[k]->onInferenceIncomplete();
}

// --- Node questions ---

bool PNode::inferFailability() const { return inferFailabilityByKind(*this); }

// Flags only ever go from failable to not failable during the bound
// calculation, so a flag that an engine cleared is never set again here.
bool PNode::updateFailableByKind() const { return isFailable() && !inferFailabilityByKind(*this) && setFailable(false); }

// Answers "may fail" for every flagged node; no engine is consulted.
bool PNode::computeFailable(FailabilityInferenceContext* /*context*/) const { return isFailable(); }

bool PNode::refreshFailability(FailabilityInferenceContext* context) const {
  if (!isFailable()) return false;
  return setFailable(computeFailable(context));
}

// --- Engines ---

// Decides only the fixed condition; every other `if` answers "may fail"
// (the search through the nested `if` nodes is not written yet).
bool IfFailableEngine::isFailable(FailabilityInferenceContext& context, PNode node) {
  if (node.type() != kind::kIf || node.operandCount() != 3 || !context.hasIfCredit()) return true;
  ++context.ifCreditUsed;
  const PNode condition = node.operand(0);
  if (condition.isFailable()) return true;
  const DoubleInterval c = condition.getBounds();
  if (c.lo == 1 && c.hi == 1) return node.operand(1).isFailable();
  if (c.lo == 0 && c.hi == 0) return node.operand(2).isFailable();
  return true;
}

// Answers "may fail" for every access: the flag stays.
void AtFailableEngine::refineAt(PNode /*node*/) {}

}  // namespace vorlan
