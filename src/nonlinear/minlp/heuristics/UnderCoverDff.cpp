/*
 * Works on the DFF instead of the factored model: it finds variables whose fixing leaves no
 * product of two free variables, fixes them one by one with propagation, and solves the reduced
 * graph as an LP or MIP. run first turns solution.values into one value per DFF variable, and the
 * later steps index it that way. buildCover fills cover, fixCover turns it into the node and value
 * pairs of fixings, and solveReducedProblem replays those pairs to build the reduced graph. The
 * order of these calls therefore matters. Most failures record a status in the statistics through
 * abort, and the final point counts only if the DFF check finds no violation.
 */
#include "nonlinear/minlp/heuristics/UnderCoverDff.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffBoundPropagator.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/NodeQuadratizator.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/MipCallbackAdaptors.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

namespace under_cover_dff {

constexpr int kTraceLevel = 7;
constexpr double kInf = std::numeric_limits<double>::infinity();
// A cover column counts as chosen from this value on.
constexpr double kChosen = 0.5;
// Rounds a value a hair below one half up: relaxation values come with
// solver noise of that order.
constexpr double kRoundingOffset = 0.500001;
// Any mode other than 0, 1 and 2: the copy is created without requirement.
constexpr int kCopyMode = 3;

// The first test relies on the order of the DffNodeType enumeration: types placed before Abs are
// accepted, so moving or inserting a type changes what this heuristic runs on. A comparison is
// accepted only as a constraint, where it bounds an expression; used as a value it would be a 0/1
// function of its operands.
bool acceptedNode(const LightDff& dff, std::uint64_t node) {
  const auto type = static_cast<DffNodeType>(dff.types[node]);
  if (static_cast<int>(type) < static_cast<int>(DffNodeType::Abs)) return true;
  const bool comparison = type == DffNodeType::Eq || type == DffNodeType::Leq || type == DffNodeType::Geq;
  return comparison && dff.isConstraint[node];
}

// Interrupts the cover MIP when the searched model is asked to stop.
class ModelStopTick final : public mipsolver::MipSolverCallbackTick {
public:
  // Registration lasts as long as this object, so the facade has to outlive it; buildCover
  // declares the MIP first for that reason.
  ModelStopTick(mipsolver::MipSolver& facade, FactoredModel& model) : facade_(&facade), model_(&model) {
    facade_->addCallback(this);
  }
  ~ModelStopTick() override { facade_->removeCallback(this); }
  // The facade holds the address of this object, and a copy would remove a registration it never
  // made.
  ModelStopTick(const ModelStopTick&) = delete;
  ModelStopTick& operator=(const ModelStopTick&) = delete;
  void tick(mipsolver::MipSolver* running, std::int32_t) override {
    // The tick may name the solver that is actually running; without one the interrupt goes to the
    // facade.
    if (model_->checkStop()) (running != nullptr ? running : facade_)->interrupt();
  }

private:
  mipsolver::MipSolver* facade_;
  FactoredModel* model_;
};

// Stops the quadratization when the searched model is asked to stop.
class ModelStopSource final : public Stoppable::Callback {
public:
  ModelStopSource(Stoppable& owner, FactoredModel& model) : Stoppable::Callback(&owner), model_(&model) {}
  void check() override {
    if (model_->checkStop()) stopOwner();
  }

private:
  FactoredModel* model_;
};

}  // namespace under_cover_dff

// The arguments are positions among the DFF variables, while types and parent counts are stored by
// node, hence the lookup. Integers come first, then nodes with more parents, then the smaller
// index: a Float 0 with 5 parents, an Int 1 with 1 parent and an Int 2 with 3 parents are ordered
// 2, 1, 0.
bool coverOrderBefore(const LightDff& dff, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t na = dff.variables[a];
  const std::uint64_t nb = dff.variables[b];
  const bool ia = static_cast<DffNodeType>(dff.types[na]) == DffNodeType::Int;
  const bool ib = static_cast<DffNodeType>(dff.types[nb]) == DffNodeType::Int;
  if (ia != ib) return ia;
  if (dff.parentCount[na] != dff.parentCount[nb]) return dff.parentCount[na] > dff.parentCount[nb];
  return a < b;
}

