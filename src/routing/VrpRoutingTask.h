// The one task of the routing and packing engine.
//
// It holds a copy of every model the environment detected, one slot each,
// and turns model solutions (routes per truck type) into solutions of the
// user's model: the routes become the values of the user's list decisions,
// the user's model evaluates the assembly, and only a solution that model
// accepts is published, and only when it improves on the task's own. It
// takes in the solutions of the other tasks as model solutions.
//
// No bounder engine is part of this build: every slot is without engine,
// so the task proves no bound. Its run publishes the greedy routes of each
// routing model and ends.
//
// Threads: everything runs on the task's thread, except `stop` (any
// thread: an atomic flag) and the statistics, which read values fixed at
// construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "solver/VrpTask.h"

namespace vorlan {

class BFunctionalAttributes;
class BSolution;
class VrpEnvironment;

// Per model expression of a list or set decision, its elements in order.
using CollectionValues = std::unordered_map<std::uint32_t, std::vector<std::int64_t>>;

class VrpRoutingTask final : public VrpTask {
public:
  struct Settings {
    std::int32_t seed = 0;
    double gapLimit = 0;
    std::int32_t vrpSolverVerbosity = 0;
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
    std::atomic<bool> pendingRun{false};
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

  // SolutionAction
  void receiveInitialSolution(BSolution& solution) override;
  void receiveSolution(const BDecisions& decisions, const BPrimalBounds& bounds) override;
  void publishSolution() override;

  // StatsAction
  BAttributes& statistics() override;

  // --- the steps of the run and of the exchange (public for the tests) ---

  // The greedy routes of the routing model of slot `s` as a model solution.
  VrpSolution initialRoutes(std::size_t s) const;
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

  const std::vector<std::unique_ptr<ModelSlot>>& slots() const noexcept { return slots_; }
  const Settings& settings() const noexcept { return settings_; }
  const BPrimalBounds& receivedBounds() const noexcept { return receivedBounds_; }
  bool engineCreated() const noexcept { return engineCreated_; }
  bool stopRequested() const noexcept { return stopRequested_.load(std::memory_order_acquire); }
  // The number of solutions the task published.
  std::uint64_t publishedCount() const noexcept { return publishedCount_; }

private:
  void registerStatistics();

  VrpEnvironment& environment_;
  Settings settings_;
  std::vector<std::unique_ptr<ModelSlot>> slots_;
  BPrimalBounds receivedBounds_;
  std::atomic<bool> stopRequested_{false};
  bool engineCreated_ = false;
  std::unique_ptr<BFunctionalAttributes> statistics_;
  // Position in the model's decision list of every decision, by expression.
  std::unordered_map<std::uint32_t, std::uint32_t> ordinalOf_;
  // The decisions of the last published solution, republished after the run.
  std::optional<BDecisions> published_;
  std::uint64_t publishedCount_ = 0;
};

}  // namespace vorlan
