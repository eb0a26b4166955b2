// Encoding of the source position table (format in the header; the decoder
// is in runtime/CodeSegment.cpp).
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

using namespace position_bytes;


bool isByte7(std::int64_t v) { return v >= 0 && v <= 127; }

// The delta's low nibble with 0x10 for a negative one.
std::uint8_t deltaBits(std::int64_t d) {
  return static_cast<std::uint8_t>(d >= 0 ? d : 0x10 | -d);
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
