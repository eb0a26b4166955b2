#include "nonlinear/floatsrepair/IpmFloatsRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "nonlinear/SingleShotDffCreation.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "presolve/graph/FloatsNlpRepairRegistry.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace ipm_floats_repair {

PrimalSolverCallback::PrimalSolverCallback(AbstractSolver& solver, FloatsRepairContext& context)
    : solver_(solver), context_(context) {
  solver_.addCallback(this);
}

PrimalSolverCallback::~PrimalSolverCallback() { solver_.removeCallback(this); }

void PrimalSolverCallback::log(const std::string& line) {
  if (context_.logging) forwardToLogReceivers(line);
}

void PrimalSolverCallback::log(const char* line) {
  if (context_.logging && line != nullptr) forwardToLogReceivers(line);
}

void PrimalSolverCallback::onTick() {
  if (context_.stop && context_.stop()) solver_.requestStop();
}

void PrimalSolverCallback::forwardToLogReceivers(const std::string& line) {
  for (const auto& receiver : context_.logReceivers) {
    if (receiver) receiver(line);
  }
}

// The status of a solve as a repair result.
int resultOfStatus(std::uint16_t status) {
  switch (status) {
    case kSolverStatusOptimal: return kIpmRepairOptimal;
    case kSolverStatusFeasible: return kIpmRepairFeasible;
    case kSolverStatusInconsistent: return kIpmRepairInfeasible;
    default: return kIpmRepairNotDone;
  }
}

// A copy with the same nodes, numbering and variables; its bounds are
// overwritten before every solve.
std::unique_ptr<LightDff> copyOf(const LightDff& dff) {
  LightDFFCreator creator(dff);
  return creator.create(3, 0);
}

}  // namespace ipm_floats_repair

std::unique_ptr<IpmModel> makeRepairIpmModel(DffSolution& dffSolution, const NlpParameters& parameters,
                                             const std::function<bool()>& stop) {
  const DffModelContext context{stop};
  return makeIpmDffModel(dffSolution, parameters, 1, context);
}

int repairFloatsWithIpm(FloatsRepairContext& context, const std::vector<DffBoundPropagator::Entry>& fixings,
                        DffSolution& dff, double objectiveLower, double objectiveUpper) {
  namespace ifr = ipm_floats_repair;
  const LightDff& graph = *dff.dff;
  if (graph.nbObjectives > 1) return kIpmRepairNotDone;
  const NlpParameters& parameters = *context.parameters;

  if (context.boundCalculator == nullptr) context.boundCalculator = std::make_unique<DffBoundPropagator>(graph);
  std::vector<DffBoundPropagator::Entry> lower;
  std::vector<DffBoundPropagator::Entry> upper;
  if (graph.nbObjectives == 1) {
    if (std::isfinite(objectiveLower)) lower.emplace_back(0, objectiveLower);
    if (std::isfinite(objectiveUpper)) upper.emplace_back(0, objectiveUpper);
  }
  switch (context.boundCalculator->propagate(fixings, lower, upper)) {
    case BoundPropagationResult::Infeasible: return kIpmRepairInfeasible;
    case BoundPropagationResult::Unsupported: return kIpmRepairNotDone;
    case BoundPropagationResult::Done: break;
  }

  if (context.dffCopy == nullptr) {
    context.dffCopy = ifr::copyOf(graph);
    if (context.dffCopy == nullptr || context.dffCopy->nbNodes != graph.nbNodes) {
      context.dffCopy.reset();
      return kIpmRepairNotDone;
    }
    context.dffCopySolution = std::make_unique<DffSolution>(*context.dffCopy);
  }
  LightDff& copy = *context.dffCopy;
  context.boundCalculator->writeBack(copy);

  std::unique_ptr<IpmModel> model = makeRepairIpmModel(*context.dffCopySolution, parameters, context.stop);
  if (model == nullptr) return kIpmRepairNotDone;
  if (context.stop && context.stop()) return kIpmRepairNotDone;

  int result = kIpmRepairNotDone;
  std::vector<double> x;
  {
    NLPIpmSolver solver(model.get());
    solver.setVerbosity(parameters.solverVerbosity);
    SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                            SolverSolutionFlags{true, true});
    ifr::PrimalSolverCallback callback(solver, context);
    solver.solve(solution, nullptr);
    result = ifr::resultOfStatus(solution.status);
    // A stop ends the solve with whatever point it reached: nothing of it
    // is kept.
    if (solver.stopRequested()) result = kIpmRepairNotDone;
    x = std::move(solution.values);
  }
  const bool write = result == kIpmRepairOptimal || (result == kIpmRepairFeasible && parameters.feasAcceptLevel != 0);
  if (!write) return result;
  if (x.size() != copy.variables.size()) return kIpmRepairNotDone;
  for (const double v : x) {
    if (!std::isfinite(v)) return kIpmRepairNotDone;
  }
  // The bound calculation narrows the variables by the objective range, but
  // the model holds no row for it: a point whose objective leaves the range
  // (beyond the feasibility tolerance) is no repair within it.
  if (graph.nbObjectives == 1) {
    DffSolution& scratch = *context.dffCopySolution;
    for (std::size_t k = 0; k < x.size(); ++k) scratch.values[copy.variables[k]] = x[k];
    DffEvaluator(parameters, scratch).evaluate();
    const double objective = scratch.values[copy.objectives[0]];
    const double slack = parameters.epsilonFeas * std::max(1.0, std::abs(objective));
    if (!std::isfinite(objective) || objective < objectiveLower - slack || objective > objectiveUpper + slack) {
      return kIpmRepairInfeasible;
    }
  }
  // The copy keeps the graph's numbering: its variable list is the graph's.
  for (std::size_t k = 0; k < x.size(); ++k) dff.values[copy.variables[k]] = x[k];
  DffEvaluator evaluator(parameters, dff);
  evaluator.evaluate();
  return result;
}

