// Decisions, arrays, element access, families and step arrays as presolve
// nodes.
//
// Decision nodes have no operands: their bounds are constants of the model,
// read directly. Constant arrays become const_array nodes whose
// coefficients are the values. Step arrays keep their steps: a
// compact_array node holds runs of equal values, not elements, so an array
// of 2^40 elements over three steps costs three runs. Step lengths are
// differences of the ascending ends and run areas are summed with the
// saturating helpers of the value space, so no input overflows.
#include "presolve/convert/DecisionConversion.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/FunctionConversion.h"
#include "presolve/convert/PConverter.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// The data set or domain of a node as the class its kind registers.
template <class T, class Base>
T& as(Base* object, PNode node, const char* what) {
  // A null object and an object of another class both give a null cast, so both end in the same
  // error, which names the node.
  T* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) {
    throw PreprocessorError(std::string("The ") + kernelKindName(node.type()) + " node #" +
                            std::to_string(node.index) + " has no " + what + ".");
  }
  return *typed;
}

// Turns ascending step ends into run lengths by subtracting the previous end, starting from 0:
// ends 3, 5, 9 give lengths 3, 2, 4. The ends have to ascend, since a smaller end would yield a
// negative length.
template <class T>
void appendSteps(CompactArray<T>& array, const BArray& ends, const BArray& values) {
  // When the two arrays differ in length, the surplus ends or values are ignored.
  const std::uint32_t n = std::min(ends.count(), values.count());
  std::int64_t previousEnd = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int64_t end = arrayElementAsInt(ends, i);
    const std::int64_t length = subIntValues(end, previousEnd);
    previousEnd = end;
    // T is the storage type of the data set, not the type of the values array: integer storage
    // reads each value through the integer accessor even if the array holds doubles.
    if constexpr (std::is_same_v<T, double>) {
      array.appendStep(length, arrayElementAsDouble(values, i));
    } else {
      array.appendStep(length, arrayElementAsInt(values, i));
    }
  }
}

// These are the types whose elements are single numbers, which convertArray can store as plain
// coefficients when all of them are constants.
bool isOneDimensionalNumericArray(ExprType t) {
  return t == ExprType::BoolArray || t == ExprType::IntArray || t == ExprType::DoubleArray;
}

}  // namespace

// --- Builders ---

PNode addFloatDecision(PDag& dag, double lo, double hi) {
  const PNode node = dag.addNode(kind::kFloat, subvalue::kFloat);
  node.intersectBoundsTyped(makeDoubleInterval(lo, hi));
  return node;
}

PNode addIntDecision(PDag& dag, std::int64_t a, std::int64_t b) {
  // Only the exact pair 0, 1 gives a boolean node. A fixed range such as [1, 1] stays an integer
  // node with equal bounds.
  const bool boolean = a == 0 && b == 1;
  const PNode node =
      boolean ? dag.addNode(kind::kBoolean, subvalue::kBool) : dag.addNode(kind::kInteger, subvalue::kInt);
  // The reversed case is tested before the conversion, so toFloatInterval is handed ordered bounds
  // only.
  node.intersectBounds(b < a ? DoubleInterval::empty() : toFloatInterval(Int64Interval{a, b}));
  return node;
}

PNode addCollectionDecision(PDag& dag, NodeKind kind, std::int64_t n) {
  const PNode node = dag.addNode(kind, subvalue::kInt);
  // The size goes into the data set as well as the domain, because collectionDomainSizeOf later
  // reads it from the data set when a family or an element access is built on this node.
  as<DomainSizeDataSet>(node.dataSet(), node, "domain size").domainSize = n;
  auto& domain = as<DecisionCollectionDomain>(node.domain(), node, "collection domain");
  domain.init(n);
  // Notification comes last, so that listeners find both the recorded size and the initialised
  // domain.
  domain.notifyChanged(node);
  return node;
}

PNode addIntervalDecision(PDag& dag, double lo, double hi, bool optional) {
  const PNode node = dag.addNode(kind::kInterval, subvalue::kInt);
  auto& domain = as<IntervalDomain>(node.domain(), node, "interval domain");
  const DoubleInterval range = makeDoubleInterval(lo, hi);
  domain.restrictStart(node, range);
  domain.restrictEnd(node, range);
  if (!optional) domain.requirePresent(node);
  // The end is exclusive, hence the minus one: start and end in [0, 10] can cover the values 0 to
  // 9. With lo equal to hi the upper bound falls below the lower one, as such an interval covers
  // nothing.
  node.intersectBoundsTyped(makeDoubleInterval(lo, hi - 1));
  return node;
}

