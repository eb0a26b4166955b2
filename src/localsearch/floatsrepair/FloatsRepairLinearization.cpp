// Node-by-node linearization of the kernel model into the floats-repair LP.
//
// The walk is top-down from each objective root, stock node and constraint,
// carrying the weight (objectives) or the MatrixTerm (rows) that multiplies
// the current sub-expression. A node that depends on no float decision is a
// fixed value for the LP: it becomes a column whose bounds are refreshed to
// its value at each repair, a factor of a coefficient (nodeValue or
// elementValue term), or a bound of the column of the float it is compared
// with. Comparisons of a float with a fixed value become column bounds
// rather than rows, which keeps the LP small and lets a repair change them
// by bound updates only. Each node gets at most one column and each
// constraint is handled once.
//
// A failure is reported through the return value only; what was created
// before it stays in the matrix (the caller releases the matrix or, for an
// objective, drops the slot).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace {

bool isLpComparisonKind(NodeKind k) noexcept {
  return k == kind::kDoubleEq || k == kind::kDoubleGeq || k == kind::kDoubleGt || k == kind::kDoubleLeq ||
         k == kind::kDoubleLt;
}

bool isFunctionArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

bool isLinearSumKind(NodeKind k) noexcept { return k == kind::kSum || k == kind::kScalarSum; }

bool isIndexedArrayKind(NodeKind k) noexcept {
  return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray || k == kind::kCollectionFamily ||
         k == kind::kCompactArray || k == kind::kIntervalArray;
}

// The domain size of a list or set decision: the positions a sum over it
// is unrolled to.
std::uint32_t unrolledPositionCount(const KernelDag& kernel, NodeIndex node) {
  const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return structure != nullptr ? structure->domainSize : 0;
}

}  // namespace

// ---- Node facts -------------------------------------------------------

bool FloatsRepairLpModel::isFloatDependent(NodeIndex node) const { return classification->isFloatDependent(node); }

bool FloatsRepairLpModel::isNotLinear(NodeIndex node) const { return classification->isNotLinear(node); }

bool FloatsRepairLpModel::isFloatDecision(NodeIndex node) const { return kernel.kind[node] == kind::kFloat; }

bool FloatsRepairLpModel::isScalarBoolean(NodeIndex node) const {
  return kernel.valueStructure(node) == 0 && kernel.valueType[node] == KernelDag::kBooleanType;
}

bool FloatsRepairLpModel::isDoubleValued(NodeIndex node) const {
  return kernel.valueType[node] == KernelDag::kFloatType;
}

// parentLevelEnd has nbPriorities + 1 entries per node, and the entry at lastPriority is taken as
// a length counted from the node's first parent. With 3 priorities the stride is 4, so node 5 with
// lastPriority 2 reads entry 22.
std::span<const NodeIndex> FloatsRepairLpModel::lastLevelParents(NodeIndex node) const {
  const std::size_t stride = kernel.nbPriorities + std::size_t{1};
  const std::uint32_t count = kernel.parentLevelEnd[node * stride + kernel.lastPriority];
  return {kernel.parents.data() + kernel.parentStart[node], count};
}

// The bit is addressed by the constraint's own index, not by its node, so the node must be a
// constraint; collectBoundRelations rules out a negative index before it comes here.
bool FloatsRepairLpModel::isConstraintHandled(NodeIndex constraint) const {
  return handledConstraints.test(static_cast<std::uint32_t>(kernel.constraintIndex[constraint]));
}

void FloatsRepairLpModel::markConstraintHandled(NodeIndex constraint) {
  handledConstraints.set(static_cast<std::uint32_t>(kernel.constraintIndex[constraint]));
}

// Moves a constant from the left side of a row to its bounds. A row kept within [0, 0] whose terms
// include the constant 5 gets the bounds [-5, -5].
void FloatsRepairLpModel::decreaseRowBounds(std::int32_t row, double amount) {
  lp->rowLower[static_cast<std::size_t>(row)] -= amount;
  lp->rowUpper[static_cast<std::size_t>(row)] -= amount;
}

// ---- Columns ----------------------------------------------------------

void FloatsRepairLpModel::registerColumn(NodeIndex node, std::int32_t column) {
  columnOfNode[node] = column;
  nodeHasColumn.set(node);
  if (isFloatDecision(node)) floatColumnPairs.emplace_back(column, node);
}

// The first request fixes the column. A later one gets it back as it is, and its scale and bounds
// are ignored.
std::int32_t FloatsRepairLpModel::columnForNode(NodeIndex node, double scale, double lower, double upper) {
  if (nodeHasColumn.test(node)) return columnOfNode[node];
  const std::int32_t column = lp->addColumn(scale, lower, upper);
  registerColumn(node, column);
  return column;
}

