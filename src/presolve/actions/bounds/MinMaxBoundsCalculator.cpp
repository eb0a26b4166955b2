// Pairs of a minimum and a maximum over the same values inside sums.
//
// For a pair with coefficient c on the max side and −c on the min side,
// c·(max(S) − min(S)) is at least 0 when c > 0 and at most 0 otherwise,
// whatever the constant parts of the two nodes (the maximum over a
// non-empty set never lies below the minimum over the same set). A sum of
// such pairs and other operands R is therefore at least R when every pair
// has c > 0 and at most R when none has; with pairs of both signs each
// pair is weighed against the partial sum of all the other operands.
#include "presolve/actions/bounds/MinMaxBoundsCalculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kMaxStructuralDepth = 10;

bool isCoefficientKind(NodeKind k) noexcept {
  return k == kind::kScalarMax || k == kind::kScalarMin || k == kind::kScalarSum || k == kind::kConstArray;
}

bool isFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

bool isArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

bool sameCoefficientLists(PNode x, PNode y) {
  const std::span<const double> a = x.coefficients();
  const std::span<const double> b = y.coefficients();
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The arguments bound to each other while two functions are compared: an
// argument of one function matches only the argument at the same position
// of the other.
using ArgumentPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

bool structurallyEqualWith(PNode x, PNode y, std::uint32_t depth, ArgumentPairs& arguments) {
  if (x == y) return true;
  if (depth > kMaxStructuralDepth) return false;
  if (x.type() != y.type() || x.subValueType() != y.subValueType()) return false;
  if (isArgumentKind(x.type())) {
    return std::find(arguments.begin(), arguments.end(), std::pair{x.index, y.index}) != arguments.end();
  }
  const std::uint32_t n = x.operandCount();
  if (n != y.operandCount()) return false;
  if (kindHasValueAttribute(x.type()) && !(x.value() == y.value())) return false;
  if (!sameCoefficientLists(x, y)) return false;
  // A leaf is a constant or stands for itself (a decision, a constant
  // array, data of its own).
  if (n == 0) return x.type() == kind::kConstant;
  if (x.dataSet() != nullptr || y.dataSet() != nullptr) return false;
  const std::size_t bound = arguments.size();
  if (isFunctionKind(x.type())) {
    for (std::uint32_t i = 0; i + 1 < n; ++i) arguments.emplace_back(x.operand(i).index, y.operand(i).index);
  }
  bool equal = true;
  for (std::uint32_t i = 0; i < n && equal; ++i) {
    equal = structurallyEqualWith(x.operand(i), y.operand(i), depth + 1, arguments);
  }
  arguments.resize(bound);
  return equal;
}

// The scan shared by the two pairing steps.
template <class Same>
void pairPositions(MinMaxPairs& pairs, const std::vector<std::uint64_t>& minSide,
                   const std::vector<std::uint64_t>& maxSide, Same same) {
  if (minSide.empty() || maxSide.empty()) return;
  const PNode sum = pairs.sum;
  for (const std::uint64_t a : minSide) {
    if (pairs.isPaired(a)) continue;
    const double ca = sum.coefficient(static_cast<std::uint32_t>(a));
    if (!std::isfinite(ca)) continue;
    const PNode x = sum.operand(static_cast<std::uint32_t>(a));
    for (const std::uint64_t b : maxSide) {
      if (pairs.isPaired(b)) continue;
      const PNode y = sum.operand(static_cast<std::uint32_t>(b));
      if (sum.coefficient(static_cast<std::uint32_t>(b)) != -ca) continue;
      if (x.operandCount() != y.operandCount() || !same(x, y)) continue;
      pairs.addPair(a, b);
      break;
    }
  }
}

}  // namespace

MinMaxPairs::MinMaxPairs(PNode s)
    : sum(s), paired(s.operandCount(), false), operandCount(s.operandCount()) {}

void MinMaxPairs::addPair(std::uint64_t a, std::uint64_t b) {
  firstPositions.push_back(a);
  secondPositions.push_back(b);
  paired[a] = true;
  paired[b] = true;
}

void MinMaxBoundsCalculator::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  std::vector<MinMaxPairs> found;
  const std::uint32_t n = dag_->nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode sum = dag_->node(i);
    if (sum.type() != kind::kScalarSum || sum.operandCount() < 2) continue;
    // A sum whose coefficient list does not cover its operands is left alone.
    if (sum.coefficientCount() < sum.operandCount()) continue;
    classifyOperands(sum);
    MinMaxPairs pairs(sum);
    pairOperands(pairs, mins_, maxs_);
    pairOperands(pairs, scalarMins_, scalarMaxs_);
    pairFunctionOperands(pairs, funMins_, funMaxs_);
    if (pairs.size() > 0) found.push_back(std::move(pairs));
  }
  for (const MinMaxPairs& pairs : found) tightenSum(pairs);
}

void MinMaxBoundsCalculator::classifyOperands(PNode sum) {
  for (auto* list : {&mins_, &maxs_, &scalarMins_, &scalarMaxs_, &funMins_, &funMaxs_}) list->clear();
  const std::uint32_t n = sum.operandCount();
  for (std::uint32_t p = 0; p < n; ++p) {
    switch (sum.operand(p).type()) {
      case kind::kMin: mins_.push_back(p); break;
      case kind::kMax: maxs_.push_back(p); break;
      case kind::kScalarMin: scalarMins_.push_back(p); break;
      case kind::kScalarMax: scalarMaxs_.push_back(p); break;
      case kind::kFunMin: funMins_.push_back(p); break;
      case kind::kFunMax: funMaxs_.push_back(p); break;
      default: break;
    }
  }
}

