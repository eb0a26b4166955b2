// Linear and logical folding: sums, differences, products, minima, maxima,
// conjunctions, disjunctions, parities and scalar products are not copied
// node for node. Nested expressions of the same operator that nothing else
// uses are flattened into one n-ary node, constant operands are folded into
// the node's value (an additive constant, a factor, a bound, an absorbing
// or parity constant), and scaled terms (k * x, iif(c, k, 0), x / k) become
// coefficients of scalar_sum, scalar_max and scalar_min.
//
// Each collection runs once, on the expression's first visit, over an
// explicit stack kept by the converter, so millions of nested sums need no
// recursion. Integer weights and constants are value-space integers folded
// with the saturating helpers: an overflow becomes an infinity, never a
// wrapped number.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/ExactFold.h"
#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/ExactSum.h"
#include "model/OperatorCodes.h"
#include "presolve/Interval.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// How deep a sum of constants alone is evaluated as the model evaluates it.
constexpr int kConstantDepth = 32;

// Whether a double holds the value-space integer v exactly (the codes of
// the infinities and of undefined map to the infinities and NaN).
bool heldByDouble(std::int64_t v) {
  if (v == kIntPlusInfinity || v == kIntMinusInfinity || v == kIntUndefined) return true;
  return compareDoubleWithInt64(static_cast<double>(v), v) == 0;
}

// The arithmetic of one numeric class: value-space int64 or double.
template <typename W>
struct Fold;

template <>
struct Fold<std::int64_t> {
  static constexpr std::int64_t kPlusInfinity = kIntPlusInfinity;
  static constexpr std::int64_t kMinusInfinity = kIntMinusInfinity;
  static std::int64_t add(std::int64_t a, std::int64_t b) { return addIntValues(a, b); }
  static std::int64_t multiply(std::int64_t a, std::int64_t b) { return multiplyInt64Saturated(a, b); }
  static std::int64_t negate(std::int64_t a) { return saturatedNegate(a); }
  static bool isUndefined(std::int64_t a) { return a == kIntUndefined; }
  static bool isFiniteWeight(std::int64_t a) { return a != kIntUndefined && a != kPlusInfinity && a != kMinusInfinity; }
  static std::int64_t undefined() { return kIntUndefined; }
  static std::int64_t constant(const PConverter& c, std::uint32_t e) { return c.constIntValue(e); }
  static double toDouble(std::int64_t a) { return int64ToDouble(a); }
  static std::vector<std::pair<std::int64_t, std::uint32_t>>& stack(
      std::vector<std::pair<std::int64_t, std::uint32_t>>& ints, std::vector<std::pair<double, std::uint32_t>>&) {
    return ints;
  }
  static std::int64_t& accumulator(ConvertFrame& f) { return f.intConstant; }
  static auto& weights(ConvertFrame& f) { return f.intCoefficients; }
  static PNode constantNode(PDag& dag, std::int64_t a) { return dag.addIntConstant(a); }
  static void addWeight(PNode n, std::int64_t w) { n.addIntCoefficient(w); }
};

template <>
struct Fold<double> {
  static constexpr double kPlusInfinity = std::numeric_limits<double>::infinity();
  static constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
  static double add(double a, double b) { return a + b; }
  static double multiply(double a, double b) { return a * b; }
  static double negate(double a) { return -a; }
  static bool isUndefined(double a) { return std::isnan(a); }
  static bool isFiniteWeight(double a) { return std::isfinite(a); }
  static double undefined() { return std::numeric_limits<double>::quiet_NaN(); }
  static double constant(const PConverter& c, std::uint32_t e) { return c.constDoubleValue(e); }
  static double toDouble(double a) { return a; }
  static std::vector<std::pair<double, std::uint32_t>>& stack(std::vector<std::pair<std::int64_t, std::uint32_t>>&,
                                                              std::vector<std::pair<double, std::uint32_t>>& doubles) {
    return doubles;
  }
  static double& accumulator(ConvertFrame& f) { return f.doubleConstant; }
  static auto& weights(ConvertFrame& f) { return f.doubleCoefficients; }
  static PNode constantNode(PDag& dag, double a) { return dag.addFloatConstant(a); }
  static void addWeight(PNode n, double w) { n.addCoefficient(w); }
};

