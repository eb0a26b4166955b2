// The shared part of the cumul function expressions: the result function,
// the wake-up of the propagators built over the expression, and the active
// set whose exhaustion makes the internal function exactly known.
#include "scheduling/expressions/function/SFunctionExpr.h"

#include <limits>

#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace function_expr {

constexpr std::int64_t kResultLowest = std::numeric_limits<std::int64_t>::min() + 2;
constexpr std::int64_t kResultHighest = std::numeric_limits<std::int64_t>::max() - 1;

SFunctionVar* adoptFunctionResult(SFunctionVar* result, SExpr* expression) {
  result->definingExpr = expression;
  result->clearFlag(sflag::kDecision);
  return result;
}

// Propagators over an expression run only once the search has switched the
// global propagation on.
bool globalPropagationOn(const SModel& model) { return (model.options & SModel::kStrongPropagation) != 0; }

}  // namespace function_expr

SFunctionExpr::SFunctionExpr(SModel& model, std::size_t operandCount)
    : SExpr(model),
      result(function_expr::adoptFunctionResult(
          model.createFunctionVar(function_expr::kResultLowest, function_expr::kResultHighest, 2 * operandCount + 1),
          this)),
      operandCount(static_cast<std::uint32_t>(operandCount)) {}

SFunctionExpr::~SFunctionExpr() = default;

SVar* SFunctionExpr::resultVar() const { return result; }

void SFunctionExpr::finishConstruction() {
  active.reset(operandCount);
  active.setTop(operandCount);
}

SIntRange SFunctionExpr::initialLevelRange() const { return SIntRange{kSMinusInf, kSPlusInf}; }

SIntRange SFunctionExpr::finalLevelRange() const { return SIntRange{kSMinusInf, kSPlusInf}; }

void SFunctionExpr::addDependentPropagator(SConstraint* p) {
  dependents.push_back(p);
  if (function_expr::globalPropagationOn(*model) && model->isClosed()) p->delayedPropagation();
}

void SFunctionExpr::wakeDependents() {
  if (!function_expr::globalPropagationOn(*model)) return;
  bool queued = false;
  for (SConstraint* p : dependents) {
    if (p->hasFlag(sflag::kQueued)) continue;
    const int bucket = p->priorityBucket();
    if (bucket > model->topBucket) model->topBucket = bucket;
    model->buckets[static_cast<std::size_t>(bucket)].push_back(p);
    p->setFlag(sflag::kQueued);
    queued = true;
  }
  // A suspended model (attach, restore) starts no fix-point of its own.
  if (queued && !model->isPropagating() && !model->isSuspended()) model->propagate();
}

void SFunctionExpr::deactivateOperand(std::uint32_t i) {
  if (internal == nullptr || !internal->needsFixing() || !active.contains(i)) return;
  active.remove(i);
  if (active.top() == 0) fixInternalProfile();
}

bool SFunctionExpr::fixInternalProfile(std::uint32_t unsettled) {
  if (internal == nullptr || !internal->needsFixing() || unsettled != 0) return false;
  // A queued variable still has narrowings to merge, unless it is the one
  // notifying now (its merges are done before its listeners run).
  if (internal->hasFlag(sflag::kQueued) && !internal->isNotifying()) return false;
  internal->upper.copyFrom(internal->lower);
  return true;
}

std::string SFunctionExpr::printSum(const std::string& operandList, bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = sum([" + operandList + "])";
}

}  // namespace vorlan
