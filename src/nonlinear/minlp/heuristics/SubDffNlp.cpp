/*
 * Fixes the booleans by a dive, carries them over to a copy of the DFF and lets the interior point
 * choose the continuous values. The steps share state: fixBooleansInDff maps the point held in
 * solution.values after the dive and writes the propagated bounds into dffCopy, and solveNlp
 * builds its model from dffCopySolution, which was made over that copy. The order in run is
 * therefore fixed, and a step that fails ends the run. Bounds pass to the copy by node, so both
 * graphs must have the same number of nodes, or the heuristic stays disabled.
 */
#include "nonlinear/minlp/heuristics/SubDffNlp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffBoundPropagator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

namespace sub_dff_nlp {

constexpr int kTraceLevel = 7;
constexpr double kIntegerSlack = 1e-6;
// Any mode other than 0, 1 and 2: the copy is created without requirement.
constexpr int kCopyMode = 3;
// The interior-point model of the copy: continuous mode.
constexpr int kIpmMode = 1;

}  // namespace sub_dff_nlp

double binaryOrderKey(double x) noexcept {
  using sub_dff_nlp::kIntegerSlack;
  // Among fractional values the key grows from one half outwards: 0.5 gives 0.5, 0.3 gives
  // max(0.3, 0.7) = 0.7 and 0.9 gives 0.9. Sorted by increasing key, near-integral values come
  // first, then the most undecided ones.
  return std::max(x - std::floor(x + kIntegerSlack), std::ceil(x - kIntegerSlack) - x);
}

SubDffNlp::SubDffNlp(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                     MinlpStatistics& statistics, DivingRelaxation& diving, AbstractSolver& relaxationSolver,
                     SolutionHandler& solutionHandler)
    : PrimalHeuristic(dffSolution, model, random, statistics), handler(&solutionHandler) {
  name = "SubNlp";
  relaxation = &diving;
  solver = &relaxationSolver;
  intervals = std::make_unique<DffBoundPropagator>(*dff);
  intervals->bounds = DffBoundPropagator::unboundedIntervals(dff->nbNodes);
  LightDFFCreator builder(*dff);
  dffCopy = builder.create(sub_dff_nlp::kCopyMode, 0);
  if (dffCopy) dffCopySolution = std::make_unique<DffSolution>(*dffCopy);
}

SubDffNlp::~SubDffNlp() = default;

bool SubDffNlp::isEnabled() {
  // The constructor leaves dffCopy null when the copy could not be created; testing it first also
  // protects the node count read after it.
  if (!parameters->minlpSubDffNlp || !dffCopy || dffCopy->nbNodes != dff->nbNodes) return false;
  const FactoredDomain& domain = model->domain;
  for (std::uint64_t v = 0; v < domain.nbVariables(); ++v) {
    if (domain.integer[v] && !domain.isBinary(v)) return false;
  }
  return dff->nbIntegers == dff->nbBools;
}

double* SubDffNlp::bestValueStatistic() { return &statistics->primal.subDffNlp; }

bool SubDffNlp::stopPredicate() { return model->checkStop(); }

bool SubDffNlp::binaryOrderBefore(std::uint64_t a, std::uint64_t b) const {
  const FactoredDomain& domain = model->domain;
  if (domain.integer[a] != domain.integer[b]) return domain.integer[a];
  // A variable without a start value gets 1.0, above the key of a finite fractional value, and so
  // sorts last in its group.
  const double ga = a < solution.values.size() ? binaryOrderKey(solution.values[a]) : 1.0;
  const double gb = b < solution.values.size() ? binaryOrderKey(solution.values[b]) : 1.0;
  if (ga != gb) return ga < gb;
  // The index breaks ties, so that two distinct variables never compare as equivalent and the dive
  // order is reproducible.
  return a < b;
}

