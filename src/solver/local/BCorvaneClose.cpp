// Closing a model on the local solver: what happens once per model before
// any solve.
//
// The close freezes and types the model, refuses integer arithmetic that
// can leave the finite 64-bit integers, prepares the best solution, builds
// the environments of the engines that are switched on, and preprocesses:
// an optional warnings pass on a private copy of the presolve graph looks
// for constraints and objectives that may become undefined, then the
// preprocessing loop runs the common step (conversion into the presolve
// graph and the planned actions) followed by one step per environment. The
// dual bounds each step proves are merged, the better bound per objective
// and the larger infeasibility winning, and stored in the best solution so
// that they are readable as soon as the close returns.
//
// Progress of the phase "Preprocess model" goes to the solver log as
// events: the warnings pass takes the first `warningsShare_` percent, the
// loop the rest, each of its steps an equal part.
#include "solver/local/BCorvane.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/ConsoleLogger.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/IntegerRanges.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/Environment.h"
#include "solver/ModelPreprocessor.h"
#include "solver/local/PhaseProgress.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {

namespace {

constexpr const char* kPreprocessPhase = "Preprocess model";
// Budget of the expression texts of the NaN-risk warning.
constexpr std::int32_t kRiskTextBudget = 100;

// Writes the warning of a risk found by the warnings pass. A root that no
// longer stands for a model expression (an action replaced it by a node of
// its own) cannot be named, and is not reported.
void printNanRisk(BSolver& solver, const BModel& model, const NanRisk& risk) {
  if (risk.rootExpression < 0) return;
  const auto root = static_cast<std::uint32_t>(risk.rootExpression);
  std::string text = std::string("A risk of \"Not a Number\" error on ") +
                     (risk.onObjective ? "objective" : "constraint") + " (expression #" + std::to_string(root) +
                     "): " + model.expressionToString(root, kRiskTextBudget) + " was identified. " +
                     "Please make sure that this expression will always be well-defined.";
  if (risk.causeExpression >= 0) {
    const auto cause = static_cast<std::uint32_t>(risk.causeExpression);
    text += " The probable cause is expression #" + std::to_string(cause) + ": " +
            model.expressionToString(cause, kRiskTextBudget) + (risk.causeIsRoot ? " itself." : ".");
  }
  solver.warn(text);
}

// What one run of the preprocessing loop shares between its steps.
struct LoopState {
  ModelPreprocessor& preprocessor;
  const ConversionRequest& request;
  BDualBounds merged;
};

// Step 0: the common preprocessing, which converts the model when the graph
// is still empty.
void commonStep(LoopState& loop, ActionProgress& progress) {
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run common preprocessing" << std::endl;
  if (loop.preprocessor.graphEmpty()) loop.preprocessor.convert(loop.request);
  loop.preprocessor.run(progress);
  loop.preprocessor.exportBounds(loop.merged);
}

// Step i >= 1: the own preprocessing of environment i - 1, whose dual
// bounds are merged in.
void environmentStep(LoopState& loop, Environment& environment, ActionProgress& progress) {
  environment.preprocess(loop.preprocessor, progress);
  BDualBounds proved(loop.merged.model());
  environment.dualBounds(proved);
  loop.merged.improveWith(proved, loop.merged.objectiveCount());
}

// Whether `values` (of a feasible point) lies within `proved` on every
// objective: a point past a proven bound contradicts it, and the close then
// claims nothing from that point.
bool withinProvedBounds(const BModel& model, const BPrimalBounds& values, const BDualBounds& proved) {
  for (std::uint32_t k = 0; k < values.objectiveCount(); ++k) {
    const bool minimize = model.objectiveDirection(k) == ObjectiveDirection::Minimize;
    if (values.isIntObjective(k)) {
      const std::int64_t v = values.intCell(k);
      const std::int64_t b = proved.intCell(k);
      if (v == kIntUndefined || b == kIntUndefined || (minimize ? b > v : b < v)) return false;
    } else {
      const double x = values.doubleCell(k);
      const double b = proved.doubleCell(k);
      if (!(minimize ? b <= x : b >= x)) return false;
    }
  }
  return true;
}

}  // namespace

