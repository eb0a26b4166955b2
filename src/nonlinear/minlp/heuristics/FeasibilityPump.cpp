/*
 * Alternates between rounding the integer variables of a point and solving a nonlinear program
 * that pulls the point back towards the constraints. The vectors relaxed and rounded carry the
 * state: solveInitialRelaxation fills relaxed, roundAndCheckTabu derives rounded from it, and
 * solveProjection overwrites relaxed from rounded for the next round. Both programs go through
 * solveNlp, which accepts a point only after evaluating it on the graph it was solved for. The
 * steps must run in the order given in run, because each reads what the previous one left behind.
 */
#include "nonlinear/minlp/heuristics/FeasibilityPump.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/PropagationPatterns.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

namespace feasibility_pump {

constexpr int kTraceLevel = 7;
constexpr int kSolverLogLevel = 7;
// Rounds a value a hair below one half up: interior-point points come with
// noise of that order.
constexpr double kRoundingOffset = 0.5 + 1e-6;

// A single node of one of these types anywhere in the DFF makes solveInitialRelaxation fail, and
// the pump then ends before its first solve.
bool hasUnrelaxableNode(const LightDff& dff) {
  for (std::uint64_t k = 0; k < dff.nbNodes; ++k) {
    switch (static_cast<DffNodeType>(dff.types[k])) {
      case DffNodeType::Or:
      case DffNodeType::And:
      case DffNodeType::Xor:
      case DffNodeType::Not:
      case DffNodeType::Mod:
      case DffNodeType::At:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The variable nodes of a builder, in index order: the builder keeps the
// variables' numbering, so the j-th is the DFF's j-th variable.
std::vector<std::uint64_t> variableNodes(const LightDFFCreatorImpl& builder) {
  std::vector<std::uint64_t> nodes;
  for (std::uint64_t k = 0; k < builder.nodeCount(); ++k) {
    const auto type = static_cast<DffNodeType>(builder.types[k]);
    if (type == DffNodeType::Float || type == DffNodeType::Int) nodes.push_back(k);
  }
  return nodes;
}

}  // namespace feasibility_pump

FeasibilityPump::FeasibilityPump(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                                 MinlpStatistics& statistics, DivingRelaxation* diving,
                                 AbstractSolver* relaxationSolver)
    : PrimalHeuristic(dffSolution, model, random, statistics) {
  name = "FeasibilityPump";
  relaxation = diving;
  solver = relaxationSolver;
  // Positions here count the DFF's variables, not its nodes: dff->variables[i] translates position
  // i into a node index. The vectors rounded and relaxed and the tabu entries use the same
  // positions.
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) {
    const bool integer = static_cast<DffNodeType>(dff->types[dff->variables[i]]) == DffNodeType::Int;
    integerFlags.push_back(integer);
    if (integer) integerVariables.push_back(i);
  }
}

bool FeasibilityPump::isEnabled() { return parameters->minlpFeasibilityPump != 0; }

double* FeasibilityPump::bestValueStatistic() { return &statistics->primal.feasPump; }

void FeasibilityPump::trace(const std::string& line) const {
  if (model->traceLevel() >= feasibility_pump::kTraceLevel) model->trace(line + "\n");
}

// Overwrites the variable nodes of the shared DFF point only. The other nodes keep their old
// values until an evaluator runs, so each caller evaluates right afterwards.
void FeasibilityPump::writePoint(const std::vector<double>& values) {
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) dffSolution->values[dff->variables[i]] = values[i];
}

// The output point is assigned in the last step, so a failed solve leaves the caller's vector as
// it was. The graph gets its own DffSolution because its nodes differ from those of the
// heuristic's DFF.
bool FeasibilityPump::solveNlp(const LightDff& graph, std::vector<double>& point, const char* objectiveLabel) {
  DffSolution graphPoint(graph);
  FactoredModel& stopSource = *model;
  const DffModelContext context{[&stopSource] { return stopSource.checkStop(); }};
  std::unique_ptr<IpmDffModel> ipmModel = makeIpmDffModel(graphPoint, *parameters, 1, context);
  if (!ipmModel || model->checkStop()) return false;
  IpmParams settings(*ipmModel, *parameters, 0);
  settings.maxIterations = kIpmIterations;
  settings.method = ipmModel->isConvex() ? kIpmBarrierSubproblemsConvex : kIpmBarrierSubproblemsNonConvex;
  NLPIpmSolver ipm(ipmModel.get(), settings);
  // Solver output is passed through from verbosity 7 on; below that the many small solves of a run
  // stay silent.
  ipm.setVerbosity(parameters->solverVerbosity >= feasibility_pump::kSolverLogLevel ? parameters->solverVerbosity : 0);
  SolverSolution result(ipmModel->nbVariables(), ipmModel->nbEqualities(), ipmModel->nbInequalities(),
                        SolverSolutionFlags{true, false});
  {
    SolverStoppingCallback stopping(&ipm, model);
    SolverLoggingCallback logging(&ipm, model);
    ipm.solve(result, nullptr);
  }
  iters += static_cast<std::uint64_t>(std::max<std::int64_t>(0, result.iterations));
  trace(std::string("Solver status = ") + solverStatusName(result.status));
  // The size test protects the loop below, which reads one value per variable of the graph.
  if (result.status != kSolverStatusOptimal || result.values.size() != graph.nbVariables) return false;
  {
    std::ostringstream line;
    line << objectiveLabel << result.objective;
    trace(line.str());
  }
  // The point is checked on the graph itself: an interior-point answer
  // within its own tolerances may still break a constraint of the DFF.
  DffEvaluator evaluator(*parameters, graphPoint);
  for (std::uint64_t i = 0; i < graph.nbVariables; ++i) graphPoint.values[graph.variables[i]] = result.values[i];
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(graph, 0));
  std::ostringstream line;
  line << "Integrality violations = " << evaluator.integralityViolations;
  trace(line.str());
  // Integrality violations are traced but do not reject the point: fractional integers are
  // expected here, and the next rounding removes them.
  if (evaluator.unsatisfiedCount != 0 || evaluator.undefinedCount != 0) return false;
  point.assign(result.values.begin(), result.values.end());
  return true;
}

