// The texts a solve prints: the header before the search (model summary,
// parameters, phases, objectives), the progress and optimality-gap lines of
// the display, the final report and the list of violated expressions.
//
// Users compare these texts between runs, so every width, precision and
// separator is fixed here. Each print function returns at once when the
// logger is not active: a silent logger must receive neither text nor
// styles nor line ends, and nothing is formatted for it.
#include "solver/reports/SolverReports.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "solver/attributes/BAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

// The largest value of each limit's type stands for no limit: printParams prints a number only
// when the limit is strictly below it.
constexpr std::int32_t kNoTimeLimit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNoIterationLimit = std::numeric_limits<std::int64_t>::max();
using numeric_constants::kInfinity;
// The thresholdKind result under which hasDoubleThreshold reads the stored double; with another
// kind the threshold counts as unset.
constexpr std::uint8_t kDoubleThresholdKind = 3;

// Minimum width of an objective column. The alignment does not cut longer entries, so names are
// shortened beforehand to fit.
constexpr std::size_t kColumnWidth = 12;
constexpr std::size_t kShortenedNameLength = 10;  // names longer than a column keep this many characters
constexpr std::int32_t kExpressionBudget = 100;
constexpr std::int32_t kMoveDetailVerbosity = 10;
constexpr std::int32_t kAllParamsVerbosity = 20;
// Magnitudes strictly below this print as "0": 5e-13 and -5e-13 do, 2e-12 keeps its digits.
constexpr double kZeroValue = 1e-12;

// Lines of the parameter block after the limits: label and parameter.
struct ParamItem {
  const char* label;
  std::string_view parameter;
};
// Table order is print order. Keep the size equal to the number of rows: with a larger size the
// spare entries would be value-initialised and leave a null label to print.
constexpr std::array<ParamItem, 10> kParamItems = {{
    {"nb threads", param::nbThreads.name()},
    {"nb displayed objectives", param::nbDisplayedObjectives.name()},
    {"nb displayed violated constraints", param::nbDisplayedViolatedConstraints.name()},
    {"warning level", param::warningLevel.name()},
    {"seed", param::seed.name()},
    {"annealing level", param::annealingLevel.name()},
    {"time between displays", param::timeBetweenDisplays.name()},
    {"time between ticks", param::timeBetweenTicks.name()},
    {"iterations between ticks", param::iterationBetweenTicks.name()},
    {"log file", param::logFile.name()},
}};

bool isActive(const ConsoleLogger& log) { return log.level >= log.messageLevel; }

// "<title>:" with the title in bold underline, as the header's blocks open.
void heading(ConsoleLogger& log, const char* title) {
  // The style is reset before the colon, so neither the colon nor the text after it is bold or
  // underlined.
  log.boldUnderline().print(title).resetStyle().print(":");
}

