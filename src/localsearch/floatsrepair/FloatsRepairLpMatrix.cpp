// The building and loading operations of the floats-repair LP matrix.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace {

// Keeps coefficients symbolic while the matrix is built: an entry holds a list of terms, and
// numbers appear only when currentCoefficients evaluates those terms against a set of load values.
// Column scales are folded in on insertion, so a column must exist before an entry or objective
// weight refers to it. buildObjectiveColumns can still add rows and columns, which is why
// buildAdjacency has to run after it. The two loading methods are const, so one built matrix can
// be loaded again with other values.
constexpr double kUnboundedColumn = std::numeric_limits<double>::infinity();

// Strict and non-strict comparisons share a row kind, so the row itself does not tell > from >=.
// Any other kind gives a free row, which receives no violation column.
std::uint8_t lpRowKindOf(NodeKind kernelKind) noexcept {
  switch (kernelKind) {
    case kind::kDoubleEq: return FloatsRepairLpMatrix::kRowEquality;
    case kind::kDoubleGeq: case kind::kDoubleGt: return FloatsRepairLpMatrix::kRowLower;
    case kind::kDoubleLeq: case kind::kDoubleLt: return FloatsRepairLpMatrix::kRowUpper;
    default: return FloatsRepairLpMatrix::kRowFree;
  }
}

}  // namespace

// The index returned is the position in all three vectors, so they must grow together.
std::int32_t FloatsRepairLpMatrix::addColumn(double scale, double lower, double upper) {
  columnScale.push_back(scale);
  columnLower.push_back(lower);
  columnUpper.push_back(upper);
  return nbColumns++;
}

std::int32_t FloatsRepairLpMatrix::addRow(NodeKind kernelKind) {
  rowLower.push_back(0);
  rowUpper.push_back(0);
  rowKind.push_back(lpRowKindOf(kernelKind));
  return nbRows++;
}

std::int32_t FloatsRepairLpMatrix::addConstraintRow(NodeKind kernelKind) {
  const std::int32_t row = addRow(kernelKind);
  // Violation columns are non-negative with scale 1. With a row bound of 0, an equality whose
  // other terms sum to -3 is met by the +1 column at 3, and one summing to 4 by the -1 column at
  // 4; one-sided rows need only one direction.
  auto addViolation = [&](double coefficient) {
    const std::int32_t column = addColumn(1, 0, kUnboundedColumn);
    addEntry(row, column, MatrixTerm::constant(coefficient));
    violationColumns.push_back(column);
  };
  switch (rowKind.back()) {
    case kRowEquality: addViolation(1); addViolation(-1); break;
    case kRowLower: addViolation(1); break;
    case kRowUpper: addViolation(-1); break;
    default: break;
  }
  return row;
}

void FloatsRepairLpMatrix::addEntry(std::int32_t row, std::int32_t column, MatrixTerm term) {
  term.coefficient *= columnScale[static_cast<std::size_t>(column)];
  // A repeated position appends a term to the existing list, so nbNonZeros counts distinct
  // positions, not terms.
  auto [it, inserted] = entries.try_emplace({row, column});
  if (inserted) ++nbNonZeros;
  it->second.push_back(term);
}

void FloatsRepairLpMatrix::addObjectiveCoefficient(std::int32_t slot, std::int32_t column, double weight) {
  // Weights on the same column add up: 2 and then 3 on a column of scale 1 leave 5.
  objectiveCoefficients[slot][column] += weight * columnScale[static_cast<std::size_t>(column)];
}

void FloatsRepairLpMatrix::buildObjectiveColumns() {
  objectiveColumns.assign(static_cast<std::size_t>(nbObjectives), -1);
  for (std::int32_t slot = 0; slot < nbObjectives; ++slot) {
    const std::map<std::int32_t, double>& weights = objectiveCoefficients[slot];
    // A lone column with a positive weight improves in the same direction as the objective, so it
    // can stand for it directly. A negative weight, several columns or none at all need the extra
    // column below.
    if (weights.size() == 1 && weights.begin()->second > 0) {
      objectiveColumns[static_cast<std::size_t>(slot)] = weights.begin()->first;
      continue;
    }
    // Unbounded on both sides because an objective may take either sign. With no weights, the row
    // reduces to -z = 0.
    const std::int32_t z = addColumn(1, -kUnboundedColumn, kUnboundedColumn);
    const std::int32_t row = addRow(kind::kDoubleEq);
    addEntry(row, z, MatrixTerm::constant(-1));
    for (const auto& [column, weight] : weights) addEntry(row, column, MatrixTerm::constant(weight));
    objectiveColumns[static_cast<std::size_t>(slot)] = z;
  }
}

// Rebuilt from scratch from the entries' positions, so a pair counts as adjacent even if its terms
// happen to sum to zero for some values.
void FloatsRepairLpMatrix::buildAdjacency() {
  rowsOfColumn.assign(static_cast<std::size_t>(nbColumns), {});
  columnsOfRow.assign(static_cast<std::size_t>(nbRows), {});
  for (const auto& entry : entries) {
    const auto [row, column] = entry.first;
    rowsOfColumn[static_cast<std::size_t>(column)].insert(row);
    columnsOfRow[static_cast<std::size_t>(row)].insert(column);
  }
}

double FloatsRepairLpMatrix::termValue(const MatrixTerm& term, const FloatsRepairLoadValues& values) {
  switch (term.kind) {
    case MatrixTerm::kNodeValue: return term.coefficient * values.sourceValue(term.node);
    case MatrixTerm::kElementValue: return term.coefficient * values.elementPresence(term.node, term.position);
    default: return term.coefficient;
  }
}

void FloatsRepairLpMatrix::currentCoefficients(const FloatsRepairLoadValues& values, std::vector<std::int32_t>& rows,
                                               std::vector<std::int32_t>& columns,
                                               std::vector<double>& coefficients) const {
  rows.clear();
  columns.clear();
  coefficients.clear();
  rows.reserve(entries.size());
  columns.reserve(entries.size());
  coefficients.reserve(entries.size());
  // Sums of zero are pushed too, so the output length depends on the entries and not on the
  // values. A term of 2 on a node worth 3 plus a constant -6 still yields a triplet with
  // coefficient 0.
  for (const auto& [key, terms] : entries) {
    double sum = 0;
    for (const MatrixTerm& term : terms) sum += termValue(term, values);
    rows.push_back(key.first);
    columns.push_back(key.second);
    coefficients.push_back(sum);
  }
}

void FloatsRepairLpMatrix::currentColumnBounds(const FloatsRepairLoadValues& values,
                                               const std::vector<std::unique_ptr<ColumnBoundDescriptor>>& descriptors,
                                               std::vector<double>& lower, std::vector<double>& upper) const {
  lower = columnLower;
  upper = columnUpper;
  // A descriptor replaces both fixed bounds of its column rather than intersecting with them; if
  // two name the same column, the later one wins.
  for (const auto& descriptor : descriptors) {
    const auto [lo, hi] = values.descriptorBounds(*descriptor);
    lower[static_cast<std::size_t>(descriptor->column)] = lo;
    upper[static_cast<std::size_t>(descriptor->column)] = hi;
  }
}

}  // namespace vorlan