PNode addConstArray(PDag& dag, SubValueType subValueType, std::span<const std::int64_t> values) {
  const PNode node = dag.addNode(kind::kConstArray, subValueType);
  // Integers are added one at a time through the integer entry point, which takes the 64-bit value
  // itself; the double overload below can append its whole span at once.
  for (std::int64_t v : values) node.addIntCoefficient(v);
  return node;
}

PNode addConstArray(PDag& dag, SubValueType subValueType, std::span<const double> values) {
  const PNode node = dag.addNode(kind::kConstArray, subValueType);
  node.appendCoefficients(values);
  return node;
}

PNode addCompactArray(PDag& dag, SubValueType subValueType, const BArray& ends, const BArray& values) {
  const PNode node = dag.addNode(kind::kCompactArray, subValueType);
  // The sub value type picks the data set class to look for, so it must agree with the class
  // registered for the node; otherwise the cast helper throws. A bool sub value type takes the
  // integer branch.
  if (subValueType == subvalue::kFloat) {
    appendSteps(as<CompactArrayDataSet<double>>(node.dataSet(), node, "compact array").array, ends, values);
  } else {
    appendSteps(as<CompactArrayDataSet<std::int64_t>>(node.dataSet(), node, "compact array").array, ends, values);
  }
  return node;
}

PNode convertStepArray(PDag& dag, BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  std::unique_ptr<BArray> ends;
  std::unique_ptr<BArray> values;
  // With any other operand count both views stay null, so a malformed step array ends in the same
  // error as one whose operands are not constant.
  if (model.operandCount(e) == 2) {
    ends = propagator.constantArrayView(model.operandAt(e, 0));
    values = propagator.constantArrayView(model.operandAt(e, 1));
  }
  if (!ends || !values) throwNodeTypeNotSupported(op::kStepArray);
  // The element type comes from the type inferred for e, not from the values operand, so integer
  // values in an array typed as double are stored as doubles.
  return addCompactArray(dag, arrayElementSubValueType(propagator.typeOf(e)), *ends, *values);
}

SubValueType arrayElementSubValueType(ExprType arrayType) {
  switch (arrayType) {
    case ExprType::BoolArray:
    case ExprType::BoolArrayN: return subvalue::kBool;
    case ExprType::IntArray:
    case ExprType::IntArrayN: return subvalue::kInt;
    default: return subvalue::kFloat;
  }
}

// Maps a result type to a node kind. For collections the family decides between list and set
// access, and for one-dimensional numeric arrays the functional flag decides between the two array
// access kinds; the other results ignore both. Rows of bool arrays get the int sub value type
// here, unlike in arrayElementSubValueType.
PNodeType atNodeType(ExprType result, ExprType indexed, bool functionalArray) {
  const NodeKind arrayAccess = functionalArray ? kind::kAtFunArray : kind::kAtScalarArray;
  switch (result) {
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return {indexed == ExprType::OrderedFamily ? kind::kAtList : kind::kAtSet, subvalue::kInt};
    case ExprType::Bool: return {kind::kAt, subvalue::kBool};
    case ExprType::Int: return {kind::kAt, subvalue::kInt};
    case ExprType::Interval: return {kind::kAtInterval, subvalue::kInt};
    case ExprType::BoolArray:
    case ExprType::IntArray: return {arrayAccess, subvalue::kInt};
    case ExprType::DoubleArray: return {arrayAccess, subvalue::kFloat};
    case ExprType::IntervalArray:
    case ExprType::IntervalArrayN: return {kind::kAtIntervalArray, subvalue::kInt};
    case ExprType::BoolArrayN:
    case ExprType::IntArrayN: return {kind::kAtArrayOfArrays, subvalue::kInt};
    case ExprType::DoubleArrayN: return {kind::kAtArrayOfArrays, subvalue::kFloat};
    default: return {kind::kAt, subvalue::kFloat};
  }
}

// Multi-dimensional numeric arrays become arrays of arrays, while interval arrays use one kind
// whatever their dimension. A type without a case of its own falls to a plain array, so callers
// must pass an array or family type.
PNodeType arrayNodeType(ExprType t) {
  switch (t) {
    case ExprType::UnorderedFamily:
    case ExprType::OrderedFamily: return {kind::kCollectionFamily, subvalue::kInt};
    case ExprType::IntervalArray:
    case ExprType::IntervalArrayN: return {kind::kIntervalArray, subvalue::kInt};
    case ExprType::BoolArrayN:
    case ExprType::IntArrayN:
    case ExprType::DoubleArrayN: return {kind::kArrayOfArrays, arrayElementSubValueType(t)};
    default: return {kind::kArray, arrayElementSubValueType(t)};
  }
}

