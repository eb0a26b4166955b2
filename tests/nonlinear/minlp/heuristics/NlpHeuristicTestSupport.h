// What the tests of the DFF and interior-point heuristics share: a relaxation
// solver that answers every re-solve as optimal without a bound, a diving
// view of the model's own bounds, a listener that keeps every published
// point, a stop source that raises the model's stop at its n-th poll, and
// the interior-point optimum of a DFF on its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HeuristicTestSupport.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/NLPIpmSolver.h"

namespace vorlan::nlp_heuristic_test_support {

using heuristic_test_support::kInf;

// Every solve is optimal with an infinite dual bound; counts the calls.
class OptimalSolver final : public AbstractSolver {
public:
  explicit OptimalSolver(const NlpParameters& parameters) : AbstractSolver(nullptr, &parameters) {}
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override { solveFrom(solution, statistics, 0); }
  void solveFrom(SolverSolution& solution, SolverRunStatistics*, std::uint32_t) override {
    ++calls;
    solution.status = kSolverStatusOptimal;
    solution.dualBound = -kInf;
    solution.iterations = 1;
  }
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override {
    solveFrom(solution, statistics, options);
  }
  std::string name() const override { return "optimal"; }
  int calls = 0;
};

// The model's bounds as the relaxation's bounds; nothing else.
class BoundsRelaxation final : public DivingRelaxation {
public:
  explicit BoundsRelaxation(const FactoredModel& model)
      : lower(model.domain.lowerBounds), upper(model.domain.upperBounds) {}
  const std::vector<double>& lowerBounds() const override { return lower; }
  const std::vector<double>& upperBounds() const override { return upper; }
  void updateAtPoint(const std::vector<double>&) override {}
  void tightenByReducedCosts(const SolverSolution&) override {}
  std::vector<double> lower;
  std::vector<double> upper;
};

// Every published point, in DFF variable values.
class PublishedPoints final : public SolutionHandler::Callback {
public:
  explicit PublishedPoints(SolutionHandler& handler) : handler_(&handler) { handler.addCallback(this); }
  ~PublishedPoints() override { handler_->removeCallback(this); }
  double bestValue() override { return kInf; }
  bool hasPrimal() override { return false; }
  void bestObjectiveValues(std::vector<double>& values) override { values.clear(); }
  void onNewIncumbent() override {
    std::vector<double> point;
    for (const std::uint64_t node : handler_->dff->variables) point.push_back(handler_->solution->values[node]);
    points.push_back(point);
  }
  std::vector<std::vector<double>> points;

private:
  SolutionHandler* handler_;
};

// Counts the model's polls; raises its stop at poll `stopAt` (0: never).
class StopAtPoll final : public Stoppable::Callback {
public:
  StopAtPoll(Stoppable& owner, std::uint64_t stopAt) : Stoppable::Callback(&owner), stopAt_(stopAt) {}
  void check() override {
    ++polls;
    if (stopAt_ != 0 && polls >= stopAt_) stopOwner();
  }
  std::uint64_t polls = 0;

private:
  std::uint64_t stopAt_;
};

// The interior-point solve of a DFF with one objective: its status and,
// when the point satisfies the DFF, its objective (+inf otherwise).
struct IpmOptimum {
  std::uint16_t status = kSolverStatusFail;
  double value = kInf;
  std::vector<double> point;
};

inline IpmOptimum solveDffByIpm(const LightDff& graph, const NlpParameters& parameters) {
  IpmOptimum optimum;
  DffSolution point(graph);
  std::unique_ptr<IpmDffModel> model = makeIpmDffModel(point, parameters, 1, DffModelContext{});
  if (!model) return optimum;
  NLPIpmSolver ipm(model.get(), IpmParams(*model, parameters, 0));
  SolverSolution result(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                        SolverSolutionFlags{true, false});
  ipm.solve(result, nullptr);
  optimum.status = result.status;
  if (result.status != kSolverStatusOptimal || result.values.size() != graph.nbVariables) return optimum;
  DffSolution check(graph);
  DffEvaluator evaluator(parameters, check);
  for (std::uint64_t i = 0; i < graph.nbVariables; ++i) check.values[graph.variables[i]] = result.values[i];
  evaluator.evaluate();
  evaluator.computeStatistics(ObjectiveLevel(graph, 0));
  if (evaluator.violationCount != 0) return optimum;
  optimum.value = evaluator.objective;
  optimum.point.assign(result.values.begin(), result.values.end());
  return optimum;
}

// min c.x + sum q_k x_a x_b  s.t. rows  a.x + (x_p x_q) + (|x_p|) <= rhs,
// over binaries, integers in [-2, 2] and floats in [-3, 3].
struct MixedInstance {
  enum class Kind { Binary, Integer, Float };
  struct Term {
    int a, b;
    double q;
  };
  struct Row {
    std::vector<double> a;
    double rhs = 0.0;
    bool product = false;   // adds x_p x_q
    bool absolute = false;  // adds |x_p|
    int p = 0, q = 0;
  };
  std::vector<Kind> kinds;
  std::vector<double> linear;
  std::vector<Term> terms;
  std::vector<Row> rows;

