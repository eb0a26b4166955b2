#include "modeler/runtime/UnicodeClasses.h"

#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace vorlan {
namespace unicode_classes_test {

struct Census {
  std::array<int, 32> categories{};
  int upperMappings = 0;
  int lowerMappings = 0;
  int bothMappings = 0;
  int whiteSpace = 0;
};

Census takeCensus() {
  Census census;
  for (char32_t c = 0; c <= kLastCodePoint; ++c) {
    const std::uint32_t word = unicodeProperty(c);
    ++census.categories[word & 0x1F];
    const bool upper = (word & kHasUpperMapping) != 0;
    const bool lower = (word & kHasLowerMapping) != 0;
    census.upperMappings += upper;
    census.lowerMappings += lower;
    census.bothMappings += upper && lower;
    census.whiteSpace += classOf(word) == CharacterClass::WhiteSpace;
  }
  return census;
}

TEST(UnicodeClassesTest, TableHasTheUnicode15Census) {
  const Census census = takeCensus();
  struct Row {
    UnicodeCategory category;
    int count;
  };
  for (const Row& row : {Row{UnicodeCategory::Lu, 1831}, Row{UnicodeCategory::Ll, 2233},
                         Row{UnicodeCategory::Lt, 31}, Row{UnicodeCategory::Lo, 131612},
                         Row{UnicodeCategory::Nd, 680}, Row{UnicodeCategory::Zs, 17},
                         Row{UnicodeCategory::Cn, 825345}}) {
    EXPECT_EQ(census.categories[static_cast<int>(row.category)], row.count)
        << "category " << static_cast<int>(row.category);
  }
  EXPECT_EQ(census.upperMappings, 1446);
  EXPECT_EQ(census.lowerMappings, 1433);
  EXPECT_EQ(census.bothMappings, 0);
  EXPECT_EQ(census.whiteSpace, 25);
  // Identical runs of 256 code points share one block: of the 4352 runs,
  // 156 distinct blocks remain.
  EXPECT_EQ(UnicodePropertyTable::instance().blockCount(), 156u);
}

TEST(UnicodeClassesTest, PropertiesOfSingleCodePoints) {
  struct Row {
    char32_t c;
    UnicodeCategory category;
    CharacterClass cls;
    char32_t lower;
    char32_t upper;
  };
  const Row rows[] = {
      {U'A', UnicodeCategory::Lu, CharacterClass::Letter, U'a', U'A'},
      {U'z', UnicodeCategory::Ll, CharacterClass::Letter, U'z', U'Z'},
      {0x01C5, UnicodeCategory::Lt, CharacterClass::Letter, 0x01C6, 0x01C4},
      {0x01C4, UnicodeCategory::Lu, CharacterClass::Letter, 0x01C6, 0x01C4},
      {0x00C0, UnicodeCategory::Lu, CharacterClass::Letter, 0x00E0, 0x00C0},
      {0x00DF, UnicodeCategory::Ll, CharacterClass::Letter, 0x00DF, 0x00DF},  // no simple mapping
      {U'_', UnicodeCategory::Pc, CharacterClass::Letter, U'_', U'_'},
      {U'7', UnicodeCategory::Nd, CharacterClass::Number, U'7', U'7'},
      {0x216B, UnicodeCategory::Nl, CharacterClass::Number, 0x217B, 0x216B},
      {0x00BD, UnicodeCategory::No, CharacterClass::Number, 0x00BD, 0x00BD},
      {U'\t', UnicodeCategory::Cc, CharacterClass::WhiteSpace, U'\t', U'\t'},
      {0x0085, UnicodeCategory::Cc, CharacterClass::WhiteSpace, 0x0085, 0x0085},
      {0x3000, UnicodeCategory::Zs, CharacterClass::WhiteSpace, 0x3000, 0x3000},
      {0x2028, UnicodeCategory::Zl, CharacterClass::WhiteSpace, 0x2028, 0x2028},
      {0x200B, UnicodeCategory::Cf, CharacterClass::Other, 0x200B, 0x200B},
      {0x4E00, UnicodeCategory::Lo, CharacterClass::Letter, 0x4E00, 0x4E00},  // inside a range entry
      {0xD800, UnicodeCategory::Cs, CharacterClass::Other, 0xD800, 0xD800},
      {0x10FFFD, UnicodeCategory::Co, CharacterClass::Other, 0x10FFFD, 0x10FFFD},
      {0x1F000 - 1, UnicodeCategory::Cn, CharacterClass::Other, 0x1EFFF, 0x1EFFF},
      {0x1E900, UnicodeCategory::Lu, CharacterClass::Letter, 0x1E922, 0x1E900},  // Adlam
      {0x110000, UnicodeCategory::Cn, CharacterClass::Other, 0x110000, 0x110000},
      {0x7FFFFFFF, UnicodeCategory::Cn, CharacterClass::Other, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Row& row : rows) {
    const std::uint32_t word = unicodeProperty(row.c);
    EXPECT_EQ(categoryOf(word), row.category) << std::hex << "U+" << std::uint32_t{row.c};
    EXPECT_EQ(classOf(word), row.cls) << std::hex << "U+" << std::uint32_t{row.c};
    EXPECT_EQ(toLowerCodePoint(row.c), row.lower) << std::hex << "U+" << std::uint32_t{row.c};
    EXPECT_EQ(toUpperCodePoint(row.c), row.upper) << std::hex << "U+" << std::uint32_t{row.c};
  }
}

TEST(UnicodeClassesTest, LeadByteLengths) {
  struct Row {
    unsigned first;
    unsigned last;
    int length;
  };
  for (const Row& row : {Row{0x00, 0xBF, 1}, Row{0xC0, 0xDF, 2}, Row{0xE0, 0xEF, 3},
                         Row{0xF0, 0xF7, 4}, Row{0xF8, 0xFB, 5}, Row{0xFC, 0xFD, 6},
                         Row{0xFE, 0xFF, 1}}) {
    for (unsigned b = row.first; b <= row.last; ++b) {
      EXPECT_EQ(utf8SequenceLength(static_cast<unsigned char>(b)), row.length) << b;
    }
  }
}

// Each row: the bytes, then the code points the walk decodes from them.
TEST(UnicodeClassesTest, DecodingStopsAtTheLastByte) {
  struct Row {
    std::string bytes;
    std::u32string codePoints;
  };
  const Row rows[] = {
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xE4\xB8\x80", U"\u4E00"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xA0", U" "},                 // a stray continuation byte: its low seven bits
      {"\xFF\xFE", {0x7F, 0x7E}},     // never a lead byte
      {"\xC3" "a", {(0x03 << 6) | 0x21}},  // the byte after the lead is taken as it is
      {std::string("a\xF0", 2), {U'a', 0}},   // cut short: the missing bytes are absent
      {"\xE4\xB8", {(0x04 << 6) | 0x38}},
      {"\xFC\x80\x80\x80\x80\x81", {1}},  // six bytes, overlong, accepted
      {"\xF8\x88\x80\x80\x80", {0x200000}},
  };
  for (const Row& row : rows) {
    std::u32string decoded;
    const char* cursor = row.bytes.data();
    const char* end = cursor + row.bytes.size();
    while (cursor < end) decoded += decodeUtf8(cursor, end);
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(decoded, row.codePoints) << "bytes of length " << row.bytes.size();
  }
}

TEST(UnicodeClassesTest, EncodingRoundTripsThroughDecoding) {
  struct Row {
    char32_t c;
    int length;
  };
  for (const Row& row : {Row{0x24, 1}, Row{0x7F, 1}, Row{0x80, 2}, Row{0x7FF, 2}, Row{0x800, 3},
                         Row{0xFFFF, 3}, Row{0x10000, 4}, Row{0x1FFFFF, 4}, Row{0x200000, 5},
                         Row{0x3FFFFFF, 5}, Row{0x4000000, 6}, Row{0x7FFFFFFF, 6}}) {
    char buffer[8] = {};
    char* end = encodeUtf8(row.c, buffer);
    ASSERT_EQ(end - buffer, row.length) << std::hex << std::uint32_t{row.c};
    EXPECT_EQ(utf8EncodedLength(row.c), row.length);
    const char* cursor = buffer;
    EXPECT_EQ(decodeUtf8(cursor, end), row.c) << std::hex << std::uint32_t{row.c};
    EXPECT_EQ(cursor, end);
  }
  char euro[4] = {};
  encodeUtf8(0x20AC, euro);
  EXPECT_EQ(std::string(euro), "\xE2\x82\xAC");
}

// The six whole-string tests; each row lists the methods that pass.
TEST(UnicodeClassesTest, ClassificationOfWholeStrings) {
  constexpr unsigned Lower = 1, Upper = 2, Letter = 4, Digit = 8, Space = 16, White = 32;
  struct Row {
    std::string text;
    unsigned passes;
  };
  const std::string pad(20, 'a');
  const Row rows[] = {
      {"", 0},
      {"abc", Lower | Letter},
      {"aBc", Letter},
      {"ABC", Upper | Letter},
      {"\t", White},
      {"\n", White},
      {" ", Space | White},
      {"\xC2\xA0", Space | White},      // U+00A0
      {"\xE3\x80\x80", Space | White},  // U+3000
      {"\xE2\x80\xA8", Space | White},  // U+2028 (Zl)
      {"0123", Digit},
      {"\xD9\xA0\xD9\xA9", Digit},     // Arabic-Indic digits U+0660, U+0669
      {"\xE2\x85\xAB", 0},              // U+216B, Nl
      {"\xC2\xBD", 0},                   // U+00BD, No
      {"_", 0},                          // Pc: class letter, category not
      {"\xC7\x85", Letter},              // U+01C5, title case
      {"\xE4\xB8\x80", Letter},           // U+4E00, Lo
      {" \xA0", Space | White},           // a stray 0xA0 decodes as U+0020
      {"a\xF0", 0},                       // the cut sequence decodes as U+0000 (Cc)
      {pad + "\xF0\x9F", 0},               // long form, cut short at the end
      {pad, Lower | Letter},
      {"\xF4\x90\x80\x80", 0},            // above U+10FFFF: outside the table
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 0},
  };
  VModeler modeler;
  for (const Row& row : rows) {
    RefPtr<VString> s(VString::fromText(&modeler.stringClass(), row.text));
    const unsigned passes = (VString::isLower(*s) ? Lower : 0u) | (VString::isUpper(*s) ? Upper : 0u) |
                            (VString::isLetter(*s) ? Letter : 0u) | (VString::isDigit(*s) ? Digit : 0u) |
                            (VString::isSpace(*s) ? Space : 0u) | (VString::isWhitespace(*s) ? White : 0u);
    EXPECT_EQ(passes, row.passes) << "text of " << row.text.size() << " bytes: " << row.text;
  }
}