// Number texts through a classic-locale stream, so that no host locale
// changes the decimal point or groups digits.
std::ostringstream numberStream() {
  // A new stream for each number, so that the fixed format, precision and width set for one never
  // carry over to the next.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

// The default floating format: six significant digits, the shorter of
// fixed and scientific.
std::string doubleText(double x) {
  std::ostringstream out = numberStream();
  out << x;
  return out.str();
}

// Pads on the left with blanks up to `width`; 0 means no padding, and a longer number is written
// whole.
std::string fixedText(double x, int decimals, int width = 0) {
  std::ostringstream out = numberStream();
  out << std::fixed << std::setprecision(decimals) << std::setw(width) << x;
  return out.str();
}

std::string rightAligned(const std::string& text, std::size_t width) {
  // The size test guards an unsigned subtraction: for a text longer than the width it would wrap
  // to a huge count of blanks.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string rightAligned(std::int64_t value, std::size_t width) { return rightAligned(std::to_string(value), width); }

// Values and bounds: noise around zero is shown as 0.
std::string objectiveNumberText(double x) {
  // -0.0 compares equal to 0 and so loses its sign. A NaN fails both tests and goes on to
  // doubleText.
  return x == 0 || std::fabs(x) < kZeroValue ? std::string("0") : doubleText(x);
}

// Entries for the first `shown` objectives, right-aligned and separated by
// " | ", then " | ..." when the model has another count of objectives.
std::string objectiveColumns(std::uint32_t shown, std::uint32_t total,
                             const std::function<std::string(std::uint32_t)>& entry) {
  // With shown = 2 and total = 3 the text is two padded entries, then " | ...". With shown = 0
  // `entry` is never called: the text is empty for a model without objectives and " | ..." for
  // another.
  std::string text;
  for (std::uint32_t i = 0; i < shown; ++i) {
    if (i > 0) text += " | ";
    text += rightAligned(entry(i), kColumnWidth);
  }
  if (shown != total) text += " | ...";
  return text;
}

std::uint32_t modelObjectiveCount(const BModel& model) {
  return static_cast<std::uint32_t>(model.objectives().size());
}

// " " for fewer than two objectives, "s" otherwise: the labels of the
// objective lines keep one width either way.
const char* pluralSuffix(const BModel& model) { return model.objectives().size() < 2 ? " " : "s"; }

bool isNumeric(ExprType type) { return type == ExprType::Bool || type == ExprType::Int || type == ExprType::Double; }

// Modified advanced parameters, under their heading; nothing when none.
void printModifiedAdvancedParams(const BParameters& params, ConsoleLogger& log) {
  std::vector<std::string> names;
  params.getNames(names);
  bool opened = false;
  for (const std::string& name : names) {
    // An empty category marks a public parameter, which does not belong in this block even when it
    // is set.
    if (!params.isSet(name) || params.getCategory(name).empty()) continue;
    // Whether a parameter qualifies is known only inside the loop, so the heading waits for the
    // first one that does.
    if (!opened) {
      log.endLine();
      heading(log, "Advanced params");
      log.endLine();
      opened = true;
    }
    log.print("  ").print(name).print(" = ").print(params.valueToString(name));
    log.endLine();
  }
}

// Every parameter, grouped by category in byte order of the category name
// (public parameters first), those set by the user marked "M".
void printAllParams(const BParameters& params, ConsoleLogger& log) {
  std::vector<std::string> names;
  params.getNames(names);
  // The empty category sorts before the others, which puts the public parameters first. Within a
  // category the names keep the order getNames gave them.
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& name : names) groups[params.getCategory(name)].push_back(name);
  log.endLine();
  heading(log, "Advanced params");
  log.endLine();
  bool first = true;
  for (const auto& [group, members] : groups) {
    if (!first) log.endLine();
    first = false;
    if (!group.empty()) {
      std::string title = group;
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
      // The group is not empty here, so title[0] exists.
      title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
      log.print("  ").bold().print(title).resetStyle();
      log.endLine();
    }
    for (const std::string& name : members) {
      // Both markers are six characters wide, so the names line up whether or not a parameter is
      // set.
      log.bold().print(params.isSet(name) ? "    M " : "      ").resetStyle();
      log.print(name).print(" = ").print(params.valueToString(name));
      log.endLine();
    }
  }
}

// The solution when its values can be read: a closed model and a solution.
BSolution* readableSolution(const BSolver& solver) {
  // Callers must test the result for null, or work from a column count that is 0 without a
  // solution, as the objective texts do.
  return solver.model().closed() ? solver.solution() : nullptr;
}

std::uint32_t displayedObjectiveCount(const BSolver& solver) {
  // A negative parameter is raised to 0 before the cast; converted directly, -1 would become
  // 4294967295 and lift the limit on the columns.
  return static_cast<std::uint32_t>(std::max(0, solver.parameters().get(param::nbDisplayedObjectives)));
}

// Objectives the solution reports (the leading ones of a running phase).
std::uint32_t recordedObjectiveCount(const BSolver& solver) {
  const BSolution* solution = readableSolution(solver);
  if (solution == nullptr) return 0;
  // The minimum keeps each position valid as an index into the model's objectives. The 0 returned
  // above lets the entry functions of the value and bound texts use the solution without a null
  // test, since objectiveColumns then never calls them.
  return std::min(solution->objectiveCount(), modelObjectiveCount(solver.model()));
}

// Columns of the solution's objectives: names, values, bounds, gaps.
std::uint32_t shownSolutionObjectives(const BSolver& solver) {
  // With 3 to display, 5 in the model and 2 recorded, this gives 2, and objectiveColumns adds " |
  // ..." because 2 differs from 5.
  return std::min(displayedObjectiveCount(solver), recordedObjectiveCount(solver));
}

// Columns of the model's objectives: directions, thresholds.
std::uint32_t shownModelObjectives(const BSolver& solver) {
  // Does not look at the solution, so these lines can be printed before there is one.
  return std::min(displayedObjectiveCount(solver), modelObjectiveCount(solver.model()));
}

std::int32_t statisticInt(const BSolver& solver, const char* name) {
  const BAttributes* statistics = solver.statistics();
  return statistics != nullptr ? statistics->getInt(name) : 0;
}

std::int64_t statisticLlong(const BSolver& solver, const char* name) {
  const BAttributes* statistics = solver.statistics();
  return statistics != nullptr ? statistics->getLlong(name) : 0;
}

double statisticDouble(const BSolver& solver, const char* name) {
  const BAttributes* statistics = solver.statistics();
  return statistics != nullptr ? statistics->getDouble(name) : 0.0;
}

SolutionStatus statusOf(const BSolver& solver, BSolution& solution) {
  return solution.comparator().status(solver.parameters().get(param::gapLimit));
}

std::int32_t infeasibilityOf(BSolution& solution) {
  // The status is ensured before the read, so callers need not have asked for it.
  solution.ensureStatus();
  return solution.infeasibility();
}

// "inf = 12.5%, " or "inf < 0.1%, ": small shares are not worth digits.
std::string movePercentText(const char* label, double percent) {
  // Strictly above 0.1: exactly 0.1, like 0, takes the "<" form. Width 5 has room for 100.0, so
  // 12.5 is printed with one blank before it. Both forms end in ", " because another field
  // follows.
  if (percent > 0.1) return std::string(label) + " = " + fixedText(percent, 1, 5) + "%, ";
  return std::string(label) + " < 0.1%, ";
}

}  // namespace

