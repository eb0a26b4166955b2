// Unicode character properties of the modeler's strings, and the UTF-8
// decoding and encoding that the string operations walk text with.
//
// Every code point U+0000..U+10FFFF has one 32-bit property word:
//   bits 0-4   general category (UnicodeCategory)
//   bit 5      has a simple upper-case mapping, stored in bits 11-31
//   bit 6      has a simple lower-case mapping, stored in bits 11-31
//   bits 8-10  class (CharacterClass)
//   bits 11-31 the mapped code point when bit 5 or 6 is set, else 0
// A title-case letter stores its lower-case mapping; its upper-case form is
// reached through that lower-case letter.
//
// The words live in a two-stage table: a 16-bit block number for each run of
// 256 code points, then one 256-word block per distinct run. It is expanded
// once, on first use, from the generated range table UnicodeTables.inc
// (scripts/gen-unicode-tables.py, Unicode 15.0).
//
// Decoding never validates: the lead byte alone gives the sequence length
// (utf8SequenceLength) and the following bytes contribute their low six bits
// whatever they are. It never reads past the end of the range either: a
// sequence that the end cuts short ends there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlan {

// General categories, numbered as the property word stores them.
enum class UnicodeCategory : std::uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Pc, Pd, Ps,
  Pe, Pi, Pf, Po, Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co,
};

// The class field: White_Space code points; letters (Lu Ll Lt Lm Lo) and
// connector punctuation (Pc); numbers (Nd Nl No); everything else.
enum class CharacterClass : std::uint8_t { Other = 0, WhiteSpace = 1, Letter = 2, Number = 3 };

inline constexpr std::uint32_t kHasUpperMapping = 1u << 5;
inline constexpr std::uint32_t kHasLowerMapping = 1u << 6;
inline constexpr char32_t kLastCodePoint = 0x10FFFF;

// One run of the generated range table: every c in [first, last] has the
// property bits 0-10 `bits`, and when bit 5 or 6 is set maps to c + offset.
struct UnicodeRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t bits;
  std::int32_t offset;
};

// The two-stage table of property words. Immutable once built.
class UnicodePropertyTable {
 public:
  static constexpr std::size_t kBlockSize = 256;
  static constexpr std::size_t kStage1Size = (kLastCodePoint + 1) / kBlockSize;  // 4352

  // The process-wide table, built on first use (thread-safe).
  static const UnicodePropertyTable& instance();

  // The property word of c; 0 (unassigned, no mapping) above U+10FFFF.
  [[nodiscard]] std::uint32_t property(char32_t c) const noexcept {
    if (c > kLastCodePoint) return 0;
    return stage2_[std::size_t{stage1_[c >> 8]} * kBlockSize + (c & 0xFF)];
  }
  // Number of distinct 256-word blocks in stage 2.
  [[nodiscard]] std::size_t blockCount() const noexcept { return stage2_.size() / kBlockSize; }

 private:
  UnicodePropertyTable();

  std::array<std::uint16_t, kStage1Size> stage1_{};
  std::vector<std::uint32_t> stage2_;  // blockCount() * kBlockSize words
};

// Property word of a code point (0 above U+10FFFF).
[[nodiscard]] inline std::uint32_t unicodeProperty(char32_t c) noexcept {
  return UnicodePropertyTable::instance().property(c);
}
[[nodiscard]] constexpr UnicodeCategory categoryOf(std::uint32_t word) noexcept {
  return static_cast<UnicodeCategory>(word & 0x1F);
}
[[nodiscard]] constexpr CharacterClass classOf(std::uint32_t word) noexcept {
  return static_cast<CharacterClass>((word >> 8) & 0x7);
}
[[nodiscard]] constexpr char32_t mappedCodePoint(std::uint32_t word) noexcept {
  return static_cast<char32_t>(word >> 11);
}

[[nodiscard]] inline bool isWhiteSpaceCodePoint(char32_t c) noexcept {
  return classOf(unicodeProperty(c)) == CharacterClass::WhiteSpace;
}
// Simple lower-case form: the stored mapping when bit 6 is set, else c.
[[nodiscard]] char32_t toLowerCodePoint(char32_t c) noexcept;
// Simple upper-case form; a title-case letter goes through its lower-case
// form (repeatedly while that is still title case).
[[nodiscard]] char32_t toUpperCodePoint(char32_t c) noexcept;

// Sequence length announced by a lead byte: 1 for 0x00-0xBF and 0xFE-0xFF,
// 2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for
// 0xFC-0xFD.
[[nodiscard]] constexpr int utf8SequenceLength(unsigned char lead) noexcept {
  if (lead < 0xC0 || lead >= 0xFE) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// The first byte after the character starting at cursor: cursor plus the
// lead byte's sequence length, but never beyond end. Precondition: cursor < end.
[[nodiscard]] inline const char* nextCharacter(const char* cursor, const char* end) noexcept {
  const auto remaining = end - cursor;
  const auto length = utf8SequenceLength(static_cast<unsigned char>(*cursor));
  return cursor + (length < remaining ? length : remaining);
}

// Decodes the character at cursor and moves cursor to nextCharacter. A byte
// 0x80-0xBF or 0xFE-0xFF where a sequence starts decodes to its low seven
// bits; bytes the end cuts off are simply missing. Precondition: cursor < end.
char32_t decodeUtf8(const char*& cursor, const char* end) noexcept;

// Bytes of the encoding of c: 1 below 0x80, 2 below 0x800, 3 up to 0xFFFF,
// 4 up to 0x1FFFFF, 5 below 0x4000000, 6 above.
[[nodiscard]] constexpr int utf8EncodedLength(char32_t c) noexcept {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c <= 0xFFFF) return 3;
  if (c <= 0x1FFFFF) return 4;
  if (c < 0x4000000) return 5;
  return 6;
}
// Writes the encoding of c at out (utf8EncodedLength(c) bytes) and returns
// the byte after it.
char* encodeUtf8(char32_t c, char* out) noexcept;

// ---- Matching ignoring case --------------------------------------------------

// The simple upper-case mapping of c (a title-case letter through its
// lower-case form), or c itself where there is none or c lies outside
// U+0000..U+10FFFF. Two characters match ignoring case when they are equal
// or their folds are. This is not CaseFolding.txt: the Kelvin sign keeps its
// own value, and the dotless i folds to I like i.
[[nodiscard]] std::int32_t simpleCaseFold(std::int32_t c) noexcept;

// Orders the UTF-8 texts [a, aEnd) and [b, bEnd) ignoring case: 0 when they
// have as many characters and match character by character; at the first
// pair that does not match, the fold of the first minus the fold of the
// second; -1 when the first text ends first, 1 when the second does. Never
// reads outside either range: a last sequence cut short by its end is one
// character made of the bytes that remain.
[[nodiscard]] std::int32_t compareIgnoreCase(const char* a, const char* aEnd, const char* b,
                                             const char* bEnd) noexcept;

}  // namespace vorlan
