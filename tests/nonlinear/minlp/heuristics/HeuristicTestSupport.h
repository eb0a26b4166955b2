// Small integer models for the tests of the primal heuristic frame and the
// solution handler: a hand-built DFF, the factored model extracted from it
// (finalized), the DFF point, an objective context and a listener that
// keeps what it is told.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../dff/DffTestBuilder.h"
#include "../../factored/ExtractionTestSupport.h"
#include "core/RandomGenerator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

namespace vorlan::heuristic_test_support {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Binaries b0, b1, b2 and an integer y in [0, 3]:
//   b0 + b1 + b2 <= 1,  y + b0 >= 2,  minimise -3 b0 - 2 b1 - b2 - y.
// Its optimum is b0 = 1, y = 3 (value -6).
inline std::unique_ptr<LightDff> knapsackDff() {
  DffTestBuilder b;
  const auto b0 = b.intVar(0, 1);
  const auto b1 = b.intVar(0, 1);
  const auto b2 = b.intVar(0, 1);
  const auto y = b.intVar(0, 3);
  const auto one = b.constant(1);
  const auto two = b.constant(2);
  const auto pack = b.add(N::Sum, {b0, b1, b2}, {0});
  const auto atMostOne = b.add(N::Leq, {pack, one});
  b.constraint(atMostOne);
  const auto cover = b.add(N::Sum, {y, b0}, {0});
  const auto atLeastTwo = b.add(N::Geq, {cover, two});
  b.constraint(atLeastTwo);
  const auto value = b.add(N::SSum, {b0, b1, b2, y}, {-3, -2, -1, -1, 0});
  b.objective(value, true);
  return b.build();
}

// Binaries b0, b1 with b0 + b1 == 1 and b0 - b1 == 0 (no solution, which
// bound propagation sees only once a variable is fixed); minimise b0.
inline std::unique_ptr<LightDff> contradictoryDff() {
  DffTestBuilder b;
  const auto b0 = b.intVar(0, 1);
  const auto b1 = b.intVar(0, 1);
  const auto one = b.constant(1);
  const auto zero = b.constant(0);
  const auto sum = b.add(N::Sum, {b0, b1}, {0});
  b.constraint(b.add(N::Eq, {sum, one}));
  const auto difference = b.add(N::SSum, {b0, b1}, {1, -1, 0});
  b.constraint(b.add(N::Eq, {difference, zero}));
  b.objective(b.add(N::Sum, {b0}, {0}), true);
  return b.build();
}

// The factored model of a DFF (extracted, finalized) with what a solution
// handler needs; the postsolve stack is empty.
struct HeuristicSetup {
  explicit HeuristicSetup(std::unique_ptr<LightDff> graph) : run(extraction_test_support::extract(std::move(graph))) {
    run->model->finalize();
    dffSolution = std::make_unique<DffSolution>(*run->dff);
  }
  FactoredModel& model() { return *run->model; }
  MinlpStatistics& statistics() { return run->minlp.statistics; }
  SolutionHandler& handler() {
    if (!handler_) handler_ = std::make_unique<SolutionHandler>(model(), run->context, *dffSolution, postsolve,
                                                                 statistics());
    return *handler_;
  }

  std::unique_ptr<extraction_test_support::Extraction> run;
  std::unique_ptr<DffSolution> dffSolution;
  PostsolveStack postsolve;
  RandomGenerator random{5};

private:
  std::unique_ptr<SolutionHandler> handler_;
};

// A listener with a fixed best value (or best objective vector) that
// records the DFF variable values of every solution it is told of.
class RecordingListener final : public SolutionHandler::Callback {
public:
  RecordingListener(const DffSolution& solution, double best) : solution_(&solution), best(best) {}
  double bestValue() override { return best; }
  bool hasPrimal() override { return best < kInf; }
  void bestObjectiveValues(std::vector<double>& values) override { values = bestObjectives; }
  void onNewIncumbent() override {
    const LightDff& dff = *solution_->dff;
    std::vector<double> point;
    for (const std::uint64_t node : dff.variables) point.push_back(solution_->values[node]);
    received.push_back(point);
  }

  const DffSolution* solution_;
  double best;
  std::vector<double> bestObjectives;
  std::vector<std::vector<double>> received;
};

// Keeps every text its owner traces.
class TraceLines final : public Traceable::Callback {
public:
  explicit TraceLines(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { lines.push_back(text); }
  void trace(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace vorlan::heuristic_test_support
