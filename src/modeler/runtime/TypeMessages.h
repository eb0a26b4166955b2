// Texts of the modeler's runtime errors.
//
// The machine reports a type error (an operator applied to values that do
// not support it, a call of something that is not a function, ...) with one
// of the messages built here; it throws the text as a modeler string value,
// which modeler code can catch. Faults of native code use the texts at the end
// of this file inside a ModelerError. Every message is assembled from fixed
// pieces and the names of the offending types and members; a type name is
// Value::typeName ("nil", "bool", "int", "double" or a class name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modeler/runtime/Value.h"

namespace vorlan {

// A type name given either as text or as the value whose type it names.
class TypeName {
public:
  TypeName(std::string_view text) noexcept : text_(text) {}
  TypeName(const char* text) noexcept : text_(text) {}
  TypeName(const std::string& text) noexcept : text_(text) {}
  TypeName(const Value& v) noexcept : text_(v.typeName()) {}

  std::string_view text() const noexcept { return text_; }

private:
  std::string_view text_;
};

class VModeler;

// --- Type errors of the machine (thrown as modeler string values) ------------

// Throws `message` as a modeler value: a Value referencing a new String of
// the modeler's core module. The String has count 0; whoever catches the
// Value takes the first reference (HeldValue) before anything can release it.
// Used as raiseTypeError(modeler, binaryOperatorMessage("+", l, r)).
[[noreturn]] void raiseTypeError(VModeler& modeler, std::string_view message);

// `op` is the operator text of the instruction ("!", "+", "-"), or for a model
// statement its name ("minimize", ...): see operatorText and
// modifyStatementName in Bytecode.h.
std::string unaryOperatorMessage(std::string_view op, TypeName operand);
std::string binaryOperatorMessage(std::string_view op, TypeName left,
                                  TypeName right);
std::string conditionalOperatorMessage(TypeName condition, TypeName ifTrue,
                                       TypeName ifFalse);
std::string isOperatorMessage(TypeName value, TypeName rightSide);
std::string typeofMessage(TypeName operand);
std::string newMessage(TypeName operand);
std::string noConstructorMessage(std::string_view className);
std::string notCallableMessage(TypeName callee);
std::string notIterableMessage(TypeName operand);
std::string notAnIteratorMessage(TypeName operand);
std::string branchMessage(TypeName condition);
std::string noMemberMessage(TypeName object, std::string_view member);
std::string indexMessage(TypeName container, TypeName index);
std::string indexAssignmentMessage(TypeName value, TypeName index,
                                   TypeName container);
std::string memberAssignmentMessage(TypeName value, std::string_view member,
                                    TypeName object);
std::string assignmentOperatorMessage(TypeName operand);
std::string linkOperatorMessage(TypeName operand);
std::string tryWithResourcesMessage(TypeName operand);
// `function` is the function's qualified name ("m.f").
std::string argumentCountMessage(std::string_view function,
                                 std::int64_t parameterCount,
                                 std::int64_t argumentCount);
inline constexpr std::string_view kVariadicMessage =
    "Cannot call this function with a variable number of arguments. The given "
    "function does not support it.";

// --- Faults of native code (thrown as ModelerError) --------------------------

inline constexpr std::string_view kDivisionByZeroMessage = "Division by zero";
inline constexpr std::string_view kStackedStatesMessage = "Too many stacked states";
inline constexpr std::string_view kInterruptedMessage = "The program was interrupted.";
// "Stack overflow: the call depth exceeds <depth> frames."
std::string stackOverflowMessage(std::size_t depth);
std::string castMessage(TypeName value, std::string_view className);
std::string methodMemberMessage(std::string_view member);
std::string readOnlyMemberMessage(std::string_view member);
std::string noOverloadMessage(std::string_view function, const Value* arguments,
                              std::size_t count);

// For natives that accept several signatures when none matches the count and
// types of `arguments`: throws ModelerError with noOverloadMessage.
[[noreturn]] void throwNoOverload(std::string_view function,
                                  const Value* arguments, std::size_t count);

}  // namespace vorlan
