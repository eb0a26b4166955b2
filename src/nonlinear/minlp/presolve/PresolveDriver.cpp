// The presolve driver: the four standard sequences of a solve
// configuration, the run over the selected sequences with the initial
// solutions carried through, and the presolve log.
//
// A sequence is built from its list of codes: a code whose switch is off
// adds nothing; a code whose action this build does not hold is traced as
// not available in its place, so that the log shows the sequence as it is
// meant to run.
#include <cstdint>
#include <iomanip>
#include <sstream>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelReport.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace {

using Parameters = NlpParameters;

// Whether the action of `code` is created, from the settings.
bool switchedOn(const std::string& code, const Parameters& p) {
  // The levels are compared as unsigned numbers, so a negative level would wrap and count as a
  // very high one: -1 becomes 4294967295 and passes every threshold below.
  const auto abbt = static_cast<std::uint32_t>(p.abbtLevel);
  const auto dbbt = static_cast<std::uint32_t>(p.dbbtLevel);
  if (code == "FBBT" || code == "BIGB" || code == "OBJI" || code == "QLIN") return true;
  if (code == "VFIX") return p.minlpPresolveFixedVariables;
  if (code == "DUPF") return p.minlpPresolveImplicitDuplicates;
  if (code == "DUPR") return p.minlpPresolveDuplicates;
  if (code == "ICTR") return p.minlpPresolveInactiveConstraints;
  if (code == "SLAK") return p.minlpPresolveSlackVariables;
  if (code == "OBJV") return p.minlpPresolveObjVar;
  if (code == "CMMA") return p.minlpPresolveMinMaxAbs;
  if (code == "PWPR") return p.minlpPresolvePiecewise;
  if (code == "COEF") return p.minlpPresolveCoefficients;
  if (code == "SLOK") return p.minlpPresolveSaturatedLocks;
  if (code == "QUAD") return p.minlpPresolveQuadratics;
  if (code == "DBBT") return dbbt > 0;
  if (code == "IMMF") return p.minlpPresolveImplicitMinMax;
  if (code == "INVP") return p.minlpPresolveInversePivots;
  if (code == "NCHG") return p.minlpPresolveNonlinearVariableChanges;
  if (code == "AFFI") return p.minlpPresolveLinearVariableChanges;
  if (code == "AXBY") return p.minlpPresolveAggregateSubSums;
  if (code == "AGGR") return p.minlpPresolveAggregate;
  if (code == "L2X2") return p.minlpPresolveLinearBlocks;
  if (code == "DSGR") return p.minlpPresolveDisaggregateConstraints;
  if (code == "CKNP") return static_cast<std::uint32_t>(p.minlpPresolveConfigurationKnapsackLevel) > 0;
  // The abbt thresholds are cumulative: level 0 creates none of the five codes, level 1 only OBJP,
  // level 2 adds CTGT and BPRB, and level 3 adds IPRB and FPRB.
  if (code == "CTGT" || code == "BPRB") return abbt >= 2;
  if (code == "OBJP") return abbt >= 1;
  if (code == "IPRB" || code == "FPRB") return abbt >= 3;
  if (code == "RLIN") return p.minlpPresolveLinearizeRelations;
  if (code == "TRSQ") return p.minlpPresolveSquareTranslations;
  // A code without a line above ends here and is dropped by buildSequence without a trace, even
  // when a factory for it is registered.
  return false;
}

// The actions both sequences after the probing part share with the main
// sequence; the main sequence starts with FBBT and the probing sequence
// inserts RLIN before the last ICTR.
const std::vector<std::string> kMipCodes = {"FBBT", "VFIX", "DUPF", "DUPR", "ICTR", "BIGB", "SLAK",
                                            "OBJV", "CMMA", "PWPR", "COEF", "SLOK", "QUAD", "FBBT",
                                            "DBBT", "IMMF", "VFIX", "ICTR", "CKNP"};
// FBBT, VFIX and ICTR stand twice, and each place gets an action object of its own. Compared with
// this list the MIP list lacks INVP, NCHG, AFFI, AXBY, AGGR, L2X2 and DSGR, and ends with CKNP.
const std::vector<std::string> kMainCodes = {"FBBT", "VFIX", "DUPF", "DUPR", "ICTR", "INVP", "NCHG", "AFFI", "AXBY",
                                             "BIGB", "AGGR", "SLAK", "OBJV", "L2X2", "CMMA", "PWPR", "COEF", "SLOK",
                                             "DSGR", "QUAD", "FBBT", "DBBT", "IMMF", "VFIX", "ICTR"};
