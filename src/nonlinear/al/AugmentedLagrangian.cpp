/*
 * Drives the outer loop of the augmented-Lagrangian method: a subsolver minimises for fixed
 * multipliers and penalties, then both are updated and the minimisation is repeated. The
 * constructor picks the subsolver and its iteration limit, start places the point, the multipliers
 * and the first penalties, and run loops and fills the result. Call start before run, because run
 * continues from the current point. Model, constraint store and subsolver work on one shared
 * IterData, so a change of point, multipliers or penalties is followed by reevaluateCurrentPoint
 * before its values and gradients are used again.
 */
#include "nonlinear/al/AugmentedLagrangian.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/NLPALModel.h"

namespace vorlan {

namespace al_detail {

// Forwards the iteration data's new-point notices to the method's receivers.
class NewPointForward final : public IterData::NewDffSolutionCallback {
public:
  // Registration lasts as long as the object. start and run each keep one as a local, so receivers
  // hear of new points only during those calls.
  NewPointForward(IterData* data, AL* al) : data_(data), al_(al) { data_->newPointCallbacks.push_back(this); }
  ~NewPointForward() override {
    auto& list = data_->newPointCallbacks;
    // Removes this object by address, so other callbacks in the list keep their order.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  void newSolution() override {
    // The loop holds iterators into the receivers' list, so a receiver must not add or remove
    // entries there from inside newSolution.
    for (AL::NewDffSolutionCallback* c : al_->newDffSolutionCallbacks) c->newSolution();
  }

private:
  IterData* data_;
  AL* al_;
};

// About 6.67e7, the largest multiplier that start takes over from its caller.
constexpr double kStartMultiplierCap = 1.0 / 1.5e-8;

}  // namespace al_detail

AL::AL(NLPALModel* model)
    : model_(model), params_(model->params()), store_(model, model->params()), iterData_(model, &store_) {
  // Model and store get the address of a member of this object, so an AL must stay where it was
  // constructed while they use it.
  model_->setIterData(&iterData_);
  store_.setIterData(&iterData_);
  model_->analyzeStructure();
  const bool primal = !model_->isRelaxation();
  // With the bounds as rows they are penalised entries and the subsolver works on all of R^n;
  // otherwise it keeps the point within the bounds itself.
  if (model_->boundsAsRows()) subsolver_ = std::make_unique<UnconstrainedSolver>(params_, model_, &iterData_);
  else subsolver_ = std::make_unique<BoxConstrainedSolver>(params_, model_, &iterData_);
  subsolver_->selectMethod();
  const std::int16_t method = subsolver_->method();
  const bool newton = method == kAlTruncatedNewton || method == kAlExactNewton || method == kAlQpStep;
  const bool unlimited = params_->minlpDisableCostManagement;
  std::uint64_t limit;
  // A nonzero alMaxIter overrides every other rule. Next, a primal model without rows gets 100
  // iterations, even with cost management disabled. The remaining cases depend on the method,
  // which is why selectMethod runs first: a relaxation gets 500 iterations with a Newton-type
  // method and 5000 with a gradient method.
  if (params_->alMaxIter != 0) {
    limit = static_cast<std::uint64_t>(params_->alMaxIter);
  } else if (primal && model_->nbEqualities() + model_->nbInequalities() == 0) {
    limit = 100;
  } else if (primal) {
    limit = unlimited ? 4294967295ULL : (newton ? 1500 : 15000);
  } else {
    limit = unlimited ? 4294967295ULL : (newton ? 500 : 5000);
  }
  subsolver_->iterationLimit = limit;
  subsolver_->prepareStructures();
}

// The model would otherwise keep a pointer to the destroyed iterData_. The model must still be
// alive here.
AL::~AL() { model_->setIterData(nullptr); }

// Adds the two gradient parts in extended precision and rounds only the sum, so that cancellation
// between large terms costs little accuracy.
double AL::boundGradient(std::size_t j) const {
  const AlPoint& c = iterData_.current;
  return (c.objectiveGradient[j] + c.constraintGradient[j]).hi;
}

// Derives the multipliers of the bound entries from the gradient at the current point, which must
// be up to date. Entries come in pairs after the rows: lower bound of variable j at first + 2j,
// upper bound just behind it. With all false, variables strictly between their bounds keep their
// multipliers. It does nothing when the subsolver handles the bounds.
void AL::setBoundMultipliers(bool all) {
  if (!model_->boundsAsRows()) return;
  std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t first = store_.firstBoundEntry();
  const AlPoint& c = iterData_.current;
  const std::vector<double>& l = model_->lowerBounds();
  const std::vector<double>& u = model_->upperBounds();
  for (std::size_t j = 0; j < c.x.size(); ++j) {
    AlConstraintRecord& lower = entries[first + 2 * j];
    AlConstraintRecord& upper = entries[first + 2 * j + 1];
    const double g = boundGradient(j);
    double a, b;
    // At a lower bound with g = 3 the pair becomes (3, 0); at an upper bound with g = -2 it
    // becomes (0, 2). A fixed variable, l = u, takes the first branch, so its upper multiplier is
    // 0. A NaN gradient gives 0, since std::max(0.0, NaN) returns its first argument.
    if (c.x[j] == l[j]) a = std::max(0.0, g), b = 0.0;
    else if (c.x[j] == u[j]) a = 0.0, b = std::max(0.0, -g);
    else if (all) a = std::max(0.0, g), b = std::max(0.0, -g);
    else continue;
    lower.multiplier = a, upper.multiplier = b;
    lower.scale = upper.scale = 1.0;
    // The maximum is only raised here, even when a multiplier shrinks.
    store_.maxMultiplier = std::max({store_.maxMultiplier, a, b});
  }
}

// Sets up a run from a point and optional multipliers. The gradient is needed to derive the bound
// multipliers, and those change the Lagrangian, hence the repeated evaluations. It can return
// early, before the initial penalties are set, if the starting point already passes the optimality
// and gap tests.
void AL::start(const std::vector<double>& x, const std::vector<double>& equalityMultipliers,
               const std::vector<double>& inequalityMultipliers) {
  StopForward<AL> stop(&iterData_, this);
  al_detail::NewPointForward forward(&iterData_, this);
  iterData_.tracer = verbose ? this : nullptr;
  printBanner();
  store_.reset();
  AlPoint& c = iterData_.current;
  // A short x leaves the remaining components as they were after the reset, and surplus components
  // are ignored. The projection then moves the point into the box.
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), c.x.size())), c.x.begin());
  projectOntoBounds(c.x, model_->lowerBounds(), model_->upperBounds());
  std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t mE = static_cast<std::size_t>(model_->nbEqualities());
  const double cap = al_detail::kStartMultiplierCap;
  // Equalities come first, then inequalities, then any bound entries, the order fillResult uses
  // for its two vectors. Missing multipliers count as 0. Equality multipliers are capped on both
  // sides, the others only from above, and NaN passes through unchanged.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    double lambda;
    if (k < mE) {
      lambda = k < equalityMultipliers.size() ? equalityMultipliers[k] : 0.0;
      if (!std::isnan(lambda)) lambda = std::clamp(lambda, -cap, cap);
    } else {
      const std::size_t i = k - mE;
      lambda = i < inequalityMultipliers.size() ? inequalityMultipliers[i] : 0.0;
      if (!std::isnan(lambda)) lambda = std::min(lambda, cap);
    }
    entries[k].multiplier = lambda;
    entries[k].scale = 1.0;
    if (lambda > store_.maxMultiplier) store_.maxMultiplier = lambda;
  }
  iterData_.reevaluateCurrentPoint();
  iterData_.resetRun();
  iterData_.updateBounds();
  setBoundMultipliers(true);
  iterData_.reevaluateCurrentPoint();
  if (iterData_.checkOptimality() && relativeDifference(iterData_.ub, iterData_.lb) < params_->gapLimit) return;
  for (AlConstraintRecord& e : entries) e.penalty = params_->nlpPenInit;
  store_.maxPenalty = entries.empty() ? 0.0 : params_->nlpPenInit;
  // The constraint values must be fresh here: both the dual term and the violations below are
  // taken from the entries.
  model_->evaluateConstraints(c);
  iterData_.dualTerm = store_.dualTerm();
  for (AlConstraintRecord& e : entries) {
    double violation = e.isInequality ? std::max(e.scaledValue, 0.0) : std::fabs(e.scaledValue);
    // Keeps the product below from becoming NaN when the factor is 0 and the violation infinite.
    if (std::isinf(violation)) violation = std::numeric_limits<double>::max();
    // The larger of a fraction of the starting violation and the entry's own tolerance. With a
    // factor of 0.5, a violation of 4 and a tolerance of 1e-6 at scale 1, the word is 2; for a
    // satisfied entry it is 1e-6.
    e.solverWord = std::max(params_->nlpMinFeasDecr * violation, e.tolerance * e.scale);
  }
  iterData_.reevaluateCurrentPoint();
  // The penalties have changed the gradient, so multipliers of variables at a bound are derived
  // again; interior ones keep the values set above.
  setBoundMultipliers(false);
  iterData_.reevaluateCurrentPoint();
  iterData_.logLine("START ");
}