void BCorvane::close() {
  StateSwitch stopped(*this, VnState::Stopped);
  ScopedTraceContext traces(&traceContext());
  BModel& m = model();
  const bool modelWasOpen = !m.closed();
  closeStop_.store(false);
  try {
    m.stepEvalEnabled = parameters().get(param::builderStepEvalEnabled);
    m.stepEvalMinSize = static_cast<std::uint32_t>(parameters().get(param::builderStepEvalMinSize));
    m.close();
    checkIntegerRanges(m);
    if (solution() == nullptr) {
      setSolution(std::make_unique<BSolution>(m));
    } else {
      solution()->rebuild();
    }
    buildEnvironments();
    const std::unique_ptr<ModelPreprocessor> preprocessor = createPreprocessor(m);
    preprocessor->setStopFlag(&closeStop_);
    warningsPass(*preprocessor);
    addCommonActions(*preprocessor);
    runPreprocessing(*preprocessor, parameters().get(param::preprocessingVerbosity) == 0, ConversionRequest{});
  } catch (...) {
    // Back to modeling: the host may fix the model and close again.
    if (modelWasOpen) {
      environments_.clear();
      environmentEngines_.clear();
      m.reopen();
    }
    throw;
  }
  stopped.keep();
}

void BCorvane::buildEnvironments() {
  for (const EngineSlot& slot : kEngineOrder) {
    if (parameters().get(slot.parameter) < 1) continue;
    const EnvironmentFactory& factory = environmentFactory(slot.engine);
    if (!factory) continue;  // the engine is not part of this build
    environments_.push_back(factory(*this));
    environmentEngines_.push_back(slot.parameter.name());
  }
}

void BCorvane::warningsPass(ModelPreprocessor& preprocessor) {
  if (parameters().get(param::warningLevel) <= 1) {
    warningsShare_ = 0;
    return;
  }
  const std::unique_ptr<ModelPreprocessor> copy = createPreprocessor(model());
  copy->setStopFlag(&closeStop_);
  preprocessor.copyTo(*copy);
  copy->markConstraintsAndObjectivesFailable();
  addWarningsActions(*copy);

  const bool report = parameters().get(param::preprocessingVerbosity) == 0;
  const double share = warningsShare_;
  ActionProgress progress;
  if (report) {
    progress.callbacks.push_back([this, share](ActionProgress& record) {
      sendProgress(logger(), ProgressRecord::kUpdate, kPreprocessPhase, std::round(record.completion() * share));
    });
    sendProgress(logger(), ProgressRecord::kStart, kPreprocessPhase, 0.0);
  }
  if (auto* os = trace(TraceChannel::Preprocessing)) *os << "Run warnings preprocessing" << std::endl;
  if (copy->graphEmpty()) copy->convert(ConversionRequest{});
  copy->run(progress);
  if (report) sendProgress(logger(), ProgressRecord::kEnd, kPreprocessPhase, share);

  if (copy->incomplete()) {
    stats().setBool("incompleteFailabilityInference", true);
    if (auto* os = trace(TraceChannel::Builder)) {
      *os << "All credits used for warning analysis, warning printing disabled" << std::endl;
    }
  } else if (const std::optional<NanRisk> risk = copy->findNanRisk()) {
    printNanRisk(*this, model(), *risk);
  }
  stats().setLlong("nbFailableConstraintsAndObjectives", copy->failableCount());
}

void BCorvane::runPreprocessing(ModelPreprocessor& preprocessor, bool report, const ConversionRequest& request) {
  const double share = warningsShare_;
  ActionProgress progress;
  if (report) {
    progress.callbacks.push_back([this, share](ActionProgress& record) {
      sendProgress(logger(), ProgressRecord::kUpdate, kPreprocessPhase,
                   share + std::round(record.completion() * (100.0 - share)));
    });
    sendProgress(logger(), ProgressRecord::kStart, kPreprocessPhase, share);
  }
  LoopState loop{preprocessor, request, BDualBounds(model())};
  progress.total += environments_.size() + 1;
  std::vector<ResidualDomain> residual;
  bool wide = false;
  bool fewPoints = false;
  for (std::size_t step = 0; step <= environments_.size(); ++step) {
    ActionProgress stepProgress(&progress);
    if (step == 0) {
      commonStep(loop, stepProgress);
      fewPoints = request.wholeModel &&
                  preprocessor.residualDomains(
                      residual, wide, static_cast<std::uint64_t>(parameters().get(param::residualPointLimit)));
    } else {
      environmentStep(loop, *environments_[step - 1], stepProgress);
    }
    progress.stepDone();
  }
  if (fewPoints) searchResidualPoints(residual, wide, loop.merged);
  solution()->setDualBounds(loop.merged);
  if (report) sendProgress(logger(), ProgressRecord::kEnd, kPreprocessPhase, 100.0);
}

