// The API views of node values that external functions receive.
//
// Lists and number arrays are getter views: one small object whatever the
// length, each element read in place through the node's collection view.
// Sets, arrays of arrays, arrays of collections and arrays of vectors are
// lazy: materialised on their first read only, so an argument the host
// function never reads costs nothing beyond the object.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"
#include "model/BGetterArray.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Turns a signed size into an element count, with zero and negative sizes giving 0. The cast keeps
// the low 32 bits, so a size has to stay below 2^32.
std::uint32_t countOf(std::int64_t n) noexcept {
  return n <= 0 ? 0u : static_cast<std::uint32_t>(n);
}

// Element i of a view of numbers, as the view shows it now.
struct ViewGetter {
  // Borrowed, not owned. The getter holds no element, so two reads of the same position can differ
  // if the view changes between them.
  const CollectionData<double>* view;
  double operator()(std::uint32_t i) const noexcept { return ValueSource::doubleAt(*view, i); }
};

// Child i of a node, as a running frame sees it.
struct FrameChildGetter {
  const EvaluationFrame* frame;
  NodeIndex node;
  double operator()(std::uint32_t i) const noexcept {
    // The child is found in the frame's model and its value asked of the frame, so the array
    // node's own stored record is not consulted.
    return EvaluationFrame::scalarValue(frame, frame->model->child(node, i));
  }
};

// The interval shown by a Range view: {start, end} in the integer value
// space when present (an undefined bound stays undefined), {0, -1} when
// absent or when the view is no interval at all.
BInterval intervalOfView(const CollectionDataBase* view) noexcept {
  // The order of the tests matters: the pointer is checked before it is used, and the element type
  // and representation before the cast and rangeFields() below, which are valid only for a Range
  // view of numbers.
  if (view == nullptr || view->elementType() != CollectionElementType::Numbers ||
      view->representation() != CollectionRepresentation::Range) {
    return BInterval{0, -1};
  }
  const RangeFields& r = static_cast<const CollectionData<double>*>(view)->rangeFields();
  // Presence is tested before the bounds are touched, so an absent interval never exposes whatever
  // bounds it still holds. A present interval from 3.0 to 8.0 gives {3, 8}.
  if (!*r.tentativePresent) return BInterval{0, -1};
  return BInterval{toInt64Saturated(*r.tentativeStart), toInt64Saturated(*r.tentativeEnd)};
}

// The interval node at position i of a view of node identifiers.
struct IntervalGetter {
  const Dag* dag;
  const CollectionDataBase* view;
  const EvaluationFrame* frame;  // null outside compiled functions
  // Two lookups make one element: the view gives the interval node's identifier, then the frame or
  // the Dag gives that node's record. It is not noexcept, unlike the other getters here, because
  // indexRange can raise for an unsupported view.
  BInterval operator()(std::uint32_t i) const {
    const NodeId id = ValueSource::indexRange(*view, i);
    if (id == kNoNodeId) return BInterval{0, -1};
    return intervalOfView(frame != nullptr ? EvaluationFrame::collectionValue(frame, id) : collectionViewOf(*dag, id));
  }
};

// Child i of an interval array inside a frame.
struct FrameIntervalChildGetter {
  const EvaluationFrame* frame;
  NodeIndex node;
  BInterval operator()(std::uint32_t i) const noexcept {
    // The child comes straight from the model's graph, so no view of identifiers is read and the
    // cvtype error cannot arise. A child without a Range record shows as {0, -1}.
    return intervalOfView(EvaluationFrame::collectionValue(frame, frame->model->child(node, i)));
  }
};

bool isFloatNode(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueType[node] == KernelDag::kFloatType;
}