// Created on first use and shared by the rows that need a number under a varying factor: the
// number goes into the entry's coefficient and the column contributes 1.
std::int32_t FloatsRepairLpModel::unitColumn() {
  if (unitColumn_ < 0) unitColumn_ = lp->addColumn(1, 1, 1);
  return unitColumn_;
}

// Takes ownership of the descriptor and widens the node range [boundNodeFirst, boundNodeLast] to
// cover the descriptor's node and each decision that can move one of its bounds. With node 12 and
// decisions 4 and 20 an empty range, marked by a negative first node, becomes [4, 20]. The range
// can also span nodes that affect no bound.
void FloatsRepairLpModel::appendDescriptor(std::unique_ptr<ColumnBoundDescriptor> descriptor) {
  auto widen = [&](std::int64_t n) {
    if (boundNodeFirst < 0) {
      boundNodeFirst = static_cast<std::int32_t>(n);
      boundNodeLast = static_cast<std::int32_t>(n);
      return;
    }
    if (n < boundNodeFirst) boundNodeFirst = static_cast<std::int32_t>(n);
    if (n > boundNodeLast) boundNodeLast = static_cast<std::int32_t>(n);
  };
  widen(descriptor->node);
  for (const std::vector<NodeIndex>* nodes : {&descriptor->lowerNodes, &descriptor->upperNodes}) {
    for (NodeIndex n : *nodes) {
      for (std::int32_t decision : classification->decisions(n)) widen(decision);
    }
  }
  descriptor->index = static_cast<std::int32_t>(columnBoundDescriptors.size());
  columnBoundDescriptors.push_back(std::move(descriptor));
}

// Serves float decisions and also sub-expressions such as sums that get a column of their own.
// Creating the column can claim constraints that compare the node with a fixed value, so
// linearizeConstraint tests isConstraintHandled again afterwards. A sum's column is tied to its
// children by a separate row, which the caller has to add.
std::int32_t FloatsRepairLpModel::columnForFloat(NodeIndex node, double lower, double upper) {
  if (nodeHasColumn.test(node)) return columnOfNode[node];
  const std::int32_t column = lp->addColumn(1, lower, upper);
  registerColumn(node, column);
  auto descriptor = std::make_unique<ColumnBoundDescriptor>();
  descriptor->node = node;
  descriptor->column = column;
  collectBoundRelations(node, 1, *descriptor);
  appendDescriptor(std::move(descriptor));
  return column;
}

// Until it is refreshed the column ranges over the node's bounds in the kernel. The descriptor
// names the node on both sides with factor 1, so a value of 7 gives the bounds [7, 7].
std::int32_t FloatsRepairLpModel::columnForFixedNode(NodeIndex node) {
  if (nodeHasColumn.test(node)) return columnOfNode[node];
  const std::int32_t column = lp->addColumn(1, kernel.minBound[node], kernel.maxBound[node]);
  registerColumn(node, column);
  auto descriptor = std::make_unique<ColumnBoundDescriptor>();
  descriptor->node = node;
  descriptor->column = column;
  descriptor->lowerNodes = {node};
  descriptor->lowerFactors = {1.0};
  descriptor->upperNodes = {node};
  descriptor->upperFactors = {1.0};
  appendDescriptor(std::move(descriptor));
  return column;
}

// b * x with x a float decision used only here: x's column is scaled by the
// product's constant and ranges over [min(lower, 0), max(upper, 0)]; the
// descriptor narrows it to x's bounds when b = 1 and to 0 when b = 0.
std::int32_t FloatsRepairLpModel::switchedProductColumn(NodeIndex product) {
  const NodeIndex first = kernel.child(product, 0);
  const NodeIndex second = kernel.child(product, 1);
  const bool secondIsBoolean = isScalarBoolean(second) && !isFloatDependent(second);
  const NodeIndex b = secondIsBoolean ? second : first;
  const NodeIndex x = secondIsBoolean ? first : second;
  const double lower = kernel.minBound[x];
  const double upper = kernel.maxBound[x];
  // Zero has to lie inside the initial range because b = 0 forces the column there. For x in [2,
  // 10] the column starts as [0, 10]; the factors 2 and 10 on b then give [2, 10] or [0, 0].
  const std::int32_t column =
      columnForNode(x, kernel.extraAsDouble(product), std::min(lower, 0.0), std::max(upper, 0.0));
  if (!nodeHasColumn.test(product)) {
    registerColumn(product, column);
    auto descriptor = std::make_unique<ColumnBoundDescriptor>();
    descriptor->node = x;
    descriptor->column = column;
    descriptor->lowerNodes = {b};
    descriptor->lowerFactors = {lower};
    descriptor->upperNodes = {b};
    descriptor->upperFactors = {upper};
    appendDescriptor(std::move(descriptor));
  }
  return column;
}

