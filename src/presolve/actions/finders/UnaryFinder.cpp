/*
 * One forward scan tests each node by its kind and records node and replacement pairs in the batch
 * replacer. Existing users are redirected only when the batch runs after the scan, so the tests
 * see the graph almost as it was; the exception is an index access resolved in part, whose
 * operands are rewritten at once. Both bound tables are reset on the graph before the first test
 * because the tests read them. Index accesses also look through the pairs recorded so far, so
 * their outcome can depend on what the scan has already found.
 */
#include "presolve/actions/finders/UnaryFinder.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// Bound for the cast to a 64-bit integer in the xor case: converting a double at or beyond this
// value is undefined.
constexpr double kUnaryTwoPow63 = 9223372036854775808.0;

bool unaryIsScalar(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Scalar; }

// A scalar node of sub value type boolean or integer.
bool unaryIsIntegralScalar(PNode n) {
  return unaryIsScalar(n) && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

bool unaryIsBooleanScalar(PNode n) { return unaryIsScalar(n) && n.subValueType() == subvalue::kBool; }

// Bounds exactly [k, k].
bool unaryFixedAt(PNode n, double k) { return n.lower() == k && n.upper() == k; }

bool unaryIntBoundsAre(PNode n, std::int64_t k) {
  const Int64Interval b = toIntInterval(n.getBounds());
  return b.lo == k && b.hi == k;
}

// max(v, x) is x when x (by its operands alone) lies above v; v NaN never.
bool unaryMaxIsOperand(DoubleInterval bx, double v) { return !std::isnan(v) && !bx.isEmpty() && bx.lo >= v; }

// Mirror of the test above: with v = 10 and operand bounds [2, 10], min(10, x) is x, since
// touching v is enough. Bounds of [2, 11] fail because 11 would be cut to 10.
bool unaryMinIsOperand(DoubleInterval bx, double v) { return !std::isnan(v) && !bx.isEmpty() && bx.hi <= v; }

bool unaryIsIndexable(NodeKind k) {
  return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray || k == kind::kCollectionFamily ||
         k == kind::kCompactArray || k == kind::kIntervalArray;
}

}  // namespace

void UnaryFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // Detaches the replacer on every way out of the run, an exception included, so the graph does
  // not keep a replacer attached between runs.
  struct Detach {
    BatchReplacerUtils& replacer;
    ~Detach() { replacer.detach(); }
  } detach{replacer_};
  replacer_.attach(dag_);
  fixed_.reset(dag_);
  own_.reset(dag_);
  // Read once: constants added by examineIndexing during the scan do not extend the loop.
  const std::uint32_t n = dag_.nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) examine(dag_.node(i));
  if (replacer_.pending()) replacer_.replaceBatch(kReplaceMerge);
}

void UnaryFinder::replaceBy(PNode node, PNode replacement) {
  // A node reached as its own replacement is not recorded, so the batch gets no pair that maps a
  // node to itself.
  if (node == replacement) return;
  replacer_.record(node, replacement);
}

