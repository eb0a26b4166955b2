// What the two nonlinear environments share: the solver and model they
// serve, what their private preprocessing exported and the light DFF they
// built from it.
//
// As an InapplicableEnvironment, such an environment reserves and creates
// no task and tells the solver that it does not apply unless the derived
// environment, once it has a task, says otherwise. Unlike it, it
// preprocesses and gives the objective bounds its preprocessing found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/DffPreprocessingState.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/tasks/InapplicableEnvironment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;

class DffEnvironment : public InapplicableEnvironment {
public:
  ~DffEnvironment() override;
  DffEnvironment(const DffEnvironment&) = delete;
  DffEnvironment& operator=(const DffEnvironment&) = delete;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override = 0;
  void dualBounds(BDualBounds& bounds) const override;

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

protected:
  explicit DffEnvironment(BCorvane& solver);

  // Filled by the derived environment's preprocess.
  DffPreprocessingState state_;
  std::unique_ptr<LightDff> dff_;
  // Why preprocess built no DFF; empty while it has not refused.
  std::string refusal_;

private:
  BCorvane& solver_;
  BModel& model_;
};

}  // namespace vorlan