// The comparisons of s * node with a fixed value g that are constraints of
// the model become bounds g / s of the node's column.
void FloatsRepairLpModel::collectBoundRelations(NodeIndex node, double scale, ColumnBoundDescriptor& descriptor) {
  // Follows chains of one-operand products upwards, multiplying the scale, so that x also picks up
  // a constraint such as 2 * x >= 6: scale 2 gives the factor 0.5 and the lower bound 3.
  for (NodeIndex parent : lastLevelParents(node)) {
    const NodeKind k = kernel.kind[parent];
    if (k == kind::kProduct && isDoubleValued(parent) && kernel.nbChildren(parent) == 1) {
      const double factor = kernel.extraAsDouble(parent) * scale;
      // A zero factor would make the comparison independent of the node and leave nothing to
      // divide by when the bound factor is computed.
      if (factor != 0) collectBoundRelations(parent, factor, descriptor);
      continue;
    }
    // A comparison with a negative constraint index is an ordinary expression whose truth may
    // vary, so it cannot restrict the column.
    if (!isLpComparisonKind(k) || kernel.constraintIndex[parent] < 0 || kernel.nbChildren(parent) != 2) continue;
    const bool isFirst = kernel.child(parent, 0) == node;
    const NodeIndex other = kernel.child(parent, isFirst ? 1 : 0);
    // A comparison between two float-dependent sides has no fixed bound to offer and is left for a
    // row. One that is already handled must not be claimed a second time.
    if (isFloatDependent(other) || isConstraintHandled(parent)) continue;
    const double factor = 1.0 / scale;
    if (k == kind::kDoubleEq) {
      descriptor.lowerNodes.push_back(other);
      descriptor.lowerFactors.push_back(factor);
      descriptor.upperNodes.push_back(other);
      descriptor.upperFactors.push_back(factor);
    } else {
      // Each reversal swaps the side. x >= 6 gives a lower bound, 6 >= x an upper one, and -2 * x
      // >= 6 has scale -2 and becomes the upper bound 6 * -0.5 = -3.
      bool lowerSide = k == kind::kDoubleGeq || k == kind::kDoubleGt;
      if (!isFirst) lowerSide = !lowerSide;
      if (scale < 0) lowerSide = !lowerSide;
      (lowerSide ? descriptor.lowerNodes : descriptor.upperNodes).push_back(other);
      (lowerSide ? descriptor.lowerFactors : descriptor.upperFactors).push_back(factor);
    }
    // Marked here so that linearizeConstraint does not add a row for what the bounds already
    // express.
    markConstraintHandled(parent);
  }
}

// ---- Constraints ------------------------------------------------------

bool FloatsRepairLpModel::linearizeConstraint(NodeIndex constraint) {
  // Another kind of constraint is acceptable as long as it depends on no float: the LP then has no
  // influence on it.
  if (!isLpComparisonKind(kernel.kind[constraint])) {
    markConstraintHandled(constraint);
    return !isFloatDependent(constraint);
  }
  if (!isFloatDependent(constraint)) {
    markConstraintHandled(constraint);
    return true;
  }
  if (isConstraintHandled(constraint)) return true;
  if (kernel.nbChildren(constraint) != 2) return false;
  const NodeIndex operands[2] = {kernel.child(constraint, 0), kernel.child(constraint, 1)};
  // Creating an operand's column can claim this constraint as a bound, which makes the row
  // needless; hence the second test after both calls.
  prepareOperand(operands[0]);
  prepareOperand(operands[1]);
  if (isConstraintHandled(constraint)) return true;
  for (int i = 0; i < 2; ++i) {
    const NodeIndex other = operands[1 - i];
    // A sum that already has a column is already defined by a row; the
    // comparison then needs a row of its own.
    if (!isFloatDependent(operands[i]) && isLinearSumKind(kernel.kind[other]) && isDoubleValued(other) &&
        !nodeHasColumn.test(other)) {
      // Giving the sum a column first lets the comparison become a bound of it, and the row added
      // next defines the column. For x + y <= g that means a column s = x + y whose upper bound is
      // refreshed from g's value.
      const std::int32_t column = columnForFloat(other, kernel.minBound[other], kernel.maxBound[other]);
      const bool defined = defineSumColumn(other, column);
      if (isConstraintHandled(constraint) || !defined) return defined;
      // The comparison did not become a bound of the column (it was not
      // found among the sum's parents): compare the column in a row.
      break;
    }
  }
  markConstraintHandled(constraint);
  const std::int32_t row = lp->addConstraintRow(kernel.kind[constraint]);
  return linearizeTerm(row, operands[0], MatrixTerm::constant(1)) &&
         linearizeTerm(row, operands[1], MatrixTerm::constant(-1));
}