void UnaryFinder::examine(PNode node) {
  const std::uint32_t n = node.operandCount();
  const double v = node.value();
  switch (node.type()) {
    case kind::kAbs:
      // Uses the bounds that follow from the operand's own operands: [0, 7] passes, [-1, 7] does
      // not, and an empty interval proves nothing.
      if (n == 1 && !own_.of(node.operand(0)).isEmpty() && own_.of(node.operand(0)).lo >= 0) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kAnd:
    case kind::kOr:
    case kind::kIntervalIntersection:
    case kind::kHull:
      if (n == 1) replaceBy(node, node.operand(0));
      break;
    case kind::kIntersection:
    case kind::kUnion:
      if (n == 1) {
        // The single operand must itself be a list or a set; with another operand type the node is
        // kept.
        const NodeValueType t = nodeValueTypeOf(node.operand(0).type());
        if (t == NodeValueType::List || t == NodeValueType::Set) replaceBy(node, node.operand(0));
      }
      break;
    case kind::kNot:
      if (n == 1 && node.operand(0).type() == kind::kNot && node.operand(0).operandCount() == 1) {
        replaceBy(node, node.operand(0).operand(0));
      }
      break;
    case kind::kProduct:
      if (n == 1 && v == 1.0) replaceBy(node, node.operand(0));
      break;
    case kind::kSum:
      if (n == 1 && v == 0.0) replaceBy(node, node.operand(0));
      break;
    case kind::kScalarSum:
      if (n == 1 && v == 0.0 && node.coefficientCount() >= 1 && node.coefficient(0) == 1.0) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kXor:
      // The range test comes first because the cast is only defined inside it. The cast truncates
      // toward zero, so the test is on the integer part of the constant.
      if (n == 1 && !std::isnan(v) && v > -kUnaryTwoPow63 && v < kUnaryTwoPow63 &&
          static_cast<std::int64_t>(v) == 0) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kMax:
      if (n == 1 && unaryMaxIsOperand(own_.of(node.operand(0)), v)) replaceBy(node, node.operand(0));
      break;
    case kind::kScalarMax:
      if (n == 1 && node.coefficientCount() >= 1 && node.coefficient(0) == 1.0 &&
          unaryMaxIsOperand(own_.of(node.operand(0)), v)) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kMin:
      if (n == 1 && unaryMinIsOperand(own_.of(node.operand(0)), v)) replaceBy(node, node.operand(0));
      break;
    case kind::kScalarMin:
      if (n == 1 && node.coefficientCount() >= 1 && node.coefficient(0) == 1.0 &&
          unaryMinIsOperand(own_.of(node.operand(0)), v)) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kEq:
      if (n == 2) examineEquality(node, 1.0, false);
      break;
    case kind::kNeq:
      if (n == 2) examineEquality(node, 0.0, true);
      break;
    case kind::kModulo:
      if (n == 2) {
        const PNode a = node.operand(0);
        const PNode b = node.operand(1);
        const Int64Interval ba = toIntInterval(own_.of(a));
        const Int64Interval bb = toIntInterval(own_.of(b));
        // With a in [0, 4] and b in [5, 9] the remainder is a itself, as 4 < 5. With a up to 5 it
        // is refused, since 5 modulo 5 is 0. A divisor that can fail is kept, because the
        // replacement would drop its failure.
        if (!ba.isEmpty() && ba.lo >= 0 && !bb.isEmpty() && bb.lo >= 1 && ba.hi < bb.lo && !b.isFailable()) {
          replaceBy(node, a);
        }
      }
      break;
    case kind::kDoubleDivide:
      // Bounds of [1, 1] are not enough: the divisor must also be fixed by its own operands, not
      // merely by a requirement placed on it.
      if (n == 2 && unaryFixedAt(node.operand(1), 1.0) && fixed_.isFixed(node.operand(1))) {
        replaceBy(node, node.operand(0));
      }
      break;
    case kind::kDoubleCeil:
    case kind::kDoubleFloor:
    case kind::kDoubleRound:
      if (n == 1 && unaryIsIntegralScalar(node.operand(0))) replaceBy(node, node.operand(0));
      break;
    case kind::kIf:
      if (n == 3) examineIf(node);
      break;
    default:
      if (isIndexingKind(node.type()) && n >= 1) examineIndexing(node);
      break;
  }
}

// eq(a, b) (fixed value 1) and neq(a, b) (fixed value 0) over a boolean b:
// the comparison is b, or a, when the other operand is fixed at that value.
// When both qualify the second operand's test wins.
void UnaryFinder::examineEquality(PNode node, double fixedValue, bool fixedMustNotFail) {
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  if (!unaryIsIntegralScalar(a) || !unaryIsIntegralScalar(b)) return;
  const auto k = static_cast<std::int64_t>(fixedValue);
  // A value fixed only by a requirement above stays compared.
  const auto fixed = [&](PNode x) {
    return unaryIntBoundsAre(x, k) && (!fixedMustNotFail || !x.isFailable()) && fixed_.isFixed(x);
  };
  PNode replacement;
  // The kept operand must be boolean: eq(1, b) equals b for b in {0, 1}, but for an integer b = 5
  // the comparison gives 0, not 5. Likewise neq(0, b) equals b only for booleans.
  if (fixed(a) && unaryIsBooleanScalar(b)) replacement = b;
  if (fixed(b) && unaryIsBooleanScalar(a)) replacement = a;
  if (!replacement.isEmpty()) replaceBy(node, replacement);
}

