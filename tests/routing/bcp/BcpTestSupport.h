// Shared pieces of the branch-cut-price tree tests: a callback that records
// what the tree reports and offers prepared external solutions, and small
// generated models with their tree solver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace bcp_test_support {

// Observes a tree solver through its callback interface and builds the small instances it runs on.
// The recorder counts ticks, message polls and solution requests, stores the reported bounds and
// solutions, and answers requests from offer. A test passes the result of makeInstance to
// SolverFixture, which builds the solver on that model and registers the recorder, so offers and
// hooks have to be set before the run.
class RecordingCallback final : public VrpColgenCallback {
public:
  void tick() override {
    // The count rises before the hook runs, so a hook that waits for ticks == 3 acts within the
    // third tick.
    ++ticks;
    if (onTick) onTick();
  }
  void onDualBounds(std::pair<double, double> b) override { bounds.push_back(b); }
  void processMessages() override {
    ++messages;
    if (onMessages) onMessages();
  }
  void onSolution(const VrpSolution& s) override { solutions.push_back(s); }
  bool getExternalSolution(VrpSolution& out) override {
    ++externalRequests;
    // An offer is not used up: later requests get it again until the test resets it.
    if (!offer.has_value()) return false;
    out = *offer;
    return true;
  }
  void onNodeInfeasible() override {}
  void onError() override {}

  std::vector<std::pair<double, double>> bounds;
  std::vector<VrpSolution> solutions;
  std::optional<VrpSolution> offer;
  std::function<void()> onTick;
  std::function<void()> onMessages;
  std::int32_t ticks = 0;
  std::int32_t messages = 0;
  std::int32_t externalRequests = 0;
};

// A generated instance with its tree solver and a recording callback
// registered with it.
struct SolverFixture {
  explicit SolverFixture(std::unique_ptr<vrp_instances::VrpInstance> made, double gapLimit = 0)
      : instance(std::move(made)) {
    settings.seed = 7;
    settings.gapLimit = gapLimit;
    solver = std::make_unique<VrpBranchCutPriceSolver>(instance->model, settings);
    // The solver keeps this address, so a fixture has to stay where it was built.
    solver->callbacks.push_back(&recorder);
  }
  const VrpModel& model() const { return instance->model; }

  // Declared before solver, so the model is destroyed after the solver built on it.
  std::unique_ptr<vrp_instances::VrpInstance> instance;
  VrpSolverSettings settings;
  std::unique_ptr<VrpBranchCutPriceSolver> solver;
  RecordingCallback recorder;
};

inline std::unique_ptr<vrp_instances::VrpInstance> makeInstance(std::uint32_t n, std::uint32_t types, bool timeWindows,
                                                                std::uint32_t seed, std::uint32_t trucks = 3) {
  std::mt19937 rng(seed);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = n;
  o.nbTruckTypes = types;
  o.trucksPerType = trucks;
  o.timeWindows = timeWindows;
  return vrp_instances::makeVrpInstance(o, rng);
}

}  // namespace bcp_test_support
}  // namespace vorlan