// ---- Matching ignoring case --------------------------------------------------

TEST(UnicodeClassesTest, SimpleCaseFoldIsTheSimpleUpperCaseMapping) {
  struct Row {
    std::int32_t c;
    std::int32_t fold;
  };
  const Row rows[] = {
      {'a', 'A'},
      {'A', 'A'},
      {'k', 'K'},
      {'_', '_'},
      {0x01C4, 0x01C4},    // DZ with caron: upper case
      {0x01C5, 0x01C4},    // its title case, through U+01C6
      {0x01C6, 0x01C4},
      {0x1F80, 0x1F88},    // lower case whose upper form is title case
      {0x1F88, 0x1F88},    // title case with no upper-case mapping of its own
      {0x03C2, 0x03A3},    // final sigma
      {0x0131, 'I'},       // dotless i
      {0x0130, 0x0130},    // capital I with dot above: no upper mapping
      {0x212A, 0x212A},    // Kelvin sign keeps its own value
      {0x00DF, 0x00DF},    // sharp s has no simple upper-case form
      {0x1E9E, 0x1E9E},
      {0x0345, 0x0399},    // combining ypogegrammeni
      {0x1E922, 0x1E900},  // Adlam
      {0x1C8A, 0x1C8A},    // assigned after Unicode 15.0
      {0x10FFFF, 0x10FFFF},
      {0x110000, 0x110000},
      {-1, -1},
      {INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MAX},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(simpleCaseFold(row.c), row.fold) << "U+" << std::hex << row.c;
  }
}