// Walks down through one-operand products to a float or a switched product and makes its column; 2
// * (3 * x) ends at x. Other forms are left for linearizeTerm.
void FloatsRepairLpModel::prepareOperand(NodeIndex node) {
  if (nodeHasColumn.test(node)) return;
  while (isFloatDependent(node)) {
    const NodeKind k = kernel.kind[node];
    if (k == kind::kFloat) {
      columnForFloat(node, kernel.minBound[node], kernel.maxBound[node]);
      return;
    }
    if (k == kind::kProduct && isDoubleValued(node) && kernel.nbChildren(node) == 1) {
      const NodeIndex child = kernel.child(node, 0);
      if (nodeHasColumn.test(child)) return;
      node = child;
      continue;
    }
    if (k == kind::kProduct && kernel.nbChildren(node) == 2 &&
        classifyProduct(node) == FloatsRepairProductClass::Switched) {
      switchedProductColumn(node);
    }
    return;
  }
}

// Adds the row that says children + constant - column = 0. For s = x + 2 * y + 5 the entries are 1
// on x, 2 on y and -1 on s, and the constant lowers both row bounds by 5. The column must exist
// beforehand, and a second call for the same sum would define it twice.
bool FloatsRepairLpModel::defineSumColumn(NodeIndex sum, std::int32_t column) {
  const std::int32_t row = lp->addConstraintRow(kind::kDoubleEq);
  lp->addEntry(row, column, MatrixTerm::constant(-1));
  decreaseRowBounds(row, kernel.extraAsDouble(sum));
  return linearizeSumChildren(row, sum, MatrixTerm::constant(1));
}

// Leaves out the sum's own constant, which each caller handles beforehand in the way its term
// allows: in the row bounds or on the unit column. A scalar sum with fewer coefficients than
// children treats the missing ones as 0.
bool FloatsRepairLpModel::linearizeSumChildren(std::int32_t row, NodeIndex sum, const MatrixTerm& term) {
  const bool scalar = kernel.kind[sum] == kind::kScalarSum;
  const std::span<const double> coefficients = kernel.coefficientsOf(sum);
  for (std::uint32_t i = 0; i < kernel.nbChildren(sum); ++i) {
    MatrixTerm childTerm = term;
    if (scalar) childTerm.coefficient *= i < coefficients.size() ? coefficients[i] : 0.0;
    if (!linearizeTerm(row, kernel.child(sum, i), childTerm)) return false;
  }
  return true;
}

// ---- Terms ------------------------------------------------------------

bool FloatsRepairLpModel::addTerm(std::int32_t row, std::int32_t column, const MatrixTerm& term) {
  lp->addEntry(row, column, term);
  if (term.kind == MatrixTerm::kNodeValue) {
    binaryCoefficients->add(term.node, row, column, term.coefficient);
  } else if (term.kind == MatrixTerm::kElementValue) {
    variadicCoefficients->add(term.node, term.position, row, column, term.coefficient);
  }
  return true;
}

