// The operator slots of vorlan.VnExpression: the language's operators
// applied to optimizer expressions build expressions of the optimizer's
// model (x + 1, a * b, x <= 5, !b, t[i], c ? a : b, x..n).
//
// Three rules shape every slot:
//  - the other operand becomes an expression index: integers and booleans
//    the model's shared integer constant, doubles its shared double
//    constant, expressions their own index once they are known to belong to
//    the same optimizer; any other value leaves the operation to the
//    machine, which reports it as unsupported;
//  - a few identities return an existing value and create nothing: x + 0
//    and x - 0 are x, x * 0 is the number 0, x / 1 is x, x % 1 is 0, and
//    the logical operators with a boolean constant;
//  - chains of sum, prod, and, or and at grow one expression instead of a
//    tree: a + b + c is sum(a, b, c). The left result a + b is a temporary
//    when the machine's stack holds its only reference and no list (the
//    model's, an expression's operands) has shown it to the program, so no
//    one can observe that its operands change. Sums over a collection (sum(t), sum(t, f)) keep two
//    operands at most, since one more would change what they aggregate.
//
// Every slot checks that its optimizer still exists before it reads or
// creates anything. Inside a slot the order is fixed: validity, identities,
// extendability, operand conversion (a constant is created as soon as its
// operand is converted), then the creation or the operand addition.
#include <cstdint>
#include <optional>

#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"