UnderCoverDff::UnderCoverDff(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                             MinlpStatistics& statistics, DivingRelaxation* diving, AbstractSolver* relaxationSolver,
                             SolutionHandler& solutionHandler)
    : PrimalHeuristic(dffSolution, model, random, statistics), handler(&solutionHandler) {
  // Both the relaxation and its solver may be null here; buildCover tests the solver before it
  // uses it.
  name = "UnderCoverDff";
  relaxation = diving;
  solver = relaxationSolver;
}

bool UnderCoverDff::isEnabled() {
  if (!parameters->minlpUnderCoverDff || dff->nbObjectives != 1 || dff->nbVariables > kMaxVariables) return false;
  // A single node outside the accepted types disables the heuristic, since the reduced problem has
  // to be linear once the cover is fixed.
  for (std::uint64_t k = 0; k < dff->nbNodes; ++k) {
    if (!under_cover_dff::acceptedNode(*dff, k)) return false;
  }
  return true;
}

double* UnderCoverDff::bestValueStatistic() { return &statistics->primal.underCoverDff; }

void UnderCoverDff::abort(const std::string& line, const char* status) {
  if (model->traceLevel() >= under_cover_dff::kTraceLevel) model->trace(line + "\n");
  // The status is stored whatever the trace level, so the statistics tell why a run ended even
  // when nothing is traced.
  statistics->primal.underCoverDffStatus = status;
}

void UnderCoverDff::addExpressionTerms(QuadraticExpression& into, const QuadraticExpression& part) {
  into.mergeScaled(1.0, part);
}

void UnderCoverDff::addProductRows(mipsolver::MipSolver& mip, const LightDff& graph,
                                   const QuadraticExpression& expression) const {
  for (const QuadraticExpression::QuadraticTerm& term : expression.quadraticTerms) {
    // Terms and columns are numbered by variable position, but bounds are stored by node, so each
    // factor goes through graph.variables.
    const std::uint64_t ni = graph.variables[term.i];
    const std::uint64_t nj = graph.variables[term.j];
    // A fixed factor leaves a linear term, which needs no row.
    if (isFixedInterval(graph.lower[ni], graph.upper[ni]) || isFixedInterval(graph.lower[nj], graph.upper[nj])) {
      continue;
    }
    const auto i = static_cast<std::int32_t>(term.i);
    const auto j = static_cast<std::int32_t>(term.j);
    if (i == j) {
      // For a square the row reads 2 c >= 1, so c >= 0.5, and a binary column has to be 1.
      const double two = 2.0;
      mip.addConstraint(1, &i, &two, mipsolver::BoundKind::Lower, 1.0, under_cover_dff::kInf);
    } else {
      const std::int32_t columns[] = {i, j};
      const double ones[] = {1.0, 1.0};
      mip.addConstraint(2, columns, ones, mipsolver::BoundKind::Lower, 1.0, under_cover_dff::kInf);
    }
  }
}