// The integer reading of a double constant for minima and maxima: truncated
// toward zero, undefined outside [-2^63, 2^63).
std::int64_t boundedIntConstant(const BModel& model, std::uint32_t e) {
  if (model.type(e) != ExprType::Double) return model.intValue(e);
  const double x = model.doubleValue(e);
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return kIntUndefined;
  return static_cast<std::int64_t>(x);
}

}  // namespace

bool PConverter::canMerge(std::uint32_t n, std::uint32_t r, bool sameClass) {
  if (propagator_.isFunctionalForm(n) || propagator_.isAggregate(n)) return false;
  if (n != r && parentCount(n) >= 2) return false;
  return !sameClass || (typeOf(n) == ExprType::Double) == (typeOf(r) == ExprType::Double);
}

bool PConverter::modelConstantValue(std::uint32_t e, int depth, double& value) {
  const std::uint8_t code = opOf(e);
  if (code == op::kConst) {
    value = constDoubleValue(e);
    return true;
  }
  if (depth <= 0 || typeOf(e) != ExprType::Double) return false;
  if (code == op::kSum) {
    if (propagator_.isFunctionalForm(e) || propagator_.isAggregate(e)) return false;
    // Compensated in the operands' order, as the model's double sum.
    ExactSum sum;
    for (std::uint32_t i = 0; i < operandCount(e); ++i) {
      double x = 0.0;
      if (!modelConstantValue(operandAt(e, i), depth - 1, x)) return false;
      sum.add(x);
    }
    value = sum.value();
    return true;
  }
  if ((code == op::kSub || code == op::kDiv) && operandCount(e) == 2) {
    double a = 0.0;
    double b = 0.0;
    if (!modelConstantValue(operandAt(e, 0), depth - 1, a) || !modelConstantValue(operandAt(e, 1), depth - 1, b)) {
      return false;
    }
    value = code == op::kSub ? a - b : a / b;
    return true;
  }
  return false;
}

std::int64_t PConverter::constIntValue(std::uint32_t e) const {
  return typeOf(e) == ExprType::Double ? toInt64Saturated(model_.doubleValue(e)) : model_.intValue(e);
}

// An integral constant read in double arithmetic is the ordinary number
// nearest to its code, as the model evaluates it: the integer infinities are
// +-2^63 there, not IEEE infinities.
double PConverter::constDoubleValue(std::uint32_t e) const {
  if (typeOf(e) == ExprType::Double) return model_.doubleValue(e);
  const std::int64_t v = model_.intValue(e);
  return v == kIntUndefined ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v);
}

// --- Sums, minima and maxima ---