void MinMaxBoundsCalculator::pairOperands(MinMaxPairs& pairs, const std::vector<std::uint64_t>& minSide,
                                          const std::vector<std::uint64_t>& maxSide) {
  pairPositions(pairs, minSide, maxSide, sameOperands);
}

void MinMaxBoundsCalculator::pairFunctionOperands(MinMaxPairs& pairs, const std::vector<std::uint64_t>& minSide,
                                                  const std::vector<std::uint64_t>& maxSide) {
  pairPositions(pairs, minSide, maxSide, sameFunctionOperands);
}

bool MinMaxBoundsCalculator::sameOperands(PNode x, PNode y) {
  const std::uint32_t n = x.operandCount();
  if (n != y.operandCount()) return false;
  if (n == 0 && kindHasValueAttribute(x.type()) && !(x.value() == y.value())) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (x.operand(i) != y.operand(i)) return false;
  }
  if (isCoefficientKind(x.type()) || isCoefficientKind(y.type())) return sameCoefficientLists(x, y);
  return true;
}

bool MinMaxBoundsCalculator::sameFunctionOperands(PNode x, PNode y) {
  const std::uint32_t n = x.operandCount();
  if (n < 2 || n != y.operandCount()) return false;
  const PNode collection = x.operand(0);
  if (collection != y.operand(0)) return false;
  if (collection.type() == kind::kList || collection.type() == kind::kSet) {
    const DoubleInterval sizes = collection.sizeRange();
    if (sizes.isEmpty() || sizes.lo <= 0) return false;
  }
  if (!structurallyEqual(x.operand(1), y.operand(1), 0)) return false;
  // The values a two-argument function captures must be the same too.
  for (std::uint32_t i = 2; i < n; ++i) {
    if (x.operand(i) != y.operand(i)) return false;
  }
  return true;
}

bool MinMaxBoundsCalculator::structurallyEqual(PNode x, PNode y, std::uint32_t depth) {
  ArgumentPairs arguments;
  return structurallyEqualWith(x, y, depth, arguments);
}

void MinMaxBoundsCalculator::tightenSum(const MinMaxPairs& pairs) {
  const PNode sum = pairs.sum;
  const std::size_t count = pairs.size();
  const auto coefficientOfPair = [&](std::size_t j) {
    return sum.coefficient(static_cast<std::uint32_t>(pairs.secondPositions[j]));
  };
  if (count != 1) {
    std::size_t positive = 0;
    for (std::size_t j = 0; j < count; ++j) positive += coefficientOfPair(j) > 0 ? 1 : 0;
    if (positive != 0 && positive != count) {
      for (std::size_t j = 0; j < count; ++j) {
        std::vector<std::uint64_t> others;
        for (std::uint64_t p = 0; p < pairs.operandCount; ++p) {
          if (p != pairs.firstPositions[j] && p != pairs.secondPositions[j]) others.push_back(p);
        }
        tightenByPartialSum(sum, buildPartialSum(sum, std::move(others)), coefficientOfPair(j) > 0);
      }
      return;
    }
  }
  const bool nonNegative = coefficientOfPair(0) > 0;
  std::vector<std::uint64_t> unpaired;
  for (std::uint64_t p = 0; p < pairs.operandCount; ++p) {
    if (!pairs.isPaired(p)) unpaired.push_back(p);
  }
  if (unpaired.empty()) {
    const double k = sum.value();
    if (std::isnan(k)) return;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    sum.intersectBoundsTyped(nonNegative ? DoubleInterval{k, kInf} : DoubleInterval{-kInf, k});
    return;
  }
  tightenByPartialSum(sum, buildPartialSum(sum, std::move(unpaired)), nonNegative);
}

PNode MinMaxBoundsCalculator::buildPartialSum(PNode sum, std::vector<std::uint64_t> positions) {
  std::sort(positions.begin(), positions.end());
  const PNode partial = dag_->addNode(sum.type(), sum.subValueType());
  dag_->setValue(partial.index, sum.value());
  for (const std::uint64_t p : positions) {
    partial.addOperand(sum.operand(static_cast<std::uint32_t>(p)));
    partial.addCoefficient(sum.coefficient(static_cast<std::uint32_t>(p)));
  }
  return partial;
}

void MinMaxBoundsCalculator::tightenByPartialSum(PNode sum, PNode partial, bool nonNegative) {
  DoubleInterval range = partial.computeFloatBounds();
  if (!range.isEmpty() && partial.subValueType() == subvalue::kBool) {
    range = intersectDoubleIntervals(range, DoubleInterval{0, 1});
  }
  if (!range.isEmpty()) range = intersectDoubleIntervals(range, partial.inferFloatRange());
  const DoubleInterval bounds = sum.getBounds();
  if (range.isEmpty()) {
    sum.intersectBoundsTyped(DoubleInterval::empty());
    return;
  }
  if (bounds.isEmpty()) return;
  if (nonNegative) {
    sum.intersectBoundsTyped({std::max(bounds.lo, range.lo), bounds.hi});
  } else {
    sum.intersectBoundsTyped({bounds.lo, std::min(bounds.hi, range.hi)});
  }
}

}  // namespace vorlan
