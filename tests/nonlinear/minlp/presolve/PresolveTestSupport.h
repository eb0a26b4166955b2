// Fixture helpers shared by the presolve tests: a model with the presolve
// state over it, and a trace callback that keeps what it receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan::presolve_test_support {

// An empty model and the state a presolver works on; start() builds the
// presolver once the test has filled the model.
struct PresolveState {
  NlpParameters parameters;
  FactoredModel model{parameters};
  PresolvePlan plan;
  PostsolveStack postsolve;
  RandomGenerator random{11};
  MinlpStatistics statistics;
  PresolveActionFactories factories;
  std::unique_ptr<Presolver> presolver;

  Presolver& start() {
    presolver = std::make_unique<Presolver>(model, plan, postsolve, random, statistics, factories);
    return *presolver;
  }
};

// Keeps every trace text its owner sends.
class TraceLog final : public Traceable::Callback {
public:
  explicit TraceLog(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { texts.push_back(text); }
  void trace(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

}  // namespace vorlan::presolve_test_support
