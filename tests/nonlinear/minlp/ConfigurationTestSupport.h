// Test support: a DFF extracted into its factored model with what the
// configuration factories borrow, a recorder of everything a configuration
// tells its callbacks, and the stages a configuration runs before its
// branch and bound.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../minlp/heuristics/HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/Configurations.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan::configuration_test_support {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A DFF extracted into its factored model, with what the factories borrow.
struct Bench {
  explicit Bench(std::unique_ptr<LightDff> graph,
                 const std::function<void(NlpParameters&)>& configure = nullptr)
      : run(extraction_test_support::extract(std::move(graph), configure)), working(*run->dff) {
    if (run->model) run->model->finalize();
  }
  ConfigurationSources sources() {
    return ConfigurationSources{random, working, run->context, *run->model, plan, postsolve, run->minlp,
                                [] { return false; }};
  }
  NlpParameters& parameters() { return run->minlp.parameters; }
  // The queue's own presolve of its model (the main sequence), before any
  // configuration exists.
  void presolveQueueModel() {
    Presolver presolver(*run->model, plan, postsolve, random, run->minlp.statistics);
    presolver.selectMainSequence();
    presolver.run();
  }

  std::unique_ptr<extraction_test_support::Extraction> run;
  DffSolution working;
  PresolvePlan plan;
  PostsolveStack postsolve;
  RandomGenerator random{11};
};

// Everything a configuration tells its callbacks: stop codes, retirements,
// bounds (raised ones and those the solvers send through the model), and
// the best value of the solutions its handler published.
class Recorder final : public Configuration::Callback,
                       public FactoredModel::PrimalCallback,
                       public FactoredModel::DualCallback,
                       public SolutionHandler::Callback {
public:
  explicit Recorder(Configuration& configuration) : configuration_(&configuration) {
    configuration.addCallback(this);
    model_ = configuration.factoredModel();
    handler_ = configuration.solutionHandler();
    if (model_ != nullptr) {
      model_->primalCallbacks.push_back(this);
      model_->dualCallbacks.push_back(this);
    }
    if (handler_ != nullptr) handler_->addCallback(this);
  }
  ~Recorder() override {
    configuration_->removeCallback(this);
    if (model_ != nullptr) {
      model_->removePrimalCallback(this);
      model_->removeDualCallback(this);
    }
    if (handler_ != nullptr) handler_->removeCallback(this);
  }

  void onStop(std::uint32_t code) override { stops.push_back(code); }
  void onRetire(Configuration&, const std::string& reason, std::uint32_t) override { retired.push_back(reason); }
  double bestPrimalValue() override { return best; }
  double objectiveCutoff() override { return best; }
  void onObjectiveLowerBound(double bound) override { bounds.push_back(bound); }
  double bestValue() override { return best; }
  bool hasPrimal() override { return best < kInf; }
  void bestObjectiveValues(std::vector<double>& values) override { values.assign(1, best); }
  void onNewIncumbent() override { best = std::min(best, handler_->evaluator.objective); }

  std::vector<std::uint32_t> stops;
  std::vector<std::string> retired;
  std::vector<double> bounds;
  double best = kInf;

private:
  Configuration* configuration_;
  FactoredModel* model_ = nullptr;
  SolutionHandler* handler_ = nullptr;
};

inline void runStages(Configuration& configuration, Recorder& recorder) {
  configuration.initialize();
  if (!recorder.stops.empty()) return;
  configuration.build();
  if (!recorder.stops.empty()) return;
  configuration.solve();
}

// A bench's model presolved by the queue's presolve (its DFF taken as
// nonlinear) and its linear configuration, with a recorder attached,
// initialized and, unless a stop came, built. Empty when the model is
// missing, inconsistent or without variables, or no configuration comes.
struct BuiltConfiguration {
  std::unique_ptr<MinlpConfiguration> configuration;
  std::unique_ptr<Recorder> recorder;
};

inline BuiltConfiguration buildLinearConfiguration(Bench& bench) {
  BuiltConfiguration built;
  if (bench.run->model == nullptr) return built;
  bench.run->dff->isLinear = 0;
  bench.presolveQueueModel();
  const FactoredModel& model = *bench.run->model;
  if (!model.domain.consistent || model.nbVariables == 0) return built;
  built.configuration = makeLinearConfiguration(bench.sources());
  if (built.configuration == nullptr) return built;
  built.recorder = std::make_unique<Recorder>(*built.configuration);
  built.configuration->initialize();
  if (built.recorder->stops.empty()) built.configuration->build();
  return built;
}

// The branch and bound after a root that neither stopped nor retired: in
// slices of 200 nodes, at most 2000 of them, while a slice ends at its
// budget.
inline void searchInSlices(MinlpConfiguration& configuration, const Recorder& recorder) {
  if (!recorder.stops.empty() || !recorder.retired.empty()) return;
  configuration.setBranchAndBound(makeBbSearch(configuration, true, BbNodePool::kDefaultMemoryBudget));
  if (configuration.branchAndBound() == nullptr) return;
  for (int slice = 0; slice < 2000; ++slice) {
    if (configuration.runBranchAndBound(200) != BranchAndBound::kBudgetReached) break;
  }
}

}  // namespace vorlan::configuration_test_support
