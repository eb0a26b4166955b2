// Helpers of the floats-repair LP model tests: kernel models written node by
// node, the load values of an LP read from a Dag, and the loading of an LP
// into the MIP facade.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructure.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_floatsrepair_lp {

// Bounds of the computed nodes below that put no limit on their own value, and the marker
// boundKindOf tests for an open side.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kDbl = KernelDag::kFloatType;

// A kernel model written node by node, children first.
class KernelSketch {
public:
  // Every per-node array grows by exactly one entry here, so the index taken from the size of
  // kinds before the first push is valid in all of them. A new node shape has to go through this
  // method, or the arrays drift apart. The one per-node array not touched is failable, which
  // build() sizes.
  NodeIndex add(NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children = {},
                std::vector<double> coefficients = {}, double constant = 0, bool constraint = false,
                std::unique_ptr<NodeStructure> structure = nullptr) {
    const auto node = static_cast<NodeIndex>(b_.kinds.size());
    b_.kinds.push_back(k);
    b_.valueTypes.push_back(type);
    b_.lowerBounds.push_back(lo);
    b_.upperBounds.push_back(hi);
    b_.children.emplace_back();
    for (NodeIndex c : children) b_.children.back().push_back(c);
    b_.coefficients.emplace_back();
    for (double c : coefficients) b_.coefficients.back().push_back(c);
    b_.constantValues.push_back(constant);
    b_.changedBits.push_back(0);
    b_.keepMarks.push_back(constraint ? 1 : 0);
    b_.structures.push_back(std::move(structure));
    // A constraint is recorded twice, as the keep mark at its own index and as an entry of this
    // list, and the two have to agree.
    if (constraint) b_.constraints.push_back(node);
    return node;
  }
  NodeIndex boolean() { return add(kind::kBoolean, kBool, 0, 1); }
  NodeIndex integer(double lo, double hi) { return add(kind::kInteger, kInt, lo, hi); }
  NodeIndex real(double lo, double hi) { return add(kind::kFloat, kDbl, lo, hi); }
  // The value serves as both bounds and as the node's constant: constant(3) has the range [3, 3]
  // and the constant 3.
  NodeIndex constant(double value, std::uint8_t type = kDbl) {
    return add(kind::kConstant, type, value, value, {}, {}, value);
  }
  // A double comparison kept as a constraint.
  NodeIndex constraint(NodeKind k, NodeIndex a, NodeIndex b) { return add(k, kBool, 0, 1, {a, b}, {}, 0, true); }
  NodeIndex scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double constant = 0) {
    return add(kind::kScalarSum, kDbl, -kInf, kInf, std::move(children), std::move(coefficients), constant);
  }
  NodeIndex sum(std::vector<NodeIndex> children, double constant = 0) {
    return add(kind::kSum, kDbl, -kInf, kInf, std::move(children), {}, constant);
  }
  // The factor goes into the same slot that sum uses for its addend, which is why the neutral
  // default is 1 here and 0 there.
  NodeIndex product(std::vector<NodeIndex> children, double factor = 1) {
    return add(kind::kProduct, kDbl, -kInf, kInf, std::move(children), {}, factor);
  }
  NodeIndex set(std::uint32_t domainSize) { return collection(kind::kSet, domainSize); }
  NodeIndex list(std::uint32_t domainSize) { return collection(kind::kList, domainSize); }
  NodeIndex stock(std::vector<NodeIndex> flows, std::vector<double> lower, std::vector<double> upper) {
    auto levels = std::make_unique<NodeStockStructure>();
    levels->lowerBounds = std::move(lower);
    levels->upperBounds = std::move(upper);
    // The number of levels is read from the structure because `upper` has already been moved into
    // it, so this must stay after that move.
    std::tie(levels->treeSize, levels->firstLeaf) = NodeStockStructure::treeShape(levels->upperBounds.size());
    return add(kind::kStock, kDbl, -kInf, kInf, std::move(flows), {}, 0, false, std::move(levels));
  }
  void objective(NodeIndex node, bool maximize = false) {
    // Node and direction are pushed together to keep the two lists parallel; 1 stands for
    // maximise.
    b_.objectives.push_back(node);
    b_.objectiveDirections.push_back(maximize ? 1 : 0);
  }
  // Ends the sketch: the builder is moved into the kernel, so call this once, after the last node.
  // The failable array is sized only here because the node count is final only now.
  std::unique_ptr<KernelDag> build() {
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    b_.nbPriorities = 1;
    return std::make_unique<KernelDag>(std::move(b_));
  }

