// The environment of an engine that is not part of this build yet.
//
// It answers that it does not apply: it reserves and creates no task,
// preprocesses nothing, proves no bound and reports nothing, so that a
// close and a solve run end to end with the engines there are. Each engine
// folder derives its environment from it until the engine itself lands,
// which then implements Environment in full in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Environment.h"

namespace vorlan {

class InapplicableEnvironment : public Environment {
public:
  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override;
  std::uint32_t reservedTasks() const override;
  bool isApplicable() const override;
  std::string refusal() const override;
  // No bound on any objective and no inconsistency.
  void dualBounds(BDualBounds& bounds) const override;
};

}  // namespace vorlan
