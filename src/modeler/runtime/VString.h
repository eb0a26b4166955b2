// The modeler's text: an immutable, counted UTF-8 string.
//
// Layout after the Reference header (class "String", count):
//   size word   short form (bit 0 clear): byte 0 holds twice the number of
//               characters, byte 1 the number of bytes (0 to 20), and the
//               bytes follow inline from byte 2 on, through the two pointer
//               fields, with a zero byte after them. Long form (bit 0 set):
//               the word is twice the number of characters plus 1.
//   buffer      long form: first byte of a separate buffer of byte length
//               + 1 bytes ending with a zero byte
//   end         long form: the terminating zero byte
//   hash        djb2 of the bytes (djb2Hash), 0 for the empty string
//   capacity    long form: the bytes the buffer holds before room for its
//               zero byte (at least the byte length); 0 in the short form
// A text of at most kMaxShortBytes bytes is short, a longer one long. The
// form, the counts and the hash are fixed at construction; only
// appendInPlace changes them, on a string that no one else can observe.
//
// A "character" is a code point. The character count is the number of bytes
// that are not continuation bytes (0x80-0xBF); walks over the text take the
// sequence length from the lead byte without validation (UnicodeClasses.h)
// and never step past the last byte, so any bytes are a safe string. Where
// the byte length equals the character count, positions are byte offsets.
//
// Every builder returns a new object with count 0 (Value.h's convention):
// hold it in a RefPtr or store it in a slot. Results are built with the class
// of the string operated on. Failures throw ModelerError with the messages
// given at each operation.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlan {

// djb2 over the bytes: h = 5381, then h = h * 33 + byte, the byte taken as a
// signed 8-bit value, in wrapping 64-bit arithmetic; 0 for an empty range.
// Every builder of a String and every table hashing names uses this rule.
[[nodiscard]] std::int64_t djb2Hash(const char* first, const char* last) noexcept;
// The djb2 value of a text whose value is `hash`, continued over [first,
// last): djb2Hash(a + b) == djb2Continue(djb2Hash(a), b) for a non-empty a.
[[nodiscard]] std::int64_t djb2Continue(std::int64_t hash, const char* first, const char* last) noexcept;
[[nodiscard]] inline std::int64_t stringHash(std::string_view bytes) noexcept {
  return djb2Hash(bytes.data(), bytes.data() + bytes.size());
}

// Characters of a byte range: the bytes that are not continuation bytes.
[[nodiscard]] std::int64_t countCodePoints(const char* first, const char* last) noexcept;

class VMap;
class VModeler;

class VString : public Reference {
public:
  static constexpr std::size_t kMaxShortBytes = 20;

  // Construction (each returns a new string with count 0).
  static VString* fromBytes(VClass* stringClass, const char* first, const char* last);
  static VString* fromText(VClass* stringClass, std::string_view text) {
    return fromBytes(stringClass, text.data(), text.data() + text.size());
  }
  // A string of `byteLength` bytes still to be written through
  // mutableData(): a zeroed short form or a long buffer with its zero byte;
  // hash 0 until finish().
  static VString* allocate(VClass* stringClass, std::size_t byteLength);
  // Fixes the byte length to `end - data()` (at most the allocated length),
  // writes the zero byte, and sets the character count (counted from the
  // bytes when not given) and the hash.
  static void finish(VString& s, const char* end, std::optional<std::int64_t> characters = {});
  // A deep copy (a long buffer is duplicated).
  static VString* copy(const VString& s);
  // fromBytes over [first, last), a range inside s.
  static VString* slice(const VString& s, const char* first, const char* last);
  // The class's destroy operation: frees the long buffer and the object.
  static void destroy(Reference* object);

  // Access.
  [[nodiscard]] bool isShort() const noexcept { return (sizeWord() & 1) == 0; }
  [[nodiscard]] const char* data() const noexcept;
  [[nodiscard]] char* mutableData() noexcept { return const_cast<char*>(data()); }
  [[nodiscard]] const char* end() const noexcept { return data() + byteLength(); }
  [[nodiscard]] std::size_t byteLength() const noexcept;
  [[nodiscard]] std::int64_t length() const noexcept;  // characters
  [[nodiscard]] bool empty() const noexcept { return byteLength() == 0; }
  [[nodiscard]] std::int64_t hash() const noexcept { return hash_; }
  [[nodiscard]] std::string_view view() const noexcept { return {data(), byteLength()}; }
  // Pure ASCII-like text: character positions are byte offsets.
  [[nodiscard]] bool positionsAreBytes() const noexcept {
    return static_cast<std::int64_t>(byteLength()) == length();
  }