ConsoleLogger& SolverReports::printSolveHeader(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  const BModel& m = solver_.model();
  m.printSummary(log);
  log.endLine();
  printParams(log);
  // For an empty list printPhases would write "(no phases)"; the header leaves the whole block out
  // instead.
  if (solver_.nbPhases() > 0) {
    printPhases(log);
    log.endLine();
  }
  printObjectiveDirections(log);
  log.endLine();
  if (anyObjectiveNamed()) {
    // "name" and five blanks are as long as "direction" and "threshold", nine characters, so the
    // closing brackets of the three lines fall in one column.
    log.print("[objective name").print(pluralSuffix(m)).print("     ]: ").print(objectiveNamesText());
    log.endLine();
  }
  // The lines above are printed for an open model too; types and thresholds are examined only once
  // it is closed.
  if (!m.closed()) return log;
  const std::uint32_t shown = shownSolutionObjectives(solver_);  // at most the model's count
  for (std::uint32_t i = 0; i < shown; ++i) {
    const ExprType type = m.type(m.objectives()[i]);
    const bool integral = type == ExprType::Bool || type == ExprType::Int;
    // The objective's type selects the threshold test, and other types count as having none. One
    // hit is enough, since the line lists the displayed objectives together; hence the break.
    if ((integral && hasIntThreshold(i)) || (type == ExprType::Double && hasDoubleThreshold(i))) {
      printObjectiveThresholds(log);
      log.endLine();
      break;
    }
  }
  return log;
}

ConsoleLogger& SolverReports::printParams(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  const BParameters& p = solver_.parameters();
  heading(log, "Param");
  if (log.level >= 2) log.endLine();  // below 2 the limits follow on the same line
  const std::int32_t timeLimit = solver_.effectiveTimeLimit();
  if (timeLimit < kNoTimeLimit) {
    log.print("  time limit = ").print(timeLimit).print(" sec").print(", ");
  } else {
    log.print("  no time limit, ");
  }
  const std::int64_t iterationLimit = solver_.effectiveIterationLimit();
  if (iterationLimit < kNoIterationLimit) {
    log.print("iteration limit = ").print(iterationLimit);
  } else {
    log.print("no iteration limit");
  }
  // Shown only when set, and not included in the item count below, so it can make the first line
  // longer without moving the later breaks.
  if (p.isSet(param::gapLimit)) log.print(", gap limit = ").print(doubleText(p.get(param::gapLimit)));

  // Three items a line; the first line already holds the limits, so the
  // count starts at 2.
  const bool quiet = p.get(param::verbosity) <= 1;
  // Eight blanks equal "Param:" plus the two blanks before the first limit, so when the limits
  // share the heading's line the next lines start right under them.
  const char* indent = log.level < 2 ? "        " : "  ";
  std::int32_t count = 2;
  for (const ParamItem& item : kParamItems) {
    const std::string parameter(item.parameter);
    if (quiet && !p.isSet(parameter)) continue;
    const std::string value = p.valueToString(parameter);
    // An empty log file name has nothing to show, even when the parameter was set.
    if (item.parameter == param::logFile.name() && value.empty()) continue;
    // The first printed item finds 2 and stays on the line of the limits; the second finds 3 and
    // opens a new line, as does the one that finds 6. Skipped items do not advance the count, so a
    // quiet run still fills its lines.
    if (count % 3 != 0) {
      log.print(", ");
    } else {
      log.endLine();
      log.print(indent);
    }
    log.print(item.label).print(" = ").print(value);
    ++count;
  }
  // Ends the last item line. The blocks below start with a line end of their own, which leaves a
  // blank line before their heading.
  log.endLine();
  if (p.get(param::verbosity) < kAllParamsVerbosity) {
    printModifiedAdvancedParams(p, log);
  } else {
    printAllParams(p, log);
  }
  log.endLine();
  return log;
}

