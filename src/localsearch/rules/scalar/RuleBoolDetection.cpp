#include "localsearch/rules/scalar/RuleBoolDetection.h"

#include <cstdint>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/rules/scalar/RuleBool.h"
#include "localsearch/rules/scalar/RuleSum.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isBoolean(const KernelDag& k, NodeIndex node) { return k.kind[node] == kind::kBoolean; }
bool isIntegerTyped(const KernelDag& k, NodeIndex node) { return k.valueType[node] != KernelDag::kFloatType; }
bool isIntegerOfKind(const KernelDag& k, NodeIndex node, NodeKind kd) {
  return k.kind[node] == kd && isIntegerTyped(k, node);
}
bool isConstant(const KernelDag& k, NodeIndex node) { return k.kind[node] == kind::kConstant; }

// Coefficient i of a weighted sum; an empty row stands for coefficients 1.
double coefficientAt(const KernelDag& k, NodeIndex s, std::uint32_t i) {
  const auto row = k.coefficientsOf(s);
  return row.empty() ? 1.0 : row[i];
}

bool allBoolean(const KernelDag& k, NodeIndex node) {
  for (std::uint32_t i = 0; i < k.nbChildren(node); ++i) {
    if (!isBoolean(k, k.child(node, i))) return false;
  }
  return true;
}

// The sum's bounds less its constant term, as integers.
std::int64_t lowerLessConstant(const KernelDag& k, NodeIndex s) {
  return toInt64Saturated(k.minBound[s] - k.extraAsDouble(s));
}
std::int64_t upperLessConstant(const KernelDag& k, NodeIndex s) {
  return toInt64Saturated(k.maxBound[s] - k.extraAsDouble(s));
}

// x + y or -x - y over two booleans, bounded to exactly 1 or -1.
bool isXorScalarSum(const KernelDag& k, NodeIndex s) {
  if (k.nbChildren(s) != 2 || !allBoolean(k, s)) return false;
  const std::int64_t c0 = toInt64Saturated(coefficientAt(k, s, 0));
  const std::int64_t c1 = toInt64Saturated(coefficientAt(k, s, 1));
  if (c0 != c1) return false;
  const std::int64_t lo = lowerLessConstant(k, s);
  const std::int64_t hi = upperLessConstant(k, s);
  return lo == hi && ((hi == 1 && c0 == 1) || (lo == -1 && c0 == -1));
}

// x + y over two booleans whose bounds less the constant are both 1.
bool isXorSum(const KernelDag& k, NodeIndex s) {
  if (k.nbChildren(s) != 2 || !allBoolean(k, s)) return false;
  const double h = k.extraAsDouble(s);
  return k.minBound[s] - h == 1 && k.maxBound[s] - h == 1;
}

// The one boolean operand of `node` when it has exactly one.
bool singleBooleanOperand(const KernelDag& k, NodeIndex node, NodeIndex& y) {
  if (k.nbChildren(node) != 1 || !isBoolean(k, k.child(node, 0))) return false;
  y = k.child(node, 0);
  return true;
}

// not(y) over a boolean y.
bool isNotOfBoolean(const KernelDag& k, NodeIndex node, NodeIndex& y) {
  if (k.kind[node] != kind::kNot || k.nbChildren(node) == 0 || !isBoolean(k, k.child(node, 0))) return false;
  y = k.child(node, 0);
  return true;
}

// 1 - y as an integer weighted sum over a boolean y.
bool isOneMinus(const KernelDag& k, NodeIndex node, NodeIndex& y) {
  return isIntegerOfKind(k, node, kind::kScalarSum) && singleBooleanOperand(k, node, y) &&
         coefficientAt(k, node, 0) == -1 && k.extraAsDouble(node) == 1;
}

// -x as an integer product over a boolean x.
bool isMinus(const KernelDag& k, NodeIndex node, NodeIndex& x) {
  return isIntegerOfKind(k, node, kind::kProduct) && singleBooleanOperand(k, node, x) &&
         k.extraAsDouble(node) == -1;
}

