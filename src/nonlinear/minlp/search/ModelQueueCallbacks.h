// The links between the objects of the factored-model-level steps of an
// objective solve (the extraction, the presolve, the heuristics run on the
// factored model before any configuration exists) and the objective queue.
// Each serves one object: it registers with it on construction and
// unregisters in its destructor, so it lives on the stack of the step that
// uses it and must not outlive the object nor the queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

namespace vorlan {

class MinlpSolverQueue;

// The model's best primal value is the queue's.
class PrimalCallback final : public FactoredModel::PrimalCallback {
public:
  PrimalCallback(FactoredModel& model, MinlpSolverQueue& queue);
  ~PrimalCallback() override;

  double bestPrimalValue() override;

private:
  FactoredModel* model_;
  MinlpSolverQueue* queue_;
};

// The model's cutoff is the queue's; its new objective lower bounds go to
// the queue.
class DualCallback final : public FactoredModel::DualCallback {
public:
  DualCallback(FactoredModel& model, MinlpSolverQueue& queue);
  ~DualCallback() override;

  double objectiveCutoff() override;
  void onObjectiveLowerBound(double bound) override;

private:
  FactoredModel* model_;
  MinlpSolverQueue* queue_;
};

// The model's trace lines go, in the same form, to the queue's receivers.
class LoggingCallback final : public Traceable::Callback {
public:
  LoggingCallback(Traceable& owner, MinlpSolverQueue& queue);

  void trace(const std::string& text) override;
  void trace(const char* text) override;

private:
  MinlpSolverQueue* queue_;
};

// The handler's listener answers from the queue; an outside solution is
// the queue's as it is (no model of a configuration to presolve it into).
class SolutionHandlerCallback final : public SolutionHandler::Callback {
public:
  SolutionHandlerCallback(SolutionHandler& handler, MinlpSolverQueue& queue);
  ~SolutionHandlerCallback() override;

  double bestValue() override;
  bool hasPrimal() override;
  void bestObjectiveValues(std::vector<double>& values) override;
  void onNewIncumbent() override;
  // Nothing when out is null.
  void requestSolution(double x, std::optional<std::vector<double>>* out) override;

private:
  SolutionHandler* handler_;
  MinlpSolverQueue* queue_;
};

}  // namespace vorlan
