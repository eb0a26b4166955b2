// The factored model describing itself: a multi-line report of its
// structure sent through the model's trace channel at increasing verbosity,
// one row of domain and size figures per presolve module or search pass,
// and the one-line description of a variable. The operations are members
// of FactoredModel (logReport, summaryReport, ..., traceDomainSummary);
// this header holds what they share with their callers.
//
// Texts are formatted by text streams: doubles in the stream's default form
// unless a piece says otherwise, counters as unsigned integers. Nothing
// here fails; non-finite values print in the stream's default form.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>

namespace vorlan {

// Magnitudes of the constraint coefficients and of the constraint
// constants; an interval with low > high is empty.
struct CoefficientRanges {
  double coefficientLow = std::numeric_limits<double>::infinity();
  double coefficientHigh = -std::numeric_limits<double>::infinity();
  double constantLow = std::numeric_limits<double>::infinity();
  double constantHigh = -std::numeric_limits<double>::infinity();
};

// Lines of the summary for one kind, each "    " count label and the
// kind's figures, then a newline.
void writeKindLine(std::ostream& out, std::uint64_t count, const char* label);
// " (" divisions " divisions)" after the label when divisions is not 0.
void writeDivisionKindLine(std::ostream& out, std::uint64_t count, const char* label, std::uint64_t divisions);
// " (supp: [" smallest ", " largest "])".
void writeSupportKindLine(std::ostream& out, std::uint64_t count, const char* label, std::uint64_t smallest,
                          std::uint64_t largest);
// " comparison relations (" B " bools, " I " int, " F " floats)".
void writeComparisonKindLine(std::ostream& out, std::uint64_t count, std::uint64_t binaries,
                             std::uint64_t integers, std::uint64_t floats);

}  // namespace vorlan
