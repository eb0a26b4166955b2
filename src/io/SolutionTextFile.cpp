// The solution text file. Values are evaluated on demand, so writing the file
// of a solution whose objectives were never read computes them first.
#include "io/SolutionTextFile.h"

#include <ostream>
#include <sstream>

#include "core/Errors.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/ObjectiveComparator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

// The switch has no default case, so a compiler can warn when an enumerator is added without a
// word here. A value matching none of the cases falls through to "unknown".
const char* statusWord(SolutionStatus status) {
  switch (status) {
    case SolutionStatus::Inconsistent:
      return "inconsistent";
    case SolutionStatus::Infeasible:
      return "infeasible";
    case SolutionStatus::Feasible:
      return "feasible";
    case SolutionStatus::Optimal:
      return "optimal";
  }
  return "unknown";
}

// Turns the null pointer of a solver without a solution into a FileError, so the writers below can
// work with a reference.
BSolution& solutionOf(BSolver& solver) {
  BSolution* solution = solver.solution();
  if (solution == nullptr) throw FileError("The solution is not available before the model is closed.");
  return *solution;
}

// A double in the stream's default format, whatever the caller's stream was
// set to.
std::string defaultDoubleText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

void writeValue(std::ostream& out, BSolution& solution, std::uint32_t e) {
  // Tested before the type, so an undefined value prints as this word even for a type that the
  // switch would reject.
  if (solution.isUndefined(e)) {
    out << "undefined";
    return;
  }
  switch (solution.model().type(e)) {
    case ExprType::Double:
      out << defaultDoubleText(solution.slotDouble(e));
      return;
    case ExprType::Bool:
    case ExprType::Int:
      out << solution.slotInt(e);
      return;
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection: {
      // The separator goes before each element but the first: elements 4, 0, 2 give "4 0 2", and
      // an empty collection gives no text.
      const BCollection& collection = *solution.slotCollection(e);
      for (std::uint32_t k = 0; k < collection.count(); ++k) {
        if (k > 0) out << ' ';
        out << collection.get(k);
      }
      return;
    }
    case ExprType::Interval: {
      const BInterval& interval = *solution.slotInterval(e);
      out << interval.start << ' ' << interval.end;
      return;
    }
    default:
      throw FileError("Decision type not supported");
  }
}

// When writeSolutionTextLine throws, the line end is not written, though the indentation and the
// name may already be in the stream.
void writeLine(std::ostream& out, BSolver& solver, std::uint32_t e) {
  writeSolutionTextLine(out, solver, e);
  out << std::endl;
}

}  // namespace

void writeSolutionTextLine(std::ostream& out, BSolver& solver, std::uint32_t expression) {
  BSolution& solution = solutionOf(solver);
  // Must come before writeValue, which reads the stored slots directly. Coming before the first
  // output too, it leaves nothing of the line behind if it throws.
  solution.ensureEvaluated(expression);
  out << "  ";
  const BModel& model = solution.model();
  if (model.hasName(expression)) out << model.name(expression) << "\t\t";
  writeValue(out, solution, expression);
}

void writeSolutionText(std::ostream& out, BSolver& solver) {
  // Fetched before the first output, so a solver without a solution throws with nothing written.
  BSolution& solution = solutionOf(solver);
  const double gapLimit = solver.parameters().get(param::gapLimit);
  out << "status" << std::endl;
  out << "  " << statusWord(solution.comparator().status(gapLimit)) << std::endl;
  const BModel& model = solution.model();
  out << "objectives" << std::endl;
  // An expression that is both an objective and a decision gets a line in both sections.
  for (std::uint32_t e : model.objectives()) writeLine(out, solver, e);
  out << "decisions" << std::endl;
  for (std::uint32_t e : model.decisions()) writeLine(out, solver, e);
  out << "end" << std::endl;
}

}  // namespace vorlan
