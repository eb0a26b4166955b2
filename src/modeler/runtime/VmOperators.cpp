// Operators of the machine and their class-operation fallbacks.
//
// Numbers first: two integer-kind operands use 64-bit arithmetic that wraps
// modulo 2^64 (computed unsigned, so no signed overflow happens), a double
// on either side turns both into doubles. Otherwise a reference on the left
// is asked through its class's forward operation (add ...), then a reference
// on the right through its right operation (addRight ...); a number on the
// left with a reference on the right asks only the right one. nil never
// reaches a class: nil + obj is a type error even when obj's class could
// answer. Every fallback copies its operands before it calls a class
// operation, since the operation may run modeler code and move the stack.
#include "modeler/runtime/VirtualMachine.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

#include <cmath>

namespace vorlan {

namespace {

using BinarySlot = BinaryOp ClassOperations::*;

struct BinarySlots {
  BinarySlot forward;
  BinarySlot right;
};

BinarySlots binarySlots(Opcode op) {
  switch (op) {
    case Opcode::OP_ADD: return {&ClassOperations::add, &ClassOperations::addRight};
    case Opcode::OP_SUB: return {&ClassOperations::sub, &ClassOperations::subRight};
    case Opcode::OP_MUL: return {&ClassOperations::mul, &ClassOperations::mulRight};
    case Opcode::OP_DIV: return {&ClassOperations::div, &ClassOperations::divRight};
    case Opcode::OP_MOD: return {&ClassOperations::mod, &ClassOperations::modRight};
    case Opcode::OP_AND:
      return {&ClassOperations::logicalAnd, &ClassOperations::logicalAndRight};
    case Opcode::OP_OR: return {&ClassOperations::logicalOr, &ClassOperations::logicalOrRight};
    case Opcode::OP_LT: return {&ClassOperations::lt, &ClassOperations::ltRight};
    case Opcode::OP_GT: return {&ClassOperations::gt, &ClassOperations::gtRight};
    case Opcode::OP_LEQ: return {&ClassOperations::le, &ClassOperations::leRight};
    case Opcode::OP_GEQ: return {&ClassOperations::ge, &ClassOperations::geRight};
    case Opcode::OP_EQ: return {&ClassOperations::eq, &ClassOperations::eqRight};
    case Opcode::OP_NEQ: return {&ClassOperations::ne, &ClassOperations::neRight};
    case Opcode::OP_RANGE_INCL:
      return {&ClassOperations::rangeIncl, &ClassOperations::rangeInclRight};
    default: return {&ClassOperations::rangeExcl, &ClassOperations::rangeExclRight};
  }
}

bool callForward(BinarySlot slot, const Value& self, const Value& other, Value* out) {
  return (self.referenceClass()->ops().*slot)(self.asReference(), &other, out);
}

// Rules 4 and 5 of the arithmetic operators: forward operation of a left
// reference, then the right operation of a right reference; a number on the
// left asks the right reference only; nil asks nobody.
bool classBinary(BinarySlots slots, const Value& l, const Value& r, Value* out) {
  if (l.isReference()) {
    if (callForward(slots.forward, l, r, out)) return true;
    return r.isReference() && callForward(slots.right, r, l, out);
  }
  return !l.isNil() && r.isReference() && callForward(slots.right, r, l, out);
}

bool isNumber(const Value& v) { return v.isIntegerKind() || v.isDouble(); }

double toDouble(const Value& v) {
  return v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt());
}

[[noreturn]] void raiseBinary(VModeler& modeler, Opcode op, const Value& l, const Value& r) {
  raiseTypeError(modeler, binaryOperatorMessage(operatorText(op), l, r));
}

}  // namespace

namespace {

// Replaces the `n` values at the top by `result` (no reference of its own):
// the result is counted before the operands are dropped, since it may be one
// of them.
void replaceTop(Value*& top, std::size_t n, const Value& result) {
  retainValue(result);
  Value* first = top - (n - 1);
  Value dropped[3];
  for (std::size_t i = 0; i < n; ++i) {
    dropped[i] = first[i];
    first[i] = Value::nil();
  }
  *first = result;
  top = first;
  for (std::size_t i = 0; i < n; ++i) releaseValue(dropped[i]);
}

}  // namespace