// Alternates inner solves with outerStep until the subsolver ends with a status other than
// InnerDone or outerStep refuses to go on. It then turns the final state into a plain Lagrangian
// without penalties and reports that point.
void AL::run(ALResult& result) {
  StopForward<AL> stop(&iterData_, this);
  al_detail::NewPointForward forward(&iterData_, this);
  iterData_.tracer = verbose ? this : nullptr;
  model_->resetRunCounters();
  AlStatistics& stats = model_->statistics();
  for (;;) {
    {
      // Lives for one solve only, passing a stop of this object on to the subsolver.
      StopForward<AL> inner(subsolver_.get(), this);
      ++stats.outerIterations;
      iterData_.resetOuter();
      iterData_.updateBounds();
      subsolver_->solve();
      stats.innerIterations += static_cast<std::uint64_t>(iterData_.innerIterations);
    }
    if (subsolver_->status() != SubSolverStatus::InnerDone || !outerStep()) break;
  }
  if (subsolver_->status() == SubSolverStatus::Pruned) ++stats.prunedRuns;
  if (subsolver_->status() == SubSolverStatus::Finished) ++stats.finishedRuns;
  iterData_.logLine("END");
  // Saved first, because the update below changes the store's maxima.
  finalMaxPenalty_ = store_.maxPenalty;
  finalMaxMultiplier_ = store_.maxMultiplier;
  if (finalMaxPenalty_ > 0.0) {
    // One last update lets the multipliers absorb the penalty terms. The penalties can then be
    // zeroed, and with them the dual term, before the point is evaluated for the result.
    store_.updateMultipliersAndPenalties();
    for (AlConstraintRecord& e : model_->records()) e.penalty = 0.0;
    store_.maxPenalty = 0.0;
    iterData_.dualTerm = DoubleDouble{};
  }
  projectOntoBounds(iterData_.current.x, model_->lowerBounds(), model_->upperBounds());
  iterData_.reevaluateCurrentPoint();
  setBoundMultipliers(true);
  iterData_.reevaluateCurrentPoint();
  fillResult(result);
  printExitReport(result);
}

