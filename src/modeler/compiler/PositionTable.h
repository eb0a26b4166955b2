// The source position table of a code segment.
//
// Beside its instruction words a CodeSegment keeps one byte-coded entry per
// word giving the word's source span relative to the span of the word
// before it (1, 1, 1, 1 before the first word). Most words repeat the span
// of their predecessor or stay on its line, so most entries take one or two
// bytes; only far jumps in the source take the long form. The first byte of
// an entry is 0x80 or more and every further byte is below 0x80, so the last
// entry starts at the last byte of the table that is 0x80 or more.
//
//   0xFF                  same span as before
//   0x80-0xBF b2          same line as the previous end line; first column
//                         (b2 & 0x40) | (b1 & 0x3F), last column first + (b2 & 0x3F)
//   0xC0-0xDF c1 c2       one line, previous end line + delta, columns c1, c2
//   0xE0-0xFE n c1 c2     first line previous end line + delta, last line
//                         first + n, columns c1, c2
//   0xD0/0xF0 D L C1 C2   long form, line delta +D / -D; the numbers are
//                         written in 6-bit groups, least significant first,
//                         bit 6 set when another group follows
//
// In the short forms delta is the low four bits of b1, negated when 0x10 is
// set; 0xD0 and 0xF0 (delta -0) and 0xFF (delta -15 over lines) never occur
// as short forms, which keeps the forms apart. The decoder, which the
// runtime needs for stack traces, lives with the code segment.
#pragma once

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/SourceLocation.h"

#include <cstddef>
#include <cstdint>

namespace vorlan {

// Appends the entry of one new word with span `current` to the segment's
// positions, relative to segment.lastSpan, which it keeps as the segment's
// span before last. The caller appends the word first and stores `current`
// as the last span afterwards.
void encodeSourcePosition(CodeSegment& segment, const SourceLocation& current);

// Appends one long-form number.
void writePositionNumber(CodeSegment& segment, std::uint32_t value);

// Removes the last entry (the segment must have one) and restores the
// segment's last span to the span of the word before it (1, 1, 1, 1 when
// none is left): the kept span before last when there is one (a word taken
// back right after its emission), else by decoding the table from its
// start. The caller removes the word itself.
void dropLastSourcePosition(CodeSegment& segment);

}  // namespace vorlan
