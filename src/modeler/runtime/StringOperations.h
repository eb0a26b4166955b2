// The String class's operators, the StringBuilder and the text helpers of
// the compiler and the standard modules. The operations on one String
// (search, substring, split, replace, trim, case, numbers, classification)
// are VString's own (VString.h); their bodies live in StringOperations.cpp.
#pragma once

#include "modeler/runtime/VString.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlan {

class VModeler;

// Installs the operations of the core classes "String" (destroy, compare,
// add, the orderings, eq and ne, each with its right form, and toString)
// and "StringBuilder" (destroy, toString); the modeler's constructor calls
// it before it interns any name.
void installStringClasses(VModeler& modeler);

// Operators of the class "String", in the form of the class's operation
// table (VClass.h): `self` is the String, `other` the other operand, `out`
// receives a value that carries no reference of its own. All handle every
// operand (return true).
//   stringAdd       self + other: other's text form (appendValueText; a
//                   String's own bytes) appended to self
//   stringAddRight  other + self: other's text form before self
//   stringEq        true when other is a String of the same class and bytes
//   stringNe        its negation (true for any value that is not a String)
bool stringAdd(Reference* self, const Value* other, Value* out);
bool stringAddRight(Reference* self, const Value* other, Value* out);
bool stringEq(Reference* self, const Value* other, Value* out);
bool stringNe(Reference* self, const Value* other, Value* out);
// Orderings by the string order (compare below). They handle only a String
// operand and decline any other. The right forms take self as the right
// operand: stringLtRight answers other < self.
bool stringLt(Reference* self, const Value* other, Value* out);
bool stringLe(Reference* self, const Value* other, Value* out);
bool stringGt(Reference* self, const Value* other, Value* out);
bool stringGe(Reference* self, const Value* other, Value* out);
bool stringLtRight(Reference* self, const Value* other, Value* out);
bool stringLeRight(Reference* self, const Value* other, Value* out);
bool stringGtRight(Reference* self, const Value* other, Value* out);
bool stringGeRight(Reference* self, const Value* other, Value* out);
// The toString operation of a String: a copy of it (count 0).
VString* stringToString(Reference* self);
// The compare operation of a String: bytes, then the shorter first (objects
// of another class order by class address).
int stringCompare(Reference* a, Reference* b);
// The toString operation of a StringBuilder: a new String of its bytes.
VString* stringBuilderToString(Reference* self);

// The modeler's interned String of [first, last) (borrowed: the symbol
// table keeps it); the parser interns identifiers this way.
VString* internToken(VModeler& modeler, const char* first, const char* last);

// True when [first, last) is not empty, starts with a letter or '_' and
// continues with letters, digits or '_' (C-locale classes, byte by byte).
[[nodiscard]] bool isIdentifier(const char* first, const char* last) noexcept;

// The object of the class "StringBuilder": a growable byte buffer that
// modeler code and natives fill and then turn into a String.
class StringBuilder : public Reference {
public:
  // A new empty builder of class `builderClass` (count 0).
  static StringBuilder* create(VClass* builderClass) { return new StringBuilder(builderClass); }
  // The class's destroy operation.
  static void destroy(Reference* object);

  // Appends the UTF-8 encoding of c (1 to 6 bytes).
  void appendCodePoint(char32_t c);
  void appendString(const VString& s) { appendBytes(s.data(), s.end()); }
  void appendBytes(const char* first, const char* last) { bytes_.insert(bytes_.end(), first, last); }
  // Appends spaces until the builder holds at least `width` characters.
  void padTo(std::int64_t width);
  // Appends the bytes of `text`.
  void appendText(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // Appends the decimal form, with a leading "-" for a negative number.
  void appendInt(std::int64_t value);
  void appendUnsigned(std::uint64_t value);
  // Appends "nan" ("-nan" with the sign bit set), "inf", "-inf", or the
  // "%.15g" form in the C locale.
  void appendDouble(double value);
  // Empties the builder; its capacity stays.
  void clear() noexcept { bytes_.clear(); }
  // A new String (count 0) of the bytes so far.
  [[nodiscard]] VString* toString(VClass* stringClass) const;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }

private:
  explicit StringBuilder(VClass* builderClass) : Reference(builderClass) {}
  ~StringBuilder() = default;

  std::vector<char> bytes_;
};

}  // namespace vorlan