// Sizes the data set and the domain alike, so that a later element access on the family can read n
// back through collectionDomainSizeOf.
PNode addCollectionFamily(PDag& dag, std::int64_t n) {
  const PNode node = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  as<DomainSizeDataSet>(node.dataSet(), node, "domain size").domainSize = n;
  as<CollectionFamilyDomain>(node.domain(), node, "collection family domain").init(n);
  return node;
}

std::int64_t collectionDomainSizeOf(PNode node) {
  // The cast doubles as the test for a recorded size: a node with no data set, or with one of
  // another class, yields 0 instead of an error.
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  return sizes == nullptr ? 0 : sizes->domainSize;
}

// Has to run after the node was created with a collection access kind, because a node lacking
// either the size data set or the access domain makes the cast helper throw.
void initCollectionAccess(PNode node, std::int64_t n) {
  as<DomainSizeDataSet>(node.dataSet(), node, "domain size").domainSize = n;
  as<AtCollectionDomain>(node.domain(), node, "collection domain").init(n);
}

// --- Converter handlers ---

void PConverter::convertDecision(std::uint32_t e) {
  PNode node;
  // Bounds and sizes are read straight from the operand expressions as constants, so nothing is
  // pushed and a decision is finished in one visit.
  switch (opOf(e)) {
    case op::kBool: node = dag().addNode(kind::kBoolean, subvalue::kBool); break;
    case op::kFloat:
      node = addFloatDecision(dag(), constDoubleValue(operandAt(e, 0)), constDoubleValue(operandAt(e, 1)));
      break;
    case op::kInt:
      node = addIntDecision(dag(), constIntValue(operandAt(e, 0)), constIntValue(operandAt(e, 1)));
      break;
    case op::kList: node = addCollectionDecision(dag(), kind::kList, constIntValue(operandAt(e, 0))); break;
    case op::kSet: node = addCollectionDecision(dag(), kind::kSet, constIntValue(operandAt(e, 0))); break;
    case op::kInterval:
    case op::kOptionalInterval:
      node = addIntervalDecision(dag(), constDoubleValue(operandAt(e, 0)), constDoubleValue(operandAt(e, 1)),
                                 opOf(e) == op::kOptionalInterval);
      break;
    // The code after the switch relies on refuse not returning, since node has not been set on
    // this path.
    default: refuse(e);
  }
  finish(e, node);
}

// Tries the forms in a fixed order: families, arrays defined by a function, one-dimensional
// numeric arrays, then the remaining array types. When operands are pending it returns early and
// is visited again once they have nodes, so nothing may be added to the graph before that point.
void PConverter::convertArray(std::uint32_t e) {
  const ExprType t = typeOf(e);
  if (t == ExprType::UnorderedFamily || t == ExprType::OrderedFamily) {
    if (pushPendingOperands(e)) return;
    // The family takes its size from its first collection; an empty family gets size 0. The
    // operand nodes exist by now because nothing is pending any more.
    const std::int64_t n = operandCount(e) == 0 ? 0 : collectionDomainSizeOf(nodeOf(operandAt(e, 0)));
    const PNode node = addCollectionFamily(dag(), n);
    for (std::uint32_t i = 0; i < operandCount(e); ++i) node.addOperand(nodeOf(operandAt(e, i)));
    finish(e, node);
    return;
  }
  // This test must precede the type tests: a functional array has an ordinary array type, but its
  // operand 1 is a lambda and would otherwise be taken for an element.
  if (propagator().isFunctionalForm(e)) {
    convertFunctionArray(*this, e);
    return;
  }
  if (isOneDimensionalNumericArray(t)) {
    // The constant scan and the collecting belong to the first visit. A revisit after pushed
    // operands finds another status and goes straight to building the array node.
    if (status(e) == ConvertStatus::NotConverted) {
      const std::uint32_t n = operandCount(e);
      bool allConstant = true;
      // Looks at the operation, not at whether a value could be computed, so an operand such as 1
      // + 2 would send the array down the general path. An empty array counts as all constant and
      // becomes a node without coefficients.
      for (std::uint32_t i = 0; i < n && allConstant; ++i) allConstant = opOf(operandAt(e, i)) == op::kConst;
      if (allConstant) {
        const SubValueType sub = arrayElementSubValueType(t);
        PNode node;
        if (t == ExprType::DoubleArray) {
          std::vector<double> values(n);
          for (std::uint32_t i = 0; i < n; ++i) values[i] = constDoubleValue(operandAt(e, i));
          node = addConstArray(dag(), sub, values);
        } else {
          std::vector<std::int64_t> values(n);
          for (std::uint32_t i = 0; i < n; ++i) values[i] = constIntValue(operandAt(e, i));
          node = addConstArray(dag(), sub, values);
        }
        finish(e, node);
        return;
      }
      if (collectOwnOperands(e)) return;
    }
    // No operand is pending here, so the top frame is that of e and its list holds the operands
    // collected on this or the earlier visit.
    const ConvertFrame& f = frame();
    const PNode node = dag().addNode(kind::kArray, arrayElementSubValueType(t));
    addOperandNodes(node, f.operands.data(), f.operands.size());
    finish(e, node);
    return;
  }
  // What remains for this branch is interval arrays and multi-dimensional arrays, because the
  // families and one-dimensional numeric arrays have returned above.
  if (inMask(masks::kArray, t)) {
    if (pushPendingOperands(e)) return;
    const PNodeType type = arrayNodeType(t);
    finish(e, addNodeWithOwnOperands(e, type.kind, type.subValueType));
    return;
  }
  refuse(e);
}

