// The environment of the scheduling engine.
//
// When a model is closed with "scheduling" above 0, the environment decides
// during the preprocessing whether the model is a scheduling model: a fast
// scan of the common presolve graph looks for an interval decision (a
// black-box node ends it undecided; "scheduling" = 2 forces the detection
// on). It then presolves a copy of the common result with its own
// conversion actions, condenses the copy and translates the condensed model
// into one engine model per planned task. At each solve it creates one
// scheduling task per engine model (base, large-neighbourhood, complete
// search). The environment never raises an error of its own: every outcome
// is a status, printed by `report`.
//
// Threads: everything runs on the thread of the close and of the solve.
// After the preprocessing the environment's data is read-only: the tasks
// read the decision map, the fixed decisions and the flags from their
// worker threads without locks; each task owns its engine model for the
// time of its run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "solver/Environment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;
class PDag;
class SCondenser;
class SModel;
class SSolution;

namespace scheduling {
enum class SchedulingSearchMode : std::uint32_t;
}

class SchedulingEnvironment final : public Environment {
public:
  // The outcome of the preprocessing.
  enum Status : std::int32_t {
    Detected = 0,
    DetectionFailed = 1,
    FastDetectionFailed = 2,
    Inconsistent = 3,
    Disabled = 4,
  };

  // One translation of the model: the engine model a task searches and the
  // solution captured from it right after its closing.
  struct TaskModel {
    TaskModel();
    ~TaskModel();
    TaskModel(TaskModel&&) noexcept;
    TaskModel& operator=(TaskModel&&) noexcept;
    std::unique_ptr<SModel> model;
    std::unique_ptr<SSolution> initialSolution;
    // The translation replaced lifted capacity constraints by no-overlaps:
    // the model is a restriction of the user's model there.
    bool restricted = false;
  };

  explicit SchedulingEnvironment(BCorvane& solver);
  ~SchedulingEnvironment() override;
  SchedulingEnvironment(const SchedulingEnvironment&) = delete;
  SchedulingEnvironment& operator=(const SchedulingEnvironment&) = delete;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  // Ignores `freeSlots`: at most min(maxTasks, relaxed or exact engine
  // models) tasks. The restricted model, when there is one, takes the last
  // of them when there are two or more, else comes as one more task.
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override;
  // The scheduling engine reserves no thread ahead of the others.
  std::uint32_t reservedTasks() const override { return 0; }
  bool isApplicable() const override { return isEnabled() && !taskModels_.empty(); }
  std::string refusal() const override;
  void dualBounds(BDualBounds& bounds) const override { bounds = dualBounds_; }
  // The translation left constraints out: the tasks search a relaxation.
  bool solvesRelaxation() const override { return liftedCount_ != 0; }

  // "scheduling" > 0, and "scheduling" == 2.
  bool isEnabled() const;
  bool isForced() const;
  // Appends the environment's own presolve actions to `copy`: the twin
  // finder under "findTwinsEnabled", the naturally-defined bound calculator
  // and the domain converter with the exclusions of conversionExclusions().
  void addConversionActions(Preprocessor& copy);
  // Condenses and translates the presolved copy; false when the model is
  // not one the engine takes (the status becomes DetectionFailed). An
  // error thrown by the condenser or the translation is such a refusal,
  // traced on "scheduling", never passed on.
  bool detect(Preprocessor& copy);
  // Translates and closes one more engine model; false when the
  // translation failed or threw (nothing is kept then). The first one also
  // fills the decision map, the lifted count and the fixed decisions.
  // `restricted`: the lifted capacity constraints become no-overlaps where
  // they allow one; false too when none does (nothing is kept then).
  bool buildTaskModel(Preprocessor& copy, SCondenser& condenser, bool first, bool restricted = false);
  // The number of engine models the preprocessing builds, from the first.
  std::uint32_t plannedTaskCount() const;

  // The kinds a domain conversion leaves out, one list per conversion, each
  // in ascending kind order (empty: the conversion applies to every kind).
  struct ConversionExclusions {
    std::vector<NodeKind> intervalStart;
    std::vector<NodeKind> intervalEnd;
    std::vector<NodeKind> intervalLength;
    std::vector<NodeKind> intervalPresence;
    std::vector<NodeKind> contains;
    std::vector<NodeKind> count;
  };
  // The search mode and the seed of one task.
  struct TaskPlan {
    scheduling::SchedulingSearchMode mode;
    std::uint32_t seed = 0;
  };
  // The first `count` tasks: the base search first, the complete search
  // third when `completeSearch` > 0, the large-neighbourhood search
  // otherwise; task i has the seed i * 1009 + max(seed, 0).
  static std::vector<TaskPlan> planTasks(std::uint32_t count, std::int32_t seed, std::int32_t completeSearch);