  std::size_t size() const { return kinds.size(); }
  double lower(std::size_t i) const { return kinds[i] == Kind::Binary ? 0 : kinds[i] == Kind::Integer ? -2 : -3; }
  double upper(std::size_t i) const { return kinds[i] == Kind::Binary ? 1 : kinds[i] == Kind::Integer ? 2 : 3; }

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < size(); ++i) {
      out << "x" << i << (kinds[i] == Kind::Float ? " float" : " int") << " in [" << lower(i) << ", " << upper(i)
          << "] ";
    }
    out << "\nmin";
    for (std::size_t i = 0; i < linear.size(); ++i) out << " + " << linear[i] << " x" << i;
    for (const Term& t : terms) out << " + " << t.q << " x" << t.a << " x" << t.b;
    for (const Row& row : rows) {
      out << "\n";
      if (row.product) out << " x" << row.p << " x" << row.q;
      if (row.absolute) out << " |x" << row.p << "|";
      for (std::size_t i = 0; i < row.a.size(); ++i) out << " + " << row.a[i] << " x" << i;
      out << " <= " << row.rhs;
    }
    return out.str();
  }

  double objective(const std::vector<double>& x) const {
    double value = 0.0;
    for (std::size_t i = 0; i < size(); ++i) value += linear[i] * x[i];
    for (const Term& t : terms) value += t.q * x[t.a] * x[t.b];
    return value;
  }

  // The largest violation of a point: bounds, integrality and rows
  // (relative to the right-hand side).
  double violation(const std::vector<double>& x) const {
    if (x.size() != size()) return kInf;
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      worst = std::max({worst, lower(i) - x[i], x[i] - upper(i)});
      if (kinds[i] != Kind::Float) worst = std::max(worst, std::abs(x[i] - std::round(x[i])));
    }
    for (const Row& row : rows) {
      double lhs = row.product ? x[row.p] * x[row.q] : 0.0;
      if (row.absolute) lhs += std::abs(x[row.p]);
      for (std::size_t i = 0; i < x.size(); ++i) lhs += row.a[i] * x[i];
      worst = std::max(worst, (lhs - row.rhs) / std::max(1.0, std::abs(row.rhs)));
    }
    return std::isnan(worst) ? kInf : worst;
  }

  // The DFF; `fixed` (when not empty) turns variable i into the constant
  // fixed[i] wherever fixed[i] is not NaN.
  std::unique_ptr<LightDff> dff(const std::vector<double>& fixed = {}) const {
    heuristic_test_support::DffTestBuilder b;
    using N = DffNodeType;
    std::vector<std::uint64_t> x;
    for (std::size_t i = 0; i < size(); ++i) {
      if (i < fixed.size() && !std::isnan(fixed[i])) {
        x.push_back(b.constant(fixed[i]));
      } else {
        x.push_back(kinds[i] == Kind::Float ? b.floatVar(lower(i), upper(i)) : b.intVar(lower(i), upper(i)));
      }
    }
    for (const Row& row : rows) {
      std::vector<std::uint64_t> parts(x);
      std::vector<double> weights(row.a);
      if (row.product) {
        parts.push_back(b.add(N::Prod, {x[row.p], x[row.q]}, {1.0}));
        weights.push_back(1.0);
      }
      if (row.absolute) {
        parts.push_back(b.add(N::Abs, {x[row.p]}));
        weights.push_back(1.0);
      }
      weights.push_back(0.0);
      b.constraint(b.add(N::Leq, {b.add(N::SSum, parts, weights), b.constant(row.rhs)}));
    }
    std::vector<std::uint64_t> parts(x);
    std::vector<double> weights(linear);
    for (const Term& t : terms) {
      parts.push_back(b.add(N::Prod, {x[t.a], x[t.b]}, {1.0}));
      weights.push_back(t.q);
    }
    weights.push_back(0.0);
    b.objective(b.add(N::SSum, parts, weights), true);
    return b.build();
  }
};

