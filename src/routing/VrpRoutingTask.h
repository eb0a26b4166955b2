// The one task of the routing and packing engine.
//
// It holds a copy of every model the environment detected, one slot each,
// gives each slot the lower-bounding engine its model allows, and runs
// those engines in turn on its thread. The bounds the engines prove on
// their models (trucks used, cost) become bounds on the user's objectives
// through the task's copy of the objective bound graph, and are published.
// Model solutions (routes per truck type) become solutions of the user's
// model: the routes become the values of the user's list decisions, the
// user's model evaluates the assembly, and only a solution that model
// accepts is published, and only when it improves on the task's own. The
// solutions of the other tasks come back as model solutions and as upper
// bounds on trucks, cost and lateness, which the engines use to prune.
//
// The engines are the branch-cut-price tree, the critical multiplier (packing
// models in bin order with precedences), column elimination and the arc
// relaxation. Its run first publishes the first plan of each model (its
// greedy routes, or a first-fit packing), before any engine runs.
//
// Threads: everything runs on the task's thread, except `stop` (any
// thread: an atomic flag, and the engines' own thread-safe stop, under the
// lock that guards their lifetime) and the statistics, which read values
// fixed at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"
#include "routing/VrpBounderEngine.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/detect/PackingCandidate.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "solver/tasks/VrpTask.h"

namespace vorlan {

class BFunctionalAttributes;
class BSolution;
class ObjectiveBoundGraph;
class VrpEnvironment;

// Per model expression of a list or set decision, its elements in order.
using CollectionValues = std::unordered_map<std::uint32_t, std::vector<std::int64_t>>;

class VrpRoutingTask final : public VrpTask {
public:
  using Settings = VrpSolverSettings;

  struct ModelSlot;

  // What an engine other than the branch-cut-price tree reports through.
  class CallbackToSolver : public VrpCallback {
  public:
    CallbackToSolver(VrpRoutingTask& task, ModelSlot& slot) noexcept : task_(&task), slot_(&slot) {}
    void tick() override;
    void onDualBounds(std::pair<double, double> bounds) override;
    void processMessages() override;
    void onSolution(const VrpSolution& solution) override;
    bool getExternalSolution(VrpSolution& solution) override;

  private:
    VrpRoutingTask* task_;  // not owned
    ModelSlot* slot_;       // not owned
  };

  // What the branch-cut-price tree reports through; the tree's own
  // infeasibility and error reports mean nothing to the task.
  class CallbackToColgenSolver final : public VrpColgenCallback {
  public:
    CallbackToColgenSolver(VrpRoutingTask& task, ModelSlot& slot) noexcept : task_(&task), slot_(&slot) {}
    void tick() override;
    void onDualBounds(std::pair<double, double> bounds) override;
    void processMessages() override;
    void onSolution(const VrpSolution& solution) override;
    bool getExternalSolution(VrpSolution& solution) override;
    void onNodeInfeasible() override {}
    void onError() override {}

  private:
    VrpRoutingTask* task_;  // not owned
    ModelSlot* slot_;       // not owned
  };

  struct ModelSlot {
    std::unique_ptr<AbstractVrpModel> model;
    std::optional<std::uint32_t> usedCountNode;
    std::optional<std::uint32_t> costNode;
    std::optional<std::uint32_t> latenessNode;
    std::optional<VrpSolution> bestSolution;
    // Proven lower bounds on the used count and on the cost.
    std::pair<double, double> lowerBounds;
    // The latest solution of another task, as a model solution.
    std::optional<VrpSolution> externalSolution;
    // Declared before the engine, so the engine goes first: it never sees
    // its callback destroyed.
    std::unique_ptr<VrpCallback> callback;
    std::unique_ptr<VrpBounderEngine> engine;
    std::atomic<bool> pendingRun{false};
    // The position of the slot in the task.
    std::size_t index = 0;
    // A packing whose bins are the values of the items' integer decisions.
    PackingIntegerAssignment assignment;
  };

  // What offering a model solution came to.
  enum class Offer : std::uint8_t {
    Published,  // accepted by the user's model and better than before
    Kept,       // not published, but kept as the slot's best
    Dropped,    // neither
  };

  // Built by the environment; the environment outlives the task.
  explicit VrpRoutingTask(VrpEnvironment& environment);
  ~VrpRoutingTask() override;