  // The fast scan of a presolved graph in node order: true at the first
  // interval decision; false when an external black-box function or the
  // end of the graph comes first.
  static bool fastScanFindsInterval(const PDag& graph);
  // Whether the model declares interval decisions and the presolved graph
  // holds no float decision and no black-box function: the scan found no
  // interval because the common presolve decided them all (absent, or
  // removed as fixed). The engine then answers the model still, with the
  // presolve's schedule, when it translates it whole.
  bool intervalsAllDecided(const PDag& graph) const;
  // Whether the condenser proved the model infeasible: an inconsistent
  // variable or a contradiction in its logical network.
  static bool condenserProvedInconsistent(const SCondenser& condenser);
  // The detection after the condenser's run: the verdict on the condensed
  // model and the translations; false when the first translation failed.
  bool detectWith(Preprocessor& copy, SCondenser& condenser);

  // Every kind whose value is an interval, in ascending order.
  static std::vector<NodeKind> intervalValueKinds();
  // The exclusion lists the parameters ask for: a conversion switched off
  // excludes the kinds it would otherwise rewrite.
  ConversionExclusions conversionExclusions() const;

  BCorvane& solver() const noexcept { return solver_; }
  BModel& model() const noexcept;
  const BParameters& parameters() const noexcept;
  Status status() const noexcept { return status_; }

  // What the tasks read (fixed after the preprocessing).
  const std::vector<FixedScalarValue>& fixedScalars() const noexcept { return fixedScalars_; }
  const std::vector<std::uint32_t>& emptyCollections() const noexcept { return emptyCollections_; }
  const std::vector<FixedIntervalValue>& fixedIntervals() const noexcept { return fixedIntervals_; }
  // Per model expression: the engine decision's type code in the high 32
  // bits, its index among the engine decisions of that type in the low 32
  // bits (0xFFFFFFFF: none).
  const std::vector<std::int64_t>& decisionMap() const noexcept { return decisionMap_; }
  bool overConstrained() const noexcept { return overConstrained_; }
  // Marks the engine models as enforcing more than the user's model does:
  // the tasks then publish no dual bound.
  void setOverConstrained(bool on) noexcept { overConstrained_ = on; }
  std::int32_t liftedCount() const noexcept { return liftedCount_; }
  // The number of search tasks the last createTasks made.
  std::uint32_t createdTaskCount() const noexcept { return createdTaskCount_; }
  // Whether one of them runs the complete search.
  bool createdCompleteSearchTask() const noexcept { return createdCompleteSearchTask_; }
  // The least value of a single minimised integer objective term among the
  // schedules of any of the tasks that the model accepted (INT64_MAX
  // before the first): the base task's bound search aims at it.
  std::atomic<std::int64_t>& sharedBestTerm() noexcept { return sharedBestTerm_; }
  // The lifted constraints as the presolve graph writes them (from the
  // first translation).
  const std::vector<std::string>& liftedConstraints() const noexcept { return liftedConstraints_; }
  // The report's warning on a relaxation: what was lifted, that the optimum
  // is a bound only, what the restricted model does when there is one, and,
  // when `alone` (no other engine takes the model), why the solve may end
  // without a solution.
  std::string relaxationWarning(bool alone) const;
  // Whether an engine model is a restriction (always the last one).
  bool hasRestriction() const noexcept { return !taskModels_.empty() && taskModels_.back().restricted; }
  const std::vector<TaskModel>& taskModels() const noexcept { return taskModels_; }
  std::vector<TaskModel>& taskModels() noexcept { return taskModels_; }

private:
  BCorvane& solver_;
  BDualBounds dualBounds_;
  Status status_ = Disabled;
  // The model's interval decisions were all decided by the common presolve:
  // the condenser runs on a graph without intervals.
  bool intervalsDecided_ = false;
  std::vector<FixedScalarValue> fixedScalars_;
  std::vector<std::uint32_t> emptyCollections_;
  std::vector<FixedIntervalValue> fixedIntervals_;
  std::vector<std::int64_t> decisionMap_;
  bool overConstrained_ = false;
  std::int32_t liftedCount_ = 0;
  // The capacity constraints among the lifted ones (first translation).
  std::size_t liftedCapacityCount_ = 0;
  std::vector<std::string> liftedConstraints_;
  std::vector<TaskModel> taskModels_;
  std::uint32_t createdTaskCount_ = 0;
  bool createdCompleteSearchTask_ = false;
  std::atomic<std::int64_t> sharedBestTerm_{INT64_MAX};
};

// Installs the factory of this environment in the solver's engine registry.
void registerSchedulingEnvironment();

}  // namespace vorlan
