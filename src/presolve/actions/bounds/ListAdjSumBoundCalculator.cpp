#include "presolve/actions/bounds/ListAdjSumBoundCalculator.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/actions/bounds/OneTreeBound.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// The integer a range end stands for: a constant, or a sum of one constant
// operand (plus the sum's constant part). False for anything else and for
// a value that is not an integer.
bool adjSumRangeEnd(PNode end, std::int64_t& value) {
  double x = 0;
  if (end.type() == kind::kConstant) {
    x = end.value();
  } else if (end.type() == kind::kSum && end.operandCount() == 1 && end.operand(0).type() == kind::kConstant) {
    x = end.value() + end.operand(0).value();
  } else {
    return false;
  }
  if (!std::isfinite(x) || x != std::trunc(x)) return false;
  value = toInt64Saturated(x);
  return true;
}

// at(L, c) with c the integer constant `position`, of a non-float type.
bool isListElementAt(PNode at, PNode list, std::int64_t position) {
  if (at.type() != kind::kAt || at.subValueType() == subvalue::kFloat || at.operandCount() != 2) return false;
  if (!(at.operand(0) == list)) return false;
  const PNode index = at.operand(1);
  return index.type() == kind::kConstant && index.value() == std::trunc(index.value()) &&
         index.getIntValue() == position;
}

// An n x n matrix of finite constants: n rows, each a const_array or a
// compact_array of n values.
bool isSquareConstantMatrix(PNode m, std::uint32_t n) {
  if (m.type() != kind::kArrayOfArrays && m.type() != kind::kAtArrayOfArrays) return false;
  if (m.operandCount() != n) return false;
  for (const PNode row : m.operands()) {
    if (row.type() != kind::kConstArray && row.type() != kind::kCompactArray) return false;
    if (row.nbValues() != n) return false;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (!std::isfinite(row.valueAt(j))) return false;
    }
  }
  return true;
}

}  // namespace

bool ListAdjSumBoundCalculator::readPath(PNode node, AdjacencyPath& path) {
  if (node.type() != kind::kListAdjSum || node.operandCount() != 3) return false;
  const PNode list = node.operand(1);
  if (list.type() != kind::kList) return false;
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(list.dataSet());
  if (sizes == nullptr || sizes->domainSize < kMinCities || sizes->domainSize > kMaxCities) return false;
  const auto n = static_cast<std::uint32_t>(sizes->domainSize);
  const PNode range = node.operand(0);
  std::int64_t first = 0, last = 0;
  if (range.type() != kind::kRange || range.operandCount() != 2 || !adjSumRangeEnd(range.operand(0), first) ||
      !adjSumRangeEnd(range.operand(1), last) || first != 0 || last != std::int64_t{n} - 1) {
    return false;
  }
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  if (domain == nullptr || !(domain->count().lo >= n)) return false;
  const PNode function = node.operand(2);
  if (function.type() != kind::kFunction || function.operandCount() != 3) return false;
  const PNode x = function.operand(0), y = function.operand(1), body = function.operand(2);
  if (x.type() != kind::kFunArg || y.type() != kind::kFunArg) return false;
  if (body.type() != kind::kAt || body.operandCount() != 3 || !(body.operand(1) == x) || !(body.operand(2) == y)) {
    return false;
  }
  const PNode matrix = body.operand(0);
  if (!isSquareConstantMatrix(matrix, n)) return false;
  path = {list, matrix, n};
  return true;
}

void ListAdjSumBoundCalculator::findClosingTerms(PNode node, const AdjacencyPath& path) {
  closingSums_.clear();
  closingTerms_.clear();
  std::vector<PNode> parents;
  for (const PNode p : node.parents()) {
    if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
  }
  for (const PNode p : parents) {
    if (p.type() != kind::kSum) continue;
    for (const PNode t : p.operands()) {
      if (t.type() != kind::kAt || t.operandCount() != 3 || !(t.operand(0) == path.matrix)) continue;
      if (!isListElementAt(t.operand(1), path.list, std::int64_t{path.n} - 1)) continue;
      if (!isListElementAt(t.operand(2), path.list, 0)) continue;
      closingSums_.push_back(p);
      closingTerms_.push_back(t);
      break;
    }
  }
}

void ListAdjSumBoundCalculator::boundClosingSum(PNode sum, PNode node, PNode term, DoubleInterval tour) {
  DoubleInterval acc = pointDoubleInterval(sum.value());
  bool nodeSkipped = false, termSkipped = false;
  for (const PNode o : sum.operands()) {
    // The tour replaces exactly one copy of the path and of the closing arc.
    if (!nodeSkipped && o == node) {
      nodeSkipped = true;
      continue;
    }
    if (!termSkipped && o == term) {
      termSkipped = true;
      continue;
    }
    acc = addDoubleIntervals(acc, o.getBounds());
  }
  acc = addDoubleIntervals(acc, tour);
  if (sum.subValueType() != subvalue::kFloat) acc = toFloatInterval(toIntInterval(acc));
  sum.setBounds(intersectDoubleIntervals(acc, sum.getBounds()));
}

void ListAdjSumBoundCalculator::bound(PNode node, const AdjacencyPath& path) {
  findClosingTerms(node, path);
  const bool tour = !closingSums_.empty();
  OneTreeBound oneTree(path.matrix, tour ? path.n : path.n + 1);
  const double lower = oneTree.lowerBound();
  const double upper = oneTree.upperBound();
  const DoubleInterval extremes = makeDoubleInterval(lower, upper);
  if (!tour) {
    node.intersectBoundsTyped(extremes);
    return;
  }
  for (std::size_t k = 0; k < closingSums_.size(); ++k) boundClosingSum(closingSums_[k], node, closingTerms_[k], extremes);
}

void ListAdjSumBoundCalculator::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  const std::uint32_t count = dag_->nodeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const PNode node = dag_->node(i);
    AdjacencyPath path;
    if (readPath(node, path)) bound(node, path);
  }
}

}  // namespace vorlan