void PConverter::convertConstArray(std::uint32_t e) {
  // The class of the stored data decides between integer and double coefficients. The expression
  // type is consulted just to tell bool from int, as both use the integer data class.
  const BExpressionData* data = model().data(e);
  const ExprType t = typeOf(e);
  PNode node;
  if (const auto* ints = dynamic_cast<const BIntConstArrayData*>(data)) {
    node = addConstArray(dag(), t == ExprType::BoolArray ? subvalue::kBool : subvalue::kInt,
                         std::span<const std::int64_t>(ints->data(), ints->size()));
  } else if (const auto* doubles = dynamic_cast<const BDoubleConstArrayData*>(data)) {
    node = addConstArray(dag(), subvalue::kFloat, std::span<const double>(doubles->data(), doubles->size()));
  } else {
    refuse(e);
  }
  finish(e, node);
}

void PConverter::convertAt(std::uint32_t e) {
  // The operands must have nodes before the access is built, since the collection case below reads
  // the domain size from the node of the indexed family.
  if (pushPendingOperands(e)) return;
  const std::uint32_t indexed = operandAt(e, 0);
  const PNodeType type = atNodeType(typeOf(e), typeOf(indexed), propagator().isFunctionalForm(indexed));
  const PNode node = addNodeWithOwnOperands(e, type.kind, type.subValueType);
  if (type.kind == kind::kAtList || type.kind == kind::kAtSet) {
    // The accessed collection ranges over the same values as its family: an access into a family
    // over 5 values gets a domain for 5 values, whatever the index.
    initCollectionAccess(node, collectionDomainSizeOf(nodeOf(indexed)));
  }
  finish(e, node);
}

void PConverter::convertFamilyConstraint(std::uint32_t e) {
  if (pushPendingOperands(e)) return;
  // Partition is the fallback: an operation other than disjoint or cover is built as a partition.
  NodeKind k = kind::kPartition;
  if (opOf(e) == op::kDisjoint) k = kind::kDisjoint;
  if (opOf(e) == op::kCover) k = kind::kCover;
  // A first operand that is an array expression already has a family node, so it is used directly.
  // Only this first operand is examined.
  if (operandCount(e) > 0 && opOf(operandAt(e, 0)) == op::kArray) {
    finish(e, addNodeWithOwnOperands(e, k, subvalue::kBool));
    return;
  }
  // Collections listed one by one: gathered into a family first.
  const std::int64_t n = operandCount(e) == 0 ? 0 : collectionDomainSizeOf(nodeOf(operandAt(e, 0)));
  // For three lists over 5 values each, this makes one family node of size 5 with three operands,
  // and the constraint then has that family as its single operand, the same shape as in the branch
  // above.
  const PNode family = addCollectionFamily(dag(), n);
  for (std::uint32_t i = 0; i < operandCount(e); ++i) family.addOperand(nodeOf(operandAt(e, i)));
  const PNode node = dag().addNode(k, subvalue::kBool);
  node.addOperand(family);
  finish(e, node);
}

// The namespace qualifier is needed: inside the member, the plain name would find the member
// itself and hide the free builder.
void PConverter::convertStepArray(std::uint32_t e) { finish(e, vorlan::convertStepArray(dag(), propagator(), e)); }

}  // namespace vorlan
