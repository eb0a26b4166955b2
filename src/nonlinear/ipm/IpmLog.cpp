/*
 * Builds the text of the interior-point log, from the run header through the iteration lines to
 * the closing statistics. The text builders take their stream from one helper, which also advances
 * a per-thread counter, so formatting work can be observed from outside. An iteration line is made
 * in two pieces whose columns must together follow the order of the title line. The density
 * computation stands apart: it produces numbers that the row and column density builders can
 * print.
 */
#include "nonlinear/ipm/IpmLog.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <vector>

#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

namespace {

// Thread-local, so concurrent solves neither race on the counter nor disturb each other's counts.
// Nothing here sets it back to zero, so a reader has to compare the values before and after.
thread_local std::uint64_t textsBuilt = 0;

// A fresh stream per text, counted.
std::ostringstream newText() {
  // A new stream per text also keeps width, precision and other format state from leaking between
  // texts. A builder that makes its own stream would escape the count.
  ++textsBuilt;
  return std::ostringstream();
}

// "%f" of the value.
std::string sixDecimals(double value) {
  // The longest finite double in this format needs 309 digits before the point, plus a sign, the
  // point and six decimals: 317 characters and the terminator, which fits.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

}  // namespace

std::uint64_t ipmLogTextsBuilt() noexcept { return textsBuilt; }

IpmJacobianDensities jacobianDensities(const SparseTripletMatrix& jacobian) {
  // Negative dimensions are clamped to 0 first, because converting them to an unsigned size below
  // would request an enormous vector.
  const std::int64_t nbRows = std::max<std::int64_t>(jacobian.nbRows, 0);
  const std::int64_t nbCols = std::max<std::int64_t>(jacobian.nbCols, 0);
  std::vector<std::uint64_t> perRow(static_cast<std::size_t>(nbRows), 0);
  std::vector<std::uint64_t> perCol(static_cast<std::size_t>(nbCols), 0);
  for (std::size_t k = 0; k < jacobian.entryCount(); ++k) {
    const std::int64_t i = jacobian.rows[k];
    const std::int64_t j = jacobian.cols[k];
    if (i >= 0 && i < nbRows) ++perRow[static_cast<std::size_t>(i)];
    if (j >= 0 && j < nbCols) ++perCol[static_cast<std::size_t>(j)];
  }
  // For 2 rows, 3 columns and entries (0,0), (0,2), (1,2), the row counts are {2, 1} and the
  // column counts {1, 0, 2}, so row = 2/3 and column = 2/2 = 1. Repeated positions can push a
  // density above 1. The emptiness tests also keep the end iterator of an empty vector from being
  // dereferenced.
  IpmJacobianDensities d;
  // Without columns (rows) there is no density to speak of: 0, not the
  // infinity or NaN of a division by zero.
  if (nbCols > 0 && !perRow.empty())
    d.row = static_cast<double>(*std::max_element(perRow.begin(), perRow.end())) / static_cast<double>(nbCols);
  if (nbRows > 0 && !perCol.empty())
    d.column = static_cast<double>(*std::max_element(perCol.begin(), perCol.end())) / static_cast<double>(nbRows);
  return d;
}

std::string ipmSizesText(const IpmPresolvedModel& model) {
  std::ostringstream out = newText();
  out << model.nbVariables() << " vars " << "(" << model.nbLowerBounded() << " lb and " << model.nbUpperBounded()
      << " ub), " << model.nbEqualities() << " equalities and " << model.nbInequalities() << " inequalities\n";
  return out.str();
}

std::string ipmNonZerosText(std::int64_t hessianNonZeros, std::uint64_t jacobianNonZeros) {
  std::ostringstream out = newText();
  out << "Hessian " << hessianNonZeros << " nz and Jacobian " << jacobianNonZeros << " nz\n";
  return out.str();
}

std::string ipmRowDensityText(double density) {
  std::ostringstream out = newText();
  out << "Max jacobian row density " << density << "\n";
  return out.str();
}

std::string ipmColumnDensityText(double density) {
  std::ostringstream out = newText();
  out << "Max jacobian col density " << density << "\n";
  return out.str();
}

std::string ipmConvexityText(bool convex) {
  std::ostringstream out = newText();
  out << "Model is convex: " << convex << "\n";
  return out.str();
}

std::string ipmColumnTitlesText(const IpmSolveMethod& method) {
  std::ostringstream out = newText();
  // A width applies to the next insertion only, so it is set again before each title. It is a
  // minimum: a longer title is not cut but shifts the columns after it.
  out << std::setw(kIpmLogIterationWidth) << "iter";
  for (const char* title : {"obj", "best lb", "gap (%)", "||grad L||", "||c||", "||xz||_1/N", "||Ax-b||_rel"})
    out << std::setw(kIpmLogColumnWidth) << title;
  out << std::setw(kIpmLogColumnWidth) << method.firstColumnTitle();
  out << std::setw(kIpmLogColumnWidth) << method.secondColumnTitle() << "\n";
  return out.str();
}

std::string ipmIterationStartText(const IpmProgress& progress, double objective) {
  std::ostringstream out = newText();
  out << std::setw(kIpmLogIterationWidth) << progress.iterations;
  // These six values stand under the titles from "obj" to "||xz||_1/N", so a change of order here
  // needs the same change in the titles. The gap is stored as a fraction: 0.05 is shown as 5.
  for (double value : {objective, progress.bestLowerBound, 100.0 * progress.gap, progress.stationarity,
                       progress.infeasibility, progress.complementarity})
    out << std::setw(kIpmLogColumnWidth) << value;
  return out.str();
}

std::string ipmIterationEndText(double residual, const IpmSolveMethod& method) {
  std::ostringstream out = newText();
  // Continues the line under "||Ax-b||_rel", followed by the method's own two columns, in the
  // order their titles were written.
  out << std::setw(kIpmLogColumnWidth) << residual;
  out << std::setw(kIpmLogColumnWidth) << method.firstColumnValue();
  out << std::setw(kIpmLogColumnWidth) << method.secondColumnValue();
  return out.str();
}

std::string ipmStatisticsText(const IpmStatistics& statistics, std::int32_t skipDerivativeCheck) {
  std::ostringstream out = newText();
  out << "\nStats:" << "\n";
  out << "   factorizationFails: " << statistics.factorizationFails << "\n";
  out << "   backsolveFails    : " << statistics.backsolveFails << "\n";
  out << "   relativeErrorFails: " << statistics.relativeErrorFails << "\n";
  // The flag is inverted: 0 means the check was on. Otherwise the block ends after the three
  // counters.
  if (skipDerivativeCheck == 0) {
    // Fixed notation differs from the stream's default: 1234567.5 appears as 1234567.500000 rather
    // than 1.23457e+06, and a difference of 1e-7 appears as 0.000000.
    out << "   maxGradientFiniteDiffDifference: " << sixDecimals(statistics.maxGradientFiniteDiffDifference) << "\n";
    out << "   maxNorm1GradientFiniteDiffDifference: "
        << sixDecimals(statistics.maxNorm1GradientFiniteDiffDifference) << "\n";
    out << "   maxJacobianFiniteDiffDifference: " << sixDecimals(statistics.maxJacobianFiniteDiffDifference) << "\n";
    out << "   maxNorm1JacobianFiniteDiffDifference: "
        << sixDecimals(statistics.maxNorm1JacobianFiniteDiffDifference) << "\n";
    out << "   maxHessianFiniteDiffDifference: " << sixDecimals(statistics.maxHessianFiniteDiffDifference) << "\n";
    out << "   maxNorm1HessianFiniteDiffDifference: " << sixDecimals(statistics.maxNorm1HessianFiniteDiffDifference)
        << "\n";
  }
  return out.str();
}

}  // namespace vorlan