bool UnderCoverDff::buildCover() {
  using under_cover_dff::kInf;
  cover.clear();
  const std::uint64_t n = dff->nbVariables;
  // The quadratic forms at the start point.
  for (std::uint64_t i = 0; i < n; ++i) dffSolution->values[dff->variables[i]] = solution.values[i];
  // The values were just written into dffSolution; the evaluation brings the other nodes in line
  // with them before the quadratizator reads the same object.
  DffEvaluator evaluator(*parameters, *dffSolution);
  evaluator.evaluate();
  QuadraticExpression products;
  {
    NodeQuadratizator quadratizator(*dffSolution, *parameters);
    under_cover_dff::ModelStopSource stopSource(quadratizator, *model);
    const int result = quadratizator.refresh();
    // A stop request is handled like a failed quadratization, because forms from an interrupted
    // refresh may be incomplete.
    if (result != NodeQuadratizator::kDone || model->checkStop()) {
      abort("Abort UndercoverDFF: quadratization failed", "quadratizationFailed");
      return false;
    }
    // The forms are reached through pointers of the quadratizator, so they are merged while it is
    // still in scope.
    if (quadratizator.objectiveForm != nullptr) addExpressionTerms(products, *quadratizator.objectiveForm);
    for (const QuadraticExpression* form : quadratizator.equalityForms) addExpressionTerms(products, *form);
    for (const QuadraticExpression* form : quadratizator.inequalityForms) addExpressionTerms(products, *form);
  }
  products.normalize();

  mipsolver::MipSolver mip;
  mip.addVariables(static_cast<std::int32_t>(n));
  std::vector<std::int32_t> columns(n);
  std::vector<double> ones(n, 1.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::int32_t>(i);
    columns[i] = c;
    mip.setVariableKind(c, mipsolver::BoundKind::Ranged);
    mip.setVariableLower(c, 0.0);
    mip.setVariableUpper(c, 1.0);
    mip.setVariableIntegrality(c, mipsolver::Integrality::Binary);
    mip.setObjectiveCoefficient(c, 1.0);
  }
  mip.setMaximize(false);
  // Limits the cover to 0.1 n + 50 variables: 70 of 200. Up to n = 55 the limit is not below n and
  // cannot bind. When the products need more variables than that, the MIP has no solution, the
  // cover stays empty and the run is aborted.
  mip.addConstraint(static_cast<std::int32_t>(n), columns.data(), ones.data(), mipsolver::BoundKind::Upper, -kInf,
                    0.1 * static_cast<double>(n) + 50.0);
  addProductRows(mip, *dff, products);
  mip.setIntParameter(mipsolver::kParamLogging, 0);
  bool solved = true;
  try {
    std::unique_ptr<MipStopCallback> solverStop;
    std::unique_ptr<SolverStoppingCallback> solverSource;
    // Without a relaxation solver only the model's own stop request, through modelStop, can
    // interrupt the MIP.
    if (solver != nullptr) {
      solverSource = std::make_unique<SolverStoppingCallback>(solver, model);
      solverStop = std::make_unique<MipStopCallback>(&mip, solver);
    }
    under_cover_dff::ModelStopTick modelStop(mip, *model);
    mip.Optimize();
  } catch (const mipsolver::MipSolverException&) {
    // An exception is not passed on: the cover stays empty and the run ends through one of the
    // aborts below.
    solved = false;
  }
  const mipsolver::SolveStatus status = mip.getStatus();
  // A point without proof of optimality is still a valid cover, but it is taken only if no stop
  // was requested.
  const bool hasPoint = status == mipsolver::SolveStatus::Optimal ||
                        (status == mipsolver::SolveStatus::Feasible && !model->checkStop());
  if (solved && hasPoint) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (mip.getVariableValue(static_cast<std::int32_t>(i)) >= under_cover_dff::kChosen) cover.push_back(i);
    }
  }
  // Tested before the empty cover, so that a stopped run is recorded as out of time and not as
  // having no variables to cover.
  if (model->checkStop()) {
    abort("Abort UndercoverDFF: cover (time)", "time");
    return false;
  }
  if (cover.empty()) {
    abort("Abort UndercoverDFF: no variables in cover", "noVariablesInCover");
    return false;
  }
  return true;
}