bool SubDffNlp::fixBooleansInDff() {
  const std::vector<double> mapped = handler->mapToDffVariables(solution.values);
  std::vector<DffBoundPropagator::Entry> fixings;
  for (std::uint64_t i = 0; i < dff->nbVariables && i < mapped.size(); ++i) {
    const std::uint64_t node = dff->variables[i];
    // Only Int nodes are fixed; Float variables stay free for the interior point. The mapped
    // values are already rounded by the handler, so a dive value of 0.9999 arrives here as 1.
    if (static_cast<DffNodeType>(dff->types[node]) == DffNodeType::Int) fixings.emplace_back(node, mapped[i]);
  }
  const BoundPropagationResult result = intervals->propagate(fixings);
  const bool consistent = result == BoundPropagationResult::Done;
  const bool failed = result == BoundPropagationResult::Unsupported;
  if (model->traceLevel() >= sub_dff_nlp::kTraceLevel) {
    std::ostringstream line;
    line << "Variables fixed in DFF, " << "consistent : " << (consistent ? 1 : 0) << "fail : " << (failed ? 1 : 0)
         << "\n";
    model->trace(line.str());
  }
  if (!consistent) return false;
  // Reached only after a complete propagation, so the copy never receives the bounds of an
  // inconsistent or unsupported one.
  intervals->writeBack(*dffCopy);
  return true;
}

bool SubDffNlp::solveNlp() {
  const DffModelContext context{[this] { return stopPredicate(); }};
  std::unique_ptr<IpmDffModel> ipmModel = makeIpmDffModel(*dffCopySolution, *parameters, sub_dff_nlp::kIpmMode, context);
  if (!ipmModel || model->checkStop()) return false;
  NLPIpmSolver ipm(ipmModel.get(), IpmParams(*ipmModel, *parameters, 0));
  ipm.setVerbosity(parameters->solverVerbosity);
  SolverSolution result(ipmModel->nbVariables(), ipmModel->nbEqualities(), ipmModel->nbInequalities(),
                        SolverSolutionFlags{true, false});
  SolverRunStatistics runStatistics;
  {
    SolverStoppingCallback stopping(&ipm, model);
    SolverLoggingCallback logging(&ipm, model);
    ipm.solve(result, &runStatistics);
  }
  // A negative iteration count is raised to 0 before the cast, since -1 would become a huge
  // unsigned number in the sum.
  iters += static_cast<std::uint64_t>(std::max<std::int64_t>(0, runStatistics.iterations));
  if (model->traceLevel() >= sub_dff_nlp::kTraceLevel) {
    std::ostringstream line;
    line << "NLP solved, exitStatus : " << solverStatusName(result.status) << " objective : " << result.objective
         << "\n";
    model->trace(line.str());
  }
  // With a nonzero feasAcceptLevel a run that did not end optimal may still offer its point; the
  // violation count below decides on it.
  if (result.status != kSolverStatusOptimal && parameters->feasAcceptLevel == 0) return false;
  // A stopped run ends the heuristic: its point is only the best so far.
  if (model->checkStop() || result.values.size() != dffCopy->nbVariables) return false;
  // The copy numbers its variables as the DFF does.
  std::vector<double> point(result.values.begin(), result.values.end());
  // Starting from the maximum makes the point count as rejected if the notification leaves the
  // counter untouched.
  std::uint64_t violations = std::numeric_limits<std::uint64_t>::max();
  notifyDffSolution(point, &value, &violations);
  if (violations != 0) {
    // The notification was handed value to fill; a rejected point must not leave its objective
    // there as if it were a solution's.
    value = std::numeric_limits<double>::infinity();
    return false;
  }
  return true;
}

bool SubDffNlp::run() {
  ScopedTimer timer(statistics->time.subdffnlp);
  if (!dffCopy || !dffCopySolution) return false;
  // The sort keys are read from solution.values, so sorting has to come before the dive starts to
  // work on the point.
  std::sort(binaryVariables.begin(), binaryVariables.end(),
            [this](std::uint64_t a, std::uint64_t b) { return binaryOrderBefore(a, b); });
  if (!dive(binaryVariables)) return false;
  if (model->traceLevel() >= sub_dff_nlp::kTraceLevel) model->trace("Booleans successfully fixed\n");
  return fixBooleansInDff() && solveNlp();
}

}  // namespace vorlan
