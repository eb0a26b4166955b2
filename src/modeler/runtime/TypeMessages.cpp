// Runtime error texts: fixed pieces around type, member and function names.
#include "modeler/runtime/TypeMessages.h"

#include <initializer_list>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

std::string stackOverflowMessage(std::size_t depth) {
  return "Stack overflow: the call depth exceeds " + std::to_string(depth) + " frames.";
}
namespace {

std::string join(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string text;
  text.reserve(size);
  for (std::string_view p : pieces) text += p;
  return text;
}

}  // namespace

void raiseTypeError(VModeler& modeler, std::string_view message) {
  VString* text = VString::fromBytes(&modeler.stringClass(), message.data(),
                                     message.data() + message.size());
  throw Value::fromReference(text);
}

std::string unaryOperatorMessage(std::string_view op, TypeName operand) {
  return join({"Cannot apply '", op, "' operator on type '", operand.text(), "'."});
}

std::string binaryOperatorMessage(std::string_view op, TypeName left,
                                  TypeName right) {
  return join({"Cannot apply '", op, "' operator to types '", left.text(),
               "' and '", right.text(), "'."});
}

std::string conditionalOperatorMessage(TypeName condition, TypeName ifTrue,
                                       TypeName ifFalse) {
  return join({"Cannot apply '?:' operator to types '", condition.text(), "', '",
               ifTrue.text(), "' and '", ifFalse.text(), "'."});
}

std::string isOperatorMessage(TypeName value, TypeName rightSide) {
  return join({"Cannot apply 'is' operator to types '", value.text(), "' and '",
               rightSide.text(),
               "'. A valid type is expected on the right side of the expression."});
}

std::string typeofMessage(TypeName operand) {
  return join({"Cannot apply 'typeof' operator to type '", operand.text(), "'."});
}

std::string newMessage(TypeName operand) {
  return join({"Cannot use 'new' with value of type '", operand.text(), "'."});
}

std::string noConstructorMessage(std::string_view className) {
  return join({"Type '", className, "' has no valid constructor."});
}

std::string notCallableMessage(TypeName callee) {
  return join({"Value of type '", callee.text(),
               "' is not a function and is not callable."});
}

std::string notIterableMessage(TypeName operand) {
  return join({"Value of type '", operand.text(), "' is not iterable."});
}

std::string notAnIteratorMessage(TypeName operand) {
  return join({"Value of type '", operand.text(), "' is not an iterator."});
}

std::string branchMessage(TypeName condition) {
  return join({"Cannot use a branch instruction with type '", condition.text(),
               "'. A boolean is required."});
}

std::string noMemberMessage(TypeName object, std::string_view member) {
  return join({"Value of type '", object.text(), "' has no member '", member,
               "' or the member is not accessible."});
}

std::string indexMessage(TypeName container, TypeName index) {
  // Two blanks before "with": the system's text.
  return join({"Cannot use the index operator '[]' on type '", container.text(),
               "'  with index of type '", index.text(), "'."});
}

std::string indexAssignmentMessage(TypeName value, TypeName index,
                                   TypeName container) {
  return join({"Cannot assign value of type '", value.text(), "' with '",
               index.text(), "' index to type '", container.text(), "'"});
}

std::string memberAssignmentMessage(TypeName value, std::string_view member,
                                    TypeName object) {
  return join({"Cannot assign value of type '", value.text(), "' to member '",
               member, "' of type '", object.text(), "'"});
}

std::string assignmentOperatorMessage(TypeName operand) {
  return join({"Cannot use the assignment operator '=' on type '", operand.text(),
               "'. Try to use the link operator '<-' instead."});
}

std::string linkOperatorMessage(TypeName operand) {
  return join({"Cannot use the link operator '<-' on type '", operand.text(),
               "'. Only booleans, integers, doubles, maps and ranges can be "
               "linked and added to the model."});
}

std::string tryWithResourcesMessage(TypeName operand) {
  return join({"Cannot use try-with-resources statement on type '", operand.text(),
               "'."});
}

std::string argumentCountMessage(std::string_view function,
                                 std::int64_t parameterCount,
                                 std::int64_t argumentCount) {
  return join({"Function '", function, "' takes ", std::to_string(parameterCount),
               " argument(s) but ", std::to_string(argumentCount),
               " were provided."});
}

std::string castMessage(TypeName value, std::string_view className) {
  return join({"Cannot cast '", value.text(), "' to '", className, "'."});
}

std::string methodMemberMessage(std::string_view member) {
  return join({"Cannot assign a value to the member '", member,
               "'. A method with the same name is already declared."});
}

std::string readOnlyMemberMessage(std::string_view member) {
  return join({"Cannot assign a value to the readonly member '", member, "'."});
}

std::string noOverloadMessage(std::string_view function, const Value* arguments,
                              std::size_t count) {
  std::string text = join({"Cannot find an overloaded function for '", function,
                           "' with ", std::to_string(count),
                           " arguments of types: "});
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += arguments[i].typeName();
  }
  return text;
}

void throwNoOverload(std::string_view function, const Value* arguments,
                     std::size_t count) {
  throw ModelerError(noOverloadMessage(function, arguments, count));
}

}  // namespace vorlan
