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
// With `withCoefficients` false the coefficient lists need only be as
// long (the caller pairs them with the operands).
bool sameValueHead(PNode a, PNode b, bool withCoefficients) {
  const NodeKind k = a.type();
  if (k != b.type() || a.subValueType() != b.subValueType() || a.operandCount() != b.operandCount()) return false;
  if (kindHasValueAttribute(k) && !sameValueNumber(a.value(), b.value())) return false;
  // An integer constant whose bounds are the doubles either side of its
  // value (past 2^53) stands for an integer the graph does not record: it
  // equals only itself.
  if (k == kind::kConstant && a.subValueType() != subvalue::kFloat &&
      !(a.getBounds().isPoint() && a.getBounds() == b.getBounds()))
    return false;
  const std::span<const double> ac = a.coefficients();
  const std::span<const double> bc = b.coefficients();
  if (ac.size() != bc.size()) return false;
  for (std::size_t i = 0; withCoefficients && i < ac.size(); ++i) {
    if (!sameValueNumber(ac[i], bc[i])) return false;
  }
  const PDataSet* ad = a.dataSet();
  const PDataSet* bd = b.dataSet();
  if (ad == bd) return true;
  return ad != nullptr && bd != nullptr && ad->equals(*bd);
}

// The arguments paired by the lambdas whose bodies are being compared.
using SameValueArgumentPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

bool sameValueSwapped(PNode a, PNode b, std::uint32_t depth, SameValueArgumentPairs& pairs);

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
  // Two operands of a kind indifferent to their order may also pair crosswise.
  const bool swappable = isUnorderedOperandsKind(k) && a.operandCount() == 2;
  if (depth == 0 || isSameValueDecisionKind(k) || !sameValueHead(a, b, !swappable)) return false;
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
  bool same = !swappable || sameValueHead(a, b, true);
  for (std::uint32_t i = 0; same && i < a.operandCount(); ++i) {
    same = sameValueWithin(a.operand(i), b.operand(i), depth - 1, pairs);
  }
  pairs.resize(pushed);
  return same || (swappable && sameValueSwapped(a, b, depth, pairs));
}

// Two operands of a kind indifferent to their order, read crosswise (each
// with its coefficient): x + y against y + x.
bool sameValueSwapped(PNode a, PNode b, std::uint32_t depth, SameValueArgumentPairs& pairs) {
  const std::span<const double> ac = a.coefficients();
  const std::span<const double> bc = b.coefficients();
  if (ac.size() == 2 && (!sameValueNumber(ac[0], bc[1]) || !sameValueNumber(ac[1], bc[0]))) return false;
  return sameValueWithin(a.operand(0), b.operand(1), depth - 1, pairs) &&
         sameValueWithin(a.operand(1), b.operand(0), depth - 1, pairs);
}

}  // namespace

bool computeSameValue(PNode a, PNode b, std::uint32_t depth) {
  if (a == b) return true;
  SameValueArgumentPairs pairs;
  return sameValueWithin(a, b, depth, pairs);
}

}  // namespace vorlan