std::unique_ptr<BArray> numberArrayOver(const CollectionData<double>* view, bool isFloat) {
  // Null means there is no value, while a defined but empty view gives an array of length 0.
  // Callers can therefore tell the two apart.
  if (view == nullptr || ValueSource::isUndefined(*view)) return nullptr;
  // The length is fixed when the array is made, but its elements are read later. If the view
  // shrinks in between, the length stays and doubleAt answers NaN past the new end.
  const std::uint32_t n = countOf(ValueSource::size(*view));
  if (isFloat) return std::make_unique<BDoubleGetterArray<ViewGetter>>(ViewGetter{view}, n);
  return std::make_unique<BIntGetterArray<ViewGetter>>(ViewGetter{view}, n);
}

// The node identifier at position i of a view holding them: the vector
// pair's read, the constant ids, or through an alias; other
// representations raise.
NodeId nodeIdAt(const CollectionDataBase& view, std::int64_t i) {
  // This is stricter than indexRange, which answers kNoNodeId for sets and stores: here they
  // raise. Only the view's own tag is tested, so what lies behind an alias follows indexRange's
  // rules.
  switch (view.representation()) {
    case CollectionRepresentation::VectorPair: case CollectionRepresentation::ConstArray:
    case CollectionRepresentation::Alias:
      return ValueSource::indexRange(view, i);
    default: raiseUnsupportedCvType();
  }
}

// Shared by the Dag and the frame versions, which differ only in childView, the function that
// turns a node identifier into an array. Undefinedness is tested when the array is made, but the
// size and the identifiers are read on the first query, so an unsupported representation raises
// only then.
template <class Child>
std::unique_ptr<BArray> arrayOfArraysOver(const CollectionDataBase& view, Child childView) {
  if (ValueSource::isUndefined(view)) return nullptr;
  // The closure keeps the address of the view and no copy of it, so the view must still exist when
  // the array is first read.
  const CollectionDataBase* v = &view;
  return std::make_unique<BArrayLazyArray>([v, childView](std::vector<std::unique_ptr<BArray>>& out) {
    const std::int64_t n = ValueSource::collectionSize(*v);
    out.reserve(countOf(n));
    // The loop runs on n itself, so a size of zero or less gives an empty array; countOf only
    // guards the reservation.
    for (std::int64_t i = 0; i < n; ++i) {
      const NodeId id = nodeIdAt(*v, i);
      // A missing identifier still takes its place as a null entry, which keeps positions aligned
      // with the view. Identifiers 4, none, 9 give the array of 4, null, the array of 9.
      out.push_back(id == kNoNodeId ? nullptr : childView(id));
    }
  });
}

// A collection view of a node's record: lazy for a set, a getter for a
// list, null for anything else or an undefined value.
std::unique_ptr<BCollection> collectionOver(const KernelDag& kernel, NodeIndex node, const CollectionDataBase* view) {
  const CollectionData<double>* numbers = asNumberView(view);
  if (numbers == nullptr) return nullptr;
  // The node's value class in the kernel decides between set and list, not the representation of
  // the view, so `node` and `view` must belong together.
  switch (static_cast<NodeValueType>(kernel.valueClass[node])) {
    case NodeValueType::Set: return ValueSource::makeLazyCollection(*numbers);
    case NodeValueType::List: return ValueSource::makeGetterCollection(*numbers);
    default: return nullptr;
  }
}

// viewOf supplies the record of one child, from the Dag or from a frame, and is called when the
// array is first read. Each child gives exactly one entry, null when it has no set or list value,
// so entry i matches child i.
template <class ViewOf>
std::unique_ptr<BArray> familyOver(const KernelDag& kernel, NodeIndex node, ViewOf viewOf) {
  const KernelDag* k = &kernel;
  return std::make_unique<BCollectionLazyArray>([k, node, viewOf](std::vector<std::unique_ptr<BCollection>>& out) {
    const std::span<const NodeIndex> children = k->childrenOf(node);
    out.reserve(children.size());
    for (const NodeIndex c : children) out.push_back(collectionOver(*k, c, viewOf(c)));
  });
}

