// The factored model's report pieces, its domain row and its variable
// descriptions. Each piece is built in a fresh text stream so that the
// format flags one piece sets never leak into the next.
#include "nonlinear/factored/model/FactoredModelReport.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"

namespace vorlan {

namespace model_report {

// Builds the text pieces of the model's report and hands them to the trace channel. The free
// helpers append lines to a stream the caller owns, while each report method opens its own stream,
// fills it through those helpers and returns the string. logReport picks the pieces by trace
// level, and traceDomainSummary writes its single table row on its own path. Numbers come straight
// from the model's rows, relations and domain at the time of the call, so a report shows the state
// between two passes, not a stored snapshot.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Three significant digits in scientific notation.
void setShortScientific(std::ostream& out) { out << std::scientific << std::setprecision(2); }

// Merges [lo, hi] into [low, high]: an empty [lo, hi] changes nothing, an
// empty [low, high] is replaced, otherwise the hull of both.
void mergeInterval(double& low, double& high, double lo, double hi) {
  // The empty test on [lo, hi] comes first, so a row without coefficients, which arrives as [inf,
  // -inf], cannot wipe out a range gathered earlier.
  if (lo > hi) return;
  // An empty target takes the new interval whole. From [inf, -inf], merging [2, 5] gives [2, 5],
  // and merging [1, 3] after that gives the hull [1, 5].
  if (low > high) {
    low = lo;
    high = hi;
    return;
  }
  low = std::min(low, lo);
  high = std::max(high, hi);
}

// Extends the ranges by the magnitudes found in linear rows. Nothing is reset, so successive calls
// over several row kinds accumulate into one result.
template <class Rows>
void mergeLinearRanges(const Rows& rows, CoefficientRanges& ranges) {
  for (const auto& row : rows) {
    double lo = kInfinity;
    double hi = -kInfinity;
    // Signs are dropped: coefficients -4, 0.5 and 3 give [0.5, 4]. A stored zero coefficient
    // counts too and pulls the low end to 0.
    for (const double a : row.coefficients) {
      lo = std::min(lo, std::fabs(a));
      hi = std::max(hi, std::fabs(a));
    }
    mergeInterval(ranges.coefficientLow, ranges.coefficientHigh, lo, hi);
    const double c = std::fabs(row.constant);
    // The constant is merged as a one-point interval, so a zero constant brings the low end of the
    // constant range down to 0.
    mergeInterval(ranges.constantLow, ranges.constantHigh, c, c);
  }
}

// Quadratic counterpart of mergeLinearRanges. The row supplies its own coefficient interval
// through coefficientRange, and only the constant is handled here.
template <class Rows>
void mergeQuadraticRanges(const Rows& rows, CoefficientRanges& ranges) {
  for (const auto& row : rows) {
    const auto [lo, hi] = row.coefficientRange();
    mergeInterval(ranges.coefficientLow, ranges.coefficientHigh, lo, hi);
    const double c = std::fabs(row.constant);
    mergeInterval(ranges.constantLow, ranges.constantHigh, c, c);
  }
}

// Counts explicit rows only, without relations. coefficientsReport uses it to decide whether the
// constraint ranges hold anything to print.
std::uint64_t countRows(const FactoredModel& model) {
  return model.linearEqs.size() + model.linearIneqs.size() + model.quadraticEqs.size() +
         model.quadraticIneqs.size();
}

// Writes one section, a header with the row count and then a line per row ending in (1) when the
// row is flagged integral and (0) otherwise. An empty kind leaves no trace, not even its header.
template <class Rows>
void writeRowsSection(std::ostream& out, const char* header, const Rows& rows, const std::vector<bool>& integral) {
  if (rows.empty()) return;
  out << "\n\n" << header << rows.size();
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    // The flag vector may be shorter than the row list. A row beyond its end prints (0) instead of
    // reading out of range.
    out << '\n' << rows[i].toString() << " (" << (i < integral.size() && integral[i] ? 1 : 0) << ')';
  }
}

// Length of the occurrence list of v, or 0 when the lists do not reach v, so a variable can be
// described even if the lists do not cover it.
template <class Lists>
std::uint64_t occurrencesOf(const Lists& lists, std::uint64_t v) {
  return v < lists.size() ? lists[v].size() : 0;
}

void writeObjectiveLine(std::ostream& out, const FactoredModel& model) {
  const SparseQuadraticFunction& objective = model.objective;
  const std::uint64_t L = objective.nbLinear;
  const std::uint64_t Q = objective.nbQuadratic;
  // The four cases differ only in which counts are named; a count of zero is left out, and an
  // objective with no terms at all reads as constant.
  if (L != 0 && Q != 0) {
    out << "  Obj has " << L << " linear nz and " << Q << " quad nz";
  } else if (Q != 0) {
    out << "  Obj has " << Q << " quad nz";
  } else if (L != 0) {
    out << "  Obj has " << L << " linear nz";
  } else {
    out << "  Obj is cte";
  }
  // Density is quadratic terms per variable of the quadratic part: 6 terms over 4 variables give
  // 1.5. The zero test avoids a division by 0 for a linear objective.
  const double density = objective.nbQuadraticVariables == 0
                             ? 0.0
                             : static_cast<double>(Q) / static_cast<double>(objective.nbQuadraticVariables);
  out << ", " << (model.integralObjective ? "is" : "isn't") << " integer, cte: " << objective.constant
      << ", density: " << density << '\n';
}

// The smallest and largest operand count of min or max relations.
template <class Relations>
std::pair<std::uint64_t, std::uint64_t> operandCountRange(const Relations& relations) {
  // The minimum starts at the largest integer so that the first relation replaces it. With no
  // relations that start value would be returned, hence callers must rule out an empty list, as
  // writeSupportLine does.
  std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t largest = 0;
  for (const auto& r : relations) {
    // The explicit template argument settles the type, since size() need not return exactly
    // std::uint64_t and std::min does not mix types.
    smallest = std::min<std::uint64_t>(smallest, r.operands.size());
    largest = std::max<std::uint64_t>(largest, r.operands.size());
  }
  return {smallest, largest};
}

// Writes the count and operand range of min or max relations. For relations with 2, 5 and 3
// operands the line ends in (supp: [2, 5]).
template <class Relations>
void writeSupportLine(std::ostream& out, const Relations& relations, const char* label) {
  if (relations.empty()) return;
  const auto [smallest, largest] = operandCountRange(relations);
  writeSupportKindLine(out, relations.size(), label, smallest, largest);
}

// Splits the comparison relations by the type of their argument. Each relation lands in exactly
// one class, so the three figures add up to the printed total.
void writeComparisonLine(std::ostream& out, const FactoredModel& model) {
  if (model.comparisonRelations.empty()) return;
  std::uint64_t binaries = 0;
  std::uint64_t integers = 0;
  std::uint64_t floats = 0;
  for (const ComparisonRelation& r : model.comparisonRelations) {
    // Binary is tested before integer, so a binary that also carries the integer flag is counted
    // as a bool only.
    if (model.isBinary(r.argument)) {
      ++binaries;
    } else if (model.domain.integer[r.argument]) {
      ++integers;
    } else {
      ++floats;
    }
  }
  writeComparisonKindLine(out, model.comparisonRelations.size(), binaries, integers, floats);
}

// Writes one line per kind present in the model, in a fixed order. Kinds without members are
// skipped, which the writers called here do not do themselves.
void writeKindLines(std::ostream& out, const FactoredModel& model) {
  const auto line = [&out](std::uint64_t count, const char* label) {
    if (count != 0) writeKindLine(out, count, label);
  };
  line(model.linearEqs.size(), " linear equalities");
  line(model.linearIneqs.size(), " linear inequalities");
  line(model.quadraticEqs.size(), " quadratic equalities");
  line(model.quadraticIneqs.size(), " quadratic inequalities");
  line(model.unaryRelations.size(), " unary relations");
  line(model.oddPowerRelations.size(), " power relations");
  if (!model.productRelations.empty()) {
    writeDivisionKindLine(out, model.productRelations.size(), " product relations", model.countDivisionProducts());
  }
  line(model.trigoRelations.size(), " trigo relations");
  writeSupportLine(out, model.minRelations, " min relations");
  writeSupportLine(out, model.maxRelations, " max relations");
  line(model.piecewiseRelations.size(), " piecewise relations");
  line(model.absRelations.size(), " abs relations");
  if (!model.bilinearRelations.empty()) {
    writeDivisionKindLine(out, model.bilinearRelations.size(), " bilinear relations",
                          model.countDivisionBilinears());
  }
  writeComparisonLine(out, model);
}

// Fixed within a relative 1e-9, or crossed at infinity.
bool isFixedForSummary(double lo, double hi) {
  // Infinite ends are settled before the ratio below, where they could give inf / inf. The free
  // interval [-inf, inf] is not fixed, while a lower bound of inf with a finite upper bound is
  // crossed and counts as fixed.
  if (std::isinf(lo) || std::isinf(hi)) {
    return (hi == -kInfinity && lo != -kInfinity) || (lo == kInfinity && hi != kInfinity);
  }
  // The width is measured against the larger bound magnitude, but never against less than 1. [1e6,
  // 1e6 + 1e-4] has ratio about 1e-10 and is fixed; [0, 1e-6] is not. Finite crossed bounds give a
  // negative ratio and so count as fixed too.
  return (hi - lo) / std::max({1.0, std::fabs(lo), std::fabs(hi)}) <= 1e-9;
}

// Seconds since the solve's start, floored to hundredths.
double secondsSinceStart(const NlpParameters& parameters) {
  // The clock is cut to whole milliseconds and the difference to whole hundredths, both by integer
  // division. With a start of 1000000 and a clock of 3456789 microseconds, 2456000 / 10000 gives
  // 245, thus 2.45 seconds.
  const std::int64_t nowMilliseconds = statisticsClockMicroseconds() / 1000;
  const std::int64_t hundredths = (nowMilliseconds * 1000 - parameters.solveStartMicroseconds) / 10000;
  return std::floor(static_cast<double>(hundredths) + 1e-6) / 100.0;
}

}  // namespace model_report

