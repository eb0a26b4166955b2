/*
 * Turns a definition, or a function node of the model, into a CompiledSubDagFunction by letting
 * each node's handler register its step, inputs first and output last. Every registered node goes
 * through resolve, which picks the address the step will read: an unbound parameter cell, a cell
 * of the evaluation context, or the Dag's own value. Nested functions are compiled on the way by
 * child compilers that look up through parent_ for what the enclosing functions define. Slots are
 * tracked by index while the arrays grow, and compile converts the indexes to pointers once the
 * arrays are final.
 */
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr std::uint8_t kFunctionValue = static_cast<std::uint8_t>(NodeValueType::Function);

// Kinds that have no step by design: their value comes from outside the
// function (decisions, constants, arguments) or is read through the frame
// (arrays).
bool needsNoStep(NodeKind k) noexcept {
  // A kind not listed here must register a step, or checkStepRegistered rejects the function when
  // it is compiled.
  switch (k) {
    case kind::kBoolean: case kind::kInteger: case kind::kFloat: case kind::kList: case kind::kSet:
    case kind::kInterval: case kind::kConstant: case kind::kFunArg: case kind::kArrayFunArg: case kind::kArray:
    case kind::kConstArray: case kind::kCompactArray: case kind::kFunction: case kind::kArrayFunction:
    case kind::kIntervalFunction:
    case kind::kCollectionFamily:  // the family queries read its members
    case kind::kIntervalArray:     // at_interval reads its members through the frame
      return true;
    default:
      return false;
  }
}

bool isListed(const std::vector<NodeIndex>& sorted, NodeIndex n) noexcept {
  return std::binary_search(sorted.begin(), sorted.end(), n);
}

std::vector<NodeIndex> sortedCopy(const std::vector<NodeIndex>& v) {
  std::vector<NodeIndex> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Every slot and output copy standing for `node` in the function and its
// nested functions, recursively.
void collectSlotsOf(CompiledSubDagFunction& f, NodeIndex node, std::vector<ValueSlot*>& out);

}  // namespace

// The compiled function's fields are filled here; the helper above walks
// them through this accessor.
struct CompiledFunctionAccess {
  static void collect(CompiledSubDagFunction& f, NodeIndex node, std::vector<ValueSlot*>& out) {
    for (ValueSlot& s : f.slots_) {
      // The slot of a function child holds a nested compiled function, not a value, so binding an
      // argument must not overwrite it.
      if (s.node == node && s.valueKind != kFunctionValue) out.push_back(&s);
    }
    for (ValueSlot& s : f.outputSlots_) {
      if (s.node == node && s.valueKind != kFunctionValue) out.push_back(&s);
    }
    for (auto& nested : f.nested_) collect(*nested, node, out);
  }
};

namespace {

// The accessor lies outside the unnamed namespace because the class befriends
// vorlan::CompiledFunctionAccess; this wrapper lets the code below use it.
void collectSlotsOf(CompiledSubDagFunction& f, NodeIndex node, std::vector<ValueSlot*>& out) {
  CompiledFunctionAccess::collect(f, node, out);
}

}  // namespace

SubDagFunctionCompiler::SubDagFunctionCompiler(SubDagEvaluationContext& context, NodeIndex functionNode,
                                               SubDagFunctionCompiler* parent)
    : parent_(parent), context_(&context) {
  const KernelDag& k = context.kernel();
  const SubDagFunctionDefinition* definition = k.functionDefinition(functionNode);
  if (definition == nullptr) throw KernelError("Node " + k.describeNode(functionNode) + " must be a function.");
  const std::span<const NodeIndex> row = k.childrenOf(functionNode);
  if (!row.empty()) {
    // The children of a function node are its arguments followed by its body: x, y, body gives
    // parameters x and y and the single output body.
    parameters_.assign(row.begin(), row.end() - 1);
    outputs_.push_back(row.back());
  }
  sortedParameters_ = sortedCopy(parameters_);
  order_ = definition->order;
  // The whole order forms the share of that one output.
  rootEnds_.push_back(static_cast<NodeIndex>(order_.size()));
}

// Several outputs are possible here, each with its share of the order. sortedParameters_ is built
// from the member parameters_, so it relies on being declared after it.
SubDagFunctionCompiler::SubDagFunctionCompiler(SubDagEvaluationContext& context,
                                               const SubDagFunctionDefinition& definition)
    : parent_(nullptr),
      context_(&context),
      order_(definition.order),
      rootEnds_(definition.rootEnds),
      outputs_(definition.outputs.empty() ? definition.roots : definition.outputs),
      parameters_(definition.parameters),
      sortedParameters_(sortedCopy(parameters_)) {}