ConsoleLogger& SolverReports::printPhases(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  heading(log, "Phases");
  log.endLine();
  if (solver_.nbPhases() == 0) {
    log.print("  (no phases)");
    log.endLine();
  }
  for (std::int32_t i = 0; i < solver_.nbPhases(); ++i) {
    const BPhase& phase = solver_.phase(i);
    log.print("  Phase ").print(phase.index()).print(": ");
    phase.print(log);
    log.endLine();
  }
  return log;
}

ConsoleLogger& SolverReports::printObjectiveDirections(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  const BModel& m = solver_.model();
  const std::uint32_t shown = shownModelObjectives(solver_);
  const std::string columns = objectiveColumns(shown, modelObjectiveCount(m), [&](std::uint32_t i) {
    // Four blanks and eight letters fill the 12-character column exactly, so the alignment adds
    // nothing.
    return std::string(m.objectiveDirection(i) == ObjectiveDirection::Maximize ? "    maximize" : "    minimize");
  });
  return log.print("[objective direction").print(pluralSuffix(m)).print("]: ").print(columns);
}

ConsoleLogger& SolverReports::printObjectiveThresholds(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  const BModel& m = solver_.model();
  const std::uint32_t shown = shownModelObjectives(solver_);
  const std::string columns = objectiveColumns(shown, modelObjectiveCount(m), [&](std::uint32_t i) {
    const ExprType type = m.type(m.objectives()[i]);
    if ((type == ExprType::Bool || type == ExprType::Int) && hasIntThreshold(i)) {
      // Goes through doubleText and so keeps six significant digits: 1234567 appears as
      // 1.23457e+06.
      return doubleText(static_cast<double>(m.intObjectiveThreshold(i)));
    }
    // Without a stored double the model answers the infinity of the
    // objective's direction.
    if (type == ExprType::Double && hasDoubleThreshold(i)) return doubleText(m.doubleObjectiveThreshold(i));
    // The explicit std::string is needed: the lambda declares no return type, so its returns must
    // agree on one.
    return std::string("--");
  });
  return log.print("[objective threshold").print(pluralSuffix(m)).print("]: ").print(columns);
}

ConsoleLogger& SolverReports::printProgress(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  // Built whole and written with one print, so that the line reaches every
  // target as one piece.
  std::string text = progressPrefix() + ": " + statusText();
  // Without statistics the counters read 0 and both shares take the "< 0.1%" form.
  if (solver_.parameters().get(param::verbosity) >= kMoveDetailVerbosity) {
    text += " || mov = " + rightAligned(statisticLlong(solver_, "nbMoves"), 7) + ", ";
    text += movePercentText("inf", statisticDouble(solver_, "percentInfeasibleMoves"));
    text += movePercentText("acc", statisticDouble(solver_, "percentAcceptedMoves"));
    text += "imp = " + rightAligned(statisticLlong(solver_, "nbImprovingMoves"), 6);
  }
  return log.print(text);
}

ConsoleLogger& SolverReports::printGapLine(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  // Padded to the prefix's length less "[ " and "]", so that both lines
  // close their bracket in the same column.
  const std::size_t width = progressPrefix().size() - 3;
  // The prefix has at least 22 characters, so the width is at least 19 and the subtraction cannot
  // wrap. "optimality gap" (14) then gets five blanks and "optimality gaps" (15) four. The
  // brackets meet only if the statistics have not widened the prefix between the two lines.
  std::string label = modelObjectiveCount(solver_.model()) <= 1 ? "optimality gap" : "optimality gaps";
  if (label.size() < width) label.append(width - label.size(), ' ');
  return log.print("[ ").print(label).print("]: ").print(gapsText());
}