template <typename W>
void PConverter::collectWeighted(std::uint32_t r, std::uint8_t rootOp, bool flatten) {
  using F = Fold<W>;
  ConvertFrame& f = frame();
  W& acc = F::accumulator(f);
  const bool isSum = rootOp == op::kSum;
  acc = isSum ? W(0) : rootOp == op::kMin ? F::kPlusInfinity : F::kMinusInfinity;
  // The double constants are summed exactly and rounded once, so that the
  // order the collection meets them in does not move the sum: -3 /
  // 2147483645 - (2147483649.0 - 2147483651) folded at nearest from the
  // quotient on lost the quotient beside -2147483649 and read 2, where the
  // model's two differences give 1.9999999986030161.
  ExactFold exactConstants(foldParts_);
  auto& stack = F::stack(intWeightStack_, doubleWeightStack_);
  stack.clear();
  if (flatten) {
    stack.emplace_back(W(1), r);
  } else {
    for (std::uint32_t i = operandCount(r); i-- > 0;) {
      stack.emplace_back(opOf(r) == op::kSub && i == 1 ? W(-1) : W(1), operandAt(r, i));
    }
  }
  while (!stack.empty()) {
    const auto [w, n] = stack.back();
    stack.pop_back();
    if (!flatten) {
      f.operands.push_back(n);
      F::weights(f).push_back(w);
      continue;
    }
    const std::uint8_t code = opOf(n);
    if (code == op::kConst) {
      W c = F::constant(*this, n);
      if constexpr (std::is_same_v<W, std::int64_t>) {
        if (!isSum) c = boundedIntConstant(model_, n);
      }
      const W wc = F::multiply(w, c);
      if constexpr (std::is_same_v<W, std::int64_t>) {
        // A weight times a constant that leaves the finite integers where
        // the model computes the nested expression first (2^62 * (c - c)):
        // r keeps its own operands instead.
        if (isSum && flatten && F::isFiniteWeight(w) && F::isFiniteWeight(c) && !F::isFiniteWeight(wc)) {
          f.operands.clear();
          F::weights(f).clear();
          return collectWeighted<W>(r, rootOp, false);
        }
        // The model adds in its own order, where the finite constants
        // folded first may not meet: a fold that would leave the finite
        // integers keeps the constant an operand.
        if (isSum && F::isFiniteWeight(acc) && F::isFiniteWeight(wc) && !F::isFiniteWeight(F::add(acc, wc))) {
          f.operands.push_back(n);
          F::weights(f).push_back(w);
          continue;
        }
      }
      if (isSum) {
        acc = F::add(acc, wc);
        if constexpr (std::is_same_v<W, double>) exactConstants.add(wc);
      } else if (F::isUndefined(wc) || F::isUndefined(acc)) {
        acc = F::undefined();
      } else {
        acc = rootOp == op::kMin ? std::min(acc, wc) : std::max(acc, wc);
      }
      continue;
    }
    if (code == (isSum ? op::kSum : rootOp) && (isSum || w >= W(0)) && canMerge(n, r, true)) {
      for (std::uint32_t i = operandCount(n); i-- > 0;) stack.emplace_back(w, operandAt(n, i));
      continue;
    }
    if (isSum && code == op::kSub && operandCount(n) == 2 && canMerge(n, r, true)) {
      stack.emplace_back(F::negate(w), operandAt(n, 1));
      stack.emplace_back(w, operandAt(n, 0));
      continue;
    }
    if (code == op::kProd && operandCount(n) >= 2) {
      std::uint32_t variable = kNoExpression;
      std::uint32_t variables = 0;
      W k = W(1);
      for (std::uint32_t i = 0; i < operandCount(n); ++i) {
        const std::uint32_t x = operandAt(n, i);
        if (opOf(x) == op::kConst) {
          k = F::multiply(k, F::constant(*this, x));
        } else {
          variable = x;
          ++variables;
        }
      }
      // An integer product read by a double node saturates before it is
      // read; as a double weight its factor would not, unless it is 0 or
      // +-1 (whose products always fit).
      const bool saturationLost = std::is_same_v<W, double> && typeOf(n) != ExprType::Double && std::fabs(k) > 1;
      // An infinite weight would multiply a zero into NaN, where the
      // product and the iif below give 0.
      if (variables == 1 && !saturationLost && F::isFiniteWeight(F::multiply(w, k))) {
        stack.emplace_back(F::multiply(w, k), variable);
        continue;
      }
    }
    if (code == op::kIf && operandCount(n) == 3 && opOf(operandAt(n, 1)) == op::kConst &&
        opOf(operandAt(n, 2)) == op::kConst && constDoubleValue(operandAt(n, 2)) == 0.0 &&
        F::isFiniteWeight(F::multiply(w, F::constant(*this, operandAt(n, 1))))) {
      stack.emplace_back(F::multiply(w, F::constant(*this, operandAt(n, 1))), operandAt(n, 0));
      continue;
    }
    if constexpr (std::is_same_v<W, double>) {
      if (code == op::kDiv && operandCount(n) == 2 && opOf(operandAt(n, 1)) == op::kConst) {
        stack.emplace_back(w * (1.0 / constDoubleValue(operandAt(n, 1))), operandAt(n, 0));
        continue;
      }
    }
    f.operands.push_back(n);
    F::weights(f).push_back(w);
  }
  if constexpr (std::is_same_v<W, double>) {
    if (isSum) acc = exactConstants.value();
  }
}

