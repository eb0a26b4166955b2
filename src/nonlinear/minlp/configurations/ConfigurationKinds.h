// The three configuration kinds (see Configurations.h for the factories
// that make them).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "nonlinear/minlp/configurations/Configuration.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

// The whole model solved by the MIP solver over the linearized model, or
// by the LP solver when the model is continuous and linear. Its search
// runs inside that solver: solve ends the configuration.
class MipConfiguration final : public Configuration {
public:
  using Configuration::Configuration;

  std::string name() const override { return "Mip"; }
  // Presolve (linearization, then the MIP sequence), then the full
  // linearization of the relations; start values carried through both.
  void initialize() override;
  // A linear-only relaxation without cut manager, built and brought up to
  // the bounds.
  void build() override;
  // The MIP (or LP) solve. Its proven dual bound goes to the callbacks
  // (for an LP of the factored rows ended optimal its objective value as
  // well), its points to the solution handler; a proven infeasibility
  // stops with code 1; the configuration then retires ("solve ended"). A model the LP/MIP library
  // refuses retires it with a trace and nothing published.
  void solve() override;

  // A linear program the presolve left without variables is answered at
  // the vertex of the graph's exact rows, as one it did not settle: the
  // presolve's fixings lie on the factored rows, whose tolerance windows
  // let a variable the objective pushes against a row end on the far edge
  // of the window. The vertex is taken when it is optimal, accepted by the
  // model and proven by its own bound within the gap limit; any other
  // model, or such a vertex missing, is settled as the base does.
  void solveAllFixed() override;

  // Takes over the linear configuration's parts (crossover to MILP).
  void takeOver(Configuration& linear) { takeOverParts(linear); }
  // The relations linearized, carrying the start values; the records go
  // onto the postsolve stack.
  void linearize();

private:
  // The MIP run, then finishSolve.
  void solveMip();
  // With `untilClampsHarmless` the run ends at the first value it reaches
  // that shows the pending clamps harmless: it was only to find one;
  // `cutShort`, when given, tells whether it ended so.
  SolverSolution runMip(bool untilClampsHarmless = false, bool* cutShort = nullptr);
  // Whether the model's claims hold at the best value the callbacks know
  // (FactoredModel::claimsHold).
  bool claimsHoldAtBestValue();
  // After a run whose claims waited for a reached value (pending clamps):
  // with the best value reached, the clamps shown harmless, the model's
  // bounds propagated under it and the claims judged again (`restrictedBefore`
  // is the model's mark before its first judgement). Whether the model's
  // claims now hold; false leaves it restricted.
  bool boundByReachedValue(bool restrictedBefore);
  void solveLp();
  // A linear program of the operator graph itself is solved on the graph's
  // exact rows, not on the factored ones that the comparisons' tolerance
  // windows widen: its optimal vertex is then one the model accepts, and
  // its dual bound takes the windows from the duals. Nothing when the
  // graph is no linear program (or has no such model), nothing solved.
  std::optional<SolverSolution> solveLpOnGraph();
  // Hands the point of a graph LP solve, when it has one, to the solution
  // handler; whether the model accepted it.
  bool publishGraphPoint(const SolverSolution& solution);
  // A proven infeasibility stops with code 1; the proven bound (and an
  // optimal LP's value) is raised; then the configuration retires. A
  // solution of the graph's own LP (`onGraph`) carries a bound proven on
  // the graph, raised whatever restricts the factored model.
  void finishSolve(const SolverSolution& solution, bool lp, bool onGraph = false);
};

// The MINLP kinds' shared steps.
class RelaxationConfiguration : public MinlpConfiguration {
public:
  using MinlpConfiguration::MinlpConfiguration;

  // Presolve with the kind's sequences, then (not stopped) the model's
  // curvature analysis and the presolve summary.
  void initialize() override;
  // Cut manager, convex relaxation, dual model and solver, root node.
  void build() override;
  // The root solve. A model the LP/MIP library refuses retires the
  // configuration with a trace; nothing of the attempt is published.
  void solve() override;

protected:
  // Adds the kind's presolve sequences.
  virtual void extendPresolvePlan(Presolver& presolver) = 0;
  virtual bool linearOnly() const = 0;
  // Makes the kind's dual model and solver (none when not available).
  virtual void makeDualSolver() = 0;

private:
  // The root passes, the root heuristics and the bound they prove.
  void solveRoot(RootNode& root);
};

class MinlpLinearConfiguration final : public RelaxationConfiguration {
public:
  using RelaxationConfiguration::RelaxationConfiguration;
  std::string name() const override { return "Minlp linear"; }
  // (z * z / max(1, c)) + 3 (r + c) I / max(1, T): z nonzeros, r rows, c
  // columns of the last LP, I LP iterations, T LP solves.
  double costEstimate() const override;
  std::uint64_t nodeQuota() const override { return std::numeric_limits<std::uint64_t>::max(); }

protected:
  void extendPresolvePlan(Presolver& presolver) override;
  bool linearOnly() const override { return true; }
  void makeDualSolver() override;
};

class MinlpQuadraticConfiguration final : public RelaxationConfiguration {
public:
  using RelaxationConfiguration::RelaxationConfiguration;
  std::string name() const override { return "Minlp quadratic"; }
  // floor(n * n / 4) * L / max(1, S): n variables, L linear-system solves,
  // S dual NLP solves.
  double costEstimate() const override;
  std::uint64_t nodeQuota() const override { return 1; }

protected:
  void extendPresolvePlan(Presolver& presolver) override;
  bool linearOnly() const override { return false; }
  void makeDualSolver() override;
};

// The two cost formulas, in integer arithmetic where they divide.
double linearCostEstimate(std::uint64_t nonzeros, std::uint64_t rows, std::uint64_t columns,
                          std::uint64_t iterations, std::uint64_t solves);
double quadraticCostEstimate(std::uint64_t variables, std::uint64_t linearSolves, std::uint64_t solves);

}  // namespace vorlan