  // Task
  void run() override;
  void stop() override;
  // The whole slice when some model gets the branch-cut-price tree, whose
  // proofs need it (a capacitated fleet); else the engine's fifth, which
  // leaves a tour's local search its rate beside the arc relaxation.
  double timeShare() const noexcept override;

  // SolutionAction
  void receiveInitialSolution(BSolution& solution) override;
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override;
  void publishSolution() override;

  // StatsAction
  BAttributes& statistics() override;

  // --- the steps of the run and of the exchange (public for the tests) ---

  // The greedy routes of the routing model of slot `s` as a model solution,
  // punctual under hard windows, the routes beyond the fleet dissolved
  // into it where their customers fit.
  VrpSolution initialRoutes(std::size_t s) const;
  // The first plan of slot `s`: its greedy routes, or the first-fit packing
  // of a packing model.
  VrpSolution firstPlan(std::size_t s) const;
  // The model solution `solution` of slot `s`, with the best solutions of
  // the other slots, as a solution of the user's model: published when the
  // user's model accepts it and it beats the task's own solution.
  Offer offerSolution(std::size_t s, const VrpSolution& solution);
  // The user's decisions the slots' solutions give (the one of slot `s`
  // replaced by `solution`), with the decisions the preprocessing fixed;
  // every list of a model that holds no route is empty.
  BDecisions assembleDecisions(std::size_t s, const VrpSolution& solution) const;
  // The user's model's evaluation of `decisions` into `bounds`; true when
  // no constraint is violated.
  bool checkDecisions(const BDecisions& decisions, BPrimalBounds& bounds) const;
  // The list and set decisions of `decisions`, by model expression.
  CollectionValues readCollectionDecisions(const BDecisions& decisions) const;
  // Each item's decision of `assignment` takes the value of the bin that
  // `bins` (bin id -> items) puts it in.
  void writeAssignment(const PackingIntegerAssignment& assignment, const VrpListValues& bins,
                       BDecisions& values) const;
  // Bin id -> items from the items' decisions in `decisions`; false when a
  // decision is undefined or takes a value that is no bin.
  bool readAssignment(const PackingIntegerAssignment& assignment, const BDecisions& decisions,
                      VrpListValues& bins) const;
  // Whether the hard windows of some routing model leave a customer that
  // every solution visits without a schedule meeting its window (its window
  // emptied by the tightening, which keeps every punctual schedule): the
  // user's model then has no solution.
  bool windowsProveInfeasibility() const;

  // --- the engines -------------------------------------------------------------

  // The lower-bounding engines, in the order they are tried for a model.
  enum class EngineKind : std::uint8_t {
    BranchCutPrice,      // routing models with capacities or time windows
    CriticalMultiplier,  // packing models
    ColumnElimination,   // decision diagrams over routing or packing models
    ArcRelaxation,       // the arc-flow relaxation of routing models
  };
  // The engines whose conditions hold for `model` under the engine choice
  // `choice`, in the order they are tried: the branch-cut-price tree alone
  // when it holds. A routing model with time windows that does not get the
  // tree is switched to its no-lateness mode first, as the other engines
  // bound solutions without lateness.
  static std::vector<EngineKind> engineCandidates(AbstractVrpModel& model, std::int16_t choice);
  static bool isBranchCutPriceApplicable(const AbstractVrpModel& model, std::int16_t choice);
  static bool isColumnEliminationApplicable(const AbstractVrpModel& model, std::int16_t choice);
  static bool isArcRelaxationApplicable(const AbstractVrpModel& model);
  // What the arc relaxation needs of the slot's routing model before its
  // engine is built, in order: the truck types reduced to one (new tables
  // go to `store`, which must outlive the model) and the model finalised
  // again, which recomputes its truck-type cost flags; the no-lateness mode
  // with time windows; the routes of the slot's best and external solutions
  // merged into one group, a solution the reduced model refuses dropped;
  // a capacity of demand 1 per client and capacity nbClients when the
  // model has no capacity constraint.
  static void prepareForArcRelaxation(VrpModel& model, TableStore& store, ModelSlot& slot);