std::string utf8Of(std::int32_t c) {
  char bytes[6];
  return std::string(bytes, encodeUtf8(static_cast<char32_t>(c), bytes));
}

std::int32_t compareTexts(const std::string& a, const std::string& b) {
  return compareIgnoreCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

// Two characters match when they are equal or fold alike; compareIgnoreCase
// of the one-character texts gives 0 exactly then.
TEST(UnicodeClassesTest, CharactersMatchIgnoringCase) {
  struct Row {
    std::int32_t a;
    std::int32_t b;
    bool match;
  };
  const Row rows[] = {
      {0x01C4, 0x01C5, true}, {0x01C4, 0x01C6, true}, {0x01C5, 0x01C6, true},
      {0x03A3, 0x03C3, true}, {0x03A3, 0x03C2, true}, {0x03C3, 0x03C2, true},
      {0x00DF, 0x1E9E, false}, {0x00DF, 'S', false},  {0x00DF, 's', false},
      {0x0131, 'i', true},    {0x0131, 'I', true},    {0x0130, 'i', false},
      {0x0130, 'I', false},   {0x212A, 'k', false},   {0x212A, 'K', false},
      {'k', 'K', true},       {0x1F80, 0x1F88, true}, {0x1E900, 0x1E922, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.a << " and U+" << row.b);
    EXPECT_EQ(simpleCaseFold(row.a) == simpleCaseFold(row.b), row.match);
    EXPECT_EQ(compareTexts(utf8Of(row.a), utf8Of(row.b)) == 0, row.match);
    EXPECT_EQ(compareTexts(utf8Of(row.b), utf8Of(row.a)) == 0, row.match);
  }
}

TEST(UnicodeClassesTest, CompareIgnoreCaseOrdersByFoldedCharacters) {
  struct Row {
    std::string a;
    std::string b;
    std::int32_t result;
  };
  const Row rows[] = {
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"a", "B", -1},                         // U+0041 minus U+0042
      {"_", "a", 30},                         // U+005F minus U+0041
      {"a", "_", -30},
      {"HeLLo wORLD", "hello World", 0},
      {"stra\xC3\x9F" "e", "STRASSE", 0xDF - 'S'},  // one character against two
      {"\xC7\x85x", "\xC7\x86X", 0},          // title case against lower case
      {"\xCE\xA3\xCF\x83\xCF\x82", "\xCF\x82\xCF\x82\xCE\xA3", 0},
      {"\x80" "a", "\x80" "A", 0},            // a stray continuation byte is one character
      {"\xFD\xBF\xBF\xBF\xBF\xBF", std::string(1, '\0'), INT32_MAX},  // six bytes: 2^31 - 1
      {std::string(1, '\0'), "\xFD\xBF\xBF\xBF\xBF\xBF", -INT32_MAX},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(compareTexts(row.a, row.b), row.result) << row.a << " / " << row.b;
  }
}