// s = s + x, s += x and the links of a chain a + b + c would copy the
// whole left String for every piece appended, which makes building a text
// piece by piece quadratic. The copy is unobservable when the only holders
// of the left String are this stack cell and, at most, the variable that the
// very next instruction overwrites with the result (CPython's in-place
// concatenation rests on the same argument): any other holder (a map, a
// closure, the symbol table of interned texts, a native keeping it across a
// call) counts a reference of its own. The right operand must not run code
// (a String or a scalar), the variable must accept the store, and the String
// class must still add and assign the usual way.
bool VirtualMachine::appendInPlace() {
  const Value l = top_[-1];
  const Value r = top_[0];
  VClass& stringClass = modeler_->stringClass();
  if (!l.isInstanceOf(&stringClass)) return false;
  if (r.isReference() && !r.isInstanceOf(&stringClass)) return false;
  const ClassOperations& ops = stringClass.ops();
  if (ops.add != &stringAdd) return false;
  Reference* const object = l.asReference();
  const std::uint32_t holders = object->refCount();
  if (holders == 2) {
    const std::uint32_t next = ip_[1];
    const std::uint32_t index = wordOperand(next);
    switch (static_cast<Opcode>(wordOpcodeByte(next))) {
      case Opcode::OP_LOCAL_ASSG:
        if (base_[index] != l) return false;
        break;
      case Opcode::OP_GLOBAL_ASSG:
        if (module_->global(index) != l || module_->globalFlags(index) == kGlobalReadOnly) return false;
        break;
      default:
        return false;
    }
    Value assigned;
    if (!ops.assignValue(object, &assigned) || assigned != l) return false;
  } else if (holders != 1) {
    return false;
  }
  auto& s = *static_cast<VString*>(object);
  if (r.isReference()) {
    const auto& t = *static_cast<const VString*>(r.asReference());
    VString::appendInPlace(s, t.data(), t.end());
  } else {
    std::string text;
    appendValueText(text, r);
    VString::appendInPlace(s, text.data(), text.data() + text.size());
  }
  popTo(top_ - 1);
  return true;
}

void VirtualMachine::binaryOperator(std::uint8_t opcode) {
  const Opcode op = static_cast<Opcode>(opcode);
  const Value l = top_[-1];
  const Value r = top_[0];
  Value result;
  if (l.isIntegerKind() && r.isIntegerKind()) {
    switch (op) {
      case Opcode::OP_ADD: result = Value::fromInt(static_cast<std::int64_t>(l.payload + r.payload)); break;
      case Opcode::OP_SUB: result = Value::fromInt(static_cast<std::int64_t>(l.payload - r.payload)); break;
      case Opcode::OP_MUL: result = Value::fromInt(static_cast<std::int64_t>(l.payload * r.payload)); break;
      case Opcode::OP_DIV:
        result = Value::fromDouble(static_cast<double>(l.asInt()) / static_cast<double>(r.asInt()));
        break;
      default:
        if (r.asInt() == 0) throw ModelerError(std::string(kDivisionByZeroMessage));
        // -1 divides everything; the smallest int % -1 would trap.
        result = Value::fromInt(r.asInt() == -1 ? 0 : l.asInt() % r.asInt());
        break;
    }
    top_[-1] = result;
    --top_;
    return;
  }
  if (isNumber(l) && isNumber(r)) {
    const double x = toDouble(l);
    const double y = toDouble(r);
    switch (op) {
      case Opcode::OP_ADD: result = Value::fromDouble(x + y); break;
      case Opcode::OP_SUB: result = Value::fromDouble(x - y); break;
      case Opcode::OP_MUL: result = Value::fromDouble(x * y); break;
      case Opcode::OP_DIV: result = Value::fromDouble(x / y); break;
      default: raiseBinary(*modeler_, op, l, r);
    }
    top_[-1] = result;
    --top_;
    return;
  }
  if (!classBinary(binarySlots(op), l, r, &result)) raiseBinary(*modeler_, op, l, r);
  replaceTop(top_, 2, result);
}