// Adds term times node to the row. The order of the tests matters: arguments, constants and array
// accesses come before the test for fixed nodes, which could otherwise catch them, and an existing
// column is tried before a float-dependent node is expanded again. A failure can leave a partly
// filled row behind.
bool FloatsRepairLpModel::linearizeTerm(std::int32_t row, NodeIndex node, MatrixTerm term) {
  const NodeKind k = kernel.kind[node];
  const bool element = term.kind == MatrixTerm::kElementValue;
  if (isFunctionArgumentKind(k)) {
    // The argument's value is the position being unrolled, which an element term alone carries.
    // With coefficient 3 at position 4 the entry is 12 on a column fixed at 1, scaled by the
    // element value at position 4.
    if (!element) return false;
    const std::int32_t column = nodeHasColumn.test(node) ? columnOfNode[node] : columnForNode(node, 1, 1, 1);
    term.coefficient *= static_cast<double>(term.position);
    return addTerm(row, column, term);
  }
  if (k == kind::kConstant) {
    const double value = kernel.extraAsDouble(node);
    // A constant under a fixed factor moves to the bounds. Under a varying factor it cannot, so it
    // becomes a column fixed at its value and the factor stays in the entry.
    if (term.kind == MatrixTerm::kConstant) {
      decreaseRowBounds(row, term.coefficient * value);
      return true;
    }
    return addTerm(row, columnForNode(node, 1, value, value), term);
  }
  if (k == kind::kAt) return element && linearizeElementAccess(row, node, term);
  // Under an element term a fixed node is refused, because inside an unrolled body its value may
  // vary with the position while its column holds a single value.
  if (!isFloatDependent(node)) return !element && addTerm(row, columnForFixedNode(node), term);
  // This stands before the column lookup because the column made by addAbsoluteValue is held at or
  // above |e|, not equal to it, and a row could pull it higher.
  if (k == kind::kAbs && isDoubleValued(node)) return false;
  if (nodeHasColumn.test(node)) return addTerm(row, columnOfNode[node], term);
  // A term carries one varying factor, and the unrolled sum needs it for the presence of each
  // element.
  if (k == kind::kFunSum) return term.kind == MatrixTerm::kConstant && linearizeFunctionSum(row, node, term);
  if (k == kind::kFloat) return addTerm(row, columnForFloat(node, kernel.minBound[node], kernel.maxBound[node]), term);
  if (isLinearSumKind(k) && isDoubleValued(node)) {
    if (term.kind == MatrixTerm::kConstant) {
      const std::int32_t column = columnForFloat(node, kernel.minBound[node], kernel.maxBound[node]);
      if (!defineSumColumn(node, column)) return false;
      return addTerm(row, column, term);
    }
    // Under a factor that depends on combinatorial values the constant part
    // is not a constant of the row: it scales a column fixed at 1.
    const double constantPart = kernel.extraAsDouble(node);
    if (constantPart != 0) {
      MatrixTerm constantTerm = term;
      constantTerm.coefficient *= constantPart;
      addTerm(row, unitColumn(), constantTerm);
    }
    // The factor is spread over the children without a column for the sum: 2 * b * (x + 3 * y)
    // enters as 2 * b on x and 6 * b on y.
    return linearizeSumChildren(row, node, term);
  }
  if (k == kind::kDoubleDivide && kernel.nbChildren(node) == 2 &&
      kernel.kind[kernel.child(node, 1)] == kind::kConstant) {
    term.coefficient /= kernel.extraAsDouble(kernel.child(node, 1));
    return linearizeTerm(row, kernel.child(node, 0), term);
  }
  if (k == kind::kProduct && kernel.nbChildren(node) == 1) {
    term.coefficient *= kernel.extraAsDouble(node);
    return linearizeTerm(row, kernel.child(node, 0), term);
  }
  if (k == kind::kProduct) return linearizeProduct(row, node, term);
  return false;
}

FloatsRepairProductClass FloatsRepairLpModel::classifyProduct(NodeIndex product) const {
  using Class = FloatsRepairProductClass;
  if (kernel.kind[product] != kind::kProduct || kernel.nbChildren(product) != 2 ||
      !kernel.coefficientsOf(product).empty()) {
    return Class::Unsupported;
  }
  const NodeIndex first = kernel.child(product, 0);
  const NodeIndex second = kernel.child(product, 1);
  if (isScalarBoolean(first) || isScalarBoolean(second)) {
    const bool secondIsBoolean = isScalarBoolean(second);
    const NodeIndex b = secondIsBoolean ? second : first;
    const NodeIndex x = secondIsBoolean ? first : second;
    if (isFloatDependent(b) || isNotLinear(x)) return Class::Unsupported;
    const std::span<const NodeIndex> parents = lastLevelParents(x);
    // Switching narrows x's own column to 0, so the product has to be x's sole parent; elsewhere x
    // would lose its value along with b. Otherwise x keeps its column and b scales the entry.
    const bool onlyHere = parents.size() == 1 && parents[0] == product;
    if (isFloatDecision(x) && onlyHere && kernel.valueType[product] != KernelDag::kIntegerType) {
      return Class::Switched;
    }
    return Class::BooleanScaled;
  }
  if (isFunctionArgumentKind(kernel.kind[first]) || isFunctionArgumentKind(kernel.kind[second])) return Class::ArgumentScaled;
  return Class::Unsupported;
}