// Prepares the next inner solve, or sets the final status and returns false.
bool AL::outerStep() {
  // The test precedes the increment and is strict: with a limit of 10, a count of 10 still passes
  // and becomes 11, and the next call fails.
  if (iterData_.outerCount > params_->alOuterLimit && !params_->minlpDisableCostManagement) {
    subsolver_->setStatus(SubSolverStatus::Failed);
    return false;
  }
  // Without entries there is nothing to update, and another solve would minimise the same
  // function. fillResult reports this status as Interrupted.
  if (model_->records().empty()) {
    subsolver_->setStatus(SubSolverStatus::Stopped);
    return false;
  }
  iterData_.logLine(innerReasonText(iterData_.innerReason));
  ++iterData_.outerCount;
  store_.updateMultipliersAndPenalties();
  iterData_.dualTerm = store_.dualTerm();
  iterData_.reevaluateCurrentPoint();
  iterData_.logLine("");
  return true;
}

// Expects the current point to be evaluated with its final multipliers, as run leaves it.
void AL::fillResult(ALResult& result) {
  const AlPoint& c = iterData_.current;
  const double objective = (c.objective + toDoubleDouble(model_->objectiveConstant())).hi;
  result.objectiveValue = finiteOrInf(objective);
  result.objectiveBound = iterData_.lb;
  result.x = c.x;
  result.maxViolation = store_.maxViolation();
  result.nbViolated = result.nbViolatedCopy = c.nbViolated;
  result.innerIterations = iterData_.totalInnerIterations;
  result.outerIterations = static_cast<std::uint64_t>(iterData_.outerCount);
  result.evaluations = static_cast<std::uint64_t>(model_->evaluationCount());
  result.gradientEvaluations = static_cast<std::uint64_t>(model_->gradientCount());
  result.hessianEvaluations = static_cast<std::uint64_t>(model_->hessianCount());
  result.hessianProducts = static_cast<std::uint64_t>(model_->hessianProductCount());
  result.factorizations = subsolver_->factorizationCount();
  const std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t mE = static_cast<std::size_t>(model_->nbEqualities());
  const std::size_t mI = static_cast<std::size_t>(model_->nbInequalities());
  const std::size_t n = c.x.size();
  result.equalityMultipliers.assign(mE, 0.0);
  // Entries hold multipliers of scaled constraints, so the scale is multiplied back in: 2 at scale
  // 0.5 is reported as 1.
  for (std::size_t k = 0; k < mE; ++k) result.equalityMultipliers[k] = entries[k].multiplier * entries[k].scale;
  // The length is always mI + 2n. When the subsolver handles the bounds, the last 2n values stay
  // 0.
  result.inequalityMultipliers.assign(mI + 2 * n, 0.0);
  for (std::size_t k = 0; k < mI; ++k) {
    result.inequalityMultipliers[k] = entries[mE + k].multiplier * entries[mE + k].scale;
  }
  if (model_->boundsAsRows()) {
    for (std::size_t j = 0; j < n; ++j) {
      const double g = boundGradient(j);
      result.inequalityMultipliers[mI + 2 * j] = std::max(0.0, g);
      result.inequalityMultipliers[mI + 2 * j + 1] = std::max(0.0, -g);
    }
  }
  switch (subsolver_->status()) {
    case SubSolverStatus::Finished: result.status = AlResultStatus::Optimal; break;
    case SubSolverStatus::Pruned: result.status = AlResultStatus::Inconsistent; break;
    case SubSolverStatus::Stopped: result.status = AlResultStatus::Interrupted; break;
    // Covers Failed, and InnerDone as well.
    default: result.status = AlResultStatus::Fail; break;
  }
  // A point that violates an entry is no optimum, whatever ended the loop.
  if (result.status == AlResultStatus::Optimal && c.nbViolated != 0) result.status = AlResultStatus::Fail;
}