// y - 1 as an integer sum over a boolean y.
bool isMinusOne(const KernelDag& k, NodeIndex node, NodeIndex& y) {
  return isIntegerOfKind(k, node, kind::kSum) && singleBooleanOperand(k, node, y) && k.extraAsDouble(node) == -1;
}

// The sum among a constant and a sum of `sumKind` that passes `test`: the
// second operand first, then the first.
template <class Test>
bool sumAgainstConstant(const KernelDag& k, NodeIndex a, NodeIndex b, NodeKind sumKind, Test test, NodeIndex& s) {
  if (isConstant(k, a) && isIntegerOfKind(k, b, sumKind) && test(b)) {
    s = b;
    return true;
  }
  if (isIntegerOfKind(k, a, sumKind) && test(a) && isConstant(k, b)) {
    s = a;
    return true;
  }
  return false;
}

// The forms of an exclusive or between two booleans, in their order.
bool matchXor(const KernelDag& k, NodeIndex node, NodeIndex& x, NodeIndex& y) {
  const NodeKind kd = k.kind[node];
  if (k.nbChildren(node) != 2 || (!isOrderingComparison(kd) && kd != kind::kXor)) return false;
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  NodeIndex s = 0;
  const auto bothOperands = [&] {
    x = k.child(s, 0);
    y = k.child(s, 1);
    return true;
  };
  if (sumAgainstConstant(k, a, b, kind::kScalarSum, [&](NodeIndex n) { return isXorScalarSum(k, n); }, s)) {
    return bothOperands();
  }
  if (sumAgainstConstant(k, a, b, kind::kSum, [&](NodeIndex n) { return isXorSum(k, n); }, s)) {
    return bothOperands();
  }
  if (kd == kind::kEq) {
    NodeIndex other = 0;
    if (isBoolean(k, a) && (isNotOfBoolean(k, b, other) || isOneMinus(k, b, other))) {
      x = a;
      y = other;
      return true;
    }
    if (isBoolean(k, b) && (isNotOfBoolean(k, a, other) || isOneMinus(k, a, other))) {
      x = b;
      y = other;
      return true;
    }
    NodeIndex minus = 0;
    if ((isMinus(k, a, minus) && isMinusOne(k, b, other)) || (isMinusOne(k, a, other) && isMinus(k, b, minus))) {
      x = minus;
      y = other;
      return true;
    }
    return false;
  }
  if (kd == kind::kXor && isBoolean(k, a) && isBoolean(k, b)) {
    x = a;
    y = b;
    return true;
  }
  return false;
}

// x + y or -x - y over two booleans whose bounds leave a range of at least
// two values, the least 1 (or, for -x - y, the largest -1): at least one
// operand is true.
bool isOrScalarSum(const KernelDag& k, NodeIndex s) {
  if (k.nbChildren(s) != 2 || !allBoolean(k, s)) return false;
  const std::int64_t c0 = toInt64Saturated(coefficientAt(k, s, 0));
  const std::int64_t c1 = toInt64Saturated(coefficientAt(k, s, 1));
  if (c0 != c1) return false;
  const std::int64_t lo = lowerLessConstant(k, s);
  const std::int64_t hi = upperLessConstant(k, s);
  return lo != hi && ((lo == 1 && c0 == 1) || (hi == -1 && c0 == -1));
}

// x + y or -x - y over two booleans bounded so that at most one is true.
bool isNandScalarSum(const KernelDag& k, NodeIndex s) {
  if (k.nbChildren(s) != 2 || !allBoolean(k, s)) return false;
  const std::int64_t c0 = toInt64Saturated(coefficientAt(k, s, 0));
  const std::int64_t c1 = toInt64Saturated(coefficientAt(k, s, 1));
  if (c0 != c1) return false;
  const std::int64_t lo = lowerLessConstant(k, s);
  const std::int64_t hi = upperLessConstant(k, s);
  return lo != hi && ((hi == 1 && c0 == 1) || (lo == -1 && c0 == -1));
}