// The six codes after the first FBBT are the probing part. With abbtLevel at 0 only OBJI is left
// of them, and the sequence is then the main one plus OBJI and, if switched on, RLIN.
const std::vector<std::string> kProbingCodes = {
    "FBBT", "CTGT", "BPRB", "OBJI", "OBJP", "IPRB", "FPRB", "VFIX", "DUPF", "DUPR", "ICTR",
    "INVP", "NCHG", "AFFI", "AXBY", "BIGB", "AGGR", "SLAK", "OBJV", "L2X2", "CMMA", "PWPR",
    "COEF", "SLOK", "DSGR", "QUAD", "FBBT", "DBBT", "IMMF", "VFIX", "RLIN", "ICTR"};

void traceUnavailable(FactoredModel& model, const std::string& code) {
  if (model.traceLevel() >= 6) model.trace("[" + code + "] not available\n");
}

// Adds the elapsed microseconds to the presolve time when the run ends.
class PresolveClock {
public:
  // Holds a reference to the total, which must outlive the clock. The time is added and not
  // assigned, so repeated runs accumulate, and the destructor also covers the early returns of
  // run().
  explicit PresolveClock(std::int64_t& total) : total_(total), start_(statisticsClockMicroseconds()) {}
  ~PresolveClock() { total_ += statisticsClockMicroseconds() - start_; }
  PresolveClock(const PresolveClock&) = delete;
  PresolveClock& operator=(const PresolveClock&) = delete;

private:
  std::int64_t& total_;
  std::int64_t start_;
};

bool isOutOfBounds(double value, double lo, double hi, double tolerance) {
  // Written as a negated conjunction so that NaN, for which both comparisons are false, counts as
  // out of bounds. The limits themselves are accepted: with bounds [0, 1] and tolerance 0.25, 1.25
  // is inside and 1.5 is not.
  return !(value >= lo - tolerance && value <= hi + tolerance);
}

}  // namespace

std::unique_ptr<PresolveSequence> Presolver::buildSequence(const std::vector<std::string>& codes) {
  auto sequence = std::make_unique<PresolveSequence>();
  const Parameters& parameters = *model.parameters;
  for (const std::string& code : codes) {
    // The switch is tested before the factory lookup; in the opposite order a code turned off by
    // the settings could be traced as not available.
    if (!switchedOn(code, parameters)) continue;
    const auto factory = factories.actions.find(code);
    if (factory == factories.actions.end()) {
      traceUnavailable(model, code);
      continue;
    }
    sequence->actions.push_back(factory->second(parameters));
  }
  return sequence;
}

std::unique_ptr<PresolveSequence> Presolver::buildMipSequence() { return buildSequence(kMipCodes); }

std::unique_ptr<PresolveSequence> Presolver::buildMainSequence() { return buildSequence(kMainCodes); }

std::unique_ptr<PresolveSequence> Presolver::buildProbingSequence() { return buildSequence(kProbingCodes); }

std::unique_ptr<PresolveSequence> Presolver::buildLinearizationSequence() {
  if (model.keepQuadratic) return buildSequence({"TRSQ"});
  return buildSequence({"QLIN", "FBBT", "TRSQ"});
}

// Builds a sequence on first use and keeps it in the plan, so the settings and keepQuadratic count
// as they were at that moment. The select methods store the address of the returned sequence, so
// the slot must not be replaced while `sequences` refers to it.
PresolveSequence& Presolver::slot(std::size_t index) {
  std::unique_ptr<PresolveSequence>& sequence = plan.slots[index];
  if (!sequence) {
    switch (index) {
      case PresolvePlan::kMip: sequence = buildMipSequence(); break;
      case PresolvePlan::kMain: sequence = buildMainSequence(); break;
      case PresolvePlan::kProbing: sequence = buildProbingSequence(); break;
      default: sequence = buildLinearizationSequence(); break;
    }
  }
  return *sequence;
}

// Selecting only appends, and run() does not clear the list: a sequence selected twice runs twice.
void Presolver::selectMainSequence() { sequences.push_back(&slot(PresolvePlan::kMain)); }

void Presolver::selectProbingSequence() { sequences.push_back(&slot(PresolvePlan::kProbing)); }

// The first and third entries are the same object, so its actions keep their state, such as
// `executions`, from one run to the next.
void Presolver::selectLinearizationSequences() {
  sequences.push_back(&slot(PresolvePlan::kLinearization));
  sequences.push_back(&slot(PresolvePlan::kProbing));
  sequences.push_back(&slot(PresolvePlan::kLinearization));
}

void Presolver::selectMipSequences() {
  sequences.push_back(&slot(PresolvePlan::kLinearization));
  sequences.push_back(&slot(PresolvePlan::kMip));
}