// `integer` selects the element type of the inner arrays only; the vectors hold doubles in both
// cases. The loop below binds each element as an UndefinableVector<double>, so V has to be that
// type.
template <class V>
std::unique_ptr<BArray> vectorArrayOver(const CollectionData<V>& view, bool integer) {
  if (view.isUndefined()) return nullptr;
  const CollectionData<V>* v = &view;
  return std::make_unique<BArrayLazyArray>([v, integer](std::vector<std::unique_ptr<BArray>>& out) {
    const std::vector<V>* vectors = nullptr;
    // The representation and the side of a vector pair are examined at the first read, not when
    // the array is made, so the array shows the state of that moment.
    switch (v->representation()) {
      case CollectionRepresentation::VectorPair: {
        const VectorPairFields<V>& f = v->vectorPairFields();
        vectors = *f.tentativeDiffers ? f.tentative : f.committed;
        break;
      }
      case CollectionRepresentation::Vector: vectors = &v->vectorFields().vector->values; break;
      case CollectionRepresentation::Range: case CollectionRepresentation::ListDecision:
      case CollectionRepresentation::PointerArray: case CollectionRepresentation::ConstArray:
      case CollectionRepresentation::CompactArray: case CollectionRepresentation::ChildrenArray:
      case CollectionRepresentation::Alias: case CollectionRepresentation::UndefinableVectorPair:
        raiseUnsupportedCvType();
      // The remaining tags leave `out` untouched, which gives an empty array and neither a null
      // nor an error. Returning here also keeps the null `vectors` pointer from being used below.
      default: return;
    }
    out.reserve(vectors->size());
    for (const UndefinableVector<double>& element : *vectors) {
      // An undefined vector becomes a null entry, whereas a defined vector without values becomes
      // an array of length 0. Both keep their position in the outer array.
      if (element.undefined) {
        out.push_back(nullptr);
      } else if (integer) {
        out.push_back(std::make_unique<BIntGetterArray<BSnapshotGetter>>(
            BSnapshotGetter(element.values), static_cast<std::uint32_t>(element.values.size())));
      } else {
        out.push_back(std::make_unique<BDoubleGetterArray<BSnapshotGetter>>(
            BSnapshotGetter(element.values), static_cast<std::uint32_t>(element.values.size())));
      }
    }
  });
}

// The record of a node inside a frame: its slot's when given, else what
// the frame lookup finds.
const CollectionDataBase* frameRecordOf(const EvaluationFrame& frame, NodeIndex node, const ValueSlot* slot) {
  return slot != nullptr ? slot->collection() : EvaluationFrame::collectionValue(&frame, node);
}

}  // namespace

std::unique_ptr<BCollection> ValueSource::makeLazyCollection(const CollectionData<double>& view) {
  // Undefinedness is settled now, because a null result is the only way to report it; once the
  // object exists, its closure only fills in elements.
  if (isUndefined(view)) return nullptr;
  const CollectionData<double>* v = &view;
  return std::make_unique<BLazyCollection>([v](std::vector<std::int64_t>& out) {
    out.reserve(countOf(size(*v)));
    collectAll(*v, out);
  });
}

std::unique_ptr<BCollection> ValueSource::makeGetterCollection(const CollectionData<double>& view) {
  if (isUndefined(view)) return nullptr;
  // The count is taken here and the elements are read in place later, as in numberArrayOver.
  return std::make_unique<BGetterCollectionTemplate<ViewGetter>>(ViewGetter{&view}, countOf(size(view)));
}

std::unique_ptr<BCollection> ValueSource::makeCollectionView(const Dag& dag, NodeIndex node) {
  return collectionOver(dag.kernel(), node, collectionViewOf(dag, node));
}

std::unique_ptr<BArray> ValueSource::makeNumberArrayView(const Dag& dag, NodeIndex node) {
  // A node without a number record needs no test here, since numberArrayOver answers null for a
  // null view.
  return numberArrayOver(collectionDataOf<double>(dag, node), isFloatNode(dag.kernel(), node));
}

