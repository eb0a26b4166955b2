// The solve of one objective: the queue owns the configurations created for
// it (at most one MIP, one linear and one quadratic configuration), keeps
// the active ones in the order they were enabled, and runs them stage by
// stage (runMinlpConfigurations). Everything under the queue reaches the
// MinlpSolver only through the queue's callbacks (MinlpSolverQueue::Callback),
// and every trace line of the queue and below goes to its trace receivers.
//
// The stages that choose and prune configurations (the factored-model
// extraction with the configuration factories, the classification rounds,
// the root solves, the branch and bound, the MIP conversion) are supplied
// by a MinlpQueueStages object; the queue runs initialize and build itself
// and decides the crossover to a MIP configuration.
//
// Stop reasons of the queue (notifyStop): 0 optimal, 1 stopped, 2
// infeasible, 3 model failure, 4 ended without closing the gap, 5 branch
// and bound infeasible, 6 skipped in fast mode; the objective status is the
// reason + 1.
//
// A queue lives on the stack of MinlpSolver::runObjectiveQueue; the callbacks
// registered with it must be destroyed before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/configurations/Configuration.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

namespace vorlan {

class MinlpSolver;
class MinlpSolverQueue;
class RandomGenerator;
struct DffObjectiveContext;
struct DffSolution;
struct MinlpContext;

// The marker of a factored-model variable that stands for no DFF node.
inline constexpr std::uint64_t kNoDffNode = 4294967295ULL;

// The stages of an objective solve that create and prune configurations;
// each works on the queue's configuration slots and active list.
class MinlpQueueStages {
public:
  MinlpQueueStages() = default;
  MinlpQueueStages(const MinlpQueueStages&) = delete;
  MinlpQueueStages& operator=(const MinlpQueueStages&) = delete;
  virtual ~MinlpQueueStages() = default;

  // Extracts the factored model, fills the queue's variable map and
  // creates the configurations, enabling each (or stops the queue).
  virtual void buildConfigurations(MinlpSolverQueue& queue) = 0;
  // After every active configuration was initialized.
  virtual void classifyAfterInit(MinlpSolverQueue& queue) = 0;
  // After every active configuration was built.
  virtual void classifyAfterBuild(MinlpSolverQueue& queue) = 0;
  virtual void solveRoots(MinlpSolverQueue& queue) = 0;
  virtual void runBranchAndBound(MinlpSolverQueue& queue) = 0;
  // The MIP configuration that takes over a linear configuration whose
  // model a MIP can represent; the linear one is consumed.
  virtual std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration> linear) = 0;
};

class MinlpSolverQueue : public Traceable {
public:
  // How the queue and everything under it reach the solver. A callback
  // registers itself with its queue (addCallback) and its destructor
  // removes it.
  class Callback {
  public:
    Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    virtual ~Callback() = default;
    virtual bool shouldStop() = 0;
    // Queue stop reason 0 to 6; others are ignored.
    virtual void stop(std::uint32_t reason) = 0;
    // Normalized (minimisation form) best primal value; +inf when none.
    virtual double bestValue() = 0;
    virtual double cutoff() = 0;
    // A proven normalized dual bound of the current objective.
    virtual void newDualBound(double x) = 0;
    // Best known value of every objective (raw); nothing for null.
    virtual void copyBestObjectiveValues(std::vector<double>* values) = 0;
    virtual bool hasPrimal() = 0;
    // The working DFF solution holds a new solution.
    virtual void newIncumbent() = 0;
    // Raw target values (earlier objectives, then the current one); `out`
    // may receive one value per DFF node.
    virtual void requestSolution(const std::vector<double>& targets, std::optional<std::vector<double>>& out) = 0;
  };

  // All borrowed; they must outlive the queue. A null `stages` runs no
  // stage of its own (no configuration is created).
  MinlpSolverQueue(MinlpContext& context, RandomGenerator& random, DffSolution& working,
                   DffObjectiveContext& objective, MinlpQueueStages* stages);
  ~MinlpSolverQueue() override;

  // --- Callbacks.
  void addCallback(Callback* callback) { callbacks_.push_back(callback); }
  // Removes the first registration (nothing when absent).
  void removeCallback(const Callback* callback);
  std::size_t nbCallbacks() const noexcept { return callbacks_.size(); }