void writeKindLine(std::ostream& out, std::uint64_t count, const char* label) {
  out << "    " << count << label << '\n';
}

// The parenthesis appears only when some relation counts as a division. The total is printed even
// when it is 0, so callers test for an empty kind first.
void writeDivisionKindLine(std::ostream& out, std::uint64_t count, const char* label, std::uint64_t divisions) {
  out << "    " << count << label;
  if (divisions != 0) out << " (" << divisions << " divisions)";
  out << '\n';
}

void writeSupportKindLine(std::ostream& out, std::uint64_t count, const char* label, std::uint64_t smallest,
                          std::uint64_t largest) {
  out << "    " << count << label << " (supp: [" << smallest << ", " << largest << "])\n";
}

void writeComparisonKindLine(std::ostream& out, std::uint64_t count, std::uint64_t binaries,
                             std::uint64_t integers, std::uint64_t floats) {
  out << "    " << count << " comparison relations (" << binaries << " bools, " << integers << " int, " << floats
      << " floats)\n";
}

// A product relation counts as a division when its argument or its result is flagged as not
// allowed to be 0. A relation with both flags still counts once.
std::uint64_t FactoredModel::countDivisionProducts() const {
  return std::count_if(productRelations.begin(), productRelations.end(), [this](const ProductRelation& r) {
    return domain.nonzero[r.argument] || domain.nonzero[r.result];
  });
}

