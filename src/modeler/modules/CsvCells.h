// Cell texts of the csv module: the white space around a cell and the number
// syntax of cells. The conversion of a whole cell (number, boolean, String,
// error and empty policies) is a member of CsvParser, defined in
// CsvCells.cpp, since it works on the parser's cell buffer and position.
//
// Numbers are stricter than the language's own literals: an optional "-"
// (never "+"), "0" or a digit 1-9 followed by digits, an optional fraction
// ("." and at least one digit), an optional exponent ("e" or "E", an
// optional sign, at least one digit), and nothing else. The value is built
// by the shared scaleByPowerOfTen (core/ScanNumber.h), whatever the locale
// of the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlan {

// The kind of a scanned cell text.
enum class CsvNumberKind : std::uint8_t { None = 0, Integer = 1, Double = 2 };

// Reads the whole of `text` as a number. An integer part of at most 63 bits
// without fraction or exponent is an Integer (in `intValue`); any other
// number is a Double (in `doubleValue`, the sign applied last, so "-0.0" is
// negative zero); None when the text is not exactly one number.
CsvNumberKind scanDecimalNumber(std::string_view text, std::int64_t& intValue,
                                double& doubleValue) noexcept;

// True for the code points with the Unicode White_Space property.
bool isCsvWhiteSpace(char32_t c) noexcept;

// `text` without the white space at both of its ends (UTF-8).
std::string_view stripCsvWhiteSpace(std::string_view text) noexcept;

}  // namespace vorlan
