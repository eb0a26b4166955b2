// Operations on the modeler's Strings.
//
// Text is UTF-8 but never trusted: a host may hand over any bytes. Every
// walk goes through nextCharacter / decodeUtf8 (UnicodeClasses.h), which
// take the sequence length from the lead byte and clip it at the end of the
// string, so no operation reads past the last byte whatever the text holds.
// Searches and comparisons work on bytes; positions and counts handed in or
// out are characters, converted by walking unless the text is one byte per
// character.
#include "modeler/runtime/StringOperations.h"

#include "core/ScanNumber.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

namespace vorlan {

namespace {

// The byte `count` characters after `from` (at most the end of s).
const char* advanceCharacters(const VString& s, const char* from, std::int64_t count) noexcept {
  // Precondition: `count` is not negative, since the one-byte path would step back before `from`.
  // indexOf and substring test their numbers before they call this.
  const char* end = s.end();
  if (s.positionsAreBytes()) return from + std::min<std::int64_t>(count, end - from);
  // Each step moves by one whole character: in "aéb" two characters after the start is byte offset
  // 3, because é takes two bytes.
  for (; count > 0 && from < end; --count) from = nextCharacter(from, end);
  return from;
}

// The character position of byte `at` (a character start found by a search).
std::int64_t positionOf(const VString& s, const char* at) noexcept {
  if (s.positionsAreBytes()) return at - s.data();
  std::int64_t position = 0;
  // The walk starts at the beginning of the text, so the cost grows with the position. For "éab"
  // and a match at byte 3 it steps over é and a and returns 2.
  for (const char* p = s.data(); p < at; p = nextCharacter(p, s.end())) ++position;
  return position;
}

// First occurrence of needle (not empty) in [from, end), or end.
const char* findBytes(const char* from, const char* end, std::string_view needle) noexcept {
  const std::string_view haystack(from, static_cast<std::size_t>(end - from));
  const std::size_t at = haystack.find(needle);
  // `end` can stand for "not found" because a match of a non-empty needle starts before `end`.
  // Callers compare with `end`, not with null.
  return at == std::string_view::npos ? end : from + at;
}

// Byte-wise white space of the number conversions.
bool isWhiteSpaceByte(unsigned char b) noexcept {
  // The test sees single bytes, not characters. A no-break space encoded as C2 A0 therefore does
  // not count as white space after a number: C2 fails the test first.
  return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0x85 || b == 0xA0;
}

// Reads one number surrounded by white-space bytes; a byte 0xFF ends the
// text. NumberKind::None when the text is anything else.
NumberKind scanWholeNumber(const VString& s, std::int64_t& intValue, double& doubleValue) noexcept {
  const char* cursor = s.data();
  const char* end = s.end();
  while (cursor < end && isWhiteSpaceByte(static_cast<unsigned char>(*cursor))) ++cursor;
  // The check of the rest of the text below relies on scanNumber leaving `cursor` just behind the
  // number it read.
  const NumberKind kind = scanNumber(cursor, end, intValue, doubleValue);
  if (kind == NumberKind::None) return kind;
  // Only white space may follow the number: "12 " keeps its kind, "12 x" becomes None. With a byte
  // 0xFF after "12 " the loop stops and whatever follows is ignored.
  for (; cursor < end && static_cast<unsigned char>(*cursor) != 0xFF; ++cursor) {
    if (!isWhiteSpaceByte(static_cast<unsigned char>(*cursor))) return NumberKind::None;
  }
  return kind;
}

[[noreturn]] void throwConversion(const VString& s, std::string_view type) {
  std::string message = "Cannot convert string '";
  message.append(s.view());
  message.append("' to ").append(type);
  throw ModelerError(std::move(message));
}

// Must run before any walk, since advanceCharacters does not reject a negative count. A start
// equal to the length is allowed and yields an empty result: "abc" accepts 0 to 3.
void checkSubstringStart(const VString& s, std::int64_t start) {
  if (start < 0 || start > s.length()) {
    throw ModelerError(
        "The given start position for substring is out of range. Min value: 0, Max value: " +
        std::to_string(s.length()));
  }
}

template <class Test>
bool everyCharacter(const VString& s, Test test) noexcept {
  // Without this test the loop would not run and an empty string would pass every classification.
  if (s.empty()) return false;
  const char* end = s.end();
  // The loop has no increment because decodeUtf8 moves `p` past the character it reads. The test
  // receives the property word of the character, not its code point.
  for (const char* p = s.data(); p < end;) {
    if (!test(unicodeProperty(decodeUtf8(p, end)))) return false;
  }
  return true;
}

// Relies on the order of the UnicodeCategory enumerators: the categories from `low` to `high` must
// stay adjacent for isLetter and isSpace to hold.
bool categoryBetween(std::uint32_t word, UnicodeCategory low, UnicodeCategory high) noexcept {
  const UnicodeCategory c = categoryOf(word);
  return c >= low && c <= high;
}

// A new map of the pieces, appended in order.
VMap* mapOfPieces(VClass* mapClass, const std::vector<RefPtr<VString>>& pieces) {
  // An empty vector gives an empty map. The caller's vector holds a reference on each piece while
  // the map is filled.
  VMap* map = VMap::create(mapClass);
  for (const RefPtr<VString>& piece : pieces) map->add(Value::fromReference(piece.get()));
  return map;
}

// Works in two passes, because a mapped character may need more or fewer bytes than the original.
// The first pass adds up the encoded lengths, the second writes into a buffer of that size, so
// `map` must give the same answer both times.
template <class Map>
VString* mapCharacters(const VString& s, Map map) {
  const char* end = s.end();
  std::size_t bytes = 0;
  for (const char* p = s.data(); p < end;) bytes += utf8EncodedLength(map(decodeUtf8(p, end)));
  VString* result = VString::allocate(s.vclass(), bytes);
  char* out = result->mutableData();
  for (const char* p = s.data(); p < end;) out = encodeUtf8(map(decodeUtf8(p, end)), out);
  // One character maps to exactly one character, so the length of `s` is passed on without a
  // recount, even when the byte length differs.
  VString::finish(*result, out, s.length());
  return result;
}

}  // namespace

// ---- concatenation ----------------------------------------------------------

VString* VString::concat(const VString& a, const VString& b) {
  // Only an empty right operand takes this shortcut; an empty `a` goes through the general path,
  // where its memcpy moves zero bytes.
  if (b.empty()) return copy(a);
  VString* result = allocate(a.vclass(), a.byteLength() + b.byteLength());
  char* out = result->mutableData();
  std::memcpy(out, a.data(), a.byteLength());
  std::memcpy(out + a.byteLength(), b.data(), b.byteLength());
  // The character length is the sum of the lengths both Strings already know, which saves walking
  // the new text.
  finish(*result, out + a.byteLength() + b.byteLength(), a.length() + b.length());
  return result;
}

VString* VString::concatText(const VString& a, std::string_view text) {
  if (text.empty()) return copy(a);
  VString* result = allocate(a.vclass(), a.byteLength() + text.size());
  char* out = result->mutableData();
  std::memcpy(out, a.data(), a.byteLength());
  std::memcpy(out + a.byteLength(), text.data(), text.size());
  // Raw text brings no character length with it, so finish is called without one, unlike in
  // concat.
  finish(*result, out + a.byteLength() + text.size());
  return result;
}

// ---- search -----------------------------------------------------------------

std::int64_t VString::indexOfText(const VString& s, std::string_view needle) {
  // An empty needle counts as not found here, whereas both indexOf forms handle an empty argument
  // before they search.
  if (needle.empty() || s.empty()) return -1;
  const char* at = findBytes(s.data(), s.end(), needle);
  return at == s.end() ? -1 : positionOf(s, at);
}

std::int64_t VString::indexOf(const VString& s, const VString& t) {
  // Tested before the call to indexOfText, which would answer -1. An empty `t` is found at 0 even
  // in an empty string.
  if (t.empty()) return 0;
  return indexOfText(s, t.view());
}

std::int64_t VString::indexOf(const VString& s, const VString& t, std::int64_t from) {
  if (from < 0) throw ModelerError("Start index for indexOf must be positive");
  // An empty `t` matches at any position up to and including the end: in "abc" a start of 3 gives
  // 3, a start of 4 gives -1.
  if (t.empty()) return from <= s.length() ? from : -1;
  if (from >= s.length()) return -1;
  // The search begins at character `from`, but the result counts from the beginning of the text:
  // "a" in "abcabc" from 1 gives 3, not 2.
  const char* at = findBytes(advanceCharacters(s, s.data(), from), s.end(), t.view());
  return at == s.end() ? -1 : positionOf(s, at);
}

bool VString::startsWith(const VString& s, const VString& t) noexcept {
  // Compares bytes, without any case or character conversion. An empty `t` matches every string,
  // here and in endsWith.
  return s.view().starts_with(t.view());
}

bool VString::endsWith(const VString& s, const VString& t) noexcept {
  return s.view().ends_with(t.view());
}

VString* VString::substring(const VString& s, std::int64_t start) {
  checkSubstringStart(s, start);
  return slice(s, advanceCharacters(s, s.data(), start), s.end());
}

VString* VString::substring(const VString& s, std::int64_t start, std::int64_t count) {
  checkSubstringStart(s, start);
  if (count < 0) throw ModelerError("Number of characters for substring must be positive");
  // Clipping against the characters left avoids computing `start + count`, which could overflow
  // for a huge count. For "hello" with start 3 and count 10 this leaves 2. The start check above
  // keeps the difference from being negative.
  count = std::min(count, s.length() - start);
  const char* first = advanceCharacters(s, s.data(), start);
  // The second walk continues from `first`, so the characters before `start` are not walked twice.
  return slice(s, first, advanceCharacters(s, first, count));
}

// ---- split and replace ------------------------------------------------------

VMap* VString::split(VClass* mapClass, const VString& s, std::string_view delimiter) {
  // An empty delimiter would match at `pos` without moving it, and the loop below would never end.
  // The test comes first, so it also throws for an empty `s`.
  if (delimiter.empty()) throw ModelerError("Delimiter is empty");
  std::vector<RefPtr<VString>> pieces;
  // An empty string gives an empty map, not a map with one empty piece.
  if (s.empty()) return mapOfPieces(mapClass, pieces);
  const char* pos = s.data();
  const char* end = s.end();
  // Once fewer bytes are left than the delimiter has, no match is possible and the rest becomes
  // the last piece.
  while (static_cast<std::size_t>(end - pos) >= delimiter.size()) {
    const char* found = findBytes(pos, end, delimiter);
    if (found == end) break;
    pieces.emplace_back(slice(s, pos, found));
    pos = found + delimiter.size();
  }
  // The remainder is added even when it is empty, so n delimiters give n + 1 pieces: "a,b," split
  // at "," gives "a", "b" and "".
  pieces.emplace_back(slice(s, pos, end));
  return mapOfPieces(mapClass, pieces);
}

VMap* VString::splitWhitespace(VClass* mapClass, const VString& s) {
  std::vector<RefPtr<VString>> pieces;
  const char* end = s.end();
  // Null while the walk is between words, otherwise the first byte of the current word. Pieces are
  // therefore never empty: "  ab c " gives "ab" and "c", and a text of white space only gives an
  // empty map.
  const char* runStart = nullptr;
  for (const char* p = s.data(); p < end;) {
    // Kept because decodeUtf8 moves `p` on; a word ends where the white-space character starts,
    // not behind it.
    const char* character = p;
    const bool white = isWhiteSpaceCodePoint(decodeUtf8(p, end));
    if (white && runStart != nullptr) {
      pieces.emplace_back(slice(s, runStart, character));
      runStart = nullptr;
    } else if (!white && runStart == nullptr) {
      runStart = character;
    }
  }
  // A word that reaches the end of the text has no white space after it to close it in the loop.
  if (runStart != nullptr) pieces.emplace_back(slice(s, runStart, end));
  return mapOfPieces(mapClass, pieces);
}

VString* VString::replace(const VString& s, std::string_view search, std::string_view replacement) {
  // An empty search text would be found again at the same place forever in both loops below.
  if (search.empty()) throw ModelerError("Search string is empty");
  const char* end = s.end();
  std::size_t occurrences = 0;
  // The search resumes behind the match, so matches do not overlap: "aa" occurs once in "aaa".
  for (const char* p = findBytes(s.data(), end, search); p != end;
       p = findBytes(p + search.size(), end, search)) {
    ++occurrences;
  }
  if (occurrences == 0) return copy(s);
  // The exact size of the result. Replacing "X" by "--" in "aXbX" gives 4 + 2 * 2 - 2 * 1 = 6
  // bytes.
  VString* result = allocate(s.vclass(), s.byteLength() + occurrences * replacement.size() -
                                             occurrences * search.size());
  char* out = result->mutableData();
  const char* pos = s.data();
  // Must visit the same matches as the counting loop, since the buffer is sized for exactly that
  // number.
  for (const char* p = findBytes(pos, end, search); p != end; p = findBytes(pos, end, search)) {
    out = std::copy(pos, p, out);
    out = std::copy(replacement.begin(), replacement.end(), out);
    pos = p + search.size();
  }
  out = std::copy(pos, end, out);
  // The replacement may have another number of characters than the search text, so no known length
  // can be passed.
  finish(*result, out);
  return result;
}

// ---- trim and case ----------------------------------------------------------

VString* VString::trim(const VString& s) {
  const char* end = s.end();
  const char* first = s.data();
  // The condition decodes a character and moves `p` behind it; `first` follows only if that
  // character was white space. It thus stops at the start of the first other character, or at
  // `end`.
  for (const char* p = first; p < end && isWhiteSpaceCodePoint(decodeUtf8(p, end));) first = p;
  // Covers empty text and text of white space only. The backward loop below needs at least one
  // byte between `first` and `last`.
  if (first == end) return fromBytes(s.vclass(), end, end);
  const char* last = end;
  // Walks back one character at a time by skipping continuation bytes (10xxxxxx). For the bytes 20
  // C3 A9 20 `first` is 1; the final 20 is dropped, then A9 leads back to C3 at `first`, and the
  // result is the two bytes of é.
  for (;;) {
    // The lead byte of the last character, never before `first`.
    const char* lead = last - 1;
    while (lead > first && (static_cast<unsigned char>(*lead) & 0xC0) == 0x80) --lead;
    if (lead == first) break;  // the first character is not white space
    // A copy, because decodeUtf8 moves its cursor and `lead` is still needed as the new end.
    const char* cursor = lead;
    if (!isWhiteSpaceCodePoint(decodeUtf8(cursor, last))) break;
    last = lead;
  }
  return slice(s, first, last);
}

VString* VString::toLower(const VString& s) { return mapCharacters(s, toLowerCodePoint); }

VString* VString::toUpper(const VString& s) { return mapCharacters(s, toUpperCodePoint); }

// ---- numbers ----------------------------------------------------------------

std::int64_t VString::toInt(const VString& s) {
  std::int64_t intValue = 0;
  double doubleValue = 0;
  // Only the kind Integer passes; a number with the kind Double or OverflowedInteger throws just
  // like text that is no number.
  if (scanWholeNumber(s, intValue, doubleValue) != NumberKind::Integer) throwConversion(s, "int");
  return intValue;
}

double VString::toDouble(const VString& s) {
  std::int64_t intValue = 0;
  double doubleValue = 0;
  switch (scanWholeNumber(s, intValue, doubleValue)) {
    case NumberKind::Integer:
      return static_cast<double>(intValue);
    case NumberKind::OverflowedInteger:
    case NumberKind::Double:
      return doubleValue;
    case NumberKind::None:
      break;
  }
  throwConversion(s, "double");
}

bool VString::isInteger(const VString& s) noexcept {
  std::int64_t intValue = 0;
  double doubleValue = 0;
  // The same scan and test as in toInt, so this is true exactly when toInt would return a value
  // instead of throwing.
  return scanWholeNumber(s, intValue, doubleValue) == NumberKind::Integer;
}

// ---- classification ---------------------------------------------------------

bool VString::isLower(const VString& s) noexcept {
  // Every character must be a lowercase letter, so "a1" is not lower: the digit has another
  // category.
  return everyCharacter(s, [](std::uint32_t w) { return categoryOf(w) == UnicodeCategory::Ll; });
}

bool VString::isUpper(const VString& s) noexcept {
  return everyCharacter(s, [](std::uint32_t w) { return categoryOf(w) == UnicodeCategory::Lu; });
}

bool VString::isLetter(const VString& s) noexcept {
  return everyCharacter(
      s, [](std::uint32_t w) { return categoryBetween(w, UnicodeCategory::Lu, UnicodeCategory::Lo); });
}

bool VString::isDigit(const VString& s) noexcept {
  return everyCharacter(s, [](std::uint32_t w) { return categoryOf(w) == UnicodeCategory::Nd; });
}

bool VString::isSpace(const VString& s) noexcept {
  // Accepts the separator categories only. A tab is a control character in Unicode and fails here;
  // isWhitespace asks for the character class instead.
  return everyCharacter(
      s, [](std::uint32_t w) { return categoryBetween(w, UnicodeCategory::Zs, UnicodeCategory::Zp); });
}

bool VString::isWhitespace(const VString& s) noexcept {
  return everyCharacter(s, [](std::uint32_t w) { return classOf(w) == CharacterClass::WhiteSpace; });
}

// ---- operators of the class "String" ---------------------------------------

namespace {

// The text form of an operand: a String's own bytes, else appendValueText.
std::string operandText(const Reference* self, const Value& other) {
  // The class test must come before the cast to VString. The text is returned as an owned string,
  // so callers may view it without regard to the operand.
  if (other.isInstanceOf(self->vclass())) {
    return std::string(static_cast<const VString*>(other.asReference())->view());
  }
  std::string text;
  appendValueText(text, other);
  return text;
}

}  // namespace

bool stringAdd(Reference* self, const Value* other, Value* out) {
  // The temporary string from operandText lives until the end of the full statement below, so the
  // view that concatText receives stays valid while it is read.
  const auto& s = *static_cast<VString*>(self);
  *out = Value::fromReference(VString::concatText(s, operandText(self, *other)));
  return true;
}

bool stringAddRight(Reference* self, const Value* other, Value* out) {
  const auto& s = *static_cast<VString*>(self);
  // The operand comes first: for `other` 1 and self "a" the text is "1a". The result takes the
  // class of self.
  const std::string text = operandText(self, *other) + std::string(s.view());
  *out = Value::fromReference(VString::fromText(s.vclass(), text));
  return true;
}

bool stringEq(Reference* self, const Value* other, Value* out) {
  // The short circuit protects the cast: compared with a value that is not a String the answer is
  // false, and `other` is never read as one.
  const bool equal =
      other->isInstanceOf(self->vclass()) &&
      VString::equals(*static_cast<VString*>(self), *static_cast<VString*>(other->asReference()));
  *out = Value::fromBool(equal);
  return true;
}

bool stringNe(Reference* self, const Value* other, Value* out) {
  // Relies on stringEq storing a bool in `out` for every operand; that value is then read back and
  // inverted.
  stringEq(self, other, out);
  *out = Value::fromBool(!out->asBool());
  return true;
}

namespace {

// The order of self and a String operand turned into a bool by `holds`;
// declines an operand that is not a String.
template <class Holds>
bool orderWith(Reference* self, const Value* other, Value* out, Holds holds) {
  // Returns before `out` is written, so a declined operand leaves it untouched.
  if (!other->isInstanceOf(self->vclass())) return false;
  const int order =
      VString::compare(*static_cast<VString*>(self), *static_cast<VString*>(other->asReference()));
  *out = Value::fromBool(holds(order));
  return true;
}

}  // namespace

bool stringLt(Reference* self, const Value* other, Value* out) {
  // Only the sign of the order matters. A negative order makes stringLt and stringLe true, zero
  // makes stringLe and stringGe true.
  return orderWith(self, other, out, [](int order) { return order < 0; });
}

bool stringLe(Reference* self, const Value* other, Value* out) {
  return orderWith(self, other, out, [](int order) { return order <= 0; });
}

bool stringGt(Reference* self, const Value* other, Value* out) {
  return orderWith(self, other, out, [](int order) { return order > 0; });
}

bool stringGe(Reference* self, const Value* other, Value* out) {
  return orderWith(self, other, out, [](int order) { return order >= 0; });
}

// other < self is self > other, and so on.
bool stringLtRight(Reference* self, const Value* other, Value* out) {
  return stringGt(self, other, out);
}

bool stringLeRight(Reference* self, const Value* other, Value* out) {
  return stringGe(self, other, out);
}

bool stringGtRight(Reference* self, const Value* other, Value* out) {
  // With self "b" and other "a" the question is "a" > "b"; stringLt asks "b" < "a" and gives the
  // same answer, false.
  return stringLt(self, other, out);
}

bool stringGeRight(Reference* self, const Value* other, Value* out) {
  return stringLe(self, other, out);
}

VString* stringToString(Reference* self) { return VString::copy(*static_cast<VString*>(self)); }

int stringCompare(Reference* a, Reference* b) {
  // std::less gives a consistent order for unrelated pointers, which a plain `<` does not
  // guarantee. The order of two classes depends on their addresses and may change from run to run.
  if (a->vclass() != b->vclass()) return std::less<>{}(a->vclass(), b->vclass()) ? -1 : 1;
  return VString::compare(*static_cast<VString*>(a), *static_cast<VString*>(b));
}

VString* stringBuilderToString(Reference* self) {
  const auto& builder = *static_cast<StringBuilder*>(self);
  // The builder's own class is not "String", so the class for the result is fetched from the
  // modeler.
  return builder.toString(&builder.vclass()->modeler().stringClass());
}

// ---- identifiers and builders -----------------------------------------------

VString* internToken(VModeler& modeler, const char* first, const char* last) {
  return modeler.intern(std::string_view(first, static_cast<std::size_t>(last - first)));
}

bool isIdentifier(const char* first, const char* last) noexcept {
  // Must come first, since the next test reads `*first`.
  if (first == last) return false;
  // The cast to unsigned char is required: bytes from 0x80 up may be negative as char, and passing
  // such a value to isalpha or isdigit is undefined.
  const auto isStart = [](char c) { return c == '_' || std::isalpha(static_cast<unsigned char>(c)); };
  if (!isStart(*first)) return false;
  return std::all_of(first + 1, last, [&](char c) {
    return isStart(c) || std::isdigit(static_cast<unsigned char>(c));
  });
}

// The destructor is private, so a builder can only be deleted from inside the class.
void StringBuilder::destroy(Reference* object) { delete static_cast<StringBuilder*>(object); }

void StringBuilder::appendCodePoint(char32_t c) {
  char encoded[6];
  appendBytes(encoded, encodeUtf8(c, encoded));
}

void StringBuilder::padTo(std::int64_t width) {
  // The width counts characters, not bytes: a builder holding é (two bytes) padded to 3 gets two
  // spaces. One that is already wide enough stays as it is, also for a negative width.
  const std::int64_t characters = countCodePoints(bytes_.data(), bytes_.data() + bytes_.size());
  if (characters < width) bytes_.insert(bytes_.end(), static_cast<std::size_t>(width - characters), ' ');
}

void StringBuilder::appendInt(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no check. It writes no terminating zero; `r.ptr` marks the end.
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  appendBytes(text, r.ptr);
}

void StringBuilder::appendUnsigned(std::uint64_t value) {
  // The largest value, 18446744073709551615, has 20 digits and fits as well.
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  appendBytes(text, r.ptr);
}

void StringBuilder::appendDouble(double value) {
  // Working space for doubleText; it must outlive the appendText call, which copies the characters
  // into the builder.
  char buffer[32];
  appendText(doubleText(value, buffer));
}

VString* StringBuilder::toString(VClass* stringClass) const {
  // The builder is left unchanged, so it can be filled further and turned into a String again.
  return VString::fromBytes(stringClass, bytes_.data(), bytes_.data() + bytes_.size());
}

}  // namespace vorlan