template <typename W>
void PConverter::buildWeighted(std::uint32_t e, NodeKind plain, NodeKind scaled) {
  using F = Fold<W>;
  ConvertFrame& f = frame();
  W acc = F::accumulator(f);
  if constexpr (std::is_same_v<W, double>) {
    // A sum of constants alone is the model's own value of it, step by
    // step; a fold, even exact, may part from the model's roundings.
    double own = 0.0;
    if (f.operands.empty() && plain == kind::kSum) {
      const RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
      if (modelConstantValue(e, kConstantDepth, own)) acc = own;
    }
  }
  if (f.operands.empty()) return finish(e, F::constantNode(*dag_, acc));
  const auto& weights = F::weights(f);
  if constexpr (std::is_same_v<W, std::int64_t>) {
    // A node's value and weights are doubles: an integer past 2^53 that no
    // double holds stays an operand of its own, a constant whose bounds
    // enclose it (a weight as a product with it).
    bool exact = heldByDouble(acc);
    for (W w : weights) exact = exact && heldByDouble(w);
    if (!exact) {
      std::vector<std::pair<PNode, W>> terms;
      for (std::size_t i = 0; i < f.operands.size(); ++i) {
        const W w = weights.empty() ? W(1) : weights[i];
        if (heldByDouble(w)) {
          terms.emplace_back(nodeOf(f.operands[i]), w);
          continue;
        }
        const PNode term = dag_->addNode(kind::kProduct, subvalue::kInt);
        dag_->setValue(term.index, 1.0);
        term.addOperand(dag_->addIntConstant(w));
        term.addOperand(nodeOf(f.operands[i]));
        terms.emplace_back(term, W(1));
      }
      if (!heldByDouble(acc)) terms.emplace_back(dag_->addIntConstant(acc), W(1));
      bool unitTerms = true;
      for (const auto& t : terms) unitTerms = unitTerms && t.second == W(1);
      const PNode node = dag_->addNode(unitTerms ? plain : scaled, subvalue::kInt);
      for (const auto& t : terms) {
        node.addOperand(t.first);
        if (!unitTerms) node.addIntCoefficient(t.second);
      }
      // Without the constant, the value is the kind's neutral one.
      const double neutral = plain == kind::kMin   ? std::numeric_limits<double>::infinity()
                             : plain == kind::kMax ? -std::numeric_limits<double>::infinity()
                                                   : 0.0;
      dag_->setValue(node.index, heldByDouble(acc) ? F::toDouble(acc) : neutral);
      return finish(e, node);
    }
  }
  bool unit = true;
  for (W w : weights) unit = unit && w == W(1);
  const SubValueType sub = std::is_same_v<W, double> ? subvalue::kFloat : subvalue::kInt;
  const PNode node = dag_->addNode(unit ? plain : scaled, sub);
  addOperandNodes(node, f.operands.data(), f.operands.size());
  if (!unit) {
    for (W w : weights) F::addWeight(node, w);
  }
  dag_->setValue(node.index, F::toDouble(acc));
  finish(e, node);
}