bool UnderCoverDff::fixCover() {
  // Collects the accepted pairs of node and value over the whole cover. solveReducedProblem reads
  // them after this method returns.
  fixings.clear();
  attempts = 0;
  DffBoundPropagator propagator(*dff);
  propagator.bounds = DffBoundPropagator::unboundedIntervals(dff->nbNodes);
  LightDFFCreator builder(*dff);
  std::unique_ptr<LightDff> copy = builder.create(under_cover_dff::kCopyMode, 0);
  // Propagated bounds are written to the copy by node index, so a copy with another number of
  // nodes cannot be used.
  if (!copy || copy->nbNodes != dff->nbNodes) {
    abort("Abort UndercoverDFF: propagation failed", "propagationFailed");
    return false;
  }
  // The attempts are counted over the whole cover, not per variable. With 10 variables in the DFF,
  // a candidate that fails as the tenth attempt or later ends the run, while successful ones may
  // go on.
  const std::uint64_t limit = dff->nbVariables;
  for (const std::uint64_t v : cover) {
    const std::uint64_t k = dff->variables[v];
    const double lower = copy->lower[k];
    const double upper = copy->upper[k];
    // Propagation of earlier fixings may already have settled this variable. It then needs no
    // entry of its own, since replaying the others yields its value again.
    if (isFixedInterval(lower, upper)) continue;
    if (model->checkStop()) {
      abort("Abort UndercoverDFF: propagation failed (time)", "time");
      return false;
    }
    double m = startValues[v];
    // For integers 0.4999995 becomes floor(1.0000005) = 1, where adding exactly one half would
    // give 0.
    if (static_cast<DffNodeType>(dff->types[k]) == DffNodeType::Int) m = std::floor(m + under_cover_dff::kRoundingOffset);
    // The start value is tried first as the closest to the relaxation, then the current bounds,
    // then zero if it lies strictly between them. A start of 2.7 on [-1, 5] gives the sequence
    // 2.7, -1, 5, 0.
    std::vector<double> candidates{m, lower, upper};
    if (lower < 0.0 && upper > 0.0) candidates.push_back(0.0);
    bool fixed = false;
    for (std::size_t c = 0; c < candidates.size() && !fixed; ++c) {
      const double candidate = candidates[c];
      const bool last = c + 1 == candidates.size();
      // An infinite bound or a missing start value names no point to fix to.
      if (std::isfinite(candidate)) {
        fixings.emplace_back(k, candidate);
        ++attempts;
        // The whole list is propagated each time, so a candidate is judged together with the
        // values chosen before it.
        if (propagator.propagate(fixings) == BoundPropagationResult::Done) {
          // The tightened bounds go into the copy, where the next cover variables read their lower
          // and upper values.
          propagator.writeBack(*copy);
          solution.values[v] = candidate;
          fixed = true;
          break;
        }
        // A refused candidate has to leave the list, or it would make the later propagations fail
        // too.
        fixings.pop_back();
        if (attempts >= limit) {
          abort("Abort UndercoverDFF: propagation failed (max attempts)", "propagationFailedMaxAttempts");
          return false;
        }
        if (model->checkStop()) {
          abort("Abort UndercoverDFF: propagation failed (time)", "time");
          return false;
        }
      }
      // This test stands outside the finite check so that a last candidate that is infinite or NaN
      // also ends the run instead of leaving the variable unfixed.
      if (last) {
        abort("Abort UndercoverDFF: propagation failed", "propagationFailed");
        return false;
      }
    }
  }
  return true;
}