// A last sequence that its end cuts short is one character of the bytes that
// remain: the bytes after the end are never read.
TEST(UnicodeClassesTest, CompareIgnoreCaseStopsAtTheEnds) {
  const std::string euro = "a\xE2\x82\xAC";
  const char* text = euro.data();
  // E2 82 decodes to 0x82 when the AC is cut off.
  EXPECT_EQ(compareIgnoreCase(text, text + 3, text, text + 4), 0x82 - 0x20AC);
  EXPECT_EQ(compareIgnoreCase(text, text + 4, text, text + 3), 0x20AC - 0x82);
  EXPECT_EQ(compareIgnoreCase(text, text + 3, text, text + 3), 0);
  EXPECT_EQ(compareIgnoreCase(text, text + 1, text, text + 4), -1);
  EXPECT_EQ(compareIgnoreCase(text, text + 2, text, text + 1), 1);
}

// The character count of a String: the bytes that are not continuation bytes.
TEST(UnicodeClassesTest, StringLengthCountsCharacters) {
  struct Row {
    std::string text;
    std::int64_t length;
    bool isShort;
  };
  const Row rows[] = {
      {"", 0, true},
      {"\xC3\xA9x", 2, true},
      {"abcdefghijklmnopqrstu", 21, false},
      {"\x80", 0, true},
      {"a\x80", 1, true},
      {std::string(25, '\xBF') + "z", 1, false},
  };
  VModeler modeler;
  for (const Row& row : rows) {
    RefPtr<VString> s(VString::fromText(&modeler.stringClass(), row.text));
    EXPECT_EQ(s->length(), row.length) << row.text;
    EXPECT_EQ(s->isShort(), row.isShort) << row.text;
  }
}

}  // namespace
}  // namespace vorlan