bool FloatsRepairLpModel::linearizeProduct(std::int32_t row, NodeIndex product, MatrixTerm term) {
  const NodeIndex first = kernel.child(product, 0);
  const NodeIndex second = kernel.child(product, 1);
  switch (classifyProduct(product)) {
    case FloatsRepairProductClass::Switched:
      // The product's constant is already the scale of the column, so the term is not multiplied
      // by it here.
      return addTerm(row, switchedProductColumn(product), term);
    case FloatsRepairProductClass::ArgumentScaled: {
      if (term.kind != MatrixTerm::kElementValue) return false;
      double factor = kernel.extraAsDouble(product);
      if (factor == 0) factor = 1;
      term.coefficient *= static_cast<double>(term.position) * factor;
      return linearizeTerm(row, isFunctionArgumentKind(kernel.kind[first]) ? second : first, term);
    }
    case FloatsRepairProductClass::BooleanScaled: {
      // The term has room for one source, and b takes it here. 3 * (2 * b * x) becomes the entry 6
      // * b on x: 6 when b is 1, 0 when b is 0.
      if (term.kind != MatrixTerm::kConstant) return false;
      const bool secondIsBoolean = isScalarBoolean(second);
      const NodeIndex b = secondIsBoolean ? second : first;
      const NodeIndex x = secondIsBoolean ? first : second;
      return linearizeTerm(row, x, MatrixTerm::nodeValue(term.coefficient * kernel.extraAsDouble(product), b));
    }
    default:
      return false;
  }
}

// at(array, argument) inside a sum unrolled over positions: the element at
// the term's position enters the row.
bool FloatsRepairLpModel::linearizeElementAccess(std::int32_t row, NodeIndex at, const MatrixTerm& term) {
  if (kernel.nbChildren(at) != 2) return false;
  const NodeIndex first = kernel.child(at, 0);
  const NodeIndex second = kernel.child(at, 1);
  NodeIndex array;
  if (isFunctionArgumentKind(kernel.kind[second]) && isIndexedArrayKind(kernel.kind[first])) {
    array = first;
  } else if (isFunctionArgumentKind(kernel.kind[first]) && isIndexedArrayKind(kernel.kind[second])) {
    array = second;
  } else {
    return false;
  }
  const NodeKind arrayKind = kernel.kind[array];
  // A compact array's elements are runs, not nodes nor a constant list.
  if (arrayKind == kind::kCompactArray) return false;
  if (arrayKind == kind::kConstArray) {
    // The element is a number: it scales a column fixed at 1, as an
    // argument does.
    const std::span<const double> constants = kernel.coefficientsOf(array);
    if (term.position >= constants.size()) return false;
    MatrixTerm scaled = term;
    scaled.coefficient *= constants[term.position];
    return addTerm(row, unitColumn(), scaled);
  }
  if (term.position >= kernel.nbChildren(array)) return false;
  const NodeIndex elementNode = kernel.child(array, term.position);
  if (!isFloatDependent(elementNode)) return addTerm(row, columnForFixedNode(elementNode), term);
  // Testing for a column first keeps a sum that several rows read from getting a second defining
  // row.
  if (nodeHasColumn.test(elementNode) || isFloatDecision(elementNode)) {
    return addTerm(row, columnForFloat(elementNode, kernel.minBound[elementNode], kernel.maxBound[elementNode]), term);
  }
  if (isLinearSumKind(kernel.kind[elementNode]) && isDoubleValued(elementNode)) {
    const std::int32_t column =
        columnForFloat(elementNode, kernel.minBound[elementNode], kernel.maxBound[elementNode]);
    return defineSumColumn(elementNode, column) && addTerm(row, column, term);
  }
  return false;
}

// fun_sum(collection, function(argument, body)): the body is unrolled over
// every value the collection can hold, each weighted by the presence of
// that value in the collection.
bool FloatsRepairLpModel::linearizeFunctionSum(std::int32_t row, NodeIndex funSum, const MatrixTerm& term) {
  if (kernel.nbChildren(funSum) != 2) return false;
  const NodeIndex function = kernel.child(funSum, 1);
  if (kernel.kind[function] != kind::kFunction || kernel.nbChildren(function) != 2 ||
      !isFunctionArgumentKind(kernel.kind[kernel.child(function, 0)])) {
    return false;
  }
  const NodeIndex body = kernel.child(function, 1);
  // Only a sum over the elements of a list or set itself: a position then
  // counts exactly when that value is in the collection. (A range up to a
  // collection's count would need the presence of a position below the
  // count, which no coefficient source gives.)
  const NodeIndex source = kernel.child(funSum, 0);
  if (kernel.kind[source] != kind::kList && kernel.kind[source] != kind::kSet) return false;
  const std::uint32_t capacity = unrolledPositionCount(kernel, source);
  for (std::uint32_t position = 0; position < capacity; ++position) {
    // linearizeTerm lets a constant term through and no other, so its coefficient carries the
    // whole outer factor. A list over 4 values adds the body for positions 0 to 3, each copy
    // scaled by 1 or 0 as the value is present or not.
    if (!linearizeTerm(row, body, MatrixTerm::elementValue(term.coefficient, source, position))) return false;
  }
  return true;
}