void VirtualMachine::unaryOperator(std::uint8_t opcode) {
  const Opcode op = static_cast<Opcode>(opcode);
  const Value v = *top_;
  Value result;
  if (op == Opcode::OP_NOT) {
    if (v.isBooleanLike()) {
      *top_ = Value::fromBool(v.payload == 0);
      return;
    }
  } else if (v.isIntegerKind()) {
    if (op == Opcode::OP_NEG) *top_ = Value::fromInt(static_cast<std::int64_t>(0 - v.payload));
    return;
  } else if (v.isDouble()) {
    if (op == Opcode::OP_NEG) *top_ = Value::fromDouble(-v.asDouble());
    return;
  }
  if (v.isReference()) {
    UnaryOp slot = op == Opcode::OP_NOT   ? v.referenceClass()->ops().logicalNot
                   : op == Opcode::OP_NEG ? v.referenceClass()->ops().neg
                                          : v.referenceClass()->ops().pos;
    if (slot(v.asReference(), &result)) {
      replaceTop(top_, 1, result);
      return;
    }
  }
  raiseTypeError(*modeler_, unaryOperatorMessage(operatorText(op), v));
}

void VirtualMachine::compare(std::uint8_t opcode) {
  const Opcode op = static_cast<Opcode>(opcode);
  const Value l = top_[-1];
  const Value r = top_[0];
  if (isNumber(l) && isNumber(r)) {
    bool result;
    if (l.isIntegerKind() && r.isIntegerKind()) {
      const std::int64_t x = l.asInt();
      const std::int64_t y = r.asInt();
      result = op == Opcode::OP_LT ? x < y : op == Opcode::OP_GT ? x > y : op == Opcode::OP_LEQ ? x <= y : x >= y;
    } else {
      const double x = toDouble(l);
      const double y = toDouble(r);
      result = op == Opcode::OP_LT ? x < y : op == Opcode::OP_GT ? x > y : op == Opcode::OP_LEQ ? x <= y : x >= y;
    }
    top_[-1] = Value::fromBool(result);
    --top_;
    return;
  }
  Value result;
  if (!classBinary(binarySlots(op), l, r, &result)) raiseBinary(*modeler_, op, l, r);
  replaceTop(top_, 2, result);
}

void VirtualMachine::equality(bool negate) {
  const Opcode op = negate ? Opcode::OP_NEQ : Opcode::OP_EQ;
  const Value l = top_[-1];
  const Value r = top_[0];
  bool same = false;
  bool decided = true;
  if (l.isIntegerKind() && r.isIntegerKind()) {
    same = l.payload == r.payload;
  } else if (isNumber(l) && isNumber(r)) {
    same = toDouble(l) == toDouble(r);
  } else if (l.isNil() || r.isNil()) {
    same = l.isNil() && r.isNil();
  } else {
    decided = false;
  }
  if (decided) {
    replaceTop(top_, 2, Value::fromBool(same != negate));
    return;
  }
  // At least one reference, no nil.
  const BinarySlots slots = binarySlots(op);
  Value result;
  bool handled = false;
  if (l.isReference()) {
    handled = callForward(slots.forward, l, r, &result) ||
              (r.isReference() && callForward(slots.right, r, l, &result));
  } else {
    handled = callForward(slots.right, r, l, &result);
  }
  if (!handled) raiseBinary(*modeler_, op, l, r);
  replaceTop(top_, 2, result);
}

void VirtualMachine::logical(std::uint8_t opcode) {
  const Opcode op = static_cast<Opcode>(opcode);
  const Value l = top_[-1];
  const Value r = top_[0];
  if (l.isBooleanLike() && r.isBooleanLike()) {
    const bool x = l.payload != 0;
    const bool y = r.payload != 0;
    top_[-1] = Value::fromBool(op == Opcode::OP_AND ? x && y : x || y);
    --top_;
    return;
  }
  const BinarySlots slots = binarySlots(op);
  Value result;
  bool handled = false;
  if (l.isReference()) {
    handled = callForward(slots.forward, l, r, &result) ||
              (r.isReference() && callForward(slots.right, r, l, &result));
  } else if (l.isBooleanLike() && r.isReference()) {
    handled = callForward(slots.right, r, l, &result);
  }
  if (!handled) raiseBinary(*modeler_, op, l, r);
  replaceTop(top_, 2, result);
}

