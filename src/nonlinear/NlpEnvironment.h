// The environment of the continuous nonlinear engine, for models whose
// decisions are floats or fixed integers.
//
// Its preprocessing admits the presolved model (admitNlpModel), works on a
// private copy of the common preprocessor so that the other engines keep
// the common result, exports what maps model decisions to DFF variables
// (node map, fixed values, removed collections, objective bounds) and,
// when the private graph is consistent, builds the light DFF and writes its
// operator counts on the "nlp" channel at level 2 (the full report at 3).
// A refused or inconsistent model leaves no DFF.
//
// The engine has no task yet: the environment reserves and creates none
// and tells the solver that it does not apply, whatever the DFF, so that
// the thread budget of a solve stays the one of the other engines.
// dffApplicable gives the engine's own answer on the DFF.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/DffPreprocessingState.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/Environment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;

class NlpEnvironment final : public Environment {
public:
  explicit NlpEnvironment(BCorvane& solver);
  ~NlpEnvironment() override;
  NlpEnvironment(const NlpEnvironment&) = delete;
  NlpEnvironment& operator=(const NlpEnvironment&) = delete;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override;
  std::uint32_t reservedTasks() const override;
  bool isApplicable() const override;
  void dualBounds(BDualBounds& bounds) const override;

  // Whether the engine would search the DFF: nlpDffApplicable.
  bool dffApplicable() const;

  BCorvane& solver() const noexcept { return solver_; }
  BModel& model() const noexcept { return model_; }
  const BParameters& parameters() const noexcept;
  // Null until an admitted, consistent model was preprocessed.
  const LightDff* dff() const noexcept { return dff_.get(); }
  // The presolve node (and DFF node) of each model expression; -1 for none.
  const std::vector<std::uint32_t>& nodeMap() const noexcept { return state_.nodeMap(); }
  const std::vector<FixedScalarValue>& fixedScalarValues() const noexcept { return state_.fixedScalarValues(); }
  const std::vector<std::uint32_t>& removedCollections() const noexcept { return state_.removedCollections(); }
  const std::vector<FixedIntervalValue>& fixedIntervalValues() const noexcept { return state_.fixedIntervalValues(); }

private:
  BCorvane& solver_;
  BModel& model_;
  DffPreprocessingState state_;
  std::unique_ptr<LightDff> dff_;
};

// Installs the factory of this environment in the solver's engine registry.
void registerNlpEnvironment();

}  // namespace vorlan
