/*
 * Owns the storage that compiled function bodies write to, and the compiled bodies themselves. A
 * node's kind selects a storage family, which decides both the record that readers see and the
 * field that the node's step fills. Compiled functions keep raw pointers into this storage, so
 * cells are created once and never move or get replaced. Function nodes are compiled together into
 * a table indexed by position, while other definitions are compiled on demand and cached by hash.
 */
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"

#include <cstdint>
#include <limits>

#include "core/Errors.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The storage families of the body nodes of a collection kind.
enum class Family : std::uint8_t { None, Children, Vector, Vectors, Interval, Alias, NodeIdAlias, Elements };

Family familyOf(const KernelDag& k, NodeIndex node) noexcept {
  // The value class is tested before the kind, so a node with an interval value gets interval
  // storage even if its kind is listed below.
  if (k.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Interval)) return Family::Interval;
  switch (k.kind[node]) {
    case kind::kArray: return Family::Children;
    case kind::kArrayFunArg: case kind::kFunArray: case kind::kPureFunArray: case kind::kArrayFunCall:
    case kind::kArrayExternalEval: case kind::kSort: case kind::kIntCumul: case kind::kIntervalCumul:
    case kind::kStepCumul: case kind::kFunDistinct: case kind::kDistinct: case kind::kIntersection:
    case kind::kUnion:
      return Family::Vector;
    case kind::kArrayFunArray: return Family::Vectors;
    case kind::kAtScalarArray: case kind::kAtList: case kind::kAtSet: return Family::Alias;
    case kind::kAtArrayOfArrays: case kind::kAtIntervalArray: return Family::NodeIdAlias;
    case kind::kAtFunArray: return Family::Elements;
    default: return Family::None;
  }
}

// Both states point at the same cell, so one write to the target changes what either of them
// reads.
AliasFields aliasOver(const CollectionDataBase* const* cell) noexcept {
  return AliasFields{cell, cell, std::numeric_limits<std::int64_t>::max(), true};
}

}  // namespace

// The storage of one collection body node: the record readers see, and
// behind it the one field its family uses.
struct SubDagEvaluationContext::NodeStorage {
  Family family = Family::None;
  // The record holds the addresses of the fields below, so a NodeStorage must stay at one address
  // once its record is built.
  std::unique_ptr<CollectionDataBase> record;
  UndefinableVector<double> vector;
  UndefinableVector<UndefinableVector<double>> vectors;
  IntervalCell interval;
  const CollectionDataBase* aliasTarget = nullptr;

  // What the node's own step writes.
  void* output() noexcept {
    // The alias families return the target itself, not the address of its cell. The result is
    // therefore a snapshot: it is null before the step has run, and a later change of target does
    // not show in it.
    switch (family) {
      case Family::Vector: case Family::Elements: return &vector;
      case Family::Vectors: return &vectors;
      case Family::Interval: return &interval;
      case Family::Alias: case Family::NodeIdAlias: return const_cast<CollectionDataBase*>(aliasTarget);
      default: return nullptr;
    }
  }
};

SubDagEvaluationContext::SubDagEvaluationContext(Dag& dag)
    : dag_(&dag), unboundScalar_(std::numeric_limits<double>::quiet_NaN()) {
  // unboundCollection_ reads this vector by address. The flag makes a parameter that is not yet
  // bound read as undefined instead of as an empty collection.
  unboundVector_.undefined = true;
  unboundCollection_ =
      std::make_unique<CollectionData<double>>(CollectionData<double>::ofVector(VectorFields<double>{&unboundVector_}));
}

SubDagEvaluationContext::~SubDagEvaluationContext() = default;

const KernelDag& SubDagEvaluationContext::kernel() const noexcept { return dag_->kernel(); }

const CollectionDataBase* SubDagEvaluationContext::unboundCollection() const noexcept {
  return unboundCollection_.get();
}

ValueSlot SubDagEvaluationContext::referenceTo(NodeIndex node, void* value) const noexcept {
  const KernelDag& k = kernel();
  return ValueSlot{value, k.valueClass[node], k.valueType[node], node};
}

ValueSlot SubDagEvaluationContext::scalarRef(NodeIndex node) {
  // Each cell has its own allocation, so the pointers already handed out stay valid as the map
  // grows. A second request for the same node returns the same cell and leaves its value alone.
  std::unique_ptr<double>& cell = scalarCells_[node];
  if (cell == nullptr) cell = std::make_unique<double>(0.0);
  return referenceTo(node, cell.get());
}