// `count` random linear rows over the variables of `instance`:
// coefficients in [-2, 2], right-hand sides in [lowestRhs, highestRhs].
inline void addRandomRows(std::mt19937& rng, MixedInstance& instance, int count, int lowestRhs, int highestRhs) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int r = count; r > 0; --r) {
    MixedInstance::Row row;
    for (std::size_t i = 0; i < instance.size(); ++i) row.a.push_back(pick(-2, 2));
    row.rhs = pick(lowestRhs, highestRhs);
    instance.rows.push_back(row);
  }
}

// Random costs and rows over the variables `instance` already has: linear
// costs in [-4, 4], one to three products x_a x_b (a <= b) with weights in
// [-3, 3], one to `maxRows` linear rows with coefficients in [-2, 2] and
// right-hand sides in [lowestRhs, 5], and one row with a product x_p x_q,
// coefficients in [-1, 1] and a right-hand side in [0, 4].
inline void addRandomCostsAndRows(std::mt19937& rng, MixedInstance& instance, int maxRows = 2, int lowestRhs = 0) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = static_cast<int>(instance.size());
  for (int i = 0; i < n; ++i) instance.linear.push_back(pick(-4, 4));
  for (int k = pick(1, 3); k > 0; --k) {
    const int a = pick(0, n - 1);
    const int b = pick(0, n - 1);
    instance.terms.push_back({std::min(a, b), std::max(a, b), static_cast<double>(pick(-3, 3))});
  }
  addRandomRows(rng, instance, pick(1, maxRows), lowestRhs, 5);
  MixedInstance::Row product;
  for (int i = 0; i < n; ++i) product.a.push_back(pick(-1, 1));
  product.rhs = pick(0, 4);
  product.product = true;
  product.p = pick(0, n - 1);
  product.q = pick(0, n - 1);
  instance.rows.push_back(product);
}

// A start point of the factored model of `instance` (extracted without
// presolve: the instance's variables come first): `values`, then zeros.
inline SolverSolution factoredStart(const FactoredModel& model, const std::vector<double>& values) {
  SolverSolution start;
  start.values.assign(model.nbVariables, 0.0);
  for (std::size_t i = 0; i < values.size() && i < start.values.size(); ++i) start.values[i] = values[i];
  return start;
}

// What one execute of a heuristic shows: whether it took the model, the
// value of its point (+inf: none), every point published and the polls.
struct HeuristicRun {
  bool enabled = false;
  double value = kInf;
  std::vector<std::vector<double>> points;
  std::uint64_t polls = 0;
};

// Executes `h` (its solution callback set) from the DFF values `start`
// (the factored model keeps the DFF's variables first) when it is enabled,
// with a stop at poll `stopAt` (0: never), and fills `run`.
template <class Heuristic>
void executeOnce(Heuristic& h, heuristic_test_support::HeuristicSetup& setup, const PublishedPoints& published,
                 const std::vector<double>& start, std::uint64_t stopAt, HeuristicRun& run) {
  run.enabled = h.isEnabled();
  if (run.enabled) {
    StopAtPoll stop(setup.model(), stopAt);
    h.execute(factoredStart(setup.model(), start));
    run.polls = stop.polls;
  }
  run.value = h.value;
  run.points = published.points;
}

}  // namespace vorlan::nlp_heuristic_test_support
