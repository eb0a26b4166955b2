// What the local solver sees of one search engine.
//
// `close` builds one environment per engine whose parameter ("bb",
// "scheduling", "minlp", "nlp", "vrp", "ls") is at least 1, in that order,
// through the factories the engines register (EngineRegistry.h). The order
// is the order of the preprocessing steps, of task creation and of the
// reports. An environment lives until `open` or the solver's end.
//
// The solver layer names no engine: every engine implements this interface
// in its own folder and registers a factory from above.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

struct ActionProgress;
class BDualBounds;
class ModelPreprocessor;
class SolverTask;

class Environment {
public:
  virtual ~Environment() = default;

  // The engine's own preprocessing over the shared preprocessor; one step
  // of the close pipeline, reporting through `progress`.
  virtual void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) = 0;
  // Appends at most `maxTasks` tasks to `tasks`. `freeSlots` (at least 1)
  // is the task budget not yet taken by the tasks already in the list.
  virtual void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                           std::uint32_t maxTasks, std::uint32_t freeSlots) = 0;
  // Printed on the solver log before the search starts.
  virtual void report() = 0;
  // Tasks taken outside the shared budget: 0 or 1.
  virtual std::uint32_t reservedTasks() const = 0;
  // Whether the engine can search this model; counted when the task budget
  // is derived.
  virtual bool isApplicable() const = 0;
  // Why the engine does not search the model, as a phrase for the solve's
  // log ("the model calls no black-box function"); read after
  // preprocessing, when isApplicable is false.
  virtual std::string refusal() const { return "it does not take this model"; }
  // Writes the dual bounds the engine proved into `bounds`; merged into the
  // solver's bounds after the engine's preprocessing.
  virtual void dualBounds(BDualBounds& bounds) const = 0;
  // Whether the engine's tasks search a relaxation of the model (see
  // SolverTask::solvesRelaxation).
  virtual bool solvesRelaxation() const { return false; }
};

}  // namespace vorlan