ConsoleLogger& SolverReports::printFinalReport(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  log.print(statisticLlong(solver_, "nbIterations")).print(" iterations performed in ");
  log.print(statisticInt(solver_, "runningTime")).print(" seconds");
  log.endLine();
  log.endLine();
  BSolution* solution = readableSolution(solver_);
  if (solution == nullptr) return log;
  log.bold();
  switch (statusOf(solver_, *solution)) {
    case SolutionStatus::Inconsistent: log.red().print("Inconsistent model."); break;
    case SolutionStatus::Infeasible: log.yellow().print("Infeasible solution: "); break;
    case SolutionStatus::Feasible: log.green().print("Feasible solution: "); break;
    case SolutionStatus::Optimal: log.cyan().print("Optimal solution: "); break;
  }
  // Reset before the returns below, so that bold and colour do not run on into what the caller
  // prints next.
  log.resetStyle();
  // A non-zero infeasibility in the dual bounds stands for a proved inconsistency, so the values,
  // gaps and bounds are left out.
  if (solution->dualBounds().infeasibility() != 0) return log;
  log.endLine();
  if (infeasibilityOf(*solution) != 0) {
    log.print(statusText());
    log.endLine();
    return log;
  }
  if (anyObjectiveNamed()) {
    // The labels of the four rows have the same length, so the columns of one objective stand
    // under each other.
    log.print("  names  = ").print(objectiveNamesText());
    log.endLine();
  }
  log.print("  obj    = ").print(statusText());
  log.endLine();
  log.print("  gap    = ").print(gapsText());
  log.endLine();
  return log.print("  bounds = ").print(objectiveBoundsText());
}

ConsoleLogger& SolverReports::printViolatedExpressions(ConsoleLogger& log) const {
  if (!isActive(log)) return log;
  const std::int32_t limit = solver_.parameters().get(param::nbDisplayedViolatedConstraints);
  BSolution* solution = readableSolution(solver_);
  // The order of the tests matters: the solution is dereferenced only after the null test. A limit
  // of 0 or less turns the list off.
  if (limit <= 0 || solution == nullptr || infeasibilityOf(*solution) == 0) return log;
  const BModel& m = solver_.model();
  log.endLine();
  heading(log, "Main violated expressions");
  log.endLine();
  UndefinedCauseFinder causes(*solution);
  std::int32_t listed = 0;
  // Goes through the expressions by index and stops at the limit, so the entries are the first
  // ones found, not ranked by how far they are violated.
  for (std::uint32_t e = 0; e < m.expressionCount() && listed < limit; ++e) {
    // Values inside functions depend on an argument: they have none here.
    if (m.isArgumentDependent(e) || !solution->isViolated(e)) continue;
    // A violated expression without the constraint flag is labelled as an objective.
    const bool constraint = (m.flags(e) & exprflags::kConstraint) != 0;
    log.print("  ").print(constraint ? "constraint " : "objective ").print(m.expressionToString(e, kExpressionBudget));
    if (solution->isUndefined(e)) {
      log.print(" is ").print(isNumeric(m.type(e)) ? "NaN" : "undefined");
      const std::int64_t cause = causes.find(e);
      // A negative result, or the expression itself, adds no cause line. The sign is tested before
      // the cast below, which would turn -1 into a huge index.
      if (cause >= 0 && cause != e) {
        log.endLine();
        const auto causeIndex = static_cast<std::uint32_t>(cause);
        log.print("  ... because of ").print(m.expressionToString(causeIndex, kExpressionBudget));
      }
    }
    log.endLine();
    // Counts expressions, not lines: with the cause lines the list can take up to twice `limit`
    // lines.
    ++listed;
  }
  if (listed == limit) {
    log.print("  ...");
    log.endLine();
  }
  return log;
}

std::string SolverReports::progressPrefix() const {
  // Numbers wider than their field lengthen the text instead of being cut: 1000 seconds gives 23
  // characters instead of 22.
  return "[" + rightAligned(statisticInt(solver_, "runningTime"), 3) + " sec, " +
         rightAligned(statisticLlong(solver_, "nbIterations"), 7) + " itr]";
}

std::string SolverReports::statusText() const {
  BSolution* solution = readableSolution(solver_);
  if (solution == nullptr) return std::string();
  // Feasible and optimal solutions read alike here; the coloured title of the final report tells
  // them apart.
  switch (statusOf(solver_, *solution)) {
    case SolutionStatus::Feasible:
    case SolutionStatus::Optimal: return objectiveValuesText();
    case SolutionStatus::Infeasible:
      return "No feasible solution found (infeas = " + std::to_string(infeasibilityOf(*solution)) + ")";
    case SolutionStatus::Inconsistent: return "inconsistent";
  }
  return std::string();
}