SubDagEvaluationContext::NodeStorage& SubDagEvaluationContext::storageOf(NodeIndex node) {
  auto it = storage_.find(node);
  if (it != storage_.end()) return *it->second;
  // Allocated on the heap before the record is built, because the record captures addresses inside
  // it. Moving the unique_ptr into the map later does not move the object.
  auto s = std::make_unique<NodeStorage>();
  s->family = familyOf(kernel(), node);
  switch (s->family) {
    case Family::None: break;
    case Family::Children:
      // This record owns no values. It keeps the node and the cell leading back to this context,
      // through which readers find the frame running at that moment.
      s->record = std::make_unique<CollectionData<double>>(
          CollectionData<double>::ofChildrenArray(ChildrenArrayFields{selfCell(), node}));
      break;
    case Family::Vector:
      s->record = std::make_unique<CollectionData<double>>(
          CollectionData<double>::ofVector(VectorFields<double>{&s->vector}));
      break;
    case Family::Vectors:
      s->record = std::make_unique<CollectionData<UndefinableVector<double>>>(
          CollectionData<UndefinableVector<double>>::ofVector(VectorFields<UndefinableVector<double>>{&s->vectors}));
      break;
    case Family::Interval: {
      IntervalCell& c = s->interval;
      // Each pair of equal pointers stands for the two states of one bound, which a frame does not
      // distinguish.
      s->record = std::make_unique<CollectionData<double>>(CollectionData<double>::ofRange(
          RangeFields{&c.start, &c.start, &c.end, &c.end, &c.present, &c.present}));
      break;
    }
    case Family::Alias:
      s->record = std::make_unique<CollectionData<double>>(CollectionData<double>::ofAlias(aliasOver(&s->aliasTarget)));
      break;
    case Family::NodeIdAlias:
      s->record = std::make_unique<CollectionData<NodeId>>(CollectionData<NodeId>::ofAlias(aliasOver(&s->aliasTarget)));
      break;
    case Family::Elements:
      s->record = std::make_unique<CollectionData<double>>(CollectionData<double>::ofUndefinableVectorPair(
          UndefinableVectorPairFields<double>{&s->vector, &s->vector}));
      break;
  }
  // Taken before the move below, which leaves s null.
  NodeStorage& result = *s;
  storage_.emplace(node, std::move(s));
  return result;
}

ValueSlot SubDagEvaluationContext::collectionRef(NodeIndex node) {
  // For a kind without storage the record is null, and the slot still carries the node's class and
  // type.
  return referenceTo(node, storageOf(node).record.get());
}

ValueSlot SubDagEvaluationContext::outputRef(NodeIndex node) { return referenceTo(node, storageOf(node).output()); }

const CollectionDataBase*& SubDagEvaluationContext::aliasTarget(NodeIndex node) { return storageOf(node).aliasTarget; }

void SubDagEvaluationContext::compileFunctionBodies() {
  const KernelDag& k = kernel();
  std::uint32_t count = 0;
  for (NodeKind f : {kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction}) {
    // The table of counts may be shorter than the kind's value, so the index is checked first.
    if (f < k.nbNodesByKind.size()) count += k.nbNodesByKind[f];
  }
  if (count == 0) return;  // also a model not finalised: it has no categories
  const NodeCategory& functions = k.category(KernelCategory::Functions);
  // Clearing destroys the bodies of an earlier call, so pointers obtained from functionBody before
  // it are no longer valid. The resize fills the table with nulls, which functionBody returns for
  // a function not compiled yet.
  functionBodies_.clear();
  functionBodies_.resize(functions.count());
  for (std::uint32_t position = 0; position < functions.count(); ++position) {
    const NodeIndex function = functions.at(position);
    // Children are checked before compiling, so a malformed function raises its error before the
    // compiler walks its body. A kind without a handler skips the check.
    if (const Node* handler = dag_->handlerOrNull(function)) handler->checkChildren(*dag_, function);
    SubDagFunctionCompiler compiler(*this, function, nullptr);
    functionBodies_[position] = compiler.compile();
  }
}

CompiledSubDagFunction* SubDagEvaluationContext::functionBody(NodeIndex functionNode) const noexcept {
  const KernelDag& k = kernel();
  // The empty test comes first: it covers a model without functions or one not compiled yet, where
  // the category lookup must not be reached.
  if (functionBodies_.empty() || k.functionDefinition(functionNode) == nullptr) return nullptr;
  return functionBodies_[k.category(KernelCategory::Functions).indexOf(functionNode)].get();
}

CompiledSubDagFunction* SubDagEvaluationContext::bindArguments(NodeIndex functionNode, const double* args,
                                                               std::uint32_t count) {
  CompiledSubDagFunction* body = functionBody(functionNode);
  // The body keeps pointers into args, so the caller must evaluate it while args is alive.
  if (body != nullptr) body->bindArguments(args, count);
  return body;
}

CompiledSubDagFunction* SubDagEvaluationContext::getOrCompileSubDagFunction(const SubDagFunctionDefinition& definition) {
  std::vector<CacheEntry>& bucket = compiledCache_[definition.hash];
  for (const CacheEntry& entry : bucket) {
    // The hash only selects the bucket. Both lists are compared in full, so two definitions with
    // equal hashes get separate entries.
    if (entry.roots == definition.roots && entry.parameters == definition.parameters) return entry.function.get();
  }
  SubDagFunctionCompiler compiler(*this, definition);
  // Compiling comes before the insertion, so an exception adds no entry and leaves the count
  // unchanged.
  std::unique_ptr<CompiledSubDagFunction> compiled = compiler.compile();
  bucket.push_back(CacheEntry{definition.parameters, definition.roots, std::move(compiled)});
  ++cacheSize_;
  // The entry owns the function through a pointer, so the address returned here survives growth of
  // the bucket.
  return bucket.back().function.get();
}

CompiledSubDagFunction* SubDagEvaluationContext::tryCompileSubDagFunction(const SubDagFunctionDefinition& definition) {
  try {
    // Only KernelError becomes null; other exceptions pass through. A failure is not remembered,
    // so asking again for the same definition compiles it again.
    return getOrCompileSubDagFunction(definition);
  } catch (const KernelError&) {
    return nullptr;
  }
}

}  // namespace vorlan
