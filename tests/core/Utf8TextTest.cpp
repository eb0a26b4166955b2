#include "core/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vorlan {
namespace utf8_text_test {

struct Case {
  std::string bytes;
  std::size_t length;  // of the well-formed sequence at the front, 0 for none
  std::string named;
};

// Escaped for a failure message: the bytes themselves may be no UTF-8.
std::string hexOf(const std::string& bytes) {
  std::string text;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += {'\\', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
  }
  return text;
}

const Case kCases[] = {
    {"x", 1, "x"},
    {"x>", 1, "x"},                                        // only the first character
    {"\x7F", 1, "\x7F"},                                   // the last ASCII code
    {"\xC3\xA9", 2, "\xC3\xA9"},                           // U+00E9
    {"\xC3\xA9z", 2, "\xC3\xA9"},
    {"\xEF\xBB\xBF", 3, "\xEF\xBB\xBF"},                   // U+FEFF, the byte-order mark
    {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},           // U+1F600
    {"\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},           // U+10FFFF, the last code point
    {"\xFF", 0, "0xFF"},                                   // never in UTF-8
    {"\x80", 0, "0x80"},                                   // a continuation byte first
    {"\xA0 ", 0, "0xA0"},
    {"\xC3", 0, "0xC3"},                                   // a lead byte at the end
    {"\xC3(", 0, "0xC3"},                                  // a lead byte without its follower
    {"\xF0\x9F\x98", 0, "0xF0"},                           // four bytes cut short
    {"\xC0\xAF", 0, "0xC0"},                               // overlong '/'
    {"\xE0\x80\xAF", 0, "0xE0"},                           // overlong in three bytes
    {"\xF0\x80\x80\xAF", 0, "0xF0"},                       // overlong in four bytes
    {"\xED\xA0\x80", 0, "0xED"},                           // U+D800, a surrogate
    {"\xF4\x90\x80\x80", 0, "0xF4"},                       // U+110000
    {"\xF5\x80\x80\x80", 0, "0xF5"},
    {"\xE2\x82(", 0, "0xE2"},                              // a third byte that continues nothing
};

TEST(Utf8TextTest, SequenceLengthAndCharacterText) {
  for (const Case& c : kCases) {
    EXPECT_EQ(utf8SequenceLength(c.bytes), c.length) << hexOf(c.bytes);
    EXPECT_EQ(utf8CharacterText(c.bytes), c.named) << hexOf(c.bytes);
  }
}

TEST(Utf8TextTest, AnEmptyRangeStartsNoSequence) { EXPECT_EQ(utf8SequenceLength(""), 0u); }

}  // namespace utf8_text_test
}  // namespace vorlan
