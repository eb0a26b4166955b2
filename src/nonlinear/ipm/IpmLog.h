// The texts of the interior-point log: the run header, the two pieces of an
// iteration line, and the statistics block with the derivative-check
// report. Each builder formats into a fresh string stream with the stream's
// default settings (six significant digits, right alignment in the fixed
// column widths) and returns one text for one trace call; the engine calls
// them only while its log is on.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

class IpmAbstractHessian;
class IpmPresolvedModel;
class IpmSolveMethod;
struct IpmProgress;
struct IpmStatistics;
struct SparseTripletMatrix;

// Widths of the iteration column and of every other column.
inline constexpr int kIpmLogIterationWidth = 10;
inline constexpr int kIpmLogColumnWidth = 16;

// The largest number of stored entries in one row divided by the number of
// columns, and in one column divided by the number of rows. Repeated
// positions count separately; entries outside the dimensions are ignored.
// A matrix without columns (rows) has row (column) density 0.
struct IpmJacobianDensities {
  double row = 0.0;
  double column = 0.0;
};
IpmJacobianDensities jacobianDensities(const SparseTripletMatrix& jacobian);

// Header line 1: "<n> vars (<n_L> lb and <n_U> ub), <m_E> equalities and
// <m_I> inequalities".
std::string ipmSizesText(const IpmPresolvedModel& model);
// Header line 2: "Hessian <h> nz and Jacobian <j> nz".
std::string ipmNonZerosText(std::int64_t hessianNonZeros, std::uint64_t jacobianNonZeros);
// Header lines 3 and 4.
std::string ipmRowDensityText(double density);
std::string ipmColumnDensityText(double density);
// Header line 5: "Model is convex: " and 1 or 0.
std::string ipmConvexityText(bool convex);
// Header line 6: the column titles, the method's two last.
std::string ipmColumnTitlesText(const IpmSolveMethod& method);

// The first piece of an iteration line: the iteration count, the objective,
// the best lower bound, the gap in percent, stationarity, infeasibility and
// complementarity; no line break.
std::string ipmIterationStartText(const IpmProgress& progress, double objective);
// The second piece: the step's residual and the method's two values; no
// line break.
std::string ipmIterationEndText(double residual, const IpmSolveMethod& method);

// The statistics block: a blank line, "Stats:", the three failure counters
// and, when the derivative check ran (skipDerivativeCheck 0), its six
// largest differences with six decimals.
std::string ipmStatisticsText(const IpmStatistics& statistics, std::int32_t skipDerivativeCheck);

// How many texts the builders above have made on this thread; a test hook
// for the rule that nothing is formatted while the log is off.
std::uint64_t ipmLogTextsBuilt() noexcept;

}  // namespace vorlan
