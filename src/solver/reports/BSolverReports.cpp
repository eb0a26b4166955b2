// BSolver's report members: each forwards to SolverReports over this solver.
#include "solver/BSolver.h"

#include <cstdint>
#include <string>

#include "solver/reports/SolverReports.h"

namespace vorlan {

// The SolverReports is a temporary built for this one call and destroyed when the return statement
// ends, so no state carries over from one report to the next. The returned reference must
// therefore refer to something that outlives it, as the caller's `logger` does.
ConsoleLogger& BSolver::printSolveHeader(ConsoleLogger& logger) const {
  return SolverReports(*this).printSolveHeader(logger);
}

ConsoleLogger& BSolver::printParams(ConsoleLogger& logger) const {
  return SolverReports(*this).printParams(logger);
}

ConsoleLogger& BSolver::printPhases(ConsoleLogger& logger) const {
  return SolverReports(*this).printPhases(logger);
}

ConsoleLogger& BSolver::printObjectiveDirections(ConsoleLogger& logger) const {
  return SolverReports(*this).printObjectiveDirections(logger);
}

ConsoleLogger& BSolver::printObjectiveThresholds(ConsoleLogger& logger) const {
  return SolverReports(*this).printObjectiveThresholds(logger);
}

// Being const, this member gives SolverReports only a const reference to the solver, so it can be
// called wherever a const BSolver is at hand.
ConsoleLogger& BSolver::printProgress(ConsoleLogger& logger) const {
  return SolverReports(*this).printProgress(logger);
}

ConsoleLogger& BSolver::printGapLine(ConsoleLogger& logger) const {
  return SolverReports(*this).printGapLine(logger);
}

ConsoleLogger& BSolver::printFinalReport(ConsoleLogger& logger) const {
  return SolverReports(*this).printFinalReport(logger);
}

ConsoleLogger& BSolver::printViolatedExpressions(ConsoleLogger& logger) const {
  return SolverReports(*this).printViolatedExpressions(logger);
}

// The text is returned by value, so it stays valid after the temporary that built it is gone; the
// other text members below rely on the same.
std::string BSolver::progressPrefix() const {
  return SolverReports(*this).progressPrefix();
}

std::string BSolver::statusText() const {
  return SolverReports(*this).statusText();
}

std::string BSolver::objectiveNamesText() const {
  return SolverReports(*this).objectiveNamesText();
}

std::string BSolver::objectiveValuesText() const {
  return SolverReports(*this).objectiveValuesText();
}

std::string BSolver::objectiveBoundsText() const {
  return SolverReports(*this).objectiveBoundsText();
}

std::string BSolver::gapsText() const {
  return SolverReports(*this).gapsText();
}

// `position` is passed on as given, with no range check at this level.
std::string BSolver::gapText(std::uint32_t position) const {
  return SolverReports(*this).gapText(position);
}

bool BSolver::anyObjectiveNamed() const {
  return SolverReports(*this).anyObjectiveNamed();
}

// The argument here is an expression number, while gapText and the threshold queries take a
// position; the two share a type, so the compiler will not catch a mix-up.
bool BSolver::hasPrintableName(std::uint32_t expression) const {
  return SolverReports(*this).hasPrintableName(expression);
}

bool BSolver::hasIntThreshold(std::uint32_t position) const {
  return SolverReports(*this).hasIntThreshold(position);
}

bool BSolver::hasDoubleThreshold(std::uint32_t position) const {
  return SolverReports(*this).hasDoubleThreshold(position);
}

}  // namespace vorlan