  // --- Fan-out over the callbacks, in registration order.
  // Every callback is asked; true when one answers true.
  bool shouldStop();
  void notifyStop(std::uint32_t reason);
  // The smallest answer, from +inf; a NaN answer replaces the running
  // value (and the comparison with it keeps it).
  double bestValue();
  double cutoff();
  void updateBound(double x);
  void bestObjectiveValues(std::vector<double>* values);
  bool hasPrimal();
  void onNewIncumbent();
  // A solution for the current objective with normalized target x, from
  // outside the queue: the callbacks' answer as a solution of the factored
  // model (toFactoredSolution); `out` is emptied when there is none.
  void requestSolution(double x, std::optional<std::vector<double>>& out);
  // Maps DFF node values to factored-model values through `map` (one DFF
  // node, or kNoDffNode, per factored variable); empty, with a line at
  // trace level 2 or more, when the solution cannot be used.
  std::optional<std::vector<double>> toFactoredSolution(const std::vector<std::uint64_t>& map,
                                                        const std::vector<double>& dffValues);

  // --- Configurations.
  void enableConfiguration(Configuration* configuration);
  void dropConfiguration(Configuration* configuration, const std::string& reason);
  // As dropConfiguration; when the active list becomes empty,
  // notifyStop(reason code).
  void disableConfiguration(Configuration* configuration, const std::string& reason, std::uint32_t code);
  // As dropConfiguration, never stopping: the configuration's presolve
  // fixed every variable at a point the model's check refuses, and the run
  // is to search again without the presolve.
  void rejectPresolvePoint(Configuration* configuration);
  // Deletes each owned configuration that is not active.
  void deleteInactiveConfigurations();
  bool isActive(const Configuration* configuration) const;
  const std::vector<Configuration*>& activeConfigurations() const noexcept { return active_; }

  // The owned slots; a replaced configuration is deleted (and leaves the
  // active list first).
  void setMipConfiguration(std::unique_ptr<Configuration> configuration);
  void setLinearConfiguration(std::unique_ptr<MinlpConfiguration> configuration);
  void setQuadraticConfiguration(std::unique_ptr<MinlpConfiguration> configuration);
  Configuration* mipConfiguration() const noexcept { return mip_.get(); }
  MinlpConfiguration* linearConfiguration() const noexcept { return linear_.get(); }
  MinlpConfiguration* quadraticConfiguration() const noexcept { return quadratic_.get(); }

  // --- The run of the objective: the stage that creates the
  // configurations; the initialization of every active one, each with its
  // ConfigurationCallback, then the classification after it; the build of
  // every active one, then the classification after it; the crossover to a
  // MIP configuration; the root solves; the branch and bound. A stop found
  // between two stages ends the run with reason 1; an empty list ends it
  // silently. Its duration is added to the statistics' time.minlp
  // (microseconds).
  //
  // When the list emptied because every configuration's presolve ended on
  // a point the model refuses, and nothing stopped the run, the stages run
  // once more with "minlpPresolveEnabled" off; should that end the same
  // way, the run stops with reason 4 (ended without closing the gap).
  //
  // Crossover: outside fast-bound solves, with dualStrategy 3 or 0, no
  // lifted or relaxed node in the objective context, no quadratic
  // configuration and a linear configuration whose factored model a MIP
  // can represent, the linear configuration is dropped ("crossover to
  // MILP") and converted into the MIP configuration, which is enabled.
  void runMinlpConfigurations();

  // --- Shared state.
  MinlpContext& context() const noexcept { return *context_; }
  RandomGenerator& random() const noexcept { return *random_; }
  DffSolution& workingSolution() const noexcept { return *working_; }
  DffObjectiveContext& objectiveContext() const noexcept { return *objective_; }
  const std::optional<std::vector<double>>& startValues() const noexcept { return startValues_; }
  void setStartValues(std::optional<std::vector<double>> values) { startValues_ = std::move(values); }
  const std::vector<std::uint64_t>& variableMap() const noexcept { return variableMap_; }
  void setVariableMap(std::vector<std::uint64_t> map) { variableMap_ = std::move(map); }

private:
  bool fastSolve() const;
  void removeFromActive(const Configuration* configuration);
  void runStages();
  void searchWithoutPresolve();
  void crossoverToMilp();