namespace {

struct WeightedKinds {
  std::uint8_t rootOp;
  NodeKind plain;
  NodeKind scaled;
};

WeightedKinds weightedKinds(std::uint8_t code) {
  switch (code) {
    case op::kMin:
      return {op::kMin, kind::kMin, kind::kScalarMin};
    case op::kMax:
      return {op::kMax, kind::kMax, kind::kScalarMax};
    default:  // sum and sub
      return {op::kSum, kind::kSum, kind::kScalarSum};
  }
}

}  // namespace

void PConverter::convertSum(std::uint32_t e) { convertWeighted(e); }
void PConverter::convertMinMax(std::uint32_t e) { convertWeighted(e); }

void PConverter::convertWeighted(std::uint32_t e) {
  const WeightedKinds k = weightedKinds(opOf(e));
  const bool isDouble = typeOf(e) == ExprType::Double;
  if (status(e) == ConvertStatus::NotConverted) {
    if (isDouble) {
      collectWeighted<double>(e, k.rootOp);
    } else {
      collectWeighted<std::int64_t>(e, k.rootOp);
    }
    setStatus(e, ConvertStatus::OperandsCollected);
    const ConvertFrame& f = frame();
    if (pushPending(f.operands.data(), f.operands.size())) return;
  }
  if (isDouble) {
    buildWeighted<double>(e, k.plain, k.scaled);
  } else {
    buildWeighted<std::int64_t>(e, k.plain, k.scaled);
  }
}

// --- Products ---

// A nested product n keeps its value when its operands join a double
// product: a double product does, and so does an integer one that cannot
// saturate, one operand scaled by constants of magnitude at most 1 (the
// negation a modeler writes). Other integer products saturate before the
// double product reads them.
bool PConverter::mergesIntoDoubleProduct(std::uint32_t n) const {
  if (typeOf(n) == ExprType::Double) return true;
  std::uint32_t variables = 0;
  for (std::uint32_t i = 0; i < operandCount(n); ++i) {
    const std::uint32_t x = operandAt(n, i);
    if (opOf(x) != op::kConst) {
      ++variables;
    } else if (const std::int64_t c = constIntValue(x); c < -1 || c > 1) {
      return false;
    }
  }
  return variables <= 1;
}

void PConverter::convertProduct(std::uint32_t e) {
  const bool isDouble = typeOf(e) == ExprType::Double;
  if (status(e) == ConvertStatus::NotConverted) {
    ConvertFrame& f = frame();
    f.intConstant = 1;
    f.doubleConstant = 1.0;
    plainStack_.clear();
    plainStack_.push_back(e);
    while (!plainStack_.empty()) {
      const std::uint32_t n = plainStack_.back();
      plainStack_.pop_back();
      if (opOf(n) == op::kConst) {
        if (isDouble) {
          f.doubleConstant *= constDoubleValue(n);
        } else {
          f.intConstant = multiplyInt64Saturated(f.intConstant, constIntValue(n));
        }
      } else if (opOf(n) == op::kProd && canMerge(n, e, false) && (!isDouble || mergesIntoDoubleProduct(n))) {
        for (std::uint32_t i = operandCount(n); i-- > 0;) plainStack_.push_back(operandAt(n, i));
      } else {
        f.operands.push_back(n);
      }
    }
    setStatus(e, ConvertStatus::OperandsCollected);
    if (pushPending(f.operands.data(), f.operands.size())) return;
  }
  const ConvertFrame& f = frame();
  if (f.operands.empty()) {
    return finish(e, isDouble ? dag_->addFloatConstant(f.doubleConstant) : dag_->addIntConstant(f.intConstant));
  }
  const PNode node = dag_->addNode(kind::kProduct, isDouble ? subvalue::kFloat : subvalue::kInt);
  addOperandNodes(node, f.operands.data(), f.operands.size());
  // An integer factor no double holds stays a constant operand.
  if (!isDouble && !heldByDouble(f.intConstant)) {
    node.addOperand(dag_->addIntConstant(f.intConstant));
    dag_->setValue(node.index, 1.0);
    return finish(e, node);
  }
  dag_->setValue(node.index, isDouble ? f.doubleConstant : int64ToDouble(f.intConstant));
  finish(e, node);
}