std::unique_ptr<BArray> ValueSource::makeArrayView(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const CollectionDataBase* view = collectionViewOf(dag, node);
  // The kernel's node kind picks the shape of the view, and a kind not listed gives null.
  // makeFrameArrayView handles the same kinds, so a kind added here usually needs a case there
  // too.
  switch (k.kind[node]) {
    case kind::kArrayOfArrays: case kind::kAtArrayOfArrays:
      return view != nullptr ? makeArrayOfArraysView(dag, *view) : nullptr;
    case kind::kArray: case kind::kConstArray: case kind::kFunArray: case kind::kPureFunArray:
    case kind::kArrayFunCall: case kind::kArrayExternalEval: case kind::kSort: case kind::kAtScalarArray:
    case kind::kCompactArray:
      return makeNumberArrayView(dag, node);
    case kind::kArrayFunArray: {
      // dynamic_cast gives null both for a null view and for a view of another element type, so
      // the one test below covers both.
      const auto* vectors = dynamic_cast<const CollectionData<UndefinableVector<double>>*>(view);
      return vectors != nullptr ? vectorArrayOver(*vectors, !isFloatNode(k, node)) : nullptr;
    }
    case kind::kCollectionFamily: {
      const Dag* d = &dag;
      return familyOver(k, node, [d](NodeIndex c) { return collectionViewOf(*d, c); });
    }
    case kind::kIntervalArray: case kind::kAtIntervalArray:
      if (view == nullptr) return nullptr;
      // Below dimension 3 the view's identifiers name intervals, so they are read as one flat
      // array. From 3 on they name arrays, and each of those comes back through makeArrayView,
      // where its own dimension is tested in turn.
      if (dimensionOf(dag, node) < 3) return makeIntervalArrayView(dag, *view);
      return makeArrayOfArraysView(dag, *view);
    default: return nullptr;
  }
}

