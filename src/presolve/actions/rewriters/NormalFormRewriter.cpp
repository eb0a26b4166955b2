#include "presolve/actions/rewriters/NormalFormRewriter.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

using Term = NormalFormRewriter::Term;

bool isIntComparison(NodeKind k) noexcept {
  return k == kind::kLeq || k == kind::kLt || k == kind::kGeq || k == kind::kGt || k == kind::kEq || k == kind::kNeq;
}

bool isDoubleComparison(NodeKind k) noexcept {
  return k == kind::kDoubleLeq || k == kind::kDoubleLt || k == kind::kDoubleGeq || k == kind::kDoubleGt ||
         k == kind::kDoubleEq || k == kind::kDoubleNeq;
}

bool isComparison(NodeKind k) noexcept { return isIntComparison(k) || isDoubleComparison(k); }

// The comparison that holds exactly when `k` does not.
NodeKind oppositeComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kLeq: return kind::kGt;
    case kind::kLt: return kind::kGeq;
    case kind::kGeq: return kind::kLt;
    case kind::kGt: return kind::kLeq;
    case kind::kEq: return kind::kNeq;
    case kind::kNeq: return kind::kEq;
    case kind::kDoubleLeq: return kind::kDoubleGt;
    case kind::kDoubleLt: return kind::kDoubleGeq;
    case kind::kDoubleGeq: return kind::kDoubleLt;
    case kind::kDoubleGt: return kind::kDoubleLeq;
    case kind::kDoubleEq: return kind::kDoubleNeq;
    default: return kind::kDoubleEq;  // kDoubleNeq
  }
}

bool isGreater(NodeKind k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}
bool isStrict(NodeKind k) noexcept {
  return k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
}
bool isEquality(NodeKind k) noexcept {
  return k == kind::kEq || k == kind::kNeq || k == kind::kDoubleEq || k == kind::kDoubleNeq;
}

// A scaled read of one operand: scalar sums with a negative weight, or a
// product of one operand by a negative constant.
bool hasNegativeWeight(PNode n) {
  if (n.type() == kind::kScalarSum) {
    for (const double c : n.coefficients()) {
      if (c < 0.0) return true;
    }
    return false;
  }
  return n.type() == kind::kProduct && n.operandCount() == 1 && n.value() < 0.0;
}

// Appends the terms of `side` times `sign` and adds its constant.
void collectSide(PNode side, double sign, std::vector<Term>& terms, double& constant) {
  switch (side.type()) {
    case kind::kScalarSum:
      if (side.coefficientCount() != side.operandCount()) break;
      for (std::uint32_t i = 0; i < side.operandCount(); ++i) terms.push_back({side.operand(i), sign * side.coefficient(i)});
      constant += sign * side.value();
      return;
    case kind::kSum:
      for (std::uint32_t i = 0; i < side.operandCount(); ++i) terms.push_back({side.operand(i), sign});
      constant += sign * side.value();
      return;
    case kind::kConstant:
      constant += sign * side.value();
      return;
    case kind::kProduct:
      if (side.operandCount() != 1) break;
      terms.push_back({side.operand(0), sign * side.value()});
      return;
    default:
      break;
  }
  terms.push_back({side, sign});
}

// Merges the terms of one node (the same read twice) and drops zero weights;
// the order of first appearance is kept.
std::vector<Term> mergeTerms(const std::vector<Term>& terms) {
  std::vector<Term> merged;
  for (const Term& t : terms) {
    auto it = std::find_if(merged.begin(), merged.end(), [&t](const Term& m) { return m.node == t.node; });
    if (it == merged.end()) {
      merged.push_back(t);
    } else {
      it->weight += t.weight;
    }
  }
  std::erase_if(merged, [](const Term& t) { return t.weight == 0.0; });
  return merged;
}

bool isIntegralNumber(double x) noexcept { return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 0x1p53; }

bool isIntegralTerm(const Term& t) {
  const SubValueType s = t.node.subValueType();
  return (s == subvalue::kInt || s == subvalue::kBool) && isIntegralNumber(t.weight);
}

}  // namespace

PNode NormalFormRewriter::buildSide(const std::vector<Term>& terms, double constant, bool integral) {
  if (terms.empty()) {
    return integral ? dag_->addIntConstant(static_cast<std::int64_t>(constant)) : dag_->addFloatConstant(constant);
  }
  if (terms.size() == 1 && terms[0].weight == 1.0 && constant == 0.0) return terms[0].node;
  const bool unit = std::all_of(terms.begin(), terms.end(), [](const Term& t) { return t.weight == 1.0; });
  const SubValueType sub = integral ? subvalue::kInt : subvalue::kFloat;
  const PNode side = dag_->addNode(unit ? kind::kSum : kind::kScalarSum, sub);
  for (const Term& t : terms) side.addOperand(t.node);
  if (!unit) {
    for (const Term& t : terms) side.addCoefficient(t.weight);
  }
  dag_->setValue(side.index, constant);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  side.refreshFloatBounds();
  side.updateFailableByKind();
  return side;
}