// --- Conjunctions, disjunctions, parities ---

namespace {

// Flattens e's mergeable nested expressions of its own operator into the
// frame's operands; each constant goes to `fold`.
template <class FoldConstant>
void collectLogical(PConverter& c, std::vector<std::uint32_t>& stack, std::uint32_t e, FoldConstant fold) {
  ConvertFrame& f = c.frame();
  const std::uint8_t rootOp = c.opOf(e);
  stack.clear();
  stack.push_back(e);
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    if (c.opOf(n) == op::kConst) {
      fold(c.constIntValue(n));
    } else if (c.opOf(n) == rootOp && c.canMerge(n, e, true)) {
      for (std::uint32_t i = c.operandCount(n); i-- > 0;) stack.push_back(c.operandAt(n, i));
    } else {
      f.operands.push_back(n);
    }
  }
  c.setStatus(e, ConvertStatus::OperandsCollected);
}

}  // namespace

void PConverter::convertAndOr(std::uint32_t e) {
  const bool isAnd = opOf(e) == op::kAnd;
  const std::int64_t neutral = isAnd ? 1 : 0;
  if (status(e) == ConvertStatus::NotConverted) {
    std::int64_t& acc = frame().intConstant;
    acc = neutral;
    collectLogical(*this, plainStack_, e, [&acc, neutral](std::int64_t c) {
      if (c != neutral) acc = c;
    });
    const ConvertFrame& f = frame();
    if (pushPending(f.operands.data(), f.operands.size())) return;
  }
  const ConvertFrame& f = frame();
  if (f.operands.empty()) return finish(e, dag_->addIntConstant(f.intConstant));
  const PNode node = dag_->addNode(isAnd ? kind::kAnd : kind::kOr, subvalue::kBool);
  if (f.intConstant == 1 - neutral) node.addOperand(dag_->addIntConstant(f.intConstant));
  addOperandNodes(node, f.operands.data(), f.operands.size());
  finish(e, node);
}

void PConverter::convertXor(std::uint32_t e) {
  if (status(e) == ConvertStatus::NotConverted) {
    std::int64_t& acc = frame().intConstant;
    acc = 0;
    collectLogical(*this, plainStack_, e, [&acc](std::int64_t c) {
      // The remainder takes the dividend's sign; the sum is taken exactly.
      acc = static_cast<std::int64_t>((static_cast<__int128>(acc) + c) % 2);
    });
    const ConvertFrame& f = frame();
    if (pushPending(f.operands.data(), f.operands.size())) return;
  }
  const ConvertFrame& f = frame();
  if (f.operands.empty()) return finish(e, dag_->addIntConstant(f.intConstant));
  const PNode node = dag_->addNode(kind::kXor, subvalue::kBool);
  addOperandNodes(node, f.operands.data(), f.operands.size());
  dag_->setValue(node.index, static_cast<double>(f.intConstant));
  finish(e, node);
}

// --- Scalar products ---

namespace {

// One operand of a scalar product: its constant values, or the expressions
// of its elements.
struct ScalarOperand {
  std::unique_ptr<BArray> view;
  const BNumberArray* numbers = nullptr;
  std::uint32_t length = 0;
};

}  // namespace