const KernelDag& SubDagFunctionCompiler::kernel() const noexcept { return context_->kernel(); }

// Also searches the enclosing compilers, because a nested body may read a node that an enclosing
// function has computed. A node counts only once its output is registered, which is why steps are
// compiled children first.
bool SubDagFunctionCompiler::isDefined(NodeIndex node) const noexcept {
  for (const SubDagFunctionCompiler* c = this; c != nullptr; c = c->parent_) {
    if (c->definedNodes_.count(node) != 0) return true;
  }
  return false;
}

// The order of the cases matters: the function's own parameters win over everything else, then
// nodes computed here or in an enclosing function, and only a node that matches no case is read
// from the Dag.
ValueSlot SubDagFunctionCompiler::resolve(NodeIndex node, std::uint32_t slotIndex, bool isOutputCopy) {
  const KernelDag& k = kernel();
  const bool scalar = k.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar);
  const auto unbound = [&] {
    void* value = scalar ? static_cast<void*>(context_->unboundScalar())
                         : const_cast<CollectionDataBase*>(context_->unboundCollection());
    return ValueSlot{value, k.valueClass[node], k.valueType[node], node};
  };
  if (isListed(sortedParameters_, node)) {
    (isOutputCopy ? parameterOutputIndices_ : parameterSlotIndices_)[node].push_back(slotIndex);
    return unbound();
  }
  if (isDefined(node)) return scalar ? context_->scalarRef(node) : context_->collectionRef(node);
  if (k.kind[node] == kind::kArray) return context_->collectionRef(node);
  // Nothing is recorded for such a slot; the enclosing compile finds it afterwards by its node,
  // through collectSlotsOf.
  for (const SubDagFunctionCompiler* c = parent_; c != nullptr; c = c->parent_) {
    if (isListed(c->sortedParameters_, node)) return unbound();  // bound with the enclosing call's arguments
  }
  Dag& dag = context_->dag();
  const Node* handler = dag.handlerOrNull(node);
  if (handler != nullptr && (handler->holdsNumbers() || handler->holdsNodeIds() || handler->holdsVectors())) {
    return ValueSlot{const_cast<CollectionDataBase*>(collectionViewOf(dag, node)), k.valueClass[node],
                     k.valueType[node], node};
  }
  // The slot points at the Dag's live cell, so evaluation reads the value held there at that time
  // without a new compilation.
  return ValueSlot{&dag.values(node).tValue, k.valueClass[node], k.valueType[node], node};
}

void SubDagFunctionCompiler::beginStep(NodeIndex node, SubDagStepCallback callback) {
  // Marks where the step's slots begin, so this must run before any slot of the step is
  // registered.
  stepSlotOffsets_.push_back(static_cast<std::uint32_t>(slots_.size()));
  stepNodes_.push_back(node);
  stepCallbacks_.push_back(callback);
}

void SubDagFunctionCompiler::registerNode(NodeIndex node) {
  // The current size is the index the new slot is about to take.
  slots_.push_back(resolve(node, static_cast<std::uint32_t>(slots_.size()), false));
}

void SubDagFunctionCompiler::registerScalarOutput(NodeIndex node) {
  // From here on, later steps and nested functions that read the node resolve to the context's
  // cell instead of the Dag's value. The output must be registered after the inputs, since
  // stepResult takes the last slot of the step.
  definedNodes_.insert(node);
  const bool scalar = kernel().valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar);
  slots_.push_back(scalar ? context_->scalarRef(node) : context_->collectionRef(node));
}

void SubDagFunctionCompiler::registerCollectionOutput(NodeIndex node) {
  // The node must be marked before registerNode, which then resolves it to the context's record.
  // The step thus ends with two slots: the storage it fills, then the readable value that
  // stepResult expects.
  definedNodes_.insert(node);
  slots_.push_back(context_->outputRef(node));
  registerNode(node);
}

void SubDagFunctionCompiler::registerFunctionChild(NodeIndex functionNode) {
  SubDagFunctionCompiler nestedCompiler(*context_, functionNode, this);
  nested_.push_back(nestedCompiler.compile());
  // The nested function is held by unique_ptr, so this address stays valid when nested_ grows.
  slots_.push_back(ValueSlot{nested_.back().get(), kFunctionValue, 0, functionNode});
}

