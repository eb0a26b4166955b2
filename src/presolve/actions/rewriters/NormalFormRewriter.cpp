#include "presolve/actions/rewriters/NormalFormRewriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <unordered_map>
#include <utility>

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

// The comparison read with its sides swapped: a <= b is b >= a.
NodeKind reversedComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kLeq: return kind::kGeq;
    case kind::kLt: return kind::kGt;
    case kind::kGeq: return kind::kLeq;
    case kind::kGt: return kind::kLt;
    case kind::kDoubleLeq: return kind::kDoubleGeq;
    case kind::kDoubleLt: return kind::kDoubleGt;
    case kind::kDoubleGeq: return kind::kDoubleLeq;
    case kind::kDoubleGt: return kind::kDoubleLt;
    default: return k;  // the equalities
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

bool isIntegralNumber(double x) noexcept { return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 0x1p53; }

// The constants and weights read from the two sides, and whether each of
// them, and each partial sum of the constants, is an integer every double
// holds exactly (below 2^53): only then is the gathered constant the exact
// one. A constant past 2^53 is a rounded double of the integer the model
// states, and sums of such doubles drift (1e17 + 1 is 1e17).
struct Gathered {
  std::vector<NormalFormRewriter::Term> terms;
  double constant = 0.0;
  bool exact = true;

  void addConstant(double v) {
    if (!isIntegralNumber(v)) exact = false;
    constant += v;
    if (!isIntegralNumber(constant)) exact = false;
  }
  void addTerm(PNode node, double weight) {
    if (!isIntegralNumber(weight)) exact = false;
    terms.push_back({node, weight});
  }
};

// Appends the terms of `side` times `sign` and adds its constant.
void collectSide(PNode side, double sign, Gathered& into) {
  switch (side.type()) {
    case kind::kScalarSum:
      if (side.coefficientCount() != side.operandCount()) break;
      for (std::uint32_t i = 0; i < side.operandCount(); ++i) into.addTerm(side.operand(i), sign * side.coefficient(i));
      into.addConstant(sign * side.value());
      return;
    case kind::kSum:
      for (std::uint32_t i = 0; i < side.operandCount(); ++i) into.addTerm(side.operand(i), sign);
      into.addConstant(sign * side.value());
      return;
    case kind::kConstant:
      into.addConstant(sign * side.value());
      return;
    case kind::kProduct:
      if (side.operandCount() != 1) break;
      into.addTerm(side.operand(0), sign * side.value());
      return;
    default:
      break;
  }
  into.addTerm(side, sign);
}

// Merges the terms of one node (the same read twice) and drops zero weights;
// the order of first appearance is kept. Linear in the terms: a load over
// 10^6 items is one comparison.
std::vector<Term> mergeTerms(const std::vector<Term>& terms) {
  std::vector<Term> merged;
  std::unordered_map<std::uint32_t, std::size_t> position;
  position.reserve(terms.size());
  for (const Term& t : terms) {
    const auto [it, added] = position.try_emplace(t.node.index, merged.size());
    if (added) {
      merged.push_back(t);
    } else {
      merged[it->second].weight += t.weight;
    }
  }
  std::erase_if(merged, [](const Term& t) { return t.weight == 0.0; });
  return merged;
}

bool isIntegralTerm(const Term& t) {
  const SubValueType s = t.node.subValueType();
  return (s == subvalue::kInt || s == subvalue::kBool) && isIntegralNumber(t.weight);
}

// --- Magnitudes of integer terms ---
//
// Integer arithmetic saturates: a sum or a weighted term past the finite
// integers is an infinity. Moving terms across a comparison builds new
// sums, whose partial sums may pass the finite integers where the written
// sides did not (-x + C >= y + x with x near 2^63 read as 2x + y <= C makes
// 2x an infinity): such a comparison is left as written.

using Wide = __int128;

constexpr Wide kLargestFinite = (Wide{1} << 63) - 2;
// Magnitudes are kept exact up to here, which is far past the finite
// integers; beyond it they only need to be known too large.
constexpr Wide kMagnitudeCap = Wide{1} << 100;
// The operand nodes a magnitude may read below a term.
constexpr int kMagnitudeBudget = 32;

