// The JSON reader: one JSON text from a modeler text reader turned into one
// modeler value.
//
// Objects and arrays become maps (arrays with integer keys from 0, objects
// with String keys), strings become Strings built from the text's UTF-8
// bytes as they stand, numbers become 64-bit integers or doubles, true and
// false booleans and null nil. A null array element leaves a hole (its index
// is used up, nothing is stored); a null member is absent; a repeated key
// keeps the later value. Strict JSON by default; the options relax it.
//
// The reader works on bytes, pulled from the source in blocks of 65,536
// through VAbstractReader::readInto into a standard io Buffer kept in read
// mode, so tokens may span refills. It keeps an explicit parse stack: the
// nesting depth is bounded by memory, not by the native stack. Numbers go
// through scaleByPowerOfTen (core/ScanNumber.h), so every number reader of
// the system agrees on the value of a text; nothing depends on the host's
// locale.
//
// Every failure is a ModelerError naming the input line:
//   "Unexpected token <character> in JSON line <n>. "   the character as the
//       input holds it when its bytes are a well-formed UTF-8 sequence, else
//       its first byte as 0x followed by two upper-case hex digits, so that
//       the message itself is always valid UTF-8
//   "Unexpected end of input in JSON line <n>"
//   "Invalid escape sequence in JSON line <n>"
//   "A comment beginning with // or /* was found in JSON line <n>, but they
//    are not supported by the JSON standard. Note: ..."          (kCommentMessage)
//   "Integer is too large to be accurately represented in JSON line <n>. ..."
//   "Invalid unicode character specified in escape sequence in JSON line <n>. ..."
// Errors of the source reader pass through unchanged. Nothing partial is
// returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modeler/runtime/SymbolTable.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class Buffer;
class CoreModule;
class VAbstractReader;
class VMap;

// The relaxations and interning choices of one parse.
struct JsonReaderOptions {
  bool replaceInvalidUnicodeEscapeSequences = false;  // invalid \u code point -> U+FFFD
  bool ignoreInvalidUnicodeEscapeSequences = false;   // invalid \u code point dropped (wins)
  bool allowTrailingComma = false;                    // a comma before ] or }
  bool allowOverlongIntegers = false;                 // integers beyond 64 bits become doubles
  bool allowComments = false;                         // // and /* */ skipped like whitespace
  bool allowNaN = false;                              // NaN, -NaN
  bool allowInfinity = false;                         // Infinity, -Infinity
  bool allowExtraData = false;                        // stop once the top-level value is complete
  bool internProperties = true;                       // object keys interned (private table)
  bool internStrings = false;                         // every String interned (private table)
};

class JsonReader {
 public:
  // Takes counted references to `source` and to the core module of its
  // modeler; makes the input buffer (empty), the parse stack, the private
  // symbol table, line 1 and the default options.
  explicit JsonReader(VAbstractReader& source);
  // Releases what the parse stack still holds, the private table (Strings
  // stay alive while the result refers to them), the core module and the
  // source. Bytes fetched from the source and not consumed are lost to it.
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Reads the options from an option map (see JsonModule.h for the names,
  // their order and their errors).
  void applyOptions(const VMap& options);
  JsonReaderOptions& options() noexcept { return options_; }

  // Reads one JSON value. Called once per reader.
  HeldValue read();

  // The line the reader is on (1 at the start of read).
  std::uint64_t line() const noexcept { return line_; }

 private:
  struct Entry {
    Value value;  // counted: the map being filled, or at the top level the result
    Value key;    // counted: array running index, or the pending object key
    std::uint32_t state;
  };

  int peek();
  int refill();
  void advance() noexcept;
  // Pulls from the source until at least `n` bytes are pending or the
  // source has no more; returns the pending count.
  std::size_t fillAtLeast(std::size_t n);
  // The unexpected-token failure at the current byte (not consumed), or the
  // end-of-input failure at the end.
  [[noreturn]] void failAtCurrent();
  // The character at the current byte (one is pending) as the failure
  // names it (see the file comment).
  std::string currentCharacterText();
  [[noreturn]] void failEndOfInput() const;
  [[noreturn]] void failInvalidEscape() const;

  // Pushes a new empty map with `state`.
  void pushMap(std::uint32_t state);
  // Stores `v` into the top entry (the map or the entry takes its own
  // reference).
  void addValue(const Value& v);
  // Pops the top entry and stores its map into the entry below.
  void closeContainer();
  // The bytes of `rest` one by one after the consumed first letter.
  void readLiteral(const char* rest, const Value& v);
  void readString();
  void readEscape();
  void readUnicodeEscape();
  void readNumber();
  void skipComment();
  void appendCodePoint(std::uint32_t c);
  // A String of [first, last): interned in the private table or new.
  Value makeString(const char* first, const char* last, bool intern);
  void storeString(const char* first, const char* last);
  void clearStack();

  JsonReaderOptions options_;
  VSymbolTable symbols_;
  RefPtr<CoreModule> core_;
  RefPtr<VAbstractReader> source_;
  RefPtr<Buffer> input_;
  std::vector<Entry> stack_;
  std::string bytes_;
  std::uint64_t line_ = 1;
};

}  // namespace vorlan
