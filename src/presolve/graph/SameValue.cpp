#include "presolve/graph/SameValue.h"

#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/PDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool isSameValueArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

bool isSameValueDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

bool isSameValueLambdaKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

bool sameValueNumber(double a, double b) noexcept { return a == b && std::signbit(a) == std::signbit(b); }

// Kind, sub value type, operand count, constant part, coefficients and
// data set: everything but the operands.
bool sameValueHead(PNode a, PNode b) {
  const NodeKind k = a.type();
  if (k != b.type() || a.subValueType() != b.subValueType() || a.operandCount() != b.operandCount()) return false;
  if (kindHasValueAttribute(k) && !sameValueNumber(a.value(), b.value())) return false;
  const std::span<const double> ac = a.coefficients();
  const std::span<const double> bc = b.coefficients();
  if (ac.size() != bc.size()) return false;
  for (std::size_t i = 0; i < ac.size(); ++i) {
    if (!sameValueNumber(ac[i], bc[i])) return false;
  }
  const PDataSet* ad = a.dataSet();
  const PDataSet* bd = b.dataSet();
  if (ad == bd) return true;
  return ad != nullptr && bd != nullptr && ad->equals(*bd);
}

// The arguments paired by the lambdas whose bodies are being compared.
using SameValueArgumentPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

bool sameValueWithin(PNode a, PNode b, std::uint32_t depth, SameValueArgumentPairs& pairs) {
  if (a == b) return true;
  if (a.isEmpty() || b.isEmpty() || a.dag != b.dag) return false;
  const NodeKind k = a.type();
  if (isSameValueArgumentKind(k)) {
    for (const auto& [x, y] : pairs) {
      if (x == a.index) return y == b.index;
    }
    return false;
  }
  if (depth == 0 || isSameValueDecisionKind(k) || !sameValueHead(a, b)) return false;
  const std::size_t pushed = pairs.size();
  if (isSameValueLambdaKind(k)) {
    // The arguments come first, then the body.
    for (std::uint32_t i = 0; i < a.operandCount(); ++i) {
      const PNode x = a.operand(i);
      const PNode y = b.operand(i);
      if (!isSameValueArgumentKind(x.type()) && !isSameValueArgumentKind(y.type())) break;
      if (x.type() != y.type() || x.subValueType() != y.subValueType()) return false;
      if (x != y) pairs.emplace_back(x.index, y.index);
    }
  }
  bool same = true;
  for (std::uint32_t i = 0; same && i < a.operandCount(); ++i) {
    same = sameValueWithin(a.operand(i), b.operand(i), depth - 1, pairs);
  }
  pairs.resize(pushed);
  return same;
}

}  // namespace

bool computeSameValue(PNode a, PNode b, std::uint32_t depth) {
  if (a == b) return true;
  SameValueArgumentPairs pairs;
  return sameValueWithin(a, b, depth, pairs);
}

}  // namespace vorlan