void VirtualMachine::ternary() {
  const Value ifTrue = top_[-2];
  const Value ifFalse = top_[-1];
  const Value condition = top_[0];
  Value result;
  if (condition.isBooleanLike()) {
    result = condition.payload == 1 ? ifTrue : ifFalse;
  } else if (!condition.isReference() ||
             !condition.referenceClass()->ops().ternary(condition.asReference(), &ifTrue,
                                                        &ifFalse, &result)) {
    raiseTypeError(*modeler_, conditionalOperatorMessage(condition, ifTrue, ifFalse));
  }
  replaceTop(top_, 3, result);
}

void VirtualMachine::range(std::uint8_t opcode) {
  const Opcode op = static_cast<Opcode>(opcode);
  const Value l = top_[-1];
  const Value r = top_[0];
  Value result;
  if (l.isIntegerKind() && r.isIntegerKind()) {
    // a..b includes b: the range ends (exclusively) at b + 1, wrapping.
    const auto end = op == Opcode::OP_RANGE_INCL
                         ? static_cast<std::int64_t>(r.payload + 1)
                         : r.asInt();
    result = Value::fromReference(
        VRange::create(&modeler_->coreClass(CoreClass::Range), l.asInt(), end));
  } else if (!classBinary(binarySlots(op), l, r, &result)) {
    raiseBinary(*modeler_, op, l, r);
  }
  replaceTop(top_, 2, result);
}

void VirtualMachine::isInstance() {
  const Value v = top_[-1];
  const Value type = top_[0];
  if (!type.isInstanceOf(&modeler_->metaclass())) {
    raiseTypeError(*modeler_, isOperatorMessage(v, type));
  }
  bool result = false;
  if (v.isReference()) {
    const auto* wanted = static_cast<const VClass*>(type.asReference());
    for (const VClass* c = v.referenceClass(); c && !result; c = c->superClass()) {
      result = c == wanted;
    }
  }
  replaceTop(top_, 2, Value::fromBool(result));
}

void VirtualMachine::indexGet(bool withDefault) {
  const Value container = top_[-1];
  const Value index = top_[0];
  Value result;
  if (!container.isReference() ||
      !(withDefault ? container.referenceClass()->ops().indexGetDefault
                    : container.referenceClass()->ops().indexGet)(container.asReference(), &index,
                                                                   &result)) {
    raiseTypeError(*modeler_, indexMessage(container, index));
  }
  replaceTop(top_, 2, result);
}

void VirtualMachine::indexSet(bool link) {
  const Value container = top_[-2];
  const Value index = top_[-1];
  const Value value = top_[0];
  const HeldValue converted(link ? linkConverted(value) : assignConverted(value));
  if (!container.isReference() ||
      !container.referenceClass()->ops().indexSet(container.asReference(), &index,
                                                  &converted.get())) {
    raiseTypeError(*modeler_, indexAssignmentMessage(value, index, container));
  }
  popTo(top_ - 3);
}

void VirtualMachine::memberGet(Opcode opcode, std::uint32_t symbol) {
  const Value object = *top_;
  VString* name = modeler_->symbol(symbol);
  Value result;
  if (!object.isReference() ||
      !(opcode == Opcode::OP_MEMBER_GET_DEFAULT ? object.referenceClass()->ops().memberGetDefault
                                                : object.referenceClass()->ops().memberGet)(
          object.asReference(), name, &result)) {
    raiseTypeError(*modeler_, noMemberMessage(object, name->view()));
  }
  if (opcode == Opcode::OP_MEMBER_GET_KEEP_SWAP) {
    // o -> o.member, o: the object (already counted) moves up one cell.
    reserve(1);
    retainValue(result);
    top_[1] = top_[0];
    top_[0] = result;
    ++top_;
    return;
  }
  replaceTop(top_, 1, result);
}