void PConverter::convertScalar(std::uint32_t e) {
  const bool isDouble = typeOf(e) == ExprType::Double;
  if (status(e) == ConvertStatus::NotConverted) {
    if (operandCount(e) != 2) refuse(e);
    ScalarOperand arrays[2];
    for (std::uint32_t j = 0; j < 2; ++j) {
      const std::uint32_t x = operandAt(e, j);
      arrays[j].view = propagator_.constantArrayView(x);
      arrays[j].numbers = dynamic_cast<const BNumberArray*>(arrays[j].view.get());
      if (arrays[j].numbers != nullptr) {
        arrays[j].length = arrays[j].numbers->count();
      } else if (opOf(x) == op::kArray && !propagator_.isFunctionalForm(x)) {
        arrays[j].length = operandCount(x);
      } else {
        refuse(e);  // elements neither constant nor listed
      }
    }
    const std::uint32_t n = arrays[0].length;
    if (arrays[1].length < n) refuse(e);
    ConvertFrame& f = frame();
    const BNumberArray* a = arrays[0].numbers;
    const BNumberArray* b = arrays[1].numbers;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (a != nullptr && b != nullptr) {
        if (isDouble) {
          f.doubleConstant += a->getDouble(i) * b->getDouble(i);
        } else {
          f.intConstant = addIntValues(f.intConstant, multiplyInt64Saturated(a->getInt(i), b->getInt(i)));
        }
      } else if (a != nullptr || b != nullptr) {
        const BNumberArray* weights = a != nullptr ? a : b;
        f.operands.push_back(operandAt(operandAt(e, a != nullptr ? 1 : 0), i));
        if (isDouble) {
          f.doubleCoefficients.push_back(weights->getDouble(i));
        } else {
          f.intCoefficients.push_back(weights->getInt(i));
        }
      } else {
        f.operands.push_back(operandAt(operandAt(e, 0), i));
        f.operands.push_back(operandAt(operandAt(e, 1), i));
      }
    }
    setStatus(e, ConvertStatus::OperandsCollected);
    if (pushPending(f.operands.data(), f.operands.size())) return;
  }
  const ConvertFrame& f = frame();
  const SubValueType sub = isDouble ? subvalue::kFloat : subvalue::kInt;
  const bool weighted = !f.intCoefficients.empty() || !f.doubleCoefficients.empty();
  // Integers no double holds stay operands (see buildWeighted).
  bool exact = isDouble || heldByDouble(f.intConstant);
  for (std::int64_t w : f.intCoefficients) exact = exact && heldByDouble(w);
  const PNode node = dag_->addNode(weighted || !exact ? kind::kScalarSum : kind::kSum, sub);
  if (!exact) {
    for (std::size_t i = 0; i < f.operands.size(); i += weighted ? 1 : 2) {
      const std::int64_t w = weighted ? f.intCoefficients[i] : 1;
      if (!weighted || !heldByDouble(w)) {
        const PNode term = dag_->addNode(kind::kProduct, sub);
        dag_->setValue(term.index, 1.0);
        term.addOperand(weighted ? dag_->addIntConstant(w) : nodeOf(f.operands[i]));
        term.addOperand(nodeOf(f.operands[weighted ? i : i + 1]));
        node.addOperand(term);
        node.addIntCoefficient(1);
      } else {
        node.addOperand(nodeOf(f.operands[i]));
        node.addIntCoefficient(w);
      }
    }
    if (!heldByDouble(f.intConstant)) {
      node.addOperand(dag_->addIntConstant(f.intConstant));
      node.addIntCoefficient(1);
    }
    dag_->setValue(node.index, heldByDouble(f.intConstant) ? int64ToDouble(f.intConstant) : 0.0);
    return finish(e, node);
  }
  if (weighted) {
    addOperandNodes(node, f.operands.data(), f.operands.size());
    for (std::int64_t w : f.intCoefficients) node.addIntCoefficient(w);
    for (double w : f.doubleCoefficients) node.addCoefficient(w);
  } else {
    for (std::size_t i = 0; i + 1 < f.operands.size(); i += 2) {
      const PNode product = dag_->addNode(kind::kProduct, sub);
      dag_->setValue(product.index, 1.0);
      product.addOperand(nodeOf(f.operands[i]));
      product.addOperand(nodeOf(f.operands[i + 1]));
      node.addOperand(product);
    }
  }
  dag_->setValue(node.index, isDouble ? f.doubleConstant : int64ToDouble(f.intConstant));
  finish(e, node);
}

}  // namespace vorlan