// One level of a stock: previous level + x(level) = level column, the level
// column within the level's bounds.
bool FloatsRepairLpModel::linearizeStockLevel(NodeIndex stock, std::uint32_t level, std::int32_t& previousColumn) {
  // Levels have to be linearized in ascending order from 0, since previousColumn carries the
  // column of one level into the row of the next.
  const auto* structure = dynamic_cast<const NodeStockStructure*>(kernel.structure(stock));
  if (structure == nullptr || level >= structure->lowerBounds.size() || level >= structure->upperBounds.size()) {
    return false;
  }
  const double lower = structure->lowerBounds[level];
  const double upper = structure->upperBounds[level];
  const NodeIndex x = kernel.child(stock, level);
  const NodeKind k = kernel.kind[x];
  // For a level above 0 with bounds [0, 10] and the constant x = 3, the row says p - c = -3, so
  // the new column c equals the previous column p plus 3 and stays within [0, 10].
  const std::int32_t row = lp->addConstraintRow(kind::kDoubleEq);
  std::int32_t column;
  if (level > 0) {
    lp->addEntry(row, previousColumn, MatrixTerm::constant(1));
    column = lp->addColumn(1, lower, upper);
  } else if (k == kind::kProduct || nodeHasColumn.test(x)) {
    // The product is linearized into the row below; sharing its column
    // would cancel the row's two entries and leave the level untied.
    column = lp->addColumn(1, lower, upper);
  } else {
    column = columnForFloat(x, lower, upper);
  }
  lp->addEntry(row, column, MatrixTerm::constant(-1));
  previousColumn = column;
  if (k == kind::kConstant) {
    decreaseRowBounds(row, kernel.extraAsDouble(x));
    return true;
  }
  if (isLinearSumKind(k)) {
    decreaseRowBounds(row, kernel.extraAsDouble(x));
    // The children are expanded directly because at level 0 x can already own the level column:
    // linearizeTerm would reuse it and cancel the -1 entry.
    return linearizeSumChildren(row, x, MatrixTerm::constant(1));
  }
  if (k == kind::kProduct) return linearizeTerm(row, x, MatrixTerm::constant(1));
  return false;
}

// ---- Objectives -------------------------------------------------------

void FloatsRepairLpModel::addObjectiveTerm(std::int32_t slot, NodeIndex node, double weight) {
  // Distributes the weight down to columns, looping on forms with one relevant operand and
  // recursing into sums. Fixed nodes and the constants of sums add nothing, since they do not
  // change which LP solution is best. A form that cannot be expressed clears objectiveComplete,
  // which also stops the loops over a sum's children.
  for (;;) {
    if (!isFloatDependent(node)) return;
    const NodeKind k = kernel.kind[node];
    // Comes before the column lookup because the column of an absolute value is usable with a
    // positive weight alone: a negative one would push it up, away from |e|.
    if (k == kind::kAbs && isDoubleValued(node)) {
      if (weight > 0) {
        addAbsoluteValue(slot, node, weight);
      } else if (weight != 0) {
        objectiveComplete = false;
      }
      return;
    }
    if (nodeHasColumn.test(node)) {
      lp->addObjectiveCoefficient(slot, columnOfNode[node], weight);
      return;
    }
    if (k == kind::kFloat) {
      lp->addObjectiveCoefficient(slot, columnForFloat(node, kernel.minBound[node], kernel.maxBound[node]), weight);
      return;
    }
    if (k == kind::kDoubleDivide) {
      if (kernel.nbChildren(node) != 2 || kernel.kind[kernel.child(node, 1)] != kind::kConstant) {
        objectiveComplete = false;
        return;
      }
      weight /= kernel.extraAsDouble(kernel.child(node, 1));
      node = kernel.child(node, 0);
      continue;
    }
    if (isLinearSumKind(k) && isDoubleValued(node)) {
      const bool scalar = k == kind::kScalarSum;
      const std::span<const double> coefficients = kernel.coefficientsOf(node);
      for (std::uint32_t i = 0; i < kernel.nbChildren(node) && objectiveComplete; ++i) {
        const double factor = scalar ? (i < coefficients.size() ? coefficients[i] : 0.0) : 1.0;
        addObjectiveTerm(slot, kernel.child(node, i), weight * factor);
      }
      return;
    }
    if (k == kind::kProduct && isDoubleValued(node)) {
      if (kernel.nbChildren(node) == 1) {
        weight *= kernel.extraAsDouble(node);
        node = kernel.child(node, 0);
        continue;
      }
      if (kernel.nbChildren(node) == 2 && classifyProduct(node) == FloatsRepairProductClass::Switched) {
        lp->addObjectiveCoefficient(slot, switchedProductColumn(node), weight);
        return;
      }
    }
    // Products scaled by a boolean without being switched end here, since the objective
    // coefficient is a plain number with no source attached.
    objectiveComplete = false;
    return;
  }
}

