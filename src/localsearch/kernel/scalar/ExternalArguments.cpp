/*
 * Turns node values into entries of a host function's argument list, whether they come from the
 * Dag, from raw doubles or from a frame slot. Scalars and intervals go in as numbers, while
 * collections and arrays go in as views made by ValueSource. The Dag and frame paths share
 * addScalar and addInterval, so a scalar or an interval is converted alike on both. Entries are
 * appended in call order, and nothing here clears the list.
 */
#include "localsearch/kernel/scalar/ExternalArguments.h"

#include <memory>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The type decides, not the number: 2.0 of float type stays a double, while 2.0 of integer type
// becomes the integer 2.
void addScalar(BDynamicArguments& arguments, double x, std::uint8_t valueType) {
  if (valueType == KernelDag::kFloatType) {
    arguments.addDouble(x);
  } else {
    arguments.addInt(toInt64Saturated(x));
  }
}

// The interval of a Range view: {start, end} when present, {0, -1} when
// absent (or when the node shows no interval).
void addInterval(BDynamicArguments& arguments, const CollectionDataBase* view) {
  const CollectionData<double>* range = asNumberView(view);
  // The order of the tests matters: the pointer is checked before it is used, and the
  // representation is known to be Range before the range fields are read.
  if (range == nullptr || range->representation() != CollectionRepresentation::Range ||
      !*range->rangeFields().tentativePresent) {
    arguments.addInterval(BInterval{0, -1});
    return;
  }
  const RangeFields& r = range->rangeFields();
  arguments.addInterval(BInterval{toInt64Saturated(*r.tentativeStart), toInt64Saturated(*r.tentativeEnd)});
}

}  // namespace

void addFromNode(BDynamicArguments& arguments, const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  switch (static_cast<NodeValueType>(k.valueClass[node])) {
    case NodeValueType::Scalar: addScalar(arguments, dag.tValue(node), k.valueType[node]); return;
    case NodeValueType::Interval: addInterval(arguments, collectionViewOf(dag, node)); return;
    default: break;
  }
  // A null result means that no collection view was made, and the value then goes on to the array
  // view below.
  if (std::unique_ptr<BCollection> collection = ValueSource::makeCollectionView(dag, node)) {
    arguments.addCollection(std::move(collection));
    return;
  }
  arguments.addArray(ValueSource::makeArrayView(dag, node));
}

void addFromValues(BDynamicArguments& arguments, const double* values, const double* end,
                   const std::uint8_t* types) {
  const auto m = static_cast<std::uint32_t>(end - values);
  if (arguments.values().capacity() < m) arguments.reserve(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    if (types[i] <= KernelDag::kIntegerType) {
      arguments.addInt(toInt64Saturated(values[i]));
    } else if (types[i] == KernelDag::kFloatType) {
      arguments.addDouble(values[i]);
    }
  }
}

void addFromFrameSlot(BDynamicArguments& arguments, const EvaluationFrame& frame, const ValueSlot& slot) {
  switch (static_cast<NodeValueType>(slot.valueKind)) {
    case NodeValueType::Scalar: addScalar(arguments, slot.scalar(), slot.numberType); return;
    // The slot's record is the interval as this frame sees it: computed in
    // the call or read from the Dag.
    case NodeValueType::Interval: addInterval(arguments, slot.collection()); return;
    // A set or list that is undefined, or that has no number view, leaves the switch and is passed
    // as an array view instead.
    case NodeValueType::Set: case NodeValueType::List: {
      const CollectionData<double>* view = asNumberView(slot.collection());
      if (view != nullptr && !ValueSource::isUndefined(*view)) {
        arguments.addCollection(static_cast<NodeValueType>(slot.valueKind) == NodeValueType::Set
                                    ? ValueSource::makeLazyCollection(*view)
                                    : ValueSource::makeGetterCollection(*view));
        return;
      }
      break;
    }
    default: break;
  }
  arguments.addArray(ValueSource::makeFrameArrayView(frame, slot.node, &slot));
}

}  // namespace vorlan