// In result = factor1 * factor2, a factor that must not be 0 means the relation can be read as
// other factor = result / factor. The nonzero flag is all that marks this, so the count follows
// changes of the flags.
std::uint64_t FactoredModel::countDivisionBilinears() const {
  return std::count_if(bilinearRelations.begin(), bilinearRelations.end(), [this](const BilinearRelation& r) {
    return domain.nonzero[r.factor1] || domain.nonzero[r.factor2];
  });
}

// Covers the four row kinds, without objective or relations. The caller passes a freshly
// constructed ranges object, whose intervals start empty; a used one would keep its old extremes.
void FactoredModel::computeCoefficientRanges(CoefficientRanges& ranges) const {
  model_report::mergeLinearRanges(linearEqs, ranges);
  model_report::mergeLinearRanges(linearIneqs, ranges);
  model_report::mergeQuadraticRanges(quadraticEqs, ranges);
  model_report::mergeQuadraticRanges(quadraticIneqs, ranges);
}

// Builds the short overview of sizes, objective, kinds and consistency. The stream keeps its
// default number format throughout, unlike coefficientsReport.
std::string FactoredModel::summaryReport() const {
  const FactoredModel& model = *this;
  std::ostringstream out;
  out << "  " << model.nbVariables << " variables (" << model.nbContinuous << " float, " << model.nbGeneralIntegers
      << " int, " << model.nbBinaries << " bool)\n";
  const std::uint64_t nz = model.size - model.objective.nbLinear + model.objective.nbQuadratic + 1;
  // The constraint count and the largest support come back through reference arguments, so both
  // start at 0 here.
  std::uint64_t constraints = 0;
  countConstraints(constraints);
  std::uint64_t support = 0;
  maxConstraintSupport(support);
  out << "  " << constraints << " constraints (" << nz << " nz, max supp = " << support << ")\n";
  model_report::writeObjectiveLine(out, model);
  model_report::writeKindLines(out, model);
  out << (model.domain.consistent ? "  Consistent structure\n" : "  Inconsistent structure\n");
  out << "  dual bound = " << model.domain.objectiveLowerBound;
  return out.str();
}