Wide cappedSum(Wide a, Wide b) noexcept { return std::min(a + b, kMagnitudeCap); }

Wide cappedProduct(Wide a, Wide b) noexcept {
  Wide r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return kMagnitudeCap;
  return std::min(r, kMagnitudeCap);
}

// |x| for an integral double (2^63, an end rounded outward, counts as that
// number); false for an infinity or a NaN.
bool magnitudeOfNumber(double x, Wide& m) noexcept {
  if (!std::isfinite(x)) return false;
  const double a = std::ceil(std::fabs(x));
  m = a >= 0x1p100 ? kMagnitudeCap : static_cast<Wide>(a);
  return true;
}

// The largest magnitude the values of integer node `n` can have: from its
// bounds when both are finite; else, for a sum, scalar sum, product, min,
// max, abs, dist or iif, from its operands' (at most `budget` nodes down);
// else from the range its operands' bounds give it. False when none of
// them bounds it.
bool integerMagnitude(PNode n, int& budget, Wide& m) {
  const DoubleInterval b = n.getBounds();
  Wide lo = 0;
  Wide hi = 0;
  if (!b.isEmpty() && magnitudeOfNumber(b.lo, lo) && magnitudeOfNumber(b.hi, hi)) {
    m = std::max(lo, hi);
    return true;
  }
  if (--budget < 0) return false;
  const NodeKind k = n.type();
  Wide constant = 0;
  if (kindHasValueAttribute(k) && !magnitudeOfNumber(n.value(), constant)) return false;
  switch (k) {
    case kind::kSum:
    case kind::kScalarSum: {
      const bool weighted = k == kind::kScalarSum;
      if (weighted && n.coefficientCount() != n.operandCount()) return false;
      m = constant;
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        Wide t = 0;
        Wide w = 1;
        if (!integerMagnitude(n.operand(i), budget, t)) return false;
        if (weighted && !magnitudeOfNumber(n.coefficient(i), w)) return false;
        m = cappedSum(m, cappedProduct(w, t));
      }
      return true;
    }
    case kind::kProduct: {
      m = constant;
      for (const PNode x : n.operands()) {
        Wide t = 0;
        if (!integerMagnitude(x, budget, t)) return false;
        m = cappedProduct(m, t);
      }
      return true;
    }
    case kind::kMin:
    case kind::kMax:
    case kind::kAbs:
    case kind::kDistance:
    case kind::kIf: {
      // The largest operand bounds a min, max, abs or choice; a distance
      // is at most the sum of its operands' magnitudes.
      m = k == kind::kMin || k == kind::kMax ? constant : 0;
      const std::uint32_t first = k == kind::kIf ? 1 : 0;
      for (std::uint32_t i = first; i < n.operandCount(); ++i) {
        Wide t = 0;
        if (!integerMagnitude(n.operand(i), budget, t)) return false;
        m = k == kind::kDistance ? cappedSum(m, t) : std::max(m, t);
      }
      return true;
    }
    default: {
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      const DoubleInterval r = n.computeFloatBounds();
      if (r.isEmpty() || !magnitudeOfNumber(r.lo, lo) || !magnitudeOfNumber(r.hi, hi)) return false;
      m = std::max(lo, hi);
      return true;
    }
  }
}

// Every partial sum of `terms` plus `constant`, in any order, stays within
// the finite integers: the sum of the terms' largest magnitudes does. A
// term nothing bounds yet (the start of an interval read from an array,
// before the bounds are computed) may be anything the model computes; it
// is taken as such only beside ordinary magnitudes, below 2^53, and the
// comparison is left as written where it meets larger ones.
bool sumStaysFinite(const std::vector<Term>& terms, double constant) {
  constexpr Wide kOrdinary = Wide{1} << 53;
  Wide total = 0;
  bool unbounded = false;
  if (!magnitudeOfNumber(constant, total)) return false;
  for (const Term& t : terms) {
    Wide w = 0;
    Wide x = 0;
    int budget = kMagnitudeBudget;
    if (!magnitudeOfNumber(t.weight, w)) return false;
    if (!integerMagnitude(t.node, budget, x)) {
      unbounded = true;
      continue;
    }
    total = cappedSum(total, cappedProduct(w, x));
  }
  return total <= (unbounded ? kOrdinary : kLargestFinite);
}