  // Byte-wise comparison of the common prefix, then the shorter first;
  // negative, 0 or positive.
  [[nodiscard]] static int compare(const VString& a, const VString& b) noexcept;
  [[nodiscard]] static bool equals(const VString& a, const VString& b) noexcept;

  // Concatenation. concat(a, b) with b empty is a copy of a; the character
  // count of the result is the sum of both. concatText appends a C text.
  static VString* concat(const VString& a, const VString& b);
  static VString* concatText(const VString& a, std::string_view text);
  // Appends [first, last) to s itself, leaving s equal in every respect
  // (form, counts, hash, bytes) to the concatenation a new string would
  // hold. Only for a string that nothing else can observe (the caller's
  // reference is the only one, or the machine proved the other one is the
  // variable about to receive the result): every String is otherwise
  // immutable. The long buffer grows geometrically, so n appends cost time
  // linear in the final length. The range may lie inside s.
  static void appendInPlace(VString& s, const char* first, const char* last);

  // Search (positions in characters, comparison of bytes).
  // First occurrence of the needle, or -1; -1 for an empty needle or s.
  [[nodiscard]] static std::int64_t indexOfText(const VString& s, std::string_view needle);
  // First occurrence of t, or -1; 0 for an empty t.
  [[nodiscard]] static std::int64_t indexOf(const VString& s, const VString& t);
  // First occurrence of t at or after character `from` (a position in s).
  // from < 0: "Start index for indexOf must be positive". An empty t gives
  // from when from <= length(s), else -1; from >= length(s) gives -1.
  [[nodiscard]] static std::int64_t indexOf(const VString& s, const VString& t, std::int64_t from);
  [[nodiscard]] static bool startsWith(const VString& s, const VString& t) noexcept;
  [[nodiscard]] static bool endsWith(const VString& s, const VString& t) noexcept;

  // Characters from start on; start in [0, length(s)], else "The given start
  // position for substring is out of range. Min value: 0, Max value: <length>".
  static VString* substring(const VString& s, std::int64_t start);
  // At most `count` characters from start; start is checked first, then
  // count < 0 fails with "Number of characters for substring must be
  // positive".
  static VString* substring(const VString& s, std::int64_t start, std::int64_t count);

  // A new map (class `mapClass`, count 0) of the pieces of s between the
  // occurrences of the delimiter, appended left to right; the last piece is
  // kept even when empty; an empty s gives an empty map. An empty delimiter:
  // "Delimiter is empty".
  static VMap* split(VClass* mapClass, const VString& s, std::string_view delimiter);
  // A new map of the maximal runs of non-white-space characters, in order.
  static VMap* splitWhitespace(VClass* mapClass, const VString& s);
  // Every non-overlapping occurrence of search, left to right, replaced; an
  // empty search: "Search string is empty"; no occurrence: a copy.
  static VString* replace(const VString& s, std::string_view search, std::string_view replacement);

  // White-space characters dropped at both ends.
  static VString* trim(const VString& s);
  // Simple case mappings of every character; the character count is kept.
  static VString* toLower(const VString& s);
  static VString* toUpper(const VString& s);

  // Numbers: leading and trailing white-space bytes (0x09-0x0D, 0x20, 0x85,
  // 0xA0) around one number literal; a byte 0xFF ends the text. toInt needs
  // an integer within 64 bits ("Cannot convert string '<s>' to int"),
  // toDouble any number ("Cannot convert string '<s>' to double").
  [[nodiscard]] static std::int64_t toInt(const VString& s);
  [[nodiscard]] static double toDouble(const VString& s);
  [[nodiscard]] static bool isInteger(const VString& s) noexcept;

  // Classification: true when s is not empty and every character is
  // respectively Ll; Lu; a letter (Lu Ll Lt Lm Lo); Nd; Zs, Zl or Zp;
  // White_Space.
  [[nodiscard]] static bool isLower(const VString& s) noexcept;
  [[nodiscard]] static bool isUpper(const VString& s) noexcept;
  [[nodiscard]] static bool isLetter(const VString& s) noexcept;
  [[nodiscard]] static bool isDigit(const VString& s) noexcept;
  [[nodiscard]] static bool isSpace(const VString& s) noexcept;
  [[nodiscard]] static bool isWhitespace(const VString& s) noexcept;

private:
  VString(VClass* stringClass, std::size_t byteLength);
  ~VString();

  [[nodiscard]] std::uint64_t sizeWord() const noexcept;
  void setCounts(std::size_t byteLength, std::int64_t characters) noexcept;

  // Size word then the two long-form pointers, or the inline bytes.
  alignas(std::uint64_t) unsigned char storage_[24] = {};
  std::int64_t hash_ = 0;
  std::size_t capacity_ = 0;
};

// Writes the bytes of s to the stream.
void printVString(std::ostream& out, const VString& s);

}  // namespace vorlan