std::string FactoredModel::coefficientsReport() const {
  const FactoredModel& model = *this;
  std::ostringstream out;
  out << "***** Coefficients :";
  const auto [objectiveLow, objectiveHigh] = model.objective.coefficientRange();
  CoefficientRanges ranges;
  computeCoefficientRanges(ranges);
  model_report::setShortScientific(out);
  out << "\nObj bnds in [" << model.domain.objectiveLowerBound << ", " << model.domain.objectiveUpperBound << ']';
  // Without objective terms there is no coefficient magnitude to show, so the line is left out.
  // The same holds below for a model without rows, whose ranges are still the empty [inf, -inf].
  if (model.objective.nbLinear + model.objective.nbQuadratic != 0) {
    out << "\nObj coef in [" << objectiveLow << ", " << objectiveHigh << ']';
  }
  if (model_report::countRows(model) != 0) {
    out << "\nCtr coef in [" << ranges.coefficientLow << ", " << ranges.coefficientHigh << ']';
    out << "\nCtr rhs  in [" << ranges.constantLow << ", " << ranges.constantHigh << ']';
  }
  // A single unbounded variable makes the largest span inf. A model without variables keeps the
  // start values and prints inf and 0.
  double smallest = model_report::kInfinity;
  double largest = 0.0;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    const double span = model.domain.upperBounds[v] - model.domain.lowerBounds[v];
    smallest = std::min(smallest, span);
    largest = std::max(largest, span);
  }
  out << "\nVar span in [" << smallest << ", " << largest << ']';
  return out.str();
}

// Describes v on one line; v must be below nbVariables, since the domain vectors are read
// unchecked. Binary variable 7 with bounds [0, 1] starts as "x    7 b in [  0.00e+00,   1.00e+00]
// s = 1.00e+00".
std::string FactoredModel::describeVariable(std::uint64_t v) const {
  const FactoredModel& model = *this;
  std::ostringstream out;
  // A width applies to the next output only, so it is set again before each number, whereas the
  // scientific format set below lasts for the rest of this stream.
  out << 'x' << std::setw(5) << v << ' ';
  out << (isBinary(v) ? 'b' : domain.integer[v] ? 'i' : 'f');
  model_report::setShortScientific(out);
  const double lo = domain.lowerBounds[v];
  const double hi = domain.upperBounds[v];
  out << " in [" << std::setw(10) << lo << ", " << std::setw(10) << hi << ']';
  // Exact comparison, unlike the tolerance of isFixedForSummary: a variable with a tiny width
  // still shows its span here.
  if (lo != hi) {
    out << " s = " << std::setw(8) << hi - lo;
  } else {
    out << " singleton";
  }
  const std::uint64_t relationCount = model_report::occurrencesOf(model.relationOccurrences, v);
  if (relationCount != 0) out << ", " << relationCount << " rel";
  // Row occurrences are added over the four row kinds and kept apart from relation occurrences. A
  // zero total is not printed.
  const std::uint64_t rowCount = model_report::occurrencesOf(model.linearEqOccurrences, v) +
                                 model_report::occurrencesOf(model.linearIneqOccurrences, v) +
                                 model_report::occurrencesOf(model.quadraticEqOccurrences, v) +
                                 model_report::occurrencesOf(model.quadraticIneqOccurrences, v);
  if (rowCount != 0) out << ", " << rowCount << " ctr";
  if (domain.nonzero[v]) out << ", denom";
  if (v < model.impliedInteger.size() && model.impliedInteger[v]) out << ", impl int";
  return out.str();
}