  // Chooses the lower-bounding engine of the slot's model, builds it with
  // the callback it reports through and stores both in the slot, replacing
  // what they held; when an engine builds nothing (a routing diagram
  // estimated too large) the next one is tried. The arc relaxation first
  // reduces the slot's model to one truck type (and gives it a unit
  // capacity when it has none) and merges the routes of the slot's
  // solutions into one group, dropping those the reduced model refuses.
  // Sets engineCreated when the slot got one.
  void createBounderEngine(ModelSlot& slot);
  // isColumnEliminationApplicable under the solver's engine choice.
  bool isColumnEliminationApplicable(const AbstractVrpModel& model) const;
  // The value of "vrpBounderEngineChoice" truncated to a signed 16-bit value.
  std::int16_t bounderEngineChoice() const;

  // What the engine of `slot` reports.
  // A proven pair (used-count lower bound, cost lower bound).
  void newBound(ModelSlot& slot, std::pair<double, double> bounds);
  void newSolution(ModelSlot& slot, const VrpSolution& solution);
  // The better of the latest solution of the other tasks and the slot's
  // best, among those the model accepts; false (and `out` empty) when
  // neither is.
  bool externalSolutionFor(ModelSlot& slot, VrpSolution& out);
  // The task's yield and message processing, for the engines' loops.
  void engineTick();
  void engineProcessMessages();

  // Upper bounds on trucks, cost and lateness implied by a solution of the
  // user's model with bounds `bounds`, handed to every engine.
  void feedBounds(const BPrimalBounds& bounds);
  // Stops the engine of `slot` when its proven bounds meet the values of
  // the best known solution.
  void checkOptimality(ModelSlot& slot);

  // SolverTask: the solve's best known solution improved.
  void primalBoundsChanged() override;

  const std::vector<std::unique_ptr<ModelSlot>>& slots() const noexcept { return slots_; }
  const Settings& settings() const noexcept { return settings_; }
  const BPrimalBounds& receivedBounds() const noexcept { return receivedBounds_; }
  // The bounds on the user's objectives the engines proved so far.
  const BDualBounds& provenBounds() const noexcept { return provenBounds_; }
  // The task's copy of the objective bound graph; null without structure.
  const ObjectiveBoundGraph* boundGraph() const noexcept { return boundGraph_.get(); }
  bool engineCreated() const noexcept { return engineCreated_; }
  bool stopRequested() const noexcept { return stopRequested_.load(std::memory_order_acquire); }
  // The number of solutions the task published.
  std::uint64_t publishedCount() const noexcept { return publishedCount_; }

private:
  void registerStatistics();
  // Puts the objective values of `bounds` into the bound graph.
  void loadObjectiveValues(const BPrimalBounds& bounds);
  // The engines' bounds contradict each other or a known solution.
  void handleInconsistency(bool provenByEnginesAlone);
  // The engines ended on routes the user's model refused, none accepted:
  // what they solved is a relaxation, whose end is no end of the solve.
  bool solvedRelaxationOnly() const;
  // The engines, destroyed under the lock `stop` takes.
  void destroyEngines();

  VrpEnvironment& environment_;
  std::unique_ptr<ObjectiveBoundGraph> boundGraph_;
  BDualBounds provenBounds_;
  Settings settings_;
  // The cost tables of the slots' models reduced to one truck type for the
  // arc relaxation; declared before the slots, whose models point into it.
  TableStore tableStore_;
  std::vector<std::unique_ptr<ModelSlot>> slots_;
  BPrimalBounds receivedBounds_;
  bool stopOnInconsistency_ = false;
  std::atomic<bool> stopRequested_{false};
  bool engineCreated_ = false;
  // Some slot's engine is the branch-cut-price tree; fixed at construction.
  bool provesByBranchCutPrice_ = false;
  // Guards the existence of the engines against a concurrent stop.
  std::mutex engineMutex_;
  // A solution of another task was taken in while the solution slots were
  // locked: its bounds go to the engines once the lock is released.
  bool feedPending_ = false;
  std::unique_ptr<BFunctionalAttributes> statistics_;
  // Position in the model's decision list of every decision, by expression.
  std::unordered_map<std::uint32_t, std::uint32_t> ordinalOf_;
  // The decisions of the last published solution, republished after the run.
  std::optional<BDecisions> published_;
  std::uint64_t publishedCount_ = 0;
  // The solutions of the engines that the user's model refused.
  std::atomic<std::uint64_t> refusedCount_{0};
};

}  // namespace vorlan
