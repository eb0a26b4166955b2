// Fixed text forms of numbers, written straight into a stream buffer.
//
// Used to print model expressions and large constant arrays, so the integer
// writers avoid the locale machinery and temporary strings. Every character
// goes through putCharChecked: a buffer that refuses a character makes the
// writer throw std::ios_base::failure("I/O stream error") with the general
// stream error code; characters already written stay written.
#pragma once

#include <cstdint>
#include <streambuf>

namespace vorlan {

// Puts one character; throws std::ios_base::failure when the buffer refuses it.
void putCharChecked(std::streambuf& out, char c);

// "nan" / "-nan" by sign bit, "inf" / "-inf", otherwise the "%.15g" text.
void writeDoubleText(std::streambuf& out, double x);

// "-" for negatives, then the magnitude's digits (INT64_MIN included).
void writeInt64Text(std::streambuf& out, std::int64_t v);

// Decimal digits without leading zeros ("0" for zero).
void writeUInt64Text(std::streambuf& out, std::uint64_t v);

}  // namespace vorlan
