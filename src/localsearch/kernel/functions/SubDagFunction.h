// A compiled sub-DAG function: the nodes of a function body (or of any
// piece of the model given by a definition) as a flat list of evaluation
// steps, one per computed node, each a callback with a small array of value
// slots.
//
// Every input of a step is resolved to a pointer when the function is
// compiled, so evaluation looks nothing up: it runs the steps of one output
// in order and reads the output's slot. Arguments are bound by writing
// their addresses into the parameter slots; until then a scalar parameter
// slot designates a shared NaN cell and a collection parameter slot a
// shared undefined collection, so an unbound parameter reads as undefined.
//
// Layout: the first parameterCount() steps are one pseudo-step per
// parameter (no callback, one slot: the parameter's). The slots of all
// steps lie in one array in step order; the last slot of every step
// designates the value of the step's own node, which the frame lookup
// (EvaluationFrame) relies on. The output slots are kept apart from the
// step slots, so that an output naming a parameter or an outside node never
// joins the slots of the step before it.
//
// Evaluation allocates nothing (evaluateArray grows only the caller's
// vector) and runs on the thread that owns the Dag.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

class CollectionDataBase;
class CompiledSubDagFunction;
class SubDagEvaluationContext;
struct EvaluationFrame;

// One input or output of a step. `value` designates an 8-byte double for a
// scalar node; for the other value kinds the node's CollectionData record,
// except in the output slot of a collection-valued step, which designates
// the storage the step fills; a CompiledSubDagFunction for a
// function-valued child.
struct ValueSlot {
  void* value = nullptr;
  std::uint8_t valueKind = 0;   // 0 scalar, 1 array, 2 list, 3 set, 4 interval, 5 function
  std::uint8_t numberType = 0;  // 0 boolean, 1 integer, 2 float
  NodeIndex node = 0;

  double scalar() const noexcept { return *static_cast<const double*>(value); }
  double& scalarCell() const noexcept { return *static_cast<double*>(value); }
  const CollectionDataBase* collection() const noexcept { return static_cast<const CollectionDataBase*>(value); }
  CompiledSubDagFunction* function() const noexcept { return static_cast<CompiledSubDagFunction*>(value); }
};

// The step of one node: reads its inputs through the slots' pointers in
// the order it registered them and writes the node's value through its
// output slot.
using SubDagStepCallback = void (*)(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);

// The value of an interval node inside a function: [start, end) and its
// presence. A new cell reads as the present interval [0, 0).
struct IntervalCell {
  double start = 0.0;
  double end = 0.0;
  bool present = true;
};

class CompiledSubDagFunction {
public:
  static constexpr std::uint32_t kNoStep = ~std::uint32_t{0};

  SubDagEvaluationContext& context() const noexcept { return *context_; }
  std::uint32_t parameterCount() const noexcept { return parameterCount_; }
  std::uint32_t outputCount() const noexcept { return outputCount_; }
  std::uint32_t slotCount() const noexcept { return static_cast<std::uint32_t>(slots_.size()); }
  std::uint32_t nestedCount() const noexcept { return static_cast<std::uint32_t>(nested_.size()); }
  std::uint32_t stepCount() const noexcept { return static_cast<std::uint32_t>(stepNodes_.size()); }

  NodeIndex stepNode(std::uint32_t step) const noexcept { return stepNodes_[step]; }
  // The first slot of the step; the slots of step s end at stepData(s + 1).
  ValueSlot* stepData(std::uint32_t step) const noexcept { return stepData_[step]; }
  // The slot that designates the value of the step's own node.
  const ValueSlot& stepResult(std::uint32_t step) const noexcept { return stepData_[step + 1][-1]; }
  bool hasCallback(std::uint32_t step) const noexcept { return stepCallbacks_[step] != nullptr; }
  // Output k runs the steps [stepBoundary(k), stepBoundary(k + 1)).
  std::uint32_t stepBoundary(std::uint32_t k) const noexcept { return stepBoundaries_[k]; }
  const ValueSlot& outputSlot(std::uint32_t k) const noexcept { return outputSlots_[k]; }
  // Every slot standing for parameter i, here and in the nested functions.
  const std::vector<ValueSlot*>& parameterSlots(std::uint32_t i) const noexcept { return parameterSlots_[i]; }
  const CompiledSubDagFunction& nested(std::uint32_t i) const noexcept { return *nested_[i]; }

  // Binds parameter i to the value at `value` (a double for a scalar
  // parameter, a CollectionData record for a collection one): every slot
  // listed for it designates that value until it is bound again.
  void bindArgument(std::uint32_t i, const void* value) noexcept;
  // Binds parameters 0 .. count - 1 to args[0 .. count - 1]; the others
  // keep their binding. args must stay alive while the function runs.
  void bindArguments(const double* args, std::uint32_t count) noexcept;

  // Runs output k and returns its value. `parent` is the frame of the
  // enclosing call, null for a call from outside any function.
  double evaluate(std::uint32_t k, EvaluationFrame* parent);
  // Runs output 0 and fills `result` with the elements of its collection
  // value: empty with the flag set when that value is undefined.
  void evaluateArray(UndefinableVector<double>& result, EvaluationFrame* parent);
  // Runs output 0 and returns its interval: (NaN, NaN, present) when the
  // value is undefined.
  IntervalCell evaluateInterval(EvaluationFrame* parent);

private:
  friend class SubDagFunctionCompiler;
  friend struct CompiledFunctionAccess;
  explicit CompiledSubDagFunction(SubDagEvaluationContext& context) noexcept : context_(&context) {}
  void runSteps(EvaluationFrame& frame, std::uint32_t k);

  SubDagEvaluationContext* context_;
  std::uint32_t parameterCount_ = 0;
  std::uint32_t outputCount_ = 0;
  std::vector<NodeIndex> stepNodes_;
  std::vector<ValueSlot> slots_;
  std::vector<ValueSlot*> stepData_;  // one entry per step, then the end of the slots
  std::vector<SubDagStepCallback> stepCallbacks_;
  std::vector<std::uint32_t> stepBoundaries_;  // outputCount_ + 1 entries
  std::vector<ValueSlot> outputSlots_;
  std::vector<std::vector<ValueSlot*>> parameterSlots_;
  std::vector<std::unique_ptr<CompiledSubDagFunction>> nested_;
};

// Appends the elements of a collection value, as doubles, to `out` (the
// flattening of function results): integers in the value space become
// doubles with NaN and the infinities for the reserved codes; a children
// array reads its node's children through the current frame of the
// context it names (the Dag's tentative values when no call runs); an
// alias is followed to its target, and an empty alias appends nothing.
void appendCollectionElements(const CollectionDataBase& view, std::vector<double>& out);

}  // namespace vorlan