namespace vorlan {

namespace {

// The receiving expression; the caller checks validity through solver().
VNode& node(Reference* self) noexcept { return *static_cast<VNode*>(self); }

// Throws "Cannot call this method on an object that is no longer valid."
// when x's optimizer is gone.
void checkValidity(const VNode& x) { static_cast<void>(x.solver()); }

// Handled, with `x` itself as the result.
bool same(VNode& x, Value* out) noexcept {
  *out = Value::fromReference(&x);
  return true;
}

// Handled, with a new VnExpression of x's class and handle for `index`.
bool created(VNode& x, std::int32_t index, Value* out) {
  *out = Value::fromReference(VNode::create(*x.vclass(), x.handle(), index));
  return true;
}

bool isZero(const Value& v) noexcept {
  return (v.isIntegerKind() && v.asInt() == 0) || (v.isDouble() && v.asDouble() == 0.0);
}

bool isOne(const Value& v) noexcept {
  return (v.isIntegerKind() && v.asInt() == 1) || (v.isDouble() && v.asDouble() == 1.0);
}

// The other operand as an expression of x's class, or null.
VNode* otherNode(const VNode& x, const Value& y) noexcept { return asNode(y, x.vclass()); }

// `y`'s index once it is known to belong to `solver`'s optimizer; an
// expression whose optimizer is gone belongs to none.
std::int32_t ownIndex(const BSolver& solver, const VNode& y) {
  if (y.handle().optimizer() != &solver) throwForeignElement();
  return y.index();
}

// Which values an operand position takes besides expressions.
enum class Accepts : std::uint8_t { Numbers, Integers };

// The expression index of the operand `y`, creating its constant; nothing
// (and no creation) for a value of another kind.
std::optional<std::int32_t> toOperand(BSolver& solver, const VNode& x, const Value& y, Accepts accepts) {
  if (y.isIntegerKind()) return apiCheckedCreateIntConstant(&solver, y.asInt());
  if (y.isDouble() && accepts == Accepts::Numbers) {
    return apiCheckedCreateDoubleConstant(&solver, y.asDouble());
  }
  if (const VNode* other = otherNode(x, y)) return ownIndex(solver, *other);
  return std::nullopt;
}

// Where the receiving expression stands among the two operands.
enum class Side : std::uint8_t { Left, Right };

// op(x, y) for the left slot, op(y, x) for the reversed one.
bool binary(std::int32_t op, VNode& x, const Value& y, Side side, Value* out) {
  BSolver& solver = x.solver();
  const std::optional<std::int32_t> operand = toOperand(solver, x, y, Accepts::Numbers);
  if (!operand) return false;
  const std::int32_t first = side == Side::Left ? x.index() : *operand;
  const std::int32_t second = side == Side::Left ? *operand : x.index();
  return created(x, apiCheckedCreateExpression2(&solver, op, first, second), out);
}

// x may grow in place as an expression of `op`: the operand being evaluated
// holds the only reference to it, no list has shown it, and it has that
// operator.
bool extendable(const BSolver& solver, const VNode& x, std::int32_t op) {
  return x.refCount() == 1 && apiCheckedExpressionOperator(&solver, x.index()) == op &&
         !apiCheckedIsExposed(&solver, x.index());
}

// Operators of the arrays, collections, ranges and intervals that an
// expression of one or two operands aggregates over: sum(t), sum(t, f),
// and(s, f), ...
bool isCollectionOperator(std::int32_t code) noexcept {
  switch (code) {
    case op::kArray:
    case op::kAt:
    case op::kList:
    case op::kCall:
    case op::kRange:
    case op::kSet:
    case op::kSort:
    case op::kInterval:
    case op::kDistinct:
    case op::kIntersection:
    case op::kHull:
    case op::kStepArray:
    case op::kOptionalInterval:
      return true;
    default:
      return false;
  }
}

// Expression `e` aggregates over its first operand: one or two operands,
// the first a collection.
bool inAggregateForm(const BSolver& solver, std::int32_t e) {
  const std::int32_t count = apiCheckedOperandCount(&solver, e);
  if (count != 1 && count != 2) return false;
  return isCollectionOperator(apiCheckedExpressionOperator(&solver, apiCheckedOperand(&solver, e, 0)));
}

// sum, prod, and, or: appends y to x when x is an extendable plain chain of
// `op` and y is not an aggregate itself (the reversed slot appends at the
// end too), otherwise builds op(x, y) or op(y, x).
bool flattened(std::int32_t op, VNode& x, const Value& y, Side side, Value* out) {
  BSolver& solver = x.solver();
  if (!extendable(solver, x, op) || inAggregateForm(solver, x.index())) return binary(op, x, y, side, out);
  if (const VNode* other = otherNode(x, y)) {
    if (inAggregateForm(solver, ownIndex(solver, *other))) return binary(op, x, y, side, out);
  }
  const std::optional<std::int32_t> operand = toOperand(solver, x, y, Accepts::Numbers);
  if (!operand) return false;
  apiCheckedAddOperand(&solver, x.index(), *operand);
  return same(x, out);
}

// --- unary ---

bool negate(Reference* self, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  const std::int32_t minusOne = apiCheckedCreateIntConstant(&solver, -1);
  return created(x, apiCheckedCreateExpression2(&solver, op::kProd, minusOne, x.index()), out);
}

bool logicalNot(Reference* self, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  return created(x, apiCheckedCreateExpression1(&solver, op::kNot, x.index()), out);
}

// --- arithmetic ---

template <Side S>
bool add(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (isZero(*y)) return same(x, out);
  return flattened(op::kSum, x, *y, S, out);
}

bool subtract(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (isZero(*y)) return same(x, out);
  return binary(op::kSub, x, *y, Side::Left, out);
}

bool subtractRight(Reference* self, const Value* y, Value* out) {
  return binary(op::kSub, node(self), *y, Side::Right, out);
}

// x * 0 is the number itself, not an expression.
template <Side S>
bool multiply(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (isZero(*y)) {
    *out = *y;
    return true;
  }
  return flattened(op::kProd, x, *y, S, out);
}

bool divide(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (isOne(*y)) return same(x, out);
  return binary(op::kDiv, x, *y, Side::Left, out);
}

bool divideRight(Reference* self, const Value* y, Value* out) {
  return binary(op::kDiv, node(self), *y, Side::Right, out);
}

bool modulo(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (isOne(*y)) {
    *out = Value::fromInt(0);
    return true;
  }
  return binary(op::kMod, x, *y, Side::Left, out);
}

bool moduloRight(Reference* self, const Value* y, Value* out) {
  return binary(op::kMod, node(self), *y, Side::Right, out);
}

// --- logical ---

// x and y, either order: false gives y, true gives x; other integers are
// no truth values.
template <Side S>
bool logicalAnd(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (y->isIntegerKind()) {
    if (y->asInt() == 0) {
      *out = *y;
      return true;
    }
    return y->asInt() == 1 && same(x, out);
  }
  return flattened(op::kAnd, x, *y, S, out);
}

// x or y, either order: false gives x, true gives y.
template <Side S>
bool logicalOr(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  checkValidity(x);
  if (y->isIntegerKind()) {
    if (y->asInt() == 1) {
      *out = *y;
      return true;
    }
    return y->asInt() == 0 && same(x, out);
  }
  return flattened(op::kOr, x, *y, S, out);
}

// --- comparisons ---

template <std::int32_t Op, Side S>
bool comparison(Reference* self, const Value* y, Value* out) {
  return binary(Op, node(self), *y, S, out);
}

// --- ranges ---

// A range bound: an integer's new constant or an expression's index;
// nothing for other kinds.
std::optional<std::int32_t> bound(BSolver& solver, const VNode& x, const Value& b) {
  return toOperand(solver, x, b, Accepts::Integers);
}

// sum(e, 1), the constant 1 created first.
std::int32_t plusOne(BSolver& solver, std::int32_t e) {
  const std::int32_t one = apiCheckedCreateIntConstant(&solver, 1);
  return apiCheckedCreateExpression2(&solver, op::kSum, e, one);
}

// The exclusive end after an inclusive bound: the constant of the integer
// plus one (wrapping as the machine's own ranges do), or sum(bound, 1).
std::optional<std::int32_t> boundPlusOne(BSolver& solver, const VNode& x, const Value& b) {
  if (b.isIntegerKind()) {
    return apiCheckedCreateIntConstant(&solver, static_cast<std::int64_t>(b.payload + 1));
  }
  const VNode* other = otherNode(x, b);
  if (other == nullptr) return std::nullopt;
  return plusOne(solver, ownIndex(solver, *other));
}

bool range(VNode& x, std::optional<std::int32_t> start, std::optional<std::int32_t> end, Value* out) {
  if (!start || !end) return false;
  return created(x, apiCheckedCreateExpression2(&x.solver(), op::kRange, *start, *end), out);
}

bool rangeInclusive(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  return range(x, x.index(), boundPlusOne(solver, x, *y), out);
}

bool rangeInclusiveRight(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  const std::optional<std::int32_t> start = bound(solver, x, *y);
  if (!start) return false;
  return range(x, start, plusOne(solver, x.index()), out);
}

bool rangeExclusive(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  return range(x, x.index(), bound(solver, x, *y), out);
}

bool rangeExclusiveRight(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  return range(x, bound(solver, x, *y), x.index(), out);
}

// --- indexing ---

// x[y]: a temporary at(...) takes y as one more index, so m[i][j] is
// at(m, i, j); otherwise at(x, y). Only integers and expressions index.
bool indexGet(Reference* self, const Value* y, Value* out) {
  VNode& x = node(self);
  BSolver& solver = x.solver();
  const bool extend = extendable(solver, x, op::kAt);
  const std::optional<std::int32_t> index = toOperand(solver, x, *y, Accepts::Integers);
  if (!index) return false;
  if (extend) {
    apiCheckedAddOperand(&solver, x.index(), *index);
    return same(x, out);
  }
  return created(x, apiCheckedCreateExpression2(&solver, op::kAt, x.index(), *index), out);
}

// --- conditional ---

bool isConditionalValue(const VNode& x, const Value& v) noexcept {
  return v.isIntegerKind() || v.isDouble() || otherNode(x, v) != nullptr;
}

// x ? a : b with the expression x as condition: iif(x, a, b).
bool ternary(Reference* condition, const Value* ifTrue, const Value* ifFalse, Value* out) {
  VNode& x = node(condition);
  BSolver& solver = x.solver();
  if (!isConditionalValue(x, *ifTrue) || !isConditionalValue(x, *ifFalse)) return false;
  const std::int32_t a = *toOperand(solver, x, *ifTrue, Accepts::Numbers);
  const std::int32_t b = *toOperand(solver, x, *ifFalse, Accepts::Numbers);
  return created(x, apiCheckedCreateExpression3(&solver, op::kIf, x.index(), a, b), out);
}

}  // namespace

void installExpressionOperators(VClass& expression) {
  ClassOperations& ops = expression.ops();
  ops.neg = negate;
  ops.logicalNot = logicalNot;
  ops.add = add<Side::Left>;
  ops.addRight = add<Side::Right>;
  ops.sub = subtract;
  ops.subRight = subtractRight;
  ops.mul = multiply<Side::Left>;
  ops.mulRight = multiply<Side::Right>;
  ops.div = divide;
  ops.divRight = divideRight;
  ops.mod = modulo;
  ops.modRight = moduloRight;
  ops.logicalAnd = logicalAnd<Side::Left>;
  ops.logicalAndRight = logicalAnd<Side::Right>;
  ops.logicalOr = logicalOr<Side::Left>;
  ops.logicalOrRight = logicalOr<Side::Right>;
  ops.lt = comparison<op::kLt, Side::Left>;
  ops.ltRight = comparison<op::kLt, Side::Right>;
  ops.le = comparison<op::kLeq, Side::Left>;
  ops.leRight = comparison<op::kLeq, Side::Right>;
  ops.gt = comparison<op::kGt, Side::Left>;
  ops.gtRight = comparison<op::kGt, Side::Right>;
  ops.ge = comparison<op::kGeq, Side::Left>;
  ops.geRight = comparison<op::kGeq, Side::Right>;
  ops.eq = comparison<op::kEq, Side::Left>;
  ops.eqRight = comparison<op::kEq, Side::Right>;
  ops.ne = comparison<op::kNeq, Side::Left>;
  ops.neRight = comparison<op::kNeq, Side::Right>;
  ops.rangeIncl = rangeInclusive;
  ops.rangeInclRight = rangeInclusiveRight;
  ops.rangeExcl = rangeExclusive;
  ops.rangeExclRight = rangeExclusiveRight;
  ops.indexGet = indexGet;
  ops.indexGetDefault = indexGet;
  ops.ternary = ternary;
}

}  // namespace vorlan