  MinlpContext* context_;
  RandomGenerator* random_;
  DffSolution* working_;
  DffObjectiveContext* objective_;
  MinlpQueueStages* stages_;
  std::vector<Configuration*> active_;  // enabling order, not owned
  std::unique_ptr<MinlpConfiguration> linear_;
  std::unique_ptr<MinlpConfiguration> quadratic_;
  std::unique_ptr<Configuration> mip_;
  std::optional<std::vector<double>> startValues_;
  std::vector<Callback*> callbacks_;  // not owned
  std::vector<std::uint64_t> variableMap_;
  // A configuration's presolve ended on a point the model refuses.
  bool presolvePointRejected_ = false;
};

// A bound x in minimisation form proven by a relaxation that its LP/MIP
// solver satisfied within its tolerances, moved outward by `tolerance`
// relative to max(1, |x|): the relaxation's optimum may sit that far
// beyond the true one. NaN, infinities and magnitudes of 1e32 or more pass
// unchanged.
double relaxedDualBound(double x, double tolerance) noexcept;

// The queue's link to the solver: each operation is the solver's own
// (shouldStop, setInternalStop(reason + 1), primalBound, cutoff,
// raiseDualBound of the bound relaxed by the feasibility tolerance
// (relaxedDualBound), the selected best values, hasAnySolution,
// onNewIncumbent, requestSolution).
class MinlpSolverQueueCallback final : public MinlpSolverQueue::Callback {
public:
  MinlpSolverQueueCallback(MinlpSolverQueue& queue, MinlpSolver& solver);
  ~MinlpSolverQueueCallback() override;

  bool shouldStop() override;
  void stop(std::uint32_t reason) override;
  double bestValue() override;
  double cutoff() override;
  void newDualBound(double x) override;
  void copyBestObjectiveValues(std::vector<double>* values) override;
  bool hasPrimal() override;
  void newIncumbent() override;
  void requestSolution(const std::vector<double>& targets, std::optional<std::vector<double>>& out) override;

private:
  MinlpSolverQueue* queue_;
  MinlpSolver* solver_;
};

// Connects one configuration to the queue for the duration of a call,
// through six parts registered on construction, in this order: the stop
// source of the configuration's factored model (raises the model's flag
// when the queue should stop), a trace receiver of the model (its lines go
// to the queue's receivers), a receiver on the configuration's callback
// list (stops and retirements), a primal and a dual callback of the model
// (the queue's best value, cutoff and bounds) and a listener of the
// configuration's solution handler. A part whose object is missing (no
// model, no handler) stays unregistered. The destructor unregisters the
// parts in the order stop, configuration list, primal, dual, solution
// handler, trace.
//
// Stop code c becomes queue reason 0 (c = 0), 2 (c = 1), 5 (c = 2), 1
// (c = 3) or 4 (any other).
class ConfigurationCallback final : public Stoppable::Callback,
                                    public Traceable::Callback,
                                    public Configuration::Callback,
                                    public FactoredModel::PrimalCallback,
                                    public FactoredModel::DualCallback,
                                    public SolutionHandler::Callback {
public:
  ConfigurationCallback(Configuration& configuration, MinlpSolverQueue& queue);
  ~ConfigurationCallback() override;

  // Stop source of the model.
  void check() override;
  // Trace receiver of the model.
  void trace(const std::string& text) override;
  void trace(const char* text) override;
  // Receiver of the configuration.
  void onStop(std::uint32_t code) override;
  void onRetire(Configuration& configuration, const std::string& reason, std::uint32_t code) override;
  void onPresolvePointRejected(Configuration& configuration) override;
  // Primal and dual callbacks of the model.
  double bestPrimalValue() override;
  double objectiveCutoff() override;
  void onObjectiveLowerBound(double bound) override;
  // Listener of the solution handler.
  double bestValue() override;
  bool hasPrimal() override;
  void bestObjectiveValues(std::vector<double>& values) override;
  void onNewIncumbent() override;
  // The queue's outside solution for target x, presolved into the
  // configuration's model through its handler's postsolve stack (forced
  // completion). `out` is emptied when that fails; nothing when out is null.
  void requestSolution(double x, std::optional<std::vector<double>>* out) override;

  static std::uint32_t queueReason(std::uint32_t code) noexcept;

  Configuration& configuration() const noexcept { return *configuration_; }
  MinlpSolverQueue& queue() const noexcept { return *queue_; }

private:
  Configuration* configuration_;
  MinlpSolverQueue* queue_;
  // What the parts were registered with (the configuration may hand its
  // model over while the callback lives).
  FactoredModel* model_;
  SolutionHandler* handler_;
};

}  // namespace vorlan