private:
  NodeIndex collection(NodeKind k, std::uint32_t domainSize) {
    std::unique_ptr<NodeCollectionStructure> s;
    if (k == kind::kList) {
      s = std::make_unique<NodeListStructure>();
    } else {
      s = std::make_unique<NodeSetStructure>();
    }
    // Must equal the index add() is about to return. Both read the size of kinds before anything
    // is pushed, so after three nodes each gives 3; adding another node between this line and the
    // call would break the match.
    s->node = static_cast<NodeIndex>(b_.kinds.size());
    s->domainSize = domainSize;
    s->minSize = 0;
    s->maxSize = domainSize;
    return add(k, kInt, 0, 0, {}, {}, 0, false, std::move(s));
  }

  KernelDagBuilder b_;
};

// Load values read from committed Dag values; collection contents are
// given by the test.
class DagLoadValues final : public FloatsRepairLoadValues {
public:
  // The Dag is held by reference and has to outlive this object; values committed later are seen
  // by later reads.
  explicit DagLoadValues(const Dag& dag) : dag_(dag) {}
  std::map<NodeIndex, std::set<std::uint32_t>> contents;

  double sourceValue(NodeIndex node) const override { return dag_.value(node); }
  // A node without an entry in contents reads as an empty collection, so each of its positions
  // gives 0.
  double elementPresence(NodeIndex node, std::uint32_t position) const override {
    const auto it = contents.find(node);
    return it != contents.end() && it->second.count(position) > 0 ? 1.0 : 0.0;
  }
  // Starts from the column's fixed bounds and lets each node value times its factor tighten them,
  // by maximum below and minimum above. A column in [0, 10] with an upper node of value 3 and
  // factor 2 gets min(10, 6) = 6. setMatrix has to be called first, since the bounds come from
  // that matrix.
  std::pair<double, double> descriptorBounds(const ColumnBoundDescriptor& d) const override {
    const FloatsRepairLpMatrix& lp = *lpOf_;
    double lo = lp.columnLower[static_cast<std::size_t>(d.column)];
    double hi = lp.columnUpper[static_cast<std::size_t>(d.column)];
    for (std::size_t i = 0; i < d.lowerNodes.size(); ++i) lo = std::max(lo, dag_.value(d.lowerNodes[i]) * d.lowerFactors[i]);
    for (std::size_t i = 0; i < d.upperNodes.size(); ++i) hi = std::min(hi, dag_.value(d.upperNodes[i]) * d.upperFactors[i]);
    return {lo, hi};
  }
  // Keeps only a pointer, so the matrix must live as long as descriptorBounds may be called.
  void setMatrix(const FloatsRepairLpMatrix& lp) { lpOf_ = &lp; }

private:
  const Dag& dag_;
  const FloatsRepairLpMatrix* lpOf_ = nullptr;
};

// The test for two infinite ends must come first, or a free range would be reported as Upper. For
// example (-inf, 5) gives Upper, (2, 2) Fixed and (2, 5) Ranged.
inline mipsolver::BoundKind boundKindOf(double lo, double hi) {
  using mipsolver::BoundKind;
  if (std::isinf(lo) && std::isinf(hi)) return BoundKind::Free;
  if (std::isinf(lo)) return BoundKind::Upper;
  if (std::isinf(hi)) return BoundKind::Lower;
  return lo == hi ? BoundKind::Fixed : BoundKind::Ranged;
}

