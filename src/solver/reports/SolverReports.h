// The texts a solve prints about one solver: the header before the search,
// the progress and optimality-gap lines of the display, the final report
// and the list of violated expressions. BSolver's report members forward
// here.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

class BSolver;
class ConsoleLogger;

// Reads the solver's model, parameters, phases, solution and statistics;
// changes nothing but the loggers it is given.
//
// Each print function writes on `logger` and returns it. Nothing reaches a
// logger that is not active (level below messageLevel): no text, no style,
// no line end. Reading solution values needs a closed model and a solution;
// without them the solution counts as recording no objectives, the status
// text is empty, the final report stops after its first line and no
// violated expression is listed. A missing statistics container reads as
// zeros.
class SolverReports {
public:
  // `solver` must outlive this object.
  explicit SolverReports(const BSolver& solver) noexcept : solver_(solver) {}

  // The header before a search: model summary, parameters, phases,
  // objective directions, names and thresholds.
  ConsoleLogger& printSolveHeader(ConsoleLogger& logger) const;
  ConsoleLogger& printParams(ConsoleLogger& logger) const;
  ConsoleLogger& printPhases(ConsoleLogger& logger) const;
  ConsoleLogger& printObjectiveDirections(ConsoleLogger& logger) const;
  ConsoleLogger& printObjectiveThresholds(ConsoleLogger& logger) const;
  // The progress and optimality-gap lines of the display, without an end
  // of line; the "]" of the gap line falls under the one of the progress
  // line.
  ConsoleLogger& printProgress(ConsoleLogger& logger) const;
  ConsoleLogger& printGapLine(ConsoleLogger& logger) const;
  // The report after a search; its last line is left for the caller to end.
  ConsoleLogger& printFinalReport(ConsoleLogger& logger) const;
  // Up to "nbDisplayedViolatedConstraints" violated expressions of an
  // infeasible solution, with the cause of undefined values.
  ConsoleLogger& printViolatedExpressions(ConsoleLogger& logger) const;
  // "[<runningTime> sec, <nbIterations> itr]", widths 3 and 7.
  std::string progressPrefix() const;
  // The objective values, or the infeasibility, or "inconsistent", by the
  // status under "gapLimit".
  std::string statusText() const;
  // One column per displayed objective, each right-aligned in 12, joined by
  // " | ", followed by " | ..." when some objective is not displayed.
  std::string objectiveNamesText() const;
  std::string objectiveValuesText() const;
  std::string objectiveBoundsText() const;
  std::string gapsText() const;
  // "0%", "< 0.01%", "> 100%" or the percentage with two decimals.
  std::string gapText(std::uint32_t position) const;
  bool anyObjectiveNamed() const;
  // The expression has a name made of characters below 128 only.
  bool hasPrintableName(std::uint32_t expression) const;
  // The objective at `position` of a closed model has a threshold that can
  // be reached (not the infinity of its direction).
  bool hasIntThreshold(std::uint32_t position) const;
  bool hasDoubleThreshold(std::uint32_t position) const;

private:
  const BSolver& solver_;
};

}  // namespace vorlan