// Differs from makeArrayView in where values come from: kinds built from child nodes read each
// child through the frame, and kinds with a record of their own take it from the slot or the frame
// lookup. The closures and getters keep the frame's address, so the frame must outlive the result.
std::unique_ptr<BArray> ValueSource::makeFrameArrayView(const EvaluationFrame& frame, NodeIndex node,
                                                        const ValueSlot* slot) {
  const KernelDag& k = *frame.model;
  const EvaluationFrame* f = &frame;
  switch (k.kind[node]) {
    case kind::kArrayOfArrays:
      // Children are built by recursion, but only when this level is first read, and a nested
      // array of arrays is again lazy. They get a null slot because `slot` belongs to this node
      // alone, so their records are looked up in the frame.
      return std::make_unique<BArrayLazyArray>([f, node](std::vector<std::unique_ptr<BArray>>& out) {
        const std::span<const NodeIndex> children = f->model->childrenOf(node);
        out.reserve(children.size());
        for (const NodeIndex c : children) out.push_back(makeFrameArrayView(*f, c, nullptr));
      });
    case kind::kAtArrayOfArrays: {
      const CollectionDataBase* record = frameRecordOf(frame, node, slot);
      return record != nullptr ? makeFrameArrayOfArraysView(frame, *record) : nullptr;
    }
    case kind::kArray:
      if (isFloatNode(k, node)) {
        // The length is the node's child count in the kernel, and no record is tested for
        // undefinedness. The result is therefore never null for this kind, and an undefined child
        // shows only in its own element.
        return std::make_unique<BDoubleGetterArray<FrameChildGetter>>(FrameChildGetter{f, node}, k.nbChildren(node));
      }
      return std::make_unique<BIntGetterArray<FrameChildGetter>>(FrameChildGetter{f, node}, k.nbChildren(node));
    // These two kinds are served from the Dag's storage, without asking the frame or the slot.
    case kind::kConstArray: case kind::kCompactArray: return makeNumberArrayView(*frame.dag, node);
    case kind::kFunArray: case kind::kPureFunArray: case kind::kArrayFunCall: case kind::kArrayExternalEval:
    case kind::kSort: case kind::kAtScalarArray:
      return numberArrayOver(asNumberView(frameRecordOf(frame, node, slot)), isFloatNode(k, node));
    case kind::kArrayFunArray: {
      const CollectionDataBase* record = frameRecordOf(frame, node, slot);
      // The element type is tested explicitly because the static_cast below checks nothing. It
      // plays the part of the dynamic_cast in makeArrayView.
      if (record == nullptr || record->elementType() != CollectionElementType::Vectors) return nullptr;
      return vectorArrayOver(*static_cast<const CollectionData<UndefinableVector<double>>*>(record),
                             !isFloatNode(k, node));
    }
    case kind::kCollectionFamily:
      return familyOver(k, node, [f](NodeIndex c) { return EvaluationFrame::collectionValue(f, c); });
    case kind::kIntervalArray:
      // Same threshold as in makeArrayView, but built from the child nodes, not from a view of
      // identifiers. With dimension 2, element i is the interval of child i; with dimension 3, it
      // is the array of child i.
      if (dimensionOf(*frame.dag, node) < 3) {
        return std::make_unique<BIntervalGetterArray<FrameIntervalChildGetter>>(FrameIntervalChildGetter{f, node},
                                                                                k.nbChildren(node));
      }
      return std::make_unique<BArrayLazyArray>([f, node](std::vector<std::unique_ptr<BArray>>& out) {
        const std::span<const NodeIndex> children = f->model->childrenOf(node);
        out.reserve(children.size());
        for (const NodeIndex c : children) out.push_back(makeFrameArrayView(*f, c, nullptr));
      });
    case kind::kAtIntervalArray: {
      const CollectionDataBase* record = frameRecordOf(frame, node, slot);
      // The record supplies only the identifiers. Passing the frame makes IntervalGetter read each
      // interval as the frame sees it; without it the intervals would come from the Dag.
      return record != nullptr ? makeIntervalArrayView(*frame.dag, *record, f) : nullptr;
    }
    default: return nullptr;
  }
}

std::unique_ptr<BArray> ValueSource::makeArrayOfArraysView(const Dag& dag, const CollectionDataBase& view) {
  const Dag* d = &dag;
  // makeArrayView can lead back here for a nested array of arrays. The recursion advances one
  // level per first read, because the closure runs only when its array is queried.
  return arrayOfArraysOver(view, [d](NodeId id) { return makeArrayView(*d, id); });
}

std::unique_ptr<BArray> ValueSource::makeFrameArrayOfArraysView(const EvaluationFrame& frame,
                                                                const CollectionDataBase& view) {
  const EvaluationFrame* f = &frame;
  return arrayOfArraysOver(view, [f](NodeId id) { return makeFrameArrayView(*f, id, nullptr); });
}

std::unique_ptr<BArray> ValueSource::makeIntervalArrayView(const Dag& dag, const CollectionDataBase& view,
                                                           const EvaluationFrame* frame) {
  if (isUndefined(view)) return nullptr;
  // collectionSize runs at once, so a representation it does not support raises while the view is
  // being made. In arrayOfArraysOver the same error waits for the first read.
  return std::make_unique<BIntervalGetterArray<IntervalGetter>>(IntervalGetter{&dag, &view, frame},
                                                                countOf(collectionSize(view)));
}

std::unique_ptr<BArray> ValueSource::makeVectorArrayView(const CollectionDataBase& view, bool integer) {
  // Another element type gives null, not an error, and the test must come before the cast below,
  // which does not check the type itself.
  if (view.elementType() != CollectionElementType::Vectors) return nullptr;
  return vectorArrayOver(static_cast<const CollectionData<UndefinableVector<double>>&>(view), integer);
}

}  // namespace vorlan