bool NormalFormRewriter::gatherComparison(PNode comparison) {
  if (comparison.operandCount() != 2) return false;
  const PNode a = comparison.operand(0);
  const PNode b = comparison.operand(1);
  if (!hasNegativeWeight(a) && !hasNegativeWeight(b)) return false;
  const NodeKind k = comparison.type();
  // e = a - b, read as e op 0; the greater forms as (b - a) op' 0.
  std::vector<Term> raw;
  double constant = 0.0;
  const double sign = isGreater(k) ? -1.0 : 1.0;
  collectSide(a, sign, raw, constant);
  collectSide(b, -sign, raw, constant);
  const std::vector<Term> terms = mergeTerms(raw);
  if (terms.empty()) return false;
  bool strict = isStrict(k);
  const bool integral = isIntComparison(k) && isIntegralNumber(constant) &&
                        std::all_of(terms.begin(), terms.end(), isIntegralTerm);
  if (!integral) {
    // Doubles: only the moves that round alike, one term against a
    // constant or two unit terms of opposite signs.
    if (!isDoubleComparison(k) && !isIntComparison(k)) return false;
    const bool unitWeights = std::all_of(terms.begin(), terms.end(), [](const Term& t) { return std::fabs(t.weight) == 1.0; });
    const bool exact = unitWeights && ((terms.size() == 1) || (terms.size() == 2 && constant == 0.0 &&
                                                                 terms[0].weight == -terms[1].weight));
    if (!exact || isIntComparison(k)) return false;
  }
  // e < 0 is e + 1 <= 0 on integers; a strict test without constant
  // (t < end(T)) is left strict.
  if (integral && strict && !isEquality(k) && constant != 0.0) {
    constant += 1.0;
    strict = false;
  }
  std::vector<Term> left;
  std::vector<Term> right;
  for (const Term& t : terms) {
    if (t.weight > 0.0) {
      left.push_back(t);
    } else {
      right.push_back({t.node, -t.weight});
    }
  }
  // left + constant op right, the constant kept positive on its side.
  const double leftConstant = constant > 0.0 ? constant : 0.0;
  const double rightConstant = constant < 0.0 ? -constant : 0.0;
  NodeKind result;
  if (isEquality(k)) {
    result = k;
  } else if (isIntComparison(k)) {
    result = strict ? kind::kLt : kind::kLeq;
  } else {
    result = strict ? kind::kDoubleLt : kind::kDoubleLeq;
  }
  const PNode lhs = buildSide(left, leftConstant, integral);
  const PNode rhs = buildSide(right, rightConstant, integral);
  if (auto* os = trace(TraceChannel::Preprocessing, 3)) {
    *os << "Normal form: " << comparison.toShortString() << " reads its terms on one side" << std::endl;
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  resetNodeWith(comparison, result, subvalue::kBool, [&] {
    comparison.addOperand(lhs);
    comparison.addOperand(rhs);
  });
  return true;
}

PNode NormalFormRewriter::negated(PNode operand) {
  if (operand.type() == kind::kNot && operand.operandCount() == 1 && operand.operand(0).subValueType() == subvalue::kBool) {
    return operand.operand(0);
  }
  const bool comparison = isComparison(operand.type()) && operand.operandCount() == 2;
  const PNode node = dag_->addNode(comparison ? oppositeComparison(operand.type()) : kind::kNot, subvalue::kBool);
  if (comparison) {
    node.addOperand(operand.operand(0));
    node.addOperand(operand.operand(1));
  } else {
    node.addOperand(operand);
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  node.refreshFloatBounds();
  node.updateFailableByKind();
  return node;
}

bool NormalFormRewriter::pushNegation(PNode negation) {
  if (negation.operandCount() != 1) return false;
  const PNode o = negation.operand(0);
  const NodeKind k = o.type();
  if (isComparison(k) && o.operandCount() == 2) {
    const PNode x = o.operand(0);
    const PNode y = o.operand(1);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(negation, oppositeComparison(k), subvalue::kBool, [&] {
      negation.addOperand(x);
      negation.addOperand(y);
    });
    return true;
  }
  if ((k == kind::kAnd || k == kind::kOr) && o.operandCount() > 0) {
    std::vector<PNode> parts;
    parts.reserve(o.operandCount());
    for (const PNode p : o.operands()) parts.push_back(negated(p));
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(negation, k == kind::kAnd ? kind::kOr : kind::kAnd, subvalue::kBool,
                  [&] { negation.addOperands(parts); });
    return true;
  }
  if (k == kind::kNot && o.operandCount() == 1 && o.operand(0).subValueType() == subvalue::kBool &&
      o.operand(0).index != negation.index) {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    replaceNode(negation, o.operand(0), kReplaceMerge);
    return true;
  }
  return false;
}

void NormalFormRewriter::run() {
  nbRewritten_ = 0;
  // Nodes added on the way (negations pushed one level down) are visited
  // too: the loop reads the node count afresh.
  for (std::uint32_t i = 0; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    if (n.isMarkedForRemoval()) continue;
    bool changed = false;
    if (n.type() == kind::kNot) changed = pushNegation(n);
    if (isComparison(n.type())) changed = gatherComparison(n) || changed;
    if (changed) ++nbRewritten_;
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    if (nbRewritten_ > 0) *os << "Normal form: " << nbRewritten_ << " nodes rewritten" << std::endl;
  }
}

}  // namespace vorlan