void AL::printBanner() {
  if (!verbose) return;
  const bool primal = !model_->isRelaxation();
  const std::int64_t n = model_->nbVariables();
  const std::int64_t ineqs = model_->nbInequalities() + (model_->boundsAsRows() ? 2 * n : 0);
  std::ostringstream out;
  out << (primal ? "##### Starting primal NLP AL solver\n" : "##### Starting dual NLP AL solver\n");
  trace(out.str());
  out.str("");
  out << "##### Using " << subsolver_->name() << " subsolver with iterLim = " << subsolver_->iterationLimit << '\n';
  trace(out.str());
  out.str("");
  out << "##### " << n << " vars, " << model_->nbEqualities() << " eqs, " << ineqs << " ineqs\n";
  trace(out.str());
  out.str("");
  // A pattern that was not built has no count and no density: "-" stands
  // in their place.
  const auto count = [](std::int64_t c) { return c == kAlNoHessianSize ? std::string("-") : std::to_string(c); };
  // Formats in a stream of its own so that it can return either text or "-". A ratio of 0.123456
  // gives 12.35, four significant digits.
  const auto density = [](std::int64_t nonzeros, double ratio) {
    if (nonzeros == kAlNoHessianSize) return std::string("-");
    std::ostringstream text;
    text << std::setprecision(4) << ratio * 100.0;
    return text.str();
  };
  out << "##### hessian: " << count(model_->explicitHessianTermCount()) << " expl, "
      << count(model_->implicitHessianTermCount()) << " impl, " << count(model_->hessianNonzeros()) << " nz, "
      << density(model_->hessianNonzeros(), model_->hessianDensity()) << "% density with limit = "
      << std::setprecision(4) << model_->densityLimit() * 100.0 << "%\n";
  trace(out.str());
  out.str("");
  out << "##### KKT matrix has " << count(model_->kktNonzeros()) << " nz, "
      << density(model_->kktNonzeros(), model_->kktDensity()) << "% density\n";
  trace(out.str());
  iterData_.logHeader();
}

