#include "modeler/runtime/UnicodeClasses.h"

#include <map>

namespace vorlan {

namespace {

#include "modeler/runtime/UnicodeTables.inc"

// The property word of every code point in run order, one block at a time;
// identical blocks are stored once.
void expandRuns(std::array<std::uint16_t, UnicodePropertyTable::kStage1Size>& stage1,
                std::vector<std::uint32_t>& stage2) {
  constexpr std::size_t kBlock = UnicodePropertyTable::kBlockSize;
  std::map<std::vector<std::uint32_t>, std::uint16_t> blockNumbers;
  std::vector<std::uint32_t> block(kBlock);
  const UnicodeRun* run = std::begin(kUnicodeRuns);
  for (std::size_t b = 0; b < UnicodePropertyTable::kStage1Size; ++b) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const auto c = static_cast<std::uint32_t>(b * kBlock + i);
      while (run->last < c) ++run;  // the runs cover U+0000..U+10FFFF in order
      std::uint32_t word = run->bits;
      if ((word & (kHasUpperMapping | kHasLowerMapping)) != 0) {
        word |= static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + run->offset) << 11;
      }
      block[i] = word;
    }
    const auto [it, inserted] =
        blockNumbers.try_emplace(block, static_cast<std::uint16_t>(blockNumbers.size()));
    if (inserted) stage2.insert(stage2.end(), block.begin(), block.end());
    stage1[b] = it->second;
  }
}

}  // namespace

UnicodePropertyTable::UnicodePropertyTable() { expandRuns(stage1_, stage2_); }

const UnicodePropertyTable& UnicodePropertyTable::instance() {
  static const UnicodePropertyTable table;
  return table;
}

char32_t toLowerCodePoint(char32_t c) noexcept {
  const std::uint32_t word = unicodeProperty(c);
  return (word & kHasLowerMapping) != 0 ? mappedCodePoint(word) : c;
}

char32_t toUpperCodePoint(char32_t c) noexcept {
  std::uint32_t word = unicodeProperty(c);
  // Title case stores only its lower-case form; bounded in case the data
  // ever chained title-case letters.
  for (int step = 0; step < 4 && categoryOf(word) == UnicodeCategory::Lt; ++step) {
    c = (word & kHasLowerMapping) != 0 ? mappedCodePoint(word) : c;
    word = unicodeProperty(c);
  }
  return (word & kHasUpperMapping) != 0 ? mappedCodePoint(word) : c;
}

char32_t decodeUtf8(const char*& cursor, const char* end) noexcept {
  static constexpr unsigned char kPayloadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  const auto lead = static_cast<unsigned char>(*cursor);
  const int length = utf8SequenceLength(lead);
  const char* stop = nextCharacter(cursor, end);
  char32_t c = lead & kPayloadMask[length];
  for (++cursor; cursor < stop; ++cursor) {
    c = (c << 6) | (static_cast<unsigned char>(*cursor) & 0x3F);
  }
  return c;
}

char* encodeUtf8(char32_t c, char* out) noexcept {
  const int length = utf8EncodedLength(c);
  if (length == 1) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  static constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLeadMark[length] | c);
  return out + length;
}

// ---- Matching ignoring case --------------------------------------------------

std::int32_t simpleCaseFold(std::int32_t c) noexcept {
  if (c < 0 || c > static_cast<std::int32_t>(kLastCodePoint)) return c;
  return static_cast<std::int32_t>(toUpperCodePoint(static_cast<char32_t>(c)));
}

std::int32_t compareIgnoreCase(const char* a, const char* aEnd, const char* b,
                               const char* bEnd) noexcept {
  while (a < aEnd) {
    if (b >= bEnd) return 1;
    // Six-byte sequences reach at most 2^31 - 1, so the folds and their
    // difference fit in 32 bits.
    const auto first = static_cast<std::int32_t>(decodeUtf8(a, aEnd));
    const auto second = static_cast<std::int32_t>(decodeUtf8(b, bEnd));
    if (first == second) continue;
    const std::int32_t firstFold = simpleCaseFold(first);
    const std::int32_t secondFold = simpleCaseFold(second);
    if (firstFold != secondFold) return firstFold - secondFold;
  }
  return b < bEnd ? -1 : 0;
}

}  // namespace vorlan