void traceLeftForItsMagnitudes(PNode comparison) {
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    *os << "Normal form: " << comparison.toShortString()
        << " left as written: its terms moved to one side could pass the finite integers" << std::endl;
  }
}

// A new node's bounds from its operands, and its failability by kind. Its
// restriction marks stay those of a new node: bounds it receives later
// (a conjunct known true) are its own, to be kept.
void finishNode(PNode n) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  n.refreshFloatBounds();
  n.updateFailableByKind();
}

}  // namespace

void NormalFormRewriter::foldEnds(std::vector<Term>& side) {
  // The length terms by the interval they read and their weight, each
  // taken by at most one start of the same interval and weight.
  const auto key = [](const Term& t) { return std::pair{t.node.operand(0).index, std::bit_cast<std::uint64_t>(t.weight)}; };
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::size_t>> lengths;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const PNode n = side[i].node;
    if (n.type() == kind::kLength && n.operandCount() == 1) lengths[key(side[i])].push_back(i);
  }
  if (lengths.empty()) return;
  for (auto& [k, positions] : lengths) std::reverse(positions.begin(), positions.end());  // first one first
  std::vector<bool> folded(side.size(), false);
  for (std::size_t i = 0; i < side.size(); ++i) {
    const PNode s = side[i].node;
    if (s.type() != kind::kStart || s.operandCount() != 1) continue;
    const auto found = lengths.find(key(side[i]));
    if (found == lengths.end() || found->second.empty()) continue;
    folded[found->second.back()] = true;
    found->second.pop_back();
    const PNode end = dag_->addNode(kind::kEnd, s.subValueType());
    end.addOperand(s.operand(0));
    finishNode(end);
    side[i].node = end;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < side.size(); ++i) {
    if (!folded[i]) side[kept++] = side[i];
  }
  side.resize(kept);
}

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
  finishNode(side);
  return side;
}