namespace ipm_floats_repair {

// The solver's texts as whole lines on the calling thread's local-search
// trace from its level 2: a text may end mid-line, the rest of the line
// comes with the next ones.
class TraceLines {
public:
  void write(const std::string& text) {
    pending_ += text;
    std::size_t start = 0;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
      emit(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
    }
    pending_.erase(0, start);
  }
  // Writes what is left of the last line.
  void flush() {
    if (!pending_.empty()) emit(pending_);
    pending_.clear();
  }

private:
  static void emit(std::string_view line) {
    if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << line << std::endl;
  }
  std::string pending_;
};

// The interior-point iteration limit of a repair from the local search.
inline constexpr std::int64_t kRepairIpmMaxIterations = 150;
// The relative gap at which a repair's solve may end optimal.
inline constexpr double kRepairIpmGapTolerance = 1e-10;

// The repairer the local search holds: the DFF of its graph copy, the
// DFF's point, the context, and which DFF variables are float decisions of
// the model (the others must come fixed).
class IpmFloatsNlpRepairSolver final : public FloatsNlpRepairSolver {
public:
  IpmFloatsNlpRepairSolver(std::unique_ptr<LightDff> dff, std::vector<bool> floatDecision,
                           const BParameters& solverParameters)
      : dff_(std::move(dff)), point_(*dff_), floatDecision_(std::move(floatDecision)), context_(parameters_) {
    readMinlpParameters(solverParameters, parameters_);
    // One repair per move: a short solve, whatever the solver's own limit.
    parameters_.ipmPrimalMaxIter = kRepairIpmMaxIterations;
    // The search compares the objectives of its moves: the floats of each
    // must be optimal for its discrete values well below the default
    // relative gap, which would let a worse move look better.
    parameters_.ipmGapTol = kRepairIpmGapTolerance;
    // With "lsVerbosity" set, the solver's lines go to the local search's
    // trace from its level 2.
    context_.logging = solverParameters.get(param::lsVerbosity) != 0;
    context_.logReceivers.emplace_back([this](const std::string& text) { traceLines_.write(text); });
  }
  IpmFloatsNlpRepairSolver(const IpmFloatsNlpRepairSolver&) = delete;
  IpmFloatsNlpRepairSolver& operator=(const IpmFloatsNlpRepairSolver&) = delete;

  FloatsNlpRepairResult repair(const std::vector<Entry>& fixings, double objectiveLower, double objectiveUpper,
                               const std::function<bool()>& stop, std::vector<Entry>& floats) override {
    floats.clear();
    const LightDff& dff = *dff_;
    std::vector<bool> fixed(dff.nbNodes, false);
    std::vector<DffBoundPropagator::Entry> entries;
    entries.reserve(fixings.size());
    for (const auto& [node, value] : fixings) {
      // Nodes the DFF dropped as unreachable are constants: nothing to fix.
      if (node >= dff.nbNodes || dff.types[node] == static_cast<std::uint16_t>(DffNodeType::Cte)) continue;
      if (!std::isfinite(value)) return FloatsNlpRepairResult::NotDone;
      fixed[node] = true;
      entries.emplace_back(node, value);
    }
    // Every variable that is no float decision of the model (a discrete
    // one, or a value the DFF takes as a free decision) must be fixed: the
    // repair may move the float decisions only.
    for (const std::uint64_t v : dff.variables) {
      if (!floatDecision_[v] && !fixed[v]) return FloatsNlpRepairResult::NotDone;
    }
    context_.stop = stop;
    const int r = repairFloatsWithIpm(context_, entries, point_, objectiveLower, objectiveUpper);
    context_.stop = nullptr;
    traceLines_.flush();
    const bool written =
        r == kIpmRepairOptimal || (r == kIpmRepairFeasible && parameters_.feasAcceptLevel != 0);
    if (written) {
      for (const std::uint64_t v : dff.variables) {
        if (floatDecision_[v]) floats.emplace_back(static_cast<std::uint32_t>(v), point_.values[v]);
      }
    }
    return static_cast<FloatsNlpRepairResult>(r);
  }

private:
  NlpParameters parameters_;
  std::unique_ptr<LightDff> dff_;
  DffSolution point_;
  std::vector<bool> floatDecision_;
  FloatsRepairContext context_;
  TraceLines traceLines_;
};

std::unique_ptr<FloatsNlpRepairSolver> createRepairSolver(const PDag& graph, const BParameters& parameters) {
  PDag copy(graph);
  std::unique_ptr<LightDff> dff = createSingleShotDff(copy, DffCreationMode::Minlp);
  if (dff == nullptr || dff->nbObjectives > 1 || dff->nbNodes != graph.nodeCount()) return nullptr;
  if (!dff->externalFunctions.empty()) return nullptr;
  std::vector<bool> floatDecision(dff->nbNodes, false);
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    floatDecision[i] = graph.type(i) == kind::kFloat && dff->variableOfNode[i] != kDffNone;
  }
  return std::make_unique<IpmFloatsNlpRepairSolver>(std::move(dff), std::move(floatDecision), parameters);
}

}  // namespace ipm_floats_repair

void registerIpmFloatsRepair() { registerFloatsNlpRepairFactory(ipm_floats_repair::createRepairSolver); }

}  // namespace vorlan
