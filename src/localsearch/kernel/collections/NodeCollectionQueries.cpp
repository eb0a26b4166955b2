/*
 * Answers membership, position and size queries on a collection with one double, NaN standing for
 * undefined. Three helpers hold the rules and two routes reach them: computeTValue passes the
 * first child's view and, where there is one, the second child's tentative value, while a compiled
 * step passes what its slots designate. checkChildren limits the children the helpers can meet,
 * and registerCollectionStep fixes the slot order the step functions index. No result is kept here
 * between calls.
 */
#include "localsearch/kernel/collections/NodeCollectionQueries.h"

#include <cmath>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool queryChildHasValueClass(const KernelDag& k, NodeIndex node, NodeValueType type) noexcept {
  return k.valueClass[node] == static_cast<std::uint8_t>(type);
}

// A boolean array passes as an integer one. The kind test admits two array kinds only, so an array
// of another kind is refused even when its elements are integers.
bool isIntegerConstantArray(const KernelDag& k, NodeIndex node) noexcept {
  const std::uint8_t kind = k.kind[node];
  const std::uint8_t type = k.valueType[node];
  return (kind == kind::kConstArray || kind == kind::kCompactArray) &&
         (type == KernelDag::kBooleanType || type == KernelDag::kIntegerType);
}

// Each value is written once over the collection's record, for the Dag
// (the view its handler holds) and the steps (the record an input slot
// designates) alike.

double containsValue(const CollectionDataBase* collection, double v) noexcept {
  // This test precedes the lookup so that an undefined value yields NaN rather than 0, which would
  // claim that the value is absent.
  if (std::isnan(v)) return numeric_constants::kNaN;
  const CollectionData<double>* view = asNumberView(collection);
  if (view == nullptr || view->isUndefined()) return numeric_constants::kNaN;
  return view->contains(v) ? 1.0 : 0.0;
}

double indexOfValue(const CollectionDataBase* collection, double v) noexcept {
  // positionOf takes an integer key, so NaN has to be ruled out before v is converted.
  if (std::isnan(v)) return numeric_constants::kNaN;
  const CollectionData<double>* view = asNumberView(collection);
  if (view == nullptr || view->isUndefined()) return numeric_constants::kNaN;
  // A representation without positions answers undefined, which stays NaN.
  return int64ToDouble(view->positionOf(toInt64Saturated(v)));
}

// The element count of a collection of vectors held in one vector (the
// record of an array-valued function inside a body), else the size the
// value source reads.
double vectorsCount(const CollectionDataBase& collection) {
  using Vectors = CollectionData<UndefinableVector<double>>;
  // The cast relies on the caller having dispatched on the Vectors element type. The outer vectors
  // are counted: {{1, 2}, {3}} gives 2, not 3.
  if (collection.representation() == CollectionRepresentation::Vector) {
    return static_cast<double>(static_cast<const Vectors&>(collection).vectorFields().vector->values.size());
  }
  return int64ToDouble(ValueSource::collectionSize(collection));
}

double countValue(const KernelDag& k, const CollectionDataBase* collection) {
  // The null and undefined tests come first because the switch reads the element type through the
  // pointer. Each static_cast below then rests on the case it stands in.
  if (collection == nullptr || ValueSource::isUndefined(*collection)) return numeric_constants::kNaN;
  switch (collection->elementType()) {
    case CollectionElementType::Numbers: {
      const auto& view = static_cast<const CollectionData<double>&>(*collection);
      // An array inside a body shows its node's children, one per element.
      if (view.representation() == CollectionRepresentation::ChildrenArray) {
        // The count comes from the node's structure, not from element values: three children give
        // 3.
        return static_cast<double>(k.nbChildren(view.childrenArrayFields().node));
      }
      return int64ToDouble(ValueSource::size(view));
    }
    case CollectionElementType::NodeIds: return int64ToDouble(ValueSource::collectionSize(*collection));
    case CollectionElementType::Vectors: return vectorsCount(*collection);
  }
  return numeric_constants::kNaN;
}