bool NormalFormRewriter::gatherComparison(PNode comparison) {
  if (comparison.operandCount() != 2) return false;
  const PNode a = comparison.operand(0);
  const PNode b = comparison.operand(1);
  if (!hasNegativeWeight(a) && !hasNegativeWeight(b)) return false;
  const NodeKind k = comparison.type();
  // e = a - b, read as e op 0; the greater forms as (b - a) op' 0.
  Gathered gathered;
  const double sign = isGreater(k) ? -1.0 : 1.0;
  collectSide(a, sign, gathered);
  collectSide(b, -sign, gathered);
  const std::vector<Term> terms = mergeTerms(gathered.terms);
  if (terms.empty()) return false;
  double constant = gathered.constant;
  bool strict = isStrict(k);
  const bool integral = isIntComparison(k) && gathered.exact && isIntegralNumber(constant) &&
                        std::all_of(terms.begin(), terms.end(), isIntegralTerm);
  if (!integral) {
    // Doubles: only the moves that round alike, one term against a
    // constant or two unit terms of opposite signs.
    if (!isDoubleComparison(k) && !isIntComparison(k)) return false;
    const bool unitWeights = std::all_of(terms.begin(), terms.end(), [](const Term& t) { return std::fabs(t.weight) == 1.0; });
    const bool exact = unitWeights && ((terms.size() == 1) || (terms.size() == 2 && constant == 0.0 &&
                                                                 terms[0].weight == -terms[1].weight));
    if (!exact || isIntComparison(k)) {
      // A recogniser matching the gathered form will not see this one.
      if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
        *os << "Normal form: " << comparison.toShortString()
            << " left as written: its terms round apart once moved (float weights other than 1 and -1, or a "
               "constant beside two terms)"
            << std::endl;
      }
      return false;
    }
  }
  // e < 0 is e + 1 <= 0 on integers: taken when it leaves no constant
  // (load - cap < 1 is load <= cap); t - end(T) < 0 stays t < end(T).
  if (integral && strict && !isEquality(k) && constant == -1.0) {
    constant = 0.0;
    strict = false;
  }
  NodeKind result;
  if (isEquality(k)) {
    result = k;
  } else if (isIntComparison(k)) {
    result = strict ? kind::kLt : kind::kLeq;
  } else {
    result = strict ? kind::kDoubleLt : kind::kDoubleLeq;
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
  PNode lhs;
  PNode rhs;
  if (constant == 0.0 && !left.empty() && !right.empty()) {
    // A difference against 0: each term on the side of its sign.
    if (integral && (!sumStaysFinite(left, 0.0) || !sumStaysFinite(right, 0.0))) {
      traceLeftForItsMagnitudes(comparison);
      return false;
    }
    foldEnds(left);
    foldEnds(right);
    lhs = buildSide(left, 0.0, integral);
    rhs = buildSide(right, 0.0, integral);
  } else {
    // Terms against a constant: one linear side, the constant on the
    // right, read from the orientation where most weights are positive
    // (the first term's sign breaks a tie).
    std::vector<Term> side = terms;
    const auto negatives = std::count_if(side.begin(), side.end(), [](const Term& t) { return t.weight < 0.0; });
    const auto positives = static_cast<std::ptrdiff_t>(side.size()) - negatives;
    if (negatives > positives || (negatives == positives && side.front().weight < 0.0)) {
      for (Term& t : side) t.weight = -t.weight;
      constant = -constant;
      result = reversedComparison(result);
    }
    const double bound = -constant + 0.0;  // no -0
    // Only a sum of two or more negated terms against a constant is
    // gathered (a load against a constant capacity, 6 - a - b >= 0). Mixed signs, or terms
    // on both sides, are the forms the linear rules, the precedences with
    // delays and the bounds of a term read (x + 2y - z <= 4, c - s >= 3,
    // length(x) >= 6 - y): left as written, like a form already gathered.
    const bool constantSide = a.type() == kind::kConstant || b.type() == kind::kConstant;
    const bool allPositive = std::all_of(side.begin(), side.end(), [](const Term& t) { return t.weight > 0.0; });
    // One negated term against a constant is a bound (t - start(x) < 3,
    // the elapsed time of a pulse at instant t): left as written.
    if (!constantSide || !allPositive || side.size() < 2) return false;
    if (result == k && b.type() == kind::kConstant && b.value() == bound) return false;
    if (integral && !sumStaysFinite(side, 0.0)) {
      traceLeftForItsMagnitudes(comparison);
      return false;
    }
    foldEnds(side);
    lhs = buildSide(side, 0.0, integral);
    rhs = buildSide({}, bound, integral);
  }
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
  finishNode(node);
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
  // !(a || b) is !a && !b; !(a && b) stays the nand it reads as.
  if (k == kind::kOr && o.operandCount() > 0) {
    // Copied first: a negation made below adds nodes, which may move the
    // operand storage a range reads.
    std::vector<PNode> parts(o.operands().begin(), o.operands().end());
    for (PNode& p : parts) p = negated(p);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(negation, kind::kAnd, subvalue::kBool, [&] { negation.addOperands(parts); });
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

bool NormalFormRewriter::gatherNegations(PNode disjunction) {
  if (disjunction.operandCount() < 2) return false;
  for (const PNode p : disjunction.operands()) {
    if (p.type() != kind::kNot || p.operandCount() != 1 || p.operand(0).subValueType() != subvalue::kBool) return false;
  }
  // !a || !b is !(a && b).
  std::vector<PNode> inner;
  for (const PNode p : disjunction.operands()) inner.push_back(p.operand(0));
  const PNode conjunction = dag_->addNode(kind::kAnd, subvalue::kBool);
  conjunction.addOperands(inner);
  finishNode(conjunction);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  resetNodeWith(disjunction, kind::kNot, subvalue::kBool, [&] { disjunction.addOperand(conjunction); });
  return true;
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
    if (n.type() == kind::kOr) changed = gatherNegations(n);
    if (isComparison(n.type())) changed = gatherComparison(n) || changed;
    if (changed) ++nbRewritten_;
  }
  if (auto* os = trace(TraceChannel::Preprocessing, 2)) {
    if (nbRewritten_ > 0) *os << "Normal form: " << nbRewritten_ << " nodes rewritten" << std::endl;
  }
}

}  // namespace vorlan
