#include "nonlinear/minlp/configurations/Configuration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/search/BranchAndBoundCallback.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

void Configuration::Callback::onPresolvePointRejected(Configuration& configuration) {
  onRetire(configuration, "presolve point rejected by the model check", 4);
}

Configuration::Configuration(std::unique_ptr<FactoredModel> model) : model_(std::move(model)) {}

// Members go in reverse declaration order: the relaxation and the cut
// manager before the handler, the handler before the stack, the plan and
// the model it points to.
Configuration::~Configuration() = default;

void Configuration::notifyStop(std::uint32_t code) {
  // A restricted model proves neither an optimum nor an infeasibility of
  // the model it came from: its search ends on the bound alone.
  if (code <= 2 && !claimsHold()) code = 4;
  // A receiver may unregister while it is told: walk a copy.
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) callback->onStop(code);
}

void Configuration::retire(const std::string& reason) {
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) callback->onRetire(*this, reason, 4);
}

void Configuration::removeCallback(const Callback* callback) {
  const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it != callbacks_.end()) callbacks_.erase(it);
}

std::unique_ptr<FactoredModel> Configuration::releaseFactoredModel() noexcept { return std::move(model_); }

void Configuration::setSolutionHandler(std::unique_ptr<SolutionHandler> handler) { handler_ = std::move(handler); }
void Configuration::setPresolvePlan(std::unique_ptr<PresolvePlan> plan) { plan_ = std::move(plan); }
void Configuration::setPostsolveStack(std::unique_ptr<PostsolveStack> postsolve) {
  postsolve_ = std::move(postsolve);
}
void Configuration::setCutManager(std::unique_ptr<CutManager> manager) { cutManager_ = std::move(manager); }
void Configuration::setConvexRelaxation(std::unique_ptr<ConvexRelaxation> relaxation) {
  relaxation_ = std::move(relaxation);
}

double Configuration::bestValue() const {
  double best = std::numeric_limits<double>::infinity();
  for (Callback* callback : callbacks_) {
    auto* primal = dynamic_cast<FactoredModel::PrimalCallback*>(callback);
    if (primal == nullptr) continue;
    const double answer = primal->bestPrimalValue();
    if (std::isnan(answer) || answer < best) best = answer;
  }
  return best;
}

void Configuration::raiseBound(double x) {
  if (std::isnan(x) || x > bestBound_) bestBound_ = x;
  // A restricted model's bound holds for its own points only.
  if (!claimsHold()) return;
  publishBound(x);
}

bool Configuration::claimsHold() {
  if (model_ == nullptr) return true;
  return model_->claimsHold([this] { return std::min(bestValue(), model_->minTrackedValue()); });
}

void Configuration::raiseGraphBound(double x) {
  if (std::isnan(x) || x > bestBound_) bestBound_ = x;
  publishBound(x);
}

void Configuration::publishBound(double x) {
  const std::vector<Callback*> receivers = callbacks_;
  for (Callback* callback : receivers) {
    if (auto* dual = dynamic_cast<FactoredModel::DualCallback*>(callback)) dual->onObjectiveLowerBound(x);
  }
}

bool Configuration::isStopped() const { return model_ != nullptr && model_->checkStop(); }

void Configuration::takeOverParts(Configuration& other) {
  plan_ = std::move(other.plan_);
  postsolve_ = std::move(other.postsolve_);
  handler_ = std::move(other.handler_);
  startValues_ = std::move(other.startValues_);
  other.startValues_.reset();
  shared_ = other.shared_;
  model_ = std::move(other.model_);
}

bool Configuration::presolveModel(const std::function<void(Presolver&)>& select) {
  FactoredModel& model = *model_;
  MinlpStatistics& statistics = shared_.context->statistics;
  PostsolveStack records;
  {
    Presolver presolver(model, *plan_, records, *shared_.random, statistics);
    select(presolver);
    if (startValues_) presolver.initialSolutions.push_back(startValues_);
    presolver.run();
    if (startValues_) startValues_ = std::move(presolver.initialSolutions.front());
  }
  postsolve_->append(std::move(records));
  if (isStopped()) {
    notifyStop(3);
    return false;
  }
  model.recordStatistics(statistics);
  if (!model.domain.consistent) {
    notifyStop(1);
    return false;
  }
  if (model.nbVariables == 0) {
    solveAllFixed();
    return false;
  }
  return true;
}