bool FeasibilityPump::solveInitialRelaxation() {
  trace("Solving initial NLP relaxation");
  if (feasibility_pump::hasUnrelaxableNode(*dff)) return false;
  LightDFFCreator builder(*dff);
  std::unique_ptr<LightDff> relaxedDff = builder.createRelaxation();
  if (!relaxedDff || relaxedDff->nbVariables != dff->nbVariables) return false;
  return solveNlp(*relaxedDff, relaxed, "Initial NLP relaxation = ");
}

// Returns false to end the pump, either on a late tabu hit or when the rounded point still has
// integrality violations. An infeasible but integral rounding returns true, so that run can go on
// to the projection.
bool FeasibilityPump::roundAndCheckTabu() {
  rounded = relaxed;
  for (const std::uint64_t i : integerVariables) rounded[i] = roundToInteger64(relaxed[i], feasibility_pump::kRoundingOffset);
  for (const std::vector<double>& stored : tabuList) {
    bool same = true;
    // Only integer positions are compared, so two roundings with the same integers and different
    // continuous parts count as a cycle. Exact equality works because both sides hold whole
    // numbers.
    for (const std::uint64_t i : integerVariables) same = same && stored[i] == rounded[i];
    if (!same) continue;
    // The size is that before the current rounding is stored. A hit with three stored roundings
    // restarts, while a hit with four ends the pump.
    if (tabuList.size() > kMaxTabuHits) {
      trace("max tabu list hits. Stopping FP.");
      return false;
    }
    trace("Tabu list hit. Restart from random integers.");
    // Continuous positions keep their values from relaxed; only the integers are redrawn.
    for (const std::uint64_t i : integerVariables) rounded[i] = static_cast<double>(random->below(2));
    break;
  }
  tabuList.push_back(rounded);
  DffEvaluator evaluator(*parameters, *dffSolution);
  writePoint(rounded);
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(*dff, 0));
  std::ostringstream line;
  line << "Feasibility violations = " << evaluator.unsatisfiedCount;
  trace(line.str());
  return evaluator.integralityViolations == 0;
}

bool FeasibilityPump::isRoundedPointFeasible() {
  DffEvaluator evaluator(*parameters, *dffSolution);
  writePoint(rounded);
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(*dff, 0));
  std::ostringstream line;
  line << "Violations = " << evaluator.violationCount;
  trace(line.str());
  if (evaluator.violationCount != 0) return false;
  // Written only for a point without violations. It is provisional, as the handler may still
  // refuse the point, in which case run resets it.
  value = evaluator.objective;
  return true;
}

bool FeasibilityPump::solveProjection() {
  LightDFFCreator builder(*dff, dff->constraints);
  const std::vector<std::uint64_t> nodes = feasibility_pump::variableNodes(builder);
  // createProjection receives values and nodes as two parallel lists, so a differing length would
  // pair a value with the wrong variable.
  if (nodes.size() != dff->nbVariables) return false;
  std::unique_ptr<LightDff> projection = builder.createProjection(rounded, nodes);
  if (!projection || projection->nbVariables != dff->nbVariables) return false;
  trace("Solving projection NLP");
  // The result replaces relaxed, which makes it the input of the next rounding.
  return solveNlp(*projection, relaxed, "Projection NLP relaxation = ");
}

bool FeasibilityPump::run() {
  ScopedTimer timer(statistics->time.feaspump);
  tabuList.clear();
  iterations = 0;
  if (!solveInitialRelaxation()) return false;
  for (;;) {
    // Counts projections, starting from zero. After the 250th one the loop stops here without
    // rounding its point, so a run makes at most 250 roundings.
    if (iterations >= kMaxIterations) {
      trace("Feasibility pump stopped due to iteration limit");
      return false;
    }
    if (model->checkStop() || !roundAndCheckTabu()) return false;
    if (isRoundedPointFeasible()) {
      trace("Feasibility pump successful");
      // The handler checks the point on the DFF again and publishes it
      // only when it holds; the best value counts accepted points only.
      std::uint64_t violations = 0;
      // The count starts at zero, so the point is refused only when a callback raises it.
      notifyDffSolution(rounded, nullptr, &violations);
      if (violations != 0) {
        value = std::numeric_limits<double>::infinity();
        return false;
      }
      statistics->primal.feasPump = std::min(statistics->primal.feasPump, value);
      return true;
    }
    ++iterations;
    if (!solveProjection()) return false;
  }
}

}  // namespace vorlan