// The common presolve left the decisions few points: no other point can be
// a solution. The model's own evaluation of them decides, exactly where the
// engines' doubles cannot (integers past 2^53): the best point it accepts
// is the optimum, and becomes the best solution with its objective values
// as the proven bounds. With "residualPointLimit" 1 or more, one point is
// checked in any model; up to "residualPointLimit" points only where the
// graph's integers reach 2^53 (a model of one objective, within
// kResidualEvaluationBudget expression evaluations), so that other small
// models keep their search. Nothing is searched in a model that calls the
// host's functions; nothing is claimed when the model refuses every point,
// when the host gave values of its own, when a value lies past a bound
// already proven, or after a stop.
void BCorvane::searchResidualPoints(const std::vector<ResidualDomain>& domains, bool wide, BDualBounds& proved) {
  const auto pointLimit = static_cast<std::uint64_t>(parameters().get(param::residualPointLimit));
  constexpr std::uint64_t kResidualEvaluationBudget = 4000000;
  if (pointLimit == 0) return;
  BSolution& best = *solution();
  BModel& m = model();
  if (proved.infeasibility() != 0) return;
  // The model's evaluation would call the host's functions, which expect
  // their calls during the solve only.
  for (std::uint32_t e = 0; e < m.expressionCount(); ++e) {
    if (m.op(e) == op::kExternalFunction) return;
  }
  for (const std::uint32_t decision : m.decisions()) {
    if (best.isAssigned(decision)) return;
  }
  std::uint64_t count = 1;
  for (const ResidualDomain& d : domains) {
    if (!d.integral) continue;
    const auto width = static_cast<std::uint64_t>(d.hi) - static_cast<std::uint64_t>(d.lo) + 1;
    if (width > pointLimit || count * width > pointLimit) return;
    count *= width;
  }
  if (count > 1) {
    const std::uint64_t size = std::max<std::uint64_t>(m.expressionCount(), 1);
    if (!wide || m.objectives().size() != 1 || count * size > kResidualEvaluationBudget) return;
  }
  BSolution check(m);
  BDecisions point(m);
  std::optional<BDecisions> chosen;
  std::optional<BPrimalBounds> chosenValues;
  std::vector<std::int64_t> offset(domains.size(), 0);
  for (std::uint64_t k = 0; k < count; ++k) {
    if (closeStop_.load()) return;
    for (std::uint32_t i = 0; i < domains.size(); ++i) {
      const ResidualDomain& d = domains[i];
      if (d.integral) {
        point.setIntClamped(i, d.lo + offset[i]);
      } else {
        point.setDoubleClamped(i, d.value);
      }
    }
    // The next point: the first decision that can move up does, those
    // before it start over.
    for (std::uint32_t i = 0; i < domains.size(); ++i) {
      if (!domains[i].integral) continue;
      if (domains[i].lo + offset[i] < domains[i].hi) {
        ++offset[i];
        break;
      }
      offset[i] = 0;
    }
    check.importDecisions(point);
    check.computeInfeasibility();
    if (check.infeasibility() != 0) continue;
    BPrimalBounds values(m);
    check.fillObjectiveBounds(values, values.objectiveCount());
    if (!chosenValues || values.compare(*chosenValues) > 0) {
      chosen = point;
      chosenValues = values;
    }
  }
  if (!chosen || !withinProvedBounds(m, *chosenValues, proved)) return;
  for (std::uint32_t k = 0; k < chosenValues->objectiveCount(); ++k) {
    if (chosenValues->isIntObjective(k)) {
      proved.setInt(k, chosenValues->intCell(k));
    } else {
      proved.setDouble(k, chosenValues->doubleCell(k));
    }
  }
  best.importDecisions(*chosen);
  if (auto* os = trace(TraceChannel::Preprocessing)) {
    *os << "The decisions have " << count << " point(s) left; the model's best of them (" << chosenValues->toString()
        << ") is the optimum" << std::endl;
  }
}

void BCorvane::addCommonActions(ModelPreprocessor& preprocessor) {
  preprocessor.appendActions(commonPreprocessingPlan(parameters()));
}

void BCorvane::addWarningsActions(ModelPreprocessor& preprocessor) {
  preprocessor.appendActions(warningsPreprocessingPlan(parameters()));
}

}  // namespace vorlan