// Lists every variable, the objective and all rows. describeVariable formats in its own stream, so
// its scientific format does not reach the objective bounds printed here.
std::string FactoredModel::detailedReport() const {
  const FactoredModel& model = *this;
  std::ostringstream out;
  out << "***** Variables : " << model.nbVariables;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) out << '\n' << describeVariable(v);
  out << "\n\n***** Objective : in [" << model.domain.objectiveLowerBound << ", "
      << model.domain.objectiveUpperBound << "]\n"
      << model.objective.toString();
  model_report::writeRowsSection(out, "***** Linear equalities : ", model.linearEqs, model.integralLinearEqs);
  model_report::writeRowsSection(out, "***** Linear inequalities : ", model.linearIneqs, model.integralLinearIneqs);
  model_report::writeRowsSection(out, "***** Quadratic equalities :", model.quadraticEqs, model.integralQuadraticEqs);
  model_report::writeRowsSection(out, "***** Quadratic inequalities : ", model.quadraticIneqs, model.integralQuadraticIneqs);
  return out.str();
}

// Relation kinds have different types, so the visitor is generic and runs once per kind's
// container. Each relation is put on a new line, which also separates the first one from the
// caller's header.
void FactoredModel::writeRelations(std::ostream& out) const {
  visitRelationKinds([&out](const auto& kind) {
    for (const auto& relation : kind) out << '\n' << relation.toString();
  });
}

// Returns an empty string for a model without relations; logReport then sends just a newline for
// this piece.
std::string FactoredModel::relationsReport() const {
  std::ostringstream out;
  const std::uint64_t count = countRelations();
  if (count != 0) {
    out << "\n***** Relations : " << count;
    writeRelations(out);
  }
  return out.str();
}

// Levels are cumulative: 4 gives the summary, 6 adds the coefficients, 10 adds all variables, rows
// and relations. A piece is built only once its level is reached, which matters because the
// detailed ones grow with the model.
void FactoredModel::logReport() {
  const std::int32_t V = traceLevel();
  const auto send = [this](const std::string& piece) { trace(piece + '\n'); };
  if (V > 3) send(summaryReport());
  if (V > 5) send(coefficientsReport());
  if (V > 9) {
    send(detailedReport());
    send(relationsReport());
  }
}

// Sends one table row with objective bounds, span, volume, work, time and sizes. Module calls need
// level 6 and other calls level 9.
void FactoredModel::traceDomainSummary(std::string tag, bool fromModule) {
  FactoredModel& model = *this;
  const std::int32_t V = model.traceLevel();
  // The level test stands before the loop over the variables, so a quiet run pays nothing for
  // these figures.
  if (V < (fromModule ? 6 : 9)) return;
  const FactoredDomain& domain = model.domain;
  double spanSum = 0.0;
  std::uint64_t fixed = 0;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    const double lo = domain.lowerBounds[v];
    const double hi = domain.upperBounds[v];
    const double width = hi - lo;
    // An infinite width is left out of the sum, so one half-bounded variable does not hide the
    // progress on the others: widths 2, inf and 3 add up to 5.
    if (!std::isinf(width)) spanSum += width;
    if (model_report::isFixedForSummary(lo, hi)) ++fixed;
  }
  const NlpParameters& parameters = *model.parameters;
  std::ostringstream out;
  out << '[' << tag << "] " << std::setw(14) << domain.objectiveLowerBound << std::setw(14)
      << domain.objectiveUpperBound << std::setw(14) << model.minTrackedValue() << std::setw(14) << spanSum
      << std::setw(12) << logVolume(domain.lowerBounds, domain.upperBounds) << std::setw(11)
      << parameters.workTicks + model.fbbt->ticks;
  // Fixed format with two decimals starts only at the time column. The bounds before it keep the
  // default form, and the columns after it are integers, which these flags do not affect.
  out << std::fixed << std::setprecision(2) << std::setw(8) << model_report::secondsSinceStart(parameters);
  std::uint64_t constraints = 0;
  countConstraints(constraints);
  out << std::setw(10) << model.nbVariables << std::setw(10) << constraints << std::setw(10)
      << model.size << std::setw(10) << fixed << '\n';
  model.trace(out.str());
}

}  // namespace vorlan
