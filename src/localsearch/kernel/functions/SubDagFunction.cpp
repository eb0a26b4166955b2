/*
 * Runs compiled functions: parameters are bound by pointing slots at caller memory, then the steps
 * of one output run in order and its slot is read. Each evaluation builds a frame on the stack and
 * makes it the context's current one, because children arrays find their values through that
 * frame. Results are copied out before the frame is dropped, since the next run overwrites the
 * shared storage.
 */
#include "localsearch/kernel/functions/SubDagFunction.h"

#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// Makes `frame` the context's current frame for the life of the scope, and
// restores the previous one afterwards, also when a step throws.
class CurrentFrameScope {
public:
  // The previous frame is saved before the switch. In a nested call it is the caller's frame,
  // which becomes current again when the callee returns.
  CurrentFrameScope(SubDagEvaluationContext& context, EvaluationFrame& frame) noexcept
      : context_(context), saved_(context.currentFrame()) {
    context.setCurrentFrame(&frame);
  }
  ~CurrentFrameScope() { context_.setCurrentFrame(saved_); }
  CurrentFrameScope(const CurrentFrameScope&) = delete;
  CurrentFrameScope& operator=(const CurrentFrameScope&) = delete;

private:
  SubDagEvaluationContext& context_;
  EvaluationFrame* saved_;
};

EvaluationFrame frameFor(CompiledSubDagFunction& f, EvaluationFrame* parent) noexcept {
  SubDagEvaluationContext& context = f.context();
  // The step starts as not started, and runSteps sets it before each callback.
  return EvaluationFrame{&context.dag(), &context.kernel(), parent, &context, &f, EvaluationFrame::kNotStarted};
}

// An alias designates its target; an empty alias designates nothing.
const CollectionDataBase* followAliases(const CollectionDataBase* view) noexcept {
  // A target may itself be an alias, so the walk goes on until it meets another representation or
  // null. The element type decides the cast, because each record type has its own aliasFields.
  while (view != nullptr && view->representation() == CollectionRepresentation::Alias) {
    const AliasFields& alias = view->elementType() == CollectionElementType::Numbers
                                   ? static_cast<const CollectionData<double>*>(view)->aliasFields()
                               : view->elementType() == CollectionElementType::NodeIds
                                   ? static_cast<const CollectionData<NodeId>*>(view)->aliasFields()
                                   : static_cast<const CollectionData<UndefinableVector<double>>*>(view)->aliasFields();
    view = *alias.tentativeTarget;
  }
  return view;
}

}  // namespace

void CompiledSubDagFunction::bindArgument(std::uint32_t i, const void* value) noexcept {
  // One parameter may be read by several steps, each with its own slot, so all of them are
  // redirected. Only the address is stored.
  for (ValueSlot* slot : parameterSlots_[i]) slot->value = const_cast<void*>(value);
}

void CompiledSubDagFunction::bindArguments(const double* args, std::uint32_t count) noexcept {
  // Extra arguments are ignored and missing ones leave their slots as they were. With three
  // parameters and a count of 2, the third keeps its earlier binding.
  for (std::uint32_t i = 0; i < count && i < parameterCount_; ++i) bindArgument(i, args + i);
}

void CompiledSubDagFunction::runSteps(EvaluationFrame& frame, std::uint32_t k) {
  // Output k owns the steps from boundary k up to, but not including, boundary k + 1. With
  // boundaries 0, 3, 5, output 1 runs steps 3 and 4, and the frame ends at step 5.
  const std::uint32_t end = stepBoundaries_[k + 1];
  for (std::uint32_t s = stepBoundaries_[k]; s < end; ++s) {
    frame.step = s;
    stepCallbacks_[s](frame, stepNodes_[s], stepData_[s]);
  }
  // Every step of the output has finished: reads of the result through the
  // frame (an array's children) see all of them.
  frame.step = end;
}

double CompiledSubDagFunction::evaluate(std::uint32_t k, EvaluationFrame* parent) {
  EvaluationFrame frame = frameFor(*this, parent);
  CurrentFrameScope scope(*context_, frame);
  runSteps(frame, k);
  // The scalar is read into the return value before the scope restores the previous frame.
  return outputSlots_[k].scalar();
}

void CompiledSubDagFunction::evaluateArray(UndefinableVector<double>& result, EvaluationFrame* parent) {
  EvaluationFrame frame = frameFor(*this, parent);
  CurrentFrameScope scope(*context_, frame);
  runSteps(frame, 0);
  // The old contents are dropped only after the steps have run. An undefined result leaves the
  // vector empty with its flag set.
  result.values.clear();
  result.undefined = false;
  const CollectionDataBase* view = outputSlots_[0].collection();
  const CollectionData<double>* numbers = asNumberView(view);
  if (numbers == nullptr || numbers->isUndefined()) {
    result.undefined = true;
    return;
  }
  // This must happen while the scope is alive: a children array reads its elements through the
  // current frame.
  appendCollectionElements(*numbers, result.values);
}

IntervalCell CompiledSubDagFunction::evaluateInterval(EvaluationFrame* parent) {
  EvaluationFrame frame = frameFor(*this, parent);
  CurrentFrameScope scope(*context_, frame);
  runSteps(frame, 0);
  const CollectionData<double>* view = asNumberView(followAliases(outputSlots_[0].collection()));
  if (view == nullptr || view->isUndefined() || view->representation() != CollectionRepresentation::Range) {
    // A missing, undefined or non-range result becomes an interval that is present but has NaN
    // bounds, which keeps it distinct from an absent one.
    return IntervalCell{kNaN, kNaN, true};
  }
  const RangeFields& r = view->rangeFields();
  // The fields are copied by value, so the caller's interval does not change when the body runs
  // again.
  return IntervalCell{*r.tentativeStart, *r.tentativeEnd, *r.tentativePresent};
}

void appendCollectionElements(const CollectionDataBase& view, std::vector<double>& out) {
  const CollectionData<double>* numbers = asNumberView(followAliases(&view));
  // Elements are added after those already in out. An alias without a target, or a view that does
  // not hold numbers, adds nothing.
  if (numbers == nullptr) return;
  if (numbers->representation() == CollectionRepresentation::ChildrenArray) {
    const ChildrenArrayFields& fields = numbers->childrenArrayFields();
    const SubDagEvaluationContext& context = **fields.context;
    const EvaluationFrame* frame = context.currentFrame();
    for (NodeIndex child : context.kernel().childrenOf(fields.node)) {
      // Without a running frame the children are read from the Dag's tentative values, so the
      // function also works outside a compiled body.
      out.push_back(frame != nullptr ? EvaluationFrame::scalarValue(frame, child) : context.dag().tValue(child));
    }
    return;
  }
  numbers->forEachTentative([&out](double x) { out.push_back(x); });
}

}  // namespace vorlan