// Loads the LP (no objective) with the current coefficients and bounds.
inline void loadLp(const FloatsRepairLpModel& model, const FloatsRepairLoadValues& values, mipsolver::MipSolver& s) {
  const FloatsRepairLpMatrix& lp = *model.lp;
  std::vector<double> lower, upper;
  lp.currentColumnBounds(values, model.columnBoundDescriptors, lower, upper);
  // LP column c is addressed as variable c from here on, so the solver has to be passed in without
  // variables of its own.
  s.addVariables(lp.nbColumns);
  for (std::int32_t c = 0; c < lp.nbColumns; ++c) {
    s.setVariableLower(c, lower[static_cast<std::size_t>(c)]);
    s.setVariableUpper(c, upper[static_cast<std::size_t>(c)]);
    // The kind follows the current bounds, not the static ones: a column whose bounds meet under
    // the present values is loaded as Fixed.
    s.setVariableKind(c, boundKindOf(lower[static_cast<std::size_t>(c)], upper[static_cast<std::size_t>(c)]));
  }
  std::vector<std::int32_t> rows, columns;
  std::vector<double> coefficients;
  lp.currentCoefficients(values, rows, columns, coefficients);
  // The coefficients arrive as parallel row, column and value arrays, while addConstraint takes a
  // whole row at a time. Rows {0, 1, 0} with columns {2, 0, 1} become columns {2, 1} for row 0 and
  // {0} for row 1.
  std::vector<std::vector<std::int32_t>> rowColumns(static_cast<std::size_t>(lp.nbRows));
  std::vector<std::vector<double>> rowValues(static_cast<std::size_t>(lp.nbRows));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rowColumns[static_cast<std::size_t>(rows[k])].push_back(columns[k]);
    rowValues[static_cast<std::size_t>(rows[k])].push_back(coefficients[k]);
  }
  // Rows are added in index order, and those without coefficients are added too, so constraint r
  // stays LP row r.
  for (std::int32_t r = 0; r < lp.nbRows; ++r) {
    const auto i = static_cast<std::size_t>(r);
    // The stored row kind is a plain number, so its numbering has to match that of BoundKind.
    const auto kindOfRow = static_cast<mipsolver::BoundKind>(lp.rowKind[i]);
    s.addConstraint(static_cast<std::int32_t>(rowColumns[i].size()), rowColumns[i].data(), rowValues[i].data(),
                    kindOfRow, lp.rowLower[i], lp.rowUpper[i]);
  }
}

// Forbids every violation column (the rows then hold exactly).
inline void forbidViolations(const FloatsRepairLpModel& model, mipsolver::MipSolver& s) {
  // Call this after loadLp, which would otherwise overwrite these bounds. The lower bound is left
  // as loaded, so fixing at 0 relies on it being 0.
  for (std::int32_t v : model.lp->violationColumns) {
    s.setVariableUpper(v, 0);
    s.setVariableKind(v, mipsolver::BoundKind::Fixed);
  }
}

// The terms of an entry, as text.
inline std::string termsText(const std::vector<MatrixTerm>& terms) {
  // Each term prints its kind, coefficient, node and position in that order, with nothing between
  // terms; an empty list gives an empty text.
  std::ostringstream os;
  for (const MatrixTerm& t : terms) os << "(" << t.kind << " " << t.coefficient << " " << t.node << " " << t.position << ")";
  return os.str();
}

// The sum of the constant coefficients of an entry; NaN when absent.
inline double constantCoefficient(const FloatsRepairLpMatrix& lp, std::int32_t row, std::int32_t column) {
  // NaN tells a missing entry from one that has only non-constant terms, which sums to 0. As NaN
  // equals nothing, an equality check on a missing entry fails whatever number it expects.
  const auto it = lp.entries.find({row, column});
  if (it == lp.entries.end()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (const MatrixTerm& t : it->second) {
    if (t.kind == MatrixTerm::kConstant) sum += t.coefficient;
  }
  return sum;
}

}  // namespace vorlan::testing_floatsrepair_lp