// A fixed condition selects a branch only if the branch being dropped has non-empty bounds and
// cannot fail; otherwise that failure would vanish with it. When this blocks the choice, control
// goes on to the tests below.
void UnaryFinder::examineIf(PNode node) {
  const PNode c = node.operand(0);
  const PNode x = node.operand(1);
  const PNode y = node.operand(2);
  if (unaryFixedAt(c, 1.0) && fixed_.isFixed(c) && !y.getBounds().isEmpty() && !y.isFailable()) {
    replaceBy(node, x);
  } else if (unaryFixedAt(c, 0.0) && fixed_.isFixed(c) && !x.getBounds().isEmpty() && !x.isFailable()) {
    replaceBy(node, y);
  } else if (!(x == y) || c.isFailable()) {
    // if(c, 1, 0) is c itself, and c stays in use, so it may be failable here. Equal branches with
    // a failable condition also arrive here, but one node cannot be fixed at both 1 and 0, so they
    // are left alone.
    if (unaryIsIntegralScalar(node) && unaryFixedAt(x, 1.0) && fixed_.isFixed(x) && unaryFixedAt(y, 0.0) &&
        fixed_.isFixed(y)) {
      replaceBy(node, c);
    }
  } else {
    replaceBy(node, x);
  }
}

// Follows the fixed indices into the (representatives of the) nested
// arrays: the whole access becomes the element reached or a new constant;
// when an index is not usable, the access is rewritten to start from the
// element reached by the indices before it.
void UnaryFinder::examineIndexing(PNode node) {
  const std::uint32_t n = node.operandCount();
  // Starts from the representative because replacements recorded earlier in the scan are not yet
  // applied to the operands.
  PNode cur = replacer_.find(node.operand(0));
  std::uint32_t used = 0;
  for (std::uint32_t j = 1; j < n; ++j) {
    // Leaves the access wholly unchanged, even if earlier indices were resolved, whereas the
    // breaks below keep the part already resolved.
    if (!unaryIsIndexable(cur.type())) return;
    const PNode index = node.operand(j);
    const double value = index.lower();
    if (!(index.lower() == index.upper()) || !fixed_.isFixed(index) || std::isnan(value)) break;
    const std::int64_t p = toInt64Saturated(value);
    if (p < 0) break;
    const auto position = static_cast<std::uint64_t>(p);
    if (position >= cur.operandCount()) {
      // An array can hold elements as plain values instead of operand nodes: with no operands and
      // 3 values, position 2 yields a new constant. The access node's sub value type decides
      // between an integer and a float constant.
      if (position < cur.nbValues()) {
        const bool integral = node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
        const PNode constant =
            integral ? dag_.addIntConstant(cur.intValueAt(position)) : dag_.addFloatConstant(cur.valueAt(position));
        replaceBy(node, constant);
        return;
      }
      break;
    }
    cur = replacer_.find(cur.operand(static_cast<std::uint32_t>(position)));
    ++used;
  }
  // Each index was followed: with n = 3, that is the array and two indices, used is 2 and cur is
  // the element itself.
  if (used + 1 == n) {
    replaceBy(node, cur);
    return;
  }
  // Nothing was resolved and the array has no other representative. If it has one, the access is
  // still rewritten to start from it.
  if (used == 0 && cur == node.operand(0)) return;
  // Partial access: drop the used indices (and the coefficient beside each)
  // and let the access start from the element reached.
  std::vector<std::uint32_t> operands;
  // With n = 4 and used = 1 the new list is cur followed by operands 2 and 3, which makes n - used
  // entries.
  operands.reserve(n - used);
  operands.push_back(cur.index);
  for (std::uint32_t j = used + 1; j < n; ++j) operands.push_back(node.operand(j).index);
  std::vector<double> coefficients(node.coefficients().begin(), node.coefficients().end());
  // Erasing at position 1 each time keeps the first coefficient and drops one per used index; the
  // size test stops early on a shorter list.
  for (std::uint32_t j = 0; j < used && coefficients.size() > 1; ++j) coefficients.erase(coefficients.begin() + 1);
  // Emptied only now, since the operand and coefficient copies above are read from the node
  // itself.
  node.clearOperands();
  node.appendOperands(operands);
  node.appendCoefficients(coefficients);
}

}  // namespace vorlan