void Configuration::solveAllFixed() {
  std::uint64_t violations = 0;
  double dffObjective = std::numeric_limits<double>::quiet_NaN();
  double factoredObjective = std::numeric_limits<double>::quiet_NaN();
  if (handler_ != nullptr) {
    handler_->handleFactoredSolution(std::vector<double>(), &factoredObjective, nullptr, &dffObjective, &violations);
  }
  if (shared_.context != nullptr && model_ != nullptr) {
    MinlpStatistics::RootNode& root = shared_.context->statistics.rootnode;
    root.lb = model_->objective.constant;
    root.relax = model_->objective.constant;
  }
  const DffObjectiveContext* objective = shared_.objective;
  if (objective != nullptr && (objective->nbLiftedNodes != 0 || objective->nbRelaxedNodes != 0)) {
    notifyStop(4);
    return;
  }
  // Nothing is left to decide: the presolved model's one point is its
  // optimum, so its value bounds the model. That point, mapped back, is the
  // model's optimum only when the model accepts it and values it the same:
  // a row widened past the model's own test (a rounding band, widened for
  // the doubles) may hold it where the model rounds it another way, while a
  // point the model accepts, and a better one, lies a hair away. Then the
  // bound stands alone: the point proves neither the optimum nor, rejected,
  // that nothing is feasible.
  if (std::isfinite(factoredObjective)) raiseBound(factoredObjective);
  if (violations != 0) {
    // Infeasibility is not proven: the reductions kept every row within
    // the factored model's tolerances, and their sum may exceed the model's.
    // The callbacks search on without the presolve.
    const std::vector<Callback*> receivers = callbacks_;
    for (Callback* callback : receivers) callback->onPresolvePointRejected(*this);
    return;
  }
  const double gapLimit = model_ != nullptr ? model_->parameters->gapLimit : 0.0;
  const double scale = std::max({1.0, std::fabs(dffObjective), std::fabs(factoredObjective)});
  const bool reached = std::isfinite(dffObjective) && std::isfinite(factoredObjective) &&
                       (dffObjective - factoredObjective) / scale <= gapLimit;
  notifyStop(reached ? 0 : 4);
}

// --- MinlpConfiguration.

MinlpConfiguration::MinlpConfiguration(std::unique_ptr<FactoredModel> model) : Configuration(std::move(model)) {}

MinlpConfiguration::~MinlpConfiguration() {
  search_.reset();
  root_.reset();
  dualSolver_.reset();
  dualModel_.reset();
}

std::int32_t MinlpConfiguration::solverVerbosity() const {
  return dualSolver_ != nullptr ? dualSolver_->verbosity() : 0;
}

void MinlpConfiguration::setSolverVerbosity(std::int32_t verbosity) {
  if (dualSolver_ != nullptr) dualSolver_->setVerbosity(verbosity);
}

double MinlpConfiguration::rootRelaxationBound() const {
  return root_ != nullptr ? root_->bound() : -std::numeric_limits<double>::infinity();
}

bool MinlpConfiguration::rootFeasible() const { return root_ == nullptr || root_->feasible(); }

void MinlpConfiguration::setBranchAndBound(std::unique_ptr<BranchAndBound> search) { search_ = std::move(search); }

void MinlpConfiguration::setDualSolver(std::unique_ptr<AbstractModel> model, std::unique_ptr<AbstractSolver> solver) {
  root_.reset();
  dualSolver_ = std::move(solver);
  dualModel_ = std::move(model);
}

void MinlpConfiguration::setRootNode(std::unique_ptr<RootNode> root) { root_ = std::move(root); }

namespace {

// The search's stop source: the configuration's stop state.
class ConfigurationStopSource final : public Stoppable::Callback {
public:
  ConfigurationStopSource(BranchAndBound& search, const Configuration& configuration)
      : Stoppable::Callback(&search), configuration_(&configuration) {}
  void check() override {
    if (configuration_->isStopped()) stopOwner();
  }

private:
  const Configuration* configuration_;
};

}  // namespace

std::uint32_t MinlpConfiguration::runBranchAndBound(std::uint64_t budget) {
  if (search_ == nullptr) return BranchAndBound::kNoEnd;
  BranchAndBound& search = *search_;
  std::uint32_t end = BranchAndBound::kNoEnd;
  bool finished = false;
  {
    ConfigurationStopSource stop(search, *this);
    BranchAndBoundCallback bridge(&search, *this);
    end = search.run(budget);
    switch (end) {
      case BranchAndBound::kNoEnd:
      case BranchAndBound::kBudgetReached:
        break;
      case BranchAndBound::kGapClosed:
        notifyStop(0);
        finished = true;
        break;
      case BranchAndBound::kStopped:
      case BranchAndBound::kLimitReached:
      case BranchAndBound::kBoundLimitReached:
        notifyStop(3);
        finished = true;
        break;
      case BranchAndBound::kTreeExhausted:
        notifyStop(2);
        finished = true;
        break;
      case BranchAndBound::kEndedOpen:
        notifyStop(4);
        finished = true;
        break;
      default:
        finished = true;
        break;
    }
    if (finished) {
      search.finish();
      retire("branch and bound finished");
    }
  }
  return end;
}

}  // namespace vorlan
