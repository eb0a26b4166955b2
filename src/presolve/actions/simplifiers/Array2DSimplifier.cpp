#include "presolve/actions/simplifiers/Array2DSimplifier.h"

#include <memory>
#include <ostream>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

// An array_of_arrays of const_array rows that nothing else reads.
PAndPattern array2DMatrix() {
  const PAndPattern row(PTypePattern({kind::kConstArray}),
                        PLambdaPatternWithoutMatcher([](const PNode& r) { return r.parentCount() == 1; }));
  return PAndPattern(typedWithAllChildren(PTypePattern({kind::kArrayOfArrays}), row, 1), PSubMatchFilter(1));
}

// at(matrix, i, c): i a bool or int scalar that is not a constant, c a bool
// or int constant.
PAndPattern array2DRead() {
  const PAndPattern index(PNotTypePattern({kind::kConstant}), PValueTypePattern({NodeValueType::Scalar}),
                          PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  const PAndPattern column(PTypePattern({kind::kConstant}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
  return PAndPattern(PTypePattern({kind::kAt}), PChildrenPattern(array2DMatrix(), index, column));
}

// Reads `read` (at(A, i, c)) as at(row, i), keeping its kind and bounds.
void array2DReadRow(PNode read, PNode row) {
  const PNode index = read.operand(1);
  std::vector<double> coefficients(read.coefficients().begin(), read.coefficients().end());
  if (coefficients.size() > 2) coefficients.erase(coefficients.begin() + 2);
  read.clearOperands();
  read.addOperand(row);
  read.addOperand(index);
  if (!coefficients.empty()) read.appendCoefficients(coefficients);
}

}  // namespace

std::uint8_t Array2DSimplifier::stateOf(PNode matrix) {
  const auto found = states_.find(matrix.index);
  if (found != states_.end()) return found->second;
  const std::uint32_t rows = matrix.operandCount();
  const std::uint32_t length = matrix.operand(0).coefficientCount();
  std::uint8_t state = kSymmetric;
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (matrix.operand(r).coefficientCount() != length) state = kLeftAlone;
  }
  if (state == kSymmetric && rows != length) state = kTransposable;
  // Exact comparison: a read of row c instead of column c must give the
  // very same values.
  for (std::uint32_t i = 0; state == kSymmetric && i < rows; ++i) {
    for (std::uint32_t j = i + 1; j < rows; ++j) {
      if (!(matrix.operand(i).coefficient(j) == matrix.operand(j).coefficient(i))) {
        state = kTransposable;
        break;
      }
    }
  }
  states_.emplace(matrix.index, state);
  return state;
}

void Array2DSimplifier::transpose(PNode matrix) {
  const std::uint32_t rows = matrix.operandCount();
  const std::uint32_t length = matrix.operand(0).coefficientCount();
  std::vector<PNode> columns;
  std::vector<double> values(rows);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (std::uint32_t c = 0; c < length; ++c) {
    for (std::uint32_t r = 0; r < rows; ++r) values[r] = matrix.operand(r).coefficient(c);
    const PNode column = dag_->addNode(kind::kConstArray, matrix.subValueType());
    column.appendCoefficients(values);
    column.refreshFloatBounds();
    column.updateFailableByKind();
    columns.push_back(column);
  }
  matrix.clearOperands();
  matrix.addOperands(columns);
  // The recorded minimum sizes per dimension describe the old shape.
  dag_->resetDomain(matrix.index, false);
  matrix.refreshFailableAndArrayDomain();
}

void Array2DSimplifier::run() {
  std::vector<PNode> reads;
  {
    PPostponedMatcher matcher(*dag_);
    matcher.addRule(array2DRead(), [&reads](const PMatcherContext& m) { reads.push_back(m.root); });
    matcher.run();
  }
  for (const PNode read : reads) {
    const PNode matrix = read.operand(0);
    const std::uint8_t state = stateOf(matrix);
    if (state == kLeftAlone) continue;
    const std::int64_t c = read.operand(2).getIntValue();
    const auto length = static_cast<std::int64_t>(matrix.operand(0).coefficientCount());
    const bool inside = c >= 0 && c < length;
    if (state == kSymmetric && inside) direct_.push_back(read);
    if (state == kTransposable && !inside) states_[matrix.index] = kLeftAlone;
  }
  for (const PNode read : direct_) {
    const PNode matrix = read.operand(0);
    array2DReadRow(read, matrix.operand(static_cast<std::uint32_t>(read.operand(2).getIntValue())));
  }
  {
    PPostponedMatcher matcher(*dag_);
    const PAndPattern transposable(
        array2DMatrix(), PAllParentPattern(std::make_shared<const PAndPattern>(array2DRead()), 0));
    matcher.addRule(transposable, [this](const PMatcherContext& m) {
      const auto found = states_.find(m.root.index);
      if (found != states_.end() && found->second == kTransposable) transpose_.push_back(m.root);
    });
    matcher.run();
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 4)) {
    *os << "Number of arrays transposed: " << transpose_.size() << std::endl;
  }
  for (const PNode matrix : transpose_) {
    transpose(matrix);
    if (auto* os = trace(TraceChannel::Preprocessing, 7)) *os << "Transposed array: " << matrix.toString() << std::endl;
    std::vector<PNode> parents;
    for (const PNode p : matrix.parents()) parents.push_back(p);
    for (const PNode read : parents) {
      array2DReadRow(read, matrix.operand(static_cast<std::uint32_t>(read.operand(2).getIntValue())));
    }
  }
  states_.clear();
  direct_.clear();
  transpose_.clear();
}

}  // namespace vorlan
