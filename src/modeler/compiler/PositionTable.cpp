// Encoding and decoding of the source position table (format in the header).
//
// The encoder tries the forms from the cheapest to the long one and takes the
// first that holds the span exactly. Line arithmetic is done modulo 2^32 in
// both directions, so the long form carries any four 32-bit values and a
// table always decodes to the spans it was given.
#include "modeler/compiler/PositionTable.h"

#include "modeler/runtime/CodeSegment.h"

#include <cassert>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vorlan {

namespace {

constexpr std::uint8_t kSameSpan = 0xFF;
constexpr std::uint8_t kSameLine = 0x80;
constexpr std::uint8_t kOneLine = 0xC0;
constexpr std::uint8_t kLines = 0xE0;
constexpr std::uint8_t kLongForward = 0xD0;
constexpr std::uint8_t kLongBackward = 0xF0;
constexpr std::uint8_t kMoreGroups = 0x40;

bool isByte7(std::int64_t v) { return v >= 0 && v <= 127; }

// The delta's low nibble with 0x10 for a negative one.
std::uint8_t deltaBits(std::int64_t d) {
  return static_cast<std::uint8_t>(d >= 0 ? d : 0x10 | -d);
}

std::int32_t addWrapped(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

std::int32_t shortDelta(std::uint8_t first) {
  const std::int32_t magnitude = first & 0x0F;
  return (first & 0x10) != 0 ? -magnitude : magnitude;
}

const std::uint8_t* readNumber(const std::uint8_t* at, std::uint32_t& value) {
  std::uint8_t byte = *at++;
  value = byte & 0x3F;
  for (unsigned shift = 6; (byte & kMoreGroups) != 0 && shift < 32; shift += 6) {
    byte = *at++;
    value |= static_cast<std::uint32_t>(byte & 0x3F) << shift;
  }
  return at;
}

}  // namespace

void writePositionNumber(CodeSegment& segment, std::uint32_t value) {
  std::vector<std::uint8_t>& out = segment.sourcePositions;
  for (;;) {
    const bool more = value >= 64;
    out.push_back(static_cast<std::uint8_t>((value & 0x3F) | (more ? kMoreGroups : 0)));
    if (!more) return;
    value >>= 6;
  }
}

void encodeSourcePosition(CodeSegment& segment, const SourceLocation& c) {
  std::vector<std::uint8_t>& out = segment.sourcePositions;
  const SourceLocation& p = segment.lastSpan;
  segment.spanBeforeLast = p;
  if (c == p) {
    out.push_back(kSameSpan);
    return;
  }
  const std::int64_t d = std::int64_t{c.firstLine} - p.lastLine;
  const std::int64_t width = std::int64_t{c.lastColumn} - c.firstColumn;
  const std::int64_t height = std::int64_t{c.lastLine} - c.firstLine;
  const bool smallColumns = isByte7(c.firstColumn) && isByte7(c.lastColumn);
  // Negative widths and heights are left to the long form: the short forms
  // would write them into bytes of 0x80 or more.
  if (d == 0 && height == 0 && isByte7(c.firstColumn) && width >= 0 && width <= 63) {
    out.push_back(static_cast<std::uint8_t>(kSameLine | (c.firstColumn & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(width | (c.firstColumn & 0x40)));
  } else if (d >= -15 && d <= 15 && height == 0 && smallColumns) {
    out.push_back(static_cast<std::uint8_t>(kOneLine | deltaBits(d)));
    out.push_back(static_cast<std::uint8_t>(c.firstColumn));
    out.push_back(static_cast<std::uint8_t>(c.lastColumn));
  } else if (d >= -14 && d <= 15 && isByte7(height) && smallColumns) {
    out.push_back(static_cast<std::uint8_t>(kLines | deltaBits(d)));
    out.push_back(static_cast<std::uint8_t>(height));
    out.push_back(static_cast<std::uint8_t>(c.firstColumn));
    out.push_back(static_cast<std::uint8_t>(c.lastColumn));
  } else {
    out.push_back(d >= 0 ? kLongForward : kLongBackward);
    writePositionNumber(segment, static_cast<std::uint32_t>(std::llabs(d)));
    writePositionNumber(segment, static_cast<std::uint32_t>(c.lastLine) -
                                     static_cast<std::uint32_t>(c.firstLine));
    writePositionNumber(segment, static_cast<std::uint32_t>(c.firstColumn));
    writePositionNumber(segment, static_cast<std::uint32_t>(c.lastColumn));
  }
}

const std::uint8_t* decodeLongPosition(const SourceLocation& previous,
                                       const std::uint8_t* entry, SourceLocation& out) {
  const bool backward = *entry++ == kLongBackward;
  std::uint32_t lines = 0, height = 0, first = 0, last = 0;
  entry = readNumber(entry, lines);
  entry = readNumber(entry, height);
  entry = readNumber(entry, first);
  entry = readNumber(entry, last);
  out.firstLine = addWrapped(previous.lastLine, backward ? 0u - lines : lines);
  out.lastLine = addWrapped(out.firstLine, height);
  out.firstColumn = static_cast<std::int32_t>(first);
  out.lastColumn = static_cast<std::int32_t>(last);
  return entry;
}

const std::uint8_t* decodeSourcePosition(const SourceLocation& previous,
                                         const std::uint8_t* entry, SourceLocation& out) {
  const std::uint8_t b1 = entry[0];
  assert(b1 >= 0x80);
  if (b1 == kSameSpan) {
    out = previous;
    return entry + 1;
  }
  if (b1 == kLongForward || b1 == kLongBackward) return decodeLongPosition(previous, entry, out);
  if (b1 < kOneLine) {
    out.firstLine = out.lastLine = previous.lastLine;
    out.firstColumn = (entry[1] & 0x40) | (b1 & 0x3F);
    out.lastColumn = out.firstColumn + (entry[1] & 0x3F);
    return entry + 2;
  }
  const std::int32_t line = previous.lastLine + shortDelta(b1);
  if (b1 < kLines) {
    out.firstLine = out.lastLine = line;
    out.firstColumn = entry[1];
    out.lastColumn = entry[2];
    return entry + 3;
  }
  out.firstLine = line;
  out.lastLine = line + entry[1];
  out.firstColumn = entry[2];
  out.lastColumn = entry[3];
  return entry + 4;
}

SourceLocation sourcePositionOf(const CodeSegment& segment, std::size_t word) {
  const std::uint8_t* at = segment.sourcePositions.data();
  SourceLocation span;
  for (std::size_t k = 0; k <= word; ++k) at = decodeSourcePosition(span, at, span);
  return span;
}

void dropLastSourcePosition(CodeSegment& segment) {
  std::vector<std::uint8_t>& table = segment.sourcePositions;
  assert(!table.empty());
  std::size_t start = table.size() - 1;
  while (table[start] < 0x80) --start;
  table.resize(start);
  if (segment.spanBeforeLast) {
    segment.lastSpan = *std::exchange(segment.spanBeforeLast, std::nullopt);
    return;
  }
  // Entries are relative, so the previous span is found from the start.
  SourceLocation span;
  const std::uint8_t* end = table.data() + table.size();
  for (const std::uint8_t* at = table.data(); at != end;) at = decodeSourcePosition(span, at, span);
  segment.lastSpan = span;
}

}  // namespace vorlan