// The three query nodes keep their collection as child 0, so this one accessor serves them all.
// The helpers accept a null pointer and answer NaN.
const CollectionDataBase* queryChildView(const Dag& dag, NodeIndex node) noexcept {
  return collectionViewOf(dag, dag.kernel().child(node, 0));
}

// Slots: the collection, the value, the result.
void containsStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  // The indexes follow the registration order in registerCollectionStep: two children take slots 0
  // and 1, which leaves 2 for the result.
  slots[2].scalarCell() = containsValue(slots[0].collection(), slots[1].scalar());
}

void indexOfStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  slots[2].scalarCell() = indexOfValue(slots[0].collection(), slots[1].scalar());
}

// Slots: the collection, the result.
void countStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  // With a single child the result moves up to slot 1. The frame's model is passed because an
  // array shown through its children is counted from the kernel.
  slots[1].scalarCell() = countValue(*frame.model, slots[0].collection());
}

// The collection, the value (when there is one), then the result.
void registerCollectionStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler,
                            SubDagStepCallback step) {
  // These calls set the slot order: children in child order, then the output. Registering the
  // output earlier would make the steps read and write the wrong slots.
  compiler.beginStep(node, step);
  for (NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerScalarOutput(node);
}

}  // namespace

// Double dispatch: in each class *this has its exact type, so the matching visit overload is
// chosen at compile time.
void NodeContains::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeCount::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeListIndexOf::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeContains::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  const NodeIndex collection = k.child(node, 0);
  // An array has to be constant here, whereas count takes whatever has the Array value class.
  // Messages number children from 1 while child() counts from 0.
  if (!queryChildHasValueClass(k, collection, NodeValueType::Set) && !queryChildHasValueClass(k, collection, NodeValueType::List) &&
      !queryChildHasValueClass(k, collection, NodeValueType::Interval) && !isIntegerConstantArray(k, collection)) {
    throwChildError(k, node, "Child #1 of ", " must be a list, a set, a constant 1D int array or an interval.");
  }
  if (!isIntegerScalar(k, k.child(node, 1))) throwChildError(k, node, "Child #2 of ", " must have an integer domain.");
}

void NodeCount::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 1, " must have exactly one child.");
  const NodeIndex collection = k.child(node, 0);
  if (!queryChildHasValueClass(k, collection, NodeValueType::Set) && !queryChildHasValueClass(k, collection, NodeValueType::List) &&
      !queryChildHasValueClass(k, collection, NodeValueType::Interval) && !queryChildHasValueClass(k, collection, NodeValueType::Array)) {
    throwChildError(k, node, "Child #1 of ", " must be iterable.");
  }
}

void NodeListIndexOf::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  if (!queryChildHasValueClass(k, k.child(node, 0), NodeValueType::List)) {
    throwChildError(k, node, "Child #1 of ", " must be a list variable.");
  }
  if (!isIntegerScalar(k, k.child(node, 1))) throwChildError(k, node, "Child #2 of  ", " must have an integer domain.");
}

double NodeContains::computeTValue(Dag& dag, NodeIndex node) {
  return containsValue(queryChildView(dag, node), dag.tValue(dag.kernel().child(node, 1)));
}

double NodeCount::computeTValue(Dag& dag, NodeIndex node) { return countValue(dag.kernel(), queryChildView(dag, node)); }

double NodeListIndexOf::computeTValue(Dag& dag, NodeIndex node) {
  return indexOfValue(queryChildView(dag, node), dag.tValue(dag.kernel().child(node, 1)));
}

void NodeContains::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerCollectionStep(kernel, node, compiler, containsStep);
}

void NodeCount::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerCollectionStep(kernel, node, compiler, countStep);
}

void NodeListIndexOf::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerCollectionStep(kernel, node, compiler, indexOfStep);
}

}  // namespace vorlan