// A plain sum of two booleans whose bounds less the constant leave a range
// and whose least (or largest) value is 1.
bool isTwoBooleanSumWith(const KernelDag& k, NodeIndex s, bool least) {
  if (k.nbChildren(s) != 2 || !allBoolean(k, s)) return false;
  const std::int64_t lo = lowerLessConstant(k, s);
  const std::int64_t hi = upperLessConstant(k, s);
  return lo != hi && (least ? lo : hi) == 1;
}

// The two operands of the sum among a constant and a two-boolean sum that
// says at least one (or at most one) of them is true.
bool matchBoundForms(const KernelDag& k, NodeIndex a, NodeIndex b, bool atLeastOne, NodeIndex& x, NodeIndex& y) {
  NodeIndex s = 0;
  const auto scalarTest = [&](NodeIndex n) { return atLeastOne ? isOrScalarSum(k, n) : isNandScalarSum(k, n); };
  const auto sumTest = [&](NodeIndex n) { return isTwoBooleanSumWith(k, n, atLeastOne); };
  if (!sumAgainstConstant(k, a, b, kind::kScalarSum, scalarTest, s) &&
      !sumAgainstConstant(k, a, b, kind::kSum, sumTest, s)) {
    return false;
  }
  x = k.child(s, 0);
  y = k.child(s, 1);
  return true;
}

// x >= 1 - y (x, y), or x - 1 >= -y (y, x); `lower` is the side that is
// less or equal, `upper` the other.
bool matchComplementForms(const KernelDag& k, NodeIndex upper, NodeIndex lower, NodeIndex& x, NodeIndex& y) {
  NodeIndex other = 0;
  if (isBoolean(k, upper) && isOneMinus(k, lower, other)) {
    x = upper;
    y = other;
    return true;
  }
  NodeIndex minus = 0;
  if (isMinusOne(k, upper, other) && isMinus(k, lower, minus)) {
    x = minus;
    y = other;
    return true;
  }
  return false;
}

// The forms of x or y between two booleans, in their order.
bool matchOr(const KernelDag& k, NodeIndex node, NodeIndex& x, NodeIndex& y) {
  const NodeKind kd = k.kind[node];
  if (k.nbChildren(node) != 2 || (!isOrderingComparison(kd) && kd != kind::kOr)) return false;
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (matchBoundForms(k, a, b, true, x, y)) return true;
  if (kd == kind::kGeq) return matchComplementForms(k, a, b, x, y);
  if (kd == kind::kLeq) return matchComplementForms(k, b, a, x, y);
  if (kd == kind::kOr && isBoolean(k, a) && isBoolean(k, b)) {
    x = a;
    y = b;
    return true;
  }
  return false;
}

// The forms of not(x and y) between two booleans, in their order.
bool matchNand(const KernelDag& k, NodeIndex node, NodeIndex& x, NodeIndex& y) {
  const NodeKind kd = k.kind[node];
  if (kd == kind::kNot && k.nbChildren(node) >= 1) {
    const NodeIndex conjunction = k.child(node, 0);
    if (k.kind[conjunction] == kind::kAnd && k.nbChildren(conjunction) == 2 && allBoolean(k, conjunction)) {
      x = k.child(conjunction, 0);
      y = k.child(conjunction, 1);
      return true;
    }
  }
  if (k.nbChildren(node) != 2 || !isOrderingComparison(kd)) return false;
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (matchBoundForms(k, a, b, false, x, y)) return true;
  // x <= 1 - y and x - 1 <= -y are the or forms with the sides exchanged.
  if (kd == kind::kLeq) return matchComplementForms(k, a, b, x, y);
  if (kd == kind::kGeq) return matchComplementForms(k, b, a, x, y);
  return false;
}

