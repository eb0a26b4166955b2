// The MPS model reader.
//
// Reads the free (blank-separated) form of MPS, with the sections NAME,
// OBJSENSE, OBJNAME, ROWS, COLUMNS, RHS, RANGES, BOUNDS, QUADOBJ, QMATRIX,
// QCMATRIX, INDICATORS, GENCONS and ENDATA, and turns every line into calls
// on an LpCreator, ending with its build. Lines are cut in place inside one
// fixed buffer of 4,193,280 data bytes; a line of 1,024 bytes or more (line
// feed included) is refused. A header line starts in column 1; a data line
// starts with a blank; a line starting with '*' is a comment.
//
// Names are bytes, compared byte for byte. Blanks are the six bytes of the C
// locale's isspace, and numbers are read the same way whatever locale the
// host has set (see parseMpsNumber).
//
// Every failure throws FileError; nearly every message starts with
// "At line <n>: ". The builder keeps what it received before the failure.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vorlan {

class LpCreator;

// Reads the whole of `in` into `creator` and calls creator.build() at the
// end (at ENDATA, or at the end of the input without it).
void readMps(std::istream& in, LpCreator& creator);

// The number of a whole field, independent of the host's locale: the texts
// accepted are those the C library's strtod accepts in the C locale (signs,
// exponents, "inf", "infinity" and "nan" in any case, "nan(...)",
// hexadecimal forms; overflow gives infinity), with strtod's correctly
// rounded value. False when the text is empty or is not consumed whole;
// `value` is then left unchanged.
bool parseMpsNumber(std::string_view text, double& value) noexcept;

}  // namespace vorlan