void Presolver::run() {
  PresolveClock clock(statistics.time.presolve);
  // Declared after the clock: the mode is restored before the time is taken.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  const Parameters& parameters = *model.parameters;
  // This exit leaves the initial solutions as they are; only the presolve time is updated.
  if (!model.domain.consistent || model.checkStop() || !parameters.minlpPresolveEnabled) return;
  statistics.presolve.nzi = static_cast<std::int64_t>(model.size);
  determined.assign(model.nbVariables, false);
  logHeader();
  if (parameters.minlpSeed != 0) {
    const auto permuter = factories.actions.find("PERM");
    if (permuter == factories.actions.end()) {
      traceUnavailable(model, "PERM");
    } else {
      permuter->second(parameters)->execute(*this);
    }
  }
  for (auto& solution : initialSolutions) {
    // Missing values (NaN) must follow from the known ones by propagation. A solution that cannot
    // be completed is emptied but keeps its place in the list, which is why the later loops test
    // for empty entries.
    if (solution && !PostsolveStack::completeSolution(model, *solution)) solution.reset();
  }
  for (PresolveSequence* sequence : sequences) {
    cleanUp();
    sequence->run(*this);
    // Only inconsistency ends this loop and drops the solutions. After a stop request the loop
    // goes on, but each remaining sequence leaves its round before executing an action, as long as
    // checkStop() stays true.
    if (!model.domain.consistent) {
      for (auto& solution : initialSolutions) solution.reset();
      break;
    }
  }
  if (model.domain.consistent) pushInitialSolutionsForward(true);
  statistics.presolve.bound = model.domain.objectiveLowerBound;
  logSummary(false);
}

void Presolver::linearizeRelations() {
  if (!model.domain.consistent || model.checkStop()) return;
  if (factories.fullRelationLinearizer) {
    // Calls apply() directly and not execute(), so the cutoff, the snapshots and the `changed`
    // flag are not touched and the clean-up has to follow here.
    factories.fullRelationLinearizer(*model.parameters)->apply(*this, 0);
  } else {
    traceUnavailable(model, "RLIN");
  }
  cleanUp();
  if (model.domain.consistent) {
    pushInitialSolutionsForward(false);
  } else {
    for (auto& solution : initialSolutions) solution.reset();
  }
  logSummary(true);
}

void Presolver::pushInitialSolutionsForward(bool traceFailures) {
  for (auto& solution : initialSolutions) {
    if (!solution) continue;
    if (postsolve.pushForward(model, *solution, false)) {
      logInitialSolution(*solution);
      continue;
    }
    // pushForward answers false when the values left unknown could not be completed; the solution
    // is then given up.
    solution.reset();
    if (traceFailures && model.traceLevel() >= 6) model.trace("No initial solution in FM\n");
  }
}

void Presolver::logHeader() {
  if (model.traceLevel() < 6) return;
  model.trace(model.keepQuadratic ? "Presolving quadratic model\n" : "Presolving linear model\n");
  std::ostringstream out;
  out << "Module " << std::setw(14) << "lowerB" << std::setw(14) << "upperB" << std::setw(14) << "incumbent"
      << std::setw(14) << "spanSum" << std::setw(12) << "logVol" << std::setw(11) << "ticks" << std::setw(8) << "time"
      << std::setw(10) << "nbVar" << std::setw(10) << "nbCtr" << std::setw(10) << "nz" << std::setw(10) << "nbFixed"
      << '\n';
  model.trace(out.str());
}

// The heading needs trace level 4, while logReport() is called at any level. `linearized` has no
// effect on a model that keeps its quadratics.
void Presolver::logSummary(bool linearized) {
  // The report's figures are printed as computed, not rounded upward.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  if (model.traceLevel() >= 4) {
    if (model.keepQuadratic) {
      model.trace("Presolved quadratic model\n");
    } else {
      model.trace(linearized ? "Linearized model\n" : "Presolved linear model\n");
    }
  }
  model.logReport();
}

// Only reports: a solution found infeasible here is still kept by the caller. A NaN passes through
// pushForward's clamping unchanged and shows up here as a bound violation.
void Presolver::logInitialSolution(const std::vector<double>& solution) {
  if (model.traceLevel() < 6) return;
  // run() calls this under upward rounding, which would otherwise affect both the evaluation and
  // the printed value.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  const ViolationStatistics violations = model.computeViolationStats(solution);
  bool boundViolated = false;
  for (std::uint64_t v = 0; v < model.nbVariables && v < solution.size(); ++v) {
    boundViolated = boundViolated || isOutOfBounds(solution[v], model.domain.lowerBounds[v],
                                                   model.domain.upperBounds[v], violations.tolerance);
  }
  if (boundViolated || violations.nbViolations > 0) {
    model.trace("Initial solution infeasible in FM\n");
    return;
  }
  // The value stays a sum with a separate error term while the constant is added, and the two are
  // joined only for printing, so that rounding errors of the additions are not lost early.
  CompensatedPair value = model.objective.evaluate(solution);
  addCompensated(value, model.objective.constant);
  std::ostringstream out;
  out << "Initial solution feasible in FM with value " << value.sum + value.error << '\n';
  model.trace(out.str());
}

}  // namespace vorlan