bool UnderCoverDff::solveReducedProblem() {
  DffBoundPropagator propagator(*dff);
  propagator.bounds = DffBoundPropagator::unboundedIntervals(dff->nbNodes);
  // The fixings are replayed on a fresh propagator, so the reduced graph rests on the accepted
  // pairs alone and not on the failed trials of fixCover.
  if (propagator.propagate(fixings) != BoundPropagationResult::Done) return false;
  std::unique_ptr<LightDff> reduced = propagator.tightenedCopy();
  if (!reduced) return false;
  DffSolution reducedPoint(*reduced);
  SolverSolution result(reduced->nbVariables, reduced->nbEqualities, reduced->nbInequalities, true, true);
  std::uint16_t status = kSolverStatusOptimal;
  // When propagation has fixed every variable there is nothing to solve: the status stays optimal
  // and the point is read from the bounds below.
  if (reduced->nbVariables > 0) {
    bool built = false;
    // Integers left in the reduced graph call for a MIP; otherwise an LP is enough.
    if (reduced->nbIntegers > 0) {
      std::unique_ptr<MIPDffModel> mipModel = makeMIPDffModel(reducedPoint, *parameters);
      if (mipModel) {
        built = true;
        MIPSolver mipSolver(mipModel.get(), parameters);
        // The node limit grows with the reduced model: 40 variables allow 10 * (40 + 100) = 1400
        // nodes.
        mipSolver.facade().setIntParameter(mipsolver::kParamNodeLimit,
                                           static_cast<std::int32_t>(10 * (mipModel->nbVariables() + 100)));
        SolverStoppingCallback stopping(&mipSolver, model);
        mipSolver.solve(result, nullptr);
      }
    } else {
      std::unique_ptr<LPDffModel> lpModel = makeLPDffModel(reducedPoint, *parameters);
      if (lpModel) {
        built = true;
        LPSolver lpSolver(lpModel.get(), parameters, 0, 1);
        SolverStoppingCallback stopping(&lpSolver, model);
        lpSolver.solve(result, nullptr);
      }
    }
    if (!built) {
      abort("Abort UndercoverDFF: submodel creation failed", "modelcreationfailed");
      return false;
    }
    status = result.status;
    // A stopped search takes no point from the interrupted solve.
    if (model->checkStop()) {
      abort("Abort UndercoverDFF: reduced problem (time)", "time");
      return false;
    }
    // Other statuses pass, so a solve that ended at its node limit can still offer a point.
    if (status == kSolverStatusFail || status == kSolverStatusInconsistent || status == kSolverStatusPresolveFailure) {
      abort("Abort UndercoverDFF: couldn't solve milp subproblem", "milpSubproblem");
      return false;
    }
    // A stopped run without a point gives nothing to report.
    if (result.values.size() < reduced->nbVariables) return false;
  }
  std::uint64_t next = 0;
  solution.values.resize(dff->nbVariables);
  for (std::uint64_t i = 0; i < dff->nbVariables; ++i) {
    const std::uint64_t k = dff->variables[i];
    // A variable with no position in the reduced graph was fixed there, and its value is its lower
    // bound. The others take the solver's values in sequence, so the reduced graph must keep both
    // the node numbering and the variable order of the DFF. With the second of four variables
    // fixed to 2, the result (a, b, c) becomes (a, 2, b, c).
    if (reduced->variableOfNode[k] == kDffNone) {
      solution.values[i] = reduced->lower[k];
    } else {
      solution.values[i] = result.values[next++];
    }
  }
  return true;
}

bool UnderCoverDff::run() {
  ScopedTimer timer(statistics->time.undercoverdff);
  // startValues keeps the mapped point because fixCover overwrites entries of solution.values
  // while it still needs the original start of later variables.
  startValues = handler->mapToDffVariables(solution.values);
  solution.values = startValues;
  if (!buildCover()) return false;
  // The variables fixed first face the fewest earlier fixings, so integers and widely used
  // variables keep their start value more easily.
  std::sort(cover.begin(), cover.end(), [this](std::uint64_t a, std::uint64_t b) { return coverOrderBefore(*dff, a, b); });
  if (!fixCover() || !solveReducedProblem()) return false;
  std::uint64_t violations = 0;
  notifyDffSolution(solution.values, &value, &violations);
  if (violations != 0) {
    if (model->traceLevel() >= under_cover_dff::kTraceLevel) {
      std::ostringstream line;
      line << "Abort UndercoverDFF: nbViolationsInDff = " << violations << "\n";
      model->trace(line.str());
    }
    statistics->primal.underCoverDffStatus = "violationsInDff";
    // A point with violations is no solution, so the objective that the notification may have
    // stored is replaced by infinity.
    value = under_cover_dff::kInf;
    return false;
  }
  return true;
}

}  // namespace vorlan