void SubDagFunctionCompiler::checkStepRegistered(NodeIndex node, std::uint32_t stepsBefore) const {
  if (stepNodes_.size() > stepsBefore || needsNoStep(kernel().kind[node])) return;
  throw KernelError("Node " + kernel().describeNode(node) + " cannot be evaluated inside a function body.");
}

std::unique_ptr<CompiledSubDagFunction> SubDagFunctionCompiler::compile() {
  // The lists are moved into the result below, so a second run would have nothing to work on.
  if (compiled_) throw KernelError("A sub-DAG function compiler compiles once.");
  compiled_ = true;
  const KernelDag& k = kernel();
  // Parameters come first and take one slot each, so slot i belongs to parameter i.
  for (NodeIndex p : parameters_) {
    beginStep(p, nullptr);
    registerNode(p);
  }
  stepBoundaries_.push_back(static_cast<std::uint32_t>(stepNodes_.size()));
  Dag& dag = context_->dag();
  for (std::uint32_t out = 0; out < outputs_.size(); ++out) {
    // An output beyond the roots gets no steps, only a slot and a repeated boundary. With two
    // parameters, three steps for output 0 and an extra output 1, the boundaries are 2, 5, 5.
    if (out < rootEnds_.size()) {
      const std::uint32_t begin = out == 0 ? 0 : rootEnds_[out - 1];
      for (std::uint32_t i = begin; i < rootEnds_[out]; ++i) {
        const NodeIndex n = order_[i];
        const auto before = static_cast<std::uint32_t>(stepNodes_.size());
        Node* handler = dag.handlerOrNull(n);
        if (handler == nullptr) {
          throw KernelError("Node " + k.describeNode(n) + " cannot be evaluated inside a function body.");
        }
        // Registration reads the children as the checks accept them.
        handler->checkChildren(dag, n);
        handler->registerInSubDag(k, n, *this);
        checkStepRegistered(n, before);
      }
    }
    // Resolved after the steps of its share, so that an output computed there designates the
    // context's cell; any earlier it would resolve as an outside node.
    outputSlots_.push_back(resolve(outputs_[out], static_cast<std::uint32_t>(outputSlots_.size()), true));
    stepBoundaries_.push_back(static_cast<std::uint32_t>(stepNodes_.size()));
  }

  // The constructor is private and make_unique is not a friend, hence the plain new.
  std::unique_ptr<CompiledSubDagFunction> f(new CompiledSubDagFunction(*context_));
  f->parameterCount_ = static_cast<std::uint32_t>(parameters_.size());
  f->outputCount_ = static_cast<std::uint32_t>(outputs_.size());
  f->stepNodes_ = std::move(stepNodes_);
  f->slots_ = std::move(slots_);
  f->stepCallbacks_ = std::move(stepCallbacks_);
  f->stepBoundaries_ = std::move(stepBoundaries_);
  f->outputSlots_ = std::move(outputSlots_);
  f->nested_ = std::move(nested_);
  f->stepData_.reserve(f->stepNodes_.size() + 1);
  // Pointers are taken only now that slots_ has its final size; adding a slot later could leave
  // them dangling. With offsets 0, 1, 2 and five slots, step 2 covers slots 2 to 4.
  for (std::uint32_t offset : stepSlotOffsets_) f->stepData_.push_back(f->slots_.data() + offset);
  // The end entry gives the last step an upper bound, which stepResult needs: in that example
  // stepData(3)[-1] is slot 4.
  f->stepData_.push_back(f->slots_.data() + f->slots_.size());

  f->parameterSlots_.resize(parameters_.size());
  for (std::uint32_t i = 0; i < parameters_.size(); ++i) {
    const NodeIndex p = parameters_[i];
    std::vector<ValueSlot*>& list = f->parameterSlots_[i];
    for (std::uint32_t index : parameterSlotIndices_[p]) list.push_back(&f->slots_[index]);
    for (std::uint32_t index : parameterOutputIndices_[p]) list.push_back(&f->outputSlots_[index]);
    // Nested slots that stand for this parameter join the list, so one binding reaches every
    // depth.
    for (auto& nested : f->nested_) collectSlotsOf(*nested, p, list);
  }
  return f;
}

}  // namespace vorlan