void VirtualMachine::superMember(std::uint32_t memberIndex) {
  const Value type = *top_;
  type.checkClass(modeler_->metaclass());
  const VClass* super = static_cast<VClass*>(type.asReference())->superClass();
  Value result;
  if (super && memberIndex < super->memberCount()) {
    if (Reference* f = super->memberFunction(memberIndex)) result = Value::fromReference(f);
  }
  replaceTop(top_, 1, result);
}

void VirtualMachine::memberSet(std::uint32_t symbol, bool link) {
  const Value object = top_[-1];
  const Value value = top_[0];
  VString* name = modeler_->symbol(symbol);
  const HeldValue converted(link ? linkConverted(value) : assignConverted(value));
  if (!object.isReference() ||
      !object.referenceClass()->ops().memberSet(object.asReference(), name, &converted.get())) {
    raiseTypeError(*modeler_, memberAssignmentMessage(value, name->view(), object));
  }
  popTo(top_ - 2);
}

void VirtualMachine::iterator() {
  const Value v = *top_;
  Value result;
  if (!v.isReference() || !v.referenceClass()->ops().iterator(v.asReference(), &result)) {
    raiseTypeError(*modeler_, notIterableMessage(v));
  }
  replaceTop(top_, 1, result);
}

bool VirtualMachine::forStep(std::uint32_t local, bool withKey) {
  const Value it = *top_;
  if (!it.isReference()) raiseTypeError(*modeler_, notAnIteratorMessage(it));
  Value key;
  Value value;
  if (withKey) {
    if (!it.referenceClass()->ops().nextWithKey(it.asReference(), &key, &value)) return false;
    storeValue(base_[local], key);
    storeValue(base_[local + 1], value);
  } else {
    if (!it.referenceClass()->ops().next(it.asReference(), &value)) return false;
    storeValue(base_[local], value);
  }
  return true;
}

void VirtualMachine::enterResource(std::uint32_t local) {
  const Value resource = *top_;
  if (!resource.isReference() || !resource.referenceClass()->ops().enter(resource.asReference())) {
    raiseTypeError(*modeler_, tryWithResourcesMessage(resource));
  }
  storeValue(base_[local], resource);
  popTo(top_ - 1);
}

void VirtualMachine::exitResource(std::uint32_t local) {
  const Value resource = base_[local];
  if (!resource.isReference() || !resource.referenceClass()->ops().exit(resource.asReference())) {
    raiseTypeError(*modeler_, tryWithResourcesMessage(resource));
  }
}

Value VirtualMachine::assignConverted(Value v) {
  if (!v.isReference()) return v;
  Value result;
  if (!v.referenceClass()->ops().assignValue(v.asReference(), &result)) {
    raiseTypeError(*modeler_, assignmentOperatorMessage(v));
  }
  return result;
}

Value VirtualMachine::linkConverted(Value v) {
  Value result;
  bool linked = false;
  if (v.isIntegerKind()) {
    linked = customization_ && customization_->linkInt(v.asInt(), &result);
  } else if (v.isDouble()) {
    linked = customization_ && customization_->linkDouble(v.asDouble(), &result);
  } else if (v.isReference()) {
    linked = v.referenceClass()->ops().linkValue(v.asReference(), &result);
  }
  if (!linked) raiseTypeError(*modeler_, linkOperatorMessage(v));
  return result;
}

void VirtualMachine::modify(Value v, std::uint32_t statement) {
  const auto code = static_cast<std::int32_t>(statement);
  bool done = false;
  if (v.isIntegerKind()) {
    done = customization_ && customization_->modifyInt(v.asInt(), code);
  } else if (v.isDouble()) {
    done = customization_ && customization_->modifyDouble(v.asDouble(), code);
  } else if (v.isReference()) {
    done = v.referenceClass()->ops().modify(v.asReference(), code);
  }
  if (!done) raiseTypeError(*modeler_, unaryOperatorMessage(modifyStatementName(statement), v));
}

}  // namespace vorlan