// The rule between the two booleans the match finds in the node, if any.
template <class PairRule, class Match>
std::unique_ptr<Rule> detectPairRule(const KernelDag& k, NodeIndex node, Match match) {
  NodeIndex x = 0;
  NodeIndex y = 0;
  if (!match(k, node, x, y)) return nullptr;
  return std::make_unique<PairRule>(x, y);
}

}  // namespace

bool matchBooleanDifference(const KernelDag& kernel, NodeIndex s, NodeIndex& a, NodeIndex& b) {
  if (kernel.nbChildren(s) != 2 || !allBoolean(kernel, s)) return false;
  const std::int64_t k0 = toInt64Saturated(coefficientAt(kernel, s, 0));
  const std::int64_t k1 = toInt64Saturated(coefficientAt(kernel, s, 1));
  // Saturated conversions keep the test away from signed overflow.
  if (k0 == kIntUndefined || k1 == kIntUndefined || k0 != -k1) return false;
  const std::int64_t l = lowerLessConstant(kernel, s);
  const std::int64_t m = upperLessConstant(kernel, s);
  if (l == m) return false;
  const NodeIndex x0 = kernel.child(s, 0);
  const NodeIndex x1 = kernel.child(s, 1);
  if ((m == 0 && k0 >= 1) || (l == 0 && k0 < 0)) {
    a = x0;
    b = x1;
    return true;
  }
  if ((m == 0 && k0 < 0) || (l == 0 && k0 >= 1)) {
    a = x1;
    b = x0;
    return true;
  }
  return false;
}

std::unique_ptr<Rule> detectRuleBoolLeq(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  const KernelDag& k = fixedFields.kernel();
  const NodeKind kd = k.kind[node];
  if (!isOrderingComparison(kd) || k.nbChildren(node) != 2) return nullptr;
  const NodeIndex u = k.child(node, 0);
  const NodeIndex v = k.child(node, 1);
  NodeIndex a = 0;
  NodeIndex b = 0;
  NodeIndex s = 0;
  const auto anySum = [](NodeIndex) { return true; };
  if (sumAgainstConstant(k, u, v, kind::kScalarSum, anySum, s) && matchBooleanDifference(k, s, a, b)) {
    return std::make_unique<RuleBoolLeq>(a, b);
  }
  if (isBoolean(k, u) && isBoolean(k, v)) {
    if (kd == kind::kLeq) return std::make_unique<RuleBoolLeq>(u, v);
    if (kd == kind::kGeq) return std::make_unique<RuleBoolLeq>(v, u);
  }
  return nullptr;
}

std::unique_ptr<Rule> detectRuleOr(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  return detectPairRule<RuleOr>(fixedFields.kernel(), node, matchOr);
}

std::unique_ptr<Rule> detectRuleNand(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  return detectPairRule<RuleNand>(fixedFields.kernel(), node, matchNand);
}

std::unique_ptr<Rule> detectRuleXor(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  return detectPairRule<RuleXor>(fixedFields.kernel(), node, matchXor);
}

std::unique_ptr<Rule> detectRuleSum(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  const KernelDag& k = fixedFields.kernel();
  const auto size = static_cast<std::uint32_t>(fixedFields.parameters().rulesSize);
  if (!isOrderingComparison(k.kind[node]) || size <= 2 || k.nbChildren(node) != 2) return nullptr;
  const auto test = [&](NodeIndex s) {
    const std::uint32_t n = k.nbChildren(s);
    return n >= 3 && n <= size && allBoolean(k, s);
  };
  NodeIndex s = 0;
  if (!sumAgainstConstant(k, k.child(node, 0), k.child(node, 1), kind::kScalarSum, test, s)) return nullptr;
  return std::make_unique<RuleSum>(k, s);
}

}  // namespace vorlan
