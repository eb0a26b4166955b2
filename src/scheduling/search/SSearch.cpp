// The run wrapper of every search: it resets the per-run status, puts the
// model into the search's propagation mode and cut strictness, runs one
// step, and does the accounting the owners read (work, improvements, a
// proof of optimality when a solution meets the proven bounds) before the
// run line goes out.
#include "scheduling/search/SSearch.h"

#include <chrono>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>

#include "core/TraceContext.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

std::uint64_t searchClockMicros() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

SSearch::SSearch(const SSearchArgs& args)
    : model(args.model),
      rng(args.rng),
      solutionStore(args.solutionStore),
      bounds(args.bounds),
      options(args.options),
      timeOrigin(searchClockMicros()) {
  status = (solutionStore != nullptr && solutionStore->allFixed) ? kHasSolution : 0;
  if (model != nullptr && model->conflict != nullptr) {
    // Nothing can be searched: with a solution in hand it is optimal and the
    // bounds close on it; without one the task is infeasible.
    if (hasStatus(kHasSolution)) {
      setStatus(kOptimal);
      closeBounds();
    } else {
      status = kInfeasible;
    }
  }
}

bool SSearch::execute() {
  ++runCount;
  clearStatus(kRunBits);
  work = model->propagationSteps;
  if (solutionStore != nullptr && solutionStore->allFixed) {
    setStatus(kHasSolution);
  } else {
    clearStatus(kHasSolution);
  }
  gain = 0.0;
  if (hasOption(SSearchArgs::kLazyPropagation)) {
    model->setFlag(SModel::kLazyMode);
  } else {
    model->clearFlag(SModel::kLazyMode);
  }
  if (SObjectiveCut* cut = model->objectiveCut) {
    // Once a solution is stored, a search that uses the cut only looks for
    // strictly better ones.
    if (hasStatus(kHasSolution) && hasOption(SSearchArgs::kObjectiveCut)) {
      cut->strict = 1;
      cut->pending = 1;
    } else {
      cut->strict = 0;
    }
  }
  const bool more = run();
  clearStatus(kSolutionElsewhere | kBoundsElsewhere);
  work = model->propagationSteps - work;
  if (hasStatus(kImprovedSolution | kImprovedBounds) && hasStatus(kHasSolution) && bounds != nullptr &&
      solutionStore != nullptr) {
    const SObjectiveValues values = solutionStore->objectiveValues;
    if (values.compareToBounds(*bounds) == 0) setStatus(kOptimal);
  }
  if (hasStatus(kImprovedSolution)) ++improvements;
  if (hasStatus(kRunBits) && !hasStatus(kQuiet)) {
    if (auto* os = trace(TraceChannel::Scheduling, 3)) *os << logLine(false, false) << std::endl;
  }
  return more;
}

std::string SSearch::header() const {
  std::ostringstream os;
  const std::uint64_t seconds = (searchClockMicros() - timeOrigin) / 1000000;
  // A search not yet adopted by a master has no task index to show.
  os << "#";
  if (master != nullptr) {
    os << master->taskIndex();
  } else {
    os << "?";
  }
  os << " [" << std::setw(3) << std::right << seconds << " sec, " << std::setw(7)
     << std::left << tag() << " " << std::setw(6) << std::right << runCount << " itr]:";
  return os.str();
}

std::string SSearch::logLine(bool forceObjective, bool forceBounds) const {
  std::string line = header();
  if ((hasStatus(kImprovedSolution) || forceObjective) && solutionStore != nullptr) {
    line += " obj = " + solutionStore->objectiveValues.toString();
  }
  if ((hasStatus(kImprovedBounds) || forceBounds) && bounds != nullptr) {
    line += " bounds = " + bounds->toString();
  }
  if (hasStatus(kInfeasible)) line += " infeasible";
  if (hasStatus(kOptimal)) line += " optimal";
  return line;
}

// The bound records carry a presence mark: a bound whose term is not yet
// known present is marked present first (which may fix it and so close it).
// Then the side the objective improves towards moves onto the stored value:
// setLowerBound/setUpperBound keep the count of open terms.
void SSearch::closeBounds() {
  if (solutionStore != nullptr) closeBoundsOn(solutionStore->objectiveValues);
}

void SSearch::closeBoundsOn(const SObjectiveValues& values) {
  if (bounds == nullptr) return;
  const std::size_t n = bounds->terms.size() < values.terms.size() ? bounds->terms.size() : values.terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const SObjectiveValues::Term& term = bounds->terms[i];
    const SObjectiveValues::Term& valueTerm = values.terms[i];
    const bool wasFixed = bounds->isTermFixed(i);
    double lo = 0.0;
    double hi = 0.0;
    if (term.isInteger != 0) {
      bounds->integerRanges[term.slot].present = 1;
      lo = static_cast<double>(values.integerRanges[valueTerm.slot].lo);
      hi = static_cast<double>(values.integerRanges[valueTerm.slot].hi);
    } else {
      bounds->floatRanges[term.slot].present = 1;
      lo = values.floatRanges[valueTerm.slot].lo;
      hi = values.floatRanges[valueTerm.slot].hi;
    }
    if (!wasFixed && bounds->isTermFixed(i)) --bounds->unfixedCount;
    if (term.direction != 0) {
      bounds->setUpperBound(i, lo);
    } else {
      bounds->setLowerBound(i, hi);
    }
  }
}

}  // namespace vorlan::scheduling
