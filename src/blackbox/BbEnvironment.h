// The environment of the black-box optimizer.
//
// When the model is closed it looks in the common presolve graph for the
// call of a surrogate-enabled external function. Without one the
// environment stays inactive. With one, the model must pass the surrogate
// model checks (BbModelChecks.h; a failure throws and fails the close), and
// the environment records, from a copy of the common presolve state, the
// nodes found inconsistent and the bounds presolve proved on every decision
// of the model. When a solve starts it creates one black-box task, unless
// presolve found an inconsistency. It proves no bound.
//
// Threads: everything here runs on the thread of the close and of the
// solve; after the close the recorded bounds are read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "solver/Environment.h"

namespace vorlan {

class BCorvane;
class BModel;
class BParameters;
class PDag;

class BbEnvironment final : public Environment {
public:
  explicit BbEnvironment(BCorvane& solver);
  ~BbEnvironment() override;
  BbEnvironment(const BbEnvironment&) = delete;
  BbEnvironment& operator=(const BbEnvironment&) = delete;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  // One task when applicable; the task budget is not consulted.
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  // Prints nothing.
  void report() override {}
  std::uint32_t reservedTasks() const override { return 0; }
  // "bb" > 0, a surrogate call was found and presolve found no
  // inconsistency.
  bool isApplicable() const override;
  std::string refusal() const override;
  // No bound proved: the objectives' trivial bounds.
  void dualBounds(BDualBounds& bounds) const override { bounds = bounds_; }

  // The number of black_box_eval nodes of `dag` or, when there are none,
  // of array_black_box_eval nodes.
  static std::uint32_t countSurrogateCalls(const PDag& dag);

  BCorvane& solver() const noexcept { return solver_; }
  BModel& model() const noexcept;
  const BParameters& parameters() const noexcept;
  // Per decision of the model, in decision order, the bounds presolve
  // proved; (1, -1) when nothing is known. Empty without a surrogate call.
  const std::vector<std::pair<double, double>>& decisionBounds() const noexcept { return decisionBounds_; }
  // Presolve-graph nodes found inconsistent.
  const std::vector<std::uint32_t>& inconsistentNodes() const noexcept { return inconsistentNodes_; }
  bool hasSurrogateCall() const noexcept { return hasSurrogateCall_; }

private:
  BCorvane& solver_;
  BDualBounds bounds_;
  std::vector<std::pair<double, double>> decisionBounds_;
  std::vector<std::uint32_t> inconsistentNodes_;
  bool hasSurrogateCall_ = false;
};

// Installs the factory of this environment in the solver's engine registry.
void registerBbEnvironment();

}  // namespace vorlan