std::string SolverReports::objectiveNamesText() const {
  const BModel& m = solver_.model();
  return objectiveColumns(shownSolutionObjectives(solver_), modelObjectiveCount(m), [&](std::uint32_t i) {
    const std::uint32_t e = m.objectives()[i];
    if (!hasPrintableName(e)) return std::string("--");
    const std::string& name = m.name(e);
    // A name of 12 characters is kept whole; one of 13 becomes 10 plus "..", again 12. Sizes and
    // cuts count bytes, which equal characters here because hasPrintableName admits only values
    // below 128.
    return name.size() > kColumnWidth ? name.substr(0, kShortenedNameLength) + ".." : name;
  });
}

std::string SolverReports::objectiveValuesText() const {
  const BModel& m = solver_.model();
  BSolution* solution = readableSolution(solver_);
  return objectiveColumns(shownSolutionObjectives(solver_), modelObjectiveCount(m), [&](std::uint32_t i) {
    // An integer objective's undefined value converts to NaN.
    return objectiveNumberText(solution->doubleValue(m.objectives()[i]));
  });
}

std::string SolverReports::objectiveBoundsText() const {
  BSolution* solution = readableSolution(solver_);
  return objectiveColumns(shownSolutionObjectives(solver_), modelObjectiveCount(solver_.model()), [&](std::uint32_t i) {
    // The comparator takes the objective's position, whereas doubleValue in the text above takes
    // its expression index.
    return objectiveNumberText(solution->comparator().boundValue(i));
  });
}

std::string SolverReports::gapsText() const {
  return objectiveColumns(shownSolutionObjectives(solver_), modelObjectiveCount(solver_.model()),
                          [&](std::uint32_t i) { return gapText(i); });
}

std::string SolverReports::gapText(std::uint32_t position) const {
  BSolution* solution = readableSolution(solver_);
  if (solution == nullptr) return std::string();
  const double gap = solution->comparator().gap(position);
  // The gap is a fraction and the tests build on each other: 0.00005 gives "< 0.01%", 0.1234 gives
  // "12.34%", and exactly 1 falls through to "100.00%".
  if (gap <= 1e-8) return "0%";
  if (gap < 1e-4) return "< 0.01%";
  if (gap > 1) return "> 100%";
  return fixedText(100 * gap, 2) + "%";
}

bool SolverReports::anyObjectiveNamed() const {
  const BModel& m = solver_.model();
  if (!m.closed()) return false;
  const std::uint32_t shown = shownSolutionObjectives(solver_);
  for (std::uint32_t i = 0; i < shown; ++i) {
    if (hasPrintableName(m.objectives()[i])) return true;
  }
  return false;
}

bool SolverReports::hasPrintableName(std::uint32_t expression) const {
  const BModel& m = solver_.model();
  // Asked first, so that the name is read only for an expression that has one.
  if (!m.hasName(expression)) return false;
  const std::string& name = m.name(expression);
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // the test.
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

bool SolverReports::hasIntThreshold(std::uint32_t position) const {
  const BModel& m = solver_.model();
  if (!m.closed()) return false;
  const std::int64_t threshold = m.intObjectiveThreshold(position);
  // Undefined needs its own test: it is not the infinity compared below and would otherwise count
  // as a threshold.
  if (threshold == kIntUndefined) return false;
  // An unset threshold is the infinity of the objective's direction.
  if (m.objectiveDirection(position) == ObjectiveDirection::Maximize) return threshold != kIntPlusInfinity;
  return threshold != kIntMinusInfinity;
}

bool SolverReports::hasDoubleThreshold(std::uint32_t position) const {
  const BModel& m = solver_.model();
  if (!m.closed()) return false;
  const bool maximize = m.objectiveDirection(position) == ObjectiveDirection::Maximize;
  // Starts as unset for the direction, so that another threshold kind ends in false without the
  // double being read.
  double threshold = maximize ? kInfinity : -kInfinity;
  if (m.thresholdKind(position) == kDoubleThresholdKind) {
    threshold = m.doubleObjectiveThreshold(position);
    // NaN differs from every value, so the final comparison would report it as a threshold.
    if (std::isnan(threshold)) return false;
  }
  return maximize ? threshold != kInfinity : threshold != -kInfinity;
}

}  // namespace vorlan