// w * |e| minimised (w > 0): a column c >= |d| with d = e, which the
// minimisation drives to |e|.
void FloatsRepairLpModel::addAbsoluteValue(std::int32_t slot, NodeIndex absNode, double weight) {
  if (nodeHasColumn.test(absNode)) {
    lp->addObjectiveCoefficient(slot, columnOfNode[absNode], weight);
    return;
  }
  const NodeIndex operand = kernel.child(absNode, 0);
  // The operand's form is settled before a column or row is created, so addAffine meets just the
  // kinds it knows.
  if (kernel.nbChildren(absNode) != 1 || !isAffine(operand)) {
    objectiveComplete = false;
    return;
  }
  const std::int32_t c = columnForNode(absNode, 1, kernel.minBound[absNode], kernel.maxBound[absNode]);
  lp->addObjectiveCoefficient(slot, c, weight);
  // r1 ties d to the operand, r2 says c >= d and r3 says c >= -d. For e = -4 they require c >= -4
  // and c >= 4, so the minimisation settles at 4.
  const std::int32_t r1 = lp->addRow(kind::kDoubleEq);
  addAffine(r1, operand, 1);
  const std::int32_t d = columnForFloat(operand, kernel.minBound[operand], kernel.maxBound[operand]);
  lp->addEntry(r1, d, MatrixTerm::constant(-1));
  const std::int32_t r2 = lp->addRow(kind::kDoubleGeq);
  lp->addEntry(r2, c, MatrixTerm::constant(1));
  lp->addEntry(r2, d, MatrixTerm::constant(-1));
  const std::int32_t r3 = lp->addRow(kind::kDoubleGeq);
  lp->addEntry(r3, c, MatrixTerm::constant(1));
  lp->addEntry(r3, d, MatrixTerm::constant(1));
}

// Accepts the forms addAffine can expand, so the two have to change together. A fixed integer or
// boolean decision makes the expression unsuitable here, even though linearizeTerm could give it a
// column.
bool FloatsRepairLpModel::isAffine(NodeIndex node) const {
  const NodeKind k = kernel.kind[node];
  if (k == kind::kFloat || k == kind::kConstant) return true;
  if (k == kind::kProduct && isDoubleValued(node) && kernel.nbChildren(node) == 1) {
    return isAffine(kernel.child(node, 0));
  }
  if (k == kind::kDoubleDivide && kernel.nbChildren(node) == 2 &&
      kernel.kind[kernel.child(node, 1)] == kind::kConstant) {
    return isAffine(kernel.child(node, 0));
  }
  if (isLinearSumKind(k) && isDoubleValued(node)) {
    for (NodeIndex child : kernel.childrenOf(node)) {
      if (!isAffine(child)) return false;
    }
    return true;
  }
  return false;
}

// Expands a node that isAffine accepted; a node of another kind would add nothing and give no sign
// of it. Constants, including those of sums, go to the row bounds multiplied by the weight: weight
// 2 on x + 5 adds 2 * x and lowers both bounds by 10.
void FloatsRepairLpModel::addAffine(std::int32_t row, NodeIndex node, double weight) {
  const NodeKind k = kernel.kind[node];
  if (k == kind::kFloat) {
    lp->addEntry(row, columnForFloat(node, kernel.minBound[node], kernel.maxBound[node]), MatrixTerm::constant(weight));
  } else if (k == kind::kConstant) {
    decreaseRowBounds(row, weight * kernel.extraAsDouble(node));
  } else if (k == kind::kProduct) {
    addAffine(row, kernel.child(node, 0), weight * kernel.extraAsDouble(node));
  } else if (k == kind::kDoubleDivide) {
    addAffine(row, kernel.child(node, 0), weight / kernel.extraAsDouble(kernel.child(node, 1)));
  } else if (isLinearSumKind(k)) {
    decreaseRowBounds(row, weight * kernel.extraAsDouble(node));
    const bool scalar = k == kind::kScalarSum;
    const std::span<const double> coefficients = kernel.coefficientsOf(node);
    for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
      const double factor = scalar ? (i < coefficients.size() ? coefficients[i] : 0.0) : 1.0;
      addAffine(row, kernel.child(node, i), weight * factor);
    }
  }
}

}  // namespace vorlan