void AL::printExitReport(const ALResult& result) {
  if (!verbose) return;
  // Indexed by the numeric value of the status, so the texts must follow the order of the
  // AlResultStatus enumerators.
  static const char* const kStatus[] = {"Optimal", "Inconsistent", "Fail", "Interrupted"};
  const AlPoint& c = iterData_.current;
  const auto line = [this](const auto&... parts) {
    std::ostringstream out;
    (out << ... << parts) << '\n';
    trace(out.str());
  };
  line("Exit status : ", kStatus[static_cast<int>(result.status)]);
  line("Objective value = ", result.objectiveValue);
  line("Objective bound = ", result.objectiveBound);
  line("Violated constraints = ", store_.countViolated());
  line("KKT stationnarity violation   = ", c.kktViolation);
  line("KKT feasibility violation     = ", store_.maxViolation());
  line("KKT complementarity violation = ", c.complementarity);
  const std::int16_t oc = iterData_.optimalityCondition;
  line("Optimality condition : ",
       oc == 1 ? "INCONS CERTIFICATE" : oc == 3 ? "KKT CONDITIONS HOLD" : oc == 4 ? "GAP CLOSED" : "NONE");
  line("Saturated bounds = ", iterData_.saturatedBoundsRatio() * 100.0, "%");
  line("Computation cost :");
  if (iterData_.outerCount != 0) line("   -> Outer iterations = ", iterData_.outerCount);
  line("   -> Iterations = ", iterData_.innerIterations);
  const AlStatistics& s = model_->statistics();
  if (s.cgIterations > 0) {
    line("Truncated newton infos :");
    line("    -> TN iterations : ", s.truncatedNewtonDirections);
    line("    -> CG total iters : ", s.cgIterations);
    line("    -> CG avrg iters : ",
         static_cast<double>(s.cgIterations) / static_cast<double>(std::max<std::uint64_t>(1, s.truncatedNewtonDirections)));
    line("    -> CG min iters : ", s.cgMinIterations);
    line("    -> CG max iters : ", s.cgMaxIterations);
  }
  const std::pair<const char*, double> diagnostics[] = {
      {"  -> gradient error : ", s.gradientError}, {"  -> hessian error : ", s.hessianError},
      {"  -> convexity error : ", s.convexityError}, {"  -> tn orth error : ", s.tnOrthError},
      {"  -> tn norm error : ", s.tnNormError},      {"  -> tn scal error : ", s.tnScalError}};
  // Only nonzero diagnostics are printed. A NaN compares unequal to 0 and is therefore shown too.
  for (const auto& [text, value] : diagnostics) {
    if (value != 0.0) line(text, value);
  }
}

}  // namespace vorlan
