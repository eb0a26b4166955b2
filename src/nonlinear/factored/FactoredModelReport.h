// The factored model describing itself: a multi-line report of its
// structure sent through the model's trace channel at increasing verbosity,
// one row of domain and size figures per presolve module or search pass,
// and the one-line description of a variable.
//
// Texts are formatted by text streams: doubles in the stream's default form
// unless a piece says otherwise, counters as unsigned integers. Nothing
// here fails; non-finite values print in the stream's default form.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>

#include "nonlinear/factored/FactoredRelations.h"

namespace vorlan {

class FactoredModel;

// Magnitudes of the constraint coefficients and of the constraint
// constants; an interval with low > high is empty.
struct CoefficientRanges {
  double coefficientLow = std::numeric_limits<double>::infinity();
  double coefficientHigh = -std::numeric_limits<double>::infinity();
  double constantLow = std::numeric_limits<double>::infinity();
  double constantHigh = -std::numeric_limits<double>::infinity();
};

// Writes, each as one trace text ending in a newline: the summary when the
// trace level is above 3, the coefficients above 5, the detailed report and
// the relations above 9.
void logReport(FactoredModel& model, const FactoredRelations& relations = {});

std::string summaryReport(const FactoredModel& model, const FactoredRelations& relations = {});
std::string coefficientsReport(const FactoredModel& model);
std::string detailedReport(const FactoredModel& model);
// Empty when the model has no relations.
std::string relationsReport(const FactoredRelations& relations);

// "x" v (width 5), type letter, bounds and span in scientific notation with
// three significant digits, then the occurrence counts and flags.
std::string describeVariable(const FactoredModel& model, std::uint64_t v);
// A newline and toString for every relation, in the fixed kind order.
void writeRelations(std::ostream& out, const FactoredRelations& relations);

// Widens `ranges` over the linear equalities and inequalities, then the
// quadratic equalities and inequalities.
void computeCoefficientRanges(const FactoredModel& model, CoefficientRanges& ranges);

// Rows and relations of every kind, resp. relations only.
std::uint64_t countConstraints(const FactoredModel& model, const FactoredRelations& relations);
std::uint64_t countRelations(const FactoredRelations& relations);
// The largest nbVariables of any row or relation, 0 without any.
std::uint64_t maxConstraintSupport(const FactoredModel& model, const FactoredRelations& relations);

// Bilinear relations with a factor that must stay away from 0.
std::uint64_t countDivisionBilinears(const FactoredModel& model, const FactoredRelations& relations);

// Writes one row "[tag] " and the domain figures as one trace text: from
// trace level 6 when fromModule, from 9 otherwise.
void traceDomainSummary(FactoredModel& model, std::string tag, bool fromModule,
                        const FactoredRelations& relations = {});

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
