// The environment of the local-search engine.
//
// When a model is prepared for a solve, the environment runs its own
// presolve on the solver's preprocessor, decides whether local search
// applies to the presolved model, keeps what the tasks need to translate
// between the model and the kernel model (fixed values, the node map, the
// former decisions), builds the kernel model and the search structures all
// tasks share. When a solve starts it creates the tasks within the thread
// budget it is given, each with its own seed and, for the first few
// additional tasks, a special role; when the solve's set-up interrupt is
// raised meanwhile (a stop, the time limit), it keeps the tasks already
// built and creates no other. After the solve it reports the kernel model's
// statistics.
//
// Local search does not apply to a model with black-box evaluations, to a
// model the presolve proved inconsistent, and to a model whose kernel holds
// a node kind the engine cannot evaluate or move; the warning after the
// solve names those kinds only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/LsSharedStructures.h"
#include "model/BObjectiveBounds.h"
#include "presolve/symmetry/CollectionSymmetryDetector.h"
#include "solver/Environment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;
class KernelDag;
struct FixedIntervalValue;
struct FixedScalarValue;
struct RulesNetworkParameters;

// What a task is built with.
struct LsTaskSettings {
  std::int32_t index = 0;             // number of the task within the environment
  std::int32_t seed = 0;              // of the task's generator, in [0, 2^31 - 2]
  std::int32_t fullRestartLevel = 0;  // 0: no full-restart strategy
  bool floatsRepairEnabled = false;
  bool autoPhaseEnabled = false;
  bool collectionDecreasingEnabled = false;
};

// The inputs of the task plan of one solve.
struct LsTaskPlanInput {
  std::uint32_t count = 0;        // tasks to consider
  std::uint32_t freeThreads = 1;  // at least 1
  std::int32_t seed = 0;          // "seed"
  std::int32_t fullRestartLevel = 0;
  std::int32_t collectionDecreasingLevel = 1;
  bool autoPhase = false;      // automatic phases apply to the model
  bool repairActive = false;   // the floats-repair model is active
  bool repairAll = false;      // "floatsRepairOnAllThreads"
  bool hasCollections = false; // the kernel model has a list or set decision
};

// One entry per considered task, in order: its settings, or nothing for a
// plain task beyond the free threads. Task 0 is always plain; the roles
// (automatic phases, floats repair, full restart, collection decreasing)
// go, in this order and each at most once, to the following tasks whose
// conditions hold.
std::vector<std::optional<LsTaskSettings>> planLsTasks(const LsTaskPlanInput& input);

// The seed of each task: the generator's state advanced by the linear
// congruence, scaled into [0, 2^31 - 1).
std::int32_t nextTaskSeed(std::uint32_t& state) noexcept;

class LsEnvironment final : public Environment {
public:
  explicit LsEnvironment(BCorvane& solver);
  ~LsEnvironment() override;
  LsEnvironment(const LsEnvironment&) = delete;
  LsEnvironment& operator=(const LsEnvironment&) = delete;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override;
  // 1 when local search applies and "ls" is not 0.
  std::uint32_t reservedTasks() const override;
  bool isApplicable() const override { return reservedTasks() != 0; }
  std::string refusal() const override;
  void dualBounds(BDualBounds& bounds) const override;

  // The number of tasks a solve with `budget` threads plans (before roles
  // and free threads are taken into account).
  std::uint32_t plannedTaskCount(std::uint32_t budget) const;

  BCorvane& solver() const noexcept { return solver_; }
  BModel& model() const noexcept { return model_; }
  const BParameters& parameters() const noexcept;
  bool applicable() const noexcept { return applicable_; }
  // The decision types and operators of the model the search does not
  // handle yet (empty when it applies, or when the presolve found the
  // model inconsistent).
  const std::vector<std::string>& unhandled() const noexcept { return unhandled_; }
  // Null until an applicable model was preprocessed.
  const KernelDag* kernel() const noexcept { return kernel_.get(); }
  LsSharedStructures& shared() noexcept { return shared_; }
  const LsSharedStructures& shared() const noexcept { return shared_; }

  // Translation between the model and the kernel model.
  // The kernel node of each model expression; -1 for none.
  const std::vector<std::uint32_t>& nodeMap() const noexcept { return nodeMap_; }
  const std::vector<FixedScalarValue>& fixedScalarValues() const noexcept { return fixedScalarValues_; }
  const std::vector<std::uint32_t>& removedCollectionDecisions() const noexcept { return removedCollectionDecisions_; }
  const std::vector<FixedIntervalValue>& fixedIntervalValues() const noexcept { return fixedIntervalValues_; }
  const std::vector<std::uint32_t>& formerDecisions() const noexcept { return formerDecisions_; }
  // Classes of interchangeable set decisions and of interchangeable list
  // decisions, as presolve node indices, found while the model was
  // prepared (empty until then, and when the detection is disabled).
  const CollectionClasses& setClasses() const noexcept { return setClasses_; }
  const CollectionClasses& listClasses() const noexcept { return listClasses_; }

  // Writes the kernel model and the root solution's decision values as a
  // program of the modeling language to the file `path` (truncated),
  // doubles with 17 significant digits. Done after the kernel model is
  // built when "dumpKernelFile" was set, whether or not the search handles
  // it. A file that cannot be opened or written gets a warning and false;
  // nothing is raised. Null kernel model: false.
  bool dumpKernel(const std::string& path) const;

private:
  // Whether the kernel model has only what the engine can evaluate and
  // move; otherwise writes the reason on the "ls" trace channel and lists
  // what is not handled in unhandled_.
  bool kernelSupported();

  BCorvane& solver_;
  BModel& model_;
  BDualBounds dualBounds_;
  std::unique_ptr<RulesNetworkParameters> rulesParameters_;
  std::unique_ptr<KernelDag> kernel_;
  LsSharedStructures shared_;
  std::vector<FixedScalarValue> fixedScalarValues_;
  std::vector<std::uint32_t> removedCollectionDecisions_;
  std::vector<FixedIntervalValue> fixedIntervalValues_;
  std::vector<std::uint32_t> nodeMap_;
  std::vector<std::uint32_t> formerDecisions_;
  CollectionClasses setClasses_;
  CollectionClasses listClasses_;
  bool applicable_ = false;
  // What keeps the search from running on the model, one name each
  // ("float decisions", "the operator at"), in order of first appearance.
  std::vector<std::string> unhandled_;
};

// Installs the factory of this environment in the solver's engine registry.
void registerLsEnvironment();

}  // namespace vorlan
